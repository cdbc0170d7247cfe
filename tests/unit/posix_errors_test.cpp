// SPDX-License-Identifier: ISC
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>

#include "core/messages.h"
#include "platform/posix/errors.h"

namespace korvanel {
namespace {

struct ErrorCase {
  FileOp op;
  int cause;
  std::string_view expected;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << "op " << static_cast<int>(c.op) << ", cause " << c.cause << ": " << c.expected;
}

class PosixMessage : public testing::TestWithParam<ErrorCase> {};

TEST_P(PosixMessage, DependsOnCauseAndStep) {
  EXPECT_EQ(message_for(posix_error_rows(), GetParam().op, GetParam().cause), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PosixMessage,
    testing::Values(
        // A missing directory is only "Path not found" where a file is opened or created.
        ErrorCase{FileOp::CreateTemporary, ENOENT, message::PathNotFound},
        ErrorCase{FileOp::InspectBulletin, ENOTDIR, message::PathNotFound},
        ErrorCase{FileOp::ReplaceBulletin, ENOENT, message::FileNotFound},
        // The same cause reads the same at every step.
        ErrorCase{FileOp::FlushTemporary, ENOSPC, message::DiskFull},
        ErrorCase{FileOp::WriteTemporary, EFBIG, message::DiskFull},
        ErrorCase{FileOp::ReplaceBulletin, EROFS, message::PermissionDenied},
        ErrorCase{FileOp::FlushDirectory, EIO, message::DeviceIoError},
        ErrorCase{FileOp::OpenBulletin, ENOMEDIUM, message::DiskNotReady},
        // What no row lists falls to the step's own default.
        ErrorCase{FileOp::OpenBulletin, ELOOP, message::TooManyFiles},
        ErrorCase{FileOp::CloseTemporary, EINTR, message::AccessError},
        ErrorCase{FileOp::ReplaceBulletin, EXDEV, message::FileNotFound},
        ErrorCase{FileOp::WriteTemporary, EMFILE, message::AccessError}));

}  // namespace
}  // namespace korvanel
