// SPDX-License-Identifier: ISC
// The replace's steps on Windows.
#include "replace_steps.h"

#include "by_handle.h"
#include "link_aside.h"
#include "new_name.h"

namespace korvanel {

namespace {

// A Ctrl-C or Ctrl-Break while the new file exists ends the run only once it is gone.
volatile LONG interrupted = 0;

BOOL WINAPI note_interruption(DWORD) {
  InterlockedExchange(&interrupted, 1);
  return TRUE;
}

// Outside the replace a Ctrl-C or Ctrl-Break ends the run with the status that says so, as
// Windows' own last handler does; Wine's ends it with 0, which reads as a replaced bulletin.
BOOL WINAPI end_as_interrupted(DWORD) { ExitProcess(STATUS_CONTROL_C_EXIT); }

}  // namespace

WindowsReplaceSteps::WindowsReplaceSteps() { SetConsoleCtrlHandler(end_as_interrupted, TRUE); }

bool DirectoryLink::rename_to(const wchar_t* to) {
  return rename_by_handle(handle_.get(), FileRenameInfo, to, 0);
}

bool DirectoryLink::remove_itself() { return remove_on_close(handle_.get(), true); }

// A move cannot replace a link to a directory: it goes aside for the move (link_aside.h).
class WindowsReplaceSteps::LinkMove {
 public:
  explicit LinkMove(WindowsReplaceSteps& steps)
      : steps_(steps),
        name_(steps.pending_.target()),
        link_(name_.text, DELETE | FILE_READ_ATTRIBUTES) {}

  Outcome put_link_aside() {
    if (const auto cause = link_.opened()) return cause;
    return under_a_new_name(name_, steps_.aside_,
                            [this](const wchar_t* untaken) { return link_.rename_to(untaken); });
  }
  Outcome move_temporary_in() { return steps_.pending_.commit_to(name_.text, steps_.patience_); }
  void put_link_back() { link_.rename_to(name_.text); }
  void remove_link() { link_.remove_itself(); }

 private:
  WindowsReplaceSteps& steps_;
  const WideName& name_;
  DirectoryLink link_;
};

void WindowsReplaceSteps::hold_interruptions() { SetConsoleCtrlHandler(note_interruption, TRUE); }

// `name` is the one the new file was created beside, which the pending file holds as the system
// takes it.
Outcome WindowsReplaceSteps::move_temporary_over(const char*) {
  if (link_to_directory_) {
    LinkMove steps(*this);
    return move_over_link(steps);
  }
  return pending_.commit_to(pending_.target().text, patience_);
}

// A Ctrl-C held through a replace that was done ends the run now, as it would have; one held
// through a replace that failed is dropped, and the run ends as it went: its report and 1.
void WindowsReplaceSteps::release_interruptions(bool replaced) {
  SetConsoleCtrlHandler(note_interruption, FALSE);
  if (interrupted && replaced) ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace korvanel
