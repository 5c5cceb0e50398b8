/*
 * viability.cc - may this object notify now, may this contact be told, which escalations
 * apply and when the next notification may go out. Every refusal writes its reason to the
 * debug log; the first failing test wins.
 */
#include <sentrel/notifications.h>

#include <time.h>

#include <sentrel/checks.h>
#include <sentrel/clock.h>
#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/objectlist.h>
#include <sentrel/objects.h>
#include <sentrel/timeperiods.h>

namespace {

// Decides whether a notification may go out, in stages that share the fields of the host or
// service. The object checks come first, the contact checks narrow the result for one person, and
// the escalation checks compare the running notification number with an escalation's range. The
// next-time functions use those escalation checks to pick an interval, and they set
// no_more_notifications, which a later object check reads. The viability checks answer OK or
// ERROR, the escalation checks TRUE or FALSE. Within a check the order of tests matters, because
// special notification types and recoveries leave early and skip what follows.
constexpr time_t kOneYear = 31536000;

// Returns ERROR so that a test can log and leave in one statement. The text is passed as an
// argument to "%s", so a percent sign in it is not read as a format.
int refuse(const char *why) {
	log_debug_info(DEBUGL_NOTIFICATIONS, 1, "%s", why);
	return ERROR;
}

bool is_flapping_type(int type) {
	return type == NOTIFICATION_FLAPPINGSTART || type == NOTIFICATION_FLAPPINGSTOP ||
	       type == NOTIFICATION_FLAPPINGDISABLED;
}
bool is_downtime_type(int type) {
	return type == NOTIFICATION_DOWNTIMESTART || type == NOTIFICATION_DOWNTIMEEND ||
	       type == NOTIFICATION_DOWNTIMECANCELLED;
}

// Outside the period: a normal notification waits for its next valid time (a year on when
// the period has none).
void move_to_next_period_time(time_t now, time_t *next, timeperiod *tp, int type) {
	// Other types are one-off events, so they leave the schedule of the problem notifications
	// untouched.
	if (type != NOTIFICATION_NORMAL)
		return;
	time_t when = now;
	get_next_valid_time(now, &when, tp);
	// An unchanged time has two meanings: now is itself valid, or no valid time was found. The
	// second period check separates them, and in the latter case the next attempt moves 31536000
	// seconds ahead, which is 365 days of 86400 seconds.
	if (when == now && check_time_against_period(now, tp) == ERROR)
		when = now + kOneYear;
	*next = when;
	log_debug_info(DEBUGL_NOTIFICATIONS, 1, "Next possible notification time: %s\n", ctime(&when));
}

// One parent in OK state is enough. Entries without a resolved service are passed over, so a list
// holding nothing else counts as having no good parent.
bool has_good_parent(service *svc) {
	for (servicesmember *m = svc->parents; m; m = m->next)
		if (m->service_ptr && m->service_ptr->current_state == STATE_OK)
			return true;
	return false;
}

}  // namespace

extern "C" {

const char *notification_reason_name(unsigned int reason_type) {
	// Indexed directly by the reason number, so the order here must match the numbering of the
	// notification types.
	static const char *const names[] = {"NORMAL",       "ACKNOWLEDGEMENT",   "FLAPPINGSTART",
					    "FLAPPINGSTOP", "FLAPPINGDISABLED",  "DOWNTIMESTART",
					    "DOWNTIMEEND",  "DOWNTIMECANCELLED", "CUSTOM"};
	// The bound is the element count, nine: 8 gives "CUSTOM", while 9 is logged and gives null. A
	// negative number passed in becomes a large unsigned one and ends there too, so callers must
	// be ready for null.
	if (reason_type < sizeof names / sizeof names[0])
		return names[reason_type];
	sl_log(NSLOG_RUNTIME_ERROR, "Unhandled notification reason: %d", (int)reason_type);
	return nullptr;
}

int check_service_notification_viability(service *svc, int type, int options) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "check_service_notification_viability()\n");
	if (!svc)
		return ERROR;
	// May be null; the host tests further down are guarded for that.
	host *hst = svc->host_ptr;
	// Comes before the remaining tests, so a forced notification passes even with notifications
	// disabled, outside the period or during downtime.
	if (options & NOTIFICATION_OPTION_FORCED) {
		log_debug_info(DEBUGL_NOTIFICATIONS, 1,
			       "This is a forced service notification, so we'll send it out.\n");
		return OK;
	}
	time_t now = sl_time();
	if (!enable_notifications)
		return refuse("Notifications are disabled, so service notifications will not be sent out.\n");
	// A service without parents skips this test; the helper alone would answer false for an empty
	// list and block it.
	if (svc->parents && !has_good_parent(svc))
		return refuse("This service has no good parents, so notification will be blocked.\n");
	// The service's own period wins, and the host's stands in when the service has none.
	timeperiod *tp = svc->notification_period_ptr ? svc->notification_period_ptr
						      : (hst ? hst->notification_period_ptr : nullptr);
	if (check_time_against_period(now, tp) == ERROR) {
		log_debug_info(DEBUGL_NOTIFICATIONS, 1,
			       "This service shouldn't have notifications sent out at this time.\n");
		move_to_next_period_time(now, &svc->next_notification, svc->notification_period_ptr, type);
		return ERROR;
	}
	if (!svc->notifications_enabled)
		return refuse("Notifications are temporarily disabled for this service, so we won't send one out.\n");
	// A service without a host counts as having no host downtime.
	int host_downtime = hst ? hst->scheduled_downtime_depth : 0;
	if (type == NOTIFICATION_CUSTOM) {
		if (svc->scheduled_downtime_depth > 0 || host_downtime > 0)
			return refuse("We shouldn't send custom notification during scheduled downtime.\n");
		return OK;
	}
	// Leaves before the soft state, dependency and interval tests, so an acknowledgement needs
	// just a current problem.
	if (type == NOTIFICATION_ACKNOWLEDGEMENT) {
		if (svc->current_state == STATE_OK)
			return refuse("The service is currently OK, so we won't send an acknowledgement.\n");
		return OK;
	}
	// Flapping messages must be handled here, because the is_flapping test further down would
	// refuse a flapping start.
	if (is_flapping_type(type)) {
		if (!(svc->notification_options & OPT_FLAPPING))
			return refuse("We shouldn't notify about FLAPPING events for this service.\n");
		if (svc->scheduled_downtime_depth > 0 || host_downtime > 0)
			return refuse("We shouldn't notify about FLAPPING events during scheduled downtime.\n");
		return OK;
	}
	// The service's own downtime depth must be 0 for the message to pass, so a start has to be
	// checked before the depth is raised and an end after it has dropped back. The host's downtime
	// is not considered for this type.
	if (is_downtime_type(type)) {
		if (!(svc->notification_options & OPT_DOWNTIME))
			return refuse("We shouldn't notify about DOWNTIME events for this service.\n");
		if (svc->scheduled_downtime_depth > 0)
			return refuse("We shouldn't notify about DOWNTIME events during scheduled downtime.\n");
		return OK;
	}
	// From here on the tests are for state notifications, meaning problems and recoveries; the
	// special types have returned above.
	if (svc->state_type == SOFT_STATE)
		return refuse("This service is in a soft state, so we won't send a notification out.\n");
	if (svc->problem_has_been_acknowledged)
		return refuse(
			"This service problem has already been acknowledged, so we won't send a notification out.\n");
	if (check_service_dependencies(svc, NOTIFICATION_DEPENDENCY) == DEPENDENCIES_FAILED)
		return refuse("Service notification dependencies for this service have failed, so we won't sent a "
			      "notification out.\n");
	if (hst && check_host_dependencies(hst, NOTIFICATION_DEPENDENCY) == DEPENDENCIES_FAILED)
		return refuse("Host notification dependencies for this service have failed, so we won't sent a "
			      "notification out.\n");
	// Option bits are numbered by state: a current_state of 2 tests 1 << 2 = 4, so options of 3
	// refuse it and options of 6 let it through.
	if (!(svc->notification_options & (1u << svc->current_state))) {
		log_debug_info(DEBUGL_NOTIFICATIONS, 1, "We shouldn't notify about %s states for this service.\n",
			       service_state_name(svc->current_state));
		return ERROR;
	}
	// A recovery already told for this problem (held back by flapping and sent when it
	// stopped) is not told again by the same result.
	if (svc->current_state == STATE_OK && (!svc->notified_on || (svc->notified_on & OPT_RECOVERY)))
		return refuse("We shouldn't notify about this recovery.\n");
	// The first delay applies while nothing has been sent for the problem. With a delay of 5 and
	// an interval_length of 60, a problem that began at 1000 is held back until 1000 + 300 = 1300.
	if (svc->current_notification_number == 0) {
		// A service with no recorded OK time counts its delay from program start; counting from 0
		// would make the delay appear long over.
		time_t problem_start = svc->last_time_ok < 1 ? program_start : svc->last_time_ok;
		if (svc->current_state != STATE_OK &&
		    (double)now < (double)problem_start + svc->first_notification_delay * interval_length)
			return refuse("Not enough time has elapsed since the service changed to a non-OK state, so we "
				      "should not notify about this problem yet\n");
	}
	// Placed before the early return for OK, so recoveries are held back during flapping as well.
	if (svc->is_flapping)
		return refuse("This service is currently flapping, so we won't send notifications.\n");
	// A recovery needs none of the re-notification tests below. It therefore goes out during
	// downtime, before next_notification is reached, or while the host is down.
	if (svc->current_state == STATE_OK)
		return OK;
	// Set by get_next_service_notification_time when the interval in force is 0, which means one
	// notification per problem.
	if (svc->no_more_notifications)
		return refuse("We shouldn't re-notify contacts about this service problem.\n");
	// With its host not up, the service's problem is left to the host's own notifications.
	if (hst && hst->current_state != STATE_UP)
		return refuse(
			"The host is either down or unreachable, so we won't notify contacts about this service.\n");
	// A volatile service ignores the waiting time, so each hard problem result can notify again.
	if (!svc->is_volatile && now < svc->next_notification) {
		log_debug_info(DEBUGL_NOTIFICATIONS, 1,
			       "We haven't waited long enough to re-notify contacts about this service.\n");
		log_debug_info(DEBUGL_NOTIFICATIONS, 1, "Next valid notification time: %s",
			       ctime(&svc->next_notification));
		return ERROR;
	}
	if (svc->scheduled_downtime_depth > 0)
		return refuse("This service is currently in a scheduled downtime, so we won't send notifications.\n");
	if (host_downtime > 0)
		return refuse("The host this service is associated with is currently in a scheduled downtime, so we "
			      "won't send notifications.\n");
	return OK;
}

// Follows the service check in its general order, but has no parents, volatile flag or second
// object to consult. Forced notifications again pass before the other tests, and custom,
// acknowledgement, flapping and downtime messages return before the state tests.
int check_host_notification_viability(host *hst, int type, int options) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "check_host_notification_viability()\n");
	if (!hst)
		return ERROR;
	if (options & NOTIFICATION_OPTION_FORCED) {
		log_debug_info(DEBUGL_NOTIFICATIONS, 1, "This is a forced host notification, so we'll send it out.\n");
		return OK;
	}
	time_t now = sl_time();
	if (!enable_notifications)
		return refuse("Notifications are disabled, so host notifications will not be sent out.\n");
	if (check_time_against_period(now, hst->notification_period_ptr) == ERROR) {
		log_debug_info(DEBUGL_NOTIFICATIONS, 1,
			       "This host shouldn't have notifications sent out at this time.\n");
		// Moves the host's next attempt into its period for a normal notification; the present one
		// is refused either way.
		move_to_next_period_time(now, &hst->next_notification, hst->notification_period_ptr, type);
		return ERROR;
	}
	if (!hst->notifications_enabled)
		return refuse("Notifications are temporarily disabled for this host, so we won't send one out.\n");
	if (type == NOTIFICATION_CUSTOM) {
		if (hst->scheduled_downtime_depth > 0)
			return refuse("We shouldn't send custom notification during scheduled downtime.\n");
		return OK;
	}
	// As for services, an acknowledgement needs a current problem and does not wait for a hard
	// state.
	if (type == NOTIFICATION_ACKNOWLEDGEMENT) {
		if (hst->current_state == STATE_UP)
			return refuse("The host is currently UP, so we won't send an acknowledgement.\n");
		return OK;
	}
	if (is_flapping_type(type)) {
		if (!(hst->notification_options & OPT_FLAPPING))
			return refuse("We shouldn't notify about FLAPPING events for this host.\n");
		if (hst->scheduled_downtime_depth > 0)
			return refuse("We shouldn't notify about FLAPPING events during scheduled downtime.\n");
		return OK;
	}
	if (is_downtime_type(type)) {
		if (!(hst->notification_options & OPT_DOWNTIME))
			return refuse("We shouldn't notify about DOWNTIME events for this host.\n");
		// The depth must be 0 here too, so the caller has to check a start before raising it and
		// an end after lowering it.
		if (hst->scheduled_downtime_depth > 0)
			return refuse("We shouldn't notify about DOWNTIME events during scheduled downtime!\n");
		return OK;
	}
	if (hst->state_type == SOFT_STATE)
		return refuse("This host is in a soft state, so we won't send a notification out.\n");
	if (hst->problem_has_been_acknowledged)
		return refuse(
			"This host problem has already been acknowledged, so we won't send a notification out!\n");
	if (check_host_dependencies(hst, NOTIFICATION_DEPENDENCY) == DEPENDENCIES_FAILED)
		return refuse(
			"Notification dependencies for this host have failed, so we won't sent a notification out!\n");
	// A recovery has to be wanted by the options and must follow a problem that was notified, with
	// no recovery recorded yet. Problem states use the numbered bit instead: state 1 tests 1 << 1
	// = 2.
	if (hst->current_state == STATE_UP) {
		if (!(hst->notification_options & OPT_RECOVERY))
			return refuse("We shouldn't notify about RECOVERY states for this host.\n");
		if (!hst->notified_on || (hst->notified_on & OPT_RECOVERY))
			return refuse("We shouldn't notify about this recovery.\n");
	} else if (!(hst->notification_options & (1u << hst->current_state))) {
		log_debug_info(DEBUGL_NOTIFICATIONS, 1, "We shouldn't notify about %s status for this host.\n",
			       host_state_name(hst->current_state));
		return ERROR;
	}
	// The same first delay as for services, measured from the last time the host was up, or from
	// program start when none is recorded.
	if (hst->current_notification_number == 0) {
		time_t problem_start = hst->last_time_up < 1 ? program_start : hst->last_time_up;
		if (hst->current_state != STATE_UP &&
		    (double)now < (double)problem_start + hst->first_notification_delay * interval_length)
			return refuse("Not enough time has elapsed since the host changed to a non-UP state (or since "
				      "program start), so we shouldn't notify about this problem yet.\n");
	}
	if (hst->is_flapping)
		return refuse("This host is currently flapping, so we won't send notifications.\n");
	// Downtime, the single-notification flag and the waiting time restrain problems; a recovery
	// leaves before them.
	if (hst->current_state == STATE_UP)
		return OK;
	if (hst->scheduled_downtime_depth > 0)
		return refuse("This host is currently in a scheduled downtime, so we won't send notifications.\n");
	if (hst->no_more_notifications)
		return refuse("We shouldn't re-notify contacts about this host problem.\n");
	// Equality passes, so a notification due exactly now goes out.
	if (now < hst->next_notification) {
		log_debug_info(DEBUGL_NOTIFICATIONS, 1,
			       "Its not yet time to re-notify the contacts about this host problem...\n");
		log_debug_info(DEBUGL_NOTIFICATIONS, 1, "Next acceptable notification time: %s",
			       ctime(&hst->next_notification));
		return ERROR;
	}
	return OK;
}

// Run for one contact and judged by that contact's own options and period. Forced passes first,
// then come the contact's value threshold, switch and period, which hold for custom messages too.
// An acknowledgement has no branch of its own and is filtered by the service's current state like
// a normal notification.
int check_contact_service_notification_viability(contact *cntct, service *svc, int type, int options) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "check_contact_service_notification_viability()\n");
	if (!cntct || !svc)
		return ERROR;
	log_debug_info(DEBUGL_NOTIFICATIONS, 2, "** Checking service notification viability for contact '%s'...\n",
		       cntct->name);
	if (options & NOTIFICATION_OPTION_FORCED) {
		log_debug_info(DEBUGL_NOTIFICATIONS, 2,
			       "This is a forced service notification, so we'll send it out to this contact.\n");
		return OK;
	}
	// Equal values pass: a service worth 50 reaches a contact with a minimum of 50, but not one
	// with 51.
	if (svc->hourly_value < cntct->minimum_value)
		return refuse("Contact's minimum_value is higher than service's hourly value. Notification will be "
			      "blocked\n");
	if (!cntct->service_notifications_enabled)
		return refuse("Service notifications are disabled for this contact.\n");
	if (check_time_against_period(sl_time(), cntct->service_notification_period_ptr) == ERROR)
		return refuse("This contact shouldn't be notified at this time.\n");
	if (type == NOTIFICATION_CUSTOM)
		return OK;
	// Downtime is not tested at contact level; the object check has already dealt with it.
	if (is_flapping_type(type)) {
		if (!(cntct->service_notification_options & OPT_FLAPPING))
			return refuse("We shouldn't notify this contact about FLAPPING service events.\n");
		return OK;
	}
	if (is_downtime_type(type)) {
		if (!(cntct->service_notification_options & OPT_DOWNTIME))
			return refuse("We shouldn't notify this contact about DOWNTIME service events.\n");
		return OK;
	}
	if (!(cntct->service_notification_options & (1u << svc->current_state))) {
		log_debug_info(DEBUGL_NOTIFICATIONS, 2, "We shouldn't notify this contact about %s service states.\n",
			       service_state_name(svc->current_state));
		return ERROR;
	}
	// Problem states are settled by the bit test above, so what follows concerns recoveries.
	if (svc->current_state != STATE_OK) {
		log_debug_info(DEBUGL_NOTIFICATIONS, 2, "** Service notification viability for contact '%s' PASSED.\n",
			       cntct->name);
		return OK;
	}
	if (!(cntct->service_notification_options & OPT_RECOVERY))
		return refuse("We shouldn't notify this contact about RECOVERY service states.\n");
	// The contact hears of a recovery if it accepts at least one kind recorded in notified_on.
	// With 4 recorded, options of 3 share no bit and are refused, while options of 5 share the 4
	// and pass.
	if (!(cntct->service_notification_options & svc->notified_on))
		return refuse("We shouldn't notify about this recovery.\n");
	log_debug_info(DEBUGL_NOTIFICATIONS, 2, "** Service notification viability for contact '%s' PASSED.\n",
		       cntct->name);
	return OK;
}

// Works like the service version, with two differences: the value threshold can be met with the
// help of the host's services, and a recovery is not matched against the contact's options for the
// earlier problem.
int check_contact_host_notification_viability(contact *cntct, host *hst, int type, int options) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "check_contact_host_notification_viability()\n");
	if (!cntct || !hst)
		return ERROR;
	log_debug_info(DEBUGL_NOTIFICATIONS, 2, "** Checking host notification viability for contact '%s'...\n",
		       cntct->name);
	if (options & NOTIFICATION_OPTION_FORCED) {
		log_debug_info(DEBUGL_NOTIFICATIONS, 2,
			       "This is a forced host notification, so we'll send it out for this contact.\n");
		return OK;
	}
	if (!cntct->host_notifications_enabled)
		return refuse("Host notifications are disabled for this contact.\n");
	// The services are added up only if the host alone falls short. A host worth 10 whose services
	// add 25 reaches 35 and passes a minimum of 30, but not one of 40.
	if (hst->hourly_value < cntct->minimum_value &&
	    hst->hourly_value + host_services_value(hst) < cntct->minimum_value)
		return refuse("Contact's minimum_value is greater than that of the host and all its services. "
			      "Notification will be blocked\n");
	if (check_time_against_period(sl_time(), cntct->host_notification_period_ptr) == ERROR)
		return refuse("This contact shouldn't be notified at this time.\n");
	if (type == NOTIFICATION_CUSTOM)
		return OK;
	if (is_flapping_type(type)) {
		if (!(cntct->host_notification_options & OPT_FLAPPING))
			return refuse("We shouldn't notify this contact about FLAPPING host events.\n");
		return OK;
	}
	if (is_downtime_type(type)) {
		if (!(cntct->host_notification_options & OPT_DOWNTIME))
			return refuse("We shouldn't notify this contact about DOWNTIME host events.\n");
		return OK;
	}
	if (!(cntct->host_notification_options & (1u << hst->current_state))) {
		log_debug_info(DEBUGL_NOTIFICATIONS, 2, "We shouldn't notify this contact about %s states.\n",
			       host_state_name(hst->current_state));
		return ERROR;
	}
	// Up with an empty notified_on means no problem was told, so there is no recovery to announce.
	if (hst->current_state != STATE_UP || hst->notified_on) {
		log_debug_info(DEBUGL_NOTIFICATIONS, 2, "** Host notification viability for contact '%s' PASSED.\n",
			       cntct->name);
		return OK;
	}
	return refuse("We shouldn't notify about this recovery.\n");
}

// The escalation must belong to this very service, compared by pointer. After that the number
// range, the state bit and the period all have to match.
int is_valid_escalation_for_service_notification(service *svc, serviceescalation *se, int options) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "is_valid_escalation_for_service_notification()\n");
	if (!svc || !se || se->service_ptr != svc)
		return FALSE;
	// A broadcast takes in all escalations of the service, so range, state and period are skipped;
	// ownership is still required.
	if (options & NOTIFICATION_OPTION_BROADCAST)
		return TRUE;
	int number = svc->current_notification_number;
	// The recovery is counted as the problem notification before it, so it reaches the same
	// people: with a number of 4 it is matched as 3, and a range of 1 to 3 still applies.
	if (svc->current_state == STATE_OK)
		number--;
	if (number < se->first_notification)
		return FALSE;
	// A last_notification of 0 leaves the range open at the top. Otherwise both ends are included,
	// so a range of 3 to 5 takes 3, 4 and 5.
	if (se->last_notification != 0 && se->last_notification < number)
		return FALSE;
	if (!(se->escalation_options & (1 << svc->current_state)))
		return FALSE;
	// An escalation without a period is valid at any time.
	if (se->escalation_period_ptr && check_time_against_period(sl_time(), se->escalation_period_ptr) == ERROR)
		return FALSE;
	return TRUE;
}

// The same rules as for a service escalation, with up in place of OK as the state that lowers the
// number by one.
int is_valid_escalation_for_host_notification(host *hst, hostescalation *he, int options) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "is_valid_escalation_for_host_notification()\n");
	if (!hst || !he || he->host_ptr != hst)
		return FALSE;
	if (options & NOTIFICATION_OPTION_BROADCAST)
		return TRUE;
	int number = hst->current_notification_number;
	if (hst->current_state == STATE_UP)
		number--;
	if (number < he->first_notification)
		return FALSE;
	if (he->last_notification != 0 && he->last_notification < number)
		return FALSE;
	if (!(he->escalation_options & (1 << hst->current_state)))
		return FALSE;
	if (he->escalation_period_ptr && check_time_against_period(sl_time(), he->escalation_period_ptr) == ERROR)
		return FALSE;
	return TRUE;
}

// The first valid escalation settles the answer. A null service falls through to FALSE, as does an
// empty list.
int should_service_notification_be_escalated(service *svc) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "should_service_notification_be_escalated()\n");
	if (svc)
		for (objectlist *l = svc->escalation_list; l; l = l->next)
			if (is_valid_escalation_for_service_notification(svc, (serviceescalation *)l->object_ptr,
									 NOTIFICATION_OPTION_NONE)) {
				log_debug_info(DEBUGL_NOTIFICATIONS, 1, "Service notification WILL be escalated.\n");
				return TRUE;
			}
	log_debug_info(DEBUGL_NOTIFICATIONS, 1, "Service notification will NOT be escalated.\n");
	return FALSE;
}

// Stops at the first valid escalation of the host; the options passed are empty, so range, state
// and period are all tested.
int should_host_notification_be_escalated(host *hst) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "should_host_notification_be_escalated()\n");
	if (hst)
		for (objectlist *l = hst->escalation_list; l; l = l->next)
			if (is_valid_escalation_for_host_notification(hst, (hostescalation *)l->object_ptr,
								      NOTIFICATION_OPTION_NONE))
				return TRUE;
	log_debug_info(DEBUGL_NOTIFICATIONS, 1, "Host notification will NOT be escalated.\n");
	return FALSE;
}

// Besides returning the time, this rewrites no_more_notifications, so a call has an effect on
// later viability checks. The time itself is returned and not stored; a null service gives back
// the offset unchanged.
time_t get_next_service_notification_time(service *svc, time_t offset) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "get_next_service_notification_time()\n");
	if (!svc)
		return offset;
	log_debug_info(DEBUGL_NOTIFICATIONS, 2, "Calculating next valid notification time...\n");
	double interval = svc->notification_interval;
	log_debug_info(DEBUGL_NOTIFICATIONS, 2, "Default interval: %f\n", interval);
	bool found = false;
	for (objectlist *l = svc->escalation_list; l; l = l->next) {
		serviceescalation *se = (serviceescalation *)l->object_ptr;
		// A negative interval marks an escalation that has no say in the timing, so the default or
		// another escalation decides.
		if (!is_valid_escalation_for_service_notification(svc, se, NOTIFICATION_OPTION_NONE) ||
		    se->notification_interval < 0)
			continue;
		log_debug_info(DEBUGL_NOTIFICATIONS, 2, "Found a valid escalation w/ interval of %f\n",
			       se->notification_interval);
		// The first valid escalation replaces the default even when its interval is longer, and
		// later ones win only if shorter. With a default of 60 and escalations of 120 and 90, the
		// interval goes from 60 to 120 to 90.
		if (!found || se->notification_interval < interval) {
			interval = se->notification_interval;
			found = true;
			log_debug_info(DEBUGL_NOTIFICATIONS, 2, "New interval: %f\n", interval);
		}
	}
	// Assigned on each call, so a later non-zero interval lifts the block again. A volatile
	// service is exempt and may go on notifying with an interval of 0.
	svc->no_more_notifications = interval == 0 && !svc->is_volatile;
	log_debug_info(DEBUGL_NOTIFICATIONS, 2, "Interval used for calculating next valid notification time: %f\n",
		       interval);
	// Intervals count in units of interval_length seconds: 90 units of 60 give offset + 5400.
	// Fractions of a second are cut off.
	return offset + (time_t)(interval * interval_length);
}

// Chooses the interval as the service version does: the shortest among the valid escalations, or
// the host's default if none applies. It likewise updates the flag that
// check_host_notification_viability reads.
time_t get_next_host_notification_time(host *hst, time_t offset) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "get_next_host_notification_time()\n");
	if (!hst)
		return offset;
	log_debug_info(DEBUGL_NOTIFICATIONS, 2, "Calculating next valid notification time...\n");
	double interval = hst->notification_interval;
	log_debug_info(DEBUGL_NOTIFICATIONS, 2, "Default interval: %f\n", interval);
	bool found = false;
	for (objectlist *l = hst->escalation_list; l; l = l->next) {
		hostescalation *he = (hostescalation *)l->object_ptr;
		if (!is_valid_escalation_for_host_notification(hst, he, NOTIFICATION_OPTION_NONE) ||
		    he->notification_interval < 0)
			continue;
		log_debug_info(DEBUGL_NOTIFICATIONS, 2, "Found a valid escalation w/ interval of %f\n",
			       he->notification_interval);
		if (!found || he->notification_interval < interval) {
			interval = he->notification_interval;
			found = true;
			log_debug_info(DEBUGL_NOTIFICATIONS, 2, "New interval: %f\n", interval);
		}
	}
	// Hosts have no volatile exception, so an interval of 0 always stops further problem
	// notifications until a later call finds a non-zero one.
	hst->no_more_notifications = interval == 0;
	log_debug_info(DEBUGL_NOTIFICATIONS, 2, "Interval used for calculating next valid notification time: %f\n",
		       interval);
	return offset + (time_t)(interval * interval_length);
}

}  // extern "C"
