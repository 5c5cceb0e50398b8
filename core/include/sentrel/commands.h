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
	BOOL = 9,      /* stored as int */
	INTEGER = 10,  /* int */
	ULONG = 11,    /* unsigned long */
	TIMESTAMP = 12, /* time_t */
	DOUBLE = 13
} arg_t;

/* Parse modes of command_parse. */
#define COMMAND_SYNTAX_KV   2 /* key=value syntax: not implemented */
#define COMMAND_SYNTAX_NOKV 4 /* positional syntax */

/* Parse and execution errors; cmd_error_strerror gives their texts. A handler's general
 * failure is -2. */
#define CMD_ERROR_OK                     0
#define CMD_ERROR_UNKNOWN_COMMAND        1
#define CMD_ERROR_MALFORMED_COMMAND      2
#define CMD_ERROR_INTERNAL_ERROR         3
#define CMD_ERROR_FAILURE                4
#define CMD_ERROR_PARSE_MISSING_ARG      5
#define CMD_ERROR_PARSE_EXCESS_ARG       6
#define CMD_ERROR_PARSE_TYPE_MISMATCH    7
#define CMD_ERROR_UNSUPPORTED_ARG_TYPE   8
#define CMD_ERROR_VALIDATION_FAILURE     9
#define CMD_ERROR_UNSUPPORTED_PARSE_MODE 10
#define CMD_ERROR_CUSTOM_COMMAND         11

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
external_command *command_create(const char *cmd, ext_command_handler handler,
	const char *description, const char *arg_spec);
/* default_value: null (mandatory) or a pointer to a value of the type (a text for the text
 * types); copied. validator null: the type's own. The new argument count, or -1 when the
 * argument was refused. */
int command_argument_add(external_command *command, const char *arg_name, arg_t type,
	const void *default_value, arg_validator_fn validator);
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

#ifdef __cplusplus
}
#endif
#endif /* SENTREL_COMMANDS_H */
