// SPDX-License-Identifier: ISC
#include "core/run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "brand/brand.h"
#include "core/board_record.h"
#include "core/branding.h"
#include "core/bulletin.h"
#include "core/messages.h"

namespace korvanel {
namespace {

using Calls = std::vector<std::string>;

// Records what korvanel or korvanel-brand asks of the machine, in order, and fails the primitive
// it is told to.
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
  std::optional<Fault> inspect_program(const char* name, const char* model) override {
    if (call(std::string("inspect ") + name + " like " + model)) {
      return Fault{FileOp::InspectFile, Failure};
    }
    return std::nullopt;
  }
  Outcome prepare_directory(const char* name, std::size_t) override {
    return call(std::string("prepare directory of ") + name);
  }
  void hold_interruptions() override { calls.push_back("hold"); }
  Outcome create_temporary(const char* name) override {
    return call(std::string("create beside ") + name);
  }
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

// What korvanel-brand reads and says, over the same fake machine.
class FakeProgramFiles final : public ProgramFiles {
 public:
  std::string complaint;

  FakeProgramFiles() {
    const BoardRecord record = board_record_of({"Old Board", "(802) 555-0199"});
    std::memcpy(image_ + 100, &record, sizeof record);
  }
  std::string_view tool_name() override { return "korvanel-brand"; }
  const char* program_beside() override { return "here/korvanel"; }
  std::span<char> image_room() override { return room_; }
  Trouble read(const char*, std::span<char> room, std::size_t& size) override {
    std::memcpy(room.data(), image_, sizeof image_);
    size = sizeof image_;
    return std::nullopt;
  }
  std::string_view cause_text(Cause) override { return "I/O error"; }
  void print(std::string_view) override {}
  void complain(std::string_view text) override { complaint += text; }

 private:
  char image_[400]{};
  char room_[1000];
};

// The replace as each caller makes it: the steps between the inspection and the end are the
// same, of the caller's own file.
struct Caller {
  std::string name;
  bool reads_the_date;  // korvanel, between its inspection and the replace; it reports too
  Calls whole;
  int (*go)(FakePlatform&, FakeProgramFiles&);
};

const Caller Korvanel = {
    "korvanel",
    true,
    {"inspect quotes.bbs", "date", "prepare directory of quotes.bbs", "hold",
     "create beside quotes.bbs", "write", "permissions", "flush", "close", "verify",
     "move over quotes.bbs", "release", "flush directory", "release directory"},
    [](FakePlatform& sys, FakeProgramFiles&) { return run(sys); }};

const Caller Brand = {
    "korvanel-brand",
    false,
    {"inspect here/korvanel like here/korvanel", "prepare directory of here/korvanel", "hold",
     "create beside here/korvanel", "write", "permissions", "flush", "close", "verify",
     "move over here/korvanel", "release", "flush directory", "release directory"},
    [](FakePlatform& sys, FakeProgramFiles& files) {
      const char* const args[] = {"Board", "(907) 555-0172"};
      return brand(args, files, sys);
    }};

const Calls WholeRun = Korvanel.whole;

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
// The same for both callers; each then says so in its own way.
TEST(Run, EachFailureGivesBackWhatTheReplaceHolds) {
  // The step that fails (by its position in the replace): what the failure adds, the report's
  // address, and the tool's words.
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
    // The replace's own steps, from the inspection on: korvanel reads the date between.
    Calls steps = caller.whole;
    if (caller.reads_the_date) steps.erase(steps.begin() + 1);
    for (const auto& [step, adds, address, words] : cases) {
      const std::string failing = steps[step];
      SCOPED_TRACE(caller.name + ": " + failing);
      FakePlatform sys;
      FakeProgramFiles files;
      sys.failing = failing;
      EXPECT_EQ(caller.go(sys, files), 1);
      // The run as far as the failing call, then what the failure adds.
      Calls calls(caller.whole.begin(),
                  std::find(caller.whole.begin(), caller.whole.end(), failing) + 1);
      calls.insert(calls.end(), adds.begin(), adds.end());
      if (caller.reads_the_date) {
        calls.push_back("report");
        EXPECT_EQ(sys.stdout_text, "\r\nDevice I/O error in module KORVANEL at address 0C5A:" +
                                       std::string(address) + "\r\n");
      } else {
        EXPECT_TRUE(files.complaint.starts_with("korvanel-brand: here/korvanel: "));
        EXPECT_NE(files.complaint.find(words), std::string::npos) << files.complaint;
        EXPECT_TRUE(files.complaint.ends_with(": I/O error\n")) << files.complaint;
      }
      EXPECT_EQ(sys.calls, calls);
    }
  }
}

TEST(Run, TheToolBrandsThroughTheSameReplace) {
  FakePlatform sys;
  FakeProgramFiles files;
  EXPECT_EQ(Brand.go(sys, files), 0);
  EXPECT_EQ(sys.calls, Brand.whole);
  EXPECT_EQ(files.complaint, "");
  const FoundRecord found = find_board_record({sys.written.data(), sys.written.size()});
  ASSERT_EQ(found.result, RecordSearch::Found);
  EXPECT_EQ(sign_off_of(found.record).name, "Board");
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
