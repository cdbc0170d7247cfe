// SPDX-License-Identifier: ISC
#include "errors.h"

#include <cerrno>

#include "core/messages.h"

namespace korvanel {

namespace {

// The first row that matches both the step and the cause gives the message.
constexpr ErrorRow rows[] = {
    {Phase::Any, EACCES, message::AccessError},
    {Phase::Any, EPERM, message::AccessError},
    {Phase::Any, EISDIR, message::AccessError},
    {Phase::Any, ERANGE, message::AccessError},  // an access list too large to be copied
    {Phase::Any, E2BIG, message::AccessError},
    {Phase::Any, EBUSY, message::PermissionDenied},
    {Phase::Any, ETXTBSY, message::PermissionDenied},
    {Phase::Any, EROFS, message::PermissionDenied},
    {Phase::Open, ENOENT, message::PathNotFound},  // the directory is gone
    {Phase::Open, ENOTDIR, message::PathNotFound},
    {Phase::Any, EMFILE, message::TooManyFiles},  // a dup, too, takes a handle
    {Phase::Any, ENFILE, message::TooManyFiles},
    {Phase::Any, ENOMEM, message::OutOfMemory},
    {Phase::Any, ENOSPC, message::DiskFull},
    {Phase::Any, EDQUOT, message::DiskFull},
    {Phase::Any, EFBIG, message::DiskFull},  // past the size limit the run was given
    {Phase::Any, EIO, message::DeviceIoError},
    {Phase::Any, ENXIO, message::DeviceUnavailable},
    {Phase::Any, ENODEV, message::DeviceUnavailable},
    // A network file system's server or link lost, or its handle gone stale: the share is, for
    // the run, a device that went away.
    {Phase::Any, ESTALE, message::DeviceUnavailable},
    {Phase::Any, ENOTCONN, message::DeviceUnavailable},
    {Phase::Any, ETIMEDOUT, message::DeviceUnavailable},
    {Phase::Any, ECONNREFUSED, message::DeviceUnavailable},
    {Phase::Any, ECONNRESET, message::DeviceUnavailable},
    {Phase::Any, ECONNABORTED, message::DeviceUnavailable},
    {Phase::Any, ENETDOWN, message::DeviceUnavailable},
    {Phase::Any, ENETUNREACH, message::DeviceUnavailable},
    {Phase::Any, EHOSTUNREACH, message::DeviceUnavailable},
#ifdef EHOSTDOWN
    {Phase::Any, EHOSTDOWN, message::DeviceUnavailable},
#endif
#ifdef EREMOTEIO  // Linux's own: the server's disk failed
    {Phase::Any, EREMOTEIO, message::DeviceIoError},
#endif
#ifdef ENOMEDIUM  // Linux's own
    {Phase::Any, ENOMEDIUM, message::DiskNotReady},
#endif
#ifdef EMEDIUMTYPE
    {Phase::Any, EMEDIUMTYPE, message::DiskMediaError},
#endif
};

}  // namespace

std::span<const ErrorRow> posix_error_rows() { return rows; }

}  // namespace korvanel
