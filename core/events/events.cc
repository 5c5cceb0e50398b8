/*
 * events.cc - the timed-event queue, the main loop that runs it, clock-change compensation
 * and the start-up spreading of checks.
 *
 * The queue is libsentrel's squeue ordered by (second, microsecond); a priority n > 0 takes
 * microsecond n - 1, so it runs before the normal events of its second. What each event does
 * is the owning room's business: this file dispatches and re-queues. The loop reads the clock
 * through the clock seam; on a virtual clock its waits move the clock instead of sleeping.
 */
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <libsentrel/misc.h>
#include <libsentrel/nsock.h>

#include <sentrel/checks.h>
#include <sentrel/clock.h>
#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/objects.h>
#include <sentrel/shared.h>
#include <sentrel/workers.h>
#include <sentrel/sretention.h>
#include <sentrel/statusdata.h>

#include <sentrel/broker.h>
#include <sentrel/checks.h>
#include <sentrel/comments.h>
#include <sentrel/downtime.h>
#include <sentrel/events.h>
#include <sentrel/nebstructs.h>
#include <sentrel/notifications.h>
#include <sentrel/process.h>
#include <sentrel/workers.h>

extern "C" {
// Holds one time-ordered queue and runs its events on a single thread. init_event_queue() must
// create the queue before init_timing_loop() fills it with first checks and recurring jobs;
// event_execution_loop() then takes the head, polls for input until it is due, and passes it to
// handle_timed_event(). An event stays queued while it is handled and is afterwards removed and
// either queued again or freed. Input handlers may cancel the event being waited for, which the
// loop notices through current_event. A clock change replaces the whole queue, so zurize_squeue
// must be read afresh instead of being kept in a copy.
squeue_t *zurize_squeue = nullptr;
iobroker_set *zurize_iobs = nullptr;
// The event the loop is waiting for or running. remove_event() sets it to null when that event
// leaves the queue, which warns the loop that its own pointer may be dead.
timed_event *current_event = nullptr;
// Number of events of each type now in the main queue, kept up by add_event() and remove_event().
unsigned int event_count[EVENT_COUNT_SLOTS];
sched_info scheduling_info;
time_t program_start = 0;
time_t event_start = 0;
}

namespace {

// Upper limit of one wait, so that the loop looks at the signal flags and the clock again after
// 1.5 seconds even when the next event is far off.
constexpr int kMaxPollMsec = 1500;

// Indexed by event type code, so the order is fixed by the EVENT_ constants. Code 14 has no name
// and holds a null, which event_type_name() tests for.
const char *const kEventNames[] = {
	"SERVICE_CHECK",    "COMMAND_CHECK",        "LOG_ROTATION",   "PROGRAM_SHUTDOWN", "PROGRAM_RESTART",
	"CHECK_REAPER",     "ORPHAN_CHECK",         "RETENTION_SAVE", "STATUS_SAVE",      "SCHEDULED_DOWNTIME",
	"SFRESHNESS_CHECK", "EXPIRE_DOWNTIME",      "HOST_CHECK",     "HFRESHNESS_CHECK", nullptr,
	"EXPIRE_COMMENT",   "CHECK_PROGRAM_UPDATE",
};

// Dividing by 2 to the power 31 keeps the result below 1, so random_share() * 12 cut to an integer
// gives 0 to 11 and not 12.
double random_share() { return (double)rand() / 2147483648.0; }

// Retry interval while OK/UP in a soft state, else the check interval (interval units).
double service_check_window(const service *svc) {
	return (svc->current_state == STATE_OK && svc->state_type == SOFT_STATE) ? svc->retry_interval
										 : svc->check_interval;
}
double host_check_window(const host *hst) {
	return (hst->current_state == STATE_UP && hst->state_type == SOFT_STATE) ? hst->retry_interval
										 : hst->check_interval;
}

// Other queues and codes outside the array are left uncounted.
void count_event(squeue_t *sq, const timed_event *event, int delta) {
	if (sq != zurize_squeue || event->event_type < 0 || event->event_type >= EVENT_COUNT_SLOTS)
		return;
	// The counter is unsigned; adding a delta of -1 wraps around and so subtracts one.
	event_count[event->event_type] += delta;
}

// Queues without any broker record or counter: the common step of adding and compensating.
squeue_event *queue_event(squeue_t *sq, timed_event *event) {
	// Priority 0 must not reach the subtraction, where unsigned 0 - 1 would wrap to a huge number
	// of microseconds.
	if (event->priority)
		return squeue_add_usec(sq, event->run_time, event->priority - 1, event);
	return squeue_add(sq, event->run_time, event);
}

const char *yes_no(int v) { return v ? "Yes" : "No"; }

// Moves a skipped or held-back check to base + push, where base is never in the past: a stale
// next_check must not leave the event due again at once.
time_t pushed_check_time(time_t next_check, time_t now, unsigned long push) {
	// With now at 160 and a push of 10, a next_check of 100 gives 170 and one of 200 gives 210.
	return (next_check > now ? next_check : now) + (time_t)push;
}

// Moves the queued event and the object's own next_check together, so that the status shown and
// the queue agree.
void requeue_check(timed_event *event, time_t *next_check, time_t when) {
	// Taken out before run_time changes, since the entry was filed under the old time.
	remove_event(zurize_squeue, event);
	*next_check = when;
	event->run_time = when;
	// This keeps the chosen time because schedule_check_event() makes check events non-recurring;
	// a recurring event would get a time of its own here.
	reschedule_event(zurize_squeue, event);
}

// Turns interval units into seconds: 0.5 at an interval_length of 60 gives 30. A window below one
// second becomes one interval_length, so that the push does not shrink to nothing.
unsigned long window_seconds(double window) {
	unsigned long secs = (unsigned long)(window * interval_length);
	return secs ? secs : (unsigned long)interval_length;
}

// The handler runs before the removal because handle_timed_event() reads the exact due time from
// the queue entry. A one-time event is freed here, so pointers to it held elsewhere are dead
// afterwards.
void run_and_requeue(timed_event *event) {
	handle_timed_event(event);
	remove_event(zurize_squeue, event);
	if (event->recurring == TRUE)
		reschedule_event(zurize_squeue, event);
	else
		free(event);
}

// One due check event: gated by load control, the concurrency limit and the global switches.
void run_check_event(timed_event *event, time_t now) {
	// The event is left in the queue, still due, and the loop comes back to it on its next pass
	// once wproc_reap() has run. Forced checks wait here too.
	if (!wproc_can_spawn(&loadctl)) {
		wproc_reap(100, 3000);
		return;
	}
	if (event->event_type == EVENT_SERVICE_CHECK) {
		service *svc = (service *)event->event_data;
		// A forced check passes both the concurrency limit and the global switch.
		if (!(svc->check_options & CHECK_OPTION_FORCE_EXECUTION)) {
			// A limit of 0 means unlimited.
			if (max_parallel_service_checks != 0 &&
			    currently_running_service_checks >= max_parallel_service_checks) {
				// Gives 5 to 16 seconds. The random part keeps checks held back together from all
				// coming due again in the same second.
				int nudge = 5 + (int)(random_share() * 12);
				sl_log(NSLOG_RUNTIME_WARNING,
				       "\tMax concurrent service checks (%d) has been reached.  Nudging %s:%s by %d "
				       "seconds...\n",
				       max_parallel_service_checks, svc->host_name, svc->description, nudge);
				if (!execute_service_checks)
					log_debug_info(DEBUGL_EVENTS | DEBUGL_CHECKS, 1,
						       "We're not executing service checks right now, so we'll skip "
						       "check event for service '%s;%s'.\n",
						       svc->host_name, svc->description);
				// Returning without running the check is correct only because the event has been
				// queued again at a later time.
				requeue_check(event, &svc->next_check, pushed_check_time(svc->next_check, now, nudge));
				update_service_status(svc, FALSE);
				return;
			}
			if (!execute_service_checks) {
				log_debug_info(DEBUGL_EVENTS | DEBUGL_CHECKS, 1,
					       "We're not executing service checks right now, so we'll skip check "
					       "event for service '%s;%s'.\n",
					       svc->host_name, svc->description);
				// A skipped check moves on by a whole check window and stays queued, so checking
				// resumes by itself when the switch is turned on. A window of 5 at an
				// interval_length of 60 pushes it by 300 seconds.
				requeue_check(event, &svc->next_check,
					      pushed_check_time(svc->next_check, now,
								window_seconds(service_check_window(svc))));
				update_service_status(svc, FALSE);
				return;
			}
		}
	} else {
		host *hst = (host *)event->event_data;
		// Hosts have no concurrency test here; max_parallel_service_checks limits services alone.
		if (!(hst->check_options & CHECK_OPTION_FORCE_EXECUTION) && !execute_host_checks) {
			log_debug_info(DEBUGL_EVENTS | DEBUGL_CHECKS, 1,
				       "We're not executing host checks right now, so we'll skip host check event for "
				       "host '%s'.\n",
				       hst->name);
			requeue_check(event, &hst->next_check,
				      pushed_check_time(hst->next_check, now, window_seconds(host_check_window(hst))));
			update_host_status(hst, FALSE);
			return;
		}
	}
	run_and_requeue(event);
}

// Milliseconds until the entry's run time, clamped to the poll limits.
int msec_until(const timed_event *event) {
	struct timeval now;
	sl_gettimeofday(&now);
	// An event that is not in a queue has no exact run time, so the whole seconds of run_time are
	// used instead.
	const struct timeval *rt = squeue_event_runtime(event->sq_event);
	long ms = rt ? tv_delta_msec(&now, rt) : (long)(event->run_time - now.tv_sec) * 1000;
	// Sign and size are kept: the loop needs to see that a time is still ahead, and
	// poll_time_for() does the limiting.
	return ms;
}

// An overdue -20 becomes 0, 400 stays 400, and 9000 becomes 1500.
int poll_time_for(long ms) {
	if (ms < 0)
		return 0;
	return ms > kMaxPollMsec ? kMaxPollMsec : (int)ms;
}

// Percentage of the limit in use, such as 25 for 5 of 20; with no limit there is nothing to divide
// by and the answer is 0.
double saturation() {
	if (!max_parallel_service_checks)
		return 0.0;
	return (float)currently_running_service_checks / (float)max_parallel_service_checks * 100.0f;
}

}  // namespace

extern "C" {

const char *event_type_name(int event_type) {
	// The null test covers the gap in the table. Codes without a table entry fall through to the
	// two named cases below.
	if (event_type >= 0 && event_type < (int)(sizeof kEventNames / sizeof *kEventNames) && kEventNames[event_type])
		return kEventNames[event_type];
	if (event_type == EVENT_SLEEP)
		return "SLEEP";
	if (event_type == EVENT_USER_FUNCTION)
		return "USER_FUNCTION";
	return "UNKNOWN";
}

int init_event_queue(void) {
	// Room for one check event per host and service, so the object counts must be known by now;
	// small setups get 4096 entries.
	unsigned int size = num_objects.hosts + num_objects.services;
	if (size < 4096)
		size = 4096;
	zurize_squeue = squeue_create(size);
	return OK;
}

// Creates an event and files it in the main queue, which from then on owns it: a one-time event is
// freed after it has run. What event_data must be depends on the type. EVENT_SCHEDULED_DOWNTIME
// expects an id in malloc'ed memory and frees it, while checks pass the object itself, which is
// not freed.
timed_event *schedule_new_event(int event_type, int high_priority, time_t run_time, int recurring,
				unsigned long event_interval, time_t (*timing_func)(void),
				int compensate_for_time_change, void *event_data, void *event_args, int event_options) {
	char run_time_string[MAX_DATETIME_LENGTH] = "";
	get_datetime_string(&run_time, run_time_string, MAX_DATETIME_LENGTH, SHORT_DATE_TIME);

	// Zeroed memory leaves sq_event null, which add_event() reads as not yet queued.
	timed_event *event = (timed_event *)calloc(1, sizeof(timed_event));
	log_debug_info(DEBUGL_EVENTS, 0, "New Event Details:\n");
	log_debug_info(DEBUGL_EVENTS, 0, " Type:                       EVENT_%s\n", event_type_name(event_type));
	log_debug_info(DEBUGL_EVENTS, 0, " High Priority:              %s\n", yes_no(high_priority));
	log_debug_info(DEBUGL_EVENTS, 0, " Run Time:                   %s\n", run_time_string);
	log_debug_info(DEBUGL_EVENTS, 0, " Recurring:                  %s\n", yes_no(recurring));
	log_debug_info(DEBUGL_EVENTS, 0, " Event Interval:             %lu\n", event_interval);
	log_debug_info(DEBUGL_EVENTS, 0, " Compensate for Time Change: %s\n", yes_no(compensate_for_time_change));
	log_debug_info(DEBUGL_EVENTS, 0, " Event Options:              %d\n", event_options);
	log_debug_info(DEBUGL_EVENTS, 0, " Event ID:                   %p\n", (void *)event);
	if (!event)
		return nullptr;

	event->event_type = event_type;
	event->event_data = event_data;
	event->event_args = event_args;
	event->event_options = event_options;
	event->run_time = run_time;
	event->recurring = recurring;
	event->event_interval = event_interval;
	event->timing_func = timing_func;
	event->compensate_for_time_change = compensate_for_time_change;
	event->priority = (unsigned int)high_priority;
	add_event(zurize_squeue, event);
	return event;
}

void add_event(squeue_t *sq, timed_event *event) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "add_event()\n");
	// A set sq_event means the event is already filed. Filing it twice would leave a second entry
	// pointing to memory freed after the first run, so the old entry goes first.
	if (event->sq_event) {
		sl_log(NSLOG_RUNTIME_ERROR, "Error: Adding %s event that seems to already be scheduled\n",
		       event_type_name(event->event_type));
		remove_event(sq, event);
	}
	event->sq_event = queue_event(sq, event);
	if (!event->sq_event)
		sl_log(NSLOG_RUNTIME_ERROR, "Error: Failed to add event to squeue '%p' with prio %u: %s\n", (void *)sq,
		       event->priority, strerror(errno));

	// Additions to other queues are reported to the broker; those to the main queue are counted
	// instead.
	if (sq != zurize_squeue) {
		broker_timed_event(NEBTYPE_TIMEDEVENT_ADD, NEBFLAG_NONE, NEBATTR_NONE, event, nullptr);
		return;
	}
	count_event(sq, event, 1);
}

// Takes the event out of the queue but does not free it; that stays with the caller. The broker is
// told even when the event turns out not to be queued.
void remove_event(squeue_t *sq, timed_event *event) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "remove_event()\n");
	broker_timed_event(NEBTYPE_TIMEDEVENT_REMOVE, NEBFLAG_NONE, NEBATTR_NONE, event, nullptr);
	// Lets run_and_requeue() call this again after a handler has already removed the event.
	if (!event || !event->sq_event)
		return;
	if (!sq) {
		sl_log(NSLOG_RUNTIME_ERROR, "Error: remove_event() called for %s event with NULL sq parameter\n",
		       event_type_name(event->event_type));
		return;
	}
	squeue_remove(sq, event->sq_event);
	count_event(sq, event, -1);
	// Marks the event as unqueued, so that add_event() accepts it again without an error.
	event->sq_event = nullptr;
	// Tells event_execution_loop() that the event it was waiting for is gone.
	if (event == current_event)
		current_event = nullptr;
}

// Queues an event that has been removed before. A recurring one gets its next time here; for a
// one-time event the caller must have set run_time.
void reschedule_event(squeue_t *sq, timed_event *event) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "reschedule_event()\n");
	if (event->recurring == TRUE) {
		if (event->timing_func) {
			event->run_time = event->timing_func();
		} else {
			// The interval is added to the planned time and not to the present, so small delays do
			// not add up: planned for 100 with an interval of 60 and run at 103, it is next due at
			// 160.
			event->run_time += (time_t)event->event_interval;
			time_t now = sl_time();
			// After a long stall the missed runs shrink to one: planned for 160 while it is
			// already 500, the event becomes due at 500.
			if (event->run_time < now)
				event->run_time = now;
		}
	}
	add_event(sq, event);
}

// Carries out one event by its type and leaves removing, queueing again and freeing to the caller.
// Unknown types do nothing, and the return value is OK in every case.
int handle_timed_event(timed_event *event) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "handle_timed_event() start\n");
	broker_timed_event(NEBTYPE_TIMEDEVENT_EXECUTE, NEBFLAG_NONE, NEBATTR_NONE, event, nullptr);

	char run_time_string[MAX_DATETIME_LENGTH] = "";
	get_datetime_string(&event->run_time, run_time_string, MAX_DATETIME_LENGTH, SHORT_DATE_TIME);
	log_debug_info(DEBUGL_EVENTS, 0, "** Timed Event ** Type: EVENT_%s, Run Time: %s\n",
		       event_type_name(event->event_type), run_time_string);

	struct timeval now;
	sl_gettimeofday(&now);
	struct timeval due = {event->run_time, 0};
	// The queue entry also knows the microseconds; run_time alone has whole seconds.
	if (event->sq_event && squeue_event_runtime(event->sq_event))
		due = *squeue_event_runtime(event->sq_event);
	double latency = tv_delta_f(&due, &now);
	// An event handled before its due time reports no latency instead of a negative one.
	if (latency < 0.0)
		latency = 0.0;

	switch (event->event_type) {
	case EVENT_SERVICE_CHECK: {
		service *svc = (service *)event->event_data;
		log_debug_info(DEBUGL_EVENTS, 0,
			       "** Service Check Event ==> Host: '%s', Service: '%s', Options: %d, Latency: %f sec\n",
			       svc->host_name, svc->description, event->event_options, latency);
		run_scheduled_service_check(svc, event->event_options, latency);
		break;
	}
	case EVENT_HOST_CHECK: {
		host *hst = (host *)event->event_data;
		log_debug_info(DEBUGL_EVENTS, 0, "** Host Check Event ==> Host: '%s', Options: %d, Latency: %f sec\n",
			       hst->name, event->event_options, latency);
		run_scheduled_host_check(hst, event->event_options, latency);
		break;
	}
	case EVENT_PROGRAM_SHUTDOWN:
		log_debug_info(DEBUGL_EVENTS, 0, "** Program Shutdown Event. Latency: %.3fs\n", latency);
		// Sets a flag that the loop tests at the top of its next pass, so the present event is
		// still cleaned up normally.
		sigshutdown = TRUE;
		sl_log(NSLOG_PROCESS_INFO, "PROGRAM_SHUTDOWN event encountered, shutting down...\n");
		break;
	case EVENT_PROGRAM_RESTART:
		log_debug_info(DEBUGL_EVENTS, 0, "** Program Restart Event. Latency: %.3fs\n", latency);
		sigrestart = TRUE;
		sl_log(NSLOG_PROCESS_INFO, "PROGRAM_RESTART event encountered, restarting...\n");
		break;
	case EVENT_CHECK_REAPER:
		log_debug_info(DEBUGL_EVENTS, 0, "** Check Result Reaper. Latency: %.3fs\n", latency);
		reap_check_results();
		break;
	case EVENT_ORPHAN_CHECK:
		log_debug_info(DEBUGL_EVENTS, 0, "** Orphaned Host and Service Check Event. Latency: %.3fs\n", latency);
		// One event serves both tests, and the switches are read again at each run.
		if (check_orphaned_hosts == TRUE)
			check_for_orphaned_hosts();
		if (check_orphaned_services == TRUE)
			check_for_orphaned_services();
		break;
	case EVENT_RETENTION_SAVE:
		log_debug_info(DEBUGL_EVENTS, 0, "** Retention Data Save Event. Latency: %.3fs\n", latency);
		save_state_information(TRUE);
		break;
	case EVENT_STATUS_SAVE:
		log_debug_info(DEBUGL_EVENTS, 0, "** Status Data Save Event. Latency: %.3fs\n", latency);
		update_all_status_data();
		break;
	case EVENT_SCHEDULED_DOWNTIME:
		log_debug_info(DEBUGL_EVENTS, 0, "** Scheduled Downtime Event. Latency: %.3fs\n", latency);
		// The event holds its own copy of the id, because the downtime may have been deleted since
		// it was queued. The copy is freed and set to null, so the handler cannot use it twice.
		if (event->event_data) {
			handle_scheduled_downtime_by_id(*(unsigned long *)event->event_data);
			free(event->event_data);
			event->event_data = nullptr;
		}
		break;
	case EVENT_SFRESHNESS_CHECK:
		log_debug_info(DEBUGL_EVENTS, 0, "** Service Result Freshness Check Event. Latency: %.3fs\n", latency);
		check_service_result_freshness();
		break;
	case EVENT_HFRESHNESS_CHECK:
		log_debug_info(DEBUGL_EVENTS, 0, "** Host Result Freshness Check Event. Latency: %.3fs\n", latency);
		check_host_result_freshness();
		break;
	case EVENT_EXPIRE_DOWNTIME:
		log_debug_info(DEBUGL_EVENTS, 0, "** Expire Downtime Event. Latency: %.3fs\n", latency);
		check_for_expired_downtime();
		break;
	case EVENT_EXPIRE_COMMENT:
		log_debug_info(DEBUGL_EVENTS, 0, "** Expire Comment Event. Latency: %.3fs\n", latency);
		// Here the pointer value itself is the comment id, so it must be neither followed nor
		// freed.
		check_for_expired_comment((unsigned long)event->event_data);
		break;
	case EVENT_USER_FUNCTION:
		log_debug_info(DEBUGL_EVENTS, 0, "** User Function Event. Latency: %.3fs\n", latency);
		if (event->event_data) {
			// The function travels in event_data and its argument in event_args; both remain the
			// property of whoever scheduled the event.
			void (*userfunc)(void *) = (void (*)(void *))event->event_data;
			userfunc(event->event_args);
		}
		break;
	default: break;
	}
	log_debug_info(DEBUGL_FUNCTIONS, 0, "handle_timed_event() end\n");
	return OK;
}

// Runs until a shutdown or restart is requested, the queue is empty or polling fails. It returns
// OK in each case, so the caller has to look at sigshutdown and sigrestart to learn why it ended.
int event_execution_loop(void) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "event_execution_loop() start\n");
	time_t last_time = sl_time();
	time_t last_status_update = 0;
	timed_event *last_event = nullptr;

	while (!sigshutdown && !sigrestart) {
		// Log lines other threads wrote reach the broker modules on this thread.
		log_drain_announcements();
		time_t current_time = sl_time();
		if (sigrotate == TRUE) {
			rotate_log_file(current_time);
			update_program_status(FALSE);
		}
		// Any step backwards counts as a clock change, a step forwards only from the threshold on.
		// last_time is renewed on each pass and a wait lasts at most 1.5 seconds, so ordinary
		// waiting adds little to the difference.
		if (current_time < last_time || current_time - last_time >= time_change_threshold)
			compensate_for_system_time_change(last_time, current_time);

		// Must come after the compensation, which replaces the queue and may change which event is
		// first.
		timed_event *event = (timed_event *)squeue_peek(zurize_squeue);
		// Set before polling, so that an input handler removing this event can clear it.
		current_event = event;
		if (!event) {
			log_debug_info(DEBUGL_EVENTS, 0,
				       "There aren't any events that need to be handled! Exiting...\n");
			break;
		}

		last_time = current_time;
		// last_status_update starts at 0, so the first pass updates at once; later updates are at
		// least six seconds apart.
		if (current_time - last_status_update > 5) {
			last_status_update = current_time;
			update_program_status(FALSE);
		}

		// Logs the next event when the head of the queue changes, not after each wait. last_event
		// is compared but not followed, as it may have been freed.
		if (event != last_event) {
			char next_time_string[MAX_DATETIME_LENGTH] = "";
			get_datetime_string(&event->run_time, next_time_string, MAX_DATETIME_LENGTH, SHORT_DATE_TIME);
			log_debug_info(DEBUGL_EVENTS, 1, "** Event Check Loop\n");
			log_debug_info(DEBUGL_EVENTS, 1, "Next Event Time: %s\n", next_time_string);
			log_debug_info(DEBUGL_EVENTS, 1, "Current/Max Service Checks: %d/%d (%.3lf%% saturation)\n",
				       currently_running_service_checks, max_parallel_service_checks, saturation());
		}

		int poll_time = poll_time_for(msec_until(event));
		log_debug_info(DEBUGL_SCHEDULING, 2, "## Polling %dms; sockets=%d; events=%u; iobs=%p\n", poll_time,
			       iobroker_get_num_fds(zurize_iobs), squeue_size(zurize_squeue), (void *)zurize_iobs);
		// On a virtual clock nothing sleeps: input is taken as it is, and the wait moves the clock.
		bool virtual_clock = sl_clock_is_virtual();
		int inputs = iobroker_poll(zurize_iobs, virtual_clock ? 0 : poll_time);
		// A signal that breaks the wait counts as no input; its flag is seen at the top of the
		// next pass.
		if (inputs < 0 && errno == EINTR) {
			inputs = 0;
		} else if (inputs < 0) {
			sl_log(NSLOG_RUNTIME_ERROR, "Error: Polling for input on %p failed: %s", (void *)zurize_iobs,
			       iobroker_strerror(inputs));
			break;
		}
		// The clock moves by the wait just skipped, in microseconds: 1500 ms become 1500000. When
		// input came in, the time stays put.
		if (virtual_clock && inputs == 0 && poll_time > 0)
			sl_clock_advance((long long)poll_time * 1000);
		log_debug_info(DEBUGL_IPC, 2, "## %d descriptors had input\n", inputs);

		// A handler removed the event during the poll and may have freed it, so event must not be
		// touched; the next pass takes a new head.
		if (!current_event) {
			log_debug_info(DEBUGL_EVENTS, 0, "Event was cancelled by iobroker input\n");
			last_event = nullptr;
			continue;
		}
		// The wait ended early, through input or the 1.5 second limit. Going back to the top
		// instead of waiting on also picks up an earlier event that a handler may have added.
		if (msec_until(event) > 0) {
			last_event = event;
			continue;
		}

		// Read again, since polling has taken time and held-back checks are pushed on from this
		// moment.
		current_time = sl_time();
		if (event->event_type == EVENT_SERVICE_CHECK || event->event_type == EVENT_HOST_CHECK)
			run_check_event(event, current_time);
		else
			run_and_requeue(event);
		last_event = event;
	}
	log_debug_info(DEBUGL_FUNCTIONS, 0, "event_execution_loop() end\n");
	return OK;
}

void adjust_timestamp_for_time_change(time_t last_time, time_t current_time, unsigned long time_difference,
				      time_t *ts) {
	// Zero stands for a time that has not happened and must stay zero.
	if (*ts == 0)
		return;
	// Forwards by 3600, 1000 becomes 4600. Backwards by 3600, 5000 becomes 1400, while 1000 stops
	// at 0 instead of turning negative.
	if (current_time >= last_time)
		*ts += (time_t)time_difference;
	else if ((unsigned long)*ts < time_difference)
		*ts = 0;
	else
		*ts -= (time_t)time_difference;
}

// Shifts queued events and stored times by the size of the clock change, so that waiting times and
// ages stay as they were before it.
void compensate_for_system_time_change(time_t last_time, time_t current_time) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "compensate_for_system_time_change() start\n");
	// Signed difference: from 1000 to 400 delta is -600 and difference is 600. Events use the
	// first, time stamps the second together with the direction.
	long long delta = (long long)current_time - (long long)last_time;
	unsigned long difference = (unsigned long)(delta < 0 ? -delta : delta);
	int days = 0, hours = 0, minutes = 0, seconds = 0;
	get_time_breakdown(difference, &days, &hours, &minutes, &seconds);
	bool backwards = current_time < last_time;
	log_debug_info(DEBUGL_EVENTS, 0,
		       backwards ? "Detected a backwards time change of %dd %dh %dm %ds.\n"
				 : "Detected a forwards time change of %dd %dh %dm %ds.\n",
		       days, hours, minutes, seconds);
	sl_log(NSLOG_PROCESS_INFO | NSLOG_RUNTIME_WARNING,
	       "Warning: A system time change of %d seconds (%dd %dh %dm %ds %s in time) has been detected.  "
	       "Compensating...\n",
	       (int)delta, days, hours, minutes, seconds, backwards ? "backwards" : "forwards");

	// Re-queue every event into a fresh queue, shifting those that follow the clock.
	squeue_t *old_queue = zurize_squeue;
	// An empty queue still asks for room for one entry.
	squeue_t *new_queue = squeue_create(squeue_size(old_queue) > 0 ? squeue_size(old_queue) : 1);
	timed_event *event;
	while ((event = (timed_event *)squeue_pop(old_queue))) {
		// Events without this flag are moved to the new queue as well, but keep their absolute
		// time.
		if (event->compensate_for_time_change == TRUE) {
			// An event with a timing function asks it again, as its time follows a rule and not a
			// distance from now.
			if (event->timing_func)
				event->run_time = event->timing_func();
			else
				event->run_time += (time_t)delta;
		}
		// add_event() would not do here: sq_event still points into the old queue and would be
		// taken for a double addition, and the event counts must not change.
		event->sq_event = queue_event(new_queue, event);
	}
	// Popping has emptied the old queue, so no event goes with it.
	squeue_destroy(old_queue, 0);
	zurize_squeue = new_queue;

	auto adjust = [&](time_t *ts) { adjust_timestamp_for_time_change(last_time, current_time, difference, ts); };
	for (service *svc = service_list; svc; svc = svc->next) {
		adjust(&svc->last_notification);
		adjust(&svc->last_check);
		adjust(&svc->next_check);
		adjust(&svc->last_state_change);
		adjust(&svc->last_hard_state_change);
		// Computed from last_notification, so it has to follow the adjustment of that field.
		svc->next_notification = get_next_service_notification_time(svc, svc->last_notification);
		update_service_status(svc, FALSE);
	}
	for (host *hst = host_list; hst; hst = hst->next) {
		adjust(&hst->last_notification);
		adjust(&hst->last_check);
		adjust(&hst->next_check);
		adjust(&hst->last_state_change);
		adjust(&hst->last_hard_state_change);
		adjust(&hst->last_state_history_update);
		hst->next_notification = get_next_host_notification_time(hst, hst->last_notification);
		update_host_status(hst, FALSE);
	}
	// Moved along with the clock, so that the running time worked out from it does not jump.
	adjust(&program_start);
	adjust(&event_start);
	update_program_status(FALSE);
}

}  // extern "C"

namespace {

// Measures consecutive phases: each lap() returns the seconds since the one before, or since
// construction for the first.
struct phase_timer {
	struct timeval last;
	phase_timer() { sl_gettimeofday(&last); }
	double lap() {
		struct timeval now;
		sl_gettimeofday(&now);
		double d = tv_delta_f(&last, &now);
		// The same reading ends one phase and begins the next, so no time falls between them.
		last = now;
		return d;
	}
};

// Gives 0 for an empty configuration, where there are no hosts or no scheduled checks to divide
// by.
double safe_ratio(double num, double den) { return den != 0.0 ? num / den : 0.0; }

// Spreads first checks over one check window and returns the chosen time.
time_t spread_first_check(time_t now, double window) {
	unsigned int window_secs = (unsigned int)(window * interval_length);
	// A window of 5 at an interval_length of 60 is 300 seconds, so a share of 0.5 gives now + 150
	// and the latest choice is now + 299. A zero window gives now.
	return now + (unsigned int)(random_share() * window_secs);
}

void note_check_time(time_t t, time_t *first, time_t *last) {
	// Zero means that no time has been noted yet; without this test it would remain the smallest.
	if (*first == 0 || t < *first)
		*first = t;
	if (t > *last)
		*last = t;
}

// Makes a one-time event, freed after its run, so a later check needs a new one. It follows clock
// changes, as next_check does in compensate_for_system_time_change().
timed_event *schedule_check_event(int type, void *object, time_t when, int options) {
	return schedule_new_event(type, FALSE, when, FALSE, 0, nullptr, TRUE, object, nullptr, options);
}

}  // namespace

extern "C" {

// Plans the first check of each schedulable object and starts the recurring jobs. It runs once,
// after the queue and the object lists exist; a second call would queue a second set of events.
// Times are chosen in one pass and events queued in a later one, which lets each phase be timed
// separately.
void init_timing_loop(void) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "init_timing_loop() start\n");
	struct timeval tv;
	sl_gettimeofday(&tv);
	time_t now = tv.tv_sec;
	// Mixing in the microseconds gives two starts within the same second different spreads.
	srand((unsigned int)(((unsigned long)now << 10) ^ (unsigned long)tv.tv_usec));
	memset(&scheduling_info, 0, sizeof scheduling_info);

	double t_service_info = 0, t_host_info = 0, t_service_params = 0, t_service_times = 0, t_service_events = 0,
	       t_host_params = 0, t_host_times = 0, t_host_events = 0;
	phase_timer timer;
	struct timeval begin = timer.last;

	for (service *svc = service_list; svc; svc = svc->next) {
		scheduling_info.total_services++;
		// The flag is cleared here but not set, so an object that arrives with it already cleared
		// stays unscheduled.
		if (svc->check_interval == 0 || !svc->checks_enabled) {
			log_debug_info(DEBUGL_EVENTS, 2, "Service '%s' on host '%s' should not be scheduled.\n",
				       svc->description, svc->host_name);
			svc->should_be_scheduled = FALSE;
			continue;
		}
		scheduling_info.total_scheduled_services++;
		scheduling_info.service_check_interval_total += (unsigned long)svc->check_interval;
	}
	t_service_info = timer.lap();

	for (host *hst = host_list; hst; hst = hst->next) {
		scheduling_info.total_hosts++;
		if (hst->check_interval == 0 || !hst->checks_enabled) {
			log_debug_info(DEBUGL_EVENTS, 2, "Host '%s' should not be scheduled.\n", hst->name);
			hst->should_be_scheduled = FALSE;
			continue;
		}
		scheduling_info.total_scheduled_hosts++;
		scheduling_info.host_check_interval_total += (unsigned long)hst->check_interval;
	}
	t_host_info = timer.lap();

	sched_info &si = scheduling_info;
	si.average_services_per_host = safe_ratio(si.total_services, si.total_hosts);
	si.average_scheduled_services_per_host = safe_ratio(si.total_scheduled_services, si.total_hosts);
	// The sums were in interval units and become seconds here: two services of 5 units at an
	// interval_length of 60 give 600, and an average of 300.
	si.service_check_interval_total *= (unsigned long)interval_length;
	si.host_check_interval_total *= (unsigned long)interval_length;
	si.average_service_check_interval =
		safe_ratio((double)si.service_check_interval_total, si.total_scheduled_services);
	si.average_host_check_interval = safe_ratio((double)si.host_check_interval_total, si.total_scheduled_hosts);
	t_service_params = timer.lap();

	log_debug_info(DEBUGL_EVENTS, 2, "Scheduling service checks...");
	for (service *svc = service_list; svc; svc = svc->next) {
		if (!svc->should_be_scheduled)
			continue;
		log_debug_info(DEBUGL_EVENTS, 2, "Service '%s' on host '%s'\n", svc->description, svc->host_name);
		// Overwrites any next_check the service had; services skipped above keep theirs, which the
		// next pass relies on.
		svc->next_check = spread_first_check(now, service_check_window(svc));
		note_check_time(svc->next_check, &si.first_service_check, &si.last_service_check);
		log_debug_info(DEBUGL_EVENTS, 2, "Check Time: %lu --> %s", (unsigned long)svc->next_check,
			       ctime(&svc->next_check));
	}
	t_service_times = timer.lap();

	for (service *svc = service_list; svc; svc = svc->next) {
		update_service_status(svc, FALSE);
		// A check forced on a service whose checks are disabled is still owed: it keeps its
		// earlier next_check and gets an event although it is outside the normal schedule.
		bool forced_leftover = !svc->should_be_scheduled && !svc->checks_enabled && svc->next_check != 0 &&
				       (svc->check_options & CHECK_OPTION_FORCE_EXECUTION);
		if (svc->should_be_scheduled || forced_leftover)
			svc->next_check_event =
				schedule_check_event(EVENT_SERVICE_CHECK, svc, svc->next_check, svc->check_options);
	}
	t_service_events = timer.lap();
	// The host averages were computed together with the service ones, so this lap is close to
	// zero.
	t_host_params = timer.lap();

	log_debug_info(DEBUGL_EVENTS, 2, "Scheduling host checks...");
	for (host *hst = host_list; hst; hst = hst->next) {
		if (!hst->should_be_scheduled)
			continue;
		log_debug_info(DEBUGL_EVENTS, 2, "Host '%s'\n", hst->name);
		hst->next_check = spread_first_check(now, host_check_window(hst));
		note_check_time(hst->next_check, &si.first_host_check, &si.last_host_check);
		log_debug_info(DEBUGL_EVENTS, 2, "Check Time: %lu --> %s", (unsigned long)hst->next_check,
			       ctime(&hst->next_check));
	}
	t_host_times = timer.lap();

	for (host *hst = host_list; hst; hst = hst->next) {
		update_host_status(hst, FALSE);
		// The same rule as for services: a forced check survives disabled checks.
		bool forced_leftover = !hst->should_be_scheduled && !hst->checks_enabled && hst->next_check != 0 &&
				       (hst->check_options & CHECK_OPTION_FORCE_EXECUTION);
		if (hst->should_be_scheduled || forced_leftover)
			hst->next_check_event =
				schedule_check_event(EVENT_HOST_CHECK, hst, hst->next_check, hst->check_options);
	}
	t_host_events = timer.lap();

	// Starts a recurring job whose first run is one interval from now. Its priority of 1 puts it
	// ahead of checks due in the same second.
	auto recurring = [now](int type, unsigned long interval) {
		schedule_new_event(type, TRUE, now + (time_t)interval, TRUE, interval, nullptr, TRUE, nullptr, nullptr,
				   0);
	};
	recurring(EVENT_CHECK_REAPER, (unsigned long)check_reaper_interval);
	// One event covers hosts and services, so either switch is enough to start it.
	if (check_orphaned_services == TRUE || check_orphaned_hosts == TRUE)
		recurring(EVENT_ORPHAN_CHECK, 60);
	if (check_service_freshness == TRUE)
		recurring(EVENT_SFRESHNESS_CHECK, (unsigned long)service_freshness_check_interval);
	if (check_host_freshness == TRUE)
		recurring(EVENT_HFRESHNESS_CHECK, (unsigned long)host_freshness_check_interval);
	recurring(EVENT_STATUS_SAVE, (unsigned long)status_update_interval);
	// This interval is in minutes, so 60 means every 3600 seconds; 0 turns periodic saving off.
	if (retain_state_information == TRUE && retention_update_interval > 0)
		recurring(EVENT_RETENTION_SAVE, (unsigned long)retention_update_interval * 60);

	if (test_scheduling == TRUE) {
		struct timeval end;
		sl_gettimeofday(&end);
		printf("EVENT SCHEDULING TIMES\n");
		printf("-------------------------------------\n");
		printf("Get service info:        %.6lf sec\n", t_service_info);
		printf("Get host info info:      %.6lf sec\n", t_host_info);
		printf("Get service params:      %.6lf sec\n", t_service_params);
		printf("Schedule service times:  %.6lf sec\n", t_service_times);
		printf("Schedule service events: %.6lf sec\n", t_service_events);
		printf("Get host params:         %.6lf sec\n", t_host_params);
		printf("Schedule host times:     %.6lf sec\n", t_host_times);
		printf("Schedule host events:    %.6lf sec\n", t_host_events);
		printf("                         ============\n");
		// Counts from before the first pass until after the recurring jobs were queued, so it can
		// exceed the sum of the phases.
		printf("TOTAL:                   %.6lf sec\n", (double)tv_delta_f(&begin, &end));
		printf("\n\n");
	}
	log_debug_info(DEBUGL_FUNCTIONS, 0, "init_timing_loop() end\n");
}

// Writes one NUL-terminated answer to the socket, in the form SERVICE_CHECK=3;COMMAND_CHECK=0; and
// so on, with the queue size at the end.
int dump_event_stats(int sd) {
	std::string answer;
	char item[64];
	auto add = [&](int code) {
		snprintf(item, sizeof item, "%s=%u;", event_type_name(code), event_count[code]);
		answer += item;
	};
	// Code 14 has no name and appears as UNKNOWN.
	for (int code = 0; code <= EVENT_CHECK_PROGRAM_UPDATE; code++)
		add(code);
	add(EVENT_SLEEP);
	add(EVENT_USER_FUNCTION);
	nsock_printf_nul(sd, "%sSQUEUE_ENTRIES=%u", answer.c_str(), squeue_size(zurize_squeue));
	return OK;
}

// Prints what init_timing_loop() gathered, so that must have run before. The suggestions at the
// end rest on an estimate of how many checks run at once.
void display_scheduling_info(void) {
	const sched_info &si = scheduling_info;
	// Without scheduled checks the time would be a meaningless zero, so N/A is printed. ctime()
	// brings its own line end; the other branch has to add one.
	auto print_time = [](const char *label, time_t t, int scheduled) {
		if (scheduled)
			printf("%s%s", label, ctime(&t));
		else
			printf("%sN/A\n", label);
	};

	printf("Projected scheduling information for host and service checks\n");
	printf("-------------------------------------------------------------\n\n");
	printf("HOST SCHEDULING INFORMATION\n");
	printf("---------------------------\n");
	printf("Total hosts:                     %d\n", si.total_hosts);
	printf("Total scheduled hosts:           %d\n", si.total_scheduled_hosts);
	printf("Host inter-check delay:          %.2f sec\n", si.host_inter_check_delay);
	printf("Average host check interval:     %.2f sec\n", si.average_host_check_interval);
	printf("Max host check spread:           %d min\n", si.max_host_check_spread);
	print_time("First scheduled check:           ", si.first_host_check, si.total_scheduled_hosts);
	print_time("Last scheduled check:            ", si.last_host_check, si.total_scheduled_hosts);
	printf("\n\n");

	printf("SERVICE SCHEDULING INFORMATION\n");
	printf("-------------------------------\n");
	printf("Total services:                     %d\n", si.total_services);
	printf("Total scheduled services:           %d\n", si.total_scheduled_services);
	printf("Service inter-check delay:          %.2f sec\n", si.service_inter_check_delay);
	printf("Average service check interval:     %.2f sec\n", si.average_service_check_interval);
	printf("Service interleave factor:          %d\n", si.service_interleave_factor);
	printf("Max service check spread:           %d min\n", si.max_service_check_spread);
	print_time("First scheduled check:              ", si.first_service_check, si.total_scheduled_services);
	print_time("Last scheduled check:               ", si.last_service_check, si.total_scheduled_services);
	printf("\n\n");

	printf("CHECK PROCESSING INFORMATION\n");
	printf("----------------------------\n");
	printf("Average check execution time:    %.2fs%s", si.average_service_execution_time,
	       si.average_service_execution_time == 2.0 ? " (pessimistic guesstimate)\n" : "\n");
	// Checks started per second: 300 services and 60 hosts, each checked every 300 seconds, give 1
	// + 0.2 = 1.2.
	double rate = safe_ratio(si.total_scheduled_services, si.average_service_check_interval) +
		      safe_ratio(si.total_scheduled_hosts, si.average_host_check_interval);
	// Rate times running time is the number of checks under way, with 40 percent added. At 1.2 per
	// second and 2.0 seconds each that is 3.36, rounded up to 4.
	double estimate = ceil(rate * 1.4 * si.average_service_execution_time);
	int cpus = online_cpus();
	printf("Estimated concurrent checks:     %.0f (%.2f per cpu core)\n", estimate, estimate / cpus);
	if (max_parallel_service_checks == 0)
		printf("Max concurrent service checks:   Unlimited\n");
	else
		printf("Max concurrent service checks:   %d\n", max_parallel_service_checks);
	printf("\n\n");

	printf("PERFORMANCE SUGGESTIONS\n");
	printf("-----------------------\n");
	// Rounds up to a power of two, at least 2: 100 gives 128, and 128 stays 128.
	auto next_power_of_two = [](double at_least) {
		unsigned long v = 2;
		while ((double)v < at_least)
			v <<= 1;
		return v;
	};
	int suggestions = 0;
	// A limit of 0 is unlimited and needs no raising.
	if (max_parallel_service_checks != 0 && max_parallel_service_checks < estimate) {
		printf("* Value for 'max_concurrent_checks' option should be >= %d\n", (int)estimate);
		suggestions++;
	}
	// Speaks up once the estimate passes 40 percent of the limit, and proposes room for two files
	// per check: with 1024 allowed and 600 estimated, 1200 is rounded up to 2048.
	if (loadctl.nofile_limit > 0 && estimate > loadctl.nofile_limit * 0.4) {
		printf("* Increase the \"open files\" ulimit for user '%s'\n", sentrel_user ? sentrel_user : "");
		printf(" - You can do this by adding\n      %s hard nofiles %lu\n   to /etc/security/limits.conf\n",
		       sentrel_user ? sentrel_user : "", next_power_of_two(estimate * 2));
		suggestions++;
	}
	// Processes are counted once per check and may fill 75 percent: with 1000 allowed, an estimate
	// of 800 is over 750 and leads to 1024.
	if (loadctl.nproc_limit > 0 && estimate > loadctl.nproc_limit * 0.75) {
		printf("* Increase the \"max user processes\" ulimit for user '%s'\n",
		       sentrel_user ? sentrel_user : "");
		printf(" - You can do this by adding\n      %s hard nproc %lu\n   to /etc/security/limits.conf\n",
		       sentrel_user ? sentrel_user : "", next_power_of_two(estimate));
		suggestions++;
	}
	// The hint appears above 75 checks per core, although the target it names is 50.
	if (estimate > 75.0 * cpus) {
		printf("* Aim for a max of 50 concurrent checks / cpu core (current: %.2f)\n", estimate / cpus);
		suggestions++;
	}
	if (suggestions == 0) {
		printf("I have no suggestions - things look okay.\n");
	} else {
		printf("\nNOTE: These are just guidelines and *not* hard numbers.\n\n");
		printf("Ultimately, only testing will tell if your settings and hardware are\n");
		printf("suitable for the types and number of checks you're planning to run.\n");
	}
	printf("\n");
}

}  // extern "C"
