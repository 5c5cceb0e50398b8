// Tests of object lists, escalations, dependencies and the membership predicates.
#include "objects_testing.h"

using namespace objects_testing;

namespace {

// Exercises the linked object lists on plain integers and structs, then escalations, dependencies
// and the membership and parent predicates on a small model. RelationsTest builds that model
// before each of its tests: hosts db and web, service MYSQL on db, service HTTP on web, and the
// time period work. Names left out of it, such as mail, SSH, FTP, PGSQL and never, provoke the
// not-defined errors, so adding one of them to the fixture would break the message test. Many
// checks compare pointers, because the records are expected to share the strings of the objects
// they refer to.
class RelationsTest : public ModelTest {
protected:
	void SetUp() override {
		ModelTest::SetUp();
		// A failed ASSERT returns from SetUp, and GoogleTest then skips the test body, so no test
		// runs against a half-built model.
		for (const char *n : {"db", "web"})
			ASSERT_NE(nullptr, make_host(n));
		ASSERT_NE(nullptr, make_service("db", "MYSQL"));
		ASSERT_NE(nullptr, make_service("web", "HTTP"));
		ASSERT_NE(nullptr, make_timeperiod("work"));
	}
};

// Follows next until null, so a list that was never filled counts as 0. The head is passed by
// value and the caller's pointer stays put.
int list_length(const objectlist *l) {
	int n = 0;
	for (; l; l = l->next)
		n++;
	return n;
}

TEST(ObjectListTest, AddSkipsPresentObjectsAndPrependAlwaysAdds) {
	int a = 1, b = 2;
	objectlist *list = nullptr;
	EXPECT_EQ(ERROR, add_object_to_objectlist(nullptr, &a));
	EXPECT_EQ(ERROR, add_object_to_objectlist(&list, nullptr));
	EXPECT_EQ(OK, add_object_to_objectlist(&list, &a));
	EXPECT_EQ(OK, add_object_to_objectlist(&list, &b));
	// Adding a present object returns OK, not an error; only the length of 2 shows that nothing
	// was added.
	EXPECT_EQ(OK, add_object_to_objectlist(&list, &a));
	EXPECT_EQ(2, list_length(list));
	EXPECT_EQ(&b, list->object_ptr);  // newest first
	// The list was b, a; prepending without a search makes it a, b, a, hence the length of 3.
	EXPECT_EQ(OK, prepend_object_to_objectlist(&list, &a));
	EXPECT_EQ(3, list_length(list));
	EXPECT_EQ(ERROR, prepend_object_to_objectlist(&list, nullptr));
	// The list is passed by address so that the call can reset the caller's head to null, which
	// the next check relies on.
	EXPECT_EQ(OK, free_objectlist(&list));
	EXPECT_EQ(nullptr, list);
	EXPECT_EQ(ERROR, free_objectlist(nullptr));
	EXPECT_EQ(a + 1, b);  // the objects themselves were not touched
}

TEST(ObjectListTest, PrependUniqueUsesTheComparator) {
	struct rec {
		int x, y;
	};
	rec r1{1, 2}, r2{1, 2}, r3{1, 3};
	size_t size = sizeof(rec);
	objectlist *list = nullptr;
	EXPECT_EQ(OK, prepend_unique_object_to_objectlist_ptr(&list, &r1, compare_objects, &size));
	// r2 lives at another address than r1 but has equal fields, so the duplicate result shows that
	// content decides, not identity.
	EXPECT_EQ(OBJECTLIST_DUPE, prepend_unique_object_to_objectlist_ptr(&list, &r2, compare_objects, &size));
	EXPECT_EQ(OK, prepend_unique_object_to_objectlist_ptr(&list, &r3, compare_objects, &size));
	EXPECT_EQ(ERROR, prepend_unique_object_to_objectlist_ptr(nullptr, &r3, compare_objects, &size));
	// Zero means equal to the list code. This comparator looks at x alone, and x is 1 in all three
	// records, so 1 - 1 = 0 makes r3 a duplicate whichever entry it meets.
	auto by_x = [](const void *a, const void *b) { return ((const rec *)a)->x - ((const rec *)b)->x; };
	EXPECT_EQ(OBJECTLIST_DUPE, prepend_unique_object_to_objectlist(&list, &r3, by_x));
	// Only r1 and r3 were accepted; the refused and failed calls left the length alone.
	EXPECT_EQ(2, list_length(list));
	free_objectlist(&list);
}

TEST_F(RelationsTest, IdenticalServiceDependenciesLeaveOneRecord) {
	// The calls differ only in failure_options, so whatever separates two records below must come
	// from that argument.
	auto add = [](int failure_options) {
		return add_service_dependency(text("web"), text("HTTP"), text("db"), text("MYSQL"),
					      NOTIFICATION_DEPENDENCY, 0, failure_options, text("work"));
	};
	servicedependency *first = add(OPT_CRITICAL);
	ASSERT_NE(nullptr, first);
	// OBJECT_DUPLICATE is a marker and not a record. A non-null result alone therefore doesn't
	// prove that a record was made, and the marker must be ruled out before the pointer is
	// dereferenced.
	ASSERT_NE(OBJECT_DUPLICATE, (void *)first);
	EXPECT_EQ(OBJECT_DUPLICATE, (void *)add(OPT_CRITICAL));
	EXPECT_EQ(1u, num_objects.servicedependencies);
	service *dependent = find_service("web", "HTTP");
	// The refused repeat must leave the dependent's list at one entry as well as the global count.
	EXPECT_EQ(1, list_length(dependent->notify_deps));
	EXPECT_EQ(nullptr, dependent->exec_deps);

	// One more option bit makes a different dependency, although both services, the type and the
	// period are the same.
	servicedependency *other = add(OPT_CRITICAL | OPT_WARNING);
	ASSERT_NE(OBJECT_DUPLICATE, (void *)other);
	EXPECT_EQ(2u, num_objects.servicedependencies);
	EXPECT_EQ(2, list_length(dependent->notify_deps));
	// EXPECT_EQ on char pointers compares addresses, so this checks that the record shares the
	// period's own name string and holds no copy of the argument.
	EXPECT_EQ(first->dependency_period, find_timeperiod("work")->name);
	EXPECT_EQ(dependent->host_name, first->dependent_host_name);
	EXPECT_EQ(find_service("db", "MYSQL"), first->master_service_ptr);

	servicedependency *exec = add_service_dependency(text("web"), text("HTTP"), text("db"), text("MYSQL"),
							 EXECUTION_DEPENDENCY, 1, OPT_CRITICAL, nullptr);
	ASSERT_NE(OBJECT_DUPLICATE, (void *)exec);
	// Execution dependencies hang on their own list, so the new record is its head although two
	// notification records came earlier.
	EXPECT_EQ(exec, dependent->exec_deps->object_ptr);
	EXPECT_EQ(1, exec->inherits_parent);
}

TEST_F(RelationsTest, ManyDependenciesOnOneDependentStayUnique) {
	// Every pair once, then every pair again: the second round adds nothing.
	for (int round = 0; round < 2; round++)
		for (int opts = 0; opts < 2000; opts++)
			add_host_dependency(text("web"), text("db"), EXECUTION_DEPENDENCY, 0, opts, nullptr);
	// 2 rounds of 2000 calls make 4000, of which the second half are repeats. The count and the
	// dependent's list must agree on the 2000 that remain.
	EXPECT_EQ(2000u, num_objects.hostdependencies);
	EXPECT_EQ(2000, list_length(find_host("web")->exec_deps));
}

TEST_F(RelationsTest, EscalationAndDependencyMessages) {
	// Each row holds a label, a call that yields true when a pointer comes back, and the exact log
	// text for that fault. A row breaks one argument and keeps the others valid, so the message
	// can have one cause only.
	expect_calls({
		{"host escalation name", [] { return nullptr != add_hostescalation(text(""), 1, 2, 0, nullptr, 0); },
		 "Error: Host escalation host name is NULL\n"},
		{"host escalation host",
		 [] { return nullptr != add_hostescalation(text("mail"), 1, 2, 0, nullptr, 0); },
		 "Error: Host 'mail' has an escalation, but is not defined anywhere!\n"},
		{"host escalation period",
		 [] { return nullptr != add_hostescalation(text("web"), 1, 2, 0, text("never"), 0); },
		 "Error: Unable to locate timeperiod 'never' for hostescalation 'web'\n"},
		{"service escalation names",
		 [] { return nullptr != add_serviceescalation(text("web"), nullptr, 1, 2, 0, nullptr, 0); },
		 "Error: Service escalation host name or description is NULL\n"},
		{"service escalation service",
		 [] { return nullptr != add_serviceescalation(text("web"), text("SSH"), 1, 2, 0, nullptr, 0); },
		 "Error: Service 'SSH' on host 'web' has an escalation but is not defined anywhere!\n"},
		{"service escalation period",
		 [] { return nullptr != add_serviceescalation(text("web"), text("HTTP"), 1, 2, 0, text("never"), 0); },
		 "Error: Escalation period 'never' specified in service escalation for service 'HTTP' on host 'web' is "
		 "not defined anywhere!\n"},
		{"host dependency master",
		 [] { return nullptr != add_host_dependency(text("web"), text("mail"), 1, 0, 0, nullptr); },
		 "Error: Master host 'mail' in hostdependency from 'web' to 'mail' is not defined anywhere!\n"},
		{"host dependency dependent",
		 [] { return nullptr != add_host_dependency(text("mail"), text("db"), 1, 0, 0, nullptr); },
		 "Error: Dependent host 'mail' in hostdependency from 'mail' to 'db' is not defined anywhere!\n"},
		{"host dependency period",
		 [] { return nullptr != add_host_dependency(text("web"), text("db"), 1, 0, 0, text("never")); },
		 "Error: Unable to locate dependency_period 'never' for db->web host dependency\n"},
		{"service dependency master",
		 [] {
			 return nullptr != add_service_dependency(text("web"), text("HTTP"), text("db"), text("PGSQL"),
								  1, 0, 0, nullptr);
		 },
		 "Error: Master service 'PGSQL' on host 'db' is not defined anywhere!\n"},
		{"service dependency dependent",
		 [] {
			 // The master MYSQL on db exists, so the message has to come from the lookup of the
			 // dependent.
			 return nullptr != add_service_dependency(text("web"), text("FTP"), text("db"), text("MYSQL"),
								  1, 0, 0, nullptr);
		 },
		 "Error: Dependent service 'FTP' on host 'web' is not defined anywhere!\n"},
		{"service dependency period",
		 [] {
			 // Both services exist here, which leaves the period as the only name that can fail.
			 return nullptr != add_service_dependency(text("web"), text("HTTP"), text("db"), text("MYSQL"),
								  1, 0, 0, text("never"));
		 },
		 "Error: Failed to locate timeperiod 'never' for dependency from service 'HTTP' on host 'web' to "
		 "service 'MYSQL' on host 'db'\n"},
	});
	// The counters are unsigned, so the sum is 0 when no failed call left a record behind in any
	// of the four tables.
	EXPECT_EQ(0u, num_objects.hostescalations + num_objects.serviceescalations + num_objects.hostdependencies +
			      num_objects.servicedependencies);
}

TEST_F(RelationsTest, EscalationsJoinTheirObjectAndTable) {
	// The interval of -5 is out of range and is stored as 0.0, as the check below expects; the 15
	// given to the service escalation further down is kept.
	hostescalation *he = add_hostescalation(text("web"), 2, 0, -5, text("work"), OPT_DOWN);
	ASSERT_NE(nullptr, he);
	host *web = find_host("web");
	EXPECT_EQ(0.0, he->notification_interval);
	EXPECT_EQ(web->name, he->host_name);
	EXPECT_EQ(find_timeperiod("work")->name, he->escalation_period);
	EXPECT_EQ(he, web->escalation_list->object_ptr);
	// The first escalation gets id 0 and sits at index 0 of the table, so the id doubles as the
	// index.
	EXPECT_EQ(he, hostescalation_ary[0]);
	EXPECT_EQ(0u, he->id);

	serviceescalation *se = add_serviceescalation(text("web"), text("HTTP"), 1, 3, 15, nullptr, 0);
	ASSERT_NE(nullptr, se);
	service *http = find_service("web", "HTTP");
	EXPECT_EQ(http->description, se->description);
	EXPECT_EQ(15.0, se->notification_interval);
	EXPECT_EQ(se, serviceescalation_ary[0]);
}

// Each contact is reachable in its own way: ann directly on the host, bob only through the group
// ops, eve only by name on the service escalation. A predicate that looks in the wrong place
// therefore gives a wrong answer in at least one row.
TEST_F(RelationsTest, ContactPredicates) {
	contact *ann = make_contact("ann");
	contact *bob = make_contact("bob");
	contact *eve = make_contact("eve");
	contactgroup *ops = add_contactgroup(dup("ops"), nullptr);
	add_contact_to_contactgroup(ops, text("bob"));
	host *web = find_host("web");
	service *http = find_service("web", "HTTP");
	add_contact_to_host(web, text("ann"));
	add_contactgroup_to_service(http, text("ops"));
	serviceescalation *se = add_serviceescalation(text("web"), text("HTTP"), 1, 0, 0, nullptr, 0);
	add_contact_to_serviceescalation(se, text("eve"));
	hostescalation *he = add_hostescalation(text("web"), 1, 0, 0, nullptr, 0);
	add_contactgroup_to_hostescalation(he, text("ops"));

	// The calls run while the table is being filled, so the setup above must be complete by then.
	// The text tells the rows apart in a failure report, since they share one EXPECT line.
	struct {
		int got, want;
		const char *what;
	} cases[] = {
		{is_contact_for_host(web, ann), 1, "direct host contact"},
		{is_contact_for_host(web, bob), 0, "not a host contact"},
		{is_contact_for_service(http, bob), 1, "through the service's group"},
		{is_contact_for_service(http, ann), 0, "host contact is not a service contact"},
		{is_escalated_contact_for_service(http, eve), 1, "escalation names the contact"},
		{is_escalated_contact_for_service(http, bob), 0, "not on the escalation"},
		{is_escalated_contact_for_host(web, bob), 1, "escalation through a group"},
		{is_escalated_contact_for_host(web, ann), 0, "host contact but not escalated"},
		{is_contact_member_of_contactgroup(ops, bob), 1, "group member"},
		{is_contact_member_of_contactgroup(ops, eve), 0, "not a group member"},
		{is_contact_for_host(nullptr, ann), 0, "no host"},
		{is_contact_for_service(http, nullptr), 0, "no contact"},
		{is_escalated_contact_for_host(nullptr, bob), 0, "no host to escalate"},
		{is_contact_member_of_contactgroup(nullptr, bob), 0, "no group"},
	};
	for (auto &c : cases)
		EXPECT_EQ(c.want, c.got) << c.what;
}

TEST_F(RelationsTest, ParentPredicatesCompareReferences) {
	host *db = find_host("db");
	host *web = find_host("web");
	// A null parent asks whether the host is at the top level. The answer is 1 while web has no
	// parents and turns to 0 once a parent is linked.
	EXPECT_EQ(1, is_host_immediate_child_of_host(nullptr, web));  // no parents
	EXPECT_EQ(0, is_host_immediate_child_of_host(db, nullptr));
	// Adding a parent records its name only; host_ptr stays unset until someone resolves it.
	hostsmember *link = add_parent_host_to_host(web, text("db"));
	EXPECT_EQ(0, is_host_immediate_child_of_host(nullptr, web));
	EXPECT_EQ(0, is_host_immediate_child_of_host(db, web));  // not resolved yet
	link->host_ptr = db;                                     // as the pre-flight check does
	EXPECT_EQ(1, is_host_immediate_child_of_host(db, web));
	// The parent predicate takes the child first and the parent second, the reverse of the child
	// predicate, so this asks the same question as the line above.
	EXPECT_EQ(1, is_host_immediate_parent_of_host(web, db));
	EXPECT_EQ(0, is_host_immediate_parent_of_host(db, web));
}

TEST_F(RelationsTest, GroupPredicates) {
	hostgroup *hg = add_hostgroup(dup("hg"), nullptr, nullptr, nullptr, nullptr);
	servicegroup *sg = add_servicegroup(dup("sg"), nullptr, nullptr, nullptr, nullptr);
	add_host_to_hostgroup(hg, text("web"));
	add_service_to_servicegroup(sg, text("db"), text("MYSQL"));
	host *db = find_host("db"), *web = find_host("web");
	EXPECT_EQ(1, is_host_member_of_hostgroup(hg, web));
	EXPECT_EQ(0, is_host_member_of_hostgroup(hg, db));
	EXPECT_EQ(0, is_host_member_of_hostgroup(nullptr, web));
	// A host belongs to a service group through its services: db counts because MYSQL is in the
	// group, while web has no service there.
	EXPECT_EQ(1, is_host_member_of_servicegroup(sg, db));
	EXPECT_EQ(0, is_host_member_of_servicegroup(sg, web));
	EXPECT_EQ(1, is_service_member_of_servicegroup(sg, find_service("db", "MYSQL")));
	EXPECT_EQ(0, is_service_member_of_servicegroup(sg, find_service("web", "HTTP")));
	EXPECT_EQ(0, is_service_member_of_servicegroup(sg, nullptr));
}

}  // namespace
