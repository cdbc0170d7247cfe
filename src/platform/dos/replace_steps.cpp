// SPDX-License-Identifier: ISC
// The DOS steps around the pending file: the drive's room and the old file's clusters looked at
// before anything is written, and Ctrl-Break held while the new file exists.
#include "replace_steps.h"

#include <cstring>

#include "dos_numbers.h"

namespace korvanel {

namespace {

using namespace dos;  // its calls (dos_calls.h) and numbers (dos_numbers.h)

// What a leftover of a run cut off in a rename is called: one of the program's names, of this
// version's or an older one's (KVBRAND.TMP among them).
constexpr const char* LeftoverPatterns[] = {"KV??????.*", "KORVANEL.TMP"};

// What 4Eh and 4Fh find, as DOS lays it out in the transfer area.
struct FoundEntry {
  char reserved[21];
  std::uint8_t attributes;
  std::uint16_t time, date;
  std::uint32_t size;
  char name[13];
} __attribute__((packed));

// Whether a file of the program's names beside the target `name`, whose folder is its first
// `folder` characters, has the target's size, date and time, as the other entry of a cut-off
// rename has. Asked before the run makes files of its own, so that no run ever waits on another
// that waits on it; another run's files go within moments, so one is waited for, about a
// second at most, and one that stays is taken for such a twin.
bool may_share_clusters(const char* name, std::size_t folder) {
  static FoundEntry found;  // out of the stack, as the rest
  Registers dta{.ax = 0x1A00, .dx = offset_of(&found)};
  int21(dta);
  // An empty file has no clusters to share.
  Registers target{.ax = 0x4E00, .cx = 0, .dx = offset_of(name)};
  if (int21(target) || found.size == 0) return false;
  const FoundEntry mine = found;
  static char pattern[DosPendingFile::FolderRoom + sizeof "KV??????.*"];
  std::memcpy(pattern, name, folder);
  const std::uint32_t start = dos::bios_ticks();
  for (;;) {
    bool twin = false;
    for (const char* leftover : LeftoverPatterns) {
      std::memcpy(pattern + folder, leftover, std::strlen(leftover) + 1);
      Registers r{.ax = 0x4E00, .cx = 0, .dx = offset_of(pattern)};
      for (bool failed = int21(r); !failed && !twin; failed = int21(r)) {
        twin = found.time == mine.time && found.date == mine.date && found.size == mine.size;
        // One a mount's cache still shows, gone from the host, is no twin.
        if (twin) {
          std::memcpy(pattern + folder, found.name, sizeof found.name);
          twin = found_by_opening(pattern);
        }
        r = Registers{.ax = 0x4F00};
      }
    }
    if (!twin || dos::bios_ticks() - start >= 18) return twin;
    dos::idle();
  }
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
  // Before the run makes files of its own there: a leftover is another run's, or a cut's.
  const std::size_t folder = folder_length(name);
  if (old_.present && folder <= DosPendingFile::FolderRoom) {
    old_.shares_clusters = may_share_clusters(name, folder);
  }
  return std::nullopt;
}

void DosReplaceSteps::hold_interruptions() {
  held_vector_ = get_vector(0x23);
  korvanel_dos_interrupted = 0;
  set_vector(0x23, own_handler(korvanel_dos_on_interruption));
}

}  // namespace korvanel
