// objects_members.cc: links between objects: parents and children, a host's services,
// time-period ranges, exceptions and exclusions, notification commands, contacts and
// contact groups of objects, custom variables, and group membership.
//
// Host- and service-group members are kept sorted by name. Groups of 100,000 members are
// normal, so each group keeps a side index (name -> member node) that finds the node to
// insert after in O(log n) instead of walking the list. The index is rebuilt from the
// list whenever the list head is not the one the index last saw, so a list changed behind
// its back is never trusted.
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/objects.h>
#include "objects_private.h"
#include <sentrel/shared.h>

namespace {

bool missing(const char *text) { return !text || !*text; }

// Parent links whose host_name is still the link's own copy.
std::unordered_set<hostsmember *> parent_name_copies;

// Node needs a next field. The record is zeroed, so fields a caller leaves alone are null or 0.
// The newest link comes first: adding x, then y, gives y, x.
template <typename Node> Node *prepend_node(Node **head) {
	Node *node = (Node *)sl_calloc(1, sizeof(Node));
	node->next = *head;
	*head = node;
	return node;
}

// Side index of one sorted member list. Equal keys map in list order: a multimap inserts
// an equal key after the ones present, which is where the list puts it too.
template <typename Key, typename Member> struct sorted_members {
	// The keys are views into the names a member points at, not copies, so those strings must stay
	// alive and unchanged while the entry exists.
	std::multimap<Key, Member *> by_key;
	// Null fits both a new index and an empty list, so a group's first member needs no rebuild; a
	// new index over a filled list differs from the head and gets built.
	Member *seen_head = nullptr;
};

std::pair<std::string_view, std::string_view> member_key(const servicesmember *m) {
	return {m->host_name, m->service_description};
}

std::string_view member_key(const hostsmember *m) { return m->host_name; }

// Places node behind the last member whose key is not greater. With a, b listed, a second b finds
// the end of the map and goes behind the first b; with b, d listed, a finds begin() and becomes
// the head. The node's names must be set before the call, since its key is read from them.
template <typename Key, typename Member>
void insert_sorted(sorted_members<Key, Member> &index, Member **head, Member *node) {
	if (index.seen_head != *head) {
		index.by_key.clear();
		for (Member *m = *head; m; m = m->next)
			index.by_key.emplace(member_key(m), m);
	}
	Key key = member_key(node);
	auto after = index.by_key.upper_bound(key);
	if (after == index.by_key.begin()) {
		node->next = *head;
		*head = node;
	} else {
		// after is not begin() here, so std::prev is valid even at end(); there prev is the tail
		// and node takes over its null next.
		Member *prev = std::prev(after)->second;
		node->next = prev->next;
		prev->next = node;
	}
	// The hint puts the entry just behind its equals, matching the list. seen_head is read only
	// now because a new head changes *head; an outdated value would cost a full rebuild on the
	// next add.
	index.by_key.emplace_hint(after, key, node);
	index.seen_head = *head;
}

// One index per group address, made by operator[] on the first sorted add. It points at the
// members without owning them, so dropping it frees no member.
std::unordered_map<hostgroup *, sorted_members<std::string_view, hostsmember>> hostgroup_index;
std::unordered_map<servicegroup *, sorted_members<std::pair<std::string_view, std::string_view>, servicesmember>>
	servicegroup_index;

// cntct is tested before list is used, because both callers pass a null list for a null contact.
// The command text is copied whole and not looked up.
commandsmember *add_notification_command(commandsmember **list, contact *cntct, char *command_name,
					 const char *null_message) {
	if (!cntct || missing(command_name)) {
		sl_log(NSLOG_CONFIG_ERROR, "%s", null_message);
		return nullptr;
	}
	commandsmember *link = prepend_node(list);
	link->command = sl_strdup(command_name);
	return link;
}

// The group goes in front of the member's list of groups. The reader adds each member of a
// group once and a group's members one after the other, so only the list's head can already
// be this group: searching the whole list made a member of many groups cost quadratic time.
void link_group(objectlist **groups, void *group) {
	if (*groups && (*groups)->object_ptr == group)
		return;
	prepend_object_to_objectlist(groups, group);
}

}  // namespace

void objects_note_parent_name_copy(hostsmember *link) { parent_name_copies.insert(link); }

// erase returns 1 only while the link is noted, so a second call for the same link gives false and
// a caller acting on true does so once.
bool objects_release_parent_name_copy(hostsmember *link) { return parent_name_copies.erase(link) > 0; }

void objects_members_drop_indexes(void) {
	hostgroup_index.clear();
	servicegroup_index.clear();
}

void objects_members_reset(void) {
	parent_name_copies.clear();
	objects_members_drop_indexes();
}

extern "C" {

// The parent need not exist yet: only its name is copied and host_ptr stays null. That is why the
// self check compares names and not pointers, and why the link is noted as owning its string,
// unlike links that borrow a name.
hostsmember *add_parent_host_to_host(host *hst, char *host_name) {
	if (!hst || missing(host_name)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Host is NULL or parent host name is NULL\n");
		return nullptr;
	}
	if (!strcmp(hst->name, host_name)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Host '%s' cannot be a child/parent of itself\n", hst->name);
		return nullptr;
	}
	hostsmember *link = prepend_node(&hst->parent_hosts);
	link->host_name = sl_strdup(host_name);
	objects_note_parent_name_copy(link);
	return link;
}

// Bad input returns null without a message here. Both names are copied and service_ptr is left
// null, so the parent service need not be defined yet.
servicesmember *add_parent_service_to_service(service *svc, char *host_name, char *description) {
	if (!svc || missing(host_name) || missing(description))
		return nullptr;
	servicesmember *link = prepend_node(&svc->parents);
	link->host_name = sl_strdup(host_name);
	link->service_description = sl_strdup(description);
	return link;
}

// host_name is the child's own string, not a copy, so it must not be freed with the link, and the
// child must outlive it.
hostsmember *add_child_link_to_host(host *hst, host *child_ptr) {
	if (!hst || !child_ptr)
		return nullptr;
	hostsmember *link = prepend_node(&hst->child_hosts);
	link->host_name = child_ptr->name;
	link->host_ptr = child_ptr;
	return link;
}

// Also raises the host's totals on each call with no check for a repeat, so a service should be
// linked once: services worth 5 and 10 an hour add 2 to total_services and 15 to hourly_value.
servicesmember *add_service_link_to_host(host *hst, service *service_ptr) {
	if (!hst || !service_ptr)
		return nullptr;
	servicesmember *link = prepend_node(&hst->services);
	link->host_name = service_ptr->host_name;
	link->service_description = service_ptr->description;
	link->service_ptr = service_ptr;
	hst->total_services++;
	hst->hourly_value += service_ptr->hourly_value;
	return link;
}

timeperiodexclusion *add_exclusion_to_timeperiod(timeperiod *period, char *name) {
	if (!period || !name)
		return nullptr;
	timeperiodexclusion *ex = prepend_node(&period->exclusions);
	ex->timeperiod_name = sl_strdup(name);
	return ex;
}

timerange *add_timerange_to_timeperiod(timeperiod *period, int dayofweek, unsigned long start_time,
				       unsigned long end_time) {
	if (!period)
		return nullptr;
	// The day is checked first because it indexes days. Every check returns before anything is
	// allocated, so a refused range leaves the period unchanged.
	if (dayofweek < 0 || dayofweek > 6) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Day %d is not valid for timeperiod '%s'\n", dayofweek, period->name);
		return nullptr;
	}
	// 86400 is 24 * 3600, so midnight at the end of the day is accepted and 86401 is not. A
	// negative number passed in turns into a huge unsigned one and fails too.
	if (start_time > 86400) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Start time %lu on day %d is not valid for timeperiod '%s'\n",
		       start_time, dayofweek, period->name);
		return nullptr;
	}
	if (end_time > 86400) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: End time %lu on day %d is not value for timeperiod '%s'\n", end_time,
		       dayofweek, period->name);
		return nullptr;
	}
	// A day holds a handful of ranges: a walk keeps them by start, equal starts in order.
	timerange **pos = &period->days[dayofweek];
	// pos holds the address of the link to fill, so head, middle and tail need no separate cases.
	// With starts 28800 and 36000 listed, another 36000 passes both and goes last, while 30000
	// stops before 36000.
	while (*pos && (*pos)->range_start <= start_time)
		pos = &(*pos)->next;
	timerange *tr = (timerange *)sl_calloc(1, sizeof(*tr));
	tr->range_start = start_time;
	tr->range_end = end_time;
	tr->next = *pos;
	*pos = tr;
	return tr;
}

// type picks the list, so it is range-checked before use, and a bad one returns null without a
// message. The date fields are stored as given.
daterange *add_exception_to_timeperiod(timeperiod *period, int type, int syear, int smon, int smday, int swday,
				       int swday_offset, int eyear, int emon, int emday, int ewday, int ewday_offset,
				       int skip_interval) {
	if (!period || type < 0 || type >= DATERANGE_TYPES)
		return nullptr;
	daterange *dr = prepend_node(&period->exceptions[type]);
	dr->type = type;
	dr->syear = syear;
	dr->smon = smon;
	dr->smday = smday;
	dr->swday = swday;
	dr->swday_offset = swday_offset;
	dr->eyear = eyear;
	dr->emon = emon;
	dr->emday = emday;
	dr->ewday = ewday;
	dr->ewday_offset = ewday_offset;
	dr->skip_interval = skip_interval;
	return dr;
}

timerange *add_timerange_to_daterange(daterange *drange, unsigned long start_time, unsigned long end_time) {
	if (!drange)
		return nullptr;
	if (start_time > 86400) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Start time %lu is not valid for timeperiod\n", start_time);
		return nullptr;
	}
	if (end_time > 86400) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: End time %lu is not value for timeperiod\n", end_time);
		return nullptr;
	}
	// Unlike the ranges of a weekday, these are prepended, so the list runs from newest to oldest
	// whatever the start times.
	timerange *tr = prepend_node(&drange->times);
	tr->range_start = start_time;
	tr->range_end = end_time;
	return tr;
}

commandsmember *add_host_notification_command_to_contact(contact *cntct, char *command_name) {
	return add_notification_command(cntct ? &cntct->host_notification_commands : nullptr, cntct, command_name,
					"Error: Contact or host notification command is NULL\n");
}

commandsmember *add_service_notification_command_to_contact(contact *cntct, char *command_name) {
	return add_notification_command(cntct ? &cntct->service_notification_commands : nullptr, cntct, command_name,
					"Error: Contact or service notification command is NULL\n");
}

// The contact must be registered before it can be linked. The link borrows the contact's name and
// pointer, so the contact must outlive it.
contactsmember *add_contact_to_object(contactsmember **object_ptr, char *contact_name) {
	if (!object_ptr) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Contact object is NULL\n");
		return nullptr;
	}
	if (missing(contact_name)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Contact name is NULL\n");
		return nullptr;
	}
	contact *c = find_contact(contact_name);
	if (!c) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Contact '%s' is not defined anywhere!\n", contact_name);
		return nullptr;
	}
	contactsmember *link = prepend_node(object_ptr);
	link->contact_name = c->name;
	link->contact_ptr = c;
	return link;
}

contactsmember *add_contact_to_host(host *hst, char *contact_name) {
	return add_contact_to_object(hst ? &hst->contacts : nullptr, contact_name);
}

contactsmember *add_contact_to_service(service *svc, char *contact_name) {
	return add_contact_to_object(svc ? &svc->contacts : nullptr, contact_name);
}

contactsmember *add_contact_to_hostescalation(hostescalation *he, char *contact_name) {
	return add_contact_to_object(he ? &he->contacts : nullptr, contact_name);
}

contactsmember *add_contact_to_serviceescalation(serviceescalation *se, char *contact_name) {
	return add_contact_to_object(se ? &se->contacts : nullptr, contact_name);
}

// The name is checked and looked up before object_ptr, so a null object logs an error only when
// the name is bad; with a known group it returns null silently.
contactgroupsmember *add_contactgroup_to_object(contactgroupsmember **object_ptr, char *group_name) {
	if (missing(group_name)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Contactgroup name is NULL\n");
		return nullptr;
	}
	contactgroup *g = find_contactgroup(group_name);
	if (!g) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Contactgroup '%s' is not defined anywhere\n", group_name);
		return nullptr;
	}
	if (!object_ptr)
		return nullptr;
	contactgroupsmember *link = prepend_node(object_ptr);
	link->group_name = g->group_name;
	link->group_ptr = g;
	return link;
}

contactgroupsmember *add_contactgroup_to_host(host *hst, char *group_name) {
	return add_contactgroup_to_object(hst ? &hst->contact_groups : nullptr, group_name);
}

contactgroupsmember *add_contactgroup_to_service(service *svc, char *group_name) {
	return add_contactgroup_to_object(svc ? &svc->contact_groups : nullptr, group_name);
}

contactgroupsmember *add_contactgroup_to_hostescalation(hostescalation *he, char *group_name) {
	return add_contactgroup_to_object(he ? &he->contact_groups : nullptr, group_name);
}

contactgroupsmember *add_contactgroup_to_serviceescalation(serviceescalation *se, char *group_name) {
	return add_contactgroup_to_object(se ? &se->contact_groups : nullptr, group_name);
}

// Membership is recorded on both sides: a node in the group's list and the group in the host's own
// list, which is_host_member_of_hostgroup reads. The host must be registered first; a repeated
// host gets a second member node.
hostsmember *add_host_to_hostgroup(hostgroup *temp_hostgroup, char *host_name) {
	if (!temp_hostgroup || missing(host_name)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Hostgroup or group member is NULL\n");
		return nullptr;
	}
	host *h = find_host(host_name);
	if (!h) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Failed to locate host '%s' for hostgroup '%s'\n", host_name,
		       temp_hostgroup->group_name);
		return nullptr;
	}
	hostsmember *member = (hostsmember *)sl_calloc(1, sizeof(*member));
	member->host_name = h->name;
	member->host_ptr = h;
	// Prepending takes constant time and gives up name order. It leaves the index alone, but the
	// changed head makes a later sorted add rebuild it.
	if (use_large_installation_tweaks == 1) {
		member->next = temp_hostgroup->members;
		temp_hostgroup->members = member;
	} else {
		insert_sorted(hostgroup_index[temp_hostgroup], &temp_hostgroup->members, member);
	}
	link_group(&h->hostgroups_ptr, temp_hostgroup);
	return member;
}

servicesmember *add_service_to_servicegroup(servicegroup *temp_servicegroup, char *host_name, char *svc_description) {
	if (!temp_servicegroup || missing(host_name) || missing(svc_description)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Servicegroup or group member is NULL\n");
		return nullptr;
	}
	service *s = find_service(host_name, svc_description);
	if (!s) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Failed to locate service '%s' on host '%s' for servicegroup '%s'\n",
		       svc_description, host_name, temp_servicegroup->group_name);
		return nullptr;
	}
	servicesmember *member = (servicesmember *)sl_calloc(1, sizeof(*member));
	member->host_name = s->host_name;
	member->service_description = s->description;
	member->service_ptr = s;
	if (use_large_installation_tweaks == 1) {
		member->next = temp_servicegroup->members;
		temp_servicegroup->members = member;
	} else {
		// The sort key comes from the service's own host name and description, set above, and not
		// from the arguments, so the caller's buffers may go away after the call.
		insert_sorted(servicegroup_index[temp_servicegroup], &temp_servicegroup->members, member);
	}
	link_group(&s->servicegroups_ptr, temp_servicegroup);
	return member;
}

contactsmember *add_contact_to_contactgroup(contactgroup *grp, char *contact_name) {
	if (!grp || missing(contact_name)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Contactgroup or contact name is NULL\n");
		return nullptr;
	}
	contact *c = find_contact(contact_name);
	if (!c) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Failed to locate contact '%s' for contactgroup '%s'\n", contact_name,
		       grp->group_name);
		return nullptr;
	}
	contactsmember *member = prepend_node(&grp->members);
	member->contact_name = c->name;
	member->contact_ptr = c;
	link_group(&c->contactgroups_ptr, grp);
	return member;
}

customvariablesmember *add_custom_variable_to_object(customvariablesmember **object_ptr, char *varname,
						     char *varvalue) {
	if (!object_ptr) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Custom variable object is NULL\n");
		return nullptr;
	}
	if (missing(varname)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Custom variable name is NULL\n");
		return nullptr;
	}
	customvariablesmember *cv = prepend_node(object_ptr);
	cv->variable_name = sl_strdup(varname);
	// A null value stays null, distinct from "". Nothing looks for the name in the list, so adding
	// one twice keeps both entries, the newest first.
	cv->variable_value = varvalue ? sl_strdup(varvalue) : nullptr;
	cv->has_been_modified = 0;
	return cv;
}

customvariablesmember *add_custom_variable_to_host(host *hst, char *varname, char *varvalue) {
	return add_custom_variable_to_object(hst ? &hst->custom_variables : nullptr, varname, varvalue);
}

customvariablesmember *add_custom_variable_to_service(service *svc, char *varname, char *varvalue) {
	return add_custom_variable_to_object(svc ? &svc->custom_variables : nullptr, varname, varvalue);
}

customvariablesmember *add_custom_variable_to_contact(contact *cntct, char *varname, char *varvalue) {
	return add_custom_variable_to_object(cntct ? &cntct->custom_variables : nullptr, varname, varvalue);
}

}  // extern "C"
