/*
 * handlers.cc - the handlers of the core's command families: each reads its arguments by
 * name, switches on the command id and performs the change through the run-time operations
 * (runtime.cc), comments, downtime, check scheduling, notifications and the state files.
 * The parser has already validated object arguments and converted numbers.
 */
#include <sentrel/commands.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <sentrel/broker.h>
#include <sentrel/checks.h>
#include <sentrel/clock.h>
#include <sentrel/comments.h>
#include <sentrel/configuration.h>
#include <sentrel/downtime.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/nebstructs.h>
#include <sentrel/objects.h>
#include <sentrel/sl_alloc.h>
#include <sentrel/flapping.h>
#include <sentrel/notifications.h>
#include <sentrel/sretention.h>
#include <sentrel/statusdata.h>

#include "runtime_internal.h"

namespace {

/* Typed reads of a parsed command's arguments. */
struct args {
	// Borrowed from the handler's caller and never freed here. The struct is a thin view that is
	// built on the stack at the top of a handler.
	const external_command *cmd;
	// The value comes back untyped and the readers below cast it without a check, so the type
	// asked for must agree with the one the command was registered with for that argument name.
	void *raw(const char *name) const { return command_argument_get_value(cmd, name); }
	host *hst(const char *name = "host_name") const { return (host *)raw(name); }
	service *svc() const { return (service *)raw("service"); }
	char *str(const char *name) const { return (char *)raw(name); }
	// Reads through the pointer without a null test, as do ulong() and when(). Call these three
	// only for arguments that the command at hand really has; the object and text readers merely
	// pass a null on.
	int integer(const char *name) const { return *(int *)raw(name); }
	unsigned long ulong(const char *name) const { return *(unsigned long *)raw(name); }
	time_t when(const char *name) const { return *(time_t *)raw(name); }
	/* Empty texts are no filter. */
	const char *filter(const char *name) const {
		// A missing text and an empty one both become null, so callers need a single test: ""
		// gives null, "web1" gives "web1".
		const char *s = str(name);
		return s && *s ? s : nullptr;
	}
};

// The downtime arguments shared by the host, service and group commands, read once and then
// applied to one or many objects. The two texts still point at the parsed command's values, so a
// request must not outlive that command.
struct downtime_request {
	time_t start, end;
	int fixed;
	unsigned long trigger, duration;
	char *author, *comment;
};

/* A fixed downtime lasts from start to end; a flexible one its given duration. */
downtime_request downtime_args(const args &a) {
	// Reads the arguments by fixed names, so it may only be called for commands that carry this
	// whole set; the numeric readers would otherwise go through a null pointer.
	downtime_request d;
	d.start = a.when("start_time");
	d.end = a.when("end_time");
	d.fixed = a.integer("fixed");
	d.trigger = a.ulong("trigger_id");
	// A value of 1 or more counts as fixed, and the window then sets the duration whatever the
	// command gave: start 1000 and end 4600 make 3600 seconds. With fixed at 0 the "duration"
	// argument is used, for example 900 seconds somewhere inside that same window.
	d.duration = d.fixed >= 1 ? (unsigned long)(d.end - d.start) : a.ulong("duration");
	d.author = a.str("author");
	d.comment = a.str("comment");
	return d;
}

int schedule_host_dt(host *hst, time_t entry_time, const downtime_request &d, unsigned long *new_id = nullptr) {
	// The null in third place stands where the service variant passes a description. new_id is
	// optional: only the propagating commands ask for it, because they need the id of this
	// downtime as a trigger for others.
	return schedule_downtime(HOST_DOWNTIME, hst->name, nullptr, entry_time, d.author, d.comment, d.start, d.end,
				 d.fixed, d.trigger, d.duration, new_id);
}

// Hands on the result of schedule_downtime, which some callers test and others drop. No id is
// requested, since no command here links further downtimes to a service's.
int schedule_service_dt(service *svc, time_t entry_time, const downtime_request &d) {
	return schedule_downtime(SERVICE_DOWNTIME, svc->host_name, svc->description, entry_time, d.author, d.comment,
				 d.start, d.end, d.fixed, d.trigger, d.duration, nullptr);
}

/* Points an object at another time period. The model's period names are the periods' own
 * (never freed with the object), so the name is taken from the period, not copied. */
void set_period(char **name, timeperiod **ptr, timeperiod *tp) {
	*name = tp->name;
	*ptr = tp;
}

// Calls fn on the services in list order and skips members that are not linked to a service. The
// next pointer is read after fn returns, so fn must not remove or free the member it was reached
// through.
void for_each_service(host *hst, void (*fn)(service *)) {
	for (servicesmember *m = hst->services; m; m = m->next)
		if (m->service_ptr)
			fn(m->service_ptr);
}

// Returns ERROR itself so that a switch can log and leave in a single return statement from its
// default case.
int unknown_id(const char *family, int id) {
	logit(NSLOG_RUNTIME_ERROR, TRUE, "Unknown %s command ID %d", family, id);
	return ERROR;
}

// Only puts an event in the queue; the shutdown or restart is not carried out within the command
// handler. A null or zero result from the scheduler becomes ERROR, so the caller learns that
// nothing was queued.
int queue_program_event(int type, time_t when) {
	return schedule_new_event(type, TRUE, when, FALSE, 0, nullptr, FALSE, nullptr, nullptr, 0) ? OK : ERROR;
}

}  // namespace

extern "C" {

// Handles the program-wide commands, which name no object. The second parameter, the entry time in
// the other handlers, is unnamed because no case needs it.
int global_command_handler(const external_command *ext_command, time_t) {
	const args a{ext_command};
	switch (ext_command->id) {
	case CMD_DISABLE_NOTIFICATIONS: disable_all_notifications(); break;
	case CMD_ENABLE_NOTIFICATIONS: enable_all_notifications(); break;
	// State saving and reading, like the command file case further down, return the outcome of the
	// work they start. The plain switches have no result to pass on and break to the common OK.
	case CMD_SAVE_STATE_INFORMATION: return save_state_information(FALSE);
	case CMD_READ_STATE_INFORMATION: return read_initial_state_information();
	case CMD_START_EXECUTING_SVC_CHECKS: start_executing_service_checks(); break;
	case CMD_STOP_EXECUTING_SVC_CHECKS: stop_executing_service_checks(); break;
	case CMD_START_ACCEPTING_PASSIVE_SVC_CHECKS: start_accepting_passive_service_checks(); break;
	case CMD_STOP_ACCEPTING_PASSIVE_SVC_CHECKS: stop_accepting_passive_service_checks(); break;
	case CMD_ENABLE_EVENT_HANDLERS: start_using_event_handlers(); break;
	case CMD_DISABLE_EVENT_HANDLERS: stop_using_event_handlers(); break;
	case CMD_START_OBSESSING_OVER_SVC_CHECKS: start_obsessing_over_service_checks(); break;
	case CMD_STOP_OBSESSING_OVER_SVC_CHECKS: stop_obsessing_over_service_checks(); break;
	case CMD_ENABLE_FLAP_DETECTION: enable_flap_detection_routines(); break;
	case CMD_DISABLE_FLAP_DETECTION: disable_flap_detection_routines(); break;
	case CMD_ENABLE_PERFORMANCE_DATA: enable_performance_data(); break;
	case CMD_DISABLE_PERFORMANCE_DATA: disable_performance_data(); break;
	case CMD_START_EXECUTING_HOST_CHECKS: start_executing_host_checks(); break;
	case CMD_STOP_EXECUTING_HOST_CHECKS: stop_executing_host_checks(); break;
	case CMD_START_ACCEPTING_PASSIVE_HOST_CHECKS: start_accepting_passive_host_checks(); break;
	case CMD_STOP_ACCEPTING_PASSIVE_HOST_CHECKS: stop_accepting_passive_host_checks(); break;
	case CMD_START_OBSESSING_OVER_HOST_CHECKS: start_obsessing_over_host_checks(); break;
	case CMD_STOP_OBSESSING_OVER_HOST_CHECKS: stop_obsessing_over_host_checks(); break;
	case CMD_ENABLE_SERVICE_FRESHNESS_CHECKS: enable_service_freshness_checks(); break;
	case CMD_DISABLE_SERVICE_FRESHNESS_CHECKS: disable_service_freshness_checks(); break;
	case CMD_ENABLE_HOST_FRESHNESS_CHECKS: enable_host_freshness_checks(); break;
	case CMD_DISABLE_HOST_FRESHNESS_CHECKS: disable_host_freshness_checks(); break;
	case CMD_PROCESS_FILE: return process_requested_command_file(a.str("file_name"), a.integer("delete"));
	default: return unknown_id("global", ext_command->id);
	}
	// Reached by the plain switches only: it says that the switch function was called, not that
	// the setting was different before.
	return OK;
}

// Handles commands for one host, including those that reach its services or the hosts beyond it.
// Cases that return hand on the result of the operation, while cases that break end in OK.
int host_command_handler(const external_command *ext_command, time_t entry_time) {
	const args a{ext_command};
	const int id = ext_command->id;
	/* DEL_HOST_COMMENT and DEL_HOST_DOWNTIME name no host. */
	host *hst = command_argument_get(ext_command, "host_name") ? a.hst() : nullptr;
	// From here on hst may be null in the two delete-by-id cases only, so the other cases use it
	// without a test. A new command that names no host has to be added to this condition, or it
	// will be refused before the switch.
	if (!hst && id != CMD_DEL_HOST_COMMENT && id != CMD_DEL_HOST_DOWNTIME)
		return ERROR;
	switch (id) {
	case CMD_ADD_HOST_COMMENT:
		return add_new_comment(HOST_COMMENT, USER_COMMENT, hst->name, nullptr, entry_time, a.str("author"),
				       a.str("comment"), a.integer("persistent"), COMMENTSOURCE_EXTERNAL, FALSE,
				       (time_t)0, nullptr);
	case CMD_DEL_HOST_COMMENT: return delete_host_comment(a.ulong("comment_id"));
	// Plain assignment: unlike the interval and period cases, it sets no modified-attribute bit
	// and announces nothing.
	case CMD_DELAY_HOST_NOTIFICATION: hst->next_notification = a.when("notification_time"); break;
	case CMD_ENABLE_HOST_SVC_CHECKS: for_each_service(hst, enable_service_checks); break;
	case CMD_DISABLE_HOST_SVC_CHECKS: for_each_service(hst, disable_service_checks); break;
	case CMD_SCHEDULE_HOST_SVC_CHECKS:
	case CMD_SCHEDULE_FORCED_HOST_SVC_CHECKS: {
		// The forced and the ordinary command differ in this option alone, so they share one loop.
		const int options =
			id == CMD_SCHEDULE_FORCED_HOST_SVC_CHECKS ? CHECK_OPTION_FORCE_EXECUTION : CHECK_OPTION_NONE;
		for (servicesmember *m = hst->services; m; m = m->next)
			if (m->service_ptr)
				schedule_service_check(m->service_ptr, a.when("check_time"), options);
		break;
	}
	case CMD_DEL_ALL_HOST_COMMENTS: return delete_all_host_comments(hst->name);
	case CMD_ENABLE_HOST_NOTIFICATIONS: enable_host_notifications(hst); break;
	case CMD_DISABLE_HOST_NOTIFICATIONS: disable_host_notifications(hst); break;
	// The BEYOND commands and the HOST_AND_CHILD commands further down call the same two functions
	// and differ only in the last three flags: FALSE, TRUE, TRUE here against TRUE, TRUE, FALSE
	// there. Keep each enable and disable pair on the same flags, or one command will no longer
	// undo the other.
	case CMD_ENABLE_ALL_NOTIFICATIONS_BEYOND_HOST:
		enable_and_propagate_notifications(hst, 0, FALSE, TRUE, TRUE);
		break;
	case CMD_DISABLE_ALL_NOTIFICATIONS_BEYOND_HOST:
		disable_and_propagate_notifications(hst, 0, FALSE, TRUE, TRUE);
		break;
	case CMD_ENABLE_HOST_SVC_NOTIFICATIONS: for_each_service(hst, enable_service_notifications); break;
	case CMD_DISABLE_HOST_SVC_NOTIFICATIONS: for_each_service(hst, disable_service_notifications); break;
	case CMD_ACKNOWLEDGE_HOST_PROBLEM:
		return acknowledge_host_problem(hst, a.str("author"), a.str("comment"), a.integer("sticky"),
						a.integer("notify"), a.integer("persistent"));
	case CMD_ENABLE_HOST_EVENT_HANDLER: enable_host_event_handler(hst); break;
	case CMD_DISABLE_HOST_EVENT_HANDLER: disable_host_event_handler(hst); break;
	case CMD_ENABLE_HOST_CHECK: enable_host_checks(hst); break;
	case CMD_DISABLE_HOST_CHECK: disable_host_checks(hst); break;
	case CMD_REMOVE_HOST_ACKNOWLEDGEMENT: remove_host_acknowledgement(hst); break;
	case CMD_SCHEDULE_HOST_DOWNTIME: return schedule_host_dt(hst, entry_time, downtime_args(a));
	case CMD_ENABLE_HOST_FLAP_DETECTION: enable_host_flap_detection(hst); break;
	case CMD_DISABLE_HOST_FLAP_DETECTION: disable_host_flap_detection(hst); break;
	case CMD_DEL_HOST_DOWNTIME: return unschedule_downtime(HOST_DOWNTIME, a.ulong("downtime_id"));
	case CMD_SCHEDULE_HOST_SVC_DOWNTIME: {
		// Read once before the loop, so all the services get the same window, texts and trigger
		// id.
		const downtime_request d = downtime_args(a);
		for (servicesmember *m = hst->services; m; m = m->next)
			if (m->service_ptr)
				schedule_service_dt(m->service_ptr, entry_time, d);
		break;
	}
	case CMD_PROCESS_HOST_CHECK_RESULT:
		return process_passive_host_check(entry_time, hst->name, a.integer("status_code"),
						  a.str("plugin_output"));
	case CMD_ENABLE_PASSIVE_HOST_CHECKS: enable_passive_host_checks(hst); break;
	case CMD_DISABLE_PASSIVE_HOST_CHECKS: disable_passive_host_checks(hst); break;
	case CMD_SCHEDULE_HOST_CHECK:
	case CMD_SCHEDULE_FORCED_HOST_CHECK:
		schedule_host_check(hst, a.when("check_time"),
				    id == CMD_SCHEDULE_FORCED_HOST_CHECK ? CHECK_OPTION_FORCE_EXECUTION
									 : CHECK_OPTION_NONE);
		break;
	case CMD_START_OBSESSING_OVER_HOST: start_obsessing_over_host(hst); break;
	case CMD_STOP_OBSESSING_OVER_HOST: stop_obsessing_over_host(hst); break;
	// Both commands are refused: the handler reports ERROR and leaves the host untouched.
	case CMD_CHANGE_HOST_EVENT_HANDLER:
	case CMD_CHANGE_HOST_CHECK_COMMAND: return ERROR;
	case CMD_CHANGE_NORMAL_HOST_CHECK_INTERVAL: {
		// Must be taken before the assignment below, as the later tests compare old with new. The
		// cast drops fractions, so a stored interval of 0.5 counts as 0, meaning no regular
		// checks.
		const int old_interval = (int)hst->check_interval;
		const time_t new_interval = a.when("check_interval");
		hst->check_interval = (double)new_interval;
		// Setting 5 where 5 is already in force needs no new schedule.
		if (new_interval == old_interval)
			break;
		// Zero means no regular checks, so the host loses its flag. That is why the test further
		// down cannot rely on the flag alone when an interval returns.
		if (new_interval == 0) {
			hst->should_be_scheduled = FALSE;
			break;
		}
		/* A host whose interval was 0 lost its should-be-scheduled flag: coming back to a
		 * regular interval schedules it again, as a service's does. */
		if (hst->should_be_scheduled || (old_interval == 0 && hst->checks_enabled)) {
			// Going from 5 to 10 on a scheduled host plans the next check anew under the new
			// interval. Going from 0 to 5 does so only if checks are enabled; with checks disabled
			// and the flag clear, the interval is stored and nothing is scheduled. The new
			// interval is already in the host when the check window is worked out from it.
			hst->should_be_scheduled = TRUE;
			schedule_host_check(hst,
					    commands_next_check_time(hst->last_check, commands_host_check_window(hst)),
					    CHECK_OPTION_NONE);
		}
		hst->modified_attributes |= MODATTR_NORMAL_CHECK_INTERVAL;
		break;
	}
	case CMD_CHANGE_MAX_HOST_CHECK_ATTEMPTS:
		// The new limit has to be stored first, because the adjustment below copies it into the
		// current attempt.
		hst->max_attempts = a.integer("check_attempts");
		hst->modified_attributes |= MODATTR_MAX_CHECK_ATTEMPTS;
		// Keeps a confirmed problem at its last attempt: a host that is hard down at attempt 3 of
		// 3 and gets a limit of 5 moves to 5 of 5, not 3 of 5. Soft states, hosts that are up and
		// hosts still at attempt 1 keep their count.
		if (hst->state_type == HARD_STATE && hst->current_state != STATE_UP && hst->current_attempt > 1)
			hst->current_attempt = hst->max_attempts;
		break;
	case CMD_SCHEDULE_AND_PROPAGATE_TRIGGERED_HOST_DOWNTIME:
	case CMD_SCHEDULE_AND_PROPAGATE_HOST_DOWNTIME: {
		const downtime_request d = downtime_args(a);
		// Starts at 0, the value also used below for "no trigger", so the id is defined even if
		// the scheduling call does not write one.
		unsigned long new_id = 0;
		// The host's own downtime has to come first, since its id is what the triggered variant
		// passes on. Only this first downtime uses the trigger id given in the command.
		schedule_host_dt(hst, entry_time, d, &new_id);
		// If the host's downtime gets id 42, the triggered command propagates with trigger 42 and
		// the plain one with 0, which leaves the propagated downtimes independent of it.
		const unsigned long trigger = id == CMD_SCHEDULE_AND_PROPAGATE_TRIGGERED_HOST_DOWNTIME ? new_id : 0;
		schedule_and_propagate_downtime(hst, entry_time, d.author, d.comment, d.start, d.end, d.fixed, trigger,
						d.duration);
		break;
	}
	case CMD_ENABLE_HOST_AND_CHILD_NOTIFICATIONS:
		enable_and_propagate_notifications(hst, 0, TRUE, TRUE, FALSE);
		break;
	case CMD_DISABLE_HOST_AND_CHILD_NOTIFICATIONS:
		disable_and_propagate_notifications(hst, 0, TRUE, TRUE, FALSE);
		break;
	case CMD_SET_HOST_NOTIFICATION_NUMBER:
		return set_host_notification_number(hst, a.integer("notification_number"));
	case CMD_CHANGE_HOST_CHECK_TIMEPERIOD:
		// Name and pointer change together so that they cannot name different periods. set_period
		// reads the name through the period, so the argument must be a resolved period and not
		// null.
		set_period(&hst->check_period, &hst->check_period_ptr, (timeperiod *)a.raw("check_timeperiod"));
		hst->modified_attributes |= MODATTR_CHECK_TIMEPERIOD;
		// Comes after the field and its bit are set, so whoever is told finds the host in its new
		// state. The last argument is only the bit changed by this command, not the accumulated
		// set.
		commands_announce_change(hst, id, MODATTR_CHECK_TIMEPERIOD);
		break;
	case CMD_CHANGE_RETRY_HOST_CHECK_INTERVAL:
		hst->retry_interval = (double)a.when("check_interval");
		hst->modified_attributes |= MODATTR_RETRY_CHECK_INTERVAL;
		commands_announce_change(hst, id, MODATTR_RETRY_CHECK_INTERVAL);
		break;
	case CMD_SEND_CUSTOM_HOST_NOTIFICATION:
		return host_notification(hst, NOTIFICATION_CUSTOM, a.str("author"), a.str("comment"),
					 a.integer("options"));
	case CMD_CHANGE_HOST_NOTIFICATION_TIMEPERIOD:
		set_period(&hst->notification_period, &hst->notification_period_ptr,
			   (timeperiod *)a.raw("notification_timeperiod"));
		hst->modified_attributes |= MODATTR_NOTIFICATION_TIMEPERIOD;
		commands_announce_change(hst, id, MODATTR_NOTIFICATION_TIMEPERIOD);
		break;
	case CMD_CHANGE_HOST_MODATTR:
		// Replaces the whole set, where the other cases add one bit with |=. With 5 stored, a
		// value of 8 leaves 8, not 13, and a value of 0 clears all the marks. The full new value
		// is therefore what gets announced.
		hst->modified_attributes = a.ulong("value");
		commands_announce_change(hst, id, hst->modified_attributes);
		break;
	default: return unknown_id("host", id);
	}
	return OK;
}

// The service counterpart of host_command_handler, with the same convention: a returned result
// comes from the operation, and a break ends in OK.
int service_command_handler(const external_command *ext_command, time_t entry_time) {
	const args a{ext_command};
	const int id = ext_command->id;
	service *svc = a.svc(); /* null also where the command has no service */
	// The two deletions work from an id alone, so they are let through without a service and must
	// not touch svc. The remaining cases depend on this test and use svc freely.
	if (!svc && id != CMD_DEL_SVC_COMMENT && id != CMD_DEL_SVC_DOWNTIME)
		return ERROR;
	switch (id) {
	case CMD_ADD_SVC_COMMENT:
		return add_new_comment(SERVICE_COMMENT, USER_COMMENT, svc->host_name, svc->description, entry_time,
				       a.str("author"), a.str("comment"), a.integer("persistent"),
				       COMMENTSOURCE_EXTERNAL, FALSE, (time_t)0, nullptr);
	case CMD_DEL_SVC_COMMENT: return delete_service_comment(a.ulong("comment_id"));
	case CMD_ENABLE_SVC_CHECK: enable_service_checks(svc); break;
	case CMD_DISABLE_SVC_CHECK: disable_service_checks(svc); break;
	case CMD_SCHEDULE_SVC_CHECK:
	case CMD_SCHEDULE_FORCED_SVC_CHECK:
		schedule_service_check(svc, a.when("check_time"),
				       id == CMD_SCHEDULE_FORCED_SVC_CHECK ? CHECK_OPTION_FORCE_EXECUTION
									   : CHECK_OPTION_NONE);
		break;
	case CMD_DELAY_SVC_NOTIFICATION: svc->next_notification = a.when("notification_time"); break;
	case CMD_DEL_ALL_SVC_COMMENTS: return delete_all_service_comments(svc->host_name, svc->description);
	case CMD_ENABLE_SVC_NOTIFICATIONS: enable_service_notifications(svc); break;
	case CMD_DISABLE_SVC_NOTIFICATIONS: disable_service_notifications(svc); break;
	case CMD_PROCESS_SERVICE_CHECK_RESULT:
		// Passes the resolved service itself, while the host command hands over the host's name
		// for another lookup.
		return commands_passive_service_result(svc, entry_time, a.integer("status_code"),
						       a.str("plugin_output"));
	case CMD_ACKNOWLEDGE_SVC_PROBLEM:
		return acknowledge_service_problem(svc, a.str("author"), a.str("comment"), a.integer("sticky"),
						   a.integer("notify"), a.integer("persistent"));
	case CMD_ENABLE_PASSIVE_SVC_CHECKS: enable_passive_service_checks(svc); break;
	case CMD_DISABLE_PASSIVE_SVC_CHECKS: disable_passive_service_checks(svc); break;
	case CMD_ENABLE_SVC_EVENT_HANDLER: enable_service_event_handler(svc); break;
	case CMD_DISABLE_SVC_EVENT_HANDLER: disable_service_event_handler(svc); break;
	case CMD_REMOVE_SVC_ACKNOWLEDGEMENT: remove_service_acknowledgement(svc); break;
	case CMD_SCHEDULE_SVC_DOWNTIME: return schedule_service_dt(svc, entry_time, downtime_args(a));
	case CMD_ENABLE_SVC_FLAP_DETECTION: enable_service_flap_detection(svc); break;
	case CMD_DISABLE_SVC_FLAP_DETECTION: disable_service_flap_detection(svc); break;
	case CMD_DEL_SVC_DOWNTIME: return unschedule_downtime(SERVICE_DOWNTIME, a.ulong("downtime_id"));
	case CMD_START_OBSESSING_OVER_SVC: start_obsessing_over_service(svc); break;
	case CMD_STOP_OBSESSING_OVER_SVC: stop_obsessing_over_service(svc); break;
	// Refused with ERROR before anything on the service is changed, like the matching host
	// commands.
	case CMD_CHANGE_SVC_EVENT_HANDLER:
	case CMD_CHANGE_SVC_CHECK_COMMAND: return ERROR;
	case CMD_CHANGE_NORMAL_SVC_CHECK_INTERVAL: {
		// Saved before it is overwritten, because only the old value shows whether the service had
		// regular checks. As for hosts, fractions are dropped.
		const int old_interval = (int)svc->check_interval;
		const time_t new_interval = a.when("check_interval");
		svc->check_interval = (double)new_interval;
		// Only leaving 0 schedules a check here. A change from 0 to 5 with checks enabled sets the
		// flag and plans one; a change from 5 to 10 just stores the number, whereas a host that is
		// already scheduled is planned anew in that case.
		if (old_interval == 0 && svc->checks_enabled && new_interval != 0) {
			svc->should_be_scheduled = TRUE;
			schedule_service_check(
				svc, commands_next_check_time(svc->last_check, commands_service_check_window(svc)),
				CHECK_OPTION_NONE);
		}
		// Marked and announced whatever the old value was, so giving the same interval again still
		// counts as a change.
		svc->modified_attributes |= MODATTR_NORMAL_CHECK_INTERVAL;
		commands_announce_change(svc, id, MODATTR_NORMAL_CHECK_INTERVAL);
		break;
	}
	case CMD_CHANGE_RETRY_SVC_CHECK_INTERVAL:
		svc->retry_interval = (double)a.when("check_interval");
		svc->modified_attributes |= MODATTR_RETRY_CHECK_INTERVAL;
		commands_announce_change(svc, id, MODATTR_RETRY_CHECK_INTERVAL);
		break;
	case CMD_CHANGE_MAX_SVC_CHECK_ATTEMPTS:
		svc->max_attempts = a.integer("check_attempts");
		svc->modified_attributes |= MODATTR_MAX_CHECK_ATTEMPTS;
		// As for hosts, a confirmed problem stays at its last attempt: critical and hard at 4 of 4
		// with a new limit of 2 becomes 2 of 2, which keeps the count from standing above the
		// limit.
		if (svc->state_type == HARD_STATE && svc->current_state != STATE_OK && svc->current_attempt > 1)
			svc->current_attempt = svc->max_attempts;
		commands_announce_change(svc, id, MODATTR_MAX_CHECK_ATTEMPTS);
		break;
	case CMD_SET_SVC_NOTIFICATION_NUMBER:
		return set_service_notification_number(svc, a.integer("notification_number"));
	case CMD_CHANGE_SVC_CHECK_TIMEPERIOD:
		set_period(&svc->check_period, &svc->check_period_ptr, (timeperiod *)a.raw("check_timeperiod"));
		svc->modified_attributes |= MODATTR_CHECK_TIMEPERIOD;
		commands_announce_change(svc, id, MODATTR_CHECK_TIMEPERIOD);
		break;
	case CMD_SEND_CUSTOM_SVC_NOTIFICATION:
		return service_notification(svc, NOTIFICATION_CUSTOM, a.str("author"), a.str("comment"),
					    a.integer("options"));
	case CMD_CHANGE_SVC_NOTIFICATION_TIMEPERIOD:
		set_period(&svc->notification_period, &svc->notification_period_ptr,
			   (timeperiod *)a.raw("notification_timeperiod"));
		svc->modified_attributes |= MODATTR_NOTIFICATION_TIMEPERIOD;
		commands_announce_change(svc, id, MODATTR_NOTIFICATION_TIMEPERIOD);
		break;
	case CMD_CHANGE_SVC_MODATTR:
		// An assignment and not an addition: bits missing from the given value are dropped from
		// the service.
		svc->modified_attributes = a.ulong("value");
		commands_announce_change(svc, id, svc->modified_attributes);
		break;
	default: return unknown_id("service", id);
	}
	return OK;
}

// Works in two steps: the switch turns the command into one function for hosts or for services,
// and a single loop at the end applies it to the group. Downtime needs arguments and a result
// check, so it runs its own loop and returns from inside the switch.
int hostgroup_command_handler(const external_command *ext_command, time_t entry_time) {
	const args a{ext_command};
	const int id = ext_command->id;
	hostgroup *group = (hostgroup *)a.raw("hostgroup_name");
	if (!group)
		return ERROR;
	// Exactly one of these two is set when the switch is left by a break, and the final loop
	// relies on it: it tests host_switch only and takes service_switch as given. A new case must
	// set one of them or return.
	void (*host_switch)(host *) = nullptr;
	void (*service_switch)(service *) = nullptr;
	switch (id) {
	case CMD_ENABLE_HOSTGROUP_SVC_NOTIFICATIONS: service_switch = enable_service_notifications; break;
	case CMD_DISABLE_HOSTGROUP_SVC_NOTIFICATIONS: service_switch = disable_service_notifications; break;
	case CMD_ENABLE_HOSTGROUP_HOST_NOTIFICATIONS: host_switch = enable_host_notifications; break;
	case CMD_DISABLE_HOSTGROUP_HOST_NOTIFICATIONS: host_switch = disable_host_notifications; break;
	case CMD_ENABLE_HOSTGROUP_SVC_CHECKS: service_switch = enable_service_checks; break;
	case CMD_DISABLE_HOSTGROUP_SVC_CHECKS: service_switch = disable_service_checks; break;
	case CMD_ENABLE_HOSTGROUP_HOST_CHECKS: host_switch = enable_host_checks; break;
	case CMD_DISABLE_HOSTGROUP_HOST_CHECKS: host_switch = disable_host_checks; break;
	case CMD_ENABLE_HOSTGROUP_PASSIVE_SVC_CHECKS: service_switch = enable_passive_service_checks; break;
	case CMD_DISABLE_HOSTGROUP_PASSIVE_SVC_CHECKS: service_switch = disable_passive_service_checks; break;
	case CMD_ENABLE_HOSTGROUP_PASSIVE_HOST_CHECKS: host_switch = enable_passive_host_checks; break;
	case CMD_DISABLE_HOSTGROUP_PASSIVE_HOST_CHECKS: host_switch = disable_passive_host_checks; break;
	case CMD_SCHEDULE_HOSTGROUP_HOST_DOWNTIME:
	case CMD_SCHEDULE_HOSTGROUP_SVC_DOWNTIME: {
		// One request for the whole group, so its members share the same window even when
		// scheduling them takes a while.
		const downtime_request d = downtime_args(a);
		for (hostsmember *m = group->members; m; m = m->next) {
			host *hst = m->host_ptr;
			if (!hst)
				continue;
			if (id == CMD_SCHEDULE_HOSTGROUP_HOST_DOWNTIME) {
				// Stops at the first failure and takes nothing back: if the third of five hosts
				// fails, the first two keep their downtime and the last two are not tried.
				if (schedule_host_dt(hst, entry_time, d) != OK)
					return ERROR;
				continue;
			}
			// A host without services adds nothing and is no error. The inner return ends the walk
			// over the group too, not just over this host.
			for (servicesmember *s = hst->services; s; s = s->next)
				if (s->service_ptr && schedule_service_dt(s->service_ptr, entry_time, d) != OK)
					return ERROR;
		}
		return OK;
	}
	default: return unknown_id("hostgroup", id);
	}
	// An empty group simply does nothing and gives OK, as do members that are not linked to a
	// host.
	for (hostsmember *m = group->members; m; m = m->next) {
		if (!m->host_ptr)
			continue;
		if (host_switch)
			host_switch(m->host_ptr);
		else
			for_each_service(m->host_ptr, service_switch);
	}
	return OK;
}

// Follows the same pattern as the host group handler, but the members are services, so the host
// commands have to find the hosts behind them.
int servicegroup_command_handler(const external_command *ext_command, time_t entry_time) {
	const args a{ext_command};
	const int id = ext_command->id;
	servicegroup *group = (servicegroup *)a.raw("servicegroup_name");
	if (!group)
		return ERROR;
	void (*host_switch)(host *) = nullptr;
	void (*service_switch)(service *) = nullptr;
	switch (id) {
	case CMD_ENABLE_SERVICEGROUP_SVC_NOTIFICATIONS: service_switch = enable_service_notifications; break;
	case CMD_DISABLE_SERVICEGROUP_SVC_NOTIFICATIONS: service_switch = disable_service_notifications; break;
	case CMD_ENABLE_SERVICEGROUP_HOST_NOTIFICATIONS: host_switch = enable_host_notifications; break;
	case CMD_DISABLE_SERVICEGROUP_HOST_NOTIFICATIONS: host_switch = disable_host_notifications; break;
	case CMD_ENABLE_SERVICEGROUP_SVC_CHECKS: service_switch = enable_service_checks; break;
	case CMD_DISABLE_SERVICEGROUP_SVC_CHECKS: service_switch = disable_service_checks; break;
	case CMD_ENABLE_SERVICEGROUP_HOST_CHECKS: host_switch = enable_host_checks; break;
	case CMD_DISABLE_SERVICEGROUP_HOST_CHECKS: host_switch = disable_host_checks; break;
	case CMD_ENABLE_SERVICEGROUP_PASSIVE_SVC_CHECKS: service_switch = enable_passive_service_checks; break;
	case CMD_DISABLE_SERVICEGROUP_PASSIVE_SVC_CHECKS: service_switch = disable_passive_service_checks; break;
	case CMD_ENABLE_SERVICEGROUP_PASSIVE_HOST_CHECKS: host_switch = enable_passive_host_checks; break;
	case CMD_DISABLE_SERVICEGROUP_PASSIVE_HOST_CHECKS: host_switch = disable_passive_host_checks; break;
	// Leaves the switch with both function pointers null. It is the only case to do so, and the
	// host loop below recognizes it by its id before it would call host_switch.
	case CMD_SCHEDULE_SERVICEGROUP_HOST_DOWNTIME: break;
	case CMD_SCHEDULE_SERVICEGROUP_SVC_DOWNTIME: {
		const downtime_request d = downtime_args(a);
		// The first failure ends the command with ERROR, and downtimes scheduled for earlier
		// members remain.
		for (servicesmember *m = group->members; m; m = m->next)
			if (m->service_ptr && schedule_service_dt(m->service_ptr, entry_time, d) != OK)
				return ERROR;
		return OK;
	}
	default: return unknown_id("servicegroup", id);
	}
	// Has to be settled before the host part: past this block either host_switch is set or the
	// command is the host downtime one.
	if (service_switch) {
		for (servicesmember *m = group->members; m; m = m->next)
			if (m->service_ptr)
				service_switch(m->service_ptr);
		return OK;
	}
	/* Host cases: adjacent members of one host act on it once. */
	const bool downtime = id == CMD_SCHEDULE_SERVICEGROUP_HOST_DOWNTIME;
	// The arguments are read only for the downtime command. The switch commands need not have
	// them, and reading a missing number would go through a null pointer; they get a zeroed
	// request that is not used.
	const downtime_request d = downtime ? downtime_args(a) : downtime_request{};
	// Remembers just the previous host. Members on web1, web1, db1 lead to two calls, while web1,
	// db1, web1 lead to three, so acting once per host depends on the members being grouped by
	// host.
	host *last = nullptr;
	for (servicesmember *m = group->members; m; m = m->next) {
		// Looks the host up by the member's host name, so it works without the member's service
		// link. An unknown name is skipped and does not change the remembered host.
		host *hst = find_host(m->host_name);
		if (!hst || hst == last)
			continue;
		last = hst;
		if (downtime)
			schedule_host_dt(hst, entry_time, d);
		else
			host_switch(hst);
	}
	return OK;
}

// Handles commands for a single contact. The four switches call one function each; the two period
// commands share a block because only the target fields differ.
int contact_command_handler(const external_command *ext_command, time_t) {
	const args a{ext_command};
	const int id = ext_command->id;
	contact *cntct = (contact *)a.raw("contact_name");
	if (!cntct)
		return ERROR;
	switch (id) {
	case CMD_ENABLE_CONTACT_HOST_NOTIFICATIONS: enable_contact_host_notifications(cntct); break;
	case CMD_DISABLE_CONTACT_HOST_NOTIFICATIONS: disable_contact_host_notifications(cntct); break;
	case CMD_ENABLE_CONTACT_SVC_NOTIFICATIONS: enable_contact_service_notifications(cntct); break;
	case CMD_DISABLE_CONTACT_SVC_NOTIFICATIONS: disable_contact_service_notifications(cntct); break;
	case CMD_CHANGE_CONTACT_HOST_NOTIFICATION_TIMEPERIOD:
	case CMD_CHANGE_CONTACT_SVC_NOTIFICATION_TIMEPERIOD: {
		// Decides three things below: which period is replaced, which attribute set gets the bit
		// and which slot of the broker call reports it.
		const bool for_host = id == CMD_CHANGE_CONTACT_HOST_NOTIFICATION_TIMEPERIOD;
		timeperiod *tp = (timeperiod *)a.raw("notification_timeperiod");
		const unsigned long bit = MODATTR_NOTIFICATION_TIMEPERIOD;
		if (for_host) {
			set_period(&cntct->host_notification_period, &cntct->host_notification_period_ptr, tp);
			cntct->modified_host_attributes |= bit;
		} else {
			set_period(&cntct->service_notification_period, &cntct->service_notification_period_ptr, tp);
			cntct->modified_service_attributes |= bit;
		}
		// The attributes go out as three pairs of "changed now" and "total so far": general, host
		// and service. For the host command they carry none, the bit and none as the changes. The
		// totals already contain the new bit, because it was set just before this call.
		broker_adaptive_contact_data(NEBTYPE_ADAPTIVECONTACT_UPDATE, NEBFLAG_NONE, NEBATTR_NONE, cntct, id,
					     MODATTR_NONE, cntct->modified_attributes, for_host ? bit : MODATTR_NONE,
					     cntct->modified_host_attributes, for_host ? MODATTR_NONE : bit,
					     cntct->modified_service_attributes, nullptr);
		// Last, so that the status is written from the new period and attributes.
		update_contact_status(cntct, FALSE);
		break;
	}
	default: return unknown_id("contact", id);
	}
	return OK;
}

// Chooses one contact function and applies it to the group's members. The default case returns, so
// contact_switch is set whenever the loop is reached.
int contactgroup_command_handler(const external_command *ext_command, time_t) {
	const args a{ext_command};
	const int id = ext_command->id;
	contactgroup *group = (contactgroup *)a.raw("contactgroup_name");
	if (!group)
		return ERROR;
	void (*contact_switch)(contact *) = nullptr;
	switch (id) {
	case CMD_ENABLE_CONTACTGROUP_HOST_NOTIFICATIONS: contact_switch = enable_contact_host_notifications; break;
	case CMD_DISABLE_CONTACTGROUP_HOST_NOTIFICATIONS: contact_switch = disable_contact_host_notifications; break;
	case CMD_ENABLE_CONTACTGROUP_SVC_NOTIFICATIONS: contact_switch = enable_contact_service_notifications; break;
	case CMD_DISABLE_CONTACTGROUP_SVC_NOTIFICATIONS: contact_switch = disable_contact_service_notifications; break;
	default: return unknown_id("contactgroup", id);
	}
	for (contactsmember *m = group->members; m; m = m->next)
		if (m->contact_ptr)
			contact_switch(m->contact_ptr);
	return OK;
}

// Changes a custom variable of a host, service or contact. The switch reduces the three kinds to a
// variable list and an attribute word, so the search and the update are written once; the object
// pointer that was set then selects the status update.
int change_custom_var_handler(const external_command *ext_command, time_t) {
	const args a{ext_command};
	customvariablesmember *vars = nullptr;
	unsigned long *modattr = nullptr;
	host *hst = nullptr;
	service *svc = nullptr;
	contact *cntct = nullptr;
	switch (ext_command->id) {
	case CMD_CHANGE_CUSTOM_HOST_VAR:
		if (!(hst = a.hst()))
			return ERROR;
		vars = hst->custom_variables;
		// A pointer into the object and not a copy, so that the bit set after the loop lands in
		// the host itself. The other two cases do the same.
		modattr = &hst->modified_attributes;
		break;
	case CMD_CHANGE_CUSTOM_SVC_VAR:
		if (!(svc = a.svc()))
			return ERROR;
		vars = svc->custom_variables;
		modattr = &svc->modified_attributes;
		break;
	case CMD_CHANGE_CUSTOM_CONTACT_VAR:
		if (!(cntct = (contact *)a.raw("contact_name")))
			return ERROR;
		vars = cntct->custom_variables;
		modattr = &cntct->modified_attributes;
		break;
	default: return ERROR;
	}
	// Works on its own copy, which leaves the command's argument as it was. The name is put in
	// upper case because the comparison below is exact: "rack_id" finds a variable stored as
	// "RACK_ID", but not one stored as "rack_id".
	std::string name = a.str("varname");
	for (char &c : name)
		c = (char)toupper((unsigned char)c);
	// Only existing variables are changed; a name that is not in the list does not create one.
	for (customvariablesmember *v = vars; v; v = v->next) {
		if (v->variable_name && name == v->variable_name) {
			// The list entry owns its value, which must therefore be heap memory or null. It gets
			// a string from sl_strdup in place of the argument's own pointer, which belongs to the
			// parsed command.
			free(v->variable_value);
			v->variable_value = sl_strdup(a.str("varvalue"));
			v->has_been_modified = TRUE;
			break;
		}
	}
	*modattr |= MODATTR_CUSTOM_VARIABLE;
	// Exactly one of the three pointers is set here, as each case fills one and other ids have
	// already returned. The contact is what remains when neither host nor service is set.
	if (hst)
		return update_host_status(hst, FALSE);
	if (svc)
		return update_service_status(svc, FALSE);
	return update_contact_status(cntct, FALSE);
}

// Deletes downtimes that match the given criteria and turns the count into a result. Empty texts
// arrive at the delete function as null, so they do not narrow the match.
int del_downtime_by_filter_handler(const external_command *ext_command, time_t) {
	const args a{ext_command};
	const char *service_description = a.filter("service_description");
	const time_t start = a.when("downtime_start_time");
	const char *comment = a.filter("comment");
	int deleted = 0;
	switch (ext_command->id) {
	case CMD_DEL_DOWNTIME_BY_HOST_NAME:
		deleted = delete_downtime_by_hostname_service_description_start_time_comment(
			a.filter("hostname"), service_description, start, comment);
		break;
	case CMD_DEL_DOWNTIME_BY_HOSTGROUP_NAME: {
		hostgroup *group = (hostgroup *)a.raw("hostgroup_name");
		// Optional and narrows the group: with members web1 and web2 and "web2" given, one delete
		// call is made; with an empty name there are two.
		const char *only = a.filter("hostname");
		// A missing group is treated like an empty one: no pass through the loop, a count of 0 and
		// so ERROR at the end.
		for (hostsmember *m = group ? group->members : nullptr; m; m = m->next) {
			if (!m->host_name || (only && strcmp(only, m->host_name) != 0))
				continue;
			// Adds up over the members, so one host with a matching downtime is enough for the
			// command to succeed.
			deleted += delete_downtime_by_hostname_service_description_start_time_comment(
				m->host_name, service_description, start, comment);
		}
		break;
	}
	case CMD_DEL_DOWNTIME_BY_START_TIME_COMMENT:
		// With neither a start time nor a comment there would be no criterion left, since host and
		// service are passed as null below. Nothing is deleted then, and the count of 0 gives
		// ERROR.
		if (start == 0 && !comment)
			break;
		deleted = delete_downtime_by_hostname_service_description_start_time_comment(nullptr, nullptr, start,
											     comment);
		break;
	default: return ERROR;
	}
	// Finding no match is reported as ERROR, so the sender can tell it from a deletion that took
	// place.
	return deleted > 0 ? OK : ERROR;
}

// Returns as soon as the event is queued for the requested time; OK means queued, not stopped.
int shutdown_handler(const external_command *ext_command, time_t) {
	return queue_program_event(EVENT_PROGRAM_SHUTDOWN, args{ext_command}.when("shutdown_time"));
}

// Same route as the shutdown, with its own event type and its own argument name for the time.
int restart_handler(const external_command *ext_command, time_t) {
	return queue_program_event(EVENT_PROGRAM_RESTART, args{ext_command}.when("restart_time"));
}

}  // extern "C"
