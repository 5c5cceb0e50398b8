/*
 * commands.h - the external command framework.
 *
 * An external command line is "[entry time] NAME;arg1;arg2...". Commands are registered once
 * with typed, named arguments; a line is parsed into a private copy of the registered command
 * (arguments converted and validated) and handed to its handler. Handlers read their arguments
 * only by name, through command_argument_get_value. The table of the core's own commands and
 * their handlers live beside this framework but are not part of it.
 */
#ifndef SENTREL_COMMANDS_H
#define SENTREL_COMMANDS_H
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

struct host;
struct service;

/* Argument types. */
typedef enum {
	UNKNOWN_TYPE = 0,
	CONTACT = 1,
	CONTACTGROUP = 2,
	TIMEPERIOD = 3,
	HOST = 4,
	HOSTGROUP = 5,
	SERVICE = 6, /* two fields of the line: host name and service description */
	SERVICEGROUP = 7,
	STRING = 8,
	BOOL = 9,       /* stored as int */
	INTEGER = 10,   /* int */
	ULONG = 11,     /* unsigned long */
	TIMESTAMP = 12, /* time_t */
	DOUBLE = 13
} arg_t;

/* Parse modes of command_parse. */
#define COMMAND_SYNTAX_KV 2   /* key=value syntax: not implemented */
#define COMMAND_SYNTAX_NOKV 4 /* positional syntax */

/* Parse and execution errors; cmd_error_strerror gives their texts. A handler's general
 * failure is -2. */
#define CMD_ERROR_OK 0
#define CMD_ERROR_UNKNOWN_COMMAND 1
#define CMD_ERROR_MALFORMED_COMMAND 2
#define CMD_ERROR_INTERNAL_ERROR 3
#define CMD_ERROR_FAILURE 4
#define CMD_ERROR_PARSE_MISSING_ARG 5
#define CMD_ERROR_PARSE_EXCESS_ARG 6
#define CMD_ERROR_PARSE_TYPE_MISMATCH 7
#define CMD_ERROR_UNSUPPORTED_ARG_TYPE 8
#define CMD_ERROR_VALIDATION_FAILURE 9
#define CMD_ERROR_UNSUPPORTED_PARSE_MODE 10
#define CMD_ERROR_CUSTOM_COMMAND 11

/* The id reported for custom commands (names beginning with "_"). */
#define CMD_CUSTOM_COMMAND 999

/* Files given to process_external_commands_from_file may name further files (PROCESS_FILE);
 * deeper nesting than this is refused. */
#define MAX_COMMAND_FILE_NESTING 8

struct external_command;

/* Takes the stored value of an argument (null when it has none); nonzero when valid. */
typedef int (*arg_validator_fn)(void *value);
typedef int (*ext_command_handler)(const struct external_command *ext_command, time_t entry_time);

typedef struct arg_val {
	arg_t type;
	void *val; /* owned; null: no value */
} arg_val;

typedef struct external_command_argument {
	char *name;
	arg_val *argval;
	arg_validator_fn validator;
} external_command_argument;

typedef struct external_command {
	char *name;
	int id;
	time_t entry_time; /* -1 in a registered command */
	ext_command_handler handler;
	external_command_argument **arguments; /* in specification order */
	int argc;
	char *description;
	char *raw_arguments; /* everything after the line's first ";"; null when registered */
} external_command;

/* Registry: slots indexed by id. */
extern external_command **registered_commands;
extern int registered_commands_sz;
extern int num_registered_commands;

int registered_commands_init(int initial_size);
int registered_commands_deinit(void);

/* arg_spec: items "type=name" separated by ";" (types: contact, contactgroup, timeperiod,
 * host, hostgroup, service, servicegroup, str, bool, int, ulong, timestamp, double); these
 * arguments are mandatory. Null on a missing name or description or a bad item. */
external_command *command_create(const char *cmd, ext_command_handler handler, const char *description,
				 const char *arg_spec);
/* default_value: null (mandatory) or a pointer to a value of the type (a text for the text
 * types); copied. validator null: the type's own. The new argument count, or -1 when the
 * argument was refused. */
int command_argument_add(external_command *command, const char *arg_name, arg_t type, const void *default_value,
			 arg_validator_fn validator);
/* id below 0: the next free id. The id, -1 (no command, name taken) or -2 (id taken). */
int command_register(external_command *command, int id);
void command_unregister(external_command *command);
external_command *command_lookup(const char *cmd_name);
void command_destroy(external_command *command);

const char *command_name(const external_command *command);
int command_id(const external_command *command);
time_t command_entry_time(const external_command *command);
const char *command_raw_arguments(const external_command *command);

external_command_argument *command_argument_get(const external_command *command, const char *arg_name);
/* Object types: the object found by name now (may be null); others: the stored value. */
void *command_argument_get_value(const external_command *command, const char *arg_name);
int command_execute_handler(const external_command *command);

/* The parsed private copy, or null; *error gets a CMD_ERROR_ code (CMD_ERROR_CUSTOM_COMMAND
 * comes with a command). */
external_command *command_parse(const char *cmdstr, int mode, int *error);

/* One line: strips it in place, parses, logs, announces to brokers and runs the handler. */
int process_external_command1(char *cmd);
/* A pre-parsed command by id: no log line, no broker record. */
int process_external_command2(int cmd, time_t entry_time, char *args);
/* Every line of the file in order; removes it afterwards when delete_file is 1. 0, or -2
 * when there is no path or the file cannot be opened (it stays in place). */
int process_external_commands_from_file(const char *fname, int delete_file);
/* The way in for the PROCESS_FILE command: accepts only a regular file (not followed through
 * a link) placed directly in the folder named by process_file_path, and refuses anything else
 * with a log line that says why (-2); otherwise as process_external_commands_from_file. */
int process_requested_command_file(const char *fname, int delete_file);

const char *cmd_error_strerror(int error_code);

/* Whole-text base-10 conversions; *error is set to 1 on a fault (logged), else left alone. */
unsigned long parse_ulong(const char *str, int *error);
int parse_integer(const char *str, int *error);

/* "host;description" (leading ";" skipped) to the service, or null. */
struct service *resolve_service(const char *text);
/* The host of that name, else the first host whose address equals the text, else null. */
struct host *find_host_by_name_or_address(const char *text);

/* ---- the core's own command table ---- */

/* Fixed ids of the core's commands; RESTART_PROGRAM and SHUTDOWN_PROGRAM take automatic ids
 * (0 and 8 in a fresh registry). */
#define CMD_NONE 0
#define CMD_ADD_HOST_COMMENT 1
#define CMD_DEL_HOST_COMMENT 2
#define CMD_ADD_SVC_COMMENT 3
#define CMD_DEL_SVC_COMMENT 4
#define CMD_ENABLE_SVC_CHECK 5
#define CMD_DISABLE_SVC_CHECK 6
#define CMD_SCHEDULE_SVC_CHECK 7
#define CMD_DELAY_SVC_NOTIFICATION 9
#define CMD_DELAY_HOST_NOTIFICATION 10
#define CMD_DISABLE_NOTIFICATIONS 11
#define CMD_ENABLE_NOTIFICATIONS 12
#define CMD_RESTART_PROCESS 13
#define CMD_SHUTDOWN_PROCESS 14
#define CMD_ENABLE_HOST_SVC_CHECKS 15
#define CMD_DISABLE_HOST_SVC_CHECKS 16
#define CMD_SCHEDULE_HOST_SVC_CHECKS 17
#define CMD_DEL_ALL_HOST_COMMENTS 20
#define CMD_DEL_ALL_SVC_COMMENTS 21
#define CMD_ENABLE_SVC_NOTIFICATIONS 22
#define CMD_DISABLE_SVC_NOTIFICATIONS 23
#define CMD_ENABLE_HOST_NOTIFICATIONS 24
#define CMD_DISABLE_HOST_NOTIFICATIONS 25
#define CMD_ENABLE_ALL_NOTIFICATIONS_BEYOND_HOST 26
#define CMD_DISABLE_ALL_NOTIFICATIONS_BEYOND_HOST 27
#define CMD_ENABLE_HOST_SVC_NOTIFICATIONS 28
#define CMD_DISABLE_HOST_SVC_NOTIFICATIONS 29
#define CMD_PROCESS_SERVICE_CHECK_RESULT 30
#define CMD_SAVE_STATE_INFORMATION 31
#define CMD_READ_STATE_INFORMATION 32
#define CMD_ACKNOWLEDGE_HOST_PROBLEM 33
#define CMD_ACKNOWLEDGE_SVC_PROBLEM 34
#define CMD_START_EXECUTING_SVC_CHECKS 35
#define CMD_STOP_EXECUTING_SVC_CHECKS 36
#define CMD_START_ACCEPTING_PASSIVE_SVC_CHECKS 37
#define CMD_STOP_ACCEPTING_PASSIVE_SVC_CHECKS 38
#define CMD_ENABLE_PASSIVE_SVC_CHECKS 39
#define CMD_DISABLE_PASSIVE_SVC_CHECKS 40
#define CMD_ENABLE_EVENT_HANDLERS 41
#define CMD_DISABLE_EVENT_HANDLERS 42
#define CMD_ENABLE_HOST_EVENT_HANDLER 43
#define CMD_DISABLE_HOST_EVENT_HANDLER 44
#define CMD_ENABLE_SVC_EVENT_HANDLER 45
#define CMD_DISABLE_SVC_EVENT_HANDLER 46
#define CMD_ENABLE_HOST_CHECK 47
#define CMD_DISABLE_HOST_CHECK 48
#define CMD_START_OBSESSING_OVER_SVC_CHECKS 49
#define CMD_STOP_OBSESSING_OVER_SVC_CHECKS 50
#define CMD_REMOVE_HOST_ACKNOWLEDGEMENT 51
#define CMD_REMOVE_SVC_ACKNOWLEDGEMENT 52
#define CMD_SCHEDULE_FORCED_HOST_SVC_CHECKS 53
#define CMD_SCHEDULE_FORCED_SVC_CHECK 54
#define CMD_SCHEDULE_HOST_DOWNTIME 55
#define CMD_SCHEDULE_SVC_DOWNTIME 56
#define CMD_ENABLE_HOST_FLAP_DETECTION 57
#define CMD_DISABLE_HOST_FLAP_DETECTION 58
#define CMD_ENABLE_SVC_FLAP_DETECTION 59
#define CMD_DISABLE_SVC_FLAP_DETECTION 60
#define CMD_ENABLE_FLAP_DETECTION 61
#define CMD_DISABLE_FLAP_DETECTION 62
#define CMD_ENABLE_HOSTGROUP_SVC_NOTIFICATIONS 63
#define CMD_DISABLE_HOSTGROUP_SVC_NOTIFICATIONS 64
#define CMD_ENABLE_HOSTGROUP_HOST_NOTIFICATIONS 65
#define CMD_DISABLE_HOSTGROUP_HOST_NOTIFICATIONS 66
#define CMD_ENABLE_HOSTGROUP_SVC_CHECKS 67
#define CMD_DISABLE_HOSTGROUP_SVC_CHECKS 68
#define CMD_DEL_HOST_DOWNTIME 78
#define CMD_DEL_SVC_DOWNTIME 79
#define CMD_ENABLE_PERFORMANCE_DATA 82
#define CMD_DISABLE_PERFORMANCE_DATA 83
#define CMD_SCHEDULE_HOSTGROUP_HOST_DOWNTIME 84
#define CMD_SCHEDULE_HOSTGROUP_SVC_DOWNTIME 85
#define CMD_SCHEDULE_HOST_SVC_DOWNTIME 86
#define CMD_PROCESS_HOST_CHECK_RESULT 87
#define CMD_START_EXECUTING_HOST_CHECKS 88
#define CMD_STOP_EXECUTING_HOST_CHECKS 89
#define CMD_START_ACCEPTING_PASSIVE_HOST_CHECKS 90
#define CMD_STOP_ACCEPTING_PASSIVE_HOST_CHECKS 91
#define CMD_ENABLE_PASSIVE_HOST_CHECKS 92
#define CMD_DISABLE_PASSIVE_HOST_CHECKS 93
#define CMD_START_OBSESSING_OVER_HOST_CHECKS 94
#define CMD_STOP_OBSESSING_OVER_HOST_CHECKS 95
#define CMD_SCHEDULE_HOST_CHECK 96
#define CMD_SCHEDULE_FORCED_HOST_CHECK 98
#define CMD_START_OBSESSING_OVER_SVC 99
#define CMD_STOP_OBSESSING_OVER_SVC 100
#define CMD_START_OBSESSING_OVER_HOST 101
#define CMD_STOP_OBSESSING_OVER_HOST 102
#define CMD_ENABLE_HOSTGROUP_HOST_CHECKS 103
#define CMD_DISABLE_HOSTGROUP_HOST_CHECKS 104
#define CMD_ENABLE_HOSTGROUP_PASSIVE_SVC_CHECKS 105
#define CMD_DISABLE_HOSTGROUP_PASSIVE_SVC_CHECKS 106
#define CMD_ENABLE_HOSTGROUP_PASSIVE_HOST_CHECKS 107
#define CMD_DISABLE_HOSTGROUP_PASSIVE_HOST_CHECKS 108
#define CMD_ENABLE_SERVICEGROUP_SVC_NOTIFICATIONS 109
#define CMD_DISABLE_SERVICEGROUP_SVC_NOTIFICATIONS 110
#define CMD_ENABLE_SERVICEGROUP_HOST_NOTIFICATIONS 111
#define CMD_DISABLE_SERVICEGROUP_HOST_NOTIFICATIONS 112
#define CMD_ENABLE_SERVICEGROUP_SVC_CHECKS 113
#define CMD_DISABLE_SERVICEGROUP_SVC_CHECKS 114
#define CMD_ENABLE_SERVICEGROUP_HOST_CHECKS 115
#define CMD_DISABLE_SERVICEGROUP_HOST_CHECKS 116
#define CMD_ENABLE_SERVICEGROUP_PASSIVE_SVC_CHECKS 117
#define CMD_DISABLE_SERVICEGROUP_PASSIVE_SVC_CHECKS 118
#define CMD_ENABLE_SERVICEGROUP_PASSIVE_HOST_CHECKS 119
#define CMD_DISABLE_SERVICEGROUP_PASSIVE_HOST_CHECKS 120
#define CMD_SCHEDULE_SERVICEGROUP_HOST_DOWNTIME 121
#define CMD_SCHEDULE_SERVICEGROUP_SVC_DOWNTIME 122
#define CMD_CHANGE_GLOBAL_HOST_EVENT_HANDLER 123
#define CMD_CHANGE_GLOBAL_SVC_EVENT_HANDLER 124
#define CMD_CHANGE_HOST_EVENT_HANDLER 125
#define CMD_CHANGE_SVC_EVENT_HANDLER 126
#define CMD_CHANGE_HOST_CHECK_COMMAND 127
#define CMD_CHANGE_SVC_CHECK_COMMAND 128
#define CMD_CHANGE_NORMAL_HOST_CHECK_INTERVAL 129
#define CMD_CHANGE_NORMAL_SVC_CHECK_INTERVAL 130
#define CMD_CHANGE_RETRY_SVC_CHECK_INTERVAL 131
#define CMD_CHANGE_MAX_HOST_CHECK_ATTEMPTS 132
#define CMD_CHANGE_MAX_SVC_CHECK_ATTEMPTS 133
#define CMD_SCHEDULE_AND_PROPAGATE_TRIGGERED_HOST_DOWNTIME 134
#define CMD_ENABLE_HOST_AND_CHILD_NOTIFICATIONS 135
#define CMD_DISABLE_HOST_AND_CHILD_NOTIFICATIONS 136
#define CMD_SCHEDULE_AND_PROPAGATE_HOST_DOWNTIME 137
#define CMD_ENABLE_SERVICE_FRESHNESS_CHECKS 138
#define CMD_DISABLE_SERVICE_FRESHNESS_CHECKS 139
#define CMD_ENABLE_HOST_FRESHNESS_CHECKS 140
#define CMD_DISABLE_HOST_FRESHNESS_CHECKS 141
#define CMD_SET_HOST_NOTIFICATION_NUMBER 142
#define CMD_SET_SVC_NOTIFICATION_NUMBER 143
#define CMD_CHANGE_HOST_CHECK_TIMEPERIOD 144
#define CMD_CHANGE_SVC_CHECK_TIMEPERIOD 145
#define CMD_PROCESS_FILE 146
#define CMD_CHANGE_CUSTOM_HOST_VAR 147
#define CMD_CHANGE_CUSTOM_SVC_VAR 148
#define CMD_CHANGE_CUSTOM_CONTACT_VAR 149
#define CMD_ENABLE_CONTACT_HOST_NOTIFICATIONS 150
#define CMD_DISABLE_CONTACT_HOST_NOTIFICATIONS 151
#define CMD_ENABLE_CONTACT_SVC_NOTIFICATIONS 152
#define CMD_DISABLE_CONTACT_SVC_NOTIFICATIONS 153
#define CMD_ENABLE_CONTACTGROUP_HOST_NOTIFICATIONS 154
#define CMD_DISABLE_CONTACTGROUP_HOST_NOTIFICATIONS 155
#define CMD_ENABLE_CONTACTGROUP_SVC_NOTIFICATIONS 156
#define CMD_DISABLE_CONTACTGROUP_SVC_NOTIFICATIONS 157
#define CMD_CHANGE_RETRY_HOST_CHECK_INTERVAL 158
#define CMD_SEND_CUSTOM_HOST_NOTIFICATION 159
#define CMD_SEND_CUSTOM_SVC_NOTIFICATION 160
#define CMD_CHANGE_HOST_NOTIFICATION_TIMEPERIOD 161
#define CMD_CHANGE_SVC_NOTIFICATION_TIMEPERIOD 162
#define CMD_CHANGE_CONTACT_HOST_NOTIFICATION_TIMEPERIOD 163
#define CMD_CHANGE_CONTACT_SVC_NOTIFICATION_TIMEPERIOD 164
#define CMD_CHANGE_HOST_MODATTR 165
#define CMD_CHANGE_SVC_MODATTR 166
#define CMD_CHANGE_CONTACT_MODATTR 167
#define CMD_CHANGE_CONTACT_MODHATTR 168
#define CMD_CHANGE_CONTACT_MODSATTR 169
#define CMD_DEL_DOWNTIME_BY_HOST_NAME 170
#define CMD_DEL_DOWNTIME_BY_HOSTGROUP_NAME 171
#define CMD_DEL_DOWNTIME_BY_START_TIME_COMMENT 172

/* Registers the core's 159 commands into an initialised registry. */
void register_core_commands(void);

/* Handlers of the command families. */
int global_command_handler(const struct external_command *ext_command, time_t entry_time);
int host_command_handler(const struct external_command *ext_command, time_t entry_time);
int service_command_handler(const struct external_command *ext_command, time_t entry_time);
int hostgroup_command_handler(const struct external_command *ext_command, time_t entry_time);
int servicegroup_command_handler(const struct external_command *ext_command, time_t entry_time);
int contact_command_handler(const struct external_command *ext_command, time_t entry_time);
int contactgroup_command_handler(const struct external_command *ext_command, time_t entry_time);
int change_custom_var_handler(const struct external_command *ext_command, time_t entry_time);
int del_downtime_by_filter_handler(const struct external_command *ext_command, time_t entry_time);
int shutdown_handler(const struct external_command *ext_command, time_t entry_time);
int restart_handler(const struct external_command *ext_command, time_t entry_time);

/* ---- run-time changes ---- */

struct contact;

/* Program-wide changes of the switches below, kept across restarts by the retention file. */
extern unsigned long modified_host_process_attributes;
extern unsigned long modified_service_process_attributes;

void enable_all_notifications(void);
void disable_all_notifications(void);
void start_executing_service_checks(void);
void stop_executing_service_checks(void);
void start_accepting_passive_service_checks(void);
void stop_accepting_passive_service_checks(void);
void start_executing_host_checks(void);
void stop_executing_host_checks(void);
void start_accepting_passive_host_checks(void);
void stop_accepting_passive_host_checks(void);
void start_using_event_handlers(void);
void stop_using_event_handlers(void);
void start_obsessing_over_service_checks(void);
void stop_obsessing_over_service_checks(void);
void start_obsessing_over_host_checks(void);
void stop_obsessing_over_host_checks(void);
void enable_service_freshness_checks(void);
void disable_service_freshness_checks(void);
void enable_host_freshness_checks(void);
void disable_host_freshness_checks(void);
void enable_performance_data(void);
void disable_performance_data(void);

void enable_host_notifications(struct host *hst);
void disable_host_notifications(struct host *hst);
void enable_service_notifications(struct service *svc);
void disable_service_notifications(struct service *svc);
void enable_passive_host_checks(struct host *hst);
void disable_passive_host_checks(struct host *hst);
void enable_passive_service_checks(struct service *svc);
void disable_passive_service_checks(struct service *svc);
void enable_host_checks(struct host *hst);
void disable_host_checks(struct host *hst);
void enable_service_checks(struct service *svc);
void disable_service_checks(struct service *svc);
void enable_host_event_handler(struct host *hst);
void disable_host_event_handler(struct host *hst);
void enable_service_event_handler(struct service *svc);
void disable_service_event_handler(struct service *svc);
void start_obsessing_over_host(struct host *hst);
void stop_obsessing_over_host(struct host *hst);
void start_obsessing_over_service(struct service *svc);
void stop_obsessing_over_service(struct service *svc);
void enable_contact_host_notifications(struct contact *cntct);
void disable_contact_host_notifications(struct contact *cntct);
void enable_contact_service_notifications(struct contact *cntct);
void disable_contact_service_notifications(struct contact *cntct);

void enable_and_propagate_notifications(struct host *hst, int level, int affect_top_host, int affect_hosts,
					int affect_services);
void disable_and_propagate_notifications(struct host *hst, int level, int affect_top_host, int affect_hosts,
					 int affect_services);
int schedule_and_propagate_downtime(struct host *temp_host, time_t entry_time, char *author, char *comment_data,
				    time_t start_time, time_t end_time, int fixed, unsigned long triggered_by,
				    unsigned long duration);

int acknowledge_host_problem(struct host *hst, char *ack_author, char *ack_data, int type, int notify, int persistent);
int acknowledge_service_problem(struct service *svc, char *ack_author, char *ack_data, int type, int notify,
				int persistent);
void remove_host_acknowledgement(struct host *hst);
void remove_service_acknowledgement(struct service *svc);

/* 0, or -2 when refused. */
int process_passive_host_check(time_t check_time, const char *host_name, int return_code, const char *output);
int process_passive_service_check(time_t check_time, const char *host_name, const char *svc_description,
				  int return_code, const char *output);

int set_host_notification_number(struct host *hst, int num);
int set_service_notification_number(struct service *svc, int num);

/* ---- the command pipe ---- */

/* The core's own process id; the pipe reader ends when it is gone. */
extern int zurize_pid;
/* Descriptor of the pipe in the process that opened it, and whether it is open there. */
extern int command_file_fd;
extern int command_file_created;

/* Starts the process that reads the pipe (or re-registers a live one); 0, or -2. Needs the
 * main loop's I/O broker. */
int launch_command_file_worker(void);
int shutdown_command_file_worker(void);
int disconnect_command_file_worker(void);
/* Creates the pipe if needed and opens it for reading; 0, or -2 (logged). */
int open_command_file(void);
int close_command_file(void);
/* The I/O broker's handler of the reader's socket. */
int command_input_handler(int sd, int events, void *discard);
/* The reader's process id, 0 when there is none. */
int command_file_worker_pid(void);

#ifdef __cplusplus
}
#endif
#endif /* SENTREL_COMMANDS_H */
