// SPDX-License-Identifier: ISC
// Whether the system's package manager installed a file as part of the korvanel package. Such
// a file is the package's: changed, it is no longer what the package says it installed, and the
// next upgrade puts it back as it was without a word.
#pragma once

namespace korvanel {

// True when PATH (resolved, if it exists) is one of the installed korvanel package's files. No
// package manager, or no such package installed, is false.
bool installed_by_package(const char* path);

}  // namespace korvanel
