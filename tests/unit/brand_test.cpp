// SPDX-License-Identifier: ISC
#include "brand/brand.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "core/board_record.h"
#include "core/branding.h"
#include "fake_tool_platform.h"

namespace korvanel {
namespace {

TEST(Brand, BrandsThroughTheReplaceAfterThePackageCheck) {
  fake::ToolPlatform tool({"Board", "(907) 555-0172"});
  EXPECT_EQ(brand(tool), 0);
  const fake::Calls whole = {"package check of here/korvanel",
                             "wait turn on here/korvanel",
                             "read here/korvanel",
                             "inspect here/korvanel",
                             "prepare directory of here/korvanel",
                             "hold",
                             "create beside here/korvanel",
                             "write",
                             "permissions",
                             "flush",
                             "close",
                             "verify",
                             "move over here/korvanel",
                             "release, replaced",
                             "flush directory",
                             "release directory"};
  EXPECT_EQ(tool.log.calls, whole);
  EXPECT_EQ(tool.complaint, "");
  const FoundRecord found = find_board_record({tool.log.written.data(), tool.log.written.size()});
  ASSERT_EQ(found.result, RecordSearch::Found);
  EXPECT_EQ(sign_off_of(found.record).name, "Board");
}

// The command line: a question is answered wherever it stands before "--", whatever else is
// wrong; a word of an option's form that is no option, and a missing NAME or PHONE, are usage
// errors; any other word is a value, and after "--" every word is. A question, a usage error or
// a refused value reads and writes nothing.
TEST(Brand, ReadsItsCommandLine) {
  constexpr char Try[] = "Try 'korvanel-brand --help' for more.\n";
  constexpr char LooksLikeOne[] = ": not an option: a value that looks like one goes after --\n";
  struct Case {
    std::vector<const char*> args;
    int status;
    std::string said;  // the usage error's first line, the start of the answer, or the name
  };
  const Case cases[] = {
      {{}, 2, "NAME and PHONE are needed\n"},
      {{"Board"}, 2, "NAME and PHONE are needed\n"},
      {{"-x", "(907) 555-0172"}, 2, std::string("-x") + LooksLikeOne},
      {{"Board", "(907) 555-0172", "--bogus"}, 2, std::string("--bogus") + LooksLikeOne},
      {{"Board", "(907) 555-0172", "p", "extra"}, 2, "extra: one argument too many\n"},
      {{"--bogus", "--help"}, 0, "Usage: korvanel-brand "},
      {{"a", "b", "c", "d", "--help"}, 0, "Usage: korvanel-brand "},
      {{"-o", "x", "-o", "y", "--version"}, 0, "korvanel-brand "},
      {{"-o", "--help"}, 0, "Usage: korvanel-brand "},
      {{"-=Dark Side=-", "(907) 555-0172"}, 0, "-=Dark Side=-"},
      {{"-5 Below", "(907) 555-0172"}, 0, "-5 Below"},
      {{"--", "-x", "(907) 555-0172"}, 0, "-x"},
      {{"--", "--help", "(907) 555-0172"}, 0, "--help"},
      {{"", "(907) 555-0172"}, 1, "the board's name is empty\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    fake::ToolPlatform tool(c.args);
    EXPECT_EQ(brand(tool), c.status);
    if (c.status != 0) {
      EXPECT_EQ(tool.complaint, "korvanel-brand: " + c.said + (c.status == 2 ? Try : ""));
      EXPECT_EQ(tool.printed, "");
    } else if (tool.log.calls.empty()) {  // answered
      EXPECT_TRUE(tool.printed.starts_with(c.said)) << tool.printed;
    } else {
      const auto written = std::span<const char>(tool.log.written);
      EXPECT_EQ(sign_off_of(find_board_record(written).record).name, c.said);
    }
    EXPECT_EQ(tool.log.calls.empty(), c.status != 0 || !tool.printed.empty());
  }
}

// What the seam can refuse before anything is read: the command line the system could not give
// whole, and a file the package manager owns (a copy with -o is the sysop's own, and checked as
// such). Each refusal reads nothing and writes nothing.
TEST(Brand, RefusesWhatTheSeamRefusesBeforeAnyRead) {
  struct Case {
    std::vector<const char*> args;
    bool whole;             // the command line as the system gave it
    PackageAnswer package;  // the package check's answer
    fake::Calls calls;
    std::string complaint;
  };
  const Case cases[] = {
      {{"Board", "(907) 555-0172"},
       false,
       {},
       {},
       "korvanel-brand: the command line is too long\n"},
      {{"Board", "(907) 555-0172", "/usr/bin/korvanel"},
       true,
       {"is the package's", true},
       {"package check of /usr/bin/korvanel"},
       "korvanel-brand: /usr/bin/korvanel: is the package's\n"},
      {{"-o", "mine", "Board", "(907) 555-0172", "/usr/bin/korvanel"},
       true,
       {"is the package's", true},
       {"package check of mine"},
       "korvanel-brand: mine: is the package's\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.complaint);
    fake::ToolPlatform tool(c.args);
    if (!c.whole) tool.words.reset();
    tool.package = c.package;
    EXPECT_EQ(brand(tool), 1);
    EXPECT_EQ(tool.log.calls, c.calls);
    EXPECT_EQ(tool.complaint, c.complaint);
    EXPECT_EQ(tool.printed, "");
  }
}

// A run that waited too long for another is refused before it reads, in the platform's words.
TEST(Brand, RefusesARunThatWaitedTooLongBeforeItReads) {
  fake::ToolPlatform tool({"-o", "mine", "Board", "(907) 555-0172"});
  tool.log.failing = "wait turn on mine";
  EXPECT_EQ(brand(tool), 1);
  EXPECT_EQ(tool.log.calls, (fake::Calls{"package check of mine", "wait turn on mine"}));
  EXPECT_EQ(tool.complaint, "korvanel-brand: mine: waited\n");
}

// Where the package manager cannot tell, the tool says so and brands the file all the same.
TEST(Brand, SaysThePackageCheckDoubtAndBrandsAllTheSame) {
  fake::ToolPlatform tool({"Board", "(907) 555-0172"});
  tool.package = {"warning: cannot tell"};
  EXPECT_EQ(brand(tool), 0);
  EXPECT_EQ(tool.complaint, "korvanel-brand: here/korvanel: warning: cannot tell\n");
  EXPECT_EQ(tool.log.calls.back(), "release directory");
  EXPECT_NE(find_board_record({tool.log.written.data(), tool.log.written.size()}).result,
            RecordSearch::NoRecord);
}

}  // namespace
}  // namespace korvanel
