// Tests of the named-kind constructors: validation order and messages, duplicates, ids,
// defaults and shared strings.
#include "objects_testing.h"

using namespace objects_testing;

namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class AddTest : public ModelTest {};

// One refused call: change spoils a set of otherwise valid arguments, message is the exact text
// expected, and what labels the case when an expectation fails.
struct HostCase {
	const char *what;
	std::function<void(HostArgs &)> change;
	const char *message;
};

// Each case must return null and print exactly one message. Cases that spoil two arguments at once
// pin down the order of the checks, not just their presence.
TEST_F(AddTest, HostValidationMessagesInOrder) {
	ASSERT_NE(nullptr, make_timeperiod("24x7"));
	const HostCase cases[] = {
		{"no name", [](HostArgs &a) { a.name = nullptr; }, "Error: Host name is NULL\n"},
		{"empty name", [](HostArgs &a) { a.name = ""; }, "Error: Host name is NULL\n"},
		{"check period",
		 [](HostArgs &a) {
			 // Both the period and max_attempts are bad here. The expected text names the period,
			 // which shows that periods are resolved before the numeric limits are looked at.
			 a.check_period = "never";
			 a.max_attempts = 0;
		 },
		 "Error: Failed to locate check_period 'never' for host 'web01'!\n"},
		{"notification period", [](HostArgs &a) { a.notification_period = "nope"; },
		 "Error: Failed to locate notification_period 'nope' for host 'web01'!\n"},
		{"max attempts",
		 [](HostArgs &a) {
			 // Two numeric faults together: max_attempts is tested ahead of check_interval, so
			 // only its message may appear.
			 a.max_attempts = 0;
			 a.check_interval = -1;
		 },
		 "Error: max_check_attempts must be a positive integer host 'web01'\n"},
		{"unset max attempts", [](HostArgs &a) { a.max_attempts = -2; },
		 "Error: max_check_attempts must be a positive integer host 'web01'\n"},
		{"check interval", [](HostArgs &a) { a.check_interval = -1; },
		 "Error: Invalid check_interval value for host 'web01'\n"},
		{"notification interval", [](HostArgs &a) { a.notification_interval = -1; },
		 "Error: Invalid notification_interval value for host 'web01'\n"},
		{"first delay", [](HostArgs &a) { a.first_notification_delay = -0.5; },
		 "Error: Invalid first_notification_delay value for host 'web01'\n"},
		{"freshness", [](HostArgs &a) { a.freshness_threshold = -1; },
		 "Error: Invalid freshness_threshold value for host 'web01'\n"},
	};
	for (const HostCase &c : cases) {
		// Fresh arguments for every case, so that one case's damage does not carry over into the
		// next.
		HostArgs a;
		c.change(a);
		host *h = nullptr;
		std::string out = console_of([&] { h = make_host(a); });
		EXPECT_EQ(nullptr, h) << c.what;
		// Compares the whole output, so a second message or a changed line ending would fail as
		// well.
		EXPECT_EQ(std::string(c.message), out) << c.what;
	}
	// No refused call may leave a trace, neither in the host count nor in the name index.
	EXPECT_EQ(0u, num_objects.hosts);
	EXPECT_EQ(nullptr, find_host("web01"));
}

// Fixes a difference between the kinds: a host accepts a negative retry_interval, whereas
// add_service refuses anything that is not above zero.
TEST_F(AddTest, RetryIntervalOfHostIsNotChecked) {
	HostArgs a;
	a.retry_interval = -3;
	EXPECT_NE(nullptr, make_host(a));
}

// The second "alpha" is stopped by the name index before registration. The count therefore stays
// at 2 for alpha and beta, the first record is still the one found, and it keeps id 0.
TEST_F(AddTest, SecondHostOfSameNameIsRefusedAndFirstKeepsItsId) {
	host *first = make_host("alpha");
	ASSERT_NE(nullptr, make_host("beta"));
	host *again = nullptr;
	std::string out = console_of([&] { again = make_host("alpha"); });
	EXPECT_EQ(nullptr, again);
	EXPECT_EQ("Error: Host 'alpha' has already been defined\n", out);
	EXPECT_EQ(first, find_host("alpha"));
	EXPECT_EQ(0u, first->id);
	EXPECT_EQ(2u, num_objects.hosts);
}

// Covers both branches of the starting attempt: a host that begins down with max_attempts 3 starts
// at attempt 3, one that begins up starts at 1.
TEST_F(AddTest, HostStartStateFollowsInitialState) {
	HostArgs down;
	down.name = "down";
	down.initial_state = STATE_DOWN;
	down.max_attempts = 3;
	host *d = make_host(down);
	ASSERT_NE(nullptr, d);
	EXPECT_EQ(3, d->current_attempt);
	EXPECT_EQ(HARD_STATE, d->state_type);
	EXPECT_EQ(STATE_DOWN, d->current_state);
	EXPECT_EQ(STATE_DOWN, d->last_state);
	// All three state fields must equal the initial state, so that a new host does not appear to
	// have just changed.
	EXPECT_EQ(STATE_DOWN, d->last_hard_state);
	EXPECT_EQ(1, d->should_be_scheduled);
	EXPECT_EQ(0, d->check_type);

	host *u = make_host("up");
	ASSERT_NE(nullptr, u);
	EXPECT_EQ(1, u->current_attempt);
	EXPECT_EQ(STATE_UP, u->current_state);
}

TEST_F(AddTest, HostDefaultsShareTheNameStringAndPeriodsAreResolved) {
	timeperiod *tp = make_timeperiod("24x7");
	HostArgs a;
	a.check_period = "24x7";
	a.notification_period = "24x7";
	host *h = make_host(a);
	ASSERT_NE(nullptr, h);
	// These compare pointers, not text: the missing alias, display name and address must be the
	// very same string as the name.
	EXPECT_EQ(h->name, h->alias);
	EXPECT_EQ(h->name, h->display_name);
	EXPECT_EQ(h->name, h->address);
	// Again pointer equality: the host has to hold the timeperiod's own name rather than the
	// string passed in for the lookup.
	EXPECT_EQ(tp->name, h->check_period);
	EXPECT_EQ(tp, h->check_period_ptr);
	EXPECT_EQ(tp->name, h->notification_period);
	EXPECT_EQ(tp, h->notification_period_ptr);
	// Teardown (ASan) proves the shared name is freed once.
}

// Calls add_host directly to pass flag values other than 0 and 1. By position, -1 is
// notifications_enabled, 7 checks_enabled, 2 event_handler_enabled, -5 flap_detection_enabled and
// 3 have_2d_coords; the positive ones must be stored as 1 and the negative ones as 0.
TEST_F(AddTest, FlagsCountOnlyWhenPositive) {
	// A heap copy, because the accepted host keeps this pointer as its name.
	char *name = dup("flags");
	host *h = add_host(name, nullptr, nullptr, nullptr, nullptr, 0, 1, 1, 1, 0, 0, 0, nullptr, -1, nullptr, 7, 0,
			   nullptr, 2, -5, 0, 0, 0, 0, 1, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
			   nullptr, 0, 0, 3, 0, 0, 0, 0, 1, 1, 1, 1, 0);
	ASSERT_NE(nullptr, h);
	EXPECT_EQ(0, h->notifications_enabled);
	EXPECT_EQ(1, h->checks_enabled);
	EXPECT_EQ(1, h->event_handler_enabled);
	EXPECT_EQ(0, h->flap_detection_enabled);
	EXPECT_EQ(1, h->have_2d_coords);
}

// The service counterpart of HostCase, with the same three roles.
struct ServiceCase {
	const char *what;
	std::function<void(ServiceArgs &)> change;
	const char *message;
};

// The host must exist first, since every check after the host lookup depends on it. The expected
// texts also fix the argument order, as most of them name the description before the host.
TEST_F(AddTest, ServiceValidationMessagesInOrder) {
	ASSERT_NE(nullptr, make_host("web01"));
	const ServiceCase cases[] = {
		{"no host", [](ServiceArgs &a) { a.host_name = nullptr; },
		 "Error: Host name not provided for service\n"},
		{"unknown host", [](ServiceArgs &a) { a.host_name = "db"; },
		 "Error: Unable to locate host 'db' for service 'PING'\n"},
		{"no description", [](ServiceArgs &a) { a.description = ""; },
		 "Error: Found service on host 'web01' with no service description\n"},
		{"empty check command", [](ServiceArgs &a) { a.check_command = ""; },
		 "Error: No check command provided for service 'PING' on host 'web01'\n"},
		{"notification period before check period",
		 [](ServiceArgs &a) {
			 // Both periods are unknown. Only the notification period may be reported, which is
			 // the opposite order to that of hosts.
			 a.notification_period = "np";
			 a.check_period = "cp";
		 },
		 "Error: notification_period 'np' for service 'PING' on host 'web01' could not be found!\n"},
		{"check period", [](ServiceArgs &a) { a.check_period = "cp"; },
		 "Error: check_period 'cp' for service 'PING' on host 'web01' not found!\n"},
		{"unset max attempts", [](ServiceArgs &a) { a.max_attempts = -2; },
		 "Error: max_check_attempts must be a positive integer for service 'PING' on host 'web01'\n"},
		{"check interval", [](ServiceArgs &a) { a.check_interval = -1; },
		 "Error: check_interval must be a non-negative integer for service 'PING' on host 'web01'\n"},
		{"retry interval zero", [](ServiceArgs &a) { a.retry_interval = 0; },
		 "Error: retry_interval must be a positive integer for service 'PING' on host 'web01'\n"},
		{"notification interval", [](ServiceArgs &a) { a.notification_interval = -1; },
		 "Error: notification_interval must be a non-negative integer for service 'PING' on host 'web01'\n"},
		{"first delay", [](ServiceArgs &a) { a.first_notification_delay = -1; },
		 "Error: first_notification_delay must be a non-negative integer for service 'PING' on host 'web01'\n"},
	};
	for (const ServiceCase &c : cases) {
		ServiceArgs a;
		c.change(a);
		service *s = nullptr;
		std::string out = console_of([&] { s = make_service(a); });
		EXPECT_EQ(nullptr, s) << c.what;
		EXPECT_EQ(std::string(c.message), out) << c.what;
	}
	EXPECT_EQ(0u, num_objects.services);
	// Besides the count, the host's own service list must still be empty: a refused service is
	// never linked.
	EXPECT_EQ(nullptr, find_host("web01")->services);
}

// Checks which strings are copied and which are shared. The description is a new copy, the display
// name shares that copy, and the host name is the host's own string.
TEST_F(AddTest, ServiceCopiesItsStringsAndJoinsItsHost) {
	host *h = make_host("web01");
	// Local arrays serve as input because the service must not hold on to the strings it is given.
	char description[] = "HTTP";
	char command[] = "check_http!80";
	ServiceArgs a;
	a.description = description;
	a.check_command = command;
	a.hourly_value = 7;
	// A state other than OK, so the starting attempt is expected to equal max_attempts, here 4,
	// and not 1.
	a.initial_state = STATE_CRITICAL;
	a.max_attempts = 4;
	service *s = make_service(a);
	ASSERT_NE(nullptr, s);
	EXPECT_NE(description, s->description);
	EXPECT_STREQ("HTTP", s->description);
	EXPECT_STREQ("check_http!80", s->check_command);
	EXPECT_EQ(h->name, s->host_name);
	EXPECT_EQ(h, s->host_ptr);
	EXPECT_EQ(s->description, s->display_name);
	EXPECT_EQ(4, s->current_attempt);
	EXPECT_EQ(HARD_STATE, s->state_type);
	ASSERT_NE(nullptr, h->services);
	EXPECT_EQ(s, h->services->service_ptr);
	EXPECT_EQ(1, h->total_services);
	// The host's value is expected to be 7 as well, the hourly_value of its only service, so
	// adding a service also updates its host.
	EXPECT_EQ(7u, h->hourly_value);
	EXPECT_EQ(7u, host_services_value(h));
	EXPECT_EQ(s, find_service("web01", "HTTP"));
}

// The index key is host, then description, but the message has to name them the other way round.
// The refusal comes before linking, so the host still counts one service.
TEST_F(AddTest, DuplicateServiceNamesDescriptionThenHost) {
	make_host("web01");
	ASSERT_NE(nullptr, make_service("web01", "PING"));
	service *again = nullptr;
	std::string out = console_of([&] { again = make_service("web01", "PING"); });
	EXPECT_EQ(nullptr, again);
	EXPECT_EQ("Error: Service 'PING' on host 'web01' has already been defined\n", out);
	EXPECT_EQ(1u, num_objects.services);
	EXPECT_EQ(1, find_host("web01")->total_services);
}

TEST_F(AddTest, NamedKindMessages) {
	// The entries build on one another: each "again" case needs the object made by an earlier
	// entry, so their order matters. Entries ending in true are the calls that must succeed, and
	// they expect no output.
	expect_calls({
		{"timeperiod without alias", [] { return add_timeperiod(text("tp"), nullptr) != nullptr; },
		 "Error: Name or alias for timeperiod is NULL\n"},
		{"timeperiod empty name", [] { return add_timeperiod(text(""), text("a")) != nullptr; },
		 "Error: Name or alias for timeperiod is NULL\n"},
		{"timeperiod", [] { return make_timeperiod("tp") != nullptr; }, "", true},
		{"timeperiod again",
		 [] {
			 // Stack buffers are fine because the call must be refused: a refusal frees the record
			 // but not the caller's strings. Trying to free these would be an error.
			 char name[] = "tp", alias[] = "x";
			 return add_timeperiod(name, alias) != nullptr;
		 },
		 "Error: Timeperiod 'tp' has already been defined\n"},
		{"command without line", [] { return add_command(text("c"), text("")) != nullptr; },
		 "Error: Command name of command line is NULL\n"},
		{"command", [] { return add_command(dup("c"), dup("/bin/true")) != nullptr; }, "", true},
		{"command again",
		 [] {
			 char name[] = "c", line[] = "x";
			 return add_command(name, line) != nullptr;
		 },
		 "Error: Command 'c' has already been defined\n"},
		{"contactgroup", [] { return add_contactgroup(nullptr, nullptr) != nullptr; },
		 "Error: Contactgroup name is NULL\n"},
		{"hostgroup", [] { return add_hostgroup(text(""), nullptr, nullptr, nullptr, nullptr) != nullptr; },
		 "Error: Hostgroup name is NULL\n"},
		{"servicegroup",
		 [] { return add_servicegroup(nullptr, nullptr, nullptr, nullptr, nullptr) != nullptr; },
		 "Error: Servicegroup name is NULL\n"},
		{"hostgroup made",
		 [] { return add_hostgroup(dup("hg"), nullptr, nullptr, nullptr, nullptr) != nullptr; }, "", true},
		{"hostgroup again",
		 [] {
			 char name[] = "hg";
			 return add_hostgroup(name, nullptr, nullptr, nullptr, nullptr) != nullptr;
		 },
		 "Error: Hostgroup 'hg' has already been defined\n"},
		{"contact without name", [] { return make_contact("") != nullptr; }, "Error: Contact name is NULL\n"},
		{"contact service period",
		 [] {
			 // Both periods are unknown, so the message for 'sp' shows that the service period is
			 // looked up first.
			 char name[] = "bob";
			 return add_contact(name, nullptr, nullptr, nullptr, nullptr, text("sp"), text("hp"), 0, 0, 1,
					    1, 1, 1, 1, 0) != nullptr;
		 },
		 "Error: Service notification period 'sp' specified for contact 'bob' is not defined anywhere!\n"},
		{"contact host period",
		 [] {
			 char name[] = "bob";
			 // The service period "tp" was added by an earlier entry and resolves, which lets the
			 // check move on to the unknown host period.
			 return add_contact(name, nullptr, nullptr, nullptr, nullptr, text("tp"), text("hp"), 0, 0, 1,
					    1, 1, 1, 1, 0) != nullptr;
		 },
		 "Error: Host notification period 'hp' specified for contact 'bob' is not defined anywhere!\n"},
		{"contact", [] { return make_contact("bob") != nullptr; }, "", true},
		{"contact again",
		 [] {
			 char name[] = "bob";
			 return add_contact(name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 1, 1, 1,
					    1, 1, 0) != nullptr;
		 },
		 "Error: Contact 'bob' has already been defined\n"},
	});
	// One object per kind despite the repeated calls, so neither duplicates nor invalid arguments
	// were registered.
	EXPECT_EQ(1u, num_objects.timeperiods);
	EXPECT_EQ(1u, num_objects.commands);
	EXPECT_EQ(1u, num_objects.hostgroups);
	EXPECT_EQ(1u, num_objects.contacts);
}

// Reaches the other refusal message. The insertion fails although no command "c" exists, so the
// text must be the general one and not the duplicate one.
TEST_F(AddTest, KindWithoutIndexRefusesWithHashTableMessage) {
	free_object_data();
	// Only hosts get a count above zero; commands stay at 0 and so have no index to be entered in.
	unsigned int counts[NUM_INDEXED_OBJECT_TYPES] = {0};
	counts[OBJTYPE_HOST] = 1;
	ASSERT_EQ(OK, create_object_tables(counts));
	command *c = nullptr;
	std::string out = console_of([&] { c = add_command(text("c"), text("x")); });
	EXPECT_EQ(nullptr, c);
	EXPECT_EQ("Error: Could not add command 'c' to hash table\n", out);
	EXPECT_EQ(nullptr, find_command("c"));
}

// Combines optional parts that are left out with ones that are given: no alias, no pager and no
// host period, but a full address array and a service period.
TEST_F(AddTest, ContactDefaultsAndAddresses) {
	timeperiod *tp = make_timeperiod("work");
	// The array may be local because add_contact copies its entries one by one. The strings
	// themselves are kept, hence dup for each.
	char *addresses[MAX_CONTACT_ADDRESSES];
	for (int i = 0; i < MAX_CONTACT_ADDRESSES; i++)
		addresses[i] = dup(std::string("addr").append(std::to_string(i + 1)).c_str());
	// The period name comes from text, not dup, as it is used only to find the timeperiod. Among
	// the numbers, 0 is service_notifications_enabled, 5 is can_submit_commands and 9 is
	// minimum_value.
	contact *c = add_contact(dup("ann"), nullptr, dup("ann@example.org"), nullptr, addresses, text("work"), nullptr,
				 OPT_CRITICAL, OPT_DOWN, 1, 0, 5, 1, 0, 9);
	ASSERT_NE(nullptr, c);
	EXPECT_EQ(c->name, c->alias);
	// Entry 5 is the sixth address, because the loop above numbers them from 1.
	EXPECT_STREQ("addr6", c->address[5]);
	EXPECT_EQ(tp->name, c->service_notification_period);
	EXPECT_EQ(tp, c->service_notification_period_ptr);
	EXPECT_EQ(nullptr, c->host_notification_period_ptr);
	// The 5 passed in must come out as 1.
	EXPECT_EQ(1, c->can_submit_commands);
	EXPECT_EQ(0, c->service_notifications_enabled);
	EXPECT_EQ(9u, c->minimum_value);
	EXPECT_EQ(c, find_contact("ann"));
}

TEST_F(AddTest, GroupAliasDefaultsToName) {
	contactgroup *g = add_contactgroup(dup("admins"), nullptr);
	ASSERT_NE(nullptr, g);
	// The same pointer is expected, not merely equal text.
	EXPECT_EQ(g->group_name, g->alias);
	servicegroup *sg = add_servicegroup(dup("web"), dup("Web services"), dup("n"), nullptr, nullptr);
	ASSERT_NE(nullptr, sg);
	EXPECT_STREQ("Web services", sg->alias);
	EXPECT_STREQ("n", sg->notes);
}

// Adds seven hosts and then checks that ids, table positions and next links still agree, so
// growing the table must keep the earlier records reachable and in order.
TEST_F(AddTest, TablesGrowPastTheAnnouncedCount) {
	const char *names[] = {"a", "b", "c", "d", "e", "f", "g"};
	for (const char *n : names)
		ASSERT_NE(nullptr, make_host(n));
	ASSERT_EQ(7u, num_objects.hosts);
	for (unsigned int i = 0; i < 7; i++) {
		EXPECT_EQ(i, host_ary[i]->id);
		// Each host links to the one after it. The condition stops at i = 6, where next must be
		// null, and avoids reading host_ary[7].
		EXPECT_EQ(i + 1 < 7 ? host_ary[i + 1] : nullptr, host_ary[i]->next);
	}
}

// Periods a contact or a service escalation names are checked as verification errors; every
// other refusal is a configuration error. The system-log filter tells them apart.
TEST_F(AddTest, RefusalsCarryTheirLogType) {
	ASSERT_NE(nullptr, make_host("web01"));
	ASSERT_NE(nullptr, make_service("web01", "PING"));
	ASSERT_NE(nullptr, make_timeperiod("work"));
	// Builds a deferred call that must be refused. It captures by value because the returned
	// closure runs after contact_with has ended; the pointers stay valid since they refer to
	// string literals.
	auto contact_with = [](const char *name, const char *svc_period, const char *host_period) {
		return [=] {
			EXPECT_EQ(nullptr, add_contact(text(name), nullptr, nullptr, nullptr, nullptr, text(svc_period),
						       text(host_period), 0, 0, 1, 1, 1, 1, 1, 0));
		};
	};
	struct {
		const char *what;
		std::function<void()> call;
		unsigned long type;
	} cases[] = {
		{"contact service period", contact_with("ann", "never", nullptr), NSLOG_VERIFICATION_ERROR},
		{"contact host period", contact_with("ann", "work", "never"), NSLOG_VERIFICATION_ERROR},
		{"contact name", contact_with("", nullptr, nullptr), NSLOG_CONFIG_ERROR},
		{"service escalation period",
		 [] {
			 EXPECT_EQ(nullptr,
				   add_serviceescalation(text("web01"), text("PING"), 1, 0, 0, text("never"), 0));
		 },
		 NSLOG_VERIFICATION_ERROR},
		{"host escalation period",
		 [] { EXPECT_EQ(nullptr, add_hostescalation(text("web01"), 1, 0, 0, text("never"), 0)); },
		 NSLOG_CONFIG_ERROR},
		{"host check period",
		 [] {
			 HostArgs a;
			 // A name not yet in use, so that the unknown period is the only thing wrong with this
			 // host.
			 a.name = "db";
			 a.check_period = "never";
			 EXPECT_EQ(nullptr, make_host(a));
		 },
		 NSLOG_CONFIG_ERROR},
		{"duplicate host", [] { EXPECT_EQ(nullptr, make_host("web01")); }, NSLOG_CONFIG_ERROR},
		{"service period",
		 [] {
			 ServiceArgs a;
			 a.description = "SSH";
			 a.notification_period = "never";
			 EXPECT_EQ(nullptr, make_service(a));
		 },
		 NSLOG_CONFIG_ERROR},
		{"service dependency",
		 [] {
			 // No SSH service exists on web01, as the attempt to add one in the entry before was
			 // refused.
			 EXPECT_EQ(nullptr, add_service_dependency(text("web01"), text("PING"), text("web01"),
								   text("SSH"), 1, 0, 0, nullptr));
		 },
		 NSLOG_CONFIG_ERROR},
		{"group member", [] { EXPECT_EQ(nullptr, add_host_to_hostgroup(nullptr, text("web01"))); },
		 NSLOG_CONFIG_ERROR},
		{"time range",
		 [] { EXPECT_EQ(nullptr, add_timerange_to_timeperiod(find_timeperiod("work"), 9, 0, 1)); },
		 NSLOG_CONFIG_ERROR},
	};
	// Each call runs inside log_type_of, so the null results expected within the closures are
	// checked in the same pass as the log type.
	for (auto &c : cases)
		EXPECT_EQ(c.type, log_type_of(c.call)) << c.what;
	// Only the host and service from the setup may remain after all the refusals.
	EXPECT_EQ(1u, num_objects.hosts);
	EXPECT_EQ(1u, num_objects.services);
	// The counts are unsigned, so a sum of zero means that each of the three is zero.
	EXPECT_EQ(0u, num_objects.contacts + num_objects.hostescalations + num_objects.serviceescalations);
}

}  // namespace
