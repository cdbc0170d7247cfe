// SPDX-License-Identifier: ISC
// korvanel-brand's platform as a fake: its arguments, a program image holding a sign-off record,
// the package check's answer, and what the tool says, over the call log of the replace's steps.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/board_record.h"
#include "core/branding.h"
#include "core/tool_platform.h"
#include "fake_replace_steps.h"

namespace korvanel::fake {

class ToolPlatform final : public korvanel::ToolPlatform {
 public:
  CallLog log;
  std::optional<std::vector<const char*>> words;  // none: more than the system could give
  PackageAnswer package;                          // the package check's
  std::string printed;
  std::string complaint;

  explicit ToolPlatform(std::vector<const char*> args)
      : korvanel::ToolPlatform(steps_), words(std::move(args)) {
    const BoardRecord record = board_record_of({"Old Board", "(802) 555-0199"});
    std::memcpy(image_ + 100, &record, sizeof record);
  }

  std::optional<std::span<const char* const>> arguments() override {
    if (!words) return std::nullopt;
    return std::span<const char* const>(*words);
  }
  std::string_view tool_name() override { return "korvanel-brand"; }
  const char* program_beside() override { return "here/korvanel"; }
  PackageAnswer package_answer(const char* path) override {
    log.call(std::string("package check of ") + path);
    return package;
  }
  const char* wait_turn(const char* name) override {
    return log.call(std::string("wait turn on ") + name) ? "waited" : nullptr;
  }
  Trouble read(const char* path, std::span<char>& image) override {
    log.call(std::string("read ") + path);
    image = image_;
    return std::nullopt;
  }
  std::optional<Fault> inspect_program(const char* name) override {
    if (log.call(std::string("inspect ") + name)) {
      return Fault{FileOp::InspectFile, Failure};
    }
    return std::nullopt;
  }
  std::string_view cause_text(Cause) override { return "I/O error"; }
  void print(std::string_view text) override { printed += text; }
  void complain(std::string_view text) override { complaint += text; }

 private:
  char image_[400]{};
  ReplaceSteps steps_{log};
};

}  // namespace korvanel::fake
