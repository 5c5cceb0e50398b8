/*
 * alerts.cc - the alert and state lines of the main log, and its rotation, which ends with
 * the current states. These read the object model, so they stand above the log writers.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <sentrel/clock.h>
#include <sentrel/common.h>
#include <sentrel/logging.h>
#include <sentrel/objects.h>
#include <sentrel/shared.h>

namespace {

// System log first, then the main log: the order of the state lines.
void log_state_line(unsigned long data_type, time_t *timestamp, const char *fmt, ...) SL_PRINTF_LIKE(3, 4);
void log_state_line(unsigned long data_type, time_t *timestamp, const char *fmt, ...) {
	va_list ap;
	va_start(ap, fmt);
	char *buffer = nullptr;
	int n = vasprintf(&buffer, fmt, ap);
	va_end(ap);
	if (n < 0)
		return;
	write_to_syslog(buffer, data_type);
	write_to_log(buffer, data_type, timestamp);
	free(buffer);
}

// Main log, then system log: the order of the alert lines.
void log_alert_line(char *buffer, unsigned long data_type) {
	write_to_log(buffer, data_type, nullptr);
	write_to_syslog(buffer, data_type);
}

const char *state_dump_name(int type) { return type == INITIAL_STATES ? "INITIAL" : "CURRENT"; }

const char *text_or_empty(const char *text) { return text ? text : ""; }

}  // namespace

extern "C" {

int log_service_event(struct service *svc) {
	if (!svc)
		return ERROR;
	if (svc->state_type == SOFT_STATE && !log_service_retries)
		return OK;
	unsigned long data_type;
	switch (svc->current_state) {
	case STATE_WARNING: data_type = NSLOG_SERVICE_WARNING; break;
	case STATE_CRITICAL: data_type = NSLOG_SERVICE_CRITICAL; break;
	case STATE_UNKNOWN: data_type = NSLOG_SERVICE_UNKNOWN; break;
	default: data_type = NSLOG_SERVICE_OK; break;
	}
	char *buffer = nullptr;
	sl_asprintf(&buffer, "SERVICE ALERT: %s;%s;%s;%s;%d;%s\n", svc->host_name, svc->description,
		    service_state_name(svc->current_state), state_type_name(svc->state_type), svc->current_attempt,
		    text_or_empty(svc->plugin_output));
	log_alert_line(buffer, data_type);
	free(buffer);
	return OK;
}

int log_host_event(struct host *hst) {
	if (!hst)
		return ERROR;
	unsigned long data_type;
	switch (hst->current_state) {
	case STATE_DOWN: data_type = NSLOG_HOST_DOWN; break;
	case STATE_UNREACHABLE: data_type = NSLOG_HOST_UNREACHABLE; break;
	default: data_type = NSLOG_HOST_UP; break;
	}
	char *buffer = nullptr;
	sl_asprintf(&buffer, "HOST ALERT: %s;%s;%s;%d;%s\n", hst->name, host_state_name(hst->current_state),
		    state_type_name(hst->state_type), hst->current_attempt, text_or_empty(hst->plugin_output));
	log_alert_line(buffer, data_type);
	free(buffer);
	return OK;
}

int log_host_states(int type, time_t *timestamp) {
	if (type == INITIAL_STATES && !log_initial_states)
		return OK;
	for (host *h = host_list; h; h = h->next)
		log_state_line(NSLOG_INFO_MESSAGE, timestamp, "%s HOST STATE: %s;%s;%s;%d;%s\n", state_dump_name(type),
			       h->name, host_state_name(h->current_state), state_type_name(h->state_type),
			       h->current_attempt, text_or_empty(h->plugin_output));
	return OK;
}

int log_service_states(int type, time_t *timestamp) {
	if (type == INITIAL_STATES && !log_initial_states)
		return OK;
	for (service *s = service_list; s; s = s->next)
		log_state_line(NSLOG_INFO_MESSAGE, timestamp, "%s SERVICE STATE: %s;%s;%s;%s;%d;%s\n",
			       state_dump_name(type), s->host_name, s->description,
			       service_state_name(s->current_state), state_type_name(s->state_type), s->current_attempt,
			       text_or_empty(s->plugin_output));
	return OK;
}

int rotate_log_file(time_t rotation_time) {
	sigrotate = FALSE;
	last_log_rotation = sl_time();
	close_log_file();
	if (!open_log_file())
		return ERROR;
	log_state_line(NSLOG_PROCESS_INFO, &rotation_time, "LOG ROTATION: %s\n", "EXTERNAL");
	write_log_file_info(&rotation_time);
	if (log_current_states == TRUE) {
		log_host_states(CURRENT_STATES, &rotation_time);
		log_service_states(CURRENT_STATES, &rotation_time);
	}
	return OK;
}

}  // extern "C"
