// SPDX-License-Identifier: ISC
// Replacing the bulletin: one sequence for every platform, over the platform's primitives.
#pragma once

#include <optional>
#include <string_view>

#include "core/platform.h"

namespace korvanel {

// Refuses a bulletin the run may not replace, before anything is written: the platform's
// inspection, with the report's message.
std::optional<RunFailure> check_bulletin(Platform& sys, const char* name);

// Puts `bytes` in place of the bulletin `name`. On a failure at any step but the directory's
// flush, the old bulletin is as it was; after any failure no temporary file is left.
std::optional<RunFailure> replace_bulletin(Platform& sys, const char* name, std::string_view bytes);

}  // namespace korvanel
