// SPDX-License-Identifier: ISC
#include "core/error_table.h"

#include "core/messages.h"

namespace korvanel {

Phase phase_of(FileOp op) {
  switch (op) {
    case FileOp::InspectFile:
    case FileOp::CheckWritable:
    case FileOp::CheckLocks:
    case FileOp::CreateTemporary:
    case FileOp::PrepareDirectory:
    case FileOp::ReadSignOff:  // no platform's cause: the run names its message itself
      return Phase::Open;
    case FileOp::CloseBulletin:
    case FileOp::WriteTemporary:
    case FileOp::KeepPermissions:
    case FileOp::FlushTemporary:
    case FileOp::CloseTemporary:
    case FileOp::VerifyTemporary:
    case FileOp::FlushDirectory:
      return Phase::WriteOut;
    case FileOp::MoveTemporary:
      return Phase::Replace;
  }
  return Phase::Open;  // not reached: the switch names every operation
}

namespace {

// The causes every platform shares mean the same everywhere.
constexpr ErrorRow shared_rows[] = {
    {Phase::Any, NotPlainFile, message::AccessError},
    {Phase::Any, ForeignLock, message::PermissionDenied},
    {Phase::Any, ShortWrite, message::DiskFull},
    {Phase::Any, ProtectedDirectory, message::PermissionDenied},
    {Phase::Any, HiddenOrSystemFile, message::FileNotFound},
};

std::string_view const* first_match(std::span<const ErrorRow> rows, Phase phase, Cause cause) {
  for (const ErrorRow& row : rows) {
    if ((row.phase == Phase::Any || row.phase == phase) && row.cause == cause) return &row.message;
  }
  return nullptr;
}

// What a cause that no row lists means, by the phase.
std::string_view unlisted(Phase phase) {
  switch (phase) {
    case Phase::WriteOut:
      return message::AccessError;
    case Phase::Replace:
      return message::FileNotFound;
    case Phase::Open:
    case Phase::Any:
      break;
  }
  return message::TooManyFiles;
}

}  // namespace

std::string_view message_for(std::span<const ErrorRow> rows, FileOp op, Cause cause) {
  const Phase phase = phase_of(op);
  if (const auto* message = first_match(shared_rows, phase, cause)) return *message;
  if (const auto* message = first_match(rows, phase, cause)) return *message;
  return unlisted(phase);
}

}  // namespace korvanel
