// SPDX-License-Identifier: ISC
// Each platform's error table, as a table: the system's codes by number, by step.
#include "platform/dos/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <ostream>
#include <span>
#include <string>
#include <vector>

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
  *os << "op " << static_cast<int>(c.op) << ", cause " << c.cause.code() << ": " << c.expected;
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
        // No handle left, whatever step wanted one (a dup, at the close).
        ErrorCase{FileOp::CloseTemporary, EMFILE, message::TooManyFiles},
        ErrorCase{FileOp::MoveTemporary, ENFILE, message::TooManyFiles},
        // What no row lists falls to the step's own default.
        ErrorCase{FileOp::CheckWritable, ELOOP, message::TooManyFiles},
        ErrorCase{FileOp::CloseTemporary, EINTR, message::AccessError},
        ErrorCase{FileOp::MoveTemporary, EXDEV, message::FileNotFound},
        ErrorCase{FileOp::WriteTemporary, EINVAL, message::AccessError}));

// INT 21h's codes, and the critical errors INT 24h meets (13h and on), by step.
INSTANTIATE_TEST_SUITE_P(
    Rows, DosMessage,
    testing::Values(
        // Not found: only an open names the missing piece; a rename's is the delete's message.
        ErrorCase{FileOp::CreateTemporary, 0x02, message::FileNotFound},
        ErrorCase{FileOp::CreateTemporary, 0x03, message::PathNotFound},
        ErrorCase{FileOp::MoveTemporary, 0x03, message::FileNotFound},
        ErrorCase{FileOp::CreateTemporary, 0x04, message::TooManyFiles},
        ErrorCase{FileOp::VerifyTemporary, 0x04, message::TooManyFiles},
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
                             ErrorCase{FileOp::CloseTemporary, 4, message::TooManyFiles},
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
// without its line here. Each has the name docs/failures.md gives its code by.
struct Listed {
  Cause cause;
  std::string_view name;
  Phase step;
  std::string_view message;
};

// The message a cause must read as at OP, by LISTED alone: the first line whose step applies,
// else the step's own default.
std::string_view listed_message(std::span<const Listed> listed, FileOp op, Cause cause) {
  for (const Listed& line : listed) {
    if (line.cause == cause && (line.step == Phase::Any || line.step == phase_of(op))) {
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
          << "cause " << line.cause.code() << " at op " << static_cast<int>(op);
    }
  }
  for (const ErrorRow& row : rows) {
    const bool found = std::any_of(listed.begin(), listed.end(), [&](const Listed& line) {
      return line.cause == row.cause && line.step == row.phase && line.message == row.message;
    });
    EXPECT_TRUE(found) << "a row with no line here: cause " << row.cause.code();
  }
  EXPECT_EQ(rows.size(), listed.size());
}

// The steps as the codes' tables of docs/failures.md name them, with one operation of each.
constexpr struct {
  std::string_view words;
  Phase step;
  FileOp op;
} DocumentedSteps[] = {
    {"any step", Phase::Any, FileOp::InspectFile},
    {"opening (0010 to 0050, 00A0)", Phase::Open, FileOp::CreateTemporary},
    {"writing (0040, 0060 to 0080, 00B0 to 00D0)", Phase::WriteOut, FileOp::FlushTemporary},
    {"the rename (0090)", Phase::Replace, FileOp::MoveTemporary},
};

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  const auto last = text.find_last_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

struct DocumentedRow {
  std::vector<std::string> codes;  // none: the "any other" line
  std::string at;
  std::string message;
};

// The codes' table in the section of docs/failures.md whose heading begins with HEADING: its
// rows under "| code | at | message |", each code as written between backquotes.
std::vector<DocumentedRow> documented_codes(std::string_view heading) {
  std::ifstream document(KORVANEL_FAILURES);
  std::vector<DocumentedRow> rows;
  bool in_section = false, in_table = false;
  for (std::string line; std::getline(document, line);) {
    if (line.starts_with("## ")) in_section = line.substr(3).starts_with(heading);
    if (!in_section) continue;
    if (line == "| code | at | message |") {
      in_table = true;
      continue;
    }
    if (!in_table || line.starts_with("| ---")) continue;
    if (!line.starts_with("| ")) {
      in_table = false;
      continue;
    }
    std::vector<std::string> cells;
    for (std::size_t at = 1, bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) {
      cells.push_back(trimmed(line.substr(at, bar - at)));
    }
    if (cells.size() != 3) {
      ADD_FAILURE() << "not a row of three cells: " << line;
      continue;
    }
    DocumentedRow row{{}, cells[1], cells[2]};
    for (std::size_t open = cells[0].find('`'); open != std::string::npos;) {
      const std::size_t close = cells[0].find('`', open + 1);
      row.codes.push_back(cells[0].substr(open + 1, close - open - 1));
      open = cells[0].find('`', close + 1);
    }
    if (row.codes.empty() && cells[0] != "any other") ADD_FAILURE() << "no codes: " << line;
    rows.push_back(row);
  }
  return rows;
}

// The document's codes' table of a platform against LISTED, line for line: each code at the
// step and with the message its row gives, every listed code there once, and the "any other"
// line of each kind of step the message that a code no row lists reads as there.
void expect_documented(std::string_view heading, std::span<const Listed> listed) {
  const std::vector<DocumentedRow> rows = documented_codes(heading);
  ASSERT_FALSE(rows.empty()) << "no codes' table under " << heading;
  std::vector<std::string_view> defaults;
  std::vector<std::string> seen;
  for (const DocumentedRow& row : rows) {
    const auto* const at = std::find_if(std::begin(DocumentedSteps), std::end(DocumentedSteps),
                                        [&](const auto& step) { return step.words == row.at; });
    ASSERT_NE(at, std::end(DocumentedSteps)) << "no such step: " << row.at;
    if (row.codes.empty()) {
      EXPECT_EQ(message_for({}, at->op, Cause{12345}), row.message) << row.at;
      defaults.push_back(at->words);
      continue;
    }
    for (const std::string& code : row.codes) {
      const auto line = std::find_if(listed.begin(), listed.end(),
                                     [&](const Listed& line) { return line.name == code; });
      if (line == listed.end()) {
        ADD_FAILURE() << heading << ": " << code << " is no row of the table";
        continue;
      }
      EXPECT_EQ(line->step, at->step) << heading << ": " << code;
      EXPECT_EQ(line->message, row.message) << heading << ": " << code;
      seen.push_back(code);
    }
  }
  for (const Listed& line : listed) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), line.name), 1)
        << heading << ": " << line.name << " documented other than once";
  }
  // Every kind of step but Any has its "any other" line, once.
  EXPECT_EQ(defaults.size(), std::size(DocumentedSteps) - 1) << heading;
  for (const auto& step : DocumentedSteps) {
    if (step.step == Phase::Any) continue;
    EXPECT_EQ(std::count(defaults.begin(), defaults.end(), step.words), 1)
        << heading << ": the \"any other\" line of " << step.words;
  }
}

constexpr auto Any = Phase::Any;
constexpr auto Open = Phase::Open;

// A POSIX code's line: its name is the code's own.
#define KORVANEL_CODE(code, step, message) \
  Listed { code, #code, step, message }

TEST(EveryRow, Posix) {
  const Listed listed[] = {
      KORVANEL_CODE(EACCES, Any, message::AccessError),
      KORVANEL_CODE(EPERM, Any, message::AccessError),
      KORVANEL_CODE(EISDIR, Any, message::AccessError),
      KORVANEL_CODE(ERANGE, Any, message::AccessError),
      KORVANEL_CODE(E2BIG, Any, message::AccessError),
      KORVANEL_CODE(EBUSY, Any, message::PermissionDenied),
      KORVANEL_CODE(ETXTBSY, Any, message::PermissionDenied),
      KORVANEL_CODE(EROFS, Any, message::PermissionDenied),
      KORVANEL_CODE(ENOENT, Open, message::PathNotFound),
      KORVANEL_CODE(ENOTDIR, Open, message::PathNotFound),
      KORVANEL_CODE(EMFILE, Any, message::TooManyFiles),
      KORVANEL_CODE(ENFILE, Any, message::TooManyFiles),
      KORVANEL_CODE(ENOMEM, Any, message::OutOfMemory),
      KORVANEL_CODE(ENOSPC, Any, message::DiskFull),
      KORVANEL_CODE(EDQUOT, Any, message::DiskFull),
      KORVANEL_CODE(EFBIG, Any, message::DiskFull),
      KORVANEL_CODE(EIO, Any, message::DeviceIoError),
      KORVANEL_CODE(ENXIO, Any, message::DeviceUnavailable),
      KORVANEL_CODE(ENODEV, Any, message::DeviceUnavailable),
      KORVANEL_CODE(ESTALE, Any, message::DeviceUnavailable),
      KORVANEL_CODE(ENOTCONN, Any, message::DeviceUnavailable),
      KORVANEL_CODE(ETIMEDOUT, Any, message::DeviceUnavailable),
      KORVANEL_CODE(ECONNREFUSED, Any, message::DeviceUnavailable),
      KORVANEL_CODE(ECONNRESET, Any, message::DeviceUnavailable),
      KORVANEL_CODE(ECONNABORTED, Any, message::DeviceUnavailable),
      KORVANEL_CODE(ENETDOWN, Any, message::DeviceUnavailable),
      KORVANEL_CODE(ENETUNREACH, Any, message::DeviceUnavailable),
      KORVANEL_CODE(EHOSTUNREACH, Any, message::DeviceUnavailable),
#ifdef EHOSTDOWN
      KORVANEL_CODE(EHOSTDOWN, Any, message::DeviceUnavailable),
#endif
#ifdef EREMOTEIO
      KORVANEL_CODE(EREMOTEIO, Any, message::DeviceIoError),
#endif
#ifdef ENOMEDIUM
      KORVANEL_CODE(ENOMEDIUM, Any, message::DiskNotReady),
#endif
#ifdef EMEDIUMTYPE
      KORVANEL_CODE(EMEDIUMTYPE, Any, message::DiskMediaError),
#endif
  };
  expect_every_row(posix_error_rows(), listed);
  expect_documented("Linux", listed);
}

TEST(EveryRow, Dos) {
  const Listed listed[] = {
      {0x05, "05h", Any, message::AccessError},
      {ReadBackDiffers, "read back otherwise", Any, message::DeviceFault},
      {0x13, "13h", Any, message::PermissionDenied},  // write-protected
      {0x20, "20h", Any, message::PermissionDenied},
      {0x21, "21h", Any, message::PermissionDenied},
      {WriteRefused, "no new file taken", Any, message::PermissionDenied},
      {DirectoryFull, "directory full", Any, message::TooManyFiles},
      {0x03, "03h", Open, message::PathNotFound},
      {0x02, "02h", Open, message::FileNotFound},
      {0x04, "04h", Any, message::TooManyFiles},
      {0x08, "08h", Any, message::OutOfMemory},
      {0x27, "27h", Any, message::DiskFull},
      {0x0F, "0Fh", Any, message::DeviceUnavailable},
      {0x14, "14h", Any, message::DeviceUnavailable},  // unknown unit
      {0x15, "15h", Any, message::DiskNotReady},
      {0x1A, "1Ah", Any, message::DiskMediaError},
      {0x22, "22h", Any, message::DiskMediaError},  // invalid disk change
      {0x1D, "1Dh", Any, message::DeviceFault},
      {0x16, "16h", Any, message::DeviceIoError},
      {0x17, "17h", Any, message::DeviceIoError},
      {0x18, "18h", Any, message::DeviceIoError},
      {0x19, "19h", Any, message::DeviceIoError},
      {0x1B, "1Bh", Any, message::DeviceIoError},
      {0x1C, "1Ch", Any, message::DeviceIoError},
      {0x1E, "1Eh", Any, message::DeviceIoError},
      {0x1F, "1Fh", Any, message::DeviceIoError},
  };
  expect_every_row(dos_error_rows(), listed);
  expect_documented("DOS", listed);
}

TEST(EveryRow, Windows) {
  const Listed listed[] = {
      {5, "5", Any, message::AccessError},         {32, "32", Any, message::PermissionDenied},
      {33, "33", Any, message::PermissionDenied},  {19, "19", Any, message::PermissionDenied},
      {3, "3", Open, message::PathNotFound},       {2, "2", Open, message::FileNotFound},
      {4, "4", Any, message::TooManyFiles},        {8, "8", Any, message::OutOfMemory},
      {14, "14", Any, message::OutOfMemory},       {112, "112", Any, message::DiskFull},
      {39, "39", Any, message::DiskFull},          {21, "21", Any, message::DiskNotReady},
      {26, "26", Any, message::DiskMediaError},    {1785, "1785", Any, message::DiskMediaError},
      {29, "29", Any, message::DeviceFault},       {20, "20", Any, message::DeviceUnavailable},
      {15, "15", Any, message::DeviceUnavailable}, {55, "55", Any, message::DeviceUnavailable},
      {23, "23", Any, message::DeviceIoError},     {27, "27", Any, message::DeviceIoError},
      {30, "30", Any, message::DeviceIoError},     {31, "31", Any, message::DeviceIoError},
      {1117, "1117", Any, message::DeviceIoError},
  };
  expect_every_row(windows_error_rows(), listed);
  expect_documented("Windows", listed);
}

}  // namespace
}  // namespace korvanel
