// SPDX-License-Identifier: ISC
// KVBRAND.COM's platform on DOS 2.10 and later, through INT 21h: its command line, its files and
// the program's inspection, over the replace's steps.
#include "core/tool_platform.h"

#include <cstdint>

#include "command_tail.h"
#include "core/fixed_text.h"
#include "dos_calls.h"
#include "dos_handle.h"
#include "dos_numbers.h"
#include "errors.h"
#include "replace_steps.h"
#include "standard_streams.h"

namespace korvanel {

namespace {

using namespace dos;  // its calls (dos_calls.h) and numbers (dos_numbers.h)

// The program's path, outside the tool's object, whose vtable pointer could put it in the file's
// data.
FixedText<160> beside;

// KORVANEL.COM is at most 16 KB (its link makes sure); the segment holds the tool, this and its
// stack.
char image[16 * 1024 + 1];

// The system's words for the causes a sysop may meet, short: KVBRAND has no room for more.
constexpr Words<Cause> DosWords[] = {
    {dos::FileNotFound, "file not found"},
    {dos::PathNotFound, "path not found"},
    {dos::TooManyOpenFiles, "too many open files"},
    {dos::AccessDenied, "access denied"},
    {dos::WriteProtected, "the disk is write-protected"},
    {dos::DriveNotReady, "the drive is not ready"},
    {dos::DiskFull, "the disk is full"},
    {dos::SharingViolation, "another program holds it"},
    {dos::LockViolation, "another program holds it"},
    {ReadBackDiffers, "it reads back otherwise than written"},
    {DirectoryFull, "the directory is full"},
    {WriteRefused, "the drive takes no new file"},
};

ReadTrouble failed(const char* what, const Registers& r) { return {what, dos::take_error(r)}; }

// What DOS keeps at OFFSET of the program's segment (the PSP, below the image). Passed through
// an asm, since a constant address would read to the compiler as a null pointer's neighbour.
template <typename T>
const T* in_psp(std::uint32_t offset) {
  asm("" : "+r"(offset));
  return reinterpret_cast<const T*>(offset);
}

// A byte of the environment, a segment of its own.
char environment_byte(std::uint16_t segment, std::uint16_t offset) {
  char byte;
  asm volatile("pushw %%fs\n\tmov %1, %%fs\n\tmovb %%fs:(%2), %0\n\tpopw %%fs"
               : "=q"(byte)
               : "r"(segment), "r"(static_cast<std::uint32_t>(offset)));
  return byte;
}

// DOS ends a line with CR LF; the tool's texts end theirs with LF alone.
void write_text(std::uint16_t handle, std::string_view text) {
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
    if (!dos::write_all(handle, {text.data(), end}) || !dos::write_all(handle, "\r\n")) return;
    text.remove_prefix(end + 1);
  }
  dos::write_all(handle, text);
}

class DosToolPlatform final : public ToolPlatform {
 public:
  DosToolPlatform() : ToolPlatform(steps_) {}

  // The words of the command tail, with quotes (korvanel_dos_arguments, below): DOS says nothing
  // of a tail cut short.
  std::optional<std::span<const char* const>> arguments() override { return arguments_; }
  void take_arguments(int argc, char** argv) { arguments_ = {argv + 1, argv + argc}; }

  std::string_view tool_name() override { return "KVBRAND"; }

  // DOS 3.0 and later put the program's own path after the environment's strings.
  const char* program_beside() override {
    beside.clear();
    if (steps_.version() >= 300) {
      const std::uint16_t segment = *in_psp<std::uint16_t>(0x2C);
      std::uint16_t at = 0;
      while (environment_byte(segment, at) || environment_byte(segment, at + 1)) ++at;
      at += 4;  // the two NULs, then the count of strings that follow
      char path[128 + 1];
      std::uint16_t length = 0;
      while (length + 1u < sizeof path && (path[length] = environment_byte(segment, at + length))) {
        ++length;
      }
      path[length] = '\0';
      // Its folder, with the backslash (or the drive's colon).
      beside.append({path, folder_length(path)});
    }
    beside.append("KORVANEL.COM").append(std::string_view("", 1));
    return beside.view().data();
  }

  // No package manager installs korvanel on DOS: its zip is unpacked by hand.
  PackageAnswer package_answer(const char*) override { return {}; }

  // DOS has no lock but SHARE's, which DOSBox lacks: nodes brand one at a time by hand.
  const char* wait_turn(const char*) override { return nullptr; }

  // Into the fixed room: DOS gives the tool no more than its segment.
  Trouble read(const char* path, std::span<char>& image) override {
    const std::span<char> room = ::korvanel::image;
    std::size_t size = 0;
    // Its kind before it is opened, and a device's by its handle before anything is read: CON
    // would wait for the keyboard.
    Registers look{.ax = 0x4300, .dx = offset_of(path)};
    if (int21(look)) return failed("cannot look at it", look);
    if (look.cx & (dos::Directory | dos::Volume)) return ReadTrouble{NotRegularFile};
    Registers open{.ax = 0x3D00, .dx = offset_of(path)};
    if (int21(open)) return failed("cannot open it", open);
    DosHandle file(open.ax);
    Registers kind{.ax = 0x4400, .bx = file.get()};
    Trouble result;
    if (!int21(kind) && (kind.dx & 0x80)) result = ReadTrouble{NotRegularFile};
    while (!result) {
      Registers r{.ax = 0x3F00,
                  .bx = file.get(),
                  .cx = static_cast<std::uint16_t>(room.size() - size),
                  .dx = offset_of(room.data() + size)};
      if (int21(r)) {
        result = failed("cannot read it", r);
        break;
      }
      if (r.ax == 0) break;
      size += r.ax;
      if (size == room.size())
        result = ReadTrouble{"is too large for KVBRAND: brand it on Linux or Windows"};
    }
    file.close();
    image = room.first(size);
    return result;
  }

  // A program file: regular, and with no attribute a new file would not have; a device (CON,
  // NUL) is told by its handle, which nothing is read or written through.
  std::optional<Fault> inspect_program(const char* name) override {
    Registers r{.ax = 0x4300, .dx = offset_of(name)};
    if (int21(r)) {
      if (r.ax == dos::FileNotFound) return std::nullopt;  // a new program
      return Fault{FileOp::InspectFile, dos::take_error(r)};
    }
    steps_.note_present(true);
    if (r.cx & (dos::Directory | dos::Volume)) return Fault{FileOp::InspectFile, NotPlainFile};
    if (r.cx & dos::ReadOnly) return Fault{FileOp::InspectFile, ReadOnlyFile};
    if (r.cx & (dos::Hidden | dos::System)) return Fault{FileOp::InspectFile, HiddenOrSystemFile};
    Registers open{.ax = 0x3D00, .dx = offset_of(name)};
    if (int21(open)) return Fault{FileOp::InspectFile, dos::take_error(open)};
    DosHandle file(open.ax);
    Registers kind{.ax = 0x4400, .bx = file.get()};
    const bool device = !int21(kind) && (kind.dx & 0x80);
    if (const auto cause = file.close()) return Fault{FileOp::InspectFile, *cause};
    if (device) return Fault{FileOp::InspectFile, NotPlainFile};
    return std::nullopt;
  }

  std::string_view cause_text(Cause cause) override {
    if (const char* const words = words_for(DosWords, cause)) return words;
    return cause >= dos::CriticalBase && cause <= dos::GeneralFailure ? "a disk error"
                                                                      : "DOS error";
  }

  void print(std::string_view text) override { write_text(dos::StandardOutput, text); }
  void complain(std::string_view text) override { write_text(dos::StandardError, text); }

 private:
  DosReplaceSteps steps_;
  std::span<const char* const> arguments_;
};

// Made before main, by the constructors start.S runs: the critical-error handler is in place
// before any file is touched.
DosToolPlatform tool;

}  // namespace

ToolPlatform& system_tool_platform(int argc, char** argv) {
  tool.take_arguments(argc, argv);
  return tool;
}

}  // namespace korvanel

// main's arguments for the start-up code, split at blanks, with double quotes holding a value's
// blanks: a board's name has them.
extern "C" int korvanel_dos_arguments() { return korvanel::dos::split_command_tail(true); }
