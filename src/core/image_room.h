// SPDX-License-Identifier: ISC
// Room for a program's bytes, taken for its size when it is read, not reserved at start: a tool
// under a small limit of address space still starts, and says so when the room cannot be had.
// The platform gives the two calls that take and give back memory.
#pragma once

#include <cstddef>
#include <span>

namespace korvanel {

// TAKE returns SIZE bytes or null; GIVE gives back what TAKE returned, with its size.
template <void* (*Take)(std::size_t size), void (*Give)(void* bytes, std::size_t size)>
class ImageRoom {
 public:
  ImageRoom() = default;
  ImageRoom(const ImageRoom&) = delete;
  ImageRoom& operator=(const ImageRoom&) = delete;
  ~ImageRoom() { give_back(); }

  // SIZE bytes in place of any taken before, or an empty span where the system has no room.
  std::span<char> take(std::size_t size) {
    give_back();
    if (void* const bytes = Take(size)) bytes_ = {static_cast<char*>(bytes), size};
    return bytes_;
  }

 private:
  void give_back() {
    if (!bytes_.empty()) Give(bytes_.data(), bytes_.size());
    bytes_ = {};
  }
  std::span<char> bytes_;
};

}  // namespace korvanel
