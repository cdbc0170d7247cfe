// SPDX-License-Identifier: ISC
// The replace's steps on POSIX systems, which korvanel's platform and korvanel-brand's each
// hold. What only some systems have is guarded where it is used.
#pragma once

#include <limits.h>  // PATH_MAX
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>

#include "core/replace_steps.h"
#include "descriptor.h"

#if defined(__linux__) && __has_include(<sys/xattr.h>)
#define KORVANEL_COPIES_ACL 1  // where Linux keeps a file's access control list
#endif

namespace korvanel {

// fchown's word for "as it is".
inline constexpr auto same_owner = static_cast<uid_t>(-1);
inline constexpr auto same_group = static_cast<gid_t>(-1);

// How many times a name that is missing is looked for again before it is believed gone, and the
// pause before each look: 1 ms, then twice the one before up to 16 ms, 143 ms in all. Each look
// may meet another rename of a crowd of runs on a loaded machine, so there are many; a first
// run, which finds none, waits them all.
inline constexpr int LooksAgain = 12;

// On a FUSE or network file system another run's rename is not atomic to a lookup: a name may
// be missing for a moment. The one rule for every such look: false once `looks` have all been
// taken, else a pause before the next, counted in `looks`.
bool look_again(int& looks);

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

  Outcome prepare_directory(const char* name, std::size_t size) override;
  void hold_interruptions() override;
  Outcome create_temporary(const char* name) override;
  Outcome write_temporary(std::string_view bytes) override;
  Outcome keep_permissions() override;
  Outcome flush_temporary() override;
  Outcome close_temporary() override;
  Outcome verify_temporary(std::string_view bytes) override;
  Outcome move_temporary_over(const char* name) override;
  void remove_temporary() override;
  void release_interruptions(bool replaced) override;
  Outcome flush_directory() override;
  void release_directory() override;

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

  std::optional<Kept> kept_;         // none for a new bulletin
  bool copies_access_list_ = false;  // the bulletin's rule: its access list, or none
  char directory_name_[PATH_MAX];
  Descriptor directory_;
  Descriptor file_;
  Descriptor moved_;  // the temporary file, kept open across its move
  char temporary_[PATH_MAX];
  sigset_t unheld_;
};

}  // namespace korvanel
