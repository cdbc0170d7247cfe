#include "error_table.h"

#include <iterator>

#include "messages.h"

namespace korvanel {

namespace {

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

}  // namespace

std::string_view message_for(std::span<const ErrorRow> rows, FileOp op, long long cause) {
  const Step step = step_of(op);
  for (const ErrorRow& row : rows) {
    if ((row.step == Step::Any || row.step == step) &&
        (row.cause == cause || row.cause == AnyOther)) {
      return row.message;
    }
  }
  return message::TooManyFiles;  // not reached in a table that ends as it should
}

}  // namespace korvanel
