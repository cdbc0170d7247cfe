// SPDX-License-Identifier: ISC
#include "core/replace.h"

namespace korvanel {

namespace {

// Gives back what the replace holds, however it ends, in the order the steps' manual gives: the
// new file is removed unless it was moved into place, then held interruptions may end the run,
// then the directory is released. What each holds is the platform's; which of them to give back
// is the sequence's, and kept here.
class Holdings {
 public:
  explicit Holdings(ReplaceSteps& steps) : steps_(steps) {}
  Holdings(const Holdings&) = delete;
  Holdings& operator=(const Holdings&) = delete;
  ~Holdings() {
    if (temporary_) steps_.remove_temporary();
    release_interruptions();
    if (directory_) steps_.release_directory();
  }

  void directory_prepared() { directory_ = true; }
  void interruptions_held() { held_ = true; }
  void temporary_created() { temporary_ = true; }
  // In the target's place: no longer the run's to remove.
  void temporary_moved() {
    temporary_ = false;
    moved_ = true;
  }

  void release_interruptions() {
    if (held_) steps_.release_interruptions(moved_);
    held_ = false;
  }

 private:
  ReplaceSteps& steps_;
  bool directory_ = false;
  bool held_ = false;
  bool temporary_ = false;
  bool moved_ = false;  // in the target's place: a held interruption may end the run
};

}  // namespace

std::optional<Fault> replace_file(ReplaceSteps& steps, const char* name, std::string_view bytes) {
  Holdings holdings(steps);

  // Owned from the call on: the directory may be open even where its checks refuse it.
  holdings.directory_prepared();
  if (const auto cause = steps.prepare_directory(name, bytes.size())) {
    return Fault{FileOp::PrepareDirectory, *cause};
  }

  // Held from before the file exists, so that no interruption finds it unowned.
  steps.hold_interruptions();
  holdings.interruptions_held();
  if (const auto cause = steps.create_temporary(name))
    return Fault{FileOp::CreateTemporary, *cause};
  holdings.temporary_created();

  if (const auto cause = steps.write_temporary(bytes)) return Fault{FileOp::WriteTemporary, *cause};
  if (const auto cause = steps.keep_permissions()) return Fault{FileOp::KeepPermissions, *cause};
  // On disk before it takes the target's name: a crash never leaves a short file under it.
  if (const auto cause = steps.flush_temporary()) return Fault{FileOp::FlushTemporary, *cause};
  if (const auto cause = steps.close_temporary()) return Fault{FileOp::CloseTemporary, *cause};
  if (const auto cause = steps.verify_temporary(bytes)) {
    return Fault{FileOp::VerifyTemporary, *cause};
  }
  if (const auto cause = steps.move_temporary_over(name)) {
    return Fault{FileOp::MoveTemporary, *cause};
  }
  holdings.temporary_moved();
  holdings.release_interruptions();  // may end the run: the new file is whole in place

  if (const auto cause = steps.flush_directory()) return Fault{FileOp::FlushDirectory, *cause};
  return std::nullopt;
}

}  // namespace korvanel
