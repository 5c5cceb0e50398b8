// The directive vocabulary of every object kind: names and aliases, value forms, option
// tokens, flags and their messages, read from real files.
#include <functional>

#include "xodtemplate_testing.h"

namespace {

// Every directive name and alias of each kind, besides use, name and register.
struct Vocabulary {
	// Word put straight after "define " in the generated text, so it must be spelled as the reader
	// expects it.
	const char *kind;
	// Written into the definition in this order. "_custom" is the one entry that shows a name with
	// a leading underscore being accepted by the kinds that list it.
	std::vector<const char *> names;
};

// Aliases stand beside the name they replace, because the test writes all the names of a kind into
// a single definition. A name added here also needs value_for to return something its directive
// accepts, or the whole kind fails to read.
const Vocabulary vocabulary[] = {
	{"timeperiod", {"timeperiod_name", "alias", "exclude"}},
	{"command", {"command_name", "command_line"}},
	{"contact",
	 {"contact_name",
	  "alias",
	  "contact_groups",
	  "contactgroups",
	  "email",
	  "pager",
	  "address1",
	  "address6",
	  "host_notification_period",
	  "host_notification_commands",
	  "service_notification_period",
	  "service_notification_commands",
	  "host_notification_options",
	  "service_notification_options",
	  "host_notifications_enabled",
	  "service_notifications_enabled",
	  "can_submit_commands",
	  "retain_status_information",
	  "retain_nonstatus_information",
	  "minimum_value",
	  "_custom"}},
	{"contactgroup", {"contactgroup_name", "alias", "members", "contactgroup_members"}},
	{"host",
	 {"host_name",
	  "display_name",
	  "alias",
	  "address",
	  "parents",
	  "host_groups",
	  "hostgroups",
	  "contact_groups",
	  "contacts",
	  "notification_period",
	  "check_command",
	  "check_period",
	  "event_handler",
	  "notes",
	  "notes_url",
	  "action_url",
	  "icon_image",
	  "icon_image_alt",
	  "vrml_image",
	  "gd2_image",
	  "statusmap_image",
	  "initial_state",
	  "check_interval",
	  "normal_check_interval",
	  "retry_interval",
	  "retry_check_interval",
	  "hourly_value",
	  "max_check_attempts",
	  "checks_enabled",
	  "active_checks_enabled",
	  "passive_checks_enabled",
	  "event_handler_enabled",
	  "check_freshness",
	  "freshness_threshold",
	  "low_flap_threshold",
	  "high_flap_threshold",
	  "flap_detection_enabled",
	  "flap_detection_options",
	  "notification_options",
	  "notifications_enabled",
	  "notification_interval",
	  "first_notification_delay",
	  "stalking_options",
	  "process_perf_data",
	  "2d_coords",
	  "3d_coords",
	  "obsess_over_host",
	  "obsess",
	  "retain_status_information",
	  "retain_nonstatus_information",
	  "_custom"}},
	{"hostgroup", {"hostgroup_name", "alias", "members", "hostgroup_members", "notes", "notes_url", "action_url"}},
	{"servicegroup",
	 {"servicegroup_name", "alias", "members", "servicegroup_members", "notes", "notes_url", "action_url"}},
	{"service",
	 {"host",
	  "hosts",
	  "host_name",
	  "service_description",
	  "description",
	  "display_name",
	  "parents",
	  "hostgroup",
	  "hostgroups",
	  "hostgroup_name",
	  "service_groups",
	  "servicegroups",
	  "check_command",
	  "check_period",
	  "event_handler",
	  "notification_period",
	  "contact_groups",
	  "contacts",
	  "notes",
	  "notes_url",
	  "action_url",
	  "icon_image",
	  "icon_image_alt",
	  "initial_state",
	  "hourly_value",
	  "max_check_attempts",
	  "check_interval",
	  "normal_check_interval",
	  "retry_interval",
	  "retry_check_interval",
	  "active_checks_enabled",
	  "passive_checks_enabled",
	  "parallelize_check",
	  "is_volatile",
	  "obsess_over_service",
	  "obsess",
	  "event_handler_enabled",
	  "check_freshness",
	  "freshness_threshold",
	  "low_flap_threshold",
	  "high_flap_threshold",
	  "flap_detection_enabled",
	  "flap_detection_options",
	  "notification_options",
	  "notifications_enabled",
	  "notification_interval",
	  "first_notification_delay",
	  "stalking_options",
	  "process_perf_data",
	  "retain_status_information",
	  "retain_nonstatus_information",
	  "_custom"}},
	{"servicedependency",
	 {"servicegroup",
	  "servicegroups",
	  "servicegroup_name",
	  "hostgroup",
	  "hostgroups",
	  "hostgroup_name",
	  "host",
	  "host_name",
	  "master_host",
	  "master_host_name",
	  "description",
	  "service_description",
	  "master_description",
	  "master_service_description",
	  "dependent_servicegroup",
	  "dependent_servicegroups",
	  "dependent_servicegroup_name",
	  "dependent_hostgroup",
	  "dependent_hostgroups",
	  "dependent_hostgroup_name",
	  "dependent_host",
	  "dependent_host_name",
	  "dependent_description",
	  "dependent_service_description",
	  "dependency_period",
	  "inherits_parent",
	  "execution_failure_options",
	  "execution_failure_criteria",
	  "notification_failure_options",
	  "notification_failure_criteria"}},
	{"serviceescalation",
	 {"host", "host_name", "description", "service_description", "servicegroup", "servicegroups",
	  "servicegroup_name", "hostgroup", "hostgroups", "hostgroup_name", "contact_groups", "contacts",
	  "escalation_period", "first_notification", "last_notification", "notification_interval",
	  "escalation_options"}},
	{"hostescalation",
	 {"hostgroup", "hostgroups", "hostgroup_name", "host", "host_name", "contact_groups", "contacts",
	  "escalation_period", "first_notification", "last_notification", "notification_interval",
	  "escalation_options"}},
	{"hostdependency",
	 {"hostgroup", "hostgroups", "hostgroup_name", "host", "host_name", "master_host", "master_host_name",
	  "dependent_hostgroup", "dependent_hostgroups", "dependent_hostgroup_name", "dependent_host",
	  "dependent_host_name", "dependency_period", "inherits_parent", "notification_failure_options",
	  "notification_failure_criteria", "execution_failure_options", "execution_failure_criteria"}},
	{"hostextinfo",
	 {"host_name", "hostgroup", "hostgroup_name", "notes", "notes_url", "action_url", "icon_image",
	  "icon_image_alt", "vrml_image", "gd2_image", "statusmap_image", "2d_coords", "3d_coords"}},
	{"serviceextinfo",
	 {"host_name", "hostgroup", "hostgroup_name", "service_description", "notes", "notes_url", "action_url",
	  "icon_image", "icon_image_alt"}},
};

// A value every form accepts: a state letter, an option letter, coordinates, a number.
std::string value_for(const std::string &name) {
	// Tested by exact name before the general rules: initial_state takes a state, and "o" is a
	// state letter that both hosts and services accept. The final "1" is meant for numbers, flags
	// and plain texts.
	if (name == "initial_state")
		return "o";
	// Substring matching covers names such as flap_detection_options and
	// execution_failure_criteria without listing them. The letter "a" suits all of them, whereas
	// most other letters are valid for some kinds and rejected for others.
	if (name.find("options") != std::string::npos || name.find("criteria") != std::string::npos)
		return "a";
	// Three numbers serve both forms: 3d_coords needs all of them, and 2d_coords takes the first
	// two and tolerates the third. With "1,2" the 3d_coords line would fail.
	if (name.find("coords") != std::string::npos)
		return "1,2,3";
	// Also used for directives that name other objects, such as parents or check_command. Nothing
	// called "1" is defined, which shows that reading a definition doesn't look its references up.
	return "1";
}

// Each kind is read as one definition holding all its names at once, so this proves acceptance
// only. Which field a name fills is the business of EveryAliasFillsItsDirectivesField.
TEST_F(XodReader, EveryDirectiveOfEveryKindIsAccepted) {
	for (const Vocabulary &v : vocabulary) {
		// Template "t" is never defined, so an OK result also shows that "use" isn't resolved
		// during reading. "name n" and "register 0" make the record a named, unregistered
		// template.
		std::string text = std::string("define ") + v.kind + " {\nuse t\nname n\nregister 0\n";
		for (const char *name : v.names)
			text += std::string(name) + " " + value_for(name) + "\n";
		text += "}\n";
		// The record lists are globals, so definitions from the previous kind would otherwise
		// still be there when the next one is read.
		xodtemplate_reset_reader();
		// An EXPECT lets the remaining kinds run after a failure. The captured output is appended
		// because it carries the reader's message about the directive it refused.
		EXPECT_EQ(read_text(text), OK) << v.kind << ": " << out;
	}
}

// Gives the one definition of a case a template name, so it needs no object name.
std::string named(const std::string &text) {
	// The first line break ends the "define ... {" line, so the text must contain one. Without it,
	// npos + 1 wraps to 0 and "name x" would land in front of the definition.
	size_t eol = text.find('\n');
	// For example "define host {\nalias a\n}" becomes "define host {\nname x\nalias a\n}\n". The
	// name goes first, so the directives under test keep their own order.
	return text.substr(0, eol + 1) + "name x\n" + text.substr(eol + 1) + "\n";
}

// A macro is expanded at each use, so it reads the list head as it is then, not as it was when the
// case table was built. The head is the record under test because each text defines a single
// object.
#define HOST xodtemplate_host_list
#define SVC xodtemplate_service_list

// Each case pairs a definition with a check that runs after it has been read. The checks capture
// nothing and look at the global lists, so they can be written next to their text before any
// record exists.
TEST_F(XodReader, ValueForms) {
	const std::pair<const char *, std::function<void()>> cases[] = {
		{"define host {\nmax_check_attempts  +7xyz\nfreshness_threshold abc\n}",
		 [] {
			 // Integers are read leniently: surplus blanks before the value and a plus sign are
			 // accepted, and reading stops at the first character that isn't a digit, so "+7xyz"
			 // gives 7.
			 EXPECT_EQ(HOST->max_check_attempts, 7);
			 // A value with no digits at all is no error either; it reads as 0.
			 EXPECT_EQ(HOST->freshness_threshold, 0);
			 // The flags record that a directive was written, not that its value made sense, so
			 // "abc" still sets its flag.
			 EXPECT_TRUE(HOST->have_max_check_attempts && HOST->have_freshness_threshold);
		 }},
		{"define host {\nactive_checks_enabled 2\npassive_checks_enabled -1\n"
		 "obsess word\nprocess_perf_data 1\n}",
		 [] {
			 // On/off values are reduced to 0 or 1 by sign, not by being nonzero: 2 becomes 1, -1
			 // becomes 0, and a word reads as 0 and so counts as off.
			 EXPECT_EQ(HOST->active_checks_enabled, 1);
			 EXPECT_EQ(HOST->passive_checks_enabled, 0);
			 EXPECT_EQ(HOST->obsess, 0);
			 EXPECT_EQ(HOST->process_perf_data, 1);
		 }},
		{"define host {\ncheck_interval 2.5\nretry_interval junk\nlow_flap_threshold 1e1\n"
		 "hourly_value 12\n}",
		 [] {
			 // Fractions are kept. Exact comparison is sound here because 2.5, 0 and 10 all have
			 // exact binary forms.
			 EXPECT_EQ(HOST->check_interval, 2.5);
			 // As with integers, text that is no number gives zero and still sets the flag checked
			 // below.
			 EXPECT_EQ(HOST->retry_interval, 0.0);
			 // Exponent notation is understood: "1e1" is 10.
			 EXPECT_EQ(HOST->low_flap_threshold, 10.0f);
			 EXPECT_EQ(HOST->hourly_value, 12u);
			 EXPECT_TRUE(HOST->have_retry_interval && HOST->have_hourly_value);
		 }},
		{"define host {\nalias null\ndisplay_name null\nnotes first\nnotes null\n}",
		 [] {
			 // The word null is special only for some directives. For alias it is ordinary text
			 // and is stored as such.
			 EXPECT_STREQ(HOST->alias, "null");
			 // For display_name, null means "set to nothing": the pointer stays null while the
			 // flag is set. That pair differs from a directive that was never written, where the
			 // flag is clear too.
			 EXPECT_EQ(HOST->display_name, nullptr);
			 EXPECT_TRUE(HOST->have_display_name);
			 // Writing null after a real value doesn't erase it; the earlier text "first"
			 // survives.
			 EXPECT_STREQ(HOST->notes, "first");
		 }},
		{"define host {\nhostgroups a\nhost_groups b\ngd2_image g\n}",
		 [] {
			 // Both names write one field and the later line replaces the earlier, so "a" is
			 // dropped instead of being joined to "b".
			 EXPECT_STREQ(HOST->host_groups, "b");
			 EXPECT_TRUE(HOST->have_host_groups);
			 // gd2_image has no field of its own here; its value lands in statusmap_image.
			 EXPECT_STREQ(HOST->statusmap_image, "g");
		 }},
		{"define host {\ninitial_state d\n}", [] { EXPECT_EQ(HOST->initial_state, 1); }},
		{"define host {\ninitial_state unreachable\n}",
		 [] {
			 // States may be spelled out as well as given by letter. The numbers depend on the
			 // kind: down is 1 and unreachable 2 for a host, while critical is 2 for a service.
			 EXPECT_EQ(HOST->initial_state, 2);
			 EXPECT_TRUE(HOST->have_initial_state);
		 }},
		{"define service {\ninitial_state critical\n}", [] { EXPECT_EQ(SVC->initial_state, 2); }},
		{"define host {\n2d_coords 5, 7\n3d_coords 1 2 3.5\n}",
		 [] {
			 // A comma followed by a blank separates the two numbers as well as a bare comma
			 // would.
			 EXPECT_EQ(HOST->x_2d, 5);
			 EXPECT_EQ(HOST->y_2d, 7);
			 // Blanks alone also separate coordinates. Unlike the 2d pair, these keep a fraction,
			 // as 3.5 shows.
			 EXPECT_EQ(HOST->x_3d, 1.0);
			 EXPECT_EQ(HOST->y_3d, 2.0);
			 EXPECT_EQ(HOST->z_3d, 3.5);
			 EXPECT_TRUE(HOST->have_2d_coords && HOST->have_3d_coords);
		 }},
		{"define hostextinfo {\n2d_coords 1,2\n}", [] { EXPECT_EQ(xodtemplate_hostextinfo_list->y_2d, 2); }},
		{"define service {\ncheck_command !check_a!1\n}",
		 [] {
			 // Just the leading '!' is removed, and it is remembered in
			 // have_important_check_command. The later '!' belongs to the command text, so
			 // "!check_a!1" is stored as "check_a!1".
			 EXPECT_STREQ(SVC->check_command, "check_a!1");
			 EXPECT_TRUE(SVC->have_important_check_command && SVC->have_check_command);
		 }},
		{"define service {\ncheck_command null\n}",
		 [] {
			 // Null leaves no command but still counts as written, so the ordinary flag is set.
			 // The important flag needs a leading '!' and stays clear.
			 EXPECT_EQ(SVC->check_command, nullptr);
			 EXPECT_TRUE(SVC->have_check_command);
			 EXPECT_FALSE(SVC->have_important_check_command);
		 }},
		{"define service {\nhosts a\nhostgroup g\ndescription d\nservicegroups s\n}",
		 [] {
			 // Shortened and plural names fill the fields of the long names, and the flags follow
			 // the field, not the spelling that was used.
			 EXPECT_STREQ(SVC->host_name, "a");
			 EXPECT_STREQ(SVC->hostgroup_name, "g");
			 EXPECT_STREQ(SVC->service_description, "d");
			 EXPECT_STREQ(SVC->service_groups, "s");
			 EXPECT_TRUE(SVC->have_host_name && SVC->have_hostgroup_name && SVC->have_service_description &&
				     SVC->have_service_groups);
		 }},
		{"define hostgroup {\nmembers a\nmembers null\nmembers b\n}",
		 [] {
			 // Member lists accumulate over repeated lines, unlike host_groups, where the last
			 // line wins. The null in the middle adds nothing and erases nothing, so a, null, b
			 // gives "a,b".
			 EXPECT_STREQ(xodtemplate_hostgroup_list->members, "a,b");
			 EXPECT_TRUE(xodtemplate_hostgroup_list->have_members);
		 }},
		{"define servicegroup {\nmembers null\n}",
		 [] {
			 // A lone null leaves the list pointer null with the flag set, the same pair of
			 // results as for display_name.
			 EXPECT_EQ(xodtemplate_servicegroup_list->members, nullptr);
			 EXPECT_TRUE(xodtemplate_servicegroup_list->have_members);
		 }},
		{"define contactgroup {\ncontactgroup_members x\ncontactgroup_members y\n}",
		 [] { EXPECT_STREQ(xodtemplate_contactgroup_list->contactgroup_members, "x,y"); }},
		{"define contact {\naddress3 third\naddress01 first\naddress6 null\n}",
		 [] {
			 auto *c = xodtemplate_contact_list;
			 // The slot is the number in the name less one: address3 goes to index 2.
			 EXPECT_STREQ(c->address[2], "third");
			 // The digits are read as a number, so the leading zero in address01 makes no
			 // difference and it fills index 0.
			 EXPECT_STREQ(c->address[0], "first");
			 // address6 is the highest number accepted and uses index 5. Its null value sets the
			 // flag without a text.
			 EXPECT_EQ(c->address[5], nullptr);
			 EXPECT_TRUE(c->have_address[2] && c->have_address[0] && c->have_address[5]);
			 // Each slot has its own flag, so filling the neighbours on both sides leaves address2
			 // unset.
			 EXPECT_FALSE(c->have_address[1]);
		 }},
		{"define contact {\ncontactgroups g\nminimum_value 4\n}",
		 [] {
			 EXPECT_STREQ(xodtemplate_contact_list->contact_groups, "g");
			 EXPECT_EQ(xodtemplate_contact_list->minimum_value, 4u);
		 }},
		{"define timeperiod {\nname t\nexclude a,b\nalias x\n}",
		 [] { EXPECT_STREQ(xodtemplate_timeperiod_list->exclusions, "a,b"); }},
		{"define servicedependency {\nmaster_host_name m\nmaster_service_description d\n"
		 "dependent_servicegroups g\n}",
		 [] {
			 auto *d = xodtemplate_servicedependency_list;
			 // The master side of a dependency is kept in the fields without a prefix; the
			 // dependent side has fields of its own.
			 EXPECT_STREQ(d->host_name, "m");
			 EXPECT_STREQ(d->service_description, "d");
			 EXPECT_STREQ(d->dependent_servicegroup_name, "g");
		 }},
	};
	for (const auto &[text, check] : cases) {
		// Without the reset the list head could belong to an earlier case, and the checks would
		// look at the wrong record.
		xodtemplate_reset_reader();
		// Must be an ASSERT: the check that follows dereferences a list head, which may be null
		// when nothing was read.
		ASSERT_EQ(read_text(named(text)), OK) << text << "\n" << out;
		check();
	}
}

// Every name of a directive fills the same field: each alias group, one name at a time.
template <class T> std::function<std::string()> text_of(T *const *list, char *T::*field) {
	// Captures the address of the list head and the member to read, and dereferences both when
	// called. The getters are built before the definition is read, so a captured record pointer
	// would be out of date.
	return [list, field] {
		const char *v = (*list)->*field;
		return v ? std::string(v) : std::string("(none)");
	};
}
// Numeric counterpart of text_of. std::to_string fixes the format that the expected texts must
// follow: a double of 7 gives "7.000000" and an int of 0 gives "0".
template <class T, class F> std::function<std::string()> number_of(T *const *list, F T::*field) {
	return [list, field] { return std::to_string((*list)->*field); };
}

// Shared expectation for a group of names: whichever one is written, the same field must end up
// with the same text.
struct AliasCase {
	const char *kind;
	std::vector<const char *> names;
	// Text as written in the definition. It can differ from the expected text, for instance "c"
	// against "4" for an option bit.
	const char *value;
	// Reads the field when called, which must be after the definition has been read. Texts and
	// numbers both come back as strings, so one comparison serves them all.
	std::function<std::string()> field;
	const char *expected;
};

// A definition is read for each name separately. Were two aliases written together, one that
// filled nothing would go unnoticed behind the other.
TEST_F(XodReader, EveryAliasFillsItsDirectivesField) {
	using HO = xodtemplate_host;
	using SV = xodtemplate_service;
	using SD = xodtemplate_servicedependency;
	using SE = xodtemplate_serviceescalation;
	using HE = xodtemplate_hostescalation;
	using HD = xodtemplate_hostdependency;
	using HX = xodtemplate_hostextinfo;
	using SX = xodtemplate_serviceextinfo;
	// These are addresses of the global list heads, not their current values, because the table
	// below is complete before the first definition is read.
	auto *const ho = &xodtemplate_host_list;
	auto *const sv = &xodtemplate_service_list;
	auto *const sd = &xodtemplate_servicedependency_list;
	auto *const se = &xodtemplate_serviceescalation_list;
	auto *const he = &xodtemplate_hostescalation_list;
	auto *const hd = &xodtemplate_hostdependency_list;
	auto *const hx = &xodtemplate_hostextinfo_list;
	auto *const sx = &xodtemplate_serviceextinfo_list;
	// Expected values are in the form the getters produce. Intervals carry six decimals, and
	// option letters appear as the number of their bit, so "c" in a service dependency is "4" and
	// "d" in a host dependency is "2".
	const AliasCase cases[] = {
		{"host", {"host_groups", "hostgroups"}, "g", text_of(ho, &HO::host_groups), "g"},
		{"host", {"gd2_image", "statusmap_image"}, "i", text_of(ho, &HO::statusmap_image), "i"},
		{"host",
		 {"check_interval", "normal_check_interval"},
		 "7",
		 number_of(ho, &HO::check_interval),
		 "7.000000"},
		{"host",
		 {"retry_interval", "retry_check_interval"},
		 "7",
		 number_of(ho, &HO::retry_interval),
		 "7.000000"},
		{"host",
		 {"checks_enabled", "active_checks_enabled"},
		 "0",
		 number_of(ho, &HO::active_checks_enabled),
		 "0"},
		{"host", {"obsess_over_host", "obsess"}, "0", number_of(ho, &HO::obsess), "0"},
		{"contact",
		 {"contact_groups", "contactgroups"},
		 "g",
		 text_of(&xodtemplate_contact_list, &xodtemplate_contact::contact_groups),
		 "g"},
		{"service", {"host", "hosts", "host_name"}, "h", text_of(sv, &SV::host_name), "h"},
		{"service", {"service_description", "description"}, "d", text_of(sv, &SV::service_description), "d"},
		{"service", {"hostgroup", "hostgroups", "hostgroup_name"}, "g", text_of(sv, &SV::hostgroup_name), "g"},
		{"service", {"service_groups", "servicegroups"}, "g", text_of(sv, &SV::service_groups), "g"},
		{"service",
		 {"check_interval", "normal_check_interval"},
		 "7",
		 number_of(sv, &SV::check_interval),
		 "7.000000"},
		{"service",
		 {"retry_interval", "retry_check_interval"},
		 "7",
		 number_of(sv, &SV::retry_interval),
		 "7.000000"},
		{"service", {"obsess_over_service", "obsess"}, "0", number_of(sv, &SV::obsess), "0"},
		{"servicedependency",
		 {"servicegroup", "servicegroups", "servicegroup_name"},
		 "v",
		 text_of(sd, &SD::servicegroup_name),
		 "v"},
		{"servicedependency",
		 {"hostgroup", "hostgroups", "hostgroup_name"},
		 "v",
		 text_of(sd, &SD::hostgroup_name),
		 "v"},
		{"servicedependency",
		 {"host", "host_name", "master_host", "master_host_name"},
		 "v",
		 text_of(sd, &SD::host_name),
		 "v"},
		{"servicedependency",
		 {"description", "service_description", "master_description", "master_service_description"},
		 "v",
		 text_of(sd, &SD::service_description),
		 "v"},
		{"servicedependency",
		 {"dependent_servicegroup", "dependent_servicegroups", "dependent_servicegroup_name"},
		 "v",
		 text_of(sd, &SD::dependent_servicegroup_name),
		 "v"},
		{"servicedependency",
		 {"dependent_hostgroup", "dependent_hostgroups", "dependent_hostgroup_name"},
		 "v",
		 text_of(sd, &SD::dependent_hostgroup_name),
		 "v"},
		{"servicedependency",
		 {"dependent_host", "dependent_host_name"},
		 "v",
		 text_of(sd, &SD::dependent_host_name),
		 "v"},
		{"servicedependency",
		 {"dependent_description", "dependent_service_description"},
		 "v",
		 text_of(sd, &SD::dependent_service_description),
		 "v"},
		{"servicedependency",
		 {"execution_failure_options", "execution_failure_criteria"},
		 "c",
		 number_of(sd, &SD::execution_failure_options),
		 "4"},
		{"servicedependency",
		 {"notification_failure_options", "notification_failure_criteria"},
		 "c",
		 number_of(sd, &SD::notification_failure_options),
		 "4"},
		{"serviceescalation", {"host", "host_name"}, "v", text_of(se, &SE::host_name), "v"},
		{"serviceescalation",
		 {"description", "service_description"},
		 "v",
		 text_of(se, &SE::service_description),
		 "v"},
		{"serviceescalation",
		 {"servicegroup", "servicegroups", "servicegroup_name"},
		 "v",
		 text_of(se, &SE::servicegroup_name),
		 "v"},
		{"serviceescalation",
		 {"hostgroup", "hostgroups", "hostgroup_name"},
		 "v",
		 text_of(se, &SE::hostgroup_name),
		 "v"},
		{"hostescalation",
		 {"hostgroup", "hostgroups", "hostgroup_name"},
		 "v",
		 text_of(he, &HE::hostgroup_name),
		 "v"},
		{"hostescalation", {"host", "host_name"}, "v", text_of(he, &HE::host_name), "v"},
		{"hostdependency",
		 {"hostgroup", "hostgroups", "hostgroup_name"},
		 "v",
		 text_of(hd, &HD::hostgroup_name),
		 "v"},
		{"hostdependency",
		 {"host", "host_name", "master_host", "master_host_name"},
		 "v",
		 text_of(hd, &HD::host_name),
		 "v"},
		{"hostdependency",
		 {"dependent_hostgroup", "dependent_hostgroups", "dependent_hostgroup_name"},
		 "v",
		 text_of(hd, &HD::dependent_hostgroup_name),
		 "v"},
		{"hostdependency",
		 {"dependent_host", "dependent_host_name"},
		 "v",
		 text_of(hd, &HD::dependent_host_name),
		 "v"},
		{"hostdependency",
		 {"notification_failure_options", "notification_failure_criteria"},
		 "d",
		 number_of(hd, &HD::notification_failure_options),
		 "2"},
		{"hostdependency",
		 {"execution_failure_options", "execution_failure_criteria"},
		 "d",
		 number_of(hd, &HD::execution_failure_options),
		 "2"},
		{"hostextinfo", {"hostgroup", "hostgroup_name"}, "v", text_of(hx, &HX::hostgroup_name), "v"},
		{"hostextinfo", {"gd2_image", "statusmap_image"}, "v", text_of(hx, &HX::statusmap_image), "v"},
		{"serviceextinfo", {"hostgroup", "hostgroup_name"}, "v", text_of(sx, &SX::hostgroup_name), "v"},
	};
	for (const AliasCase &c : cases) {
		for (const char *name : c.names) {
			xodtemplate_reset_reader();
			// The template name is written here directly, so named() isn't needed. The directive
			// under test is the only other line.
			std::string text =
				std::string("define ") + c.kind + " {\nname x\n" + name + " " + c.value + "\n}\n";
			// Stops at a failed read, since field() would then follow a list head that may be
			// null.
			ASSERT_EQ(read_text(text), OK) << text << out;
			EXPECT_EQ(c.field(), c.expected) << c.kind << " " << name;
		}
	}
}

// Covers how option words combine into a bit set: letters and full words, separators, defaults,
// repeated directives and the resetting effect of none.
TEST_F(XodReader, OptionTokens) {
	struct OptionCase {
		const char *text;
		std::function<int()> field;
		int expected;
	};
	// Turns a member pointer into a getter. HOST is expanded inside the inner lambda, so the
	// record is looked up when the getter runs, after the read.
	auto host = [](int xodtemplate_host::*f) { return [f] { return HOST->*f; }; };
	auto svc = [](int xodtemplate_service::*f) { return [f] { return SVC->*f; }; };
	// Tokens apply from left to right. "a,n" ends as OPT_NOTHING because n discards what came
	// before, and "none recovery" ends as OPT_RECOVERY because recovery is added afterwards. A
	// repeated directive adds to the earlier one: d, then "f, s", gives three bits. Flap detection
	// has OPT_ALL when nothing is written, yet a lone "o" gives OPT_UP, so the first written value
	// replaces that default instead of joining it. The letter u means unreachable for hosts and
	// unknown for services.
	const OptionCase cases[] = {
		{"define host {\nnotification_options d,u\n}", host(&xodtemplate_host::notification_options),
		 OPT_DOWN | OPT_UNREACHABLE},
		{"define host {\nnotification_options a\n}", host(&xodtemplate_host::notification_options), OPT_ALL},
		{"define host {\nnotification_options a,n\n}", host(&xodtemplate_host::notification_options),
		 OPT_NOTHING},
		{"define host {\nnotification_options none recovery\n}", host(&xodtemplate_host::notification_options),
		 OPT_RECOVERY},
		{"define host {\nnotification_options d\nnotification_options f, s\n}",
		 host(&xodtemplate_host::notification_options), OPT_DOWN | OPT_FLAPPING | OPT_DOWNTIME},
		{"define host {\n}", host(&xodtemplate_host::flap_detection_options), OPT_ALL},
		{"define host {\nflap_detection_options o\n}", host(&xodtemplate_host::flap_detection_options), OPT_UP},
		{"define host {\nstalking_options up,down,unreachable\n}", host(&xodtemplate_host::stalking_options),
		 OPT_UP | OPT_DOWN | OPT_UNREACHABLE},
		{"define service {\nflap_detection_options c\n}", svc(&xodtemplate_service::flap_detection_options),
		 OPT_CRITICAL},
		{"define service {\nnotification_options w,u,c,r,f,s\n}",
		 svc(&xodtemplate_service::notification_options),
		 OPT_WARNING | OPT_UNKNOWN | OPT_CRITICAL | OPT_RECOVERY | OPT_FLAPPING | OPT_DOWNTIME},
		{"define contact {\nservice_notification_options w,c,u,r,f,s\n}",
		 [] { return xodtemplate_contact_list->service_notification_options; },
		 OPT_WARNING | OPT_CRITICAL | OPT_UNKNOWN | OPT_RECOVERY | OPT_FLAPPING | OPT_DOWNTIME},
		{"define contact {\nhost_notification_options d,unreachable,r\n}",
		 [] { return xodtemplate_contact_list->host_notification_options; },
		 OPT_DOWN | OPT_UNREACHABLE | OPT_RECOVERY},
		{"define servicedependency {\nexecution_failure_criteria o,p\n}",
		 [] { return xodtemplate_servicedependency_list->execution_failure_options; }, OPT_OK | OPT_PENDING},
		{"define hostdependency {\nnotification_failure_options d,u,pending\n}",
		 [] { return xodtemplate_hostdependency_list->notification_failure_options; },
		 OPT_DOWN | OPT_UNREACHABLE | OPT_PENDING},
		{"define serviceescalation {\nescalation_options w,u,c,r\n}",
		 [] { return xodtemplate_serviceescalation_list->escalation_options; },
		 OPT_WARNING | OPT_UNKNOWN | OPT_CRITICAL | OPT_RECOVERY},
		{"define hostescalation {\nescalation_options down,u,recovery\n}",
		 [] { return xodtemplate_hostescalation_list->escalation_options; },
		 OPT_DOWN | OPT_UNREACHABLE | OPT_RECOVERY},
	};
	for (const OptionCase &c : cases) {
		xodtemplate_reset_reader();
		// The getter needs a record at the list head, so a failed read must end the test here.
		ASSERT_EQ(read_text(named(c.text)), OK) << c.text << "\n" << out;
		EXPECT_EQ(c.field(), c.expected) << c.text;
	}
}

// The value and the "have" flag of a failure option are set separately, and n treats them
// differently by kind and by directive.
TEST_F(XodReader, DependencyFlagsAndNone) {
	ASSERT_EQ(read_text("define hostdependency {\nnotification_failure_options n\n"
			    "execution_failure_options n\n}\n"
			    "define servicedependency {\nexecution_failure_options n\n"
			    "notification_failure_options n,w\n}\n"),
		  OK);
	auto *hd = xodtemplate_hostdependency_list;
	// For a host dependency, n in the notification options leaves the flag clear, as if the
	// directive had never been written.
	EXPECT_FALSE(hd->have_notification_failure_options);
	// The execution options of the same record do set their flag for n, together with the value
	// OPT_NOTHING.
	EXPECT_TRUE(hd->have_execution_failure_options);
	EXPECT_EQ(hd->execution_failure_options, OPT_NOTHING);
	auto *sd = xodtemplate_servicedependency_list;
	// In a service dependency both directives leave the flag clear when n appears.
	EXPECT_FALSE(sd->have_execution_failure_options);
	EXPECT_FALSE(sd->have_notification_failure_options);
	// With "n,w" the n empties the set and w is then added, so the value is OPT_WARNING although
	// the flag stays clear. Code that tests just the flag wouldn't see this value.
	EXPECT_EQ(sd->notification_failure_options, OPT_WARNING);
}

struct BadValueCase {
	const char *body;
	const char *messages;  // before the directive failure
};

// Messages must match to the letter, including how many there are. Host flap detection reports
// both x and y, while the service form stops at x. A token is quoted whole, so "ok" appears as
// 'ok'. An empty message means that the directive failure is all the output, as for contact
// addresses outside 1 to 6. The extinfo cases begin with the deprecation warning, which is printed
// before the value is looked at.
const BadValueCase bad_values[] = {
	{"define host {\nnotification_options d,x\n", "Error: Invalid notification option 'x' in host definition.\n"},
	{"define host {\nflap_detection_options o,x,y\n",
	 "Error: Invalid flap detection option 'x' in host definition.\n"
	 "Error: Invalid flap detection option 'y' in host definition.\n"},
	{"define host {\nstalking_options r\n", "Error: Invalid stalking option 'r' in host definition.\n"},
	{"define service {\nflap_detection_options o,x,y\n",
	 "Error: Invalid flap detection option 'x' in service definition.\n"},
	{"define service {\nnotification_options o\n",
	 "Error: Invalid notification option 'o' in service definition.\n"},
	{"define service {\nstalking_options r\n", "Error: Invalid stalking option 'r' in service definition.\n"},
	{"define contact {\nhost_notification_options o\n",
	 "Error: Invalid host notification option 'o' in contact definition.\n"},
	{"define contact {\nservice_notification_options ok,x\n",
	 "Error: Invalid service notification option 'ok' in contact definition.\n"},
	{"define servicedependency {\nexecution_failure_options d\n",
	 "Error: Invalid execution dependency option 'd' in servicedependency definition.\n"},
	{"define servicedependency {\nnotification_failure_criteria x\n",
	 "Error: Invalid notification dependency option 'x' in servicedependency "
	 "definition.\n"},
	{"define hostdependency {\nnotification_failure_options w\n",
	 "Error: Invalid notification dependency option 'w' in hostdependency definition.\n"},
	{"define hostdependency {\nexecution_failure_criteria c\n",
	 "Error: Invalid execution dependency option 'c' in hostdependency definition.\n"},
	{"define serviceescalation {\nescalation_options o\n",
	 "Error: Invalid escalation option 'o' in serviceescalation definition.\n"},
	{"define hostescalation {\nescalation_options f\n",
	 "Error: Invalid escalation option 'f' in hostescalation definition.\n"},
	{"define host {\ninitial_state x\n", "Error: Invalid initial state 'x' in host definition.\n"},
	{"define service {\ninitial_state UP\n", "Error: Invalid initial state 'UP' in service definition.\n"},
	{"define host {\n2d_coords 5\n", "Error: Invalid 2d_coords value '5' in host definition.\n"},
	{"define host {\n3d_coords 1,2\n", "Error: Invalid 3d_coords value '1,2' in host definition.\n"},
	{"define hostextinfo {\n2d_coords\n",
	 "WARNING: Extinfo objects are deprecated and will be removed in future versions\n"
	 "Error: Invalid 2d_coords value '' in extended host info definition.\n"},
	{"define hostextinfo {\n3d_coords 1\n",
	 "WARNING: Extinfo objects are deprecated and will be removed in future versions\n"
	 "Error: Invalid 3d_coords value '1' in extended host info definition.\n"},
	{"define contact {\naddress7 x\n", ""},
	{"define contact {\naddress0 x\n", ""},
	{"define contact {\naddress x\n", ""},
	{"define contact {\naddressbook x\n", ""},
};

TEST_F(XodReader, BadValuesFailTheDirective) {
	for (const BadValueCase &c : bad_values) {
		xodtemplate_reset_reader();
		// The path is kept because the reader repeats it in its message, and the expected text is
		// built from it.
		std::string file = write("objects.cfg", std::string(c.body) + "}\n");
		EXPECT_EQ(read_file(file), ERROR) << c.body;
		// Compares the whole output, so an extra message fails the case just as a missing one
		// does.
		EXPECT_EQ(out, std::string(c.messages) + "Error: Could not add object property in file '" + file +
				       "' on line 2.\n")
			<< c.body;
	}
}

// Differs from host_name in one capital letter, which is enough to make it an unknown directive.
TEST_F(XodReader, DirectiveNamesAreCaseSensitive) {
	EXPECT_EQ(read_text("define host {\nHost_name a\n}\n"), ERROR);
	// Looks at the first line alone, where the specific message precedes any general one. With no
	// output at() throws, so the test fails cleanly.
	EXPECT_EQ(lines().at(0), "Error: Invalid host object directive 'Host_name'.");
}

// address1 is valid for contacts, so this shows that names are looked up per kind and not in one
// common list.
TEST_F(XodReader, AContactAddressIsNotAHostDirective) {
	EXPECT_EQ(read_text("define host {\naddress1 x\n}\n"), ERROR);
	EXPECT_EQ(lines().at(0), "Error: Invalid host object directive 'address1'.");
}

}  // namespace
