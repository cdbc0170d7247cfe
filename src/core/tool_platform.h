// SPDX-License-Identifier: ISC
// korvanel-brand's seam to the machine: its command line, where the program is, the program's
// inspection, reading it, the package check, the system's words for a failure and its two output
// streams, over the platform's replace steps (replace_steps.h). One implementation per platform;
// tests use a fake. Nothing allocates, so that the DOS tool needs no heap.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "core/fault.h"
#include "core/replace_steps.h"

namespace korvanel {

// Why a file could not be read: what the tool was doing, in words, and the system's cause, if
// one is to be added to them.
struct ReadTrouble {
  const char* what;
  std::optional<Cause> cause = std::nullopt;
};
using Trouble = std::optional<ReadTrouble>;

// What the package manager said of a file, in the words the tool says it with: why it may not
// be branded, or why the manager could not tell, and that the tool then brands it as any other
// file; empty where the file is not the package's, or no such package is installed.
struct PackageAnswer {
  std::string_view words;
  bool refused = false;
};

class ToolPlatform {
 public:
  // The words the tool was started with, its own name left out; none where the system could not
  // give them all.
  virtual std::optional<std::span<const char* const>> arguments() = 0;
  // What the sysop types: korvanel-brand, or KVBRAND on DOS.
  virtual std::string_view tool_name() = 0;
  // The path of the korvanel program in korvanel-brand's own folder; null where the system does
  // not say where the tool is.
  virtual const char* program_beside() = 0;
  // What the package manager says of `path`: one of the installed korvanel package's files,
  // changed, would no longer be what the package says it installed, and the next upgrade would
  // put it back without a word. Empty where there is no package manager.
  virtual PackageAnswer package_answer(const char* path) = 0;
  // Waits until no other run of the tool is replacing the program file `name`, and keeps them
  // waiting from then until this run ends, where the platform and the file system have a lock;
  // a wait past a bound is refused: the words of the refusal, else null. Only a regular file of
  // that name is held: nothing else is the tool's to write. Refuses nothing else: the
  // inspection says it.
  virtual const char* wait_turn(const char* name) = 0;
  // All of the file PATH into IMAGE, in room sized to it (or the platform's fixed room); a file
  // larger than any program is refused, and so is one that is not a regular file, before it is
  // opened. Notes its mode for keep_permissions where the platform keeps one.
  virtual Trouble read(const char* path, std::span<char>& image) = 0;
  // Decides whether the program file `name` may be replaced with the file read, writing
  // nothing: it must be a regular file of one name, or none yet. Hands the replace steps
  // `name`'s owner for keep_permissions.
  virtual std::optional<Fault> inspect_program(const char* name) = 0;
  // The system's own words for one of its error codes.
  virtual std::string_view cause_text(Cause cause) = 0;
  virtual void print(std::string_view text) = 0;     // standard output
  virtual void complain(std::string_view text) = 0;  // standard error

  // The replace of the program file, which the inspection has told what it found.
  ReplaceSteps& replace_steps() { return steps_; }

 protected:
  explicit ToolPlatform(ReplaceSteps& steps) : steps_(steps) {}
  ToolPlatform(const ToolPlatform&) = delete;
  ToolPlatform& operator=(const ToolPlatform&) = delete;
  ~ToolPlatform() = default;

 private:
  ReplaceSteps& steps_;
};

// This machine's platform for korvanel-brand, given main's arguments: the system's own words
// where it has truer ones (UTF-16 on Windows; on DOS, the command tail with its quotes).
ToolPlatform& system_tool_platform(int argc, char** argv);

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
