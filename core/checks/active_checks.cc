/*
 * active_checks.cc - when a host or service is checked actively, and the start of the check:
 * the one check event per object and which of two events wins, whether a due check may run,
 * execution dependencies, the broker's chance to take a check over, the command line, and
 * the hand-over of the command to a worker process. Also the two periodic scans that force
 * checks: stale results (freshness) and results that never came back (orphans).
 *
 * What a result means is the state machines' business; they call back into
 * schedule_*_check for the next check.
 */
#include <stdlib.h>
#include <string.h>

#include <sentrel/broker.h>
#include <sentrel/checks.h>
#include <sentrel/clock.h>
#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/macros.h>
#include <sentrel/neberrors.h>
#include <sentrel/nebstructs.h>
#include <sentrel/objects.h>
#include <sentrel/shared.h>
#include <sentrel/statusdata.h>
#include <sentrel/timeperiods.h>
#include <sentrel/workers.h>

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

// Returns buf so that the call can stand inside a printf argument list. Two calls in one statement
// need two buffers, as in check_for_orphaned_services, or both would show the same time.
const char *when(time_t t, char *buf) {
	get_datetime_string(&t, buf, MAX_DATETIME_LENGTH, SHORT_DATE_TIME);
	return buf;
}

bool soft_problem(int state, int state_type) { return state_type == SOFT_STATE && state != STATE_OK; }

// The retry rule: viability and freshness look at the retry interval in a soft problem state.
double service_retry_rule(const service *svc) {
	return soft_problem(svc->current_state, svc->state_type) ? svc->retry_interval : svc->check_interval;
}
double host_retry_rule(const host *hst) {
	return soft_problem(hst->current_state, hst->state_type) ? hst->retry_interval : hst->check_interval;
}

// The check window: the retry interval while OK/UP and soft, else the check interval.
double service_check_window(const service *svc) {
	return (svc->current_state == STATE_OK && svc->state_type == SOFT_STATE) ? svc->retry_interval
										 : svc->check_interval;
}
double host_check_window(const host *hst) {
	return (hst->current_state == STATE_UP && hst->state_type == SOFT_STATE) ? hst->retry_interval
										 : hst->check_interval;
}

/* Which of an existing and a new check event stays. texts[] holds the object kind's debug
 * lines: forced-and-earlier, forced, earlier, later. */
bool new_event_wins(const timed_event *existing, time_t check_time, int options, const char *const texts[4]) {
	// A forced event yields only to another forced one that is strictly earlier. With a forced
	// event at 1000, a forced one at 900 wins, while a forced one at 1000 or an unforced one at
	// 900 loses. That refusal writes no debug line.
	if (existing->event_options & CHECK_OPTION_FORCE_EXECUTION) {
		if ((options & CHECK_OPTION_FORCE_EXECUTION) && check_time < existing->run_time) {
			log_debug_info(DEBUGL_CHECKS, 2, "%s", texts[0]);
			return true;
		}
		return false;
	}
	// Against an unforced event a forced one wins whatever its time, even when it is later: forced
	// at 2000 replaces unforced at 1000.
	if (options & CHECK_OPTION_FORCE_EXECUTION) {
		log_debug_info(DEBUGL_CHECKS, 2, "%s", texts[1]);
		return true;
	}
	// Between two unforced events the earlier wins and a tie keeps the existing one, so asking
	// again for the same time does not requeue anything.
	if (check_time < existing->run_time) {
		log_debug_info(DEBUGL_CHECKS, 2, "%s", texts[2]);
		return true;
	}
	log_debug_info(DEBUGL_CHECKS, 2, "%s", texts[3]);
	return false;
}

/* The common tail of scheduling: the (reused or new) record becomes the object's check
 * event at check_time. */
void queue_check_event(timed_event *event, int type, void *object, time_t check_time, int options) {
	// The record may be a reused one that still holds its former values, so each field used here
	// is written anew. add_event comes last because the record must be complete, its run_time
	// above all, when it enters the queue.
	event->event_type = type;
	event->event_data = object;
	event->event_args = nullptr;
	event->event_options = options;
	event->run_time = check_time;
	event->recurring = FALSE;
	event->event_interval = 0L;
	event->timing_func = nullptr;
	event->compensate_for_time_change = TRUE;
	add_event(zurize_squeue, event);
}

const char *const service_replacement_texts[4] = {
	("New service check event is forced and occurs before the existing event, so the new event will be used "
	 "instead.\n"),
	"New service check event is forced, so it will be used instead of the existing event.\n",
	"New service check event occurs before the existing (older) event, so it will be used instead.\n",
	"New service check event occurs after the existing event, so we'll ignore it.\n",
};
const char *const host_replacement_texts[4] = {
	"New host check event is forced and occurs before the existing event, so the new event be used instead.\n",
	"New host check event is forced, so it will be used instead of the existing event.\n",
	"New host check event occurs before the existing (older) event, so it will be used instead.\n",
	"New host check event occurs after the existing event, so we'll ignore it.\n",
};

/* Dependency entries of either kind, reduced to what the walk needs. */
template <typename Dep, typename Obj>
int walk_dependencies(objectlist *list, int type, Obj *(*master_of)(Dep *), int (*recurse)(Obj *, int)) {
	// One time is taken for the whole walk, so that each entry at this level is judged against the
	// same moment. An empty list gives DEPENDENCIES_OK.
	time_t now = sl_time();
	for (objectlist *item = list; item; item = item->next) {
		Dep *dep = (Dep *)item->object_ptr;
		Obj *master = dep ? master_of(dep) : nullptr;
		// An entry without a resolved master has no state to judge and does not block the check.
		if (!master)
			continue;
		if (dep->dependency_period_ptr && check_time_against_period(now, dep->dependency_period_ptr) == ERROR)
			return DEPENDENCIES_OK;
		// A master in a soft state counts with its last hard state unless soft_state_dependencies
		// is on, so a problem still being retried does not yet fail those that depend on it.
		int state = (master->state_type == HARD_STATE || soft_state_dependencies == TRUE)
				    ? master->current_state
				    : master->last_hard_state;
		// failure_options is a bit mask indexed by state: state 2 tests bit value 4. The range
		// test keeps the shift defined for an int, since a negative count or one of 31 and more
		// must not reach it.
		if (state >= 0 && state < 31 && (dep->failure_options & (1 << state)))
			return DEPENDENCIES_FAILED;
		// With inherits_parent the master's own dependencies of the same type must hold too. The
		// recursion goes through the public check function, which picks the master's list, and it
		// has no guard against loops, so the dependency graph must be free of cycles.
		if (dep->inherits_parent == TRUE && recurse(master, type) != DEPENDENCIES_OK)
			return DEPENDENCIES_FAILED;
	}
	return DEPENDENCIES_OK;
}

// These two accessors give walk_dependencies one way to reach the master, whose field has a
// different name in each dependency type.
service *service_master(servicedependency *dep) { return dep->master_service_ptr; }
host *host_master(hostdependency *dep) { return dep->master_host_ptr; }

struct split_time {
	int days, hours, minutes, seconds;
};
// Breaks a duration into parts for the staleness messages: 93784 seconds become 1 day, 2 hours, 3
// minutes and 4 seconds. A negative duration is shown as zero.
split_time split(long secs) {
	if (secs < 0)
		secs = 0;
	split_time t;
	t.days = (int)(secs / 86400);
	t.hours = (int)((secs % 86400) / 3600);
	t.minutes = (int)((secs % 3600) / 60);
	t.seconds = (int)(secs % 60);
	return t;
}

/* When results go stale: the same rule for hosts and services. threshold is the object's
 * own when set, else automatic. */
time_t freshness_expiration(int has_been_checked, int checks_enabled, int check_type, time_t last_check,
			    int own_threshold, int threshold) {
	// With active checks on and no threshold of its own, an object last checked before the engine
	// started gets a full threshold from the start. With event_start 10000, threshold 600 and
	// last_check 9000 it expires at 10600, not at 9600, which would make it stale at once.
	if (has_been_checked && checks_enabled && last_check < event_start && own_threshold == 0)
		return event_start + threshold;
	time_t expiration = has_been_checked ? last_check + threshold : event_start + threshold;
	// A passive result from before the engine started: when the engine was down for long,
	// the result could not have been refreshed, so the clock starts with the engine.
	if (check_type == CHECK_TYPE_PASSIVE && last_check < event_start &&
	    (double)(event_start - last_program_stop) > (double)threshold * 0.618)
		expiration = event_start + threshold;
	// For the passive rule above, take event_start 10000 and threshold 600. A stop at 9500 leaves
	// a gap of 500, more than 370.8, so the result expires at 10600. A stop at 9700 leaves 300,
	// and the result keeps last_check + 600.
	return expiration;
}

/* The macro set of one check start. */
struct check_macros {
	zurize_macros mac;
	// Zeroed before use so that the grab and clear functions find null pointers and not stack
	// garbage in the set.
	check_macros() { memset(&mac, 0, sizeof mac); }
};

}  // namespace

extern "C" {

// Read by freshness_expiration as the start of the downtime. While it is 0 the gap equals the
// whole of event_start, which counts as a long downtime for any ordinary threshold.
time_t last_program_stop = 0L;

/* ---- scheduling ---- */

int schedule_service_check(service *svc, time_t check_time, int options) {
	// Keeps at most one queued check event per service, reachable through next_check_event. OK
	// means the request was dealt with, not that a new event exists: disabled checks, a recent
	// enough result and a losing event all return OK too.
	log_debug_info(DEBUGL_FUNCTIONS, 0, "schedule_service_check()\n");
	if (!svc)
		return ERROR;
	char buf[MAX_DATETIME_LENGTH];
	log_debug_info(DEBUGL_CHECKS, 0, "Scheduling a %s, active check of service '%s' on host '%s' @ %s",
		       (options & CHECK_OPTION_FORCE_EXECUTION) ? "forced" : "non-forced", svc->description,
		       svc->host_name, ctime_r(&check_time, buf));

	// A forced request passes even with active checks disabled; the freshness scan relies on this
	// for services that only take passive results.
	if (!(options & CHECK_OPTION_FORCE_EXECUTION) && svc->checks_enabled == FALSE) {
		log_debug_info(DEBUGL_CHECKS, 0, "Active checks of this service are disabled.\n");
		return OK;
	}
	// The options are compared as a whole, not as a bit, so a dependency check combined with
	// another option does not take this shortcut. With last_check 1000 and a horizon of 15, a
	// check for 1014 is dropped and one for 1015 goes on.
	if (options == CHECK_OPTION_DEPENDENCY_CHECK &&
	    check_time < svc->last_check + (time_t)cached_service_check_horizon) {
		log_debug_info(DEBUGL_CHECKS, 0, "Last check result is recent enough (%s)",
			       ctime_r(&svc->last_check, buf));
		return OK;
	}

	timed_event *event = svc->next_check_event;
	if (event) {
		log_debug_info(DEBUGL_CHECKS, 2, "Found another service check event for this service @ %s",
			       ctime_r(&event->run_time, buf));
		if (!new_event_wins(event, check_time, options, service_replacement_texts)) {
			// The caller may already have written its own wish into next_check, as
			// run_scheduled_service_check does, so it is set back to the time of the event that
			// stays.
			svc->next_check = event->run_time;
			log_debug_info(DEBUGL_CHECKS, 2,
				       "Keeping original service check event (ignoring the new one).\n");
			update_service_status(svc, FALSE);
			return OK;
		}
		// The old event leaves the queue before its fields change, and the same record is then
		// filled again. Rewriting run_time while it was still queued would put its place in the
		// queue at odds with its time.
		remove_event(zurize_squeue, event);
	} else {
		event = (timed_event *)calloc(1, sizeof(timed_event));
		// On failure nothing has been changed yet: next_check, check_options and next_check_event
		// keep their values and no event is queued.
		if (!event) {
			sl_log(NSLOG_RUNTIME_WARNING,
			       "Warning: Could not reschedule check of service '%s' on host '%s'!\n", svc->description,
			       svc->host_name);
			return ERROR;
		}
	}

	log_debug_info(DEBUGL_CHECKS, 2, "Scheduling new service check event.\n");
	// From here next_check_event, next_check and the event's run_time describe the same check.
	// Whoever changes one must change the others, because the orphan scan and the status data go
	// by next_check.
	svc->next_check_event = event;
	svc->check_options = options;
	svc->next_check = check_time;
	queue_check_event(event, EVENT_SERVICE_CHECK, svc, check_time, options);
	update_service_status(svc, FALSE);
	return OK;
}

// The host counterpart of schedule_service_check, with the same order of tests, the same return
// values and the same reuse of a replaced event.
int schedule_host_check(host *hst, time_t check_time, int options) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "schedule_host_check()\n");
	if (!hst)
		return ERROR;
	char buf[MAX_DATETIME_LENGTH];
	log_debug_info(DEBUGL_CHECKS, 0, "Scheduling a %s, active check of host '%s' @ %s",
		       (options & CHECK_OPTION_FORCE_EXECUTION) ? "forced" : "non-forced", hst->name,
		       ctime_r(&check_time, buf));

	if (!(options & CHECK_OPTION_FORCE_EXECUTION) && hst->checks_enabled == FALSE) {
		log_debug_info(DEBUGL_CHECKS, 0, "Active checks are disabled for this host.\n");
		return OK;
	}
	// Here too only a pure dependency check is dropped for a recent result, measured against the
	// host horizon. Other requests are queued and meet the horizon again in run_async_host_check,
	// unless they are forced.
	if (options == CHECK_OPTION_DEPENDENCY_CHECK &&
	    check_time < hst->last_check + (time_t)cached_host_check_horizon) {
		log_debug_info(DEBUGL_CHECKS, 0, "Last check result is recent enough (%s)\n",
			       ctime_r(&hst->last_check, buf));
		return OK;
	}

	timed_event *event = hst->next_check_event;
	if (event) {
		log_debug_info(DEBUGL_CHECKS, 2, "Found another host check event for this host @ %s",
			       ctime_r(&event->run_time, buf));
		if (!new_event_wins(event, check_time, options, host_replacement_texts)) {
			// Brings next_check back in line with the queued event when the new one lost.
			hst->next_check = event->run_time;
			log_debug_info(DEBUGL_CHECKS, 2, "Keeping original host check event (ignoring the new one).\n");
			update_host_status(hst, FALSE);
			return OK;
		}
		remove_event(zurize_squeue, event);
	} else {
		event = (timed_event *)calloc(1, sizeof(timed_event));
		if (!event) {
			sl_log(NSLOG_RUNTIME_WARNING, "Warning: Could not reschedule check of host '%s'!\n", hst->name);
			return ERROR;
		}
	}

	log_debug_info(DEBUGL_CHECKS, 2, "Scheduling new host check event.\n");
	hst->next_check_event = event;
	hst->check_options = options;
	hst->next_check = check_time;
	queue_check_event(event, EVENT_HOST_CHECK, hst, check_time, options);
	update_host_status(hst, FALSE);
	return OK;
}

/* ---- dependencies and viability ---- */

int check_service_dependencies(service *svc, int dependency_type) {
	// A null service has nothing that could fail and so gives DEPENDENCIES_OK. Any type other than
	// NOTIFICATION_DEPENDENCY uses the execution list. The function hands itself to the walk, so
	// inherited dependencies are followed with the same type.
	log_debug_info(DEBUGL_FUNCTIONS, 0, "check_service_dependencies()\n");
	if (!svc)
		return DEPENDENCIES_OK;
	objectlist *list = dependency_type == NOTIFICATION_DEPENDENCY ? svc->notify_deps : svc->exec_deps;
	return walk_dependencies<servicedependency, service>(list, dependency_type, service_master,
							     check_service_dependencies);
}

// Works as check_service_dependencies does, on the host's own two lists.
int check_host_dependencies(host *hst, int dependency_type) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "check_host_dependencies()\n");
	if (!hst)
		return DEPENDENCIES_OK;
	objectlist *list = dependency_type == NOTIFICATION_DEPENDENCY ? hst->notify_deps : hst->exec_deps;
	return walk_dependencies<hostdependency, host>(list, dependency_type, host_master, check_host_dependencies);
}

// Tells whether the check may run now and, through new_time, when to try instead. Forced checks
// skip all three tests. time_is_valid is only ever set to FALSE, so the caller must start it at
// TRUE. Both out pointers may be null.
int check_service_check_viability(service *svc, int check_options, int *time_is_valid, time_t *new_time) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "check_service_check_viability()\n");
	if (!svc)
		return ERROR;
	time_t now = sl_time();
	// The cast comes after the multiplication, so fractional intervals count: 1.5 with an
	// interval_length of 60 gives 90 seconds, not 60.
	time_t window = (time_t)(service_retry_rule(svc) * interval_length);
	time_t preferred = now;
	int result = OK;

	// The tests do not stop at the first failure, and the last one to fail decides the preferred
	// time. A disabled service outside its period gets now; if its dependencies fail as well, it
	// gets now plus the window.
	if (!(check_options & CHECK_OPTION_FORCE_EXECUTION)) {
		if (svc->checks_enabled == FALSE) {
			preferred = now + window;
			log_debug_info(DEBUGL_CHECKS, 2, "Active checks of the service are currently disabled.\n");
			result = ERROR;
		}
		if (check_time_against_period(now, svc->check_period_ptr) == ERROR) {
			if (time_is_valid)
				*time_is_valid = FALSE;
			preferred = now;
			log_debug_info(DEBUGL_CHECKS, 2,
				       "This is not a valid time for this service to be actively checked.\n");
			result = ERROR;
		}
		if (check_service_dependencies(svc, EXECUTION_DEPENDENCY) == DEPENDENCIES_FAILED) {
			preferred = now + window;
			log_debug_info(DEBUGL_CHECKS, 2,
				       "Execution dependencies for this service failed, so it will not be actively "
				       "checked.\n");
			result = ERROR;
		}
	}
	if (new_time)
		*new_time = preferred;
	return result;
}

// Differs from the service version in two ways: the window is never zero or less, and the disabled
// test is reached only when the time period allows a check.
int check_host_check_viability(host *hst, int check_options, int *time_is_valid, time_t *new_time) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "check_host_check_viability()\n");
	if (!hst)
		return ERROR;
	time_t now = sl_time();
	time_t window = (time_t)(host_retry_rule(hst) * interval_length);
	// A retry rule of 0 would make the preferred time equal to now, so a failed test would ask for
	// another try at once; 300 seconds is used instead.
	if (window <= 0)
		window = 300;
	time_t preferred = now;
	int result = OK;

	if (!(check_options & CHECK_OPTION_FORCE_EXECUTION)) {
		if (check_time_against_period(now, hst->check_period_ptr) == ERROR) {
			log_debug_info(DEBUGL_CHECKS, 0, "Timeperiod check failed\n");
			if (time_is_valid)
				*time_is_valid = FALSE;
			preferred = now;
			result = ERROR;
		} else if (hst->checks_enabled == FALSE) {
			preferred = now + window;
			result = ERROR;
		}
		// Tested whatever the result above was. A failure here replaces a preferred time of now
		// with now plus the window.
		if (check_host_dependencies(hst, EXECUTION_DEPENDENCY) == DEPENDENCIES_FAILED) {
			log_debug_info(DEBUGL_CHECKS, 0, "Host check dependencies failed\n");
			preferred = now + window;
			result = ERROR;
		}
	}
	if (new_time)
		*new_time = preferred;
	return result;
}

/* ---- starting a check ---- */

int run_async_service_check(service *svc, int check_options, int scheduled_check, int reschedule_check,
			    int *time_is_valid, time_t *preferred_time, double latency) {
	// Returns OK when a worker has the job or a module took the check over, and ERROR when nothing
	// was started, which tells the caller to reschedule. On each way out the macros, the command
	// strings and the service's own latency must be put in order.
	log_debug_info(DEBUGL_FUNCTIONS, 0, "run_async_service_check()\n");
	if (!svc)
		return ERROR;
	// Gives the later code a place to write, so that callers with no interest in the time may pass
	// null.
	time_t own_preferred = 0;
	if (!preferred_time)
		preferred_time = &own_preferred;
	if (check_service_check_viability(svc, check_options, time_is_valid, preferred_time) == ERROR)
		return ERROR;

	struct timeval none = {0, 0};
	// Modules are asked before the macros are built and before anything is allocated, so a refusal
	// needs no cleanup. No start time, command line or result exists yet, hence the zero times and
	// null pointers.
	int neb = broker_service_check(NEBTYPE_SERVICECHECK_ASYNC_PRECHECK, NEBFLAG_NONE, NEBATTR_NONE, svc,
				       CHECK_TYPE_ACTIVE, none, none, svc->check_command, svc->latency, 0.0, 0, FALSE,
				       0, nullptr, nullptr, nullptr);
	// An override counts as a started check and returns OK, so no retry is queued from here. A
	// cancel moves the preferred time on by one check interval and returns ERROR.
	if (neb == NEBERROR_CALLBACKCANCEL || neb == NEBERROR_CALLBACKOVERRIDE) {
		log_debug_info(DEBUGL_CHECKS, 0, "Check of service '%s' on host '%s' (id=%u) was %s by a module\n",
			       svc->description, svc->host_name, svc->id,
			       neb == NEBERROR_CALLBACKCANCEL ? "cancelled" : "overridden");
		if (neb == NEBERROR_CALLBACKOVERRIDE)
			return OK;
		*preferred_time += (time_t)(svc->check_interval * interval_length);
		return ERROR;
	}

	log_debug_info(DEBUGL_CHECKS, 0, "Checking service '%s' on host '%s'...\n", svc->description, svc->host_name);
	// The scheduled run uses up the options stored with its event; the run itself goes on with the
	// check_options argument. An on-demand run leaves them, since they belong to an event that may
	// still be queued.
	if (scheduled_check == TRUE)
		svc->check_options = CHECK_OPTION_NONE;

	// The macros see the latency of this run; the service keeps its own once they are taken.
	double old_latency = svc->latency;
	svc->latency = latency;
	check_macros m;
	grab_host_macros_r(&m.mac, svc->host_ptr);
	grab_service_macros_r(&m.mac, svc);

	char *raw_command = nullptr, *processed_command = nullptr;
	const int macro_options = STRIP_ILLEGAL_MACRO_CHARS | ESCAPE_MACRO_CHARS;
	get_raw_command_line_r(&m.mac, svc->check_command_ptr, svc->check_command, &raw_command, macro_options);
	// From here to the hand-over each failure path releases what exists so far. At this point that
	// is only the macro set, plus the borrowed latency.
	if (!raw_command) {
		clear_volatile_macros_r(&m.mac);
		log_debug_info(DEBUGL_CHECKS, 0,
			       "Raw check command for service '%s' on host '%s' was NULL - aborting.\n",
			       svc->description, svc->host_name);
		*preferred_time += (time_t)(svc->check_interval * interval_length);
		svc->latency = old_latency;
		return ERROR;
	}
	process_macros_r(&m.mac, raw_command, &processed_command, macro_options);
	// The unexpanded command is of no use once it has been processed. Freeing it before the next
	// test spares the later exits from dealing with it.
	free(raw_command);
	if (!processed_command) {
		clear_volatile_macros_r(&m.mac);
		log_debug_info(DEBUGL_CHECKS, 0,
			       "Processed check command for service '%s' on host '%s' was NULL - aborting.\n",
			       svc->description, svc->host_name);
		*preferred_time += (time_t)(svc->check_interval * interval_length);
		svc->latency = old_latency;
		return ERROR;
	}

	struct timeval start;
	// One start time serves the result, the broker record and the statistics, so the three agree.
	sl_gettimeofday(&start);
	check_result *cr = (check_result *)calloc(1, sizeof(check_result));
	if (!cr) {
		clear_volatile_macros_r(&m.mac);
		svc->latency = old_latency;
		free(processed_command);
		return ERROR;
	}
	// Runs before the fields are filled, so that the values set below are the ones that stand.
	// This function owns the result until a worker accepts the job.
	init_check_result(cr);
	cr->check_options = check_options;
	cr->object_check_type = SERVICE_CHECK;
	cr->check_type = CHECK_TYPE_ACTIVE;
	// The finish time has no real value yet and starts out equal to the start time, just as the
	// exit fields start out as a clean OK.
	cr->start_time = cr->finish_time = start;
	cr->latency = latency;
	cr->scheduled_check = scheduled_check;
	cr->reschedule_check = reschedule_check;
	cr->exited_ok = TRUE;
	cr->return_code = STATE_OK;
	// The result gets its own copies of the names, so it does not point into the service object.
	cr->host_name = strdup(svc->host_name);
	cr->service_description = strdup(svc->description);

	// The modules now see the final command line and the result. svc->latency still holds the
	// latency of this run, which is why it is restored only after this call. Only an override is
	// acted on here; other answers let the check go on.
	neb = broker_service_check(NEBTYPE_SERVICECHECK_INITIATE, NEBFLAG_NONE, NEBATTR_NONE, svc, CHECK_TYPE_ACTIVE,
				   start, none, svc->check_command, svc->latency, 0.0, service_check_timeout, FALSE, 0,
				   processed_command, nullptr, cr);
	// The check now belongs to the module. Result and command are released, and is_executing, the
	// running count and the statistics stay untouched because no worker was given a job.
	if (neb == NEBERROR_CALLBACKOVERRIDE) {
		clear_volatile_macros_r(&m.mac);
		svc->latency = old_latency;
		free_check_result(cr);
		free(cr);
		free(processed_command);
		return OK;
	}

	svc->latency = old_latency;
	// On success the result travels with the job to handle_worker_check and must not be touched
	// here again. On ERROR it still belongs to this function and is freed below.
	int started = wproc_run_callback(processed_command, service_check_timeout, handle_worker_check, cr, &m.mac);
	int result = OK;
	if (started == ERROR) {
		sl_log(NSLOG_RUNTIME_ERROR, "Unable to run check for service '%s' on host '%s'\n", svc->description,
		       svc->host_name);
		// No worker has the job, so nothing will come back: the caller reschedules.
		free_check_result(cr);
		free(cr);
		result = ERROR;
	} else {
		// Set only once a worker has the job. check_for_orphaned_services looks at services with
		// this flag, so setting it for a check that never started would later report a false
		// orphan.
		svc->is_executing = TRUE;
		currently_running_service_checks++;
		update_check_stats(scheduled_check == TRUE ? ACTIVE_SCHEDULED_SERVICE_CHECK_STATS
							   : ACTIVE_ONDEMAND_SERVICE_CHECK_STATS,
				   start.tv_sec);
	}
	free(processed_command);
	clear_volatile_macros_r(&m.mac);
	return result;
}

// Follows the same path as run_async_service_check, but first turns away a host that is already
// being checked or was checked a moment ago.
int run_async_host_check(host *hst, int check_options, int scheduled_check, int reschedule_check, int *time_is_valid,
			 time_t *preferred_time, double latency) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "run_async_host_check(%s ...)\n", hst ? hst->name : "(NULL host!)");
	if (!hst)
		return ERROR;
	log_debug_info(DEBUGL_CHECKS, 0, "** Running async check of host '%s'...\n", hst->name);
	time_t own_preferred = 0;
	if (!preferred_time)
		preferred_time = &own_preferred;

	time_t now = sl_time();
	// Both tests apply to scheduled and on-demand checks alike, and only a forced check gets past
	// them. With last_check 1000 and a horizon of 15, a check at 1014 is refused and one at 1015
	// goes on.
	if (!(check_options & CHECK_OPTION_FORCE_EXECUTION)) {
		if (hst->is_executing == TRUE) {
			log_debug_info(
				DEBUGL_CHECKS, 1,
				"A check of this host is already being executed, so we'll pass for the moment...\n");
			return ERROR;
		}
		if (now < hst->last_check + (time_t)cached_host_check_horizon) {
			log_debug_info(DEBUGL_CHECKS, 0,
				       "Host '%s' was last checked within its cache horizon. Aborting check\n",
				       hst->name);
			return ERROR;
		}
	}
	log_debug_info(DEBUGL_CHECKS, 0, "Host '%s' passed first hurdle (caching/execution)\n", hst->name);
	if (check_host_check_viability(hst, check_options, time_is_valid, preferred_time) == ERROR) {
		log_debug_info(DEBUGL_CHECKS, 0, "Host check isn't viable at this point.\n");
		return ERROR;
	}

	struct timeval none = {0, 0};
	int neb = broker_host_check(NEBTYPE_HOSTCHECK_ASYNC_PRECHECK, NEBFLAG_NONE, NEBATTR_NONE, hst,
				    CHECK_TYPE_ACTIVE, hst->current_state, hst->state_type, none, none,
				    hst->check_command, hst->latency, 0.0, host_check_timeout, FALSE, 0, nullptr,
				    nullptr, nullptr, nullptr, nullptr, nullptr);
	// The same two answers as for services, except that a cancel moves the preferred time by
	// host_check_window, which can be the retry interval.
	if (neb == NEBERROR_CALLBACKCANCEL || neb == NEBERROR_CALLBACKOVERRIDE) {
		log_debug_info(DEBUGL_CHECKS, 0, "Check of host '%s' (id=%u) was %s by a module\n", hst->name, hst->id,
			       neb == NEBERROR_CALLBACKCANCEL ? "cancelled" : "overridden");
		if (neb == NEBERROR_CALLBACKOVERRIDE)
			return OK;
		*preferred_time += (time_t)(host_check_window(hst) * interval_length);
		return ERROR;
	}

	log_debug_info(DEBUGL_CHECKS, 0, "Checking host '%s'...\n", hst->name);
	if (scheduled_check == TRUE)
		hst->check_options = CHECK_OPTION_NONE;
	// Done only after the cache, viability and module tests, so a refused check leaves the attempt
	// alone, and before the macros and the second broker call, so that both follow the adjusted
	// host.
	adjust_host_check_attempt(hst, TRUE);

	double old_latency = hst->latency;
	// Borrowed for the macros and the broker record, as for services. Each return between here and
	// the restore after the second broker call has to put old_latency back.
	hst->latency = latency;
	check_macros m;
	grab_host_macros_r(&m.mac, hst);

	char *raw_command = nullptr, *processed_command = nullptr;
	const int macro_options = STRIP_ILLEGAL_MACRO_CHARS | ESCAPE_MACRO_CHARS;
	get_raw_command_line_r(&m.mac, hst->check_command_ptr, hst->check_command, &raw_command, macro_options);
	if (!raw_command) {
		clear_volatile_macros_r(&m.mac);
		log_debug_info(DEBUGL_CHECKS, 0, "Raw check command for host '%s' was NULL - aborting.\n", hst->name);
		hst->latency = old_latency;
		return ERROR;
	}
	process_macros_r(&m.mac, raw_command, &processed_command, macro_options);
	free(raw_command);
	if (!processed_command) {
		clear_volatile_macros_r(&m.mac);
		log_debug_info(DEBUGL_CHECKS, 0, "Processed check command for host '%s' was NULL - aborting.\n",
			       hst->name);
		hst->latency = old_latency;
		return ERROR;
	}

	struct timeval start;
	sl_gettimeofday(&start);
	check_result *cr = (check_result *)calloc(1, sizeof(check_result));
	if (!cr) {
		log_debug_info(DEBUGL_CHECKS, 0, "Failed to allocate checkresult struct\n");
		clear_volatile_macros_r(&m.mac);
		clear_host_macros_r(&m.mac);
		hst->latency = old_latency;
		free(processed_command);
		return ERROR;
	}
	// As for services, the defaults go in first and the result is owned here until a worker takes
	// it.
	init_check_result(cr);
	cr->object_check_type = HOST_CHECK;
	cr->host_name = strdup(hst->name);
	cr->service_description = nullptr;
	cr->reschedule_check = reschedule_check;
	cr->latency = latency;
	cr->start_time = cr->finish_time = start;
	cr->check_type = CHECK_TYPE_ACTIVE;
	cr->check_options = check_options;
	cr->scheduled_check = scheduled_check;
	cr->exited_ok = TRUE;

	neb = broker_host_check(NEBTYPE_HOSTCHECK_INITIATE, NEBFLAG_NONE, NEBATTR_NONE, hst, CHECK_TYPE_ACTIVE,
				hst->current_state, hst->state_type, start, none, hst->check_command, hst->latency, 0.0,
				host_check_timeout, FALSE, 0, processed_command, nullptr, nullptr, nullptr, nullptr,
				cr);
	// Restored once for both outcomes below, since the broker call was the last to need the
	// latency of this run.
	hst->latency = old_latency;
	int result = OK;
	// Unlike the service version this does not return early: an override frees the result and then
	// shares the release of macros and command at the end.
	if (neb == NEBERROR_CALLBACKOVERRIDE) {
		free_check_result(cr);
		free(cr);
	} else {
		int started =
			wproc_run_callback(processed_command, host_check_timeout, handle_worker_check, cr, &m.mac);
		if (started == ERROR) {
			sl_log(NSLOG_RUNTIME_ERROR, "Unable to send check for host '%s' to worker (ret=%d)\n",
			       hst->name, started);
			// No worker has the job, so nothing will come back: the caller reschedules.
			free_check_result(cr);
			free(cr);
			result = ERROR;
		} else {
			// The flag blocks further unforced checks of this host and puts it in view of the
			// orphan scan; the count goes with it and is lowered there if the result never
			// returns.
			hst->is_executing = TRUE;
			currently_running_host_checks++;
			update_check_stats(scheduled_check == TRUE ? ACTIVE_SCHEDULED_HOST_CHECK_STATS
								   : ACTIVE_ONDEMAND_HOST_CHECK_STATS,
					   start.tv_sec);
			// Counted in addition to the scheduled or on-demand figure, so one host check raises
			// two statistics.
			update_check_stats(PARALLEL_HOST_CHECK_STATS, start.tv_sec);
		}
	}
	clear_volatile_macros_r(&m.mac);
	free(processed_command);
	return result;
}

/* ---- the check events ---- */

int run_scheduled_service_check(service *svc, int check_options, double latency) {
	// Runs when the queued event comes due. If the check cannot start, this function must queue
	// the next one itself, because no result will come back to bring about further scheduling.
	log_debug_info(DEBUGL_FUNCTIONS, 0, "run_scheduled_service_check()\n");
	if (!svc)
		return ERROR;
	log_debug_info(
		DEBUGL_CHECKS, 0,
		"Attempting to run scheduled check of service '%s' on host '%s': check options=%d, latency=%lf\n",
		svc->description, svc->host_name, check_options, latency);
	// The loop frees the event that is running now.
	svc->next_check_event = nullptr;

	// Must start as TRUE, because the viability test can only clear it.
	int time_is_valid = TRUE;
	time_t preferred_time = 0;
	if (run_async_service_check(svc, check_options, TRUE, TRUE, &time_is_valid, &preferred_time, latency) == OK)
		return OK;

	log_debug_info(DEBUGL_CHECKS, 1, "Unable to run scheduled service check at this time\n");
	if (svc->should_be_scheduled) {
		time_t now = sl_time();
		// This is the window rule, not the retry rule that the viability test uses, so the two can
		// differ in the same state. A window of 0 is replaced by one interval unit, which keeps
		// the service from being retried in a tight loop.
		time_t window = (time_t)(service_check_window(svc) * interval_length);
		if (window <= 0)
			window = interval_length;
		// Keeps the rhythm of the last check if that is recent, else counts from now. With now
		// 1000 and a window of 300, last_check 900 gives 1200, while last_check 600 lies before
		// 700 and gives 1300.
		time_t next = svc->last_check >= now - window ? svc->last_check + window : now + window;
		// Set here as well because schedule_service_check returns without touching it when
		// unforced checks are disabled.
		svc->next_check = next;
		// Passes the options of the failed run on, so a forced check that could not start stays
		// forced.
		schedule_service_check(svc, next, check_options);
		update_service_status(svc, FALSE);
	}
	return ERROR;
}

// The host counterpart of run_scheduled_service_check, with a simpler rule for the next try.
int run_scheduled_host_check(host *hst, int check_options, double latency) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "run_scheduled_host_check()\n");
	if (!hst)
		return ERROR;
	log_debug_info(DEBUGL_CHECKS, 0,
		       "Attempting to run scheduled check of host '%s': check options=%d, latency=%lf\n", hst->name,
		       check_options, latency);
	// The running event is no longer queued. Leaving the pointer would make schedule_host_check
	// below compare against it, or remove and reuse it.
	hst->next_check_event = nullptr;

	int time_is_valid = TRUE;
	time_t preferred_time = 0;
	if (run_async_host_check(hst, check_options, TRUE, TRUE, &time_is_valid, &preferred_time, latency) != ERROR)
		return OK;

	log_debug_info(DEBUGL_CHECKS, 1, "Unable to run scheduled host check at this time\n");
	if (hst->should_be_scheduled == TRUE) {
		// Counts from now with the retry interval, whatever the state or the last check: with
		// retry_interval 2 and interval_length 60 the next try is 120 seconds away.
		hst->next_check = sl_time() + (time_t)(hst->retry_interval * interval_length);
		char buf[MAX_DATETIME_LENGTH];
		log_debug_info(DEBUGL_CHECKS, 1, "Rescheduled next host check for %s", ctime_r(&hst->next_check, buf));
	}
	update_host_status(hst, FALSE);
	if (hst->should_be_scheduled == TRUE)
		schedule_host_check(hst, hst->next_check, check_options);
	return ERROR;
}

/* ---- freshness ---- */

int is_service_result_fresh(service *svc, time_t current_time, int log_this) {
	log_debug_info(DEBUGL_CHECKS, 2, "Checking freshness of service '%s' on host '%s'...\n", svc->description,
		       svc->host_name);
	// The service's own threshold wins when it is not 0. The automatic one is interval plus
	// latency plus allowance: interval 5, interval_length 60, latency 2 and allowance 15 give 317
	// seconds. In a soft problem state the retry interval takes the place of the check interval.
	int threshold = svc->freshness_threshold;
	if (threshold == 0)
		threshold =
			(int)(service_retry_rule(svc) * interval_length + svc->latency + additional_freshness_latency);
	log_debug_info(DEBUGL_CHECKS, 2, "Freshness thresholds: service=%d, use=%d\n", svc->freshness_threshold,
		       threshold);

	// Both thresholds are passed on: the configured one, where 0 selects the engine-start rule,
	// and the one in effect, which sets the length.
	time_t expiration = freshness_expiration(svc->has_been_checked, svc->checks_enabled, svc->check_type,
						 svc->last_check, svc->freshness_threshold, threshold);
	log_debug_info(DEBUGL_CHECKS, 2, "HBC: %d, PS: %lu, ES: %lu, LC: %lu, CT: %lu, ET: %lu\n",
		       svc->has_been_checked, (unsigned long)last_program_stop, (unsigned long)event_start,
		       (unsigned long)svc->last_check, (unsigned long)current_time, (unsigned long)expiration);
	// A result is still fresh in the very second it expires: with expiration 1000 it is stale from
	// 1001 on.
	if (expiration >= current_time) {
		log_debug_info(DEBUGL_CHECKS, 1, "Check results for service '%s' on host '%s' are fresh.\n",
			       svc->description, svc->host_name);
		return TRUE;
	}

	// Only the message needs these parts. log_this silences the warning but not the debug line,
	// and has no effect on the answer.
	split_time late = split(current_time - expiration), thr = split(threshold);
	if (log_this == TRUE)
		sl_log(NSLOG_RUNTIME_WARNING,
		       "Warning: The results of service '%s' on host '%s' are stale by %dd %dh %dm %ds (threshold=%dd "
		       "%dh %dm %ds).  I'm forcing an immediate check of the service.\n",
		       svc->description, svc->host_name, late.days, late.hours, late.minutes, late.seconds, thr.days,
		       thr.hours, thr.minutes, thr.seconds);
	log_debug_info(DEBUGL_CHECKS, 1,
		       "Check results for service '%s' on host '%s' are stale by %dd %dh %dm %ds (threshold=%dd %dh "
		       "%dm %ds).  Forcing an immediate check of the service...\n",
		       svc->description, svc->host_name, late.days, late.hours, late.minutes, late.seconds, thr.days,
		       thr.hours, thr.minutes, thr.seconds);
	return FALSE;
}

// Applies the same rules as is_service_result_fresh, through the same freshness_expiration, with
// the host's retry rule for the automatic threshold.
int is_host_result_fresh(host *hst, time_t current_time, int log_this) {
	log_debug_info(DEBUGL_CHECKS, 2, "Checking freshness of host '%s'...\n", hst->name);
	int threshold = hst->freshness_threshold;
	if (threshold == 0)
		threshold = (int)(host_retry_rule(hst) * interval_length + hst->latency + additional_freshness_latency);
	log_debug_info(DEBUGL_CHECKS, 2, "Freshness thresholds: host=%d, use=%d\n", hst->freshness_threshold,
		       threshold);

	time_t expiration = freshness_expiration(hst->has_been_checked, hst->checks_enabled, hst->check_type,
						 hst->last_check, hst->freshness_threshold, threshold);
	log_debug_info(DEBUGL_CHECKS, 2, "HBC: %d, PS: %lu, ES: %lu, LC: %lu, CT: %lu, ET: %lu\n",
		       hst->has_been_checked, (unsigned long)last_program_stop, (unsigned long)event_start,
		       (unsigned long)hst->last_check, (unsigned long)current_time, (unsigned long)expiration);
	if (expiration >= current_time) {
		log_debug_info(DEBUGL_CHECKS, 1, "Check results for host '%s' are fresh.\n", hst->name);
		return TRUE;
	}

	split_time late = split(current_time - expiration), thr = split(threshold);
	if (log_this == TRUE)
		sl_log(NSLOG_RUNTIME_WARNING,
		       "Warning: The results of host '%s' are stale by %dd %dh %dm %ds (threshold=%dd %dh %dm %ds).  "
		       "I'm forcing an immediate check of the host.\n",
		       hst->name, late.days, late.hours, late.minutes, late.seconds, thr.days, thr.hours, thr.minutes,
		       thr.seconds);
	log_debug_info(DEBUGL_CHECKS, 1,
		       "Check results for host '%s' are stale by %dd %dh %dm %ds (threshold=%dd %dh %dm %ds).  Forcing "
		       "an immediate check of the host...\n",
		       hst->name, late.days, late.hours, late.minutes, late.seconds, thr.days, thr.hours, thr.minutes,
		       thr.seconds);
	return FALSE;
}

// Periodic scan over all services. It starts no check itself but queues a forced one for now, and
// the event loop then takes it through the usual path.
void check_service_result_freshness(void) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "check_service_result_freshness()\n");
	log_debug_info(DEBUGL_CHECKS, 1, "Checking the freshness of service check results...\n");
	if (check_service_freshness == FALSE) {
		log_debug_info(DEBUGL_CHECKS, 1, "Service freshness checking is disabled.\n");
		return;
	}
	time_t now = sl_time();
	for (service *svc = service_list; svc; svc = svc->next) {
		// A running check will bring a new result anyway, and is_being_freshened marks a service
		// for which this scan has already queued a check, so neither gets a second one.
		if (svc->check_freshness == FALSE || svc->is_executing == TRUE || svc->is_being_freshened == TRUE)
			continue;
		if (svc->checks_enabled == FALSE && svc->accept_passive_checks == FALSE)
			continue;
		if (check_time_against_period(now, svc->check_period_ptr) == ERROR)
			continue;
		// With no interval and no threshold of its own, the automatic threshold would shrink to
		// latency plus allowance, and the service would be forced again and again.
		if (svc->check_interval == 0 && svc->freshness_threshold == 0)
			continue;
		if (is_service_result_fresh(svc, now, TRUE) == FALSE) {
			svc->is_being_freshened = TRUE;
			// Forced, so that it is queued even when active checks are disabled and only passive
			// results are accepted, and so that it also beats an unforced event already waiting.
			schedule_service_check(svc, now, CHECK_OPTION_FORCE_EXECUTION | CHECK_OPTION_FRESHNESS_CHECK);
		}
	}
}

// The host scan uses the same marks and the same forced scheduling as the service scan.
void check_host_result_freshness(void) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "check_host_result_freshness()\n");
	log_debug_info(DEBUGL_CHECKS, 2, "Attempting to check the freshness of host check results...\n");
	if (check_host_freshness == FALSE) {
		log_debug_info(DEBUGL_CHECKS, 2, "Host freshness checking is disabled.\n");
		return;
	}
	// One time serves the whole scan, so the hosts are judged and scheduled against the same
	// moment.
	time_t now = sl_time();
	for (host *hst = host_list; hst; hst = hst->next) {
		if (hst->check_freshness == FALSE || hst->is_executing == TRUE || hst->is_being_freshened == TRUE)
			continue;
		if (hst->checks_enabled == FALSE && hst->accept_passive_checks == FALSE)
			continue;
		if (check_time_against_period(now, hst->check_period_ptr) == ERROR)
			continue;
		if (is_host_result_fresh(hst, now, TRUE) == FALSE) {
			hst->is_being_freshened = TRUE;
			schedule_host_check(hst, now, CHECK_OPTION_FORCE_EXECUTION | CHECK_OPTION_FRESHNESS_CHECK);
		}
	}
}

/* ---- orphans ---- */

void check_for_orphaned_services(void) {
	// Looks for services marked as executing whose result is long overdue, for instance because
	// the worker died, and frees them for a new check.
	log_debug_info(DEBUGL_FUNCTIONS, 0, "check_for_orphaned_services()\n");
	time_t now = sl_time();
	for (service *svc = service_list; svc; svc = svc->next) {
		if (svc->is_executing == FALSE)
			continue;
		// next_check still holds the time of the running check as long as nothing else was
		// scheduled. With next_check 1000, latency 1, timeout 60 and reaper interval 10 the limit
		// is 1671, so the service counts as orphaned from 1672 on.
		time_t expected =
			(time_t)(svc->next_check + svc->latency + service_check_timeout + check_reaper_interval + 600);
		if (expected >= now)
			continue;
		sl_log(NSLOG_RUNTIME_WARNING,
		       "Warning: The check of service '%s' on host '%s' looks like it was orphaned (results never came "
		       "back; last_check=%lu; next_check=%lu).  I'm scheduling an immediate check of the service...\n",
		       svc->description, svc->host_name, (unsigned long)svc->last_check,
		       (unsigned long)svc->next_check);
		log_debug_info(DEBUGL_CHECKS, 1,
			       "Service '%s' on host '%s' was orphaned, so we're scheduling an immediate check...\n",
			       svc->description, svc->host_name);
		char next_buf[MAX_DATETIME_LENGTH], last_buf[MAX_DATETIME_LENGTH];
		log_debug_info(DEBUGL_CHECKS, 1, "  next_check=%lu (%s); last_check=%lu (%s);\n",
			       (unsigned long)svc->next_check, when(svc->next_check, next_buf),
			       (unsigned long)svc->last_check, when(svc->last_check, last_buf));
		// Undoes the increment made when the worker took the job. The test keeps the count from
		// going below zero.
		if (currently_running_service_checks > 0)
			currently_running_service_checks--;
		svc->is_executing = FALSE;
		// Not forced, so disabled checks stay off and the time period and dependencies still apply
		// when the event runs. An event already queued for later gives way to this one, as now is
		// earlier.
		schedule_service_check(svc, now, CHECK_OPTION_ORPHAN_CHECK);
	}
}

void check_for_orphaned_hosts(void) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "check_for_orphaned_hosts()\n");
	time_t now = sl_time();
	for (host *hst = host_list; hst; hst = hst->next) {
		// A host with next_check 0 has no scheduled time to measure from; the limit would lie far
		// in the past and a check just started on demand would look orphaned at once.
		if (hst->is_executing == FALSE || hst->next_check == 0)
			continue;
		time_t expected =
			(time_t)(hst->next_check + hst->latency + host_check_timeout + check_reaper_interval + 600);
		if (expected >= now)
			continue;
		sl_log(NSLOG_RUNTIME_WARNING,
		       "Warning: The check of host '%s' looks like it was orphaned (results never came back).  I'm "
		       "scheduling an immediate check of the host...\n",
		       hst->name);
		log_debug_info(DEBUGL_CHECKS, 1, "Host '%s' was orphaned, so we're scheduling an immediate check...\n",
			       hst->name);
		if (currently_running_host_checks > 0)
			currently_running_host_checks--;
		// Cleared here as for services: otherwise the host looks busy forever and every
		// later non-forced check of it is refused.
		hst->is_executing = FALSE;
		// Comes after the flag is cleared, so that the new unforced check is not turned away by
		// run_async_host_check as already executing.
		schedule_host_check(hst, now, CHECK_OPTION_ORPHAN_CHECK);
	}
}

}  // extern "C"
