// SPDX-License-Identifier: ISC
// The platform on DOS 2.10 and later, through INT 21h.
#include "core/platform.h"

#include <cstdint>
#include <cstring>

#include "dos_calls.h"
#include "dos_handle.h"
#include "dos_numbers.h"
#include "errors.h"

namespace korvanel {

namespace {

using dos::int21;
using dos::offset_of;
using dos::Registers;
using namespace dos;  // the system's numbers (dos_numbers.h)

// The run's own names, in the target's folder: KV and six letters or digits drawn for this run,
// with .NEW for the new file and .OLD for the old one once it is set aside. Nothing else is ever
// written, renamed or removed. DOS's own unique names cannot be trusted (DOSBox gives the same
// ones after every start, and creates over a file that has one), so the program draws its own
// and passes over a name that is taken.
constexpr char NamePattern[] = "KV??????.NEW";
constexpr int NameTries = 16;  // of about two thousand million names
// What a leftover of a run cut off in a rename is called: one of the program's names, of this
// version's or an older one's (KVBRAND.TMP among them).
constexpr const char* LeftoverPatterns[] = {"KV??????.*", "KORVANEL.TMP"};
// The longest folder a name DOS takes can hold: the program's own names go after it.
constexpr std::size_t FolderRoom = 128;

constexpr std::uint16_t StandardInput = 0, StandardOutput = 1;

void write_handle(std::uint16_t handle, std::string_view text) {
  while (!text.empty()) {
    Registers r{.ax = 0x4000,
                .bx = handle,
                .cx = static_cast<std::uint16_t>(text.size()),
                .dx = offset_of(text.data())};
    // Closed, full or gone: there is nowhere else to say it.
    if (int21(r) || r.ax == 0 || r.ax > text.size()) return;
    text.remove_prefix(r.ax);
  }
}

// DX of IOCTL 4400h: a character device (bit 7) that is the console's input (bit 0) or output
// (bit 1). The null device and files are not.
bool is_console(std::uint16_t handle, std::uint16_t which) {
  Registers r{.ax = 0x4400, .bx = handle};
  return !int21(r) && (r.dx & 0x80) && (r.dx & which);
}

struct Vector {
  std::uint16_t segment, offset;
};

Vector get_vector(std::uint8_t number) {
  std::uint16_t segment, offset = 0;
  // ES comes back as the vector's segment; the compiled code needs it equal to DS again.
  asm volatile("int $0x21\n\tmov %%es, %1\n\tpushw %%ds\n\tpopw %%es"
               : "+b"(offset), "=r"(segment)
               : "a"(static_cast<std::uint16_t>(0x3500 | number))
               : "memory");
  return {segment, offset};
}

void set_vector(std::uint8_t number, Vector vector) {
  asm volatile("pushw %%ds\n\tmov %1, %%ds\n\tint $0x21\n\tpopw %%ds"
               :
               : "a"(static_cast<std::uint16_t>(0x2500 | number)), "r"(vector.segment),
                 "d"(vector.offset)
               : "memory");
}

Vector own_handler(void (*handler)()) {
  std::uint16_t segment;
  asm("mov %%cs, %0" : "=r"(segment));
  return {segment, offset_of(reinterpret_cast<const void*>(handler))};
}

class DosPlatform final : public Platform {
 public:
  // Once, before the run: the version decides what DOS offers, and a hardware error never asks
  // the operator from here on. DOS puts the old handler back when the program ends.
  DosPlatform() : Platform(dos_error_rows()) {
    Registers r{.ax = 0x3000};
    int21(r);
    version_ = static_cast<std::uint16_t>((r.ax & 0xFF) * 100 + (r.ax >> 8));
    korvanel_dos_fail_allowed = version_ >= 300;
    set_vector(0x24, own_handler(korvanel_dos_on_critical_error));
  }

  CivilDate local_date() override {
    Registers r{.ax = 0x2A00};
    int21(r);
    return {r.cx, static_cast<unsigned>(r.dx >> 8), static_cast<unsigned>(r.dx & 0xFF)};
  }

  // A program file: regular, and with no attribute a new file would not have; a device (CON,
  // NUL) is told by its handle, which nothing is read or written through.
  std::optional<Fault> inspect_program(const char* name, const char*) override {
    Registers r{.ax = 0x4300, .dx = offset_of(name)};
    if (int21(r)) {
      if (r.ax == FileNotFound) return std::nullopt;  // a new program
      return Fault{FileOp::InspectFile, take_error(r)};
    }
    present_ = true;
    if (r.cx & (Directory | Volume)) return Fault{FileOp::InspectFile, NotPlainFile};
    if (r.cx & ReadOnly) return Fault{FileOp::InspectFile, ReadOnlyFile};
    if (r.cx & (Hidden | System)) return Fault{FileOp::InspectFile, HiddenOrSystemFile};
    Registers open{.ax = 0x3D00, .dx = offset_of(name)};
    if (int21(open)) return Fault{FileOp::InspectFile, take_error(open)};
    DosHandle file(open.ax);
    Registers kind{.ax = 0x4400, .bx = file.get()};
    const bool device = !int21(kind) && (kind.dx & 0x80);
    if (const auto cause = file.close()) return Fault{FileOp::InspectFile, *cause};
    if (device) return Fault{FileOp::InspectFile, NotPlainFile};
    return std::nullopt;
  }

  std::optional<Fault> inspect_bulletin(const char* name) override {
    // DOS's own opens would let a read-only, hidden or system file be written (DOSBox's do), so
    // the attributes decide first.
    Registers r{.ax = 0x4300, .dx = offset_of(name)};
    if (int21(r)) {
      if (r.ax == FileNotFound) return std::nullopt;  // the replace creates it
      return Fault{FileOp::InspectFile, take_error(r)};
    }
    present_ = true;
    if (r.cx & (Directory | Volume)) return Fault{FileOp::InspectFile, NotPlainFile};
    if (r.cx & ReadOnly) return Fault{FileOp::InspectFile, AccessDenied};
    // Not the board's to replace: such a file is left exactly as it is.
    if (r.cx & (Hidden | System)) return Fault{FileOp::InspectFile, HiddenOrSystemFile};

    // Under SHARE (DOS 3.0 and later), reading while denying others the write fails when another
    // program has the file open to write. Before DOS 3.0 there is no sharing to ask about.
    if (version_ < 300) return std::nullopt;
    Registers open{.ax = 0x3D20, .dx = offset_of(name)};
    if (int21(open)) {
      const Cause cause = take_error(open);
      // Set aside since the look by another node's run: there is none to replace now.
      if (cause == FileNotFound) {
        present_ = false;
        return std::nullopt;
      }
      const bool held = cause == SharingViolation || cause == LockViolation;
      return Fault{held ? FileOp::CheckLocks : FileOp::CheckWritable, cause};
    }
    if (const auto cause = DosHandle(open.ax).close()) return Fault{FileOp::CloseBulletin, *cause};
    return std::nullopt;
  }

  // DOSBox takes writes that a full disk cannot hold, and real DOS on a full disk writes part:
  // the target's drive must have room for the new file before anything is written.
  Outcome prepare_directory(const char* name, std::size_t size) override {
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

  void hold_interruptions() override {
    held_vector_ = get_vector(0x23);
    korvanel_dos_interrupted = 0;
    set_vector(0x23, own_handler(korvanel_dos_on_interruption));
  }

  Outcome create_temporary(const char* name) override {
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

  Outcome write_temporary(std::string_view bytes) override {
    Registers r{.ax = 0x4000,
                .bx = file_.get(),
                .cx = static_cast<std::uint16_t>(bytes.size()),
                .dx = offset_of(bytes.data())};
    if (int21(r)) return take_error(r);
    if (r.ax != bytes.size()) return ShortWrite;
    return std::nullopt;
  }

  // Commit (INT 21h 68h) came with DOS 3.30; before it the close writes the file out.
  Outcome flush_temporary() override {
    if (version_ < 330) return std::nullopt;
    Registers r{.ax = 0x6800, .bx = file_.get()};
    if (int21(r)) return take_error(r);
    return std::nullopt;
  }

  // A close that fails may leave the handle open: remove_temporary closes it again before it
  // deletes the file, which DOS must never do to an open one.
  Outcome close_temporary() override { return file_.close(); }

  // DOSBox reports writes to a full disk as done; on real DOS a failing floppy can too. Only the
  // bytes read back prove the new file is whole before the old one is deleted.
  Outcome verify_temporary(std::string_view bytes) override {
    bytes_ = bytes;
    auto cause = read_back_temporary(bytes);
    if (cause == ShortWrite || cause == ReadBackDiffers) {
      // A run that drew the same name under DOSBox, whose create empties a file it finds, may
      // have emptied the one file both write just before writing it again: read once more, a
      // tick on.
      for (const std::uint32_t now = dos::bios_ticks(); dos::bios_ticks() == now;) dos::idle();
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
  Outcome move_temporary_over(const char* name) override {
    if (present_) {
      // Gone, or the .OLD name taken by a run that drew the same: another run has set it aside.
      if (const auto cause = rename(name, aside_)) {
        if (*cause != FileNotFound && *cause != FileExists) return cause;
      } else {
        set_aside_ = true;
      }
    }
    const auto cause = rename(temporary_, name);
    if (cause && *cause != FileExists) {
      // What was set aside back in its place, as a failure leaves it; should that fail too, it
      // stays whole under the .OLD name.
      if (set_aside_ && !rename(aside_, name)) set_aside_ = false;
      // This run's file gone: a run that drew the same name may have moved the one file both
      // wrote in, which is done where that is what the bulletin now holds.
      if (*cause != FileNotFound || read_back(name, bytes_)) return cause;
    }
    // In place: this run's bulletin, or another run's (the new name taken), which is tonight's
    // all the same. The run's own files go, and the move counts as done.
    if (cause) remove_temporary();
    owned_ = false;
    remove_set_aside();
    return std::nullopt;
  }

  // Closes the temporary file and removes it while it is the run's own: never once moved in.
  void remove_temporary() override {
    file_.close();
    if (!owned_) return;
    owned_ = false;
    remove_file(temporary_);
  }

  // A Ctrl-C or Ctrl-Break held during the replace is not passed on: the replace was done or
  // undone by then, and the run ends as it went, ERRORLEVEL 0 or its report and 1.
  void release_interruptions() override { set_vector(0x23, held_vector_); }

  // The steps DOS needs none of. A new file has ordinary attributes, as the old bulletin had (any
  // other was refused); and DOS gives no handle on a directory to flush or release:
  // prepare_directory only asks about free space.
  Outcome keep_permissions() override { return std::nullopt; }
  Outcome flush_directory() override { return std::nullopt; }
  void release_directory() override {}

  void write_report(std::string_view text) override { write_handle(StandardOutput, text); }

  bool at_console() override {
    return is_console(StandardInput, 0x01) && is_console(StandardOutput, 0x02);
  }

  void wait_for_key(std::string_view prompt) override {
    // Ctrl-C and Ctrl-Break are keys like any other here: DOS hands them to the INT 23h handler,
    // which only notes them, so none ends the program early and none is left for COMMAND.COM.
    const Vector saved = get_vector(0x23);
    set_vector(0x23, own_handler(korvanel_dos_on_interruption));
    write_handle(StandardOutput, prompt);

    // About half a second: nine ticks of the BIOS clock, idle between them.
    const std::uint32_t start = dos::bios_ticks();
    for (std::uint32_t now; (now = dos::bios_ticks()) >= start && now - start < 9;) dos::idle();
    while (key_waiting()) read_key();  // keys typed ahead are no answer to the prompt
    korvanel_dos_interrupted = 0;
    while (!korvanel_dos_interrupted) {
      if (key_waiting()) {
        read_key();
        break;
      }
      dos::idle();
    }

    // The line end too, before DOS's own handler is back: a Ctrl-C there would end the run with
    // ERRORLEVEL 0.
    write_handle(StandardOutput, "\r\n");
    set_vector(0x23, saved);
  }

 private:
  // INT 21h 0Bh; a Ctrl-C waiting is taken by DOS, which calls INT 23h, and is not a key here.
  static bool key_waiting() {
    Registers r{.ax = 0x0B00};
    int21(r);
    return (r.ax & 0xFF) != 0;
  }

  // A key without echo, and without DOS's Ctrl-C check (INT 21h 07h); an extended key comes as
  // a zero and then its scan code.
  static void read_key() {
    Registers r{.ax = 0x0700};
    int21(r);
    if ((r.ax & 0xFF) != 0) return;
    r.ax = 0x0700;
    int21(r);
  }

  Outcome opened(std::uint16_t handle) {
    file_ = DosHandle(handle);
    owned_ = true;
    return std::nullopt;
  }

  // Where the draw starts. Two DOSBox nodes started together run the same instructions on the
  // same emulated clock, and share the date, the time and every DOS answer: only the host's own
  // clock, which the CMOS seconds show live, tells them apart. How many reads it takes until
  // they change says where in the host's second this run is (measured: two nodes started at
  // once differed in 57 of 60 starts). The environment, which nodes often set apart, the time of
  // day and what the session's last run drew go in too. At most about a second, bounded by the
  // BIOS clock.
  static std::uint32_t instance_seed() {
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

  // A word of the segment far past all the program uses and below its stack. DOS loads the next
  // program of the session there without clearing it, so a run started just after another in
  // one DOSBox, whose wait then ends where the other node's does, still draws from the first
  // run's difference; another program's bytes there only stir it more.
  static std::uint32_t& carried_over() {
    std::uintptr_t address = 0xC000;
    asm("" : "+r"(address));  // not a constant address to the compiler: it is the program's
    return *reinterpret_cast<std::uint32_t*>(address);
  }

  // The next names into temporary_ and aside_, after the target's folder, from a linear
  // congruential step per letter.
  std::uint32_t pick_names(std::uint32_t state) {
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

  // DOS refuses a create whose name is free with "access denied" (DOSBox: "not found") both where
  // the directory has no room for the entry and where the drive takes no writes (DOSBox's
  // read-only host folder).
  static Cause create_refused(Cause cause) {
    if (cause != FileNotFound && cause != AccessDenied) return cause;
    return for_want_of_an_entry();
  }

  // A refusal that may be for want of a directory entry is, where the directory is a FAT disk's
  // root: the only one of a fixed number of entries, and with no entry of its own, so that DOS
  // finds no attributes for it. Any other directory grows while the drive has a free cluster,
  // which prepare_directory made sure of: there the drive refused to write.
  static Cause for_want_of_an_entry() {
    Registers here{.ax = 0x4300, .dx = offset_of(".")};
    if (!int21(here)) return WriteRefused;
    return korvanel_dos_critical_code & 0x100 ? take_error(here) : DirectoryFull;
  }

  // Whether the open file `handle` holds `bytes` and nothing more, read a sector at a time.
  static Outcome compare_with(std::uint16_t handle, std::string_view bytes) {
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

  static Outcome remove_file(const char* name) {
    Registers r{.ax = 0x4100, .dx = offset_of(name)};
    if (int21(r)) return take_error(r);
    return std::nullopt;
  }

  // A refusal read as what it is: "access denied" is the new name taken, where it is; "not
  // found" is the file gone, where it is. Where it is still there, another node's run may have
  // put it in place between DOSBox's look and its rename, so the rename is tried again; where it
  // still fails, the directory had no entry for the new name, which DOSBox's rename takes.
  static Outcome rename(const char* from, const char* to) {
    for (int tries = 1;; ++tries) {
      Registers r{.ax = 0x5600, .dx = offset_of(from), .di = offset_of(to)};
      if (!int21(r)) return std::nullopt;
      const Cause cause = take_error(r);
      if (cause == AccessDenied && exists(to)) return FileExists;
      if (cause != FileNotFound) return cause;
      if (!exists(from)) return FileNotFound;
      if (tries == 3) return for_want_of_an_entry();
    }
  }

  // Whether the closed file `name` holds `bytes` and nothing more.
  static Outcome read_back(const char* name, std::string_view bytes) {
    Registers open{.ax = 0x3D00, .dx = offset_of(name)};
    if (int21(open)) return take_error(open);
    DosHandle file(open.ax);
    const Outcome compared = compare_with(file.get(), bytes);
    if (const auto cause = file.close(); cause && !compared) return cause;
    return compared;
  }

  // The temporary file read back through its own handle: should the close fail,
  // remove_temporary closes it again before the file is deleted.
  Outcome read_back_temporary(std::string_view bytes) {
    Registers open{.ax = 0x3D00, .dx = offset_of(temporary_)};
    if (int21(open)) return take_error(open);
    file_ = DosHandle(open.ax);
    const Outcome compared = compare_with(file_.get(), bytes);
    if (const auto cause = file_.close(); cause && !compared) return cause;
    return compared;
  }

  static bool exists(const char* name) {
    Registers r{.ax = 0x4300, .dx = offset_of(name)};
    return !int21(r) || take_error(r) != FileNotFound;
  }

  // The old bulletin set aside goes, unless it may share its clusters with a leftover: a rename
  // cut off on a FAT disk (DOSBox's, and DOS 2.x's, write the new entry before they free the
  // old) leaves two entries on one chain, and removing either frees the clusters the other
  // still uses. Both stay then, for the sysop; a failed removal leaves it too.
  void remove_set_aside() {
    if (set_aside_ && !keep_set_aside_) remove_file(aside_);
    set_aside_ = false;
  }

  // Whether a file of the program's names beside the target `name` has its size, date and time,
  // as the other entry of a cut-off rename has. Asked before the run makes files of its own, so
  // that no run ever waits on another that waits on it; another run's files go within moments,
  // so one is waited for, about a second at most, and one that stays is taken for such a twin.
  bool has_twin(const char* name) {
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

  // The replace's states (platform.h), in these members: no temporary (owned_ false, file_
  // closed), open temporary (owned_, file_ open), closed temporary (owned_ alone) and moved
  // (owned_ false again). present_ says whether there was an old file to set aside, and
  // set_aside_ whether this run set it aside, and it is still the run's to put back or remove.
  std::uint16_t version_ = 0;  // major * 100 + minor: 210 for DOS 2.10
  bool present_ = false;
  bool keep_set_aside_ = false;  // it may share its clusters with a leftover
  bool set_aside_ = false;
  DosHandle file_;
  bool owned_ = false;  // the temporary file is this run's to remove
  // The target's folder, as long as folder_ says, then the program's own names.
  std::size_t folder_ = 0;
  char temporary_[FolderRoom + sizeof NamePattern]{};
  char aside_[FolderRoom + sizeof NamePattern]{};
  std::string_view bytes_;  // the new file's, as written
  Vector held_vector_{};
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

// Made before main, by the constructors start.S runs, as on the other platforms.
DosPlatform platform;

}  // namespace

Platform& system_platform() { return platform; }

}  // namespace korvanel
