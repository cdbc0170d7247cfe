// SPDX-License-Identifier: ISC
// korvanel-brand's seam to the machine beside the platform's replace (core/platform.h): where the
// program is, reading it, the system's words for a failure, and its two output streams. One
// implementation per platform. Nothing allocates, so that the DOS tool needs no heap.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "core/run_failure.h"

namespace korvanel {

// Why a file could not be read: what the tool was doing, in words, and the system's cause, if
// one is to be added to them.
struct ReadTrouble {
  const char* what;
  std::optional<Cause> cause = std::nullopt;
};
using Trouble = std::optional<ReadTrouble>;

class ProgramFiles {
 public:
  // What the sysop types: korvanel-brand, or KVBRAND on DOS.
  virtual std::string_view tool_name() = 0;
  // The path of the korvanel program in korvanel-brand's own folder; null where the system does
  // not say where the tool is.
  virtual const char* program_beside() = 0;
  // Room for the largest program the tool takes.
  virtual std::span<char> image_room() = 0;
  // All of the file PATH into ROOM, its size in SIZE; a file larger than ROOM is refused, and so
  // is one that is not a regular file, before it is opened.
  virtual Trouble read(const char* path, std::span<char> room, std::size_t& size) = 0;
  // The system's own words for one of its error codes.
  virtual std::string_view cause_text(Cause cause) = 0;
  virtual void print(std::string_view text) = 0;     // standard output
  virtual void complain(std::string_view text) = 0;  // standard error

 protected:
  ~ProgramFiles() = default;
};

ProgramFiles& system_program_files();

// The tool's words, as tables: KVBRAND has little room for code.
template <typename Key>
struct Words {
  Key key;
  const char* text;
};

// The words for `key`, or null.
template <typename Key, std::size_t Count>
const char* words_for(const Words<Key> (&table)[Count], Key key) {
  for (const Words<Key>& words : table) {
    if (words.key == key) return words.text;
  }
  return nullptr;
}

// The refusal of a file that is not a regular one, read or replaced.
inline constexpr char NotRegularFile[] =
    "is not a regular file (a directory, device, FIFO or socket)";

}  // namespace korvanel
