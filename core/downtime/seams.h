// seams.h: calls of comments and downtime into Parts that other rooms are building now. Each
// has a weak default in seams.cc that records the call; the owner's definition replaces it.
#ifndef SENTREL_DOWNTIME_SEAMS_H
#define SENTREL_DOWNTIME_SEAMS_H

#include <sys/time.h>
#include <time.h>

#include <sentrel/broker.h>
#include <sentrel/nebstructs.h>

#if __has_include(<sentrel/events.h>)
#include <sentrel/events.h>
#else
#include <libsentrel/squeue.h>
/* The timed-event interface (events room), as far as this room uses it. */
#define EVENT_SCHEDULED_DOWNTIME 9
#define EVENT_EXPIRE_DOWNTIME 11
#define EVENT_EXPIRE_COMMENT 15
#ifdef __cplusplus
extern "C" {
#endif
typedef struct timed_event {
	int event_type;
	time_t run_time;
	int recurring;
	unsigned long event_interval;
	int compensate_for_time_change;
	time_t (*timing_func)(void);
	void *event_data;
	void *event_args;
	int event_options;
	unsigned int priority;
	struct squeue_event *sq_event;
} timed_event;
extern squeue_t *zurize_squeue;
extern timed_event *current_event;
timed_event *schedule_new_event(int event_type, int high_priority, time_t run_time, int recurring,
				unsigned long event_interval, time_t (*timing_func)(void),
				int compensate_for_time_change, void *event_data, void *event_args,
				int event_options);
void remove_event(squeue_t *sq, timed_event *event);
#ifdef __cplusplus
}
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct host;
struct service;

/* Notifications (notify room). */
#ifndef NOTIFICATION_DOWNTIMESTART
#define NOTIFICATION_DOWNTIMESTART 5
#define NOTIFICATION_DOWNTIMEEND 6
#define NOTIFICATION_DOWNTIMECANCELLED 7
#define NOTIFICATION_OPTION_NONE 0
#endif
int host_notification(struct host *hst, int type, char *not_author, char *not_data, int options);
int service_notification(struct service *svc, int type, char *not_author, char *not_data,
			 int options);

/* Status data (files room). */
int update_host_status(struct host *hst, int aggregated_dump);
int update_service_status(struct service *svc, int aggregated_dump);

/* What the weak defaults saw, for tests. */
struct downtime_seam_call {
	const char *what; /* "host_notification", "service_notification", "update_host_status",
			     "update_service_status" */
	const void *object;
	int type;
	const char *author; /* copies, freed by downtime_seam_reset */
	const char *data;
};
#define DOWNTIME_SEAM_MAX_CALLS 256
extern struct downtime_seam_call downtime_seam_calls[DOWNTIME_SEAM_MAX_CALLS];
extern int downtime_seam_call_count;
void downtime_seam_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_DOWNTIME_SEAMS_H */
