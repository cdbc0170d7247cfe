// SPDX-License-Identifier: ISC
// korvanel-brand's seam to the machine: reading a program and putting a new one in its place. One
// implementation per platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvanel {

// Nothing when it was done, else why not, in words.
using Trouble = std::optional<std::string>;

class ProgramFiles {
 public:
  // The path of the korvanel program in korvanel-brand's own folder.
  virtual std::string program_beside() = 0;
  // All of the file PATH into BYTES.
  virtual Trouble read(const std::string& path, std::string& bytes) = 0;
  // Puts BYTES in place of TARGET (or where there is none yet), never half written: a new file
  // beside it, with MODEL's permissions, flushed, then moved over it in one step.
  virtual Trouble replace(const std::string& target, const std::string& model,
                          std::string_view bytes) = 0;

 protected:
  ~ProgramFiles() = default;
};

ProgramFiles& system_program_files();

}  // namespace korvanel
