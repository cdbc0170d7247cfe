// SPDX-License-Identifier: ISC
#include "core/program_extent.h"

#include <cstdint>

// KVBRAND's check is its header's: none of this is built for DOS.
#ifndef KORVANEL_SYSTEM_DOS

namespace korvanel {

namespace {

bool starts_with(std::span<const char> image, const char* magic, unsigned length) {
  for (unsigned i = 0; i < length; ++i) {
    if (i >= image.size() || image[i] != magic[i]) return false;
  }
  return true;
}

// Every offset and size is read in 32 bits, which any program this tool takes fits in, and
// which KVBRAND's 16-bit code reckons in cheaply; a wider value reads as Past.
using Extent = std::uint32_t;
constexpr Extent Past = 0xFFFFFFFF;

// The little-endian field of WIDTH bytes at AT (every build of korvanel is little-endian), or
// Past where it is not in the image, or does not fit in 32 bits.
Extent field(std::span<const char> image, Extent at, unsigned width) {
  if (at > image.size() || width > image.size() - at) return Past;
  Extent value = 0;
  for (unsigned i = width; i-- > 0;) {
    const auto byte = static_cast<unsigned char>(image[at + i]);
    if (i >= 4) {
      if (byte != 0) return Past;
    } else {
      value = value << 8 | byte;
    }
  }
  return value;
}

// Whether COUNT entries of SIZE bytes from AT all lie in the image.
bool within(std::span<const char> image, Extent at, Extent count, Extent size) {
  if (at == Past || count == Past || size == Past) return false;
  const std::uint64_t end = at + static_cast<std::uint64_t>(count) * size;
  return end <= image.size();
}

// The ELF header, every segment's bytes in the file and the section table.
bool whole_elf(std::span<const char> image) {
  const bool wide = field(image, 4, 1) == 2;  // ELFCLASS64
  const unsigned word = wide ? 8 : 4;
  const Extent segments = field(image, wide ? 32 : 28, word);
  const Extent sections = field(image, wide ? 40 : 32, word);
  const Extent header_end = wide ? 64 : 52;
  const Extent segment_size = field(image, header_end - 10, 2);
  const Extent segment_count = field(image, header_end - 8, 2);
  if (!within(image, 0, 1, header_end) || !within(image, segments, segment_count, segment_size) ||
      !within(image, sections, field(image, header_end - 4, 2), field(image, header_end - 6, 2))) {
    return false;
  }
  for (Extent i = 0; i < segment_count; ++i) {
    const Extent entry = segments + i * segment_size;
    if (!within(image, field(image, entry + word, word), 1,
                field(image, entry + (wide ? 32 : 16), word))) {
      return false;
    }
  }
  return true;
}

// The COFF symbols and the string table after them, which holds its own size.
bool whole_symbols(std::span<const char> image, Extent symbols, Extent count) {
  if (symbols == 0) return true;  // none: a stripped program
  if (!within(image, symbols, count, 18)) return false;
  const Extent strings = symbols + count * 18;
  return within(image, strings, 1, field(image, strings, 4));
}

// The headers, every section's raw data, and the symbols where there are any.
bool whole_pe(std::span<const char> image) {
  const Extent pe = field(image, 0x3C, 4);
  if (!within(image, pe, 1, 24) || !starts_with(image.subspan(pe), "PE\0", 4)) return false;
  const Extent optional = pe + 24;
  const Extent table = optional + field(image, pe + 20, 2);
  const Extent section_count = field(image, pe + 6, 2);
  if (!within(image, 0, 1, field(image, optional + 60, 4)) ||
      !within(image, table, section_count, 40) ||
      !whole_symbols(image, field(image, pe + 12, 4), field(image, pe + 16, 4))) {
    return false;
  }
  for (Extent i = 0; i < section_count; ++i) {
    const Extent entry = table + i * 40;
    if (!within(image, field(image, entry + 20, 4), 1, field(image, entry + 16, 4))) return false;
  }
  return true;
}

}  // namespace

bool is_whole_program(std::span<const char> image) {
  if (starts_with(image,
                  "\x7F"
                  "ELF",
                  4)) {
    return whole_elf(image);
  }
  if (starts_with(image, "MZ", 2)) return whole_pe(image);
  return true;
}

}  // namespace korvanel

#endif
