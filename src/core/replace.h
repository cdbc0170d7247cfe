// SPDX-License-Identifier: ISC
// Replacing a file: one sequence for every platform, over the platform's steps, for the
// bulletin and for a branded program alike.
#pragma once

#include <optional>
#include <string_view>

#include "core/replace_steps.h"

namespace korvanel {

// Puts `bytes` in place of the file `name`, which the platform's inspection has passed. On a
// failure at any step but the directory's flush, the old file is as it was; after any failure no
// temporary file is left.
std::optional<Fault> replace_file(ReplaceSteps& steps, const char* name, std::string_view bytes);

}  // namespace korvanel
