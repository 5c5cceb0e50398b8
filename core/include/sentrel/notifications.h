/*
 * notifications.h - whether a host or service may notify and whom, escalations and the next
 * notification time, and the dispatch of one notification to its contacts' commands.
 *
 * host_notification and service_notification are the one entry of every notification (state
 * changes, acknowledgements, custom, flapping and downtime); each contact's commands run as
 * worker jobs that nobody waits for. Engine thread only. C-compatible.
 */
#ifndef SENTREL_NOTIFICATIONS_H
#define SENTREL_NOTIFICATIONS_H

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

struct host;
struct service;
struct contact;
struct hostescalation;
struct serviceescalation;
struct zurize_macros;
struct wproc_result;

/* Notification reasons (NotificationReason) */
#define NOTIFICATION_NORMAL 0
#define NOTIFICATION_ACKNOWLEDGEMENT 1
#define NOTIFICATION_FLAPPINGSTART 2
#define NOTIFICATION_FLAPPINGSTOP 3
#define NOTIFICATION_FLAPPINGDISABLED 4
#define NOTIFICATION_DOWNTIMESTART 5
#define NOTIFICATION_DOWNTIMEEND 6
#define NOTIFICATION_DOWNTIMECANCELLED 7
#define NOTIFICATION_CUSTOM 8
typedef int NotificationReason;

/* Notification options (bits) */
#define NOTIFICATION_OPTION_NONE 0
#define NOTIFICATION_OPTION_BROADCAST 1
#define NOTIFICATION_OPTION_FORCED 2
#define NOTIFICATION_OPTION_INCREMENT 4

/* One recipient of the notification being sent; rebuilt for every notification. */
typedef struct notify_list {
	struct contact *contact;
	struct notify_list *next;
} notify_list;

/* The data of one notification command job, freed by its completion callback. */
typedef struct notification_job {
	struct host *hst;
	struct service *svc; /* NULL for host notifications */
	struct contact *ctc;
} notification_job;

extern notify_list *notification_list;
extern unsigned long next_notification_id;

/* ---- viability, escalations, timing ---- */
/* "NORMAL", "ACKNOWLEDGEMENT", ...; NULL (and a log line) for an unknown reason. */
const char *notification_reason_name(unsigned int reason_type);
int check_service_notification_viability(struct service *svc, int type, int options);
int check_host_notification_viability(struct host *hst, int type, int options);
int check_contact_service_notification_viability(struct contact *cntct, struct service *svc, int type, int options);
int check_contact_host_notification_viability(struct contact *cntct, struct host *hst, int type, int options);
int is_valid_escalation_for_service_notification(struct service *svc, struct serviceescalation *se, int options);
int is_valid_escalation_for_host_notification(struct host *hst, struct hostescalation *he, int options);
int should_service_notification_be_escalated(struct service *svc);
int should_host_notification_be_escalated(struct host *hst);
/* offset + interval * interval_length; also sets the object's no_more_notifications. */
time_t get_next_service_notification_time(struct service *svc, time_t offset);
time_t get_next_host_notification_time(struct host *hst, time_t offset);

/* ---- dispatch ---- */
/* 0 (also when nothing was sent), -2 when a module cancelled the notification. author and
 * comment may be NULL. */
int service_notification(struct service *svc, int type, char *not_author, char *not_data, int options);
int host_notification(struct host *hst, int type, char *not_author, char *not_data, int options);
int create_notification_list_from_service(struct zurize_macros *mac, struct service *svc, int options, int *escalated,
					  int type);
int create_notification_list_from_host(struct zurize_macros *mac, struct host *hst, int options, int *escalated,
				       int type);
int add_notification(struct zurize_macros *mac, struct contact *cntct);
notify_list *find_notification(struct contact *cntct);
int notify_contact_of_service(struct zurize_macros *mac, struct contact *cntct, struct service *svc, int type,
			      char *not_author, char *not_data, int options, int escalated);
int notify_contact_of_host(struct zurize_macros *mac, struct contact *cntct, struct host *hst, int type,
			   char *not_author, char *not_data, int options, int escalated);
void notification_handle_job_result(struct wproc_result *wpres, void *data, int flags);
struct contact *find_contact_by_name_or_alias(const char *name);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_NOTIFICATIONS_H */
