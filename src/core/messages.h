// SPDX-License-Identifier: ISC
// The texts a failed run reports. Only the text is ever shown, never a number.
#pragma once

#include <string_view>

namespace korvanel::message {

inline constexpr std::string_view AccessError = "Path/File access error";
inline constexpr std::string_view PermissionDenied = "Permission denied";
inline constexpr std::string_view PathNotFound = "Path not found";
inline constexpr std::string_view FileNotFound = "File not found";
inline constexpr std::string_view TooManyFiles = "Too many files";
inline constexpr std::string_view DeviceUnavailable = "Device unavailable";
inline constexpr std::string_view OutOfMemory = "Out of memory";
inline constexpr std::string_view DiskFull = "Disk full";
inline constexpr std::string_view BadRecordNumber = "Bad record number";
inline constexpr std::string_view DiskNotReady = "Disk not ready";
inline constexpr std::string_view DiskMediaError = "Disk-media error";
inline constexpr std::string_view DeviceFault = "Device fault";
inline constexpr std::string_view DeviceIoError = "Device I/O error";

// Every text above: the report's buffer is sized by the longest (run_failure.cpp), so a new text
// joins this list too.
inline constexpr std::string_view Reported[] = {
    AccessError,       PermissionDenied, PathNotFound, FileNotFound,    TooManyFiles,
    DeviceUnavailable, OutOfMemory,      DiskFull,     BadRecordNumber, DiskNotReady,
    DiskMediaError,    DeviceFault,      DeviceIoError};

// Shown after a report, when someone sits at the console.
inline constexpr std::string_view KeyPrompt = "\r\nHit any key to return to system";

}  // namespace korvanel::message
