// SPDX-License-Identifier: ISC
#include "errors.h"

#include "messages.h"

namespace korvanel {

namespace {

// INT 21h's error codes. 13h to 1Fh are the critical errors that the INT 24h handler turns into
// a failed call.
enum DosError : Cause {
  FileNotFound = 0x02,
  PathNotFound = 0x03,
  TooManyOpenFiles = 0x04,
  AccessDenied = 0x05,
  OutOfMemory = 0x08,
  InvalidDrive = 0x0F,
  WriteProtected = 0x13,
  UnknownUnit = 0x14,
  DriveNotReady = 0x15,
  UnknownMedia = 0x1A,
  WriteFault = 0x1D,
  SharingViolation = 0x20,
  LockViolation = 0x21,
  InvalidDiskChange = 0x22,
  DiskFull = 0x27,
};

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
    {Step::Open, TooManyOpenFiles, message::TooManyFiles},
    {Step::Any, OutOfMemory, message::OutOfMemory},
    {Step::Any, DiskFull, message::DiskFull},
    {Step::Any, InvalidDrive, message::DeviceUnavailable},
    {Step::Any, UnknownUnit, message::DeviceUnavailable},
    {Step::Any, DriveNotReady, message::DiskNotReady},
    {Step::Any, UnknownMedia, message::DiskMediaError},
    {Step::Any, InvalidDiskChange, message::DiskMediaError},
    {Step::Any, WriteFault, message::DeviceFault},
    // The other hardware failures: unknown command, CRC, request length, seek, sector not found,
    // out of paper, read fault, general failure.
    {Step::Any, 0x16, message::DeviceIoError},
    {Step::Any, 0x17, message::DeviceIoError},
    {Step::Any, 0x18, message::DeviceIoError},
    {Step::Any, 0x19, message::DeviceIoError},
    {Step::Any, 0x1B, message::DeviceIoError},
    {Step::Any, 0x1C, message::DeviceIoError},
    {Step::Any, 0x1E, message::DeviceIoError},
    {Step::Any, 0x1F, message::DeviceIoError},
};

}  // namespace

std::string_view dos_message(FileOp op, Cause cause) { return message_for(rows, op, cause); }

}  // namespace korvanel
