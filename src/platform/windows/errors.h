// SPDX-License-Identifier: ISC
// What a failed Win32 call means to the sysop: the error code, for the operation that failed, to
// message.
#pragma once

#include <string_view>

#include "error_table.h"

namespace korvanel {

std::string_view windows_message(FileOp op, Cause cause);

}  // namespace korvanel
