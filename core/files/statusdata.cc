/*
 * statusdata.cc - the status data file (statusdata.h): one full dump written to a
 * temporary file, forced to disk and moved into place; single-object updates announce the
 * object to broker modules and leave the file alone.
 */
#include <sentrel/statusdata.h>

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
#include <sentrel/events.h>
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

// Compares the exact spelling. Null gives false, so callers that need a path must test for null
// themselves.
bool is_dev_null(const char *path) { return path && !strcmp(path, "/dev/null"); }

// Adds its lines to the block that is open, so it must run between begin and end. A member without
// a name is skipped; a null value still gives a line, which ends after the ';'.
void custom_variables(state_file::writer &w, const customvariablesmember *cv) {
	for (; cv; cv = cv->next)
		if (cv->variable_name)
			w.custom(cv->variable_name, cv->has_been_modified, cv->variable_value);
}

// Takes its values from process-wide variables instead of a passed object, so the block shows them
// as they stand at the moment of the dump.
void program_block(state_file::writer &w) {
	w.begin("programstatus");
	// The key drops "process" from the variable's name. The contactstatus blocks use the same key
	// for a contact's own value, so a reader must go by the block type.
	w.ul("modified_host_attributes", modified_host_process_attributes);
	w.ul("modified_service_attributes", modified_service_process_attributes);
	w.i("zurize_pid", zurize_pid);
	w.i("daemon_mode", daemon_mode);
	w.ul("program_start", (unsigned long)program_start);
	w.ul("last_log_rotation", (unsigned long)last_log_rotation);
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
	w.ul("next_comment_id", next_comment_id);
	w.ul("next_downtime_id", next_downtime_id);
	w.ul("next_event_id", next_event_id);
	w.ul("next_problem_id", next_problem_id);
	w.ul("next_notification_id", next_notification_id);
	// Pairs each output key with its index into check_statistics. The row order is the line order
	// in the file, and the loop below picks up a new row by itself.
	static const struct {
		const char *key;
		int type;
	} stats[] = {
		{"active_scheduled_host_check_stats", ACTIVE_SCHEDULED_HOST_CHECK_STATS},
		{"active_ondemand_host_check_stats", ACTIVE_ONDEMAND_HOST_CHECK_STATS},
		{"passive_host_check_stats", PASSIVE_HOST_CHECK_STATS},
		{"active_scheduled_service_check_stats", ACTIVE_SCHEDULED_SERVICE_CHECK_STATS},
		{"active_ondemand_service_check_stats", ACTIVE_ONDEMAND_SERVICE_CHECK_STATS},
		{"passive_service_check_stats", PASSIVE_SERVICE_CHECK_STATS},
		{"cached_host_check_stats", ACTIVE_CACHED_HOST_CHECK_STATS},
		{"cached_service_check_stats", ACTIVE_CACHED_SERVICE_CHECK_STATS},
		{"external_command_stats", EXTERNAL_COMMAND_STATS},
		{"parallel_host_check_stats", PARALLEL_HOST_CHECK_STATS},
		{"serial_host_check_stats", SERIAL_HOST_CHECK_STATS},
	};
	// stats3 reads exactly three ints: minute_stats of 3, 12 and 40 for EXTERNAL_COMMAND_STATS
	// give external_command_stats=3,12,40.
	for (const auto &st : stats)
		w.stats3(st.key, check_statistics[st.type].minute_stats);
	w.end();
}

// now comes from the caller, so last_update is the same in every host and service block of one
// dump and equals created in the info block.
void host_block(state_file::writer &w, const host *h, time_t now) {
	w.begin("hoststatus");
	w.s("host_name", h->name);
	w.ul("modified_attributes", h->modified_attributes);
	w.s("check_command", h->check_command);
	w.s("check_period", h->check_period);
	w.s("notification_period", h->notification_period);
	// Intervals keep six decimals, so 5 is written as 5.000000. The execution time and latency
	// below keep three, so 0.0126 becomes 0.013.
	w.f("check_interval", h->check_interval, 6);
	w.f("retry_interval", h->retry_interval, 6);
	w.s("event_handler", h->event_handler);
	w.i("has_been_checked", h->has_been_checked);
	w.i("should_be_scheduled", h->should_be_scheduled);
	w.f("check_execution_time", h->execution_time, 3);
	w.f("check_latency", h->latency, 3);
	w.i("check_type", h->check_type);
	w.i("current_state", h->current_state);
	w.i("last_hard_state", h->last_hard_state);
	w.ul("last_event_id", h->last_event_id);
	w.ul("current_event_id", h->current_event_id);
	w.ul("current_problem_id", h->current_problem_id);
	w.ul("last_problem_id", h->last_problem_id);
	w.s("plugin_output", h->plugin_output);
	// Uses longtext, unlike the two texts around it: output of several lines stays on one file
	// line, and doubled backslashes let unescape_text tell an escaped line feed from a backslash
	// followed by n.
	w.longtext("long_plugin_output", h->long_plugin_output);
	w.s("performance_data", h->perf_data);
	// Times are written as plain integers; a time of 0 appears as 0 and the line is not left out.
	w.ul("last_check", (unsigned long)h->last_check);
	w.ul("next_check", (unsigned long)h->next_check);
	w.i("check_options", h->check_options);
	w.i("current_attempt", h->current_attempt);
	w.i("max_attempts", h->max_attempts);
	w.i("state_type", h->state_type);
	w.ul("last_state_change", (unsigned long)h->last_state_change);
	w.ul("last_hard_state_change", (unsigned long)h->last_hard_state_change);
	w.ul("last_time_up", (unsigned long)h->last_time_up);
	w.ul("last_time_down", (unsigned long)h->last_time_down);
	w.ul("last_time_unreachable", (unsigned long)h->last_time_unreachable);
	w.ul("last_notification", (unsigned long)h->last_notification);
	w.ul("next_notification", (unsigned long)h->next_notification);
	w.i("no_more_notifications", h->no_more_notifications);
	w.i("current_notification_number", h->current_notification_number);
	w.ul("current_notification_id", h->current_notification_id);
	w.i("notifications_enabled", h->notifications_enabled);
	w.i("problem_has_been_acknowledged", h->problem_has_been_acknowledged);
	w.i("acknowledgement_type", h->acknowledgement_type);
	// Key and field names differ here: active_checks_enabled comes from checks_enabled, and
	// passive_checks_enabled from accept_passive_checks.
	w.i("active_checks_enabled", h->checks_enabled);
	w.i("passive_checks_enabled", h->accept_passive_checks);
	w.i("event_handler_enabled", h->event_handler_enabled);
	w.i("flap_detection_enabled", h->flap_detection_enabled);
	w.i("process_performance_data", h->process_performance_data);
	w.i("obsess", h->obsess);
	// The time of the dump, not of the last change to the host.
	w.ul("last_update", (unsigned long)now);
	w.i("is_flapping", h->is_flapping);
	// Two decimals: 12.5 is written as 12.50.
	w.f("percent_state_change", h->percent_state_change, 2);
	w.i("scheduled_downtime_depth", h->scheduled_downtime_depth);
	custom_variables(w, h->custom_variables);
	w.end();
}

// Writes host_name and service_description first, since the two together name the service. The
// line order differs from host_block: here the attempts and state times come before the plugin
// output, so merging the two routines would change the file.
void service_block(state_file::writer &w, const service *s, time_t now) {
	w.begin("servicestatus");
	w.s("host_name", s->host_name);
	w.s("service_description", s->description);
	w.ul("modified_attributes", s->modified_attributes);
	w.s("check_command", s->check_command);
	w.s("check_period", s->check_period);
	w.s("notification_period", s->notification_period);
	w.f("check_interval", s->check_interval, 6);
	w.f("retry_interval", s->retry_interval, 6);
	w.s("event_handler", s->event_handler);
	w.i("has_been_checked", s->has_been_checked);
	w.i("should_be_scheduled", s->should_be_scheduled);
	w.f("check_execution_time", s->execution_time, 3);
	w.f("check_latency", s->latency, 3);
	w.i("check_type", s->check_type);
	w.i("current_state", s->current_state);
	w.i("last_hard_state", s->last_hard_state);
	w.ul("last_event_id", s->last_event_id);
	w.ul("current_event_id", s->current_event_id);
	w.ul("current_problem_id", s->current_problem_id);
	w.ul("last_problem_id", s->last_problem_id);
	w.i("current_attempt", s->current_attempt);
	w.i("max_attempts", s->max_attempts);
	w.i("state_type", s->state_type);
	w.ul("last_state_change", (unsigned long)s->last_state_change);
	w.ul("last_hard_state_change", (unsigned long)s->last_hard_state_change);
	// One time for each of the four service states, where host_block has three: up, down and
	// unreachable.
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
	w.i("current_notification_number", s->current_notification_number);
	w.ul("current_notification_id", s->current_notification_id);
	w.ul("last_notification", (unsigned long)s->last_notification);
	w.ul("next_notification", (unsigned long)s->next_notification);
	w.i("no_more_notifications", s->no_more_notifications);
	w.i("notifications_enabled", s->notifications_enabled);
	w.i("active_checks_enabled", s->checks_enabled);
	w.i("passive_checks_enabled", s->accept_passive_checks);
	w.i("event_handler_enabled", s->event_handler_enabled);
	w.i("problem_has_been_acknowledged", s->problem_has_been_acknowledged);
	w.i("acknowledgement_type", s->acknowledgement_type);
	w.i("flap_detection_enabled", s->flap_detection_enabled);
	w.i("process_performance_data", s->process_performance_data);
	w.i("obsess", s->obsess);
	w.ul("last_update", (unsigned long)now);
	w.i("is_flapping", s->is_flapping);
	w.f("percent_state_change", s->percent_state_change, 2);
	w.i("scheduled_downtime_depth", s->scheduled_downtime_depth);
	custom_variables(w, s->custom_variables);
	w.end();
}

// Takes no time argument because contact blocks carry no last_update. Periods, last notification
// times and switches come in pairs, one for hosts and one for services.
void contact_block(state_file::writer &w, const contact *c) {
	w.begin("contactstatus");
	w.s("contact_name", c->name);
	w.ul("modified_attributes", c->modified_attributes);
	w.ul("modified_host_attributes", c->modified_host_attributes);
	w.ul("modified_service_attributes", c->modified_service_attributes);
	w.s("host_notification_period", c->host_notification_period);
	w.s("service_notification_period", c->service_notification_period);
	w.ul("last_host_notification", (unsigned long)c->last_host_notification);
	w.ul("last_service_notification", (unsigned long)c->last_service_notification);
	w.i("host_notifications_enabled", c->host_notifications_enabled);
	w.i("service_notifications_enabled", c->service_notifications_enabled);
	custom_variables(w, c->custom_variables);
	w.end();
}

// Goes out through raw, so its lines get no indent. The empty line at the end sets it apart from
// the info block.
const char header[] = "########################################\n"
		      "#          ZURIZE STATUS FILE\n"
		      "#\n"
		      "# THIS FILE IS AUTOMATICALLY GENERATED\n"
		      "# BY ZURIZE.  DO NOT MODIFY THIS FILE!\n"
		      "########################################\n"
		      "\n";

// Returns no result: a failed write stays recorded in the writer, and the caller learns of it from
// finish.
void write_status(state_file::writer &w, time_t now) {
	w.raw(header);
	w.begin("info");
	w.ul("created", (unsigned long)now);
	w.s("version", "1.0.3-source");
	w.end();
	program_block(w);
	// failed() changes only when a flush fails, so a few more blocks may be formatted after the
	// disk has filled up. The test then ends the walk early instead of formatting the remaining
	// objects for nothing.
	for (unsigned int i = 0; i < num_objects.hosts && !w.failed(); i++)
		host_block(w, host_ary[i], now);
	for (unsigned int i = 0; i < num_objects.services && !w.failed(); i++)
		service_block(w, service_ary[i], now);
	for (unsigned int i = 0; i < num_objects.contacts && !w.failed(); i++)
		contact_block(w, contact_ary[i]);
	// downtime_first puts downtime_id ahead of comment_id in this file's downtime blocks.
	state_file::comments_and_downtimes(w, state_file::ids::downtime_first);
}

}  // namespace

extern "C" {

int xsddefault_initialize_status_data(void) {
	// A path that is already set wins. The default is duplicated because cleanup passes
	// status_file to free.
	if (!status_file)
		status_file = sl_strdup(get_default_status_file());
	zurize_macros *mac = get_global_macros();
	// Releases the value of an earlier call, so initializing again does not leak it.
	free(mac->x[MACRO_STATUSDATAFILE]);
	// The macro gets its own copy: strip can change it without touching status_file, and cleanup
	// can free status_file without leaving the macro dangling.
	mac->x[MACRO_STATUSDATAFILE] = sl_strdup(status_file);
	strip(mac->x[MACRO_STATUSDATAFILE]);
	// Removes the dump of an earlier run, so readers find no file until the first save instead of
	// outdated states. The result is ignored because a missing file is normal here.
	if (!is_dev_null(status_file))
		unlink(status_file);
	return OK;
}

// Deletes only when the argument equals TRUE, and a file that is already gone counts as success.
// The path is freed even when unlink fails, so ERROR does not mean that cleanup can be tried
// again.
int xsddefault_cleanup_status_data(int delete_status_data) {
	int result = OK;
	/* "/dev/null" is the switch that keeps the file off, never a file of ours to delete. */
	if (delete_status_data == TRUE && status_file && !is_dev_null(status_file) && unlink(status_file) < 0 &&
	    errno != ENOENT)
		result = ERROR;
	free(status_file);
	// Null makes a later save return OK without writing, and a second cleanup finds nothing to
	// delete or free.
	status_file = nullptr;
	return result;
}

// The old status file stays in place until commit, so a failure in an earlier step leaves readers
// with the last complete dump.
int xsddefault_save_status_data(void) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "save_status_data()\n");
	// Having no path or /dev/null means that no file is wanted, which is reported as success.
	if (!status_file || is_dev_null(status_file))
		return OK;

	std::string temp;
	// temp_file is only a prefix: six characters chosen by mkstemp follow it. temp then holds the
	// full name, which the rename and both unlink calls below need.
	int fd = state_file::create_temp(temp_file, temp);
	if (fd < 0) {
		sl_log(NSLOG_RUNTIME_ERROR, "Error: Unable to create temp file '%s' for writing status data: %s\n",
		       temp.c_str(), strerror(errno));
		return ERROR;
	}
	log_debug_info(DEBUGL_STATUSDATA, 2, "Writing status data to temp file '%s'\n", temp.c_str());

	// Must stay ahead of write_status, because program_block copies minute_stats out of
	// check_statistics.
	generate_check_stats();
	time_t now = sl_time();
	int err;
	{
		// The inner scope frees the writer's buffer before the commit. Key lines get one tab, and
		// a block closes with a tab, a brace and an empty line.
		state_file::writer w(fd, "\t", "\t}\n\n");
		write_status(w, now);
		// finish closes fd on success and on failure, so nothing below may close it again. mkstemp
		// gives access to the owner alone; 0664 lets group and others read the file, and fchmod is
		// not subject to the umask.
		err = state_file::finish(w, fd, 0664);
	}
	if (err) {
		// Without this, each failed dump would leave another uniquely named file behind.
		unlink(temp.c_str());
		sl_log(NSLOG_RUNTIME_ERROR, "Error: Unable to save status file: %s", strerror(err));
		return ERROR;
	}
	if (state_file::commit(temp.c_str(), status_file)) {
		// Saved first because unlink may overwrite errno before the message is built.
		int rename_errno = errno;
		unlink(temp.c_str());
		sl_log(NSLOG_RUNTIME_ERROR, "Error: Unable to update status data file '%s': %s", status_file,
		       strerror(rename_errno));
		return ERROR;
	}
	return OK;
}

int initialize_status_data(void) { return xsddefault_initialize_status_data(); }

// Modules get the end event even when the save failed or was skipped, so start and end stay
// paired. Only the return value tells of a failure.
int update_all_status_data(void) {
	broker_aggregated_status_data(NEBTYPE_AGGREGATEDSTATUS_STARTDUMP, NEBFLAG_NONE, NEBATTR_NONE, nullptr);
	int result = xsddefault_save_status_data();
	broker_aggregated_status_data(NEBTYPE_AGGREGATEDSTATUS_ENDDUMP, NEBFLAG_NONE, NEBATTR_NONE, nullptr);
	return result;
}

int cleanup_status_data(int delete_status_data) { return xsddefault_cleanup_status_data(delete_status_data); }

// Announces only when aggregated_dump equals FALSE; otherwise the call does nothing. The result is
// OK either way, so it says nothing about whether an event was sent.
int update_program_status(int aggregated_dump) {
	if (aggregated_dump == FALSE)
		broker_program_status(NEBTYPE_PROGRAMSTATUS_UPDATE, NEBFLAG_NONE, NEBATTR_NONE, nullptr);
	return OK;
}

// Passes hst on to the broker only for a single update. During an aggregated dump the pair of
// events from update_all_status_data stands for the whole set.
int update_host_status(struct host *hst, int aggregated_dump) {
	if (aggregated_dump == FALSE)
		broker_host_status(NEBTYPE_HOSTSTATUS_UPDATE, NEBFLAG_NONE, NEBATTR_NONE, hst, nullptr);
	return OK;
}

// Follows the same rule as update_host_status: svc is not touched unless aggregated_dump is FALSE.
int update_service_status(struct service *svc, int aggregated_dump) {
	if (aggregated_dump == FALSE)
		broker_service_status(NEBTYPE_SERVICESTATUS_UPDATE, NEBFLAG_NONE, NEBATTR_NONE, svc, nullptr);
	return OK;
}

// The same rule again for a contact; a change shown here reaches the status file only with the
// next full save.
int update_contact_status(struct contact *cntct, int aggregated_dump) {
	if (aggregated_dump == FALSE)
		broker_contact_status(NEBTYPE_CONTACTSTATUS_UPDATE, NEBFLAG_NONE, NEBATTR_NONE, cntct, nullptr);
	return OK;
}

}  // extern "C"
