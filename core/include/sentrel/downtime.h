/*
 * downtime.h - scheduled downtime: fixed, flexible and triggered windows in which a host or
 * service is expected to be down, so notifications are held back.
 *
 * The store is one list ordered by start time (untriggered before triggered at equal starts)
 * and an id index. Timed events start, end and expire downtimes; each registered downtime
 * carries a comment (comments.h). While any downtime of an object is in effect its
 * scheduled_downtime_depth is above 0. The mirror and the retention reader add downtimes
 * under ids and states they bring (add_host_downtime, add_service_downtime).
 */
#ifndef SENTREL_DOWNTIME_H
#define SENTREL_DOWNTIME_H

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

struct host;
struct service;
struct timed_event;
struct fanout_table;

#define SERVICE_DOWNTIME 1
#define HOST_DOWNTIME 2
#define ANY_DOWNTIME 3

/* Results of the additions, texts by dt_strerror; a positive code is an errno value. */
#define DT_ENULL -1
#define DT_EHOST -2
#define DT_ESERVICE -3
#define DT_ETYPE -4
#define DT_ETRIGGER -5
#define DT_ETIME -6

typedef struct scheduled_downtime {
	int type;
	char *host_name;
	char *service_description;
	time_t entry_time;
	time_t start_time;
	time_t flex_downtime_start;
	time_t end_time;
	int fixed;
	unsigned long triggered_by;
	unsigned long duration;
	unsigned long downtime_id;
	int is_in_effect;
	int start_notification_sent;
	char *author;
	char *comment;
	unsigned long comment_id;
	int start_flex_downtime;
	int incremented_pending_downtime;
	struct scheduled_downtime *next;
	struct scheduled_downtime *prev;
	struct timed_event *start_event;
	struct timed_event *stop_event;
} scheduled_downtime;

extern scheduled_downtime *scheduled_downtime_list;
extern struct fanout_table *dt_fanout;
extern unsigned long next_downtime_id;
extern int defer_downtime_sorting;

int initialize_downtime_data(void);
int free_downtime_data(void);
int cleanup_downtime_data(void);
int sort_downtime(void);
const char *dt_strerror(int err);
unsigned long get_next_downtime_id(void);

int add_downtime(int downtime_type, const char *host_name, const char *svc_description, time_t entry_time,
		 const char *author, const char *comment_data, time_t start_time, time_t flex_downtime_start,
		 time_t end_time, int fixed, unsigned long triggered_by, unsigned long duration,
		 unsigned long downtime_id, int is_in_effect, int start_notification_sent);
int add_host_downtime(const char *host_name, time_t entry_time, const char *author, const char *comment_data,
		      time_t start_time, time_t flex_downtime_start, time_t end_time, int fixed,
		      unsigned long triggered_by, unsigned long duration, unsigned long downtime_id, int is_in_effect,
		      int start_notification_sent);
int add_service_downtime(const char *host_name, const char *svc_description, time_t entry_time, const char *author,
			 const char *comment_data, time_t start_time, time_t flex_downtime_start, time_t end_time,
			 int fixed, unsigned long triggered_by, unsigned long duration, unsigned long downtime_id,
			 int is_in_effect, int start_notification_sent);
int add_new_downtime(int type, const char *host_name, const char *service_description, time_t entry_time,
		     const char *author, const char *comment_data, time_t start_time, time_t end_time, int fixed,
		     unsigned long triggered_by, unsigned long duration, unsigned long *downtime_id, int is_in_effect,
		     int start_notification_sent);
int add_new_host_downtime(const char *host_name, time_t entry_time, const char *author, const char *comment_data,
			  time_t start_time, time_t end_time, int fixed, unsigned long triggered_by,
			  unsigned long duration, unsigned long *downtime_id, int is_in_effect,
			  int start_notification_sent);
int add_new_service_downtime(const char *host_name, const char *service_description, time_t entry_time,
			     const char *author, const char *comment_data, time_t start_time, time_t end_time,
			     int fixed, unsigned long triggered_by, unsigned long duration, unsigned long *downtime_id,
			     int is_in_effect, int start_notification_sent);

int schedule_downtime(int type, const char *host_name, const char *service_description, time_t entry_time,
		      const char *author, const char *comment_data, time_t start_time, time_t end_time, int fixed,
		      unsigned long triggered_by, unsigned long duration, unsigned long *new_downtime_id);
int unschedule_downtime(int type, unsigned long downtime_id);
int register_downtime(int type, unsigned long downtime_id);

int handle_scheduled_downtime(scheduled_downtime *temp_downtime);
int handle_scheduled_downtime_by_id(unsigned long downtime_id);
int check_pending_flex_host_downtime(struct host *hst);
int check_pending_flex_service_downtime(struct service *svc);
int check_for_expired_downtime(void);

int delete_downtime(int type, unsigned long downtime_id);
int delete_host_downtime(unsigned long downtime_id);
int delete_service_downtime(unsigned long downtime_id);
int delete_downtime_by_hostname_service_description_start_time_comment(const char *hostname,
								       const char *service_description,
								       time_t start_time, const char *cmnt);

scheduled_downtime *find_downtime(int type, unsigned long downtime_id);
scheduled_downtime *find_host_downtime(unsigned long downtime_id);
scheduled_downtime *find_service_downtime(unsigned long downtime_id);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_DOWNTIME_H */
