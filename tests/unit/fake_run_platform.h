// SPDX-License-Identifier: ISC
// korvanel's platform as a fake: a set date, a console or none, and what the run writes, over
// the call log of the replace's steps.
#pragma once

#include <string>

#include "core/messages.h"
#include "core/run_platform.h"
#include "fake_replace_steps.h"

namespace korvanel::fake {

class RunPlatform final : public korvanel::RunPlatform {
 public:
  CallLog log;
  CivilDate today{2026, 12, 24};
  bool console = false;
  std::string stdout_text;

  RunPlatform() : korvanel::RunPlatform(rows, steps_) {}

  CivilDate local_date() override {
    log.call("date");
    return today;
  }
  std::optional<Fault> inspect_bulletin(const char* name) override {
    if (log.call(std::string("inspect ") + name)) return Fault{FileOp::CheckLocks, Failure};
    return std::nullopt;
  }
  void write_output(std::string_view text) override {
    log.call("report");
    stdout_text += text;
  }
  bool at_console() override { return console; }
  void wait_for_key(std::string_view prompt) override {
    log.call("wait");
    stdout_text += prompt;
  }

 private:
  static constexpr ErrorRow rows[] = {{Phase::Any, Failure, message::DeviceIoError}};
  ReplaceSteps steps_{log};
};

}  // namespace korvanel::fake
