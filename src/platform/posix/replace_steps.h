// SPDX-License-Identifier: ISC
// The replace's steps on POSIX systems, which korvanel's platform and korvanel-brand's each
// hold. What only some systems have is guarded where it is used.
#pragma once

#include <limits.h>  // PATH_MAX
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string_view>

#include "core/replace_steps.h"
#include "descriptor.h"
#include "pending_file.h"

#if defined(__linux__) && __has_include(<sys/xattr.h>)
#define KORVANEL_COPIES_ACL 1  // where Linux keeps a file's access control list
#endif

namespace korvanel {

// fchown's word for "as it is".
inline constexpr auto same_owner = static_cast<uid_t>(-1);
inline constexpr auto same_group = static_cast<gid_t>(-1);

class PosixReplaceSteps final : public ReplaceSteps {
 public:
  // What keep_permissions gives the new file, as the inspection noted it.
  struct Kept {
    uid_t owner;  // same_owner: as the new file was made
    gid_t group;
    mode_t mode;
  };

  // The inspection's notes, none before it looks again.
  void forget_notes() {
    kept_.reset();
    copies_access_list_ = false;
  }
  // The bulletin's rule: its owner, group and mode, and its access list
  // or none, read from `name` now.
  std::optional<Fault> keep_bulletins(const char* name, Kept kept) {
    kept_ = kept;
    copies_access_list_ = true;
    return copy_access_list(name);
  }
  // The program's rule: the model's mode, then the replaced file's owner and group, if any.
  void keep_models_mode(mode_t mode) { kept_ = Kept{same_owner, same_group, mode}; }
  void keep_owner(uid_t owner, gid_t group) {
    kept_->owner = owner;
    kept_->group = group;
  }

  // The folder, opened for the flush that makes the move durable.
  Outcome prepare_directory(const char* name, std::size_t size) override;
  Outcome flush_directory() override;
  void release_directory() override { directory_.close(); }
  // The signals that would end the run, held while the new file is the run's.
  void hold_interruptions() override;
  void release_interruptions(bool replaced) override;
  // The new file, which the pending file holds.
  Outcome create_temporary(const char* name) override {
    return pending_.create_beside(name, kept_ ? kept_->mode : 0666);
  }
  Outcome write_temporary(std::string_view bytes) override { return pending_.write(bytes); }
  Outcome keep_permissions() override;
  Outcome flush_temporary() override { return pending_.flush(); }
  Outcome close_temporary() override { return pending_.close(); }
  // A written and flushed file reads back as written: nothing to do.
  Outcome verify_temporary(std::string_view) override { return std::nullopt; }
  Outcome move_temporary_over(const char* name) override { return pending_.commit(name); }
  void remove_temporary() override { pending_.discard(); }

 private:
  std::optional<Fault> copy_access_list(const char* name);
  Outcome keep_access_list();

#ifdef KORVANEL_COPIES_ACL
  // The largest list the kernel keeps for a file; static, so that the run needs no heap.
  static char access_list_[65536];
  std::size_t access_list_size_ = 0;
#else
  static constexpr std::size_t access_list_size_ = 0;
#endif

  // The inspection's notes.
  std::optional<Kept> kept_;         // none for a new bulletin
  bool copies_access_list_ = false;  // the bulletin's rule: its access list, or none
  // What the replace holds: the folder, the signal mask it found, and the new file.
  Descriptor directory_;
  sigset_t unheld_;
  PosixPendingFile pending_;
};

}  // namespace korvanel
