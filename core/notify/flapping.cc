/*
 * flapping.cc - flap detection: the state-history ring of each host and service, its
 * weighted percent of state changes, the hysteresis between the low and high thresholds,
 * and the alert lines, comments, records and notifications of a start and an end. The
 * switches of the external commands live here too; the commands themselves do not.
 */
#include <sentrel/flapping.h>

#include <string.h>

#include <sentrel/broker.h>
#include <sentrel/comments.h>
#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/nebstructs.h>
#include <sentrel/notifications.h>
#include <sentrel/objects.h>
#include <sentrel/clock.h>

#include <sentrel/statusdata.h>

#include <sentrel/commands.h>

namespace {

// Length of each state-history ring, used for every wrap and weight in this file. The weight
// formula divides by kEntries - 2, so the value has to stay above 2.
constexpr int kEntries = MAX_STATE_HISTORY_ENTRIES;
// Records of these switches name no external command.
constexpr int kNoCommand = 0;

// Stores state at the ring's write position and returns the new percent change.
double record_state(int *history, int *index, int state) {
	// The write relies on *index already lying in 0..kEntries-1. It overwrites the oldest entry,
	// so after the advance *index points at the entry that is now oldest, which is where
	// flapping_pct() must start reading.
	history[*index] = state;
	*index = (*index + 1) % kEntries;
	return flapping_pct(history, *index);
}

// A zero or negative threshold on the object means it has none of its own. With a global value of
// 20.0, an own value of 0.0 gives 20.0 and an own value of 5.0 gives 5.0.
double threshold(double own, double global) { return own <= 0.0 ? global : own; }

const char *svc_name(service *svc) { return svc->description; }

}  // namespace

extern "C" {

// Walks the ring from its oldest entry to its newest and adds a weight for each pair of neighbours
// that differ. Recent changes weigh more than old ones, so a burst of changes long ago counts for
// less than one just now. A null history gives 0.0.
double flapping_pct(const int *history, int index) {
	if (!history)
		return 0.0;
	// An index outside the ring falls back to slot 0, so the walk stays inside the array; the
	// result then treats slot 0 as the oldest entry.
	if (index < 0 || index >= kEntries)
		index = 0;
	/* A steady history, the usual one, has no change to weigh: every entry equals the next. */
	if (!memcmp(history, history + 1, (kEntries - 1) * sizeof(*history)))
		return 0.0;
	double sum = 0.0;
	int last = history[index];
	// kEntries entries have kEntries - 1 neighbouring pairs, hence the bound on k. x wraps to 0 at
	// the end of the array, so the walk follows the order of recording and not the order of the
	// slots.
	for (int k = 0, x = index + 1; k < kEntries - 1; k++, x++) {
		if (x >= kEntries)
			x = 0;
		// Weights rise evenly from 0.75 for the oldest pair (k = 0) to 1.25 for the newest (k =
		// kEntries - 2), and so average 1.0. In a ring of 5 entries they would be 0.75, 0.92, 1.08
		// and 1.25.
		if (history[x] != last)
			sum += 0.75 + k * 0.5 / (kEntries - 2);
		last = history[x];
	}
	// Because the weights average 1.0, a change at every step gives 100 percent. In a ring of 5
	// entries, a single change at the newest pair would give 1.25 * 100 / 4 = 31.25.
	return sum * 100.0 / (kEntries - 1);
}

// Records the current state, then compares the new percentage with both thresholds and calls
// set_service_flap() or clear_service_flap() only when the flapping flag has to change. The allow
// argument affects just the start notification.
void check_for_service_flapping(service *svc, int update, int allow_flapstart_notification) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "check_for_service_flapping()\n");
	// The options are a bit mask indexed by state: state 2 tests bit value 4. A state whose bit is
	// clear is not recorded, so it leaves no trace in the history.
	if (!svc || !(svc->flap_detection_options & (1u << svc->current_state)))
		return;
	log_debug_info(DEBUGL_FLAPPING, 1, "Checking service '%s' on host '%s' for flapping...\n", svc_name(svc),
		       svc->host_name);
	// Soft problem states stay out of the history, while hard states and soft recoveries go in.
	// With update zero the call ends here, before anything is recorded or judged.
	if ((svc->state_type == SOFT_STATE && svc->current_state != STATE_OK) || !update)
		return;
	double low = threshold(svc->low_flap_threshold, low_service_flap_threshold);
	double high = threshold(svc->high_flap_threshold, high_service_flap_threshold);
	// Recording comes before the tests of the enable switches, so the history and the percentage
	// stay current while detection is off.
	double curved = record_state(svc->state_history, &svc->state_history_index, svc->current_state);
	svc->percent_state_change = curved;
	log_debug_info(DEBUGL_FLAPPING, 2, "LFT=%.2f, HFT=%.2f, CPC=%.2f, PSC=%.2f%%\n", low, high, curved, curved);
	if (!enable_flap_detection || !svc->flap_detection_enabled)
		return;
	// Hysteresis: strictly between the thresholds the flag keeps its value. With low 20 and high
	// 30, a service starts flapping at 30 or more, stays so at 25 and stops at 20 or less.
	if (curved > low && curved < high)
		return;
	bool flapping = curved >= high;
	log_debug_info(DEBUGL_FLAPPING, 1, "Service %s flapping (%.2f%% state change).\n", flapping ? "is" : "is not",
		       curved);
	if (flapping && !svc->is_flapping)
		set_service_flap(svc, allow_flapstart_notification, curved, high, low);
	else if (!flapping && svc->is_flapping)
		clear_service_flap(svc, curved, high, low);
}

// Works like the service check, but without a soft-state test and with a time window that limits
// how often a state is recorded when neither update nor actual_check is set.
void check_for_host_flapping(host *hst, int update, int actual_check, int allow_flapstart_notification) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "check_for_host_flapping()\n");
	if (!hst || !(hst->flap_detection_options & (1 << hst->current_state)))
		return;
	log_debug_info(DEBUGL_FLAPPING, 1, "Checking host '%s' for flapping...\n", hst->name);
	time_t now = sl_time();
	// With services, the window is their average check interval in seconds: an interval_length of
	// 60, a summed check interval of 20 and 4 services give 60 * 20 / 4 = 300. The test on
	// total_services also keeps the division away from zero.
	double wait_threshold = hst->total_services
					? (double)interval_length * (double)hst->total_service_check_interval /
						  (double)hst->total_services
					: (double)interval_length * hst->notification_interval;
	// Without services and with no re-notification the rule gives 0, which would record a
	// state on every call; the host's own check window stands in.
	if (wait_threshold <= 0)
		wait_threshold = (double)interval_length * hst->check_interval;
	// Either flag is enough to record inside the window. Without them, a state is recorded only
	// once more than wait_threshold seconds have passed since the last record.
	if ((double)(now - hst->last_state_history_update) <= wait_threshold && !actual_check && !update)
		return;
	double low = threshold(hst->low_flap_threshold, low_host_flap_threshold);
	double high = threshold(hst->high_flap_threshold, high_host_flap_threshold);
	// Stamped together with the record, because the next window is measured from here. It moves
	// even when detection is switched off, as the record does.
	hst->last_state_history_update = now;
	double curved = record_state(hst->state_history, &hst->state_history_index, hst->current_state);
	hst->percent_state_change = curved;
	log_debug_info(DEBUGL_FLAPPING, 2, "LFT=%.2f, HFT=%.2f, CPC=%.2f, PSC=%.2f%%\n", low, high, curved, curved);
	if (!enable_flap_detection || !hst->flap_detection_enabled)
		return;
	if (curved > low && curved < high)
		return;
	bool flapping = curved >= high;
	log_debug_info(DEBUGL_FLAPPING, 1, "Host %s flapping (%.2f%% state change).\n", flapping ? "is" : "is not",
		       curved);
	if (flapping && !hst->is_flapping)
		set_host_flap(hst, allow_flapstart_notification, curved, high, low);
	else if (!flapping && hst->is_flapping)
		clear_host_flap(hst, curved, high, low);
}

// Announces the start of flapping and marks the service. It does not test is_flapping itself: the
// caller must do so, or a second call would add another comment and overwrite the stored comment
// id.
void set_service_flap(service *svc, int allow, double percent, double high, double low) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "set_service_flap()\n");
	if (!svc)
		return;
	log_debug_info(DEBUGL_FLAPPING, 1, "Service '%s' on host '%s' started flapping!\n", svc_name(svc),
		       svc->host_name);
	sl_log(NSLOG_RUNTIME_WARNING,
	       "SERVICE FLAPPING ALERT: %s;%s;STARTED; Service appears to have started flapping (%2.1f%% change >= "
	       "%2.1f%% threshold)\n",
	       svc->host_name, svc_name(svc), percent, high);
	char text[512];
	snprintf(text, sizeof text,
		 "Notifications for this service are being suppressed because it was detected as having been flapping "
		 "between different states (%2.1f%% change >= %2.1f%% threshold).  When the service state "
		 "stabilizes and the flapping stops, notifications will be re-enabled.",
		 percent, high);
	// The service's own id field is handed over to receive the new comment's id, which
	// clear_service_flap() and the disable handler later use to delete that comment.
	add_new_service_comment(FLAPPING_COMMENT, svc->host_name, svc_name(svc), sl_time(), "(Sentrel Process)", text,
				0, COMMENTSOURCE_INTERNAL, FALSE, 0, &svc->flapping_comment_id);
	svc->is_flapping = TRUE;
	broker_flapping_data(NEBTYPE_FLAPPING_START, NEBFLAG_NONE, NEBATTR_NONE, SERVICE_FLAPPING, svc, percent, high,
			     low, nullptr);
	// Remembers that contacts were already told of a problem, so that a recovery may be owed when
	// flapping ends. A service in a problem state with notification number 2 sets it; one that is
	// OK, or has number 0, does not.
	svc->check_flapping_recovery_notification =
		svc->current_state != STATE_OK && svc->current_notification_number > 0;
	if (allow)
		service_notification(svc, NOTIFICATION_FLAPPINGSTART, nullptr, nullptr, NOTIFICATION_OPTION_NONE);
}

// Reverses set_service_flap(): removes the comment, drops the flag and reports the stop. Unlike
// the start, the stop notification has no argument to hold it back.
void clear_service_flap(service *svc, double percent, double high, double low) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "clear_service_flap()\n");
	if (!svc)
		return;
	log_debug_info(DEBUGL_FLAPPING, 1, "Service '%s' on host '%s' stopped flapping.\n", svc_name(svc),
		       svc->host_name);
	sl_log(NSLOG_INFO_MESSAGE,
	       "SERVICE FLAPPING ALERT: %s;%s;STOPPED; Service appears to have stopped flapping (%2.1f%% change < "
	       "%2.1f%% threshold)\n",
	       svc->host_name, svc_name(svc), percent, low);
	// An id of 0 means there is no comment to delete, which is why the field is zeroed right
	// after.
	if (svc->flapping_comment_id)
		delete_service_comment(svc->flapping_comment_id);
	svc->flapping_comment_id = 0;
	svc->is_flapping = FALSE;
	broker_flapping_data(NEBTYPE_FLAPPING_STOP, NEBFLAG_NONE, NEBATTR_FLAPPING_STOP_NORMAL, SERVICE_FLAPPING, svc,
			     percent, high, low, nullptr);
	service_notification(svc, NOTIFICATION_FLAPPINGSTOP, nullptr, nullptr, NOTIFICATION_OPTION_NONE);
	// The stop notice does not say that the problem is over, so a recovery owed since the start
	// goes out separately, provided the service is OK by now. The marker is cleared either way and
	// cannot carry over to the next flapping period.
	if (svc->check_flapping_recovery_notification && svc->current_state == STATE_OK)
		service_notification(svc, NOTIFICATION_NORMAL, nullptr, nullptr, NOTIFICATION_OPTION_NONE);
	svc->check_flapping_recovery_notification = FALSE;
}

// Host counterpart of set_service_flap(), with the same demand on the caller to test is_flapping
// first.
void set_host_flap(host *hst, int allow, double percent, double high, double low) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "set_host_flap()\n");
	if (!hst)
		return;
	log_debug_info(DEBUGL_FLAPPING, 1, "Host '%s' started flapping!\n", hst->name);
	sl_log(NSLOG_RUNTIME_WARNING,
	       "HOST FLAPPING ALERT: %s;STARTED; Host appears to have started flapping (%2.1f%% change > %2.1f%% "
	       "threshold)\n",
	       hst->name, percent, high);
	char text[512];
	snprintf(text, sizeof text,
		 "Notifications for this host are being suppressed because it was detected as having been flapping "
		 "between different states (%2.1f%% change > %2.1f%% threshold).  When the host state stabilizes "
		 "and the flapping stops, notifications will be re-enabled.",
		 percent, high);
	add_new_host_comment(FLAPPING_COMMENT, hst->name, sl_time(), "(Sentrel Process)", text, 0,
			     COMMENTSOURCE_INTERNAL, FALSE, 0, &hst->flapping_comment_id);
	hst->is_flapping = TRUE;
	broker_flapping_data(NEBTYPE_FLAPPING_START, NEBFLAG_NONE, NEBATTR_NONE, HOST_FLAPPING, hst, percent, high, low,
			     nullptr);
	// Evaluated at the start because the state and the notification number may both have changed
	// by the time clear_host_flap() needs the answer.
	hst->check_flapping_recovery_notification =
		hst->current_state != STATE_UP && hst->current_notification_number > 0;
	if (allow)
		host_notification(hst, NOTIFICATION_FLAPPINGSTART, nullptr, nullptr, NOTIFICATION_OPTION_NONE);
}

// Host counterpart of clear_service_flap(). The flag is dropped before the stop and recovery
// notifications are requested, so those calls see a host that is no longer flapping.
void clear_host_flap(host *hst, double percent, double high, double low) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "clear_host_flap()\n");
	if (!hst)
		return;
	log_debug_info(DEBUGL_FLAPPING, 1, "Host '%s' stopped flapping.\n", hst->name);
	sl_log(NSLOG_INFO_MESSAGE,
	       "HOST FLAPPING ALERT: %s;STOPPED; Host appears to have stopped flapping (%2.1f%% change < %2.1f%% "
	       "threshold)\n",
	       hst->name, percent, low);
	if (hst->flapping_comment_id)
		delete_host_comment(hst->flapping_comment_id);
	hst->flapping_comment_id = 0;
	hst->is_flapping = FALSE;
	broker_flapping_data(NEBTYPE_FLAPPING_STOP, NEBFLAG_NONE, NEBATTR_FLAPPING_STOP_NORMAL, HOST_FLAPPING, hst,
			     percent, high, low, nullptr);
	host_notification(hst, NOTIFICATION_FLAPPINGSTOP, nullptr, nullptr, NOTIFICATION_OPTION_NONE);
	if (hst->check_flapping_recovery_notification && hst->current_state == STATE_UP)
		host_notification(hst, NOTIFICATION_NORMAL, nullptr, nullptr, NOTIFICATION_OPTION_NONE);
	hst->check_flapping_recovery_notification = FALSE;
}

// Ends flapping because detection was switched off, not because the state settled. Both the
// per-service and the program-wide switch come through here, after they have cleared their own
// flag.
void handle_service_flap_detection_disabled(service *svc) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "handle_service_flap_detection_disabled()\n");
	if (!svc)
		return;
	if (svc->is_flapping) {
		svc->is_flapping = FALSE;
		if (svc->flapping_comment_id)
			delete_service_comment(svc->flapping_comment_id);
		svc->flapping_comment_id = 0;
		sl_log(NSLOG_INFO_MESSAGE, "SERVICE FLAPPING ALERT: %s;%s;DISABLED; Flap detection has been disabled\n",
		       svc->host_name, svc_name(svc));
		// No threshold was crossed, so both are reported as 0.0, next to the last percentage that
		// was recorded.
		broker_flapping_data(NEBTYPE_FLAPPING_STOP, NEBFLAG_NONE, NEBATTR_FLAPPING_STOP_DISABLED,
				     SERVICE_FLAPPING, svc, svc->percent_state_change, 0.0, 0.0, nullptr);
		service_notification(svc, NOTIFICATION_FLAPPINGDISABLED, nullptr, nullptr, NOTIFICATION_OPTION_NONE);
		if (svc->check_flapping_recovery_notification && svc->current_state == STATE_OK)
			service_notification(svc, NOTIFICATION_NORMAL, nullptr, nullptr, NOTIFICATION_OPTION_NONE);
		svc->check_flapping_recovery_notification = FALSE;
	}
	// Runs for services that were not flapping too, since the switch itself is a change to
	// publish.
	update_service_status(svc, FALSE);
}

// Same steps as for a service, including the recovery owed to contacts who were told of a problem
// before the flapping began.
void handle_host_flap_detection_disabled(host *hst) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "handle_host_flap_detection_disabled()\n");
	if (!hst)
		return;
	if (hst->is_flapping) {
		hst->is_flapping = FALSE;
		if (hst->flapping_comment_id)
			delete_host_comment(hst->flapping_comment_id);
		hst->flapping_comment_id = 0;
		sl_log(NSLOG_INFO_MESSAGE, "HOST FLAPPING ALERT: %s;DISABLED; Flap detection has been disabled\n",
		       hst->name);
		broker_flapping_data(NEBTYPE_FLAPPING_STOP, NEBFLAG_NONE, NEBATTR_FLAPPING_STOP_DISABLED, HOST_FLAPPING,
				     hst, hst->percent_state_change, 0.0, 0.0, nullptr);
		host_notification(hst, NOTIFICATION_FLAPPINGDISABLED, nullptr, nullptr, NOTIFICATION_OPTION_NONE);
		if (hst->check_flapping_recovery_notification && hst->current_state == STATE_UP)
			host_notification(hst, NOTIFICATION_NORMAL, nullptr, nullptr, NOTIFICATION_OPTION_NONE);
		hst->check_flapping_recovery_notification = FALSE;
	}
	update_host_status(hst, FALSE);
}

void enable_service_flap_detection(service *svc) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "enable_service_flap_detection()\n");
	if (!svc)
		return;
	log_debug_info(DEBUGL_FLAPPING, 1, "Enabling flap detection for service '%s' on host '%s'.\n", svc_name(svc),
		       svc->host_name);
	// A repeated enable stops here, so it marks no attribute and sends no broker record.
	if (svc->flap_detection_enabled)
		return;
	svc->modified_attributes |= MODATTR_FLAP_DETECTION_ENABLED;
	svc->flap_detection_enabled = TRUE;
	broker_adaptive_service_data(NEBTYPE_ADAPTIVESERVICE_UPDATE, NEBFLAG_NONE, NEBATTR_NONE, svc, kNoCommand,
				     MODATTR_FLAP_DETECTION_ENABLED, svc->modified_attributes, nullptr);
	check_for_service_flapping(svc, FALSE, TRUE);
	update_service_status(svc, FALSE);
}

void disable_service_flap_detection(service *svc) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "disable_service_flap_detection()\n");
	if (!svc)
		return;
	log_debug_info(DEBUGL_FLAPPING, 1, "Disabling flap detection for service '%s' on host '%s'.\n", svc_name(svc),
		       svc->host_name);
	if (!svc->flap_detection_enabled)
		return;
	// The attribute bit says that the setting was changed at run time, not which way, so enabling
	// and disabling set the same bit.
	svc->modified_attributes |= MODATTR_FLAP_DETECTION_ENABLED;
	svc->flap_detection_enabled = FALSE;
	broker_adaptive_service_data(NEBTYPE_ADAPTIVESERVICE_UPDATE, NEBFLAG_NONE, NEBATTR_NONE, svc, kNoCommand,
				     MODATTR_FLAP_DETECTION_ENABLED, svc->modified_attributes, nullptr);
	handle_service_flap_detection_disabled(svc);
}

void enable_host_flap_detection(host *hst) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "enable_host_flap_detection()\n");
	if (!hst)
		return;
	log_debug_info(DEBUGL_FLAPPING, 1, "Enabling flap detection for host '%s'.\n", hst->name);
	if (hst->flap_detection_enabled)
		return;
	hst->modified_attributes |= MODATTR_FLAP_DETECTION_ENABLED;
	hst->flap_detection_enabled = TRUE;
	broker_adaptive_host_data(NEBTYPE_ADAPTIVEHOST_UPDATE, NEBFLAG_NONE, NEBATTR_NONE, hst, kNoCommand,
				  MODATTR_FLAP_DETECTION_ENABLED, hst->modified_attributes, nullptr);
	// This has to follow the switch, since the check stops at a disabled host. With both flags
	// off, a host whose last record is still inside its wait window is left as it is.
	check_for_host_flapping(hst, FALSE, FALSE, TRUE);
	update_host_status(hst, FALSE);
}

void disable_host_flap_detection(host *hst) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "disable_host_flap_detection()\n");
	if (!hst)
		return;
	log_debug_info(DEBUGL_FLAPPING, 1, "Disabling flap detection for host '%s'.\n", hst->name);
	if (!hst->flap_detection_enabled)
		return;
	hst->modified_attributes |= MODATTR_FLAP_DETECTION_ENABLED;
	hst->flap_detection_enabled = FALSE;
	broker_adaptive_host_data(NEBTYPE_ADAPTIVEHOST_UPDATE, NEBFLAG_NONE, NEBATTR_NONE, hst, kNoCommand,
				  MODATTR_FLAP_DETECTION_ENABLED, hst->modified_attributes, nullptr);
	// Must come after the flag is cleared, so the status published by the handler shows detection
	// as off.
	handle_host_flap_detection_disabled(hst);
}

// Marks the program-wide setting as changed for hosts and for services, since one switch governs
// both. Callers set enable_flap_detection first, so that the broker record and the status update
// go out with the new value in place.
static void announce_program_flap_change(void) {
	modified_host_process_attributes |= MODATTR_FLAP_DETECTION_ENABLED;
	modified_service_process_attributes |= MODATTR_FLAP_DETECTION_ENABLED;
	broker_adaptive_program_data(NEBTYPE_ADAPTIVEPROGRAM_UPDATE, NEBFLAG_NONE, NEBATTR_NONE, kNoCommand,
				     MODATTR_FLAP_DETECTION_ENABLED, modified_host_process_attributes,
				     MODATTR_FLAP_DETECTION_ENABLED, modified_service_process_attributes, nullptr);
	update_program_status(FALSE);
}

void enable_flap_detection_routines(void) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "enable_flap_detection_routines()\n");
	if (enable_flap_detection)
		return;
	// Set before the loops, because the check functions return without judging anything while the
	// global switch is off.
	enable_flap_detection = TRUE;
	announce_program_flap_change();
	for (unsigned int i = 0; i < num_objects.hosts; i++)
		check_for_host_flapping(host_ary[i], FALSE, FALSE, TRUE);
	for (unsigned int i = 0; i < num_objects.services; i++)
		check_for_service_flapping(service_ary[i], FALSE, TRUE);
}

void disable_flap_detection_routines(void) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "disable_flap_detection_routines()\n");
	if (!enable_flap_detection)
		return;
	enable_flap_detection = FALSE;
	announce_program_flap_change();
	// Each object keeps its own flap_detection_enabled value; only a current flapping state is
	// ended. Enabling the global switch again therefore restores the earlier per-object choice.
	for (unsigned int i = 0; i < num_objects.hosts; i++)
		handle_host_flap_detection_disabled(host_ary[i]);
	for (unsigned int i = 0; i < num_objects.services; i++)
		handle_service_flap_detection_disabled(service_ary[i]);
}

}  // extern "C"
