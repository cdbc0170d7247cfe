// SPDX-License-Identifier: ISC
#include "run.h"

#include "bulletin.h"
#include "countdown.h"
#include "replace.h"

namespace korvanel {

namespace {

int end_failed_run(Platform& sys, const RunFailure& failure) {
  sys.write_report(report_text(failure).view());
  // A scheduled run has nobody to press a key; only wait when someone can see the report.
  if (sys.at_console()) sys.wait_for_key(KeyPrompt);
  return 1;
}

}  // namespace

int run(Platform& sys) {
  // A bulletin the run may not replace is refused before anything else is done.
  if (auto failure = check_bulletin(sys, BulletinFile)) return end_failed_run(sys, *failure);

  const Count count = count_to_christmas(sys.local_date());

  if (auto failure = replace_bulletin(sys, BulletinFile, bulletin_text(count).view())) {
    return end_failed_run(sys, *failure);
  }
  return 0;
}

}  // namespace korvanel
