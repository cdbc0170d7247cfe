// SPDX-License-Identifier: ISC
#include "core/program_extent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace korvanel {
namespace {

void put(std::string& image, std::size_t at, std::uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) image[at + i] = static_cast<char>(value >> (8 * i));
}

// An ELF program of the class WIDE (64-bit) or not: its header, a segment table of two entries
// over the first 1,000 bytes, then a section table of three, which ends the file.
std::string elf(bool wide) {
  const unsigned word = wide ? 8 : 4, header = wide ? 64 : 52, segment = wide ? 56 : 32;
  const unsigned section = wide ? 64 : 40;
  std::string image(1000 + 3 * section, '\0');
  image.replace(0, 4,
                "\x7F"
                "ELF");
  image[4] = wide ? 2 : 1;
  put(image, wide ? 32 : 28, header, word);  // the segments
  put(image, wide ? 40 : 32, 1000, word);    // the sections
  put(image, header - 10, segment, 2);
  put(image, header - 8, 2, 2);
  put(image, header - 6, section, 2);
  put(image, header - 4, 3, 2);
  for (unsigned i = 0; i < 2; ++i) {
    const unsigned entry = header + i * segment;
    put(image, entry + word, i * 500, word);          // its offset
    put(image, entry + (wide ? 32 : 16), 500, word);  // its size in the file
  }
  return image;
}

// A PE program: headers to 0x400, two sections of raw data, then 10 COFF symbols and their
// strings, 20 bytes with their size.
std::string pe() {
  std::string image(0x400 + 2 * 0x200 + 10 * 18 + 20, '\0');
  image.replace(0, 2, "MZ");
  put(image, 0x3C, 0x80, 4);
  image.replace(0x80, 4, std::string("PE\0\0", 4));
  put(image, 0x80 + 6, 2, 2);       // sections
  put(image, 0x80 + 12, 0x800, 4);  // the symbol table
  put(image, 0x80 + 16, 10, 4);
  put(image, 0x80 + 20, 0xF0, 2);        // the optional header's size
  put(image, 0x80 + 24 + 60, 0x400, 4);  // the headers' size
  put(image, 0x800 + 10 * 18, 20, 4);    // the strings' size
  for (unsigned i = 0; i < 2; ++i) {
    const unsigned entry = 0x80 + 24 + 0xF0 + i * 40;
    put(image, entry + 16, 0x200, 4);
    put(image, entry + 20, 0x400 + i * 0x200, 4);
  }
  return image;
}

// Each format's own headers say where it ends: a copy cut short anywhere before that is not
// whole, one with bytes after it is.
TEST(ProgramExtent, AProgramIsWholeWhereItsHeadersSayItEnds) {
  const std::string elf64 = elf(true), elf32 = elf(false), windows = pe();
  std::string far_segment = elf64;
  put(far_segment, 64 + 8, 1ULL << 32, 8);  // an offset past 4 GiB
  std::string far_section = windows;
  put(far_section, 0x80 + 24 + 0xF0 + 40 + 20, 0xFFFFFF00, 4);
  const struct {
    const char* what;
    std::string image;
    bool whole;
  } cases[] = {
      {"ELF64", elf64, true},
      {"ELF64, padded", elf64 + std::string(100, '\0'), true},
      {"ELF64 without its last byte", elf64.substr(0, elf64.size() - 1), false},
      {"ELF64 cut inside a segment", elf64.substr(0, 700), false},
      {"ELF64 cut inside its header", elf64.substr(0, 40), false},
      {"ELF64 with a segment past 4 GiB", far_segment, false},
      {"ELF32", elf32, true},
      {"ELF32 without its last byte", elf32.substr(0, elf32.size() - 1), false},
      {"ELF32 cut inside its segment table", elf32.substr(0, 60), false},
      {"PE", windows, true},
      {"PE, padded", windows + "padding", true},
      {"PE without its last byte", windows.substr(0, windows.size() - 1), false},
      {"PE cut inside its symbols", windows.substr(0, 0x800 + 20), false},
      {"PE cut inside its last section", windows.substr(0, 0x700), false},
      {"PE cut inside its headers", windows.substr(0, 0x100), false},
      {"PE with a section past its end", far_section, false},
      {"MZ alone", "MZ", false},
      {"a .COM, or anything else: its record tells", std::string(300, 'x'), true},
      {"an empty file", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_whole_program({c.image.data(), c.image.size()}), c.whole);
  }
}

}  // namespace
}  // namespace korvanel
