// SPDX-License-Identifier: ISC
#include "core/error_table.h"

#include <gtest/gtest.h>

#include "core/messages.h"

namespace korvanel {
namespace {

// Must stay a number that no shared cause uses, or the default checks below would get that cause's
// message instead.
constexpr Cause Unlisted = 12345;

TEST(ErrorTable, AnUnlistedCauseReadsAsItsStepDefault) {
  const struct {
    FileOp op;
    std::string_view message;
  } defaults[] = {
      {FileOp::InspectFile, message::TooManyFiles},
      {FileOp::CheckWritable, message::TooManyFiles},
      {FileOp::CheckLocks, message::TooManyFiles},
      {FileOp::CloseBulletin, message::AccessError},
      {FileOp::CreateTemporary, message::TooManyFiles},
      {FileOp::WriteTemporary, message::AccessError},
      {FileOp::KeepPermissions, message::AccessError},
      {FileOp::FlushTemporary, message::AccessError},
      {FileOp::CloseTemporary, message::AccessError},
      {FileOp::VerifyTemporary, message::AccessError},
      {FileOp::MoveTemporary, message::FileNotFound},
      {FileOp::PrepareDirectory, message::TooManyFiles},
      {FileOp::FlushDirectory, message::AccessError},
  };
  for (const auto& [op, message] : defaults) {
    // With no platform rows, only the step can decide the message; the streamed number tells which
    // step of the loop failed.
    EXPECT_EQ(message_for({}, op, Unlisted), message) << static_cast<int>(op);
  }
}

TEST(ErrorTable, FirstMatchingRowWinsAndSharedCausesReadAlikeEverywhere) {
  // Order matters in the first two rows: both fit an opening step, so swapping them would turn
  // PathNotFound into DeviceIoError there.
  constexpr ErrorRow rows[] = {
      {Phase::Open, Unlisted, message::PathNotFound},
      {Phase::Any, Unlisted, message::DeviceIoError},
      {Phase::Any, ShortWrite, message::DeviceFault},  // no platform overrides a shared cause
  };
  EXPECT_EQ(message_for(rows, FileOp::CreateTemporary, Unlisted), message::PathNotFound);
  // The rename is not an opening step, so the first row is passed over and the Any row answers.
  EXPECT_EQ(message_for(rows, FileOp::MoveTemporary, Unlisted), message::DeviceIoError);
  EXPECT_EQ(message_for(rows, FileOp::WriteTemporary, ShortWrite), message::DiskFull);
  // From here on the table is empty, and each expected message differs from its step's default:
  // InspectFile would otherwise give TooManyFiles, so AccessError can only come from the cause.
  EXPECT_EQ(message_for({}, FileOp::InspectFile, NotPlainFile), message::AccessError);
  EXPECT_EQ(message_for({}, FileOp::CheckLocks, ForeignLock), message::PermissionDenied);
  EXPECT_EQ(message_for({}, FileOp::PrepareDirectory, ProtectedDirectory),
            message::PermissionDenied);
  EXPECT_EQ(message_for({}, FileOp::InspectFile, HiddenOrSystemFile), message::FileNotFound);
}

}  // namespace
}  // namespace korvanel
