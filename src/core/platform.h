// SPDX-License-Identifier: ISC
// The narrow seam between a run and the machine: the clock, the primitives the replace is made
// of, and the console. One implementation per platform; tests use a fake. The replace serves two
// callers: korvanel, for its bulletin, and korvanel-brand, for a program file.
//
// The calling sequence (replace.cpp writes it once, for every platform and both callers):
//
//   inspect_bulletin or inspect_program   writes nothing; the bulletin's before the clock is read
//   prepare_directory                     release_directory follows, whatever it returns
//   hold_interruptions                    release_interruptions follows
//   create_temporary                      remove_temporary follows unless the move succeeds
//   write_temporary, keep_permissions, flush_temporary, close_temporary, verify_temporary
//   move_temporary_over
//   release_interruptions                 may end the run here, the new file whole in place
//   flush_directory
//   release_directory
//
// Every primitive that names a file takes the target's name, a path of any length: the
// temporary file is made beside it, in its directory. What a failure leaves: at the inspection
// and prepare_directory, nothing is written. From create_temporary to move_temporary_over, the
// old file is as it was and the temporary file is removed before the interruptions are
// released. At flush_directory, the new file is in place but may not yet be on disk.
//
// What the inspection passed decides what the new file keeps: the bulletin's rules (its
// refusals; a new one's mode as any new file's there; the old one's owner, group, mode and access
// list kept), or the program's (a regular file of one name; its model's mode, execute bits
// included; the replaced file's owner and group).
//
// A platform's replace passes through these states; each platform's layer keeps them in its own
// members, and remove_temporary acts by the state it finds:
//   no temporary      before create_temporary, and after remove_temporary
//   open temporary    created and open, the run's to remove
//   closed temporary  closed by close_temporary (a failed close may leave it open: removed
//                     all the same, closed first; Windows keeps it open for the move, which is
//                     made through it, so that the system removes it with a killed run)
//   moved             in the target's place: no longer the run's, never removed
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "core/countdown.h"
#include "core/error_table.h"
#include "core/run_failure.h"

namespace korvanel {

// A primitive's result: nothing when it was done, else why not.
using Outcome = std::optional<Cause>;

class Platform {
 public:
  // Today's local date, from one reading of the clock.
  virtual CivilDate local_date() = 0;

  // Decides whether the bulletin `name` may be replaced, writing nothing, and notes what
  // keep_permissions and move_temporary_over need of it. A missing bulletin, or a symbolic link
  // of that name, may be.
  virtual std::optional<Fault> inspect_bulletin(const char* name) = 0;
  // Decides whether the program file `name` may be replaced with a copy of `model` (the same path
  // when it is branded in place), writing nothing: it must be a regular file of one name, or none
  // yet. Notes `model`'s mode and `name`'s owner for keep_permissions.
  virtual std::optional<Fault> inspect_program(const char* name, const char* model) = 0;
  // Makes the directory of `name` ready for the replace, and refuses one where it could not end
  // well: where a temporary file, once made, could be neither moved nor removed, or where the
  // drive has no room for one of `size` bytes. Opens the directory for the flush where the
  // platform flushes one.
  virtual Outcome prepare_directory(const char* name, std::size_t size) = 0;
  // Holds back, until released, the interruptions that would end the run, so that none ends it
  // while a temporary file exists.
  virtual void hold_interruptions() = 0;
  // Creates and opens a new file beside `name`, under a name no other run is using.
  virtual Outcome create_temporary(const char* name) = 0;
  // All of `bytes` in one write: a shorter write is ShortWrite.
  virtual Outcome write_temporary(std::string_view bytes) = 0;
  // What the inspection noted of the old file and the model (and the owner, where the run may
  // set it); a new bulletin keeps what it was created with.
  virtual Outcome keep_permissions() = 0;
  virtual Outcome flush_temporary() = 0;
  virtual Outcome close_temporary() = 0;
  // Reads the closed file back where the system's word on a write cannot be trusted.
  virtual Outcome verify_temporary(std::string_view bytes) = 0;
  // Puts the temporary file in place of the file `name`: from then on the run no longer owns it.
  // A reader sees the old file or the new one, whole, except on DOS, whose rename cannot replace
  // a file: there, for a moment, both are whole under the run's own names and neither under
  // `name`. A file that another run put in place first counts as the move done.
  virtual Outcome move_temporary_over(const char* name) = 0;
  // Closes the temporary file if it is open and removes it: only a name this run created.
  virtual void remove_temporary() = 0;
  // Lets the held interruptions through. One that came while they were held may end the run now
  // where the move was done, with a status of the platform's own; where the replace failed it
  // is dropped, and the run ends with its report.
  virtual void release_interruptions() = 0;
  // Makes the move durable. A failure here comes after the new bulletin is in place.
  virtual Outcome flush_directory() = 0;
  // Gives back what prepare_directory took, whatever that returned.
  virtual void release_directory() = 0;

  // Writes to standard output: the failure report, or the answer to --help or --version.
  // Nowhere else to report a failure to write it.
  virtual void write_output(std::string_view text) = 0;

  // Whether someone sits at the console: standard input and output are both the terminal, and
  // the run is not in the background.
  virtual bool at_console() = 0;

  // Shows `prompt`, pauses briefly, discards typed-ahead keys and waits for one key press without
  // echo, then ends the line. The terminal is left as it was found, however the wait ends.
  virtual void wait_for_key(std::string_view prompt) = 0;

  // The platform's error table, handed over when it is made: the core looks each failure's
  // message up in it.
  std::span<const ErrorRow> error_rows() const { return error_rows_; }

 protected:
  explicit Platform(std::span<const ErrorRow> error_rows) : error_rows_(error_rows) {}
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;
  // Never owned or deleted through the seam: no deleting destructor, so the program needs no
  // operator delete.
  ~Platform() = default;

 private:
  std::span<const ErrorRow> error_rows_;
};

// This machine's platform.
Platform& system_platform();

}  // namespace korvanel
