// SPDX-License-Identifier: ISC
#include "errors.h"

#include <windows.h>

#include "core/messages.h"

namespace korvanel {

namespace {

// The first row that matches both the step and the cause gives the message.
constexpr ErrorRow rows[] = {
    {Step::Any, ERROR_ACCESS_DENIED, message::AccessError},
    {Step::Any, ERROR_SHARING_VIOLATION, message::PermissionDenied},
    {Step::Any, ERROR_LOCK_VIOLATION, message::PermissionDenied},
    {Step::Any, ERROR_WRITE_PROTECT, message::PermissionDenied},
    {Step::Open, ERROR_PATH_NOT_FOUND, message::PathNotFound},
    {Step::Open, ERROR_FILE_NOT_FOUND, message::FileNotFound},
    {Step::Open, ERROR_TOO_MANY_OPEN_FILES, message::TooManyFiles},
    {Step::Any, ERROR_NOT_ENOUGH_MEMORY, message::OutOfMemory},
    {Step::Any, ERROR_OUTOFMEMORY, message::OutOfMemory},
    {Step::Any, ERROR_DISK_FULL, message::DiskFull},
    {Step::Any, ERROR_HANDLE_DISK_FULL, message::DiskFull},
    {Step::Any, ERROR_NOT_READY, message::DiskNotReady},
    {Step::Any, ERROR_NOT_DOS_DISK, message::DiskMediaError},
    {Step::Any, ERROR_UNRECOGNIZED_MEDIA, message::DiskMediaError},
    {Step::Any, ERROR_WRITE_FAULT, message::DeviceFault},
    {Step::Any, ERROR_BAD_UNIT, message::DeviceUnavailable},
    {Step::Any, ERROR_INVALID_DRIVE, message::DeviceUnavailable},
    {Step::Any, ERROR_DEV_NOT_EXIST, message::DeviceUnavailable},
    {Step::Any, ERROR_CRC, message::DeviceIoError},
    {Step::Any, ERROR_SECTOR_NOT_FOUND, message::DeviceIoError},
    {Step::Any, ERROR_READ_FAULT, message::DeviceIoError},
    {Step::Any, ERROR_GEN_FAILURE, message::DeviceIoError},
    {Step::Any, ERROR_IO_DEVICE, message::DeviceIoError},
};

}  // namespace

std::span<const ErrorRow> windows_error_rows() { return rows; }

}  // namespace korvanel
