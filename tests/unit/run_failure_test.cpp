// SPDX-License-Identifier: ISC
#include "core/run_failure.h"

#include <gtest/gtest.h>

#include "core/messages.h"

namespace korvanel {
namespace {

TEST(ReportText, IsOneLineAfterAnEmptyOne) {
  EXPECT_EQ(report_text({message::DiskFull, FileOp::WriteTemporary}).view(),
            "\r\nDisk full in module KORVANEL at address 0C5A:0060\r\n");
  EXPECT_EQ(report_text({message::AccessError, FileOp::InspectBulletin}).view(),
            "\r\nPath/File access error in module KORVANEL at address 0C5A:0010\r\n");
}

TEST(Location, IsTheDocumentedOneForEveryOperation) {
  // The README and the man page list these: a sysop's notes may rely on them.
  const struct {
    FileOp op;
    std::string_view location;
  } documented[] = {
      {FileOp::InspectBulletin, "0C5A:0010"}, {FileOp::OpenBulletin, "0C5A:0020"},
      {FileOp::CheckLocks, "0C5A:0030"},      {FileOp::CloseBulletin, "0C5A:0040"},
      {FileOp::CreateTemporary, "0C5A:0050"}, {FileOp::WriteTemporary, "0C5A:0060"},
      {FileOp::FlushTemporary, "0C5A:0070"},  {FileOp::CloseTemporary, "0C5A:0080"},
      {FileOp::ReplaceBulletin, "0C5A:0090"}, {FileOp::OpenDirectory, "0C5A:00A0"},
      {FileOp::FlushDirectory, "0C5A:00B0"},  {FileOp::KeepPermissions, "0C5A:00C0"},
      {FileOp::VerifyTemporary, "0C5A:00D0"},
  };
  for (const auto& [op, location] : documented) EXPECT_EQ(location_of(op).view(), location);
}

}  // namespace
}  // namespace korvanel
