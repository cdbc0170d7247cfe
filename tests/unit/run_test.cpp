// SPDX-License-Identifier: ISC
#include "run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "board_record.h"
#include "bulletin.h"
#include "messages.h"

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

  CivilDate local_date() override {
    calls.push_back("date");
    return today;
  }
  std::string_view message(FileOp, Cause cause) override {
    return cause == Failure ? message::DeviceIoError : message::TooManyFiles;
  }
  std::optional<Fault> check_bulletin(const char* name) override {
    if (call(std::string("check ") + name)) return Fault{FileOp::CheckLocks, Failure};
    return std::nullopt;
  }
  Outcome open_directory() override { return call("open directory"); }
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
  void close_directory() override { calls.push_back("close directory"); }
  void write_report(std::string_view text) override {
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
  Outcome call(const std::string& name) {
    calls.push_back(name);
    return name == failing ? Outcome{Failure} : std::nullopt;
  }
};

const Calls WholeRun = {"check quotes.bbs",
                        "date",
                        "open directory",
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
                        "close directory"};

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
      {"check quotes.bbs", {{"check quotes.bbs"}, "0030"}},
      {"open directory", {{"open directory", "close directory"}, "00A0"}},
      {"create", {{"create", "release", "close directory"}, "0050"}},
      {"write", {{"write", "remove", "release", "close directory"}, "0060"}},
      {"permissions", {{"permissions", "remove", "release", "close directory"}, "00C0"}},
      {"flush", {{"flush", "remove", "release", "close directory"}, "0070"}},
      {"close", {{"close", "remove", "release", "close directory"}, "0080"}},
      {"verify", {{"verify", "remove", "release", "close directory"}, "00D0"}},
      {"move over quotes.bbs",
       {{"move over quotes.bbs", "remove", "release", "close directory"}, "0090"}},
      {"flush directory", {{"flush directory", "close directory"}, "00B0"}},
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
