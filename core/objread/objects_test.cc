// Tests of the object model as a whole: tables and ids, lookups, completion of the model,
// names of states and option bits, and teardown.
#include <filesystem>
#include <fstream>

#include <sentrel/configuration.h>
#include <sentrel/xodtemplate.h>
#include <site/temp_dir.h>
#include "objects_testing.h"

using namespace objects_testing;

namespace {

class ModelCompletionTest : public ModelTest {};

// Only hosts get a count here, so the loop can start at kind 1 and expect no index for the rest. A
// lookup in a kind without an index must answer null instead of touching the missing table. The
// two host slots stay empty, so completing the model has to leave the host list null as well.
TEST(ObjectModelTest, KindWithoutObjectsHasNoIndexNoTableAndNoList) {
	unsigned int counts[NUM_INDEXED_OBJECT_TYPES] = {0};
	counts[OBJTYPE_HOST] = 2;
	ASSERT_EQ(OK, create_object_tables(counts));
	EXPECT_NE(nullptr, object_hash_tables[OBJTYPE_HOST]);
	EXPECT_NE(nullptr, host_ary);
	for (int kind = 1; kind < NUM_HASHED_OBJECT_TYPES; kind++)
		EXPECT_EQ(nullptr, object_hash_tables[kind]) << kind;
	EXPECT_EQ(nullptr, service_ary);
	EXPECT_EQ(nullptr, contactgroup_ary);
	EXPECT_EQ(nullptr, find_service("web", "PING"));
	EXPECT_EQ(nullptr, find_command("x"));
	EXPECT_EQ(nullptr, find_timeperiod("x"));
	EXPECT_EQ(nullptr, find_contact("x"));
	EXPECT_EQ(nullptr, find_contactgroup("x"));
	EXPECT_EQ(nullptr, find_hostgroup("x"));
	EXPECT_EQ(nullptr, find_servicegroup("x"));
	EXPECT_EQ(nullptr, find_host(nullptr));
	objects_complete_model();
	EXPECT_EQ(nullptr, service_list);
	EXPECT_EQ(nullptr, host_list);
	// This is a plain test without a fixture, so it has to drop the tables itself or the next test
	// would start with them.
	EXPECT_EQ(OK, free_object_data());
}

// Ids are dense and count from 0 in order of registration: alpha/A is 0, alpha/B is 1 and mid/A is
// 2. After completion the list must visit the objects in that same order, so mid/A is reached by
// two steps from the head.
TEST_F(ModelCompletionTest, IdsFollowRegistrationAndListsFollowIds) {
	for (const char *n : {"alpha", "mid", "zeta"})
		make_host(n);
	make_service("alpha", "A");
	make_service("alpha", "B");
	make_service("mid", "A");
	objects_complete_model();
	unsigned int id = 0;
	for (host *h = host_list; h; h = h->next, id++)
		EXPECT_EQ(id, h->id);
	// The loop counter doubles as the list length. Without this check an empty or cut-off list
	// would pass the id comparisons above.
	EXPECT_EQ(3u, id);
	EXPECT_EQ(3u, get_host_count());
	EXPECT_EQ(3u, get_service_count());
	EXPECT_EQ(find_host("alpha"), host_list);
	EXPECT_EQ(find_service("mid", "A"), service_list->next->next);
	EXPECT_EQ(2u, find_service("mid", "A")->id);
}

// A link is added as plain text and bound to the parent only on completion. For a known parent the
// link then shares the host's own name string; for an unknown one it keeps the text it was given.
TEST_F(ModelCompletionTest, ParentLinksTakeTheParentsOwnNameUnlessUnknown) {
	host *router = make_host("router");
	host *web = make_host("web");
	add_parent_host_to_host(web, text("router"));
	add_parent_host_to_host(web, text("ghost"));
	objects_complete_model();
	// The walk relies on the ghost link standing ahead of the router link, although it was added
	// second.
	hostsmember *ghost = web->parent_hosts;
	hostsmember *known = ghost->next;
	// Both sides are char pointers, so this compares addresses and not text: equal spelling in a
	// separate copy would fail.
	EXPECT_EQ(router->name, known->host_name);
	EXPECT_STREQ("ghost", ghost->host_name);
	EXPECT_NE(nullptr, ghost->host_name);
	// Completing twice must not free a string the link no longer owns (ASan).
	objects_complete_model();
	EXPECT_EQ(router->name, known->host_name);
}

// The first object passed is the dependent and the second the master, so (a, c) comes out as the
// pair {c, a}. The calls are made out of order on purpose, to show that completion sorts by master
// first and by dependent within one master.
TEST_F(ModelCompletionTest, DependencyTablesAreFilledAndSortedByMasterThenDependent) {
	for (const char *n : {"a", "b", "c"})
		make_host(n);
	add_host_dependency(text("a"), text("c"), EXECUTION_DEPENDENCY, 0, 1, nullptr);
	add_host_dependency(text("c"), text("b"), NOTIFICATION_DEPENDENCY, 0, 1, nullptr);
	add_host_dependency(text("b"), text("b"), NOTIFICATION_DEPENDENCY, 0, 1, nullptr);
	add_host_dependency(text("a"), text("b"), NOTIFICATION_DEPENDENCY, 0, 1, nullptr);
	for (const char *h : {"a", "b"})
		for (const char *s : {"x", "y"})
			make_service(h, s);
	// The loops above give a/x id 0, a/y id 1, b/x id 2 and b/y id 3. As (master, dependent) the
	// three calls are therefore (2, 1), (2, 0) and (0, 3), which sort to (0, 3), (2, 0), (2, 1).
	add_service_dependency(text("a"), text("y"), text("b"), text("x"), 1, 0, 1, nullptr);
	add_service_dependency(text("a"), text("x"), text("b"), text("x"), 2, 0, 1, nullptr);
	add_service_dependency(text("b"), text("y"), text("a"), text("x"), 1, 0, 1, nullptr);
	objects_complete_model();

	ASSERT_EQ(4u, num_objects.hostdependencies);
	std::vector<std::pair<std::string, std::string>> host_pairs;
	for (unsigned int i = 0; i < 4; i++)
		host_pairs.emplace_back(hostdependency_ary[i]->host_name, hostdependency_ary[i]->dependent_host_name);
	EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"b", "a"}, {"b", "b"}, {"b", "c"}, {"c", "a"}}),
		  host_pairs);

	ASSERT_EQ(3u, num_objects.servicedependencies);
	std::vector<unsigned int> masters, dependents;
	for (unsigned int i = 0; i < 3; i++) {
		// Reading ids through the pointers also proves that completion linked both ends of the
		// dependency to real services; the add calls passed only names.
		masters.push_back(servicedependency_ary[i]->master_service_ptr->id);
		dependents.push_back(servicedependency_ary[i]->dependent_service_ptr->id);
	}
	EXPECT_EQ((std::vector<unsigned int>{0, 2, 2}), masters);
	EXPECT_EQ((std::vector<unsigned int>{3, 0, 1}), dependents);
}

// Registered as b, a, b, the escalations must come out as a, b, b. Their ids are checked against
// the final position, so sorting has to renumber them and keep list, table and id in step. The two
// entries for b are compared by name only, which leaves their order between themselves untested.
TEST_F(ModelCompletionTest, EscalationsAreSortedByTheirObjectAndLinked) {
	for (const char *n : {"a", "b"})
		make_host(n);
	add_hostescalation(text("b"), 1, 0, 0, nullptr, 0);
	add_hostescalation(text("a"), 1, 0, 0, nullptr, 0);
	add_hostescalation(text("b"), 2, 0, 0, nullptr, 0);
	objects_complete_model();
	ASSERT_NE(nullptr, hostescalation_list);
	std::vector<std::string> order;
	unsigned int id = 0;
	for (hostescalation *e = hostescalation_list; e; e = e->next, id++) {
		order.push_back(e->host_name);
		EXPECT_EQ(id, e->id);
		EXPECT_EQ(e, hostescalation_ary[id]);
	}
	EXPECT_EQ((std::vector<std::string>{"a", "b", "b"}), order);
	EXPECT_EQ(nullptr, serviceescalation_list);
}

// Builds a model that uses many of the optional parts at once (ranges, exceptions, exclusions,
// custom variables, members, contacts, escalations, dependencies), so that a string or link freed
// twice or forgotten shows up under a memory checker.
TEST_F(ModelCompletionTest, TeardownFreesAFullModelOnceAndEmptiesIt) {
	timeperiod *tp = make_timeperiod("work");
	add_timerange_to_timeperiod(tp, 1, 0, 3600);
	daterange *dr = add_exception_to_timeperiod(tp, 0, 2026, 0, 1, 0, 0, 2026, 0, 2, 0, 0, 0);
	add_timerange_to_daterange(dr, 0, 60);
	add_exclusion_to_timeperiod(tp, text("other"));
	add_command(dup("ping"), dup("/bin/ping $HOSTADDRESS$"));
	HostArgs a;
	a.name = "web";
	a.alias = "Web server";
	a.check_command = "ping";
	host *h = make_host(a);
	// Plugin output is not an argument of the add calls, so it is set by hand to give teardown one
	// more owned string; the service gets the same treatment below.
	h->plugin_output = dup("OK");
	add_parent_host_to_host(h, text("router"));
	add_custom_variable_to_host(h, text("_X"), text("1"));
	contact *c = make_contact("ann");
	add_host_notification_command_to_contact(c, text("mail"));
	add_custom_variable_to_contact(c, text("_Y"), nullptr);
	add_contactgroup(dup("ops"), nullptr);
	add_contact_to_contactgroup(find_contactgroup("ops"), text("ann"));
	add_contact_to_host(h, text("ann"));
	add_contactgroup_to_host(h, text("ops"));
	service *s = make_service("web", "PING");
	s->long_plugin_output = dup("more");
	s->check_command_args = dup("args");
	add_parent_service_to_service(s, text("web"), text("SSH"));
	add_hostgroup(dup("hg"), nullptr, dup("notes"), nullptr, nullptr);
	add_host_to_hostgroup(find_hostgroup("hg"), text("web"));
	add_servicegroup(dup("sg"), nullptr, nullptr, nullptr, dup("url"));
	add_service_to_servicegroup(find_servicegroup("sg"), text("web"), text("PING"));
	serviceescalation *se = add_serviceescalation(text("web"), text("PING"), 1, 0, 0, nullptr, 0);
	add_contact_to_serviceescalation(se, text("ann"));
	add_hostescalation(text("web"), 1, 0, 0, nullptr, 0);
	add_host_dependency(text("web"), text("web"), 1, 0, 0, nullptr);
	// The parent is registered after the link that names it. As completion does not run, that link
	// still holds its own text and not the host's name.
	make_host("router");
	// Model left incomplete on purpose: teardown must not depend on completion.
	EXPECT_EQ(OK, free_object_data());
	EXPECT_EQ(0u, num_objects.hosts);
	EXPECT_EQ(0u, num_objects.hostdependencies);
	EXPECT_EQ(nullptr, host_ary);
	EXPECT_EQ(nullptr, host_list);
	EXPECT_EQ(nullptr, object_hash_tables[OBJTYPE_HOST]);
	// Looking up a name after teardown must give null, since the index that would answer is gone.
	EXPECT_EQ(nullptr, find_host("web"));
}

// Values outside the known range are part of the contract: a host state falls back to "(unknown)",
// a service state to "UNKNOWN", and the two type names treat everything tried here except 1 as
// SOFT or ACTIVE.
TEST(ObjectNamesTest, StateAndTypeNames) {
	struct {
		const char *got, *want;
	} cases[] = {
		{host_state_name(0), "UP"},          {host_state_name(1), "DOWN"},
		{host_state_name(2), "UNREACHABLE"}, {host_state_name(3), "(unknown)"},
		{host_state_name(-1), "(unknown)"},  {service_state_name(0), "OK"},
		{service_state_name(1), "WARNING"},  {service_state_name(2), "CRITICAL"},
		{service_state_name(3), "UNKNOWN"},  {service_state_name(9), "UNKNOWN"},
		{state_type_name(1), "HARD"},        {state_type_name(0), "SOFT"},
		{state_type_name(5), "SOFT"},        {check_type_name(1), "PASSIVE"},
		{check_type_name(0), "ACTIVE"},      {check_type_name(2), "ACTIVE"},
	};
	for (auto &c : cases)
		EXPECT_STREQ(c.want, c.got);
}

// Letters come out in the order of the flag map, not of the expression: OPT_DOWN | OPT_RECOVERY
// reads "r,d". No bits give "n" and the full set gives "a". Recovery and OK answer to the same bit
// in the service map, so the third argument picks the letter to print; with 0 neither is held back
// and the single bit reads "o,r".
TEST(ObjectNamesTest, OptionBitsAsText) {
	struct {
		int opts;
		const struct flag_map *map;
		char letter;
		const char *want;
	} cases[] = {
		{OPT_DOWN | OPT_RECOVERY, host_flag_map, 'r', "r,d"},
		{0, host_flag_map, 'r', "n"},
		{OPT_ALL, host_flag_map, 'r', "a"},
		{OPT_ALL, service_flag_map, 'o', "a"},
		{OPT_DOWN | OPT_UNREACHABLE | OPT_FLAPPING | OPT_DOWNTIME, host_flag_map, 'r', "d,u,f,s"},
		{OPT_WARNING | OPT_CRITICAL | OPT_RECOVERY, service_flag_map, 'r', "r,w,c"},
		{OPT_OK | OPT_CRITICAL, service_flag_map, 'o', "o,c"},
		{OPT_UNKNOWN | OPT_PENDING, service_flag_map, 'o', "u,p"},
		{OPT_RECOVERY, service_flag_map, 0, "o,r"},
	};
	for (auto &c : cases)
		EXPECT_STREQ(c.want, opts2str(c.opts, c.map, c.letter)) << c.opts;
}

TEST(ObjectNamesTest, TimerangeText) {
	timerange whole{0, 86400, nullptr};
	// From 34200 to 61559 seconds after midnight. The 59 odd seconds must be dropped and not
	// rounded up, hence 17:05. The full day above ends at 86400, which must print as 24:00 and not
	// wrap to 00:00.
	timerange part{9 * 3600 + 30 * 60, 17 * 3600 + 5 * 60 + 59, nullptr};
	EXPECT_STREQ("00:00-24:00", timerange2str(&whole));
	EXPECT_STREQ("09:30-17:05", timerange2str(&part));
	EXPECT_STREQ("", timerange2str(nullptr));
}

TEST_F(ModelCompletionTest, BangCommandLooksUpTheNameBeforeTheBang) {
	command *ping = add_command(dup("check_ping"), dup("/bin/ping"));
	// Writable arrays let the test notice a change to the caller's text: after the lookup the
	// string must still hold its arguments, even if the name was cut off at the bang for the
	// search.
	char with_args[] = "check_ping!100!5";
	char plain[] = "check_ping";
	char unknown[] = "check_pong!1";
	EXPECT_EQ(ping, find_bang_command(with_args));
	EXPECT_STREQ("check_ping!100!5", with_args);
	EXPECT_EQ(ping, find_bang_command(plain));
	EXPECT_EQ(nullptr, find_bang_command(unknown));
	EXPECT_EQ(nullptr, find_bang_command(nullptr));
}

TEST_F(ModelCompletionTest, ReaderFailureGivesError) {
	// Without a main configuration file the object reader refuses.
	testing::internal::CaptureStdout();
	// The null name is turned down in xodtemplate_read_config_data before the reader is set up.
	// That path prints to standard output, which is captured to keep the message out of the test
	// log.
	EXPECT_EQ(ERROR, read_object_config_data(nullptr, 0));
	testing::internal::GetCapturedStdout();
}

// The whole road: a main configuration naming an object file, read by the real readers,
// then completed into the model.
class ModelReadTest : public testing::Test {
protected:
	site::testing::TempDir temp_dir_{"objects_test"};  // removed with the fixture
	// The config directory is a heap string owned by the global, so the old one is freed and the
	// new one comes from sl_strdup, which lets the next run of this method free it in turn.
	void SetUp() override {
		verify_config = 1;
		dir_ = temp_dir_.path();
		free(config_file_dir);
		config_file_dir = sl_strdup(dir_.c_str());
		reset_variables();
	}
	// The model is freed before the settings are reset, and verify_config goes back to 0 so that
	// later tests in the same process do not inherit it.
	void TearDown() override {
		free_object_data();
		reset_variables();
		verify_config = 0;
	}
	std::string write(const std::string &name, const std::string &content) {
		std::string path = (dir_ / name).string();
		// The stream is a temporary, so it is flushed and closed at the end of this statement and
		// the reader finds the whole file.
		std::ofstream(path) << content;
		return path;
	}
	// The result starts as ERROR, so a main configuration that fails to load counts as a failed
	// read. Console output is kept in console_ for the assertion message of the caller.
	int read(const std::string &objects) {
		write("objects.cfg", objects);
		std::string main_cfg = write("main.cfg", "cfg_file=" + (dir_ / "objects.cfg").string() + "\n");
		int result = ERROR;
		console_ = console_of([&] {
			if (read_main_config_file(main_cfg.c_str()) == OK)
				result = read_object_config_data(main_cfg.c_str(), READ_ALL_OBJECT_DATA);
		});
		return result;
	}
	std::filesystem::path dir_;
	std::string console_;
};

// Hosts appear as zeta, alpha, mid, so a sorted result cannot come from file order. One service
// and one escalation each name two hosts, one parent does not exist, and the dependency sets both
// kinds of failure option; the test below counts what each of these turns into.
const char kSite[] = R"(
define timeperiod {
	timeperiod_name always
	alias Always
	sunday 00:00-24:00
}
define command {
	command_name check_ping
	command_line /bin/true
}
define host {
	host_name zeta
	check_command check_ping
	max_check_attempts 3
	parents alpha,nowhere
}
define host {
	host_name alpha
	alias The first
	max_check_attempts 3
}
define host {
	host_name mid
	max_check_attempts 3
	parents alpha
}
define hostgroup {
	hostgroup_name all
	members zeta,mid,alpha
}
define service {
	host_name zeta,alpha
	service_description PING
	check_command check_ping
	max_check_attempts 3
	check_interval 5
	retry_interval 1
}
define servicedependency {
	host_name alpha
	service_description PING
	dependent_host_name zeta
	dependent_service_description PING
	notification_failure_options c
	execution_failure_options c
}
define hostescalation {
	host_name zeta,alpha
	first_notification 2
	last_notification 0
	notification_interval 10
}
)";

// Names expand to objects as follows: the service definition gives one service per host, so 2; the
// escalation gives 2 in the same way; the dependency gives 2, one for notification and one for
// execution.
TEST_F(ModelReadTest, ReadModelIsSortedLinkedAndComplete) {
	ASSERT_EQ(OK, read(kSite)) << console_;
	std::vector<std::string> hosts;
	unsigned int id = 0;
	for (host *h = host_list; h; h = h->next, id++) {
		hosts.push_back(h->name);
		EXPECT_EQ(id, h->id);
	}
	EXPECT_EQ((std::vector<std::string>{"alpha", "mid", "zeta"}), hosts);
	host *alpha = find_host("alpha"), *zeta = find_host("zeta");
	ASSERT_NE(nullptr, zeta);
	EXPECT_STREQ("The first", alpha->alias);

	std::vector<std::string> parents;
	for (hostsmember *p = zeta->parent_hosts; p; p = p->next) {
		parents.push_back(p->host_name);
		if (!strcmp(p->host_name, "alpha")) {
			EXPECT_EQ(alpha->name, p->host_name);  // the parent's own string now
		}
	}
	// The order of parent links is not part of what is tested, so they are sorted before
	// comparing. The group members further down are compared as they stand, because their order
	// is.
	std::sort(parents.begin(), parents.end());
	EXPECT_EQ((std::vector<std::string>{"alpha", "nowhere"}), parents);

	hostgroup *all = find_hostgroup("all");
	ASSERT_NE(nullptr, all);
	std::vector<std::string> members;
	for (hostsmember *m = all->members; m; m = m->next)
		members.push_back(m->host_name);
	EXPECT_EQ((std::vector<std::string>{"alpha", "mid", "zeta"}), members);

	ASSERT_EQ(2u, num_objects.services);
	EXPECT_EQ(find_service("alpha", "PING"), service_list);
	ASSERT_EQ(2u, num_objects.servicedependencies);
	// Both dependencies join the same two services, so the master can be checked on the first and
	// the dependent on the second.
	EXPECT_EQ(find_service("alpha", "PING"), servicedependency_ary[0]->master_service_ptr);
	EXPECT_EQ(find_service("zeta", "PING"), servicedependency_ary[1]->dependent_service_ptr);
	ASSERT_EQ(2u, num_objects.hostescalations);
	EXPECT_EQ(alpha, hostescalation_list->host_ptr);
	EXPECT_EQ(zeta, hostescalation_list->next->host_ptr);
	EXPECT_EQ(nullptr, hostescalation_list->next->next);
	EXPECT_EQ(10.0, hostescalation_list->notification_interval);
}

}  // namespace
