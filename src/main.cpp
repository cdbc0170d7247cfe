// SPDX-License-Identifier: ISC
// korvanel: replaces "quotes.bbs" in the current directory with the count of shopping days left
// until Christmas. Standard input is read only by the key wait after a failure at the console.
#include <span>

#include "core/command_line.h"
#include "core/run.h"
#include "core/run_platform.h"

int main(int argc, char** argv) {
  using namespace korvanel;
  RunPlatform& sys = system_run_platform();
  // Asked for its usage or version, it answers and does nothing else; any other argument is
  // ignored, so that a board's event line with words of its own still runs it.
  if (const Question question = question_in({argv + (argc > 0), argv + argc});
      question != Question::None) {
    sys.write_output(korvanel_answer(question));
    return 0;
  }
  return run(sys);
}
