// SPDX-License-Identifier: ISC
// What a failed DOS call means to the sysop: the error code INT 21h returns, for the operation
// that failed, to message.
#pragma once

#include <span>

#include "core/error_table.h"

namespace korvanel {

// The temporary file reads back otherwise than it was written.
inline constexpr Cause ReadBackDiffers = FirstPlatformCause;
// The directory has no room for the temporary file's entry, or for the name it is renamed to.
inline constexpr Cause DirectoryFull = FirstPlatformCause - 1;
// The drive takes no new file where the directory has room: read-only, as a write-protected disk.
inline constexpr Cause WriteRefused = FirstPlatformCause - 2;

// The table the core reads a failure's message from (error_table.h).
std::span<const ErrorRow> dos_error_rows();

}  // namespace korvanel
