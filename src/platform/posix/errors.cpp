// SPDX-License-Identifier: ISC
#include "errors.h"

#include <cerrno>

#include "core/messages.h"

namespace korvanel {

namespace {

// The first row that matches both the step and the cause gives the message.
constexpr ErrorRow rows[] = {
    {Step::Any, EACCES, message::AccessError},
    {Step::Any, EPERM, message::AccessError},
    {Step::Any, EISDIR, message::AccessError},
    {Step::Any, ERANGE, message::AccessError},  // an access list too large to be copied
    {Step::Any, E2BIG, message::AccessError},
    {Step::Any, EBUSY, message::PermissionDenied},
    {Step::Any, ETXTBSY, message::PermissionDenied},
    {Step::Any, EROFS, message::PermissionDenied},
    {Step::Open, ENOENT, message::PathNotFound},  // the directory is gone
    {Step::Open, ENOTDIR, message::PathNotFound},
    {Step::Any, EMFILE, message::TooManyFiles},  // a dup, too, takes a handle
    {Step::Any, ENFILE, message::TooManyFiles},
    {Step::Any, ENOMEM, message::OutOfMemory},
    {Step::Any, ENOSPC, message::DiskFull},
    {Step::Any, EDQUOT, message::DiskFull},
    {Step::Any, EFBIG, message::DiskFull},  // past the size limit the run was given
    {Step::Any, EIO, message::DeviceIoError},
    {Step::Any, ENXIO, message::DeviceUnavailable},
    {Step::Any, ENODEV, message::DeviceUnavailable},
    // A network file system's server or link lost, or its handle gone stale: the share is, for
    // the run, a device that went away.
    {Step::Any, ESTALE, message::DeviceUnavailable},
    {Step::Any, ENOTCONN, message::DeviceUnavailable},
    {Step::Any, ETIMEDOUT, message::DeviceUnavailable},
    {Step::Any, ECONNREFUSED, message::DeviceUnavailable},
    {Step::Any, ECONNRESET, message::DeviceUnavailable},
    {Step::Any, ECONNABORTED, message::DeviceUnavailable},
    {Step::Any, ENETDOWN, message::DeviceUnavailable},
    {Step::Any, ENETUNREACH, message::DeviceUnavailable},
    {Step::Any, EHOSTUNREACH, message::DeviceUnavailable},
#ifdef EHOSTDOWN
    {Step::Any, EHOSTDOWN, message::DeviceUnavailable},
#endif
#ifdef EREMOTEIO  // Linux's own: the server's disk failed
    {Step::Any, EREMOTEIO, message::DeviceIoError},
#endif
#ifdef ENOMEDIUM  // Linux's own
    {Step::Any, ENOMEDIUM, message::DiskNotReady},
#endif
#ifdef EMEDIUMTYPE
    {Step::Any, EMEDIUMTYPE, message::DiskMediaError},
#endif
};

}  // namespace

std::span<const ErrorRow> posix_error_rows() { return rows; }

}  // namespace korvanel
