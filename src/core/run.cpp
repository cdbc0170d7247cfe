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

int end_failed_run(RunPlatform& sys, const RunFailure& failure) {
  sys.write_output(report_text(failure).view());
  // A scheduled run has nobody to press a key; only wait when someone can see the report.
  if (sys.at_console()) sys.wait_for_key(message::KeyPrompt);
  return 1;
}

int end_failed_run(RunPlatform& sys, Fault fault) {
  return end_failed_run(sys, {message_for(sys.error_rows(), fault.op, fault.cause), fault.op});
}

// Out of the stack (bulletin.h).
BulletinText bulletin;

}  // namespace

int run(RunPlatform& sys) {
  // A sign-off record broken after the build would put a damaged line on the board: the run is
  // refused before it touches anything, and the sysop brands the program again.
  if (problem_in(board_record) != SignOffProblem::None) {
    return end_failed_run(sys, {message::BadRecordNumber, FileOp::ReadSignOff});
  }

  // A bulletin the run may not replace is refused before the clock is read.
  if (const auto fault = sys.inspect_bulletin(BulletinFile)) return end_failed_run(sys, *fault);

  const Count count = count_to_christmas(sys.local_date());

  write_bulletin_text(bulletin, count, board_record);
  if (const auto fault = replace_file(sys.replace_steps(), BulletinFile, bulletin.view())) {
    return end_failed_run(sys, *fault);
  }
  return 0;
}

}  // namespace korvanel
