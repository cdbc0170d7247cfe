// SPDX-License-Identifier: ISC
#pragma once

#include <span>

#include "core/platform.h"
#include "program_files.h"

namespace korvanel {

// One run of korvanel-brand on its arguments (without the program's name); returns the exit
// status: 0 when done, 1 when refused and 2 on a usage error, with the reason on standard error.
// The program file is put in place by the platform's replace, as korvanel's bulletin is.
int brand(std::span<const char* const> args, ProgramFiles& files, Platform& sys);

}  // namespace korvanel
