// SPDX-License-Identifier: ISC
// The new file of a replace on DOS, from its creation beside the target until it takes the
// target's name: it owns its handle, its names (the .NEW it is written under, the .OLD the old
// file is set aside under) and where it stands.
//
//   create_beside   none -> made        under names of its own that no file has, and open
//   write, flush    made
//   close           made                a failed close leaves the handle open: discard closes it
//   verify          made                read back through a handle it keeps until it is closed;
//                        -> committed   gone, where the target holds its bytes (or there is
//                                       none for the moment): another run that drew the same
//                                       names has put it in place
//   commit          made -> committed   the old file set aside, this one renamed in, the old one
//                                       removed; another run's file in place counts as done
//   discard         made -> none        closed and removed; a committed file is never removed
//
// Beyond the target it replaces, nothing but its own two names is ever written, renamed or
// removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/replace_steps.h"
#include "dos_handle.h"

namespace korvanel {

// What the inspection and the preparation found of the file a replace puts the new one over.
struct OldFile {
  bool present = false;  // there is one to set aside
  // It may share its clusters with a leftover of a cut-off rename: set aside, it stays.
  bool shares_clusters = false;
};

// How much of `name` is its folder: up to its last backslash, slash or drive's colon.
inline std::size_t folder_length(const char* name) {
  std::size_t folder = 0;
  for (std::size_t i = 0; name[i] != '\0'; ++i) {
    if (name[i] == '\\' || name[i] == '/' || name[i] == ':') folder = i + 1;
  }
  return folder;
}

// Whether there is a file or directory `name`, asked of the file itself by opening it: where
// DOS's folder is a network mount of the host (sshfs, SMB), a look at a name may be answered
// from the mount's cache, which for a second or more still shows a file another machine has
// renamed or deleted. An open refused for another reason (a directory) is a name that is there.
bool found_by_opening(const char* name);

class DosPendingFile {
 public:
  // The run's own names: KV and six letters or digits drawn for this run, .NEW for the new
  // file, .OLD for the old one once it is set aside. DOS's own unique names cannot be trusted
  // (DOSBox gives the same ones after every start, and creates over a file that has one), so the
  // run draws its own and passes over a name that is taken.
  static constexpr char NamePattern[] = "KV??????.NEW";
  // The longest folder a name DOS takes can hold: the program's own names go after it.
  static constexpr std::size_t FolderRoom = 128;

  // `version` is DOS's, major * 100 + minor: it decides how a file is created and committed.
  Outcome create_beside(const char* target, std::uint16_t version);
  Outcome write(std::string_view bytes);
  Outcome flush(std::uint16_t version);
  Outcome close() { return file_.close(); }
  Outcome verify();
  Outcome commit(OldFile old);
  void discard();

 private:
  enum class State : unsigned char { None, Made, Committed };

  Outcome in_place() const;

  State state_ = State::None;
  DosHandle file_;
  const char* target_ = nullptr;
  std::string_view bytes_;  // as written, which the read-back and another run's file must hold
  char new_[FolderRoom + sizeof NamePattern]{};
  char old_[FolderRoom + sizeof NamePattern]{};
};

}  // namespace korvanel
