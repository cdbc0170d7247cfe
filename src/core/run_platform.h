// SPDX-License-Identifier: ISC
// korvanel's seam to the machine: the clock, the bulletin's inspection, its output and console,
// and the error table, over the platform's replace steps (replace_steps.h). One implementation
// per platform; tests use a fake.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/countdown.h"
#include "core/error_table.h"
#include "core/fault.h"
#include "core/replace_steps.h"

namespace korvanel {

class RunPlatform {
 public:
  // Today's local date, from one reading of the clock.
  virtual CivilDate local_date() = 0;

  // Decides whether the bulletin `name` may be replaced, writing nothing, and hands the replace
  // steps what keep_permissions and move_temporary_over need of it. A missing bulletin, or a
  // symbolic link of that name, may be.
  virtual std::optional<Fault> inspect_bulletin(const char* name) = 0;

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

  // The replace of the bulletin, which the inspection has told what it found.
  ReplaceSteps& replace_steps() { return steps_; }

 protected:
  RunPlatform(std::span<const ErrorRow> error_rows, ReplaceSteps& steps)
      : error_rows_(error_rows), steps_(steps) {}
  RunPlatform(const RunPlatform&) = delete;
  RunPlatform& operator=(const RunPlatform&) = delete;
  // Never owned or deleted through the seam: no deleting destructor, so the program needs no
  // operator delete.
  ~RunPlatform() = default;

 private:
  std::span<const ErrorRow> error_rows_;
  ReplaceSteps& steps_;
};

// The last of an inspection where other programs lock files: the old bulletin, opened for
// reading only, was asked whether another program holds it under an exclusive lock, then
// closed. The lock is the refusal that says more.
inline std::optional<Fault> lock_check_verdict(bool locked, Outcome closed) {
  if (locked) return Fault{FileOp::CheckLocks, ForeignLock};
  if (closed) return Fault{FileOp::CloseBulletin, *closed};
  return std::nullopt;
}

// This machine's platform for korvanel.
RunPlatform& system_run_platform();

}  // namespace korvanel
