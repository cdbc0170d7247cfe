// SPDX-License-Identifier: ISC
// The new file of a replace on Windows, from its creation beside the target until it takes the
// target's name: it owns its handle, its names and where it stands.
//
//   create_beside   none -> open       made exclusively under a name of its own, and marked for
//                                      removal with its handle at once, so that the system
//                                      removes it however the run ends, a kill included
//   write, flush    open
//   commit_to       open -> committed  unmarked and moved over the target through its handle,
//                                      written through; then closed. No longer the run's
//   discard         open -> none       closed and removed; nothing else is ever removed
//
// The handle stays open until the move, which is made through it: closed earlier, the file would
// go with it. One that goes while it is open is discarded.
#pragma once

#include <windows.h>

#include <string_view>

#include "core/replace_steps.h"
#include "file_handle.h"
#include "patience.h"
#include "wide_name.h"

namespace korvanel {

class WindowsPendingFile {
 public:
  ~WindowsPendingFile() { discard(); }

  Outcome create_beside(const char* target);
  // All of `bytes` in one write: a shorter write is ShortWrite.
  Outcome write(std::string_view bytes);
  Outcome flush();
  // Tried again while other programs hold the target, as long as `patience` lasts. A move that
  // fails leaves the file open, the run's to discard.
  Outcome commit_to(const wchar_t* target, Patience& patience);
  void discard();

  // The target's name, as given to create_beside: the name a link goes aside beside.
  const WideName& target() const { return target_; }

 private:
  enum class State : unsigned char { None, Open, Committed };

  State state_ = State::None;
  FileHandle file_;
  WideName target_;
  WideName name_;
};

}  // namespace korvanel
