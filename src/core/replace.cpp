// SPDX-License-Identifier: ISC
#include "core/replace.h"

namespace korvanel {

namespace {

// Owns what the replace holds, and gives it back however the replace ends: the temporary file
// is removed unless it was moved into place, then held interruptions may end the run, then the
// directory is released. The replace's state lives here alone: each step is told what it needs.
class Holdings {
 public:
  explicit Holdings(ReplaceSteps& sys) : sys_(sys) {}
  Holdings(const Holdings&) = delete;
  Holdings& operator=(const Holdings&) = delete;
  ~Holdings() {
    if (temporary_) sys_.remove_temporary();
    release_interruptions();
    if (directory_) sys_.release_directory();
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
    if (held_) sys_.release_interruptions(moved_);
    held_ = false;
  }

 private:
  ReplaceSteps& sys_;
  bool directory_ = false;
  bool held_ = false;
  bool temporary_ = false;
  bool moved_ = false;  // in the target's place: a held interruption may end the run
};

}  // namespace

std::optional<Fault> replace_file(ReplaceSteps& sys, const char* name, std::string_view bytes) {
  Holdings holdings(sys);

  // Owned from the call on: the directory may be open even where its checks refuse it.
  holdings.directory_prepared();
  if (const auto cause = sys.prepare_directory(name, bytes.size())) {
    return Fault{FileOp::PrepareDirectory, *cause};
  }

  // Held from before the file exists, so that no interruption finds it unowned.
  sys.hold_interruptions();
  holdings.interruptions_held();
  if (const auto cause = sys.create_temporary(name)) return Fault{FileOp::CreateTemporary, *cause};
  holdings.temporary_created();

  if (const auto cause = sys.write_temporary(bytes)) return Fault{FileOp::WriteTemporary, *cause};
  if (const auto cause = sys.keep_permissions()) return Fault{FileOp::KeepPermissions, *cause};
  // On disk before it takes the target's name: a crash never leaves a short file under it.
  if (const auto cause = sys.flush_temporary()) return Fault{FileOp::FlushTemporary, *cause};
  if (const auto cause = sys.close_temporary()) return Fault{FileOp::CloseTemporary, *cause};
  if (const auto cause = sys.verify_temporary(bytes)) {
    return Fault{FileOp::VerifyTemporary, *cause};
  }
  if (const auto cause = sys.move_temporary_over(name)) {
    return Fault{FileOp::MoveTemporary, *cause};
  }
  holdings.temporary_moved();
  // An interruption held until now may end the run here: the new file is whole in place.
  holdings.release_interruptions();

  if (const auto cause = sys.flush_directory()) return Fault{FileOp::FlushDirectory, *cause};
  return std::nullopt;
}

}  // namespace korvanel
