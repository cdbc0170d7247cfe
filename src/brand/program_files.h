// SPDX-License-Identifier: ISC
// korvanel-brand's seam to the machine: reading a program, putting a new one in its place, and
// its two output streams. One implementation per platform. Nothing allocates, so that the DOS
// tool needs no heap.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "core/fixed_text.h"

namespace korvanel {

// Why a file could not be read or written, in words.
using TroubleText = FixedText<160>;
using Trouble = std::optional<TroubleText>;

class ProgramFiles {
 public:
  // What the sysop types: korvanel-brand, or KVBRAND on DOS.
  virtual std::string_view tool_name() = 0;
  // The path of the korvanel program in korvanel-brand's own folder.
  virtual const char* program_beside() = 0;
  // Room for the largest program the tool takes.
  virtual std::span<char> image_room() = 0;
  // All of the file PATH into ROOM, its size in SIZE; a file larger than ROOM is refused.
  virtual Trouble read(const char* path, std::span<char> room, std::size_t& size) = 0;
  // Puts BYTES in place of TARGET (or where there is none yet), never half written: a new file
  // beside it, with MODEL's permissions, flushed, then moved over it.
  virtual Trouble replace(const char* target, const char* model, std::string_view bytes) = 0;
  virtual void print(std::string_view text) = 0;     // standard output
  virtual void complain(std::string_view text) = 0;  // standard error

 protected:
  ~ProgramFiles() = default;
};

ProgramFiles& system_program_files();

// What the read and replace of every platform say, with the system's own words after them.
inline TroubleText trouble(std::string_view what, std::string_view why = {}) {
  TroubleText text;
  text.append(what);
  if (!why.empty()) text.append(": ").append(why);
  return text;
}

}  // namespace korvanel
