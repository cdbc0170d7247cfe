#include "errors.h"

#include <cerrno>

#include "messages.h"

namespace korvanel {

namespace {

// The first row that matches both the step and the cause gives the message.
constexpr ErrorRow rows[] = {
    {Step::Any, EACCES, message::AccessError},
    {Step::Any, EPERM, message::AccessError},
    {Step::Any, EISDIR, message::AccessError},
    {Step::Any, NotPlainFile, message::AccessError},
    {Step::Any, ForeignLock, message::PermissionDenied},
    {Step::Any, EBUSY, message::PermissionDenied},
    {Step::Any, ETXTBSY, message::PermissionDenied},
    {Step::Any, EROFS, message::PermissionDenied},
    {Step::Open, ENOENT, message::PathNotFound},  // the directory is gone
    {Step::Open, ENOTDIR, message::PathNotFound},
    {Step::Open, EMFILE, message::TooManyFiles},
    {Step::Open, ENFILE, message::TooManyFiles},
    {Step::Any, ENOMEM, message::OutOfMemory},
    {Step::Any, ENOSPC, message::DiskFull},
    {Step::Any, EDQUOT, message::DiskFull},
    {Step::Any, ShortWrite, message::DiskFull},
    {Step::Any, EIO, message::DeviceIoError},
    {Step::Any, ENXIO, message::DeviceUnavailable},
    {Step::Any, ENODEV, message::DeviceUnavailable},
    {Step::Any, ENOMEDIUM, message::DiskNotReady},
    {Step::Any, EMEDIUMTYPE, message::DiskMediaError},
    // Whatever the rows above leave unlisted, by step.
    {Step::Open, AnyOther, message::TooManyFiles},
    {Step::WriteOut, AnyOther, message::AccessError},
    {Step::Replace, AnyOther, message::FileNotFound},
};

}  // namespace

std::string_view posix_message(FileOp op, long long cause) { return message_for(rows, op, cause); }

}  // namespace korvanel
