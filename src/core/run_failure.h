// A failed file operation and the one-line report that ends the run.
#pragma once

#include <string>
#include <string_view>

namespace korvanel {

// Every file operation of a run, in the order a run makes them. Each has its own location in
// the report, so the sysop can tell which step failed.
enum class FileOp : unsigned char {
  InspectBulletin,
  OpenBulletin,
  CheckLocks,
  CloseBulletin,
  CreateTemporary,
  WriteTemporary,
  FlushTemporary,
  CloseTemporary,
  ReplaceBulletin,
  OpenDirectory,
  FlushDirectory,
};

struct RunFailure {
  std::string_view message;  // one of the texts in messages.h
  FileOp op;
};

inline constexpr std::string_view ModuleName = "KORVANEL";
inline constexpr std::string_view KeyPrompt = "\r\nHit any key to return to system";

// "XXXX:YYYY": a constant group, then the operation's own. The same in every run, and never a
// real address, which would give the memory layout away.
std::string location_of(FileOp op);

// CR LF, "<message> in module KORVANEL at address XXXX:YYYY", CR LF.
std::string report_text(const RunFailure& failure);

}  // namespace korvanel
