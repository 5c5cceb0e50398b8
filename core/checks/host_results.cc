/*
 * host_results.cc - the host state machine: a host check's return code becomes UP, DOWN or
 * UNREACHABLE (from the parents' states), attempts are counted, checks spread to parents and
 * children on changes, and handle_host_state turns the outcome into the alert line,
 * notification and event handler.
 */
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
const char *soft_hard(int state_type) { return state_type == HARD_STATE ? "HARD" : "SOFT"; }

// Takes ownership of short_output, which must be heap text and not the host's current
// plugin_output, as that is freed first. With drop_rest the long output and performance data go
// too.
void replace_outputs(host *hst, char *short_output, bool drop_rest) {
	free(hst->plugin_output);
	hst->plugin_output = short_output;
	if (drop_rest) {
		free(hst->long_plugin_output);
		free(hst->perf_data);
		hst->long_plugin_output = hst->perf_data = nullptr;
	}
}

// The state an active result stands for, before reachability.
int state_from_active_result(host *hst, const check_result *cr) {
	// The three tests below run in order and the first match wins, so a timed-out check is
	// reported as a timeout even if its exit was bad as well.
	int code = cr->return_code;
	char *text = nullptr;
	// The messages quote hst->execution_time, so the caller must set it from this result first.
	// Output from a check that was cut short is dropped entirely, and UNKNOWN ends up as DOWN
	// below.
	if (cr->early_timeout) {
		sl_log(NSLOG_RUNTIME_WARNING, "Warning: Check of host '%s' timed out after %.2lf seconds\n", hst->name,
		       hst->execution_time);
		sl_asprintf(&text, "(Host check timed out after %.2lf seconds)", hst->execution_time);
		replace_outputs(hst, text, true);
		code = STATE_UNKNOWN;
	} else if (!cr->exited_ok) {
		// Only the short text is replaced; long output and performance data that did arrive are
		// kept.
		sl_log(NSLOG_RUNTIME_WARNING, "Warning:  Check of host '%s' did not exit properly!\n", hst->name);
		replace_outputs(hst, sl_strdup("(Host check did not exit properly)"), false);
		code = STATE_CRITICAL;
	} else if (code > STATE_UNKNOWN) {
		// A shell exits with 126 when it cannot execute a command and with 127 when it cannot find
		// it, hence the hint about a missing plugin. Either code becomes CRITICAL and so DOWN.
		bool missing = code == 126 || code == 127;
		sl_log(NSLOG_RUNTIME_WARNING,
		       "Warning: Return code of %d for check of host '%s' was out of bounds.%s\n", code, hst->name,
		       missing ? " Make sure the plugin you're trying to run actually exists." : "");
		sl_asprintf(&text, "(Return code of %d is out of bounds%s)", code,
			    missing ? " - plugin may be missing" : "");
		replace_outputs(hst, text, false);
		code = STATE_CRITICAL;
	}
	// Comes after the other tests, so a host without a check command is UP whatever the code was,
	// and any text they wrote is replaced.
	if (!hst->check_command) {
		replace_outputs(hst, sl_strdup("(Host assumed to be UP)"), false);
		code = STATE_OK;
	}
	if (code == STATE_OK)
		return STATE_UP;
	// A warning means DOWN only under aggressive host checking. Everything else that is not OK is
	// DOWN, and UNREACHABLE is decided later from the parents.
	if (code == STATE_WARNING)
		return use_aggressive_host_checking ? STATE_DOWN : STATE_UP;
	return STATE_DOWN;
}

// A passive result names its state; a code no host state has counts as DOWN, as it would
// for an active check.
int state_from_passive_result(const check_result *cr) {
	int code = cr->return_code;
	return code >= STATE_UP && code <= STATE_UNREACHABLE ? code : STATE_DOWN;
}

// The argument what is used as a printf format and must contain exactly one %s, for the host name.
void queue_check(host *target, time_t now, int options, const char *what) {
	log_debug_info(DEBUGL_CHECKS, 1, what, target->name);
	schedule_host_check(target, now, options);
}

// Queues a check of each master that this host depends on. Entries in which another host is the
// dependent one, or with a null pointer, are passed over, and the list is only read.
void queue_predictive_checks(host *hst, objectlist *deps, time_t now) {
	for (objectlist *l = deps; l; l = l->next) {
		hostdependency *dep = (hostdependency *)l->object_ptr;
		if (dep && dep->dependent_host_ptr == hst && dep->master_host_ptr)
			queue_check(dep->master_host_ptr, now, CHECK_OPTION_NONE, "Check of host '%s' queued.\n");
	}
}

// Flag, type and comments are cleared together so that they cannot disagree.
void remove_acknowledgement(host *hst) {
	hst->problem_has_been_acknowledged = FALSE;
	hst->acknowledgement_type = ACKNOWLEDGEMENT_NONE;
	delete_host_acknowledgement_comments(hst);
}

// Retries of a soft problem at the retry interval, else the check interval (see the service
// machine for why not the start-up window).
void reschedule(host *hst) {
	hst->should_be_scheduled = TRUE;
	// An interval of 0 means no regular checks, but a soft problem is still retried until it is
	// settled. Only a hard state or an UP host stops the schedule.
	if (hst->check_interval == 0 && (hst->state_type == HARD_STATE || hst->current_state == STATE_UP))
		hst->should_be_scheduled = FALSE;
	// Disabled checks override the rule above, even for a soft problem.
	if (!hst->checks_enabled)
		hst->should_be_scheduled = FALSE;
	if (!hst->should_be_scheduled)
		return;
	double interval = (hst->state_type == SOFT_STATE && hst->current_state != STATE_UP) ? hst->retry_interval
											    : hst->check_interval;
	// Counted from the last check and not from now, so last_check must already hold this result's
	// start time.
	time_t next = results::next_check_time(hst->last_check, interval);
	char buf[32];
	log_debug_info(DEBUGL_CHECKS, 1, "Rescheduling next check of host at %s", ctime_r(&next, buf));
	schedule_host_check(hst, next, CHECK_OPTION_NONE);
}

}  // namespace

extern "C" {

// Counts one more attempt, up to max_attempts: with a maximum of 3 a soft problem goes 1, 2, 3 and
// stays at 3. A hard state starts again at 1, as does a soft UP state on an active check; a
// passive one counts on.
int adjust_host_check_attempt(host *hst, int is_active) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "adjust_host_check_attempt()\n");
	if (!hst)
		return ERROR;
	log_debug_info(DEBUGL_CHECKS, 2,
		       "Adjusting check attempt number for host '%s': current attempt=%d/%d, state=%d, state type=%d\n",
		       hst->name, hst->current_attempt, hst->max_attempts, hst->current_state, hst->state_type);
	if (hst->state_type == HARD_STATE)
		hst->current_attempt = 1;
	else if (is_active && hst->state_type == SOFT_STATE && hst->current_state == STATE_UP)
		hst->current_attempt = 1;
	else if (hst->current_attempt < hst->max_attempts)
		hst->current_attempt++;
	log_debug_info(DEBUGL_CHECKS, 2, "New check attempt number = %d\n", hst->current_attempt);
	return OK;
}

// Tells DOWN from UNREACHABLE for the state already stored in current_state, so the caller must
// store the raw result first. It changes nothing on the host and leaves storing the answer to the
// caller.
int determine_host_reachability(host *hst) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "determine_host_reachability()\n");
	if (!hst)
		return STATE_DOWN;
	log_debug_info(DEBUGL_CHECKS, 2, "Determining state of host '%s': current state=%d (%s)\n", hst->name,
		       hst->current_state, host_state_name(hst->current_state));
	if (hst->current_state == STATE_UP) {
		log_debug_info(DEBUGL_CHECKS, 2, "Host is UP, no state translation needed.\n");
		return STATE_UP;
	}
	if (!hst->parent_hosts) {
		log_debug_info(DEBUGL_CHECKS, 2, "Host has no parents, so it is DOWN.\n");
		return STATE_DOWN;
	}
	// Only the immediate parents count, by the state they have stored now. One UP parent is enough
	// for DOWN; with two parents, one DOWN and one UNREACHABLE, the host is UNREACHABLE.
	for (hostsmember *m = hst->parent_hosts; m; m = m->next) {
		host *parent = m->host_ptr;
		if (!parent)
			continue;
		log_debug_info(DEBUGL_CHECKS, 2, "   Parent '%s' is %s\n", parent->name,
			       host_state_name(parent->current_state));
		if (parent->current_state == STATE_UP) {
			log_debug_info(DEBUGL_CHECKS, 2, "At least one parent (%s) is up, so host is DOWN.\n",
				       parent->name);
			return STATE_DOWN;
		}
	}
	log_debug_info(DEBUGL_CHECKS, 2, "No parents were up, so host is UNREACHABLE.\n");
	return STATE_UNREACHABLE;
}

// Compares current_state with last_state and last_hard_state, which the caller must have saved
// before changing the host. alert_recorded may be null and is only ever set to TRUE, so the caller
// has to start it at FALSE.
int handle_host_state(host *hst, int *alert_recorded) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "handle_host_state()\n");
	if (!hst)
		return ERROR;
	time_t now = sl_time();
	obsessive_compulsive_host_check_processor(hst);
	update_host_performance_data(hst);

	// The time goes to the state held before this result, not to the new one.
	switch (hst->last_state) {
	case STATE_UP: hst->last_time_up = now; break;
	case STATE_DOWN: hst->last_time_down = now; break;
	case STATE_UNREACHABLE: hst->last_time_unreachable = now; break;
	default: break;
	}

	// An UP host in a soft state counts as changed even if the state number is the same, so a soft
	// recovery is handled in full.
	bool state_change = hst->current_state != hst->last_state ||
			    (hst->current_state == STATE_UP && hst->state_type == SOFT_STATE);
	// Catches the moment a problem turns hard. With a maximum of 3, DOWN at 3/3 equals last_state,
	// but last_hard_state is still UP, so this is true while state_change is false.
	bool hard_state_change =
		hst->current_attempt >= hst->max_attempts && hst->current_state != hst->last_hard_state;

	if (state_change || hard_state_change) {
		hst->last_notification = hst->next_notification = 0;
		hst->no_more_notifications = FALSE;
		// A normal acknowledgement ends with any state change but survives a problem merely
		// turning hard. A sticky one lasts through changes between problem states and ends only
		// when the host is UP.
		if (hst->problem_has_been_acknowledged && hst->acknowledgement_type == ACKNOWLEDGEMENT_NORMAL &&
		    (state_change || !hard_state_change))
			remove_acknowledgement(hst);
		else if (hst->acknowledgement_type == ACKNOWLEDGEMENT_STICKY && hst->current_state == STATE_UP)
			remove_acknowledgement(hst);
	}

	// The last test matters for retries: DOWN at 2/3 has not changed, but it differs from
	// last_hard_state UP, so it goes on to the alert line and event handler below. An unchanged
	// hard problem leaves here after asking for a notification.
	if (!state_change && !hard_state_change && hst->current_state == hst->last_hard_state) {
		if (hst->state_type == HARD_STATE && hst->current_state != STATE_UP)
			host_notification(hst, NOTIFICATION_NORMAL, nullptr, nullptr, NOTIFICATION_OPTION_NONE);
		else if (hst->state_type == SOFT_STATE && log_host_retries) {
			log_host_event(hst);
			if (alert_recorded)
				*alert_recorded = TRUE;
		}
		return OK;
	}

	hst->last_state_change = now;
	if (hst->state_type == HARD_STATE)
		hst->last_hard_state_change = now;
	results::number_state_change(&hst->current_event_id, &hst->last_event_id, &hst->current_problem_id,
				     &hst->last_problem_id, hst->last_state, hst->current_state);

	// Soft states reach the log only with log_host_retries on, and alert_recorded tells the caller
	// not to write a second line for the same result.
	if (hst->state_type == HARD_STATE || log_host_retries) {
		log_host_event(hst);
		if (alert_recorded)
			*alert_recorded = TRUE;
	}
	check_pending_flex_host_downtime(hst);
	// Notifications wait for a hard state, while the event handler below runs for soft states too.
	if (hst->state_type == HARD_STATE)
		host_notification(hst, NOTIFICATION_NORMAL, nullptr, nullptr, NOTIFICATION_OPTION_NONE);
	handle_host_event(hst);

	// Reset last, so that the log line, notification and event handler of a recovery still see the
	// attempt and notification numbers the problem had reached.
	if (hst->current_state == STATE_UP) {
		hst->current_attempt = 1;
		hst->current_notification_number = 0;
		hst->notified_on = 0;
	}
	return OK;
}

// Takes one result through the machine: refuse or accept it, save the old state, set the outputs,
// work out the new state, act on it, then reschedule and publish. ERROR means null arguments or a
// passive result that is not accepted. The caller still owns cr afterwards.
int handle_async_host_check_result(host *hst, check_result *cr) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "handle_async_host_check_result()\n");
	if (!hst || !cr)
		return ERROR;
	time_t now = sl_time();
	bool passive = cr->check_type != CHECK_TYPE_ACTIVE;

	log_debug_info(DEBUGL_CHECKS, 1, "** Handling async check result for host '%s' from '%s'...\n", hst->name,
		       check_result_source(cr));
	log_debug_info(DEBUGL_CHECKS, 2, "\tCheck Type:         %s\n", passive ? "Passive" : "Active");
	log_debug_info(DEBUGL_CHECKS, 2, "\tCheck Options:      %d\n", cr->check_options);
	log_debug_info(DEBUGL_CHECKS, 2, "\tScheduled Check?:   %s\n", yes_no(cr->scheduled_check));
	log_debug_info(DEBUGL_CHECKS, 2, "\tReschedule Check?:  %s\n", yes_no(cr->reschedule_check));
	log_debug_info(DEBUGL_CHECKS, 2, "\tExited OK?:         %s\n", yes_no(cr->exited_ok));
	log_debug_info(DEBUGL_CHECKS, 2, "\tExec Time:          %.3f\n", results::execution_time(cr));
	log_debug_info(DEBUGL_CHECKS, 2, "\tLatency:            %.3f\n", cr->latency);
	log_debug_info(DEBUGL_CHECKS, 2, "\tReturn Status:      %d\n", cr->return_code);
	log_debug_info(DEBUGL_CHECKS, 2, "\tOutput:             %s\n", cr->output ? cr->output : "NULL");

	// The running count drops for every active result, even one discarded further down. The guard
	// keeps it from going negative when a result arrives that was not counted.
	if (!passive) {
		if (currently_running_host_checks > 0)
			currently_running_host_checks--;
	} else if (!accept_passive_host_checks) {
		log_debug_info(
			DEBUGL_CHECKS, 0,
			"Discarding passive host check result because passive host checks are disabled globally.\n");
		return ERROR;
	} else if (!hst->accept_passive_checks) {
		log_debug_info(
			DEBUGL_CHECKS, 0,
			"Discarding passive host check result because passive checks are disabled for this host.\n");
		return ERROR;
	}

	// The flag is cleared before the test, since a discarded result also ends this freshening
	// attempt. If another result has made the host fresh in the meantime, this one would only
	// replace newer data.
	if (cr->check_options & CHECK_OPTION_FRESHNESS_CHECK) {
		hst->is_being_freshened = FALSE;
		if (is_host_result_fresh(hst, now, FALSE)) {
			log_debug_info(DEBUGL_CHECKS, 0,
				       "Discarding host freshness check result because the host is currently fresh "
				       "(race condition avoided).\n");
			return OK;
		}
	}

	hst->check_type = passive ? CHECK_TYPE_PASSIVE : CHECK_TYPE_ACTIVE;
	// The count goes to the minute in which the check started; a start time of 0 counts as now.
	if (passive)
		update_check_stats(PASSIVE_HOST_CHECK_STATS, cr->start_time.tv_sec);
	hst->latency = cr->latency;
	hst->has_been_checked = TRUE;
	hst->execution_time = results::execution_time(cr);
	if (!passive)
		hst->is_executing = FALSE;
	// Has to be read before the next line overwrites last_check, and is used at the very end for
	// the broker.
	bool first_check = hst->last_check == 0;
	hst->last_check = cr->start_time.tv_sec;
	// Starts from the request in the result; the branches below can only turn it on.
	bool reschedule_check = cr->reschedule_check;

	// Saved before anything alters the state. last_hard_state moves only from a hard state, so
	// during a run of soft failures it keeps the state from before the problem.
	hst->last_state = hst->current_state;
	if (hst->state_type == HARD_STATE)
		hst->last_hard_state = hst->current_state;
	/* The old outputs are kept for stalking, which compares them with the new ones. */
	char *old_plugin_output = hst->plugin_output;
	char *old_long_plugin_output = hst->long_plugin_output;
	free(hst->perf_data);
	// The old texts now belong to the two local pointers. Clearing the fields keeps
	// replace_outputs, which frees plugin_output, from freeing the text needed for stalking.
	hst->plugin_output = hst->long_plugin_output = hst->perf_data = nullptr;
	results::set_outputs(cr->output, &hst->plugin_output, &hst->long_plugin_output, &hst->perf_data,
			     "(No output returned from host check)");
	results::debug_outputs(hst->plugin_output, hst->long_plugin_output, hst->perf_data);

	// Runs after the outputs are set, because an active result may replace them with its own
	// message, such as the one for a timeout.
	int result = passive ? state_from_passive_result(cr) : state_from_active_result(hst, cr);

	log_debug_info(DEBUGL_FUNCTIONS, 0, "process_host_check_result()\n");
	log_debug_info(DEBUGL_CHECKS, 1,
		       "HOST: %s, ATTEMPT=%d/%d, CHECK TYPE=%s, STATE TYPE=%s, OLD STATE=%d, NEW STATE=%d\n", hst->name,
		       hst->current_attempt, hst->max_attempts, passive ? "PASSIVE" : "ACTIVE",
		       soft_hard(hst->state_type), hst->current_state, result);
	// Only passive results count their attempt here, and only when they may be soft. The log line
	// gives the state before any translation through the parents.
	if (passive) {
		if (passive_host_checks_are_soft)
			adjust_host_check_attempt(hst, FALSE);
		if (log_passive_checks)
			sl_log(NSLOG_PASSIVE_CHECK, "PASSIVE HOST CHECK: %s;%d;%s\n", hst->name, result,
			       hst->plugin_output);
	}

	// Without the soft rule a passive result is hard at once, with attempt 1. Active results
	// follow the soft rule and are translated regardless of the two passive settings.
	bool soft_rule = !passive || passive_host_checks_are_soft;
	bool translate = !passive || translate_passive_host_checks;

	if (hst->current_state != STATE_UP) {
		log_debug_info(DEBUGL_CHECKS, 1, "Host was %s.\n", host_state_name(hst->current_state));
		if (result != STATE_UP) {
			log_debug_info(DEBUGL_CHECKS, 1, "Host is still %s.\n", host_state_name(result));
			// Attempt 1 in a continuing problem means it was already hard, since
			// adjust_host_check_attempt sends a hard state back to 1. With a maximum of 3, attempt
			// 2 is soft, 3 is hard, and 1 is hard again.
			if (soft_rule) {
				hst->state_type =
					(hst->current_attempt == hst->max_attempts || hst->current_attempt == 1)
						? HARD_STATE
						: SOFT_STATE;
			} else {
				hst->state_type = HARD_STATE;
				hst->current_attempt = 1;
			}
			// The raw result goes in first because determine_host_reachability reads
			// current_state; a leftover value would give the wrong answer.
			hst->current_state = result;
			if (translate)
				hst->current_state = determine_host_reachability(hst);
			// Covers a switch between DOWN and UNREACHABLE and a problem not yet hard at the last
			// result, both of which need a new check time.
			if (hst->current_state != hst->last_state || hst->current_state != hst->last_hard_state)
				reschedule_check = true;
		} else {
			// A recovery keeps the kind of the problem it ends: soft from soft, hard from hard.
			// Without the soft rule it is hard.
			hst->state_type = (hst->state_type == HARD_STATE || !soft_rule) ? HARD_STATE : SOFT_STATE;
			hst->current_state = STATE_UP;
			log_debug_info(DEBUGL_CHECKS, 1, "Host experienced a %s recovery (it's now UP).\n",
				       soft_hard(hst->state_type));
			log_debug_info(DEBUGL_CHECKS, 1, "Propagating checks to parent host(s)...\n");
			// A host that answers suggests that its path works again, so parents and children not
			// known to be UP are checked now instead of at their next regular time.
			for (hostsmember *m = hst->parent_hosts; m; m = m->next)
				if (m->host_ptr && m->host_ptr->current_state != STATE_UP)
					queue_check(m->host_ptr, now, CHECK_OPTION_DEPENDENCY_CHECK,
						    "Check of parent host '%s' queued.\n");
			log_debug_info(DEBUGL_CHECKS, 1, "Propagating checks to child host(s)...\n");
			for (hostsmember *m = hst->child_hosts; m; m = m->next)
				if (m->host_ptr && m->host_ptr->current_state != STATE_UP)
					queue_check(m->host_ptr, now, CHECK_OPTION_DEPENDENCY_CHECK,
						    "Check of child host '%s' queued.\n");
			reschedule_check = true;
		}
	} else {
		log_debug_info(DEBUGL_CHECKS, 1, "Host was UP.\n");
		if (result == STATE_UP) {
			log_debug_info(DEBUGL_CHECKS, 1, "Host is still UP.\n");
			hst->current_state = STATE_UP;
			// Staying UP asks for no reschedule of its own, so here only the request in the result
			// counts.
			hst->state_type = HARD_STATE;
		} else {
			log_debug_info(DEBUGL_CHECKS, 1, "Host is now %s.\n", host_state_name(result));
			if (soft_rule) {
				/* With one attempt allowed the first failure is already the last. */
				hst->state_type = hst->current_attempt >= hst->max_attempts ? HARD_STATE : SOFT_STATE;
			} else {
				// The attempt goes back to 1 because no retries will follow.
				hst->state_type = HARD_STATE;
				hst->current_attempt = 1;
			}
			hst->current_state = result;
			if (translate)
				hst->current_state = determine_host_reachability(hst);
			log_debug_info(DEBUGL_CHECKS, 1,
				       "Propagating checks to immediate parent hosts that are UP...\n");
			// The DOWN or UNREACHABLE verdict rests on stored parent states, which may be out of
			// date. A parent believed UP is checked again, as its failure would change the answer.
			for (hostsmember *m = hst->parent_hosts; m; m = m->next)
				if (m->host_ptr && m->host_ptr->current_state == STATE_UP)
					queue_check(m->host_ptr, now, CHECK_OPTION_DEPENDENCY_CHECK,
						    "Check of host '%s' queued.\n");
			log_debug_info(DEBUGL_CHECKS, 1,
				       "Propagating checks to immediate non-UNREACHABLE child hosts...\n");
			// Children already UNREACHABLE are left out; the others may have lost their path with
			// this host.
			for (hostsmember *m = hst->child_hosts; m; m = m->next)
				if (m->host_ptr && m->host_ptr->current_state != STATE_UNREACHABLE)
					queue_check(m->host_ptr, now, CHECK_OPTION_NONE,
						    "Check of child host '%s' queued.\n");
			// One attempt before the last, so fresh states of the masters can be there when the
			// problem turns hard. With a maximum of 2 this happens at attempt 1.
			if (enable_predictive_host_dependency_checks && hst->current_attempt == hst->max_attempts - 1) {
				log_debug_info(
					DEBUGL_CHECKS, 1,
					"Propagating predictive dependency checks to hosts this one depends on...\n");
				queue_predictive_checks(hst, hst->notify_deps, now);
				queue_predictive_checks(hst, hst->exec_deps, now);
			}
			reschedule_check = true;
		}
	}

	log_debug_info(DEBUGL_CHECKS, 1,
		       "Pre-handle_host_state() Host: %s, Attempt=%d/%d, Type=%s, Final State=%d (%s)\n", hst->name,
		       hst->current_attempt, hst->max_attempts, soft_hard(hst->state_type), hst->current_state,
		       host_state_name(hst->current_state));
	// Must start at FALSE, as handle_host_state sets it only when it writes a line. It then
	// decides on stalking and on the broker attribute.
	int alert_recorded = FALSE;
	handle_host_state(hst, &alert_recorded);
	log_debug_info(DEBUGL_CHECKS, 1,
		       "Post-handle_host_state() Host: %s, Attempt=%d/%d, Type=%s, Final State=%d (%s)\n", hst->name,
		       hst->current_attempt, hst->max_attempts, soft_hard(hst->state_type), hst->current_state,
		       host_state_name(hst->current_state));

	/* Stalking logs a changed output in an unchanged state, unless this result already wrote
	 * its alert line: one result, one line. */
	if (!alert_recorded && hst->current_state == hst->last_state &&
	    (hst->stalking_options & (1u << hst->current_state)) &&
	    (!results::same_output(old_plugin_output, hst->plugin_output) ||
	     !results::same_output(old_long_plugin_output, hst->long_plugin_output))) {
		// The option bit is 1 shifted by the state number, so state 1 tests the value 2. Long
		// output is compared too, so a change there alone is enough.
		log_host_event(hst);
		alert_recorded = TRUE;
	}

	check_for_host_flapping(hst, TRUE, TRUE, TRUE);

	// Waits until the state and its type are final, because they choose between the retry and the
	// check interval.
	if (reschedule_check)
		reschedule(hst);

	// Follows the rescheduling so that the published status includes the new should_be_scheduled
	// value.
	update_host_status(hst, FALSE);
	// The comparison for stalking was the last use of the old texts, and this function has owned
	// them since they left the host.
	free(old_plugin_output);
	free(old_long_plugin_output);
	log_debug_info(DEBUGL_CHECKS, 1, "** Async check result for host '%s' handled: new state=%d\n", hst->name,
		       hst->current_state);
	struct timeval end_time;
	// The end time passed to the broker is when handling finished, not when the check itself did.
	sl_gettimeofday(&end_time);
	int attr = (first_check ? NEBATTR_CHECK_FIRST : 0) | (alert_recorded ? NEBATTR_CHECK_ALERT : 0);
	// Called last, when the host holds its final values and cr is still valid; handle_worker_check
	// frees the record once this function has returned.
	broker_host_check(NEBTYPE_HOSTCHECK_PROCESSED, NEBFLAG_NONE, attr, hst, hst->check_type, hst->current_state,
			  hst->state_type, cr->start_time, end_time, hst->check_command, hst->latency,
			  hst->execution_time, host_check_timeout, cr->early_timeout, cr->return_code, nullptr,
			  hst->plugin_output, hst->long_plugin_output, hst->perf_data, nullptr, cr);
	return OK;
}

}  // extern "C"
