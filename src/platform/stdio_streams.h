// SPDX-License-Identifier: ISC
// korvanel-brand's output where there is a C library (POSIX and Windows, not DOS): each text
// whole, at once.
#pragma once

#include <cstdio>
#include <string_view>

namespace korvanel {

inline void put_text(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace korvanel
