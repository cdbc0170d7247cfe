// SPDX-License-Identifier: ISC
#include "core/command_line.h"

namespace korvanel {

namespace {

// The words people type for help, then those for the version; any other is no question.
constexpr const char* Words[] = {"--help", "-h", "-?", "/?", "/h", "--version", "-V"};
constexpr std::size_t FirstVersionWord = 5;
static_assert(std::string_view(Words[FirstVersionWord]) == "--version");

// Windows and DOS read a switch in either case, as their own commands do.
bool same_word(std::string_view typed, const char* word) {
#if defined(_WIN32) || defined(KORVANEL_SYSTEM_DOS)
  for (const char c : typed) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; };
    if (lower(c) != lower(*word++)) return false;
  }
  return *word == '\0';
#else
  return typed == word;
#endif
}

}  // namespace

Question question_of(std::string_view arg) {
  for (std::size_t i = 0; i < std::size(Words); ++i) {
    if (same_word(arg, Words[i])) return i < FirstVersionWord ? Question::Usage : Question::Version;
  }
  return Question::None;
}

Question question_in(std::span<const char* const> args) {
  for (const char* arg : args) {
    if (const Question question = question_of(arg); question != Question::None) return question;
  }
  return Question::None;
}

// The build gives the version (KORVANEL_VERSION) and, for DOS, KORVANEL_SYSTEM_DOS.

// The copyright, licence and warranty lines of --version, as GNU programs give them, in LINE ends.
// clang-format off
#define NOTICE(LINE)                                          \
  "Copyright the korvanel authors" LINE                       \
  "Licence ISC: free to use, change and share." LINE          \
  "There is NO WARRANTY, to the extent permitted by law." LINE
// clang-format on

const std::string_view VersionAnswer = " " KORVANEL_VERSION "\n" NOTICE("\n");

namespace {

// Each system's own words, and the line ends its console and editors show as lines. At most 79
// columns and one screen. The table of the questions is the same in every program's usage.
#define QUESTIONS(LINE)                                                \
  "  --help, -h, -?, /?, /h  show the usage, and do nothing else" LINE \
  "  --version, -V           show the version, and do nothing else" LINE
#if defined(KORVANEL_SYSTEM_DOS)
#define LINE "\r\n"
constexpr std::string_view Usage =
    "korvanel " KORVANEL_VERSION ": the Christmas countdown bulletin for a bulletin board" LINE
    "Usage: KORVANEL" LINE LINE
    "Replaces QUOTES.BBS in the current directory with the number of shopping days" LINE
    "left until Christmas, which the board shows its callers. Run it from the" LINE
    "board's nightly event, in its display directory (see NIGHTLY.BAT). It ignores" LINE
    "any other argument, and prints nothing when it has replaced the bulletin" LINE
    "(ERRORLEVEL 0). When it could not, it prints one line, with ERRORLEVEL 1:" LINE LINE
    "  Path/File access error in module KORVANEL at address 0C5A:0020" LINE LINE
    "README.TXT says what each such line means and what to do about it." LINE LINE QUESTIONS(
        LINE) "DOS takes each in either case: /H is /h." LINE;
#elif defined(_WIN32)
#define LINE "\r\n"
constexpr std::string_view Usage =
    "korvanel " KORVANEL_VERSION ": the Christmas countdown bulletin for a bulletin board" LINE
    "Usage: korvanel" LINE LINE
    "Replaces quotes.bbs in the current folder with the number of shopping days" LINE
    "left until Christmas, which the board shows its callers. Run it once a night," LINE
    "just after midnight, in the board's display folder (korvanel-task.xml does)." LINE
    "It ignores any other argument, and prints nothing when it has replaced the" LINE
    "bulletin (exit code 0). When it could not, it prints one line and exits with" LINE
    "1, which the Task Scheduler shows as the task's Last Run Result:" LINE LINE
    "  Path/File access error in module KORVANEL at address 0C5A:0020" LINE LINE
    "README.txt beside korvanel.exe says what each such line means and what to do." LINE LINE
        QUESTIONS(LINE) "Windows takes each in either case: /H is /h." LINE;
#else
#define LINE "\n"
constexpr std::string_view Usage =
    "korvanel " KORVANEL_VERSION ": the Christmas countdown bulletin for a bulletin board" LINE
    "Usage: korvanel" LINE LINE
    "Replaces quotes.bbs in the current directory with the number of shopping days" LINE
    "left until Christmas, which the board shows its callers. Run it once a night," LINE
    "just after midnight, in the board's display directory. It ignores any other" LINE
    "argument, and prints nothing when it has replaced the bulletin (exit status" LINE
    "0). When it could not, it prints one line and exits with status 1:" LINE LINE
    "  Path/File access error in module KORVANEL at address 0C5A:0020" LINE LINE
    "korvanel(1) says what each such line means and what to do about it." LINE LINE QUESTIONS(LINE);
#endif
constexpr std::string_view Version = "korvanel " KORVANEL_VERSION LINE NOTICE(LINE);
#undef LINE

}  // namespace

// The views refer to constants that last as long as the program, so a caller may keep them.
std::string_view korvanel_answer(Question question) {
  switch (question) {
    case Question::Usage:
      return Usage;
    case Question::Version:
      return Version;
    case Question::None:
      break;
  }
  // An empty view means that there is nothing to answer.
  return {};
}

}  // namespace korvanel
