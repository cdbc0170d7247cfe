// SPDX-License-Identifier: ISC
// Put ahead of the DOS layer's source for KVWEAK.COM alone, the power-cut test's weakened copy:
// every file the program creates is preceded by the bulletin's delete, so that the old bulletin
// is gone before the new one is written, as a replace that deletes first would leave it. The
// test must find that copy's cut states bad.
#pragma once

#include "dos_calls.h"

namespace korvanel::dos {

inline bool delete_first_int21(Registers& r) {
  const unsigned function = r.ax >> 8;
  if (function == 0x3C || function == 0x5B) {  // create, create new
    static const char bulletin[] = "QUOTES.BBS";
    Registers remove{.ax = 0x4100, .dx = offset_of(bulletin)};
    int21(remove);
  }
  return int21(r);
}

}  // namespace korvanel::dos

#define int21 delete_first_int21
