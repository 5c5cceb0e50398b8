// The object cache writer: block texts of the edge cases, and a failed write that leaves the
// previous file in place.
#include <sentrel/object_cache.h>

#include <filesystem>

#include <gtest/gtest.h>
#include <site/temp_dir.h>

#include <fstream>
#include <sstream>
#include <istream>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "objects_testing.h"

using namespace objects_testing;

namespace {

// Checks the cache writer at three levels: the text of single blocks, the handling of the file
// itself, and whole sites that are loaded, cached and loaded again. For single blocks, block_of
// passes a writer and its object to written, which collects the output in memory; the objects are
// built by hand with the ModelTest helpers. The round trip tests use the real reader from
// ObjectLoad: they write a first cache, load it in place of the site, write a second one and
// compare the two. The creation line is removed before comparing, since it depends on the time of
// the write.
std::string written(void (*fn)(FILE *, const void *), const void *object) {
	char *buf = nullptr;
	size_t len = 0;
	FILE *fp = open_memstream(&buf, &len);
	fn(fp, object);
	// The buffer and length of open_memstream are settled only after a flush or close, so the
	// stream is closed before they are read. The buffer then belongs to the caller, who frees it.
	fclose(fp);
	std::string out(buf, len);
	free(buf);
	return out;
}

// T ties the writer to the type of the object, so a host writer cannot be given a service; past
// this point both are passed on without their type.
template <class T> std::string block_of(void (*writer)(FILE *, const T *), const T *object) {
	return written(reinterpret_cast<void (*)(FILE *, const void *)>(writer), object);
}

int count_of(const std::string &text, const std::string &needle) {
	int n = 0;
	// The search resumes one character after each hit, so overlapping matches count too: "aa" is
	// found twice in "aaa".
	for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
		n++;
	return n;
}

// A file that cannot be opened gives an empty string, so a missing cache shows up as a failed
// comparison in the test that reads it.
std::string slurp(const std::string &path) {
	std::ifstream in(path);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

class ObjectCacheTest : public ModelTest {};

TEST_F(ObjectCacheTest, DisplayNameLineOnlyWhenSet) {
	host *plain = make_host("plain");
	HostArgs a;
	a.name = "named";
	a.display_name = "Named Host";
	host *named = make_host(a);
	ASSERT_TRUE(plain && named);
	// The search is for the bare word, so a display_name line with any value would fail this
	// check.
	EXPECT_EQ(std::string::npos, block_of(fcache_host, plain).find("display_name"));
	EXPECT_NE(std::string::npos, block_of(fcache_host, named).find("\tdisplay_name\tNamed Host\n"));
}

TEST_F(ObjectCacheTest, ServiceParentsOnOwnHostWriteTheDescriptionAlone) {
	make_host("h");
	make_host("other");
	service *child = make_service("h", "child");
	// This service gets two parents, one of them on its own host, to show that the short form
	// depends on there being a single parent and not just on the host.
	service *two = make_service("h", "two");
	make_service("h", "parent");
	make_service("other", "remote");
	add_parent_service_to_service(child, text("h"), text("parent"));
	add_parent_service_to_service(two, text("other"), text("remote"));
	add_parent_service_to_service(two, text("h"), text("parent"));
	// The single parent is on host h like its child, so the host name is left out.
	EXPECT_NE(std::string::npos, block_of(fcache_service, child).find("\tparents\tparent\n"));
	std::string both = block_of(fcache_service, two);
	// Either order is accepted because this test is about the pair form; the order of parents is
	// checked in ListsKeepTheirDefinedOrder.
	EXPECT_TRUE(both.find("\tparents\th,parent,other,remote\n") != std::string::npos ||
		    both.find("\tparents\tother,remote,h,parent\n") != std::string::npos)
		<< both;
}

TEST_F(ObjectCacheTest, TimePeriodExceptionForms) {
	timeperiod *tp = make_timeperiod("holidays");
	ASSERT_NE(nullptr, tp);
	// A one-day calendar exception with skip 3: start date, then the skip part.
	daterange *d =
		add_exception_to_timeperiod(tp, DATERANGE_CALENDAR_DATE, 2024, 11, 24, 0, 0, 2024, 11, 24, 0, 0, 3);
	// Times are seconds from midnight: 28800 to 43200 is written as 08:00-12:00.
	add_timerange_to_daterange(d, 8 * 3600, 12 * 3600);
	// No time ranges: not written at all.
	add_exception_to_timeperiod(tp, DATERANGE_MONTH_DAY, 0, 0, 15, 0, 0, 0, 0, 15, 0, 0, 0);
	// Months count from 0 and weekdays from sunday, so 8, 1, 1 reads as the first monday of
	// september and 9, 5, -1 as friday -1 of october.
	daterange *w = add_exception_to_timeperiod(tp, DATERANGE_MONTH_WEEK_DAY, 0, 8, 1, 1, 1, 0, 9, 1, 5, -1, 0);
	// 86400 is the end of the day and must be printed as 24:00, not as 00:00.
	add_timerange_to_daterange(w, 0, 86400);
	// Day 1 is monday. This goes on the weekly list, whose line starts with the bare day name,
	// unlike the exception above that also begins with "monday".
	add_timerange_to_timeperiod(tp, 1, 9 * 3600, 17 * 3600);
	std::string out = block_of(fcache_timeperiod, tp);
	EXPECT_NE(std::string::npos, out.find("\t2024-12-24 / 3\t08:00-12:00\n")) << out;
	EXPECT_EQ(std::string::npos, out.find("day 15")) << out;
	EXPECT_NE(std::string::npos, out.find("\tmonday 1 september - friday -1 october\t00:00-24:00\n")) << out;
	EXPECT_NE(std::string::npos, out.find("\tmonday\t09:00-17:00\n")) << out;
	EXPECT_EQ(0u, out.find("define timeperiod {\n\ttimeperiod_name\tholidays\n"));
	// The closing text is four characters long, so this position means that the block ends with it
	// and nothing follows.
	EXPECT_EQ(out.size() - 4, out.rfind("\t}\n\n"));
}

TEST_F(ObjectCacheTest, WritesWholeFileAndRefusesAnUnwritableFolder) {
	make_host("h");
	site::testing::TempDir temp_dir("object-cache");
	std::string dir = temp_dir.path(), path = dir + "/objects.cache";

	// Both calls come before the model is completed, which works because fcache_objects returns
	// before it looks at any object.
	EXPECT_EQ(OK, fcache_objects("/dev/null"));
	EXPECT_EQ(OK, fcache_objects(nullptr));

	objects_complete_model();
	ASSERT_EQ(OK, fcache_objects(path.c_str()));
	std::string text = slurp(path);
	EXPECT_EQ(0u, text.find("########################################\n#       ZURIZE OBJECT CACHE FILE\n"));
	EXPECT_NE(std::string::npos, text.find("define host {\n\thost_name\th\n"));

	// A folder that cannot take the temporary file: -2, the old cache stays whole.
	if (geteuid() != 0) {
		// Mode 0500 still lets the old cache be read but stops new names from being created, so
		// the temporary file cannot be made. Root is not held back by the mode, hence the test
		// around this part.
		chmod(dir.c_str(), 0500);
		std::string out = console_of([&] { EXPECT_EQ(ERROR, fcache_objects(path.c_str())); });
		EXPECT_NE(std::string::npos,
			  out.find("Warning: Could not open object cache file '" + path + "' for writing!"));
		// The failure comes before anything is written or renamed, so the text read earlier must
		// still be there.
		EXPECT_EQ(text, slurp(path));
		// Write permission has to come back before the cache can be removed from the folder below.
		chmod(dir.c_str(), 0700);
	}
	// A missing folder stops root as well, so the open error is covered even when the part above
	// is skipped.
	std::string missing = dir + "/no-such-folder/objects.cache";
	std::string out = console_of([&] { EXPECT_EQ(ERROR, fcache_objects(missing.c_str())); });
	EXPECT_NE(std::string::npos,
		  out.find("Warning: Could not open object cache file '" + missing + "' for writing!"));

	// Once the cache itself is gone, anything still in the folder would be a leftover temporary
	// file.
	unlink(path.c_str());
	EXPECT_TRUE(std::filesystem::is_empty(dir)) << "no temporary file may be left behind";
}

TEST_F(ObjectCacheTest, FailedWriteIsReportedAndLeavesTheOldCache) {
	make_host("h");
	objects_complete_model();
	site::testing::TempDir temp_dir("object-cache");
	std::string dir = temp_dir.path(), path = dir + "/objects.cache";
	{
		// The inner block closes this stream, so the old text is on file before the size limit
		// applies.
		std::ofstream old(path);
		old << "previous cache\n";
	}
	// A file-size limit makes the writes fail part-way, as a full disk would.
	struct rlimit saved;
	getrlimit(RLIMIT_FSIZE, &saved);
	// By default this signal ends the process. When it is ignored, the write returns an error that
	// the writer can report.
	signal(SIGXFSZ, SIG_IGN);
	struct rlimit small = saved;
	// The first two header lines already take 74 bytes, so 64 is too small even for a site with no
	// objects. Lowering just the soft limit means it can be raised again without special rights.
	small.rlim_cur = 64;
	setrlimit(RLIMIT_FSIZE, &small);
	int result = fcache_objects(path.c_str());
	// The limit holds for the whole process, so it is lifted before the checks, which may write
	// output of their own.
	setrlimit(RLIMIT_FSIZE, &saved);
	signal(SIGXFSZ, SIG_DFL);

	EXPECT_EQ(ERROR, result);
	// The temporary file received the partial data, and without the rename the old cache is not
	// touched.
	EXPECT_EQ("previous cache\n", slurp(path));
	unlink(path.c_str());
	EXPECT_TRUE(std::filesystem::is_empty(dir)) << "no temporary file may be left behind";
}

// Each exception kind with and without an end and with skips 0, 1 and 3: the end only when
// it differs from the start, the skip above 1 only, and without an end only for calendar dates.
TEST_F(ObjectCacheTest, ExceptionDateFormsAndSkips) {
	// The numbers follow the argument order of add_exception_to_timeperiod, with months counted
	// from 0. The expected line stops after the tab before the times, since the times are the same
	// in every case.
	struct Case {
		int type, syear, smon, smday, swday, swday_offset, eyear, emon, emday, ewday, ewday_offset, skip;
		const char *line;
	} cases[] = {
		{DATERANGE_CALENDAR_DATE, 2026, 0, 5, 0, 0, 2026, 0, 5, 0, 0, 0, "\t2026-01-05\t"},
		{DATERANGE_CALENDAR_DATE, 2026, 0, 5, 0, 0, 2026, 0, 5, 0, 0, 1, "\t2026-01-05\t"},
		{DATERANGE_CALENDAR_DATE, 2026, 0, 5, 0, 0, 2026, 0, 5, 0, 0, 3, "\t2026-01-05 / 3\t"},
		{DATERANGE_CALENDAR_DATE, 2026, 10, 30, 0, 0, 2027, 1, 2, 0, 0, 1, "\t2026-11-30 - 2027-02-02\t"},
		{DATERANGE_CALENDAR_DATE, 2026, 10, 30, 0, 0, 2027, 1, 2, 0, 0, 3, "\t2026-11-30 - 2027-02-02 / 3\t"},
		{DATERANGE_MONTH_DATE, 0, 6, 4, 0, 0, 0, 6, 4, 0, 0, 3, "\tjuly 4\t"},
		{DATERANGE_MONTH_DATE, 0, 0, 31, 0, 0, 0, 11, 1, 0, 0, 1, "\tjanuary 31 - december 1\t"},
		{DATERANGE_MONTH_DATE, 0, 0, 31, 0, 0, 0, 11, 1, 0, 0, 3, "\tjanuary 31 - december 1 / 3\t"},
		{DATERANGE_MONTH_DAY, 0, 0, 15, 0, 0, 0, 0, 15, 0, 0, 3, "\tday 15\t"},
		{DATERANGE_MONTH_DAY, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, "\tday 1 - -1\t"},
		{DATERANGE_MONTH_DAY, 0, 0, 1, 0, 0, 0, 0, 15, 0, 0, 2, "\tday 1 - 15 / 2\t"},
		{DATERANGE_MONTH_WEEK_DAY, 0, 4, 0, 1, 2, 0, 4, 0, 1, 2, 3, "\tmonday 2 may\t"},
		{DATERANGE_MONTH_WEEK_DAY, 0, 4, 0, 1, 2, 0, 5, 0, 6, -1, 0, "\tmonday 2 may - saturday -1 june\t"},
		{DATERANGE_MONTH_WEEK_DAY, 0, 4, 0, 1, 2, 0, 5, 0, 6, -1, 5, "\tmonday 2 may - saturday -1 june / 5\t"},
		{DATERANGE_WEEK_DAY, 0, 0, 0, 4, -1, 0, 0, 0, 4, -1, 2, "\tthursday -1\t"},
		{DATERANGE_WEEK_DAY, 0, 0, 0, 0, 1, 0, 0, 0, 0, 3, 0, "\tsunday 1 - sunday 3\t"},
		{DATERANGE_WEEK_DAY, 0, 0, 0, 0, 1, 0, 0, 0, 2, 3, 2, "\tsunday 1 - tuesday 3 / 2\t"},
	};
	for (const Case &c : cases) {
		// The name "p" is used again in each round, which is why the tables are emptied at the end
		// of the loop.
		timeperiod *tp = make_timeperiod("p");
		ASSERT_NE(nullptr, tp);
		daterange *d =
			add_exception_to_timeperiod(tp, c.type, c.syear, c.smon, c.smday, c.swday, c.swday_offset,
						    c.eyear, c.emon, c.emday, c.ewday, c.ewday_offset, c.skip);
		// 3600 to 7200 seconds is the 01:00-02:00 in the expected block.
		add_timerange_to_daterange(d, 3600, 7200);
		// The whole block is compared, so an extra skip or end part fails the test even where the
		// expected line is also present.
		std::string want = "define timeperiod {\n\ttimeperiod_name\tp\n\talias\tp\n" + std::string(c.line) +
				   "01:00-02:00\n\t}\n\n";
		EXPECT_EQ(want, block_of(fcache_timeperiod, tp)) << c.line;
		// Drops the period of this round so that the next one can register the same name.
		free_object_data();
		unsigned int counts[NUM_INDEXED_OBJECT_TYPES];
		// Four places per kind are plenty, as each round adds one time period.
		for (unsigned int &n : counts)
			n = 4;
		// The tables must exist again before make_timeperiod can register anything. This runs
		// after the last case too, so the test ends with tables in place.
		ASSERT_EQ(OK, create_object_tables(counts));
	}
}

TEST_F(ObjectCacheTest, InitialStateLetters) {
	host *h = make_host("h");
	service *s = make_service("h", "s");
	ASSERT_TRUE(h && s);
	// State 3 has no host letter of its own and falls back to "o".
	const char *host_letters[] = {"o", "d", "u", "o"};
	for (int state = 0; state < 4; state++) {
		// The field is set directly on the object, and each call to the writer reads it afresh, so
		// one host serves all the states.
		h->initial_state = state;
		EXPECT_NE(std::string::npos,
			  block_of(fcache_host, h).find("\tinitial_state\t" + std::string(host_letters[state]) + "\n"))
			<< state;
	}
	// Here 3 is a real state, "u", and 4 is the one that falls back to "o".
	const char *service_letters[] = {"o", "w", "c", "u", "o"};
	for (int state = 0; state < 5; state++) {
		s->initial_state = state;
		EXPECT_NE(std::string::npos,
			  block_of(fcache_service, s)
				  .find("\tinitial_state\t" + std::string(service_letters[state]) + "\n"))
			<< state;
	}
}

// A host's own importance is written, not the sum its services added to it, and each line of
// a custom variable without a value says "null".
TEST_F(ObjectCacheTest, HourlyValueAndCustomVariables) {
	HostArgs a;
	a.name = "h";
	a.hourly_value = 10;
	host *h = make_host(a);
	ServiceArgs sa;
	sa.host_name = "h";
	sa.hourly_value = 7;
	service *s = make_service(sa);
	ASSERT_TRUE(h && s);
	// Makes sure that linking the service really added 7 to the host's 10. Without that, the check
	// for 10 below would pass even if nothing were subtracted.
	ASSERT_EQ(17u, h->hourly_value);
	// EMPTY is added first but expected last, because the hand-built list puts the newest entry in
	// front and the writer follows the list.
	add_custom_variable_to_host(h, text("EMPTY"), nullptr);
	add_custom_variable_to_host(h, text("RACK"), text("r1"));
	std::string block = block_of(fcache_host, h);
	EXPECT_NE(std::string::npos, block.find("\thourly_value\t10\n")) << block;
	// The text runs on to the closing brace, so it also shows that custom variables end the block.
	EXPECT_NE(std::string::npos, block.find("\t_RACK\tr1\n\t_EMPTY\tnull\n\t}\n\n")) << block;
	EXPECT_NE(std::string::npos, block_of(fcache_service, s).find("\thourly_value\t7\n"));
	// The host still holds 17, so taking away 40 would wrap an unsigned value around; the writer
	// must give 0.
	s->hourly_value = 40;  // raised after it was linked
	EXPECT_NE(std::string::npos, block_of(fcache_host, h).find("\thourly_value\t0\n"));
}

// Failures after the temporary file exists leave no temporary file and no half-written cache.
TEST_F(ObjectCacheTest, EmptyPathAndFailedMoveGiveError) {
	make_host("h");
	objects_complete_model();
	site::testing::TempDir temp_dir("object-cache");
	std::string dir = temp_dir.path();

	// The full console text is compared, so the one warning must be the only output.
	std::string out = console_of([&] { EXPECT_EQ(ERROR, fcache_objects("")); });
	EXPECT_EQ("Warning: Could not open object cache file '' for writing!\n", out);

	// The target is a folder: the move fails.
	std::string folder = dir + "/objects.cache";
	// A folder at the target path does not hinder the temporary file beside it. The cache is
	// written in full and the failure comes at the rename, which cannot replace a folder with a
	// file.
	ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
	out = console_of([&] { EXPECT_EQ(ERROR, fcache_objects(folder.c_str())); });
	// "Is a directory" is the rename's own error, which shows that the cause survives the cleanup.
	EXPECT_EQ("Warning: Could not write object cache file '" + folder + "': Is a directory\n", out);
	// rmdir works only on an empty folder, so success also shows that nothing was placed inside.
	EXPECT_EQ(0, rmdir(folder.c_str()));
	EXPECT_TRUE(std::filesystem::is_empty(dir)) << "no temporary file may be left behind";
}

// The cache gets the mode a plain create would give under the process's umask.
TEST_F(ObjectCacheTest, CacheModeFollowsTheUmask) {
	objects_complete_model();
	site::testing::TempDir temp_dir("object-cache");
	std::string path = temp_dir.File("objects.cache");
	// The expected modes are 0644 for 022, 0600 for 077 and 0664 for 002. The same path is used
	// each time, so the later rounds also show that the replaced file's old mode is not carried
	// over.
	for (mode_t mask : {022, 077, 002}) {
		mode_t saved = umask(mask);
		EXPECT_EQ(OK, fcache_objects(path.c_str()));
		// Put back before the checks, as the mask belongs to the whole process and would affect
		// files created later.
		umask(saved);
		struct stat st;
		ASSERT_EQ(0, stat(path.c_str(), &st));
		// The file type bits in st_mode are masked off, leaving the permissions to compare.
		EXPECT_EQ(0666 & ~mask, st.st_mode & 0777) << mask;
	}
}

}  // namespace

#include "object_load_testing.h"

namespace {

// A small site that uses every kind of object at least once. Its cache is compared mainly with the
// cache written after a reload, and only a few lines are checked by their text. The period
// "always" excludes "never" before that one is defined, so the reader has to resolve names after
// reading the whole text.
const char *const round_trip_site = R"(
define timeperiod {
	timeperiod_name always
	alias Always
	sunday 00:00-24:00
	monday 00:00-12:00,13:00-24:00
	2024-12-24 - 2025-01-02 / 3 08:00-12:00
	july 4 00:00-24:00
	day 1 - 15 / 2 00:00-24:00
	monday 1 september - friday -1 october 00:00-24:00
	thursday -1 00:00-24:00
	exclude never
}
define timeperiod {
	timeperiod_name never
	alias Never
}
define command {
	command_name ok
	command_line /bin/true $ARG1$
}
define contact {
	contact_name admin
	alias Administrator
	email root@localhost
	address1 first
	address3 third
	host_notification_period always
	service_notification_period always
	host_notification_options d,u,r
	service_notification_options w,c,r
	host_notification_commands ok
	service_notification_commands ok
	_PHONE 12345
}
define contactgroup {
	contactgroup_name admins
	members admin
}
define host {
	host_name gw
	address 127.0.0.1
	check_command ok!1
	max_check_attempts 3
	contact_groups admins
	notes gateway
	2d_coords 1,2
}
define host {
	host_name web
	display_name Web Server
	parents gw
	check_command ok
	max_check_attempts 2
	contacts admin
	notification_options d,r
	flap_detection_options o,d
	_RACK r1
}
define hostgroup {
	hostgroup_name all
	members gw,web
	action_url http://example.invalid/
}
define service {
	host_name gw,web
	service_description PING
	check_command ok!0
	max_check_attempts 3
	contact_groups admins
}
define service {
	host_name web
	service_description HTTP
	check_command ok
	max_check_attempts 3
	parents PING
	is_volatile 1
	_PORT 80
}
define servicegroup {
	servicegroup_name checks
	members web,HTTP,gw,PING
}
define servicedependency {
	host_name web
	service_description PING
	dependent_service_description HTTP
	notification_failure_criteria c,u
	execution_failure_criteria w
}
define serviceescalation {
	host_name web
	service_description HTTP
	first_notification 2
	last_notification 4
	contact_groups admins
}
define hostdependency {
	host_name gw
	dependent_host_name web
	notification_failure_criteria d
}
define hostescalation {
	host_name web
	first_notification 1
	last_notification 0
	contacts admin
}
)";

class CacheRoundTrip : public ObjectLoad {};

// Two writes may fall in different seconds, so this line cannot be compared. getline removes each
// line feed and it is added back; text without a final line feed would gain one, which does no
// harm when both sides are treated alike.
std::string without_created_line(const std::string &text) {
	std::string out;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		if (line.rfind("# Created: ", 0) != 0)
			out += line + "\n";
	return out;
}

TEST_F(CacheRoundTrip, CacheReadsBackToTheSameCache) {
	ASSERT_EQ(OK, load(round_trip_site)) << out;
	std::string first = (dir / "first.cache").string(), second = (dir / "second.cache").string();
	ASSERT_EQ(OK, fcache_objects(first.c_str()));
	// The cache becomes the loaded site here, so the second write shows what the reader made of
	// the cache and not the model of the original text.
	ASSERT_EQ(OK, load_file("first.cache")) << out;
	ASSERT_EQ(OK, fcache_objects(second.c_str()));

	std::string a = slurp(first), b = slurp(second);
	EXPECT_NE(std::string::npos, a.find("# Created: "));
	// The dates, the skip and the times must share one line, which shows that daterange_form and
	// timeranges fit together.
	EXPECT_NE(std::string::npos, a.find("\t2024-12-24 - 2025-01-02 / 3\t08:00-12:00\n")) << a;
	EXPECT_NE(std::string::npos, a.find("\t_RACK\tr1\n")) << a;
	EXPECT_NE(std::string::npos, a.find("define servicedependency {\n")) << a;
	// Equal files mean that the reader took in every written line and that writing it again
	// changes nothing.
	EXPECT_EQ(without_created_line(a), without_created_line(b));
}

// Every kind with every optional line, read by the real reader. In the expected text '~'
// stands for a tab; the "# Created: " line is checked on its own.
const char *const every_line_site = R"(define timeperiod {
	timeperiod_name work
	alias Work hours
	monday 09:00-17:00
	saturday 10:00-12:00,14:00-16:00
	2025-12-24 / 7 08:00-12:00
	february 10 - march 2 / 3 10:00-11:00
	july 4 - 4 / 2 00:00-24:00
	day 5 00:00-01:00
	tuesday 2 june - thursday -1 july / 4 06:00-07:00
	friday -1 - friday 1 / 2 01:00-02:00
	exclude off
}
define timeperiod {
	timeperiod_name off
	alias Off
}
define command {
	command_name ok
	command_line /bin/true $ARG1$
}
define contactgroup {
	contactgroup_name ops
	alias Operators
	members ann,bob
}
define contact {
	contact_name ann
	email ann@example.invalid
	pager 555
	address2 second
	address6 sixth
	host_notification_period work
	service_notification_period work
	host_notification_options d,r
	service_notification_options a
	host_notification_commands ok!h
	service_notification_commands ok!s,ok
	can_submit_commands 0
	minimum_value 7
	_TEAM blue
	_NOTHING null
}
define contact {
	contact_name bob
	host_notification_options n
	service_notification_options w,r,f
	host_notification_commands ok
	service_notification_commands ok
}
define host {
	host_name gw
	address 10.0.0.1
	check_command ok!1
	max_check_attempts 2
	contact_groups ops
	initial_state d
	hourly_value 5
	flap_detection_options o,u
	stalking_options d
	notification_options d,u,r
	2d_coords 3,4
	3d_coords 1.5,2,3
	icon_image gw.png
	icon_image_alt Gateway
	vrml_image gw.wrl
	statusmap_image gw.gd2
	notes Main gateway
	notes_url http://example.invalid/n
	action_url http://example.invalid/a
}
define host {
	host_name web
	display_name Web
	alias Web server
	parents gw
	check_period work
	event_handler ok!e
	contacts ann,bob
	notification_period work
	max_check_attempts 3
	initial_state u
}
define hostgroup {
	hostgroup_name all
	alias Everything
	members web,gw
	notes all hosts
}
define service {
	host_name web
	service_description PING
	check_command ok
	max_check_attempts 4
	hourly_value 3
	initial_state c
	contacts ann
}
define service {
	host_name web
	service_description HTTP
	display_name Web page
	check_command ok!80
	check_period work
	notification_period work
	event_handler ok
	max_check_attempts 1
	parents PING
	is_volatile 1
	initial_state w
	flap_detection_options w,c
	stalking_options o,u
	notification_options r,c
	icon_image http.png
	notes_url http://example.invalid/h
	contact_groups ops
	_PORT 80
}
define service {
	host_name gw
	service_description LINK
	check_command ok
	max_check_attempts 1
	parents web,PING,web,HTTP
	initial_state u
}
define servicegroup {
	servicegroup_name pings
	members web,PING,gw,LINK
	action_url http://example.invalid/s
}
define servicedependency {
	host_name web
	service_description PING
	dependent_service_description HTTP
	notification_failure_criteria o,c
	execution_failure_criteria w,u
	dependency_period work
	inherits_parent 1
}
define serviceescalation {
	host_name web
	service_description HTTP
	first_notification 2
	last_notification 0
	notification_interval 15
	escalation_period work
	escalation_options r,w
	contacts bob
	contact_groups ops
}
define hostdependency {
	host_name gw
	dependent_host_name web
	notification_failure_criteria u,o
	execution_failure_criteria a
}
define hostescalation {
	host_name gw
	first_notification 1
	last_notification 3
	escalation_options d,r
	contact_groups ops
}
)";

// The full cache expected for every_line_site. Within a kind the objects are sorted by name, so
// "off" precedes "work" although it is defined later. Values the site leaves out are spelled out,
// and PING carries the check period of its host. Each dependency that gives both kinds of criteria
// becomes two blocks. Host web shows an hourly value of 1, its own, although its services HTTP and
// PING add 1 and 3. The range "july 4 - 4 / 2" shrinks to "july 4", because its end equals its
// start and the skip goes with it.
const char *const every_line_cache = R"(########################################
#       ZURIZE OBJECT CACHE FILE
#
# THIS FILE IS AUTOMATICALLY GENERATED
# BY ZURIZE.  DO NOT MODIFY THIS FILE!
#
########################################

define timeperiod {
~timeperiod_name~off
~alias~Off
~}

define timeperiod {
~timeperiod_name~work
~alias~Work hours
~exclude~off
~2025-12-24 / 7~08:00-12:00
~february 10 - march 2 / 3~10:00-11:00
~july 4~00:00-24:00
~day 5~00:00-01:00
~tuesday 2 june - thursday -1 july / 4~06:00-07:00
~friday -1 - friday 1 / 2~01:00-02:00
~monday~09:00-17:00
~saturday~10:00-12:00,14:00-16:00
~}

define command {
~command_name~ok
~command_line~/bin/true $ARG1$
~}

define contactgroup {
~contactgroup_name~ops
~alias~Operators
~members~ann,bob
~}

define hostgroup {
~hostgroup_name~all
~alias~Everything
~members~gw,web
~notes~all hosts
~}

define servicegroup {
~servicegroup_name~pings
~alias~pings
~members~gw,LINK,web,PING
~action_url~http://example.invalid/s
~}

define contact {
~contact_name~ann
~alias~ann
~service_notification_period~work
~host_notification_period~work
~service_notification_options~a
~host_notification_options~r,d
~service_notification_commands~ok!s,ok
~host_notification_commands~ok!h
~email~ann@example.invalid
~pager~555
~address2~second
~address6~sixth
~minimum_value~7
~host_notifications_enabled~1
~service_notifications_enabled~1
~can_submit_commands~0
~retain_status_information~1
~retain_nonstatus_information~1
~_TEAM~blue
~_NOTHING~null
~}

define contact {
~contact_name~bob
~alias~bob
~service_notification_options~r,w,f
~host_notification_options~n
~service_notification_commands~ok
~host_notification_commands~ok
~minimum_value~1
~host_notifications_enabled~1
~service_notifications_enabled~1
~can_submit_commands~1
~retain_status_information~1
~retain_nonstatus_information~1
~}

define host {
~host_name~gw
~alias~gw
~address~10.0.0.1
~check_command~ok!1
~contact_groups~ops
~initial_state~d
~hourly_value~5
~check_interval~5.000000
~retry_interval~1.000000
~max_check_attempts~2
~active_checks_enabled~1
~passive_checks_enabled~1
~obsess~1
~event_handler_enabled~1
~low_flap_threshold~0.000000
~high_flap_threshold~0.000000
~flap_detection_enabled~1
~flap_detection_options~o,u
~freshness_threshold~0
~check_freshness~0
~notification_options~r,d,u
~notifications_enabled~1
~notification_interval~30.000000
~first_notification_delay~0.000000
~stalking_options~d
~process_perf_data~1
~icon_image~gw.png
~icon_image_alt~Gateway
~vrml_image~gw.wrl
~statusmap_image~gw.gd2
~2d_coords~3,4
~3d_coords~1.500000,2.000000,3.000000
~notes~Main gateway
~notes_url~http://example.invalid/n
~action_url~http://example.invalid/a
~retain_status_information~1
~retain_nonstatus_information~1
~}

define host {
~host_name~web
~display_name~Web
~alias~Web server
~address~web
~parents~gw
~check_period~work
~event_handler~ok!e
~contacts~ann,bob
~notification_period~work
~initial_state~u
~hourly_value~1
~check_interval~5.000000
~retry_interval~1.000000
~max_check_attempts~3
~active_checks_enabled~1
~passive_checks_enabled~1
~obsess~1
~event_handler_enabled~1
~low_flap_threshold~0.000000
~high_flap_threshold~0.000000
~flap_detection_enabled~1
~flap_detection_options~a
~freshness_threshold~0
~check_freshness~0
~notification_options~a
~notifications_enabled~1
~notification_interval~30.000000
~first_notification_delay~0.000000
~stalking_options~n
~process_perf_data~1
~retain_status_information~1
~retain_nonstatus_information~1
~}

define service {
~host_name~gw
~service_description~LINK
~parents~web,PING,web,HTTP
~check_command~ok
~contact_groups~ops
~initial_state~u
~hourly_value~1
~check_interval~5.000000
~retry_interval~1.000000
~max_check_attempts~1
~is_volatile~0
~active_checks_enabled~1
~passive_checks_enabled~1
~obsess~1
~event_handler_enabled~1
~low_flap_threshold~0.000000
~high_flap_threshold~0.000000
~flap_detection_enabled~1
~flap_detection_options~a
~freshness_threshold~0
~check_freshness~0
~notification_options~a
~notifications_enabled~1
~notification_interval~30.000000
~first_notification_delay~0.000000
~stalking_options~n
~process_perf_data~1
~retain_status_information~1
~retain_nonstatus_information~1
~}

define service {
~host_name~web
~service_description~HTTP
~display_name~Web page
~parents~PING
~check_period~work
~check_command~ok!80
~event_handler~ok
~contact_groups~ops
~notification_period~work
~initial_state~w
~hourly_value~1
~check_interval~5.000000
~retry_interval~1.000000
~max_check_attempts~1
~is_volatile~1
~active_checks_enabled~1
~passive_checks_enabled~1
~obsess~1
~event_handler_enabled~1
~low_flap_threshold~0.000000
~high_flap_threshold~0.000000
~flap_detection_enabled~1
~flap_detection_options~w,c
~freshness_threshold~0
~check_freshness~0
~notification_options~r,c
~notifications_enabled~1
~notification_interval~30.000000
~first_notification_delay~0.000000
~stalking_options~o,u
~process_perf_data~1
~icon_image~http.png
~notes_url~http://example.invalid/h
~retain_status_information~1
~retain_nonstatus_information~1
~_PORT~80
~}

define service {
~host_name~web
~service_description~PING
~check_period~work
~check_command~ok
~contacts~ann
~notification_period~work
~initial_state~c
~hourly_value~3
~check_interval~5.000000
~retry_interval~1.000000
~max_check_attempts~4
~is_volatile~0
~active_checks_enabled~1
~passive_checks_enabled~1
~obsess~1
~event_handler_enabled~1
~low_flap_threshold~0.000000
~high_flap_threshold~0.000000
~flap_detection_enabled~1
~flap_detection_options~a
~freshness_threshold~0
~check_freshness~0
~notification_options~a
~notifications_enabled~1
~notification_interval~30.000000
~first_notification_delay~0.000000
~stalking_options~n
~process_perf_data~1
~retain_status_information~1
~retain_nonstatus_information~1
~}

define servicedependency {
~host_name~web
~service_description~PING
~dependent_host_name~web
~dependent_service_description~HTTP
~dependency_period~work
~inherits_parent~1
~notification_failure_options~o,c
~}

define servicedependency {
~host_name~web
~service_description~PING
~dependent_host_name~web
~dependent_service_description~HTTP
~dependency_period~work
~inherits_parent~1
~execution_failure_options~w,u
~}

define serviceescalation {
~host_name~web
~service_description~HTTP
~first_notification~2
~last_notification~0
~notification_interval~15.000000
~escalation_period~work
~escalation_options~r,w
~contacts~bob
~contact_groups~ops
~}

define hostdependency {
~host_name~gw
~dependent_host_name~web
~inherits_parent~0
~notification_failure_options~o,u
~}

define hostdependency {
~host_name~gw
~dependent_host_name~web
~inherits_parent~0
~execution_failure_options~a
~}

define hostescalation {
~host_name~gw
~first_notification~1
~last_notification~3
~notification_interval~0.000000
~escalation_options~r,d
~contact_groups~ops
~}

)";

// Takes the text by value so that it can be changed in place. Each '~' is replaced, so the
// expected text cannot contain one that should stay.
std::string with_tabs(std::string text) {
	for (char &c : text)
		if (c == '~')
			c = '\t';
	return text;
}

TEST_F(CacheRoundTrip, WholeFileInKindAndDirectiveOrder) {
	ASSERT_EQ(OK, load(every_line_site)) << out;
	std::string first = (dir / "first.cache").string(), second = (dir / "second.cache").string();
	ASSERT_EQ(OK, fcache_objects(first.c_str()));
	std::string a = slurp(first);
	// An exact comparison of the whole file: a new, missing or moved directive in any writer fails
	// here, and every_line_cache has to be changed along with it.
	EXPECT_EQ(with_tabs(every_line_cache), without_created_line(a));

	// The creation time in the standard form, between the header lines.
	size_t created = a.find("#\n# Created: ");
	// Without this check, a missing line would make the position arithmetic below start from npos.
	ASSERT_NE(std::string::npos, created);
	// The searched text is 13 characters long, so the stamp starts at created + 13. The search for
	// its end starts at created + 2, past the line feed after the first '#', which would otherwise
	// be found instead.
	std::string stamp = a.substr(created + 13, a.find('\n', created + 2) - created - 13);
	struct tm tm {};
	// strptime returns the place where it stopped, or null on a mismatch, so an end at the
	// terminating zero means that the whole stamp fits the format.
	const char *end = strptime(stamp.c_str(), "%a %b %e %H:%M:%S %Y", &tm);
	EXPECT_TRUE(end && !*end) << stamp;
	// 13 characters of lead, the stamp and one line feed put the closing line of hashes at created
	// + 14 plus the stamp's length, so nothing can stand between them.
	EXPECT_EQ(created + 14 + stamp.size(),
		  a.find("########################################\n\ndefine timeperiod {"));

	// The cache reads back without templates and gives the same cache again.
	ASSERT_EQ(OK, load_file("first.cache")) << out;
	ASSERT_EQ(OK, fcache_objects(second.c_str()));
	// The first cache was already compared with fixed text; this adds that the reader understands
	// each of those lines.
	EXPECT_EQ(without_created_line(a), without_created_line(slurp(second)));
}

// Every kind of list with more than one entry: each is written in the order it was defined,
// so the cache reads back to the same lists, also when groups are not kept sorted.
const char *const list_site = R"(define timeperiod {
	timeperiod_name a
	alias A
	exclude b,c
	monday 09:00-10:00
	2025-01-01 10:00-11:00,08:00-09:00
}
define timeperiod {
	timeperiod_name b
	alias B
}
define timeperiod {
	timeperiod_name c
	alias C
}
define command {
	command_name ok
	command_line /bin/true
}
define command {
	command_name ok2
	command_line /bin/true
}
define contactgroup {
	contactgroup_name g1
	members x,y
}
define contactgroup {
	contactgroup_name g2
	members x
}
define contact {
	contact_name x
	host_notification_commands ok,ok2
	service_notification_commands ok2,ok
	_A 1
	_B 2
}
define contact {
	contact_name y
	host_notification_commands ok
	service_notification_commands ok
}
define host {
	host_name p1
	max_check_attempts 1
}
define host {
	host_name p2
	max_check_attempts 1
}
define host {
	host_name h
	parents p1,p2
	contacts x,y
	contact_groups g1,g2
	max_check_attempts 1
	_A 1
	_B 2
}
define service {
	host_name h
	service_description s
	check_command ok
	max_check_attempts 1
	contacts x,y
	contact_groups g1,g2
	_A 1
	_B 2
}
define service {
	host_name h
	service_description t
	check_command ok
	max_check_attempts 1
	parents h,s,p1,s2
}
define service {
	host_name p1
	service_description s2
	check_command ok
	max_check_attempts 1
}
define serviceescalation {
	host_name h
	service_description s
	first_notification 1
	last_notification 2
	contacts x,y
	contact_groups g1,g2
}
define hostescalation {
	host_name h
	first_notification 1
	last_notification 2
	contacts x,y
	contact_groups g1,g2
}
define hostgroup {
	hostgroup_name hg
	members p2,h,p1
}
define servicegroup {
	servicegroup_name sg
	members p1,s2,h,t,h,s
}
)";

TEST_F(CacheRoundTrip, ListsKeepTheirDefinedOrder) {
	// The setting goes to the loader as extra configuration text. Only the two group lists depend
	// on it: they are sorted without it and in defined order with it. The remaining lists are
	// expected to be the same in both cases.
	struct Case {
		const char *setting;
		const char *hostgroup_members, *servicegroup_members;
	} cases[] = {
		{"", "\tmembers\th,p1,p2\n", "\tmembers\th,s,h,t,p1,s2\n"},
		{"use_large_installation_tweaks=1\n", "\tmembers\tp2,h,p1\n", "\tmembers\tp1,s2,h,t,h,s\n"},
	};
	for (const Case &c : cases) {
		ASSERT_EQ(OK, load(list_site, c.setting)) << out;
		std::string first = (dir / "first.cache").string(), second = (dir / "second.cache").string();
		ASSERT_EQ(OK, fcache_objects(first.c_str()));
		std::string a = slurp(first);
		// Most of these lists are not in alphabetical order or hold a pair of entries, so a list
		// written in reverse shows up as a missing line.
		for (const char *line :
		     {"\texclude\tb,c\n", "\t2025-01-01\t10:00-11:00,08:00-09:00\n", "\tmembers\tx,y\n",
		      "\tservice_notification_commands\tok2,ok\n", "\thost_notification_commands\tok,ok2\n",
		      "\tparents\tp1,p2\n", "\tparents\th,s,p1,s2\n", "\t_A\t1\n\t_B\t2\n", c.hostgroup_members,
		      c.servicegroup_members})
			EXPECT_NE(std::string::npos, a.find(line)) << c.setting << line << a;
		// h, s, t (which takes its host's) and both escalations
		EXPECT_EQ(5, count_of(a, "\tcontacts\tx,y\n\tcontact_groups\tg1,g2\n")) << c.setting << a;

		// The same setting is needed again: without it the reader would sort the group members and
		// the second cache would differ from the first.
		ASSERT_EQ(OK, load_file("first.cache", c.setting)) << out;
		ASSERT_EQ(OK, fcache_objects(second.c_str()));
		EXPECT_EQ(without_created_line(a), without_created_line(slurp(second))) << c.setting;
	}
	// The setting is a global that outlives the test, so it is cleared to keep later tests from
	// writing groups in the other order.
	use_large_installation_tweaks = 0;
}

}  // namespace
