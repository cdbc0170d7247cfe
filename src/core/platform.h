// SPDX-License-Identifier: ISC
// The narrow seam between the run and the machine: the clock, the primitives the replace is made
// of, and the console. One implementation per platform; tests use a fake.
#pragma once

#include <optional>
#include <string_view>

#include "countdown.h"
#include "run_failure.h"

namespace korvanel {

// A primitive's result: nothing when it was done, else why not.
using Outcome = std::optional<Cause>;

class Platform {
 public:
  // Today's local date, from one reading of the clock.
  virtual CivilDate local_date() = 0;

  // What the platform's error table says `cause` means at `op`.
  virtual std::string_view message(FileOp op, Cause cause) = 0;

  // The replace (replace.cpp) calls these in the order they stand here. At most one temporary
  // file exists, and only between create_temporary and move_temporary_over or
  // remove_temporary.

  // Decides whether the bulletin `name` may be replaced, writing nothing, and notes what
  // keep_permissions needs of it. A missing bulletin, or a symbolic link of that name, may be.
  virtual std::optional<Fault> check_bulletin(const char* name) = 0;
  // Opens the current directory for the flush after the move, and refuses one where a temporary
  // file, once made, could be neither moved nor removed. A no-op where nothing needs it.
  virtual Outcome open_directory() = 0;
  // Holds back, until released, the interruptions that would end the run, so that none ends it
  // while a temporary file exists.
  virtual void hold_interruptions() = 0;
  // Creates and opens a new file beside `name`, under a name no other run is using.
  virtual Outcome create_temporary(const char* name) = 0;
  // All of `bytes` in one write: a shorter write is ShortWrite.
  virtual Outcome write_temporary(std::string_view bytes) = 0;
  // The old bulletin's permissions (and owner, where the run may set it), else a new file's.
  virtual Outcome keep_permissions() = 0;
  virtual Outcome flush_temporary() = 0;
  virtual Outcome close_temporary() = 0;
  // Reads the closed file back where the system's word on a write cannot be trusted.
  virtual Outcome verify_temporary(std::string_view bytes) = 0;
  // Puts the temporary file in place of the bulletin `name`: from then on the run no longer owns
  // it. A reader sees the old bulletin or the new one, whole, except on DOS, whose rename cannot
  // replace a file: there, for a moment, the new one is whole under a name the next run knows.
  virtual Outcome move_temporary_over(const char* name) = 0;
  // Closes the temporary file if it is open and removes it: only a name this run created.
  virtual void remove_temporary() = 0;
  virtual void release_interruptions() = 0;
  // Makes the move durable. A failure here comes after the new bulletin is in place.
  virtual Outcome flush_directory() = 0;
  // Closes the directory if open_directory opened it, whatever that returned.
  virtual void close_directory() = 0;

  // Writes the failure report to standard output; nowhere else to report a failure to write it.
  virtual void write_report(std::string_view text) = 0;

  // Whether someone sits at the console: standard input and output are both the terminal, and
  // the run is not in the background.
  virtual bool at_console() = 0;

  // Shows `prompt`, pauses briefly, discards typed-ahead keys and waits for one key press without
  // echo, then ends the line. The terminal is left as it was found, however the wait ends.
  virtual void wait_for_key(std::string_view prompt) = 0;

 protected:
  // Never owned or deleted through the seam: no deleting destructor, so the program needs no
  // operator delete.
  ~Platform() = default;
};

// This machine's platform.
Platform& system_platform();

}  // namespace korvanel
