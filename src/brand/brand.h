// SPDX-License-Identifier: ISC
#pragma once

#include "core/tool_platform.h"

namespace korvanel {

// One run of korvanel-brand on the arguments the platform gives; returns the exit status: 0
// when done, 1 when refused and 2 on a usage error, with the reason on standard error. The
// program file is put in place by the platform's replace, as korvanel's bulletin is.
int brand(ToolPlatform& tool);

}  // namespace korvanel
