// Reading object definition files: lines, comments, define blocks, includes, folders,
// duplicates, custom variables and every syntax message, through real files.
#include <sys/stat.h>
#include <unistd.h>

#include "xodtemplate_testing.h"

namespace {

// The name also becomes part of the test's name once other characters turn into underscores, so
// two cases must still differ after that change.
struct SyntaxCase {
	const char *name;
	const char *text;
	int result;
	const char *messages;  // console output, "{F}" standing for the file
};

const SyntaxCase syntax_cases[] = {
	{"brace after kind", "define host{\nhost_name a\n}\n", OK, ""},
	{"blanks and no brace", "define   host\nhost_name a\n}\n", OK, ""},
	{"tab before kind", "define\thost {\nhost_name a\n}\n", OK, ""},
	{"no kind", "define{\n", ERROR, "Error: No object type specified in file '{F}' on line 1.\n"},
	{"no kind after blanks", "define   \n", ERROR, "Error: No object type specified in file '{F}' on line 1.\n"},
	{"define inside a definition", "define host {\nhost_name a\ndefine service {\n", ERROR,
	 "Error: Unexpected start of object definition in file '{F}' on line 3.  Make sure "
	 "you close preceding objects before starting a new one.\n"},
	{"define-like directive", "define host {\ndefined_by me\n}\n", ERROR,
	 "Error: Unexpected start of object definition in file '{F}' on line 2.  Make sure "
	 "you close preceding objects before starting a new one.\n"},
	{"unknown kind", "define hots {\n}\n", ERROR,
	 "Error: Invalid object definition type 'hots' in file '{F}' on line 1.\n"
	 "Error: Could not add object definition in file '{F}' on line 1.\n"},
	{"kind is case sensitive", "define Host {\n}\n", ERROR,
	 "Error: Invalid object definition type 'Host' in file '{F}' on line 1.\n"
	 "Error: Could not add object definition in file '{F}' on line 1.\n"},
	{"stray statement", "\n\nhost_name a\n", ERROR,
	 "Error: Unexpected token or statement in file '{F}' on line 3.\n"},
	{"stray brace", "}\n", ERROR, "Error: Unexpected token or statement in file '{F}' on line 1.\n"},
	{"missing close", "define host {\nhost_name a\n\n", ERROR,
	 "Error: Unexpected EOF in file '{F}' on line 3 - check for a missing closing "
	 "bracket.\n"},
	{"unnamed timeperiod", "define timeperiod {\nalias x\n}\n", ERROR,
	 "Error: Could not complete object definition in file '{F}' on line 3. Have you "
	 "named all your objects?\n"},
	{"unnamed command template only", "define command {\nregister 0\n}\n", OK, ""},
	{"named by template name", "define contact {\nname t\n}\n", OK, ""},
	{"service without description", "define service {\nhost_name a\n}\n", OK, ""},
	{"unnamed escalation", "define hostescalation {\ncontacts a\n}\n", OK, ""},
	{"unknown directive", "define host {\nhost_name a\nfoo bar\n}\n", ERROR,
	 "Error: Invalid host object directive 'foo'.\n"
	 "Error: Could not add object property in file '{F}' on line 3.\n"},
	{"directive after continuation", "define host {\nhost_name a\\\n  b\nbogus 1\n}\n", ERROR,
	 "Error: Invalid host object directive 'bogus'.\n"
	 "Error: Could not add object property in file '{F}' on line 4.\n"},
	{"unknown timeperiod line", "define timeperiod {\ntimeperiod_name t\nMonday 09:00-17:00\n}\n", ERROR,
	 "Error: Could not parse timeperiod directive 'Monday 09:00-17:00'!\n"
	 "Error: Invalid timeperiod object directive 'Monday'.\n"
	 "Error: Could not add object property in file '{F}' on line 3.\n"},
	{"empty custom variable on host", "define host {\nhost_name a\n_ x\n}\n", ERROR,
	 "Error: Null custom variable name.\n"
	 "Error: Could not add object property in file '{F}' on line 3.\n"},
	{"empty custom variable on contact", "define contact {\ncontact_name a\n_ x\n}\n", ERROR,
	 "Error: Empty custom variable name.\n"
	 "Error: Could not add object property in file '{F}' on line 3.\n"},
	{"custom variable on a command", "define command {\ncommand_name c\n_X y\n}\n", ERROR,
	 "Error: Invalid command object directive '_X'.\n"
	 "Error: Could not add object property in file '{F}' on line 3.\n"},
	{"duplicate template name",
	 "define servicedependency {\nname t\n}\n"
	 "define servicedependency {\nname t\n}\n",
	 ERROR,
	 "Warning: Duplicate definition found for service dependency 't' (config file "
	 "'{F}', starting on line 4)\n"
	 "Error: Could not add object property in file '{F}' on line 5.\n"},
	{"duplicate object name",
	 "define command {\ncommand_name c\n}\n"
	 "define command {\ncommand_name c\n}\n",
	 ERROR,
	 "Warning: Duplicate definition found for command 'c' (config file '{F}', starting "
	 "on line 4)\n"
	 "Error: Could not add object property in file '{F}' on line 5.\n"},
	{"obsoleted directive", "define host {\nhost_name a\nfailure_prediction_enabled 1\n}\n", OK,
	 "Warning: failure_prediction_enabled is obsoleted and no longer has any effect in "
	 "host type objects (config file '{F}', starting at line 1)\n"},
	{"obsoleted on a service", "\ndefine service {\nfailure_prediction_options x\n}\n", OK,
	 "Warning: failure_prediction_options is obsoleted and no longer has any effect in "
	 "service type objects (config file '{F}', starting at line 2)\n"},
	{"ignored service directive", "define service {\nparallelize_check 1\n}\n", OK, ""},
	{"extinfo deprecated", "define hostextinfo {\nnotes n\n}\ndefine serviceextinfo {\n}\n", OK,
	 "WARNING: Extinfo objects are deprecated and will be removed in future versions\n"
	 "WARNING: Extinfo objects are deprecated and will be removed in future versions\n"},
	{"comments and hashes",
	 "# a remark\n; another\n   \ndefine command { ; opens\n"
	 "command_name c ; named\n}\n",
	 OK, ""},
	{"include without name", "include_file=\ninclude_dir\ninclude_dir=\n", OK, ""},
	{"include_file needs its equals sign", "include_file x\n", ERROR,
	 "Error: Unexpected token or statement in file '{F}' on line 1.\n"},
	{"include inside a definition is a directive", "define command {\ninclude_file=x\n}\n", ERROR,
	 "Error: Invalid command object directive 'include_file=x'.\n"
	 "Error: Could not add object property in file '{F}' on line 2.\n"},
};

// Joins the fixture's file and capture helpers with one table row per test.
class SyntaxTest : public XodReader, public ::testing::WithParamInterface<SyntaxCase> {};

TEST_P(SyntaxTest, ReportsExactly) {
	const SyntaxCase &c = GetParam();
	std::string file = write("objects.cfg", c.text);
	EXPECT_EQ(read_file(file), c.result);
	// The whole output is compared, so an extra message fails a case just as a missing one does.
	EXPECT_EQ(out, with_file(c.messages, file));
	// Whether the file was read through or broken off inside a definition, the reader must end
	// outside one; otherwise the next file would start with a stale type.
	EXPECT_EQ(xodtemplate_current_object_type, XODTEMPLATE_NONE);
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, so "define-like
// directive" becomes "define_like_directive".
INSTANTIATE_TEST_SUITE_P(Lines, SyntaxTest, ::testing::ValuesIn(syntax_cases), [](const auto &info) {
	std::string n = info.param.name;
	for (char &ch : n)
		if (!isalnum(static_cast<unsigned char>(ch)))
			ch = '_';
	return n;
});

// Each kind's own message for a directive it does not know.
TEST_F(XodReader, EveryKindNamesItsUnknownDirectives) {
	const char *kinds[] = {"command",        "contact",        "contactgroup",      "host",
			       "hostgroup",      "service",        "servicedependency", "serviceescalation",
			       "hostescalation", "hostdependency", "hostextinfo",       "serviceextinfo",
			       "servicegroup",   "timeperiod"};
	for (const char *kind : kinds) {
		std::string text = std::string("define ") + kind + " {\nbogus_directive\n}\n";
		EXPECT_EQ(read_text(text), ERROR) << kind;
		std::string expected = std::string("Error: Invalid ") + kind + " object directive 'bogus_directive'.\n";
		// A time period tries its day and date grammar before giving up, so that message comes
		// first. It joins name and value with a blank, and the empty value leaves the blank before
		// the quote.
		if (!strcmp(kind, "timeperiod"))
			expected = "Error: Could not parse timeperiod directive 'bogus_directive '!\n" + expected;
		// The deprecation warning is logged at the define line, ahead of anything about the
		// directives.
		if (strstr(kind, "extinfo"))
			expected = "WARNING: Extinfo objects are deprecated and will be removed in future "
				   "versions\n" +
				   expected;
		EXPECT_EQ(out, expected + "Error: Could not add object property in file '" + path_of("objects.cfg") +
				       "' on line 2.\n")
			<< kind;
	}
}

// The closing brace asks a name of the seven kinds with a naming directive only.
TEST_F(XodReader, OnlyNamedKindsMustBeNamedAtTheirBrace) {
	const std::pair<const char *, int> kinds[] = {
		{"timeperiod", ERROR},     {"command", ERROR},        {"contact", ERROR},      {"contactgroup", ERROR},
		{"host", ERROR},           {"hostgroup", ERROR},      {"servicegroup", ERROR}, {"service", OK},
		{"servicedependency", OK}, {"serviceescalation", OK}, {"hostescalation", OK},  {"hostdependency", OK},
		{"hostextinfo", OK},       {"serviceextinfo", OK},
	};
	for (auto [kind, result] : kinds) {
		xodtemplate_reset_reader();
		std::string file = write("objects.cfg", std::string("define ") + kind + " {\n}\n");
		EXPECT_EQ(read_file(file), result) << kind;
		std::string expected = result == OK ? ""
						    : "Error: Could not complete object definition in file '" + file +
							      "' on line 2. Have you named all your objects?\n";
		// These two kinds close without an error, so the deprecation warning is all they print.
		if (strstr(kind, "extinfo"))
			expected = "WARNING: Extinfo objects are deprecated and will be removed in future "
				   "versions\n";
		EXPECT_EQ(out, expected) << kind;
	}
}

// A second template of one name in a kind, with the kind's own words in the warning.
TEST_F(XodReader, EveryKindNamesItsDuplicateTemplate) {
	const std::pair<const char *, const char *> kinds[] = {
		{"timeperiod", "timeperiod"},
		{"command", "command"},
		{"contact", "contact"},
		{"contactgroup", "contactgroup"},
		{"host", "host"},
		{"hostgroup", "hostgroup"},
		{"service", "service"},
		{"servicegroup", "servicegroup"},
		{"servicedependency", "service dependency"},
		{"serviceescalation", "service escalation"},
		{"hostescalation", "host escalation"},
		{"hostdependency", "host dependency"},
		{"hostextinfo", "extended host info"},
		{"serviceextinfo", "extended service info"},
	};
	for (auto [kind, words] : kinds) {
		xodtemplate_reset_reader();
		std::string definition = std::string("define ") + kind + " {\nname t\nregister 0\n}\n";
		std::string file = write("objects.cfg", definition + definition);
		EXPECT_EQ(read_file(file), ERROR) << kind;
		// Only the last line is compared exactly, since the extinfo kinds print deprecation
		// warnings before it.
		EXPECT_EQ(lines().back(), "Error: Could not add object property in file '" + file + "' on line 6.")
			<< kind;
		EXPECT_NE(out.find(std::string("Warning: Duplicate definition found for ") + words +
				   " 't' (config file '" + file + "', starting on line 5)\n"),
			  std::string::npos)
			<< kind << ": " << out;
	}
}

TEST_F(XodReader, CommentsStopAtTheFirstUnescapedSemicolon) {
	// In the file the command reads "echo a\;b ; c": the first semicolon is escaped and stays, the
	// second starts the comment.
	ASSERT_EQ(read_text("define host {\nhost_name web01 ; the web server\n}\n"
			    "define command {\ncommand_name c\ncommand_line echo a\\;b ; c\n}\n"),
		  OK);
	EXPECT_STREQ(xodtemplate_host_list->host_name, "web01");
	// The backslash is kept in the stored value; reading only uses it to decide where the comment
	// starts.
	EXPECT_STREQ(xodtemplate_command_list->command_line, "echo a\\;b");
}

TEST_F(XodReader, OnlyALoneBraceCloses) {
	// The brace after the address is part of the value, because a definition closes only on a line
	// that is nothing but a brace once stripped. The next line does that.
	ASSERT_EQ(read_text("define host {\nhost_name a\naddress 10.0.0.1 }\n}\n"), OK) << out;
	EXPECT_STREQ(xodtemplate_host_list->address, "10.0.0.1 }");
}

TEST_F(XodReader, ValueIsTheRestWithoutOuterBlanks) {
	// The run of tabs and blanks after the name is skipped and the trailing blanks go, but the
	// single blank inside "a b" stays.
	ASSERT_EQ(read_text("define host {\n\thost_name\t \t a b  \nalias\n}\n"), OK) << out;
	EXPECT_STREQ(xodtemplate_host_list->host_name, "a b");
	// A directive without a value stores an empty string, which is not the same as a field that
	// was never given.
	EXPECT_STREQ(xodtemplate_host_list->alias, "");
}

TEST_F(XodReader, RecordsCarryFileLineAndDefaults) {
	std::string file =
		write("objects.cfg", "\ndefine host {\n  host_name a\n}\ndefine service {\n}\ndefine contact {\n"
				     "name c\n}\ndefine hostescalation {\n}\ndefine serviceescalation {\n}\n"
				     "define hostextinfo {\n}\n");
	ASSERT_EQ(read_file(file), OK) << out;
	const xodtemplate_host *h = xodtemplate_host_list;
	EXPECT_EQ(h->_config_file, 1);
	EXPECT_EQ(h->_start_line, 2);
	EXPECT_STREQ(xodtemplate_config_file_name(1), file.c_str());
	// One file was read, so 2 is past the end of the table, and 0 is no file's number because
	// numbering starts at 1.
	EXPECT_STREQ(xodtemplate_config_file_name(2), "?");
	EXPECT_STREQ(xodtemplate_config_file_name(0), "?");
	EXPECT_EQ(h->register_object, 1u);
	EXPECT_EQ(h->check_interval, 5.0);
	EXPECT_EQ(h->retry_interval, 1.0);
	EXPECT_EQ(h->max_check_attempts, -2);
	EXPECT_EQ(h->hourly_value, 1u);
	// Nine flags are expected to start at 1, so the sum falls short if one of them is left at 0.
	EXPECT_EQ(h->active_checks_enabled + h->passive_checks_enabled + h->obsess + h->event_handler_enabled +
			  h->flap_detection_enabled + h->notifications_enabled + h->process_perf_data +
			  h->retain_status_information + h->retain_nonstatus_information,
		  9);
	EXPECT_EQ(h->flap_detection_options, OPT_ALL);
	EXPECT_EQ(h->notification_interval, 30.0);
	EXPECT_EQ(h->x_2d, -1);
	EXPECT_EQ(h->y_2d, -1);
	EXPECT_EQ(h->initial_state, 0);
	// The defaults fill the values without raising the have_ flags, so a default interval of 5.0
	// still counts as not given.
	EXPECT_EQ(h->have_check_interval + h->have_flap_detection_options + h->have_2d_coords, 0);

	const xodtemplate_service *s = xodtemplate_service_list;
	EXPECT_EQ(s->_start_line, 5);
	EXPECT_EQ(s->max_check_attempts, -2);
	EXPECT_EQ(s->check_interval, 5.0);
	EXPECT_EQ(s->notification_interval, 30.0);
	EXPECT_EQ(s->flap_detection_options, OPT_ALL);
	EXPECT_EQ(s->is_volatile, 0);
	EXPECT_EQ(s->obsess, 1);
	EXPECT_EQ(s->is_from_hostgroup, 0u);

	const xodtemplate_contact *c = xodtemplate_contact_list;
	EXPECT_EQ(c->minimum_value, 1u);
	// The same kind of sum for the contact's five flags.
	EXPECT_EQ(c->host_notifications_enabled + c->service_notifications_enabled + c->can_submit_commands +
			  c->retain_status_information + c->retain_nonstatus_information,
		  5);
	EXPECT_EQ(xodtemplate_hostescalation_list->first_notification, -2);
	EXPECT_EQ(xodtemplate_hostescalation_list->last_notification, -2);
	EXPECT_EQ(xodtemplate_serviceescalation_list->first_notification, -2);
	EXPECT_EQ(xodtemplate_serviceescalation_list->last_notification, -2);
	EXPECT_EQ(xodtemplate_hostextinfo_list->x_2d, -1);
}

TEST_F(XodReader, NewRecordsGoToTheHeadOfTheirList) {
	ASSERT_EQ(read_text("define command {\ncommand_name first\n}\n"
			    "define command {\ncommand_name second\n}\n"),
		  OK);
	auto commands = all(xodtemplate_command_list);
	// The size is asserted before indexing, so a wrong count stops the test instead of reading
	// past the vector.
	ASSERT_EQ(commands.size(), 2u);
	EXPECT_STREQ(commands[0]->command_name, "second");
	EXPECT_STREQ(commands[1]->command_name, "first");
	EXPECT_EQ(xodcount.commands, 2u);
	// The lookup returns the listed record itself, not a copy, so the two pointers are equal.
	EXPECT_EQ(xodtemplate_find_real_command("first"), commands[1]);
}

TEST_F(XodReader, RegisterReadsAPositiveNumber) {
	// A leading number counts and anything above zero is stored as 1: "2" and "3x" register the
	// object, while "-1" and a word without digits do not.
	const std::pair<const char *, unsigned> cases[] = {{"2", 1},  {"1", 1},   {"0", 0},
							   {"-1", 0}, {"yes", 0}, {" 3x", 1}};
	for (auto [value, expected] : cases) {
		// Every round defines a command template named t, so without the reset the second round
		// would fail as a duplicate.
		xodtemplate_reset_reader();
		ASSERT_EQ(read_text(std::string("define command {\nname t\nregister ") + value + "\n}\n"), OK);
		EXPECT_EQ(xodtemplate_command_list->register_object, expected) << value;
	}
}

TEST_F(XodReader, CustomVariablesAreUpperCasedAndKeptNewestFirst) {
	// Three lines give three members, even though two share a name. Read from the front they are
	// private, EMPTY, public.
	ASSERT_EQ(read_text("define host {\nhost_name a\n_snmp_community public\n_empty null\n"
			    "_snmp_community private\n}\n"),
		  OK)
		<< out;
	auto *v = xodtemplate_host_list->custom_variables;
	ASSERT_NE(v, nullptr);
	EXPECT_STREQ(v->variable_name, "SNMP_COMMUNITY");
	EXPECT_STREQ(v->variable_value, "private");
	ASSERT_NE(v->next, nullptr);
	EXPECT_STREQ(v->next->variable_name, "EMPTY");
	// The value "null" is stored as a null pointer while the variable itself stays on the list.
	EXPECT_EQ(v->next->variable_value, nullptr);
	ASSERT_NE(v->next->next, nullptr);
	EXPECT_STREQ(v->next->next->variable_value, "public");
	EXPECT_EQ(v->next->next->next, nullptr);
}

TEST_F(XodReader, CustomVariableFunctionRefusesMissingNames) {
	xodtemplate_customvariablesmember *list = nullptr;
	// The reader passes the text after the underscore, so a line such as "_ x" arrives here as an
	// empty name.
	EXPECT_EQ(xodtemplate_add_custom_variable_to_object(&list, "", "v"), nullptr);
	EXPECT_EQ(xodtemplate_add_custom_variable_to_object(&list, nullptr, "v"), nullptr);
	EXPECT_EQ(xodtemplate_add_custom_variable_to_object(nullptr, "a", "v"), nullptr);
	// A refused call must leave the list as it was.
	EXPECT_EQ(list, nullptr);
}

TEST_F(XodReader, DuplicateNameInASecondFileKeepsTheFirstFilesRecords) {
	std::string a = write("a.cfg", "define host {\nhost_name web\n}\n");
	std::string b = write("b.cfg", "define host {\nhost_name other\n}\ndefine host {\nhost_name web\n}\n");
	EXPECT_EQ(read_file(a), OK);
	EXPECT_EQ(read_file(b), ERROR);
	EXPECT_EQ(out, "Warning: Duplicate definition found for host 'web' (config file '" + b +
			       "', starting on line 4)\nError: Could not add object property in file '" + b +
			       "' on line 5.\n");
	auto hosts = all(xodtemplate_host_list);
	// The refused duplicate is still on the list, because a record is linked at its define line,
	// before its name is read.
	ASSERT_EQ(hosts.size(), 3u);
	// The lookup must go on finding the record from the first file.
	EXPECT_EQ(xodtemplate_find_real_host("web")->_config_file, 1);
	EXPECT_EQ(xodtemplate_find_real_host("other")->_config_file, 2);
}

TEST_F(XodReader, ANameGivenTwiceIsFiledUnderTheLaterOne) {
	// The second name replaces the first in the index, which frees "old" for the next host. If the
	// earlier entry stayed, that host would be refused as a duplicate.
	ASSERT_EQ(read_text("define host {\nhost_name old\nhost_name new\nname t1\nname t2\n}\n"
			    "define host {\nhost_name old\n}\n"),
		  OK)
		<< out;
	auto hosts = all(xodtemplate_host_list);
	// The list is newest first, so hosts[1] is the host that was named twice.
	EXPECT_EQ(xodtemplate_find_real_host("new"), hosts[1]);
	EXPECT_EQ(xodtemplate_find_real_host("old"), hosts[0]);
	EXPECT_EQ(xodtemplate_find_host("t2"), hosts[1]);
	EXPECT_EQ(xodtemplate_find_host("t1"), nullptr);
	// Naming the first host twice uses up one id only: it keeps 0 and the next host gets 1.
	EXPECT_EQ(hosts[1]->id, 0u);
	EXPECT_EQ(hosts[0]->id, 1u);
}

TEST_F(XodReader, HostAndContactIdsFollowTheNamingLines) {
	// Read newest first, the hosts are alpha, the template and zeta. zeta was named first and has
	// id 0; the template takes no id, so alpha has 1.
	ASSERT_EQ(read_text("define host {\nhost_name zeta\n}\ndefine host {\nname tmpl\n"
			    "register 0\n}\ndefine host {\nhost_name alpha\n}\n"
			    "define contact {\ncontact_name c1\n}\ndefine contact {\n"
			    "contact_name c2\n}\n"),
		  OK);
	auto hosts = all(xodtemplate_host_list);
	EXPECT_EQ(hosts[2]->id, 0u);
	EXPECT_EQ(hosts[0]->id, 1u);
	EXPECT_EQ(xodcount.hosts, 2u);
	EXPECT_EQ(xodcount.contacts, 2u);
	EXPECT_EQ(xodtemplate_find_real_contact("c2")->id, 1u);
}

// Each naming line counts its kind once; templates, duplicates and the kinds without a
// naming directive count nothing while reading.
TEST_F(XodReader, NamingLinesRaiseTheirKindsCounter) {
	std::string text;
	for (const char *kind :
	     {"timeperiod", "command", "contact", "contactgroup", "host", "hostgroup", "servicegroup"})
		for (const char *name : {"a", "b"})
			text += std::string("define ") + kind + " {\n" + kind + "_name " + name + "\n}\n";
	// The hostgroup template must leave its counter at 2. The service, escalation and dependency
	// have no naming directive, so their counters stay at 0.
	text += "define hostgroup {\nname t\nregister 0\n}\ndefine service {\nhost_name a\n"
		"service_description s\n}\ndefine hostescalation {\nhost_name a\n}\n"
		"define hostdependency {\nhost_name a\n}\n";
	ASSERT_EQ(read_text(text), OK) << out;
	const unsigned counts[] = {xodcount.timeperiods,   xodcount.commands, xodcount.contacts,
				   xodcount.contactgroups, xodcount.hosts,    xodcount.hostgroups,
				   xodcount.servicegroups};
	for (unsigned n : counts)
		EXPECT_EQ(n, 2u);
	EXPECT_EQ(xodcount.services + xodcount.hostescalations + xodcount.hostdependencies, 0u);
}

TEST_F(XodReader, KindsOutsideTheOptionsAreSkipped) {
	// Only commands are asked for. The host's unknown directive would be an error if it were
	// checked, so success shows that its lines are consumed without looking.
	ASSERT_EQ(read_text("define host {\nhost_name a\nnot_a_directive x\n}\n"
			    "define command {\ncommand_name c\n}\n",
			    READ_COMMANDS),
		  OK)
		<< out;
	EXPECT_EQ(xodtemplate_host_list, nullptr);
	ASSERT_NE(xodtemplate_command_list, nullptr);
	EXPECT_EQ(xodcount.hosts, 0u);
}

TEST_F(XodReader, ContinuationLinesCountTheirLastLine) {
	std::string file = write("objects.cfg", "define host {\nhost_name a\nalias one \\\n   two\nbad\n}\n");
	EXPECT_EQ(read_file(file), ERROR);
	// The blanks around the join collapse to one. The alias was stored before the bad directive
	// ended the file, and it survives the failure.
	EXPECT_STREQ(xodtemplate_host_list->alias, "one two");
	EXPECT_EQ(out, "Error: Invalid host object directive 'bad'.\n"
		       "Error: Could not add object property in file '" +
			       file + "' on line 5.\n");
}

TEST_F(XodReader, MissingFileIsReportedWithTheSystemError) {
	std::string file = path_of("absent.cfg");
	EXPECT_EQ(read_file(file), ERROR);
	EXPECT_EQ(out, "Error: Cannot open config file '" + file + "' for reading: No such file or directory\n");
	// The file was numbered before the attempt to open it, so its name can be looked up although
	// nothing was read.
	EXPECT_STREQ(xodtemplate_config_file_name(1), file.c_str());
}

TEST_F(XodReader, IncludesAreReadAtOnceAndNumberedWhenOpened) {
	std::string inner = write("inner.cfg", "define command {\ncommand_name inner\n}\n");
	write("sub/x.cfg", "define command {\ncommand_name from_dir\n}\n");
	// The includes stand between two commands, so the order of the resulting list shows whether
	// they were read on the spot.
	std::string outer = write("outer.cfg", "define command {\ncommand_name before\n}\n"
					       "include_file=" +
						       inner + "\ninclude_dir=" + path_of("sub") +
						       "\n"
						       "define command {\ncommand_name after\n}\n");
	ASSERT_EQ(read_file(outer), OK) << out;
	auto commands = all(xodtemplate_command_list);
	ASSERT_EQ(commands.size(), 4u);
	EXPECT_STREQ(commands[0]->command_name, "after");
	EXPECT_STREQ(commands[1]->command_name, "from_dir");
	EXPECT_STREQ(commands[2]->command_name, "inner");
	// Numbers follow the order of opening: outer 1, inner 2, sub/x.cfg 3. The directory takes
	// none, and the outer file keeps 1 for the command that follows its includes.
	EXPECT_EQ(commands[0]->_config_file, 1);
	EXPECT_EQ(commands[1]->_config_file, 3);
	EXPECT_EQ(commands[2]->_config_file, 2);
	EXPECT_EQ(xodtemplate_current_config_file, 3);
}

TEST_F(XodReader, AFailedIncludeFailsTheIncludingFileWithoutAFurtherMessage) {
	std::string inner = write("inner.cfg", "bogus\n");
	std::string outer = write("outer.cfg", "include_file=" + inner + "\ndefine command {\ncommand_name c\n}\n");
	EXPECT_EQ(read_file(outer), ERROR);
	// The outer file adds no line of its own, so the innermost place is the one reported.
	EXPECT_EQ(out, "Error: Unexpected token or statement in file '" + inner + "' on line 1.\n");
	// Reading stopped at the include, so the command after it was never begun.
	EXPECT_EQ(xodtemplate_command_list, nullptr);
}

TEST_F(XodReader, AFileOnTheIncludeChainIsRefused) {
	// Only the path is needed at first, since the two files name each other and one has to be
	// written before the other.
	std::string a = path_of("a.cfg");
	std::string b = write("b.cfg", "include_file=" + a + "\n");
	write("a.cfg", "define command {\ncommand_name c\n}\ninclude_file=" + b + "\n");
	EXPECT_EQ(read_file(a), ERROR);
	EXPECT_EQ(out, "Error: Include loop: config file '" + a + "' is already being read\n");
	// The command stands before the include in a.cfg, and the file is refused on its second visit
	// before anything is read, so one record exists, not two.
	EXPECT_EQ(all(xodtemplate_command_list).size(), 1u);

	// A file that includes itself, even by another path.
	xodtemplate_reset_reader();
	// The path is spelled differently but leads to the same device and inode, which is what the
	// chain compares.
	std::string self = write("self.cfg", "include_file=" + dir.string() + "/./self.cfg\n");
	EXPECT_EQ(read_file(self), ERROR);
	EXPECT_EQ(out, "Error: Include loop: config file '" + dir.string() + "/./self.cfg' is already being read\n");

	// The same file included twice one after the other is no loop.
	xodtemplate_reset_reader();
	std::string leaf = write("leaf.cfg", "\n");
	// The first read takes the leaf off the chain when it returns, so the second include does not
	// find it there.
	std::string twice = write("twice.cfg", "include_file=" + leaf + "\ninclude_file=" + leaf + "\n");
	EXPECT_EQ(read_file(twice), OK) << out;
}

TEST_F(XodReader, ADirectoryOnTheIncludeChainIsRefused) {
	// The chain holds the directory and then a.cfg when the include asks for the directory again.
	write("loop/a.cfg", "include_dir=" + path_of("loop") + "\n");
	EXPECT_EQ(
		captured([&] { return xodtemplate_process_config_dir(path_of("loop").c_str(), READ_ALL_OBJECT_DATA); }),
		ERROR);
	EXPECT_EQ(out, "Error: Include loop: config directory '" + path_of("loop") + "' is already being read\n");

	// A symbolic link back up the tree.
	xodtemplate_reset_reader();
	write("tree/a.cfg", "\n");
	// The link's own path is new, but stat follows it to the directory already being read. The
	// file beside it is empty, so the order of the entries does not matter.
	ASSERT_EQ(symlink(path_of("tree").c_str(), path_of("tree/up").c_str()), 0);
	EXPECT_EQ(
		captured([&] { return xodtemplate_process_config_dir(path_of("tree").c_str(), READ_ALL_OBJECT_DATA); }),
		ERROR);
	EXPECT_EQ(out, "Error: Include loop: config directory '" + path_of("tree/up") + "' is already being read\n");
}

TEST_F(XodReader, DirectoriesReadCfgFilesAndSubdirectories) {
	write("d/a.cfg", "define command {\ncommand_name a\n}\n");
	// The files to be skipped hold a line that would fail if read, so an OK result proves none was
	// opened. Between them they cover a leading dot, a bare suffix, a longer suffix and a hidden
	// directory.
	write("d/.hidden.cfg", "bogus\n");
	write("d/.cfg", "bogus\n");
	write("d/b.cfg.bak", "bogus\n");
	write("d/sub/c.cfg", "define command {\ncommand_name c\n}\n");
	write("d/.git/x.cfg", "bogus\n");
	EXPECT_EQ(captured([&] { return xodtemplate_process_config_dir(path_of("d").c_str(), READ_ALL_OBJECT_DATA); }),
		  OK)
		<< out;
	EXPECT_NE(xodtemplate_find_real_command("a"), nullptr);
	EXPECT_NE(xodtemplate_find_real_command("c"), nullptr);
	EXPECT_EQ(all(xodtemplate_command_list).size(), 2u);
}

TEST_F(XodReader, DirectoryFailures) {
	std::string missing = path_of("nothing");
	EXPECT_EQ(captured([&] { return xodtemplate_process_config_dir(missing.c_str(), READ_ALL_OBJECT_DATA); }),
		  ERROR);
	EXPECT_EQ(out, "Error: Could not open config directory '" + missing + "' for reading.\n");

	write("d/a.cfg", "\n");
	// The missing target is noticed by stat, before the entry's type or suffix is looked at. The
	// other file is harmless, so either reading order gives the same output.
	ASSERT_EQ(symlink(path_of("gone").c_str(), path_of("d/dangling.cfg").c_str()), 0);
	EXPECT_EQ(captured([&] { return xodtemplate_process_config_dir(path_of("d").c_str(), READ_ALL_OBJECT_DATA); }),
		  ERROR);
	EXPECT_EQ(out,
		  "Error: Could not open config directory member '" + path_of("d/dangling.cfg") + "' for reading.\n");
}

TEST_F(XodReader, FilesListedByTheMainConfigurationAreAllRead) {
	std::string a = write("a.cfg", "define command {\ncommand_name a\n}\n");
	std::string b = write("b.cfg", "bogus\n");
	std::string c = write("c.cfg", "define command {\ncommand_name c\n}\n");
	write("d/x.cfg", "define command {\ncommand_name x\n}\n");
	std::string d = path_of("d");
	// The main configuration prepends: keys a, b, c give the list c, b, a.
	objectlist la{const_cast<char *>(a.c_str()), nullptr};
	objectlist lb{const_cast<char *>(b.c_str()), &la};
	objectlist lc{const_cast<char *>(c.c_str()), &lb};
	objectlist ld{const_cast<char *>(d.c_str()), nullptr};
	objectlist *saved_files = objcfg_files, *saved_dirs = objcfg_dirs;
	objcfg_files = &lc;
	objcfg_dirs = &ld;
	int result = captured([] { return xodtemplate_read_object_files(READ_ALL_OBJECT_DATA); });
	// Restored ahead of the checks, so a failed assertion cannot leave the globals pointing at
	// nodes of a finished test.
	objcfg_files = saved_files;
	objcfg_dirs = saved_dirs;
	EXPECT_EQ(result, ERROR);
	auto commands = all(xodtemplate_command_list);
	// The broken b.cfg fails the run but does not stop it: a.cfg and the directory are still read.
	// Newest first, x ahead of a and c shows that files come before directories.
	ASSERT_EQ(commands.size(), 3u);
	EXPECT_STREQ(commands[0]->command_name, "x");
	EXPECT_STREQ(commands[1]->command_name, "a");
	EXPECT_STREQ(commands[2]->command_name, "c");
	EXPECT_STREQ(xodtemplate_config_file_name(1), c.c_str());
}

TEST_F(XodReader, TheFileTableGrowsPastItsFirstBlock) {
	std::string text;
	// The includes follow one another rather than nest, so the limit on include depth is not
	// touched.
	for (int i = 0; i < 600; i++)
		text += "include_file=" + write("f" + std::to_string(i) + ".cfg", "\n") + "\n";
	std::string top = write("top.cfg", text);
	ASSERT_EQ(read_file(top), OK) << out;
	// The top file is number 1 and f0 is 2, so file f(i) has number i + 2: f599 is 601 and f255 is
	// 257.
	EXPECT_EQ(xodtemplate_current_config_file, 601);
	EXPECT_STREQ(xodtemplate_config_file_name(601), path_of("f599.cfg").c_str());
	// An early entry is checked as well, since growing the table must keep the names already
	// stored.
	EXPECT_STREQ(xodtemplate_config_file_name(257), path_of("f255.cfg").c_str());
}

TEST_F(XodReader, ReadingWithoutAResetSetsTheStateUp) {
	// With the reader's state released, the first file has to set it up again by itself, through
	// ensure_reader_state.
	xodtemplate_release_reader();
	ASSERT_EQ(read_text("define host {\nhost_name a\nname t\n}\n"), OK) << out;
	EXPECT_EQ(xodtemplate_find_real_host("a"), xodtemplate_host_list);
	EXPECT_EQ(xodtemplate_find_host("t"), xodtemplate_host_list);
}

TEST_F(XodReader, ListsRepeatInAmortisedTime) {
	std::string text = "define hostgroup {\nhostgroup_name g\n";
	// Each line adds one value to the same list. Recopying the joined text for every line would be
	// quadratic, for a string that ends near 129,000 characters; the values are held and written
	// out by the flush at the brace.
	for (int i = 0; i < 20000; i++)
		text += "members h" + std::to_string(i) + "\n";
	text += "}\n";
	ASSERT_EQ(read_text(text), OK);
	const char *members = xodtemplate_hostgroup_list->members;
	ASSERT_NE(members, nullptr);
	// List values keep the order in which they were read, unlike records and custom variables,
	// which are prepended.
	EXPECT_EQ(strncmp(members, "h0,h1,h2,", 9), 0);
	EXPECT_NE(strstr(members, ",h19999"), nullptr);
}

}  // namespace
