// objects_add.cc: the constructors of the eight named object kinds.
//
// Each validates its arguments in a fixed order (the first failure is the one reported),
// builds a zero-filled record, enters it into the kind's name index and then into the
// kind's table. Strings are taken over only on success, so a refused call leaves the
// caller's strings with the caller.
#include <stdlib.h>
#include <string.h>

#include <libsentrel/dkhash.h>

#include <sentrel/logging.h>
#include <sentrel/objects.h>
#include "objects_private.h"
#include <sentrel/shared.h>

namespace {

// True for a null pointer and for an empty string alike, so one test covers an argument that was
// not given and one given as "".
bool missing(const char *text) { return !text || !*text; }

// Folds an int option into 0 or 1. Zero and negative values give 0, so -1 counts as off, while 5
// or 7 is stored as 1.
int flag(int value) { return value > 0 ? 1 : 0; }

// Messages a kind logs when its name index refuses a record.
struct index_messages {
	// Both texts are formats filled from the same argument list, so they must hold the same
	// conversions in the same order.
	const char *duplicate;
	const char *failure;
};

// Enters the record under its key; on refusal logs the kind's message with the given
// arguments and gives false.
template <typename... Args>
bool index_record(int objtype, const char *k1, const char *k2, void *record, const index_messages &msg, Args... args) {
	// objtype picks the index of the kind. Kinds known by one name pass null as k2; services pass
	// host name and description.
	int result = dkhash_insert(object_hash_tables[objtype], k1, k2, record);
	if (result == DKHASH_OK)
		return true;
	// Only DKHASH_EDUPE is reported as a duplicate. Any other result, such as that of a kind whose
	// index was never created, gets the general failure text.
	sl_log(NSLOG_CONFIG_ERROR, result == DKHASH_EDUPE ? msg.duplicate : msg.failure, args...);
	return false;
}

// Enters a filled record into its kind's index and table; a refused record is freed.
template <typename T, typename... Args>
T *enter(int objtype, T *record, const char *k1, const char *k2, const index_messages &msg, Args... args) {
	// The index comes first because it is what detects duplicates. A refused record therefore
	// never reaches objects_register and uses up no id.
	if (!index_record(objtype, k1, k2, record, msg, args...)) {
		// Frees the record alone. The strings it points to still belong to the caller, who may
		// even have passed buffers that are not on the heap.
		free(record);
		return nullptr;
	}
	// The id is handed out by the registration, so it is valid only in records that this function
	// returns.
	record->id = objects_register(objtype, record);
	return record;
}

// Looks a named period up; gives false only for a name that is given but unknown.
bool resolve_period(const char *name, timeperiod **period) {
	*period = nullptr;
	// Leaving a period out is allowed: the result is true with *period null. Callers therefore
	// test the return value for errors and the pointer for presence.
	if (!name)
		return true;
	*period = find_timeperiod(name);
	// For a given name, success and a non-null pointer are the same thing. A false result tells
	// the caller to log its own message, as the wording and the log type differ by kind.
	return *period != nullptr;
}

// Gives the period's own string, not a copy. Records that store it borrow from the timeperiod and
// must not free it.
char *period_name(timeperiod *period) { return period ? period->name : nullptr; }

// Shared path of the three group kinds. Group must be a plain struct with group_name and alias,
// since it is made by zero-filling memory and no constructor runs.
template <typename Group>
Group *add_group(int objtype, char *name, char *alias, const char *null_message, const index_messages &msg) {
	if (missing(name)) {
		sl_log(NSLOG_CONFIG_ERROR, "%s", null_message);
		return nullptr;
	}
	Group *g = (Group *)sl_calloc(1, sizeof(Group));
	g->group_name = name;
	// Without an alias both fields hold the same pointer, so code that frees a group must release
	// that string once.
	g->alias = alias ? alias : name;
	// The name serves twice: as the index key and as the argument for the '%s' in either refusal
	// message.
	return enter(objtype, g, name, nullptr, msg, name);
}

// Keeps null as null, so an optional text that was not given stays distinguishable from an empty
// one.
char *copy_or_null(const char *text) { return text ? sl_strdup(text) : nullptr; }

}  // namespace

extern "C" {

// Unlike the groups, contacts and hosts, a timeperiod must come with an alias; there is no
// fallback to the name. Both pointers are stored as passed, so the caller gives them up when a
// record is returned.
timeperiod *add_timeperiod(char *name, char *alias) {
	if (missing(name) || missing(alias)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Name or alias for timeperiod is NULL\n");
		return nullptr;
	}
	timeperiod *tp = (timeperiod *)sl_calloc(1, sizeof(*tp));
	tp->name = name;
	tp->alias = alias;
	static const index_messages msg = {"Error: Timeperiod '%s' has already been defined\n",
					   "Error: Could not add timeperiod '%s' to hash table\n"};
	return enter(OBJTYPE_TIMEPERIOD, tp, name, nullptr, msg, name);
}

// Name and command line are both required and share one message, so the log does not tell which of
// them was absent. Both pointers are stored without copying.
command *add_command(char *name, char *value) {
	if (missing(name) || missing(value)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Command name of command line is NULL\n");
		return nullptr;
	}
	command *cmd = (command *)sl_calloc(1, sizeof(*cmd));
	cmd->name = name;
	cmd->command_line = value;
	static const index_messages msg = {"Error: Command '%s' has already been defined\n",
					   "Error: Could not add command '%s' to hash table\n"};
	return enter(OBJTYPE_COMMAND, cmd, name, nullptr, msg, name);
}

// Adds nothing to add_group but the kind and its messages; a null alias is accepted there and
// replaced by the name.
contactgroup *add_contactgroup(char *name, char *alias) {
	static const index_messages msg = {"Error: Contactgroup '%s' has already been defined\n",
					   "Error: Could not add contactgroup '%s' to hash table\n"};
	return add_group<contactgroup>(OBJTYPE_CONTACTGROUP, name, alias, "Error: Contactgroup name is NULL\n", msg);
}

hostgroup *add_hostgroup(char *name, char *alias, char *notes, char *notes_url, char *action_url) {
	static const index_messages msg = {"Error: Hostgroup '%s' has already been defined\n",
					   "Error: Could not add hostgroup '%s' to hash table\n"};
	hostgroup *g = add_group<hostgroup>(OBJTYPE_HOSTGROUP, name, alias, "Error: Hostgroup name is NULL\n", msg);
	// The extra strings are stored only once the group has been accepted. After a refusal g is
	// null and none of the five arguments has been taken over.
	if (g) {
		g->notes = notes;
		g->notes_url = notes_url;
		g->action_url = action_url;
	}
	return g;
}

servicegroup *add_servicegroup(char *name, char *alias, char *notes, char *notes_url, char *action_url) {
	static const index_messages msg = {"Error: Servicegroup '%s' has already been defined\n",
					   "Error: Could not add servicegroup '%s' to hash table\n"};
	servicegroup *g =
		add_group<servicegroup>(OBJTYPE_SERVICEGROUP, name, alias, "Error: Servicegroup name is NULL\n", msg);
	// As for host groups, null means that the group was refused and logged, and the notes and URLs
	// stay with the caller.
	if (g) {
		g->notes = notes;
		g->notes_url = notes_url;
		g->action_url = action_url;
	}
	return g;
}

// Checks the name, then the service period, then the host period, and allocates only when all
// three pass, so the early returns have nothing to free. The two period names are used for lookup
// only and are not kept, even on success.
contact *add_contact(char *name, char *alias, char *email, char *pager, char **addresses, char *svc_notification_period,
		     char *host_notification_period, int service_notification_options, int host_notification_options,
		     int host_notifications_enabled, int service_notifications_enabled, int can_submit_commands,
		     int retain_status_information, int retain_nonstatus_information, unsigned int minimum_value) {
	if (missing(name)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Contact name is NULL\n");
		return nullptr;
	}
	// Both are set by resolve_period before it returns, also on failure, so they need no initial
	// value here.
	timeperiod *svc_period, *host_period;
	if (!resolve_period(svc_notification_period, &svc_period)) {
		// An unknown period is logged as a verification error, whereas a missing or duplicate
		// contact name is a configuration error.
		sl_log(NSLOG_VERIFICATION_ERROR,
		       "Error: Service notification period '%s' specified for contact '%s' is not defined anywhere!\n",
		       svc_notification_period, name);
		return nullptr;
	}
	if (!resolve_period(host_notification_period, &host_period)) {
		sl_log(NSLOG_VERIFICATION_ERROR,
		       "Error: Host notification period '%s' specified for contact '%s' is not defined anywhere!\n",
		       host_notification_period, name);
		return nullptr;
	}
	contact *c = (contact *)sl_calloc(1, sizeof(*c));
	c->name = name;
	c->alias = alias ? alias : name;
	c->email = email;
	c->pager = pager;
	// A null array leaves the zero-filled entries null. Otherwise MAX_CONTACT_ADDRESSES entries
	// are read, so the caller must supply that many, with null for unused ones. The entries are
	// kept as pointers; the array itself is not.
	for (int i = 0; addresses && i < MAX_CONTACT_ADDRESSES; i++)
		c->address[i] = addresses[i];
	// Name and pointer come from the same lookup, so they agree: both are null when no period was
	// given, and otherwise the name is the timeperiod's own string.
	c->service_notification_period = period_name(svc_period);
	c->service_notification_period_ptr = svc_period;
	c->host_notification_period = period_name(host_period);
	c->host_notification_period_ptr = host_period;
	c->service_notification_options = (unsigned int)service_notification_options;
	c->host_notification_options = (unsigned int)host_notification_options;
	c->host_notifications_enabled = flag(host_notifications_enabled);
	c->service_notifications_enabled = flag(service_notifications_enabled);
	c->can_submit_commands = flag(can_submit_commands);
	c->retain_status_information = flag(retain_status_information);
	c->retain_nonstatus_information = flag(retain_nonstatus_information);
	c->minimum_value = minimum_value;
	static const index_messages msg = {"Error: Contact '%s' has already been defined\n",
					   "Error: Could not add contact '%s' to hash table\n"};
	return enter(OBJTYPE_CONTACT, c, name, nullptr, msg, name);
}

// Validation runs from the name through the check period and notification period to the numeric
// limits, all before anything is allocated. On success the host keeps the caller's string
// pointers, except the two period names, which are replaced by those of the timeperiods found.
host *add_host(char *name, char *display_name, char *alias, char *address, char *check_period, int initial_state,
	       double check_interval, double retry_interval, int max_attempts, int notification_options,
	       double notification_interval, double first_notification_delay, char *notification_period,
	       int notifications_enabled, char *check_command, int checks_enabled, int accept_passive_checks,
	       char *event_handler, int event_handler_enabled, int flap_detection_enabled, double low_flap_threshold,
	       double high_flap_threshold, int flap_detection_options, int stalking_options, int process_perfdata,
	       int check_freshness, int freshness_threshold, char *notes, char *notes_url, char *action_url,
	       char *icon_image, char *icon_image_alt, char *vrml_image, char *statusmap_image, int x_2d, int y_2d,
	       int have_2d_coords, double x_3d, double y_3d, double z_3d, int have_3d_coords, int should_be_drawn,
	       int retain_status_information, int retain_nonstatus_information, int obsess, unsigned int hourly_value) {
	if (missing(name)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Host name is NULL\n");
		return nullptr;
	}
	timeperiod *check_tp, *notification_tp;
	if (!resolve_period(check_period, &check_tp)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Failed to locate check_period '%s' for host '%s'!\n", check_period,
		       name);
		return nullptr;
	}
	if (!resolve_period(notification_period, &notification_tp)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Failed to locate notification_period '%s' for host '%s'!\n",
		       notification_period, name);
		return nullptr;
	}
	// The chain stops at the first bad value, so one call logs one message. With max_attempts 0
	// and check_interval -1, only the max_check_attempts text appears. Each text must hold exactly
	// one '%s', for the host name.
	const char *invalid = nullptr;
	if (max_attempts < 1)
		invalid = "Error: max_check_attempts must be a positive integer host '%s'\n";
	else if (check_interval < 0)
		invalid = "Error: Invalid check_interval value for host '%s'\n";
	else if (notification_interval < 0)
		invalid = "Error: Invalid notification_interval value for host '%s'\n";
	else if (first_notification_delay < 0)
		invalid = "Error: Invalid first_notification_delay value for host '%s'\n";
	else if (freshness_threshold < 0)
		invalid = "Error: Invalid freshness_threshold value for host '%s'\n";
	if (invalid) {
		sl_log(NSLOG_CONFIG_ERROR, invalid, name);
		return nullptr;
	}

	host *h = (host *)sl_calloc(1, sizeof(*h));
	h->name = name;
	// Display name, alias and address each fall back to the name pointer itself. Up to four fields
	// can thus share one allocation, which has to be freed once.
	h->display_name = display_name ? display_name : name;
	h->alias = alias ? alias : name;
	h->address = address ? address : name;
	// Borrowed from the timeperiod, which must outlive the host; the check_period argument was
	// needed only for the lookup.
	h->check_period = period_name(check_tp);
	h->check_period_ptr = check_tp;
	h->notification_period = period_name(notification_tp);
	h->notification_period_ptr = notification_tp;
	h->check_command = check_command;
	h->event_handler = event_handler;
	h->notes = notes;
	h->notes_url = notes_url;
	h->action_url = action_url;
	h->icon_image = icon_image;
	h->icon_image_alt = icon_image_alt;
	h->vrml_image = vrml_image;
	h->statusmap_image = statusmap_image;

	h->initial_state = initial_state;
	h->check_interval = check_interval;
	h->retry_interval = retry_interval;
	h->max_attempts = max_attempts;
	h->notification_options = (unsigned int)notification_options;
	h->notification_interval = notification_interval;
	h->first_notification_delay = first_notification_delay;
	h->notifications_enabled = flag(notifications_enabled);
	h->checks_enabled = flag(checks_enabled);
	h->accept_passive_checks = flag(accept_passive_checks);
	h->event_handler_enabled = flag(event_handler_enabled);
	h->flap_detection_enabled = flag(flap_detection_enabled);
	h->low_flap_threshold = low_flap_threshold;
	h->high_flap_threshold = high_flap_threshold;
	h->flap_detection_options = flap_detection_options;
	h->stalking_options = (unsigned int)stalking_options;
	h->process_performance_data = flag(process_perfdata);
	h->check_freshness = flag(check_freshness);
	h->freshness_threshold = freshness_threshold;
	h->x_2d = x_2d;
	h->y_2d = y_2d;
	h->have_2d_coords = flag(have_2d_coords);
	h->x_3d = x_3d;
	h->y_3d = y_3d;
	h->z_3d = z_3d;
	h->have_3d_coords = flag(have_3d_coords);
	h->should_be_drawn = flag(should_be_drawn);
	h->retain_status_information = flag(retain_status_information);
	h->retain_nonstatus_information = flag(retain_nonstatus_information);
	h->obsess = flag(obsess);
	h->hourly_value = hourly_value;

	// A new host has no history, so the current, last and last hard state all start equal. Nothing
	// looks like a state change before the first check.
	h->current_state = h->last_state = h->last_hard_state = initial_state;
	h->state_type = HARD_STATE;
	h->check_type = 0;
	h->should_be_scheduled = 1;
	h->acknowledgement_type = 0;
	h->check_options = 0;
	// Kept in step with the hard state set above: a host that starts up is at attempt 1, while one
	// that starts down with max_attempts 3 is already at attempt 3, with no retries left.
	h->current_attempt = initial_state == STATE_UP ? 1 : max_attempts;

	static const index_messages msg = {"Error: Host '%s' has already been defined\n",
					   "Error: Could not add host '%s' to hash table\n"};
	// Comes last so that the host is complete by the time it can be found by name or through the
	// table.
	return enter(OBJTYPE_HOST, h, name, nullptr, msg, name);
}

// Works differently from the other constructors: the texts it keeps are copied, and the host name
// and period names are borrowed from the objects found. The caller therefore keeps every string it
// passed, on success as well as on refusal.
service *add_service(char *host_name, char *description, char *display_name, char *check_period, int initial_state,
		     int max_attempts, int accept_passive_checks, double check_interval, double retry_interval,
		     double notification_interval, double first_notification_delay, char *notification_period,
		     int notification_options, int notifications_enabled, int is_volatile, char *event_handler,
		     int event_handler_enabled, char *check_command, int checks_enabled, int flap_detection_enabled,
		     double low_flap_threshold, double high_flap_threshold, int flap_detection_options,
		     int stalking_options, int process_perfdata, int check_freshness, int freshness_threshold,
		     char *notes, char *notes_url, char *action_url, char *icon_image, char *icon_image_alt,
		     int retain_status_information, int retain_nonstatus_information, int obsess,
		     unsigned int hourly_value) {
	if (!host_name) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Host name not provided for service\n");
		return nullptr;
	}
	// The host must have been added before its services. The pointer found here supplies the name,
	// the index key and the object that the service is linked to at the end.
	host *h = find_host(host_name);
	if (!h) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Unable to locate host '%s' for service '%s'\n", host_name,
		       description);
		return nullptr;
	}
	if (missing(description)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Found service on host '%s' with no service description\n",
		       host_name);
		return nullptr;
	}
	if (missing(check_command)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: No check command provided for service '%s' on host '%s'\n",
		       description, host_name);
		return nullptr;
	}
	timeperiod *check_tp, *notification_tp;
	// The notification period is looked up before the check period, the reverse of add_host, so
	// when both are unknown this one is reported.
	if (!resolve_period(notification_period, &notification_tp)) {
		sl_log(NSLOG_CONFIG_ERROR,
		       "Error: notification_period '%s' for service '%s' on host '%s' could not be found!\n",
		       notification_period, description, host_name);
		return nullptr;
	}
	if (!resolve_period(check_period, &check_tp)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: check_period '%s' for service '%s' on host '%s' not found!\n",
		       check_period, description, host_name);
		return nullptr;
	}
	// First failure wins, as for hosts, but these texts take two arguments: description, then host
	// name. The limits differ too: a check_interval of 0 passes, while a retry_interval of 0 is
	// refused.
	const char *invalid = nullptr;
	if (max_attempts < 1)
		invalid = "Error: max_check_attempts must be a positive integer for service '%s' on host '%s'\n";
	else if (check_interval < 0)
		invalid = "Error: check_interval must be a non-negative integer for service '%s' on host '%s'\n";
	else if (retry_interval <= 0)
		invalid = "Error: retry_interval must be a positive integer for service '%s' on host '%s'\n";
	else if (notification_interval < 0)
		invalid = "Error: notification_interval must be a non-negative integer for service '%s' on host '%s'\n";
	else if (first_notification_delay < 0)
		invalid = "Error: first_notification_delay must be a non-negative integer for service '%s' on host "
			  "'%s'\n";
	if (invalid) {
		sl_log(NSLOG_CONFIG_ERROR, invalid, description, host_name);
		return nullptr;
	}

	service *s = (service *)sl_calloc(1, sizeof(*s));
	// Points at the host's own name, so the string must not be freed along with the service.
	s->host_name = h->name;
	s->host_ptr = h;
	// Copied before indexing, so that the key handed to the index is the record's own string and
	// not the caller's buffer.
	s->description = sl_strdup(description);
	static const index_messages msg = {"Error: Service '%s' on host '%s' has already been defined\n",
					   "Error: Could not add service '%s' on host '%s' to hash table\n"};
	// Calls index_record directly instead of enter, because a refusal here must free the copied
	// description as well as the record. The key order is host, then description, while the
	// messages name the description first. The remaining strings are copied only after this point,
	// which keeps the cleanup down to two frees.
	if (!index_record(OBJTYPE_SERVICE, h->name, s->description, s, msg, description, host_name)) {
		free(s->description);
		free(s);
		return nullptr;
	}
	// Without a display name the field shares the copied description, so the two pointers must be
	// compared before both are freed.
	s->display_name = display_name ? sl_strdup(display_name) : s->description;
	s->check_command = sl_strdup(check_command);
	s->event_handler = copy_or_null(event_handler);
	s->notes = copy_or_null(notes);
	s->notes_url = copy_or_null(notes_url);
	s->action_url = copy_or_null(action_url);
	s->icon_image = copy_or_null(icon_image);
	s->icon_image_alt = copy_or_null(icon_image_alt);
	s->check_period = period_name(check_tp);
	s->check_period_ptr = check_tp;
	s->notification_period = period_name(notification_tp);
	s->notification_period_ptr = notification_tp;

	s->initial_state = initial_state;
	s->max_attempts = max_attempts;
	s->accept_passive_checks = flag(accept_passive_checks);
	s->check_interval = check_interval;
	s->retry_interval = retry_interval;
	s->notification_interval = notification_interval;
	s->first_notification_delay = first_notification_delay;
	s->notification_options = (unsigned int)notification_options;
	s->notifications_enabled = flag(notifications_enabled);
	s->is_volatile = flag(is_volatile);
	s->event_handler_enabled = flag(event_handler_enabled);
	s->checks_enabled = flag(checks_enabled);
	s->flap_detection_enabled = flag(flap_detection_enabled);
	s->low_flap_threshold = low_flap_threshold;
	s->high_flap_threshold = high_flap_threshold;
	s->flap_detection_options = (unsigned int)flap_detection_options;
	s->stalking_options = (unsigned int)stalking_options;
	s->process_performance_data = flag(process_perfdata);
	s->check_freshness = flag(check_freshness);
	s->freshness_threshold = freshness_threshold;
	s->retain_status_information = flag(retain_status_information);
	s->retain_nonstatus_information = flag(retain_nonstatus_information);
	s->obsess = flag(obsess);
	s->hourly_value = hourly_value;

	s->current_state = s->last_state = s->last_hard_state = initial_state;
	s->state_type = HARD_STATE;
	s->check_type = 0;
	s->should_be_scheduled = 1;
	s->acknowledgement_type = 0;
	s->check_options = 0;
	// The same rule as for hosts, with STATE_OK as the good state: a service starting critical
	// with max_attempts 4 begins at attempt 4.
	s->current_attempt = initial_state == STATE_OK ? 1 : max_attempts;

	// Registered by hand because enter was bypassed. The index has accepted the service by now, so
	// a duplicate never gets an id.
	s->id = objects_register(OBJTYPE_SERVICE, s);
	// Linking is the last step, so the host's list receives a service whose fields, hourly_value
	// included, are all filled in. Refused services return earlier and leave the host untouched.
	add_service_link_to_host(h, s);
	return s;
}

}  // extern "C"
