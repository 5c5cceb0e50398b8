/*
 * xodtemplate.h: the object definition reader's template-stage records and the functions
 * the reading passes share.
 *
 * Object files are read into one record per "define" block, holding the directives as
 * written plus a have_ flag per inheritable directive; templates named by "use" are then
 * resolved into the records. Member expansion, duplication, implied inheritance and
 * registration into the object model (objects.h) are later passes built on these records
 * and functions; this header gives them the reader state they walk.
 *
 * Memory: every text of a record, the records themselves, their custom variables and
 * exceptions live in one arena owned by the reader (xodtemplate_strdup and friends) and
 * are released all at once by xodtemplate_release_reader. A text handed to an object-model
 * constructor that keeps it must therefore be copied first (sl_strdup). Group working
 * fields (object lists, bitmaps) are malloc-family and freed by xodtemplate_release_reader
 * when still set.
 *
 * C-compatible. The C++ keyword "template" cannot name a field, so the text of "use" is
 * the field template_.
 */
#ifndef SENTREL_XODTEMPLATE_H
#define SENTREL_XODTEMPLATE_H

#include <stddef.h>

#include <sentrel/common.h>
#include <sentrel/objects.h>

#ifdef __cplusplus
extern "C" {
#endif

struct rbtree;
struct bitmap;

/* Kind codes: the value of xodtemplate_current_object_type. */
#define XODTEMPLATE_NONE 0
#define XODTEMPLATE_TIMEPERIOD 1
#define XODTEMPLATE_COMMAND 2
#define XODTEMPLATE_CONTACT 3
#define XODTEMPLATE_CONTACTGROUP 4
#define XODTEMPLATE_HOST 5
#define XODTEMPLATE_HOSTGROUP 6
#define XODTEMPLATE_SERVICE 7
#define XODTEMPLATE_SERVICEDEPENDENCY 8
#define XODTEMPLATE_SERVICEESCALATION 9
#define XODTEMPLATE_HOSTESCALATION 10
#define XODTEMPLATE_HOSTDEPENDENCY 11
#define XODTEMPLATE_HOSTEXTINFO 12
#define XODTEMPLATE_SERVICEEXTINFO 13
#define XODTEMPLATE_SERVICEGROUP 14
#define XODTEMPLATE_NUM_KINDS 14

/* "null" given to a text/null directive stores nothing but sets the flag. */
#define XODTEMPLATE_NULL "null"

#define MAX_XODTEMPLATE_CONTACT_ADDRESSES 6

/* Sub-group walk states of the group records. */
#define XOD_NEW 0
#define XOD_SEEN 1
#define XOD_LOOPY 2
#define XOD_OK 3

/* Kind names for messages, indexed by kind code ("commmand" is spelled so on purpose). */
extern const char *const otype_name[XODTEMPLATE_NUM_KINDS + 1];

typedef struct xodtemplate_customvariablesmember {
	char *variable_name;  /* upper-case, without the leading '_' */
	char *variable_value; /* null for the value "null" */
	struct xodtemplate_customvariablesmember *next;
} xodtemplate_customvariablesmember;

/* One exception line of a time period; fields a kind does not use are 0. */
typedef struct xodtemplate_daterange {
	int type;
	int syear;
	int smon; /* 0 = January */
	int smday;
	int swday; /* 0 = Sunday */
	int swday_offset;
	int eyear;
	int emon;
	int emday;
	int ewday;
	int ewday_offset;
	int skip_interval;
	char *timeranges;
	struct xodtemplate_daterange *next;
} xodtemplate_daterange;

typedef struct xodtemplate_timeperiod {
	char *template_;
	char *name;
	int _config_file;
	int _start_line;
	char *timeperiod_name;
	char *alias;
	char *timeranges[7]; /* Sunday first */
	xodtemplate_daterange *exceptions[DATERANGE_TYPES];
	char *exclusions;
	unsigned int has_been_resolved : 1;
	unsigned int register_object : 1;
	struct xodtemplate_timeperiod *next;
} xodtemplate_timeperiod;

typedef struct xodtemplate_command {
	char *template_;
	char *name;
	int _config_file;
	int _start_line;
	char *command_name;
	char *command_line;
	unsigned int has_been_resolved : 1;
	unsigned int register_object : 1;
	struct xodtemplate_command *next;
} xodtemplate_command;

typedef struct xodtemplate_contact {
	unsigned int id;
	char *template_;
	char *name;
	int _config_file;
	int _start_line;
	char *contact_name;
	char *alias;
	char *contact_groups;
	char *email;
	char *pager;
	char *address[MAX_XODTEMPLATE_CONTACT_ADDRESSES];
	char *host_notification_period;
	char *host_notification_commands;
	int host_notification_options;
	char *service_notification_period;
	char *service_notification_commands;
	int service_notification_options;
	int host_notifications_enabled;
	int service_notifications_enabled;
	int can_submit_commands;
	int retain_status_information;
	int retain_nonstatus_information;
	unsigned int minimum_value;
	xodtemplate_customvariablesmember *custom_variables;
	char have_contact_groups;
	char have_email;
	char have_pager;
	char have_address[MAX_XODTEMPLATE_CONTACT_ADDRESSES];
	char have_host_notification_period;
	char have_host_notification_commands;
	char have_service_notification_period;
	char have_service_notification_commands;
	char have_host_notification_options;
	char have_service_notification_options;
	char have_host_notifications_enabled;
	char have_service_notifications_enabled;
	char have_can_submit_commands;
	char have_retain_status_information;
	char have_retain_nonstatus_information;
	char have_minimum_value;
	unsigned int has_been_resolved : 1;
	unsigned int register_object : 1;
	struct xodtemplate_contact *next;
} xodtemplate_contact;

typedef struct xodtemplate_contactgroup {
	char *template_;
	char *name;
	int _config_file;
	int _start_line;
	char *contactgroup_name;
	char *alias;
	char *members;
	char *contactgroup_members;
	struct objectlist *member_list;
	struct objectlist *group_list;
	struct bitmap *member_map;
	struct bitmap *reject_map;
	int loop_status;
	char have_members;
	char have_contactgroup_members;
	unsigned int has_been_resolved : 1;
	unsigned int register_object : 1;
	struct xodtemplate_contactgroup *next;
} xodtemplate_contactgroup;

typedef struct xodtemplate_host {
	unsigned int id;
	char *template_;
	char *name;
	int _config_file;
	int _start_line;
	char *host_name;
	char *display_name;
	char *alias;
	char *address;
	char *parents;
	char *host_groups;
	char *check_command;
	char *check_period;
	unsigned int hourly_value;
	int initial_state;
	double check_interval;
	double retry_interval;
	int max_check_attempts;
	int active_checks_enabled;
	int passive_checks_enabled;
	int obsess;
	char *event_handler;
	int event_handler_enabled;
	int check_freshness;
	int freshness_threshold;
	float low_flap_threshold;
	float high_flap_threshold;
	int flap_detection_enabled;
	int flap_detection_options;
	char *contact_groups;
	char *contacts;
	int notification_options;
	int notifications_enabled;
	char *notification_period;
	double notification_interval;
	double first_notification_delay;
	int stalking_options;
	int process_perf_data;
	char *notes;
	char *notes_url;
	char *action_url;
	char *icon_image;
	char *icon_image_alt;
	char *vrml_image;
	char *statusmap_image;
	int x_2d;
	int y_2d;
	double x_3d;
	double y_3d;
	double z_3d;
	int retain_status_information;
	int retain_nonstatus_information;
	xodtemplate_customvariablesmember *custom_variables;
	char have_host_groups;
	char have_contact_groups;
	char have_contacts;
	char have_parents;
	char have_display_name;
	char have_check_command;
	char have_check_period;
	char have_event_handler;
	char have_notification_period;
	char have_notes;
	char have_notes_url;
	char have_action_url;
	char have_icon_image;
	char have_icon_image_alt;
	char have_vrml_image;
	char have_statusmap_image;
	char have_initial_state;
	char have_check_interval;
	char have_retry_interval;
	char have_max_check_attempts;
	char have_active_checks_enabled;
	char have_passive_checks_enabled;
	char have_obsess;
	char have_event_handler_enabled;
	char have_check_freshness;
	char have_freshness_threshold;
	char have_low_flap_threshold;
	char have_high_flap_threshold;
	char have_flap_detection_enabled;
	char have_flap_detection_options;
	char have_notification_options;
	char have_notifications_enabled;
	char have_notification_interval;
	char have_first_notification_delay;
	char have_stalking_options;
	char have_process_perf_data;
	char have_2d_coords;
	char have_3d_coords;
	char have_retain_status_information;
	char have_retain_nonstatus_information;
	char have_hourly_value;
	unsigned int has_been_resolved : 1;
	unsigned int register_object : 1;
	struct xodtemplate_host *next;
} xodtemplate_host;

/* Host groups and service groups have the same shape. */
typedef struct xodtemplate_hostgroup {
	char *template_;
	char *name;
	int _config_file;
	int _start_line;
	char *hostgroup_name;
	char *alias;
	char *members;
	char *hostgroup_members;
	char *notes;
	char *notes_url;
	char *action_url;
	struct objectlist *member_list;
	struct objectlist *group_list;
	struct bitmap *member_map;
	struct bitmap *reject_map;
	int loop_status;
	char have_members;
	char have_hostgroup_members;
	char have_notes;
	char have_notes_url;
	char have_action_url;
	unsigned int has_been_resolved : 1;
	unsigned int register_object : 1;
	struct xodtemplate_hostgroup *next;
} xodtemplate_hostgroup;

typedef struct xodtemplate_servicegroup {
	char *template_;
	char *name;
	int _config_file;
	int _start_line;
	char *servicegroup_name;
	char *alias;
	char *members;
	char *servicegroup_members;
	char *notes;
	char *notes_url;
	char *action_url;
	struct objectlist *member_list;
	struct objectlist *group_list;
	struct bitmap *member_map;
	struct bitmap *reject_map;
	int loop_status;
	char have_members;
	char have_servicegroup_members;
	char have_notes;
	char have_notes_url;
	char have_action_url;
	unsigned int has_been_resolved : 1;
	unsigned int register_object : 1;
	struct xodtemplate_servicegroup *next;
} xodtemplate_servicegroup;

typedef struct xodtemplate_service {
	unsigned int id;
	char *template_;
	char *name;
	int _config_file;
	int _start_line;
	char *host_name;
	char *service_description;
	char *display_name;
	char *parents;
	char *hostgroup_name;
	char *service_groups;
	char *check_command;
	int initial_state;
	int max_check_attempts;
	double check_interval;
	double retry_interval;
	char *check_period;
	unsigned int hourly_value;
	int active_checks_enabled;
	int passive_checks_enabled;
	int is_volatile;
	int obsess;
	char *event_handler;
	int event_handler_enabled;
	int check_freshness;
	int freshness_threshold;
	double low_flap_threshold;
	double high_flap_threshold;
	int flap_detection_enabled;
	int flap_detection_options;
	int notification_options;
	int notifications_enabled;
	char *notification_period;
	double notification_interval;
	double first_notification_delay;
	char *contact_groups;
	char *contacts;
	int stalking_options;
	int process_perf_data;
	char *notes;
	char *notes_url;
	char *action_url;
	char *icon_image;
	char *icon_image_alt;
	int retain_status_information;
	int retain_nonstatus_information;
	xodtemplate_customvariablesmember *custom_variables;
	char have_parents;
	char have_contact_groups;
	char have_contacts;
	char have_host_name;
	char have_hostgroup_name;
	char have_service_groups;
	char have_service_description;
	char have_display_name;
	char have_check_command;
	char have_important_check_command;
	char have_check_period;
	char have_event_handler;
	char have_notification_period;
	char have_notes;
	char have_notes_url;
	char have_action_url;
	char have_icon_image;
	char have_icon_image_alt;
	char have_initial_state;
	char have_max_check_attempts;
	char have_check_interval;
	char have_retry_interval;
	char have_active_checks_enabled;
	char have_passive_checks_enabled;
	char have_is_volatile;
	char have_obsess;
	char have_event_handler_enabled;
	char have_check_freshness;
	char have_freshness_threshold;
	char have_low_flap_threshold;
	char have_high_flap_threshold;
	char have_flap_detection_enabled;
	char have_flap_detection_options;
	char have_notification_options;
	char have_notifications_enabled;
	char have_notification_interval;
	char have_first_notification_delay;
	char have_stalking_options;
	char have_process_perf_data;
	char have_retain_status_information;
	char have_retain_nonstatus_information;
	char have_hourly_value;
	unsigned int is_from_hostgroup : 1;
	unsigned int is_copy : 1;
	unsigned int has_been_resolved : 1;
	unsigned int register_object : 1;
	struct xodtemplate_service *next;
} xodtemplate_service;

typedef struct xodtemplate_servicedependency {
	char *template_;
	char *name;
	int _config_file;
	int _start_line;
	char *host_name;
	char *service_description;
	char *dependent_host_name;
	char *dependent_service_description;
	char *servicegroup_name;
	char *hostgroup_name;
	char *dependent_servicegroup_name;
	char *dependent_hostgroup_name;
	char *dependency_period;
	int inherits_parent;
	int notification_failure_options;
	int execution_failure_options;
	char have_host_name;
	char have_service_description;
	char have_dependent_host_name;
	char have_dependent_service_description;
	char have_servicegroup_name;
	char have_hostgroup_name;
	char have_dependent_servicegroup_name;
	char have_dependent_hostgroup_name;
	char have_dependency_period;
	char have_inherits_parent;
	char have_notification_failure_options;
	char have_execution_failure_options;
	unsigned int is_copy : 1;
	unsigned int has_been_resolved : 1;
	unsigned int register_object : 1;
	struct xodtemplate_servicedependency *next;
} xodtemplate_servicedependency;

typedef struct xodtemplate_serviceescalation {
	char *template_;
	char *name;
	int _config_file;
	int _start_line;
	char *host_name;
	char *service_description;
	char *servicegroup_name;
	char *hostgroup_name;
	int first_notification;
	int last_notification;
	double notification_interval;
	char *escalation_period;
	int escalation_options;
	char *contact_groups;
	char *contacts;
	char have_host_name;
	char have_service_description;
	char have_servicegroup_name;
	char have_hostgroup_name;
	char have_first_notification;
	char have_last_notification;
	char have_notification_interval;
	char have_escalation_period;
	char have_escalation_options;
	char have_contact_groups;
	char have_contacts;
	unsigned int is_copy : 1;
	unsigned int has_been_resolved : 1;
	unsigned int register_object : 1;
	struct xodtemplate_serviceescalation *next;
} xodtemplate_serviceescalation;

typedef struct xodtemplate_hostdependency {
	char *template_;
	char *name;
	int _config_file;
	int _start_line;
	char *host_name;
	char *dependent_host_name;
	char *hostgroup_name;
	char *dependent_hostgroup_name;
	char *dependency_period;
	int inherits_parent;
	int notification_failure_options;
	int execution_failure_options;
	char have_host_name;
	char have_dependent_host_name;
	char have_hostgroup_name;
	char have_dependent_hostgroup_name;
	char have_dependency_period;
	char have_inherits_parent;
	char have_notification_failure_options;
	char have_execution_failure_options;
	unsigned int is_copy : 1;
	unsigned int has_been_resolved : 1;
	unsigned int register_object : 1;
	struct xodtemplate_hostdependency *next;
} xodtemplate_hostdependency;

typedef struct xodtemplate_hostescalation {
	char *template_;
	char *name;
	int _config_file;
	int _start_line;
	char *host_name;
	char *hostgroup_name;
	int first_notification;
	int last_notification;
	double notification_interval;
	char *escalation_period;
	int escalation_options;
	char *contact_groups;
	char *contacts;
	char have_host_name;
	char have_hostgroup_name;
	char have_first_notification;
	char have_last_notification;
	char have_notification_interval;
	char have_escalation_period;
	char have_escalation_options;
	char have_contact_groups;
	char have_contacts;
	unsigned int is_copy : 1;
	unsigned int has_been_resolved : 1;
	unsigned int register_object : 1;
	struct xodtemplate_hostescalation *next;
} xodtemplate_hostescalation;

typedef struct xodtemplate_hostextinfo {
	char *template_;
	char *name;
	int _config_file;
	int _start_line;
	char *host_name;
	char *hostgroup_name;
	char *notes;
	char *notes_url;
	char *action_url;
	char *icon_image;
	char *icon_image_alt;
	char *vrml_image;
	char *statusmap_image;
	int x_2d;
	int y_2d;
	double x_3d;
	double y_3d;
	double z_3d;
	char have_host_name;
	char have_hostgroup_name;
	char have_notes;
	char have_notes_url;
	char have_action_url;
	char have_icon_image;
	char have_icon_image_alt;
	char have_vrml_image;
	char have_statusmap_image;
	char have_2d_coords;
	char have_3d_coords;
	unsigned int has_been_resolved : 1;
	unsigned int register_object : 1;
	struct xodtemplate_hostextinfo *next;
} xodtemplate_hostextinfo;

typedef struct xodtemplate_serviceextinfo {
	char *template_;
	char *name;
	int _config_file;
	int _start_line;
	char *host_name;
	char *hostgroup_name;
	char *service_description;
	char *notes;
	char *notes_url;
	char *action_url;
	char *icon_image;
	char *icon_image_alt;
	char have_host_name;
	char have_hostgroup_name;
	char have_service_description;
	char have_notes;
	char have_notes_url;
	char have_action_url;
	char have_icon_image;
	char have_icon_image_alt;
	unsigned int has_been_resolved : 1;
	unsigned int register_object : 1;
	struct xodtemplate_serviceextinfo *next;
} xodtemplate_serviceextinfo;

/* ---- reader state (one set for the whole reader) ---- */

/* Record lists, newest first (a new record goes to the head). */
extern xodtemplate_timeperiod *xodtemplate_timeperiod_list;
extern xodtemplate_command *xodtemplate_command_list;
extern xodtemplate_contact *xodtemplate_contact_list;
extern xodtemplate_contactgroup *xodtemplate_contactgroup_list;
extern xodtemplate_host *xodtemplate_host_list;
extern xodtemplate_hostgroup *xodtemplate_hostgroup_list;
extern xodtemplate_service *xodtemplate_service_list;
extern xodtemplate_servicedependency *xodtemplate_servicedependency_list;
extern xodtemplate_serviceescalation *xodtemplate_serviceescalation_list;
extern xodtemplate_hostescalation *xodtemplate_hostescalation_list;
extern xodtemplate_hostdependency *xodtemplate_hostdependency_list;
extern xodtemplate_hostextinfo *xodtemplate_hostextinfo_list;
extern xodtemplate_serviceextinfo *xodtemplate_serviceextinfo_list;
extern xodtemplate_servicegroup *xodtemplate_servicegroup_list;

extern void *xodtemplate_current_object;
extern int xodtemplate_current_object_type;

/* File table: the file opened n-th has number n and its name in slot n-1. */
extern char **xodtemplate_config_files;
extern int xodtemplate_current_config_file;

extern struct object_count xodcount;

/* Templates by name, one tree per kind by object type code (OBJTYPE_, 14 trees). */
extern struct rbtree *xobject_template_tree[NUM_OBJECT_TYPES];
/* Named objects by their own name, object type codes 0 to 7 (services: host, description). */
extern struct rbtree *xobject_tree[NUM_HASHED_OBJECT_TYPES];

/* ---- reader life cycle ---- */

/* Empties the record lists, creates the trees, resets file table and counters. */
void xodtemplate_reset_reader(void);
/* Frees every record, text, tree, the file table and the group working fields. */
void xodtemplate_release_reader(void);

/* Reads every cfg_file, then every cfg_dir of the main configuration. 0 or -2. */
int xodtemplate_read_object_files(int options);

/* The reading and resolving front of the reader: reset, read the files, resolve the
 * templates, strip the '+' marks, destroy the template trees. The record lists stay for
 * the passes that follow. 0, or -2 when reading or resolution failed. */
int xodtemplate_read_and_resolve(const char *main_config_file, int options);

/* The reader as a whole: xodtemplate_read_and_resolve, then the member-expansion,
 * duplication and registration passes, then the release of the reader state. 0 or -2. */
int xodtemplate_read_config_data(const char *main_config_file, int options);

/* The object model from the object files: the reader, then the model's completion (sorted
 * tables, side indexes). The model itself never reads files; its callers come here. */
int read_object_config_data(const char *main_config_file, int options);
int read_all_object_data(const char *main_config_file);

/* ---- files, lines, definitions ---- */

int xodtemplate_process_config_file(const char *filename, int options);
int xodtemplate_process_config_dir(const char *dirname, int options);
int xodtemplate_begin_object_definition(const char *input, int options, int config_file, int start_line);
/* The closing brace of the current definition. 0 or -2. */
int xodtemplate_end_object_definition(int options);
/* One directive line of the current definition. 0 or -2 (its message already logged). */
int xodtemplate_add_object_property(char *input, int options);
/* Prepends a custom variable; the name is given without its '_'. Null for a missing slot
 * or name, or an empty name. */
xodtemplate_customvariablesmember *
xodtemplate_add_custom_variable_to_object(xodtemplate_customvariablesmember **object_ptr, const char *varname,
					  const char *varvalue);
int xodtemplate_obsoleted(const char *var, int start_line);
/* Name of file number n, "?" for a number outside the table. */
const char *xodtemplate_config_file_name(int config_file);

/* ---- time-period grammar ---- */

int xodtemplate_parse_timeperiod_directive(xodtemplate_timeperiod *tperiod, const char *var, const char *value);
int xodtemplate_get_month_from_string(const char *str, int *month);
int xodtemplate_get_weekday_from_string(const char *str, int *weekday);
xodtemplate_daterange *xodtemplate_add_exception_to_timeperiod(xodtemplate_timeperiod *period, int type, int syear,
							       int smon, int smday, int swday, int swday_offset,
							       int eyear, int emon, int emday, int ewday,
							       int ewday_offset, int skip_interval,
							       const char *timeranges);
/* One range "hh:mm-hh:mm" in seconds since midnight. 0 or -2. */
int xodtemplate_get_time_ranges(const char *buf, unsigned long *range_start, unsigned long *range_end);
/* Walks a range list, split at every comma and every blank (an empty piece arises where
 * two separators meet), calling fn with the 1-based piece number and the parsed range.
 * Returns 0; -2 with *piece set when a piece does not parse; or the first non-zero result
 * of fn with *piece set to that piece. */
typedef int (*xodtemplate_timerange_fn)(void *arg, int piece, unsigned long start, unsigned long end);
int xodtemplate_walk_time_ranges(const char *text, xodtemplate_timerange_fn fn, void *arg, int *piece);

/* ---- template resolution ---- */

int xodtemplate_resolve_timeperiod(xodtemplate_timeperiod *this_timeperiod);
int xodtemplate_resolve_command(xodtemplate_command *this_command);
int xodtemplate_resolve_contactgroup(xodtemplate_contactgroup *this_contactgroup);
int xodtemplate_resolve_hostgroup(xodtemplate_hostgroup *this_hostgroup);
int xodtemplate_resolve_servicegroup(xodtemplate_servicegroup *this_servicegroup);
int xodtemplate_resolve_servicedependency(xodtemplate_servicedependency *this_servicedependency);
int xodtemplate_resolve_serviceescalation(xodtemplate_serviceescalation *this_serviceescalation);
int xodtemplate_resolve_contact(xodtemplate_contact *this_contact);
int xodtemplate_resolve_host(xodtemplate_host *this_host);
int xodtemplate_resolve_service(xodtemplate_service *this_service);
int xodtemplate_resolve_hostdependency(xodtemplate_hostdependency *this_hostdependency);
int xodtemplate_resolve_hostescalation(xodtemplate_hostescalation *this_hostescalation);
int xodtemplate_resolve_hostextinfo(xodtemplate_hostextinfo *this_hostextinfo);
int xodtemplate_resolve_serviceextinfo(xodtemplate_serviceextinfo *this_serviceextinfo);

/* Resolves every record, kind by kind; the first failure ends it. Records that got their
 * name only from a template then get their own id. 0 or -2. */
int xodtemplate_resolve_objects(void);
/* Removes the leading '+' left on the additive fields (escalation contacts excepted). */
void xodtemplate_clean_additive_strings(void);
void xodtemplate_destroy_template_trees(void);

/* The additive rule: with the template's flag set, joins "+value" onto the template's
 * value, takes the template's value when this record has none and no flag, and sets this
 * record's flag. 0. */
int xodtemplate_get_inherited_string(char have_template_value, const char *template_value, char *have_this_value,
				     char **this_value);
/* A value beginning with '+' loses that character. 0. */
int xodtemplate_clean_additive_string(char **str);

/* ---- lookups ---- */

xodtemplate_host *xodtemplate_find_host(const char *name);       /* template */
xodtemplate_service *xodtemplate_find_service(const char *name); /* template */
/* Template of a kind (XODTEMPLATE_ code) by template name. */
void *xodtemplate_find_template(int kind, const char *name);
xodtemplate_timeperiod *xodtemplate_find_real_timeperiod(const char *name);
xodtemplate_command *xodtemplate_find_real_command(const char *name);
xodtemplate_contact *xodtemplate_find_real_contact(const char *name);
xodtemplate_contactgroup *xodtemplate_find_real_contactgroup(const char *name);
xodtemplate_host *xodtemplate_find_real_host(const char *name);
xodtemplate_hostgroup *xodtemplate_find_real_hostgroup(const char *name);
xodtemplate_servicegroup *xodtemplate_find_real_servicegroup(const char *name);
/* Services enter their tree only when the duplication pass places them there. */
xodtemplate_service *xodtemplate_find_real_service(const char *host_name, const char *service_description);

/* Tree comparators: by template name, then by each kind's own name (services: host name,
 * then description). A missing field or record sorts after a present one. */
int xod_sort_compare_timeperiod_template(const void *a, const void *b);
int xod_sort_compare_command_template(const void *a, const void *b);
int xod_sort_compare_contact_template(const void *a, const void *b);
int xod_sort_compare_contactgroup_template(const void *a, const void *b);
int xod_sort_compare_host_template(const void *a, const void *b);
int xod_sort_compare_hostgroup_template(const void *a, const void *b);
int xod_sort_compare_service_template(const void *a, const void *b);
int xod_sort_compare_servicedependency_template(const void *a, const void *b);
int xod_sort_compare_serviceescalation_template(const void *a, const void *b);
int xod_sort_compare_hostescalation_template(const void *a, const void *b);
int xod_sort_compare_hostdependency_template(const void *a, const void *b);
int xod_sort_compare_hostextinfo_template(const void *a, const void *b);
int xod_sort_compare_serviceextinfo_template(const void *a, const void *b);
int xod_sort_compare_servicegroup_template(const void *a, const void *b);
int xod_sort_compare_host(const void *a, const void *b);
int xod_sort_compare_service(const void *a, const void *b);
int xod_sort_compare_command(const void *a, const void *b);
int xod_sort_compare_timeperiod(const void *a, const void *b);
int xod_sort_compare_contact(const void *a, const void *b);
int xod_sort_compare_contactgroup(const void *a, const void *b);
int xod_sort_compare_hostgroup(const void *a, const void *b);
int xod_sort_compare_servicegroup(const void *a, const void *b);

/* ---- reader arena: texts and records of one reader run ---- */

/* Zeroed block that lives until xodtemplate_release_reader. */
void *xodtemplate_alloc(size_t size);
char *xodtemplate_strdup(const char *text);
char *xodtemplate_strndup(const char *text, size_t length);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_XODTEMPLATE_H */
