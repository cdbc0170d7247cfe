// SPDX-License-Identifier: ISC
// Each platform's error table, as a table: the system's codes by number, by step.
#include "platform/dos/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>

#include "core/messages.h"
#include "platform/posix/errors.h"
#include "platform/windows/errors.h"

namespace korvanel {
namespace {

struct ErrorCase {
  FileOp op;
  Cause cause;
  std::string_view expected;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << "op " << static_cast<int>(c.op) << ", cause " << c.cause << ": " << c.expected;
}

class PosixMessage : public testing::TestWithParam<ErrorCase> {};
class DosMessage : public testing::TestWithParam<ErrorCase> {};
class WindowsMessage : public testing::TestWithParam<ErrorCase> {};

TEST_P(PosixMessage, DependsOnCauseAndStep) {
  EXPECT_EQ(message_for(posix_error_rows(), GetParam().op, GetParam().cause), GetParam().expected);
}
TEST_P(DosMessage, DependsOnCauseAndStep) {
  EXPECT_EQ(message_for(dos_error_rows(), GetParam().op, GetParam().cause), GetParam().expected);
}
TEST_P(WindowsMessage, DependsOnCauseAndStep) {
  EXPECT_EQ(message_for(windows_error_rows(), GetParam().op, GetParam().cause),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PosixMessage,
    testing::Values(
        // A missing directory is only "Path not found" where a file is opened or created.
        ErrorCase{FileOp::CreateTemporary, ENOENT, message::PathNotFound},
        ErrorCase{FileOp::InspectFile, ENOTDIR, message::PathNotFound},
        ErrorCase{FileOp::MoveTemporary, ENOENT, message::FileNotFound},
        // The same cause reads the same at every step.
        ErrorCase{FileOp::FlushTemporary, ENOSPC, message::DiskFull},
        ErrorCase{FileOp::WriteTemporary, EFBIG, message::DiskFull},
        ErrorCase{FileOp::MoveTemporary, EROFS, message::PermissionDenied},
        ErrorCase{FileOp::FlushDirectory, EIO, message::DeviceIoError},
        ErrorCase{FileOp::CheckWritable, ENOMEDIUM, message::DiskNotReady},
        // What no row lists falls to the step's own default.
        ErrorCase{FileOp::CheckWritable, ELOOP, message::TooManyFiles},
        ErrorCase{FileOp::CloseTemporary, EINTR, message::AccessError},
        ErrorCase{FileOp::MoveTemporary, EXDEV, message::FileNotFound},
        ErrorCase{FileOp::WriteTemporary, EMFILE, message::AccessError}));

// INT 21h's codes, and the critical errors INT 24h meets (13h and on), by step.
INSTANTIATE_TEST_SUITE_P(
    Rows, DosMessage,
    testing::Values(
        // Not found: only an open names the missing piece; a rename's is the delete's message.
        ErrorCase{FileOp::CreateTemporary, 0x02, message::FileNotFound},
        ErrorCase{FileOp::CreateTemporary, 0x03, message::PathNotFound},
        ErrorCase{FileOp::MoveTemporary, 0x03, message::FileNotFound},
        ErrorCase{FileOp::CreateTemporary, 0x04, message::TooManyFiles},
        ErrorCase{FileOp::MoveTemporary, 0x05, message::AccessError},
        ErrorCase{FileOp::InspectFile, 0x08, message::OutOfMemory},
        ErrorCase{FileOp::PrepareDirectory, 0x0F, message::DeviceUnavailable},
        // Sharing and write protection read as a refusal at every step.
        ErrorCase{FileOp::CheckLocks, 0x20, message::PermissionDenied},
        ErrorCase{FileOp::WriteTemporary, 0x21, message::PermissionDenied},
        ErrorCase{FileOp::FlushTemporary, 0x13, message::PermissionDenied},
        // The hardware, wherever it fails.
        ErrorCase{FileOp::VerifyTemporary, 0x15, message::DiskNotReady},
        ErrorCase{FileOp::CreateTemporary, 0x1A, message::DiskMediaError},
        ErrorCase{FileOp::WriteTemporary, 0x1D, message::DeviceFault},
        ErrorCase{FileOp::MoveTemporary, 0x17, message::DeviceIoError},
        ErrorCase{FileOp::CloseTemporary, 0x1F, message::DeviceIoError},
        ErrorCase{FileOp::PrepareDirectory, 0x27, message::DiskFull},
        // The layer's own findings.
        ErrorCase{FileOp::InspectFile, HiddenOrSystemFile, message::FileNotFound},
        ErrorCase{FileOp::VerifyTemporary, ReadBackDiffers, message::DeviceFault},
        ErrorCase{FileOp::VerifyTemporary, ShortWrite, message::DiskFull},
        ErrorCase{FileOp::CreateTemporary, WriteRefused, message::PermissionDenied},
        ErrorCase{FileOp::CreateTemporary, DirectoryFull, message::TooManyFiles},
        ErrorCase{FileOp::MoveTemporary, DirectoryFull, message::TooManyFiles},
        // What no row lists falls to the step's own default.
        ErrorCase{FileOp::CreateTemporary, 0x50, message::TooManyFiles},
        ErrorCase{FileOp::CloseTemporary, 0x06, message::AccessError}));

// The system error codes, by number: Wine reaches only a few of them.
INSTANTIATE_TEST_SUITE_P(Rows, WindowsMessage,
                         testing::Values(
                             // Not found: only an open names the missing piece.
                             ErrorCase{FileOp::CreateTemporary, 2, message::FileNotFound},
                             ErrorCase{FileOp::CreateTemporary, 3, message::PathNotFound},
                             ErrorCase{FileOp::MoveTemporary, 3, message::FileNotFound},
                             ErrorCase{FileOp::CheckWritable, 4, message::TooManyFiles},
                             ErrorCase{FileOp::MoveTemporary, 5, message::AccessError},
                             // Sharing, locks and write protection read as a refusal at every step.
                             ErrorCase{FileOp::MoveTemporary, 32, message::PermissionDenied},
                             ErrorCase{FileOp::WriteTemporary, 33, message::PermissionDenied},
                             ErrorCase{FileOp::CreateTemporary, 19, message::PermissionDenied},
                             ErrorCase{FileOp::InspectFile, 8, message::OutOfMemory},
                             ErrorCase{FileOp::CreateTemporary, 14, message::OutOfMemory},
                             // A full disk, whichever way the system says it.
                             ErrorCase{FileOp::WriteTemporary, 112, message::DiskFull},
                             ErrorCase{FileOp::FlushTemporary, 39, message::DiskFull},
                             // The hardware, wherever it fails.
                             ErrorCase{FileOp::CheckWritable, 21, message::DiskNotReady},
                             ErrorCase{FileOp::CreateTemporary, 26, message::DiskMediaError},
                             ErrorCase{FileOp::WriteTemporary, 1785, message::DiskMediaError},
                             ErrorCase{FileOp::WriteTemporary, 29, message::DeviceFault},
                             ErrorCase{FileOp::InspectFile, 20, message::DeviceUnavailable},
                             ErrorCase{FileOp::CreateTemporary, 15, message::DeviceUnavailable},
                             ErrorCase{FileOp::MoveTemporary, 55, message::DeviceUnavailable},
                             ErrorCase{FileOp::FlushTemporary, 23, message::DeviceIoError},
                             ErrorCase{FileOp::FlushTemporary, 27, message::DeviceIoError},
                             ErrorCase{FileOp::CheckWritable, 30, message::DeviceIoError},
                             ErrorCase{FileOp::CloseTemporary, 31, message::DeviceIoError},
                             ErrorCase{FileOp::FlushDirectory, 1117, message::DeviceIoError},
                             // What no row lists falls to the step's own default.
                             ErrorCase{FileOp::CreateTemporary, 80, message::TooManyFiles},
                             ErrorCase{FileOp::CloseTemporary, 6, message::AccessError}));

}  // namespace
}  // namespace korvanel
