// SPDX-License-Identifier: ISC
// Whether the system's package manager installed a file as part of the korvanel package. Such
// a file is the package's: changed, it is no longer what the package says it installed, and the
// next upgrade puts it back as it was without a word.
#pragma once

#include <string_view>

namespace korvanel {

// What the package manager said of a file, in the words the tool says it with: why it may not
// be branded, or why the manager could not tell, and that the tool then brands it as any other
// file; empty where the file is not the package's, or no such package is installed.
struct PackageAnswer {
  std::string_view words;
  bool refused = false;
};

// The answer for PATH, which is the package's when it is the same file as one the package
// installed, however either is reached (links, bind mounts, "..", another name), or, where
// that file is missing, the same name in the same folder. The words are the package manager's
// platform's alone, so the DOS tool carries none.
PackageAnswer package_answer(const char* path);

}  // namespace korvanel
