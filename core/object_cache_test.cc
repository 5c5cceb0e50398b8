// The object cache writer: block texts of the edge cases, and a failed write that leaves the
// previous file in place.
#include "object_cache.h"

#include <gtest/gtest.h>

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

// Checks the object cache writer at three levels: the text of single blocks, the handling of the
// file on disk, and a full round trip. Block tests build a few objects, capture what one writer
// prints through a memory stream and search the text. File tests write into a temporary folder and
// look at what is left there, above all after a failed write. The round trip loads a site, writes
// a cache, loads that cache and writes it again, then expects the same text apart from the
// creation line.
std::string written(void (*fn)(FILE *, const void *), const void *object) {
	char *buf = nullptr;
	size_t len = 0;
	FILE *fp = open_memstream(&buf, &len);
	fn(fp, object);
	// The stream settles buf and len only when it is closed or flushed, so the text is read after
	// this. The buffer then belongs to the caller and is freed below.
	fclose(fp);
	std::string out(buf, len);
	free(buf);
	return out;
}

template <class T>
std::string block_of(void (*writer)(FILE *, const T *), const T *object) {
	return written(reinterpret_cast<void (*)(FILE *, const void *)>(writer), object);
}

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
	EXPECT_EQ(std::string::npos, block_of(fcache_host, plain).find("display_name"));
	EXPECT_NE(std::string::npos, block_of(fcache_host, named).find("\tdisplay_name\tNamed Host\n"));
}

TEST_F(ObjectCacheTest, ServiceParentsOnOwnHostWriteTheDescriptionAlone) {
	make_host("h");
	make_host("other");
	service *child = make_service("h", "child");
	service *two = make_service("h", "two");
	make_service("h", "parent");
	make_service("other", "remote");
	add_parent_service_to_service(child, text("h"), text("parent"));
	add_parent_service_to_service(two, text("other"), text("remote"));
	add_parent_service_to_service(two, text("h"), text("parent"));
	EXPECT_NE(std::string::npos, block_of(fcache_service, child).find("\tparents\tparent\n"));
	std::string both = block_of(fcache_service, two);
	// Parents on two hosts force the pair form, even for the one on the service's own host. Either
	// order of the pairs is accepted.
	EXPECT_TRUE(both.find("\tparents\th,parent,other,remote\n") != std::string::npos ||
		    both.find("\tparents\tother,remote,h,parent\n") != std::string::npos)
		<< both;
}

TEST_F(ObjectCacheTest, TimePeriodExceptionForms) {
	timeperiod *tp = make_timeperiod("holidays");
	ASSERT_NE(nullptr, tp);
	// A one-day calendar exception with skip 3: start date, then the skip part.
	daterange *d = add_exception_to_timeperiod(tp, DATERANGE_CALENDAR_DATE, 2024, 11, 24, 0, 0, 2024,
						   11, 24, 0, 0, 3);
	// Months count from 0, so the 11 above is printed as 12, and 8 * 3600 seconds become 08:00.
	add_timerange_to_daterange(d, 8 * 3600, 12 * 3600);
	// No time ranges: not written at all.
	add_exception_to_timeperiod(tp, DATERANGE_MONTH_DAY, 0, 0, 15, 0, 0, 0, 0, 15, 0, 0, 0);
	// Month 8 is september and weekday 1 is monday; the offsets 1 and -1 pick the first and the
	// last such day of the month. A skip of 0 leaves out the skip part.
	daterange *w = add_exception_to_timeperiod(tp, DATERANGE_MONTH_WEEK_DAY, 0, 8, 1, 1, 1, 0, 9, 1, 5, -1, 0);
	// The end of the day, 86400, must come out as 24:00 and not wrap to 00:00.
	add_timerange_to_daterange(w, 0, 86400);
	add_timerange_to_timeperiod(tp, 1, 9 * 3600, 17 * 3600);
	std::string out = block_of(fcache_timeperiod, tp);
	EXPECT_NE(std::string::npos, out.find("\t2024-12-24 / 3\t08:00-12:00\n")) << out;
	EXPECT_EQ(std::string::npos, out.find("day 15")) << out;
	EXPECT_NE(std::string::npos, out.find("\tmonday 1 september - friday -1 october\t00:00-24:00\n")) << out;
	EXPECT_NE(std::string::npos, out.find("\tmonday\t09:00-17:00\n")) << out;
	EXPECT_EQ(0u, out.find("define timeperiod {\n\ttimeperiod_name\tholidays\n"));
	// The closing text is four characters long, so this holds only if the block ends with it.
	EXPECT_EQ(out.size() - 4, out.rfind("\t}\n\n"));
}

TEST_F(ObjectCacheTest, WritesWholeFileAndRefusesAnUnwritableFolder) {
	make_host("h");
	char dir_template[] = "/tmp/object-cache-XXXXXX";
	ASSERT_NE(nullptr, mkdtemp(dir_template));
	std::string dir = dir_template, path = dir + "/objects.cache";

	// A path of /dev/null or null counts as success, even before the model is completed.
	EXPECT_EQ(OK, fcache_objects("/dev/null"));
	EXPECT_EQ(OK, fcache_objects(nullptr));

	objects_complete_model();
	ASSERT_EQ(OK, fcache_objects(path.c_str()));
	std::string text = slurp(path);
	EXPECT_EQ(0u, text.find("########################################\n#       ZURIZE OBJECT CACHE FILE\n"));
	EXPECT_NE(std::string::npos, text.find("define host {\n\thost_name\th\n"));

	// A folder that cannot take the temporary file: -2, the old cache stays whole.
	if (geteuid() != 0) {
		// Mode 0500 still lets the old cache be read but no file be created. Root is not bound by
		// mode bits, hence the test for the user id.
		chmod(dir.c_str(), 0500);
		std::string out = console_of([&] { EXPECT_EQ(ERROR, fcache_objects(path.c_str())); });
		EXPECT_NE(std::string::npos, out.find("Warning: Could not open object cache file '" + path + "' for writing!"));
		EXPECT_EQ(text, slurp(path));
		chmod(dir.c_str(), 0700);
	}
	// A missing folder fails for root too, so the error path is covered whoever runs the test.
	std::string missing = dir + "/no-such-folder/objects.cache";
	std::string out = console_of([&] { EXPECT_EQ(ERROR, fcache_objects(missing.c_str())); });
	EXPECT_NE(std::string::npos, out.find("Warning: Could not open object cache file '" + missing + "' for writing!"));

	unlink(path.c_str());
	EXPECT_EQ(0, rmdir(dir.c_str())) << "no temporary file may be left behind";
}

TEST_F(ObjectCacheTest, FailedWriteIsReportedAndLeavesTheOldCache) {
	make_host("h");
	objects_complete_model();
	char dir_template[] = "/tmp/object-cache-XXXXXX";
	ASSERT_NE(nullptr, mkdtemp(dir_template));
	std::string dir = dir_template, path = dir + "/objects.cache";
	{
		std::ofstream old(path);
		old << "previous cache\n";
	}
	// A file-size limit makes the writes fail part-way, as a full disk would.
	struct rlimit saved;
	getrlimit(RLIMIT_FSIZE, &saved);
	// By default SIGXFSZ ends the process; once it is ignored, a write past the limit just returns
	// an error.
	signal(SIGXFSZ, SIG_IGN);
	struct rlimit small = saved;
	// Only the soft limit drops, since an unprivileged process could not raise a lowered hard
	// limit again. The first two header lines alone are longer than 64 bytes.
	small.rlim_cur = 64;
	setrlimit(RLIMIT_FSIZE, &small);
	int result = fcache_objects(path.c_str());
	// The limit holds for the whole process, so it is lifted before the checks, which may write to
	// a file themselves.
	setrlimit(RLIMIT_FSIZE, &saved);
	signal(SIGXFSZ, SIG_DFL);

	EXPECT_EQ(ERROR, result);
	EXPECT_EQ("previous cache\n", slurp(path));
	unlink(path.c_str());
	EXPECT_EQ(0, rmdir(dir.c_str())) << "no temporary file may be left behind";
}

} // namespace

#include "object_load_testing.h"

namespace {

// Covers date ranges with a skip, negative weekday offsets, a time period without times that is
// excluded before it is defined, a gap between address1 and address3, custom variables, a service
// given for two hosts at once, and dependencies and escalations of both kinds.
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

// The creation line may differ between two writes, so it is left out of the comparison. Searching
// backwards from position 0 can match only at the start of the line.
std::string without_created_line(const std::string &text)
{
	std::string out;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		if (line.rfind("# Created: ", 0) != 0)
			out += line + "\n";
	return out;
}

TEST_F(CacheRoundTrip, CacheReadsBackToTheSameCache)
{
	ASSERT_EQ(OK, load(round_trip_site)) << out;
	std::string first = (dir / "first.cache").string(), second = (dir / "second.cache").string();
	ASSERT_EQ(OK, fcache_objects(first.c_str()));
	ASSERT_EQ(OK, load_file("first.cache")) << out;
	ASSERT_EQ(OK, fcache_objects(second.c_str()));

	std::string a = slurp(first), b = slurp(second);
	// Equal caches would not reveal something lost in the first write, so parts of the loaded site
	// are looked for in the first cache as well.
	EXPECT_NE(std::string::npos, a.find("# Created: "));
	EXPECT_NE(std::string::npos, a.find("\t2024-12-24 - 2025-01-02 / 3\t08:00-12:00\n")) << a;
	EXPECT_NE(std::string::npos, a.find("\t_RACK\tr1\n")) << a;
	EXPECT_NE(std::string::npos, a.find("define servicedependency {\n")) << a;
	EXPECT_EQ(without_created_line(a), without_created_line(b));
}

} // namespace
