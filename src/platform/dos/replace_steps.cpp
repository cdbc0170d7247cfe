// SPDX-License-Identifier: ISC
#include "replace_steps.h"

#include <cstring>

#include "dos_numbers.h"

namespace korvanel {

namespace {

using dos::int21;
using dos::offset_of;
using dos::Registers;
using namespace dos;  // the system's numbers (dos_numbers.h)

constexpr int NameTries = 16;  // of about two thousand million names
// What a leftover of a run cut off in a rename is called: one of the program's names, of this
// version's or an older one's (KVBRAND.TMP among them).
constexpr const char* LeftoverPatterns[] = {"KV??????.*", "KORVANEL.TMP"};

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

Outcome remove_file(const char* name) {
  Registers r{.ax = 0x4100, .dx = offset_of(name)};
  if (int21(r)) return take_error(r);
  return std::nullopt;
}

bool exists(const char* name) {
  Registers r{.ax = 0x4300, .dx = offset_of(name)};
  return !int21(r) || take_error(r) != FileNotFound;
}

// A refusal read as what it is: "access denied" is the new name taken, where it is; "not
// found" is the file gone, where it is. Where the new name is free, or the file still there,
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
    } else if (!exists(from)) {
      return FileNotFound;
    }
    if (tries == 3) return for_want_of_an_entry();
  }
}

// Whether the closed file `name` holds `bytes` and nothing more.
Outcome read_back(const char* name, std::string_view bytes) {
  Registers open{.ax = 0x3D00, .dx = offset_of(name)};
  if (int21(open)) return take_error(open);
  DosHandle file(open.ax);
  const Outcome compared = compare_with(file.get(), bytes);
  if (const auto cause = file.close(); cause && !compared) return cause;
  return compared;
}

}  // namespace

// DOSBox takes writes that a full disk cannot hold, and real DOS on a full disk writes part:
// the target's drive must have room for the new file before anything is written.
Outcome DosReplaceSteps::prepare_directory(const char* name, std::size_t size) {
  // The drive the name gives, else the current one (0).
  const bool lettered = name[0] != '\0' && name[1] == ':';
  Registers r{.ax = 0x3600,
              .dx = static_cast<std::uint16_t>(lettered ? (name[0] | 0x20) - 'a' + 1 : 0)};
  int21(r);
  // This call has no carry to fail with: a hardware error shows only in what the handler noted.
  if (korvanel_dos_critical_code & 0x100) return take_error(r);
  if (r.ax == 0xFFFF) return InvalidDrive;
  // The clusters of the new file, and one for the directory entry it may need.
  const std::uint32_t cluster = static_cast<std::uint32_t>(r.ax) * r.cx;
  if (r.bx < (size + cluster - 1) / cluster + 1) return DiskFull;
  // Beside the target: its folder, then the program's own names.
  folder_ = 0;
  for (std::size_t i = 0; name[i] != '\0'; ++i) {
    if (name[i] == '\\' || name[i] == '/' || name[i] == ':') folder_ = i + 1;
  }
  if (present_ && folder_ <= FolderRoom) keep_set_aside_ = has_twin(name);
  return std::nullopt;
}

void DosReplaceSteps::hold_interruptions() {
  held_vector_ = get_vector(0x23);
  korvanel_dos_interrupted = 0;
  set_vector(0x23, own_handler(korvanel_dos_on_interruption));
}

Outcome DosReplaceSteps::create_temporary(const char* name) {
  if (folder_ > FolderRoom) return PathNotFound;
  std::memcpy(temporary_, name, folder_);
  std::memcpy(aside_, name, folder_);
  std::uint32_t state = instance_seed();
  for (int tries = 0; tries < NameTries; ++tries) {
    state = pick_names(state);
    // Both names free, or the next ones: looked at first, since DOSBox's 5Bh takes a directory
    // of the name for a free one, and DOS 2.x has no 5Bh at all.
    bool taken = false;
    for (const char* own : {temporary_, aside_}) {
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
    Registers r{.ax = static_cast<std::uint16_t>(version_ >= 300 ? 0x5B00 : 0x3C00),
                .cx = 0,
                .dx = offset_of(temporary_)};
    if (!int21(r)) return opened(r.ax);
    if (const Cause cause = take_error(r); cause != FileExists) return create_refused(cause);
  }
  return FileExists;  // every name drawn is taken: the directory is crowded with them
}

Outcome DosReplaceSteps::write_temporary(std::string_view bytes) {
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
Outcome DosReplaceSteps::flush_temporary() {
  Registers reset{.ax = 0x0D00};
  int21(reset);
  if (version_ < 330) return std::nullopt;
  Registers r{.ax = 0x6800, .bx = file_.get()};
  if (int21(r)) return take_error(r);
  return std::nullopt;
}

// DOSBox reports writes to a full disk as done; on real DOS a failing floppy can too. Only the
// bytes read back prove the new file is whole before the old one is deleted.
Outcome DosReplaceSteps::verify_temporary(std::string_view bytes) {
  bytes_ = bytes;
  auto cause = read_back_temporary(bytes);
  if (cause == ShortWrite || cause == ReadBackDiffers) {
    // A run that drew the same name under DOSBox, whose create empties a file it finds, may
    // have emptied the one file both write just before writing it again: read once more at the
    // next tick of the clock, whose interrupt ends the wait.
    dos::idle();
    cause = read_back_temporary(bytes);
  }
  // Gone since (DOSBox then refuses the open as denied): such a run has moved the one file in.
  // The move finds it gone, and what is in place says whether the replace was done.
  if (cause && !exists(temporary_)) return std::nullopt;
  return cause;
}

// DOS cannot rename over a file. The old file is set aside under the run's .OLD name, which
// only one run can take it to, the new one moved in, and only then is what was set aside
// removed: no run removes a bulletin another may have put in place. A bulletin already in place
// when the new one comes, another run's, is tonight's: the replace is done.
Outcome DosReplaceSteps::move_temporary_over(const char* name) {
  if (present_) {
    // Gone, or the .OLD name taken by a run that drew the same: another run has set it aside.
    if (const auto cause = rename_entry(name, aside_)) {
      if (*cause != FileNotFound && *cause != FileExists) return cause;
    } else {
      set_aside_ = true;
    }
  }
  const auto cause = rename_entry(temporary_, name);
  if (cause && *cause != FileExists) {
    // What was set aside back in its place, as a failure leaves it; should that fail too, it
    // stays whole under the .OLD name.
    if (set_aside_ && !rename_entry(aside_, name)) set_aside_ = false;
    // This run's file gone: a run that drew the same name may have moved the one file both
    // wrote in, which is done where that is what the bulletin now holds, or where there is
    // none for the moment: another node's run is between its two renames.
    if (*cause != FileNotFound || (exists(name) && read_back(name, bytes_))) return cause;
  }
  // In place: this run's bulletin, or another run's (the new name taken), which is tonight's
  // all the same. The run's own files go, and the move counts as done.
  if (cause) remove_temporary();
  remove_set_aside();
  return std::nullopt;
}

// Closes the temporary file before it is removed, which DOS must never do to an open one.
void DosReplaceSteps::remove_temporary() {
  file_.close();
  remove_file(temporary_);
}

inline Outcome DosReplaceSteps::opened(std::uint16_t handle) {
  file_ = DosHandle(handle);
  return std::nullopt;
}

// The next names into temporary_ and aside_, after the target's folder, from a linear
// congruential step per letter.
inline std::uint32_t DosReplaceSteps::pick_names(std::uint32_t state) {
  static constexpr char Alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  char* const own = temporary_ + folder_;
  std::memcpy(own, NamePattern, sizeof NamePattern);
  for (char* letter = own + 2; *letter == '?'; ++letter) {
    state = state * 1103515245u + 12345u;
    *letter = Alphabet[(state >> 16) % (sizeof Alphabet - 1)];
  }
  std::memcpy(aside_ + folder_, own, sizeof NamePattern - 4);
  std::memcpy(aside_ + folder_ + sizeof NamePattern - 4, "OLD", 4);
  return state;
}

// The temporary file read back through its own handle: should the close fail,
// remove_temporary closes it again before the file is deleted.
inline Outcome DosReplaceSteps::read_back_temporary(std::string_view bytes) {
  Registers open{.ax = 0x3D00, .dx = offset_of(temporary_)};
  if (int21(open)) return take_error(open);
  file_ = DosHandle(open.ax);
  const Outcome compared = compare_with(file_.get(), bytes);
  if (const auto cause = file_.close(); cause && !compared) return cause;
  return compared;
}

// The old bulletin set aside goes, unless it may share its clusters with a leftover: a rename
// cut off on a FAT disk (DOSBox's, and DOS 2.x's, write the new entry before they free the
// old) leaves two entries on one chain, and removing either frees the clusters the other
// still uses. Both stay then, for the sysop; a failed removal leaves it too.
inline void DosReplaceSteps::remove_set_aside() {
  if (set_aside_ && !keep_set_aside_) remove_file(aside_);
  set_aside_ = false;
}

// Whether a file of the program's names beside the target `name` has its size, date and time,
// as the other entry of a cut-off rename has. Asked before the run makes files of its own, so
// that no run ever waits on another that waits on it; another run's files go within moments,
// so one is waited for, about a second at most, and one that stays is taken for such a twin.
inline bool DosReplaceSteps::has_twin(const char* name) {
  Registers dta{.ax = 0x1A00, .dx = offset_of(&found_)};
  int21(dta);
  // An empty file has no clusters to share.
  Registers target{.ax = 0x4E00, .cx = 0, .dx = offset_of(name)};
  if (int21(target) || found_.size == 0) return false;
  const FoundEntry mine = found_;
  std::memcpy(pattern_, name, folder_);
  const std::uint32_t start = dos::bios_ticks();
  for (;;) {
    bool twin = false;
    for (const char* leftover : LeftoverPatterns) {
      std::memcpy(pattern_ + folder_, leftover, std::strlen(leftover) + 1);
      Registers r{.ax = 0x4E00, .cx = 0, .dx = offset_of(pattern_)};
      for (bool failed = int21(r); !failed && !twin; failed = int21(r)) {
        twin = found_.time == mine.time && found_.date == mine.date && found_.size == mine.size;
        r = Registers{.ax = 0x4F00};
      }
    }
    if (!twin || dos::bios_ticks() - start >= 18) return twin;
    dos::idle();
  }
}

}  // namespace korvanel
