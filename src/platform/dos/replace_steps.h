// SPDX-License-Identifier: ISC
// The replace's steps on DOS 2.10 and later, through INT 21h: what KORVANEL.COM and KVBRAND.COM
// share. Each program's platform holds them and adds its own inspection and the rest of its seam,
// so that the branding tool carries none of the run's clock, console or bulletin, nor the program
// the tool's inspection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/replace_steps.h"
#include "dos_calls.h"
#include "dos_handle.h"
#include "errors.h"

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
  void note_present(bool present) { present_ = present; }

  Outcome prepare_directory(const char* name, std::size_t size) override;
  void hold_interruptions() override;
  Outcome create_temporary(const char* name) override;
  Outcome write_temporary(std::string_view bytes) override;
  Outcome flush_temporary() override;
  Outcome verify_temporary(std::string_view bytes) override;
  Outcome move_temporary_over(const char* name) override;
  void remove_temporary() override;

  // A close that fails may leave the handle open: remove_temporary closes it again before it
  // deletes the file, which DOS must never do to an open one.
  Outcome close_temporary() override { return file_.close(); }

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
  // Whether there was an old file to set aside, as the program's inspection found.
  bool present_ = false;

  // The run's own names, in the target's folder: KV and six letters or digits drawn for this
  // run, with .NEW for the new file and .OLD for the old one once it is set aside. Nothing else
  // is ever written, renamed or removed. DOS's own unique names cannot be trusted (DOSBox gives
  // the same ones after every start, and creates over a file that has one), so the program draws
  // its own and passes over a name that is taken.
  static constexpr char NamePattern[] = "KV??????.NEW";
  // The longest folder a name DOS takes can hold: the program's own names go after it.
  static constexpr std::size_t FolderRoom = 128;

  // Parts of the steps above, each with one caller there: inline, so that the compiler folds
  // them in (replace_steps.cpp alone uses them).
  inline Outcome opened(std::uint16_t handle);
  inline std::uint32_t pick_names(std::uint32_t state);
  inline Outcome read_back_temporary(std::string_view bytes);
  inline void remove_set_aside();
  inline bool has_twin(const char* name);

  // set_aside_ says whether this run set the old file aside, and it is still the run's to put
  // back or remove; the temporary file's state is the replace's own (replace.cpp).
  bool keep_set_aside_ = false;  // it may share its clusters with a leftover
  bool set_aside_ = false;
  DosHandle file_;
  // The target's folder, as long as folder_ says, then the program's own names.
  std::size_t folder_ = 0;
  char temporary_[FolderRoom + sizeof NamePattern]{};
  char aside_[FolderRoom + sizeof NamePattern]{};
  std::string_view bytes_;  // the new file's, as written
  dos::Vector held_vector_{};
  // What 4Eh and 4Fh find, as DOS lays it out in the transfer area.
  struct FoundEntry {
    char reserved[21];
    std::uint8_t attributes;
    std::uint16_t time, date;
    std::uint32_t size;
    char name[13];
  } __attribute__((packed)) found_{};
  char pattern_[FolderRoom + sizeof "KV??????.*"]{};  // a leftover's, in the target's folder
};

}  // namespace korvanel
