// The object model built from real object files: member expressions, group passes,
// duplication, implied inheritance and registration, through the reader's whole run.
#include <algorithm>

#include "object_load_testing.h"

namespace {

using object_load::base;
using object_load::hosts;

// The names come back in the order of the model's member list, so callers can compare whole
// vectors and check order as well as content. An unknown group gives an empty vector, just like a
// group without members; a test that needs to tell the two apart must call find_hostgroup itself.
std::vector<std::string> hostgroup_members(const char *group) {
	std::vector<std::string> names;
	hostgroup *g = find_hostgroup(group);
	for (hostsmember *m = g ? g->members : nullptr; m; m = m->next)
		names.push_back(m->host_name);
	return names;
}

using Strings = std::vector<std::string>;

// A null head gives an empty vector, which lets a test state "no groups" as Strings{}. The order
// is that of the list, so a caller that expects several names without caring for order sorts the
// result first.
Strings names_of(contactgroupsmember *m) {
	Strings names;
	for (; m; m = m->next)
		names.push_back(m->group_name);
	return names;
}

// The overload is picked by the list type, so the escalation tests can pass contact_groups or
// contacts and read both the same way.
Strings names_of(contactsmember *m) {
	Strings names;
	for (; m; m = m->next)
		names.push_back(m->contact_name);
	return names;
}

// The hosts are written as zeta, alpha, mid and must come out as alpha, mid, zeta. The id follows
// the sorted position and not the file position: zeta is defined first but gets id 2.
TEST_F(ObjectLoad, HostsRegisterInNameOrder) {
	ASSERT_EQ(OK, load(std::string(base) + hosts({"zeta", "alpha", "mid"})));
	// Stops the test when the count is wrong, because the lines below index host_ary up to 2.
	ASSERT_EQ(3u, num_objects.hosts);
	EXPECT_STREQ("alpha", host_ary[0]->name);
	EXPECT_STREQ("mid", host_ary[1]->name);
	EXPECT_STREQ("zeta", host_ary[2]->name);
	EXPECT_EQ(2u, find_host("zeta")->id);
	EXPECT_TRUE(said("3 hosts registered"));
}

// Only records filed under their own name are registered: neither a template that names a
// host nor a host whose name came from its template.
TEST_F(ObjectLoad, TemplatesAndInheritedNamesAreNotRegistered) {
	// named-tpl carries host_name fromtpl but has register 0. The second record has no host_name
	// of its own and gets fromtpl only through use. Neither may reach the model, so of the three
	// records here just "real" is counted.
	std::string objects = std::string(base) +
			      "define host {\n name named-tpl\n use tpl\n host_name fromtpl\n register 0\n}\n"
			      "define host {\n name also-named\n use named-tpl\n}\n" +
			      hosts({"real"});
	// Skipping the two records must not count as a failure of the load.
	ASSERT_EQ(OK, load(objects)) << out;
	EXPECT_EQ(1u, num_objects.hosts);
	EXPECT_EQ(nullptr, find_host("fromtpl"));
	EXPECT_NE(nullptr, find_host("real"));
}

// One row of the table below. main_extra is passed to load() beside the objects and switches
// pattern matching on; members is put into the group's members line as it stands. expected is
// compared only when result is OK, so error rows leave it empty.
struct MemberCase {
	const char *name;
	const char *main_extra;
	const char *members;
	int result;
	const char *message;  // null: none expected
	Strings expected;
};

// Each row loads the same four hosts with one group g. "web.*" also finds myweb because a pattern
// may match anywhere in the name, while "^web.*" does not. With plain matching "web*" is an
// ordinary name that no host has. "web" alone becomes a pattern only when use_true_regexp_matching
// is on as well.
TEST_F(ObjectLoad, HostGroupMemberExpressions) {
	const MemberCase cases[] = {
		{"plain wildcard-looking name is exact",
		 "",
		 "web*",
		 ERROR,
		 "Error: Could not find any host matching 'web*' (config file '",
		 {}},
		{"pattern when enabled, unanchored",
		 "use_regexp_matching=1\n",
		 "web.*",
		 OK,
		 nullptr,
		 {"myweb", "web01", "web02"}},
		{"anchored pattern", "use_regexp_matching=1\n", "^web.*", OK, nullptr, {"web01", "web02"}},
		{"plain name stays exact", "use_regexp_matching=1\n", "web01", OK, nullptr, {"web01"}},
		{"true patterns match anywhere",
		 "use_regexp_matching=1\nuse_true_regexp_matching=1\n",
		 "web",
		 OK,
		 nullptr,
		 {"myweb", "web01", "web02"}},
		{"star with patterns on",
		 "use_regexp_matching=1\n",
		 "*,!db01",
		 OK,
		 nullptr,
		 {"myweb", "web01", "web02"}},
		{"star and rejection", "", "*,!db01", OK, nullptr, {"myweb", "web01", "web02"}},
		{"rejected host must exist",
		 "",
		 "web01,!nosuch",
		 ERROR,
		 "Error: Could not find any host matching 'nosuch'",
		 {}},
		{"bad pattern is named",
		 "use_regexp_matching=1\n",
		 "web(+",
		 ERROR,
		 "Error: Could not compile regular expression 'web(+'",
		 {}},
	};
	// The loop uses EXPECT and not ASSERT, so one bad row does not hide the rows after it; c.name
	// in the output tells which row failed.
	for (const MemberCase &c : cases) {
		std::string objects = std::string(base) + hosts({"web01", "web02", "myweb", "db01"}) +
				      "define hostgroup {\n hostgroup_name g\n members " + c.members + "\n}\n";
		EXPECT_EQ(c.result, load(objects, c.main_extra)) << c.name << "\n" << out;
		// The file-related texts in the table stop at the quote that opens the path, so a row does
		// not depend on where the object file lies.
		if (c.message) {
			EXPECT_TRUE(said(c.message)) << c.name << "\n" << out;
		}
		// After a load that is meant to fail, the model is not looked at.
		if (c.result == OK) {
			EXPECT_EQ(c.expected, hostgroup_members("g")) << c.name;
		}
	}
}

// db01 asks for the group through its own hostgroups line, and the group rejects db01 in its
// members line. The group's rejection must hold against both ways in, the "*" and the host's
// request.
TEST_F(ObjectLoad, GroupThatRejectsAHostKeepsItOutEvenWhenTheHostNamesTheGroup) {
	std::string objects = std::string(base) + hosts({"web01", "app01"}) + hosts({"db01"}, " hostgroups all\n") +
			      "define hostgroup {\n hostgroup_name all\n members *,!db01\n}\n";
	ASSERT_EQ(OK, load(objects)) << out;
	// The parentheses around Strings{...} are needed: the preprocessor would otherwise split the
	// macro's arguments at the comma inside the braces.
	EXPECT_EQ((Strings{"app01", "web01"}), hostgroup_members("all"));
}

// A includes B and B includes A. The load has to end with an error that names the loop, not follow
// the includes for ever. Host h gives A a real member, so the groups are not simply empty.
TEST_F(ObjectLoad, HostGroupIncludeLoopFailsTheLoad) {
	std::string objects = std::string(base) + hosts({"h"}) +
			      "define hostgroup {\n hostgroup_name A\n members h\n hostgroup_members B\n}\n"
			      "define hostgroup {\n hostgroup_name B\n hostgroup_members A\n}\n";
	EXPECT_EQ(ERROR, load(objects));
	EXPECT_TRUE(said("part of a hostgroup_members include loop")) << out;
}

// outer names a itself and gets b and c through inner. The result is one list in name order, not
// the group's own members followed by those of the subgroup.
TEST_F(ObjectLoad, SubgroupMembersJoinTheGroup) {
	std::string objects = std::string(base) + hosts({"a", "b", "c"}) +
			      "define hostgroup {\n hostgroup_name inner\n members b,c\n}\n"
			      "define hostgroup {\n hostgroup_name outer\n members a\n hostgroup_members inner\n}\n";
	ASSERT_EQ(OK, load(objects)) << out;
	EXPECT_EQ((Strings{"a", "b", "c"}), hostgroup_members("outer"));
}

// The leading "+" adds the host's value to the one inherited from linuxtpl, so the resulting list
// both names linux and rejects it. Nothing is left, and that is reported as an error on the host
// and not taken as "no groups".
TEST_F(ObjectLoad, AdditiveRejectionLeavesAnEmptyGroupList) {
	std::string objects = std::string(base) +
			      "define host {\n name linuxtpl\n hostgroups linux\n register 0\n}\n"
			      "define host {\n use tpl,linuxtpl\n host_name h\n hostgroups +!linux\n}\n"
			      "define hostgroup {\n hostgroup_name linux\n}\n";
	EXPECT_EQ(ERROR, load(objects));
	EXPECT_TRUE(said("Error: Failed to process hostgroup names for host 'h' (config file '")) << out;
}

// Membership is built from two sides: the group's members line, which names admin twice, and the
// contact's contact_groups line, which brings in third. The test counts names instead of comparing
// a vector, because only the number of entries matters here.
TEST_F(ObjectLoad, ContactNamedTwiceIsAMemberOnce) {
	std::string objects = std::string(base) +
			      "define contactgroup {\n contactgroup_name admins\n members admin,admin\n}\n"
			      "define contact {\n contact_name third\n contact_groups admins\n"
			      " host_notification_commands ok\n service_notification_commands ok\n}\n";
	ASSERT_EQ(OK, load(objects)) << out;
	contactgroup *g = find_contactgroup("admins");
	ASSERT_NE(nullptr, g);
	int admin = 0, third = 0;
	for (contactsmember *m = g->members; m; m = m->next) {
		admin += !strcmp(m->contact_name, "admin");
		third += !strcmp(m->contact_name, "third");
	}
	EXPECT_EQ(1, admin);
	EXPECT_EQ(1, third);
}

// A servicegroup's members line is read as host and description in turns: web01,PING,web02,PING is
// two pairs. A list with an odd number of items ends in a host without a description and fails the
// load.
TEST_F(ObjectLoad, ServiceGroupPairLists) {
	std::string svc = "define service {\n use stpl\n host_name web01,web02\n service_description PING\n}\n";
	std::string objects = std::string(base) + hosts({"web01", "web02"}) + svc +
			      "define servicegroup {\n servicegroup_name pings\n members web01,PING,web02,PING\n}\n";
	ASSERT_EQ(OK, load(objects)) << out;
	servicegroup *g = find_servicegroup("pings");
	// These three checks must stop the test, since the lines below follow g, its first member and
	// the second one.
	ASSERT_NE(nullptr, g);
	ASSERT_NE(nullptr, g->members);
	ASSERT_NE(nullptr, g->members->next);
	EXPECT_STREQ("web01", g->members->host_name);
	EXPECT_STREQ("web02", g->members->next->host_name);

	// replace() changes svc in place and returns it. Taking out the 6 characters of ",web02"
	// leaves "host_name web01", which is needed because this load defines no web02 host. The
	// members line is then the lone item web01, so the missing description is the only thing left
	// to complain about.
	objects = std::string(base) + hosts({"web01"}) + svc.replace(svc.find(",web02"), 6, "") +
		  "define servicegroup {\n servicegroup_name pings\n members web01\n}\n";
	EXPECT_EQ(ERROR, load(objects));
	EXPECT_TRUE(said("Error: Service description missing from list 'web01' (config file '")) << out;
}

// Service one lands on a, b and c through a host list. Service two takes the four hosts of group
// all, and the "!db01" in host_name also removes a host that came from hostgroup_name. That gives
// 3 + 3 = 6 services.
TEST_F(ObjectLoad, ServicesPerHostAndRejections) {
	std::string objects = std::string(base) + hosts({"a", "b", "c", "db01"}) +
			      "define hostgroup {\n hostgroup_name all\n members a,b,c,db01\n}\n"
			      "define service {\n use stpl\n host_name a,b,c\n service_description one\n}\n"
			      "define service {\n use stpl\n hostgroup_name all\n host_name !db01\n"
			      " service_description two\n}\n";
	ASSERT_EQ(OK, load(objects)) << out;
	for (const char *h : {"a", "b", "c"}) {
		EXPECT_NE(nullptr, find_service(h, "one")) << h;
		EXPECT_NE(nullptr, find_service(h, "two")) << h;
	}
	EXPECT_EQ(nullptr, find_service("db01", "two"));
	EXPECT_EQ(6u, num_objects.services);
}

// Both records define HTTP on w1, one through the group and one by naming the host. The direct one
// wins on w1, shown by check_command other, while w2 keeps the group's service with ok. The clash
// is a warning and the load still succeeds.
TEST_F(ObjectLoad, DirectServiceWinsOverHostGroupService) {
	std::string objects =
		std::string(base) + hosts({"w1", "w2"}) +
		"define hostgroup {\n hostgroup_name web\n members w1,w2\n}\n"
		"define service {\n use stpl\n hostgroup_name web\n service_description HTTP\n}\n"
		"define service {\n use stpl\n host_name w1\n service_description HTTP\n check_command other\n}\n";
	ASSERT_EQ(OK, load(objects)) << out;
	EXPECT_STREQ("other", find_service("w1", "HTTP")->check_command);
	EXPECT_STREQ("ok", find_service("w2", "HTTP")->check_command);
	// The text includes the path of the object file, so the warning must also point at the right
	// file; the line number that follows is left open.
	EXPECT_TRUE(said("Warning: Duplicate definition found for service 'HTTP' on host 'w1' (config file '" +
			 objects_file() + "', starting on line"))
		<< out;
}

// Both definitions name the host directly, so how they reach the host cannot decide between them.
// The one further down in the file is kept, with the same kind of warning as for a group clash.
TEST_F(ObjectLoad, LaterDirectDefinitionWins) {
	std::string objects =
		std::string(base) + hosts({"h"}) +
		"define service {\n use stpl\n host_name h\n service_description S\n}\n"
		"define service {\n use stpl\n host_name h\n service_description S\n check_command other\n}\n";
	ASSERT_EQ(OK, load(objects)) << out;
	EXPECT_STREQ("other", find_service("h", "S")->check_command);
	EXPECT_TRUE(said("Warning: Duplicate definition found for service 'S' on host 'h'")) << out;
}

// The objects stay the same and only the global changes before each load. With 0 an empty group is
// an error, with 2 a warning, and with 1 it passes in silence.
TEST_F(ObjectLoad, EmptyHostGroupAssignmentBySetting) {
	std::string objects = std::string(base) + hosts({"h"}) +
			      "define hostgroup {\n hostgroup_name empty\n}\n"
			      "define service {\n use stpl\n hostgroup_name empty\n service_description S\n}\n";
	const struct {
		int setting;
		int result;
		const char *message;
	} cases[] = {
		{0, ERROR, "Error: Could not expand hostgroups and/or hosts specified in service (config file '"},
		{2, OK, "Warning: Could not expand hostgroups and/or hosts specified in service (config file '"},
		{1, OK, nullptr},
	};
	for (const auto &c : cases) {
		allow_empty_hostgroup_assignment = c.setting;
		EXPECT_EQ(c.result, load(objects)) << c.setting << "\n" << out;
		// Compares two truth values, so the row without a message also requires that nothing was
		// said about the expansion.
		EXPECT_EQ(c.message != nullptr, said("Could not expand hostgroups and/or hosts specified in service"))
			<< c.setting << "\n"
			<< out;
		if (c.result == OK) {
			// An accepted empty group means the service goes on no host, not that it is kept
			// without one.
			EXPECT_EQ(0u, num_objects.services);
		}
	}
}

// The host supplies a contact group and a notification period. Service bare sets neither and takes
// both. Service own sets contacts, and that alone keeps the host's contact_groups out, since the
// two lists are inherited together or not at all.
TEST_F(ObjectLoad, ServicesTakeContactsAndPeriodsFromTheirHost) {
	std::string objects =
		std::string(base) + "define contactgroup {\n contactgroup_name admins\n members admin\n}\n" +
		hosts({"h"}, " contact_groups admins\n notification_period always\n") +
		"define service {\n use stpl\n host_name h\n service_description bare\n}\n"
		"define service {\n use stpl\n host_name h\n service_description own\n contacts oncall\n}\n";
	ASSERT_EQ(OK, load(objects)) << out;
	service *bare = find_service("h", "bare"), *own = find_service("h", "own");
	// Both services must exist before their fields are read; a null here would otherwise crash the
	// test program.
	ASSERT_TRUE(bare && own);
	ASSERT_NE(nullptr, bare->contact_groups);
	EXPECT_STREQ("admins", bare->contact_groups->group_name);
	EXPECT_STREQ("always", bare->notification_period);
	EXPECT_EQ(nullptr, own->contact_groups);
	ASSERT_NE(nullptr, own->contacts);
	EXPECT_STREQ("oncall", own->contacts->contact_name);
}

// Two ways to take from the service: "+oncall" joins the escalation's own group to the service's
// admins, and an escalation without contact lists takes admins as it is. The second also takes the
// service's notification_period as its escalation_period.
TEST_F(ObjectLoad, EscalationsJoinAndInheritFromTheService) {
	std::string objects =
		std::string(base) +
		"define contactgroup {\n contactgroup_name admins\n members admin\n}\n"
		"define contactgroup {\n contactgroup_name oncall\n members oncall\n}\n" +
		hosts({"h"}) +
		"define service {\n use stpl\n host_name h\n service_description S\n contact_groups admins\n"
		" notification_period always\n}\n"
		"define serviceescalation {\n host_name h\n service_description S\n first_notification 2\n"
		" last_notification 3\n contact_groups +oncall\n}\n"
		"define serviceescalation {\n host_name h\n service_description S\n first_notification 4\n"
		" last_notification 5\n}\n";
	ASSERT_EQ(OK, load(objects)) << out;
	ASSERT_EQ(2u, num_objects.serviceescalations);
	for (unsigned i = 0; i < 2; i++) {
		serviceescalation *e = serviceescalation_ary[i];
		Strings groups = names_of(e->contact_groups);
		std::sort(groups.begin(), groups.end());
		// The two escalations are told apart by first_notification, so the test does not rely on
		// their order in the array.
		if (e->first_notification == 2) {
			EXPECT_EQ((Strings{"admins", "oncall"}), groups);
		} else {
			EXPECT_EQ((Strings{"admins"}), groups);
			EXPECT_STREQ("always", e->escalation_period);
		}
		// Neither escalation sets escalation_options, and an unset value means every option.
		EXPECT_EQ(OPT_ALL, e->escalation_options);
	}
}

// "notes null" on h counts as no value, so the extended info fills it in, while k keeps its own
// text. Neither host sets coordinates, so h takes 3,4 and y_2d becomes 4.
TEST_F(ObjectLoad, ExtendedHostInfoFillsOnlyMissingValues) {
	std::string objects = std::string(base) + hosts({"h"}, " notes null\n") + hosts({"k"}, " notes mine\n") +
			      "define hostextinfo {\n host_name h,k\n notes from-extinfo\n 2d_coords 3,4\n}\n";
	ASSERT_EQ(OK, load(objects)) << out;
	EXPECT_STREQ("from-extinfo", find_host("h")->notes);
	EXPECT_STREQ("mine", find_host("k")->notes);
	EXPECT_EQ(1, find_host("h")->have_2d_coords);
	EXPECT_EQ(4, find_host("h")->y_2d);
}

// The first service has no use line and so lacks what stpl gives the second one. A good service
// that follows must not cover up the earlier refusal: the result of the whole load is still ERROR.
TEST_F(ObjectLoad, RefusedServiceFailsTheLoad) {
	std::string objects = std::string(base) + hosts({"h"}) +
			      "define service {\n host_name h\n service_description no-attempts\n check_command ok\n}\n"
			      "define service {\n use stpl\n host_name h\n service_description zzz\n}\n";
	EXPECT_EQ(ERROR, load(objects));
	EXPECT_TRUE(said("Error: Could not register service (config file '")) << out;
}

// Two masters and two dependents make 4 pairs. Each pair is registered once for notification and
// once for execution, which gives 8 objects.
TEST_F(ObjectLoad, ServiceDependenciesPairEveryMasterWithEveryDependent) {
	std::string common = std::string(base) + hosts({"m1", "m2", "d1", "d2"}) +
			     "define service {\n use stpl\n host_name m1,m2,d1,d2\n service_description S\n}\n";
	// The definition is left without its closing brace so that each load below can finish it, once
	// with failure criteria and once without.
	std::string dep = "define servicedependency {\n host_name m1,m2\n service_description S\n"
			  " dependent_host_name d1,d2\n dependent_service_description S\n";
	ASSERT_EQ(OK, load(common + dep + " notification_failure_criteria c\n execution_failure_criteria w\n}\n"))
		<< out;
	EXPECT_EQ(8u, num_objects.servicedependencies);
	EXPECT_TRUE(said("8 unique / 8 total servicedependencies registered")) << out;

	// Without criteria a dependency could never take effect. The load still succeeds and registers
	// none, with one warning for each of the 4 pairs.
	ASSERT_EQ(OK, load(common + dep + "}\n")) << out;
	EXPECT_EQ(0u, num_objects.servicedependencies);
	size_t lame = 0;
	// Counts every occurrence, since said() only tells whether the text is there; searching on
	// from at + 1 keeps the loop from finding the same one again.
	for (size_t at = out.find("Ignoring lame service dependency"); at != std::string::npos;
	     at = out.find("Ignoring lame service dependency", at + 1))
		lame++;
	EXPECT_EQ(4u, lame);
}

// No dependent host is named, so B depends on A on the same host: h1 with h1 and h2 with h2, 2
// objects and not the 4 of a full pairing. A rejected description that no service has is let pass
// here, while a rejected unknown host in a hostgroup's members is an error.
TEST_F(ObjectLoad, SameHostDependencyAndMissingRejection) {
	std::string objects = std::string(base) + hosts({"h1", "h2"}) +
			      "define service {\n use stpl\n host_name h1,h2\n service_description A\n}\n"
			      "define service {\n use stpl\n host_name h1,h2\n service_description B\n}\n"
			      "define servicedependency {\n host_name h1,h2\n service_description A,!nosuch\n"
			      " dependent_service_description B\n notification_failure_criteria c\n}\n";
	ASSERT_EQ(OK, load(objects)) << out;
	ASSERT_EQ(2u, num_objects.servicedependencies);
	for (unsigned i = 0; i < 2; i++) {
		servicedependency *d = servicedependency_ary[i];
		// Comparing the two hosts with each other holds for either array order.
		EXPECT_STREQ(d->host_name, d->dependent_host_name);
		EXPECT_STREQ("A", d->service_description);
		EXPECT_STREQ("B", d->dependent_service_description);
	}
}

// parents takes either host and description pairs or a single description. "web01,PING" points at
// another host. "PING" alone means the service's own host, so local gets h's PING although web01
// has a service of that name too.
TEST_F(ObjectLoad, ServiceParents) {
	std::string objects =
		std::string(base) + hosts({"web01", "h"}) +
		"define service {\n use stpl\n host_name web01,h\n service_description PING\n}\n"
		"define service {\n use stpl\n host_name h\n service_description remote\n parents web01,PING\n}\n"
		"define service {\n use stpl\n host_name h\n service_description local\n parents PING\n}\n";
	ASSERT_EQ(OK, load(objects)) << out;
	servicesmember *p = find_service("h", "remote")->parents;
	ASSERT_NE(nullptr, p);
	EXPECT_STREQ("web01", p->host_name);
	p = find_service("h", "local")->parents;
	ASSERT_NE(nullptr, p);
	EXPECT_STREQ("h", p->host_name);
	EXPECT_STREQ("PING", p->service_description);
}

// ghost is defined, so the name is known to the reader, but register 0 keeps it out of the model.
// The group must fail on such a member and not drop it quietly.
TEST_F(ObjectLoad, UnregisteredContactInAGroupIsABadMember) {
	std::string objects = std::string(base) + "define contact {\n contact_name ghost\n register 0\n}\n"
						  "define contactgroup {\n contactgroup_name g\n members ghost\n}\n";
	EXPECT_EQ(ERROR, load(objects));
	EXPECT_TRUE(said("Bad member of contactgroup 'g' (config file '")) << out;
}

// The dependent host h is valid in both loads, so the outcome rests on the empty master group
// alone. With the setting at 1 the dependency vanishes without failing the load; with 0 the same
// objects are refused, and the message names the master side.
TEST_F(ObjectLoad, HostDependencyOnAnEmptyGroupIsAnErrorOnlyWhenEmptyIsRefused) {
	std::string objects = std::string(base) + hosts({"h"}) +
			      "define hostgroup {\n hostgroup_name empty\n}\n"
			      "define hostdependency {\n hostgroup_name empty\n dependent_host_name h\n"
			      " notification_failure_criteria d\n}\n";
	allow_empty_hostgroup_assignment = 1;
	EXPECT_EQ(OK, load(objects)) << out;
	EXPECT_EQ(0u, num_objects.hostdependencies);
	allow_empty_hostgroup_assignment = 0;
	EXPECT_EQ(ERROR, load(objects));
	EXPECT_TRUE(said("Error: Could not expand master hostgroups and/or hosts specified in host dependency")) << out;
}

// Only an escalation that sets neither list takes its object's lists; one list alone does
// not bring in the other.
TEST_F(ObjectLoad, EscalationThatSetsOneContactListTakesNotTheOther) {
	// The host and the service each have both contacts and contact_groups, so anything wrongly
	// inherited would show. The service escalation sets only contacts and the host escalation only
	// contact_groups, which covers both directions.
	std::string objects =
		std::string(base) + "define contactgroup {\n contactgroup_name admins\n members admin\n}\n" +
		hosts({"h"}, " contact_groups admins\n contacts admin\n") +
		"define service {\n use stpl\n host_name h\n service_description S\n contact_groups admins\n"
		" contacts admin\n}\n"
		"define serviceescalation {\n host_name h\n service_description S\n first_notification 2\n"
		" last_notification 3\n contacts oncall\n}\n"
		"define hostescalation {\n host_name h\n first_notification 2\n last_notification 3\n"
		" contact_groups admins\n}\n";
	ASSERT_EQ(OK, load(objects)) << out;
	ASSERT_EQ(1u, num_objects.serviceescalations);
	EXPECT_EQ(Strings{}, names_of(serviceescalation_ary[0]->contact_groups));
	EXPECT_EQ((Strings{"oncall"}), names_of(serviceescalation_ary[0]->contacts));
	ASSERT_EQ(1u, num_objects.hostescalations);
	EXPECT_EQ((Strings{"admins"}), names_of(hostescalation_ary[0]->contact_groups));
	EXPECT_EQ(Strings{}, names_of(hostescalation_ary[0]->contacts));
}

// A pattern in an object's own group list that matches only an unregistered group has
// found something: no error, and the group is not joined.
TEST_F(ObjectLoad, GroupPatternMatchingOnlyAnUnregisteredGroupIsNoError) {
	// "linux.*" matches just linux-base, which has register 0, and "web" is a plain name in the
	// same list. The second item shows that the rest of the list is still worked through.
	std::string objects = std::string(base) + hosts({"h"}, " hostgroups linux.*,web\n") +
			      "define hostgroup {\n hostgroup_name linux-base\n register 0\n}\n"
			      "define hostgroup {\n hostgroup_name web\n}\n";
	ASSERT_EQ(OK, load(objects, "use_regexp_matching=1\n")) << out;
	EXPECT_EQ((Strings{"h"}), hostgroup_members("web"));
	EXPECT_EQ(nullptr, find_hostgroup("linux-base"));
}

// "*" stays the wildcard beside a host pattern; a description pattern on one host looks
// only at that host's services.
TEST_F(ObjectLoad, ServicePatternsAndTheWildcardInPairLists) {
	// The list holds two pairs. "web.*" with "*" takes both services on web01 and web02, which is
	// 4 members. "db01" with "T.*" takes T1 and leaves out db01's S, so the group has 5 members.
	std::string objects = std::string(base) + hosts({"web01", "web02", "db01"}) +
			      "define service {\n use stpl\n host_name web01,web02,db01\n service_description S\n}\n"
			      "define service {\n use stpl\n host_name web01,web02,db01\n service_description T1\n}\n"
			      "define servicegroup {\n servicegroup_name sg\n members web.*,*,db01,T.*\n}\n";
	ASSERT_EQ(OK, load(objects, "use_regexp_matching=1\n")) << out;
	servicegroup *g = find_servicegroup("sg");
	ASSERT_NE(nullptr, g);
	Strings members;
	for (servicesmember *m = g->members; m; m = m->next)
		members.push_back(std::string(m->host_name) + ";" + m->service_description);
	std::sort(members.begin(), members.end());
	EXPECT_EQ((Strings{"db01;T1", "web01;S", "web01;T1", "web02;S", "web02;T1"}), members);
}

// A small site with templates, groups, patterns, dependencies and escalations: what the
// model holds after the whole run.
TEST_F(ObjectLoad, SiteBecomesTheModelInNameOrder) {
	// alpha, mid and zeta join linux through the group list of their template, web01 and web02
	// join web through its pattern, and all includes both groups. Every service, dependency and
	// escalation further down hangs on these five hosts, so a wrong membership changes most counts
	// below.
	std::string objects = std::string(base) + R"(
define host {
	name linux-host
	use tpl
	hostgroups linux
	register 0
}
define host {
	use linux-host
	host_name zeta
}
define host {
	use linux-host
	host_name alpha
}
define host {
	use linux-host
	host_name mid
}
define host {
	use tpl
	host_name web02
}
define host {
	use tpl
	host_name web01
}
define hostgroup {
	hostgroup_name linux
}
define hostgroup {
	hostgroup_name web
	members web0.*
}
define hostgroup {
	hostgroup_name all
	hostgroup_members linux,web
}
define service {
	use stpl
	hostgroup_name all
	service_description PING
	servicegroups pings
}
define service {
	use stpl
	hostgroup_name web
	service_description HTTP
}
define servicegroup {
	servicegroup_name pings
}
define servicedependency {
	hostgroup_name web
	service_description PING
	dependent_service_description HTTP
	execution_failure_criteria c
	notification_failure_criteria w
}
define hostescalation {
	hostgroup_name linux
	first_notification 2
	last_notification 4
}
define serviceescalation {
	servicegroup_name pings
	first_notification 3
	last_notification 0
}
)";
	ASSERT_EQ(OK, load(objects, "use_regexp_matching=1\n")) << out;

	Strings host_names;
	for (unsigned i = 0; i < num_objects.hosts; i++) {
		// An object's id must equal its place in the array, without gaps; the same holds for
		// services.
		EXPECT_EQ(i, host_ary[i]->id);
		host_names.push_back(host_ary[i]->name);
	}
	EXPECT_EQ((Strings{"alpha", "mid", "web01", "web02", "zeta"}), host_names);

	Strings services;
	for (unsigned i = 0; i < num_objects.services; i++) {
		EXPECT_EQ(i, service_ary[i]->id);
		services.push_back(std::string(service_ary[i]->host_name) + ";" + service_ary[i]->description);
	}
	// PING on all five hosts and HTTP on the two web hosts make 7 services, sorted by host and
	// then by description, which is why HTTP stands before PING although it is defined later.
	EXPECT_EQ((Strings{"alpha;PING", "mid;PING", "web01;HTTP", "web01;PING", "web02;HTTP", "web02;PING",
			   "zeta;PING"}),
		  services);

	// linux has no members line of its own; its members come solely from the hosts' side.
	EXPECT_EQ((Strings{"alpha", "mid", "zeta"}), hostgroup_members("linux"));
	EXPECT_EQ((Strings{"web01", "web02"}), hostgroup_members("web"));
	EXPECT_EQ((Strings{"alpha", "mid", "web01", "web02", "zeta"}), hostgroup_members("all"));
	servicegroup *pings = find_servicegroup("pings");
	ASSERT_NE(nullptr, pings);
	unsigned ping_members = 0;
	for (servicesmember *m = pings->members; m; m = m->next)
		ping_members++;
	// The group definition names no members either: the five come from the servicegroups line of
	// PING, one for each host it was copied to.
	EXPECT_EQ(5u, ping_members);

	// HTTP depends on PING on each web host, for execution and for notification.
	EXPECT_EQ(4u, num_objects.servicedependencies);
	EXPECT_TRUE(said("4 unique / 4 total servicedependencies registered")) << out;
	// One escalation record becomes one object per target: the 3 hosts of linux here, and the 5
	// members of pings on the next line.
	EXPECT_EQ(3u, num_objects.hostescalations);
	EXPECT_EQ(5u, num_objects.serviceescalations);
	EXPECT_TRUE(said("Created 3 hostescalations (dupes possible)")) << out;
	EXPECT_TRUE(said("Created 5 serviceescalations (dupes possible)")) << out;
}

// Every setting of an escalation reaches its own field of the model.
TEST_F(ObjectLoad, EveryEscalationFieldArrives) {
	// The numbers differ from one another (2, 5, 7 and 3, 6, 9), so a value that lands in the
	// wrong field, or an escalation of the wrong kind, shows up as a mismatch.
	std::string objects =
		std::string(base) + hosts({"h"}) +
		"define service {\n use stpl\n host_name h\n service_description S\n}\n"
		"define hostescalation {\n host_name h\n first_notification 2\n last_notification 5\n"
		" notification_interval 7\n escalation_period always\n escalation_options d,r\n}\n"
		"define serviceescalation {\n host_name h\n service_description S\n first_notification 3\n"
		" last_notification 6\n notification_interval 9\n escalation_period always\n"
		" escalation_options w,c\n}\n";
	ASSERT_EQ(OK, load(objects)) << out;
	ASSERT_EQ(1u, num_objects.hostescalations);
	hostescalation *he = hostescalation_ary[0];
	EXPECT_STREQ("h", he->host_name);
	EXPECT_EQ(2, he->first_notification);
	EXPECT_EQ(5, he->last_notification);
	EXPECT_EQ(7, he->notification_interval);
	EXPECT_STREQ("always", he->escalation_period);
	EXPECT_EQ(OPT_DOWN | OPT_RECOVERY, he->escalation_options);
	ASSERT_EQ(1u, num_objects.serviceescalations);
	serviceescalation *se = serviceescalation_ary[0];
	EXPECT_STREQ("h", se->host_name);
	EXPECT_STREQ("S", se->description);
	EXPECT_EQ(3, se->first_notification);
	EXPECT_EQ(6, se->last_notification);
	EXPECT_EQ(9, se->notification_interval);
	EXPECT_STREQ("always", se->escalation_period);
	EXPECT_EQ(OPT_WARNING | OPT_CRITICAL, se->escalation_options);
}

// Every directive of a host and a service reaches its own field of the model.
TEST_F(ObjectLoad, EveryHostAndServiceFieldArrives) {
	// Within each definition the numeric settings that are not switches have different values, and
	// so do the notes, URL and image texts, so two mixed-up fields cannot pass unnoticed. The
	// service uses no template, which means every value checked below comes from its own lines.
	std::string objects = std::string(base) + R"(
define host {
	host_name full
	display_name Full Host
	alias the alias
	address 10.1.2.3
	check_period always
	initial_state d
	check_interval 7
	retry_interval 2
	max_check_attempts 4
	notification_options d,u
	notification_interval 11
	first_notification_delay 13
	notification_period always
	notifications_enabled 0
	check_command other
	active_checks_enabled 0
	passive_checks_enabled 0
	event_handler ok
	event_handler_enabled 0
	flap_detection_enabled 0
	low_flap_threshold 17
	high_flap_threshold 19
	flap_detection_options d
	stalking_options u
	process_perf_data 0
	check_freshness 1
	freshness_threshold 23
	notes n
	notes_url nu
	action_url au
	icon_image ii
	icon_image_alt ia
	vrml_image vi
	statusmap_image si
	2d_coords 29,31
	3d_coords 1.5,2.5,3.5
	retain_status_information 0
	retain_nonstatus_information 0
	obsess 0
	hourly_value 37
}
define service {
	host_name full
	service_description svc
	display_name Full Service
	check_period always
	initial_state c
	max_check_attempts 5
	check_interval 3
	retry_interval 4
	notification_interval 6
	first_notification_delay 8
	low_flap_threshold 9
	high_flap_threshold 10
	passive_checks_enabled 0
	notification_period always
	notification_options w,c
	notifications_enabled 0
	is_volatile 1
	event_handler ok
	event_handler_enabled 0
	check_command other
	active_checks_enabled 0
	flap_detection_enabled 0
	flap_detection_options c
	stalking_options w
	process_perf_data 0
	check_freshness 1
	freshness_threshold 12
	notes sn
	notes_url snu
	action_url sau
	icon_image sii
	icon_image_alt sia
	retain_status_information 0
	retain_nonstatus_information 0
	obsess 0
	hourly_value 14
}
)";
	ASSERT_EQ(OK, load(objects)) << out;
	host *h = find_host("full");
	ASSERT_NE(nullptr, h);
	EXPECT_STREQ("Full Host", h->display_name);
	EXPECT_STREQ("the alias", h->alias);
	EXPECT_STREQ("10.1.2.3", h->address);
	EXPECT_STREQ("always", h->check_period);
	// The letter is turned into a state number: d is 1 for a host, and c is 2 for the service
	// further down.
	EXPECT_EQ(1, h->initial_state);
	EXPECT_EQ(7, h->check_interval);
	EXPECT_EQ(2, h->retry_interval);
	EXPECT_EQ(4, h->max_attempts);
	EXPECT_EQ((unsigned)(OPT_DOWN | OPT_UNREACHABLE), h->notification_options);
	EXPECT_EQ(11, h->notification_interval);
	EXPECT_EQ(13, h->first_notification_delay);
	EXPECT_STREQ("always", h->notification_period);
	EXPECT_EQ(0, h->notifications_enabled);
	EXPECT_STREQ("other", h->check_command);
	// The names differ between file and model: active_checks_enabled ends up in checks_enabled,
	// and passive_checks_enabled in accept_passive_checks.
	EXPECT_EQ(0, h->checks_enabled);
	EXPECT_EQ(0, h->accept_passive_checks);
	EXPECT_STREQ("ok", h->event_handler);
	EXPECT_EQ(0, h->event_handler_enabled);
	EXPECT_EQ(0, h->flap_detection_enabled);
	EXPECT_EQ(17, h->low_flap_threshold);
	EXPECT_EQ(19, h->high_flap_threshold);
	EXPECT_EQ(OPT_DOWN, h->flap_detection_options);
	EXPECT_EQ((unsigned)OPT_UNREACHABLE, h->stalking_options);
	EXPECT_EQ(0, h->process_performance_data);
	EXPECT_EQ(1, h->check_freshness);
	EXPECT_EQ(23, h->freshness_threshold);
	EXPECT_STREQ("n", h->notes);
	EXPECT_STREQ("nu", h->notes_url);
	EXPECT_STREQ("au", h->action_url);
	EXPECT_STREQ("ii", h->icon_image);
	EXPECT_STREQ("ia", h->icon_image_alt);
	EXPECT_STREQ("vi", h->vrml_image);
	EXPECT_STREQ("si", h->statusmap_image);
	// The flag has no directive of its own; it is set because coordinates were given.
	EXPECT_EQ(1, h->have_2d_coords);
	EXPECT_EQ(29, h->x_2d);
	EXPECT_EQ(31, h->y_2d);
	EXPECT_EQ(1, h->have_3d_coords);
	// Exact comparison works here because 1.5, 2.5 and 3.5 have exact binary forms; a value such
	// as 0.1 could differ between float and double.
	EXPECT_EQ(1.5, h->x_3d);
	EXPECT_EQ(2.5, h->y_3d);
	EXPECT_EQ(3.5, h->z_3d);
	EXPECT_EQ(0, h->retain_status_information);
	EXPECT_EQ(0, h->retain_nonstatus_information);
	EXPECT_EQ(0, h->obsess);
	// The host is given 37 and its one service 14, so the host holds 51 once the service is
	// registered. The service itself keeps its own 14, checked at the end.
	EXPECT_EQ(37u + 14u, h->hourly_value) << "a host's value grows by its services'";

	service *s = find_service("full", "svc");
	ASSERT_NE(nullptr, s);
	EXPECT_STREQ("Full Service", s->display_name);
	EXPECT_STREQ("always", s->check_period);
	EXPECT_EQ(2, s->initial_state);
	EXPECT_EQ(5, s->max_attempts);
	EXPECT_EQ(3, s->check_interval);
	EXPECT_EQ(4, s->retry_interval);
	EXPECT_EQ(6, s->notification_interval);
	EXPECT_EQ(8, s->first_notification_delay);
	EXPECT_EQ(9, s->low_flap_threshold);
	EXPECT_EQ(10, s->high_flap_threshold);
	EXPECT_EQ(0, s->accept_passive_checks);
	EXPECT_STREQ("always", s->notification_period);
	EXPECT_EQ((unsigned)(OPT_WARNING | OPT_CRITICAL), s->notification_options);
	EXPECT_EQ(0, s->notifications_enabled);
	EXPECT_EQ(1, s->is_volatile);
	EXPECT_STREQ("ok", s->event_handler);
	EXPECT_EQ(0, s->event_handler_enabled);
	EXPECT_STREQ("other", s->check_command);
	EXPECT_EQ(0, s->checks_enabled);
	EXPECT_EQ(0, s->flap_detection_enabled);
	EXPECT_EQ((unsigned)OPT_CRITICAL, s->flap_detection_options);
	EXPECT_EQ((unsigned)OPT_WARNING, s->stalking_options);
	EXPECT_EQ(0, s->process_performance_data);
	EXPECT_EQ(1, s->check_freshness);
	EXPECT_EQ(12, s->freshness_threshold);
	EXPECT_STREQ("sn", s->notes);
	EXPECT_STREQ("snu", s->notes_url);
	EXPECT_STREQ("sau", s->action_url);
	EXPECT_STREQ("sii", s->icon_image);
	EXPECT_STREQ("sia", s->icon_image_alt);
	EXPECT_EQ(0, s->retain_status_information);
	EXPECT_EQ(0, s->retain_nonstatus_information);
	EXPECT_EQ(0, s->obsess);
	EXPECT_EQ(14u, s->hourly_value);
}

}  // namespace
