// SPDX-License-Identifier: ISC
// KORVANEL.COM's platform on DOS 2.10 and later: the run's clock, bulletin and console, over the
// replace's steps it shares with KVBRAND.COM.
#include "core/run_platform.h"

#include <cstdint>

#include "command_tail.h"
#include "dos_numbers.h"
#include "errors.h"
#include "replace_steps.h"
#include "standard_streams.h"

namespace korvanel {

namespace {

using namespace dos;  // its calls (dos_calls.h) and numbers (dos_numbers.h)

// DX of IOCTL 4400h: a character device (bit 7) that is the console's input (bit 0) or output
// (bit 1). The null device and files are not.
bool is_console(std::uint16_t handle, std::uint16_t which) {
  Registers r{.ax = 0x4400, .bx = handle};
  return !int21(r) && (r.dx & 0x80) && (r.dx & which);
}

// KORVANEL.COM's platform: the run's clock, bulletin and console, over the replace's steps.
class DosRunPlatform final : public RunPlatform {
 public:
  DosRunPlatform() : RunPlatform(dos_error_rows(), steps_) {}

  CivilDate local_date() override {
    Registers r{.ax = 0x2A00};
    int21(r);
    return {r.cx, static_cast<unsigned>(r.dx >> 8), static_cast<unsigned>(r.dx & 0xFF)};
  }

  std::optional<Fault> inspect_bulletin(const char* name) override {
    // DOS's own opens would let a read-only, hidden or system file be written (DOSBox's do), so
    // the attributes decide first.
    Registers r{.ax = 0x4300, .dx = offset_of(name)};
    if (int21(r)) {
      if (r.ax == FileNotFound) return std::nullopt;  // the replace creates it
      return Fault{FileOp::InspectFile, take_error(r)};
    }
    steps_.note_present(true);
    if (r.cx & (Directory | Volume)) return Fault{FileOp::InspectFile, NotPlainFile};
    if (r.cx & ReadOnly) return Fault{FileOp::InspectFile, AccessDenied};
    // Not the board's to replace: such a file is left exactly as it is.
    if (r.cx & (Hidden | System)) return Fault{FileOp::InspectFile, HiddenOrSystemFile};

    // Under SHARE (DOS 3.0 and later), reading while denying others the write fails when another
    // program has the file open to write. Before DOS 3.0 there is no sharing to ask about.
    if (steps_.version() < 300) return std::nullopt;
    Registers open{.ax = 0x3D20, .dx = offset_of(name)};
    if (int21(open)) {
      const Cause cause = take_error(open);
      // Set aside since the look by another node's run: there is none to replace now.
      if (cause == FileNotFound) {
        steps_.note_present(false);
        return std::nullopt;
      }
      const bool held = cause == SharingViolation || cause == LockViolation;
      return Fault{held ? FileOp::CheckLocks : FileOp::CheckWritable, cause};
    }
    if (const auto cause = DosHandle(open.ax).close()) return Fault{FileOp::CloseBulletin, *cause};
    return std::nullopt;
  }

  void write_output(std::string_view text) override { write_all(StandardOutput, text); }

  bool at_console() override {
    return is_console(StandardInput, 0x01) && is_console(StandardOutput, 0x02);
  }

  void wait_for_key(std::string_view prompt) override {
    // Ctrl-C and Ctrl-Break are keys like any other here: DOS hands them to the INT 23h handler,
    // which only notes them, so none ends the program early and none is left for COMMAND.COM.
    const Vector saved = get_vector(0x23);
    set_vector(0x23, own_handler(korvanel_dos_on_interruption));
    write_all(StandardOutput, prompt);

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
    write_all(StandardOutput, "\r\n");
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

  DosReplaceSteps steps_;
};

// Made before main, by the constructors start.S runs, as on the other platforms.
DosRunPlatform platform;

}  // namespace

RunPlatform& system_run_platform() { return platform; }

}  // namespace korvanel

// main's arguments for the start-up code, split at blanks alone: korvanel reads only its
// questions, and ignores every other word.
extern "C" int korvanel_dos_arguments() { return korvanel::dos::split_command_tail(false); }
