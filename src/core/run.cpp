#include "run.h"

#include "bulletin.h"
#include "countdown.h"

namespace korvanel {

namespace {

int end_failed_run(Platform& sys, const RunFailure& failure) {
  sys.write_report(report_text(failure));
  // A scheduled run has nobody to press a key; only wait when someone can see the report.
  if (sys.at_console()) sys.wait_for_key(KeyPrompt);
  return 1;
}

}  // namespace

int run(Platform& sys) {
  // A bulletin the run may not replace is refused before anything else is done.
  if (auto failure = sys.prepare_bulletin(BulletinFile)) return end_failed_run(sys, *failure);

  const Count count = count_to_christmas(sys.local_date());

  if (auto failure = sys.replace_bulletin(BulletinFile, bulletin_text(count))) {
    return end_failed_run(sys, *failure);
  }
  return 0;
}

}  // namespace korvanel
