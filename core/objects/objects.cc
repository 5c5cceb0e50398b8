// objects.cc: the object model's storage: tables, name indexes, lookups, state names,
// option texts, model completion and teardown. Constructors and links live in
// objects_add.cc, objects_members.cc, objects_objectlist.cc and objects_relations.cc.
#include <sentrel/objects.h>

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include <libsentrel/dkhash.h>

#include <sentrel/logging.h>
#include "objects_private.h"
#include <sentrel/shared.h>

extern "C" {

// Stores the object model in one table per object type and carries it from creation to teardown.
// create_object_tables sizes the tables and name indexes from announced counts, objects_register
// appends records, and objects_complete_model then resolves parent names, builds the dependency
// tables, sorts and sets the list heads, which are null until then. The find functions read the
// name indexes and do not depend on completion. num_objects holds the number of entries per type
// and table_capacity the allocated slots, so both must stay in step with the tables.
// free_object_data releases records and tables and leaves the state ready for a new load.
struct object_count num_objects;

// The entry with a null name ends the map for opts2str, and the order of the entries is the order
// of the letters it writes.
const struct flag_map host_flag_map[] = {
	{OPT_DOWN, 'd', "down"},
	{OPT_UNREACHABLE, 'u', "unreachable"},
	{OPT_FLAPPING, 'f', "flapping"},
	{OPT_RECOVERY, 'r', "recovery"},
	{OPT_DOWNTIME, 's', "downtime"},
	{OPT_PENDING, 'p', "pending"},
	{0, 0, nullptr},
};

const struct flag_map service_flag_map[] = {
	{OPT_WARNING, 'w', "warning"},   {OPT_UNKNOWN, 'u', "unknown"},   {OPT_CRITICAL, 'c', "critical"},
	{OPT_FLAPPING, 'f', "flapping"}, {OPT_DOWNTIME, 's', "downtime"}, {OPT_OK, 'o', "ok"},
	{OPT_RECOVERY, 'r', "recovery"}, {OPT_PENDING, 'p', "pending"},   {0, 0, nullptr},
};

host **host_ary;
service **service_ary;
command **command_ary;
timeperiod **timeperiod_ary;
contact **contact_ary;
contactgroup **contactgroup_ary;
hostgroup **hostgroup_ary;
servicegroup **servicegroup_ary;
hostdependency **hostdependency_ary;
servicedependency **servicedependency_ary;
hostescalation **hostescalation_ary;
serviceescalation **serviceescalation_ary;

// Each head is the first record of its table, from which next leads through the rest. Dependencies
// have a table only.
host *host_list;
service *service_list;
command *command_list;
timeperiod *timeperiod_list;
contact *contact_list;
contactgroup *contactgroup_list;
hostgroup *hostgroup_list;
servicegroup *servicegroup_list;
hostescalation *hostescalation_list;
serviceescalation *serviceescalation_list;

// Indexed by object type. An entry is null when no objects of that type were announced, and a
// lookup then finds nothing.
struct dkhash_table *object_hash_tables[NUM_HASHED_OBJECT_TYPES];

}  // extern "C"

namespace {

unsigned int table_capacity[NUM_INDEXED_OBJECT_TYPES];

// Overwrites the pointer without freeing it, so a table that may exist has to go through
// free_table first. A count of 0 allocates nothing; store then makes the table on first use.
template <typename T> void alloc_table(T **&ary, unsigned int count, int objtype) {
	ary = count ? (T **)sl_calloc(count, sizeof(T *)) : nullptr;
	table_capacity[objtype] = count;
}

template <typename T> void free_table(T **&ary, int objtype) {
	free(ary);
	ary = nullptr;
	table_capacity[objtype] = 0;
}

// Stores rec at index count, growing the table when the announced size was too small.
template <typename T> unsigned int store(T **&ary, unsigned int &count, int objtype, T *rec) {
	unsigned int &cap = table_capacity[objtype];
	// The announced size is a hint, not a limit: a table for 3 grows to 6 at the fourth record,
	// and one without slots starts at 16. Growing may move the table, so no pointer to a slot may
	// be kept; the records themselves stay put.
	if (count >= cap) {
		unsigned int grown = cap ? cap * 2 : 16;
		ary = (T **)sl_realloc(ary, grown * sizeof(T *));
		memset(ary + cap, 0, (grown - cap) * sizeof(T *));
		cap = grown;
	}
	if (count > 0)
		ary[count - 1]->next = rec;
	ary[count] = rec;
	// count refers to the field in num_objects, so this both counts the record and returns its
	// index, 0 for the first.
	return count++;
}

// A null name and a type without an index both answer null. k2 stays null for the types found by a
// single name.
template <typename T> T *lookup(int objtype, const char *k1, const char *k2 = nullptr) {
	if (!k1 || !object_hash_tables[objtype])
		return nullptr;
	return (T *)dkhash_get(object_hash_tables[objtype], k1, k2);
}

// Builds a dependency table from the dependents' notify_deps, then exec_deps, in id order.
template <typename Dep, typename Obj>
Dep **collect_dependencies(Obj **objects, unsigned int num_objects_of_kind, unsigned int wanted, int objtype) {
	Dep **table = nullptr;
	alloc_table(table, wanted, objtype);
	unsigned int filled = 0;
	for (unsigned int i = 0; i < num_objects_of_kind && filled < wanted; i++) {
		for (objectlist *lists[2] = {objects[i]->notify_deps, objects[i]->exec_deps}; objectlist * list : lists)
			for (objectlist *node = list; node && filled < wanted; node = node->next)
				table[filled++] = (Dep *)node->object_ptr;
	}
	return table;
}

// Compares the master's id first and the dependent's second, so (2,5) comes before (3,1) and that
// before (3,4). The ids must be set and all count entries filled, because the key follows their
// pointers.
template <typename Dep> void sort_dependencies(Dep **table, unsigned int count) {
	if (!table)
		return;
	std::sort(table, table + count, [](const Dep *a, const Dep *b) {
		auto key = [](const Dep *d) {
			if constexpr (std::is_same_v<Dep, hostdependency>)
				return std::make_pair(d->master_host_ptr->id, d->dependent_host_ptr->id);
			else
				return std::make_pair(d->master_service_ptr->id, d->dependent_service_ptr->id);
		};
		return key(a) < key(b);
	});
}

// Sorts escalations by their object's id, renumbers them and links them in table order.
template <typename Esc> Esc *sort_escalations(Esc **table, unsigned int count) {
	if (!table || count == 0)
		return nullptr;
	// Stable, so escalations of one object keep the order they were registered in: host ids 4, 1,
	// 4 become 1, 4, 4 with the earlier 4 still ahead.
	std::stable_sort(table, table + count, [](const Esc *a, const Esc *b) {
		if constexpr (std::is_same_v<Esc, hostescalation>)
			return a->host_ptr->id < b->host_ptr->id;
		else
			return a->service_ptr->id < b->service_ptr->id;
	});
	// The links made by store follow the registration order, so they are redone here along with
	// the ids. The last record has to end the list with null.
	for (unsigned int i = 0; i < count; i++) {
		table[i]->id = i;
		table[i]->next = i + 1 < count ? table[i + 1] : nullptr;
	}
	return table[0];
}

template <typename T> T *first_of(T **table, unsigned int count) { return table && count ? table[0] : nullptr; }

// opts2str and timerange2str return these buffers, so the next call overwrites the earlier text. A
// caller that needs two results at once has to copy the first.
char opts_buffer[64];
char timerange_buffer[32];

void free_timerange_list(timerange *tr) {
	while (tr) {
		timerange *next = tr->next;
		free(tr);
		tr = next;
	}
}

// Frees the nodes only. The records they point to go with their own tables, and names owned by a
// node must be freed before.
template <typename Member> void free_member_links(Member *m) {
	while (m) {
		Member *next = m->next;
		free(m);
		m = next;
	}
}

void free_custom_variables(customvariablesmember *cv) {
	while (cv) {
		customvariablesmember *next = cv->next;
		free(cv->variable_name);
		free(cv->variable_value);
		free(cv);
		cv = next;
	}
}

void free_commands_members(commandsmember *cm) {
	while (cm) {
		commandsmember *next = cm->next;
		free(cm->command);
		free(cm);
		cm = next;
	}
}

// An optional text that was not set may be the same pointer as the name it falls back to, and
// freeing both would free one block twice. Call this before the owner is freed.
void free_unless_same(char *text, const char *owner) {
	if (text != owner)
		free(text);
}

void free_timeperiod(timeperiod *tp) {
	for (daterange *&head : tp->exceptions) {
		while (head) {
			daterange *next = head->next;
			free_timerange_list(head->times);
			free(head);
			head = next;
		}
	}
	for (timerange *day : tp->days)
		free_timerange_list(day);
	for (timeperiodexclusion *ex = tp->exclusions; ex;) {
		timeperiodexclusion *next = ex->next;
		free(ex->timeperiod_name);
		free(ex);
		ex = next;
	}
	free_unless_same(tp->alias, tp->name);
	free(tp->name);
	free(tp);
}

void free_host(host *h) {
	for (hostsmember *p = h->parent_hosts; p;) {
		hostsmember *next = p->next;
		// The name is either a copy made for this link or the parent's own text, which
		// objects_complete_model puts in its place. Only a copy is freed. The question is asked by
		// link, so it comes before the link is freed.
		if (objects_release_parent_name_copy(p))
			free(p->host_name);
		free(p);
		p = next;
	}
	free_member_links(h->child_hosts);
	free_member_links(h->services);
	free_member_links(h->contact_groups);
	free_member_links(h->contacts);
	free_custom_variables(h->custom_variables);
	free_unless_same(h->display_name, h->name);
	free_unless_same(h->alias, h->name);
	free_unless_same(h->address, h->name);
	free(h->name);
	free(h->plugin_output);
	free(h->long_plugin_output);
	free(h->perf_data);
	free_objectlist(&h->hostgroups_ptr);
	free_objectlist(&h->exec_deps);
	free_objectlist(&h->notify_deps);
	free_objectlist(&h->escalation_list);
	free(h->check_command);
	free(h->event_handler);
	free(h->notes);
	free(h->notes_url);
	free(h->action_url);
	free(h->icon_image);
	free(h->icon_image_alt);
	free(h->vrml_image);
	free(h->statusmap_image);
	free(h);
}

template <typename Group> void free_group(Group *g) {
	free_member_links(g->members);
	free_unless_same(g->alias, g->group_name);
	free(g->group_name);
	// Contact groups have no such fields, so the branch must not be compiled for them.
	if constexpr (!std::is_same_v<Group, contactgroup>) {
		free(g->notes);
		free(g->notes_url);
		free(g->action_url);
	}
	free(g);
}

void free_contact(contact *c) {
	free_commands_members(c->host_notification_commands);
	free_commands_members(c->service_notification_commands);
	free_custom_variables(c->custom_variables);
	free_unless_same(c->alias, c->name);
	free(c->name);
	free(c->email);
	free(c->pager);
	for (char *address : c->address)
		free(address);
	free_objectlist(&c->contactgroups_ptr);
	free(c);
}

void free_service(service *s) {
	// Parent links hold their own copies of both names; child links only borrow.
	for (servicesmember *p = s->parents; p;) {
		servicesmember *next = p->next;
		free(p->host_name);
		free(p->service_description);
		free(p);
		p = next;
	}
	free_member_links(s->children);
	free_member_links(s->contact_groups);
	free_member_links(s->contacts);
	free_custom_variables(s->custom_variables);
	free_unless_same(s->display_name, s->description);
	free(s->description);
	free(s->check_command);
	free(s->plugin_output);
	free(s->long_plugin_output);
	free(s->perf_data);
	free(s->event_handler_args);
	free(s->check_command_args);
	free_objectlist(&s->servicegroups_ptr);
	free_objectlist(&s->exec_deps);
	free_objectlist(&s->notify_deps);
	free_objectlist(&s->escalation_list);
	free(s->event_handler);
	free(s->notes);
	free(s->notes_url);
	free(s->action_url);
	free(s->icon_image);
	free(s->icon_image_alt);
	free(s);
}

template <typename Esc> void free_escalation(Esc *e) {
	free_member_links(e->contact_groups);
	free_member_links(e->contacts);
	free(e);
}

template <typename T, typename Fn> void free_all(T **&ary, unsigned int count, int objtype, Fn free_one) {
	for (unsigned int i = 0; ary && i < count; i++)
		free_one(ary[i]);
	free_table(ary, objtype);
}

}  // namespace

// record must be of the type that objtype names, since the cast is unchecked. The result is its
// index in the table. The name index is not touched, so this alone does not make a record
// findable.
unsigned int objects_register(int objtype, void *record) {
	switch (objtype) {
	case OBJTYPE_HOST: return store(host_ary, num_objects.hosts, objtype, (host *)record);
	case OBJTYPE_SERVICE: return store(service_ary, num_objects.services, objtype, (service *)record);
	case OBJTYPE_COMMAND: return store(command_ary, num_objects.commands, objtype, (command *)record);
	case OBJTYPE_TIMEPERIOD: return store(timeperiod_ary, num_objects.timeperiods, objtype, (timeperiod *)record);
	case OBJTYPE_CONTACT: return store(contact_ary, num_objects.contacts, objtype, (contact *)record);
	case OBJTYPE_CONTACTGROUP:
		return store(contactgroup_ary, num_objects.contactgroups, objtype, (contactgroup *)record);
	case OBJTYPE_HOSTGROUP: return store(hostgroup_ary, num_objects.hostgroups, objtype, (hostgroup *)record);
	case OBJTYPE_SERVICEGROUP:
		return store(servicegroup_ary, num_objects.servicegroups, objtype, (servicegroup *)record);
	case OBJTYPE_HOSTESCALATION:
		return store(hostescalation_ary, num_objects.hostescalations, objtype, (hostescalation *)record);
	case OBJTYPE_SERVICEESCALATION:
		return store(serviceescalation_ary, num_objects.serviceescalations, objtype,
			     (serviceescalation *)record);
	default: abort();  // dependencies are tabled only when the model is completed
	}
}

void objects_complete_model(void) {
	objects_members_drop_indexes();  // registration is over; no need to hold them
	// create_object_tables may have made these tables already, and the new ones overwrite the
	// pointers, so the old ones are freed first.
	free_table(servicedependency_ary, OBJTYPE_SERVICEDEPENDENCY);
	free_table(hostdependency_ary, OBJTYPE_HOSTDEPENDENCY);
	servicedependency_ary = collect_dependencies<servicedependency>(
		service_ary, num_objects.services, num_objects.servicedependencies, OBJTYPE_SERVICEDEPENDENCY);

	for (unsigned int i = 0; i < num_objects.hosts; i++) {
		for (hostsmember *link = host_ary[i]->parent_hosts; link; link = link->next) {
			host *parent = find_host(link->host_name);
			// An unknown parent keeps the link's own name, and a link that already borrows the
			// parent's text needs nothing.
			if (!parent || parent->name == link->host_name)
				continue;
			// The old text has to be freed before the pointer is replaced. Afterwards the link
			// shares the parent's name and must not free it.
			if (objects_release_parent_name_copy(link))
				free(link->host_name);
			link->host_name = parent->name;
		}
	}
	hostdependency_ary = collect_dependencies<hostdependency>(host_ary, num_objects.hosts,
								  num_objects.hostdependencies, OBJTYPE_HOSTDEPENDENCY);

	sort_dependencies(servicedependency_ary, num_objects.servicedependencies);
	sort_dependencies(hostdependency_ary, num_objects.hostdependencies);
	// The sort can change which record comes first, so these heads are taken from its result.
	hostescalation_list = sort_escalations(hostescalation_ary, num_objects.hostescalations);
	serviceescalation_list = sort_escalations(serviceescalation_ary, num_objects.serviceescalations);

	// These tables stay in registration order and store has chained their records already, so only
	// the heads are missing.
	host_list = first_of(host_ary, num_objects.hosts);
	service_list = first_of(service_ary, num_objects.services);
	command_list = first_of(command_ary, num_objects.commands);
	timeperiod_list = first_of(timeperiod_ary, num_objects.timeperiods);
	contact_list = first_of(contact_ary, num_objects.contacts);
	contactgroup_list = first_of(contactgroup_ary, num_objects.contactgroups);
	hostgroup_list = first_of(hostgroup_ary, num_objects.hostgroups);
	servicegroup_list = first_of(servicegroup_ary, num_objects.servicegroups);
}

extern "C" {

// counts is indexed by object type and has to cover dependencies and escalations too, although
// only the first NUM_HASHED_OBJECT_TYPES types get a name index. num_objects is not reset here; it
// must be zero, as free_object_data leaves it.
int create_object_tables(unsigned int *counts) {
	for (int i = 0; i < NUM_HASHED_OBJECT_TYPES; i++) {
		object_hash_tables[i] = nullptr;
		if (!counts[i])
			continue;
		// Half as many slots again as objects, rounded down: 10 objects give 15 slots, 1 gives 1.
		unsigned int slots = (unsigned int)(counts[i] * 1.5);
		object_hash_tables[i] = dkhash_create(slots);
		if (!object_hash_tables[i])
			sl_log(NSLOG_CONFIG_ERROR, "Failed to create hash table with %u entries\n", slots);
	}
	alloc_table(timeperiod_ary, counts[OBJTYPE_TIMEPERIOD], OBJTYPE_TIMEPERIOD);
	alloc_table(command_ary, counts[OBJTYPE_COMMAND], OBJTYPE_COMMAND);
	alloc_table(host_ary, counts[OBJTYPE_HOST], OBJTYPE_HOST);
	alloc_table(service_ary, counts[OBJTYPE_SERVICE], OBJTYPE_SERVICE);
	alloc_table(contact_ary, counts[OBJTYPE_CONTACT], OBJTYPE_CONTACT);
	alloc_table(hostgroup_ary, counts[OBJTYPE_HOSTGROUP], OBJTYPE_HOSTGROUP);
	alloc_table(servicegroup_ary, counts[OBJTYPE_SERVICEGROUP], OBJTYPE_SERVICEGROUP);
	alloc_table(contactgroup_ary, counts[OBJTYPE_CONTACTGROUP], OBJTYPE_CONTACTGROUP);
	alloc_table(hostescalation_ary, counts[OBJTYPE_HOSTESCALATION], OBJTYPE_HOSTESCALATION);
	alloc_table(hostdependency_ary, counts[OBJTYPE_HOSTDEPENDENCY], OBJTYPE_HOSTDEPENDENCY);
	alloc_table(serviceescalation_ary, counts[OBJTYPE_SERVICEESCALATION], OBJTYPE_SERVICEESCALATION);
	alloc_table(servicedependency_ary, counts[OBJTYPE_SERVICEDEPENDENCY], OBJTYPE_SERVICEDEPENDENCY);
	return OK;
}

host *find_host(const char *name) { return lookup<host>(OBJTYPE_HOST, name); }

service *find_service(const char *host_name, const char *svc_desc) {
	// A null description would turn the search into one by a single name, so it is refused here.
	if (!svc_desc)
		return nullptr;
	return lookup<service>(OBJTYPE_SERVICE, host_name, svc_desc);
}

command *find_command(const char *name) { return lookup<command>(OBJTYPE_COMMAND, name); }

timeperiod *find_timeperiod(const char *name) { return lookup<timeperiod>(OBJTYPE_TIMEPERIOD, name); }

contact *find_contact(const char *name) { return lookup<contact>(OBJTYPE_CONTACT, name); }

contactgroup *find_contactgroup(const char *name) { return lookup<contactgroup>(OBJTYPE_CONTACTGROUP, name); }

hostgroup *find_hostgroup(const char *name) { return lookup<hostgroup>(OBJTYPE_HOSTGROUP, name); }

servicegroup *find_servicegroup(const char *name) { return lookup<servicegroup>(OBJTYPE_SERVICEGROUP, name); }

// Cuts the arguments off at the first '!', so ok!1 looks up ok. The text passed in stays
// unchanged.
command *find_bang_command(char *name) {
	if (!name)
		return nullptr;
	const char *bang = strchr(name, '!');
	if (!bang)
		return find_command(name);
	std::string command_name(name, (size_t)(bang - name));
	return find_command(command_name.c_str());
}

unsigned int get_host_count(void) { return num_objects.hosts; }

unsigned int get_service_count(void) { return num_objects.services; }

// A null host counts as 0, and links without a service pointer are skipped.
unsigned int host_services_value(host *h) {
	unsigned int total = 0;
	for (servicesmember *m = h ? h->services : nullptr; m; m = m->next)
		if (m->service_ptr)
			total += m->service_ptr->hourly_value;
	return total;
}

const char *host_state_name(int state) {
	switch (state) {
	case STATE_UP: return "UP";
	case STATE_DOWN: return "DOWN";
	case STATE_UNREACHABLE: return "UNREACHABLE";
	}
	return "(unknown)";
}

const char *service_state_name(int state) {
	switch (state) {
	case STATE_OK: return "OK";
	case STATE_WARNING: return "WARNING";
	case STATE_CRITICAL: return "CRITICAL";
	}
	return "UNKNOWN";
}

const char *state_type_name(int state_type) { return state_type == HARD_STATE ? "HARD" : "SOFT"; }

const char *check_type_name(int check_type) { return check_type == 1 ? "PASSIVE" : "ACTIVE"; }

// With the host map, OPT_DOWN and OPT_RECOVERY give d,r in map order, or o,d when ok_char is 'o'.
// Bits without an entry in the map are dropped, and if no letter is left the text is empty.
const char *opts2str(int opts, const struct flag_map *map, char ok_char) {
	if (opts == OPT_NOTHING)
		return "n";
	if (opts == OPT_ALL)
		return "a";
	size_t pos = 0;
	bool wrote_ok_char = false;
	if (ok_char && (opts & OPT_RECOVERY)) {
		opts_buffer[pos++] = ok_char;
		wrote_ok_char = true;
	}
	for (const struct flag_map *entry = map; entry && entry->name; entry++) {
		// The caller's letter already stands for bit 1; its map entries would repeat it.
		if (wrote_ok_char && entry->opt == OPT_RECOVERY)
			continue;
		// The three bytes are for a comma, a letter and the final null, so the last letter can
		// land at index 62 of 64.
		if ((opts & entry->opt) != entry->opt || pos + 3 > sizeof(opts_buffer))
			continue;
		if (pos)
			opts_buffer[pos++] = ',';
		opts_buffer[pos++] = (char)entry->ch;
	}
	opts_buffer[pos] = '\0';
	return opts_buffer;
}

const char *timerange2str(const timerange *tr) {
	if (!tr) {
		timerange_buffer[0] = '\0';
		return timerange_buffer;
	}
	// Whole minutes only: 30600 gives 30600 / 3600 = 8 and 510 % 60 = 30, so 08:30, while 86400
	// gives 24:00.
	snprintf(timerange_buffer, sizeof(timerange_buffer), "%02d:%02d-%02d:%02d", (int)(tr->range_start / 3600),
		 (int)((tr->range_start / 60) % 60), (int)(tr->range_end / 3600), (int)((tr->range_end / 60) % 60));
	return timerange_buffer;
}

int free_object_data(void) {
	// The indexes go first and are set to null, so a later lookup finds nothing instead of a freed
	// record.
	for (dkhash_table *&index : object_hash_tables) {
		dkhash_destroy(index);
		index = nullptr;
	}
	free_all(timeperiod_ary, num_objects.timeperiods, OBJTYPE_TIMEPERIOD, free_timeperiod);
	free_all(host_ary, num_objects.hosts, OBJTYPE_HOST, free_host);
	free_all(hostgroup_ary, num_objects.hostgroups, OBJTYPE_HOSTGROUP, free_group<hostgroup>);
	free_all(servicegroup_ary, num_objects.servicegroups, OBJTYPE_SERVICEGROUP, free_group<servicegroup>);
	free_all(contact_ary, num_objects.contacts, OBJTYPE_CONTACT, free_contact);
	free_all(contactgroup_ary, num_objects.contactgroups, OBJTYPE_CONTACTGROUP, free_group<contactgroup>);
	free_all(service_ary, num_objects.services, OBJTYPE_SERVICE, free_service);
	free_all(command_ary, num_objects.commands, OBJTYPE_COMMAND, [](command *c) {
		free(c->name);
		free(c->command_line);
		free(c);
	});
	free_all(serviceescalation_ary, num_objects.serviceescalations, OBJTYPE_SERVICEESCALATION,
		 free_escalation<serviceescalation>);
	// Dependency records are owned by their registry, which also holds any that never
	// reached a table (a reader that failed before the model was completed).
	free_table(servicedependency_ary, OBJTYPE_SERVICEDEPENDENCY);
	free_table(hostdependency_ary, OBJTYPE_HOSTDEPENDENCY);
	objects_relations_free();
	free_all(hostescalation_ary, num_objects.hostescalations, OBJTYPE_HOSTESCALATION,
		 free_escalation<hostescalation>);
	objects_members_reset();

	host_list = nullptr;
	service_list = nullptr;
	command_list = nullptr;
	timeperiod_list = nullptr;
	contact_list = nullptr;
	contactgroup_list = nullptr;
	hostgroup_list = nullptr;
	servicegroup_list = nullptr;
	hostescalation_list = nullptr;
	serviceescalation_list = nullptr;
	// Cleared last because free_all needs the counts to walk the tables. A count left over would
	// make store put the next load's first record at the wrong index.
	memset(&num_objects, 0, sizeof(num_objects));
	return OK;
}

}  // extern "C"
