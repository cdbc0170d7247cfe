// SPDX-License-Identifier: ISC
// DOS's own numbers, in one place: the error codes INT 21h returns and the attribute bits of a
// directory entry. start.S includes it too, for the one number it shares: plain C++ stays out of
// the assembler's sight.
#pragma once

// INT 21h reports the critical error INT 24h met (DI's low byte) as this plus that code.
#define KORVANEL_DOS_CRITICAL_BASE 0x13

#ifndef __ASSEMBLER__

#include <cstdint>

#include "core/fault.h"

namespace korvanel::dos {

// INT 21h's error codes. 13h to 1Fh are the critical errors that the INT 24h handler turns into
// a failed call.
enum Error : Cause::Code {
  FileNotFound = 0x02,
  PathNotFound = 0x03,
  TooManyOpenFiles = 0x04,
  AccessDenied = 0x05,
  OutOfMemory = 0x08,
  InvalidDrive = 0x0F,
  WriteProtected = KORVANEL_DOS_CRITICAL_BASE,
  UnknownUnit = 0x14,
  DriveNotReady = 0x15,
  UnknownCommand = 0x16,
  CrcError = 0x17,
  BadRequestLength = 0x18,
  SeekError = 0x19,
  UnknownMedia = 0x1A,
  SectorNotFound = 0x1B,
  OutOfPaper = 0x1C,
  WriteFault = 0x1D,
  ReadFault = 0x1E,
  GeneralFailure = 0x1F,
  SharingViolation = 0x20,
  LockViolation = 0x21,
  InvalidDiskChange = 0x22,
  DiskFull = 0x27,
  FileExists = 0x50,
};

inline constexpr Cause::Code CriticalBase = KORVANEL_DOS_CRITICAL_BASE;

// A directory entry's attribute bits (INT 21h 4300h).
inline constexpr std::uint16_t ReadOnly = 0x01, Hidden = 0x02, System = 0x04, Volume = 0x08,
                               Directory = 0x10;

}  // namespace korvanel::dos

#endif
