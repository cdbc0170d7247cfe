#include "posix_errors.h"

#include <cerrno>
#include <iterator>

#include "messages.h"

namespace korvanel {

namespace {

// The kinds of step a message can depend on.
enum class Step : unsigned char { Any, Open, WriteOut, Replace };

constexpr Step step_of(FileOp op) {
  constexpr Step steps[] = {
      Step::Open,      // InspectBulletin
      Step::Open,      // OpenBulletin
      Step::Open,      // CheckLocks
      Step::WriteOut,  // CloseBulletin
      Step::Open,      // CreateTemporary
      Step::WriteOut,  // WriteTemporary
      Step::WriteOut,  // FlushTemporary
      Step::WriteOut,  // CloseTemporary
      Step::Replace,   // ReplaceBulletin: takes the place of the old delete-and-create
      Step::Open,      // OpenDirectory
      Step::WriteOut,  // FlushDirectory
  };
  static_assert(std::size(steps) == static_cast<unsigned>(FileOp::FlushDirectory) + 1);
  return steps[static_cast<unsigned>(op)];
}

// In a row: whatever the rows before it leave unlisted.
constexpr int AnyOther = 0;

struct Row {
  Step step;
  int cause;
  std::string_view message;
};

// The first row that matches both the step and the cause gives the message.
constexpr Row rows[] = {
    {Step::Any, EACCES, message::AccessError},
    {Step::Any, EPERM, message::AccessError},
    {Step::Any, EISDIR, message::AccessError},
    {Step::Any, NotPlainFile, message::AccessError},
    {Step::Any, ForeignLock, message::PermissionDenied},
    {Step::Any, EBUSY, message::PermissionDenied},
    {Step::Any, ETXTBSY, message::PermissionDenied},
    {Step::Any, EROFS, message::PermissionDenied},
    {Step::Open, ENOENT, message::PathNotFound},  // the directory is gone
    {Step::Open, ENOTDIR, message::PathNotFound},
    {Step::Open, EMFILE, message::TooManyFiles},
    {Step::Open, ENFILE, message::TooManyFiles},
    {Step::Any, ENOMEM, message::OutOfMemory},
    {Step::Any, ENOSPC, message::DiskFull},
    {Step::Any, EDQUOT, message::DiskFull},
    {Step::Any, ShortWrite, message::DiskFull},
    {Step::Any, EIO, message::DeviceIoError},
    {Step::Any, ENXIO, message::DeviceUnavailable},
    {Step::Any, ENODEV, message::DeviceUnavailable},
    {Step::Any, ENOMEDIUM, message::DiskNotReady},
    {Step::Any, EMEDIUMTYPE, message::DiskMediaError},
    // Whatever the rows above leave unlisted, by step.
    {Step::Open, AnyOther, message::TooManyFiles},
    {Step::WriteOut, AnyOther, message::AccessError},
    {Step::Replace, AnyOther, message::FileNotFound},
};

}  // namespace

std::string_view posix_message(FileOp op, int cause) {
  const Step step = step_of(op);
  for (const Row& row : rows) {
    if ((row.step == Step::Any || row.step == step) &&
        (row.cause == cause || row.cause == AnyOther)) {
      return row.message;
    }
  }
  return message::TooManyFiles;  // not reached: every step has a final row
}

}  // namespace korvanel
