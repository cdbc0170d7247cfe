// SPDX-License-Identifier: ISC
// Whether the system's package manager installed a file as part of the korvanel package. Such
// a file is the package's: changed, it is no longer what the package says it installed, and the
// next upgrade puts it back as it was without a word.
#pragma once

#include "core/tool_platform.h"  // PackageAnswer

namespace korvanel {

// The answer for PATH, which is the package's when it is the same file as one the package
// installed, however either is reached (links, bind mounts, "..", another name), or, where
// that file is missing, the same name in the same folder. The words are the package manager's
// platform's alone, so the DOS tool carries none.
PackageAnswer package_answer(const char* path);

}  // namespace korvanel
