// SPDX-License-Identifier: ISC
#include "core/run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/board_record.h"
#include "core/bulletin.h"
#include "core/messages.h"

namespace korvanel {
namespace {

using Calls = std::vector<std::string>;

// Records what the run asks of the machine, in order, and fails the primitive it is told to.
class FakePlatform final : public Platform {
 public:
  std::string failing;  // the primitive that fails, by name
  bool console = false;
  CivilDate today{2026, 12, 24};

  Calls calls;
  std::string written;
  std::string stdout_text;

  FakePlatform() : Platform(rows) {}

  CivilDate local_date() override {
    calls.push_back("date");
    return today;
  }
  std::optional<Fault> inspect_bulletin(const char* name) override {
    if (call(std::string("inspect ") + name)) return Fault{FileOp::CheckLocks, Failure};
    return std::nullopt;
  }
  Outcome prepare_directory() override { return call("prepare directory"); }
  void hold_interruptions() override { calls.push_back("hold"); }
  Outcome create_temporary(const char*) override { return call("create"); }
  Outcome write_temporary(std::string_view bytes) override {
    written = bytes;
    return call("write");
  }
  Outcome keep_permissions() override { return call("permissions"); }
  Outcome flush_temporary() override { return call("flush"); }
  Outcome close_temporary() override { return call("close"); }
  Outcome verify_temporary(std::string_view) override { return call("verify"); }
  Outcome move_temporary_over(const char* name) override {
    return call(std::string("move over ") + name);
  }
  void remove_temporary() override { calls.push_back("remove"); }
  void release_interruptions() override { calls.push_back("release"); }
  Outcome flush_directory() override { return call("flush directory"); }
  void release_directory() override { calls.push_back("release directory"); }
  void write_output(std::string_view text) override {
    calls.push_back("report");
    stdout_text += text;
  }
  bool at_console() override { return console; }
  void wait_for_key(std::string_view prompt) override {
    calls.push_back("wait");
    stdout_text += prompt;
  }

 private:
  static constexpr Cause Failure = 5;
  static constexpr ErrorRow rows[] = {{Step::Any, Failure, message::DeviceIoError}};
  Outcome call(const std::string& name) {
    calls.push_back(name);
    return name == failing ? Outcome{Failure} : std::nullopt;
  }
};

const Calls WholeRun = {"inspect quotes.bbs",
                        "date",
                        "prepare directory",
                        "hold",
                        "create",
                        "write",
                        "permissions",
                        "flush",
                        "close",
                        "verify",
                        "move over quotes.bbs",
                        "release",
                        "flush directory",
                        "release directory"};

TEST(Run, ChecksReadsTheDateOnceAndReplacesSilently) {
  FakePlatform sys;
  sys.today = {2026, 12, 25};
  EXPECT_EQ(run(sys), 0);
  EXPECT_EQ(sys.calls, WholeRun);
  BulletinText bulletin;
  write_bulletin_text(bulletin, {CountForm::NextYear, 365}, board_record);
  EXPECT_EQ(sys.written, bulletin.view());
  EXPECT_EQ(sys.stdout_text, "");
}

// Wherever the replace fails, what it holds is given back in order: the temporary file is
// removed unless it was moved into place, and only then may a held interruption end the run.
TEST(Run, EachFailureGivesBackWhatTheReplaceHolds) {
  const std::map<std::string, std::pair<Calls, std::string_view>> cases = {
      {"inspect quotes.bbs", {{"inspect quotes.bbs"}, "0030"}},
      {"prepare directory", {{"prepare directory", "release directory"}, "00A0"}},
      {"create", {{"create", "release", "release directory"}, "0050"}},
      {"write", {{"write", "remove", "release", "release directory"}, "0060"}},
      {"permissions", {{"permissions", "remove", "release", "release directory"}, "00C0"}},
      {"flush", {{"flush", "remove", "release", "release directory"}, "0070"}},
      {"close", {{"close", "remove", "release", "release directory"}, "0080"}},
      {"verify", {{"verify", "remove", "release", "release directory"}, "00D0"}},
      {"move over quotes.bbs",
       {{"move over quotes.bbs", "remove", "release", "release directory"}, "0090"}},
      {"flush directory", {{"flush directory", "release directory"}, "00B0"}},
  };
  for (const auto& [failing, expected] : cases) {
    SCOPED_TRACE(failing);
    FakePlatform sys;
    sys.failing = failing;
    EXPECT_EQ(run(sys), 1);
    // The run as far as the failing call, then what the failure adds.
    Calls calls(WholeRun.begin(), std::find(WholeRun.begin(), WholeRun.end(), failing));
    calls.insert(calls.end(), expected.first.begin(), expected.first.end());
    calls.push_back("report");
    EXPECT_EQ(sys.calls, calls);
    EXPECT_EQ(sys.stdout_text, "\r\nDevice I/O error in module KORVANEL at address 0C5A:" +
                                   std::string(expected.second) + "\r\n");
  }
}

TEST(Run, WaitsForAKeyOnlyAtTheConsole) {
  for (const bool console : {false, true}) {
    FakePlatform sys;
    sys.console = console;
    sys.failing = "write";
    EXPECT_EQ(run(sys), 1);
    EXPECT_EQ(sys.calls.back(), console ? "wait" : "report");
    EXPECT_EQ(sys.stdout_text.ends_with("\r\nHit any key to return to system"), console);
  }
}

}  // namespace
}  // namespace korvanel
