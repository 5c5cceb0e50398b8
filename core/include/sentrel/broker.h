/*
 * broker.h - the broker_ functions: one per thing the core announces to broker modules.
 *
 * Each tests its bit of event_broker_options first and does nothing else when it is clear;
 * otherwise it fills its record (nebstructs.h) on its own stack and walks the callbacks of
 * its kind (neb_make_callbacks). Every function takes the head values (type, flags, attr)
 * first and an optional time stamp last (null: now); the check functions take the
 * check_result after it. The int functions give the walk's result, so a caller can tell a
 * module's 206 (taken over) or 207 (cancelled) from 0.
 *
 * A command written "name!args" is split for the record (name up to the first '!' after any
 * leading '!', arguments after it or null); the record borrows the copy only for the walk.
 */
#ifndef SENTREL_BROKER_H
#define SENTREL_BROKER_H

#include <sys/time.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bits of event_broker_options: which records are announced. */
#define BROKER_NOTHING 0
#define BROKER_PROGRAM_STATE 1
#define BROKER_TIMED_EVENTS 2
#define BROKER_SERVICE_CHECKS 4
#define BROKER_HOST_CHECKS 8
#define BROKER_EVENT_HANDLERS 16
#define BROKER_LOGGED_DATA 32
#define BROKER_NOTIFICATIONS 64
#define BROKER_FLAPPING_DATA 128
#define BROKER_COMMENT_DATA 256
#define BROKER_DOWNTIME_DATA 512
#define BROKER_SYSTEM_COMMANDS 1024
#define BROKER_OCP_DATA_UNUSED 2048
#define BROKER_STATUS_DATA 4096
#define BROKER_ADAPTIVE_DATA 8192
#define BROKER_EXTERNALCOMMAND_DATA 16384
#define BROKER_RETENTION_DATA 32768
#define BROKER_ACKNOWLEDGEMENT_DATA 65536
#define BROKER_STATECHANGE_DATA 131072
#define BROKER_RESERVED18 262144
#define BROKER_RESERVED19 524288
#ifndef BROKER_EVERYTHING
#define BROKER_EVERYTHING 1048575UL
#endif

/* The main configuration's setting (configuration.h); exported for modules. */
extern unsigned long event_broker_options;

struct host;
struct service;
struct contact;
struct timed_event;
struct check_result;

void broker_program_state(int type, int flags, int attr, struct timeval *timestamp);
/* Nothing for a null event. */
void broker_timed_event(int type, int flags, int attr, struct timed_event *event, struct timeval *timestamp);
void broker_log_data(int type, int flags, int attr, char *data, unsigned long data_type, time_t entry_time,
		     struct timeval *timestamp);
/* Nothing for a null command. */
void broker_system_command(int type, int flags, int attr, struct timeval start_time, struct timeval end_time,
			   double exectime, int timeout, int early_timeout, int retcode, char *cmd, char *output,
			   struct timeval *timestamp);
/* data is the host (HOST_ and GLOBAL_HOST_EVENTHANDLER) or the service; ERROR for null.
 * cmd is "name!args", cmdline the expanded command line. */
int broker_event_handler(int type, int flags, int attr, int eventhandler_type, void *data, int state, int state_type,
			 struct timeval start_time, struct timeval end_time, double exectime, int timeout,
			 int early_timeout, int retcode, char *cmd, char *cmdline, char *output,
			 struct timeval *timestamp);
/* ERROR for a null host. */
int broker_host_check(int type, int flags, int attr, struct host *hst, int check_type, int state, int state_type,
		      struct timeval start_time, struct timeval end_time, char *cmd, double latency, double exectime,
		      int timeout, int early_timeout, int retcode, char *cmdline, char *output, char *long_output,
		      char *perfdata, struct timeval *timestamp, struct check_result *cr);
/* ERROR for a null service; state, output and attempts come from the service. */
int broker_service_check(int type, int flags, int attr, struct service *svc, int check_type, struct timeval start_time,
			 struct timeval end_time, char *cmd, double latency, double exectime, int timeout,
			 int early_timeout, int retcode, char *cmdline, struct timeval *timestamp,
			 struct check_result *cr);
void broker_comment_data(int type, int flags, int attr, int comment_type, int entry_type, char *host_name,
			 char *svc_description, time_t entry_time, char *author_name, char *comment_data,
			 int persistent, int source, int expires, time_t expire_time, unsigned long comment_id,
			 struct timeval *timestamp);
void broker_downtime_data(int type, int flags, int attr, int downtime_type, char *host_name, char *svc_description,
			  time_t entry_time, char *author_name, char *comment_data, time_t start_time, time_t end_time,
			  int fixed, unsigned long triggered_by, unsigned long duration, unsigned long downtime_id,
			  struct timeval *timestamp);
/* data is the host (HOST_FLAPPING) or the service; nothing for null. */
void broker_flapping_data(int type, int flags, int attr, int flapping_type, void *data, double percent_change,
			  double high_threshold, double low_threshold, struct timeval *timestamp);
void broker_program_status(int type, int flags, int attr, struct timeval *timestamp);
void broker_host_status(int type, int flags, int attr, struct host *hst, struct timeval *timestamp);
void broker_service_status(int type, int flags, int attr, struct service *svc, struct timeval *timestamp);
/* Announced in the service status record, its object_ptr addressing the contact. */
void broker_contact_status(int type, int flags, int attr, struct contact *cntct, struct timeval *timestamp);
/* data is the host (HOST_NOTIFICATION) or the service. */
int broker_notification_data(int type, int flags, int attr, int notification_type, int reason_type,
			     struct timeval start_time, struct timeval end_time, void *data, char *ack_author,
			     char *ack_data, int escalated, int contacts_notified, struct timeval *timestamp);
int broker_contact_notification_data(int type, int flags, int attr, int notification_type, int reason_type,
				     struct timeval start_time, struct timeval end_time, void *data,
				     struct contact *cntct, char *ack_author, char *ack_data, int escalated,
				     struct timeval *timestamp);
/* cmd is "name!args". */
int broker_contact_notification_method_data(int type, int flags, int attr, int notification_type, int reason_type,
					    struct timeval start_time, struct timeval end_time, void *data,
					    struct contact *cntct, char *cmd, char *ack_author, char *ack_data,
					    int escalated, struct timeval *timestamp);
void broker_adaptive_program_data(int type, int flags, int attr, int command_type, unsigned long modhattr,
				  unsigned long modhattrs, unsigned long modsattr, unsigned long modsattrs,
				  struct timeval *timestamp);
void broker_adaptive_host_data(int type, int flags, int attr, struct host *hst, int command_type, unsigned long modattr,
			       unsigned long modattrs, struct timeval *timestamp);
void broker_adaptive_service_data(int type, int flags, int attr, struct service *svc, int command_type,
				  unsigned long modattr, unsigned long modattrs, struct timeval *timestamp);
void broker_adaptive_contact_data(int type, int flags, int attr, struct contact *cntct, int command_type,
				  unsigned long modattr, unsigned long modattrs, unsigned long modhattr,
				  unsigned long modhattrs, unsigned long modsattr, unsigned long modsattrs,
				  struct timeval *timestamp);
void broker_external_command(int type, int flags, int attr, int command_type, time_t entry_time, char *command_string,
			     char *command_args, struct timeval *timestamp);
void broker_aggregated_status_data(int type, int flags, int attr, struct timeval *timestamp);
void broker_retention_data(int type, int flags, int attr, struct timeval *timestamp);
/* data is the host (HOST_ACKNOWLEDGEMENT) or the service; subtype is an ACKNOWLEDGEMENT_
 * value, of which only ACKNOWLEDGEMENT_STICKY makes the record sticky. */
void broker_acknowledgement_data(int type, int flags, int attr, int acknowledgement_type, void *data, char *ack_author,
				 char *ack_data, int subtype, int notify_contacts, int persistent_comment,
				 struct timeval *timestamp);
/* data is the host (HOST_STATECHANGE) or the service. */
void broker_statechange_data(int type, int flags, int attr, int statechange_type, void *data, int state, int state_type,
			     int current_attempt, int max_attempts, struct timeval *timestamp);

/* The given time value, or the current time of day for null. */
struct timeval get_broker_timestamp(struct timeval *timestamp);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_BROKER_H */
