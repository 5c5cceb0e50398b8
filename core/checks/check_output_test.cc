// Plugin output split into short output, long output and performance data: a table of texts,
// then the output of real plugins.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include <sentrel/checks.h>
#include <site/process.h>

namespace {

struct parts {
	const char *short_output, *long_output, *perf_data;  // nullptr: absent
};

struct parsed {
	std::string text;
	parts trimmed;  // parse_check_output
};

void expect_part(const char *want, char *got, const char *what, const std::string &text) {
	if (!want)
		EXPECT_EQ(nullptr, got) << what << " of '" << text << "' is " << got;
	else if (!got)
		ADD_FAILURE() << what << " of '" << text << "' is missing, want '" << want << "'";
	else
		EXPECT_STREQ(want, got) << what << " of '" << text << "'";
	free(got);
}

void expect_parse(const std::string &text, const parts &want) {
	char *s = nullptr, *l = nullptr, *p = nullptr;
	EXPECT_EQ(0, parse_check_output(const_cast<char *>(text.c_str()), &s, &l, &p, 0, 0));
	expect_part(want.short_output, s, "short output", text);
	expect_part(want.long_output, l, "long output", text);
	expect_part(want.perf_data, p, "perf data", text);
}

TEST(ParseCheckOutput, Table) {
	const parsed cases[] = {
		{"", {nullptr, nullptr, nullptr}},
		{"OK", {"OK", nullptr, nullptr}},
		{"OK\n", {"OK", nullptr, nullptr}},
		{"\n\n\n", {"", nullptr, nullptr}},
		{"\n\nOK - up\nmore", {"OK - up", "more", nullptr}},
		{"  OK  |  a=1  ", {"OK", nullptr, "a=1"}},
		{"|a=1", {"", nullptr, "a=1"}},
		{"OK |", {"OK", nullptr, nullptr}},
		{"OK; fine|a=1;2;3", {"OK; fine", nullptr, "a=1;2;3"}},
		{"OK|a=1|b=2", {"OK", nullptr, "a=1|b=2"}},
		// the long output keeps its line feeds and its blanks
		{"OK\n line two \nline three\n", {"OK", " line two \nline three\n", nullptr}},
		{"OK\nline two\nline three\n| x=1\ny=2\n", {"OK", "line two\nline three\n", "x=1 y=2"}},
		{"OK|a=1\nline two\n|b=2\n\n\nc=3", {"OK", "line two\n", "a=1 b=2 c=3"}},
		{"OK|a=1\n|b=2", {"OK", nullptr, "a=1 b=2"}},
		{"OK\n|", {"OK", nullptr, nullptr}},
		{"OK\n| ", {"OK", nullptr, ""}},
	};
	for (const parsed &c : cases)
		expect_parse(c.text, c.trimmed);
}

TEST(ParseCheckOutput, MissingTextAndUnwantedParts) {
	char *s = (char *)"x", *l = (char *)"x", *p = (char *)"x";
	parse_check_output(nullptr, &s, &l, &p, 0, 0);
	EXPECT_EQ(nullptr, s);
	EXPECT_EQ(nullptr, l);
	EXPECT_EQ(nullptr, p);
	// parts the caller does not want are released, not leaked (the sanitizer build sees it)
	parse_check_output(const_cast<char *>("OK\nlong|a=1"), nullptr, nullptr, nullptr, 0, 0);
}

TEST(ParseOutput, RecordIsNotTrimmed) {
	check_output out{};
	ASSERT_EQ(&out, parse_output("  OK  | a=1 \nlong\n", &out));
	EXPECT_STREQ("  OK  ", out.short_output);
	EXPECT_STREQ("long\n", out.long_output);
	EXPECT_STREQ(" a=1 ", out.perf_data);
	free(out.short_output);
	free(out.long_output);
	free(out.perf_data);
	EXPECT_EQ(nullptr, parse_output("OK", nullptr));
}

// Real plugins, run as a worker would run them.
class PluginOutput : public ::testing::Test {
protected:
	void SetUp() override {
		if (std::string(SITE_PLUGIN_DIR).empty())
			GTEST_SKIP() << "monitoring-plugins-basic is not installed";
	}
	std::string run(std::vector<std::string> argv, int want_status) {
		argv[0] = std::string(SITE_PLUGIN_DIR) + "/" + argv[0];
		site::testing::RunResult r = site::testing::RunProgram(argv);
		EXPECT_EQ(want_status, r.status) << argv[0] << ": " << r.err;
		return r.out;
	}
};

TEST_F(PluginOutput, MultiLineWithPerformanceDataOnSeveralLines) {
	std::string out = run({"check_dummy", "1",
			       "disk degraded; rebuilding|rebuild=40%;;;0;100\nsda: ok\nsdb: rebuilding\n"
			       "| sda_io=12c\nsdb_io=900c"},
			      1);
	expect_parse(out, {"WARNING: disk degraded; rebuilding", "sda: ok\nsdb: rebuilding\n",
			   "rebuild=40%;;;0;100 sda_io=12c sdb_io=900c"});
}

TEST_F(PluginOutput, OneLineWithPerformanceData) {
	std::string out = run({"check_load", "-w", "1000,1000,1000", "-c", "2000,2000,2000"}, 0);
	char *s = nullptr, *l = nullptr, *p = nullptr;
	parse_check_output(const_cast<char *>(out.c_str()), &s, &l, &p, 0, 0);
	ASSERT_NE(nullptr, s);
	EXPECT_EQ(0, std::string(s).rfind("LOAD OK - total load average: ", 0)) << s;
	EXPECT_EQ(nullptr, l);
	ASSERT_NE(nullptr, p);
	std::string perf = p;
	EXPECT_EQ(0u, perf.rfind("load1=", 0)) << perf;
	EXPECT_NE(std::string::npos, perf.find(" load15=")) << perf;
	EXPECT_NE(' ', perf.back()) << "trailing blank of the plugin is trimmed";
	free(s);
	free(l);
	free(p);
}

TEST_F(PluginOutput, NoPerformanceData) {
	expect_parse(run({"check_dummy", "0"}, 0), {"OK", nullptr, nullptr});
	expect_parse(run({"check_dummy", "2", "link down"}, 2), {"CRITICAL: link down", nullptr, nullptr});
}

TEST_F(PluginOutput, EmptyOutput) {
	site::testing::RunResult r = site::testing::RunProgram({"/bin/true"});
	ASSERT_EQ(0, r.status);
	ASSERT_EQ("", r.out);
	expect_parse(r.out, {nullptr, nullptr, nullptr});
}

}  // namespace
