// SPDX-License-Identifier: ISC
// The package manager's listing, cut into pieces as a pipe may give it: the lines handed on are
// the same, in the same order, however the pieces fall, and are those a plain split finds.
// The first bytes say where the pieces end; the listing is the rest.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/posix/listing_lines.h"

namespace {

// A short longest line, so that the fuzzer meets the limit often.
constexpr std::size_t Longest = 16;

std::vector<std::string> split(std::string_view listing) {
  std::vector<std::string> lines;
  for (std::size_t end; (end = listing.find('\n')) != std::string_view::npos;) {
    const std::string_view line = listing.substr(0, end);
    if (!line.empty() && line.size() <= Longest) lines.emplace_back(line);
    listing.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvanel::fuzz::Input input(data, size);
  const std::string_view cuts = input.take(input.byte() % 8);
  std::string_view listing = input.rest();

  std::vector<std::string> handed;
  korvanel::ListingLines<Longest> lines;
  const auto hand_on = [&](std::string_view line) {
    if (line.data()[line.size()] != '\0') std::abort();
    handed.emplace_back(line);
  };
  for (const char cut : cuts) {
    const std::size_t length = static_cast<unsigned char>(cut) % 32;
    lines.take(listing.substr(0, length), hand_on);
    listing.remove_prefix(std::min(length, listing.size()));
  }
  lines.take(listing, hand_on);
  if (handed != split(input.rest())) std::abort();
  return 0;
}
