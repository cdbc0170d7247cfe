// SPDX-License-Identifier: ISC
#include "core/run_failure.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/messages.h"

namespace korvanel {
namespace {

TEST(ReportText, IsOneLineAfterAnEmptyOne) {
  EXPECT_EQ(report_text({message::DiskFull, FileOp::WriteTemporary}).view(),
            "\r\nDisk full in module KORVANEL at address 0C5A:0060\r\n");
  EXPECT_EQ(report_text({message::AccessError, FileOp::InspectFile}).view(),
            "\r\nPath/File access error in module KORVANEL at address 0C5A:0010\r\n");
}

// The addresses of the failure table (docs/failures.md), in its order. It is the sysop's word on
// them, written apart from the code, so a value changed in either fails here.
std::vector<std::string> documented_addresses() {
  std::ifstream table(KORVANEL_FAILURES);
  std::vector<std::string> addresses;
  for (std::string line; std::getline(table, line);) {
    if (line.starts_with("| 0C5A:")) addresses.push_back(line.substr(2, 9));
  }
  return addresses;
}

TEST(Location, IsTheDocumentedOneForEveryOperation) {
  // Each operation, in the order the table lists them.
  constexpr FileOp operations[] = {
      FileOp::InspectFile,      FileOp::CheckWritable,   FileOp::CheckLocks,
      FileOp::CloseBulletin,    FileOp::CreateTemporary, FileOp::WriteTemporary,
      FileOp::FlushTemporary,   FileOp::CloseTemporary,  FileOp::MoveTemporary,
      FileOp::PrepareDirectory, FileOp::FlushDirectory,  FileOp::KeepPermissions,
      FileOp::VerifyTemporary,  FileOp::ReadSignOff,
  };
  const std::vector<std::string> documented = documented_addresses();
  ASSERT_EQ(documented.size(), std::size(operations));
  for (std::size_t i = 0; i < documented.size(); ++i) {
    EXPECT_EQ(location_of(operations[i]).view(), documented[i]) << i;
  }
}

}  // namespace
}  // namespace korvanel
