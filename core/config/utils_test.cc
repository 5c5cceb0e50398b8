// Name checks against the illegal_object_name_chars setting.
#include <sentrel/utils.h>

#include <gtest/gtest.h>

#include <sentrel/configuration.h>

namespace {

TEST(IllegalObjectChars, Table) {
	char *saved = illegal_object_chars;
	char chars[] = "`~!$%^&*|'\"<>?,()=";
	char empty[] = "";
	struct Case {
		char *setting;
		const char *name;
		int want;
	} cases[] = {
		{chars, "web01", 0},
		{chars, "web(01)", 1},
		{chars, "=web", 1},  // the first character
		{chars, "web=", 1},  // the last
		{chars,
		 "w\xe9"
		 "b",
		 0},  // a byte above 127 that is not in the setting
		{chars, "", 0},
		{chars, nullptr, 0},
		{empty, "web(01)", 0},
		{nullptr, "web(01)", 0},
	};
	for (const Case &c : cases) {
		illegal_object_chars = c.setting;
		EXPECT_EQ(c.want, contains_illegal_object_chars(c.name))
			<< (c.name ? c.name : "(null)") << " / " << (c.setting ? c.setting : "(unset)");
	}
	illegal_object_chars = saved;
}

}  // namespace
