/*
 * macros.h: the macro engine. A macro set holds the values for one use (one check, one
 * notification, one handler); the name table maps the 156 standard names to codes; the grab
 * functions produce a value from the objects; expansion turns whole texts into final texts,
 * builds command lines with their argument macros and exports a set into the environment.
 *
 * Every operation on a set has a form taking the set (ending in _r) and one using the global
 * set. Broker modules bind to clear_volatile_macros, grab_host_macros, grab_service_macros,
 * process_macros and get_raw_command_line by name.
 *
 * Ownership of grabbed values: a grab reports through its free flag whether the value is a
 * new text the caller frees; every other value is borrowed (from the objects, the set or a
 * short-lived formatting buffer) and is to be used at once.
 */
#ifndef SENTREL_MACROS_H
#define SENTREL_MACROS_H

#include <sentrel/objects.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MACRO_ENV_VAR_PREFIX "ZURIZE_"
#define MAX_USER_MACROS 256
#define MACRO_X_COUNT 156
#define MAX_COMMAND_ARGUMENTS 32
#define MAX_COMMAND_BUFFER 8192
#define MAX_DATETIME_LENGTH 48

/* Macro options: carried by each macro and asked for by the expansion caller. */
#define STRIP_ILLEGAL_MACRO_CHARS 1
#define ESCAPE_MACRO_CHARS 2
#define URL_ENCODE_MACRO_CHARS 4

/* Standard macro codes, indexes of zurize_macros.x. */
#define MACRO_HOSTNAME 0
#define MACRO_HOSTALIAS 1
#define MACRO_HOSTADDRESS 2
#define MACRO_SERVICEDESC 3
#define MACRO_SERVICESTATE 4
#define MACRO_SERVICESTATEID 5
#define MACRO_SERVICEATTEMPT 6
#define MACRO_LONGDATETIME 7
#define MACRO_SHORTDATETIME 8
#define MACRO_DATE 9
#define MACRO_TIME 10
#define MACRO_TIMET 11
#define MACRO_LASTHOSTCHECK 12
#define MACRO_LASTSERVICECHECK 13
#define MACRO_LASTHOSTSTATECHANGE 14
#define MACRO_LASTSERVICESTATECHANGE 15
#define MACRO_HOSTOUTPUT 16
#define MACRO_SERVICEOUTPUT 17
#define MACRO_HOSTPERFDATA 18
#define MACRO_SERVICEPERFDATA 19
#define MACRO_CONTACTNAME 20
#define MACRO_CONTACTALIAS 21
#define MACRO_CONTACTEMAIL 22
#define MACRO_CONTACTPAGER 23
#define MACRO_ADMINEMAIL 24
#define MACRO_ADMINPAGER 25
#define MACRO_HOSTSTATE 26
#define MACRO_HOSTSTATEID 27
#define MACRO_HOSTATTEMPT 28
#define MACRO_NOTIFICATIONTYPE 29
#define MACRO_NOTIFICATIONNUMBER 30
#define MACRO_HOSTEXECUTIONTIME 31
#define MACRO_SERVICEEXECUTIONTIME 32
#define MACRO_HOSTLATENCY 33
#define MACRO_SERVICELATENCY 34
#define MACRO_HOSTDURATION 35
#define MACRO_SERVICEDURATION 36
#define MACRO_HOSTDURATIONSEC 37
#define MACRO_SERVICEDURATIONSEC 38
#define MACRO_HOSTDOWNTIME 39
#define MACRO_SERVICEDOWNTIME 40
#define MACRO_HOSTSTATETYPE 41
#define MACRO_SERVICESTATETYPE 42
#define MACRO_HOSTPERCENTCHANGE 43
#define MACRO_SERVICEPERCENTCHANGE 44
#define MACRO_HOSTGROUPNAME 45
#define MACRO_HOSTGROUPALIAS 46
#define MACRO_SERVICEGROUPNAME 47
#define MACRO_SERVICEGROUPALIAS 48
#define MACRO_HOSTACKAUTHOR 49
#define MACRO_HOSTACKCOMMENT 50
#define MACRO_SERVICEACKAUTHOR 51
#define MACRO_SERVICEACKCOMMENT 52
#define MACRO_LASTSERVICEOK 53
#define MACRO_LASTSERVICEWARNING 54
#define MACRO_LASTSERVICEUNKNOWN 55
#define MACRO_LASTSERVICECRITICAL 56
#define MACRO_LASTHOSTUP 57
#define MACRO_LASTHOSTDOWN 58
#define MACRO_LASTHOSTUNREACHABLE 59
#define MACRO_SERVICECHECKCOMMAND 60
#define MACRO_HOSTCHECKCOMMAND 61
#define MACRO_MAINCONFIGFILE 62
#define MACRO_STATUSDATAFILE 63
#define MACRO_HOSTDISPLAYNAME 64
#define MACRO_SERVICEDISPLAYNAME 65
#define MACRO_RETENTIONDATAFILE 66
#define MACRO_OBJECTCACHEFILE 67
#define MACRO_TEMPFILE 68
#define MACRO_LOGFILE 69
#define MACRO_RESOURCEFILE 70
#define MACRO_COMMANDFILE 71
#define MACRO_HOSTPERFDATAFILE 72
#define MACRO_SERVICEPERFDATAFILE 73
#define MACRO_HOSTACTIONURL 74
#define MACRO_HOSTNOTESURL 75
#define MACRO_HOSTNOTES 76
#define MACRO_SERVICEACTIONURL 77
#define MACRO_SERVICENOTESURL 78
#define MACRO_SERVICENOTES 79
#define MACRO_TOTALHOSTSUP 80
#define MACRO_TOTALHOSTSDOWN 81
#define MACRO_TOTALHOSTSUNREACHABLE 82
#define MACRO_TOTALHOSTSDOWNUNHANDLED 83
#define MACRO_TOTALHOSTSUNREACHABLEUNHANDLED 84
#define MACRO_TOTALHOSTPROBLEMS 85
#define MACRO_TOTALHOSTPROBLEMSUNHANDLED 86
#define MACRO_TOTALSERVICESOK 87
#define MACRO_TOTALSERVICESWARNING 88
#define MACRO_TOTALSERVICESCRITICAL 89
#define MACRO_TOTALSERVICESUNKNOWN 90
#define MACRO_TOTALSERVICESWARNINGUNHANDLED 91
#define MACRO_TOTALSERVICESCRITICALUNHANDLED 92
#define MACRO_TOTALSERVICESUNKNOWNUNHANDLED 93
#define MACRO_TOTALSERVICEPROBLEMS 94
#define MACRO_TOTALSERVICEPROBLEMSUNHANDLED 95
#define MACRO_PROCESSSTARTTIME 96
#define MACRO_HOSTCHECKTYPE 97
#define MACRO_SERVICECHECKTYPE 98
#define MACRO_LONGHOSTOUTPUT 99
#define MACRO_LONGSERVICEOUTPUT 100
#define MACRO_TEMPPATH 101
#define MACRO_HOSTNOTIFICATIONNUMBER 102
#define MACRO_SERVICENOTIFICATIONNUMBER 103
#define MACRO_HOSTNOTIFICATIONID 104
#define MACRO_SERVICENOTIFICATIONID 105
#define MACRO_HOSTEVENTID 106
#define MACRO_LASTHOSTEVENTID 107
#define MACRO_SERVICEEVENTID 108
#define MACRO_LASTSERVICEEVENTID 109
#define MACRO_HOSTGROUPNAMES 110
#define MACRO_SERVICEGROUPNAMES 111
#define MACRO_HOSTACKAUTHORNAME 112
#define MACRO_HOSTACKAUTHORALIAS 113
#define MACRO_SERVICEACKAUTHORNAME 114
#define MACRO_SERVICEACKAUTHORALIAS 115
#define MACRO_MAXHOSTATTEMPTS 116
#define MACRO_MAXSERVICEATTEMPTS 117
#define MACRO_SERVICEISVOLATILE 118
#define MACRO_TOTALHOSTSERVICES 119
#define MACRO_TOTALHOSTSERVICESOK 120
#define MACRO_TOTALHOSTSERVICESWARNING 121
#define MACRO_TOTALHOSTSERVICESUNKNOWN 122
#define MACRO_TOTALHOSTSERVICESCRITICAL 123
#define MACRO_HOSTGROUPNOTES 124
#define MACRO_HOSTGROUPNOTESURL 125
#define MACRO_HOSTGROUPACTIONURL 126
#define MACRO_SERVICEGROUPNOTES 127
#define MACRO_SERVICEGROUPNOTESURL 128
#define MACRO_SERVICEGROUPACTIONURL 129
#define MACRO_HOSTGROUPMEMBERS 130
#define MACRO_SERVICEGROUPMEMBERS 131
#define MACRO_CONTACTGROUPNAME 132
#define MACRO_CONTACTGROUPALIAS 133
#define MACRO_CONTACTGROUPMEMBERS 134
#define MACRO_CONTACTGROUPNAMES 135
#define MACRO_NOTIFICATIONRECIPIENTS 136
#define MACRO_NOTIFICATIONISESCALATED 137
#define MACRO_NOTIFICATIONAUTHOR 138
#define MACRO_NOTIFICATIONAUTHORNAME 139
#define MACRO_NOTIFICATIONAUTHORALIAS 140
#define MACRO_NOTIFICATIONCOMMENT 141
#define MACRO_EVENTSTARTTIME 142
#define MACRO_HOSTPROBLEMID 143
#define MACRO_LASTHOSTPROBLEMID 144
#define MACRO_SERVICEPROBLEMID 145
#define MACRO_LASTSERVICEPROBLEMID 146
#define MACRO_ISVALIDTIME 147
#define MACRO_NEXTVALIDTIME 148
#define MACRO_LASTHOSTSTATE 149
#define MACRO_LASTHOSTSTATEID 150
#define MACRO_LASTSERVICESTATE 151
#define MACRO_LASTSERVICESTATEID 152
#define MACRO_HOSTVALUE 153
#define MACRO_SERVICEVALUE 154
#define MACRO_PROBLEMVALUE 155

typedef struct zurize_macros {
	char *x[MACRO_X_COUNT];                      /* standard values by code; null: not grabbed */
	char *argv[MAX_COMMAND_ARGUMENTS];           /* ARG1..ARG32 */
	char *contactaddress[MAX_CONTACT_ADDRESSES]; /* owned slots, freed on clearing */
	char *ondemand;                              /* owned slot, freed on clearing */
	struct host *host_ptr;
	struct hostgroup *hostgroup_ptr;
	struct service *service_ptr;
	struct servicegroup *servicegroup_ptr;
	struct contact *contact_ptr;
	struct contactgroup *contactgroup_ptr;
	/* copies made for the environment export */
	struct customvariablesmember *custom_host_vars;
	struct customvariablesmember *custom_service_vars;
	struct customvariablesmember *custom_contact_vars;
} zurize_macros;

typedef struct macro_key_code {
	char *name;  /* borrowed from macro_x_names */
	char *value; /* not used */
	int code;
	int options;
} macro_key_code;

extern zurize_macros global_macros;
extern char **macro_x; /* global_macros.x */
extern char *macro_x_names[MACRO_X_COUNT];
extern macro_key_code macro_keys[MACRO_X_COUNT]; /* sorted by name, byte-wise */
extern char *macro_user[MAX_USER_MACROS];        /* USER1..USER256, from the resource file */

zurize_macros *get_global_macros(void);

/* ---- table ---- */
int init_macros(void);
int init_macrox_names(void);
int free_macrox_names(void);
/* Copies the constant-class pointers of the global set into dest (borrowed). */
void copy_constant_macros(char *dest[MACRO_X_COUNT]);

/* ---- resolving one macro; 0, or -2 (ERROR) ----
 * grab_macro_value_r starts *output afresh without freeing what it held: only the caller
 * knows whether an earlier value was its own. */
int grab_macro_value_r(zurize_macros *mac, const char *macro_buffer, char **output, int *clean_options,
		       int *free_macro);
int grab_macro_value(const char *macro_buffer, char **output, int *clean_options, int *free_macro);
int grab_macrox_value_r(zurize_macros *mac, int macro_type, const char *arg1, const char *arg2, char **output,
			int *free_macro);
int grab_macrox_value(int macro_type, const char *arg1, const char *arg2, char **output, int *free_macro);
/* *output is always a new text (null for a variable without value): the joined forms make new
 * texts and there is no free flag to tell them apart. */
int grab_custom_macro_value_r(zurize_macros *mac, const char *macro_name, const char *arg1, const char *arg2,
			      char **output);
int grab_custom_macro_value(const char *macro_name, const char *arg1, const char *arg2, char **output);
int grab_datetime_macro_r(zurize_macros *mac, int macro_type, const char *arg1, const char *arg2, char **output);
int grab_datetime_macro(int macro_type, const char *arg1, const char *arg2, char **output);
int grab_standard_host_macro_r(zurize_macros *mac, int macro_type, struct host *temp_host, char **output,
			       int *free_macro);
int grab_standard_host_macro(int macro_type, struct host *temp_host, char **output, int *free_macro);
int grab_standard_hostgroup_macro_r(zurize_macros *mac, int macro_type, struct hostgroup *temp_hostgroup,
				    char **output);
int grab_standard_hostgroup_macro(int macro_type, struct hostgroup *temp_hostgroup, char **output);
int grab_standard_service_macro_r(zurize_macros *mac, int macro_type, struct service *temp_service, char **output,
				  int *free_macro);
int grab_standard_service_macro(int macro_type, struct service *temp_service, char **output, int *free_macro);
int grab_standard_servicegroup_macro_r(zurize_macros *mac, int macro_type, struct servicegroup *temp_servicegroup,
				       char **output);
int grab_standard_servicegroup_macro(int macro_type, struct servicegroup *temp_servicegroup, char **output);
int grab_standard_contact_macro_r(zurize_macros *mac, int macro_type, struct contact *temp_contact, char **output);
int grab_standard_contact_macro(int macro_type, struct contact *temp_contact, char **output);
int grab_standard_contactgroup_macro(int macro_type, struct contactgroup *temp_contactgroup, char **output);
/* macro_num 0..5 selects address 1..6; anything else is -2. */
int grab_contact_address_macro(int macro_num, struct contact *temp_contact, char **output);
int grab_custom_object_macro_r(zurize_macros *mac, const char *macro_name, struct customvariablesmember *vars,
			       char **output);
int grab_custom_object_macro(const char *macro_name, struct customvariablesmember *vars, char **output);

/* ---- choosing the objects of a set; -2 for a null object ---- */
int grab_host_macros_r(zurize_macros *mac, struct host *hst);
int grab_host_macros(struct host *hst);
int grab_service_macros_r(zurize_macros *mac, struct service *svc);
int grab_service_macros(struct service *svc);
int grab_contact_macros_r(zurize_macros *mac, struct contact *cntct);
int grab_contact_macros(struct contact *cntct);
int grab_hostgroup_macros_r(zurize_macros *mac, struct hostgroup *hg);
int grab_hostgroup_macros(struct hostgroup *hg);
int grab_servicegroup_macros_r(zurize_macros *mac, struct servicegroup *sg);
int grab_servicegroup_macros(struct servicegroup *sg);

/* ---- clearing ---- */
int clear_volatile_macros_r(zurize_macros *mac);
int clear_volatile_macros(void);
int clear_host_macros_r(zurize_macros *mac);
int clear_host_macros(void);
int clear_service_macros_r(zurize_macros *mac);
int clear_service_macros(void);
int clear_hostgroup_macros_r(zurize_macros *mac);
int clear_hostgroup_macros(void);
int clear_servicegroup_macros_r(zurize_macros *mac);
int clear_servicegroup_macros(void);
int clear_contact_macros_r(zurize_macros *mac);
int clear_contact_macros(void);
int clear_contactgroup_macros_r(zurize_macros *mac);
int clear_contactgroup_macros(void);
int clear_summary_macros_r(zurize_macros *mac);
int clear_summary_macros(void);
int clear_argv_macros_r(zurize_macros *mac);
int clear_argv_macros(void);

/* ---- expansion ---- */
/* Expands every macro of input_buffer into a new text at *output_buffer; unknown macros stay
 * as written. -2 (no output) for a null input or output location. */
int process_macros_r(zurize_macros *mac, const char *input_buffer, char **output_buffer, int options);
int process_macros(const char *input_buffer, char **output_buffer, int options);
/* Copies the command's (unexpanded) line into a new text at *full_command and fills the
 * set's argument values from cmd ("name!arg1!arg2...", "\!" a literal '!'), each expanded
 * with macro_options. The argument values are cleared first, also on failure. */
int get_raw_command_line_r(zurize_macros *mac, struct command *cmd_ptr, const char *cmd, char **full_command,
			   int macro_options);
int get_raw_command_line(struct command *cmd_ptr, const char *cmd, char **full_command, int macro_options);
/* A new copy with illegal output bytes removed when options has bit 1; for a null or empty
 * text the shared empty text, which must not be freed. */
char *clean_macro_chars(const char *macro, int options);
/* A new text: letters, digits and "-._~" kept, every other byte as %XX. Null for null. */
char *get_url_encoded_string(const char *input);

/* ---- environment ---- */
int set_environment_var(const char *name, const char *value, int set);
int set_macro_environment_var(const char *name, const char *value, int set);
int set_all_macro_environment_vars_r(zurize_macros *mac, int set);
int set_all_macro_environment_vars(int set);
int set_macrox_environment_vars_r(zurize_macros *mac, int set);
int set_macrox_environment_vars(int set);
int set_argv_macro_environment_vars_r(zurize_macros *mac, int set);
int set_argv_macro_environment_vars(int set);
int set_custom_macro_environment_vars_r(zurize_macros *mac, int set);
int set_custom_macro_environment_vars(int set);
int set_contact_address_environment_vars_r(zurize_macros *mac, int set);
int set_contact_address_environment_vars(int set);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_MACROS_H */
