// SPDX-License-Identifier: ISC
// Text in a buffer of fixed size: what a run writes is built without allocating, so a shortage
// of memory cannot strike once the program has started.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace korvanel {

template <std::size_t Capacity>
class FixedText {
 public:
  static constexpr std::size_t capacity = Capacity;

  // Callers size the buffer so that nothing is ever cut, and check it where they are compiled
  // (bulletin.cpp, run_failure.cpp); a piece that would not fit is cut rather than written past
  // the end.
  constexpr FixedText& append(std::string_view piece) {
    const std::size_t taken = std::min(piece.size(), Capacity - size_);
    std::copy_n(piece.data(), taken, bytes_ + size_);
    size_ += taken;
    return *this;
  }

  constexpr void clear() { size_ = 0; }

  constexpr std::string_view view() const { return {bytes_, size_}; }

 private:
  char bytes_[Capacity]{};
  std::size_t size_ = 0;
};

// The one size of every text a run writes, the bulletin and the report: that of the longest
// bulletin (bulletin.h holds it to that). One size, so that KORVANEL.COM carries one append.
using RunText = FixedText<132>;

}  // namespace korvanel
