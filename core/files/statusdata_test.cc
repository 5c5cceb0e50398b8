// Status data file: the whole file of a small site against a golden text, the switches
// that keep it off, and every failure leaving the previous file whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <sentrel/broker.h>
#include <sentrel/checks.h>
#include <sentrel/clock.h>
#include <sentrel/comments.h>
#include <sentrel/configuration.h>
#include <sentrel/downtime.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/macros.h>
#include <sentrel/nebcallbacks.h>
#include <sentrel/statusdata.h>

#include <site/temp_dir.h>

#include "files_testing.h"
#include "neb_listener.h"

// The writers' deletions pass through here: a deletion of /dev/null is refused and counted,
// so a fault cannot take the device away from the machine running the tests.
static int dev_null_deletions = 0;
// A definition in the test program takes the place of libc's unlink for calls linked against it.
// The comparison is exact, and the 0 returned for /dev/null looks like success to the caller, so
// only the counter shows that a deletion was tried.
extern "C" int unlink(const char *path) {
	if (!strcmp(path, "/dev/null")) {
		dev_null_deletions++;
		return 0;
	}
	// Goes straight to the kernel because calling unlink here would recurse. syscall keeps the
	// usual result of -1 with errno set.
	return (int)syscall(SYS_unlink, path);
}

namespace {

using files_testing::slurp;

class StatusFile : public files_testing::Site {};

// Times change from run to run only through the clock, which is virtual here; the golden
// text masks the dump's own times all the same so that it states what it checks.
std::string masked(std::string text) {
	// The leading tab and the closing line feed tie the match to a whole line, so
	// "\tcreated=1700000000\n" becomes "\tcreated=T\n". An empty or negative time does not match
	// and stays visible to the comparison.
	text = std::regex_replace(text, std::regex("\tcreated=[0-9]+\n"), "\tcreated=T\n");
	return std::regex_replace(text, std::regex("\tlast_update=[0-9]+\n"), "\tlast_update=T\n");
}

TEST_F(StatusFile, SmallSiteMatchesTheGoldenText) {
	fill_state();
	ASSERT_EQ(OK, update_all_status_data());
	std::string got = masked(slurp(status_path()));
	std::string golden_path = std::string(SENTREL_TESTDATA) + "/files/small_site.status";
	// With the variable set, the golden text is rewritten first and the comparison below then
	// reads back what was just written. The unnamed stream closes at the end of its statement, so
	// the text is on file before slurp opens it.
	if (getenv("SENTREL_UPDATE_GOLDEN"))
		std::ofstream(golden_path) << got;
	EXPECT_EQ(slurp(golden_path), got);
	struct stat st;
	ASSERT_EQ(0, stat(status_path().c_str(), &st));
	EXPECT_EQ(0664u, st.st_mode & 0777);
	EXPECT_TRUE(temp_files().empty());
}

TEST_F(StatusFile, InitialisationSetsTheMacroAndDeletesAnOldFile) {
	std::ofstream(status_path()) << "old";
	free(status_file);
	status_file = strdup((" " + status_path() + " ").c_str());
	xsddefault_cleanup_status_data(FALSE);
	status_file = strdup(status_path().c_str());
	ASSERT_EQ(OK, initialize_status_data());
	EXPECT_FALSE(std::filesystem::exists(status_path()));
	EXPECT_STREQ(status_path().c_str(), get_global_macros()->x[MACRO_STATUSDATAFILE]);
	// Puts the file back after initialisation removed it; otherwise the check after the clean-up
	// would pass without that clean-up deleting anything.
	EXPECT_EQ(OK, update_all_status_data());
	EXPECT_EQ(OK, cleanup_status_data(TRUE));
	EXPECT_FALSE(std::filesystem::exists(status_path()));
	EXPECT_EQ(nullptr, status_file);
}

TEST_F(StatusFile, DevNullSwitchesTheFileOff) {
	// The counter is shared by the whole test program, so it starts afresh here.
	dev_null_deletions = 0;
	free(status_file);
	status_file = strdup("/dev/null");
	ASSERT_EQ(OK, initialize_status_data());
	EXPECT_EQ(OK, update_all_status_data());
	EXPECT_TRUE(temp_files().empty());
	// Neither the start nor the clean-up may take the device away.
	EXPECT_EQ(OK, cleanup_status_data(TRUE));
	EXPECT_EQ(0, dev_null_deletions);
}

TEST_F(StatusFile, FailuresLeaveTheOldFileWhole) {
	std::ofstream(status_path()) << "old contents\n";
	fill_state();
	struct rlimit saved;
	// Only the soft limit is lowered later. The hard limit stays, which lets undo raise the soft
	// one again without privileges.
	getrlimit(RLIMIT_FSIZE, &saved);
	struct Case {
		const char *what;
		std::function<void()> arrange, undo;
		const char *message;
	} cases[] = {
		{"a write that fails part-way",
		 [&] {
			 // By default SIGXFSZ ends the process. Ignored, it lets the oversized write fail with
			 // EFBIG, whose text is the "File too large" expected below.
			 signal(SIGXFSZ, SIG_IGN);
			 struct rlimit small = saved;
			 // The dump must be larger than 4096 bytes for this case to fail at all, so fill_state
			 // has to keep supplying enough data.
			 small.rlim_cur = 4096;
			 setrlimit(RLIMIT_FSIZE, &small);
		 },
		 [&] { setrlimit(RLIMIT_FSIZE, &saved); }, "Error: Unable to save status file: File too large"},
		{"a temporary file that cannot be made",
		 [&] {
			 free(temp_file);
			 temp_file = strdup((dir / "no-such-folder" / "tmp").c_str());
		 },
		 [&] {
			 free(temp_file);
			 temp_file = strdup((dir / "sentrel.tmp").c_str());
		 },
		 "Error: Unable to create temp file '"},
		{"a final name that cannot be taken",
		 [&] {
			 free(status_file);
			 // The temporary file can still be created here; the missing folder only stops the
			 // last step, giving the file its final name.
			 status_file = strdup((dir / "no-such-folder" / "status.dat").c_str());
		 },
		 [&] {
			 free(status_file);
			 status_file = strdup(status_path().c_str());
		 },
		 "Error: Unable to update status data file '"},
	};
	for (const Case &c : cases) {
		// Drops earlier messages so that the count of exactly one below belongs to this case.
		files_testing::captured().clear();
		c.arrange();
		EXPECT_EQ(ERROR, update_all_status_data()) << c.what;
		// Undone before the checks, as the size limit covers the whole process and would also hit
		// files the test itself writes.
		c.undo();
		EXPECT_EQ("old contents\n", slurp(status_path())) << c.what;
		EXPECT_TRUE(temp_files().empty()) << c.what;
		EXPECT_EQ(1, logged(c.message, NSLOG_RUNTIME_ERROR)) << c.what;
	}
	signal(SIGXFSZ, SIG_DFL);
	// A dump that now succeeds shows that the failures left nothing behind that blocks the next
	// one.
	EXPECT_EQ(OK, update_all_status_data());
	EXPECT_NE("old contents\n", slurp(status_path()));
}

TEST_F(StatusFile, ATempFolderOnAnotherFileSystemStillGivesTheWholeFile) {
	fill_state();
	std::string across;
	{
		// /dev/shm is a memory file system on Linux. A rename cannot cross file systems, so when
		// the site's folder is on another one the contents have to get there some other way.
		site::testing::TempDir shm("status-temp", "/dev/shm");
		free(temp_file);
		temp_file = strdup(shm.File("tmp").c_str());
		ASSERT_EQ(OK, update_all_status_data());
		across = masked(slurp(status_path()));
	}
	// temp_file still names the folder used in the block above, so it is pointed back before the
	// reference dump.
	free(temp_file);
	temp_file = strdup((dir / "sentrel.tmp").c_str());
	ASSERT_EQ(OK, update_all_status_data());
	EXPECT_EQ(masked(slurp(status_path())), across);
}

// The file being replaced is pinned by path only, never opened for reading: a FIFO there must
// not block the dump, and a link is replaced itself, its target left alone.
TEST_F(StatusFile, WhateverStandsAtThePathIsReplacedByTheWholeFile) {
	fill_state();
	ASSERT_EQ(OK, update_all_status_data());
	const std::string whole = masked(slurp(status_path()));
	const std::string target = (dir / "target").string();
	struct Case {
		const char *what;
		std::function<void()> arrange;
	} cases[] = {
		{"nothing", [&] { std::filesystem::remove(status_path()); }},
		{"a regular file", [&] { std::ofstream(status_path()) << "old\n"; }},
		{"a FIFO", [&] { ASSERT_EQ(0, mkfifo(status_path().c_str(), 0600)); }},
		{"a link",
		 [&] {
			 std::ofstream(target) << "target\n";
			 std::filesystem::create_symlink(target, status_path());
		 }},
	};
	for (const Case &c : cases) {
		// Clears what the previous case left, since mkfifo and create_symlink both fail on an
		// existing name. Removing a link leaves its target.
		std::filesystem::remove(status_path());
		c.arrange();
		ASSERT_EQ(OK, update_all_status_data()) << c.what;
		// symlink_status does not follow links, so a link left in place fails here even though its
		// target is a regular file.
		EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(status_path()))) << c.what;
		EXPECT_EQ(whole, masked(slurp(status_path()))) << c.what;
		EXPECT_TRUE(temp_files().empty()) << c.what;
	}
	EXPECT_EQ("target\n", slurp(target));
}

TEST_F(StatusFile, SingleUpdatesAnnounceOnlyOutsideADump) {
	neb_listener heard({NEBCALLBACK_PROGRAM_STATUS_DATA, NEBCALLBACK_HOST_STATUS_DATA,
			    NEBCALLBACK_SERVICE_STATUS_DATA, NEBCALLBACK_CONTACT_STATUS_DATA,
			    NEBCALLBACK_AGGREGATED_STATUS_DATA},
			   BROKER_STATUS_DATA);
	host *h = find_host("web01");
	service *s = find_service("web01", "HTTP");
	contact *c = find_contact("admin");
	// The same four updates run twice: with FALSE each is announced, in call order, and with TRUE
	// none is.
	for (int dump : {FALSE, TRUE}) {
		heard.records.clear();
		EXPECT_EQ(OK, update_program_status(dump));
		EXPECT_EQ(OK, update_host_status(h, dump));
		EXPECT_EQ(OK, update_service_status(s, dump));
		EXPECT_EQ(OK, update_contact_status(c, dump));
		std::vector<int> types;
		for (const auto &r : heard.records)
			types.push_back(r.type);
		if (dump)
			EXPECT_TRUE(types.empty());
		else
			EXPECT_EQ((std::vector<int>{NEBTYPE_PROGRAMSTATUS_UPDATE, NEBTYPE_HOSTSTATUS_UPDATE,
						    NEBTYPE_SERVICESTATUS_UPDATE, NEBTYPE_CONTACTSTATUS_UPDATE}),
				  types);
	}
	heard.records.clear();
	ASSERT_EQ(OK, update_all_status_data());
	// Two records in all means the updates made within the dump stayed silent. The assertion also
	// stops the test before the indexing below could run past the end.
	ASSERT_EQ(2u, heard.records.size());
	EXPECT_EQ(NEBTYPE_AGGREGATEDSTATUS_STARTDUMP, heard.records[0].type);
	EXPECT_EQ(NEBTYPE_AGGREGATEDSTATUS_ENDDUMP, heard.records[1].type);
}

}  // namespace
