// Template resolution: several templates, value, name and additive rules, blocked values,
// the important check command, loops, exceptions, custom variables and ids.
#include <set>

#include "xodtemplate_testing.h"

namespace {

// Looks a host up by walking the list from its head and returns the first match. Records without a
// host_name, such as plain templates, are skipped by the null check. The result is null when
// nothing matches, and most callers dereference it at once, so the name must exist in the
// configuration read before.
xodtemplate_host *host(const char *name) {
	for (auto *h = xodtemplate_host_list; h; h = h->next)
		if (h->host_name && !strcmp(h->host_name, name))
			return h;
	return nullptr;
}

// Matches on the description alone and ignores the host, so each test gives its services distinct
// descriptions. A description taken from a template would match as well.
xodtemplate_service *service(const char *description) {
	for (auto *s = xodtemplate_service_list; s; s = s->next)
		if (s->service_description && !strcmp(s->service_description, description))
			return s;
	return nullptr;
}

// The flag decides, not the value. For h1, template a sets notification_interval to 10 and raises
// the flag, so the 20 in b is passed over, while check_interval is still open and takes 3 from b.
// The flag of h2 is already up when a is looked at, so its own 5 stays.
TEST_F(XodReader, TheFirstTemplateThatSetsAFieldWins) {
	ASSERT_EQ(read_and_resolve("define host {\nname a\nregister 0\nnotification_interval 10\n}\n"
				   "define host {\nname b\nregister 0\nnotification_interval 20\n"
				   "check_interval 3\n}\n"
				   "define host {\nhost_name h1\nuse a,b\n}\n"
				   "define host {\nhost_name h2\nuse a,b\nnotification_interval 5\n}\n"),
		  OK)
		<< out;
	EXPECT_EQ(host("h1")->notification_interval, 10.0);
	EXPECT_EQ(host("h1")->check_interval, 3.0);
	EXPECT_TRUE(host("h1")->have_notification_interval && host("h1")->have_check_interval);
	EXPECT_EQ(host("h2")->notification_interval, 5.0);
	EXPECT_EQ(out, "");
}

// The record h names only mid, so whatever it gets from base must already be in mid when h copies
// from it. That holds for text fields and for custom variables alike.
TEST_F(XodReader, TemplatesOfTemplatesAreResolvedFirst) {
	ASSERT_EQ(read_and_resolve("define host {\nhost_name h\nuse mid\n}\n"
				   "define host {\nname mid\nuse base\nregister 0\n}\n"
				   "define host {\nname base\nregister 0\ncheck_command ping\n"
				   "alias Base\naddress 10.0.0.1\n_OWNER ops\n}\n"),
		  OK)
		<< out;
	xodtemplate_host *h = host("h");
	EXPECT_STREQ(h->check_command, "ping");
	EXPECT_STREQ(h->alias, "Base");
	EXPECT_STREQ(h->address, "10.0.0.1");
	ASSERT_NE(h->custom_variables, nullptr);
	// The name is stored without the leading underscore that marks a custom variable in the
	// configuration text.
	EXPECT_STREQ(h->custom_variables->variable_name, "OWNER");
	EXPECT_EQ(h->has_been_resolved, 1u);
}

// Shows the three outcomes of the additive rule. "+ops" is joined behind the template's "admins",
// "p2" has no plus and stays as written, and "+web" meets a template that never set hostgroups, so
// nothing is joined and the mark waits for the cleaning pass.
TEST_F(XodReader, AdditiveValuesJoinTheTemplatesValue) {
	ASSERT_EQ(read_and_resolve("define host {\nname t\nregister 0\ncontact_groups admins\n"
				   "parents p1\n}\n"
				   "define host {\nhost_name h\nuse t\ncontact_groups +ops\n"
				   "parents p2\nhostgroups +web\n}\n"),
		  OK)
		<< out;
	EXPECT_STREQ(host("h")->contact_groups, "admins,ops");
	EXPECT_STREQ(host("h")->parents, "p2");
	EXPECT_STREQ(host("h")->host_groups, "web");  // '+' removed after resolution
}

// The word null leaves the pointer empty but raises the flag. The host takes that raised flag from
// quiet, and when loud is looked at next, the flag keeps "boss" and "Loud" out. Testing the
// pointer alone would let them in.
TEST_F(XodReader, NullInAnEarlierTemplateBlocksLaterOnes) {
	ASSERT_EQ(read_and_resolve("define host {\nname quiet\nregister 0\ncontacts null\n"
				   "display_name null\n}\n"
				   "define host {\nname loud\nregister 0\ncontacts boss\n"
				   "display_name Loud\n}\n"
				   "define host {\nhost_name h\nuse quiet,loud\n}\n"),
		  OK);
	EXPECT_EQ(host("h")->contacts, nullptr);
	EXPECT_TRUE(host("h")->have_contacts);
	EXPECT_EQ(host("h")->display_name, nullptr);
	EXPECT_TRUE(host("h")->have_display_name);
}

// Numeric fields hold defaults from the start, so a value cannot show whether the user set it.
// Inheritance therefore copies over the default whenever the record's flag is down and the
// template's flag is up.
TEST_F(XodReader, ATemplateValueReplacesADefault) {
	ASSERT_EQ(read_and_resolve("define host {\nname t\nregister 0\ncheck_interval 2\n"
				   "flap_detection_options d\n2d_coords 4,5\n}\n"
				   "define host {\nhost_name h\nuse t\n}\n"
				   "define host {\nhost_name other\nuse t\nmax_check_attempts 3\n}\n"),
		  OK);
	EXPECT_EQ(host("h")->check_interval, 2.0);
	EXPECT_EQ(host("h")->flap_detection_options, OPT_DOWN);
	// Both coordinates belong to one directive with one flag and are copied as a block of two
	// ints, so y has to follow x directly in the record.
	EXPECT_EQ(host("h")->x_2d, 4);
	EXPECT_EQ(host("h")->y_2d, 5);
	EXPECT_EQ(host("h")->max_check_attempts, -2);  // nobody set it
	EXPECT_EQ(host("other")->max_check_attempts, 3);
}

// The exclamation mark is stored as a flag beside the command, not in its text. When a template
// carries that flag, the record's own command and its flag are cleared first, and then the
// ordinary value rule copies the template's command.
TEST_F(XodReader, AnImportantCheckCommandOverridesTheRecordsOwn) {
	ASSERT_EQ(read_and_resolve("define service {\nname imp\nregister 0\ncheck_command !check_a\n}\n"
				   "define service {\nname mid\nregister 0\nuse imp\n}\n"
				   "define service {\nservice_description direct\nuse imp\n"
				   "check_command check_b\n}\n"
				   "define service {\nservice_description indirect\nuse mid\n"
				   "check_command check_c\n}\n"
				   "define service {\nservice_description plain\nuse imp\n}\n"),
		  OK);
	EXPECT_STREQ(service("direct")->check_command, "check_a");
	// The important mark itself is not inherited, so it reaches one level down and no further. The
	// template mid receives check_a as an ordinary command, which is why the service that uses mid
	// keeps its own check_c.
	EXPECT_FALSE(service("direct")->have_important_check_command);
	EXPECT_STREQ(service("indirect")->check_command, "check_c");
	EXPECT_STREQ(service("plain")->check_command, "check_a");
}

// A null command raises have_check_command with no text behind it. Against an ordinary template
// that flag blocks the copy. Against an important one the flag is lowered before the copy, so the
// block is lifted.
TEST_F(XodReader, ANullCheckCommandBlocksThePlainTemplateOnly) {
	ASSERT_EQ(read_and_resolve("define service {\nname plain\nregister 0\ncheck_command check_t\n}\n"
				   "define service {\nname imp\nregister 0\ncheck_command !check_i\n}\n"
				   "define service {\nservice_description blocked\nuse plain\n"
				   "check_command null\n}\n"
				   "define service {\nservice_description overridden\nuse imp\n"
				   "check_command null\n}\n"),
		  OK)
		<< out;
	EXPECT_EQ(service("blocked")->check_command, nullptr);
	EXPECT_TRUE(service("blocked")->have_check_command);
	// The important command replaces the record's own, whatever it said.
	EXPECT_STREQ(service("overridden")->check_command, "check_i");
}

// This is the reverse of the usual order. The service first takes "one" from i1, then i2 is
// important too, so "one" is cleared and "two" is copied. Templates are applied in the order they
// are named, so the last important one stays.
TEST_F(XodReader, TheLastImportantTemplateWins) {
	ASSERT_EQ(read_and_resolve("define service {\nname i1\nregister 0\ncheck_command !one\n}\n"
				   "define service {\nname i2\nregister 0\ncheck_command !two\n}\n"
				   "define service {\nservice_description s\nuse i1,i2\n}\n"),
		  OK);
	EXPECT_STREQ(service("s")->check_command, "two");
}

// Each record is marked resolved before its templates are followed, so meeting it again does not
// descend a second time. The loop ends without a message, and both records still gain the field
// the other one set.
TEST_F(XodReader, TemplatesThatUseEachOtherResolveQuietly) {
	ASSERT_EQ(read_and_resolve("define host {\nname a\nuse b\nregister 0\nnotes from_a\n}\n"
				   "define host {\nname b\nuse a\nregister 0\nicon_image from_b\n}\n"),
		  OK);
	EXPECT_EQ(out, "");
	// Lists run newest first: b is resolved first, meets a (which then takes b as it is).
	xodtemplate_host *rb = xodtemplate_host_list;
	xodtemplate_host *ra = rb->next;
	EXPECT_STREQ(rb->notes, "from_a");
	EXPECT_STREQ(ra->icon_image, "from_b");
}

// Names are cut at the comma and not trimmed, so the blank in "a, b" becomes part of the second
// name and the lookup fails, as the quoted ' b' in the message shows. The line reported is the one
// where the using record starts, here 5, not the line of its "use".
TEST_F(XodReader, AMissingTemplateFailsTheRecord) {
	std::string file = write("objects.cfg", "define host {\nname a\nregister 0\n}\n"
						"define host {\nhost_name h\nuse a, b\n}\n");
	// Reading succeeds because template names are looked up during resolution, after all
	// definitions are known. A template may therefore be defined below the record that uses it.
	ASSERT_EQ(read_file(file), OK);
	EXPECT_EQ(resolve(), ERROR);
	EXPECT_EQ(out, "Error: Template ' b' specified in host definition could not be found (config "
		       "file '" +
			       file + "', starting on line 5)\n");
}

// In "a,,b" the second search starts on the second comma and yields an empty name, which no
// template has, so resolution fails before b is tried. In "a," the position after the comma is
// already the end of the text, so no further name is taken.
TEST_F(XodReader, UseNamesSplitAtEveryComma) {
	const std::pair<const char *, const char *> cases[] = {
		{"a,", ""},  // no name after a final comma
		{"", ""},    // nothing to use
		{"a,,b", "Error: Template '' specified in command definition could not be found"},
	};
	for (auto [use, message] : cases) {
		// Each case defines the same names again, so the records of the case before have to go
		// first.
		xodtemplate_reset_reader();
		ASSERT_EQ(read_text(std::string("define command {\nname a\n}\ndefine command {\n"
						"command_name c\nuse ") +
				    use + "\n}\n"),
			  OK);
		// An empty message stands for a case that must succeed.
		EXPECT_EQ(resolve(), *message ? ERROR : OK) << use;
		// The comparison stops at the length of the message because the rest of the error names
		// the configuration file and line.
		EXPECT_EQ(out.substr(0, strlen(message)), message) << use;
	}
}

// Pairs the keyword of a definition with the wording used in errors, which differs for
// dependencies, escalations and extended info. A new kind needs a row here as well as a place in
// resolution_order.
TEST_F(XodReader, EveryKindNamesItsMissingTemplate) {
	const std::pair<const char *, const char *> kinds[] = {
		{"timeperiod", "timeperiod"},
		{"command", "command"},
		{"contactgroup", "contactgroup"},
		{"hostgroup", "hostgroup"},
		{"servicegroup", "servicegroup"},
		{"servicedependency", "service dependency"},
		{"serviceescalation", "service escalation"},
		{"contact", "contact"},
		{"host", "host"},
		{"service", "service"},
		{"hostdependency", "host dependency"},
		{"hostescalation", "host escalation"},
		{"hostextinfo", "extended host info"},
		{"serviceextinfo", "extended service info"},
	};
	for (auto [keyword, words] : kinds) {
		xodtemplate_reset_reader();
		std::string file =
			write("objects.cfg", std::string("define ") + keyword + " {\nname n\nuse nowhere\n}\n");
		ASSERT_EQ(read_file(file), OK) << keyword;
		EXPECT_EQ(resolve(), ERROR) << keyword;
		EXPECT_EQ(out, std::string("Error: Template 'nowhere' specified in ") + words +
				       " definition could not be found (config file '" + file +
				       "', starting on line 1)\n");
	}
}

// Commands come before hosts in resolution_order, so the failing command stops the run before any
// host is touched. The host h stays unresolved although its own template exists.
TEST_F(XodReader, TheFirstFailureEndsResolution) {
	ASSERT_EQ(read_text("define command {\ncommand_name c\nuse missing\n}\n"
			    "define host {\nname t\nregister 0\nnotes n\n}\n"
			    "define host {\nhost_name h\nuse t\n}\n"),
		  OK);
	EXPECT_EQ(resolve(), ERROR);
	EXPECT_EQ(host("h")->notes, nullptr);
	EXPECT_EQ(host("h")->has_been_resolved, 0u);
}

// Days are inherited one by one, exceptions by their dates. Two exceptions count as the same when
// type, dates and skip interval agree, whatever their hours, so the period's own July 4 hours
// stand against those of the template.
TEST_F(XodReader, TimeperiodsTakeDaysAndNewExceptions) {
	ASSERT_EQ(read_and_resolve("define timeperiod {\nname base\nregister 0\nalias Base\n"
				   "monday 09:00-17:00\ntuesday 09:00-12:00\njuly 4 00:00-24:00\n"
				   "december 25 00:00-24:00\ndecember 25 00:00-24:00\n"
				   "exclude holidays\n}\n"
				   "define timeperiod {\ntimeperiod_name p\nuse base\n"
				   "tuesday 10:00-11:00\njuly 4 08:00-12:00\n}\n"),
		  OK)
		<< out;
	auto *p = xodtemplate_find_real_timeperiod("p");
	ASSERT_NE(p, nullptr);
	EXPECT_STREQ(p->alias, "Base");
	// No period called holidays is defined here. Resolution copies the text of the exclusion and
	// does not look the name up.
	EXPECT_STREQ(p->exclusions, "holidays");
	// Days are indexed from Sunday as 0, so Monday is 1 and Tuesday is 2.
	EXPECT_STREQ(p->timeranges[1], "09:00-17:00");
	EXPECT_STREQ(p->timeranges[2], "10:00-11:00");
	int july = 0, december = 0;
	for (auto *e = p->exceptions[DATERANGE_MONTH_DATE]; e; e = e->next) {
		// Months count from 0, so July is 6 and December is 11.
		if (e->smon == 6) {
			july++;
			EXPECT_STREQ(e->timeranges, "08:00-12:00");
		}
		december += e->smon == 11;
	}
	EXPECT_EQ(july, 1);
	// The template lists December 25 twice, but each exception is compared with the period's
	// current list, which by then holds the first copy.
	EXPECT_EQ(december, 1);
}

// Inheritance compares variable names exactly. "_owner" still hides the template's "_OWNER"
// because names are in upper case once read, so both are OWNER by the time they are compared.
TEST_F(XodReader, CustomVariablesKeepTheRecordsOwn) {
	ASSERT_EQ(read_and_resolve("define service {\nname t\nregister 0\n_OWNER tmpl\n_TEAM web\n}\n"
				   "define service {\nservice_description s\nuse t\n_owner mine\n}\n"),
		  OK);
	int owners = 0;
	bool team = false;
	// Inherited variables are put in front of the record's own ones, so the loop searches the
	// whole list and does not rely on positions.
	for (auto *v = service("s")->custom_variables; v; v = v->next) {
		if (!strcmp(v->variable_name, "OWNER")) {
			owners++;
			EXPECT_STREQ(v->variable_value, "mine");
		}
		team |= !strcmp(v->variable_name, "TEAM");
	}
	EXPECT_EQ(owners, 1);
	EXPECT_TRUE(team);
}

// Every address has its own flag, found at the same offset as its slot. The contact's address2
// therefore blocks the second slot only, and address1 still comes from the template.
TEST_F(XodReader, ContactAddressesAreInheritedOneByOne) {
	ASSERT_EQ(read_and_resolve("define contact {\nname t\nregister 0\naddress1 one\naddress2 two\n"
				   "host_notification_commands notify\nemail a@b\n}\n"
				   "define contact {\ncontact_name c\nuse t\naddress2 own\n"
				   "host_notification_commands +page\n}\n"),
		  OK);
	auto *c = xodtemplate_find_real_contact("c");
	EXPECT_STREQ(c->address[0], "one");
	EXPECT_STREQ(c->address[1], "own");
	EXPECT_EQ(c->address[2], nullptr);
	EXPECT_STREQ(c->email, "a@b");
	EXPECT_STREQ(c->host_notification_commands, "notify,page");
}

TEST_F(XodReader, GroupsAndDependenciesUseTheAdditiveRule) {
	ASSERT_EQ(read_and_resolve("define hostgroup {\nname t\nregister 0\nmembers a,b\nnotes n\n}\n"
				   "define hostgroup {\nhostgroup_name g\nuse t\nmembers +c\n}\n"
				   "define hostdependency {\nname d\nregister 0\nhost_name m\n"
				   "notification_failure_options d\n}\n"
				   "define hostdependency {\nuse d\ndependent_host_name +x\n}\n"),
		  OK);
	auto *g = xodtemplate_find_real_hostgroup("g");
	EXPECT_STREQ(g->members, "a,b,c");
	EXPECT_STREQ(g->notes, "n");
	// Dependencies have no name of their own to search by. The list runs newest first, so its head
	// is the one defined last, which is the one using d.
	auto *dep = xodtemplate_hostdependency_list;
	EXPECT_STREQ(dep->host_name, "m");
	EXPECT_STREQ(dep->dependent_host_name, "x");
	EXPECT_EQ(dep->notification_failure_options, OPT_DOWN);
}

// Covers kinds whose records are reached through the list head, so in each pair the template is
// defined first and the record under test last.
TEST_F(XodReader, FlaggedFieldsOfOtherKindsFollowTheValueRule) {
	ASSERT_EQ(read_and_resolve("define service {\nname t\nregister 0\nservice_description PING\n"
				   "host_name +web\n}\n"
				   "define service {\nuse t\nhost_name db\n}\n"
				   "define hostextinfo {\nname x\n3d_coords 1,2,3\nnotes n\n}\n"
				   "define hostextinfo {\nuse x\nhost_name h\n}\n"
				   "define serviceescalation {\nname e\nregister 0\nfirst_notification 4\n"
				   "escalation_options r\n}\n"
				   "define serviceescalation {\nuse e\nlast_notification 9\n}\n"
				   "define servicedependency {\nname d\nregister 0\ninherits_parent 1\n"
				   "execution_failure_options c\n}\n"
				   "define servicedependency {\nuse d\n}\n"),
		  OK)
		<< out;
	auto *s = xodtemplate_service_list;
	EXPECT_STREQ(s->service_description, "PING");
	EXPECT_STREQ(s->host_name, "db");  // its own value without '+' stays
	auto *x = xodtemplate_hostextinfo_list;
	// The last of the three coordinates shows that the whole block of three doubles was copied
	// under its single flag.
	EXPECT_EQ(x->z_3d, 3.0);
	EXPECT_TRUE(x->have_3d_coords);
	EXPECT_STREQ(x->notes, "n");
	auto *e = xodtemplate_serviceescalation_list;
	EXPECT_EQ(e->first_notification, 4);
	EXPECT_EQ(e->last_notification, 9);
	EXPECT_EQ(e->escalation_options, OPT_RECOVERY);
	auto *d = xodtemplate_servicedependency_list;
	EXPECT_EQ(d->inherits_parent, 1);
	EXPECT_EQ(d->execution_failure_options, OPT_CRITICAL);
	EXPECT_TRUE(d->have_execution_failure_options);
	// The two failure option fields have separate flags. The template set only the execution
	// options, so the other flag must stay down.
	EXPECT_FALSE(d->have_notification_failure_options);
}

// Cleaning skips fields whose directive carries O_KEEP_PLUS. The contact fields of escalations
// keep their mark, while host and hostgroup names in the same records lose theirs.
TEST_F(XodReader, EscalationContactsKeepTheirPlusForLater) {
	ASSERT_EQ(read_and_resolve("define serviceescalation {\nhost_name +h\ncontact_groups +oncall\n"
				   "contacts +me\n}\n"
				   "define hostescalation {\ncontact_groups +x\nhostgroup_name +g\n}\n"),
		  OK);
	EXPECT_STREQ(xodtemplate_serviceescalation_list->contact_groups, "+oncall");
	EXPECT_STREQ(xodtemplate_serviceescalation_list->contacts, "+me");
	EXPECT_STREQ(xodtemplate_serviceescalation_list->host_name, "h");
	EXPECT_STREQ(xodtemplate_hostescalation_list->contact_groups, "+x");
	EXPECT_STREQ(xodtemplate_hostescalation_list->hostgroup_name, "g");
}

// Checks the rule directly, without records. A plus joins even when the record's flag is already
// up, an empty value with its flag up stays empty, and a template that is set but holds no text
// leaves "+c" with its mark.
TEST_F(XodReader, InheritedStringRule) {
	struct Case {
		char have_template;
		const char *template_value;
		char have_this;
		const char *this_value;
		const char *expected;
	} cases[] = {
		{1, "a,b", 0, "+c", "a,b,c"},    {1, "a,b", 1, "+c", "a,b,c"},    {1, "a,b", 1, "own", "own"},
		{1, "a,b", 0, nullptr, "a,b"},   {1, "a,b", 1, nullptr, nullptr}, {1, nullptr, 0, "+c", "+c"},
		{0, "a,b", 0, nullptr, nullptr},
	};
	for (const Case &c : cases) {
		// The call writes through both pointers, so it works on local copies and the table stays
		// as it was.
		char have = c.have_this;
		char *value = c.this_value ? xodtemplate_strdup(c.this_value) : nullptr;
		xodtemplate_get_inherited_string(c.have_template, c.template_value, &have, &value);
		if (c.expected)
			EXPECT_STREQ(value, c.expected);
		else
			EXPECT_EQ(value, nullptr);
		// A set template raises the flag in every case, even when no text was taken. An unset one
		// returns early and leaves the flag alone.
		EXPECT_EQ(have, c.have_template ? 1 : c.have_this);
	}
	char *plus = xodtemplate_strdup("+x");
	xodtemplate_clean_additive_string(&plus);
	EXPECT_STREQ(plus, "x");
	// Only a leading plus is a mark, so the one at the end of "x+" is ordinary text.
	char *plain = xodtemplate_strdup("x+");
	xodtemplate_clean_additive_string(&plain);
	EXPECT_STREQ(plain, "x+");
}

// Ids are given out where a name is read, so "first" gets 0 and "shared" gets 1. The hosts n1 and
// n2 get their name by inheritance and are not in the object tree, so after resolution they take 2
// and 3 from the same counter, which ends at 4.
TEST_F(XodReader, RecordsNamedThroughATemplateGetTheirOwnIds) {
	ASSERT_EQ(read_and_resolve("define host {\nhost_name first\n}\n"
				   "define host {\nname named\nhost_name shared\nregister 0\n}\n"
				   "define host {\nname n1\nuse named\n}\n"
				   "define host {\nname n2\nuse named\n}\n"
				   "define contact {\nname ct\ncontact_name c0\nregister 0\n}\n"
				   "define contact {\nname c1\nuse ct\n}\n"),
		  OK)
		<< out;
	std::set<unsigned> ids;
	for (auto *h : all(xodtemplate_host_list)) {
		ASSERT_NE(h->host_name, nullptr);
		ids.insert(h->id);
	}
	EXPECT_EQ(ids.size(), 4u);
	EXPECT_EQ(xodcount.hosts, 4u);
	auto contacts = all(xodtemplate_contact_list);
	EXPECT_NE(contacts[0]->id, contacts[1]->id);
	EXPECT_EQ(xodcount.contacts, 2u);
	// The record in the tree keeps the id of its naming line.
	EXPECT_EQ(xodtemplate_find_real_host("first")->id, 0u);
	EXPECT_EQ(xodtemplate_find_real_host("shared")->id, 1u);
}

}  // namespace
