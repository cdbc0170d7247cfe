// SPDX-License-Identifier: ISC
// Each platform's error table, as a table: the system's codes by number, by step.
#include "platform/dos/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <span>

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

// Every row of each table, written out here apart from the table, by the system's own numbers:
// a row removed, moved to another step or given another message fails, and so does a row added
// without its line here.
struct Listed {
  Cause cause;
  Step step;
  std::string_view message;
};

// The message a cause must read as at OP, by LISTED alone: the first line whose step applies,
// else the step's own default.
std::string_view listed_message(std::span<const Listed> listed, FileOp op, Cause cause) {
  for (const Listed& line : listed) {
    if (line.cause == cause && (line.step == Step::Any || line.step == step_of(op))) {
      return line.message;
    }
  }
  return message_for({}, op, cause);
}

void expect_every_row(std::span<const ErrorRow> rows, std::span<const Listed> listed) {
  // One operation of each kind of step.
  constexpr FileOp ops[] = {FileOp::CreateTemporary, FileOp::WriteTemporary, FileOp::MoveTemporary};
  for (const Listed& line : listed) {
    for (const FileOp op : ops) {
      EXPECT_EQ(message_for(rows, op, line.cause), listed_message(listed, op, line.cause))
          << "cause " << line.cause << " at op " << static_cast<int>(op);
    }
  }
  for (const ErrorRow& row : rows) {
    const bool found = std::any_of(listed.begin(), listed.end(), [&](const Listed& line) {
      return line.cause == row.cause && line.step == row.step && line.message == row.message;
    });
    EXPECT_TRUE(found) << "a row with no line here: cause " << row.cause;
  }
  EXPECT_EQ(rows.size(), listed.size());
}

constexpr auto Any = Step::Any;
constexpr auto Open = Step::Open;

TEST(EveryRow, Posix) {
  const Listed listed[] = {
      {EACCES, Any, message::AccessError},
      {EPERM, Any, message::AccessError},
      {EISDIR, Any, message::AccessError},
      {ERANGE, Any, message::AccessError},
      {E2BIG, Any, message::AccessError},
      {EBUSY, Any, message::PermissionDenied},
      {ETXTBSY, Any, message::PermissionDenied},
      {EROFS, Any, message::PermissionDenied},
      {ENOENT, Open, message::PathNotFound},
      {ENOTDIR, Open, message::PathNotFound},
      {EMFILE, Open, message::TooManyFiles},
      {ENFILE, Open, message::TooManyFiles},
      {ENOMEM, Any, message::OutOfMemory},
      {ENOSPC, Any, message::DiskFull},
      {EDQUOT, Any, message::DiskFull},
      {EFBIG, Any, message::DiskFull},
      {EIO, Any, message::DeviceIoError},
      {ENXIO, Any, message::DeviceUnavailable},
      {ENODEV, Any, message::DeviceUnavailable},
#ifdef ENOMEDIUM
      {ENOMEDIUM, Any, message::DiskNotReady},
#endif
#ifdef EMEDIUMTYPE
      {EMEDIUMTYPE, Any, message::DiskMediaError},
#endif
  };
  expect_every_row(posix_error_rows(), listed);
}

TEST(EveryRow, Dos) {
  const Listed listed[] = {
      {0x05, Any, message::AccessError},
      {ReadBackDiffers, Any, message::DeviceFault},
      {0x13, Any, message::PermissionDenied},  // write-protected
      {0x20, Any, message::PermissionDenied},
      {0x21, Any, message::PermissionDenied},
      {WriteRefused, Any, message::PermissionDenied},
      {DirectoryFull, Any, message::TooManyFiles},
      {0x03, Open, message::PathNotFound},
      {0x02, Open, message::FileNotFound},
      {0x04, Open, message::TooManyFiles},
      {0x08, Any, message::OutOfMemory},
      {0x27, Any, message::DiskFull},
      {0x0F, Any, message::DeviceUnavailable},
      {0x14, Any, message::DeviceUnavailable},  // unknown unit
      {0x15, Any, message::DiskNotReady},
      {0x1A, Any, message::DiskMediaError},
      {0x22, Any, message::DiskMediaError},  // invalid disk change
      {0x1D, Any, message::DeviceFault},
      {0x16, Any, message::DeviceIoError},
      {0x17, Any, message::DeviceIoError},
      {0x18, Any, message::DeviceIoError},
      {0x19, Any, message::DeviceIoError},
      {0x1B, Any, message::DeviceIoError},
      {0x1C, Any, message::DeviceIoError},
      {0x1E, Any, message::DeviceIoError},
      {0x1F, Any, message::DeviceIoError},
  };
  expect_every_row(dos_error_rows(), listed);
}

TEST(EveryRow, Windows) {
  const Listed listed[] = {
      {5, Any, message::AccessError},        {32, Any, message::PermissionDenied},
      {33, Any, message::PermissionDenied},  {19, Any, message::PermissionDenied},
      {3, Open, message::PathNotFound},      {2, Open, message::FileNotFound},
      {4, Open, message::TooManyFiles},      {8, Any, message::OutOfMemory},
      {14, Any, message::OutOfMemory},       {112, Any, message::DiskFull},
      {39, Any, message::DiskFull},          {21, Any, message::DiskNotReady},
      {26, Any, message::DiskMediaError},    {1785, Any, message::DiskMediaError},
      {29, Any, message::DeviceFault},       {20, Any, message::DeviceUnavailable},
      {15, Any, message::DeviceUnavailable}, {55, Any, message::DeviceUnavailable},
      {23, Any, message::DeviceIoError},     {27, Any, message::DeviceIoError},
      {30, Any, message::DeviceIoError},     {31, Any, message::DeviceIoError},
      {1117, Any, message::DeviceIoError},
  };
  expect_every_row(windows_error_rows(), listed);
}

}  // namespace
}  // namespace korvanel
