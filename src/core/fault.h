// SPDX-License-Identifier: ISC
// What both programs' failures are made of: the file operation that failed and why (its cause).
// The run's report of one is run_failure.h; the tool says it in its own words.
#pragma once

#include <compare>
#include <cstdint>

namespace korvanel {

// Every file operation of a run. Each value is the operation's own location in the report, so
// the sysop can tell which step failed; the values are documented and never renumbered.
enum class FileOp : unsigned short {
  InspectFile = 0x0010,
  // May it be written (its rights, a sticky directory's rule): asked, or opened for reading,
  // never for writing.
  CheckWritable = 0x0020,
  CheckLocks = 0x0030,
  CloseBulletin = 0x0040,
  CreateTemporary = 0x0050,
  WriteTemporary = 0x0060,
  FlushTemporary = 0x0070,
  CloseTemporary = 0x0080,
  MoveTemporary = 0x0090,
  PrepareDirectory = 0x00A0,  // opened for its flush, and asked for its room
  FlushDirectory = 0x00B0,    // the new file is already in place
  KeepPermissions = 0x00C0,
  VerifyTemporary = 0x00D0,
  ReadSignOff = 0x00E0,  // the program's own sign-off record, before anything else
};

// Why a step failed: the system's own error code (positive: an errno value, a Win32 system
// error code, which stay below 16,000, or a DOS one, which AX holds), a cause every platform
// shares (below), or one a platform names for itself, from the range below. Sized to what it
// holds, 16 bits on DOS and 32 elsewhere: a wider cause would cost the DOS programs in every
// comparison and copy. A system's code converts to its cause as it is.
class Cause {
 public:
#if defined(KORVANEL_SYSTEM_DOS)
  using Code = std::int16_t;
#else
  using Code = std::int32_t;
#endif

  constexpr Cause(Code code) : code_(code) {}  // implicit: a system's code is its cause
  constexpr Code code() const { return code_; }
  friend constexpr auto operator<=>(Cause, Cause) = default;

 private:
  Code code_;
};

// Causes the system reports without an error code of their own.
inline constexpr Cause NotPlainFile = -1;  // a directory, FIFO, socket or device of that name
inline constexpr Cause ForeignLock = -2;   // another program holds the file under a lock
inline constexpr Cause ShortWrite = -3;    // the disk took fewer bytes than were written
// Append-only or immutable: a file made there stays.
inline constexpr Cause ProtectedDirectory = -4;
// A hidden or system file (Windows, DOS): not the board's to replace.
inline constexpr Cause HiddenOrSystemFile = -5;
// A symbolic link, or a file with more than one name: a new file moved over one of its names
// would leave the others with the old one. Only the branding tool meets it, and says it in its
// own words.
inline constexpr Cause LinkedFile = -6;
// A program file with the read-only attribute (Windows, DOS), which a move cannot replace. Only
// the branding tool meets it; the bulletin's read-only file is the system's own denial.
inline constexpr Cause ReadOnlyFile = -7;

// A platform's own causes, for what its system has no code for, count down from here; its error
// table gives each a message.
inline constexpr Cause::Code FirstPlatformCause = -101;

struct Fault {
  FileOp op;
  Cause cause;
};

}  // namespace korvanel
