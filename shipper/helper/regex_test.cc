/*
 * Checks the Regex wrapper through Search and FindAll: group contents, where a match ends, empty
 * matches and a pattern that does not compile.
 */
#include "helper/regex.h"

#include <gtest/gtest.h>

namespace metrivane {
namespace {

TEST(RegexTest, FindAllGivesEveryMatchWithUnsetGroupsEmpty) {
  Regex r(R"((\w+)=(\d+)?)");
  ASSERT_TRUE(r.ok()) << r.error();
  auto all = r.FindAll("a=1 b= c=33");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], (Regex::Groups{"a=1", "a", "1"}));
  EXPECT_EQ(all[1], (Regex::Groups{"b=", "b", ""}));
  EXPECT_EQ(all[2], (Regex::Groups{"c=33", "c", "33"}));
}

TEST(RegexTest, SearchIsLeftmostFirstAndDollarEndsTheText) {
  Regex r(R"(.*\[(.*)\]\s?$)");
  Regex::Groups g;
  // The greedy first ".*" runs past "[x]", so the group holds the last bracket's text.
  ASSERT_TRUE(r.Search("a=1 [x] [cmd!arg]", &g));
  EXPECT_EQ(g[1], "cmd!arg");
  EXPECT_FALSE(r.Search("a=1 [cmd]\nmore", nullptr));  // "." stops at a line feed
}

TEST(RegexTest, EmptyMatchesAdvance) {
  Regex r("x*");
  // Empty before a, before b and at the end.
  EXPECT_EQ(r.FindAll("ab").size(), 3u);
}

TEST(RegexTest, BadPatternReportsItsError) {
  Regex r("(");
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error(), "");
  EXPECT_TRUE(r.FindAll("(").empty());
}

}  // namespace
}  // namespace metrivane
