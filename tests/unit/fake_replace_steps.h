// SPDX-License-Identifier: ISC
// The replace's steps as a call log: each step is written down, in order, into the one log the
// fake platforms write their own calls into too, and the step named `failing` fails.
#pragma once

#include <string>
#include <vector>

#include "core/replace_steps.h"

namespace korvanel::fake {

using Calls = std::vector<std::string>;

// The cause every failing call gives.
inline constexpr Cause Failure = 5;

// What a test reads back: the calls in order, and the bytes written.
struct CallLog {
  std::string failing;  // the call that fails, by its name in the log
  Calls calls;
  std::string written;

  // Writes `name` down; its failure, if it is the failing call.
  Outcome call(const std::string& name) {
    calls.push_back(name);
    return name == failing ? Outcome{Failure} : std::nullopt;
  }
};

class ReplaceSteps final : public korvanel::ReplaceSteps {
 public:
  explicit ReplaceSteps(CallLog& log) : log_(log) {}

  Outcome prepare_directory(const char* name, std::size_t) override {
    return log_.call(std::string("prepare directory of ") + name);
  }
  void hold_interruptions() override { log_.call("hold"); }
  Outcome create_temporary(const char* name) override {
    return log_.call(std::string("create beside ") + name);
  }
  Outcome write_temporary(std::string_view bytes) override {
    log_.written = bytes;
    return log_.call("write");
  }
  Outcome keep_permissions() override { return log_.call("permissions"); }
  Outcome flush_temporary() override { return log_.call("flush"); }
  Outcome close_temporary() override { return log_.call("close"); }
  Outcome verify_temporary(std::string_view) override { return log_.call("verify"); }
  Outcome move_temporary_over(const char* name) override {
    return log_.call(std::string("move over ") + name);
  }
  void remove_temporary() override { log_.call("remove"); }
  // Whether a held interruption may end the run here shows in the log.
  void release_interruptions(bool replaced) override {
    log_.call(replaced ? "release, replaced" : "release");
  }
  Outcome flush_directory() override { return log_.call("flush directory"); }
  void release_directory() override { log_.call("release directory"); }

 private:
  CallLog& log_;
};

}  // namespace korvanel::fake
