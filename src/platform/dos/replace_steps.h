// SPDX-License-Identifier: ISC
// The replace's steps on DOS 2.10 and later, through INT 21h: what KORVANEL.COM and KVBRAND.COM
// share. Each program's platform holds them and adds its own inspection and the rest of its seam,
// so that the branding tool carries none of the run's clock, console or bulletin, nor the program
// the tool's inspection. The new file and where it stands are the pending file's
// (pending_file.h); the steps keep what DOS and the inspection said, and the held Ctrl-Break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/replace_steps.h"
#include "dos_calls.h"
#include "pending_file.h"

namespace korvanel {

class DosReplaceSteps final : public ReplaceSteps {
 public:
  // Once, as each program's platform is made, before its own steps: the version decides what DOS
  // offers, and a hardware error never asks the operator from here on. DOS puts the old handler
  // back when the program ends.
  DosReplaceSteps() {
    dos::Registers r{.ax = 0x3000};
    dos::int21(r);
    version_ = static_cast<std::uint16_t>((r.ax & 0xFF) * 100 + (r.ax >> 8));
    korvanel_dos_fail_allowed = version_ >= 300;
    dos::set_vector(0x24, dos::own_handler(korvanel_dos_on_critical_error));
  }

  // major * 100 + minor: 210 for DOS 2.10.
  std::uint16_t version() const { return version_; }
  // The inspection's note: whether there is an old file to set aside.
  void note_present(bool present) { old_.present = present; }

  Outcome prepare_directory(const char* name, std::size_t size) override;
  void hold_interruptions() override;

  Outcome create_temporary(const char* name) override {
    return pending_.create_beside(name, version_);
  }
  Outcome write_temporary(std::string_view bytes) override { return pending_.write(bytes); }
  Outcome flush_temporary() override { return pending_.flush(version_); }
  Outcome close_temporary() override { return pending_.close(); }
  // The pending file reads back what it wrote.
  Outcome verify_temporary(std::string_view) override { return pending_.verify(); }
  // The name is the one the pending file was made beside.
  Outcome move_temporary_over(const char*) override { return pending_.commit(old_); }
  void remove_temporary() override { pending_.discard(); }

  // A Ctrl-C or Ctrl-Break held during the replace is not passed on: the replace was done or
  // undone by then, and the run ends as it went, ERRORLEVEL 0 or its report and 1.
  void release_interruptions(bool) override { dos::set_vector(0x23, held_vector_); }

  // The steps DOS needs none of. A new file has ordinary attributes, as the old bulletin had (any
  // other was refused); and DOS gives no handle on a directory to flush or release:
  // prepare_directory only asks about free space.
  Outcome keep_permissions() override { return std::nullopt; }
  Outcome flush_directory() override { return std::nullopt; }
  void release_directory() override {}

 private:
  std::uint16_t version_ = 0;
  OldFile old_;
  dos::Vector held_vector_{};
  DosPendingFile pending_;
};

}  // namespace korvanel
