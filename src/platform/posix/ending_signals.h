// SPDX-License-Identifier: ISC
// The signals that end a run and can be caught: held through the replace, and caught by the
// key wait, which must put the terminal back before one ends the run.
#pragma once

#include <signal.h>

namespace korvanel {

inline constexpr int EndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM,
                                        SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

inline sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : EndingSignals) sigaddset(&set, signal_number);
  return set;
}

}  // namespace korvanel
