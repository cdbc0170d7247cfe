// SPDX-License-Identifier: ISC
// The package manager's listing, one path a line, taken in whatever pieces its pipe gives: each
// line is handed on once its '\n' has come, as a name that ends in a zero byte. An empty line,
// one too long for a path, and a last one with no '\n' (a listing cut short) name no file.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvanel {

template <std::size_t Longest>
class ListingLines {
 public:
  template <class OnLine>
  void take(std::string_view piece, OnLine&& on_line) {
    for (const char c : piece) {
      if (c != '\n') {
        too_long_ = too_long_ || length_ == Longest;
        if (!too_long_) line_[length_++] = c;
        continue;
      }
      line_[length_] = '\0';
      if (!too_long_ && length_ > 0) on_line(std::string_view(line_, length_));
      length_ = 0;
      too_long_ = false;
    }
  }

 private:
  char line_[Longest + 1];
  std::size_t length_ = 0;
  bool too_long_ = false;
};

}  // namespace korvanel
