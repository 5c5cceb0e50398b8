// seams.cc: weak defaults of the calls in seams.h; each owner's definition replaces one.
#include "seams.h"

#include <stdlib.h>
#include <string.h>

struct downtime_seam_call downtime_seam_calls[DOWNTIME_SEAM_MAX_CALLS];
int downtime_seam_call_count = 0;

namespace {

void record(const char *what, const void *object, int type, const char *author, const char *data) {
	if (downtime_seam_call_count >= DOWNTIME_SEAM_MAX_CALLS)
		return;
	downtime_seam_calls[downtime_seam_call_count++] = {what, object, type, author ? strdup(author) : NULL,
							   data ? strdup(data) : NULL};
}

} // namespace

extern "C" {

void downtime_seam_reset(void) {
	for (int i = 0; i < downtime_seam_call_count; i++) {
		free((void *)downtime_seam_calls[i].author);
		free((void *)downtime_seam_calls[i].data);
	}
	downtime_seam_call_count = 0;
}

__attribute__((weak)) int host_notification(struct host *hst, int type, char *not_author, char *not_data, int) {
	record("host_notification", hst, type, not_author, not_data);
	return 0;
}

__attribute__((weak)) int service_notification(struct service *svc, int type, char *not_author, char *not_data,
					       int) {
	record("service_notification", svc, type, not_author, not_data);
	return 0;
}

__attribute__((weak)) int update_host_status(struct host *hst, int) {
	record("update_host_status", hst, 0, NULL, NULL);
	return 0;
}

__attribute__((weak)) int update_service_status(struct service *svc, int) {
	record("update_service_status", svc, 0, NULL, NULL);
	return 0;
}

__attribute__((weak)) void broker_comment_data(int, int, int, int, int, char *, char *, time_t, char *, char *, int,
					       int, int, time_t, unsigned long, struct timeval *) {}

__attribute__((weak)) void broker_downtime_data(int, int, int, int, char *, char *, time_t, char *, char *, time_t,
						time_t, int, unsigned long, unsigned long, unsigned long,
						struct timeval *) {}

} // extern "C"

// Until the events room is linked in: events go into a plain scheduling queue.
extern "C" {
__attribute__((weak)) squeue_t *zurize_squeue = NULL;
__attribute__((weak)) timed_event *current_event = NULL;

__attribute__((weak)) timed_event *schedule_new_event(int event_type, int high_priority, time_t run_time,
						      int recurring, unsigned long event_interval,
						      time_t (*timing_func)(void), int compensate_for_time_change,
						      void *event_data, void *event_args, int event_options) {
	timed_event *ev = static_cast<timed_event *>(calloc(1, sizeof(timed_event)));
	ev->event_type = event_type;
	ev->run_time = run_time;
	ev->recurring = recurring;
	ev->event_interval = event_interval;
	ev->timing_func = timing_func;
	ev->compensate_for_time_change = compensate_for_time_change;
	ev->event_data = event_data;
	ev->event_args = event_args;
	ev->event_options = event_options;
	ev->priority = high_priority ? 1 : 0;
	if (!zurize_squeue)
		zurize_squeue = squeue_create(4096);
	ev->sq_event = ev->priority ? squeue_add_usec(zurize_squeue, run_time, 0, ev)
				    : squeue_add(zurize_squeue, run_time, ev);
	return ev;
}

__attribute__((weak)) void remove_event(squeue_t *sq, timed_event *event) {
	if (!event || !event->sq_event || !sq)
		return;
	squeue_remove(sq, event->sq_event);
	event->sq_event = NULL;
	if (event == current_event)
		current_event = NULL;
}
} // extern "C"
