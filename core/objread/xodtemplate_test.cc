// The reader's front on the fixture site: the main configuration names the files, every
// kind is read and resolved, and the trees and lookups answer for the records.
#include <cstdlib>
#include <cstring>

#include "xodtemplate_testing.h"

namespace {

const std::string site_dir = std::string(SENTREL_TESTDATA) + "/objects";

// Walks the next links that each record kind carries, so one template serves every list; a null
// head counts as 0.
template <class T> size_t count(T *head) {
	size_t n = 0;
	for (T *r = head; r; r = r->next)
		n++;
	return n;
}

// The main configuration only ever prepends to its object path lists.
void forget_object_paths() {
	// Each path string is freed while its node can still be reached; free_objectlist then gets the
	// address of the list head itself. The lists are globals that outlive a test, so paths left
	// here would be read again by the next one.
	for (objectlist **list : {&objcfg_files, &objcfg_dirs}) {
		for (objectlist *l = *list; l; l = l->next)
			free(l->object_ptr);
		free_objectlist(list);
	}
}

// Loads the whole site before each test. A failed assertion in SetUp skips the test body, but
// TearDown still runs and clears the global lists.
class FixtureSite : public XodReader {
protected:
	void TearDown() override {
		forget_object_paths();
		XodReader::TearDown();
	}

	void SetUp() override {
		XodReader::SetUp();
		forget_object_paths();
		reset_variables();
		// The global owns a heap string, so the old value is freed before the copy replaces it.
		free(config_file_dir);
		config_file_dir = strdup(site_dir.c_str());
		std::string main_config = site_dir + "/site.cfg";
		// This has to come first: it fills the object path lists that the object read below works
		// from. Each captured call overwrites out, so a failure prints only the output of its own
		// step.
		ASSERT_EQ(captured([&] { return read_main_config_file(main_config.c_str()); }), OK) << out;
		ASSERT_EQ(captured([&] {
				  return xodtemplate_read_and_resolve(main_config.c_str(), READ_ALL_OBJECT_DATA);
			  }),
			  OK)
			<< out;
	}
};

TEST_F(FixtureSite, EveryKindIsRead) {
	EXPECT_EQ(count(xodtemplate_timeperiod_list), 4u);
	EXPECT_EQ(count(xodtemplate_command_list), 6u);
	EXPECT_EQ(count(xodtemplate_contact_list), 3u);
	EXPECT_EQ(count(xodtemplate_contactgroup_list), 2u);
	EXPECT_EQ(count(xodtemplate_host_list), 5u);
	EXPECT_EQ(count(xodtemplate_hostgroup_list), 2u);
	EXPECT_EQ(count(xodtemplate_service_list), 4u);
	EXPECT_EQ(count(xodtemplate_servicegroup_list), 1u);
	EXPECT_EQ(count(xodtemplate_servicedependency_list), 1u);
	EXPECT_EQ(count(xodtemplate_serviceescalation_list), 1u);
	EXPECT_EQ(count(xodtemplate_hostescalation_list), 1u);
	EXPECT_EQ(count(xodtemplate_hostdependency_list), 1u);
	EXPECT_EQ(count(xodtemplate_hostextinfo_list), 1u);
	EXPECT_EQ(count(xodtemplate_serviceextinfo_list), 1u);
	// The lists also hold records that these totals leave out: 5 host records against 3 counted,
	// and 3 contacts against 2.
	EXPECT_EQ(xodcount.hosts, 3u);
	EXPECT_EQ(xodcount.contacts, 2u);
	// Template trees are gone after resolution; the object trees stay for the later passes.
	for (auto *tree : xobject_template_tree)
		EXPECT_EQ(tree, nullptr);
	// This lookup goes through the template trees, so it finds nothing once they are destroyed,
	// although the record is still in the host list.
	EXPECT_EQ(xodtemplate_find_host("generic-host"), nullptr);
}

TEST_F(FixtureSite, RecordsAreResolvedThroughTheirTemplates) {
	xodtemplate_host *web01 = xodtemplate_find_real_host("web01");
	ASSERT_NE(web01, nullptr);
	EXPECT_STREQ(web01->check_command, "check-host-alive");
	EXPECT_STREQ(web01->check_period, "workhours");
	EXPECT_EQ(web01->max_check_attempts, 3);
	EXPECT_STREQ(web01->contact_groups, "admins,everyone");
	EXPECT_STREQ(web01->custom_variables->variable_name, "OS");
	// The whole mask is compared, so an extra option bit fails as well as a missing one.
	EXPECT_EQ(web01->notification_options, OPT_DOWN | OPT_UNREACHABLE | OPT_RECOVERY);
	EXPECT_EQ(web01->x_2d, 100);

	xodtemplate_host *db01 = xodtemplate_find_real_host("db01");
	EXPECT_EQ(db01->initial_state, 1);
	EXPECT_EQ(db01->flap_detection_options, OPT_DOWN | OPT_UNREACHABLE);
	// 3.5 has an exact binary form, so plain equality is enough.
	EXPECT_EQ(db01->z_3d, 3.5);

	xodtemplate_service *ping = nullptr, *http = nullptr;
	// Services are picked from the list by description alone. A record may have no description,
	// hence the null test before strcmp. With duplicates, the last one in list order would win.
	for (auto *s = xodtemplate_service_list; s; s = s->next) {
		if (s->service_description && !strcmp(s->service_description, "PING"))
			ping = s;
		if (s->service_description && !strcmp(s->service_description, "HTTP"))
			http = s;
	}
	ASSERT_NE(ping, nullptr);
	ASSERT_NE(http, nullptr);
	EXPECT_STREQ(ping->check_command, "check_ping!100.0,20%!500.0,60%");
	EXPECT_STREQ(ping->hostgroup_name, "all-servers");
	EXPECT_STREQ(http->check_command, "check_http!-u /");
	EXPECT_STREQ(http->contact_groups, "admins");

	xodtemplate_contact *admin = xodtemplate_find_real_contact("admin");
	EXPECT_STREQ(admin->host_notification_commands, "notify-host-by-email");
	EXPECT_EQ(admin->host_notification_options,
		  OPT_DOWN | OPT_UNREACHABLE | OPT_RECOVERY | OPT_FLAPPING | OPT_DOWNTIME);
	EXPECT_STREQ(admin->address[0], "xmpp:admin@example.org");

	// Members alternate host and service, so this text names two pairs: HTTP on web01 and HTTP on
	// web02.
	EXPECT_STREQ(xodtemplate_find_real_servicegroup("websites")->members, "web01,HTTP,web02,HTTP");
	// In the stored text the backslash still stands before the semicolon, and the semicolon does
	// not cut off the rest of the line.
	EXPECT_STREQ(xodtemplate_find_real_command("check_dummy")->command_line,
		     "$USER1$/check_dummy $ARG1$ \"semicolon \\; kept\"");
	// The stored text holds a backslash followed by the letter n, not a line break.
	EXPECT_STREQ(xodtemplate_find_real_command("notify-host-by-email")->command_line,
		     "/usr/bin/printf \"%b\" \"Host $HOSTNAME$ is $HOSTSTATE$\\n\" | /usr/bin/mail -s "
		     "\"$HOSTNAME$\" $CONTACTEMAIL$");
	// The leading plus is still there after resolution, unlike in the contact groups of web01
	// above.
	EXPECT_STREQ(xodtemplate_serviceescalation_list->contact_groups, "+everyone");

	xodtemplate_timeperiod *work = xodtemplate_find_real_timeperiod("workhours");
	// Weekdays are indexed from sunday as 0, so 5 is friday. Both ranges stay together as one
	// text, and a day without a line, such as sunday, stays null.
	EXPECT_STREQ(work->timeranges[5], "09:00-12:00,13:00-17:00");
	EXPECT_EQ(work->timeranges[0], nullptr);
	// Exceptions are kept in one list per date range type, so the fixture needs at least one line
	// of every type.
	for (int type = 0; type < DATERANGE_TYPES; type++)
		EXPECT_NE(work->exceptions[type], nullptr) << type;
	EXPECT_STREQ(work->exclusions, "holidays");
}

// Two cfg_file keys A then B: the main configuration prepends, so B is read first and A's
// records, created last, head every list.
TEST_F(XodReader, CfgFileKeysAreReadLastKeyFirst) {
	// The base fixture resets only the reader, so this test clears the path lists and the
	// configuration variables itself.
	forget_object_paths();
	reset_variables();
	std::string a = write("a.cfg", "define command {\ncommand_name from_a\n}\n"
				       "define host {\nhost_name host_a\n}\n");
	std::string b = write("b.cfg", "define command {\ncommand_name from_b\n}\n"
				       "define host {\nhost_name host_b\n}\n");
	std::string main_config = write("main.cfg", "log_file=" + path_of("log") + "\nuse_syslog=0\ncfg_file=" + a +
							    "\ncfg_file=" + b + "\n");
	ASSERT_EQ(captured([&] { return read_main_config_file(main_config.c_str()); }), OK) << out;
	// The result is kept and checked later because a failed ASSERT returns at once, which would
	// leave this test's paths in the global lists.
	int result = captured([] { return xodtemplate_read_object_files(READ_ALL_OBJECT_DATA); });
	forget_object_paths();
	ASSERT_EQ(result, OK) << out;
	// File numbers start at 1 and follow the reading order: b.cfg gets 1 and a.cfg gets 2.
	EXPECT_STREQ(xodtemplate_config_file_name(1), b.c_str());
	EXPECT_STREQ(xodtemplate_config_file_name(2), a.c_str());
	ASSERT_EQ(count(xodtemplate_command_list), 2u);
	EXPECT_STREQ(xodtemplate_command_list->command_name, "from_a");
	EXPECT_STREQ(xodtemplate_host_list->host_name, "host_a");
	EXPECT_STREQ(xodtemplate_host_list->next->host_name, "host_b");
	// Ids follow the reading order, not the key order.
	EXPECT_EQ(xodtemplate_host_list->next->id, 0u);
	EXPECT_EQ(xodtemplate_host_list->id, 1u);
}

}  // namespace
