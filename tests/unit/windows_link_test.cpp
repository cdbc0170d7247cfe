// SPDX-License-Identifier: ISC
// The Windows move over a link to a directory, on a directory of names kept here: Wine cannot
// make such a link, and follows one whatever it is asked.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "platform/windows/link_aside.h"

namespace korvanel {
namespace {

using Names = std::map<std::string, std::string>;  // name -> what it is

constexpr Cause Failure = 31;

// A directory as Windows keeps it: a move does not go over a link to a directory, and a rename
// never over a name that is taken. Fails the step it is told to.
struct Directory {
  std::string failing;
  Names names{{"quotes.bbs", "link"}, {"board", "directory"}, {"quotes.bbs.tmp.new", "bulletin"}};

  Outcome rename(const std::string& from, const std::string& to) {
    if (names.count(to)) return Failure;
    names[to] = names[from];
    names.erase(from);
    return std::nullopt;
  }

  Outcome put_link_aside() {
    if (failing == "aside") return Failure;
    return rename("quotes.bbs", "quotes.bbs.tmp.old");
  }
  Outcome move_temporary_in() {
    if (failing == "move") return Failure;
    if (names.count("quotes.bbs") && names["quotes.bbs"] == "link") return Failure;
    names["quotes.bbs"] = names["quotes.bbs.tmp.new"];
    names.erase("quotes.bbs.tmp.new");
    return std::nullopt;
  }
  void put_link_back() { rename("quotes.bbs.tmp.old", "quotes.bbs"); }
  void remove_link() {
    if (failing != "remove") names.erase("quotes.bbs.tmp.old");
  }
};

struct LinkCase {
  std::string failing;
  Outcome result;
  Names after;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << (c.failing.empty() ? "nothing" : c.failing) << " failing";
}

class MoveOverLink : public testing::TestWithParam<LinkCase> {};

TEST_P(MoveOverLink, LeavesTheNameAsItWasUnlessTheNewBulletinTookIt) {
  Directory directory{GetParam().failing};
  EXPECT_EQ(move_over_link(directory), GetParam().result);
  EXPECT_EQ(directory.names, GetParam().after);
}

// What the link points to stays as it was in every row; the temporary file is the replace's to
// remove.
INSTANTIATE_TEST_SUITE_P(
    Steps, MoveOverLink,
    testing::Values(
        LinkCase{"", std::nullopt, {{"quotes.bbs", "bulletin"}, {"board", "directory"}}},
        LinkCase{
            "aside",
            Failure,
            {{"quotes.bbs", "link"}, {"board", "directory"}, {"quotes.bbs.tmp.new", "bulletin"}}},
        LinkCase{
            "move",
            Failure,
            {{"quotes.bbs", "link"}, {"board", "directory"}, {"quotes.bbs.tmp.new", "bulletin"}}},
        // The new bulletin is in place: the run did its work, and the link is left under the
        // run's own name, as a run cut off would leave it.
        LinkCase{
            "remove",
            std::nullopt,
            {{"quotes.bbs", "bulletin"}, {"board", "directory"}, {"quotes.bbs.tmp.old", "link"}}}));

}  // namespace
}  // namespace korvanel
