// SPDX-License-Identifier: ISC
// What a failed POSIX call means to the sysop: errno, for the operation that failed, to message.
#pragma once

#include <string_view>

#include "error_table.h"

namespace korvanel {

std::string_view posix_message(FileOp op, Cause cause);

}  // namespace korvanel
