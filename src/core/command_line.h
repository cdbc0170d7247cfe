// SPDX-License-Identifier: ISC
// The only arguments the programs read: a question about the program itself, answered on
// standard output in place of its work. korvanel ignores every other argument, so that a board's
// event line with words of its own still runs it.
#pragma once

#include <span>
#include <string_view>

namespace korvanel {

enum class Question : unsigned char { None, Usage, Version };

// What ARG asks: --help, -h, -?, /? or /h the usage, --version or -V the version. Windows and
// DOS take each in either case, as their own commands do.
Question question_of(std::string_view arg);

// The first question among ARGS, None when they ask none.
Question question_in(std::span<const char* const> args);

// What follows a program's name in its answer to --version, in lines ended by "\n": the
// release being built (project(VERSION), "1.0.0"), then the copyright, the licence and that
// there is no warranty.
extern const std::string_view VersionAnswer;

// korvanel's answer to QUESTION, in this system's words and line ends; empty for None.
std::string_view korvanel_answer(Question question);

}  // namespace korvanel
