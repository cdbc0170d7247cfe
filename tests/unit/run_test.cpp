#include "run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulletin.h"
#include "messages.h"

namespace korvanel {
namespace {

using namespace std::chrono;

// Records what the run asks of the machine, in order, and fails where it is told to.
class FakePlatform final : public Platform {
 public:
  std::optional<RunFailure> prepare_failure;
  std::optional<RunFailure> replace_failure;
  bool console = false;
  year_month_day today = 2026y / December / 24;

  std::vector<std::string> calls;
  std::string replaced_with;
  std::string stdout_text;

  std::optional<RunFailure> prepare_bulletin(const char* name) override {
    calls.push_back(std::string("prepare ") + name);
    return prepare_failure;
  }
  year_month_day local_date() override {
    calls.push_back("date");
    return today;
  }
  std::optional<RunFailure> replace_bulletin(const char* name, std::string_view bytes) override {
    calls.push_back(std::string("replace ") + name);
    replaced_with = bytes;
    return replace_failure;
  }
  void write_report(std::string_view text) override {
    calls.push_back("report");
    stdout_text += text;
  }
  bool at_console() override { return console; }
  void wait_for_key(std::string_view prompt) override {
    calls.push_back("wait");
    stdout_text += prompt;
  }
};

using Calls = std::vector<std::string>;

TEST(Run, PreparesReadsTheDateOnceAndReplacesSilently) {
  FakePlatform sys;
  sys.today = 2026y / December / 25;
  EXPECT_EQ(run(sys), 0);
  EXPECT_EQ(sys.calls, (Calls{"prepare quotes.bbs", "date", "replace quotes.bbs"}));
  EXPECT_EQ(sys.replaced_with, bulletin_text({CountForm::NextYear, 365}));
  EXPECT_EQ(sys.stdout_text, "");
}

TEST(Run, RefusedPrepareStopsBeforeTheDateIsRead) {
  FakePlatform sys;
  sys.prepare_failure = RunFailure{message::AccessError, FileOp::InspectBulletin};
  EXPECT_EQ(run(sys), 1);
  EXPECT_EQ(sys.calls, (Calls{"prepare quotes.bbs", "report"}));
  EXPECT_EQ(sys.stdout_text, report_text(*sys.prepare_failure));
}

TEST(Run, FailedReplaceIsReportedAndWaitsOnlyAtTheConsole) {
  for (const bool console : {false, true}) {
    FakePlatform sys;
    sys.console = console;
    sys.replace_failure = RunFailure{message::DiskFull, FileOp::WriteTemporary};
    EXPECT_EQ(run(sys), 1);
    Calls expected{"prepare quotes.bbs", "date", "replace quotes.bbs", "report"};
    if (console) expected.push_back("wait");
    EXPECT_EQ(sys.calls, expected);
    EXPECT_EQ(sys.stdout_text, report_text(*sys.replace_failure) +
                                   (console ? "\r\nHit any key to return to system" : ""));
  }
}

}  // namespace
}  // namespace korvanel
