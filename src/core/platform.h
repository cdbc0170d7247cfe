// The narrow seam between the run and the machine: the clock, the bulletin's file operations and
// the console. One implementation file per platform; tests use a fake.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "run_failure.h"

namespace korvanel {

class Platform {
 public:
  virtual ~Platform() = default;

  // Opens the bulletin for writing, without emptying or creating it, and closes it again: refuses
  // a file that the run could not replace. A missing file is fine; the replace creates it.
  virtual std::optional<RunFailure> prepare_bulletin(const char* name) = 0;

  // Today's local date, from one reading of the clock.
  virtual std::chrono::year_month_day local_date() = 0;

  // Puts `bytes` in place of the bulletin in one step: a reader sees the old file or the new one,
  // whole. On failure the old file is as it was and nothing else is left behind.
  virtual std::optional<RunFailure> replace_bulletin(const char* name, std::string_view bytes) = 0;

  // Writes the failure report to standard output; nowhere else to report a failure to write it.
  virtual void write_report(std::string_view text) = 0;

  // Whether someone sits at the console: standard input and output are both the terminal.
  virtual bool at_console() = 0;

  // Shows `prompt`, pauses briefly, discards typed-ahead keys and waits for one key press without
  // echo, then ends the line. The terminal is left as it was found, however the wait ends.
  virtual void wait_for_key(std::string_view prompt) = 0;
};

// This machine's platform.
Platform& system_platform();

}  // namespace korvanel
