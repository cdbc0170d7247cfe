// SPDX-License-Identifier: ISC
// main's argc and argv, as a C runtime makes them: the command tail DOS keeps at 80h of the
// program's segment (its length, then the text up to a CR), split at blanks and tabs, and where a
// program takes them so, with double quotes holding a word's blanks. argv[0] is empty: DOS 2.x
// does not tell a program its name. Each program's platform defines the start-up code's
// korvanel_dos_arguments, which splits the tail by the one rule the program reads its words by.
#pragma once

#include <cstddef>

namespace korvanel::dos {

inline constexpr std::size_t TailLength = 127;  // the most DOS keeps

}  // namespace korvanel::dos

// In runtime.cpp: argv[0], the tail's words (at most 64) and the null after them, which the
// start-up code hands main; and the words' text (argv[0]'s end, the tail's, the last end). Both
// are written before they are read, so the start-up code need not clear them.
extern "C" {
extern char* korvanel_dos_argv[66];
extern char korvanel_dos_words[1 + korvanel::dos::TailLength + 1];
int korvanel_dos_arguments();
}

namespace korvanel::dos {

// Splits the tail into korvanel_dos_argv and gives argc: a run without arguments pays only for
// the call. Folded into each program's one call, so that KORVANEL.COM carries no quotes rule.
[[gnu::always_inline]] inline int split_command_tail(bool quotes) {
  char* const words = korvanel_dos_words;
  char** const argv = korvanel_dos_argv;
  std::size_t tail = 0x80;
  asm("" : "+r"(tail));  // a constant address would read to the compiler as null's neighbour
  const auto* text = reinterpret_cast<const char*>(tail);
  const char* const end =
      text + 1 +
      (static_cast<unsigned char>(*text) < TailLength ? static_cast<unsigned char>(*text)
                                                      : TailLength);
  char* out = words;
  char** word = argv;
  *word++ = out;
  *out++ = '\0';
  bool in_word = false, quoted = false;
  for (const char* at = text + 1; at != end && *at != '\r'; ++at) {
    const char c = *at;
    const bool quote = quotes && c == '"';
    if (quote) {
      quoted = !quoted;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) *out++ = '\0';
      in_word = false;
      continue;
    }
    if (!in_word) *word++ = out;
    in_word = true;
    if (!quote) *out++ = c;
  }
  *out = '\0';
  *word = nullptr;
  return static_cast<int>(word - argv);
}

}  // namespace korvanel::dos
