// What a failed POSIX call means to the sysop: errno, for the operation that failed, to message.
#pragma once

#include <string_view>

#include "run_failure.h"

namespace korvanel {

// Causes the kernel reports without an errno of their own.
inline constexpr int NotPlainFile = -1;  // a directory, FIFO, socket or device of that name
inline constexpr int ForeignLock = -2;   // another program holds the file under an exclusive lock
inline constexpr int ShortWrite = -3;    // the disk took fewer bytes than were written

std::string_view posix_message(FileOp op, int cause);

}  // namespace korvanel
