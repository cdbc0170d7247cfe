// SPDX-License-Identifier: ISC
#include "core/run.h"

#include "core/board_record.h"
#include "core/bulletin.h"
#include "core/countdown.h"
#include "core/messages.h"
#include "core/replace.h"
#include "core/run_failure.h"

namespace korvanel {

namespace {

int end_failed_run(RunPlatform& platform, const RunFailure& failure) {
  platform.write_output(report_text(failure).view());
  // A scheduled run has nobody to press a key; only wait when someone can see the report.
  if (platform.at_console()) platform.wait_for_key(message::KeyPrompt);
  return 1;
}

int end_failed_run(RunPlatform& platform, Fault fault) {
  return end_failed_run(platform,
                        {message_for(platform.error_rows(), fault.op, fault.cause), fault.op});
}

// Static: on the stack it would cost KORVANEL.COM the short offsets that keep its code small.
BulletinText bulletin;

}  // namespace

int run(RunPlatform& platform) {
  // A sign-off record broken after the build would put a damaged line on the board: the run is
  // refused before it touches anything, and the sysop brands the program again.
  if (problem_in(board_record) != SignOffProblem::None) {
    return end_failed_run(platform, {message::BadRecordNumber, FileOp::ReadSignOff});
  }

  // A bulletin the run may not replace is refused before the clock is read.
  if (const auto fault = platform.inspect_bulletin(BulletinFile))
    return end_failed_run(platform, *fault);

  const Count count = count_to_christmas(platform.local_date());

  write_bulletin_text(bulletin, count, board_record);
  if (const auto fault = replace_file(platform.replace_steps(), BulletinFile, bulletin.view())) {
    return end_failed_run(platform, *fault);
  }
  return 0;
}

}  // namespace korvanel
