// SPDX-License-Identifier: ISC
#include "core/replace.h"

namespace korvanel {

namespace {

// Owns what the replace holds, and gives it back however the replace ends: the temporary file
// is removed unless it was moved into place, then held interruptions may end the run, then the
// directory is released.
class Holdings {
 public:
  explicit Holdings(Platform& sys) : sys_(sys) {}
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
  // In the bulletin's place: no longer the run's to remove.
  void temporary_moved() { temporary_ = false; }

  void release_interruptions() {
    if (held_) sys_.release_interruptions();
    held_ = false;
  }

 private:
  Platform& sys_;
  bool directory_ = false;
  bool held_ = false;
  bool temporary_ = false;
};

RunFailure failure(Platform& sys, Fault fault) {
  return {message_for(sys.error_rows(), fault.op, fault.cause), fault.op};
}

}  // namespace

std::optional<RunFailure> check_bulletin(Platform& sys, const char* name) {
  if (const auto fault = sys.inspect_bulletin(name)) return failure(sys, *fault);
  return std::nullopt;
}

std::optional<RunFailure> replace_bulletin(Platform& sys, const char* name,
                                           std::string_view bytes) {
  Holdings holdings(sys);
  const auto failed = [&](FileOp op, Cause cause) { return failure(sys, {op, cause}); };

  // Owned from the call on: the directory may be open even where its checks refuse it.
  holdings.directory_prepared();
  if (const auto cause = sys.prepare_directory()) return failed(FileOp::OpenDirectory, *cause);

  // Held from before the file exists, so that no interruption finds it unowned.
  sys.hold_interruptions();
  holdings.interruptions_held();
  if (const auto cause = sys.create_temporary(name)) return failed(FileOp::CreateTemporary, *cause);
  holdings.temporary_created();

  if (const auto cause = sys.write_temporary(bytes)) return failed(FileOp::WriteTemporary, *cause);
  if (const auto cause = sys.keep_permissions()) return failed(FileOp::KeepPermissions, *cause);
  // On disk before it takes the bulletin's name: a crash never leaves a short file under it.
  if (const auto cause = sys.flush_temporary()) return failed(FileOp::FlushTemporary, *cause);
  if (const auto cause = sys.close_temporary()) return failed(FileOp::CloseTemporary, *cause);
  if (const auto cause = sys.verify_temporary(bytes)) {
    return failed(FileOp::VerifyTemporary, *cause);
  }
  if (const auto cause = sys.move_temporary_over(name)) {
    return failed(FileOp::ReplaceBulletin, *cause);
  }
  holdings.temporary_moved();
  // An interruption held until now may end the run here: the new bulletin is whole in place.
  holdings.release_interruptions();

  if (const auto cause = sys.flush_directory()) return failed(FileOp::FlushDirectory, *cause);
  return std::nullopt;
}

}  // namespace korvanel
