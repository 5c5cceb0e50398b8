// The check-result spool directory: files with every key, bad lines, old files, names that are
// not result files, and the ".ok" rule; each read through the real directory scan into the
// routing, with the results the state machines processed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sentrel/checks.h>

#include "engine_testing.h"
#include "processed_results.h"

namespace {

using engine_testing::kStart;
namespace fs = std::filesystem;

class Spool : public Engine {
protected:
	std::optional<processed_results_ear> ear;  // the results the state machines processed
	fs::path spool;

	void SetUp() override {
		Engine::SetUp();
		spool = dir / "spool";
		fs::create_directory(spool);
		ear.emplace();
		max_check_result_file_age = 3600;
		max_check_reaper_time = 30;
	}

	// Writes a result file; with its marker unless told otherwise. mtime follows the clock.
	std::string drop(const std::string &name, const std::string &text, bool marker = true) {
		std::string path = (spool / name).string();
		std::ofstream(path) << text;
		struct utimbuf times = {sl_time(), sl_time()};
		utime(path.c_str(), &times);
		if (marker)
			std::ofstream(path + ".ok");
		return path;
	}
	int scan() { return process_check_result_queue(const_cast<char *>(spool.c_str())); }
	bool present(const std::string &name) { return fs::exists(spool / name); }
	const std::vector<processed_result> &results() { return processed_results(); }
};

TEST_F(Spool, EveryKeyReachesTheResult) {
	drop("c000001", "### a result ###\n"
			"file_time=" +
				std::to_string(kStart - 5) +
				"\n"
				"host_name=web01\n"
				"service_description=HTTP\n"
				"check_type=1\n"
				"check_options=5\n"  // no freshness bit: a service never checked counts as fresh
				"scheduled_check=1\n"
				"reschedule_check=1\n"
				"latency=0.250\n"
				"start_time=1812967100.0000123\n"
				"finish_time=1812967101.500000\n"
				"early_timeout=1\n"
				"exited_ok=0\n"
				"return_code=2\n"
				"output=CRITICAL - down|time=1s;2;3 a=b\n"
				"unknown_key=whatever\n");
	EXPECT_EQ(1, scan());
	ASSERT_EQ(1u, results().size());
	const processed_result &r = results()[0];
	EXPECT_EQ(svc("web01", "HTTP"), r.svc);
	EXPECT_EQ(SERVICE_CHECK, r.cr.object_check_type);
	EXPECT_EQ(1, r.cr.check_type);
	EXPECT_EQ(5, r.cr.check_options);
	EXPECT_EQ(1, r.cr.scheduled_check);
	EXPECT_EQ(1, r.cr.reschedule_check);
	EXPECT_DOUBLE_EQ(0.25, r.cr.latency);
	EXPECT_EQ(1812967100, r.cr.start_time.tv_sec);
	EXPECT_EQ(123, r.cr.start_time.tv_usec) << "zero-padded microseconds are decimal";
	EXPECT_EQ(1812967101, r.cr.finish_time.tv_sec);
	EXPECT_EQ(500000, r.cr.finish_time.tv_usec);
	EXPECT_EQ(1, r.cr.early_timeout);
	EXPECT_EQ(0, r.cr.exited_ok);
	EXPECT_EQ(2, r.cr.return_code);
	EXPECT_EQ("CRITICAL - down|time=1s;2;3 a=b", r.output);
	EXPECT_EQ("check result spool dir", r.source);
	EXPECT_EQ(&zurize_spool_check_engine, r.cr.engine);
	EXPECT_STREQ("check result spool dir", svc("web01", "HTTP")->check_source);
	EXPECT_FALSE(present("c000001"));
	EXPECT_FALSE(present("c000001.ok"));
}

TEST_F(Spool, ResultsWaitForTheirMarker) {
	drop("cABCDEF", "host_name=db01\noutput=UP\n", false);
	EXPECT_EQ(0, scan());
	EXPECT_TRUE(results().empty());
	EXPECT_TRUE(present("cABCDEF"));
	std::ofstream((spool / "cABCDEF.ok").string());
	EXPECT_EQ(1, scan());
	ASSERT_EQ(1u, results().size());
	EXPECT_EQ(find_host("db01"), results()[0].hst);
	EXPECT_FALSE(present("cABCDEF"));
	EXPECT_FALSE(present("cABCDEF.ok"));
}

TEST_F(Spool, BlocksAreResultsAndIncompleteOnesAreDropped) {
	drop("c000002", "host_name=web01\nservice_description=HTTP\noutput=one\n"
			"\n"
			"host_name=db01\noutput=two\n"
			"\n"
			"host_name=db01\nreturn_code=1\n"  // no output: dropped
			"\n"
			"output=orphan\nreturn_code=2\n"  // no host: dropped
			"\n\n"
			"host_name=db01\nservice_description=MySQL\noutput=three\n");  // at the end, no empty line
	EXPECT_EQ(1, scan());
	ASSERT_EQ(3u, results().size());
	EXPECT_EQ(svc("web01", "HTTP"), results()[0].svc);
	EXPECT_EQ("one", results()[0].output);
	EXPECT_EQ(find_host("db01"), results()[1].hst);
	EXPECT_EQ("two", results()[1].output);
	EXPECT_EQ(svc("db01", "MySQL"), results()[2].svc);
	for (const processed_result &r : results())
		EXPECT_EQ("check result spool dir", r.source);
}

TEST_F(Spool, BadLinesAreIgnored) {
	drop("c000003", "# comment=host_name=nobody\n"
			"   # indented comment\n"
			"no equals sign here\n"
			"return_code=\n"  // no value
			"=value without key\n"
			"host_name =db01\n"  // keys are exact
			"host_name=db01\n"
			"start_time=12345\n"  // no microseconds: ignored
			"finish_time=.5\n"    // no seconds: ignored
			"latency=abc\n"
			"return_code=2x\n"
			"output=a=b=c  \n");
	EXPECT_EQ(1, scan());
	ASSERT_EQ(1u, results().size());
	const processed_result &r = results()[0];
	EXPECT_EQ(find_host("db01"), r.hst);
	EXPECT_EQ(0, r.cr.start_time.tv_sec);
	EXPECT_EQ(0, r.cr.finish_time.tv_sec);
	EXPECT_EQ(0.0, r.cr.latency);
	EXPECT_EQ(2, r.cr.return_code);
	EXPECT_EQ("a=b=c", r.output);
	EXPECT_EQ(HOST_CHECK, r.cr.object_check_type);
}

TEST_F(Spool, LongValuesWithContinuationsAreOneLine) {
	std::string big(20000, 'x');
	drop("c000004", "host_name=db01\noutput=first \\\n   second " + big + "\n");
	EXPECT_EQ(1, scan());
	ASSERT_EQ(1u, results().size());
	EXPECT_EQ("first second " + big, results()[0].output);
}

TEST_F(Spool, OldFilesAreDeletedUnread) {
	struct Case {
		const char *what;
		long age;            // of the file's modification time
		long file_time_age;  // of its file_time key; -1: none
		unsigned long max_age;
		bool routed, deleted;
	} cases[] = {
		{"fresh", 10, 10, 3600, true, true},
		{"old by mtime", 4000, -1, 3600, false, true},
		{"old by file_time", 10, 4000, 3600, false, true},
		{"file_time ahead of the clock", 10, -600, 3600, true, true},
		{"age 0 is no limit", 999999, 999999, 0, true, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		processed_results().clear();
		max_check_result_file_age = c.max_age;
		std::string text = "host_name=db01\noutput=x\n";
		if (c.file_time_age != -1)
			text = "file_time=" + std::to_string(kStart - c.file_time_age) + "\n" + text;
		std::string path = drop("c000005", text);
		struct utimbuf times = {kStart - c.age, kStart - c.age};
		utime(path.c_str(), &times);
		scan();
		EXPECT_EQ(c.routed ? 1u : 0u, results().size());
		EXPECT_EQ(c.deleted, !present("c000005"));
		EXPECT_EQ(c.deleted, !present("c000005.ok"));
	}
}

TEST_F(Spool, OnlyResultFilesAreRead) {
	const char *text = "host_name=db01\noutput=x\n";
	drop("c00001", text);    // six characters
	drop("c0000001", text);  // eight
	drop("x000001", text);   // not "c"
	drop("c000006.ok", text, false);
	fs::create_directory(spool / "c000007");
	std::ofstream((spool / "c000007.ok").string());
	EXPECT_EQ(0, scan());
	EXPECT_TRUE(results().empty());
	for (const char *name : {"c00001", "c0000001", "x000001", "c000006.ok", "c000007"})
		EXPECT_TRUE(present(name)) << name;
}

TEST_F(Spool, AStopFlagEndsTheScan) {
	drop("c000008", "host_name=db01\noutput=x\n");
	sigshutdown = TRUE;
	EXPECT_EQ(0, scan());
	sigshutdown = FALSE;
	EXPECT_TRUE(present("c000008"));
	EXPECT_EQ(1, scan());
}

TEST_F(Spool, DirectoryAndFileFailures) {
	EXPECT_EQ(ERROR, process_check_result_queue(nullptr));
	EXPECT_EQ(1, logged("Error: No check result queue directory specified.", NSLOG_CONFIG_ERROR));
	std::string missing = (dir / "nope").string();
	EXPECT_EQ(ERROR, process_check_result_queue(const_cast<char *>(missing.c_str())));
	EXPECT_EQ(1, logged("Error: Could not open check result queue directory '" + missing + "' for reading.",
			    NSLOG_CONFIG_ERROR));
	EXPECT_EQ(ERROR, process_check_result_file(nullptr));
	std::string gone = (spool / "c999999").string();
	std::ofstream(gone + ".ok");
	EXPECT_EQ(ERROR, process_check_result_file(const_cast<char *>(gone.c_str())));
	EXPECT_FALSE(present("c999999.ok"));
}

TEST_F(Spool, ReaperReadsTheConfiguredPath) {
	free(check_result_path);
	check_result_path = strdup(spool.c_str());
	drop("c00000a", "host_name=web01\nservice_description=HTTP\noutput=reaped\n");
	EXPECT_EQ(OK, reap_check_results());
	ASSERT_EQ(1u, results().size());
	EXPECT_EQ("reaped", results()[0].output);
}

TEST(NextStringFromBuffer, Table) {
	char buf[] = "one\ntwo\n\nlast";
	int size = (int)sizeof buf;
	int i = 0;
	EXPECT_STREQ("one", get_next_string_from_buf(buf, &i, size));
	EXPECT_EQ(4, i);
	EXPECT_STREQ("two", get_next_string_from_buf(buf, &i, size));
	EXPECT_STREQ("", get_next_string_from_buf(buf, &i, size));
	EXPECT_STREQ("last", get_next_string_from_buf(buf, &i, size));
	EXPECT_EQ(nullptr, get_next_string_from_buf(buf, &i, size));
	i = 0;
	EXPECT_EQ(nullptr, get_next_string_from_buf(nullptr, &i, size));
	EXPECT_EQ(nullptr, get_next_string_from_buf(buf, nullptr, size));
	EXPECT_EQ(nullptr, get_next_string_from_buf(buf, &i, -1));
	i = size - 1;
	EXPECT_EQ(nullptr, get_next_string_from_buf(buf, &i, size));
}

}  // namespace
