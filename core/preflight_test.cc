// Checks of the loaded model: link resolution, the warnings and errors, and cycle reports.
#include "preflight.h"

#include <gtest/gtest.h>

#include <string>

#include "configuration.h"
#include "objects_testing.h"
#include "utils.h"

using namespace objects_testing;

namespace {

// Each test builds a small model in new object tables, with links given by name, and run_checks
// then resolves and checks it. The tables and verify_config are global, so TearDown releases the
// one and resets the other for the next test.
class PreflightTest : public testing::Test {
protected:
	void SetUp() override {
		verify_config = 1;
		unsigned int counts[NUM_INDEXED_OBJECT_TYPES];
		// Room for eight objects of each indexed type. The largest test creates four services.
		for (unsigned int &c : counts)
			c = 8;
		ASSERT_EQ(OK, create_object_tables(counts));
	}
	void TearDown() override {
		free_object_data();
		verify_config = 0;
	}

	// Completes the model as the reader does, runs the object and circular checks and gives
	// their console output.
	std::string run_checks(int *warnings, int *errors) {
		objects_complete_model();
		*warnings = *errors = 0;
		// Both checks share one pair of counters, so the error total a test sees covers bad links
		// and cycles together.
		return console_of([&] {
			pre_flight_object_check(warnings, errors);
			pre_flight_circular_check(warnings, errors);
		});
	}

	static int count_of(const std::string &text, const std::string &needle) {
		int n = 0;
		// Moves on by one character after a match, so overlapping matches count too.
		for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
			n++;
		return n;
	}
};

// The loop must be reported once, not once for each host in it, and the output must name both
// hosts. Since both parent names exist, the cycle is the only error.
TEST_F(PreflightTest, MutualParentsGiveOneCycleError) {
	host *a = make_host("alpha");
	host *b = make_host("beta");
	ASSERT_TRUE(a && b);
	add_parent_host_to_host(a, text("beta"));
	add_parent_host_to_host(b, text("alpha"));
	int w, e;
	std::string out = run_checks(&w, &e);
	EXPECT_EQ(1, count_of(out, "form or lead into a circular parent/child chain!"));
	EXPECT_NE(std::string::npos, out.find("'alpha'"));
	EXPECT_NE(std::string::npos, out.find("'beta'"));
	EXPECT_EQ(1, e);
}

// A parent name that matches no host is counted as an error, and its link keeps a null pointer.
TEST_F(PreflightTest, UnknownParentIsAnErrorAndLinksNothing) {
	host *a = make_host("alpha");
	add_parent_host_to_host(a, text("nowhere"));
	int w, e;
	std::string out = run_checks(&w, &e);
	EXPECT_NE(std::string::npos, out.find("Error: 'nowhere' is not a valid parent for host 'alpha'!"));
	EXPECT_EQ(1, e);
	EXPECT_EQ(nullptr, a->parent_hosts->host_ptr);
}

// The second run resolves the same links again and must not add the child to its parent's list a
// second time. The counters restart in run_checks, so the final 0 is the second run's own.
TEST_F(PreflightTest, RepeatedCheckLinksAChildOnce) {
	host *parent = make_host("gw");
	host *child = make_host("web");
	add_parent_host_to_host(child, text("gw"));
	int w, e;
	run_checks(&w, &e);
	run_checks(&w, &e);
	ASSERT_NE(nullptr, parent->child_hosts);
	EXPECT_EQ(child, parent->child_hosts->host_ptr);
	EXPECT_EQ(nullptr, parent->child_hosts->next);
	EXPECT_EQ(0, e);
}

TEST_F(PreflightTest, HostWithoutEventHandlerIsNoError) {
	make_host("alpha");
	int w, e;
	std::string out = run_checks(&w, &e);
	EXPECT_EQ(std::string::npos, out.find("Event handler"));
	EXPECT_EQ(0, e);
	// The one warning: no contacts.
	EXPECT_EQ(1, w);
}

// The notification dependencies run from a to b and back, the execution dependency from a to b
// alone. If the search mixed the kinds, the execution link would close a loop through the
// notification link from b to a and be reported as well.
TEST_F(PreflightTest, ServiceDependencyCyclesAreReportedPerKind) {
	make_host("h");
	ASSERT_NE(nullptr, add_command(dup("check_ping"), dup("/bin/true")));
	make_service("h", "a");
	make_service("h", "b");
	add_service_dependency(text("h"), text("a"), text("h"), text("b"), NOTIFICATION_DEPENDENCY, 0, 0, nullptr);
	add_service_dependency(text("h"), text("b"), text("h"), text("a"), NOTIFICATION_DEPENDENCY, 0, 0, nullptr);
	add_service_dependency(text("h"), text("a"), text("h"), text("b"), EXECUTION_DEPENDENCY, 0, 0, nullptr);
	int w, e;
	std::string out = run_checks(&w, &e);
	EXPECT_EQ(1, count_of(out, "Error: Circular notification dependency detected for services"));
	EXPECT_EQ(0, count_of(out, "Circular execution dependency"));
	EXPECT_EQ(1, e);
}

// Neither period excludes itself, so the loop shows up only by following the exclusions of the
// second one. The pair gives a single error.
TEST_F(PreflightTest, ExclusionThroughASecondPeriodIsACycle) {
	timeperiod *one = make_timeperiod("one");
	timeperiod *two = make_timeperiod("two");
	add_exclusion_to_timeperiod(one, text("two"));
	add_exclusion_to_timeperiod(two, text("one"));
	int w, e;
	std::string out = run_checks(&w, &e);
	EXPECT_EQ(1, count_of(out, "form or lead into a circular exclusion chain!"));
	EXPECT_EQ(1, e);
}

// All cases go into one model and are checked in one run. Their descriptions differ, so a searched
// text belongs to one service, and the final error count of 1 is the unknown command of
// "bad-command".
TEST_F(PreflightTest, ServiceFindingsTable) {
	make_host("h");
	ASSERT_NE(nullptr, add_command(dup("check_ping"), dup("/bin/true")));
	struct Case {
		const char *description;
		// A notification interval of 2 is below the check interval of 5 and brings a warning. An
		// interval of 0 is smaller still but must not bring one.
		double check_interval, notification_interval;
		const char *check_command;
		const char *expected; // null: this finding must not appear
		// Text that must not appear in the output; null skips this test.
		const char *absent;
	} cases[] = {
		{"zero-interval", 5, 0, "check_ping", nullptr, "Service 'zero-interval' on host 'h'  has a notification"},
		{"short-interval", 5, 2, "check_ping",
		 "Warning: Service 'short-interval' on host 'h'  has a notification interval less than its check interval!  Notifications", nullptr},
		{"bad-command", 5, 10, "no_such!arg",
		 "Error: Service check command 'no_such!arg' specified in service 'bad-command' for host 'h' not defined anywhere!", nullptr},
		{"bang-command", 5, 10, "check_ping!1!2", nullptr, "check command 'check_ping!1!2'"},
	};
	for (const Case &c : cases) {
		ServiceArgs a;
		a.host_name = "h";
		a.description = c.description;
		a.check_interval = c.check_interval;
		a.notification_interval = c.notification_interval;
		a.check_command = c.check_command;
		ASSERT_NE(nullptr, make_service(a)) << c.description;
	}
	int w, e;
	std::string out = run_checks(&w, &e);
	for (const Case &c : cases) {
		if (c.expected) {
			EXPECT_NE(std::string::npos, out.find(c.expected)) << c.description << "\n" << out;
		}
		if (c.absent) {
			EXPECT_EQ(std::string::npos, out.find(c.absent)) << c.description << "\n" << out;
		}
	}
	EXPECT_EQ(1, e);
	// The command is looked up by the part before the first exclamation mark, so "check_ping!1!2"
	// resolves to check_ping while its arguments stay in the stored string.
	service *s = find_service("h", "bang-command");
	ASSERT_NE(nullptr, s);
	EXPECT_STREQ("check_ping!1!2", s->check_command) << "resolution must not cut the stored command";
	EXPECT_NE(nullptr, s->check_command_ptr);
}

TEST_F(PreflightTest, GlobalChecksMarkHighBytesAndWarnWhenUnset) {
	// These settings are global, so they are saved here and put back at the end for the tests that
	// follow.
	char *saved_chars = illegal_output_chars;
	char *saved_temp = temp_path, *saved_spool = check_result_path;
	temp_path = text("/tmp");
	check_result_path = text("/tmp");

	// The byte 0xe9 is negative where char is signed. It must still mark entry 233 of the map,
	// which takes a conversion to unsigned char before indexing.
	illegal_output_chars = text("\xe9`");
	objects_complete_model();
	int w = 0, e = 0;
	std::string out = console_of([&] { pre_flight_check_counted(&w, &e); });
	EXPECT_EQ(1, illegal_output_char_map[0xe9]);
	EXPECT_EQ(1, illegal_output_char_map[(unsigned char)'`']);
	EXPECT_EQ(std::string::npos, out.find("Nothing specified for illegal_macro_output_chars"));

	illegal_output_chars = nullptr;
	// The other path still points to a folder that exists, so this missing folder accounts for the
	// one error expected below.
	check_result_path = text("/nonexistent-folder-for-test");
	out = console_of([&] { pre_flight_check_counted(&w, &e); });
	EXPECT_NE(std::string::npos, out.find("Warning: Nothing specified for illegal_macro_output_chars variable!"));
	EXPECT_NE(std::string::npos,
		  out.find("\tError: Unable to write to check_result_path ('/nonexistent-folder-for-test') - No such file or directory"));
	EXPECT_EQ(1, e);

	illegal_output_chars = saved_chars;
	temp_path = saved_temp;
	check_result_path = saved_spool;
}

} // namespace
