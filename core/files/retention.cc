/*
 * retention.cc - the retention file's writer, the pre-modification stash and the calls
 * around saving and reading (sretention.h). The reader is retention_read.cc.
 *
 * The file is written like the status file, through a temporary file forced to disk and
 * moved into place; it keeps the temporary file's mode (owner only), since it holds the
 * outputs and comments of every object.
 */
#include <sentrel/sretention.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <sentrel/broker.h>
#include <sentrel/checks.h>
#include <sentrel/clock.h>
#include <sentrel/commands.h>
#include <sentrel/comments.h>
#include <sentrel/configuration.h>
#include <sentrel/defaults.h>
#include <sentrel/downtime.h>
#include <sentrel/logging.h>
#include <sentrel/macros.h>
#include <sentrel/nebstructs.h>
#include <sentrel/notifications.h>
#include <sentrel/objects.h>
#include <sentrel/process.h>
#include <sentrel/shared.h>
#include <sentrel/sl_alloc.h>

#include "state_file.h"

namespace {

/* One entry per object id, null until the object is first changed; the size is kept with
 * the table, so a table made for another model is freed whole. */
template <class T> struct stash_table {
	T **entries = nullptr;
	unsigned int size = 0;

	// Safe to call again: clear() first frees the old table by its own stored size. With a count
	// of 0 one slot is still allocated, so entries is not null, but size stays 0 and keep() and
	// get() turn down every id.
	void make(unsigned int count) {
		clear();
		entries = static_cast<T **>(sl_calloc(count ? count : 1, sizeof(T *)));
		size = count;
	}
	// Frees the copies and the table, then resets both fields, so a second call finds nothing to
	// do. The strings a copy points to are left alone, as they belong to the live object.
	void clear() {
		for (unsigned int i = 0; entries && i < size; i++)
			free(entries[i]);
		free(entries);
		entries = nullptr;
		size = 0;
	}
	void keep(T *obj) {
		// The first call for an id wins. Later changes find the slot taken, so the entry goes on
		// holding the values from before the first change, which is what the writer reports as the
		// configured ones.
		if (!entries || !obj || obj->id >= size || entries[obj->id])
			return;
		T *copy = static_cast<T *>(sl_malloc(sizeof(T)));
		// A shallow copy: its pointers are those of the live object, whose strings may be replaced
		// and freed later. Read just plain values, such as the switches, from an entry.
		memcpy(copy, obj, sizeof(T));
		entries[obj->id] = copy;
	}
	T *get(unsigned int id) const { return entries && id < size ? entries[id] : nullptr; }
};

// Filled through the pre_modify functions, read by the block writers through the get_premod
// functions, and sized by initialize_retention_data().
stash_table<host> premod_hosts;
stash_table<service> premod_services;
stash_table<contact> premod_contacts;

// Members without a name are passed over. The modified flag is written with the value, because the
// reader restores a variable only when that flag is 1 or more.
void custom_variables(state_file::writer &w, const customvariablesmember *cv) {
	for (; cv; cv = cv->next)
		if (cv->variable_name)
			w.custom(cv->variable_name, cv->has_been_modified, cv->variable_value);
}

/* "config:key" with the configured value, then key with the current one, when they differ. */
void changed_switch(state_file::writer &w, const char *key, int configured, int current) {
	// With 1 configured and 0 current, the file gets config:notifications_enabled as 1, then
	// notifications_enabled as 0. The order matters: the reader decides on the plain key when it
	// meets it and must already know the configured value. A switch changed and then changed back
	// writes nothing.
	if (configured == current)
		return;
	w.i(std::string("config:") + key, configured);
	w.i(key, current);
}

// Unrolls the ring buffer from index on: with index 3 the entries go out as 3, 4 and so on to the
// end, then 0, 1, 2. The reader can therefore store them from slot 0 and set its index to 0.
void state_history(state_file::writer &w, const int *history, int index) {
	std::string text;
	for (int x = 0; x < MAX_STATE_HISTORY_ENTRIES; x++) {
		if (x)
			text += ',';
		text += std::to_string(history[(index + x) % MAX_STATE_HISTORY_ENTRIES]);
	}
	w.s("state_history", text.c_str());
}

void program_block(state_file::writer &w) {
	w.begin("program");
	// A bit set in the mask is one not to be retained: with 5 modified and 1 in the mask, 4 is
	// written. Both masks have to come before the switches below, since the reader tests them as
	// each switch arrives.
	w.ul("modified_host_attributes", modified_host_process_attributes & ~retained_process_host_attribute_mask);
	w.ul("modified_service_attributes",
	     modified_service_process_attributes & ~retained_process_service_attribute_mask);
	w.i("enable_notifications", enable_notifications);
	w.i("active_service_checks_enabled", execute_service_checks);
	w.i("passive_service_checks_enabled", accept_passive_service_checks);
	w.i("active_host_checks_enabled", execute_host_checks);
	w.i("passive_host_checks_enabled", accept_passive_host_checks);
	w.i("enable_event_handlers", enable_event_handlers);
	w.i("obsess_over_services", obsess_over_services);
	w.i("obsess_over_hosts", obsess_over_hosts);
	w.i("check_service_freshness", check_service_freshness);
	w.i("check_host_freshness", check_host_freshness);
	w.i("enable_flap_detection", enable_flap_detection);
	w.i("process_performance_data", process_performance_data);
	w.s("global_host_event_handler", global_host_event_handler);
	w.s("global_service_event_handler", global_service_event_handler);
	// The counters are kept so that ids handed out after a restart continue from here and do not
	// collide with the comments and downtimes restored from the same file.
	w.ul("next_comment_id", next_comment_id);
	w.ul("next_downtime_id", next_downtime_id);
	w.ul("next_event_id", next_event_id);
	w.ul("next_problem_id", next_problem_id);
	w.ul("next_notification_id", next_notification_id);
	w.end();
}

void host_block(state_file::writer &w, const host *h) {
	w.begin("host");
	// The name goes first because the reader drops the lines of a host block until it has found
	// the host. The attribute mask follows at once, as the commands, periods, intervals and
	// switches further down are accepted or refused by it.
	w.s("host_name", h->name);
	w.ul("modified_attributes", h->modified_attributes & ~retained_host_attribute_mask);
	w.s("check_command", h->check_command);
	w.s("check_period", h->check_period);
	w.s("notification_period", h->notification_period);
	w.s("event_handler", h->event_handler);
	w.i("has_been_checked", h->has_been_checked);
	w.f("check_execution_time", h->execution_time, 3);
	w.f("check_latency", h->latency, 3);
	w.i("check_type", h->check_type);
	w.i("current_state", h->current_state);
	w.i("last_state", h->last_state);
	w.i("last_hard_state", h->last_hard_state);
	w.ul("last_event_id", h->last_event_id);
	w.ul("current_event_id", h->current_event_id);
	w.ul("current_problem_id", h->current_problem_id);
	w.ul("last_problem_id", h->last_problem_id);
	w.s("plugin_output", h->plugin_output);
	// This key has its own call because the reader runs its value through unescape_text(); the two
	// sides have to stay a pair.
	w.longtext("long_plugin_output", h->long_plugin_output);
	w.s("performance_data", h->perf_data);
	w.ul("last_check", (unsigned long)h->last_check);
	w.ul("next_check", (unsigned long)h->next_check);
	w.i("check_options", h->check_options);
	w.i("current_attempt", h->current_attempt);
	w.i("max_attempts", h->max_attempts);
	w.f("normal_check_interval", h->check_interval, 6);
	w.f("retry_check_interval", h->retry_interval, 6);
	w.i("state_type", h->state_type);
	w.ul("last_state_change", (unsigned long)h->last_state_change);
	w.ul("last_hard_state_change", (unsigned long)h->last_hard_state_change);
	w.ul("last_time_up", (unsigned long)h->last_time_up);
	w.ul("last_time_down", (unsigned long)h->last_time_down);
	w.ul("last_time_unreachable", (unsigned long)h->last_time_unreachable);
	// notified_on is a set of bits, written as one flag per state: the value 4 has bit 2 set,
	// giving 0 for down and 1 for unreachable.
	w.i("notified_on_down", (h->notified_on & (1 << 1)) ? 1 : 0);
	w.i("notified_on_unreachable", (h->notified_on & (1 << 2)) ? 1 : 0);
	w.ul("last_notification", (unsigned long)h->last_notification);
	w.i("current_notification_number", h->current_notification_number);
	w.ul("current_notification_id", h->current_notification_id);
	// Null when no attribute of this host was changed at run time. The switches are then left out
	// and the next start takes them from the configuration.
	const host *conf = get_premod_host(h->id);
	if (conf)
		changed_switch(w, "notifications_enabled", conf->notifications_enabled, h->notifications_enabled);
	w.i("problem_has_been_acknowledged", h->problem_has_been_acknowledged);
	w.i("acknowledgement_type", h->acknowledgement_type);
	if (conf) {
		changed_switch(w, "active_checks_enabled", conf->checks_enabled, h->checks_enabled);
		changed_switch(w, "passive_checks_enabled", conf->accept_passive_checks, h->accept_passive_checks);
		changed_switch(w, "event_handler_enabled", conf->event_handler_enabled, h->event_handler_enabled);
		changed_switch(w, "flap_detection_enabled", conf->flap_detection_enabled, h->flap_detection_enabled);
		changed_switch(w, "process_performance_data", conf->process_performance_data,
			       h->process_performance_data);
		changed_switch(w, "obsess", conf->obsess, h->obsess);
	}
	w.i("is_flapping", h->is_flapping);
	w.f("percent_state_change", h->percent_state_change, 2);
	w.i("check_flapping_recovery_notification", h->check_flapping_recovery_notification);
	state_history(w, h->state_history, h->state_history_index);
	custom_variables(w, h->custom_variables);
	w.end();
}

void service_block(state_file::writer &w, const service *s) {
	w.begin("service");
	// The reader needs both names to find a service: it holds the host name back until the
	// description arrives, so they go first and in this order.
	w.s("host_name", s->host_name);
	w.s("service_description", s->description);
	w.ul("modified_attributes", s->modified_attributes & ~retained_service_attribute_mask);
	w.s("check_command", s->check_command);
	w.s("check_period", s->check_period);
	w.s("notification_period", s->notification_period);
	w.s("event_handler", s->event_handler);
	w.i("has_been_checked", s->has_been_checked);
	w.f("check_execution_time", s->execution_time, 3);
	w.f("check_latency", s->latency, 3);
	w.i("check_type", s->check_type);
	w.i("current_state", s->current_state);
	w.i("last_state", s->last_state);
	w.i("last_hard_state", s->last_hard_state);
	w.ul("last_event_id", s->last_event_id);
	w.ul("current_event_id", s->current_event_id);
	w.ul("current_problem_id", s->current_problem_id);
	w.ul("last_problem_id", s->last_problem_id);
	w.i("current_attempt", s->current_attempt);
	w.i("max_attempts", s->max_attempts);
	w.f("normal_check_interval", s->check_interval, 6);
	w.f("retry_check_interval", s->retry_interval, 6);
	w.i("state_type", s->state_type);
	w.ul("last_state_change", (unsigned long)s->last_state_change);
	w.ul("last_hard_state_change", (unsigned long)s->last_hard_state_change);
	w.ul("last_time_ok", (unsigned long)s->last_time_ok);
	w.ul("last_time_warning", (unsigned long)s->last_time_warning);
	w.ul("last_time_unknown", (unsigned long)s->last_time_unknown);
	w.ul("last_time_critical", (unsigned long)s->last_time_critical);
	w.s("plugin_output", s->plugin_output);
	w.longtext("long_plugin_output", s->long_plugin_output);
	w.s("performance_data", s->perf_data);
	w.ul("last_check", (unsigned long)s->last_check);
	w.ul("next_check", (unsigned long)s->next_check);
	w.i("check_options", s->check_options);
	// Bit 1 stands for warning, 2 for critical and 3 for unknown. A notified_on of 6 gives warning
	// 1, critical 1 and unknown 0.
	w.i("notified_on_unknown", (s->notified_on & (1 << 3)) ? 1 : 0);
	w.i("notified_on_warning", (s->notified_on & (1 << 1)) ? 1 : 0);
	w.i("notified_on_critical", (s->notified_on & (1 << 2)) ? 1 : 0);
	w.i("current_notification_number", s->current_notification_number);
	w.ul("current_notification_id", s->current_notification_id);
	w.ul("last_notification", (unsigned long)s->last_notification);
	// As with hosts, null means that the service was not changed, and both groups of switches
	// below are skipped.
	const service *conf = get_premod_service(s->id);
	if (conf) {
		changed_switch(w, "notifications_enabled", conf->notifications_enabled, s->notifications_enabled);
		changed_switch(w, "active_checks_enabled", conf->checks_enabled, s->checks_enabled);
		changed_switch(w, "passive_checks_enabled", conf->accept_passive_checks, s->accept_passive_checks);
		changed_switch(w, "event_handler_enabled", conf->event_handler_enabled, s->event_handler_enabled);
	}
	w.i("problem_has_been_acknowledged", s->problem_has_been_acknowledged);
	w.i("acknowledgement_type", s->acknowledgement_type);
	if (conf) {
		changed_switch(w, "flap_detection_enabled", conf->flap_detection_enabled, s->flap_detection_enabled);
		changed_switch(w, "process_performance_data", conf->process_performance_data,
			       s->process_performance_data);
		changed_switch(w, "obsess", conf->obsess, s->obsess);
	}
	w.i("is_flapping", s->is_flapping);
	w.f("percent_state_change", s->percent_state_change, 2);
	w.i("check_flapping_recovery_notification", s->check_flapping_recovery_notification);
	state_history(w, s->state_history, s->state_history_index);
	custom_variables(w, s->custom_variables);
	w.end();
}

void contact_block(state_file::writer &w, const contact *c) {
	w.begin("contact");
	w.s("contact_name", c->name);
	// Written whole, with no mask taken off, and the reader takes it the same way; the host and
	// service masks on the next lines are filtered.
	w.ul("modified_attributes", c->modified_attributes);
	w.ul("modified_host_attributes", c->modified_host_attributes & ~retained_contact_host_attribute_mask);
	w.ul("modified_service_attributes", c->modified_service_attributes & ~retained_contact_service_attribute_mask);
	w.s("host_notification_period", c->host_notification_period);
	w.s("service_notification_period", c->service_notification_period);
	w.ul("last_host_notification", (unsigned long)c->last_host_notification);
	w.ul("last_service_notification", (unsigned long)c->last_service_notification);
	// A contact has two notification switches, each compared with the stashed copy on its own, so
	// one may be written without the other.
	const contact *conf = get_premod_contact(c->id);
	if (conf) {
		changed_switch(w, "host_notifications_enabled", conf->host_notifications_enabled,
			       c->host_notifications_enabled);
		changed_switch(w, "service_notifications_enabled", conf->service_notifications_enabled,
			       c->service_notifications_enabled);
	}
	custom_variables(w, c->custom_variables);
	w.end();
}

// Needs no special treatment on reading: no block is open at this point, so the reader ignores
// these lines.
const char header[] = "########################################\n"
		      "#      SENTREL STATE RETENTION FILE\n"
		      "#\n"
		      "# THIS FILE IS AUTOMATICALLY GENERATED\n"
		      "# BY SENTREL.  DO NOT MODIFY THIS FILE!\n"
		      "########################################\n";

void write_retention(state_file::writer &w, time_t now) {
	w.raw(header);
	// The info block has to come before the objects: from "created" the reader works out whether
	// retained check times are still recent enough, and it needs the answer at the first
	// next_check.
	w.begin("info");
	w.ul("created", (unsigned long)now);
	w.s("version", "1.0.3-source");
	w.end();
	program_block(w);
	// The object loops stop once the writer has failed, rather than formatting the remaining
	// blocks for nothing. The failure itself is reported through finish() in the caller.
	for (unsigned int i = 0; i < num_objects.hosts && !w.failed(); i++)
		host_block(w, host_ary[i]);
	for (unsigned int i = 0; i < num_objects.services && !w.failed(); i++)
		service_block(w, service_ary[i]);
	for (unsigned int i = 0; i < num_objects.contacts && !w.failed(); i++)
		contact_block(w, contact_ary[i]);
	// Comments follow the hosts and services because the reader looks at an object's
	// acknowledgement to decide whether its acknowledgement comment stays.
	state_file::comments_and_downtimes(w, state_file::ids::comment_first);
}

}  // namespace

extern "C" {

// Call these before the field is changed, otherwise the new value is stashed as the configured
// one. The attribute argument is ignored, as the whole object is copied whichever attribute is
// about to change.
void pre_modify_host_attribute(struct host *hst, int) { premod_hosts.keep(hst); }
void pre_modify_service_attribute(struct service *svc, int) { premod_services.keep(svc); }
void pre_modify_contact_attribute(struct contact *cntct, int) { premod_contacts.keep(cntct); }
// The result still belongs to the table: do not free it, and do not hold it across
// initialize_retention_data() or cleanup_retention_data(). It is null for an unknown id or an
// unchanged object.
struct host *get_premod_host(unsigned int id) {
	return premod_hosts.get(id);
}
struct service *get_premod_service(unsigned int id) {
	return premod_services.get(id);
}
struct contact *get_premod_contact(unsigned int id) {
	return premod_contacts.get(id);
}

int xrddefault_initialize_retention_data(const char *) {
	// A configured name is kept; the default fills in just when there is none.
	if (!retention_file)
		retention_file = sl_strdup(get_default_retention_file());
	zurize_macros *mac = get_global_macros();
	// The old macro value is freed so that repeated calls do not leak. The macro gets a copy of
	// its own, which strip() may edit without touching retention_file.
	free(mac->x[MACRO_RETENTIONDATAFILE]);
	mac->x[MACRO_RETENTIONDATAFILE] = sl_strdup(retention_file);
	strip(mac->x[MACRO_RETENTIONDATAFILE]);
	return OK;
}

int xrddefault_cleanup_retention_data(void) {
	free(retention_file);
	// Reset to null so that a later initialize falls back to the default name, and a save or read
	// in between reports a missing name instead of using freed memory.
	retention_file = nullptr;
	return OK;
}

// Run it after the objects are loaded, since their counts size the tables, and before the state is
// read or any attribute is changed: without a table keep() stores nothing and the configured
// values are lost.
int initialize_retention_data(const char *config_file) {
	premod_hosts.make(num_objects.hosts);
	premod_services.make(num_objects.services);
	premod_contacts.make(num_objects.contacts);
	return xrddefault_initialize_retention_data(config_file);
}

int cleanup_retention_data(void) {
	premod_hosts.clear();
	premod_services.clear();
	premod_contacts.clear();
	return xrddefault_cleanup_retention_data();
}

// Writes a complete temporary file first and replaces the retention file in the last step, so a
// failure on the way leaves the previous file as it was.
int xrddefault_save_state_information(void) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "xrddefault_save_state_information()\n");
	if (!retention_file || !temp_file) {
		sl_log(NSLOG_RUNTIME_ERROR, "Error: We don't have the required file names to store retention data!\n");
		return ERROR;
	}
	std::string temp;
	int fd = state_file::create_temp(temp_file, temp);
	if (fd < 0)
		return ERROR;
	log_debug_info(DEBUGL_RETENTIONDATA, 2, "Writing retention data to temp file '%s'\n", temp.c_str());

	int err;
	{
		// The inner scope ends the writer's life before the temporary file is removed or moved
		// into place.
		state_file::writer w(fd, "", "}\n");
		write_retention(w, sl_time());
		err = state_file::finish(w, fd, 0);
	}
	if (err) {
		unlink(temp.c_str());
		sl_log(NSLOG_RUNTIME_ERROR, "Error: Unable to save retention file: %s", strerror(err));
		return ERROR;
	}
	if (state_file::commit(temp.c_str(), retention_file)) {
		// Saved at once, because the unlink() below may overwrite errno before the message is
		// built.
		int rename_errno = errno;
		unlink(temp.c_str());
		sl_log(NSLOG_RUNTIME_ERROR, "Error: Unable to update retention file '%s': %s", retention_file,
		       strerror(rename_errno));
		return ERROR;
	}
	return OK;
}

// The end event is sent whether or not the save worked, so broker modules see a start and an end
// as a pair. With retention switched off neither is sent and the result is OK. The autosave
// argument affects just the log line.
int save_state_information(int autosave) {
	if (retain_state_information == FALSE)
		return OK;
	broker_retention_data(NEBTYPE_RETENTIONDATA_STARTSAVE, NEBFLAG_NONE, NEBATTR_NONE, nullptr);
	int result = xrddefault_save_state_information();
	broker_retention_data(NEBTYPE_RETENTIONDATA_ENDSAVE, NEBFLAG_NONE, NEBATTR_NONE, nullptr);
	if (result == ERROR)
		return ERROR;
	if (autosave == TRUE)
		sl_log(NSLOG_PROCESS_INFO, "Auto-save of retention data completed successfully.\n");
	return OK;
}

// The tables of initialize_retention_data() have to exist by now, since restoring a switch stashes
// the object first. As with saving, the end event goes out even when reading failed, and the
// reader's result is passed on unchanged.
int read_initial_state_information(void) {
	if (retain_state_information == FALSE)
		return OK;
	broker_retention_data(NEBTYPE_RETENTIONDATA_STARTLOAD, NEBFLAG_NONE, NEBATTR_NONE, nullptr);
	int result = xrddefault_read_state_information();
	broker_retention_data(NEBTYPE_RETENTIONDATA_ENDLOAD, NEBFLAG_NONE, NEBATTR_NONE, nullptr);
	return result;
}

}  // extern "C"
