// xodtemplate_register.cc: the passes after template resolution in their order, and the
// registration of the surviving records into the object model through its constructors.
//
// Records are registered by walking the object trees, so ids follow name order. The
// constructors keep some texts without copying; those are handed over as heap copies,
// because the reader's own texts go with its arena.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include <libsentrel/rbtree.h>

#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/shared.h>
#include "xodtemplate_passes.h"

namespace xod {

namespace {

// A null text stays null, so a field left unset reaches the constructor as null and not as an
// empty string.
char *own(const char *text) { return text ? sl_strdup(text) : nullptr; }

// Heap copies handed to a constructor that keeps them on success; freed when it refuses.
struct Handover {
	// Every copy made for one constructor call. No destructor frees them: when the constructor
	// succeeds, the vector goes out of scope and the copies stay with the new object.
	std::vector<char *> texts;
	// Called inside the constructor's argument list, where C++ does not fix the order of
	// evaluation. That does not matter here, because the vector is used for nothing but freeing. A
	// null text is passed on and not recorded.
	char *operator()(const char *text) {
		char *copy = own(text);
		if (copy)
			texts.push_back(copy);
		return copy;
	}
	// Call this only after the constructor gave null; after a success the object still points at
	// these texts. The final clear keeps a second call from freeing them twice.
	void refused() {
		for (char *t : texts)
			free(t);
		texts.clear();
	}
};

// Expands to two arguments, the file name and the start line, so it belongs at the end of a call
// whose format ends with a %s and a %d. The record expression appears twice, so pass a plain
// pointer without side effects.
#define CFG(r) file_name((r)->_config_file), (r)->_start_line

// Every item of a list: the callback gives OK or logs and gives ERROR.
template <class Fn> int each_name(const char *list, Fn fn, const char *separators = ",") {
	// The first failure ends the walk, but whatever was added for earlier names stays. With
	// "a,b,c" and a failure on b, a is linked and c is not tried. A list without names gives OK.
	for (const std::string &name : split_names(list, separators))
		if (fn(name) != OK)
			return ERROR;
	return OK;
}

// Tells add_range where the ranges of one text go. With exception set they go to that date and day
// is ignored; with exception null they go to weekday slot day of period.
struct RangeTarget {
	timeperiod *period;
	daterange *exception;
	int day;
};

// Callback for xodtemplate_walk_time_ranges, run with a RangeTarget as arg. It answers 0 for an
// added range and 1 for a refused one; the callers tell that 1 from ERROR, which they report as a
// parse failure.
int add_range(void *arg, int piece, unsigned long start, unsigned long end) {
	(void)piece;
	auto *t = static_cast<RangeTarget *>(arg);
	bool added = t->exception ? add_timerange_to_daterange(t->exception, start, end) != nullptr
				  : add_timerange_to_timeperiod(t->period, t->day, start, end) != nullptr;
	return added ? 0 : 1;
}

// Tree visitor, like the other register functions that take a void pointer: 0 means done or
// deliberately skipped, 1 means failed and already logged. The period is created first, and dates,
// weekdays and exclusions are then attached to it.
int register_timeperiod(void *data, void *) {
	auto *r = static_cast<xodtemplate_timeperiod *>(data);
	if (!r->register_object)
		return 0;
	Handover h;
	timeperiod *tp = add_timeperiod(h(r->timeperiod_name), h(r->alias));
	if (!tp) {
		h.refused();
		sl_log(NSLOG_CONFIG_ERROR,
		       "Error: Could not register timeperiod (config file '%s', starting on line %d)\n", CFG(r));
		return 1;
	}
	// From here on the period exists and holds the copied texts, so later failures return without
	// calling refused(). The index kind only picks the chain to walk; the type handed to the
	// constructor comes from the entry itself.
	for (int kind = 0; kind < DATERANGE_TYPES; kind++) {
		for (xodtemplate_daterange *d = r->exceptions[kind]; d; d = d->next) {
			daterange *dr = add_exception_to_timeperiod(tp, d->type, d->syear, d->smon, d->smday, d->swday,
								    d->swday_offset, d->eyear, d->emon, d->emday,
								    d->ewday, d->ewday_offset, d->skip_interval);
			if (!dr) {
				sl_log(NSLOG_CONFIG_ERROR,
				       "Error: Could not add date exception to timeperiod (config file '%s', starting "
				       "on line %d)\n",
				       CFG(r));
				return 1;
			}
			// The day of 0 has no effect, because the exception pointer is set.
			RangeTarget target{tp, dr, 0};
			// The walk gets the address of this number and the messages below read it afterwards,
			// so it must start from 0 for each text.
			int piece = 0;
			int rc = xodtemplate_walk_time_ranges(d->timeranges, add_range, &target, &piece);
			// ERROR means the text could not be read as time ranges. Any other nonzero result
			// means the text was read but add_range could not add a range, hence the two separate
			// messages.
			if (rc == ERROR) {
				sl_log(NSLOG_CONFIG_ERROR,
				       "Error: Could not parse timerange #%d of timeperiod (config file '%s', starting "
				       "on line %d)\n",
				       piece, CFG(r));
				return 1;
			}
			if (rc) {
				sl_log(NSLOG_CONFIG_ERROR,
				       "Error: Could not add timerange #%d to timeperiod (config file '%s', starting "
				       "on line %d)\n",
				       piece, CFG(r));
				return 1;
			}
		}
	}
	for (int day = 0; day < 7; day++) {
		// A weekday without text simply gets no ranges; this is not a failure.
		if (!r->timeranges[day])
			continue;
		// The null exception makes add_range file the ranges under this weekday.
		RangeTarget target{tp, nullptr, day};
		int piece = 0;
		int rc = xodtemplate_walk_time_ranges(r->timeranges[day], add_range, &target, &piece);
		if (rc == ERROR) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Could not parse timerange #%d for day %d of timeperiod (config file '%s', "
			       "starting on line %d)\n",
			       piece, day, CFG(r));
			return 1;
		}
		if (rc) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Could not add timerange #%d for day %d to timeperiod (config file '%s', "
			       "starting on line %d)\n",
			       piece, day, CFG(r));
			return 1;
		}
	}
	// each_name answers OK or ERROR while a tree visitor answers 0 or 1, so the result is
	// translated at the end. The exclusions come last, after the period has its own dates and
	// ranges.
	return each_name(r->exclusions,
			 [&](const std::string &name) {
				 if (add_exclusion_to_timeperiod(tp, const_cast<char *>(name.c_str())))
					 return OK;
				 sl_log(NSLOG_CONFIG_ERROR,
					"Error: Could not add excluded timeperiod '%s' to timeperiod (config file "
					"'%s', starting on line %d)\n",
					name.c_str(), CFG(r));
				 return ERROR;
			 }) == OK
		       ? 0
		       : 1;
}

// The whole record is settled by a single constructor call, so either both copies go to the new
// command or both are freed.
int register_command(void *data, void *) {
	auto *r = static_cast<xodtemplate_command *>(data);
	if (!r->register_object)
		return 0;
	Handover h;
	if (add_command(h(r->command_name), h(r->command_line)))
		return 0;
	h.refused();
	sl_log(NSLOG_CONFIG_ERROR, "Error: Could not register command (config file '%s', starting on line %d)\n",
	       CFG(r));
	return 1;
}

// Creates the group without its contacts. They are linked by register_contactgroup_members in a
// later walk, because contacts are registered after all contact groups.
int register_contactgroup(void *data, void *) {
	auto *r = static_cast<xodtemplate_contactgroup *>(data);
	if (!r->register_object)
		return 0;
	Handover h;
	if (add_contactgroup(h(r->contactgroup_name), h(r->alias)))
		return 0;
	h.refused();
	sl_log(NSLOG_CONFIG_ERROR, "Error: Could not register contactgroup (config file '%s', starting on line %d)\n",
	       CFG(r));
	return 1;
}

// The group starts without hosts, which do not exist in the model yet at this point.
// register_hostgroup_members links them once the host tree has been walked.
int register_hostgroup(void *data, void *) {
	auto *r = static_cast<xodtemplate_hostgroup *>(data);
	if (!r->register_object)
		return 0;
	Handover h;
	if (add_hostgroup(h(r->hostgroup_name), h(r->alias), h(r->notes), h(r->notes_url), h(r->action_url)))
		return 0;
	h.refused();
	sl_log(NSLOG_CONFIG_ERROR, "Error: Could not register hostgroup (config file '%s', starting on line %d)\n",
	       CFG(r));
	return 1;
}

// Services are registered last of all tree kinds, so the members of this group wait for
// register_servicegroup_members.
int register_servicegroup(void *data, void *) {
	auto *r = static_cast<xodtemplate_servicegroup *>(data);
	if (!r->register_object)
		return 0;
	Handover h;
	if (add_servicegroup(h(r->servicegroup_name), h(r->alias), h(r->notes), h(r->notes_url), h(r->action_url)))
		return 0;
	h.refused();
	sl_log(NSLOG_CONFIG_ERROR, "Error: Could not register servicegroup (config file '%s', starting on line %d)\n",
	       CFG(r));
	return 1;
}

// Custom variables in list order; the message is the kind's own.
template <class Add>
int add_custom_variables(const xodtemplate_customvariablesmember *vars, Add add, const char *message, int file,
			 int line) {
	// The message is used as the format and must take a %s for the file and then a %d for the
	// line. A refused variable ends the walk, and those added before it stay on the object.
	for (const auto *v = vars; v; v = v->next) {
		if (!add(v->variable_name, v->variable_value)) {
			sl_log(NSLOG_CONFIG_ERROR, message, file_name(file), line);
			return ERROR;
		}
	}
	return OK;
}

// Creates the contact, then adds its host notification commands, its service notification commands
// and its custom variables, stopping at the first failure.
int register_contact(void *data, void *) {
	auto *r = static_cast<xodtemplate_contact *>(data);
	if (!r->register_object)
		return 0;
	Handover h;
	// The array itself lives on the stack; its elements are heap copies recorded in h, so
	// refused() frees them with the other texts. Unset addresses remain null, which keeps every
	// address in its own slot.
	char *addresses[MAX_CONTACT_ADDRESSES];
	for (int i = 0; i < MAX_CONTACT_ADDRESSES; i++)
		addresses[i] = h(r->address[i]);
	// Only the arguments wrapped in h are copies. The period names go in as the reader's own
	// texts, so a constructor changed to keep such a pointer would also need a copy here.
	contact *c = add_contact(
		h(r->contact_name), h(r->alias), h(r->email), h(r->pager), addresses, r->service_notification_period,
		r->host_notification_period, r->service_notification_options, r->host_notification_options,
		r->host_notifications_enabled, r->service_notifications_enabled, r->can_submit_commands,
		r->retain_status_information, r->retain_nonstatus_information, r->minimum_value);
	if (!c) {
		h.refused();
		sl_log(NSLOG_CONFIG_ERROR,
		       "Error: Could not register contact (config file '%s', starting on line %d)\n", CFG(r));
		return 1;
	}
	// Shared by both command lists, which differ only in constructor and message. The message must
	// take the command name, the file and the line, in that order. The separators are given
	// explicitly as ", " instead of the default ",".
	auto commands = [&](const char *list, commandsmember *(*add)(contact *, char *), const char *message) {
		return each_name(
			list,
			[&](const std::string &name) {
				if (add(c, const_cast<char *>(name.c_str())))
					return OK;
				sl_log(NSLOG_CONFIG_ERROR, message, name.c_str(), CFG(r));
				return ERROR;
			},
			", ");
	};
	// The || stops at the first list that fails, so the service commands are not tried once a host
	// command was refused.
	if (commands(r->host_notification_commands, add_host_notification_command_to_contact,
		     "Error: Could not add host notification command '%s' to contact (config file '%s', starting on "
		     "line %d)\n") != OK ||
	    commands(r->service_notification_commands, add_service_notification_command_to_contact,
		     "Error: Could not add service notification command '%s' to contact (config file '%s', starting on "
		     "line %d)\n") != OK)
		return 1;
	return add_custom_variables(
		       r->custom_variables,
		       [&](char *n, char *v) { return add_custom_variable_to_contact(c, n, v) != nullptr; },
		       "Error: Could not custom variable to contact (config file '%s', starting on line %d)\n",
		       r->_config_file, r->_start_line) == OK
		       ? 0
		       : 1;
}

// Contact groups, then contacts, of a host or service: each name through its constructor.
template <class O>
int add_contact_links(O *object, const char *groups, const char *contacts,
		      contactgroupsmember *(*add_group)(O *, char *), contactsmember *(*add_contact)(O *, char *),
		      const char *group_message, const char *contact_message, int file, int line) {
	// The generic lambda accepts either constructor, whose return types differ; only null or not
	// null counts. Each message must take the name, the file and the line. The file number is
	// turned into a name only when something fails.
	auto add_all = [&](const char *list, auto add, const char *message) {
		return each_name(list, [&](const std::string &name) {
			if (add(object, const_cast<char *>(name.c_str())))
				return OK;
			sl_log(NSLOG_CONFIG_ERROR, message, name.c_str(), file_name(file), line);
			return ERROR;
		});
	};
	// Contacts are not tried after a group has failed.
	if (add_all(groups, add_group, group_message) != OK)
		return ERROR;
	return add_all(contacts, add_contact, contact_message);
}

// Creates the host first, since parents, contacts and custom variables are all attached through
// the pointer the constructor returns.
int register_host(void *data, void *) {
	auto *r = static_cast<xodtemplate_host *>(data);
	if (!r->register_object)
		return 0;
	Handover h;
	// Wrapped texts become heap copies that the host keeps, while both period names are passed as
	// they stand. The arguments are positional and many share a type, so a swapped pair would
	// compile without complaint.
	host *hst = add_host(
		h(r->host_name), h(r->display_name), h(r->alias), h(r->address), r->check_period, r->initial_state,
		r->check_interval, r->retry_interval, r->max_check_attempts, r->notification_options,
		r->notification_interval, r->first_notification_delay, r->notification_period, r->notifications_enabled,
		h(r->check_command), r->active_checks_enabled, r->passive_checks_enabled, h(r->event_handler),
		r->event_handler_enabled, r->flap_detection_enabled, r->low_flap_threshold, r->high_flap_threshold,
		r->flap_detection_options, r->stalking_options, r->process_perf_data, r->check_freshness,
		r->freshness_threshold, h(r->notes), h(r->notes_url), h(r->action_url), h(r->icon_image),
		h(r->icon_image_alt), h(r->vrml_image), h(r->statusmap_image), r->x_2d, r->y_2d, r->have_2d_coords,
		r->x_3d, r->y_3d, r->z_3d, r->have_3d_coords, 1, r->retain_status_information,
		r->retain_nonstatus_information, r->obsess, r->hourly_value);
	// Only this branch may free the copies. The failures further down leave them alone, because
	// the host already refers to them.
	if (!hst) {
		h.refused();
		sl_log(NSLOG_CONFIG_ERROR, "Error: Could not register host (config file '%s', starting on line %d)\n",
		       CFG(r));
		return 1;
	}
	if (each_name(r->parents, [&](const std::string &name) {
		    if (add_parent_host_to_host(hst, const_cast<char *>(name.c_str())))
			    return OK;
		    sl_log(NSLOG_CONFIG_ERROR,
			   "Error: Could not add parent host '%s' to host (config file '%s', starting on line %d)\n",
			   name.c_str(), CFG(r));
		    return ERROR;
	    }) != OK)
		return 1;
	if (add_contact_links(
		    hst, r->contact_groups, r->contacts, add_contactgroup_to_host, add_contact_to_host,
		    "Error: Could not add contactgroup '%s' to host (config file '%s', starting on line %d)\n",
		    "Error: Could not add contact '%s' to host (config file '%s', starting on line %d)\n",
		    r->_config_file, r->_start_line) != OK)
		return 1;
	return add_custom_variables(
		       r->custom_variables,
		       [&](char *n, char *v) { return add_custom_variable_to_host(hst, n, v) != nullptr; },
		       "Error: Could not custom variable to host (config file '%s', starting on line %d)\n",
		       r->_config_file, r->_start_line) == OK
		       ? 0
		       : 1;
}

// Handles two spellings of the parents text. One without a comma names a single service on the
// record's own host; one with a comma goes through the service expansion and may give several
// parents on other hosts. No parents at all is fine.
int register_service_parents(service *svc, xodtemplate_service *r) {
	if (!r->parents)
		return OK;
	if (!strchr(r->parents, ',')) {
		// The constructor takes writable char pointers, so both names are put into local strings,
		// which end with this block.
		std::string own_host = r->host_name;
		std::string parent = split_names(r->parents).empty() ? std::string() : split_names(r->parents)[0];
		if (add_parent_service_to_service(svc, own_host.data(), parent.data()))
			return OK;
		sl_log(NSLOG_CONFIG_ERROR,
		       "Error: Could not add same-host service parent '%s' to service (config file '%s', starting on "
		       "line %d)\n",
		       r->parents, CFG(r));
		return ERROR;
	}
	// service_map is a shared scratch set, so ids left by the service handled before must go
	// before this expansion uses it.
	service_map.clear();
	objectlist *parents = nullptr;
	// The host argument is null, so the record's own host is not applied to the names in this
	// form.
	if (xodtemplate_expand_services(&parents, ids_of(service_map), nullptr, r->parents, r->_config_file,
					r->_start_line) != OK) {
		sl_log(NSLOG_CONFIG_ERROR,
		       "Error: Failed to expand service parents (config file '%s', starting at line %d)\n", CFG(r));
		// The list is freed on failure too, since the expansion may have added entries before it
		// stopped.
		free_objectlist(&parents);
		return ERROR;
	}
	int rc = OK;
	// The loop ends through rc instead of returning, so that the list is freed in one place for
	// success and failure alike.
	for (objectlist *l = parents; l && rc == OK; l = l->next) {
		auto *p = static_cast<xodtemplate_service *>(l->object_ptr);
		if (!add_parent_service_to_service(svc, p->host_name, p->service_description)) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Could not add service '%s' on host '%s' as parent to service '%s' on host '%s' "
			       "(config file '%s', starting on line %d)\n",
			       p->service_description, p->host_name, svc->description, svc->host_name, CFG(r));
			rc = ERROR;
		}
	}
	free_objectlist(&parents);
	return rc;
}

// Creates the service, then attaches parents, contact groups, contacts and custom variables in
// that order. Each step needs the pointer from add_service, and the first failure ends the record
// with 1.
int register_service(void *data, void *) {
	auto *r = static_cast<xodtemplate_service *>(data);
	if (!r->register_object)
		return 0;
	service *svc = add_service(
		r->host_name, r->service_description, r->display_name, r->check_period, r->initial_state,
		r->max_check_attempts, r->passive_checks_enabled, r->check_interval, r->retry_interval,
		r->notification_interval, r->first_notification_delay, r->notification_period, r->notification_options,
		r->notifications_enabled, r->is_volatile, r->event_handler, r->event_handler_enabled, r->check_command,
		r->active_checks_enabled, r->flap_detection_enabled, r->low_flap_threshold, r->high_flap_threshold,
		r->flap_detection_options, r->stalking_options, r->process_perf_data, r->check_freshness,
		r->freshness_threshold, r->notes, r->notes_url, r->action_url, r->icon_image, r->icon_image_alt,
		r->retain_status_information, r->retain_nonstatus_information, r->obsess, r->hourly_value);
	if (!svc) {
		sl_log(NSLOG_CONFIG_ERROR,
		       "Error: Could not register service (config file '%s', starting on line %d)\n", CFG(r));
		return 1;
	}
	if (register_service_parents(svc, r) != OK)
		return 1;
	if (add_contact_links(
		    svc, r->contact_groups, r->contacts, add_contactgroup_to_service, add_contact_to_service,
		    "Error: Could not add contactgroup '%s' to service (config file '%s', starting on line %d)\n",
		    "Error: Could not add contact '%s' to service (config file '%s', starting on line %d)\n",
		    r->_config_file, r->_start_line) != OK)
		return 1;
	return add_custom_variables(
		       r->custom_variables,
		       [&](char *n, char *v) { return add_custom_variable_to_service(svc, n, v) != nullptr; },
		       "Error: Could not custom variable to service (config file '%s', starting on line %d)\n",
		       r->_config_file, r->_start_line) == OK
		       ? 0
		       : 1;
}

// Second walk over the contact group records. The counter argument points to an unsigned total
// that grows by one for each link made and is shared by all groups of the walk.
int register_contactgroup_members(void *data, void *counter) {
	auto *r = static_cast<xodtemplate_contactgroup *>(data);
	contactgroup *g = find_contactgroup(r->contactgroup_name);
	// A record with register_object off has no group in the model. That is expected, so the walk
	// goes on.
	if (!g)
		return 0;
	for (objectlist *m = r->member_list; m; m = m->next) {
		if (!add_contact_to_contactgroup(g, static_cast<xodtemplate_contact *>(m->object_ptr)->contact_name)) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Bad member of contactgroup '%s' (config file '%s', starting on line %d)\n",
			       r->contactgroup_name, CFG(r));
			return 1;
		}
		(*static_cast<unsigned *>(counter))++;
	}
	return 0;
}

// Works from the member_list that earlier passes left on the record and links by host name, so the
// hosts must be registered before this walk.
int register_hostgroup_members(void *data, void *counter) {
	auto *r = static_cast<xodtemplate_hostgroup *>(data);
	hostgroup *g = find_hostgroup(r->hostgroup_name);
	if (!g)
		return 0;
	for (objectlist *m = r->member_list; m; m = m->next) {
		if (!add_host_to_hostgroup(g, static_cast<xodtemplate_host *>(m->object_ptr)->host_name)) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Bad member of hostgroup '%s' (config file '%s', starting on line %d)\n",
			       r->hostgroup_name, CFG(r));
			return 1;
		}
		(*static_cast<unsigned *>(counter))++;
	}
	return 0;
}

// A service is identified by host name and description together, so both go to the constructor for
// each member.
int register_servicegroup_members(void *data, void *counter) {
	auto *r = static_cast<xodtemplate_servicegroup *>(data);
	servicegroup *g = find_servicegroup(r->servicegroup_name);
	if (!g)
		return 0;
	for (objectlist *m = r->member_list; m; m = m->next) {
		auto *s = static_cast<xodtemplate_service *>(m->object_ptr);
		if (!add_service_to_servicegroup(g, s->host_name, s->service_description)) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Bad member of servicegroup '%s' (config file '%s', starting on line %d)\n",
			       r->servicegroup_name, CFG(r));
			return 1;
		}
		(*static_cast<unsigned *>(counter))++;
	}
	return 0;
}

// The standard library has no hash for std::pair, so the set of made dependencies needs this one.
// Multiplying the first half before the XOR keeps (a, b) and (b, a) from always hashing alike, as
// a plain XOR would.
struct PairHash {
	size_t operator()(const std::pair<const void *, const void *> &p) const {
		return std::hash<const void *>()(p.first) * 1000003u ^ std::hash<const void *>()(p.second);
	}
};

// Copies the record pointers out of the list, in list order. The callers can then free the list at
// once, and their later error returns have no list to clean up.
std::vector<xodtemplate_service *> services_of(objectlist *l) {
	std::vector<xodtemplate_service *> out;
	for (; l; l = l->next)
		out.push_back(static_cast<xodtemplate_service *>(l->object_ptr));
	return out;
}

// Makes up to two dependencies for one pair, execution first and then notification. calls counts
// attempts, including a refused one.
int register_service_dependency_pair(xodtemplate_servicedependency *r, xodtemplate_service *master,
				     xodtemplate_service *dependent, unsigned &calls) {
	// Without failure options of either kind there is nothing to register. This is only a warning,
	// and it appears once for each pair of the record.
	if (!r->have_execution_failure_options && !r->have_notification_failure_options) {
		sl_log(NSLOG_CONFIG_WARNING, "Warning: Ignoring lame service dependency (config file '%s', line %d)\n",
		       CFG(r));
		return OK;
	}
	struct Kind {
		bool wanted;
		int type;
		int options;
		const char *refused;
	} kinds[] = {
		{r->have_execution_failure_options != 0, EXECUTION_DEPENDENCY, r->execution_failure_options,
		 "Error: Could not register service execution dependency (config file '%s', starting on line %d)\n"},
		{r->have_notification_failure_options != 0, NOTIFICATION_DEPENDENCY, r->notification_failure_options,
		 "Error: Could not register service notification dependency (config file '%s', starting on line %d)\n"},
	};
	for (const Kind &k : kinds) {
		if (!k.wanted)
			continue;
		calls++;
		// The dependent service comes first and the master second, the reverse of this function's
		// own parameters. The second message below names the master first again.
		if (add_service_dependency(dependent->host_name, dependent->service_description, master->host_name,
					   master->service_description, k.type, r->inherits_parent, k.options,
					   r->dependency_period))
			continue;
		sl_log(NSLOG_CONFIG_ERROR, k.refused, CFG(r));
		sl_log(NSLOG_VERIFICATION_WARNING,
		       "Error: Failed to register servicedependency from '%s;%s' to '%s;%s' (config file '%s', "
		       "starting at line %d)\n",
		       master->host_name, master->service_description, dependent->host_name,
		       dependent->service_description, CFG(r));
		return ERROR;
	}
	return OK;
}

// Turns each record into master and dependent pairs. Either both sides name hosts and every master
// is paired with every dependent, or only one side does and the other is looked up on the same
// host.
int register_service_dependencies(unsigned &calls) {
	for (auto *r = xodtemplate_servicedependency_list; r; r = r->next) {
		r->name = r->template_ = nullptr;
		if (!r->register_object)
			continue;
		bool no_master = !r->host_name && !r->hostgroup_name && !r->servicegroup_name;
		bool no_dependent =
			!r->dependent_host_name && !r->dependent_hostgroup_name && !r->dependent_servicegroup_name;
		// Rejects records that name no host on either side, and records whose dependent side has
		// neither a host nor a description. What passes has at least one side to start from.
		if ((no_master && no_dependent) || (no_dependent && !r->dependent_service_description)) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Impossible service dependency definition\n (config file '%s', starting at line "
			       "'%d')",
			       CFG(r));
			return ERROR;
		}
		// Both maps are reused for every record, so ids from the record before are dropped first.
		parent_map.clear();
		service_map.clear();
		objectlist *outer = nullptr, *others = nullptr;
		// The outer list is the side that names hosts: normally the masters, but the dependents
		// when no master host is given.
		int rc = no_master ? xodtemplate_create_service_list(
					     &outer, ids_of(parent_map), r->dependent_host_name,
					     r->dependent_hostgroup_name, r->dependent_servicegroup_name,
					     r->dependent_service_description, r->_config_file, r->_start_line)
				   : xodtemplate_create_service_list(&outer, ids_of(parent_map), r->host_name,
								     r->hostgroup_name, r->servicegroup_name,
								     r->service_description, r->_config_file,
								     r->_start_line);
		if (rc != OK) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Could not expand master service(s) (config file '%s', starting at line %d)\n",
			       CFG(r));
			free_objectlist(&outer);
			return ERROR;
		}
		// With host_name a, service_description x and dependent_service_description y, the outer
		// list holds x on a, and y is then looked up on a. When both sides name hosts, the second
		// list is expanded once here and reused for every outer service.
		bool same_host = no_master || no_dependent;
		if (!same_host && xodtemplate_create_service_list(
					  &others, ids_of(service_map), r->dependent_host_name,
					  r->dependent_hostgroup_name, r->dependent_servicegroup_name,
					  r->dependent_service_description, r->_config_file, r->_start_line) != OK) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Could not expand dependent service(s) (at config file '%s', starting on line "
			       "%d)\n",
			       CFG(r));
			free_objectlist(&outer);
			free_objectlist(&others);
			return ERROR;
		}
		// Only the list cells are freed below. The service records they pointed to live on and are
		// used through these vectors.
		std::vector<xodtemplate_service *> outer_services = services_of(outer);
		std::vector<xodtemplate_service *> fixed_others = services_of(others);
		free_objectlist(&outer);
		free_objectlist(&others);

		// The set is new for every record, so it removes repeated pairs within one record but not
		// between records.
		std::unordered_set<std::pair<const void *, const void *>, PairHash> made;
		for (xodtemplate_service *s : outer_services) {
			if (parent_map.isset(s->id))
				continue;
			parent_map.set(s->id);
			std::vector<xodtemplate_service *> found_here;
			// A reference, so it sees what is assigned to found_here further down. A copy taken
			// here would stay empty.
			const std::vector<xodtemplate_service *> &side = same_host ? found_here : fixed_others;
			if (same_host) {
				objectlist *found = nullptr;
				// The description comes from the side without a host: the master's when no master
				// host is given, otherwise the dependent's.
				const char *descriptions =
					no_master ? r->service_description : r->dependent_service_description;
				if (xodtemplate_expand_services(&found, ids_of(service_map), s->host_name, descriptions,
								r->_config_file, r->_start_line) != OK) {
					sl_log(NSLOG_CONFIG_ERROR,
					       "Error: Failed to expand same-host servicedependency services (config "
					       "file '%s', starting at line %d)\n",
					       CFG(r));
					free_objectlist(&found);
					return ERROR;
				}
				found_here = services_of(found);
				free_objectlist(&found);
			}
			for (xodtemplate_service *o : side) {
				// Puts the roles back, since the outer service is the dependent when no master
				// host was given.
				xodtemplate_service *master = no_master ? o : s;
				xodtemplate_service *dependent = no_master ? s : o;
				// emplace reports false for a pair that is already there. If master M meets A, B
				// and A again, two pairs are registered, and with both kinds of options calls
				// grows by 4, not 6.
				if (!made.emplace(master, dependent).second)
					continue;
				if (register_service_dependency_pair(r, master, dependent, calls) != OK)
					return ERROR;
			}
		}
	}
	return OK;
}

// Escalations take their contact groups, then (all groups added) their contacts, as hosts do.
template <class E, class S>
int add_escalation_contacts(E *escalation, const S *r, contactgroupsmember *(*add_group)(E *, char *),
			    contactsmember *(*add_contact)(E *, char *), const char *group_message,
			    const char *contact_message) {
	// Passes the record's lists and position on to add_contact_links, so the callers only supply
	// the constructors and messages for their kind.
	return add_contact_links(escalation, r->contact_groups, r->contacts, add_group, add_contact, group_message,
				 contact_message, r->_config_file, r->_start_line);
}

// Walks the plain record list instead of a tree, so escalations are registered in list order.
int register_service_escalations() {
	for (auto *r = xodtemplate_serviceescalation_list; r; r = r->next) {
		if (!r->register_object)
			continue;
		// An escalation without options of its own applies to all states. The default is set here,
		// just before the constructor reads it.
		if (!r->have_escalation_options)
			r->escalation_options = OPT_ALL;
		serviceescalation *e = add_serviceescalation(
			r->host_name, r->service_description, r->first_notification, r->last_notification,
			r->notification_interval, r->escalation_period, r->escalation_options);
		if (!e) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Could not register service escalation (config file '%s', starting on line %d)\n",
			       CFG(r));
			return ERROR;
		}
		if (add_escalation_contacts(e, r, add_contactgroup_to_serviceescalation,
					    add_contact_to_serviceescalation,
					    "Error: Could not add contactgroup '%s' to service escalation (config file "
					    "'%s', starting on line %d)\n",
					    "Error: Could not add contact '%s' to service escalation (config file "
					    "'%s', starting on line %d)\n") != OK)
			return ERROR;
	}
	// Reached only when every record went through; an early error return leaves the list head in
	// place.
	xodtemplate_serviceescalation_list = nullptr;
	return OK;
}

// Same course as for services, except that a host name alone identifies the target.
int register_host_escalations() {
	for (auto *r = xodtemplate_hostescalation_list; r; r = r->next) {
		if (!r->register_object)
			continue;
		if (!r->have_escalation_options)
			r->escalation_options = OPT_ALL;
		hostescalation *e =
			add_hostescalation(r->host_name, r->first_notification, r->last_notification,
					   r->notification_interval, r->escalation_period, r->escalation_options);
		if (!e) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Could not register host escalation (config file '%s', starting on line %d)\n",
			       CFG(r));
			return ERROR;
		}
		if (add_escalation_contacts(e, r, add_contactgroup_to_hostescalation, add_contact_to_hostescalation,
					    "Error: Could not add contactgroup '%s' to host escalation (config file "
					    "'%s', starting on line %d)\n",
					    "Error: Could not add contact '%s' to host escalation (config file '%s', "
					    "starting on line %d)\n") != OK)
			return ERROR;
	}
	xodtemplate_hostescalation_list = nullptr;
	return OK;
}

// Host counterpart of services_of: once the pointers are copied, the caller can free the list
// straight away.
std::vector<xodtemplate_host *> hosts_of(objectlist *l) {
	std::vector<xodtemplate_host *> out;
	for (; l; l = l->next)
		out.push_back(static_cast<xodtemplate_host *>(l->object_ptr));
	return out;
}

// Expands both sides of each record to hosts and registers every combination. 2 masters and 3
// dependents with both kinds of options give 2 * 3 * 2 = 12 calls.
int register_host_dependencies(unsigned &calls) {
	for (auto *r = xodtemplate_hostdependency_list; r; r = r->next) {
		// A record that names no host or group on either side is passed over silently.
		if (!r->hostgroup_name && !r->host_name && !r->dependent_hostgroup_name && !r->dependent_host_name)
			continue;
		objectlist *l = xodtemplate_expand_hostgroups_and_hosts(r->hostgroup_name, r->host_name,
									r->_config_file, r->_start_line);
		std::vector<xodtemplate_host *> masters = hosts_of(l);
		free_objectlist(&l);
		// An empty side is an error unless allow_empty_hostgroup_assignment is set. When it is
		// set, the loops below have nothing to pair and the record creates no dependency.
		if (masters.empty() && allow_empty_hostgroup_assignment == 0) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Could not expand master hostgroups and/or hosts specified in host dependency "
			       "(config file '%s', starting on line %d)\n",
			       CFG(r));
			return ERROR;
		}
		l = xodtemplate_expand_hostgroups_and_hosts(r->dependent_hostgroup_name, r->dependent_host_name,
							    r->_config_file, r->_start_line);
		std::vector<xodtemplate_host *> dependents = hosts_of(l);
		free_objectlist(&l);
		if (dependents.empty() && allow_empty_hostgroup_assignment == 0) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Could not expand dependent hostgroups (%s) and/or hosts (%s) specified in host "
			       "dependency (config file '%s', starting on line %d)\n",
			       r->dependent_hostgroup_name ? r->dependent_hostgroup_name : "(null)",
			       r->dependent_host_name ? r->dependent_host_name : "(null)", CFG(r));
			return ERROR;
		}
		// Tested only after both expansions, so names that expand to nothing are reported even for
		// a record that is not to be registered.
		if (!r->register_object)
			continue;
		for (xodtemplate_host *m : masters) {
			for (xodtemplate_host *d : dependents) {
				if (r->have_execution_failure_options) {
					calls++;
					// The dependent host goes first and the master second, as in the service
					// version.
					if (!add_host_dependency(d->host_name, m->host_name, EXECUTION_DEPENDENCY,
								 r->inherits_parent, r->execution_failure_options,
								 r->dependency_period)) {
						sl_log(NSLOG_CONFIG_ERROR,
						       "Error: Could not register host execution dependency (config "
						       "file '%s', starting on line %d)\n",
						       CFG(r));
						return ERROR;
					}
				}
				if (r->have_notification_failure_options) {
					calls++;
					if (!add_host_dependency(d->host_name, m->host_name, NOTIFICATION_DEPENDENCY,
								 r->inherits_parent, r->notification_failure_options,
								 r->dependency_period)) {
						sl_log(NSLOG_CONFIG_ERROR,
						       "Error: Could not register host notification dependency (config "
						       "file '%s', starting on line %d)\n",
						       CFG(r));
						return ERROR;
					}
				}
			}
		}
	}
	return OK;
}

// One row of a tree walk: which tree, which visitor, and what to print afterwards. done is a
// format that takes a single %u. count stays null for the membership walks, which count for
// themselves.
struct TreeStep {
	int objtype;
	rbtree_visit_fn fn;
	const char *done;  // timing point with the model's count
	const unsigned *count;
};

}  // namespace

int xodtemplate_register_objects() {
	// Types not filled in below stay at 0. The eight tree kinds take the size of their tree, while
	// escalations are kept in plain lists and use the reader's counters.
	unsigned int counts[NUM_INDEXED_OBJECT_TYPES] = {};
	for (int type : {OBJTYPE_HOST, OBJTYPE_SERVICE, OBJTYPE_COMMAND, OBJTYPE_TIMEPERIOD, OBJTYPE_CONTACT,
			 OBJTYPE_CONTACTGROUP, OBJTYPE_HOSTGROUP, OBJTYPE_SERVICEGROUP})
		counts[type] = (unsigned)rbtree_num_nodes(xobject_tree[type]);
	counts[OBJTYPE_HOSTESCALATION] = xodcount.hostescalations;
	counts[OBJTYPE_SERVICEESCALATION] = xodcount.serviceescalations;
	// The tables must exist before the first constructor runs, so this comes ahead of every walk.
	if (create_object_tables(counts) != OK) {
		sl_log(NSLOG_CONFIG_ERROR, "Failed to create object tables\n");
		return ERROR;
	}

	// The order matters: contacts, hosts and services name periods, commands and contact groups,
	// so those come first. Groups are created before their members and filled afterwards.
	const TreeStep objects[] = {
		{OBJTYPE_TIMEPERIOD, register_timeperiod, "%u timeperiods registered\n", &num_objects.timeperiods},
		{OBJTYPE_COMMAND, register_command, "%u commands registered\n", &num_objects.commands},
		{OBJTYPE_CONTACTGROUP, register_contactgroup, "%u contactgroups registered\n",
		 &num_objects.contactgroups},
		{OBJTYPE_HOSTGROUP, register_hostgroup, "%u hostgroups registered\n", &num_objects.hostgroups},
		{OBJTYPE_SERVICEGROUP, register_servicegroup, "%u servicegroups registered\n",
		 &num_objects.servicegroups},
		{OBJTYPE_CONTACT, register_contact, "%u contacts registered\n", &num_objects.contacts},
		{OBJTYPE_HOST, register_host, "%u hosts registered\n", &num_objects.hosts},
		{OBJTYPE_SERVICE, register_service, "%u services registered\n", &num_objects.services},
	};
	for (const TreeStep &step : objects) {
		// The timing line is printed before the result is tested, so it also shows how far a
		// failed walk got.
		int rc = rbtree_traverse_node(xobject_tree[step.objtype], RBTREE_INORDER, step.fn, nullptr);
		timing_point(step.done, *step.count);
		if (rc)
			return ERROR;
	}

	// These walks link groups to members by name, so they can start only when the contacts, hosts
	// and services above are all registered.
	const TreeStep members[] = {
		{OBJTYPE_CONTACTGROUP, register_contactgroup_members, "%u contactgroup memberships registered\n",
		 nullptr},
		{OBJTYPE_HOSTGROUP, register_hostgroup_members, "%u hostgroup memberships registered\n", nullptr},
		{OBJTYPE_SERVICEGROUP, register_servicegroup_members, "%u servicegroup memberships registered\n",
		 nullptr},
	};
	for (const TreeStep &step : members) {
		// Reset for each tree, so every line reports the links of one kind of group.
		unsigned memberships = 0;
		int rc = rbtree_traverse_node(xobject_tree[step.objtype], RBTREE_INORDER, step.fn, &memberships);
		timing_point(step.done, memberships);
		if (rc)
			return ERROR;
	}

	// The timing line sets the model's own count beside the number of constructor calls, and the
	// two can differ.
	unsigned calls = 0;
	if (register_service_dependencies(calls) != OK)
		return ERROR;
	timing_point("%u unique / %u total servicedependencies registered\n", num_objects.servicedependencies, calls);
	if (register_service_escalations() != OK)
		return ERROR;
	timing_point("%u serviceescalations registered\n", num_objects.serviceescalations);
	// calls is shared with the service dependencies above and must start again from 0 for hosts.
	calls = 0;
	if (register_host_dependencies(calls) != OK)
		return ERROR;
	timing_point("%u unique / %u total hostdependencies registered\n", num_objects.hostdependencies, calls);
	if (register_host_escalations() != OK)
		return ERROR;
	timing_point("%u hostescalations registered\n", num_objects.hostescalations);
	return OK;
}

}  // namespace xod

// Runs the passes in a fixed order, each only while result is still OK. The timing lines are
// printed and the indexes released whatever the outcome, so the function has one exit.
extern "C" int xodtemplate_run_passes(void) {
	using namespace xod;
	// The host and contact maps are sized from the counts the reader already has. The service map
	// has to wait until duplication has settled the number of services.
	host_map.clear();
	host_map.reserve(xodcount.hosts);
	contact_map.clear();
	contact_map.reserve(xodcount.contacts);

	int result = xodtemplate_recombobulate_contactgroups();
	timing_point("Done recombobulating contactgroups\n");
	if (result == OK)
		result = xodtemplate_recombobulate_hostgroups();
	timing_point("Done recombobulating hostgroups\n");
	// The count is the duplication's own, also when it stopped on a failure; 0 when skipped.
	unsigned services_made = 0;
	// The tree is built only after duplication succeeded, so that it covers the services made
	// there. xodtemplate_register_objects walks such a tree later.
	if (result == OK) {
		result = xodtemplate_duplicate_services();
		services_made = xodcount.services;
		if (result == OK)
			xodtemplate_build_service_tree();
	}
	timing_point("Created %u services (dupes possible)\n", services_made);
	// Sized with the count after duplication, since that pass can change the number of services.
	service_map.clear();
	service_map.reserve(xodcount.services);
	if (result == OK)
		result = xodtemplate_recombobulate_servicegroups();
	timing_point("Done recombobulating servicegroups\n");
	if (result == OK)
		result = xodtemplate_duplicate_objects();
	if (result == OK)
		result = xodtemplate_inherit_object_properties();
	// Comes last because the constructors read the final records: group members collected,
	// services duplicated and inherited properties filled in.
	if (result == OK)
		result = xodtemplate_register_objects();

	// Released after failures too. Registration still uses the maps as scratch space, so none of
	// this may move above it.
	release_service_index();
	release_patterns();
	host_map.release();
	contact_map.release();
	service_map.release();
	parent_map.release();
	return result;
}
