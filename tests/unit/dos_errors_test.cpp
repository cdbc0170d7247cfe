// SPDX-License-Identifier: ISC
#include <gtest/gtest.h>

#include <ostream>

#include "core/messages.h"
#include "platform/dos/errors.h"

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

class DosMessage : public testing::TestWithParam<ErrorCase> {};

TEST_P(DosMessage, DependsOnCodeAndStep) {
  EXPECT_EQ(message_for(dos_error_rows(), GetParam().op, GetParam().cause), GetParam().expected);
}

// INT 21h's codes, and the critical errors INT 24h meets (13h and on), by step.
INSTANTIATE_TEST_SUITE_P(
    Rows, DosMessage,
    testing::Values(
        // Not found: only an open names the missing piece; a rename's is the delete's message.
        ErrorCase{FileOp::CreateTemporary, 0x02, message::FileNotFound},
        ErrorCase{FileOp::CreateTemporary, 0x03, message::PathNotFound},
        ErrorCase{FileOp::ReplaceBulletin, 0x03, message::FileNotFound},
        ErrorCase{FileOp::CreateTemporary, 0x04, message::TooManyFiles},
        ErrorCase{FileOp::ReplaceBulletin, 0x05, message::AccessError},
        ErrorCase{FileOp::InspectBulletin, 0x08, message::OutOfMemory},
        ErrorCase{FileOp::OpenDirectory, 0x0F, message::DeviceUnavailable},
        // Sharing and write protection read as a refusal at every step.
        ErrorCase{FileOp::CheckLocks, 0x20, message::PermissionDenied},
        ErrorCase{FileOp::WriteTemporary, 0x21, message::PermissionDenied},
        ErrorCase{FileOp::FlushTemporary, 0x13, message::PermissionDenied},
        // The hardware, wherever it fails.
        ErrorCase{FileOp::VerifyTemporary, 0x15, message::DiskNotReady},
        ErrorCase{FileOp::CreateTemporary, 0x1A, message::DiskMediaError},
        ErrorCase{FileOp::WriteTemporary, 0x1D, message::DeviceFault},
        ErrorCase{FileOp::ReplaceBulletin, 0x17, message::DeviceIoError},
        ErrorCase{FileOp::CloseTemporary, 0x1F, message::DeviceIoError},
        ErrorCase{FileOp::OpenDirectory, 0x27, message::DiskFull},
        // The layer's own findings.
        ErrorCase{FileOp::InspectBulletin, HiddenOrSystemFile, message::FileNotFound},
        ErrorCase{FileOp::VerifyTemporary, ReadBackDiffers, message::DeviceFault},
        ErrorCase{FileOp::VerifyTemporary, ShortWrite, message::DiskFull},
        ErrorCase{FileOp::CreateTemporary, WriteRefused, message::PermissionDenied},
        ErrorCase{FileOp::CreateTemporary, DirectoryFull, message::TooManyFiles},
        ErrorCase{FileOp::ReplaceBulletin, DirectoryFull, message::TooManyFiles},
        // What no row lists falls to the step's own default.
        ErrorCase{FileOp::CreateTemporary, 0x50, message::TooManyFiles},
        ErrorCase{FileOp::CloseTemporary, 0x06, message::AccessError}));

}  // namespace
}  // namespace korvanel
