/*
 * service_results.cc - the service state machine: one check result decides the service's
 * state, state type and attempt, and from the changes it sees the alert line, notification,
 * event handler, acknowledgement removal, host checks, predictive checks and the next check.
 *
 * What a notification, handler or flap test then does is decided by their own rooms.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <sentrel/broker.h>
#include <sentrel/checks.h>
#include <sentrel/clock.h>
#include <sentrel/comments.h>
#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/downtime.h>
#include <sentrel/logging.h>
#include <sentrel/nebstructs.h>
#include <sentrel/objectlist.h>
#include <sentrel/objects.h>
#include <sentrel/sl_alloc.h>

#include "results.h"
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <sentrel/checks.h>
#include <sentrel/process.h>
#include <sentrel/workers.h>
#include <sentrel/flapping.h>
#include <sentrel/notifications.h>
#include <sentrel/perfdata.h>
#include <sentrel/sehandlers.h>
#include <sentrel/statusdata.h>

namespace {

const char *yes_no(int v) { return v ? "Yes" : "No"; }

// Replaces plugin_output without freeing what it held, so the caller must have cleared the field
// first. The service then owns the heap text.
void set_output(service *svc, const char *fmt, ...) SL_PRINTF_LIKE(2, 3);
void set_output(service *svc, const char *fmt, ...) {
	va_list ap;
	va_start(ap, fmt);
	char *text = nullptr;
	// After a failed vasprintf the pointer can't be relied on, so an empty heap string takes its
	// place and plugin_output can still be freed later.
	if (vasprintf(&text, fmt, ap) < 0)
		text = sl_strdup("");
	va_end(ap);
	svc->plugin_output = text;
}

// The new state from how the plugin ended and what it said.
int state_from_result(service *svc, const check_result *cr) {
	// The order of the tests matters: a timeout is settled first, then an abnormal exit, and the
	// return code counts only when neither happened. The three output fields must be empty on
	// entry. Paths that don't parse the output leave the long output and performance data null.
	if (cr->early_timeout) {
		sl_log(NSLOG_RUNTIME_WARNING, "Warning: Check of service '%s' on host '%s' timed out after %.3fs!\n",
		       svc->description, svc->host_name, svc->execution_time);
		/* One line: a line feed here would end the alert line early. */
		set_output(svc, "(Service check timed out after %.2lf seconds)", svc->execution_time);
		return service_check_timeout_state;
	}
	if (!cr->exited_ok) {
		sl_log(NSLOG_RUNTIME_WARNING, "Warning:  Check of service '%s' on host '%s' did not exit properly!\n",
		       svc->description, svc->host_name);
		svc->plugin_output = sl_strdup("(Service check did not exit properly)");
		return STATE_CRITICAL;
	}
	// Codes from STATE_OK to STATE_UNKNOWN are the service states themselves, so the code is
	// returned unchanged. Anything else becomes STATE_CRITICAL below, with the plugin's own output
	// replaced by a text naming the code.
	if (cr->return_code >= STATE_OK && cr->return_code <= STATE_UNKNOWN) {
		results::set_outputs(cr->output, &svc->plugin_output, &svc->long_plugin_output, &svc->perf_data,
				     "(No output returned from plugin)");
		results::debug_outputs(svc->plugin_output, svc->long_plugin_output, svc->perf_data);
		return cr->return_code;
	}
	const char *hint = "", *output_hint = "";
	if (cr->return_code == 126) {
		hint = "Make sure the plugin you're trying to run is executable.";
		output_hint = " - plugin may not be executable";
	} else if (cr->return_code == 127) {
		hint = " Make sure the plugin you're trying to run actually exists.";
		output_hint = " - plugin may be missing";
	}
	sl_log(NSLOG_RUNTIME_WARNING,
	       "Warning: Return code of %d for check of service '%s' on host '%s' was out of bounds.%s\n",
	       cr->return_code, svc->description, svc->host_name, hint);
	set_output(svc, "(Return code of %d is out of bounds%s)", cr->return_code, output_hint);
	return STATE_CRITICAL;
}

// Goes by last_state, the state before this result, but stamps it with this result's start time: a
// service that was OK until a critical check started at 1000 gets last_time_ok = 1000. It
// therefore has to run after last_state and last_check are set.
void stamp_last_time_in_state(service *svc) {
	switch (svc->last_state) {
	case STATE_OK: svc->last_time_ok = svc->last_check; break;
	case STATE_WARNING: svc->last_time_warning = svc->last_check; break;
	case STATE_CRITICAL: svc->last_time_critical = svc->last_check; break;
	case STATE_UNKNOWN: svc->last_time_unknown = svc->last_check; break;
	default: break;
	}
}

// Also deletes the acknowledgement comments, unlike the plain field resets in the OK branch of the
// result handler.
void remove_acknowledgement(service *svc) {
	svc->problem_has_been_acknowledged = FALSE;
	svc->acknowledgement_type = ACKNOWLEDGEMENT_NONE;
	delete_service_acknowledgement_comments(svc);
}

// A host never checked doesn't count as cached, whatever its last_check. The limit is inclusive:
// with a horizon of 15, a check 15 seconds old is still used and one 16 seconds old is not.
bool host_check_is_cached(const host *hst, time_t now) {
	return hst->has_been_checked && now - hst->last_check <= (time_t)cached_host_check_horizon;
}

// A cached answer counts twice, once as an on-demand check and once as a cached one, though no
// check is run.
void count_cached_host_check(const host *hst, time_t now) {
	log_debug_info(DEBUGL_CHECKS, 1, "* Using cached host state: %d\n", hst->current_state);
	update_check_stats(ACTIVE_ONDEMAND_HOST_CHECK_STATS, now);
	update_check_stats(ACTIVE_CACHED_HOST_CHECK_STATS, now);
}

// Flap detection comes first, so the notification is attempted after this result has entered the
// flapping history. Callers leave hard_state_change true afterwards, which keeps the end of the
// handler from running flap detection a second time.
void flapping_and_notification(service *svc, host *hst) {
	check_for_service_flapping(svc, TRUE, TRUE);
	check_for_host_flapping(hst, TRUE, FALSE, TRUE);
	service_notification(svc, NOTIFICATION_NORMAL, nullptr, nullptr, NOTIFICATION_OPTION_NONE);
}

// Schedules an immediate check of each master service that svc depends on. Entries without an
// object, for another dependent service or without a resolved master are skipped, and an empty
// list does nothing.
void queue_predictive_checks(service *svc, objectlist *deps, time_t now) {
	for (objectlist *l = deps; l; l = l->next) {
		servicedependency *dep = (servicedependency *)l->object_ptr;
		if (!dep || dep->dependent_service_ptr != svc || !dep->master_service_ptr)
			continue;
		service *master = dep->master_service_ptr;
		log_debug_info(DEBUGL_CHECKS, 1, "Predictive check of service '%s' on host '%s' queued.\n",
			       master->description, master->host_name);
		schedule_service_check(master, now, CHECK_OPTION_DEPENDENCY_CHECK);
	}
}

// The next regular check: retries of a soft problem at the retry interval, else the check
// interval. (The start-up "check window" rule would use the retry interval only for a soft
// OK, which a result never leaves behind, and so would retry every problem at the check
// interval.)
void reschedule(service *svc) {
	// A zero interval means no regular checks. should_be_scheduled is left as it was in this case.
	if (svc->check_interval == 0 || !svc->checks_enabled)
		return;
	// With a check interval of 5, a retry interval of 1 and 60-second units, a check started at
	// 1000 and handled at 1002 is followed at 1060 while the problem is soft, and at 1300 once it
	// is hard or the service is OK.
	double interval = (svc->state_type == SOFT_STATE && svc->current_state != STATE_OK) ? svc->retry_interval
											    : svc->check_interval;
	time_t next = results::next_check_time(svc->last_check, interval);
	char buf[32];
	// ctime_r ends its text with a line feed, so the format has none. It needs at least 26 bytes
	// of buffer.
	log_debug_info(DEBUGL_CHECKS, 1, "Rescheduling next check of service at %s", ctime_r(&next, buf));
	svc->should_be_scheduled = TRUE;
	schedule_service_check(svc, next, CHECK_OPTION_NONE);
}

}  // namespace

extern "C" {

// Returns ERROR for missing arguments, a service without a host or a refused passive result, and
// OK otherwise, including for a discarded freshness result. cr is not freed here and stays with
// the caller.
int handle_async_service_check_result(service *svc, check_result *cr) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "handle_async_service_check_result()\n");
	if (!svc || !cr)
		return ERROR;
	host *hst = svc->host_ptr;
	if (!hst)
		return ERROR;
	time_t now = sl_time();
	bool passive = cr->check_type != CHECK_TYPE_ACTIVE;

	log_debug_info(DEBUGL_CHECKS, 0, "** Handling check result for service '%s' on host '%s' from '%s'...\n",
		       svc->description, svc->host_name, check_result_source(cr));
	log_debug_info(DEBUGL_CHECKS, 1,
		       "HOST: %s, SERVICE: %s, CHECK TYPE: %s, OPTIONS: %d, SCHEDULED: %s, RESCHEDULE: %s, EXITED OK: "
		       "%s, RETURN CODE: %d, OUTPUT: %s\n",
		       svc->host_name, svc->description, passive ? "Passive" : "Active", cr->check_options,
		       yes_no(cr->scheduled_check), yes_no(cr->reschedule_check), yes_no(cr->exited_ok),
		       cr->return_code, cr->output ? cr->output : "NULL");

	// Only active checks were counted as running, so only they lower the counter, which stops at
	// zero. A refused passive result returns before any field of the service is touched.
	if (!passive) {
		if (currently_running_service_checks > 0)
			currently_running_service_checks--;
	} else if (!accept_passive_service_checks) {
		log_debug_info(DEBUGL_CHECKS, 0,
			       "Discarding passive service check result because passive service checks are disabled "
			       "globally.\n");
		return ERROR;
	} else if (!svc->accept_passive_checks) {
		log_debug_info(DEBUGL_CHECKS, 0,
			       "Discarding passive service check result because passive checks are disabled for this "
			       "service.\n");
		return ERROR;
	}

	// Both flags are cleared before the freshness test below, because its early return would
	// otherwise leave the service marked as being freshened or executing.
	if (cr->check_options & CHECK_OPTION_FRESHNESS_CHECK)
		svc->is_being_freshened = FALSE;
	if (!passive)
		svc->is_executing = FALSE;
	// Another result may have arrived while the freshness check ran. The newer state is then kept,
	// and the late result changes neither state, outputs nor schedule.
	if ((cr->check_options & CHECK_OPTION_FRESHNESS_CHECK) && is_service_result_fresh(svc, now, FALSE)) {
		log_debug_info(DEBUGL_CHECKS, 0,
			       "Discarding service freshness check result because the service is currently fresh (race "
			       "condition avoided).\n");
		return OK;
	}

	svc->latency = cr->latency;
	// Read before last_check is overwritten, since zero is the only sign that no result came
	// before. It sets the first-check attribute for the broker below.
	bool first_check = svc->last_check == 0;
	svc->last_check = cr->start_time.tv_sec;
	svc->check_type = passive ? CHECK_TYPE_PASSIVE : CHECK_TYPE_ACTIVE;
	// Must be set before state_from_result, which prints it in the timeout texts.
	svc->execution_time = results::execution_time(cr);
	if (passive)
		update_check_stats(PASSIVE_SERVICE_CHECK_STATS, cr->start_time.tv_sec);

	// A local copy, because a state change below forces rescheduling even when the result did not
	// ask for it, as with a passive one.
	bool reschedule_check = cr->reschedule_check;
	svc->last_state = svc->current_state;
	/* The old outputs are kept for stalking, which compares them with the new ones. */
	char *old_plugin_output = svc->plugin_output;
	char *old_long_plugin_output = svc->long_plugin_output;
	// Performance data is not compared for stalking, so it goes at once. Clearing all three fields
	// gives state_from_result the empty fields it needs and leaves the old outputs owned by the
	// two locals alone, which are freed at the end.
	free(svc->perf_data);
	svc->plugin_output = svc->long_plugin_output = svc->perf_data = nullptr;

	svc->current_state = state_from_result(svc, cr);
	stamp_last_time_in_state(svc);

	if (passive && log_passive_checks)
		sl_log(NSLOG_PASSIVE_CHECK, "PASSIVE SERVICE CHECK: %s;%s;%d;%s\n", svc->host_name, svc->description,
		       svc->current_state, svc->plugin_output);

	bool first_host_check_initiated = false;
	// A service that is OK suggests a host that is up, so a host never checked gets a check now,
	// unless it is assumed UP and its own check is due within 300 seconds. With now at 1000, a
	// check planned for 1200 is awaited, while one planned for 1301 is not.
	if (svc->current_state == STATE_OK && !hst->has_been_checked &&
	    (hst->initial_state != STATE_UP || hst->next_check == 0 || hst->next_check < now ||
	     hst->next_check > now + 300)) {
		schedule_host_check(hst, now, CHECK_OPTION_DEPENDENCY_CHECK);
		first_host_check_initiated = true;
	}

	// The first problem after a hard OK stays at attempt 1, since the state type is still hard.
	// With three attempts allowed, the following problem results count 2 and 3, and the third
	// turns the problem hard. A hard problem keeps its attempt number.
	if (svc->state_type == SOFT_STATE && svc->current_attempt < svc->max_attempts)
		svc->current_attempt++;
	log_debug_info(DEBUGL_CHECKS, 2, "ST: %s  CA: %d  MA: %d  CS: %d  LS: %d  LHS: %d\n",
		       svc->state_type == SOFT_STATE ? "SOFT" : "HARD", svc->current_attempt, svc->max_attempts,
		       svc->current_state, svc->last_state, svc->last_hard_state);

	bool state_change = svc->current_state != svc->last_state;
	if (state_change)
		log_debug_info(DEBUGL_CHECKS, 2, "Service has changed state since last check!\n");
	// Hard means an OK after a host problem, or the last attempt reached with a state other than
	// the last hard one. The comparison with last_hard_state matters for soft recoveries: an OK
	// after attempt 2 of 3 has just been counted as 3, but the last hard state is still OK, so it
	// stays soft.
	bool hard_state_change =
		(svc->host_problem_at_last_check && svc->current_state == STATE_OK) ||
		(svc->current_attempt >= svc->max_attempts && svc->current_state != svc->last_hard_state);
	if (hard_state_change)
		log_debug_info(DEBUGL_CHECKS, 2, "Service had a HARD STATE CHANGE!!\n");

	// Any change starts notifications afresh. A normal acknowledgement ends with a new state but
	// survives a problem that merely turns hard in the same state. A sticky one ends only with OK.
	if (state_change || hard_state_change) {
		svc->last_notification = svc->next_notification = 0;
		svc->no_more_notifications = FALSE;
		reschedule_check = true;
		if (svc->problem_has_been_acknowledged && svc->acknowledgement_type == ACKNOWLEDGEMENT_NORMAL &&
		    (state_change || !hard_state_change))
			remove_acknowledgement(svc);
		else if (svc->acknowledgement_type == ACKNOWLEDGEMENT_STICKY && svc->current_state == STATE_OK)
			remove_acknowledgement(svc);
	}

	// Zero means no change was ever recorded, so this check becomes the starting point for the
	// service and its host. Real changes are stamped after that.
	if (svc->last_state_change == 0)
		svc->last_state_change = svc->last_check;
	if (svc->last_hard_state_change == 0)
		svc->last_hard_state_change = svc->last_check;
	if (hst->last_state_change == 0)
		hst->last_state_change = svc->last_check;
	if (hst->last_hard_state_change == 0)
		hst->last_hard_state_change = svc->last_check;
	if (state_change)
		svc->last_state_change = svc->last_check;
	if (hard_state_change)
		svc->last_hard_state_change = svc->last_check;

	// A problem that turns hard without changing state keeps its numbers. This comes before the
	// alert, notification and handler steps, so the new numbers are in place when they run.
	if (state_change)
		results::number_state_change(&svc->current_event_id, &svc->last_event_id, &svc->current_problem_id,
					     &svc->last_problem_id, svc->last_state, svc->current_state);

	// Set wherever an alert line is written. It prevents a second line from stalking and is passed
	// on to the broker.
	bool alert_recorded = false;
	if (svc->current_state == STATE_OK) {
		log_debug_info(DEBUGL_CHECKS, 1, "Service is OK.\n");
		svc->problem_has_been_acknowledged = FALSE;
		svc->acknowledgement_type = ACKNOWLEDGEMENT_NONE;
		if (hst->current_state != STATE_UP) {
			log_debug_info(DEBUGL_CHECKS, 1,
				       "Host is NOT UP, so we'll check it to see if it recovered...\n");
			if (first_host_check_initiated)
				log_debug_info(
					DEBUGL_CHECKS, 1,
					"First host check was already initiated, so we'll skip a new host check.\n");
			else if (!host_check_is_cached(hst, now))
				schedule_host_check(hst, now, CHECK_OPTION_DEPENDENCY_CHECK);
			else
				count_cached_host_check(hst, now);
		}
		// The state type is set before the alert is logged, while the attempt and notification
		// counts are reset only after all these steps, which therefore still find the values of
		// the problem that ended. A soft recovery gets an alert and the event handler but no
		// notification.
		if (hard_state_change) {
			log_debug_info(DEBUGL_CHECKS, 1, "Service experienced a HARD RECOVERY.\n");
			svc->state_type = HARD_STATE;
			log_service_event(svc);
			alert_recorded = true;
			flapping_and_notification(svc, hst);
			handle_service_event(svc);
		} else if (state_change) {
			log_debug_info(DEBUGL_CHECKS, 1, "Service experienced a SOFT RECOVERY.\n");
			svc->state_type = SOFT_STATE;
			log_service_event(svc);
			alert_recorded = true;
			handle_service_event(svc);
		} else {
			log_debug_info(DEBUGL_CHECKS, 1, "Service did not change state.\n");
		}
		if (obsess_over_services)
			obsessive_compulsive_service_check_processor(svc);
		// Whatever the path above, an OK service ends hard at attempt 1. The next problem starts
		// its count from there.
		svc->host_problem_at_last_check = FALSE;
		svc->current_attempt = 1;
		svc->state_type = HARD_STATE;
		svc->last_hard_state = STATE_OK;
		svc->last_notification = svc->next_notification = 0;
		svc->current_notification_number = 0;
		svc->problem_has_been_acknowledged = FALSE;
		svc->acknowledgement_type = ACKNOWLEDGEMENT_NONE;
		svc->notified_on = 0;
	} else {
		log_debug_info(DEBUGL_CHECKS, 1, "Service is in a non-OK state!\n");
		bool max_attempts_reached;
		// The host check is only scheduled, so this result is judged by the host state known now.
		// A changed host state takes effect with a later service result.
		if (hst->current_state == STATE_UP) {
			log_debug_info(DEBUGL_CHECKS, 1,
				       "Host is currently UP, so we'll recheck its state to make sure...\n");
			if (execute_host_checks && !host_check_is_cached(hst, now))
				schedule_host_check(hst, now, CHECK_OPTION_DEPENDENCY_CHECK);
			else
				count_cached_host_check(hst, now);
			// Attempts counted while the host was down don't count towards a hard state. A soft
			// problem starts again at 1, which is why the limit is tested only after this.
			if (svc->host_problem_at_last_check) {
				svc->host_problem_at_last_check = FALSE;
				if (svc->state_type == SOFT_STATE)
					svc->current_attempt = 1;
			}
			log_debug_info(DEBUGL_CHECKS, 1, "Current/Max Attempt(s): %d/%d\n", svc->current_attempt,
				       svc->max_attempts);
			max_attempts_reached = svc->current_attempt >= svc->max_attempts;
			if (!max_attempts_reached) {
				log_debug_info(DEBUGL_CHECKS, 1, "Host is UP, so we'll retry the service check...\n");
				svc->state_type = SOFT_STATE;
				log_service_event(svc);
				alert_recorded = true;
				handle_service_event(svc);
			}
		} else {
			log_debug_info(DEBUGL_CHECKS, 1, "Host is currently %s.\n",
				       host_state_name(hst->current_state));
			if (execute_host_checks) {
				schedule_host_check(hst, now, CHECK_OPTION_NONE);
			} else {
				// Without host checks the host keeps its state. If it was never checked, it now
				// counts as checked at the time of this service check.
				log_debug_info(DEBUGL_CHECKS, 1, "Assuming host is in same state as before...\n");
				if (!hst->has_been_checked) {
					hst->has_been_checked = TRUE;
					hst->last_check = svc->last_check;
				}
				host_notification(hst, NOTIFICATION_NORMAL, nullptr, nullptr, NOTIFICATION_OPTION_NONE);
			}
			log_debug_info(DEBUGL_CHECKS, 1, "Host is not UP, so we mark state changes if appropriate\n");
			// While the host is not UP, a new problem turns hard without retries. At attempt 1 of
			// 3, going from OK to critical gives a hard critical state with an alert and an event
			// handler run, but no notification, as the attempts are not used up.
			if (svc->current_state != svc->last_hard_state) {
				svc->last_state_change = svc->last_hard_state_change = svc->last_check;
				svc->state_type = HARD_STATE;
				svc->last_hard_state = svc->current_state;
				hard_state_change = true;
			} else if (hard_state_change || state_change) {
				svc->last_state_change = svc->last_check;
				if (hard_state_change) {
					svc->last_hard_state_change = svc->last_check;
					svc->state_type = HARD_STATE;
					svc->last_hard_state = svc->current_state;
				}
			}
			// Remembered for the next result: an OK is then a hard recovery whatever the attempt,
			// and a soft problem with the host back UP restarts its attempts.
			svc->host_problem_at_last_check = TRUE;
			log_debug_info(DEBUGL_CHECKS, 1, "Current/Max Attempt(s): %d/%d\n", svc->current_attempt,
				       svc->max_attempts);
			max_attempts_reached = svc->current_attempt >= svc->max_attempts;
			if (!max_attempts_reached) {
				log_debug_info(DEBUGL_CHECKS, 1,
					       "Host isn't UP, so we won't retry the service check...\n");
				if (hard_state_change) {
					log_service_event(svc);
					alert_recorded = true;
					handle_service_event(svc);
				}
			}
		}

		if (max_attempts_reached) {
			log_debug_info(DEBUGL_CHECKS, 1,
				       "Service has reached max number of rechecks, so we'll handle the error...\n");
			svc->state_type = HARD_STATE;
			if (hard_state_change || svc->is_volatile) {
				log_service_event(svc);
				alert_recorded = true;
			}
			// A pending flexible downtime is looked at before the notification is attempted. An
			// unchanged hard problem still gets its notification attempt with each result, but an
			// alert and a handler run only if the service is volatile.
			if (hard_state_change || state_change) {
				if (svc->pending_flex_downtime > 0)
					check_pending_flex_service_downtime(svc);
				flapping_and_notification(svc, hst);
				if (hard_state_change || svc->is_volatile)
					handle_service_event(svc);
			} else {
				flapping_and_notification(svc, hst);
				if (svc->is_volatile)
					handle_service_event(svc);
			}
			// Updated last, so the steps above still find the previous hard state.
			svc->last_hard_state = svc->current_state;
			/* flap detection was done just above */
			hard_state_change = true;
		} else {
			// One attempt before the limit, at 2 of 3 for instance, the master services are
			// checked so that their states are recent when this problem may turn hard. With a
			// single attempt allowed this never applies.
			if (execute_service_checks && enable_predictive_service_dependency_checks &&
			    svc->current_attempt == svc->max_attempts - 1) {
				log_debug_info(DEBUGL_CHECKS, 1,
					       "Looking for services to check for predictive dependency checks...\n");
				queue_predictive_checks(svc, svc->exec_deps, now);
				queue_predictive_checks(svc, svc->notify_deps, now);
			}
			// From here on the flag only tells whether flap detection has run. It has not on this
			// path, even if the state turned hard because of the host.
			hard_state_change = false;
		}
		if (obsess_over_services)
			obsessive_compulsive_service_check_processor(svc);
	}

	// Has to follow the branches above, since the interval depends on the final state type.
	if (reschedule_check)
		reschedule(svc);

	// Stalking logs a hard, unchanged state whose output text differs. The option bits are
	// numbered by state, so critical, state 2, tests the bit of value 4.
	if (svc->state_type == HARD_STATE && !state_change && !alert_recorded &&
	    (!results::same_output(old_plugin_output, svc->plugin_output) ||
	     !results::same_output(old_long_plugin_output, svc->long_plugin_output)) &&
	    (svc->stalking_options & (1u << svc->current_state))) {
		log_service_event(svc);
		alert_recorded = true;
	}

	int attr = (alert_recorded ? NEBATTR_CHECK_ALERT : 0) | (first_check ? NEBATTR_CHECK_FIRST : 0);
	broker_service_check(NEBTYPE_SERVICECHECK_PROCESSED, NEBFLAG_NONE, attr, svc, svc->check_type, cr->start_time,
			     cr->finish_time, nullptr, svc->latency, svc->execution_time, service_check_timeout,
			     cr->early_timeout, cr->return_code, nullptr, nullptr, cr);

	svc->has_been_checked = TRUE;
	update_service_status(svc, FALSE);

	// Covers the paths that did not go through flapping_and_notification: soft recoveries,
	// unchanged OK results and problems with attempts left.
	if (!hard_state_change) {
		check_for_service_flapping(svc, TRUE, TRUE);
		check_for_host_flapping(hst, TRUE, FALSE, TRUE);
	}

	update_service_performance_data(svc);
	// The last use of the old outputs was the stalking comparison. The early returns all lie
	// before they were taken over, so none of them leaks these copies.
	free(old_plugin_output);
	free(old_long_plugin_output);
	return OK;
}

}  // extern "C"
