// SPDX-License-Identifier: ISC
// Both programs' command lines, as words split at zero bytes: korvanel answers the first
// question among its words and ignores the rest; korvanel-brand, over the fake platform, ends
// with 0, 1 or 2, answers a question before "--" whatever else is wrong, refuses a word that
// looks like an option and is none, says each refusal in whole lines, and reads nothing on a
// usage error or a question.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "brand/brand.h"
#include "core/command_line.h"
#include "fake_tool_platform.h"
#include "fuzz_input.h"

namespace {

using namespace korvanel;

void check(bool holds) {
  if (!holds) std::abort();
}

// The questions' words, a second time: on this build's system each is taken as it stands.
Question expected_question(std::string_view word) {
  for (const std::string_view usage : {"--help", "-h", "-?", "/?", "/h"}) {
    if (word == usage) return Question::Usage;
  }
  return word == "--version" || word == "-V" ? Question::Version : Question::None;
}

void check_korvanel(const std::vector<const char*>& args) {
  Question expected = Question::None;
  for (const char* arg : args) {
    if ((expected = expected_question(arg)) != Question::None) break;
  }
  const Question asked = question_in(args);
  check(asked == expected);
  check(korvanel_answer(asked).empty() == (asked == Question::None));
}

bool read_anything(const fake::ToolPlatform& tool) {
  for (const std::string& call : tool.log.calls) {
    if (call.starts_with("read ")) return true;
  }
  return false;
}

// korvanel-brand's rules for its words before "--": a question is answered wherever it stands;
// else a word of an option's form ("--" and more, "-" and a letter) that is no option, where no
// -o takes it as OUT, is a usage error; and so is no word at all.
enum class Expected { Answer, UsageError, Either };

Expected expected_of(const std::vector<const char*>& args) {
  if (args.empty()) return Expected::UsageError;
  std::size_t end = 0;
  while (end < args.size() && std::string_view(args[end]) != "--") ++end;
  for (std::size_t i = 0; i < end; ++i) {
    if (expected_question(args[i]) != Question::None) return Expected::Answer;
  }
  for (std::size_t i = 0; i < end; ++i) {
    const std::string_view word = args[i];
    if (word == "-o") {
      ++i;
    } else if (const char second = static_cast<char>(word.size() < 2 ? 0 : word[1] | 0x20);
               word != "--show" && word.size() >= 2 && word[0] == '-' &&
               (word[1] == '-' || (second >= 'a' && second <= 'z'))) {
      return Expected::UsageError;
    }
  }
  return Expected::Either;
}

void check_brand(const std::vector<const char*>& args) {
  fake::ToolPlatform tool(args);
  const int status = brand(tool);
  check(status == 0 || status == 1 || status == 2);
  switch (expected_of(args)) {
    case Expected::Answer:
      check(status == 0 && !tool.printed.empty() && tool.complaint.empty());
      check(tool.log.calls.empty());
      break;
    case Expected::UsageError:
      check(status == 2);
      break;
    case Expected::Either:
      break;
  }
  check(tool.complaint.empty() || tool.complaint.ends_with('\n'));
  check((status == 0) || !tool.complaint.empty());
  if (status == 2) check(tool.log.calls.empty() && tool.printed.empty());
  if (!tool.printed.empty() && !read_anything(tool)) check(status == 0 && tool.log.calls.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  std::vector<std::string> words;
  while (!input.empty() && words.size() < 8) words.emplace_back(input.word());
  std::vector<const char*> args;
  for (const std::string& word : words) args.push_back(word.c_str());

  check_korvanel(args);
  check_brand(args);
  return 0;
}
