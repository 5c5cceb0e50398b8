/*
 * sretention.h - the retention file: the run-time state carried across restarts (program
 * switches and id counters, each host's, service's and contact's state and run-time
 * changes, comments, downtimes), saved at its interval, on request and at stop, and read
 * once at start. The pre-modification stash keeps a copy of an object as configured, taken
 * just before its first run-time change, so the file can say which switches the
 * configuration set and which were changed while running.
 */
#ifndef SENTREL_SRETENTION_H
#define SENTREL_SRETENTION_H

#ifdef __cplusplus
extern "C" {
#endif

struct host;
struct service;
struct contact;

#define MODATTR_NONE 0
#define MODATTR_NOTIFICATIONS_ENABLED 1
#define MODATTR_ACTIVE_CHECKS_ENABLED 2
#define MODATTR_PASSIVE_CHECKS_ENABLED 4
#define MODATTR_EVENT_HANDLER_ENABLED 8
#define MODATTR_FLAP_DETECTION_ENABLED 16
#define MODATTR_FAILURE_PREDICTION_ENABLED 32
#define MODATTR_PERFORMANCE_DATA_ENABLED 64
#define MODATTR_OBSESSIVE_HANDLER_ENABLED 128
#define MODATTR_EVENT_HANDLER_COMMAND 256
#define MODATTR_CHECK_COMMAND 512
#define MODATTR_NORMAL_CHECK_INTERVAL 1024
#define MODATTR_RETRY_CHECK_INTERVAL 2048
#define MODATTR_MAX_CHECK_ATTEMPTS 4096
#define MODATTR_FRESHNESS_CHECKS_ENABLED 8192
#define MODATTR_CHECK_TIMEPERIOD 16384
#define MODATTR_CUSTOM_VARIABLE 32768
#define MODATTR_NOTIFICATION_TIMEPERIOD 65536

int initialize_retention_data(const char *config_file);
int cleanup_retention_data(void);
/* 0 at once when retain_state_information is off; -2 when writing failed (the old file
 * stays whole). autosave 1 logs the completion. */
int save_state_information(int autosave);
/* 0 when retain_state_information is off; else the reader's result (-2 for a missing or
 * unreadable file: the core starts with its configured state). */
int read_initial_state_information(void);

/* Stash a copy of the object as it is now, unless one is stashed already. */
void pre_modify_host_attribute(struct host *hst, int attr);
void pre_modify_service_attribute(struct service *svc, int attr);
void pre_modify_contact_attribute(struct contact *cntct, int attr);
struct host *get_premod_host(unsigned int id);
struct service *get_premod_service(unsigned int id);
struct contact *get_premod_contact(unsigned int id);

int xrddefault_initialize_retention_data(const char *config_file);
int xrddefault_cleanup_retention_data(void);
int xrddefault_save_state_information(void);
int xrddefault_read_state_information(void);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_SRETENTION_H */
