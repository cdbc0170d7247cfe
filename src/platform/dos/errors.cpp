// SPDX-License-Identifier: ISC
#include "errors.h"

#include "core/messages.h"
#include "dos_numbers.h"

namespace korvanel {

namespace {

using namespace dos;

// The first row that matches both the step and the cause gives the message.
constexpr ErrorRow rows[] = {
    {Phase::Any, AccessDenied, message::AccessError},
    {Phase::Any, ReadBackDiffers, message::DeviceFault},
    {Phase::Any, WriteProtected, message::PermissionDenied},
    {Phase::Any, SharingViolation, message::PermissionDenied},
    {Phase::Any, LockViolation, message::PermissionDenied},
    {Phase::Any, WriteRefused, message::PermissionDenied},
    {Phase::Any, DirectoryFull, message::TooManyFiles},
    {Phase::Open, PathNotFound, message::PathNotFound},
    {Phase::Open, FileNotFound, message::FileNotFound},
    {Phase::Any, TooManyOpenFiles, message::TooManyFiles},
    {Phase::Any, OutOfMemory, message::OutOfMemory},
    {Phase::Any, DiskFull, message::DiskFull},
    {Phase::Any, InvalidDrive, message::DeviceUnavailable},
    {Phase::Any, UnknownUnit, message::DeviceUnavailable},
    {Phase::Any, DriveNotReady, message::DiskNotReady},
    {Phase::Any, UnknownMedia, message::DiskMediaError},
    {Phase::Any, InvalidDiskChange, message::DiskMediaError},
    {Phase::Any, WriteFault, message::DeviceFault},
    // The other hardware failures.
    {Phase::Any, UnknownCommand, message::DeviceIoError},
    {Phase::Any, CrcError, message::DeviceIoError},
    {Phase::Any, BadRequestLength, message::DeviceIoError},
    {Phase::Any, SeekError, message::DeviceIoError},
    {Phase::Any, SectorNotFound, message::DeviceIoError},
    {Phase::Any, OutOfPaper, message::DeviceIoError},
    {Phase::Any, ReadFault, message::DeviceIoError},
    {Phase::Any, GeneralFailure, message::DeviceIoError},
};

}  // namespace

// The span views the constant array without copying it, so it stays valid for the whole run. The
// table names each cause once, so row order starts to matter only when a cause gets a second row:
// its Phase::Open row must then stand above its Phase::Any row, or it is never reached.
// FileNotFound and PathNotFound have rows for Phase::Open alone, and FileExists has none. Critical
// errors arrive already shifted by take_error: code 2 becomes 13h + 2 = 15h, DriveNotReady, and
// gives DiskNotReady.
std::span<const ErrorRow> dos_error_rows() { return rows; }

}  // namespace korvanel
