// SPDX-License-Identifier: ISC
// A fuzzer's bytes taken apart in order: each target reads the pieces it needs from the front,
// and whatever is left is the last piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvanel::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  // The next byte, 0 once none is left.
  unsigned char byte() {
    if (rest_.empty()) return 0;
    const auto value = static_cast<unsigned char>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }
  // The next LENGTH bytes, or as many as are left.
  std::string_view take(std::size_t length) {
    const std::string_view piece = rest_.substr(0, length);
    rest_.remove_prefix(piece.size());
    return piece;
  }
  // Up to the next zero byte, which is dropped.
  std::string_view word() {
    const std::size_t end = rest_.find('\0');
    const std::string_view piece = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return piece;
  }
  std::string_view rest() const { return rest_; }
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace korvanel::fuzz
