// xodtemplate_duplicate.cc: one template-stage record per target. Services are duplicated
// per host, escalations per host or service, extended information is merged into hosts and
// services; then what services and escalations take implicitly from their host or service.
//
// Copies share the texts of the record they copy, except the lists that later steps change
// in place, which each copy owns.
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include <libsentrel/rbtree.h>

#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/shared.h>
#include "xodtemplate_passes.h"

namespace xod {

namespace {

// Null until services_on_host first needs it. The keys are views of the services' host_name texts
// and the vectors hold borrowed pointers, so records and texts must outlive the index.
std::unordered_map<std::string_view, std::vector<xodtemplate_service *>> *service_index;

// The assignment copies pointers, not what they point to, and that includes next. The caller must
// relink the copy with push_front and replace the texts it is to own.
template <class R> R *copy_record(const R *original) {
	R *copy = static_cast<R *>(xodtemplate_alloc(sizeof(R)));
	*copy = *original;
	copy->is_copy = 1;
	return copy;
}

// Loops in this file add copies while walking the same list. Because a new record goes in front of
// the head and the walk moves on through next, copies aren't visited and duplicated again.
template <class R> void push_front(R *&head, R *record) {
	record->next = head;
	head = record;
}

struct HostTarget {
	xodtemplate_host *host;
	// Ends up in the service's is_from_hostgroup, which decides precedence when the service tree
	// is built.
	bool from_hostgroup;
};

}  // namespace

// The index is built on the first call and not updated afterwards, so release_service_index must
// run once services are added or change hosts. The returned reference lasts until that release.
const std::vector<xodtemplate_service *> &services_on_host(const char *host_name) {
	// Gives hosts without services something that outlives the call to refer to.
	static const std::vector<xodtemplate_service *> none;
	if (!service_index) {
		service_index = new std::unordered_map<std::string_view, std::vector<xodtemplate_service *>>();
		for (auto *s = xodtemplate_service_list; s; s = s->next)
			if (s->host_name && s->service_description)
				(*service_index)[s->host_name].push_back(s);
	}
	// A string_view can't be made from a null pointer, hence the substitute.
	auto it = service_index->find(host_name ? host_name : "");
	return it == service_index->end() ? none : it->second;
}

void release_service_index() {
	delete service_index;
	// Back to null, so the next services_on_host call builds a fresh index.
	service_index = nullptr;
}

// Each registered service is expanded into a list of hosts and then needs one record per host. The
// original serves the last position of that list and copies serve the earlier ones, so three
// different hosts give two copies.
int xodtemplate_duplicate_services() {
	// Also the source of the service ids, which therefore start at 0 on each run.
	xodcount.services = 0;
	// An index built earlier would lack the copies made below and hold outdated host names.
	release_service_index();
	xodtemplate_service *original_head = xodtemplate_service_list;
	for (auto *svc = original_head; svc; svc = svc->next) {
		// The map has two uses for each service: ids left in it by the expansion are passed over
		// in the walk, and the walk then adds each host it serves. It must start empty or hosts of
		// the previous service would be skipped.
		host_map.clear();
		if (!svc->register_object)
			continue;

		objectlist *groups = nullptr, *direct = nullptr;
		// Both answers are taken now because the name fields are cleared as soon as they have been
		// expanded.
		bool by_groups = svc->hostgroup_name && svc->service_description;
		bool by_hosts = svc->host_name && svc->service_description;
		if (by_groups) {
			if (xodtemplate_expand_hostgroups(&groups, ids_of(host_map), svc->hostgroup_name,
							  svc->_config_file, svc->_start_line) != OK) {
				free_objectlist(&groups);  // the groups found before the one that failed
				return ERROR;
			}
			// Cleared before copying, so no copy carries the group list along with its single
			// host.
			svc->hostgroup_name = nullptr;
			// A group that exists but holds no host counts as empty, as a missing one would.
			bool produced = false;
			for (objectlist *g = groups; g && !produced; g = g->next)
				produced = static_cast<xodtemplate_hostgroup *>(g->object_ptr)->member_list != nullptr;
			// Nothing was produced and no host id was marked either. What follows depends on
			// allow_empty_hostgroup_assignment: 0 is an error, 2 a warning, and another value such
			// as 1 passes silently.
			if (!produced && host_map.count() == 0) {
				if (allow_empty_hostgroup_assignment == 0) {
					sl_log(NSLOG_CONFIG_ERROR,
					       "Error: Could not expand hostgroups and/or hosts specified in service "
					       "(config file '%s', starting on line %d)\n",
					       file_name(svc->_config_file), svc->_start_line);
					free_objectlist(&groups);
					return ERROR;
				}
				if (allow_empty_hostgroup_assignment == 2)
					sl_log(NSLOG_CONFIG_WARNING,
					       "Warning: Could not expand hostgroups and/or hosts specified in service "
					       "(config file '%s', starting on line %d)\n",
					       file_name(svc->_config_file), svc->_start_line);
			}
		}
		if (by_hosts) {
			if (xodtemplate_expand_hosts(&direct, ids_of(host_map), svc->host_name, svc->_config_file,
						     svc->_start_line) != OK) {
				sl_log(NSLOG_CONFIG_ERROR,
				       "Error: Failed to expand host list '%s' for service '%s' (%s:%d)\n",
				       svc->host_name, svc->service_description, file_name(svc->_config_file),
				       svc->_start_line);
				free_objectlist(&direct);  // the hosts found before the name that failed
				free_objectlist(&groups);
				return ERROR;
			}
			svc->host_name = nullptr;
		}
		if (!by_groups && !by_hosts) {
			// A named record without targets can still serve as a template, so it is left alone;
			// without a name it is an error.
			if (svc->name)
				continue;
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Service has no hosts and/or service_description (config file '%s', starting on "
			       "line %d)\n",
			       file_name(svc->_config_file), svc->_start_line);
			return ERROR;
		}

		// The walk: direct hosts first, then each group's members, in list order.
		std::vector<HostTarget> walk;
		for (objectlist *l = direct; l; l = l->next)
			walk.push_back({static_cast<xodtemplate_host *>(l->object_ptr), false});
		for (objectlist *g = groups; g; g = g->next)
			for (objectlist *m = static_cast<xodtemplate_hostgroup *>(g->object_ptr)->member_list; m;
			     m = m->next)
				walk.push_back({static_cast<xodtemplate_host *>(m->object_ptr), true});
		// Frees the list nodes only. The walk already holds the host pointers and the hosts
		// themselves stay.
		free_objectlist(&direct);
		free_objectlist(&groups);

		for (size_t i = 0; i < walk.size(); i++) {
			xodtemplate_host *h = walk[i].host;
			// A host reached twice gets the service once. Direct hosts come first in the walk, so
			// one that is also in a group keeps its direct entry.
			if (host_map.isset(h->id))
				continue;
			host_map.set(h->id);
			xodtemplate_service *target = svc;
			if (i + 1 < walk.size()) {
				target = copy_record(svc);
				target->service_groups = xodtemplate_strdup(svc->service_groups);
				target->contact_groups = xodtemplate_strdup(svc->contact_groups);
				target->contacts = xodtemplate_strdup(svc->contacts);
				push_front(xodtemplate_service_list, target);
			}
			// The name is shared with the host record, not copied, so it must not be changed
			// through the service.
			target->host_name = h->host_name;
			target->id = xodcount.services++;
			target->is_from_hostgroup = walk[i].from_hostgroup;
		}
	}
	return OK;
}

void xodtemplate_build_service_tree() {
	rbtree *tree = xobject_tree[OBJTYPE_SERVICE];
	// Direct services go in first. rbtree_insert refuses an equal entry, so a service defined for
	// the host itself wins over one that came through a hostgroup, whatever their order in the
	// list.
	for (int from_hostgroup = 0; from_hostgroup <= 1; from_hostgroup++) {
		for (auto *s = xodtemplate_service_list; s; s = s->next) {
			if (!s->register_object || !s->host_name || !s->service_description ||
			    s->is_from_hostgroup != from_hostgroup)
				continue;
			// A duplicate is reported but isn't fatal; its record stays in the list without
			// entering the tree.
			if (rbtree_insert(tree, s) != 0) {
				sl_log(NSLOG_CONFIG_WARNING,
				       "Warning: Duplicate definition found for service '%s' on host '%s' (config file "
				       "'%s', starting on line %d)\n",
				       s->service_description, s->host_name, file_name(s->_config_file),
				       s->_start_line);
				continue;
			}
			// Used up once the record is in the tree. Clearing it can't cause a second insertion,
			// because the pass for direct services is already over.
			s->is_from_hostgroup = 0;
		}
	}
}

namespace {

// Gives each expanded host an escalation record of its own, with the original taking the last
// host. Unlike the service version, an empty expansion is an error here.
int duplicate_host_escalations() {
	xodcount.hostescalations = 0;
	for (auto *e = xodtemplate_hostescalation_list; e; e = e->next) {
		if (!e->hostgroup_name && !e->host_name)
			continue;
		objectlist *hosts = xodtemplate_expand_hostgroups_and_hosts(e->hostgroup_name, e->host_name,
									    e->_config_file, e->_start_line);
		if (!hosts) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Could not expand hostgroups and/or hosts specified in host escalation (config "
			       "file '%s', starting on line %d)\n",
			       file_name(e->_config_file), e->_start_line);
			return ERROR;
		}
		for (objectlist *l = hosts; l; l = l->next) {
			auto *h = static_cast<xodtemplate_host *>(l->object_ptr);
			xodcount.hostescalations++;
			// The original is changed only at the last host, after all the copies have been made
			// from it.
			if (!l->next) {
				e->host_name = h->host_name;
				break;
			}
			auto *copy = copy_record(e);
			copy->host_name = h->host_name;
			copy->contact_groups = xodtemplate_strdup(e->contact_groups);
			copy->contacts = xodtemplate_strdup(e->contacts);
			push_front(xodtemplate_hostescalation_list, copy);
		}
		e->name = e->template_ = e->hostgroup_name = nullptr;
		free_objectlist(&hosts);
	}
	timing_point("Created %u hostescalations (dupes possible)\n", xodcount.hostescalations);
	return OK;
}

int duplicate_service_escalations() {
	xodcount.serviceescalations = 0;
	for (auto *e = xodtemplate_serviceescalation_list; e; e = e->next) {
		if (!e->register_object)
			continue;
		// Enough to select services is a servicegroup, a service description, or a host and a
		// hostgroup together. Other records are passed over without an error.
		if (!e->servicegroup_name && !e->service_description && !(e->host_name && e->hostgroup_name))
			continue;
		service_map.clear();
		objectlist *services = nullptr;
		if (xodtemplate_create_service_list(&services, ids_of(service_map), e->host_name, e->hostgroup_name,
						    e->servicegroup_name, e->service_description, e->_config_file,
						    e->_start_line) != OK) {
			free_objectlist(&services);
			return ERROR;
		}
		// Must follow the expansion, which reads these fields, and precede the copying, so that
		// each record names just the service it is given.
		e->host_name = e->hostgroup_name = e->service_description = e->servicegroup_name = nullptr;
		for (objectlist *l = services; l; l = l->next) {
			auto *s = static_cast<xodtemplate_service *>(l->object_ptr);
			xodcount.serviceescalations++;
			// Four services, for example, give three copies, the original holding the fourth, and
			// a count of 4.
			if (!l->next) {
				e->host_name = s->host_name;
				e->service_description = s->service_description;
				break;
			}
			auto *copy = copy_record(e);
			copy->host_name = s->host_name;
			copy->service_description = s->service_description;
			copy->contact_groups = xodtemplate_strdup(e->contact_groups);
			copy->contacts = xodtemplate_strdup(e->contacts);
			push_front(xodtemplate_serviceescalation_list, copy);
		}
		free_objectlist(&services);
	}
	timing_point("Created %u serviceescalations (dupes possible)\n", xodcount.serviceescalations);
	return OK;
}

// Looks at the text alone, not at a flag. When several records offer a value the first one wins,
// since later calls find the field filled. The receiver gets its own copy.
void take_if_unset(char *&mine, const char *theirs) {
	if (!mine && theirs)
		mine = xodtemplate_strdup(theirs);
}

int merge_host_extinfo() {
	for (auto *x = xodtemplate_hostextinfo_list; x; x = x->next) {
		if (!x->hostgroup_name && !x->host_name)
			continue;
		objectlist *hosts = xodtemplate_expand_hostgroups_and_hosts(x->hostgroup_name, x->host_name,
									    x->_config_file, x->_start_line);
		if (!hosts) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Could not expand hostgroups and/or hosts specified in extended host info "
			       "(config file '%s', starting on line %d)\n",
			       file_name(x->_config_file), x->_start_line);
			return ERROR;
		}
		// Settings are filled one by one, so a host can keep its own notes and still take an icon
		// from here.
		for (objectlist *l = hosts; l; l = l->next) {
			auto *h = static_cast<xodtemplate_host *>(l->object_ptr);
			take_if_unset(h->notes, x->notes);
			take_if_unset(h->notes_url, x->notes_url);
			take_if_unset(h->action_url, x->action_url);
			take_if_unset(h->icon_image, x->icon_image);
			take_if_unset(h->icon_image_alt, x->icon_image_alt);
			take_if_unset(h->vrml_image, x->vrml_image);
			take_if_unset(h->statusmap_image, x->statusmap_image);
			// Coordinates are taken as a set and by flag, because 0 is a possible position and a
			// host's x must not be mixed with another record's y.
			if (!h->have_2d_coords && x->have_2d_coords) {
				h->x_2d = x->x_2d;
				h->y_2d = x->y_2d;
				h->have_2d_coords = 1;
			}
			if (!h->have_3d_coords && x->have_3d_coords) {
				h->x_3d = x->x_3d;
				h->y_3d = x->y_3d;
				h->z_3d = x->z_3d;
				h->have_3d_coords = 1;
			}
		}
		free_objectlist(&hosts);
	}
	// The records are gone once merged; their memory goes with the reader's.
	xodtemplate_hostextinfo_list = nullptr;
	timing_point("Done merging hostextinfo\n");
	return OK;
}

int merge_service_extinfo() {
	for (auto *x = xodtemplate_serviceextinfo_list; x; x = x->next) {
		// A description alone doesn't select a service; a host or hostgroup is needed as well.
		if (!x->service_description || (!x->hostgroup_name && !x->host_name))
			continue;
		service_map.clear();
		objectlist *services = nullptr;
		// The null argument is the servicegroup list, which isn't used for extended information.
		if (xodtemplate_create_service_list(&services, ids_of(service_map), x->host_name, x->hostgroup_name,
						    nullptr, x->service_description, x->_config_file,
						    x->_start_line) != OK) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Could not expand services specified in extended service info (config file '%s', "
			       "starting on line %d)\n",
			       file_name(x->_config_file), x->_start_line);
			free_objectlist(&services);
			return ERROR;
		}
		for (objectlist *l = services; l; l = l->next) {
			auto *s = static_cast<xodtemplate_service *>(l->object_ptr);
			take_if_unset(s->notes, x->notes);
			take_if_unset(s->notes_url, x->notes_url);
			take_if_unset(s->action_url, x->action_url);
			take_if_unset(s->icon_image, x->icon_image);
			take_if_unset(s->icon_image_alt, x->icon_image_alt);
		}
		free_objectlist(&services);
	}
	// Drops the merged records from view, as is done for the host list.
	xodtemplate_serviceextinfo_list = nullptr;
	timing_point("Done merging serviceextinfo\n");
	return OK;
}

// A text setting inherited by flag: taken when this record's flag is clear and the source's
// set (the text copied only when this record has none).
void inherit_text(char &have_mine, char *&mine, char have_theirs, const char *theirs) {
	// A set flag blocks inheritance even when the text is null, so an explicit "nothing" is
	// respected.
	if (have_mine || !have_theirs)
		return;
	take_if_unset(mine, theirs);
	// Set even if the source's text is null, which passes an explicit "nothing" on to whoever
	// inherits from this record next.
	have_mine = 1;
}

// Contacts and contact groups come together: only a record that sets neither takes both.
template <class R, class S> void inherit_contacts(R *r, const S *source) {
	// Tested once for both lists. A service that names only contacts therefore doesn't gain its
	// host's contact groups.
	if (r->have_contact_groups || r->have_contacts)
		return;
	inherit_text(r->have_contact_groups, r->contact_groups, source->have_contact_groups, source->contact_groups);
	inherit_text(r->have_contacts, r->contacts, source->have_contacts, source->contacts);
}

template <class R, class S> void inherit_interval(R *r, const S *source) {
	// The flag decides, not the number, so a written interval of 0 isn't mistaken for a missing
	// one.
	if (!r->have_notification_interval && source->have_notification_interval) {
		r->notification_interval = source->notification_interval;
		r->have_notification_interval = 1;
	}
}

// An escalation's "+" list joins its object's list; a list without '+' and a missing one are
// left to inherit_contacts, which takes both lists only when the escalation sets neither.
void join_additive(char *&mine, char have_theirs, const char *theirs) {
	if (mine && mine[0] == '+' && have_theirs && theirs) {
		// Skips the '+' and puts the source's list first: "+ops" joined to "admins" gives
		// "admins,ops".
		std::string joined = std::string(theirs) + "," + (mine + 1);
		mine = xodtemplate_strdup(joined.c_str());
	}
}

// The order matters. Joining looks for the leading '+', so it comes before the cleaning at the
// end, and the escalation's own lists are settled before inherit_contacts decides whether to take
// the source's.
template <class E, class S> void inherit_escalation(E *e, const S *source) {
	join_additive(e->contact_groups, source->have_contact_groups, source->contact_groups);
	join_additive(e->contacts, source->have_contacts, source->contacts);
	inherit_contacts(e, source);
	inherit_interval(e, source);
	// The periods have different names on the two sides: the object's notification period becomes
	// the escalation period.
	if (!e->have_escalation_period && source->have_notification_period && source->notification_period) {
		e->escalation_period = xodtemplate_strdup(source->notification_period);
		e->have_escalation_period = 1;
	}
	// Not inherited: an escalation without options applies to all of them, whatever the source
	// notifies for.
	if (!e->have_escalation_options) {
		e->escalation_options = OPT_ALL;
		e->have_escalation_options = 1;
	}
	xodtemplate_clean_additive_string(&e->contact_groups);
	xodtemplate_clean_additive_string(&e->contacts);
}

}  // namespace

// Escalations come first, then extended information. The first failing step ends the run, and
// changes made by earlier steps aren't undone.
int xodtemplate_duplicate_objects() {
	if (duplicate_host_escalations() != OK || duplicate_service_escalations() != OK)
		return ERROR;
	if (merge_host_extinfo() != OK || merge_service_extinfo() != OK)
		return ERROR;
	return OK;
}

// Values flow from hosts to services and from services to their escalations, so the loops must
// keep this order. A notification interval set only on a host reaches a service escalation because
// the service has taken it by then.
int xodtemplate_inherit_object_properties() {
	for (auto *h = xodtemplate_host_list; h; h = h->next) {
		if (!h->have_notification_options) {
			h->notification_options = OPT_ALL;
			h->have_notification_options = 1;
		}
	}
	for (auto *s = xodtemplate_service_list; s; s = s->next) {
		xodtemplate_host *h = s->host_name ? xodtemplate_find_real_host(s->host_name) : nullptr;
		// Without a host there is nothing to inherit, and the default notification options below
		// aren't applied either.
		if (!h)
			continue;
		inherit_contacts(s, h);
		inherit_interval(s, h);
		inherit_text(s->have_notification_period, s->notification_period, h->have_notification_period,
			     h->notification_period);
		inherit_text(s->have_check_period, s->check_period, h->have_check_period, h->check_period);
		if (!s->have_notification_options) {
			s->notification_options = OPT_ALL;
			s->have_notification_options = 1;
		}
	}
	for (auto *e = xodtemplate_serviceescalation_list; e; e = e->next)
		if (xodtemplate_service *s = xodtemplate_find_real_service(e->host_name, e->service_description))
			inherit_escalation(e, s);
	for (auto *e = xodtemplate_hostescalation_list; e; e = e->next)
		if (xodtemplate_host *h = e->host_name ? xodtemplate_find_real_host(e->host_name) : nullptr)
			inherit_escalation(e, h);
	timing_point("Done propagating inherited object properties\n");
	return OK;
}

}  // namespace xod
