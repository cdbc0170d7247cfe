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

// The name a new bulletin takes once it has been read back whole, for the moment between the old
// bulletin's delete and its own rename: a file of this name only ever holds a whole bulletin. A
// run cut off in that moment leaves it; the next run puts its own bulletin in place and removes
// it. A branded program has a name of its own for that moment, in its own folder, so that
// neither is ever taken for the other.
constexpr char MomentName[] = "KORVANEL.TMP";
constexpr char ProgramMomentName[] = "KVBRAND.TMP";
// Where the bulletin is written before DOS 3.0, which cannot create a file only where none has
// its name: only this program uses it, and a run cut off while writing leaves it for the next
// run to write over.
constexpr char WritingName[] = "KORVANEL.NEW";
// Where it is written on DOS 3.0 and later: KV, six letters or digits drawn from the clock, .NEW.
// DOS's own unique names cannot be trusted (DOSBox gives the same ones after every start, and
// creates over a file that has one), so the program picks its own and passes over a taken one.
constexpr char WritingPattern[] = "KV??????.NEW";
constexpr int NameTries = 16;  // of about two thousand million names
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
    moment_ = ProgramMomentName;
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
    return std::nullopt;
  }

  void hold_interruptions() override {
    held_vector_ = get_vector(0x23);
    korvanel_dos_interrupted = 0;
    set_vector(0x23, own_handler(korvanel_dos_on_interruption));
  }

  Outcome create_temporary(const char* name) override {
    // Beside the target: its folder, then the program's own names.
    folder_ = 0;
    for (std::size_t i = 0; name[i] != '\0'; ++i) {
      if (name[i] == '\\' || name[i] == '/' || name[i] == ':') folder_ = i + 1;
    }
    if (folder_ > FolderRoom) return PathNotFound;
    std::memcpy(temporary_, name, folder_);
    std::memcpy(moment_name_, name, folder_);
    std::memcpy(moment_name_ + folder_, moment_, std::strlen(moment_) + 1);
    if (version_ < 300) {
      std::memcpy(temporary_ + folder_, WritingName, sizeof WritingName);
      if (const auto cause = clear_leftover(temporary_)) return cause;
      Registers r{.ax = 0x3C00, .cx = 0, .dx = offset_of(temporary_)};
      if (int21(r)) return create_refused(take_error(r));
      return opened(r.ax);
    }
    std::uint32_t state = clock_start();
    for (int tries = 0; tries < NameTries; ++tries) {
      state = pick_name(state);
      // Looked at first: 5Bh would take a directory of the name for a free one under DOSBox.
      Registers look{.ax = 0x4300, .dx = offset_of(temporary_)};
      if (!int21(look)) continue;
      if (const Cause cause = take_error(look); cause != FileNotFound) return cause;
      // Create new: refused where the name came to exist since the look.
      Registers r{.ax = 0x5B00, .cx = 0, .dx = offset_of(temporary_)};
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
    Registers open{.ax = 0x3D00, .dx = offset_of(temporary_)};
    if (int21(open)) return take_error(open);
    // Opened as the temporary file's own handle: should its close fail, remove_temporary closes
    // it again before the file is deleted.
    file_ = DosHandle(open.ax);
    const Outcome compared = compare_with(file_.get(), bytes);
    if (const auto cause = file_.close(); cause && !compared) return cause;
    return compared;
  }

  // DOS cannot rename over a file: the old bulletin is deleted, then the new one renamed. It takes
  // MomentName first, so that between the two it is whole on disk under a name the next run
  // knows; from the delete on it is no longer the run's to remove, even if the rename fails.
  Outcome move_temporary_over(const char* name) override {
    if (!present_) {
      // Nothing to delete: the new bulletin takes the name at once. A leftover from a run cut
      // off after its delete may be the only other whole bulletin, so it goes only after this
      // rename, and a failure to remove it is left to the next run.
      if (const auto cause = rename(temporary_, name)) return cause;
      owned_ = false;
      clear_leftover(moment_name_);
      return std::nullopt;
    }
    if (const auto cause = clear_leftover(moment_name_)) return cause;
    if (const auto cause = rename(temporary_, moment_name_)) return cause;
    std::memcpy(temporary_, moment_name_, std::strlen(moment_name_) + 1);
    if (const auto cause = remove_file(name); cause && *cause != FileNotFound) return cause;
    owned_ = false;
    return rename(moment_name_, name);
  }

  void remove_temporary() override {
    file_.close();
    if (!owned_) return;
    owned_ = false;
    remove_file(temporary_);
  }

  // A Ctrl-C or Ctrl-Break held during the replace ends the run now, as a failed one: the
  // bulletin is whole, old or new, and no temporary file is left.
  void release_interruptions() override {
    set_vector(0x23, held_vector_);
    if (!korvanel_dos_interrupted) return;
    Registers r{.ax = 0x4C01};
    int21(r);
  }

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

  // The time of day and the BIOS clock's ticks: runs a moment apart start from other names.
  static std::uint32_t clock_start() {
    Registers r{.ax = 0x2C00};
    int21(r);
    return (static_cast<std::uint32_t>(r.cx) << 16 | r.dx) ^ dos::bios_ticks();
  }

  // The next name of the pattern into temporary_, after the target's folder, from a linear
  // congruential step per letter.
  std::uint32_t pick_name(std::uint32_t state) {
    static constexpr char Alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::memcpy(temporary_ + folder_, WritingPattern, sizeof WritingPattern);
    for (char* letter = temporary_ + folder_ + 2; *letter == '?'; ++letter) {
      state = state * 1103515245u + 12345u;
      *letter = Alphabet[(state >> 16) % (sizeof Alphabet - 1)];
    }
    return state;
  }

  // DOS refuses a create whose name is free with "access denied" (DOSBox: "not found") both where
  // the directory has no room for the entry and where the drive takes no writes (DOSBox's
  // read-only host folder). Only the root directory of a FAT disk holds a fixed number of
  // entries, and it has no entry of its own, so DOS finds no attributes for it; any other
  // directory grows while the drive has a free cluster, which prepare_directory made sure of.
  static Cause create_refused(Cause cause) {
    if (cause != FileNotFound && cause != AccessDenied) return cause;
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

  // Only ever of a file this run has just read back: "not found" can only mean that the
  // directory had no free entry for the new name, which DOSBox's rename takes.
  static Outcome rename(const char* from, const char* to) {
    Registers r{.ax = 0x5600, .dx = offset_of(from), .di = offset_of(to)};
    if (!int21(r)) return std::nullopt;
    const Cause cause = take_error(r);
    return cause == FileNotFound ? DirectoryFull : cause;
  }

  // A file a cut-off run left under one of the program's own names: MomentName holds a whole
  // bulletin, which this run's own, read back whole, now takes the place of; WritingName holds
  // an unfinished one. A file of either name with an attribute this program never sets is not
  // its own, and is refused.
  static Outcome clear_leftover(const char* leftover) {
    Registers r{.ax = 0x4300, .dx = offset_of(leftover)};
    if (int21(r)) return r.ax == FileNotFound ? Outcome{} : Outcome{take_error(r)};
    if (r.cx & (ReadOnly | Hidden | System | Volume | Directory)) return AccessDenied;
    return remove_file(leftover);
  }

  // The replace's states (platform.h), in these members: no temporary (owned_ false, file_
  // closed), open temporary (owned_, file_ open), closed temporary (owned_ alone) and moved
  // (owned_ false again, from the old bulletin's delete on). present_ says which way the move
  // goes: an old bulletin to delete first, or none.
  std::uint16_t version_ = 0;  // major * 100 + minor: 210 for DOS 2.10
  bool present_ = false;       // an old bulletin is there to be deleted
  DosHandle file_;
  bool owned_ = false;  // the temporary file is this run's to remove
  // The target's folder, as long as folder_ says, then the program's own name.
  std::size_t folder_ = 0;
  char temporary_[FolderRoom + sizeof WritingPattern]{};
  const char* moment_ = MomentName;  // the bulletin's, or the program's
  char moment_name_[FolderRoom + sizeof MomentName]{};
  Vector held_vector_{};
};

// Made before main, by the constructors start.S runs, as on the other platforms.
DosPlatform platform;

}  // namespace

Platform& system_platform() { return platform; }

}  // namespace korvanel
