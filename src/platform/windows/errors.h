// SPDX-License-Identifier: ISC
// What a failed Win32 call means to the sysop: the error code, for the operation that failed, to
// message.
#pragma once

#include <span>

#include "core/error_table.h"

namespace korvanel {

// The table the core reads a failure's message from (error_table.h).
std::span<const ErrorRow> windows_error_rows();

}  // namespace korvanel
