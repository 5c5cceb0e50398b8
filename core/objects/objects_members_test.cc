// Tests of links and members: sorted group members (and the prepend order of large
// installations), time ranges, parents, contacts, commands and custom variables.
#include <algorithm>
#include <random>
#include <vector>

#include "objects_testing.h"

using namespace objects_testing;

namespace {

class MembersTest : public ModelTest {};

// Copies the names in list order so that a whole list can be compared with one EXPECT_EQ; an empty
// group gives an empty vector.
std::vector<std::string> hostgroup_order(const hostgroup *g) {
	std::vector<std::string> names;
	for (const hostsmember *m = g->members; m; m = m->next)
		names.push_back(m->host_name);
	return names;
}

std::vector<std::string> servicegroup_order(const servicegroup *g) {
	std::vector<std::string> names;
	// The host name becomes a std::string first, because + cannot join a char pointer and a
	// literal. An entry reads like web;PING.
	for (const servicesmember *m = g->members; m; m = m->next)
		names.push_back(std::string(m->host_name) + ";" + m->service_description);
	return names;
}

// 300 names with one to three digits make byte order differ from number order: h10 comes before
// h2. The hosts are all created before the adds, since add_host_to_hostgroup looks each one up.
TEST_F(MembersTest, HostgroupMembersAreSortedWhateverTheAddOrder) {
	std::vector<std::string> names;
	for (int i = 0; i < 300; i++)
		names.push_back(std::string("h").append(std::to_string(i)));
	for (const std::string &n : names)
		ASSERT_NE(nullptr, make_host(n.c_str()));
	hostgroup *g = add_hostgroup(dup("all"), nullptr, nullptr, nullptr, nullptr);
	std::vector<std::string> shuffled = names;
	// The fixed seed 7 gives the same shuffle on every run with the same library, so a failure can
	// be repeated.
	std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
	for (const std::string &n : shuffled)
		ASSERT_NE(nullptr, add_host_to_hostgroup(g, text(n.c_str())));
	std::sort(names.begin(), names.end());  // byte order: h0 h1 h10 h100 ...
	EXPECT_EQ(names, hostgroup_order(g));
	for (const hostsmember *m = g->members; m; m = m->next) {
		// Both sides are char pointers, so this compares addresses and not text: a copied name
		// would fail.
		EXPECT_EQ(m->host_ptr->name, m->host_name);  // the host's own string
		EXPECT_TRUE(is_host_member_of_hostgroup(g, m->host_ptr));
		ASSERT_NE(nullptr, m->host_ptr->hostgroups_ptr);
		EXPECT_EQ(g, m->host_ptr->hostgroups_ptr->object_ptr);
	}
}

// The list grows from b to a, b and then a, b, b. The nodes are compared as well, because the
// names cannot tell the two b members apart: first_b must be second and second_b last.
TEST_F(MembersTest, EqualMembersStayBeforeTheNewOne) {
	make_host("b");
	make_host("a");
	hostgroup *g = add_hostgroup(dup("g"), nullptr, nullptr, nullptr, nullptr);
	hostsmember *first_b = add_host_to_hostgroup(g, text("b"));
	add_host_to_hostgroup(g, text("a"));
	hostsmember *second_b = add_host_to_hostgroup(g, text("b"));
	EXPECT_EQ((std::vector<std::string>{"a", "b", "b"}), hostgroup_order(g));
	EXPECT_EQ(first_b, g->members->next);
	EXPECT_EQ(second_b, g->members->next->next);
}

// Adding a, c, b must give b, c, a. That differs from both the sorted order and the add order, so
// only prepending passes. The flag must be set before the adds because each one reads it.
TEST_F(MembersTest, LargeInstallationsPrependGroupMembers) {
	use_large_installation_tweaks = 1;
	for (const char *n : {"a", "b", "c"})
		make_host(n);
	make_service("a", "x");
	make_service("b", "y");
	hostgroup *g = add_hostgroup(dup("g"), nullptr, nullptr, nullptr, nullptr);
	servicegroup *sg = add_servicegroup(dup("sg"), nullptr, nullptr, nullptr, nullptr);
	for (const char *n : {"a", "c", "b"})
		add_host_to_hostgroup(g, text(n));
	add_service_to_servicegroup(sg, text("a"), text("x"));
	add_service_to_servicegroup(sg, text("b"), text("y"));
	EXPECT_EQ((std::vector<std::string>{"b", "c", "a"}), hostgroup_order(g));
	EXPECT_EQ((std::vector<std::string>{"b;y", "a;x"}), servicegroup_order(sg));
}

// Services of the two hosts are added mixed, so the result shows that the host decides first: both
// db entries come before the three web ones, and within web HTTP precedes PING though it was added
// later.
TEST_F(MembersTest, ServicegroupMembersSortByHostThenDescription) {
	for (const char *n : {"web", "db"})
		make_host(n);
	const char *services[][2] = {{"web", "PING"}, {"db", "SSH"}, {"web", "HTTP"}, {"db", "PING"}, {"web", "SSH"}};
	for (auto &s : services)
		ASSERT_NE(nullptr, make_service(s[0], s[1]));
	servicegroup *g = add_servicegroup(dup("sg"), nullptr, nullptr, nullptr, nullptr);
	for (auto &s : services)
		ASSERT_NE(nullptr, add_service_to_servicegroup(g, text(s[0]), text(s[1])));
	EXPECT_EQ((std::vector<std::string>{"db;PING", "db;SSH", "web;HTTP", "web;PING", "web;SSH"}),
		  servicegroup_order(g));
	service *web_http = find_service("web", "HTTP");
	EXPECT_TRUE(is_service_member_of_servicegroup(g, web_http));
	// A host counts as a member when one of its services is in the group; db itself is never
	// added.
	EXPECT_TRUE(is_host_member_of_servicegroup(g, find_host("db")));
}

TEST_F(MembersTest, SortedInsertCopesWithAListChangedBehindItsBack) {
	for (const char *n : {"a", "b", "c", "d"})
		make_host(n);
	hostgroup *g = add_hostgroup(dup("g"), nullptr, nullptr, nullptr, nullptr);
	add_host_to_hostgroup(g, text("b"));
	add_host_to_hostgroup(g, text("d"));
	// Someone unlinks the head member: the side index must not hand out the freed node.
	hostsmember *gone = g->members;
	// The index still has the address of b as seen_head, while the list now starts at d. Adding c
	// sees the difference, rebuilds from d alone and puts c in front; a then goes before c.
	g->members = gone->next;
	free(gone);
	add_host_to_hostgroup(g, text("c"));
	add_host_to_hostgroup(g, text("a"));
	EXPECT_EQ((std::vector<std::string>{"a", "c", "d"}), hostgroup_order(g));
}

TEST_F(MembersTest, MembersAddedAfterCompletionStillSort) {
	for (const char *n : {"a", "b", "c"})
		make_host(n);
	hostgroup *g = add_hostgroup(dup("g"), nullptr, nullptr, nullptr, nullptr);
	add_host_to_hostgroup(g, text("c"));
	add_host_to_hostgroup(g, text("a"));
	objects_complete_model();  // drops the side index
	// The new index has a null seen_head and the list starts at a, so this add first indexes a and
	// c, then finds a as the node to follow. Without that rebuild, b would become the head.
	add_host_to_hostgroup(g, text("b"));
	EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), hostgroup_order(g));
}

TEST_F(MembersTest, MemberErrorMessages) {
	make_host("web");
	make_service("web", "PING");
	make_contact("ann");
	add_contactgroup(dup("admins"), nullptr);
	hostgroup *hg = add_hostgroup(dup("hg"), nullptr, nullptr, nullptr, nullptr);
	servicegroup *sg = add_servicegroup(dup("sg"), nullptr, nullptr, nullptr, nullptr);
	contactgroup *cg = find_contactgroup("admins");
	host *h = find_host("web");
	// Each entry holds a label, a call that must be refused and the text expected in the log; the
	// text is empty for add_parent_service_to_service, which refuses without logging.
	expect_calls({
		{"hostgroup member", [&] { return add_host_to_hostgroup(hg, text("")); },
		 "Error: Hostgroup or group member is NULL\n"},
		{"hostgroup unknown", [&] { return add_host_to_hostgroup(hg, text("nope")); },
		 "Error: Failed to locate host 'nope' for hostgroup 'hg'\n"},
		{"servicegroup member", [&] { return add_service_to_servicegroup(nullptr, text("web"), text("PING")); },
		 "Error: Servicegroup or group member is NULL\n"},
		{"servicegroup unknown", [&] { return add_service_to_servicegroup(sg, text("web"), text("SSH")); },
		 "Error: Failed to locate service 'SSH' on host 'web' for servicegroup 'sg'\n"},
		{"contactgroup member", [&] { return add_contact_to_contactgroup(cg, nullptr); },
		 "Error: Contactgroup or contact name is NULL\n"},
		{"contactgroup unknown", [&] { return add_contact_to_contactgroup(cg, text("bob")); },
		 "Error: Failed to locate contact 'bob' for contactgroup 'admins'\n"},
		{"contact object", [&] { return add_contact_to_object(nullptr, text("ann")); },
		 "Error: Contact object is NULL\n"},
		{"contact form without object", [&] { return add_contact_to_host(nullptr, text("ann")); },
		 "Error: Contact object is NULL\n"},
		{"contact name", [&] { return add_contact_to_host(h, text("")); }, "Error: Contact name is NULL\n"},
		{"contact unknown", [&] { return add_contact_to_host(h, text("bob")); },
		 "Error: Contact 'bob' is not defined anywhere!\n"},
		{"contactgroup name", [&] { return add_contactgroup_to_host(h, nullptr); },
		 "Error: Contactgroup name is NULL\n"},
		{"contactgroup unknown", [&] { return add_contactgroup_to_host(h, text("ops")); },
		 "Error: Contactgroup 'ops' is not defined anywhere\n"},
		{"custom variable object", [&] { return add_custom_variable_to_object(nullptr, text("X"), text("1")); },
		 "Error: Custom variable object is NULL\n"},
		{"custom variable name", [&] { return add_custom_variable_to_host(h, text(""), nullptr); },
		 "Error: Custom variable name is NULL\n"},
		{"host notification command",
		 [&] { return add_host_notification_command_to_contact(nullptr, text("notify")); },
		 "Error: Contact or host notification command is NULL\n"},
		{"service notification command",
		 [&] { return add_service_notification_command_to_contact(find_contact("ann"), text("")); },
		 "Error: Contact or service notification command is NULL\n"},
		{"parent null", [&] { return add_parent_host_to_host(h, nullptr); },
		 "Error: Host is NULL or parent host name is NULL\n"},
		{"parent itself", [&] { return add_parent_host_to_host(h, text("web")); },
		 "Error: Host 'web' cannot be a child/parent of itself\n"},
		{"service parent missing",
		 [&] { return add_parent_service_to_service(find_service("web", "PING"), text("web"), nullptr); }, ""},
	});
	// Refused calls must leave no half-built link behind: the constructors finish their checks
	// before they allocate.
	EXPECT_EQ(nullptr, hg->members);
	EXPECT_EQ(nullptr, h->parent_hosts);
	EXPECT_EQ(nullptr, h->contacts);
}

TEST_F(MembersTest, LinksPointAtTheNamedObjects) {
	host *h = make_host("web");
	contact *ann = make_contact("ann");
	contact *bob = make_contact("bob");
	contactgroup *cg = add_contactgroup(dup("admins"), nullptr);
	add_contact_to_contactgroup(cg, text("ann"));
	add_contact_to_contactgroup(cg, text("bob"));
	// Contact-group members are always prepended.
	EXPECT_EQ(bob, cg->members->contact_ptr);
	EXPECT_EQ(ann, cg->members->next->contact_ptr);
	EXPECT_EQ(ann->name, cg->members->next->contact_name);
	EXPECT_EQ(cg, ann->contactgroups_ptr->object_ptr);

	contactgroupsmember *link = add_contactgroup_to_host(h, text("admins"));
	ASSERT_NE(nullptr, link);
	EXPECT_EQ(cg, link->group_ptr);
	EXPECT_EQ(cg->group_name, link->group_name);
	// bob has no direct link to the host; the answer comes through admins, which contact_in_groups
	// finds in his own group list.
	EXPECT_TRUE(is_contact_for_host(h, bob));
	EXPECT_TRUE(is_contact_member_of_contactgroup(cg, ann));

	commandsmember *cmd = add_host_notification_command_to_contact(ann, text("notify!x"));
	ASSERT_NE(nullptr, cmd);
	// The text after the ! is kept: the command is stored whole, and no command named notify has
	// to exist for the link to be made.
	EXPECT_STREQ("notify!x", cmd->command);
}

TEST_F(MembersTest, ParentLinksCopyTheNameAndAcceptUnknownParents) {
	host *h = make_host("web");
	char parent[] = "router";
	hostsmember *link = add_parent_host_to_host(h, parent);
	ASSERT_NE(nullptr, link);
	// This compares addresses: the link must not keep the caller's buffer, which is a local array
	// here. The next check compares the text.
	EXPECT_NE(parent, link->host_name);
	EXPECT_STREQ("router", link->host_name);
	// No host named router is made in this test, so the link goes by name and its pointer stays
	// null.
	EXPECT_EQ(nullptr, link->host_ptr);
}

// The same variable is added with db and then with web. The second add does not replace the first:
// both stay, web in front. The local arrays let the test tell a copied name from a kept pointer.
TEST_F(MembersTest, CustomVariablesArePrependedWithCopies) {
	host *h = make_host("web");
	char name[] = "_ROLE", first[] = "db", second[] = "web";
	add_custom_variable_to_host(h, name, first);
	customvariablesmember *cv = add_custom_variable_to_host(h, name, second);
	ASSERT_NE(nullptr, cv);
	EXPECT_EQ(cv, h->custom_variables);
	EXPECT_NE(name, cv->variable_name);
	EXPECT_STREQ("web", cv->variable_value);
	EXPECT_STREQ("db", cv->next->variable_value);
	EXPECT_EQ(0, cv->has_been_modified);
	customvariablesmember *empty =
		add_custom_variable_to_service(make_service("web", "PING"), text("_EMPTY"), nullptr);
	ASSERT_NE(nullptr, empty);
	// A missing value must stay null and not turn into "".
	EXPECT_EQ(nullptr, empty->variable_value);
}

// 28800 is 8:00 and 36000 is 10:00. The second range is added later but starts earlier, so it
// moves to the front; the third starts with the first and must follow it, although it ends later.
TEST_F(MembersTest, TimerangesOfADayKeepStartOrderAndEqualStartsInAddOrder) {
	timeperiod *tp = make_timeperiod("work");
	timerange *ten_a = add_timerange_to_timeperiod(tp, 1, 36000, 40000);
	timerange *eight = add_timerange_to_timeperiod(tp, 1, 28800, 30000);
	timerange *ten_b = add_timerange_to_timeperiod(tp, 1, 36000, 50000);
	ASSERT_NE(nullptr, ten_b);
	EXPECT_EQ(eight, tp->days[1]);
	EXPECT_EQ(ten_a, eight->next);
	EXPECT_EQ(ten_b, ten_a->next);
	EXPECT_EQ(nullptr, ten_b->next);
}

TEST_F(MembersTest, TimerangeMessages) {
	timeperiod *tp = make_timeperiod("work");
	daterange *dr = add_exception_to_timeperiod(tp, DATERANGE_MONTH_DATE, 0, 1, 2, 0, 0, 0, 1, 3, 0, 0, 0);
	ASSERT_NE(nullptr, dr);
	EXPECT_EQ(dr, tp->exceptions[DATERANGE_MONTH_DATE]);
	// Day 7, start 86401 and type DATERANGE_TYPES are each the first value past the allowed range.
	// The bad type is refused without a message.
	expect_calls({
		{"day", [&] { return add_timerange_to_timeperiod(tp, 7, 0, 10); },
		 "Error: Day 7 is not valid for timeperiod 'work'\n"},
		{"start", [&] { return add_timerange_to_timeperiod(tp, 0, 86401, 10); },
		 "Error: Start time 86401 on day 0 is not valid for timeperiod 'work'\n"},
		{"end", [&] { return add_timerange_to_timeperiod(tp, 2, 0, 90000); },
		 "Error: End time 90000 on day 2 is not value for timeperiod 'work'\n"},
		{"exception start", [&] { return add_timerange_to_daterange(dr, 86401, 0); },
		 "Error: Start time 86401 is not valid for timeperiod\n"},
		{"exception end", [&] { return add_timerange_to_daterange(dr, 0, 86401); },
		 "Error: End time 86401 is not value for timeperiod\n"},
		{"exception kind",
		 [&] { return add_exception_to_timeperiod(tp, DATERANGE_TYPES, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }, ""},
	});
	// 86400 is the largest time allowed, so a range over the whole day must be accepted.
	EXPECT_NE(nullptr, add_timerange_to_timeperiod(tp, 0, 0, 86400));
	timerange *a = add_timerange_to_daterange(dr, 100, 200);
	timerange *b = add_timerange_to_daterange(dr, 0, 50);
	EXPECT_EQ(b, dr->times);
	EXPECT_EQ(a, b->next);
	// The excluded period is taken by name alone; none called holidays is made in this test.
	timeperiodexclusion *ex = add_exclusion_to_timeperiod(tp, text("holidays"));
	ASSERT_NE(nullptr, ex);
	EXPECT_STREQ("holidays", ex->timeperiod_name);
}

}  // namespace
