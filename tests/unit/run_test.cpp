// SPDX-License-Identifier: ISC
#include "core/run.h"

#include <gtest/gtest.h>

#include <string>

#include "core/board_record.h"
#include "core/bulletin.h"
#include "fake_run_platform.h"

namespace korvanel {
namespace {

TEST(Run, ChecksReadsTheDateOnceAndReplacesSilently) {
  fake::RunPlatform platform;
  platform.today = {2026, 12, 25};
  EXPECT_EQ(run(platform), 0);
  // The log is compared whole, so a second "date", a call out of order or a closing "report" or
  // "wait" would fail here.
  const fake::Calls whole = {"inspect quotes.bbs",
                             "date",
                             "prepare directory of quotes.bbs",
                             "hold",
                             "create beside quotes.bbs",
                             "write",
                             "permissions",
                             "flush",
                             "close",
                             "verify",
                             "move over quotes.bbs",
                             "release, replaced",
                             "flush directory",
                             "release directory"};
  EXPECT_EQ(platform.log.calls, whole);
  BulletinText bulletin;
  // From 25 December 2026, 365 days lead to the same date in 2027, as no 29 February lies between.
  // The expected text comes from the bulletin's own writer, so this checks the form and count that
  // run picks, not the wording.
  write_bulletin_text(bulletin, {CountForm::NextYear, 365}, board_record);
  EXPECT_EQ(platform.log.written, bulletin.view());
  EXPECT_EQ(platform.stdout_text, "");
}

TEST(Run, WaitsForAKeyOnlyAtTheConsole) {
  for (const bool console : {false, true}) {
    fake::RunPlatform platform;
    platform.console = console;
    // A run that succeeds ends its log with "release directory", so a failure is needed to reach
    // either ending.
    platform.log.failing = "write";
    EXPECT_EQ(run(platform), 1);
    EXPECT_EQ(platform.log.calls.back(), console ? "wait" : "report");
    // Comparing with the flag also checks that the prompt is absent when there is no console.
    EXPECT_EQ(platform.stdout_text.ends_with("\r\nHit any key to return to system"), console);
  }
}

}  // namespace
}  // namespace korvanel
