// SPDX-License-Identifier: ISC
// The steps a file's replace is made of, on one machine: one implementation per platform, held
// by each program's own seam (run_platform.h, tool_platform.h); tests use a fake. The replace
// serves two callers: korvanel, for its bulletin, and korvanel-brand, for a program file.
//
// The calling sequence (replace.cpp writes it once, for every platform and both callers):
//
//   the caller's inspection               writes nothing; the bulletin's before the clock is read
//   prepare_directory                     release_directory follows, whatever it returns
//   hold_interruptions                    release_interruptions follows
//   create_temporary                      remove_temporary follows unless the move succeeds
//   write_temporary, keep_permissions, flush_temporary, close_temporary, verify_temporary
//   move_temporary_over
//   release_interruptions                 may end the run here, the new file whole in place
//   flush_directory
//   release_directory
//
// Every step that names a file takes the target's name, a path of any length: the temporary
// file is made beside it, in its directory. What a failure leaves: at the inspection and
// prepare_directory, nothing is written. From create_temporary to move_temporary_over, the old
// file is as it was and the temporary file is removed before the interruptions are released. At
// flush_directory, the new file is in place but may not yet be on disk.
//
// What the inspection passed decides what the new file keeps: the bulletin's rules (its
// refusals; a new one's mode as any new file's there; the old one's owner, group, mode and access
// list kept), or the program's (a regular file of one name; its model's mode, execute bits
// included; the replaced file's owner and group). The inspection hands its notes to the
// platform's steps through a call of that platform's own.
//
// Who keeps what: the platform's pending file owns the new file's handle, names and state, and
// the platform's steps hold the inspection's notes and what the directory and the interruptions
// need; the sequence's order, and which holdings are still to give back, live in replace.cpp
// alone. A step with nothing to do on a platform says why there. The new file passes through
// these states:
//   none        before create_temporary, and after remove_temporary
//   open        created and open, the run's to remove
//   closed      closed for writing by close_temporary (a failed close may leave it open: it is
//               removed all the same, closed first). POSIX keeps a handle that cannot write,
//               for the flush under the new name; Windows keeps its handle open for the move,
//               which is made through it, so that the system removes it with a killed run
//   committed   moved into the target's place: no longer the run's, never removed
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/fault.h"

namespace korvanel {

// A step's result: nothing when it was done, else why not.
using Outcome = std::optional<Cause>;

class ReplaceSteps {
 public:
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
  // Closes the temporary file if it is open and removes it. Called only while it is the run's:
  // created, and not moved.
  virtual void remove_temporary() = 0;
  // Lets the held interruptions through. One that came while they were held may end the run now
  // where the move was done (`replaced`), with a status of the platform's own; where the replace
  // failed it is dropped, and the run ends with its report.
  virtual void release_interruptions(bool replaced) = 0;
  // Makes the move durable. A failure here comes after the new file is in place.
  virtual Outcome flush_directory() = 0;
  // Gives back what prepare_directory took, whatever that returned.
  virtual void release_directory() = 0;

 protected:
  ReplaceSteps() = default;
  ReplaceSteps(const ReplaceSteps&) = delete;
  ReplaceSteps& operator=(const ReplaceSteps&) = delete;
  // Never owned or deleted through the seam: no deleting destructor, so the program needs no
  // operator delete.
  ~ReplaceSteps() = default;
};

}  // namespace korvanel
