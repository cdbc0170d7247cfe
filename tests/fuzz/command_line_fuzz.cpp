// SPDX-License-Identifier: ISC
// Both programs' command lines, as words split at zero bytes: korvanel answers the first
// question among its words and ignores the rest; korvanel-brand, over the fake platform, ends
// with 0, 1 or 2, says each refusal in whole lines, and reads nothing on a usage error or a
// question.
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

void check_brand(const std::vector<const char*>& args) {
  fake::ToolPlatform tool(args);
  const int status = brand(tool);
  check(status == 0 || status == 1 || status == 2);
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
