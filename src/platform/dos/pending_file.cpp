// SPDX-License-Identifier: ISC
// The pending file on DOS: names drawn so that nodes racing on one folder never share them,
// created only where free, read back before it counts, and put in place by DOS's renames, which
// cannot replace a file (docs/dos.md: the replace, step by step, and what racing nodes see).
#include "pending_file.h"

#include <cstring>

#include "dos_numbers.h"
#include "errors.h"

namespace korvanel {

namespace {

using namespace dos;  // its calls (dos_calls.h) and numbers (dos_numbers.h)

constexpr int NameTries = 16;  // of about two thousand million names

// A word of the segment far past all the program uses and below its stack. DOS loads the next
// program of the session there without clearing it, so a run started just after another in
// one DOSBox, whose wait then ends where the other node's does, still draws from the first
// run's difference; another program's bytes there only stir it more.
std::uint32_t& carried_over() {
  std::uintptr_t address = 0xC000;
  asm("" : "+r"(address));  // not a constant address to the compiler: it is the program's
  return *reinterpret_cast<std::uint32_t*>(address);
}

// Where the draw starts. Two DOSBox nodes started together run the same instructions on the
// same emulated clock, and share the date, the time and every DOS answer: only the host's own
// clock, which the CMOS seconds show live, tells them apart. How many reads it takes until
// they change says where in the host's second this run is (measured: two nodes started at
// once differed in 57 of 60 starts). The environment, which nodes often set apart, the time of
// day and what the session's last run drew go in too. At most about a second, bounded by the
// BIOS clock.
std::uint32_t instance_seed() {
  asm volatile("sti");  // the BIOS clock ticks only with interrupts on
  const std::uint8_t second = dos::cmos_seconds();
  const std::uint32_t start = dos::bios_ticks();
  std::uint32_t state = 0;
  while (dos::cmos_seconds() == second && dos::bios_ticks() - start < 20) ++state;
  Registers r{.ax = 0x2C00};
  int21(r);
  state = state * 2654435761u ^ (static_cast<std::uint32_t>(r.cx) << 16 | r.dx) ^ start;
  state = state * 2654435761u ^ dos::environment_sum() ^ carried_over();
  return carried_over() = state;
}

// The next names into `made` (.NEW) and `aside` (.OLD), after the target's folder of `folder`
// characters, from a linear congruential step per letter.
std::uint32_t draw_names(std::uint32_t state, char* made, char* aside, std::size_t folder) {
  static constexpr char Alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr std::size_t Stem = sizeof DosPendingFile::NamePattern - 4;  // up to the extension
  char* const own = made + folder;
  std::memcpy(own, DosPendingFile::NamePattern, sizeof DosPendingFile::NamePattern);
  for (char* letter = own + 2; *letter == '?'; ++letter) {
    state = state * 1103515245u + 12345u;
    *letter = Alphabet[(state >> 16) % (sizeof Alphabet - 1)];
  }
  std::memcpy(aside + folder, own, Stem);
  std::memcpy(aside + folder + Stem, "OLD", 4);
  return state;
}

// A refusal that may be for want of a directory entry is, where the directory is a FAT disk's
// root: the only one of a fixed number of entries, and with no entry of its own, so that DOS
// finds no attributes for it. Any other directory grows while the drive has a free cluster,
// which prepare_directory made sure of: there the drive refused to write.
Cause for_want_of_an_entry() {
  Registers here{.ax = 0x4300, .dx = offset_of(".")};
  if (!int21(here)) return WriteRefused;
  return korvanel_dos_critical_code & 0x100 ? take_error(here) : DirectoryFull;
}

// DOS refuses a create whose name is free with "access denied" (DOSBox: "not found") both where
// the directory has no room for the entry and where the drive takes no writes (DOSBox's
// read-only host folder).
Cause create_refused(Cause cause) {
  if (cause != FileNotFound && cause != AccessDenied) return cause;
  return for_want_of_an_entry();
}

// Whether the open file `handle` holds `bytes` and nothing more, read a sector at a time.
Outcome compare_with(std::uint16_t handle, std::string_view bytes) {
  static char back[512];  // out of the stack
  for (;;) {
    Registers read{.ax = 0x3F00, .bx = handle, .cx = sizeof back, .dx = offset_of(back)};
    if (int21(read)) return take_error(read);
    if (read.ax == 0) return bytes.empty() ? Outcome{} : Outcome{ShortWrite};
    if (read.ax > bytes.size() ||
        std::string_view(back, read.ax) != std::string_view(bytes.data(), read.ax)) {
      return ReadBackDiffers;
    }
    bytes.remove_prefix(read.ax);
  }
}

// Whether the closed file `name` holds `bytes` and nothing more, read through `file`, which
// keeps the handle should its close fail.
Outcome read_back(const char* name, std::string_view bytes, DosHandle& file) {
  Registers open{.ax = 0x3D00, .dx = offset_of(name)};
  if (int21(open)) return take_error(open);
  file = DosHandle(open.ax);
  const Outcome compared = compare_with(file.get(), bytes);
  if (const auto cause = file.close(); cause && !compared) return cause;
  return compared;
}

void remove_file(const char* name) {
  Registers r{.ax = 0x4100, .dx = offset_of(name)};
  if (int21(r)) take_error(r);  // a hardware error met here is no later call's
}

bool exists(const char* name) {
  Registers r{.ax = 0x4300, .dx = offset_of(name)};
  return !int21(r) || take_error(r) != FileNotFound;
}

// A refusal read as what it is: "access denied" is the new name taken, where it is; "not
// found" is the file gone, where an open finds it gone (a look at it may be a mount's cache,
// still showing another node's rename). Where the new name is free, or the file still there,
// another node's run may have taken the one away or put the other in place between DOSBox's
// look and its rename, so the rename is tried again. A refusal that stays is read as a create's
// is: the directory had no entry for the new name (DOSBox's rename takes one), or the drive
// refused the write.
Outcome rename_entry(const char* from, const char* to) {
  for (int tries = 1;; ++tries) {
    Registers r{.ax = 0x5600, .dx = offset_of(from), .di = offset_of(to)};
    if (!int21(r)) return std::nullopt;
    const Cause cause = take_error(r);
    if (cause == AccessDenied) {
      if (exists(to)) return FileExists;
    } else if (cause != FileNotFound) {
      return cause;
    } else if (!found_by_opening(from)) {
      return FileNotFound;
    }
    if (tries == 3) return for_want_of_an_entry();
  }
}

}  // namespace

bool found_by_opening(const char* name) {
  Registers r{.ax = 0x3D00, .dx = offset_of(name)};
  if (int21(r)) return take_error(r) != FileNotFound;
  DosHandle(r.ax).close();
  return true;
}

Outcome DosPendingFile::create_beside(const char* target, std::uint16_t version) {
  const std::size_t folder = folder_length(target);
  if (folder > FolderRoom) return PathNotFound;
  target_ = target;
  std::memcpy(new_, target, folder);
  std::memcpy(old_, target, folder);
  std::uint32_t state = instance_seed();
  for (int tries = 0; tries < NameTries; ++tries) {
    state = draw_names(state, new_, old_, folder);
    // Both names free, or the next ones: looked at first, since DOSBox's 5Bh takes a directory
    // of the name for a free one, and DOS 2.x has no 5Bh at all.
    bool taken = false;
    for (const char* own : {new_, old_}) {
      Registers look{.ax = 0x4300, .dx = offset_of(own)};
      if (!int21(look)) {
        taken = true;
      } else if (const Cause cause = take_error(look); cause != FileNotFound) {
        return cause;
      }
    }
    if (taken) continue;
    // DOS 3.0 and later create only where the name is still free; 2.x creates over a file that
    // came to have it since the look, which only a run that drew the same name can have made.
    Registers r{.ax = static_cast<std::uint16_t>(version >= 300 ? 0x5B00 : 0x3C00),
                .cx = 0,
                .dx = offset_of(new_)};
    if (!int21(r)) {
      file_ = DosHandle(r.ax);
      state_ = State::Made;
      return std::nullopt;
    }
    if (const Cause cause = take_error(r); cause != FileExists) return create_refused(cause);
  }
  return FileExists;  // every name drawn is taken: the directory is crowded with them
}

Outcome DosPendingFile::write(std::string_view bytes) {
  bytes_ = bytes;
  Registers r{.ax = 0x4000,
              .bx = file_.get(),
              .cx = static_cast<std::uint16_t>(bytes.size()),
              .dx = offset_of(bytes.data())};
  if (int21(r)) return take_error(r);
  if (r.ax != bytes.size()) return ShortWrite;
  return std::nullopt;
}

// Commit (INT 21h 68h) came with DOS 3.30; before it the close writes the file out. A DOS
// kernel may write the file's directory entry there before the data and FAT sectors it holds
// (FreeDOS does): cut between them, the entry lies on clusters the FAT calls free, which the
// next night's file takes. A disk reset first puts the data and the chain on the disk.
Outcome DosPendingFile::flush(std::uint16_t version) {
  Registers reset{.ax = 0x0D00};
  int21(reset);
  if (version < 330) return std::nullopt;
  Registers r{.ax = 0x6800, .bx = file_.get()};
  if (int21(r)) return take_error(r);
  return std::nullopt;
}

// DOSBox reports writes to a full disk as done; on real DOS a failing floppy can too. Only the
// bytes read back prove the new file is whole before the old one is deleted.
Outcome DosPendingFile::verify() {
  auto cause = read_back(new_, bytes_, file_);
  if (cause == ShortWrite || cause == ReadBackDiffers) {
    // A run that drew the same name under DOSBox, whose create empties a file it finds, may
    // have emptied the one file both write just before writing it again: read once more at the
    // next tick of the clock, whose interrupt ends the wait.
    dos::idle();
    cause = read_back(new_, bytes_, file_);
  }
  if (!cause || exists(new_)) return cause;
  // Gone (DOSBox then refuses the open as denied): such a run has moved the one file in, which
  // is done where the target holds its bytes. Else another program removed it.
  if (in_place()) return FileNotFound;
  state_ = State::Committed;
  return std::nullopt;
}

// DOS cannot rename over a file. The old file is set aside under the run's .OLD name, which
// only one run can take it to, the new one moved in, and only then is what was set aside
// removed: no run removes a bulletin another may have put in place. A bulletin already in place
// when the new one comes, another run's, is tonight's: the replace is done.
Outcome DosPendingFile::commit(OldFile old) {
  if (state_ == State::Committed) return std::nullopt;  // put in place by its twin (verify)
  bool set_aside = false;
  if (old.present) {
    // Gone, or the .OLD name taken by a run that drew the same: another run has set it aside.
    if (const auto cause = rename_entry(target_, old_)) {
      if (*cause != FileNotFound && *cause != FileExists) return cause;
    } else {
      set_aside = true;
    }
  }
  const auto cause = rename_entry(new_, target_);
  if (cause && *cause != FileExists) {
    // What was set aside back in its place, as a failure leaves it; should that fail too, it
    // stays whole under the .OLD name.
    if (set_aside && !rename_entry(old_, target_)) set_aside = false;
    // This run's file gone: a run that drew the same name may have moved the one file both
    // wrote in, which is done where that is what the bulletin now holds, or where there is
    // none for the moment: another node's run is between its two renames.
    if (*cause != FileNotFound || in_place()) return cause;
  }
  // In place: this run's bulletin, or another run's (the new name taken), which is tonight's
  // all the same. The run's own files go, and the move counts as done.
  if (cause) discard();
  state_ = State::Committed;
  // Unless it may share its clusters with a leftover: a rename cut off on a FAT disk (DOSBox's,
  // and DOS 2.x's, write the new entry before they free the old) leaves two entries on one
  // chain, and removing either frees the clusters the other still uses. Both stay then, for
  // the sysop; a failed removal leaves it too.
  if (set_aside && !old.shares_clusters) remove_file(old_);
  return std::nullopt;
}

// Closed before it is removed, which DOS must never do to an open file.
void DosPendingFile::discard() {
  if (state_ != State::Made) return;
  file_.close();
  remove_file(new_);
  state_ = State::None;
}

// Whether the target holds this file's bytes, or there is none: another run that drew the same
// names moved the one file both wrote in, and a third may be between its two renames. Nothing
// when so; else why not.
Outcome DosPendingFile::in_place() const {
  if (!exists(target_)) return std::nullopt;
  DosHandle file;
  return read_back(target_, bytes_, file);
}

}  // namespace korvanel
