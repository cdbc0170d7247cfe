// The bulletin the board shows its callers, byte for byte.
#pragma once

#include <string>

#include "countdown.h"

namespace korvanel {

// "quotes.bbs" in the current directory: the program's only lasting output.
inline constexpr char BulletinFile[] = "quotes.bbs";

// Three CR LF lines: a spacer, the count, the board's sign-off. No end-of-file byte.
std::string bulletin_text(Count count);

}  // namespace korvanel
