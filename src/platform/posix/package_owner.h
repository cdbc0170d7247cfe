// SPDX-License-Identifier: ISC
// Whether the system's package manager installed a file as part of the korvanel package. Such
// a file is the package's: changed, it is no longer what the package says it installed, and the
// next upgrade puts it back as it was without a word.
#pragma once

#include <string_view>

namespace korvanel {

// Why PATH may not be branded, when it (resolved, if it exists) is one of the installed korvanel
// package's files; empty where it is not, or no such package is installed.
std::string_view package_refusal(const char* path);

}  // namespace korvanel
