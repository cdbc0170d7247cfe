// SPDX-License-Identifier: ISC
#pragma once

#include "core/run_platform.h"

namespace korvanel {

// One whole run; returns the exit status: 0 when the bulletin was replaced, 1 when it was not.
int run(RunPlatform& platform);

}  // namespace korvanel
