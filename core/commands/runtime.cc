/*
 * runtime.cc - the changes operators make to the running core: program-wide and per-object
 * switches, acknowledgements, notification propagation, and passive check results.
 *
 * Every switch follows one pattern: nothing when the attribute already has the asked value;
 * else (for most) a snapshot for the retention file, the change, its modified-attribute bit, a
 * broker record and a status update. The handlers that call these live in handlers.cc.
 */
#include <sentrel/commands.h>

#include <stdint.h>
#include <string.h>
#include <sys/time.h>

#include <sentrel/broker.h>
#include <sentrel/checks.h>
#include <sentrel/clock.h>
#include <sentrel/comments.h>
#include <sentrel/configuration.h>
#include <sentrel/downtime.h>
#include <sentrel/logging.h>
#include <sentrel/nebstructs.h>
#include <sentrel/objects.h>
#include <sentrel/shared.h>
#include <sentrel/sl_alloc.h>
#include <sentrel/notifications.h>
#include <sentrel/sretention.h>
#include <sentrel/statusdata.h>

#include "runtime_internal.h"

// Each bit marks a program-wide setting changed while the core runs. The switches here only add
// bits, so turning a setting off and on again leaves its bit set. Two words are kept because one
// bit can stand for different settings: MODATTR_ACTIVE_CHECKS_ENABLED means host check execution
// in the first word and service check execution in the second.
unsigned long modified_host_process_attributes = MODATTR_NONE;
unsigned long modified_service_process_attributes = MODATTR_NONE;

namespace {

// Passed by address in every passive result built here. The text is static, so the pointer in a
// result's source stays valid after the result itself is gone.
const char *const passive_result_source = "command file worker";

// Values are bit flags, so both_words (3) passes the test for host_word (1) and the one for
// service_word (2).
enum words { host_word = 1, service_word = 2, both_words = 3 };

// Changes one global flag and records the bit in the host word, the service word or both, as which
// selects. The comparison is exact, and an equal value returns before any record or status update,
// so repeating a command has no effect.
void switch_program(int *flag, int value, unsigned long bit, int which) {
	if (*flag == value)
		return;
	*flag = value;
	// These hold only the bits changed by this call, while the globals hold all bits gathered so
	// far; the broker receives both. With service_word, hbit stays 0 and the host word is sent
	// unchanged.
	unsigned long hbit = 0, sbit = 0;
	if (which & host_word) {
		hbit = bit;
		modified_host_process_attributes |= bit;
	}
	if (which & service_word) {
		sbit = bit;
		modified_service_process_attributes |= bit;
	}
	// Sent after the flag and the words are updated, so that the broker and the status data both
	// see the new state.
	broker_adaptive_program_data(NEBTYPE_ADAPTIVEPROGRAM_UPDATE, NEBFLAG_NONE, NEBATTR_NONE, CMD_NONE, hbit,
				     modified_host_process_attributes, sbit, modified_service_process_attributes,
				     nullptr);
	update_program_status(FALSE);
}

// What differs between hosts and services under one switch: the retention snapshot, the
// broker record, the status update and the next regular check.
void pre_modify(host *hst, unsigned long bit) { pre_modify_host_attribute(hst, (int)bit); }
void pre_modify(service *svc, unsigned long bit) { pre_modify_service_attribute(svc, (int)bit); }

// The overloads let the templates below serve hosts and services alike, with the argument type
// choosing the function. CMD_NONE is passed because a switch is not told which command led to it.
void announce(host *hst, unsigned long bit) { commands_announce_change(hst, CMD_NONE, bit); }
void announce(service *svc, unsigned long bit) { commands_announce_change(svc, CMD_NONE, bit); }

// Queues the next check from the last one and the host's own interval, with no special options, so
// nothing here forces the check.
void schedule_regular_check(host *hst) {
	schedule_host_check(hst, commands_next_check_time(hst->last_check, commands_host_check_window(hst)),
			    CHECK_OPTION_NONE);
}

void schedule_regular_check(service *svc) {
	schedule_service_check(svc, commands_next_check_time(svc->last_check, commands_service_check_window(svc)),
			       CHECK_OPTION_NONE);
}

// Field is a pointer to member, so one body serves every int flag of a host or service. A null
// object or an unchanged value is ignored. Snapshot is false for the obsess switches, which then
// skip the pre-modify step but still set their bit and announce the change.
template <typename Object>
void switch_object(Object *obj, int Object::*field, int value, unsigned long bit, bool snapshot) {
	if (!obj || obj->*field == value)
		return;
	// Has to come before the two assignments below, because the snapshot is meant to hold the
	// state that they replace.
	if (snapshot)
		pre_modify(obj, bit);
	obj->modified_attributes |= bit;
	obj->*field = value;
	// Comes last because the announcement reads modified_attributes from the object and must find
	// the new bit there.
	announce(obj, bit);
}

// Active checks: enabling one with a check interval of 0 changes the flag and the bit only,
// with neither a check nor a record.
template <typename Object> void switch_checks(Object *obj, bool enable) {
	// The stored flag is reduced to true or false before comparing, so any non-zero value counts
	// as enabled.
	if (!obj || (obj->checks_enabled != 0) == enable)
		return;
	pre_modify(obj, MODATTR_ACTIVE_CHECKS_ENABLED);
	obj->modified_attributes |= MODATTR_ACTIVE_CHECKS_ENABLED;
	obj->checks_enabled = enable ? TRUE : FALSE;
	if (enable) {
		if (obj->check_interval == 0)
			return;
		// Set before the scheduling call, so that the object is already marked as schedulable when
		// its check is queued.
		obj->should_be_scheduled = TRUE;
		schedule_regular_check(obj);
	} else {
		// Disabling clears the mark whatever the interval is, and goes on to the announcement;
		// only enabling can return early.
		obj->should_be_scheduled = FALSE;
	}
	announce(obj, MODATTR_ACTIVE_CHECKS_ENABLED);
}

/* for_host: the host word and its enabled flag, else the service ones. */
void switch_contact(contact *cntct, bool for_host, int value) {
	// The host and service flags are independent: each has its own modified word, and changing one
	// leaves the other alone. Both changes use the same bit, so the word it is stored in tells
	// them apart.
	if (!cntct)
		return;
	int *flag = for_host ? &cntct->host_notifications_enabled : &cntct->service_notifications_enabled;
	if (*flag == value)
		return;
	const unsigned long bit = MODATTR_NOTIFICATIONS_ENABLED;
	pre_modify_contact_attribute(cntct, (int)bit);
	(for_host ? cntct->modified_host_attributes : cntct->modified_service_attributes) |= bit;
	*flag = value;
	// Three pairs of changed bits and full word are sent: general, host and service. The general
	// change is always MODATTR_NONE here, and for_host decides which of the other two carries the
	// bit. For a host change the service pair is MODATTR_NONE plus the unchanged service word.
	broker_adaptive_contact_data(NEBTYPE_ADAPTIVECONTACT_UPDATE, NEBFLAG_NONE, NEBATTR_NONE, cntct, CMD_NONE,
				     MODATTR_NONE, cntct->modified_attributes, for_host ? bit : MODATTR_NONE,
				     cntct->modified_host_attributes, for_host ? MODATTR_NONE : bit,
				     cntct->modified_service_attributes, nullptr);
	update_contact_status(cntct, FALSE);
}

/* The result of a passive check, handled at once: its texts are the caller's and the object's,
 * borrowed for the handling and never freed through it. */
int check_result_now(check_result *cr, int object_check_type, const char *host_name, const char *description,
		     int return_code, const char *output, time_t check_time) {
	// Must run first, since it sets up the whole structure and the assignments below then replace
	// only the fields a passive result needs.
	init_check_result(cr);
	cr->object_check_type = object_check_type;
	cr->check_type = CHECK_TYPE_PASSIVE;
	cr->exited_ok = TRUE;
	// The casts only satisfy the structure's non-const fields. The host name, description and
	// output must outlive the handling of the result, as no copy is made here. Description is null
	// for a host check.
	cr->host_name = const_cast<char *>(host_name);
	cr->service_description = const_cast<char *>(description);
	cr->return_code = return_code;
	cr->output = const_cast<char *>(output);
	// The submitter gives a single time, so start and finish are equal and the check appears to
	// have taken no time.
	cr->start_time.tv_sec = check_time;
	cr->start_time.tv_usec = 0;
	cr->finish_time = cr->start_time;
	cr->source = (void *)passive_result_source;
	struct timeval now;
	sl_gettimeofday(&now);
	// Latency is the delay from the reported check time to now. With check_time 995 and a clock at
	// 1000.25 it is 5 + 0.25 = 5.25 seconds.
	cr->latency = (double)(now.tv_sec - check_time) + (double)now.tv_usec / 1000000.0;
	// A check time ahead of the local clock would give a negative delay. For check_time 1010 at
	// 1000.25 the sum is -9.75, which becomes 0.
	if (cr->latency < 0.0)
		cr->latency = 0.0;
	return 0;
}

}  // namespace

// Finds the next regular check time and never returns one before now. With interval 5 and
// interval_length 60 the length is 300 seconds. At now 10000, a last check at 9900 gives 10200,
// while one at 9000 is more than a length old and gives 10300, a full length from now.
time_t commands_next_check_time(time_t last_check, double interval) {
	const time_t now = sl_time();
	// The product is cut to whole seconds, so an interval of 0, or one such as 0.01 with
	// interval_length 60 (0.6 seconds), gives 0. One interval_length is used in its place, so that
	// the next check is not due at once.
	time_t length = (time_t)(interval * interval_length);
	if (length == 0)
		length = interval_length;
	// The comparison is strict: a last check exactly one length ago takes the second branch, and
	// the result is now.
	time_t next = last_check < now - length ? now + length : last_check + length;
	next = (time_t)(int32_t)next;
	return next < now ? now : next;
}

// Returns an interval counted in units of interval_length, not in seconds;
// commands_next_check_time does the conversion. The host must not be null.
double commands_host_check_window(const host *hst) {
	return hst->current_state == STATE_UP && hst->state_type == SOFT_STATE ? hst->retry_interval
									       : hst->check_interval;
}

double commands_service_check_window(const service *svc) {
	return svc->current_state == STATE_OK && svc->state_type == SOFT_STATE ? svc->retry_interval
									       : svc->check_interval;
}

extern "C" {

// Makes a pair of functions without arguments that can be called from C. The flag argument must
// name a global int, because its address is taken, and #on and #off put the functions' own names
// in the debug log. The log line is written even when the flag already has the asked value.
#define PROGRAM_SWITCH(on, off, flag, bit, which)                                                                      \
	void on(void) {                                                                                                \
		log_debug_info(DEBUGL_FUNCTIONS, 0, #on "()\n");                                                       \
		switch_program(&flag, TRUE, bit, which);                                                               \
	}                                                                                                              \
	void off(void) {                                                                                               \
		log_debug_info(DEBUGL_FUNCTIONS, 0, #off "()\n");                                                      \
		switch_program(&flag, FALSE, bit, which);                                                              \
	}

// The last argument of each entry decides where the change is recorded. Settings with separate
// host and service flags use one word each; notifications, event handlers and performance data
// have a single flag for both kinds, so their bit goes into both words. A wrong word would mark
// the change against the other kind.
PROGRAM_SWITCH(enable_all_notifications, disable_all_notifications, enable_notifications, MODATTR_NOTIFICATIONS_ENABLED,
	       both_words)
PROGRAM_SWITCH(start_executing_service_checks, stop_executing_service_checks, execute_service_checks,
	       MODATTR_ACTIVE_CHECKS_ENABLED, service_word)
PROGRAM_SWITCH(start_accepting_passive_service_checks, stop_accepting_passive_service_checks,
	       accept_passive_service_checks, MODATTR_PASSIVE_CHECKS_ENABLED, service_word)
PROGRAM_SWITCH(start_executing_host_checks, stop_executing_host_checks, execute_host_checks,
	       MODATTR_ACTIVE_CHECKS_ENABLED, host_word)
PROGRAM_SWITCH(start_accepting_passive_host_checks, stop_accepting_passive_host_checks, accept_passive_host_checks,
	       MODATTR_PASSIVE_CHECKS_ENABLED, host_word)
PROGRAM_SWITCH(start_using_event_handlers, stop_using_event_handlers, enable_event_handlers,
	       MODATTR_EVENT_HANDLER_ENABLED, both_words)
PROGRAM_SWITCH(start_obsessing_over_service_checks, stop_obsessing_over_service_checks, obsess_over_services,
	       MODATTR_OBSESSIVE_HANDLER_ENABLED, service_word)
PROGRAM_SWITCH(start_obsessing_over_host_checks, stop_obsessing_over_host_checks, obsess_over_hosts,
	       MODATTR_OBSESSIVE_HANDLER_ENABLED, host_word)
PROGRAM_SWITCH(enable_service_freshness_checks, disable_service_freshness_checks, check_service_freshness,
	       MODATTR_FRESHNESS_CHECKS_ENABLED, service_word)
PROGRAM_SWITCH(enable_host_freshness_checks, disable_host_freshness_checks, check_host_freshness,
	       MODATTR_FRESHNESS_CHECKS_ENABLED, host_word)
PROGRAM_SWITCH(enable_performance_data, disable_performance_data, process_performance_data,
	       MODATTR_PERFORMANCE_DATA_ENABLED, both_words)

#define HOST_SWITCH(on, off, field, bit, snapshot)                                                                     \
	void on(host *hst) { switch_object(hst, &host::field, TRUE, bit, snapshot); }                                  \
	void off(host *hst) { switch_object(hst, &host::field, FALSE, bit, snapshot); }
#define SERVICE_SWITCH(on, off, field, bit, snapshot)                                                                  \
	void on(service *svc) { switch_object(svc, &service::field, TRUE, bit, snapshot); }                            \
	void off(service *svc) { switch_object(svc, &service::field, FALSE, bit, snapshot); }

HOST_SWITCH(enable_host_notifications, disable_host_notifications, notifications_enabled, MODATTR_NOTIFICATIONS_ENABLED,
	    true)
SERVICE_SWITCH(enable_service_notifications, disable_service_notifications, notifications_enabled,
	       MODATTR_NOTIFICATIONS_ENABLED, true)
HOST_SWITCH(enable_passive_host_checks, disable_passive_host_checks, accept_passive_checks,
	    MODATTR_PASSIVE_CHECKS_ENABLED, true)
SERVICE_SWITCH(enable_passive_service_checks, disable_passive_service_checks, accept_passive_checks,
	       MODATTR_PASSIVE_CHECKS_ENABLED, true)
HOST_SWITCH(enable_host_event_handler, disable_host_event_handler, event_handler_enabled, MODATTR_EVENT_HANDLER_ENABLED,
	    true)
SERVICE_SWITCH(enable_service_event_handler, disable_service_event_handler, event_handler_enabled,
	       MODATTR_EVENT_HANDLER_ENABLED, true)
HOST_SWITCH(start_obsessing_over_host, stop_obsessing_over_host, obsess, MODATTR_OBSESSIVE_HANDLER_ENABLED, false)
SERVICE_SWITCH(start_obsessing_over_service, stop_obsessing_over_service, obsess, MODATTR_OBSESSIVE_HANDLER_ENABLED,
	       false)

void enable_host_checks(host *hst) { switch_checks(hst, true); }
void disable_host_checks(host *hst) { switch_checks(hst, false); }
void enable_service_checks(service *svc) { switch_checks(svc, true); }
void disable_service_checks(service *svc) { switch_checks(svc, false); }

// The second argument picks the host flag (true) or the service flag (false), and the third is the
// new value.
void enable_contact_host_notifications(contact *cntct) { switch_contact(cntct, true, TRUE); }
void disable_contact_host_notifications(contact *cntct) { switch_contact(cntct, true, FALSE); }
void enable_contact_service_notifications(contact *cntct) { switch_contact(cntct, false, TRUE); }
void disable_contact_service_notifications(contact *cntct) { switch_contact(cntct, false, FALSE); }

// Walks the child hosts depth first, handling everything below a child before the child itself.
// For A with child B and grandchild C, with the top host and hosts affected, the order is A, C, B.
// There is no record of visited hosts, so the child links must be free of cycles. A host reached
// through two parents is visited twice, but the second switch finds the value already set and does
// nothing.
static void propagate_notifications(host *hst, int level, int affect_top_host, int affect_hosts, int affect_services,
				    bool enable) {
	void (*switch_h)(host *) = enable ? enable_host_notifications : disable_host_notifications;
	void (*switch_s)(service *) = enable ? enable_service_notifications : disable_service_notifications;
	// Level 0 marks the host the caller named. A caller that starts at another level leaves that
	// host unswitched even with affect_top_host set.
	if (affect_top_host == TRUE && level == 0)
		switch_h(hst);
	for (hostsmember *m = hst->child_hosts; m; m = m->next) {
		host *child = m->host_ptr;
		if (!child)
			continue;
		// The higher level keeps affect_top_host from applying again further down; below the top,
		// affect_hosts alone decides about hosts.
		propagate_notifications(child, level + 1, affect_top_host, affect_hosts, affect_services, enable);
		if (affect_hosts == TRUE)
			switch_h(child);
		// Only services of child hosts are switched. Those of the starting host are left as they
		// are, whatever the arguments.
		if (affect_services == TRUE)
			for (servicesmember *s = child->services; s; s = s->next)
				switch_s(s->service_ptr);
	}
}

void enable_and_propagate_notifications(host *hst, int level, int affect_top_host, int affect_hosts,
					int affect_services) {
	// The walk reads the host's child list without a check of its own, so null is stopped here.
	if (hst)
		propagate_notifications(hst, level, affect_top_host, affect_hosts, affect_services, true);
}

void disable_and_propagate_notifications(host *hst, int level, int affect_top_host, int affect_hosts,
					 int affect_services) {
	if (hst)
		propagate_notifications(hst, level, affect_top_host, affect_hosts, affect_services, false);
}

// Schedules downtime for every host below the given one, but not for that host itself, which the
// caller has to handle. A null host or one without children gives OK with nothing scheduled.
int schedule_and_propagate_downtime(host *temp_host, time_t entry_time, char *author, char *comment_data,
				    time_t start_time, time_t end_time, int fixed, unsigned long triggered_by,
				    unsigned long duration) {
	int result = OK;
	if (!temp_host)
		return result;
	for (hostsmember *m = temp_host->child_hosts; m; m = m->next) {
		host *child = m->host_ptr;
		if (!child)
			continue;
		// The child's own descendants are scheduled before the child, all with the same times and
		// the same triggered_by value.
		schedule_and_propagate_downtime(child, entry_time, author, comment_data, start_time, end_time, fixed,
						triggered_by, duration);
		result = schedule_downtime(HOST_DOWNTIME, child->name, nullptr, entry_time, author, comment_data,
					   start_time, end_time, fixed, triggered_by, duration, nullptr);
	}
	return result;
}

int acknowledge_host_problem(host *hst, char *ack_author, char *ack_data, int type, int notify, int persistent) {
	// There is nothing to acknowledge on a host that is up. That case and a null host return OK,
	// so the caller cannot tell them from success by the result.
	if (!hst || hst->current_state == STATE_UP)
		return OK;
	broker_acknowledgement_data(NEBTYPE_ACKNOWLEDGEMENT_ADD, NEBFLAG_NONE, NEBATTR_NONE, HOST_ACKNOWLEDGEMENT, hst,
				    ack_author, ack_data, type, notify, persistent, nullptr);
	// Only the exact value TRUE sends a notification. It goes out before the acknowledged flag is
	// set below, so the notification code still sees the flag's earlier value.
	if (notify == TRUE)
		host_notification(hst, NOTIFICATION_ACKNOWLEDGEMENT, ack_author, ack_data, NOTIFICATION_OPTION_NONE);
	hst->problem_has_been_acknowledged = TRUE;
	hst->acknowledgement_type = type ? ACKNOWLEDGEMENT_STICKY : ACKNOWLEDGEMENT_NORMAL;
	// Follows the assignments so that the published status already shows the acknowledgement.
	update_host_status(hst, FALSE);
	// The result is that of adding the comment. The acknowledgement itself is already in place by
	// then and is not undone if the comment cannot be added.
	return add_new_host_comment(ACKNOWLEDGEMENT_COMMENT, hst->name, sl_time(), ack_author, ack_data, persistent,
				    COMMENTSOURCE_INTERNAL, FALSE, (time_t)0, nullptr);
}

// Takes the same steps in the same order as the host version; the comment is filed under the host
// name and description together, which identify a service.
int acknowledge_service_problem(service *svc, char *ack_author, char *ack_data, int type, int notify, int persistent) {
	if (!svc || svc->current_state == STATE_OK)
		return OK;
	broker_acknowledgement_data(NEBTYPE_ACKNOWLEDGEMENT_ADD, NEBFLAG_NONE, NEBATTR_NONE, SERVICE_ACKNOWLEDGEMENT,
				    svc, ack_author, ack_data, type, notify, persistent, nullptr);
	if (notify == TRUE)
		service_notification(svc, NOTIFICATION_ACKNOWLEDGEMENT, ack_author, ack_data, NOTIFICATION_OPTION_NONE);
	svc->problem_has_been_acknowledged = TRUE;
	svc->acknowledgement_type = type ? ACKNOWLEDGEMENT_STICKY : ACKNOWLEDGEMENT_NORMAL;
	update_service_status(svc, FALSE);
	return add_new_service_comment(ACKNOWLEDGEMENT_COMMENT, svc->host_name, svc->description, sl_time(), ack_author,
				       ack_data, persistent, COMMENTSOURCE_INTERNAL, FALSE, (time_t)0, nullptr);
}

// Clears the flag and publishes the status before handing the acknowledgement comments to the
// comment code. It does not test whether the problem was acknowledged, so on an unacknowledged
// host the same steps still run.
void remove_host_acknowledgement(host *hst) {
	if (!hst)
		return;
	hst->problem_has_been_acknowledged = FALSE;
	update_host_status(hst, FALSE);
	delete_host_acknowledgement_comments(hst);
}

void remove_service_acknowledgement(service *svc) {
	if (!svc)
		return;
	svc->problem_has_been_acknowledged = FALSE;
	update_service_status(svc, FALSE);
	delete_service_acknowledgement_comments(svc);
}

int process_passive_host_check(time_t check_time, const char *host_name, int return_code, const char *output) {
	// The program-wide switch is tested before any lookup, so while passive host checks are off a
	// result is refused without a log line, even for an unknown host.
	if (accept_passive_host_checks == FALSE || !host_name || !output)
		return ERROR;
	// Host results accept only codes 0 to 2. A code of 3 is refused here, whereas the service path
	// turns codes outside its own range into STATE_UNKNOWN.
	if (return_code < 0 || return_code > 2)
		return ERROR;
	host *hst = find_host_by_name_or_address(host_name);
	if (!hst) {
		logit(NSLOG_RUNTIME_WARNING, TRUE,
		      "Warning:  Passive check result was received for host '%s', but the host could not be found!\n",
		      host_name);
		return ERROR;
	}
	// The host's own switch can be read only after the lookup; both it and the program-wide one
	// must be on.
	if (hst->accept_passive_checks == FALSE)
		return ERROR;
	check_result cr;
	// The name comes from the object that was found, since the submitted text may have been an
	// address. The result lives on the stack, so it is valid only until this function returns.
	check_result_now(&cr, HOST_CHECK, hst->name, nullptr, return_code, output, check_time);
	handle_async_host_check_result(hst, &cr);
	return OK;
}

int process_passive_service_check(time_t check_time, const char *host_name, const char *svc_description,
				  int return_code, const char *output) {
	if (accept_passive_service_checks == FALSE || !host_name || !svc_description || !output)
		return ERROR;
	host *hst = find_host_by_name_or_address(host_name);
	if (!hst) {
		logit(NSLOG_RUNTIME_WARNING, TRUE,
		      "Warning:  Passive check result was received for service '%s' on host '%s', but the host could "
		      "not be found!\n",
		      svc_description, host_name);
		return ERROR;
	}
	// Looks up by hst->name and not by the submitted host_name, because that may be an address,
	// while services are filed under the host's name.
	service *svc = find_service(hst->name, svc_description);
	if (!svc) {
		logit(NSLOG_RUNTIME_WARNING, TRUE,
		      "Warning:  Passive check result was received for service '%s' on host '%s', but the service "
		      "could not be found!\n",
		      svc_description, host_name);
		return ERROR;
	}
	// The service's own switch and the return code are checked in the called function, so callers
	// that already hold the service get the same rules.
	return commands_passive_service_result(svc, check_time, return_code, output);
}

// Sets the counter and refreshes the status only. Unlike the switches, it takes no snapshot, sets
// no modified bit, sends no broker record, and does the update even when the number is unchanged.
int set_host_notification_number(host *hst, int num) {
	if (!hst)
		return ERROR;
	hst->current_notification_number = num;
	update_host_status(hst, FALSE);
	return OK;
}

int set_service_notification_number(service *svc, int num) {
	if (!svc)
		return ERROR;
	svc->current_notification_number = num;
	update_service_status(svc, FALSE);
	return OK;
}

}  // extern "C"

// Entry for callers that have already found the service, which must not be null. The program-wide
// switch is tested again because such callers do not pass through process_passive_service_check.
int commands_passive_service_result(service *svc, time_t check_time, int return_code, const char *output) {
	if (accept_passive_service_checks == FALSE || !output)
		return ERROR;
	if (svc->accept_passive_checks == FALSE)
		return ERROR;
	// Codes 0 to 3 pass unchanged; others, such as -1 or 4, are kept as an unknown state, so the
	// result still reaches the handler.
	if (return_code < 0 || return_code > 3)
		return_code = STATE_UNKNOWN;
	check_result cr;
	check_result_now(&cr, SERVICE_CHECK, svc->host_name, svc->description, return_code, output, check_time);
	// The handler's own result is returned, unlike the host path, which reports OK once the
	// handler has run.
	return handle_async_service_check_result(svc, &cr);
}

// Attr holds the bits changed now, while modified_attributes holds all of them, so callers must
// set the bit on the object first. The two overloads stand outside the extern "C" block because
// functions with C linkage cannot share a name.
void commands_announce_change(host *hst, int cmd_id, unsigned long attr) {
	broker_adaptive_host_data(NEBTYPE_ADAPTIVEHOST_UPDATE, NEBFLAG_NONE, NEBATTR_NONE, hst, cmd_id, attr,
				  hst->modified_attributes, nullptr);
	update_host_status(hst, FALSE);
}

void commands_announce_change(service *svc, int cmd_id, unsigned long attr) {
	broker_adaptive_service_data(NEBTYPE_ADAPTIVESERVICE_UPDATE, NEBFLAG_NONE, NEBATTR_NONE, svc, cmd_id, attr,
				     svc->modified_attributes, nullptr);
	update_service_status(svc, FALSE);
}
