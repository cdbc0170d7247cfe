// SPDX-License-Identifier: ISC
// The one replace, as both callers make it through their own platforms.
#include "core/replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "brand/brand.h"
#include "core/run.h"
#include "fake_run_platform.h"
#include "fake_tool_platform.h"

namespace korvanel {
namespace {

using fake::Calls;

// The replace's steps for the file `name`, as the call log shows a replace that was done.
Calls replace_calls(const std::string& name) {
  return {"prepare directory of " + name,
          "hold",
          "create beside " + name,
          "write",
          "permissions",
          "flush",
          "close",
          "verify",
          "move over " + name,
          "release, replaced",
          "flush directory",
          "release directory"};
}

TEST(Replace, RunsTheStepsInOrderAndSaysTheMoveWasDone) {
  fake::CallLog log;
  fake::ReplaceSteps steps(log);
  EXPECT_EQ(replace_file(steps, "a/b.bbs", "new"), std::nullopt);
  EXPECT_EQ(log.calls, replace_calls("a/b.bbs"));
  EXPECT_EQ(log.written, "new");
}

// What a caller's run gave: its status, what it said, and the calls it made.
struct Ran {
  int status;
  std::string said;
  Calls calls;
};

// Each caller: what it asks before the replace's steps (its inspection last), and its run with
// the call `failing` failing.
struct Caller {
  std::string name;
  Calls before;
  std::string file;
  Ran (*go)(const std::string& failing);
};

const Caller Korvanel = {
    "korvanel", {"inspect quotes.bbs", "date"}, "quotes.bbs", [](const std::string& failing) {
      fake::RunPlatform platform;
      platform.log.failing = failing;
      const int status = run(platform);
      return Ran{status, platform.stdout_text, platform.log.calls};
    }};

const Caller Brand = {"korvanel-brand",
                      {"package check of here/korvanel", "wait turn on here/korvanel",
                       "read here/korvanel", "inspect here/korvanel"},
                      "here/korvanel",
                      [](const std::string& failing) {
                        fake::ToolPlatform tool({"Board", "(907) 555-0172"});
                        tool.log.failing = failing;
                        const int status = brand(tool);
                        return Ran{status, tool.complaint, tool.log.calls};
                      }};

// Wherever the replace fails, what it holds is given back in order: the temporary file is
// removed unless it was moved into place, and only then are the interruptions released, as after
// a replace that was not done. The same for both callers; each then says so in its own way.
TEST(Replace, EachFailureGivesBackWhatTheReplaceHolds) {
  // The call that fails (by its place among the inspection and the replace's steps): what the
  // failure adds, the report's address, and the tool's words.
  const std::vector<std::tuple<std::size_t, Calls, std::string_view, std::string_view>> cases = {
      {0, {}, "0030", "cannot look at it"},
      {1, {"release directory"}, "00A0", "cannot get its folder ready for a new file"},
      {3, {"release", "release directory"}, "0050", "cannot create a new file beside it"},
      {4, {"remove", "release", "release directory"}, "0060", "cannot write the new file"},
      {5, {"remove", "release", "release directory"}, "00C0", "cannot give the new file"},
      {6, {"remove", "release", "release directory"}, "0070", "cannot flush the new file"},
      {7, {"remove", "release", "release directory"}, "0080", "cannot close the new file"},
      {8, {"remove", "release", "release directory"}, "00D0", "does not read back"},
      {9, {"remove", "release", "release directory"}, "0090", "cannot move the new file over"},
      {11, {"release directory"}, "00B0", "the move may not be on disk yet"},
  };
  for (const Caller& caller : {Korvanel, Brand}) {
    Calls whole = caller.before;
    const Calls steps = replace_calls(caller.file);
    whole.insert(whole.end(), steps.begin(), steps.end());
    const std::string inspection = caller.name == "korvanel" ? whole[0] : caller.before.back();
    for (const auto& [step, adds, address, words] : cases) {
      const std::string failing = step == 0 ? inspection : steps[step - 1];
      SCOPED_TRACE(caller.name + ": " + failing);
      const auto [status, said, made] = caller.go(failing);
      EXPECT_EQ(status, 1);
      // The calls as far as the failing one, then what the failure adds.
      Calls calls(whole.begin(), std::find(whole.begin(), whole.end(), failing) + 1);
      calls.insert(calls.end(), adds.begin(), adds.end());
      if (caller.name == "korvanel") {
        calls.push_back("report");
        EXPECT_EQ(said, "\r\nDevice I/O error in module KORVANEL at address 0C5A:" +
                            std::string(address) + "\r\n");
      } else {
        EXPECT_TRUE(said.starts_with("korvanel-brand: here/korvanel: ")) << said;
        EXPECT_NE(said.find(words), std::string::npos) << said;
        EXPECT_TRUE(said.ends_with(": I/O error\n")) << said;
      }
      EXPECT_EQ(made, calls);
    }
  }
}

}  // namespace
}  // namespace korvanel
