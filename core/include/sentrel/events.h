/*
 * events.h - the engine's timed events: the event record, the main queue, the main loop and
 * the start-up spreading of checks.
 *
 * One thread runs everything: every check, periodic job, downtime step and delayed stop is a
 * timed_event in zurize_squeue, run by event_execution_loop when it is due. What an event does
 * belongs to the room that schedules it; this file only orders and dispatches. The program
 * that runs the loop creates zurize_iobs first. C-compatible: broker modules read these
 * records and call these functions.
 */
#ifndef SENTREL_EVENTS_H
#define SENTREL_EVENTS_H

#include <sys/time.h>
#include <time.h>

#include <libsentrel/iobroker.h>
#include <libsentrel/squeue.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- event types; names in event_type_name ---- */
#define EVENT_SERVICE_CHECK 0
#define EVENT_COMMAND_CHECK 1
#define EVENT_LOG_ROTATION 2
#define EVENT_PROGRAM_SHUTDOWN 3
#define EVENT_PROGRAM_RESTART 4
#define EVENT_CHECK_REAPER 5
#define EVENT_ORPHAN_CHECK 6
#define EVENT_RETENTION_SAVE 7
#define EVENT_STATUS_SAVE 8
#define EVENT_SCHEDULED_DOWNTIME 9
#define EVENT_SFRESHNESS_CHECK 10
#define EVENT_EXPIRE_DOWNTIME 11
#define EVENT_HOST_CHECK 12
#define EVENT_HFRESHNESS_CHECK 13
/* 14 has no name ("UNKNOWN") and is scheduled by nobody. */
#define EVENT_EXPIRE_COMMENT 15
#define EVENT_CHECK_PROGRAM_UPDATE 16
#define EVENT_SLEEP 98
#define EVENT_USER_FUNCTION 99

/* event_count has one counter per code 0..99. */
#define EVENT_COUNT_SLOTS 100

typedef struct timed_event {
	int event_type;
	time_t run_time;
	int recurring;                  /* 1: re-queued after it ran */
	unsigned long event_interval;   /* seconds, when there is no timing_func */
	int compensate_for_time_change; /* 1: shifted when the clock jumps */
	time_t (*timing_func)(void);    /* next run time; NULL: use event_interval */
	void *event_data;
	void *event_args;
	int event_options;             /* CHECK_OPTION_ bits of a check event */
	unsigned int priority;         /* 0 normal; n > 0: microsecond n - 1 of its second */
	struct squeue_event *sq_event; /* NULL while not queued */
} timed_event;

typedef struct sched_info {
	int total_services;
	int total_scheduled_services;
	int total_hosts;
	int total_scheduled_hosts;
	double average_services_per_host;
	double average_scheduled_services_per_host;
	unsigned long service_check_interval_total;
	unsigned long host_check_interval_total;
	double average_service_execution_time;
	double average_service_check_interval;
	double average_host_check_interval;
	double average_service_inter_check_delay;
	double average_host_inter_check_delay;
	double service_inter_check_delay;
	double host_inter_check_delay;
	int service_interleave_factor;
	int max_service_check_spread;
	int max_host_check_spread;
	time_t first_service_check;
	time_t last_service_check;
	time_t first_host_check;
	time_t last_host_check;
} sched_info;

extern squeue_t *zurize_squeue;
extern iobroker_set *zurize_iobs;  /* created by the program that runs the loop */
extern timed_event *current_event; /* cleared when an input handler removes it */
extern unsigned int event_count[EVENT_COUNT_SLOTS];
extern sched_info scheduling_info;

/* Start of the program and of the current run of the loop; shifted by clock compensation. */
extern time_t program_start;
extern time_t event_start;

/* "SERVICE_CHECK", ...; "UNKNOWN" for a code without a name. */
const char *event_type_name(int event_type);

int init_event_queue(void);
timed_event *schedule_new_event(int event_type, int high_priority, time_t run_time, int recurring,
				unsigned long event_interval, time_t (*timing_func)(void),
				int compensate_for_time_change, void *event_data, void *event_args, int event_options);
void add_event(squeue_t *sq, timed_event *event);
void remove_event(squeue_t *sq, timed_event *event);
void reschedule_event(squeue_t *sq, timed_event *event);
int handle_timed_event(timed_event *event);
int event_execution_loop(void);
void init_timing_loop(void);
void compensate_for_system_time_change(time_t last_time, time_t current_time);
void adjust_timestamp_for_time_change(time_t last_time, time_t current_time, unsigned long time_difference, time_t *ts);
int dump_event_stats(int sd);
void display_scheduling_info(void);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_EVENTS_H */
