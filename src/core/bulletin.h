// SPDX-License-Identifier: ISC
// The bulletin the board shows its callers, byte for byte.
#pragma once

#include "board.h"
#include "countdown.h"
#include "fixed_text.h"

namespace korvanel {

// "quotes.bbs" in the current directory: the program's only lasting output.
inline constexpr char BulletinFile[] = "quotes.bbs";

// The longest bulletin: the spacer, the longer count line with three digits, the sign-off.
inline constexpr std::size_t BulletinCapacity =
    3 + 48 + 1 + BoardName.size() + 5 + BoardPhone.size() + 2;
using BulletinText = FixedText<BulletinCapacity>;

// Three CR LF lines: a spacer, the count, the board's sign-off. No end-of-file byte.
BulletinText bulletin_text(Count count);

}  // namespace korvanel
