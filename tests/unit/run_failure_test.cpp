#include "run_failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "messages.h"

namespace korvanel {
namespace {

TEST(ReportText, IsOneLineAfterAnEmptyOne) {
  EXPECT_EQ(report_text({message::DiskFull, FileOp::WriteTemporary}),
            "\r\nDisk full in module KORVANEL at address 0C5A:0060\r\n");
  EXPECT_EQ(report_text({message::AccessError, FileOp::InspectBulletin}),
            "\r\nPath/File access error in module KORVANEL at address 0C5A:0010\r\n");
}

TEST(Location, IsFixedFormAndDistinctForEveryOperation) {
  const auto fixed_form = [](const std::string& text) {
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    return text.size() == 9 && text[4] == ':' && std::all_of(text.begin(), text.begin() + 4, hex) &&
           std::all_of(text.begin() + 5, text.end(), hex);
  };
  std::set<std::string> seen;
  for (unsigned op = 0; op <= static_cast<unsigned>(FileOp::FlushDirectory); ++op) {
    const std::string location = location_of(static_cast<FileOp>(op));
    EXPECT_TRUE(fixed_form(location)) << location;
    EXPECT_EQ(location.substr(0, 5), "0C5A:");
    EXPECT_TRUE(seen.insert(location).second) << location << " is used twice";
  }
}

}  // namespace
}  // namespace korvanel
