// SPDX-License-Identifier: ISC
#include "errors.h"

#include "core/messages.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace korvanel {

namespace {

// The system error codes the table knows, by number, so that it is plain data over the core and
// is tested on any host; where windows.h is at hand, each is checked against it below.
enum Win32Error : Cause::Code {
  // This code and PathNotFound have rows only for Phase::Open: a 2 or 3 from another step matches
  // nothing in the table below.
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  // Kept apart from codes 19, 32 and 33, which share PermissionDenied: a 5 gives AccessError.
  AccessDenied = 5,
  NotEnoughMemory = 8,
  OutOfMemory = 14,
  InvalidDrive = 15,
  WriteProtect = 19,
  BadUnit = 20,
  NotReady = 21,
  Crc = 23,
  NotDosDisk = 26,
  SectorNotFound = 27,
  // A failed write has a message of its own, DeviceFault; a failed read (30) shares DeviceIoError
  // with 23, 27, 31 and 1117.
  WriteFault = 29,
  ReadFault = 30,
  GenFailure = 31,
  SharingViolation = 32,
  LockViolation = 33,
  // Two codes for a full disk, this and 112, lead to the same message.
  HandleDiskFull = 39,
  DevNotExist = 55,
  DiskFull = 112,
  IoDevice = 1117,
  UnrecognizedMedia = 1785,
};

#ifdef _WIN32
// Each number above beside its windows.h macro. The check walks these pairs, not the enum, so a
// code added above without a pair here compiles unchecked.
constexpr struct {
  Cause here;
  DWORD system;
} same_as_system[] = {
    {FileNotFound, ERROR_FILE_NOT_FOUND},
    {PathNotFound, ERROR_PATH_NOT_FOUND},
    {TooManyOpenFiles, ERROR_TOO_MANY_OPEN_FILES},
    {AccessDenied, ERROR_ACCESS_DENIED},
    {NotEnoughMemory, ERROR_NOT_ENOUGH_MEMORY},
    {OutOfMemory, ERROR_OUTOFMEMORY},
    {InvalidDrive, ERROR_INVALID_DRIVE},
    {WriteProtect, ERROR_WRITE_PROTECT},
    {BadUnit, ERROR_BAD_UNIT},
    {NotReady, ERROR_NOT_READY},
    {Crc, ERROR_CRC},
    {NotDosDisk, ERROR_NOT_DOS_DISK},
    {SectorNotFound, ERROR_SECTOR_NOT_FOUND},
    {WriteFault, ERROR_WRITE_FAULT},
    {ReadFault, ERROR_READ_FAULT},
    {GenFailure, ERROR_GEN_FAILURE},
    {SharingViolation, ERROR_SHARING_VIOLATION},
    {LockViolation, ERROR_LOCK_VIOLATION},
    {HandleDiskFull, ERROR_HANDLE_DISK_FULL},
    {DevNotExist, ERROR_DEV_NOT_EXIST},
    {DiskFull, ERROR_DISK_FULL},
    {IoDevice, ERROR_IO_DEVICE},
    {UnrecognizedMedia, ERROR_UNRECOGNIZED_MEDIA},
};
// Run by the compiler, for the assertion below. Were FileNotFound 3, the first pair would compare
// 3 with 2 and end the loop with false.
constexpr bool all_same_as_system() {
  for (const auto& code : same_as_system) {
    if (code.here != static_cast<Cause>(code.system)) return false;
  }
  return true;
}
// A wrong number stops a Windows build here, instead of choosing a wrong message at run time;
// builds for other hosts leave the check out.
static_assert(all_same_as_system(), "a code above is not the system's");
#endif

// The first row that matches both the step and the cause gives the message.
constexpr ErrorRow rows[] = {
    {Phase::Any, AccessDenied, message::AccessError},
    {Phase::Any, SharingViolation, message::PermissionDenied},
    {Phase::Any, LockViolation, message::PermissionDenied},
    {Phase::Any, WriteProtect, message::PermissionDenied},
    {Phase::Open, PathNotFound, message::PathNotFound},
    {Phase::Open, FileNotFound, message::FileNotFound},
    {Phase::Any, TooManyOpenFiles, message::TooManyFiles},
    {Phase::Any, NotEnoughMemory, message::OutOfMemory},
    {Phase::Any, OutOfMemory, message::OutOfMemory},
    {Phase::Any, DiskFull, message::DiskFull},
    {Phase::Any, HandleDiskFull, message::DiskFull},
    {Phase::Any, NotReady, message::DiskNotReady},
    {Phase::Any, NotDosDisk, message::DiskMediaError},
    {Phase::Any, UnrecognizedMedia, message::DiskMediaError},
    {Phase::Any, WriteFault, message::DeviceFault},
    {Phase::Any, BadUnit, message::DeviceUnavailable},
    {Phase::Any, InvalidDrive, message::DeviceUnavailable},
    {Phase::Any, DevNotExist, message::DeviceUnavailable},
    {Phase::Any, Crc, message::DeviceIoError},
    {Phase::Any, SectorNotFound, message::DeviceIoError},
    {Phase::Any, ReadFault, message::DeviceIoError},
    {Phase::Any, GenFailure, message::DeviceIoError},
    {Phase::Any, IoDevice, message::DeviceIoError},
};

}  // namespace

// The span views a constant array that lasts the whole run, so the caller may keep it and has
// nothing to free.
std::span<const ErrorRow> windows_error_rows() { return rows; }

}  // namespace korvanel
