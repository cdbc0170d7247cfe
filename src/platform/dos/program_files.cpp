// SPDX-License-Identifier: ISC
// KVBRAND.COM's files on DOS 2.10 and later, through INT 21h, and its command line.
#include "brand/program_files.h"

#include <algorithm>
#include <cstdint>

#include "brand/brand.h"
#include "dos_calls.h"

namespace korvanel {

namespace {

using dos::int21;
using dos::offset_of;
using dos::Registers;

constexpr std::uint16_t ReadOnly = 0x01, NoSuchFile = 0x02;
constexpr std::uint16_t StandardOutput = 1, StandardError = 2;
// Where the new program is written before DOS 3.0, which makes no unique names.
constexpr char WritingName[] = "KVBRAND.NEW";

// KORVANEL.COM is some 10 KB; the segment holds the tool, this and its stack.
char image[32 * 1024];

TroubleText failed(std::string_view what, const Registers& r) {
  switch (r.ax) {
    case 0x02:
      return trouble(what, "file not found");
    case 0x03:
      return trouble(what, "path not found");
    case 0x04:
      return trouble(what, "too many open files");
    case 0x05:
      return trouble(what, "access denied");
    default:
      return trouble(what, "DOS error");
  }
}

std::uint16_t version() {
  Registers r{.ax = 0x3000};
  int21(r);
  return static_cast<std::uint16_t>((r.ax & 0xFF) * 100 + (r.ax >> 8));
}

// The folder part of PATH with its backslash (or drive's colon), empty for none.
std::string_view folder_of(std::string_view path) {
  const auto end = path.find_last_of("\\/:");
  return {path.data(), end == std::string_view::npos ? 0 : end + 1};
}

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

// Nothing slices a view here with substr, whose range check would need the C++ runtime.
void write_text(std::uint16_t handle, std::string_view text) {
  // DOS ends a line with CR LF.
  while (!text.empty()) {
    const auto line_end = text.find('\n');
    const std::string_view line(text.data(), std::min(line_end, text.size()));
    Registers r{.ax = 0x4000,
                .bx = handle,
                .cx = static_cast<std::uint16_t>(line.size()),
                .dx = offset_of(line.data())};
    if (!line.empty() && int21(r)) return;
    if (line_end == std::string_view::npos) return;
    Registers crlf{.ax = 0x4000, .bx = handle, .cx = 2, .dx = offset_of("\r\n")};
    if (int21(crlf)) return;
    text.remove_prefix(line_end + 1);
  }
}

// Whether the closed file PATH holds BYTES and nothing more. A hardware error answered with
// Ignore lets a failed write pass as done: only the bytes read back prove the new program whole.
bool reads_back(const char* path, std::string_view bytes) {
  Registers open{.ax = 0x3D00, .dx = offset_of(path)};
  if (int21(open)) return false;
  bool same = true;
  char chunk[512];
  for (;;) {
    Registers r{.ax = 0x3F00, .bx = open.ax, .cx = sizeof chunk, .dx = offset_of(chunk)};
    if (int21(r) || r.ax > bytes.size() ||
        std::string_view(chunk, r.ax) != std::string_view(bytes.data(), r.ax)) {
      same = false;
      break;
    }
    if (r.ax == 0) break;
    bytes.remove_prefix(r.ax);
  }
  Registers close{.ax = 0x3E00, .bx = open.ax};
  int21(close);
  return same && bytes.empty();
}

class DosProgramFiles final : public ProgramFiles {
 public:
  std::string_view tool_name() override { return "KVBRAND"; }

  // DOS 3.0 and later put the program's own path after the environment's strings.
  const char* program_beside() override {
    beside_.clear();
    if (version() >= 300) {
      const std::uint16_t segment = *in_psp<std::uint16_t>(0x2C);
      std::uint16_t at = 0;
      while (environment_byte(segment, at) || environment_byte(segment, at + 1)) ++at;
      at += 4;  // the two NULs, then the count of strings that follow
      char path[128];
      std::uint16_t length = 0;
      while (length < sizeof path && (path[length] = environment_byte(segment, at + length))) {
        ++length;
      }
      beside_.append(folder_of({path, length}));
    }
    beside_.append("KORVANEL.COM").append(std::string_view("", 1));
    return beside_.view().data();
  }

  std::span<char> image_room() override { return image; }

  Trouble read(const char* path, std::span<char> room, std::size_t& size) override {
    Registers open{.ax = 0x3D00, .dx = offset_of(path)};
    if (int21(open)) return failed("cannot open it", open);
    Trouble result;
    for (;;) {
      Registers r{.ax = 0x3F00,
                  .bx = open.ax,
                  .cx = static_cast<std::uint16_t>(room.size() - size),
                  .dx = offset_of(room.data() + size)};
      if (int21(r)) {
        result = failed("cannot read it", r);
        break;
      }
      if (r.ax == 0) break;
      size += r.ax;
      if (size == room.size()) {
        result = trouble("is too large for KVBRAND: brand it on Linux or Windows");
        break;
      }
    }
    Registers close{.ax = 0x3E00, .bx = open.ax};
    int21(close);
    return result;
  }

  // DOS cannot rename over a file: the new program is written whole, committed and closed under
  // a name of its own, then the old one is deleted and the new one takes its name and
  // attributes. Only between the two does neither have the name.
  Trouble replace(const char* target, const char* model, std::string_view bytes) override {
    Registers model_attributes{.ax = 0x4300, .dx = offset_of(model)};
    if (int21(model_attributes)) return failed("cannot look at the program", model_attributes);
    Registers target_attributes{.ax = 0x4300, .dx = offset_of(target)};
    const bool present = !int21(target_attributes);
    if (!present && target_attributes.ax != NoSuchFile) {
      return failed("cannot look at it", target_attributes);
    }
    if (present && (target_attributes.cx & ReadOnly)) return trouble("is read-only");

    const std::uint16_t dos = version();
    FixedText<160> temporary;
    temporary.append(folder_of(target));
    if (dos < 300) temporary.append(WritingName);
    temporary.append(std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 14));
    Registers create{.ax = static_cast<std::uint16_t>(dos >= 300 ? 0x5A00 : 0x3C00),
                     .dx = offset_of(temporary.view().data())};
    if (int21(create)) return failed("cannot create a new file beside it", create);
    const std::uint16_t file = create.ax;
    Trouble result;
    Registers write{.ax = 0x4000,
                    .bx = file,
                    .cx = static_cast<std::uint16_t>(bytes.size()),
                    .dx = offset_of(bytes.data())};
    if (int21(write)) {
      result = failed("cannot write the new file", write);
    } else if (write.ax != bytes.size()) {
      result = trouble("cannot write the new file", "disk full");
    } else if (Registers commit{.ax = 0x6800, .bx = file}; dos >= 330 && int21(commit)) {
      result = failed("cannot flush the new file", commit);
    }
    Registers close{.ax = 0x3E00, .bx = file};
    if (int21(close) && !result) result = failed("cannot close the new file", close);
    const char* const written = temporary.view().data();
    if (!result && !reads_back(written, bytes)) {
      result = trouble("the new file does not read back as written");
    }
    if (!result && present) {
      Registers remove{.ax = 0x4100, .dx = offset_of(target)};
      if (int21(remove)) result = failed("cannot delete it for the new one", remove);
    }
    if (result) {
      Registers remove{.ax = 0x4100, .dx = offset_of(written)};
      int21(remove);
      return result;
    }
    Registers rename{.ax = 0x5600, .dx = offset_of(written), .di = offset_of(target)};
    if (int21(rename)) {
      moved_.clear();
      moved_.append("the new program is whole as ").append(written);
      return trouble(moved_.view(), "rename it by hand");
    }
    Registers keep{.ax = 0x4301,
                   .cx = static_cast<std::uint16_t>(model_attributes.cx & 0x27),
                   .dx = offset_of(target)};
    int21(keep);  // the program is in place; its attributes are the lesser matter
    return std::nullopt;
  }

  void print(std::string_view text) override { write_text(StandardOutput, text); }
  void complain(std::string_view text) override { write_text(StandardError, text); }

 private:
  FixedText<160> beside_;
  FixedText<200> moved_;
};

// The command tail DOS keeps at 80h, split at blanks; double quotes hold a value with blanks.
struct CommandLine {
  char text[128];
  const char* words[64];
  std::size_t count = 0;

  CommandLine() {
    const char* const tail = in_psp<char>(0x80);
    const std::size_t length = static_cast<unsigned char>(tail[0]);
    std::size_t out = 0;
    bool quoted = false, in_word = false;
    for (std::size_t i = 1; i <= length && tail[i] != '\r' && out + 1 < sizeof text; ++i) {
      const char c = tail[i];
      if (c == '"') {
        quoted = !quoted;
        if (!in_word) words[count++] = text + out;
        in_word = true;
      } else if (!quoted && (c == ' ' || c == '\t')) {
        if (in_word) text[out++] = '\0';
        in_word = false;
      } else {
        if (!in_word) words[count++] = text + out;
        in_word = true;
        text[out++] = c;
      }
      if (count == std::size(words)) break;
    }
    text[out] = '\0';
  }
};

}  // namespace

ProgramFiles& system_program_files() {
  static DosProgramFiles files;
  return files;
}

}  // namespace korvanel

int main() {
  static korvanel::CommandLine line;
  return korvanel::brand({line.words, line.count}, korvanel::system_program_files());
}
