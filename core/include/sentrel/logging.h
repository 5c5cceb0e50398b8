/*
 * logging.h - the core's main log, system log, console and debug log.
 *
 * Every part of the core (and broker modules, through the exported sl_log) reports
 * through sl_log with a set of NSLOG_ type bits. The main log and the system log each
 * have a type mask; lines written to the main log are announced to broker modules
 * through a hook the broker layer installs (log_announce_hook). Lines logged from a
 * thread other than the core's are queued and announced when the core's main loop
 * calls log_drain_announcements(). The settings below are given their defaults and
 * values by the main configuration reader (configuration.h).
 */
#ifndef SENTREL_CORE_LOGGING_H
#define SENTREL_CORE_LOGGING_H

#include <stdio.h>
#include <time.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define SL_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define SL_PRINTF_LIKE(fmt, args)
#endif

/* Message type bits; a message may carry several. 256 is deliberately unnamed. */
#define NSLOG_RUNTIME_ERROR 1
#define NSLOG_RUNTIME_WARNING 2
#define NSLOG_VERIFICATION_ERROR 4
#define NSLOG_VERIFICATION_WARNING 8
#define NSLOG_CONFIG_ERROR 16
#define NSLOG_CONFIG_WARNING 32
#define NSLOG_PROCESS_INFO 64
#define NSLOG_EVENT_HANDLER 128
#define NSLOG_EXTERNAL_COMMAND 512
#define NSLOG_HOST_UP 1024
#define NSLOG_HOST_DOWN 2048
#define NSLOG_HOST_UNREACHABLE 4096
#define NSLOG_SERVICE_OK 8192
#define NSLOG_SERVICE_UNKNOWN 16384
#define NSLOG_SERVICE_WARNING 32768
#define NSLOG_SERVICE_CRITICAL 65536
#define NSLOG_PASSIVE_CHECK 131072
#define NSLOG_INFO_MESSAGE 262144
#define NSLOG_HOST_NOTIFICATION 524288
#define NSLOG_SERVICE_NOTIFICATION 1048576

/* Every named type bit: the default of logging_options and syslog_options. */
#define NSLOG_ALL_NAMED_TYPES 2096895UL

/* Debug levels (bit set). */
#define DEBUGL_ALL -1
#define DEBUGL_NONE 0
#define DEBUGL_FUNCTIONS 1
#define DEBUGL_CONFIG 2
#define DEBUGL_PROCESS 4
#define DEBUGL_STATUSDATA 4
#define DEBUGL_RETENTIONDATA 4
#define DEBUGL_EVENTS 8
#define DEBUGL_CHECKS 16
#define DEBUGL_EVENTHANDLERS 16
#define DEBUGL_FLAPPING 16
#define DEBUGL_PERFDATA 16
#define DEBUGL_NOTIFICATIONS 32
#define DEBUGL_EVENTBROKER 64
#define DEBUGL_EXTERNALCOMMANDS 128
#define DEBUGL_COMMANDS 256
#define DEBUGL_DOWNTIME 512
#define DEBUGL_COMMENTS 1024
#define DEBUGL_MACROS 2048
#define DEBUGL_IPC 4096
#define DEBUGL_SCHEDULING 8192

/* Debug verbosity. */
#define DEBUGV_BASIC 0
#define DEBUGV_MORE 1
#define DEBUGV_MOST 2

/* State dump kinds for log_host_states / log_service_states. */
#define INITIAL_STATES 1
#define CURRENT_STATES 2

/* Process-wide logging state. Text settings are owned (malloc) strings. */
extern char *log_file;
extern FILE *log_fp;
extern unsigned long logging_options;
extern int use_syslog;
extern unsigned long syslog_options;
extern int log_service_retries;
extern int log_host_retries;
extern int log_initial_states;
extern int log_current_states;
extern int log_notifications;
extern int log_event_handlers;
extern int log_external_commands;
extern int log_passive_checks;
extern time_t last_log_rotation;

extern char *debug_file;
extern FILE *debug_file_fp;
extern int debug_level;
extern int debug_verbosity;
extern unsigned long max_debug_file_size;

/* Run modes: while verify_config or test_scheduling is set nothing reaches a log file;
 * daemon_mode keeps messages off the console. */
extern int verify_config;
extern int test_scheduling;
extern int daemon_mode;

/* Set by the rotation signal, cleared by rotate_log_file. daemon_mode and sigrotate
 * belong to process control; logging.cc holds weak stand-ins until it is linked in. */
extern int sigrotate;

struct host;
struct service;

void sl_log(unsigned long data_type, const char *fmt, ...) SL_PRINTF_LIKE(2, 3);
void logit(int data_type, int display, const char *fmt, ...) SL_PRINTF_LIKE(3, 4);
int write_to_logs_and_console(char *buffer, unsigned long data_type, int display);
int write_to_all_logs(char *buffer, unsigned long data_type);
int write_to_log(char *buffer, unsigned long data_type, time_t *timestamp);
int write_to_syslog(char *buffer, unsigned long data_type);

FILE *open_log_file(void);
int close_log_file(void);
int rotate_log_file(time_t rotation_time);
int write_log_file_info(time_t *timestamp);
int fix_log_file_owner(uid_t uid, gid_t gid);

int log_service_event(struct service *svc);
int log_host_event(struct host *hst);
int log_host_states(int type, time_t *timestamp);
int log_service_states(int type, time_t *timestamp);

int open_debug_log(void);
int close_debug_log(void);
int log_debug_info(int level, int verbosity, const char *fmt, ...) SL_PRINTF_LIKE(3, 4);
/* A debug line nobody wants costs its test, not a call with its arguments; the result is
 * that of the function (0 for a line not written). */
#define log_debug_info(level, verbosity, ...)                                                                          \
	(((debug_level == DEBUGL_ALL || ((level)&debug_level)) && (verbosity) <= debug_verbosity)                      \
		 ? (log_debug_info)((level), (verbosity), __VA_ARGS__)                                                 \
		 : 0)

/* Announcement of main-log lines to broker modules. The broker layer sets the hook;
 * null means nothing is announced. The hook is only ever called on the core's thread. */
typedef void (*log_announce_fn)(const char *text, unsigned long data_type, time_t entry_time);
extern log_announce_fn log_announce_hook;

/* Where system-log lines go: syslog(3) with the process's default identity unless
 * replaced (tests capture lines here). */
typedef void (*log_syslog_fn)(int priority, const char *text);
extern log_syslog_fn log_syslog_writer;

/* Warnings and errors (runtime, verification, configuration) handed to
 * write_to_logs_and_console since the process started: the verifier's summary. */
void log_message_tally(unsigned long *warnings, unsigned long *errors);

/* Marks the calling thread as the core's (the thread that loaded the core by default). */
void log_set_core_thread(void);
/* Announces the lines other threads logged since the last call; core's thread only. */
void log_drain_announcements(void);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_CORE_LOGGING_H */
