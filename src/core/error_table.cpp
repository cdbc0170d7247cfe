// SPDX-License-Identifier: ISC
#include "core/error_table.h"

#include "core/messages.h"

namespace korvanel {

Step step_of(FileOp op) {
  switch (op) {
    case FileOp::InspectFile:
    case FileOp::CheckWritable:
    case FileOp::CheckLocks:
    case FileOp::CreateTemporary:
    case FileOp::PrepareDirectory:
    case FileOp::ReadSignOff:  // no platform's cause: the run names its message itself
      return Step::Open;
    case FileOp::CloseBulletin:
    case FileOp::WriteTemporary:
    case FileOp::KeepPermissions:
    case FileOp::FlushTemporary:
    case FileOp::CloseTemporary:
    case FileOp::VerifyTemporary:
    case FileOp::FlushDirectory:
      return Step::WriteOut;
    case FileOp::MoveTemporary:
      return Step::Replace;
  }
  return Step::Open;  // not reached: the switch names every operation
}

namespace {

// The causes every platform shares mean the same everywhere.
constexpr ErrorRow shared_rows[] = {
    {Step::Any, NotPlainFile, message::AccessError},
    {Step::Any, ForeignLock, message::PermissionDenied},
    {Step::Any, ShortWrite, message::DiskFull},
    {Step::Any, ProtectedDirectory, message::PermissionDenied},
    {Step::Any, HiddenOrSystemFile, message::FileNotFound},
};

std::string_view const* first_match(std::span<const ErrorRow> rows, Step step, Cause cause) {
  for (const ErrorRow& row : rows) {
    if ((row.step == Step::Any || row.step == step) && row.cause == cause) return &row.message;
  }
  return nullptr;
}

// What a cause that no row lists means, by the kind of step.
std::string_view unlisted(Step step) {
  switch (step) {
    case Step::WriteOut:
      return message::AccessError;
    case Step::Replace:
      return message::FileNotFound;
    case Step::Open:
    case Step::Any:
      break;
  }
  return message::TooManyFiles;
}

}  // namespace

std::string_view message_for(std::span<const ErrorRow> rows, FileOp op, Cause cause) {
  const Step step = step_of(op);
  if (const auto* message = first_match(shared_rows, step, cause)) return *message;
  if (const auto* message = first_match(rows, step, cause)) return *message;
  return unlisted(step);
}

}  // namespace korvanel
