// object_cache.cc: the object cache writer (see object_cache.h).
#include <sentrel/object_cache.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include <sentrel/configuration.h>
#include <sentrel/logging.h>

namespace {

// Turns the object model held in memory into a text file of "define" blocks that the configuration
// reader can load again. fcache_objects opens a temporary file and calls write_cache, which walks
// the global object arrays kind by kind and passes each object to its fcache_ writer; those
// writers build their blocks from the shared line helpers and write_list. The helpers return no
// status, so a failed write is remembered by the stream and looked up once at the end, before the
// file takes its final name. The arrays, their counts and use_large_installation_tweaks are
// globals, so the model has to stay unchanged while a write runs.
const char *const month_names[] = {"january", "february", "march",     "april",   "may",      "june",
				   "july",    "august",   "september", "october", "november", "december"};
const char *const weekday_names[] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};

// Months count from 0, so 11 gives "december". A value outside 0 to 11 gives an empty string,
// which keeps the index inside the table and gives printf a valid pointer.
const char *month_name(int mon) { return mon >= 0 && mon < 12 ? month_names[mon] : ""; }
// Days count from 0 for sunday, with the same empty string outside 0 to 6.
const char *weekday_name(int wday) { return wday >= 0 && wday < 7 ? weekday_names[wday] : ""; }

// A null value means there is no line to write. A string that is empty but not null still produces
// the name with nothing after it.
void optional(FILE *fp, const char *name, const char *value) {
	if (value)
		fprintf(fp, "\t%s\t%s\n", name, value);
}

// The reader builds most lists by prepending what it reads, so they run newest first; such
// a list is written oldest first, in the order it was defined, so that the cache reads back
// to the same list. Lists the model keeps sorted are written as they are.
enum class list_order { as_kept, oldest_first };

// One list, each entry followed by ',' but the last by a line feed; an empty list writes
// nothing.
template <class Member, class Entry>
void write_list(FILE *fp, const char *prefix, const Member *list, list_order order, Entry entry) {
	if (!list)
		return;
	// The list is linked one way, so its pointers are collected first; this allows reversing
	// without touching the model's own links and tells the loop which entry is last.
	std::vector<const Member *> members;
	for (const Member *m = list; m; m = m->next)
		members.push_back(m);
	// If x and then y were prepended, the list runs y, x; reversing the pointers writes "x,y", and
	// prepending on the next read gives y, x again.
	if (order == list_order::oldest_first)
		std::reverse(members.begin(), members.end());
	fputs(prefix, fp);
	for (size_t i = 0; i < members.size(); i++) {
		entry(members[i]);
		// With three entries, i = 0 and 1 are followed by a comma and i = 2 by the line feed.
		fputc(i + 1 < members.size() ? ',' : '\n', fp);
	}
}

// Fixes the order to oldest first, so lists that are kept sorted have to call write_list
// themselves. The name function must return a string that is not null, since fputs takes it as it
// is.
template <class Member, class Name> void name_list(FILE *fp, const char *prefix, const Member *list, Name name) {
	write_list(fp, prefix, list, list_order::oldest_first, [&](const Member *m) { fputs(name(m), fp); });
}

// The comma inside a pair is the same as the one between entries, so two members come out as
// "web1,HTTP,web2,HTTP" and have to be read back two at a time.
void service_member_list(FILE *fp, const char *prefix, const servicesmember *list, list_order order) {
	write_list(fp, prefix, list, order,
		   [fp](const servicesmember *m) { fprintf(fp, "%s,%s", m->host_name, m->service_description); });
}

// Group members are kept sorted, unless the large-installation setting has them prepended.
list_order group_member_order() {
	// Members defined as p2,h,p1 are kept sorted as h,p1,p2 and written that way. With the setting
	// on, the list holds p1,h,p2 and is reversed to p2,h,p1, so the wrong choice here would change
	// the order on a reload.
	return use_large_installation_tweaks ? list_order::oldest_first : list_order::as_kept;
}

// The order is left to the caller because fcache_timeperiod writes weekday ranges as kept but the
// ranges of an exception oldest first.
void timeranges(FILE *fp, const char *prefix, const timerange *tr, list_order order) {
	write_list(fp, prefix, tr, order, [fp](const timerange *r) { fputs(timerange2str(r), fp); });
}

// Compares every start and end field whatever the range type, so a field the type does not print
// must still match on both sides, or an end part is written. The skip interval plays no part in
// it.
bool same_start_and_end(const daterange *d) {
	return d->syear == d->eyear && d->smon == d->emon && d->smday == d->emday && d->swday == d->ewday &&
	       d->swday_offset == d->ewday_offset;
}

// Writes the line's leading tab and the date part, but no line feed: timeranges must follow to add
// a tab, the times and the end of the line, as in "2024-12-24 / 3" and then "08:00-12:00".
void daterange_form(FILE *fp, const daterange *d) {
	bool has_end = !same_start_and_end(d);
	switch (d->type) {
	case DATERANGE_CALENDAR_DATE:
		// The month is stored from 0 and printed from 1, so 11 becomes 12; the day is printed as
		// stored.
		fprintf(fp, "\t%d-%02d-%02d", d->syear, d->smon + 1, d->smday);
		if (has_end)
			fprintf(fp, " - %d-%02d-%02d", d->eyear, d->emon + 1, d->emday);
		// For a calendar date the skip counts even without an end, unlike the other types, which
		// use the shared test after the switch.
		if (d->skip_interval > 1)
			fprintf(fp, " / %d", d->skip_interval);
		// Leaving the function here keeps the shared test below from adding the skip a second time
		// when there is also an end.
		return;
	case DATERANGE_MONTH_DATE:
		fprintf(fp, "\t%s %d", month_name(d->smon), d->smday);
		if (has_end)
			fprintf(fp, " - %s %d", month_name(d->emon), d->emday);
		break;
	case DATERANGE_MONTH_DAY:
		// Day numbers may be negative, so a range from 1 to -1 is written "day 1 - -1".
		fprintf(fp, "\tday %d", d->smday);
		if (has_end)
			fprintf(fp, " - %d", d->emday);
		break;
	case DATERANGE_MONTH_WEEK_DAY:
		// Weekday 1, offset 1 and month 8 give "monday 1 september"; an offset of -1 is printed
		// with its sign.
		fprintf(fp, "\t%s %d %s", weekday_name(d->swday), d->swday_offset, month_name(d->smon));
		if (has_end)
			fprintf(fp, " - %s %d %s", weekday_name(d->ewday), d->ewday_offset, month_name(d->emon));
		break;
	case DATERANGE_WEEK_DAY:
		fprintf(fp, "\t%s %d", weekday_name(d->swday), d->swday_offset);
		if (has_end)
			fprintf(fp, " - %s %d", weekday_name(d->ewday), d->ewday_offset);
		break;
	}
	// Without an end the skip is dropped: july 4 with skip 3 is written as "july 4". Skips of 0
	// and 1 are not written in either case.
	if (has_end && d->skip_interval > 1)
		fprintf(fp, " / %d", d->skip_interval);
}

// The letters carry their own line feed because the initial_state format in
// check_and_notification_lines has none. Values other than 1 and 2 give "o".
const char *host_initial_state(int state) { return state == 1 ? "d\n" : state == 2 ? "u\n" : "o\n"; }

// Here "u" belongs to 3 and 2 is "c", whereas a host uses "u" for 2, so the two functions cannot
// be swapped.
const char *service_initial_state(int state) {
	return state == 1 ? "w\n" : state == 2 ? "c\n" : state == 3 ? "u\n" : "o\n";
}

// A host's hourly value has grown by each of its services' when they were linked to it; the
// cache holds the host's own, or every read of the cache would add the services again.
unsigned int own_hourly_value(const host *h) {
	// A host value of 17 with services worth 7 gives 10. If that service is later raised to 40, 17
	// is not above 40 and the result is 0 instead of a huge unsigned number.
	unsigned int services = host_services_value(const_cast<host *>(h));
	// A service's value changed after it was linked must not wrap the host's own around.
	return h->hourly_value > services ? h->hourly_value - services : 0;
}
// Nothing is added to a service's value, so it is written unchanged. The overload lets the shared
// template below make the same call for both types.
unsigned int own_hourly_value(const service *s) { return s->hourly_value; }

// The lines hosts and services share, from the check period to the first notification delay.
template <class Object>
void check_and_notification_lines(FILE *fp, const Object *o, const struct flag_map *map, const char *initial_state) {
	optional(fp, "check_period", o->check_period);
	optional(fp, "check_command", o->check_command);
	optional(fp, "event_handler", o->event_handler);
	fcache_contactlist(fp, "\tcontacts\t", o->contacts);
	fcache_contactgrouplist(fp, "\tcontact_groups\t", o->contact_groups);
	optional(fp, "notification_period", o->notification_period);
	// The format has no line feed because initial_state must already end with one.
	fprintf(fp, "\tinitial_state\t%s", initial_state);
	fprintf(fp, "\thourly_value\t%u\n", own_hourly_value(o));
	// %f prints six decimals, so 5 is written as "5.000000" and any finer fraction is rounded
	// away.
	fprintf(fp, "\tcheck_interval\t%f\n", o->check_interval);
	fprintf(fp, "\tretry_interval\t%f\n", o->retry_interval);
	fprintf(fp, "\tmax_check_attempts\t%d\n", o->max_attempts);
	// Decided at compile time, so the version for hosts does not contain this access and the host
	// type needs no is_volatile member.
	if constexpr (std::is_same_v<Object, service>)
		fprintf(fp, "\tis_volatile\t%d\n", o->is_volatile);
	fprintf(fp, "\tactive_checks_enabled\t%d\n", o->checks_enabled);
	fprintf(fp, "\tpassive_checks_enabled\t%d\n", o->accept_passive_checks);
	fprintf(fp, "\tobsess\t%d\n", o->obsess);
	fprintf(fp, "\tevent_handler_enabled\t%d\n", o->event_handler_enabled);
	fprintf(fp, "\tlow_flap_threshold\t%f\n", o->low_flap_threshold);
	fprintf(fp, "\thigh_flap_threshold\t%f\n", o->high_flap_threshold);
	fprintf(fp, "\tflap_detection_enabled\t%d\n", o->flap_detection_enabled);
	fprintf(fp, "\tflap_detection_options\t%s\n", opts2str(o->flap_detection_options, map, 'o'));
	fprintf(fp, "\tfreshness_threshold\t%d\n", o->freshness_threshold);
	fprintf(fp, "\tcheck_freshness\t%d\n", o->check_freshness);
	fprintf(fp, "\tnotification_options\t%s\n", opts2str(o->notification_options, map, 'r'));
	fprintf(fp, "\tnotifications_enabled\t%d\n", o->notifications_enabled);
	fprintf(fp, "\tnotification_interval\t%f\n", o->notification_interval);
	fprintf(fp, "\tfirst_notification_delay\t%f\n", o->first_notification_delay);
	fprintf(fp, "\tstalking_options\t%s\n", opts2str(o->stalking_options, map, 'o'));
	fprintf(fp, "\tprocess_perf_data\t%d\n", o->process_performance_data);
}

// Works for any type with these three members; here hosts, services, host groups and service
// groups use it.
template <class Object> void notes_lines(FILE *fp, const Object *o) {
	optional(fp, "notes", o->notes);
	optional(fp, "notes_url", o->notes_url);
	optional(fp, "action_url", o->action_url);
}

template <class Object> void retain_lines(FILE *fp, const Object *o) {
	fprintf(fp, "\tretain_status_information\t%d\n", o->retain_status_information);
	fprintf(fp, "\tretain_nonstatus_information\t%d\n", o->retain_nonstatus_information);
}

// Each dependency object has one type and so writes one failure options line; a definition with
// both notification and execution criteria appears as two blocks. A type other than
// NOTIFICATION_DEPENDENCY is written as execution.
void dependency_tail(FILE *fp, const char *period, int inherits_parent, int dependency_type, int failure_options,
		     const struct flag_map *map) {
	optional(fp, "dependency_period", period);
	fprintf(fp, "\tinherits_parent\t%d\n", inherits_parent);
	fprintf(fp, "\t%s_failure_options\t%s\n",
		dependency_type == NOTIFICATION_DEPENDENCY ? "notification" : "execution",
		opts2str(failure_options, map, 'o'));
}

// Shared by host and service escalations. The caller writes the opening line and the names before
// it and the closing brace after it, and passes the flag map that fits its kind.
template <class Escalation> void escalation_tail(FILE *fp, const Escalation *e, const struct flag_map *map) {
	fprintf(fp, "\tfirst_notification\t%d\n", e->first_notification);
	fprintf(fp, "\tlast_notification\t%d\n", e->last_notification);
	fprintf(fp, "\tnotification_interval\t%f\n", e->notification_interval);
	optional(fp, "escalation_period", e->escalation_period);
	fprintf(fp, "\tescalation_options\t%s\n", opts2str(e->escalation_options, map, 'r'));
	fcache_contactlist(fp, "\tcontacts\t", e->contacts);
	fcache_contactgrouplist(fp, "\tcontact_groups\t", e->contact_groups);
}

// Object is deduced from both the array and the writer, so pairing an array with the writer of
// another type does not compile.
template <class Object>
void write_all(FILE *fp, Object **ary, unsigned int count, void (*writer)(FILE *, const Object *)) {
	// A null array writes nothing, whatever the count says.
	for (unsigned int i = 0; ary && i < count; i++)
		writer(fp, ary[i]);
}

void write_cache(FILE *fp) {
	time_t now = time(nullptr);
	char created[64] = "\n";  // ctime_r fails only for years it cannot print
	// The text from ctime_r ends in a line feed, so the "# Created" format below adds none.
	ctime_r(&now, created);
	fputs("########################################\n"
	      "#       ZURIZE OBJECT CACHE FILE\n"
	      "#\n"
	      "# THIS FILE IS AUTOMATICALLY GENERATED\n"
	      "# BY ZURIZE.  DO NOT MODIFY THIS FILE!\n"
	      "#\n",
	      fp);
	fprintf(fp, "# Created: %s", created);
	fputs("########################################\n\n", fp);

	// The order of these calls is the order of the kinds in the file. Each count must belong to
	// the array beside it, as it is the loop's sole limit.
	write_all(fp, timeperiod_ary, num_objects.timeperiods, fcache_timeperiod);
	write_all(fp, command_ary, num_objects.commands, fcache_command);
	write_all(fp, contactgroup_ary, num_objects.contactgroups, fcache_contactgroup);
	write_all(fp, hostgroup_ary, num_objects.hostgroups, fcache_hostgroup);
	write_all(fp, servicegroup_ary, num_objects.servicegroups, fcache_servicegroup);
	write_all(fp, contact_ary, num_objects.contacts, fcache_contact);
	write_all(fp, host_ary, num_objects.hosts, fcache_host);
	write_all(fp, service_ary, num_objects.services, fcache_service);
	write_all(fp, servicedependency_ary, num_objects.servicedependencies, fcache_servicedependency);
	write_all(fp, serviceescalation_ary, num_objects.serviceescalations, fcache_serviceescalation);
	write_all(fp, hostdependency_ary, num_objects.hostdependencies, fcache_hostdependency);
	write_all(fp, hostescalation_ary, num_objects.hostescalations, fcache_hostescalation);
}

// The mode a plain create would give, so the cache keeps the permissions the site expects.
mode_t created_file_mode() {
	// The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
	// of 022 the result is 0644.
	mode_t mask = umask(0);
	umask(mask);
	return 0666 & ~mask;
}

}  // namespace

extern "C" {

// The prefix holds the tabs and the directive name, so one function can write the same kind of
// list under "contacts" and under "members".
void fcache_contactlist(FILE *fp, const char *prefix, const contactsmember *list) {
	name_list(fp, prefix, list, [](const contactsmember *m) { return m->contact_name; });
}

void fcache_contactgrouplist(FILE *fp, const char *prefix, const contactgroupsmember *list) {
	name_list(fp, prefix, list, [](const contactgroupsmember *m) { return m->group_name; });
}

void fcache_hostlist(FILE *fp, const char *prefix, const hostsmember *list) {
	name_list(fp, prefix, list, [](const hostsmember *m) { return m->host_name; });
}

// Follows the list as it stands, without the reversal that name_list does. The underscore is put
// back because names are stored without it, and a null value is written as the word "null".
void fcache_customvars(FILE *fp, const customvariablesmember *cvlist) {
	for (; cvlist; cvlist = cvlist->next)
		fprintf(fp, "\t_%s\t%s\n", cvlist->variable_name,
			cvlist->variable_value ? cvlist->variable_value : "null");
}

void fcache_command(FILE *fp, const command *temp_command) {
	fprintf(fp, "define command {\n\tcommand_name\t%s\n\tcommand_line\t%s\n\t}\n\n", temp_command->name,
		temp_command->command_line);
}

void fcache_timeperiod(FILE *fp, const timeperiod *tp) {
	fputs("define timeperiod {\n", fp);
	fprintf(fp, "\ttimeperiod_name\t%s\n", tp->name);
	optional(fp, "alias", tp->alias);
	name_list(fp, "\texclude\t", tp->exclusions, [](const timeperiodexclusion *ex) { return ex->timeperiod_name; });
	// Exceptions come out grouped by kind and, within a kind, in list order.
	for (int kind = 0; kind < DATERANGE_TYPES; kind++) {
		for (const daterange *d = tp->exceptions[kind]; d; d = d->next) {
			// Must be tested before daterange_form runs: that call writes the start of a line, and
			// timeranges would write nothing to finish it.
			if (!d->times)
				continue;
			daterange_form(fp, d);
			timeranges(fp, "\t", d->times, list_order::oldest_first);
		}
	}
	for (int day = 0; day < 7; day++) {
		std::string prefix = std::string("\t") + weekday_names[day] + "\t";
		// A day without ranges writes nothing, so its name does not appear in the block.
		timeranges(fp, prefix.c_str(), tp->days[day], list_order::as_kept);
	}
	fputs("\t}\n\n", fp);
}

void fcache_contactgroup(FILE *fp, const contactgroup *g) {
	fputs("define contactgroup {\n", fp);
	fprintf(fp, "\tcontactgroup_name\t%s\n", g->group_name);
	optional(fp, "alias", g->alias);
	// Contact group members are written oldest first whatever the large-installation setting is,
	// unlike host and service group members.
	fcache_contactlist(fp, "\tmembers\t", g->members);
	fputs("\t}\n\n", fp);
}

void fcache_hostgroup(FILE *fp, const hostgroup *g) {
	fputs("define hostgroup {\n", fp);
	fprintf(fp, "\thostgroup_name\t%s\n", g->group_name);
	optional(fp, "alias", g->alias);
	// Calls write_list directly because name_list would always reverse the members, and they may
	// be kept sorted.
	write_list(fp, "\tmembers\t", g->members, group_member_order(),
		   [fp](const hostsmember *m) { fputs(m->host_name, fp); });
	notes_lines(fp, g);
	fputs("\t}\n\n", fp);
}

void fcache_servicegroup(FILE *fp, const servicegroup *g) {
	fputs("define servicegroup {\n", fp);
	fprintf(fp, "\tservicegroup_name\t%s\n", g->group_name);
	optional(fp, "alias", g->alias);
	service_member_list(fp, "\tmembers\t", g->members, group_member_order());
	notes_lines(fp, g);
	fputs("\t}\n\n", fp);
}

void fcache_contact(FILE *fp, const contact *c) {
	fputs("define contact {\n", fp);
	fprintf(fp, "\tcontact_name\t%s\n", c->name);
	optional(fp, "alias", c->alias);
	optional(fp, "service_notification_period", c->service_notification_period);
	optional(fp, "host_notification_period", c->host_notification_period);
	fprintf(fp, "\tservice_notification_options\t%s\n",
		opts2str(c->service_notification_options, service_flag_map, 'r'));
	fprintf(fp, "\thost_notification_options\t%s\n", opts2str(c->host_notification_options, host_flag_map, 'r'));
	name_list(fp, "\tservice_notification_commands\t", c->service_notification_commands,
		  [](const commandsmember *m) { return m->command; });
	name_list(fp, "\thost_notification_commands\t", c->host_notification_commands,
		  [](const commandsmember *m) { return m->command; });
	optional(fp, "email", c->email);
	optional(fp, "pager", c->pager);
	// Slots count from 0 and directives from 1, so slot 5 is "address6". Empty slots are skipped
	// without renumbering the rest.
	for (int i = 0; i < MAX_CONTACT_ADDRESSES; i++)
		if (c->address[i])
			fprintf(fp, "\taddress%d\t%s\n", i + 1, c->address[i]);
	fprintf(fp, "\tminimum_value\t%u\n", c->minimum_value);
	fprintf(fp, "\thost_notifications_enabled\t%d\n", c->host_notifications_enabled);
	fprintf(fp, "\tservice_notifications_enabled\t%d\n", c->service_notifications_enabled);
	fprintf(fp, "\tcan_submit_commands\t%d\n", c->can_submit_commands);
	retain_lines(fp, c);
	fcache_customvars(fp, c->custom_variables);
	fputs("\t}\n\n", fp);
}

void fcache_host(FILE *fp, const host *h) {
	fputs("define host {\n", fp);
	fprintf(fp, "\thost_name\t%s\n", h->name);
	// A display name never set is the name itself (the same text), and is not written.
	if (h->display_name != h->name)
		fprintf(fp, "\tdisplay_name\t%s\n", h->display_name);
	optional(fp, "alias", h->alias);
	optional(fp, "address", h->address);
	fcache_hostlist(fp, "\tparents\t", h->parent_hosts);
	check_and_notification_lines(fp, h, host_flag_map, host_initial_state(h->initial_state));
	optional(fp, "icon_image", h->icon_image);
	optional(fp, "icon_image_alt", h->icon_image_alt);
	optional(fp, "vrml_image", h->vrml_image);
	optional(fp, "statusmap_image", h->statusmap_image);
	// The flag decides, not the values, so a position of 0,0 can still be written.
	if (h->have_2d_coords)
		fprintf(fp, "\t2d_coords\t%d,%d\n", h->x_2d, h->y_2d);
	if (h->have_3d_coords)
		fprintf(fp, "\t3d_coords\t%f,%f,%f\n", h->x_3d, h->y_3d, h->z_3d);
	notes_lines(fp, h);
	retain_lines(fp, h);
	fcache_customvars(fp, h->custom_variables);
	fputs("\t}\n\n", fp);
}

void fcache_service(FILE *fp, const service *s) {
	fputs("define service {\n", fp);
	fprintf(fp, "\thost_name\t%s\n", s->host_name);
	fprintf(fp, "\tservice_description\t%s\n", s->description);
	// As for hosts, this compares pointers, not text: a separately stored copy equal to the
	// description would still be written.
	if (s->display_name != s->description)
		fprintf(fp, "\tdisplay_name\t%s\n", s->display_name);
	// One parent on the service's own host is written by description alone, as "PING". One parent
	// on another host, or several parents, take the pair form below. The null tests protect
	// strcmp, and an empty list falls through to the else branch, which writes nothing.
	if (s->parents && !s->parents->next && s->parents->host_name && s->host_name &&
	    !strcmp(s->parents->host_name, s->host_name))
		fprintf(fp, "\tparents\t%s\n", s->parents->service_description);
	else  // the reader links service parents in their defined order
		service_member_list(fp, "\tparents\t", s->parents, list_order::as_kept);
	check_and_notification_lines(fp, s, service_flag_map, service_initial_state(s->initial_state));
	optional(fp, "icon_image", s->icon_image);
	optional(fp, "icon_image_alt", s->icon_image_alt);
	notes_lines(fp, s);
	retain_lines(fp, s);
	fcache_customvars(fp, s->custom_variables);
	fputs("\t}\n\n", fp);
}

void fcache_servicedependency(FILE *fp, const servicedependency *d) {
	fputs("define servicedependency {\n", fp);
	fprintf(fp, "\thost_name\t%s\n", d->host_name);
	fprintf(fp, "\tservice_description\t%s\n", d->service_description);
	fprintf(fp, "\tdependent_host_name\t%s\n", d->dependent_host_name);
	fprintf(fp, "\tdependent_service_description\t%s\n", d->dependent_service_description);
	dependency_tail(fp, d->dependency_period, d->inherits_parent, d->dependency_type, d->failure_options,
			service_flag_map);
	fputs("\t}\n\n", fp);
}

void fcache_serviceescalation(FILE *fp, const serviceescalation *e) {
	fputs("define serviceescalation {\n", fp);
	fprintf(fp, "\thost_name\t%s\n", e->host_name);
	fprintf(fp, "\tservice_description\t%s\n", e->description);
	escalation_tail(fp, e, service_flag_map);
	fputs("\t}\n\n", fp);
}

void fcache_hostdependency(FILE *fp, const hostdependency *d) {
	fputs("define hostdependency {\n", fp);
	fprintf(fp, "\thost_name\t%s\n", d->host_name);
	fprintf(fp, "\tdependent_host_name\t%s\n", d->dependent_host_name);
	dependency_tail(fp, d->dependency_period, d->inherits_parent, d->dependency_type, d->failure_options,
			host_flag_map);
	fputs("\t}\n\n", fp);
}

void fcache_hostescalation(FILE *fp, const hostescalation *e) {
	fputs("define hostescalation {\n", fp);
	fprintf(fp, "\thost_name\t%s\n", e->host_name);
	escalation_tail(fp, e, host_flag_map);
	fputs("\t}\n\n", fp);
}

int fcache_objects(const char *cache_file) {
	// A null name or "/dev/null" counts as success without touching the model. An empty name is
	// different and ends in the open error below.
	if (!cache_file || !strcmp(cache_file, "/dev/null"))
		return OK;

	// Written beside the final name and renamed into place: the rename is atomic on one file
	// system, and a failed write leaves the previous cache whole.
	std::string tmp_path = std::string(cache_file) + ".XXXXXX";
	// mkstemp replaces the X's in place, so it needs the string's writable buffer. An empty name
	// is refused here because the file would otherwise be created in the working folder.
	int fd = *cache_file ? mkstemp(tmp_path.data()) : -1;
	FILE *fp = fd >= 0 ? fdopen(fd, "w") : nullptr;
	if (!fp) {
		// If fdopen failed, the descriptor still belongs to this function and the file already
		// exists, so both have to be cleaned up.
		if (fd >= 0) {
			close(fd);
			unlink(tmp_path.c_str());
		}
		sl_log(NSLOG_CONFIG_WARNING, "Warning: Could not open object cache file '%s' for writing!\n",
		       cache_file);
		return ERROR;
	}
	// mkstemp creates the file for its owner alone, so the usual mode has to be set. An error is
	// noted but the run continues, which leaves one shared cleanup path below.
	int err = fchmod(fd, created_file_mode()) != 0 ? errno : 0;
	// ferror gives no reason, so errno is cleared to keep an older value from being reported as
	// the cause; EIO stands in if it is still 0.
	errno = 0;
	write_cache(fp);
	if (!err && ferror(fp))
		err = errno ? errno : EIO;
	// The stream's buffer has to reach the kernel before fsync, which knows nothing of data still
	// held by stdio.
	if (fflush(fp) != 0 && !err)
		err = errno;
	// Asks for the data to be on disk before the rename, so the final name does not point to
	// contents that a crash could lose.
	if (fsync(fd) != 0 && !err)
		err = errno;
	// Runs even after an error because it releases both the stream and the descriptor. The first
	// error is the one kept.
	if (fclose(fp) != 0 && !err)
		err = errno;
	if (!err && rename(tmp_path.c_str(), cache_file) != 0)
		err = errno;
	if (err) {
		// Also reached when the rename itself failed. The cause is already saved in err, so a
		// change to errno by unlink does not matter.
		unlink(tmp_path.c_str());
		sl_log(NSLOG_CONFIG_WARNING, "Warning: Could not write object cache file '%s': %s\n", cache_file,
		       strerror(err));
		return ERROR;
	}
	return OK;
}

}  // extern "C"
