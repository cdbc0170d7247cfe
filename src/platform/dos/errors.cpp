// SPDX-License-Identifier: ISC
#include "errors.h"

#include "core/messages.h"
#include "dos_numbers.h"

namespace korvanel {

namespace {

using namespace dos;

// The first row that matches both the step and the cause gives the message.
constexpr ErrorRow rows[] = {
    {Step::Any, AccessDenied, message::AccessError},
    {Step::Any, ReadBackDiffers, message::DeviceFault},
    {Step::Any, WriteProtected, message::PermissionDenied},
    {Step::Any, SharingViolation, message::PermissionDenied},
    {Step::Any, LockViolation, message::PermissionDenied},
    {Step::Any, WriteRefused, message::PermissionDenied},
    {Step::Any, DirectoryFull, message::TooManyFiles},
    {Step::Open, PathNotFound, message::PathNotFound},
    {Step::Open, FileNotFound, message::FileNotFound},
    {Step::Any, TooManyOpenFiles, message::TooManyFiles},
    {Step::Any, OutOfMemory, message::OutOfMemory},
    {Step::Any, DiskFull, message::DiskFull},
    {Step::Any, InvalidDrive, message::DeviceUnavailable},
    {Step::Any, UnknownUnit, message::DeviceUnavailable},
    {Step::Any, DriveNotReady, message::DiskNotReady},
    {Step::Any, UnknownMedia, message::DiskMediaError},
    {Step::Any, InvalidDiskChange, message::DiskMediaError},
    {Step::Any, WriteFault, message::DeviceFault},
    // The other hardware failures.
    {Step::Any, UnknownCommand, message::DeviceIoError},
    {Step::Any, CrcError, message::DeviceIoError},
    {Step::Any, BadRequestLength, message::DeviceIoError},
    {Step::Any, SeekError, message::DeviceIoError},
    {Step::Any, SectorNotFound, message::DeviceIoError},
    {Step::Any, OutOfPaper, message::DeviceIoError},
    {Step::Any, ReadFault, message::DeviceIoError},
    {Step::Any, GeneralFailure, message::DeviceIoError},
};

}  // namespace

std::span<const ErrorRow> dos_error_rows() { return rows; }

}  // namespace korvanel
