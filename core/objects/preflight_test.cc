// Checks of the loaded model: link resolution, the warnings and errors, and cycle reports.
#include <sentrel/preflight.h>

#include <gtest/gtest.h>
#include <site/temp_dir.h>

#include <string>
#include <vector>

#include <sentrel/configuration.h>
#include "objects_testing.h"
#include <sentrel/utils.h>

using namespace objects_testing;

namespace {

// Builds a small model by hand, completes it and runs the object and cycle checks over it. The
// tests read the result from the captured console text, the two counters and the pointers the
// checks fill in. With verify_config at 1 the findings stay out of the main log, which is why
// run_checks captures the console. The later fixture does the opposite and collects typed log
// lines through a hook.
class PreflightTest : public testing::Test {
protected:
	void SetUp() override {
		verify_config = 1;
		// Gives each object type a table sized for 8. A failed creation is fatal in SetUp, and
		// googletest then skips the test body but still calls TearDown.
		unsigned int counts[NUM_INDEXED_OBJECT_TYPES];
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
		// Completion has to come before the checks, which work on the finished model. The counters
		// are zeroed on each call, so after two calls they hold the second run's findings alone.
		objects_complete_model();
		*warnings = *errors = 0;
		return console_of([&] {
			// Both checks get the same two counters, so a test sees the sum of object findings and
			// cycle findings.
			pre_flight_object_check(warnings, errors);
			pre_flight_circular_check(warnings, errors);
		});
	}

	// The search resumes one character after each match rather than behind it, so overlapping
	// matches count: "aa" is found twice in "aaa". An empty needle would match at each position
	// and at the end, giving the length plus one.
	static int count_of(const std::string &text, const std::string &needle) {
		int n = 0;
		for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
			n++;
		return n;
	}
};

// alpha and beta are each other's parent, so the cycle can be entered from either host, yet it
// must be reported once. The names are searched for separately, which leaves their order in the
// message open; the findings table further down pins that order.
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

// An unresolved name keeps its entry in the parent list, and only the pointer in that entry stays
// null. Code walking parent_hosts must therefore expect entries without a host.
TEST_F(PreflightTest, UnknownParentIsAnErrorAndLinksNothing) {
	host *a = make_host("alpha");
	add_parent_host_to_host(a, text("nowhere"));
	int w, e;
	std::string out = run_checks(&w, &e);
	EXPECT_NE(std::string::npos, out.find("Error: 'nowhere' is not a valid parent for host 'alpha'!"));
	EXPECT_EQ(1, e);
	EXPECT_EQ(nullptr, a->parent_hosts->host_ptr);
}

// The child list of a parent is filled in by the run and not by the call that names the parent. A
// second run over the same model finds the link already there and must not add another entry; the
// null next pointer shows that the list still has length one.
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

// The notification dependencies form a ring, a to b and b to a, while the execution kind has only
// the edge a to b. If the walk mixed the kinds, that edge and the notification edge back would
// show up as an execution cycle too.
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

// Neither period excludes itself; the ring closes only over the second one: one, two, one. It can
// be entered from both periods, and one message with one error is expected.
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

// Four services share one host and one run, so each finding is recognised by the service
// description or command inside its text. Only bad-command is an error, hence the total of 1; the
// warnings are not counted here.
TEST_F(PreflightTest, ServiceFindingsTable) {
	make_host("h");
	ASSERT_NE(nullptr, add_command(dup("check_ping"), dup("/bin/true")));
	struct Case {
		const char *description;
		// The warning needs a notification interval above zero and below the check interval: 2
		// against 5 warns, 10 against 5 does not, and 0 against 5 does not although it is smaller.
		double check_interval, notification_interval;
		const char *check_command;
		const char *expected;  // null: this finding must not appear
		const char *absent;
	} cases[] = {
		{"zero-interval", 5, 0, "check_ping", nullptr,
		 "Service 'zero-interval' on host 'h'  has a notification"},
		{"short-interval", 5, 2, "check_ping",
		 "Warning: Service 'short-interval' on host 'h'  has a notification interval less than its check "
		 "interval!  Notifications",
		 nullptr},
		{"bad-command", 5, 10, "no_such!arg",
		 "Error: Service check command 'no_such!arg' specified in service 'bad-command' for host 'h' not "
		 "defined anywhere!",
		 nullptr},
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
		// The two texts are tested independently, and a null pointer means there is nothing to
		// look for. The whole output is added to a failure because the texts must match exactly,
		// down to the double blank before "has".
		if (c.expected) {
			EXPECT_NE(std::string::npos, out.find(c.expected)) << c.description << "\n" << out;
		}
		if (c.absent) {
			EXPECT_EQ(std::string::npos, out.find(c.absent)) << c.description << "\n" << out;
		}
	}
	EXPECT_EQ(1, e);
	service *s = find_service("h", "bang-command");
	ASSERT_NE(nullptr, s);
	EXPECT_STREQ("check_ping!1!2", s->check_command) << "resolution must not cut the stored command";
	// The lookup uses the part before the first '!', so "check_ping!1!2" resolves to the command
	// check_ping while the stored string keeps its arguments.
	EXPECT_NE(nullptr, s->check_command_ptr);
}

// Runs the full check twice on one model, first with settings in order and then with two of them
// broken. It uses EXPECT throughout, because a fatal ASSERT would leave the body before the saved
// globals are put back at the end.
TEST_F(PreflightTest, GlobalChecksMarkHighBytesAndWarnWhenUnset) {
	char *saved_chars = illegal_output_chars;
	char *saved_temp = temp_path, *saved_spool = check_result_path;
	temp_path = text("/tmp");
	check_result_path = text("/tmp");

	// A hex escape takes in all hex digits that follow it. The backquote is not one, so this is
	// two bytes; a letter from a to f in its place would have become part of the escape.
	illegal_output_chars = text("\xe9`");
	objects_complete_model();
	int w = 0, e = 0;
	std::string out = console_of([&] { pre_flight_check_counted(&w, &e); });
	// Where char is signed, the byte 0xe9 reads as -23, while its place in the map is 233. This
	// entry is set only if the map is indexed by the unsigned value.
	EXPECT_EQ(1, illegal_output_char_map[0xe9]);
	EXPECT_EQ(1, illegal_output_char_map[(unsigned char)'`']);
	EXPECT_EQ(std::string::npos, out.find("Nothing specified for illegal_macro_output_chars"));

	illegal_output_chars = nullptr;
	check_result_path = text("/nonexistent-folder-for-test");
	out = console_of([&] { pre_flight_check_counted(&w, &e); });
	EXPECT_NE(std::string::npos, out.find("Warning: Nothing specified for illegal_macro_output_chars variable!"));
	// The console text still has its leading tab, which the main log trims; the findings table
	// expects the same message without it. The ending is the system's text for a path that does
	// not exist.
	EXPECT_NE(std::string::npos, out.find("\tError: Unable to write to check_result_path "
					      "('/nonexistent-folder-for-test') - No such file or directory"));
	EXPECT_EQ(1, e);

	illegal_output_chars = saved_chars;
	temp_path = saved_temp;
	check_result_path = saved_spool;
}

// ---- every finding of the checks, one case each, on an otherwise clean site ----

// One logged line as the main log saw it: its type and its text (the log trims the blanks
// and line feeds at either end).
struct Finding {
	unsigned long type;
	std::string text;
	// Comparing type as well as text lets EXPECT_EQ on whole vectors notice a message logged under
	// the wrong type, a missing or extra one, and a changed order.
	bool operator==(const Finding &o) const { return type == o.type && text == o.text; }
};

// Lets googletest print a failed comparison as readable findings instead of raw bytes. It has to
// stay in the namespace of Finding, where argument-dependent lookup searches for it.
std::ostream &operator<<(std::ostream &os, const Finding &f) {
	return os << "{" << f.type << ", \"" << f.text << "\"}";
}

// Points at the found_ vector of the running fixture. The hook has no parameter for a context, so
// the target must be reachable from a plain function; it is null outside a PreflightFindings test.
std::vector<Finding> *finding_sink;

// Dereferences the sink without a test, so the hook may be installed only while finding_sink is
// set. SetUp sets the sink before the hook and TearDown clears them in reverse order. The text is
// copied into the Finding and the time is dropped.
void collect_finding(const char *text, unsigned long data_type, time_t) { finding_sink->push_back({data_type, text}); }

// CE is the type under which the unknown OCSP and OCHP commands are logged. It differs from E in
// the comparison but counts as an error all the same.
constexpr unsigned long E = NSLOG_VERIFICATION_ERROR, W = NSLOG_VERIFICATION_WARNING, CE = NSLOG_CONFIG_ERROR;

// The objects of the clean site a case starts from.
struct Site {
	// These pointers refer to objects of the current tables and must not be used after
	// free_object_data.
	host *h;
	service *s;
	contact *c;
	timeperiod *tp;
};

// A contact with both notification periods and (unless told otherwise) both kinds of
// notification commands: no findings.
contact *complete_contact(const char *name, bool host_commands = true, bool service_commands = true) {
	// Recovery is paired with critical for services and with down for hosts, because recovery
	// alone is a finding of its own. Periods and commands are given by name, so "24x7" and "ok"
	// must exist by the time the checks resolve them.
	contact *c = add_contact(dup(name), nullptr, nullptr, nullptr, nullptr, text("24x7"), text("24x7"),
				 OPT_CRITICAL | OPT_RECOVERY, OPT_DOWN | OPT_RECOVERY, 1, 1, 1, 1, 1, 0);
	if (c && host_commands)
		add_host_notification_command_to_contact(c, text("ok"));
	// The argument after '!' makes even the clean site depend on the command name being cut off
	// before the lookup.
	if (c && service_commands)
		add_service_notification_command_to_contact(c, text("ok!arg"));
	return c;
}

// Adds the contact admin because a host without contacts earns a warning. The contact is named,
// not passed, so the site must hold one of that name. A failed make_host is handed back as null.
host *complete_host(const char *name) {
	HostArgs a;
	a.name = name;
	a.check_command = "ok";
	host *h = make_host(a);
	if (h)
		add_contact_to_host(h, text("admin"));
	return h;
}

// A service with a contact and both periods unless told otherwise: no findings.
service *complete_service(const char *host_name, const char *description, bool with_contact = true,
			  const char *check_period = "24x7", const char *notification_period = "24x7") {
	// A null period is passed on as it is, which is how the cases for a missing check or
	// notification period get their single warning. The intervals keep the defaults of
	// ServiceArgs.
	ServiceArgs a;
	a.host_name = host_name;
	a.description = description;
	a.check_command = "ok!1";
	a.check_period = check_period;
	a.notification_period = notification_period;
	service *s = make_service(a);
	if (s && with_contact)
		add_contact_to_service(s, text("admin"));
	return s;
}

// The field must hold a heap string or null, since its old value is freed. The release comes
// first, so value must not point into that old string. Callers also pass null to clear a field.
void replace(char *&field, const char *value) {
	free(field);
	field = dup(value);
}

// Service s depends on a new service t with the first kind and t on s with the second.
std::function<void(Site &)> service_dependencies(int there, int back) {
	// The kinds are captured by value because the returned function runs long after this call has
	// ended. It relies on h and s of the clean site by name and needs nothing from the Site
	// argument.
	return [there, back](Site &) {
		complete_service("h", "t");
		add_service_dependency(text("h"), text("s"), text("h"), text("t"), there, 0, 0, nullptr);
		// Added last, this dependency comes first in the table, so the walk starts at t: t leads
		// to s, and s leads back to t. The object being left is s and the one closing the ring is
		// t, hence 'h;s' and 'h;t' in the expected text.
		add_service_dependency(text("h"), text("t"), text("h"), text("s"), back, 0, 0, nullptr);
	};
}

// The same for host h and a new host gw.
std::function<void(Site &)> host_dependencies(int there, int back) {
	return [there, back](Site &) {
		complete_host("gw");
		add_host_dependency(text("h"), text("gw"), there, 0, 0, nullptr);
		// As with the services, the later dependency is walked first: gw leads to h and h back to
		// gw, so the message names 'h' and then 'gw'.
		add_host_dependency(text("gw"), text("h"), back, 0, 0, nullptr);
	};
}

// One row of the table: change alters the clean site before the model is completed and may be
// empty, and expected is the full list of findings in order. An empty list claims that nothing at
// all is logged.
struct FindingCase {
	const char *what;
	std::function<void(Site &)> change;
	std::vector<Finding> expected;
};

// Runs the complete check on a site that has no findings until a case changes it, and collects
// what reaches the main log through the announce hook. It works on process-wide settings, so SetUp
// saves them and TearDown puts them back.
class PreflightFindings : public testing::Test {
protected:
	char *saved_[7];
	char *log_path_ = nullptr;
	std::string dir_;

	// googletest destroys the fixture after TearDown, so the folder is still there when the log
	// file in it is closed and unlinked.
	site::testing::TempDir temp_dir_{"preflight"};  // removed with the fixture
	void SetUp() override {
		dir_ = temp_dir_.path();
		// The same seven settings are listed again in TearDown, and saved_ links the two lists by
		// position only. A setting added or moved in one must be changed in the other, along with
		// the array size and both loop bounds.
		char **settings[] = {
			&illegal_output_chars,      &illegal_object_chars,         &temp_path, &check_result_path,
			&global_host_event_handler, &global_service_event_handler, &log_file};
		for (int i = 0; i < 7; i++)
			saved_[i] = *settings[i];
		log_path_ = dup((dir_ + "/test.log").c_str());
		log_file = log_path_;
		// The checks' lines reach the main log (and its announcements) only outside verification.
		verify_config = 0;
		finding_sink = &found_;
		log_announce_hook = collect_finding;
	}
	void TearDown() override {
		log_announce_hook = nullptr;
		finding_sink = nullptr;
		// The log is closed while log_file still names the test's file, before the old setting
		// returns and the file is unlinked.
		close_log_file();
		char **settings[] = {
			&illegal_output_chars,      &illegal_object_chars,         &temp_path, &check_result_path,
			&global_host_event_handler, &global_service_event_handler, &log_file};
		for (int i = 0; i < 7; i++)
			*settings[i] = saved_[i];
		// These two are not among the saved settings; they are simply left null for the next test.
		ocsp_command = ochp_command = nullptr;
		// Freed only after the loop above has pointed log_file back at its saved value, so the
		// global never refers to released memory.
		free(log_path_);
		unlink((dir_ + "/test.log").c_str());
	}

	// Called for each site and not once per test, because the table runs all its cases inside a
	// single test. Without it, a temp_path broken by one case would add an error to the cases
	// after it.
	static void set_clean_globals() {
		illegal_output_chars = text("`~$&|'\"<>");
		illegal_object_chars = text("`~!$%^&*|'\"<>?,()=");
		temp_path = check_result_path = text("/tmp");
		global_host_event_handler = global_service_event_handler = nullptr;
		ocsp_command = ochp_command = nullptr;
	}

	std::vector<Finding> found_;

	// Fresh tables holding the clean site, and its settings.
	Site clean_site() {
		unsigned int counts[NUM_INDEXED_OBJECT_TYPES];
		for (unsigned int &n : counts)
			n = 8;
		// EXPECT is used because googletest allows the fatal ASSERT forms only in functions
		// returning void, and this one returns a Site.
		EXPECT_EQ(OK, create_object_tables(counts));
		set_clean_globals();
		Site site{};
		// The command and the period come first, then the contact that names them, the host that
		// names the contact, and the service that names all of these.
		add_command(dup("ok"), dup("/bin/true"));
		site.tp = make_timeperiod("24x7");
		site.c = complete_contact("admin");
		site.h = complete_host("h");
		site.s = complete_service("h", "s");
		return site;
	}

	// The clean site with the case's change, completed and checked; gives what was logged.
	std::vector<Finding> findings_of(const std::function<void(Site &)> &change, int *warnings, int *errors) {
		// The captured console text is thrown away; the findings arrive in found_ through the
		// hook. The change runs before the model is completed, so objects it adds are completed
		// together with the rest.
		console_of([&] {
			Site site = clean_site();
			if (change)
				change(site);
			objects_complete_model();
			found_.clear();  // nothing the constructors said is a finding of the checks
			*warnings = *errors = 0;
			pre_flight_check_counted(warnings, errors);
		});
		// The next call creates its tables anew, so these are released first. found_ holds copies
		// of the texts and outlives them, but the Site pointers do not.
		free_object_data();
		return found_;
	}
};

TEST_F(PreflightFindings, EveryFindingWithItsTypeAndCount) {
	const std::vector<FindingCase> cases = {
		{"clean site", nullptr, {}},
		// services
		{"service event handler unknown",
		 [](Site &x) { replace(x.s->event_handler, "nope!1"); },
		 {{E, "Error: Event handler command 'nope!1' specified in service 's' for host 'h' not defined "
		      "anywhere"}}},
		{"service event handler known", [](Site &x) { replace(x.s->event_handler, "ok!1"); }, {}},
		{"service check command unknown",
		 [](Site &x) { replace(x.s->check_command, "gone!2"); },
		 {{E, "Error: Service check command 'gone!2' specified in service 's' for host 'h' not defined "
		      "anywhere!"}}},
		{"service recovery only",
		 [](Site &x) { x.s->notification_options = OPT_RECOVERY; },
		 {{W, "Warning: Recovery notification option in service 's' for host 'h' doesn't make any sense - "
		      "specify warning and/or critical options as well"}}},
		{"service without contacts",
		 [](Site &) { complete_service("h", "lonely", false); },
		 {{W, "Warning: Service 'lonely' on host 'h' has no default contacts or contactgroups defined!"}}},
		{"service without check period",
		 [](Site &) { complete_service("h", "always", true, nullptr); },
		 {{W, "Warning: Service 'always' on host 'h' has no check time period defined!"}}},
		{"service without notification period",
		 [](Site &) { complete_service("h", "quiet", true, "24x7", nullptr); },
		 {{W, "Warning: Service 'quiet' on host 'h' has no notification time period defined!"}}},
		{"service parent unknown",
		 [](Site &x) { add_parent_service_to_service(x.s, text("h"), text("missing")); },
		 {{E, "Error: Service 'missing' on host 'h' is not a valid parent for service 's' on host 'h'"}}},
		{"service parent known",
		 [](Site &x) {
			 // The parent is looked up by host name and description, so base has to exist; naming
			 // one that does not is the error of the case before.
			 complete_service("h", "base");
			 add_parent_service_to_service(x.s, text("h"), text("base"));
		 },
		 {}},
		{"notification interval below check interval",
		 [](Site &x) { x.s->notification_interval = 2; },
		 {{W, "Warning: Service 's' on host 'h'  has a notification interval less than its check interval!  "
		      "Notifications are only re-sent after checks are made, so the effective notification interval "
		      "will be that of the check interval."}}},
		{"notification interval 0", [](Site &x) { x.s->notification_interval = 0; }, {}},
		{"service description illegal",
		 [](Site &) { complete_service("h", "a=b"); },
		 {{E, "Error: The description string for service 'a=b' on host 'h' contains one or more illegal "
		      "characters."}}},
		// hosts
		{"host event handler unknown",
		 [](Site &x) { replace(x.h->event_handler, "nope"); },
		 {{E, "Error: Event handler command 'nope' specified for host 'h' not defined anywhere"}}},
		{"host event handler known", [](Site &x) { replace(x.h->event_handler, "ok!x"); }, {}},
		{"host check command unknown",
		 [](Site &x) { replace(x.h->check_command, "gone!1"); },
		 {{E, "Error: Host check command 'gone!1' specified for host 'h' is not defined anywhere!"}}},
		{"host without check command", [](Site &x) { replace(x.h->check_command, nullptr); }, {}},
		{"host check period unknown",
		 [](Site &x) { x.h->check_period = text("nowhere"); },
		 {{E, "Error: Check period 'nowhere' specified for host 'h' is not defined anywhere!"}}},
		{"host without contacts",
		 [](Site &) { make_host("lonely"); },
		 {{W, "Warning: Host 'lonely' has no default contacts or contactgroups defined!"}}},
		{"host notification period unknown",
		 [](Site &x) { x.h->notification_period = text("nowhere"); },
		 {{E, "Error: Notification period 'nowhere' specified for host 'h' is not defined anywhere!"}}},
		{"host parent unknown",
		 [](Site &x) { add_parent_host_to_host(x.h, text("nowhere")); },
		 {{E, "Error: 'nowhere' is not a valid parent for host 'h'!"}}},
		{"host recovery only",
		 [](Site &x) { x.h->notification_options = OPT_RECOVERY; },
		 {{W, "Warning: Recovery notification option in host 'h' definition doesn't make any sense - specify "
		      "down and/or unreachable options as well"}}},
		{"host name illegal",
		 [](Site &) { complete_host("web(1)"); },
		 {{E, "Error: The name of host 'web(1)' contains one or more illegal characters."}}},
		// groups
		{"host group name illegal",
		 [](Site &) { add_hostgroup(dup("a,b"), nullptr, nullptr, nullptr, nullptr); },
		 {{E, "Error: The name of hostgroup 'a,b' contains one or more illegal characters."}}},
		{"service group name illegal",
		 [](Site &) { add_servicegroup(dup("a|b"), nullptr, nullptr, nullptr, nullptr); },
		 {{E, "Error: The name of servicegroup 'a|b' contains one or more illegal characters."}}},
		// contacts
		{"service notification command unknown",
		 [](Site &x) { add_service_notification_command_to_contact(x.c, text("gone!x")); },
		 {{E, "Error: Service notification command 'gone!x' specified for contact 'admin' is not defined "
		      "anywhere!"}}},
		{"no service notification command",
		 [](Site &) { complete_contact("mute", true, false); },
		 {{E, "Error: Contact 'mute' has no service notification commands defined!"}}},
		{"host notification command unknown",
		 [](Site &x) { add_host_notification_command_to_contact(x.c, text("gone")); },
		 {{E,
		   "Error: Host notification command 'gone' specified for contact 'admin' is not defined anywhere!"}}},
		{"no host notification command",
		 [](Site &) { complete_contact("deaf", false, true); },
		 {{E, "Error: Contact 'deaf' has no host notification commands defined!"}}},
		{"service notification period unknown",
		 [](Site &x) { x.c->service_notification_period = text("nowhere"); },
		 {{E, "Error: Service notification period 'nowhere' specified for contact 'admin' is not defined "
		      "anywhere!"}}},
		{"no service notification period",
		 [](Site &x) { x.c->service_notification_period = nullptr; },
		 {{W, "Warning: Contact 'admin' has no service notification time period defined!"}}},
		{"host notification period unknown",
		 [](Site &x) { x.c->host_notification_period = text("nowhere"); },
		 {{E, "Error: Host notification period 'nowhere' specified for contact 'admin' is not defined "
		      "anywhere!"}}},
		{"no host notification period",
		 [](Site &x) { x.c->host_notification_period = nullptr; },
		 {{W, "Warning: Contact 'admin' has no host notification time period defined!"}}},
		{"contact host recovery only",
		 [](Site &x) { x.c->host_notification_options = OPT_RECOVERY; },
		 {{W, "Warning: Host recovery notification option for contact 'admin' doesn't make any sense - specify "
		      "down and/or unreachable options as well"}}},
		{"contact service recovery only",
		 [](Site &x) { x.c->service_notification_options = OPT_RECOVERY; },
		 {{W, "Warning: Service recovery notification option for contact 'admin' doesn't make any sense - "
		      "specify critical and/or warning options as well"}}},
		{"contact name illegal",
		 [](Site &) { complete_contact("ad?min"); },
		 {{E, "Error: The name of contact 'ad?min' contains one or more illegal characters."}}},
		// contact groups, commands, time periods
		{"contact group name illegal",
		 [](Site &) { add_contactgroup(dup("ops&dev"), nullptr); },
		 {{E, "Error: The name of contact group 'ops&dev' contains one or more illegal characters."}}},
		{"command name illegal",
		 [](Site &) { add_command(dup("say$"), dup("/bin/true")); },
		 {{E, "Error: The name of command 'say$' contains one or more illegal characters."}}},
		{"time period name illegal",
		 [](Site &) { make_timeperiod("9*5"); },
		 {{E, "Error: The name of time period '9*5' contains one or more illegal characters."}}},
		{"excluded period unknown",
		 [](Site &x) { add_exclusion_to_timeperiod(x.tp, text("holidays")); },
		 {{E,
		   "Error: Excluded time period 'holidays' specified in timeperiod '24x7' is not defined anywhere!"}}},
		// cycles: the message names the object being left and the one that closes the cycle
		// (h is walked first; the dependency table holds the later dependency first)
		{"host parent cycle",
		 [](Site &x) {
			 host *g = complete_host("gw");
			 // The walk starts at h and reaches gw, whose link leads back to h. gw is the host
			 // being left and h closes the cycle, which gives 'gw' and 'h'.
			 add_parent_host_to_host(g, text("h"));
			 add_parent_host_to_host(x.h, text("gw"));
		 },
		 {{E, "Error: The hosts 'gw' and 'h' form or lead into a circular parent/child chain!"}}},
		{"a diamond is no cycle, and a cycle reached twice is reported once",
		 [](Site &) {
			 // Two paths join h and z, one over x and one over y. Reaching a host a second time on
			 // another path must not be taken for a cycle; only a return to a host still on the
			 // current path is one.
			 host *x = complete_host("x"), *y = complete_host("y"), *z = complete_host("z");
			 add_parent_host_to_host(x, text("h"));
			 add_parent_host_to_host(y, text("h"));
			 add_parent_host_to_host(z, text("x"));
			 add_parent_host_to_host(z, text("y"));
			 // p and q are each other's parent and r hangs on p. The walk goes from p to q and
			 // back to p, hence 'q' and 'p'; r touches the finished cycle again without a second
			 // report. With h, x, y and z this makes seven hosts, within the table size of 8.
			 host *p = complete_host("p"), *q = complete_host("q"), *r = complete_host("r");
			 add_parent_host_to_host(p, text("q"));
			 add_parent_host_to_host(q, text("p"));
			 add_parent_host_to_host(r, text("p"));
		 },
		 {{E, "Error: The hosts 'q' and 'p' form or lead into a circular parent/child chain!"}}},
		{"service notification dependency cycle",
		 service_dependencies(NOTIFICATION_DEPENDENCY, NOTIFICATION_DEPENDENCY),
		 {{E, "Error: Circular notification dependency detected for services 'h;s' and 'h;t'"}}},
		{"service execution dependency cycle",
		 service_dependencies(EXECUTION_DEPENDENCY, EXECUTION_DEPENDENCY),
		 {{E, "Error: Circular execution dependency detected for services 'h;s' and 'h;t'"}}},
		{"service dependencies of two kinds",
		 service_dependencies(NOTIFICATION_DEPENDENCY, EXECUTION_DEPENDENCY),
		 {}},
		{"host notification dependency cycle",
		 host_dependencies(NOTIFICATION_DEPENDENCY, NOTIFICATION_DEPENDENCY),
		 {{E, "Error: Circular notification dependency detected for hosts 'h' and 'gw'"}}},
		{"host execution dependency cycle",
		 host_dependencies(EXECUTION_DEPENDENCY, EXECUTION_DEPENDENCY),
		 {{E, "Error: Circular execution dependency detected for hosts 'h' and 'gw'"}}},
		{"host dependencies of two kinds",
		 host_dependencies(EXECUTION_DEPENDENCY, NOTIFICATION_DEPENDENCY),
		 {}},
		{"three periods excluding in a ring",
		 [](Site &x) {
			 // The ring runs from 24x7 to a, to b and back to 24x7. Walked from 24x7, the last
			 // period left is b, so the message names 'b' and '24x7' and leaves out a.
			 timeperiod *a = make_timeperiod("a"), *b = make_timeperiod("b");
			 add_exclusion_to_timeperiod(x.tp, text("a"));
			 add_exclusion_to_timeperiod(a, text("b"));
			 add_exclusion_to_timeperiod(b, text("24x7"));
		 },
		 {{E, "Error: The timeperiods 'b' and '24x7' form or lead into a circular exclusion chain!"}}},
		// global settings
		{"global host event handler unknown",
		 [](Site &) { global_host_event_handler = text("gone!1"); },
		 {{E, "Error: Global host event handler command 'gone!1' is not defined anywhere!"}}},
		{"global service event handler unknown",
		 [](Site &) { global_service_event_handler = text("gone"); },
		 {{E, "Error: Global service event handler command 'gone' is not defined anywhere!"}}},
		{"global handlers known",
		 [](Site &) { global_host_event_handler = global_service_event_handler = text("ok!1"); },
		 {}},
		{"OCSP command unknown",
		 [](Site &) { ocsp_command = text("gone"); },
		 {{CE, "Error: OCSP command 'gone' is not defined anywhere!"}}},
		{"OCHP command unknown",
		 [](Site &) { ochp_command = text("gone"); },
		 {{CE, "Error: OCHP command 'gone' is not defined anywhere!"}}},
		{"temp_path unwritable",
		 [](Site &) { temp_path = text("/nonexistent-preflight"); },
		 {{E, "Error: Unable to write to temp_path ('/nonexistent-preflight') - No such file or directory"}}},
		{"check_result_path unwritable",
		 [](Site &) { check_result_path = text("/nonexistent-preflight"); },
		 {{E, "Error: Unable to write to check_result_path ('/nonexistent-preflight') - No such file or "
		      "directory"}}},
		{"illegal_macro_output_chars unset",
		 [](Site &) { illegal_output_chars = nullptr; },
		 {{W, "Warning: Nothing specified for illegal_macro_output_chars variable!"}}},
	};
	for (const FindingCase &c : cases) {
		// No case expects -1, so counters that were never written cannot pass for a clean result.
		int warnings = -1, errors = -1;
		std::vector<Finding> found = findings_of(c.change, &warnings, &errors);
		EXPECT_EQ(c.expected, found) << c.what;
		int want_warnings = 0, want_errors = 0;
		// The wanted counts come from the expected findings themselves: W is a warning, and both E
		// and CE are errors. This checks the counters against the log lines without a second set
		// of numbers in the table.
		for (const Finding &f : c.expected)
			(f.type == W ? want_warnings : want_errors)++;
		EXPECT_EQ(want_warnings, warnings) << c.what;
		EXPECT_EQ(want_errors, errors) << c.what;
	}
}

// Findings in the order of the checks: services, hosts, groups, contacts, the named rest,
// then the cycles and the global settings.
TEST_F(PreflightFindings, FindingsComeInCheckOrder) {
	int warnings, errors;
	std::vector<Finding> found = findings_of(
		[](Site &x) {
			ocsp_command = text("gone");
			// A period that excludes itself is a cycle of length one. It is reported by the cycle
			// check, and so after the unknown period 'holidays', although it was added first.
			add_exclusion_to_timeperiod(x.tp, text("24x7"));
			add_exclusion_to_timeperiod(x.tp, text("holidays"));
			add_command(dup("say$"), dup("/bin/true"));
			x.c->host_notification_period = nullptr;
			add_hostgroup(dup("a,b"), nullptr, nullptr, nullptr, nullptr);
			x.h->notification_options = OPT_RECOVERY;
			add_parent_host_to_host(x.h, text("nowhere"));
			x.s->notification_interval = 1;
			replace(x.s->check_command, "gone");
		},
		&warnings, &errors);
	std::vector<std::string> texts;
	for (const Finding &f : found)
		texts.push_back(f.text.substr(0, f.text.find(' ', f.text.find(' ') + 1)));
	EXPECT_EQ((std::vector<std::string>{"Error: Service", "Warning: Service", "Error: 'nowhere'",
					    "Warning: Recovery", "Error: The", "Warning: Contact", "Error: The",
					    "Error: Excluded", "Error: The", "Error: OCSP"}),
		  texts);
	// Service, Recovery and Contact are the three warnings; the other seven of the ten entries are
	// errors, OCSP among them.
	EXPECT_EQ(3, warnings);
	EXPECT_EQ(7, errors);
}

// A reference is resolved anew on every run: one that is gone is absent, not stale.
TEST_F(PreflightFindings, RepeatedCheckLeavesNoStaleReference) {
	console_of([&] {
		Site x = clean_site();
		replace(x.s->event_handler, "ok");
		replace(x.h->event_handler, "ok");
		global_host_event_handler = text("ok");
		// The model is completed once, and the second check runs on the same objects. The pointers
		// left by the first run are therefore still in place when the names change.
		objects_complete_model();
		EXPECT_EQ(OK, pre_flight_check());
		EXPECT_NE(nullptr, x.s->event_handler_ptr);
		EXPECT_NE(nullptr, x.h->event_handler_ptr);
		EXPECT_NE(nullptr, global_host_event_handler_ptr);

		// A reference can go in two ways, and both are covered: the name is removed, or it no
		// longer matches a command. Only the second is an error, so the ERROR below comes from the
		// host's two names and not from the service.
		replace(x.s->event_handler, nullptr);
		replace(x.h->event_handler, "gone");
		global_host_event_handler = nullptr;
		replace(x.h->check_command, "gone");
		EXPECT_EQ(ERROR, pre_flight_check());
		EXPECT_EQ(nullptr, x.s->event_handler_ptr);
		EXPECT_EQ(nullptr, x.h->event_handler_ptr);
		EXPECT_EQ(nullptr, x.h->check_command_ptr);
		EXPECT_EQ(nullptr, global_host_event_handler_ptr);
	});
	// This test calls clean_site directly instead of findings_of, so it has to release the tables
	// itself.
	free_object_data();
}

// The map holds exactly the bytes of the current setting, also after a change of it, and
// the control bytes that are never allowed in macro output.
TEST_F(PreflightFindings, OutputCharMapFollowsTheSetting) {
	int warnings, errors;
	// The returned findings and the counters are not looked at. The map is global and is still
	// readable after findings_of has released the objects.
	findings_of([](Site &) { illegal_output_chars = text("\x80\xff`"); }, &warnings, &errors);
	EXPECT_EQ(1, illegal_output_char_map[0x80]);
	EXPECT_EQ(1, illegal_output_char_map[0xff]);
	EXPECT_EQ(1, illegal_output_char_map[(unsigned char)'`']);
	EXPECT_EQ(0, illegal_output_char_map[(unsigned char)'a']);
	findings_of([](Site &) { illegal_output_chars = text("$"); }, &warnings, &errors);
	EXPECT_EQ(1, illegal_output_char_map[(unsigned char)'$']);
	// 0x80 and the backquote were set by the first run and are missing from the new setting. They
	// read 0 only if the map is cleared before it is filled again.
	EXPECT_EQ(0, illegal_output_char_map[0x80]);
	EXPECT_EQ(0, illegal_output_char_map[(unsigned char)'`']);
	int set = 0;
	for (char flag : illegal_output_char_map)
		set += flag;
	// The 33 are the ASCII control bytes, 0 to 31 and 127. '$' is 36 and not one of them, so it
	// adds exactly one. Summing also requires each flag to be 1, not just non-zero.
	EXPECT_EQ(1 + 33, set) << "the setting's byte and the control bytes";
	EXPECT_EQ(1, illegal_output_char_map[0]);
	EXPECT_EQ(1, illegal_output_char_map[(unsigned char)'\n']);
	EXPECT_EQ(1, illegal_output_char_map[127]);
}

}  // namespace
