// objects_relations.cc: escalations, dependencies and the membership predicates that the
// notification engine and broker modules ask.
//
// A dependency equal in every field to one already registered is dropped. Equality is
// over the whole record (records are zero-filled, so padding compares equal too); a hash
// on the record's bytes finds an equal one in constant time, where scanning the
// dependent's list would make many dependencies on one object quadratic. The registry
// owns every dependency record until teardown.
#include <stdlib.h>
#include <string.h>

#include <string_view>
#include <unordered_set>
#include <vector>

#include <sentrel/logging.h>
#include <sentrel/objects.h>
#include "objects_private.h"
#include <sentrel/shared.h>

namespace {

bool missing(const char *text) { return !text || !*text; }

// Hashes the bytes behind the pointer and not the pointer, so two separately allocated but equal
// records share a hash. Names and objects enter as addresses, which works because equal
// dependencies borrow the strings of the same registered objects.
template <typename Dep> struct record_bytes_hash {
	size_t operator()(const Dep *d) const {
		return std::hash<std::string_view>()(std::string_view((const char *)d, sizeof(Dep)));
	}
};

template <typename Dep> struct record_bytes_equal {
	bool operator()(const Dep *a, const Dep *b) const { return !memcmp(a, b, sizeof(Dep)); }
};

template <typename Dep> struct dependency_registry {
	// The set hashes a record's current bytes, so a record must not change once it is in here, or
	// it could no longer be found.
	std::unordered_set<const Dep *, record_bytes_hash<Dep>, record_bytes_equal<Dep>> unique;
	std::vector<Dep *> owned;

	// Frees each record once, through owned, and empties both containers, so a second release does
	// nothing. The lists on the dependents still hold the freed addresses and must not be followed
	// afterwards.
	void release() {
		for (Dep *d : owned)
			free(d);
		owned.clear();
		unique.clear();
	}
};

dependency_registry<servicedependency> service_dependencies;
dependency_registry<hostdependency> host_dependencies;

// Registers a fully built dependency on its dependent's list, or drops it as a duplicate.
template <typename Dep>
Dep *register_dependency(dependency_registry<Dep> &registry, Dep *dep, objectlist **exec_deps, objectlist **notify_deps,
			 unsigned int &count) {
	// insert gives false when an equal record is present. The new one is then freed, and lists and
	// count stay as they were. The marker OBJECT_DUPLICATE comes back in place of a record, so
	// callers must compare with it before reading through the result.
	if (!registry.unique.insert(dep).second) {
		free(dep);
		return (Dep *)OBJECT_DUPLICATE;
	}
	registry.owned.push_back(dep);
	// Every type other than EXECUTION_DEPENDENCY ends up on the notify list. Both lists belong to
	// the dependent object.
	prepend_object_to_objectlist(dep->dependency_type == EXECUTION_DEPENDENCY ? exec_deps : notify_deps, dep);
	count++;
	return dep;
}

bool contact_in_members(const contactsmember *members, const contact *cntct) {
	for (const contactsmember *m = members; m; m = m->next)
		if (m->contact_ptr == cntct)
			return true;
	return false;
}

// Each group is looked for in the contact's own group list, so the cost does not grow with the
// size of the groups. A link with a null group_ptr simply does not match.
bool contact_in_groups(const contactgroupsmember *groups, contact *cntct) {
	for (const contactgroupsmember *g = groups; g; g = g->next)
		if (is_contact_member_of_contactgroup(g->group_ptr, cntct))
			return true;
	return false;
}

// Esc must be the type that was put on the list, since the cast from void * is not checked. Only
// the names count: the escalation's period and notification numbers are not looked at.
template <typename Esc> bool escalations_name_contact(const objectlist *escalations, contact *cntct) {
	for (const objectlist *node = escalations; node; node = node->next) {
		const Esc *e = (const Esc *)node->object_ptr;
		if (contact_in_members(e->contacts, cntct) || contact_in_groups(e->contact_groups, cntct))
			return true;
	}
	return false;
}

bool list_holds(const objectlist *list, const void *object) {
	for (const objectlist *node = list; node; node = node->next)
		if (node->object_ptr == object)
			return true;
	return false;
}

}  // namespace

void objects_relations_free(void) {
	service_dependencies.release();
	host_dependencies.release();
}

extern "C" {

// The names are resolved before anything is allocated, so a refusal leaves no trace. The record
// borrows the names of the host and period, goes on the host's list and then into the table that
// gives its id. Unlike dependencies, equal escalations are all kept.
hostescalation *add_hostescalation(char *host_name, int first_notification, int last_notification,
				   double notification_interval, char *escalation_period, int escalation_options) {
	if (missing(host_name)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Host escalation host name is NULL\n");
		return nullptr;
	}
	host *h = find_host(host_name);
	if (!h) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Host '%s' has an escalation, but is not defined anywhere!\n",
		       host_name);
		return nullptr;
	}
	// A null period means none was given and is accepted; a given name that finds no period is an
	// error. An empty string is not null, so it is looked up too.
	timeperiod *tp = escalation_period ? find_timeperiod(escalation_period) : nullptr;
	if (escalation_period && !tp) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Unable to locate timeperiod '%s' for hostescalation '%s'\n",
		       escalation_period, host_name);
		return nullptr;
	}
	hostescalation *e = (hostescalation *)sl_calloc(1, sizeof(*e));
	e->host_name = h->name;
	e->first_notification = first_notification;
	e->last_notification = last_notification;
	// Zero and negative intervals are stored as 0: -5 becomes 0, while 0.5 stays 0.5.
	e->notification_interval = notification_interval <= 0 ? 0 : notification_interval;
	e->escalation_period = tp ? tp->name : nullptr;
	e->escalation_options = escalation_options;
	e->host_ptr = h;
	e->escalation_period_ptr = tp;
	prepend_object_to_objectlist(&h->escalation_list, e);
	e->id = objects_register(OBJTYPE_HOSTESCALATION, e);
	return e;
}

serviceescalation *add_serviceescalation(char *host_name, char *description, int first_notification,
					 int last_notification, double notification_interval, char *escalation_period,
					 int escalation_options) {
	if (missing(host_name) || missing(description)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Service escalation host name or description is NULL\n");
		return nullptr;
	}
	service *s = find_service(host_name, description);
	if (!s) {
		sl_log(NSLOG_CONFIG_ERROR,
		       "Error: Service '%s' on host '%s' has an escalation but is not defined anywhere!\n", description,
		       host_name);
		return nullptr;
	}
	timeperiod *tp = escalation_period ? find_timeperiod(escalation_period) : nullptr;
	if (escalation_period && !tp) {
		sl_log(NSLOG_VERIFICATION_ERROR,
		       "Error: Escalation period '%s' specified in service escalation for service '%s' on host '%s' is "
		       "not defined anywhere!\n",
		       escalation_period, description, host_name);
		return nullptr;
	}
	serviceescalation *e = (serviceescalation *)sl_calloc(1, sizeof(*e));
	// The names come from the service that was found and not from the arguments, so the caller's
	// buffers are not kept.
	e->host_name = s->host_name;
	e->description = s->description;
	e->first_notification = first_notification;
	e->last_notification = last_notification;
	e->notification_interval = notification_interval <= 0 ? 0 : notification_interval;
	e->escalation_period = tp ? tp->name : nullptr;
	e->escalation_options = escalation_options;
	e->service_ptr = s;
	e->escalation_period_ptr = tp;
	prepend_object_to_objectlist(&s->escalation_list, e);
	e->id = objects_register(OBJTYPE_SERVICEESCALATION, e);
	return e;
}

// host_name is the master and dependent_host_name the host that depends on it. There are three
// outcomes: a record, null after a logged error, or OBJECT_DUPLICATE. The hosts, and the period if
// given, must be registered first.
hostdependency *add_host_dependency(char *dependent_host_name, char *host_name, int dependency_type,
				    int inherits_parent, int failure_options, char *dependency_period) {
	host *master = find_host(host_name);
	if (!master) {
		sl_log(NSLOG_CONFIG_ERROR,
		       "Error: Master host '%s' in hostdependency from '%s' to '%s' is not defined anywhere!\n",
		       host_name, dependent_host_name, host_name);
		return nullptr;
	}
	host *dependent = find_host(dependent_host_name);
	if (!dependent) {
		sl_log(NSLOG_CONFIG_ERROR,
		       "Error: Dependent host '%s' in hostdependency from '%s' to '%s' is not defined anywhere!\n",
		       dependent_host_name, dependent_host_name, host_name);
		return nullptr;
	}
	timeperiod *tp = dependency_period ? find_timeperiod(dependency_period) : nullptr;
	if (dependency_period && !tp) {
		sl_log(NSLOG_CONFIG_ERROR,
		       "Error: Unable to locate dependency_period '%s' for %s->%s host dependency\n", dependency_period,
		       host_name, dependent_host_name);
		return nullptr;
	}
	hostdependency *d = (hostdependency *)sl_calloc(1, sizeof(*d));
	d->dependency_type = dependency_type;
	d->dependent_host_name = dependent->name;
	d->host_name = master->name;
	d->dependency_period = tp ? tp->name : nullptr;
	// Positive values become 1 and the rest 0. Duplicates are found by raw bytes, so 1 and 5 must
	// be stored alike, or the same dependency would register twice.
	d->inherits_parent = inherits_parent > 0 ? 1 : 0;
	d->failure_options = failure_options;
	d->master_host_ptr = master;
	d->dependent_host_ptr = dependent;
	d->dependency_period_ptr = tp;
	// The record must be complete before this call, because it is hashed as it stands. On a
	// duplicate d has been freed, so nothing may use it afterwards.
	return register_dependency(host_dependencies, d, &dependent->exec_deps, &dependent->notify_deps,
				   num_objects.hostdependencies);
}

// Takes the same path as for hosts, with each service found by host name and description. Two
// dependencies that differ only in failure_options are different records, and both stay.
servicedependency *add_service_dependency(char *dependent_host_name, char *dependent_service_description,
					  char *host_name, char *service_description, int dependency_type,
					  int inherits_parent, int failure_options, char *dependency_period) {
	service *master = find_service(host_name, service_description);
	if (!master) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Master service '%s' on host '%s' is not defined anywhere!\n",
		       service_description, host_name);
		return nullptr;
	}
	service *dependent = find_service(dependent_host_name, dependent_service_description);
	if (!dependent) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Dependent service '%s' on host '%s' is not defined anywhere!\n",
		       dependent_service_description, dependent_host_name);
		return nullptr;
	}
	timeperiod *tp = dependency_period ? find_timeperiod(dependency_period) : nullptr;
	if (dependency_period && !tp) {
		sl_log(NSLOG_CONFIG_ERROR,
		       "Error: Failed to locate timeperiod '%s' for dependency from service '%s' on host '%s' to "
		       "service '%s' on host '%s'\n",
		       dependency_period, dependent_service_description, dependent_host_name, service_description,
		       host_name);
		return nullptr;
	}
	servicedependency *d = (servicedependency *)sl_calloc(1, sizeof(*d));
	d->dependency_type = dependency_type;
	d->dependent_host_name = dependent->host_name;
	d->dependent_service_description = dependent->description;
	d->host_name = master->host_name;
	d->service_description = master->description;
	d->dependency_period = tp ? tp->name : nullptr;
	d->inherits_parent = inherits_parent > 0 ? 1 : 0;
	d->failure_options = failure_options;
	d->master_service_ptr = master;
	d->dependent_service_ptr = dependent;
	d->dependency_period_ptr = tp;
	return register_dependency(service_dependencies, d, &dependent->exec_deps, &dependent->notify_deps,
				   num_objects.servicedependencies);
}

// A null parent asks whether the child is at the top: TRUE when it has no parent links. Otherwise
// host_ptr is compared, so a link that still has only a name, as add_parent_host_to_host leaves
// it, does not match.
int is_host_immediate_child_of_host(host *parent_host, host *child_host) {
	if (!child_host)
		return FALSE;
	if (!parent_host)
		return child_host->parent_hosts == nullptr;
	for (hostsmember *p = child_host->parent_hosts; p; p = p->next)
		if (p->host_ptr == parent_host)
			return TRUE;
	return FALSE;
}

// Asks the same question with the arguments swapped, so a null parent_host again tests for a host
// without parents.
int is_host_immediate_parent_of_host(host *child_host, host *parent_host) {
	return is_host_immediate_child_of_host(parent_host, child_host);
}

// Group membership is read from the member's own group list, which is short, rather than
// from the group's member list, which may hold 100,000 entries; both are kept together.
int is_host_member_of_hostgroup(hostgroup *group, host *hst) {
	if (!group || !hst)
		return FALSE;
	return list_holds(hst->hostgroups_ptr, group);
}

// One service in the group is enough. The services come from the links that
// add_service_link_to_host makes, and a link without a service pointer is skipped.
int is_host_member_of_servicegroup(servicegroup *group, host *hst) {
	if (!group || !hst)
		return FALSE;
	for (servicesmember *m = hst->services; m; m = m->next)
		if (m->service_ptr && list_holds(m->service_ptr->servicegroups_ptr, group))
			return TRUE;
	return FALSE;
}

int is_service_member_of_servicegroup(servicegroup *group, service *svc) {
	if (!group || !svc)
		return FALSE;
	return list_holds(svc->servicegroups_ptr, group);
}

// Reads the list that link_group fills when add_contact_to_contactgroup runs; a member node put
// into the group by other means would not be seen here.
int is_contact_member_of_contactgroup(contactgroup *group, contact *cntct) {
	if (!group || !cntct)
		return FALSE;
	return list_holds(cntct->contactgroups_ptr, group);
}

int is_contact_for_host(host *hst, contact *cntct) {
	if (!hst || !cntct)
		return FALSE;
	// The direct contacts are tried before the groups. Escalation contacts do not count here;
	// is_escalated_contact_for_host answers for those.
	return contact_in_members(hst->contacts, cntct) || contact_in_groups(hst->contact_groups, cntct);
}

int is_contact_for_service(service *svc, contact *cntct) {
	if (!svc || !cntct)
		return FALSE;
	return contact_in_members(svc->contacts, cntct) || contact_in_groups(svc->contact_groups, cntct);
}

int is_escalated_contact_for_host(host *hst, contact *cntct) {
	if (!hst || !cntct)
		return FALSE;
	return escalations_name_contact<hostescalation>(hst->escalation_list, cntct);
}

int is_escalated_contact_for_service(service *svc, contact *cntct) {
	if (!svc || !cntct)
		return FALSE;
	// The template argument must match the records that add_serviceescalation puts on this list.
	return escalations_name_contact<serviceescalation>(svc->escalation_list, cntct);
}

}  // extern "C"
