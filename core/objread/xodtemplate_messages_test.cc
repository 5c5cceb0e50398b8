// What the passes after template resolution say when a definition cannot be expanded,
// duplicated or registered: each message path through the reader's whole run, with the
// exact text (file and starting line filled in), and the order of the timing points.
#include <regex>
#include <vector>

#include "object_load_testing.h"

namespace {

using object_load::base;
using object_load::hosts;

// Two hosts with one service each, a contact group and a service group over them.
const std::string site = std::string(base) + hosts({"h1", "h2"}) +
			 "define service {\n use stpl\n host_name h1,h2\n service_description S\n}\n"
			 "define contactgroup {\n contactgroup_name admins\n members admin\n}\n"
			 "define servicegroup {\n servicegroup_name sgempty\n}\n"
			 "define hostgroup {\n hostgroup_name empty\n}\n";

// The text stops before the closing brace, so a case adds its own directive and then the brace.
// Both notification commands are already given, which leaves the added line as the one thing wrong
// with the contact. Cases wrap it in std::string first, because two character pointers cannot be
// joined with +.
const char *const contact_c3 = "define contact {\n contact_name c3\n host_notification_commands ok\n"
			       " service_notification_commands ok\n";

// One failing load and what it has to print. An entry of messages may hold several lines, and
// these must follow each other directly in the output: typically the pass that found the cause
// speaks first and its caller adds the context. Separate entries are searched independently, so
// neither their order nor what lies between them is checked. The setting comes last with a
// default, so a case that does not care about empty groups leaves it out.
struct MessageCase {
	const char *name;
	std::string objects;  // read before the site, so its records come first in the passes
	const char *main_extra;
	std::vector<std::string> messages;  // {file} and {line} stand for the objects file and a line
	int empty_setting = 2;
};

// The message with its file named and any line number accepted.
std::regex message_pattern(const std::string &message, const std::string &file) {
	// The file name goes in before the escaping, so that dots and other special characters of the
	// path are escaped along with the message and match literally.
	std::string text = message;
	for (size_t at; (at = text.find("{file}")) != std::string::npos;)
		text.replace(at, 6, file);
	// The class lists the characters with a meaning in ECMAScript patterns. In the replacement, $&
	// is the matched character and the backslash before it is plain text, so 'zz.*' becomes
	// 'zz\.\*' and ((null)) becomes \(\(null\)\). Without this step a pattern quoted in a message
	// would match text other than itself. The object is static, so it is compiled once for all the
	// messages.
	static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
	std::string escaped = std::regex_replace(text, special, R"(\$&)");
	// By now the braces of the line mark have been escaped too, so the search is for the escaped
	// spelling. The digits pattern has to go in after the escaping, or its brackets and plus would
	// be turned into literals. For example, "line {line})" becomes "line \{line\}\)" and then
	// "line [0-9]+\)".
	std::string line_mark = R"(\{line\})";
	for (size_t at; (at = escaped.find(line_mark)) != std::string::npos;)
		escaped.replace(at, line_mark.size(), "[0-9]+");
	return std::regex(escaped);
}

// Runs a table of cases through the fixture's load. The cases of one test share a fixture object
// and run one after another, so a load also has to work after the failed one before it.
class PassMessages : public ObjectLoad {
protected:
	// Each case fails the load and prints its messages.
	void check(const std::vector<MessageCase> &cases) {
		for (const MessageCase &c : cases) {
			// Assigned for every case, not just for those that differ: a case with 0 is followed
			// by cases that expect 2, and the value would otherwise carry over.
			allow_empty_hostgroup_assignment = c.empty_setting;
			// The broken definitions are put in front of a site that is complete in itself, so
			// they can refer to h1, h2, admin, the service S and the empty groups. These checks
			// are EXPECT, not ASSERT, so one wrong message does not hide the results of the
			// remaining cases; the case name in the output tells them apart.
			EXPECT_EQ(ERROR, load(c.objects + site, c.main_extra)) << c.name << "\n" << out;
			// The search is not anchored, so an entry may stop early, as "Failed to process
			// contactgroups for contact 'c3'" does, and output before or after it is accepted.
			for (const std::string &m : c.messages)
				EXPECT_TRUE(std::regex_search(out, message_pattern(m, objects_file())))
					<< c.name << ": missing \"" << m << "\"\n"
					<< out;
		}
	}
};

// Covers references that cannot be followed while host, contact and service groups are expanded.
// Most kinds of group are tried from both ends: the group that lists an unknown member group, and
// the member that names an unknown group. The two ends report with different wording, so both are
// needed.
TEST_F(PassMessages, ExpressionsAndGroupPasses) {
	// Switches on pattern matching for the cases that need it. A plain unknown name is reported as
	// "Could not find contactgroup 'nosuch' specified in contact 'c3'", but a pattern without a
	// match as "Could not find any contactgroup matching 'zz.*'". The cases keep a pointer into
	// this string, so it has to live until check returns.
	const std::string regexp = "use_regexp_matching=1\n";
	// Members of service groups are host and description pairs: "h1,NOPE" is one service, and in
	// "h1,gho.*" the pattern applies to the description. The ghost records carry register 0, and
	// the expected failure shows that a pattern does not pick up such a template. In the two loop
	// cases A includes B and B includes A, and the loop is reported from both sides, as A and B
	// and as B and A, hence two entries per case.
	check({
		{"unknown host group of a service",
		 "define service {\n use stpl\n hostgroup_name nosuch\n service_description X\n}\n",
		 "",
		 {"Error: Could not find any hostgroup matching 'nosuch' (config file '{file}', starting on line "
		  "{line})\n"}},
		{"unknown service in a group's pair list",
		 "define servicegroup {\n servicegroup_name sg\n members h1,NOPE\n}\n",
		 "",
		 {"Error: Could not find a service matching host name 'h1' and description 'NOPE' (config file "
		  "'{file}', starting on line {line})\n"}},
		{"host escalation over an unknown host group",
		 "define hostescalation {\n hostgroup_name nosuch\n first_notification 1\n last_notification 2\n}\n",
		 "",
		 {"Error: Could not find any hostgroup matching 'nosuch' (config file '{file}', starting on line "
		  "{line})\n"
		  "Failed to expand hostgroups 'nosuch' to something sensible\n"
		  "Error: Could not expand hostgroups and/or hosts specified in host escalation (config file '{file}', "
		  "starting on line {line})\n"}},
		{"service escalation over an unknown service group",
		 "define serviceescalation {\n servicegroup_name nosuch\n first_notification 1\n last_notification "
		 "2\n}\n",
		 "",
		 {"Error: Could not find any servicegroup matching 'nosuch' (config file '{file}', starting on line "
		  "{line})\n"}},
		{"unknown member contact group",
		 "define contactgroup {\n contactgroup_name cg2\n contactgroup_members nosuch\n}\n",
		 "",
		 {"Error: Could not find member group 'nosuch' specified in contactgroup 'cg2' (config file '{file}', "
		  "starting on line {line})\n"}},
		{"unknown member contact",
		 "define contactgroup {\n contactgroup_name cg2\n members nobody\n}\n",
		 "",
		 {"Error: Could not find any contact matching 'nobody' (config file '{file}', starting on line "
		  "{line})\n"
		  "Error: Failed to expand contacts for contactgroup 'cg2' (config file '{file}', starting at line "
		  "{line})\n"}},
		{"contact's group pattern matches nothing",
		 std::string(contact_c3) + " contact_groups zz.*\n}\n",
		 regexp.c_str(),
		 {"Error: Could not find any contactgroup matching 'zz.*' (config file '{file}', starting on line "
		  "{line})\n"
		  "Error: Failed to process contactgroups for contact 'c3' (config file '{file}', starting at line "
		  "{line})\n"}},
		{"contact names an unknown group",
		 std::string(contact_c3) + " contact_groups nosuch\n}\n",
		 "",
		 {"Error: Could not find contactgroup 'nosuch' specified in contact 'c3' definition (config file "
		  "'{file}', starting on line {line})\n"
		  "Error: Failed to process contactgroups for contact 'c3'"}},
		{"unknown member host group",
		 "define hostgroup {\n hostgroup_name hg\n hostgroup_members nosuch\n}\n",
		 "",
		 {"Error: Could not find member group 'nosuch' specified in hostgroup 'hg' (config file '{file}', "
		  "starting on line {line})\n"}},
		{"host group members that name only a template",
		 hosts({"ghost"}, " register 0\n") + "define hostgroup {\n hostgroup_name hg\n members gho.*\n}\n",
		 regexp.c_str(),
		 {"Error: Could not expand members specified in hostgroup (config file '{file}', starting on line "
		  "{line})\n"}},
		{"host's group pattern matches nothing",
		 hosts({"h3"}, " hostgroups zz.*\n"),
		 regexp.c_str(),
		 {"Error: Could not find any hostgroup matching 'zz.*' (config file '{file}', starting on line "
		  "{line})\n"
		  "Error: Failed to process hostgroup names for host 'h3' (config file '{file}', starting at line "
		  "{line})\n"}},
		{"host names an unknown group",
		 hosts({"h3"}, " hostgroups nosuch\n"),
		 "",
		 {"Error: Could not find hostgroup 'nosuch' specified in host 'h3' definition (config file '{file}', "
		  "starting on line {line})\n"}},
		{"unknown member service group",
		 "define servicegroup {\n servicegroup_name sg\n servicegroup_members nosuch\n}\n",
		 "",
		 {"Error: Could not find member group 'nosuch' specified in servicegroup 'sg' (config file '{file}', "
		  "starting on line {line})\n"}},
		{"service group members that name only a template",
		 "define service {\n use stpl\n host_name h1\n service_description ghost\n register 0\n}\n"
		 "define servicegroup {\n servicegroup_name sg\n members h1,gho.*\n}\n",
		 regexp.c_str(),
		 {"Error: Could not expand members specified in servicegroup 'sg' (config file '{file}', starting at "
		  "line {line})\n"}},
		{"service's group pattern matches nothing",
		 "define service {\n use stpl\n host_name h1\n service_description X\n servicegroups zz.*\n}\n",
		 regexp.c_str(),
		 {"Error: Could not find any servicegroup matching 'zz.*' (config file '{file}', starting on line "
		  "{line})\n"
		  "Error: Failed to process servicegroup names for service 'X' on host 'h1' (config file '{file}', "
		  "starting at line {line})\n"}},
		{"service names an unknown group",
		 "define service {\n use stpl\n host_name h1\n service_description X\n servicegroups nosuch\n}\n",
		 "",
		 {"Error: Could not find servicegroup 'nosuch' specified in service 'X' on host 'h1' definition "
		  "(config file '{file}', starting on line {line})\n"}},
		{"contact group include loop",
		 "define contactgroup {\n contactgroup_name A\n members admin\n contactgroup_members B\n}\n"
		 "define contactgroup {\n contactgroup_name B\n contactgroup_members A\n}\n",
		 "",
		 {"Error: Contactgroups 'A' and 'B' are part of a contactgroup_members include loop\n",
		  "Error: Contactgroups 'B' and 'A' are part of a contactgroup_members include loop\n"}},
		{"service group include loop",
		 "define servicegroup {\n servicegroup_name A\n members h1,S\n servicegroup_members B\n}\n"
		 "define servicegroup {\n servicegroup_name B\n servicegroup_members A\n}\n",
		 "",
		 {"Error: Servicegroups 'A' and 'B' are part of a servicegroup_members include loop\n",
		  "Error: Servicegroups 'B' and 'A' are part of a servicegroup_members include loop\n"}},
	});
}

// Covers the step that turns one service record into a service per host, and the merging of
// extended information into hosts and services. In the first case the reason (no host 'nosuch')
// and the failed list must be adjacent, while the count is an entry of its own. The case with
// setting 0 uses the site's host group that has no members, which that setting turns into an
// error.
TEST_F(PassMessages, DuplicationAndMerging) {
	check({
		{"unknown host of a service",
		 "define service {\n use stpl\n host_name nosuch\n service_description X\n}\n",
		 "",
		 {"Error: Could not find any host matching 'nosuch' (config file '{file}', starting on line {line})\n"
		  "Error: Failed to expand host list 'nosuch' for service 'X' ({file}:{line})\n",
		  // The services made before the failure are counted.
		  "Created 2 services (dupes possible)\n"}},
		{"service without hosts",
		 "define service {\n use stpl\n service_description X\n}\n",
		 "",
		 {"Error: Service has no hosts and/or service_description (config file '{file}', starting on line "
		  "{line})\n"}},
		{"empty host group with the setting 0",
		 "define service {\n use stpl\n hostgroup_name empty\n service_description X\n}\n",
		 "",
		 {"Error: Could not expand hostgroups and/or hosts specified in service (config file '{file}', "
		  "starting on line {line})\n"},
		 0},
		{"extended host information for an unknown host",
		 "define hostextinfo {\n host_name nosuch\n notes n\n}\n",
		 "",
		 {"Error: Could not expand hostgroups and/or hosts specified in extended host info (config file "
		  "'{file}', starting on line {line})\n"}},
		{"extended service information for an unknown service",
		 "define serviceextinfo {\n host_name h1\n service_description NOPE\n notes n\n}\n",
		 "",
		 {"Error: Could not find a service matching host name 'h1' and description 'NOPE' (config file "
		  "'{file}', starting on line {line})\n"
		  "Error: Could not expand services specified in extended service info (config file '{file}', starting "
		  "on line {line})\n"}},
	});
}

// Covers definitions that expand without trouble but are refused when the real objects are made
// from them. A bad period makes the contact or host itself fail ("Could not register"), whereas an
// unknown parent, contact or contact group fails in the step that attaches it ("Could not add"),
// so the two groups of cases reach different messages.
TEST_F(PassMessages, RegistrationOfObjects) {
	// Left open like the contact text, so that a case can add one line of time ranges. Ranges are
	// numbered from 1 and weekdays by number, Monday being 1 and Tuesday 2. In "09:00-12:00,
	// 13:00-17:00" the first range is accepted and the piece after the comma is not, which gives
	// #2 for day 1. "25:00-26:00" can be parsed but is refused when added, which gives #1 for day
	// 2. Ranges under a calendar date take another path, whose messages name no day.
	const std::string tp = "define timeperiod {\n timeperiod_name tp2\n alias a\n";
	const std::string svc = "define service {\n use stpl\n host_name h1\n service_description X\n";
	// The last case is the counterpart of the ghost pattern in the group tests: an unregistered
	// host named exactly passes the expansion of the members and is refused later, as a bad member
	// of 'hg'. In the service parent case, "h2,NOPE" is again a pair: h2 exists but has no such
	// service, so the message names both halves.
	check({
		{"weekday range list with an empty piece",
		 tp + " monday 09:00-12:00, 13:00-17:00\n}\n",
		 "",
		 {"Error: Could not parse timerange #2 for day 1 of timeperiod (config file '{file}', starting on line "
		  "{line})\n"}},
		{"weekday range refused",
		 tp + " tuesday 25:00-26:00\n}\n",
		 "",
		 {"Error: Could not add timerange #1 for day 2 to timeperiod (config file '{file}', starting on line "
		  "{line})\n"}},
		{"exception range list with an empty piece",
		 tp + " 2024-12-24 09:00-12:00, 13:00-14:00\n}\n",
		 "",
		 {"Error: Could not parse timerange #2 of timeperiod (config file '{file}', starting on line "
		  "{line})\n"}},
		{"exception range refused",
		 tp + " 2024-12-24 25:00-26:00\n}\n",
		 "",
		 {"Error: Could not add timerange #1 to timeperiod (config file '{file}', starting on line {line})\n"}},
		{"contact refused",
		 std::string(contact_c3) + " host_notification_period nosuch\n}\n",
		 "",
		 {"Error: Could not register contact (config file '{file}', starting on line {line})\n"}},
		{"host refused",
		 hosts({"h3"}, " check_period nosuch\n"),
		 "",
		 {"Error: Could not register host (config file '{file}', starting on line {line})\n"}},
		{"host its own parent",
		 hosts({"h3"}, " parents h3\n"),
		 "",
		 {"Error: Could not add parent host 'h3' to host (config file '{file}', starting on line {line})\n"}},
		{"host with an unknown contact group",
		 hosts({"h3"}, " contact_groups nosuch\n"),
		 "",
		 {"Error: Could not add contactgroup 'nosuch' to host (config file '{file}', starting on line "
		  "{line})\n"}},
		{"host with an unknown contact",
		 hosts({"h3"}, " contacts nobody\n"),
		 "",
		 {"Error: Could not add contact 'nobody' to host (config file '{file}', starting on line {line})\n"}},
		{"service with an unknown contact group",
		 svc + " contact_groups nosuch\n}\n",
		 "",
		 {"Error: Could not add contactgroup 'nosuch' to service (config file '{file}', starting on line "
		  "{line})\n"}},
		{"service with an unknown contact",
		 svc + " contacts nobody\n}\n",
		 "",
		 {"Error: Could not add contact 'nobody' to service (config file '{file}', starting on line "
		  "{line})\n"}},
		{"service parent not found",
		 svc + " parents h2,NOPE\n}\n",
		 "",
		 {"Error: Could not find a service matching host name 'h2' and description 'NOPE' (config file "
		  "'{file}', starting on line {line})\n"
		  "Error: Failed to expand service parents (config file '{file}', starting at line {line})\n"}},
		{"unregistered host in a host group",
		 hosts({"ghost"}, " register 0\n") + "define hostgroup {\n hostgroup_name hg\n members ghost\n}\n",
		 "",
		 {"Error: Bad member of hostgroup 'hg' (config file '{file}', starting on line {line})\n"}},
	});
}

// Covers dependencies and escalations, from definitions that cannot be expanded to those refused
// at registration. The four openings below hold what the cases have in common and are left open
// for the line that makes the difference.
TEST_F(PassMessages, RegistrationOfDependenciesAndEscalations) {
	const std::string sd = "define servicedependency {\n";
	const std::string se =
		"define serviceescalation {\n host_name h1\n service_description S\n first_notification 1\n"
		" last_notification 2\n";
	const std::string he = "define hostescalation {\n host_name h1\n first_notification 1\n last_notification 2\n";
	// The unknown period is already part of the opening, so both host dependency cases are bound
	// to fail. The criteria line they add decides whether the execution or the notification
	// dependency is the one refused.
	const std::string hd =
		"define hostdependency {\n host_name h1\n dependent_host_name h2\n dependency_period nosuch\n";
	// The same-host case gives dependent_host_name h1 but no host_name, so the master service is
	// looked up on the dependent's host, and the message pairs h1 with NOPE. The escalation on
	// sgempty gets through expansion with no service found and fails at registration, for want of
	// a target. The host dependency on the group without members uses setting 0 and therefore
	// stops earlier, during expansion.
	check({
		{"service dependency naming no hosts",
		 sd + " service_description S\n dependent_service_description S\n}\n",
		 "",
		 {"Error: Impossible service dependency definition\n (config file '{file}', starting at line "
		  "'{line}')"}},
		{"master hosts without descriptions",
		 sd + " host_name h1\n dependent_host_name h2\n dependent_service_description S\n}\n",
		 "",
		 {"Error: Could not expand master service(s) (config file '{file}', starting at line {line})\n"}},
		{"dependent hosts without descriptions",
		 sd + " host_name h1\n service_description S\n dependent_host_name h2\n}\n",
		 "",
		 {"Error: Could not expand dependent service(s) (at config file '{file}', starting on line {line})\n"}},
		{"same-host master not found",
		 sd + " dependent_host_name h1\n dependent_service_description S\n service_description NOPE\n}\n",
		 "",
		 {"Error: Could not find a service matching host name 'h1' and description 'NOPE' (config file "
		  "'{file}', starting on line {line})\n"
		  "Error: Failed to expand same-host servicedependency services (config file '{file}', starting at "
		  "line {line})\n"}},
		{"service execution dependency refused",
		 sd + " host_name h1\n service_description S\n dependent_host_name h2\n dependent_service_description "
		      "S\n"
		      " dependency_period nosuch\n execution_failure_criteria c\n}\n",
		 "",
		 {"Error: Could not register service execution dependency (config file '{file}', starting on line "
		  "{line})\n"
		  "Error: Failed to register servicedependency from 'h1;S' to 'h2;S' (config file '{file}', starting "
		  "at line {line})\n"}},
		{"service notification dependency refused",
		 sd + " host_name h1\n service_description S\n dependent_host_name h2\n dependent_service_description "
		      "S\n"
		      " dependency_period nosuch\n notification_failure_criteria c\n}\n",
		 "",
		 {"Error: Could not register service notification dependency (config file '{file}', starting on line "
		  "{line})\n"
		  "Error: Failed to register servicedependency from 'h1;S' to 'h2;S'"}},
		{"service escalation without a target",
		 "define serviceescalation {\n servicegroup_name sgempty\n first_notification 1\n last_notification "
		 "2\n}\n",
		 "",
		 {"Error: Could not register service escalation (config file '{file}', starting on line {line})\n"}},
		{"service escalation with an unknown contact group",
		 se + " contact_groups nosuch\n}\n",
		 "",
		 {"Error: Could not add contactgroup 'nosuch' to service escalation (config file '{file}', starting on "
		  "line {line})\n"}},
		{"service escalation with an unknown contact",
		 se + " contacts nobody\n}\n",
		 "",
		 {"Error: Could not add contact 'nobody' to service escalation (config file '{file}', starting on line "
		  "{line})\n"}},
		{"host escalation refused",
		 he + " escalation_period nosuch\n}\n",
		 "",
		 {"Error: Could not register host escalation (config file '{file}', starting on line {line})\n"}},
		{"host escalation with an unknown contact group",
		 he + " contact_groups nosuch\n}\n",
		 "",
		 {"Error: Could not add contactgroup 'nosuch' to host escalation (config file '{file}', starting on "
		  "line {line})\n"}},
		{"host escalation with an unknown contact",
		 he + " contacts nobody\n}\n",
		 "",
		 {"Error: Could not add contact 'nobody' to host escalation (config file '{file}', starting on line "
		  "{line})\n"}},
		{"host dependency with no dependents and the setting 0",
		 "define hostdependency {\n host_name h1\n dependent_hostgroup_name empty\n "
		 "notification_failure_criteria d\n}\n",
		 "",
		 {"Error: Could not expand dependent hostgroups (empty) and/or hosts ((null)) specified in host "
		  "dependency (config file '{file}', starting on line {line})\n"},
		 0},
		{"host execution dependency refused",
		 hd + " execution_failure_criteria d\n}\n",
		 "",
		 {"Error: Could not register host execution dependency (config file '{file}', starting on line "
		  "{line})\n"}},
		{"host notification dependency refused",
		 hd + " notification_failure_criteria d\n}\n",
		 "",
		 {"Error: Could not register host notification dependency (config file '{file}', starting on line "
		  "{line})\n"}},
	});
}

// Every stage reports when it is done, in the order the stages run.
TEST_F(ObjectLoad, TimingPointsFollowTheStages) {
	// Chosen so that the counts tell expansion apart from reading: one service record and one
	// escalation record, each naming h1 and h2, must be reported as 2 created and later as 2
	// registered. The shared site is not used, so the group counts stay at 0.
	std::string objects =
		std::string(base) + hosts({"h1", "h2"}) +
		"define service {\n use stpl\n host_name h1,h2\n service_description S\n}\n"
		"define hostescalation {\n host_name h1,h2\n first_notification 1\n last_notification 2\n}\n";
	// ASSERT, because a failed load stops before the later stages and the list below would then
	// report a missing line instead of the real cause.
	ASSERT_EQ(OK, load(objects)) << out;
	// The order is part of what is tested. Groups are registered before contacts, hosts and
	// services, and memberships follow once both sides exist. The first entry ends at the quote
	// because a file name comes next; the others include the line end.
	const char *const stages[] = {
		"Reading config data from '",
		"Done parsing config files\n",
		"Done resolving objects\n",
		"Done recombobulating contactgroups\n",
		"Done recombobulating hostgroups\n",
		"Created 2 services (dupes possible)\n",
		"Done recombobulating servicegroups\n",
		"Created 2 hostescalations (dupes possible)\n",
		"Created 0 serviceescalations (dupes possible)\n",
		"Done merging hostextinfo\n",
		"Done merging serviceextinfo\n",
		"Done propagating inherited object properties\n",
		"1 timeperiods registered\n",
		"2 commands registered\n",
		"0 contactgroups registered\n",
		"0 hostgroups registered\n",
		"0 servicegroups registered\n",
		"2 contacts registered\n",
		"2 hosts registered\n",
		"2 services registered\n",
		"0 contactgroup memberships registered\n",
		"0 hostgroup memberships registered\n",
		"0 servicegroup memberships registered\n",
		"0 unique / 0 total servicedependencies registered\n",
		"0 serviceescalations registered\n",
		"0 unique / 0 total hostdependencies registered\n",
		"2 hostescalations registered\n",
	};
	size_t at = 0;
	// Each search starts where the previous text was found, so a stage that reports too early is
	// not seen and counts as missing. Other output between two stages is accepted. The loop must
	// stop at the first miss: with npos as the new start, every later search would fail as well.
	for (const char *stage : stages) {
		size_t found = out.find(stage, at);
		ASSERT_NE(std::string::npos, found) << "missing or out of order: " << stage << "\n" << out;
		at = found;
	}
}

}  // namespace
