// macros_test.cc: macro values and expansion against a site read by the real readers.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sentrel/clock.h>
#include <sentrel/configuration.h>
#include <sentrel/macros.h>
#include <sentrel/objects.h>
#include <sentrel/preflight.h>
#include <sentrel/sl_alloc.h>
#include <sentrel/utils.h>

#include "object_load_testing.h"

namespace {

// Tuesday 14 November 2023, 22:13:20 UTC.
constexpr time_t now = 1700000000;

// The members of this site are picked to tell results apart. web01 is in two host groups and has
// two services, while web02 has neither alias nor notes of its own. db01 and its SQL service
// belong to oncall instead of admin, so summary counts restricted to admin leave them out. The
// entries with register 0 are templates that other definitions take values from through use.
const char *const test_site = R"(
define timeperiod {
	timeperiod_name always
	alias Always
	sunday 00:00-24:00
	monday 00:00-24:00
	tuesday 00:00-24:00
	wednesday 00:00-24:00
	thursday 00:00-24:00
	friday 00:00-24:00
	saturday 00:00-24:00
}
define timeperiod {
	timeperiod_name never
	alias Never
}
define timeperiod {
	timeperiod_name mondays
	alias Mondays
	monday 08:00-09:00
}
define command {
	command_name check_x
	command_line /bin/check -H $HOSTADDRESS$ -w $ARG1$ -c $ARG2$
}
define command {
	command_name notify
	command_line /bin/notify
}
define contact {
	contact_name admin
	alias Admin Person
	email admin@example.org
	pager 555-0100
	address1 a1
	address2 a2
	address3 a3
	address4 a4
	address5 a5
	address6 a6
	host_notification_commands notify
	service_notification_commands notify
	_PHONE 111
}
define contact {
	contact_name oncall
	alias On Call
	email oncall@example.org
	address1 o1
	host_notification_commands notify
	service_notification_commands notify
	_PHONE 222
}
define contactgroup {
	contactgroup_name ops
	alias Operations
	members admin,oncall
}
define host {
	name tpl
	check_command check_x!1!2
	max_check_attempts 3
	check_period always
	notification_period always
	contacts admin
	register 0
}
define host {
	use tpl
	host_name web01
	alias Web Server
	address 10.0.0.1
	display_name Web One
	hostgroups web,prod
	notes Notes of $HOSTNAME$ at $HOSTADDRESS$
	notes_url http://x/?h=$HOSTDISPLAYNAME$
	action_url http://a/$HOSTNAME$
	hourly_value 5
	_RACK r1
}
define host {
	use tpl
	host_name web02
	address 10.0.0.2
	hostgroups web
	_RACK r2
}
define host {
	use tpl
	host_name db01
	address 10.0.0.3
	contacts oncall
	_RACK r3
}
define hostgroup {
	hostgroup_name web
	alias Web Hosts
	notes Group $HOSTGROUPNAME$
	notes_url http://g/$HOSTGROUPALIAS$
	action_url http://ga/$HOSTGROUPNAME$
}
define hostgroup {
	hostgroup_name prod
	alias Production
}
define service {
	name stpl
	check_command check_x!a!b
	max_check_attempts 4
	check_period always
	notification_period always
	contacts admin
	register 0
}
define service {
	use stpl
	host_name web01
	service_description HTTP
	display_name Web Check
	is_volatile 1
	servicegroups websvc
	notes Checks $SERVICEDESC$ on $HOSTNAME$
	notes_url http://s/$SERVICEDISPLAYNAME$
	action_url http://sa/$SERVICEDESC$
	hourly_value 2
	_PORT 80
}
define service {
	use stpl
	host_name web01
	service_description PING
	hourly_value 2
	_PORT 7
}
define service {
	use stpl
	host_name web02
	service_description HTTP
	servicegroups websvc
	_PORT 8080
}
define service {
	use stpl
	host_name db01
	service_description SQL
	contacts oncall
}
define servicegroup {
	servicegroup_name websvc
	alias Web Services
	notes SG $SERVICEGROUPNAME$
	notes_url http://sg/$SERVICEGROUPALIAS$
	action_url http://sga/$SERVICEGROUPNAME$
}
)";

// Frees the old text before storing a copy, so the slot must hold null or heap memory, and value
// must not point into the text being replaced. A null value empties the slot.
void set_text(char **slot, const char *value) {
	free(*slot);
	*slot = value ? sl_strdup(value) : nullptr;
}

}  // namespace

// Fixture that loads the site above, gives its objects known states and keeps one macro set, mac,
// that the tests fill with the grab functions and read through expand(). Besides mac, the tests
// change process-wide things such as the output character map, the clock and the global macro set,
// so SetUp saves or fixes these and TearDown puts the map and the clock back.
class MacroTest : public ObjectLoad {
protected:
	// Zero-initialised, so all its pointers start null and set_text can be used on a slot that was
	// not filled before.
	zurize_macros mac{};
	host *web01 = nullptr, *web02 = nullptr, *db01 = nullptr;
	service *http = nullptr, *ping = nullptr, *http2 = nullptr, *sql = nullptr;
	contact *admin = nullptr, *oncall = nullptr;
	// The map has one entry for each byte value. Several tests mark characters in it, which would
	// change the cleaning results of later tests if it were not restored.
	char saved_map[256];

	void SetUp() override {
		// The base class goes first here and last in TearDown, since dir and load() come from it.
		ObjectLoad::SetUp();
		memcpy(saved_map, illegal_output_char_map, sizeof(saved_map));
		// Dates are formatted in local time. With TZ fixed to UTC and the clock set to now, the
		// expected date texts do not depend on the machine or on when the test runs.
		setenv("TZ", "UTC", 1);
		tzset();
		sl_clock_set(now, 0);
		// Written before load() because the main configuration names it. It defines user macros 1
		// and 256, the two ends of the accepted range, and leaves 2 undefined for the empty case.
		std::ofstream(dir / "resource.cfg") << "$USER1$=/usr/lib/plugins\n$USER256$=last\n";
		// The second argument holds extra main configuration lines. They supply the constant
		// macros the reader sets itself, such as the administrator's address and the temp path.
		ASSERT_EQ(OK,
			  load(test_site,
			       "resource_file=resource.cfg\nadmin_email=root@example.org\n"
			       "admin_pager=555-0199\ncommand_file=/run/sentrel.cmd\n"
			       "object_cache_file=/var/objects.cache\ntemp_file=/tmp/sentrel.tmp\ntemp_path=/tmp\n"))
			<< out;
		web01 = find_host("web01");
		web02 = find_host("web02");
		db01 = find_host("db01");
		http = find_service("web01", "HTTP");
		ping = find_service("web01", "PING");
		http2 = find_service("web02", "HTTP");
		sql = find_service("db01", "SQL");
		admin = find_contact("admin");
		oncall = find_contact("oncall");
		// Stops here when a lookup fails, because set_state writes through these pointers without
		// checking them.
		ASSERT_TRUE(web01 && web02 && db01 && http && ping && http2 && sql && admin && oncall);
		set_state();
	}

	// Both macro sets are cleared while the site they point into is still loaded; only then does
	// the base class take its turn.
	void TearDown() override {
		clear_volatile_macros_r(&mac);
		clear_volatile_macros();
		memcpy(illegal_output_char_map, saved_map, sizeof(saved_map));
		sl_clock_real();
		ObjectLoad::TearDown();
	}

	// web01 DOWN in downtime (handled), web02 UP, db01 UNREACHABLE and unhandled; services
	// HTTP CRITICAL, PING OK, web02's HTTP WARNING (unhandled), SQL UNKNOWN.
	void set_state() {
		// Nearly every number below differs from its neighbours, so a macro that reads the wrong
		// field gives a visibly wrong text rather than passing by chance.
		host *h = web01;
		h->current_state = STATE_DOWN;
		h->last_state = STATE_UP;
		h->state_type = SOFT_STATE;
		h->check_type = 1;
		h->current_attempt = 2;
		// Chosen to show the rounding: times are printed with three decimals and percentages with
		// two, so 1.23456 becomes 1.235 and the 12.346 below becomes 12.35.
		h->execution_time = 1.23456;
		h->latency = 0.5;
		h->percent_state_change = 12.346;
		// 93784 seconds is 86400 + 2 * 3600 + 3 * 60 + 4, which the duration macro prints as 1d 2h
		// 3m 4s.
		h->last_state_change = now - 93784;
		h->last_check = 1000;
		h->last_time_up = 1001;
		h->last_time_down = 1002;
		h->last_time_unreachable = 1003;
		// A downtime depth above zero makes the DOWN state a handled problem, so web01 counts as
		// down but not as down and unhandled.
		h->scheduled_downtime_depth = 1;
		h->current_notification_number = 4;
		h->current_notification_id = 44;
		h->current_event_id = 7;
		h->last_event_id = 6;
		h->current_problem_id = 9;
		h->last_problem_id = 8;
		h->has_been_checked = 1;
		set_text(&h->plugin_output, "DOWN: no route");
		set_text(&h->long_plugin_output, "second line");
		set_text(&h->perf_data, "rta=1ms");
		web02->current_state = STATE_UP;
		web02->has_been_checked = 1;
		db01->current_state = STATE_UNREACHABLE;
		db01->has_been_checked = 1;

		service *s = http;
		s->current_state = STATE_CRITICAL;
		s->last_state = STATE_WARNING;
		s->state_type = HARD_STATE;
		s->check_type = 0;
		s->current_attempt = 3;
		s->execution_time = 0.0126;
		s->latency = 2.25;
		s->percent_state_change = 50.006;
		// 3661 seconds is one hour, one minute and one second. The expected text 0d 1h 1m 1s shows
		// that a zero day part is still printed.
		s->last_state_change = now - 3661;
		s->last_check = 2000;
		s->last_time_ok = 2001;
		s->last_time_warning = 2002;
		s->last_time_unknown = 2003;
		s->last_time_critical = 2004;
		// As with the host, this depth keeps HTTP out of the unhandled critical count.
		s->scheduled_downtime_depth = 2;
		s->current_notification_number = 5;
		s->current_notification_id = 55;
		s->current_event_id = 17;
		s->last_event_id = 16;
		s->current_problem_id = 19;
		s->last_problem_id = 18;
		s->has_been_checked = 1;
		set_text(&s->plugin_output, "CRITICAL: refused");
		set_text(&s->long_plugin_output, "more");
		set_text(&s->perf_data, "time=3s");
		ping->current_state = STATE_OK;
		ping->has_been_checked = 1;
		// No downtime or acknowledgement is given to this service and its host is UP, so it is the
		// one unhandled service problem among admin's services.
		http2->current_state = STATE_WARNING;
		sql->current_state = STATE_UNKNOWN;
	}

	// The set of one notification about HTTP on web01 to admin.
	void fill_notification_set() {
		// Grabbing the contact has a side effect on the summary macros: from then on they count
		// just the hosts and services of admin.
		grab_host_macros_r(&mac, web01);
		grab_service_macros_r(&mac, http);
		grab_contact_macros_r(&mac, admin);
		// These values have no field in a host, service or contact that the test could set, so
		// they go straight into the slots of the set. The set owns the copies, and clearing it
		// frees them.
		const std::pair<int, const char *> per_use[] = {
			{MACRO_NOTIFICATIONTYPE, "PROBLEM"},
			{MACRO_NOTIFICATIONNUMBER, "5"},
			{MACRO_NOTIFICATIONRECIPIENTS, "admin,oncall"},
			{MACRO_NOTIFICATIONISESCALATED, "0"},
			{MACRO_NOTIFICATIONAUTHOR, "jdoe"},
			{MACRO_NOTIFICATIONAUTHORNAME, "admin"},
			{MACRO_NOTIFICATIONAUTHORALIAS, "Admin Person"},
			{MACRO_NOTIFICATIONCOMMENT, "looking"},
			{MACRO_HOSTACKAUTHOR, "hauthor"},
			{MACRO_HOSTACKCOMMENT, "hcomment"},
			{MACRO_HOSTACKAUTHORNAME, "hname"},
			{MACRO_HOSTACKAUTHORALIAS, "halias"},
			{MACRO_SERVICEACKAUTHOR, "sauthor"},
			{MACRO_SERVICEACKCOMMENT, "scomment"},
			{MACRO_SERVICEACKAUTHORNAME, "sname"},
			{MACRO_SERVICEACKAUTHORALIAS, "salias"},
		};
		for (const auto &[code, value] : per_use)
			set_text(&mac.x[code], value);
	}

	// Expands text with mac and takes over the malloc'd result, so callers have nothing to free.
	// OK is expected even when a macro cannot be resolved, since such a macro stays in the text. A
	// null result shows up as (null) instead of crashing the std::string constructor.
	std::string expand(const std::string &text, int options = 0) {
		char *out = nullptr;
		EXPECT_EQ(OK, process_macros_r(&mac, text.c_str(), &out, options));
		std::string result = out ? out : "(null)";
		free(out);
		return result;
	}
};

// Every standard macro, through the name table: a code without a case fails the test.
TEST_F(MacroTest, EveryStandardMacroHasItsValue) {
	// Constants not set by the configuration reader are set by other parts of the core.
	const std::pair<int, const char *> constants[] = {
		{MACRO_STATUSDATAFILE, "/var/status.dat"},
		{MACRO_RETENTIONDATAFILE, "/var/retention.dat"},
		{MACRO_LOGFILE, "/var/sentrel.log"},
		{MACRO_HOSTPERFDATAFILE, "/var/host-perf"},
		{MACRO_SERVICEPERFDATAFILE, "/var/service-perf"},
		{MACRO_PROCESSSTARTTIME, "1699990000"},
		{MACRO_EVENTSTARTTIME, "1699990001"},
	};
	// These go into the global table, not into mac. The expansions below still use mac, so the
	// test also shows that constant macros are found in the global set.
	for (const auto &[code, value] : constants)
		set_text(&macro_x[code], value);
	fill_notification_set();
	const std::string main_cfg = (dir / "main.cfg").string();

	struct Case {
		std::string text, expect;
	};
	// The summary lines follow from the contact in the set. db01 is UNREACHABLE and SQL is
	// UNKNOWN, yet both counts are 0 because they belong to oncall. For services, HTTP and web02's
	// HTTP make 2 problems, of which 1 is unhandled. SERVICEVALUE is 4, the 2 + 2 of web01's two
	// services, and PROBLEMVALUE adds the host's 5 to give 9. In the URL macros just the inserted
	// values are encoded: Web Hosts becomes Web%20Hosts while the slashes of the surrounding text
	// stay.
	const std::vector<Case> cases = {
		{"$HOSTNAME$ $HOSTALIAS$ $HOSTADDRESS$ $HOSTDISPLAYNAME$", "web01 Web Server 10.0.0.1 Web One"},
		{"$SERVICEDESC$|$SERVICEDISPLAYNAME$", "HTTP|Web Check"},
		{"$SERVICESTATE$ $SERVICESTATEID$ $SERVICEATTEMPT$ $MAXSERVICEATTEMPTS$", "CRITICAL 2 3 4"},
		{"$LASTSERVICESTATE$ $LASTSERVICESTATEID$", "WARNING 1"},
		{"$LONGDATETIME$|$SHORTDATETIME$|$DATE$|$TIME$|$TIMET$",
		 "Tue Nov 14 22:13:20 UTC 2023|11-14-2023 22:13:20|11-14-2023|22:13:20|1700000000"},
		{"$ISVALIDTIME:always$ $NEXTVALIDTIME:always$", "1 1700000000"},
		{"$LASTHOSTCHECK$ $LASTHOSTSTATECHANGE$", "1000 " + std::to_string(now - 93784)},
		{"$LASTSERVICECHECK$ $LASTSERVICESTATECHANGE$", "2000 " + std::to_string(now - 3661)},
		{"$HOSTOUTPUT$|$LONGHOSTOUTPUT$|$HOSTPERFDATA$", "DOWN: no route|second line|rta=1ms"},
		{"$SERVICEOUTPUT$|$LONGSERVICEOUTPUT$|$SERVICEPERFDATA$", "CRITICAL: refused|more|time=3s"},
		{"$CONTACTNAME$|$CONTACTALIAS$|$CONTACTEMAIL$|$CONTACTPAGER$|$CONTACTGROUPNAMES$",
		 "admin|Admin Person|admin@example.org|555-0100|ops"},
		{"$CONTACTGROUPNAME$|$CONTACTGROUPALIAS$|$CONTACTGROUPMEMBERS$", "ops|Operations|oncall,admin"},
		{"$ADMINEMAIL$ $ADMINPAGER$", "root@example.org 555-0199"},
		{"$MAINCONFIGFILE$|$RESOURCEFILE$|$COMMANDFILE$|$OBJECTCACHEFILE$",
		 main_cfg + "|" + (dir / "resource.cfg").string() + "|/run/sentrel.cmd|/var/objects.cache"},
		{"$TEMPFILE$|$TEMPPATH$", "/tmp/sentrel.tmp|/tmp"},
		{"$STATUSDATAFILE$|$RETENTIONDATAFILE$|$LOGFILE$|$HOSTPERFDATAFILE$|$SERVICEPERFDATAFILE$",
		 "/var/status.dat|/var/retention.dat|/var/sentrel.log|/var/host-perf|/var/service-perf"},
		{"$PROCESSSTARTTIME$ $EVENTSTARTTIME$", "1699990000 1699990001"},
		{"$HOSTSTATE$ $HOSTSTATEID$ $HOSTATTEMPT$ $MAXHOSTATTEMPTS$", "DOWN 1 2 3"},
		{"$LASTHOSTSTATE$ $LASTHOSTSTATEID$", "UP 0"},
		{"$NOTIFICATIONTYPE$ $NOTIFICATIONNUMBER$ $NOTIFICATIONRECIPIENTS$ $NOTIFICATIONISESCALATED$",
		 "PROBLEM 5 admin,oncall 0"},
		{"$NOTIFICATIONAUTHOR$|$NOTIFICATIONAUTHORNAME$|$NOTIFICATIONAUTHORALIAS$|$NOTIFICATIONCOMMENT$",
		 "jdoe|admin|Admin Person|looking"},
		{"$HOSTEXECUTIONTIME$ $HOSTLATENCY$ $HOSTPERCENTCHANGE$", "1.235 0.500 12.35"},
		{"$SERVICEEXECUTIONTIME$ $SERVICELATENCY$ $SERVICEPERCENTCHANGE$", "0.013 2.250 50.01"},
		{"$HOSTDURATION$|$HOSTDURATIONSEC$|$HOSTDOWNTIME$", "1d 2h 3m 4s|93784|1"},
		{"$SERVICEDURATION$|$SERVICEDURATIONSEC$|$SERVICEDOWNTIME$", "0d 1h 1m 1s|3661|2"},
		{"$HOSTSTATETYPE$ $SERVICESTATETYPE$ $HOSTCHECKTYPE$ $SERVICECHECKTYPE$", "SOFT HARD PASSIVE ACTIVE"},
		{"$HOSTGROUPNAME$|$HOSTGROUPALIAS$|$HOSTGROUPMEMBERS$|$HOSTGROUPNAMES$",
		 "web|Web Hosts|web01,web02|web,prod"},
		{"$HOSTGROUPNOTES$|$HOSTGROUPNOTESURL$|$HOSTGROUPACTIONURL$",
		 "Group web|http://g/Web%20Hosts|http://ga/web"},
		{"$SERVICEGROUPNAME$|$SERVICEGROUPALIAS$|$SERVICEGROUPMEMBERS$|$SERVICEGROUPNAMES$",
		 "websvc|Web Services|web01,HTTP,web02,HTTP|websvc"},
		{"$SERVICEGROUPNOTES$|$SERVICEGROUPNOTESURL$|$SERVICEGROUPACTIONURL$",
		 "SG websvc|http://sg/Web%20Services|http://sga/websvc"},
		{"$HOSTACKAUTHOR$ $HOSTACKCOMMENT$ $HOSTACKAUTHORNAME$ $HOSTACKAUTHORALIAS$",
		 "hauthor hcomment hname halias"},
		{"$SERVICEACKAUTHOR$ $SERVICEACKCOMMENT$ $SERVICEACKAUTHORNAME$ $SERVICEACKAUTHORALIAS$",
		 "sauthor scomment sname salias"},
		{"$LASTSERVICEOK$ $LASTSERVICEWARNING$ $LASTSERVICEUNKNOWN$ $LASTSERVICECRITICAL$",
		 "2001 2002 2003 2004"},
		{"$LASTHOSTUP$ $LASTHOSTDOWN$ $LASTHOSTUNREACHABLE$", "1001 1002 1003"},
		{"$HOSTCHECKCOMMAND$|$SERVICECHECKCOMMAND$", "check_x!1!2|check_x!a!b"},
		{"$HOSTNOTES$|$HOSTNOTESURL$|$HOSTACTIONURL$",
		 "Notes of web01 at 10.0.0.1|http://x/?h=Web%20One|http://a/web01"},
		{"$SERVICENOTES$|$SERVICENOTESURL$|$SERVICEACTIONURL$",
		 "Checks HTTP on web01|http://s/Web%20Check|http://sa/HTTP"},
		{"$TOTALHOSTSUP$ $TOTALHOSTSDOWN$ $TOTALHOSTSUNREACHABLE$", "1 1 0"},
		{"$TOTALHOSTSDOWNUNHANDLED$ $TOTALHOSTSUNREACHABLEUNHANDLED$", "0 0"},
		{"$TOTALHOSTPROBLEMS$ $TOTALHOSTPROBLEMSUNHANDLED$", "1 0"},
		{"$TOTALSERVICESOK$ $TOTALSERVICESWARNING$ $TOTALSERVICESCRITICAL$ $TOTALSERVICESUNKNOWN$", "1 1 1 0"},
		{"$TOTALSERVICESWARNINGUNHANDLED$ $TOTALSERVICESCRITICALUNHANDLED$ "
		 "$TOTALSERVICESUNKNOWNUNHANDLED$",
		 "1 0 0"},
		{"$TOTALSERVICEPROBLEMS$ $TOTALSERVICEPROBLEMSUNHANDLED$", "2 1"},
		{"$HOSTNOTIFICATIONNUMBER$ $HOSTNOTIFICATIONID$", "4 44"},
		{"$SERVICENOTIFICATIONNUMBER$ $SERVICENOTIFICATIONID$", "5 55"},
		{"$HOSTEVENTID$ $LASTHOSTEVENTID$ $SERVICEEVENTID$ $LASTSERVICEEVENTID$", "7 6 17 16"},
		{"$HOSTPROBLEMID$ $LASTHOSTPROBLEMID$ $SERVICEPROBLEMID$ $LASTSERVICEPROBLEMID$", "9 8 19 18"},
		{"$SERVICEISVOLATILE$", "1"},
		{"$TOTALHOSTSERVICES$ $TOTALHOSTSERVICESOK$ $TOTALHOSTSERVICESWARNING$ "
		 "$TOTALHOSTSERVICESUNKNOWN$ $TOTALHOSTSERVICESCRITICAL$",
		 "2 1 0 0 1"},
		{"$HOSTVALUE$ $SERVICEVALUE$ $PROBLEMVALUE$", "5 4 9"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(c.expect, expand(c.text)) << c.text;

	// Guards the table above against new macros: a name added to the enum without a case here is
	// listed in the failure message.
	std::vector<std::string> uncovered;
	for (int code = 0; code < MACRO_X_COUNT; code++) {
		// Fatal, because a null name would be used to build a std::string just below.
		ASSERT_NE(nullptr, macro_x_names[code]) << code;
		// The closing dollar or colon is part of the search, so $HOSTSTATEID$ does not count as a
		// case for HOSTSTATE. The colon form is what covers ISVALIDTIME and NEXTVALIDTIME, which
		// need a period name.
		const std::string plain = std::string("$") + macro_x_names[code] + "$";
		const std::string with_args = std::string("$") + macro_x_names[code] + ":";
		bool covered = false;
		for (const Case &c : cases)
			covered = covered || c.text.find(plain) != std::string::npos ||
				  c.text.find(with_args) != std::string::npos;
		if (!covered)
			uncovered.push_back(macro_x_names[code]);
	}
	EXPECT_TRUE(uncovered.empty()) << "no case for " << testing::PrintToString(uncovered);
}

// The name table: 156 names in code order, the keys sorted byte-wise for the binary search,
// each code once, and the user-text macros the only ones carrying the cleaning bits.
TEST_F(MacroTest, KeyTableIsSortedAndCarriesTheOptions) {
	// Two names checked against their enum constants, to catch a name table that has shifted
	// against the codes.
	EXPECT_STREQ("HOSTNAME", macro_x_names[MACRO_HOSTNAME]);
	EXPECT_STREQ("PROBLEMVALUE", macro_x_names[MACRO_PROBLEMVALUE]);
	std::vector<int> seen(MACRO_X_COUNT, 0);
	for (int i = 0; i < MACRO_X_COUNT; i++) {
		if (i > 0) {
			// Strictly less, so a duplicated name fails as well as a misplaced one. A binary
			// search over unsorted keys would miss names that are in the table.
			EXPECT_LT(strcmp(macro_keys[i - 1].name, macro_keys[i].name), 0) << macro_keys[i].name;
		}
		seen[macro_keys[i].code]++;
		// Both sides are char pointers, so this compares addresses: the key table must point at
		// the very strings of the name table, not at equal copies.
		EXPECT_EQ(macro_x_names[macro_keys[i].code], macro_keys[i].name);
	}
	// With MACRO_X_COUNT keys in all, a count of one for each code means that no code is missing
	// and none has two names.
	for (int code = 0; code < MACRO_X_COUNT; code++)
		EXPECT_EQ(1, seen[code]) << code;
	// The codes that take part in cleaning, mostly given as plain numbers, so renumbering the enum
	// means updating this list too.
	const std::vector<int> user_text = {16,
					    17,
					    18,
					    19,
					    49,
					    50,
					    51,
					    52,
					    60,
					    61,
					    76,
					    79,
					    99,
					    100,
					    124,
					    127,
					    MACRO_NOTIFICATIONAUTHOR,
					    MACRO_NOTIFICATIONCOMMENT};
	for (const macro_key_code &k : macro_keys) {
		bool is_user_text = std::find(user_text.begin(), user_text.end(), k.code) != user_text.end();
		// 7 is 4 plus the two lowest bits. A macro outside the list, such as an alias, can still
		// be URL encoded but ignores a request to strip characters, as CleaningAndUrlEncoding
		// shows.
		EXPECT_EQ(is_user_text ? 7 : 4, k.options) << k.name;
	}
}

// One argument names the object, two name a group and a delimiter.
TEST_F(MacroTest, OnDemandFormsWithAndWithoutAGroupSeparator) {
	grab_host_macros_r(&mac, web01);
	grab_service_macros_r(&mac, http);
	grab_contact_macros_r(&mac, admin);
	set_text(&admin->email, "admin@example.org");
	// How a failed lookup ends depends on what is missing. An unknown host or group leaves the
	// macro in the text, while an unknown service on the set's own host gives an empty value. With
	// two arguments a service macro may mean host and service or group and delimiter: web02:HTTP
	// gives one state, websvc:, gives a list. An empty first argument stands for the host in the
	// set. A member without a value adds no delimiter, so the notes of group web are web01's
	// alone.
	const std::pair<const char *, const char *> cases[] = {
		{"$HOSTSTATE:db01$", "UNREACHABLE"},
		{"$HOSTADDRESS:web02$", "10.0.0.2"},
		{"$HOSTNAME:web:,$", "web01,web02"},
		{"$HOSTADDRESS:web: + $", "10.0.0.1 + 10.0.0.2"},
		{"$HOSTSTATE:nosuchhost$", "$HOSTSTATE:nosuchhost$"},
		{"$HOSTNAME:nosuchgroup:,$", "$HOSTNAME:nosuchgroup:,$"},
		{"$SERVICESTATE:web02:HTTP$", "WARNING"},
		{"$SERVICESTATE::PING$", "OK"},
		{"[$SERVICESTATE::NOPE$]", "[]"},
		{"$SERVICEDESC:websvc:;$", "HTTP;HTTP"},
		{"$SERVICESTATE:websvc:,$", "CRITICAL,WARNING"},
		{"$SERVICESTATE:nosuchgroup:x$", "$SERVICESTATE:nosuchgroup:x$"},
		{"$SERVICESTATE:web02$", "$SERVICESTATE:web02$"},
		{"$CONTACTEMAIL:oncall$", "oncall@example.org"},
		{"$CONTACTEMAIL:ops:;$", "oncall@example.org;admin@example.org"},
		{"$CONTACTNAME:nosuchgroup:;$", "$CONTACTNAME:nosuchgroup:;$"},
		{"$CONTACTGROUPALIAS:ops$", "Operations"},
		{"$HOSTGROUPALIAS:prod$", "Production"},
		{"$HOSTGROUPMEMBERS:prod$", "web01"},
		{"$SERVICEGROUPALIAS:websvc$", "Web Services"},
		{"$HOSTNOTES:web:/$", "Notes of web01 at 10.0.0.1"},
		{"$TOTALHOSTSERVICES:web:,$", "2,1"},
		{"$TOTALHOSTSERVICESOK:web:,$", "1,0"},
		{"$TOTALHOSTSERVICES:db01$ $TOTALHOSTSERVICES$", "1 2"},
	};
	for (const auto &[text, expect] : cases)
		EXPECT_EQ(expect, expand(text)) << text;
	// The joined e-mail list left every contact's own text as it was, so it repeats.
	EXPECT_STREQ("admin@example.org", admin->email);
	// A second run would show damage from the first, for example if joining had appended to a
	// contact's own e-mail text.
	EXPECT_EQ("oncall@example.org;admin@example.org", expand("$CONTACTEMAIL:ops:;$"));
	// Another host's notes are expanded with that host's values.
	set_text(&web02->notes, "about $HOSTNAME$");
	// The set still has web01 as its host, so $HOSTNAME$ inside the note must be resolved against
	// web02 for the time of that expansion.
	EXPECT_EQ("about web02", expand("$HOSTNOTES:web02$"));
	EXPECT_EQ("Notes of web01 at 10.0.0.1,about web02", expand("$HOSTNOTES:web:,$"));
}

TEST_F(MacroTest, ArgumentUserAndContactAddressMacros) {
	grab_host_macros_r(&mac, web01);
	grab_contact_macros_r(&mac, admin);
	// The array counts from 0 and the macros from 1: argv[0] is $ARG1$ and argv[31] is $ARG32$.
	set_text(&mac.argv[0], "first");
	set_text(&mac.argv[31], "last");
	// A number in range whose slot is empty expands to nothing, whereas a number out of range is
	// not a macro at all and stays in the text.
	const std::pair<const char *, const char *> cases[] = {
		{"$ARG1$ $ARG32$", "first last"},
		{"[$ARG5$]", "[]"},
		{"$ARG0$ $ARG33$ $ARGx$", "$ARG0$ $ARG33$ $ARGx$"},
		{"$USER1$/check $USER256$", "/usr/lib/plugins/check last"},
		{"[$USER2$]", "[]"},
		{"$USER0$ $USER257$", "$USER0$ $USER257$"},
		{"$CONTACTADDRESS1$ $CONTACTADDRESS6$", "a1 a6"},
		{"$CONTACTADDRESS1:oncall$", "o1"},
		{"$CONTACTADDRESS1:ops:,$", "o1,a1"},
		// only addresses 1 to 6 exist
		{"$CONTACTADDRESS0$ $CONTACTADDRESS7$ $CONTACTADDRESS100000$",
		 "$CONTACTADDRESS0$ $CONTACTADDRESS7$ $CONTACTADDRESS100000$"},
	};
	for (const auto &[text, expect] : cases)
		EXPECT_EQ(expect, expand(text)) << text;
	char *out = nullptr;
	// This function takes the index counted from 0, so 5 is the sixth address and 6 is already
	// refused, although $CONTACTADDRESS6$ is valid in a text.
	EXPECT_EQ(ERROR, grab_contact_address_macro(6, admin, &out));
	EXPECT_EQ(ERROR, grab_contact_address_macro(-1, admin, &out));
	EXPECT_EQ(OK, grab_contact_address_macro(5, admin, &out));
	EXPECT_STREQ("a6", out);
	// Without a contact in the set there is nothing to read the address from, so the macro stays
	// as written.
	clear_contact_macros_r(&mac);
	EXPECT_EQ("$CONTACTADDRESS1$", expand("$CONTACTADDRESS1$"));
}

TEST_F(MacroTest, CustomVariablesOfHostsServicesAndContacts) {
	grab_host_macros_r(&mac, web01);
	grab_service_macros_r(&mac, http);
	grab_contact_macros_r(&mac, admin);
	// A variable that exists without a value expands to an empty text, which the cases below set
	// against $_HOSTNOPE$, a variable that does not exist and stays in the text.
	add_custom_variable_to_host(web01, const_cast<char *>("NOVALUE"), nullptr);
	// Variable names are matched with their case, so $_HOSTrack$ is not found. In
	// $_SERVICEPORT:x:PING$ the x is no service group, and the PING of the set's own host supplies
	// the value 7. With the group name websvc the second argument becomes the delimiter instead.
	const std::pair<const char *, const char *> cases[] = {
		{"$_HOSTRACK$", "r1"},
		{"$_HOSTRACK:db01$", "r3"},
		{"$_HOSTRACK:web:,$", "r1,r2"},
		{"[$_HOSTNOVALUE$]", "[]"},
		{"$_HOSTrack$ $_HOSTNOPE$ $_HOSTRACK:nosuchhost$", "$_HOSTrack$ $_HOSTNOPE$ $_HOSTRACK:nosuchhost$"},
		{"$_SERVICEPORT$", "80"},
		{"$_SERVICEPORT:x:PING$", "7"},
		{"$_SERVICEPORT:websvc:/$", "80/8080"},
		{"$_CONTACTPHONE$ $_CONTACTPHONE:oncall$ $_CONTACTPHONE:ops:;$", "111 222 222;111"},
		{"$_OTHERX$", "$_OTHERX$"},
	};
	for (const auto &[text, expect] : cases)
		EXPECT_EQ(expect, expand(text)) << text;
	// The newest definition of a variable wins.
	add_custom_variable_to_host(web01, const_cast<char *>("RACK"), const_cast<char *>("moved"));
	EXPECT_EQ("moved", expand("$_HOSTRACK$"));
	// The service is still in the set after this, which shows that a service named by its
	// description needs the host and cannot fall back on the grabbed service.
	clear_host_macros_r(&mac);
	EXPECT_EQ("$_HOSTRACK$", expand("$_HOSTRACK$"));
	EXPECT_EQ("$_SERVICEPORT:x:PING$", expand("$_SERVICEPORT:x:PING$")) << "needs the set's host";
}

// Texts of the expansion itself: escaped dollars, unknown and unterminated macros.
TEST_F(MacroTest, ExpansionKeepsWhatItCannotResolve) {
	grab_host_macros_r(&mac, web01);
	// A doubled dollar gives one dollar just when no macro is open. In $HOSTNAME$$HOSTADDRESS$ the
	// first of the two closes a macro and the second opens the next. A known name without its
	// closing dollar is still expanded at the end of the text, and an unknown one keeps its
	// dollar.
	const std::pair<const char *, const char *> cases[] = {
		{"cost $$5", "cost $5"},
		{"$$", "$"},
		{"a $unknown", "a $unknown"},
		{"a $HOSTNAME", "a web01"},
		{"$HOSTNAME$ $NOPE$ $HOSTALIAS$", "web01 $NOPE$ Web Server"},
		{"$HOSTNAME$$HOSTADDRESS$", "web0110.0.0.1"},
		{"end $", "end $"},
		{"", ""},
		{"no macros", "no macros"},
	};
	for (const auto &[text, expect] : cases)
		EXPECT_EQ(expect, expand(text)) << text;
	// Starts as a pointer that is not null, so the check below proves that the failing call itself
	// cleared it. It is never read through or freed.
	char *out = reinterpret_cast<char *>(1);
	EXPECT_EQ(ERROR, process_macros_r(&mac, nullptr, &out, 0));
	EXPECT_EQ(nullptr, out);
	EXPECT_EQ(ERROR, process_macros_r(&mac, "x", nullptr, 0));
}

TEST_F(MacroTest, CleaningAndUrlEncoding) {
	grab_host_macros_r(&mac, web01);
	grab_service_macros_r(&mac, http);
	// The cast keeps the index from going negative for byte values above 127 where char is signed.
	illegal_output_char_map[(unsigned char)'`'] = 1;
	// The literal is split because a hex escape takes all hex digits that follow: written
	// together, the c would become part of the escape.
	set_text(&web01->plugin_output, "a`b\x01"
					"c");
	set_text(&web01->alias, "a b/c`");
	// Stripping needs two things to agree: the caller asks for it, and the macro itself carries
	// the option. HOSTOUTPUT does, so the backtick and the control byte go; the alias below does
	// not and keeps its backtick.
	EXPECT_EQ("abc", expand("$HOSTOUTPUT$", STRIP_ILLEGAL_MACRO_CHARS));
	EXPECT_EQ("abc", expand("$HOSTOUTPUT$", STRIP_ILLEGAL_MACRO_CHARS | ESCAPE_MACRO_CHARS));
	EXPECT_EQ("a`b\x01"
		  "c",
		  expand("$HOSTOUTPUT$", ESCAPE_MACRO_CHARS))
		<< "escaping changes nothing";
	EXPECT_EQ("a`b\x01"
		  "c",
		  expand("$HOSTOUTPUT$"));
	EXPECT_EQ("a b/c`", expand("$HOSTALIAS$", STRIP_ILLEGAL_MACRO_CHARS)) << "aliases are not cleanable";
	// Encoding does apply to an alias. The space, the slash and the backtick become %20, %2F and
	// %60.
	EXPECT_EQ("a%20b%2Fc%60", expand("$HOSTALIAS$", URL_ENCODE_MACRO_CHARS));
	EXPECT_EQ("x y `$NOPE", expand("x y `$NOPE", URL_ENCODE_MACRO_CHARS | STRIP_ILLEGAL_MACRO_CHARS))
		<< "plain text and unknown macros are left alone";

	// Letters, digits and the four marks - . _ ~ pass unchanged. Other bytes become a percent sign
	// and two upper-case hex digits, byte by byte, so a two-byte UTF-8 letter gives two groups. A
	// percent sign is encoded too, which means encoding a text twice changes it twice.
	char *url = get_url_encoded_string("Az09-._~ /:?&=%\xc3\xa9");
	EXPECT_STREQ("Az09-._~%20%2F%3A%3F%26%3D%25%C3%A9", url);
	free(url);
	// Null gives null here, whereas clean_macro_chars turns null into an empty text.
	EXPECT_EQ(nullptr, get_url_encoded_string(nullptr));
	char *clean = clean_macro_chars("x`y\x7f", STRIP_ILLEGAL_MACRO_CHARS);
	EXPECT_STREQ("xy", clean);
	free(clean);
	EXPECT_STREQ("", clean_macro_chars(nullptr, 1));
	EXPECT_STREQ("", clean_macro_chars("", 1));

	// Texts that come in through external commands are cleaned like plugin output.
	set_text(&mac.x[MACRO_NOTIFICATIONAUTHOR], "x`; rm -rf /`");
	set_text(&mac.x[MACRO_NOTIFICATIONCOMMENT], "c`id`");
	// Custom variables have no entry in the name table, so this checks separately that their
	// values are cleaned. Only the marked backtick is removed; the semicolon in the author text
	// stays because this test does not mark it.
	add_custom_variable_to_host(web01, const_cast<char *>("CMD"), const_cast<char *>("v`id`"));
	EXPECT_EQ("x; rm -rf / cid vid", expand("$NOTIFICATIONAUTHOR$ $NOTIFICATIONCOMMENT$ $_HOSTCMD$",
						STRIP_ILLEGAL_MACRO_CHARS | ESCAPE_MACRO_CHARS));
	// web02 has no CMD variable and adds neither a value nor a delimiter to the joined text.
	EXPECT_EQ("vid", expand("$_HOSTCMD:web:,$", STRIP_ILLEGAL_MACRO_CHARS));
}

// Notes and URLs that name their own macro, directly or through each other, end.
TEST_F(MacroTest, AMacroInsideItsOwnExpansionIsEmpty) {
	grab_host_macros_r(&mac, web01);
	grab_service_macros_r(&mac, http);
	set_text(&web01->notes, "see [$HOSTNOTES$] at $HOSTNAME$");
	EXPECT_EQ("see [] at web01", expand("$HOSTNOTES$"));
	// The two texts name each other. Starting from the notes, the URL is expanded inside them and
	// its $HOSTNOTES$ is empty, giving n(u/). Starting from the URL, the notes are expanded to
	// n(), and their brackets are encoded because they are inserted into a URL.
	set_text(&web01->notes, "n($HOSTNOTESURL$)");
	set_text(&web01->notes_url, "u/$HOSTNOTES$");
	EXPECT_EQ("n(u/)", expand("$HOSTNOTES$"));
	EXPECT_EQ("u/n%28%29", expand("$HOSTNOTESURL$"));
	// The guard goes by the macro code and not by the object. While web01's notes are being
	// expanded, web02's notes are empty too, although no single note names itself.
	set_text(&web02->notes, "b:$HOSTNOTES:web01$");
	set_text(&web01->notes, "a:$HOSTNOTES:web02$");
	EXPECT_EQ("a:", expand("$HOSTNOTES$"));
	// Both inner uses are empty, so the guard must stay in force after the first of them has been
	// handled.
	set_text(&http->notes, "$SERVICENOTES$$SERVICENOTES$x");
	EXPECT_EQ("x", expand("$SERVICENOTES$"));
	hostgroup *web = find_hostgroup("web");
	set_text(&web->notes, "g $HOSTGROUPNOTES$");
	EXPECT_EQ("g ", expand("$HOSTGROUPNOTES$"));
	// Two uses side by side are not nested. If the first expansion left its code marked as busy,
	// the second would come out empty and the result would be shorter.
	EXPECT_EQ("g  g ", expand("$HOSTGROUPNOTES$ $HOSTGROUPNOTES$")) << "and the guard is released";
}

// The five totals are right together, also for a second host after clearing and when all
// five are asked for in one text (they never share formatting buffers).
TEST_F(MacroTest, HostServiceTotalsFollowTheHostAskedAbout) {
	const std::string all = "$TOTALHOSTSERVICES$ $TOTALHOSTSERVICESOK$ $TOTALHOSTSERVICESWARNING$ "
				"$TOTALHOSTSERVICESUNKNOWN$ $TOTALHOSTSERVICESCRITICAL$";
	grab_host_macros_r(&mac, web01);
	EXPECT_EQ("2 1 0 0 1", expand(all));
	clear_volatile_macros_r(&mac);
	grab_host_macros_r(&mac, web02);
	EXPECT_EQ("1 0 1 0 0", expand(all));
	// No clearing comes between this grab and the one before, so the totals must follow the new
	// host without help from clear_volatile_macros_r.
	grab_host_macros_r(&mac, db01);
	EXPECT_EQ("1 0 0 1 0", expand(all));
	// The state changes after web02's totals were already asked for. The warning count must move
	// to the critical one, which a remembered result would not show.
	http2->current_state = STATE_CRITICAL;
	grab_host_macros_r(&mac, web02);
	EXPECT_EQ("1 0 0 0 1", expand(all));
}

TEST_F(MacroTest, SummaryCountsHandledProblemsAndTheSetsContact) {
	// A separate site in which the template gives hosts to admin, and d1 with its service
	// overrides that with other. The template names a command and a contact defined further down,
	// so the reader must not depend on the order of definitions.
	const char *const hosts = R"(
define host {
	name t
	check_command c
	max_check_attempts 1
	contacts admin
	register 0
}
define command {
	command_name c
	command_line /bin/true
}
define contact {
	contact_name admin
	host_notification_commands c
	service_notification_commands c
}
define contact {
	contact_name other
	host_notification_commands c
	service_notification_commands c
}
define host {
	use t
	host_name d1
	contacts other
}
define host {
	use t
	host_name d2
}
define host {
	use t
	host_name d3
}
define host {
	use t
	host_name u1
}
define host {
	use t
	host_name u2
}
define service {
	host_name d1
	service_description s
	check_command c
	max_check_attempts 1
	contacts other
}
define service {
	host_name u2
	service_description s
	check_command c
	max_check_attempts 1
	contacts admin
}
)";
	// From here on the objects are looked up by name in the new site, and the fixture's pointers
	// to web01 and the rest are not used.
	ASSERT_EQ(OK, load(hosts)) << out;
	for (const char *name : {"d1", "d2", "d3"})
		find_host(name)->current_state = STATE_DOWN;
	for (const char *name : {"u1", "u2"})
		find_host(name)->current_state = STATE_UNREACHABLE;
	find_host("d2")->problem_has_been_acknowledged = 1;
	// Neither service is acknowledged or in downtime. They sit on a DOWN and an UNREACHABLE host,
	// so the state of the host is what makes them handled.
	service *s1 = find_service("d1", "s"), *s2 = find_service("u2", "s");
	s1->current_state = STATE_CRITICAL;
	s1->checks_enabled = 1;
	s2->current_state = STATE_WARNING;
	s2->checks_enabled = 1;
	const std::string hosts_text =
		"$TOTALHOSTSUP$ $TOTALHOSTSDOWN$ $TOTALHOSTSUNREACHABLE$ $TOTALHOSTSDOWNUNHANDLED$ "
		"$TOTALHOSTSUNREACHABLEUNHANDLED$ $TOTALHOSTPROBLEMS$ $TOTALHOSTPROBLEMSUNHANDLED$";
	const std::string services_text =
		"$TOTALSERVICESCRITICAL$ $TOTALSERVICESCRITICALUNHANDLED$ $TOTALSERVICESWARNING$ "
		"$TOTALSERVICEPROBLEMS$ $TOTALSERVICEPROBLEMSUNHANDLED$";
	// Three hosts are down and d2 is acknowledged, leaving 2 unhandled. Both unreachable hosts are
	// unhandled, so the problems are 3 + 2 = 5 and the unhandled ones 2 + 2 = 4. No contact is in
	// the set yet, so all hosts count.
	EXPECT_EQ("0 3 2 2 2 5 4", expand(hosts_text));
	EXPECT_EQ("1 0 1 2 0", expand(services_text)) << "a service on a host that is down is handled";

	// Kept until the volatile values are cleared.
	find_host("u1")->current_state = STATE_UP;
	find_host("u1")->has_been_checked = 1;
	EXPECT_EQ("0 3 2 2 2 5 4", expand(hosts_text));
	// The counts are computed when the slot of TOTALHOSTSUP is empty, so a changed state shows
	// after clearing and not before. u1 then moves from unreachable to up, and the problems drop
	// from 5 to 4.
	clear_summary_macros_r(&mac);
	EXPECT_EQ("1 3 1 2 1 4 3", expand(hosts_text));

	// With a contact in the set, only that contact's hosts and services count.
	clear_volatile_macros_r(&mac);
	grab_contact_macros_r(&mac, find_contact("other"));
	EXPECT_EQ("0 1 0 1 0 1 1", expand(hosts_text));
	EXPECT_EQ("1 0 0 1 0", expand(services_text));
}

TEST_F(MacroTest, TimePeriodMacros) {
	grab_host_macros_r(&mac, web01);
	EXPECT_EQ("1", expand("$ISVALIDTIME:always$"));
	// The time argument may also be hexadecimal: 0x6553F100 is 1700000000, the fixed time of the
	// tests.
	EXPECT_EQ("1", expand("$ISVALIDTIME:always:0x6553F100$"));
	// A time that already lies in the period is its own next valid time.
	EXPECT_EQ("1700000000", expand("$NEXTVALIDTIME:always:1700000000$"));
	EXPECT_EQ("0 0", expand("$ISVALIDTIME:never$ $NEXTVALIDTIME:never$")) << "a period without time";
	// Monday 20 November 2023, 08:00 UTC is the next Monday morning after now (a Tuesday).
	EXPECT_EQ("0 1700467200", expand("$ISVALIDTIME:mondays$ $NEXTVALIDTIME:mondays$"));
	// 1700469000 is 08:30 on that Monday, 1800 seconds into the period, so it is valid and comes
	// back unchanged.
	EXPECT_EQ("1 1700469000", expand("$ISVALIDTIME:mondays:1700469000$ $NEXTVALIDTIME:mondays:1700469000$"));
	// An unknown period and a missing period argument both leave the macro in the text, unlike a
	// known period without any time, which gives 0.
	EXPECT_EQ("$ISVALIDTIME:nosuchperiod$ $NEXTVALIDTIME$ $ISVALIDTIME$",
		  expand("$ISVALIDTIME:nosuchperiod$ $NEXTVALIDTIME$ $ISVALIDTIME$"));
}

// Grabbing chooses the objects and the first group; clearing forgets them and frees what
// the set owns (the sanitizer run sees a leak or a double free).
TEST_F(MacroTest, GrabbingAndClearingTheSet) {
	EXPECT_EQ(OK, grab_host_macros_r(&mac, web01));
	EXPECT_EQ(web01, mac.host_ptr);
	// web01 lists web before prod, and the first group of the list becomes the group of the set.
	EXPECT_EQ(find_hostgroup("web"), mac.hostgroup_ptr);
	EXPECT_EQ(OK, grab_service_macros_r(&mac, http));
	EXPECT_EQ(find_servicegroup("websvc"), mac.servicegroup_ptr);
	EXPECT_EQ(OK, grab_contact_macros_r(&mac, admin));
	EXPECT_EQ(find_contactgroup("ops"), mac.contactgroup_ptr);
	// A failed grab does not keep the earlier choice: the host and its group are both gone
	// afterwards, so old values cannot leak into a new text.
	EXPECT_EQ(ERROR, grab_host_macros_r(&mac, nullptr));
	EXPECT_EQ(nullptr, mac.host_ptr);
	EXPECT_EQ(nullptr, mac.hostgroup_ptr);
	EXPECT_EQ("$HOSTNAME$", expand("$HOSTNAME$"));
	EXPECT_EQ(ERROR, grab_service_macros_r(&mac, nullptr));
	EXPECT_EQ(ERROR, grab_hostgroup_macros_r(&mac, nullptr));
	// A group can be chosen without any host in the set, and its macros then work by themselves.
	EXPECT_EQ(OK, grab_hostgroup_macros_r(&mac, find_hostgroup("prod")));
	EXPECT_EQ("prod", expand("$HOSTGROUPNAME$"));
	EXPECT_EQ(OK, grab_servicegroup_macros_r(&mac, find_servicegroup("websvc")));

	grab_host_macros_r(&mac, web01);
	// Fills each empty slot with heap memory, so that a slot which the clearing forgets shows up
	// below as text left over.
	for (int code = 0; code < MACRO_X_COUNT; code++)
		if (!mac.x[code])
			set_text(&mac.x[code], "owned");
	set_text(&mac.contactaddress[0], "owned");
	set_text(&mac.ondemand, "owned");
	set_text(&mac.argv[3], "owned");
	clear_volatile_macros_r(&mac);
	EXPECT_EQ(nullptr, mac.host_ptr);
	EXPECT_EQ(nullptr, mac.contact_ptr);
	EXPECT_EQ(nullptr, mac.argv[3]);
	// The codes whose slots a volatile clear must leave alone. Adding a constant macro means
	// adding its code here.
	const std::vector<int> constants = {24, 25, 62, 63, 66, 67, 68, 69, 70, 71, 72, 73, 96, 101, 142};
	for (int code = 0; code < MACRO_X_COUNT; code++) {
		bool constant = std::find(constants.begin(), constants.end(), code) != constants.end();
		EXPECT_STREQ(constant ? "owned" : nullptr, mac.x[code]) << macro_x_names[code];
		// The test owns what the clearing kept and frees it here; for the cleared slots this is a
		// free of null, which does nothing. The slot is then set to null so that TearDown does not
		// meet a dangling pointer.
		free(mac.x[code]);
		mac.x[code] = nullptr;
	}

	// The global set's constants survive a volatile clear.
	ASSERT_NE(nullptr, macro_x[MACRO_ADMINEMAIL]);
	clear_volatile_macros();
	EXPECT_STREQ("root@example.org", macro_x[MACRO_ADMINEMAIL]);
	char *copy[MACRO_X_COUNT] = {};
	copy_constant_macros(copy);
	// Compares the pointers: the copied table shares its texts with the global set, so its entries
	// must not be freed. Slots of macros that are not constants stay null.
	EXPECT_EQ(macro_x[MACRO_ADMINEMAIL], copy[MACRO_ADMINEMAIL]);
	EXPECT_EQ(nullptr, copy[MACRO_HOSTNAME]);
}

TEST_F(MacroTest, GrabFunctionsRefuseWhatTheyDoNotServe) {
	char *out = nullptr;
	int is_new = 0;
	// The functions check the code against their own class before they give a value, and the host
	// function also refuses a null host.
	EXPECT_EQ(ERROR, grab_standard_host_macro_r(&mac, MACRO_SERVICEDESC, web01, &out, &is_new));
	EXPECT_EQ(ERROR, grab_standard_host_macro_r(&mac, MACRO_HOSTNAME, nullptr, &out, &is_new));
	EXPECT_EQ(ERROR, grab_standard_service_macro_r(&mac, MACRO_HOSTNAME, http, &out, &is_new));
	EXPECT_EQ(ERROR, grab_standard_hostgroup_macro_r(&mac, MACRO_HOSTNAME, find_hostgroup("web"), &out));
	EXPECT_EQ(ERROR, grab_standard_contact_macro_r(&mac, MACRO_HOSTNAME, admin, &out));
	EXPECT_EQ(ERROR, grab_standard_contactgroup_macro(MACRO_HOSTNAME, find_contactgroup("ops"), &out));
	// Tests both edges of the code range, the first number after the last macro and the one below
	// zero.
	EXPECT_EQ(ERROR, grab_macrox_value_r(&mac, MACRO_X_COUNT, nullptr, nullptr, &out, &is_new));
	EXPECT_EQ(ERROR, grab_macrox_value_r(&mac, -1, nullptr, nullptr, &out, &is_new));
	EXPECT_EQ(ERROR, grab_datetime_macro_r(&mac, MACRO_HOSTNAME, nullptr, nullptr, &out));
	int options = 0;
	EXPECT_EQ(ERROR, grab_macro_value_r(&mac, "NOSUCHMACRO", &out, &options, &is_new));
	// The name is passed without its dollars but with its argument. is_new tells the caller
	// whether it must free the value; it is FALSE here because the text belongs to the host, so
	// out is not freed.
	EXPECT_EQ(OK, grab_macro_value_r(&mac, "HOSTOUTPUT:web01", &out, &options, &is_new));
	EXPECT_STREQ("DOWN: no route", out);
	EXPECT_EQ(7, options);
	EXPECT_EQ(FALSE, is_new);
}

TEST_F(MacroTest, CommandLinesAndTheirArguments) {
	grab_host_macros_r(&mac, web01);
	command *check = find_command("check_x");
	char *line = nullptr;
	// The returned line is the command's own text with its macros untouched, and the arguments
	// land in argv of the set. An exclamation mark separates arguments unless a backslash stands
	// before it, so a\!b is the one argument a!b. The line needs a second step, process_macros_r,
	// to become complete.
	ASSERT_EQ(OK, get_raw_command_line_r(&mac, check, "check_x!a\\!b!c", &line, 0));
	EXPECT_STREQ("/bin/check -H $HOSTADDRESS$ -w $ARG1$ -c $ARG2$", line);
	EXPECT_STREQ("a!b", mac.argv[0]);
	EXPECT_STREQ("c", mac.argv[1]);
	EXPECT_EQ(nullptr, mac.argv[2]);
	EXPECT_EQ("/bin/check -H 10.0.0.1 -w a!b -c c", expand(line));
	free(line);

	// Arguments are expanded with the caller's options; other backslashes stay.
	set_text(&web01->plugin_output, "o`k");
	illegal_output_char_map[(unsigned char)'`'] = 1;
	// The arguments are expanded and cleaned before they are stored: o`k becomes ok. The backslash
	// before d is kept, while the one before the exclamation mark is dropped.
	ASSERT_EQ(OK, get_raw_command_line_r(&mac, check, "check_x!$HOSTNAME$!$HOSTOUTPUT$!c:\\d\\!", &line,
					     STRIP_ILLEGAL_MACRO_CHARS));
	EXPECT_STREQ("web01", mac.argv[0]);
	EXPECT_STREQ("ok", mac.argv[1]);
	EXPECT_STREQ("c:\\d!", mac.argv[2]);
	free(line);

	// A check without arguments must empty the slots filled by the call before, or the old values
	// would appear in this command.
	ASSERT_EQ(OK, get_raw_command_line_r(&mac, check, "check_x", &line, 0));
	for (char *arg : mac.argv)
		EXPECT_EQ(nullptr, arg);
	free(line);

	std::string many = "check_x";
	for (int i = 1; i <= 40; i++)
		many += "!" + std::to_string(i);
	// There are 32 slots, so arguments 33 to 40 are dropped and the call still succeeds.
	ASSERT_EQ(OK, get_raw_command_line_r(&mac, check, many.c_str(), &line, 0));
	EXPECT_STREQ("1", mac.argv[0]);
	EXPECT_STREQ("32", mac.argv[31]);
	free(line);

	// One argument holds at most 8191 characters; the next one keeps its place.
	std::string longer = "check_x!" + std::string(9000, 'x') + "!next";
	ASSERT_EQ(OK, get_raw_command_line_r(&mac, check, longer.c_str(), &line, 0));
	// Of the 9000 characters 8191 are kept. The other 809 are skipped up to the separator; they do
	// not spill into the next argument.
	EXPECT_EQ(std::string(MAX_COMMAND_BUFFER - 1, 'x'), mac.argv[0]);
	EXPECT_STREQ("next", mac.argv[1]);
	free(line);

	set_text(&mac.argv[0], "stale");
	// Reset because line still holds a freed pointer, which would make the null check after the
	// failing call meaningless.
	line = nullptr;
	EXPECT_EQ(ERROR, get_raw_command_line_r(&mac, nullptr, "check_x!1", &line, 0));
	EXPECT_EQ(nullptr, mac.argv[0]) << "the arguments are cleared also when the call fails";
	EXPECT_EQ(nullptr, line);
	EXPECT_EQ(ERROR, get_raw_command_line_r(&mac, check, "check_x!1", nullptr, 0));

	// The global forms the broker module binds to.
	clear_volatile_macros();
	// These forms work on the global set, so mac plays no part from here on. The arguments a and b
	// come from the service's own check_command, check_x!a!b.
	grab_host_macros(web01);
	grab_service_macros(http);
	ASSERT_EQ(OK, get_raw_command_line(check, http->check_command, &line, 0));
	char *processed = nullptr;
	ASSERT_EQ(OK, process_macros(line, &processed, 0));
	EXPECT_STREQ("/bin/check -H 10.0.0.1 -w a -c b", processed);
	free(processed);
	free(line);
}

TEST_F(MacroTest, EnvironmentExport) {
	fill_notification_set();
	illegal_output_char_map[(unsigned char)'`'] = 1;
	add_custom_variable_to_host(web01, const_cast<char *>("CMD"), const_cast<char *>("a`b"));
	set_text(&mac.argv[0], "arg one");
	const int saved_enable = enable_environment_macros, saved_tweaks = use_large_installation_tweaks;

	// With the setting off the call reports ERROR and exports nothing, even though the set is
	// full.
	enable_environment_macros = 0;
	EXPECT_EQ(ERROR, set_all_macro_environment_vars_r(&mac, 1));
	EXPECT_EQ(nullptr, getenv("ZURIZE_HOSTNAME"));

	enable_environment_macros = 1;
	ASSERT_EQ(OK, set_all_macro_environment_vars_r(&mac, 1));
	// Names here are not just the macro names with a prefix: contact addresses count from 0, so
	// address1 of the contact is CONTACTADDRESS0. Arguments and macros without a value, such as
	// ISVALIDTIME without a period, are exported as empty rather than left unset. The backtick of
	// the CMD variable is removed although the call takes no cleaning options.
	const std::pair<const char *, const char *> exported[] = {
		{"ZURIZE_HOSTNAME", "web01"},
		{"ZURIZE_SERVICESTATE", "CRITICAL"},
		{"ZURIZE_HOSTNOTES", "Notes of web01 at 10.0.0.1"},
		{"ZURIZE_TOTALHOSTSERVICES", "2"},
		{"ZURIZE_TOTALHOSTSERVICESCRITICAL", "1"},
		{"ZURIZE_TOTALHOSTSUP", "1"},
		{"ZURIZE_HOSTGROUPMEMBERS", "web01,web02"},
		{"ZURIZE_NOTIFICATIONTYPE", "PROBLEM"},
		{"ZURIZE_ADMINEMAIL", "root@example.org"},
		{"ZURIZE_DATE", "11-14-2023"},
		{"ZURIZE_ISVALIDTIME", ""},
		{"ZURIZE_ARG1", "arg one"},
		{"ZURIZE_ARG32", ""},
		{"ZURIZE__HOSTRACK", "r1"},
		{"ZURIZE__HOSTCMD", "ab"},
		{"ZURIZE__SERVICEPORT", "80"},
		{"ZURIZE__CONTACTPHONE", "111"},
		{"ZURIZE_CONTACTADDRESS0", "a1"},
		{"ZURIZE_CONTACTADDRESS5", "a6"},
	};
	for (const auto &[name, value] : exported) {
		const char *got = getenv(name);
		EXPECT_STREQ(value, got ? got : "(unset)") << name;
	}
	// The expanded note is new memory, so the set keeps it and frees it when cleared. The host
	// name belongs to the host; if it were stored in the slot, clearing the set would free the
	// host's own text.
	EXPECT_STREQ("Notes of web01 at 10.0.0.1", mac.x[MACRO_HOSTNOTES]) << "a new value is kept in the set";
	EXPECT_EQ(nullptr, mac.x[MACRO_HOSTNAME]) << "a borrowed one is not";

	// The second argument chooses the direction: 0 takes the same variables out of the environment
	// again.
	ASSERT_EQ(OK, set_all_macro_environment_vars_r(&mac, 0));
	for (const auto &[name, value] : exported)
		EXPECT_EQ(nullptr, getenv(name)) << name;

	// Large installations leave out the summary and the two member lists.
	clear_summary_macros_r(&mac);
	use_large_installation_tweaks = 1;
	ASSERT_EQ(OK, set_macrox_environment_vars_r(&mac, 1));
	EXPECT_EQ(nullptr, getenv("ZURIZE_TOTALHOSTSUP"));
	EXPECT_EQ(nullptr, getenv("ZURIZE_HOSTGROUPMEMBERS"));
	EXPECT_EQ(nullptr, getenv("ZURIZE_SERVICEGROUPMEMBERS"));
	EXPECT_STREQ("web01", getenv("ZURIZE_HOSTNAME"));
	// The environment belongs to the whole process, so the variables are removed before other
	// tests look at it.
	set_macrox_environment_vars_r(&mac, 0);

	EXPECT_EQ(ERROR, set_environment_var(nullptr, "x", 1));
	EXPECT_EQ(ERROR, set_macro_environment_var(nullptr, "x", 1));
	// A missing name is an error, but a missing value is exported as an empty text. The prefix is
	// added by this function, so the caller passes the bare name.
	EXPECT_EQ(OK, set_macro_environment_var("PLAIN", nullptr, 1));
	EXPECT_STREQ("", getenv("ZURIZE_PLAIN"));
	EXPECT_EQ(OK, set_macro_environment_var("PLAIN", nullptr, 0));
	EXPECT_EQ(nullptr, getenv("ZURIZE_PLAIN"));
	enable_environment_macros = saved_enable;
	use_large_installation_tweaks = saved_tweaks;
}

// The configured characters and the control bytes are both removed once the pre-flight checks
// have built the map from the setting.
TEST_F(MacroTest, CleaningUsesTheMapThePreflightChecksBuild) {
	char *saved = illegal_output_chars;
	// The setting is replaced by a heap copy that the test frees itself, and the old pointer is
	// put back at the end. The map built from it is restored by TearDown.
	illegal_output_chars = sl_strdup("`|");
	// The checks print a report, which is caught and thrown away to keep the test output readable.
	testing::internal::CaptureStdout();
	pre_flight_check();
	testing::internal::GetCapturedStdout();
	grab_host_macros_r(&mac, web01);
	// The backtick and the bar come from the setting, the newline and the byte 0x7f are control
	// characters, and just the four letters remain.
	set_text(&web01->plugin_output, "a`b|c\nd\x7f");
	EXPECT_EQ("abcd", expand("$HOSTOUTPUT$", STRIP_ILLEGAL_MACRO_CHARS));
	free(illegal_output_chars);
	illegal_output_chars = saved;
}
