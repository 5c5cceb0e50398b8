/*
 * objects.h: the in-memory object model of the core.
 *
 * Records, type codes, option bits, per-kind tables, lists and name indexes, the constructors
 * and membership functions, and the model's lookups and teardown. Broker modules compiled
 * against this header read the records directly, so field order and widths are part of the
 * module interface (guarded by static_assert in objects_layout.cc). The object definition reader
 * (xodtemplate) fills the model; the engine changes it in place.
 */
#ifndef SENTREL_OBJECTS_H
#define SENTREL_OBJECTS_H

#include <stddef.h>
#include <time.h>

#include <sentrel/common.h>
#include <sentrel/objectlist.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- type codes ---- */
#define OBJTYPE_HOST 0
#define OBJTYPE_SERVICE 1
#define OBJTYPE_COMMAND 2
#define OBJTYPE_TIMEPERIOD 3
#define OBJTYPE_CONTACT 4
#define OBJTYPE_CONTACTGROUP 5
#define OBJTYPE_HOSTGROUP 6
#define OBJTYPE_SERVICEGROUP 7
#define OBJTYPE_HOSTDEPENDENCY 8
#define OBJTYPE_SERVICEDEPENDENCY 9
#define OBJTYPE_HOSTESCALATION 10
#define OBJTYPE_SERVICEESCALATION 11
#define OBJTYPE_HOSTEXTINFO 12
#define OBJTYPE_SERVICEEXTINFO 13

/* The three counts lean on the order of the codes above. Codes 0 to 7 have a hash table, 0 to 11
   an object table, and 12 and 13 neither, so a new kind can't simply be appended or inserted
   without moving these limits. */
#define NUM_OBJECT_TYPES 14
#define NUM_INDEXED_OBJECT_TYPES 12
#define NUM_HASHED_OBJECT_TYPES 8

/* ---- option bits: bit n stands for state n ---- */
#define OPT_NOTHING 0
/* As an int this is -1, every bit set, including bits that have no name here. Test single bits
   against it rather than comparing it with a sum of the named ones. */
#define OPT_ALL (~0)
#define OPT_UP (1 << STATE_UP)
#define OPT_OK (1 << STATE_OK)
/* Bit 0 again, under the name used for a return to normal. It coincides with OPT_UP and OPT_OK as
   long as those states are numbered 0. */
#define OPT_RECOVERY 1
#define OPT_DOWN (1 << STATE_DOWN)
#define OPT_WARNING (1 << STATE_WARNING)
#define OPT_UNREACHABLE (1 << STATE_UNREACHABLE)
#define OPT_CRITICAL (1 << STATE_CRITICAL)
#define OPT_UNKNOWN (1 << STATE_UNKNOWN)
/* These bits mark conditions rather than state numbers, so they start well above the states.
   OPT_FLAPPING | OPT_DOWNTIME, for example, is 2048 + 4096 = 6144. */
#define OPT_PENDING (1 << 10)
#define OPT_FLAPPING (1 << 11)
#define OPT_DOWNTIME (1 << 12)
#define OPT_DISABLED (1 << 15)

/* Sizes an array embedded in both host and service, so changing it moves the fields behind that
   array and breaks modules built against the old layout. 21 states give 20 steps from one state to
   the next. */
#define MAX_STATE_HISTORY_ENTRIES 21
/* Sizes the array inside contact. add_contact takes its addresses as a bare pointer with no
   length, so this constant is the one shown bound for it. */
#define MAX_CONTACT_ADDRESSES 6

#define NOTIFICATION_DEPENDENCY 1
#define EXECUTION_DEPENDENCY 2

/* These values are also the indexes into timeperiod.exceptions, so they must stay consecutive from
   0, with DATERANGE_TYPES one above the highest. */
#define DATERANGE_CALENDAR_DATE 0
#define DATERANGE_MONTH_DATE 1
#define DATERANGE_MONTH_DAY 2
#define DATERANGE_MONTH_WEEK_DAY 3
#define DATERANGE_WEEK_DAY 4
#define DATERANGE_TYPES 5

/* Declared but not defined here: the records hold pointers to these two types, and a module can
   carry such a pointer without seeing inside it. */
struct timed_event;  /* the engine's event queue entry */
struct dkhash_table; /* libsentrel two-key hash */

/* The tags come first because the records point at each other in circles: a host reaches its
   services through servicesmember, and a service points back through host_ptr. */
struct host;
struct service;
struct command;
struct timeperiod;
struct contact;
struct contactgroup;
struct hostgroup;
struct servicegroup;
struct hostescalation;
struct serviceescalation;
struct hostdependency;
struct servicedependency;

/* ---- member links (singly linked, newest first unless stated) ---- */
typedef struct hostsmember {
	char *host_name;
	/* The membership predicates compare this reference and not the name, so it has to be the
	   model's own record; a copy with an equal name would not match. */
	struct host *host_ptr;
	struct hostsmember *next;
} hostsmember;

/* A service is identified by host name and description together, since the same description may
   occur on many hosts. The same link type serves a host's services, a service's parents and
   children, and servicegroup members. */
typedef struct servicesmember {
	char *host_name;
	char *service_description;
	struct service *service_ptr;
	struct servicesmember *next;
} servicesmember;

/* Shared by hosts, services, both escalation kinds and contact groups, which is why
   add_contact_to_object works on the address of a list head and not on a particular owner. */
typedef struct contactsmember {
	char *contact_name;
	struct contact *contact_ptr;
	struct contactsmember *next;
} contactsmember;

typedef struct contactgroupsmember {
	char *group_name;
	struct contactgroup *group_ptr;
	struct contactgroupsmember *next;
} contactgroupsmember;

typedef struct commandsmember {
	/* command_ptr leads to the definition alone, so the arguments of this particular use exist
	   nowhere but in this string. Two links can share a command_ptr and still run with different
	   arguments. */
	char *command; /* owned: command name with arguments */
	struct command *command_ptr;
	struct commandsmember *next;
} commandsmember;

typedef struct customvariablesmember {
	char *variable_name;
	/* Test this before handing it to a string function; a variable without a value is a legal
	   entry. */
	char *variable_value; /* may be null */
	int has_been_modified;
	struct customvariablesmember *next;
} customvariablesmember;

/* ---- time periods ---- */
typedef struct timerange {
	/* 09:00 to 17:00 is 32400 to 61200. The value 86400 is the midnight that ends the day, so a
	   whole day is 0 to 86400 and an end of 86400 is not an overflow. */
	unsigned long range_start; /* seconds after midnight, at most 86400 */
	unsigned long range_end;
	struct timerange *next;
} timerange;

/* One shape serves all the DATERANGE_ types: type decides how the start fields (s...) and the end
   fields (e...) are read, and it also picks the list in timeperiod.exceptions that holds the
   record. */
typedef struct daterange {
	int type;
	int syear, smon, smday, swday, swday_offset;
	int eyear, emon, emday, ewday, ewday_offset;
	int skip_interval;
	/* The hours that apply on the matching dates, in the same form as the weekday ranges;
	   add_timerange_to_daterange fills them after the exception itself exists. */
	struct timerange *times;
	struct daterange *next;
} daterange;

/* Refers to a whole other period, which can carry exclusions of its own, so code that follows
   these links has to expect nesting. */
typedef struct timeperiodexclusion {
	char *timeperiod_name;
	struct timeperiod *timeperiod_ptr;
	struct timeperiodexclusion *next;
} timeperiodexclusion;

typedef struct timeperiod {
	unsigned int id;
	char *name;
	char *alias;
	/* Index 0 to 6 matches tm_wday of the C library, so a broken-down local time selects its list
	   directly. New ranges must be put in at their sorted place, not simply at the head. */
	struct timerange *days[7]; /* Sunday first, sorted by start */
	/* One list for each range type, indexed by the DATERANGE_ code, so a search can take the types
	   in a chosen order without sorting a mixed list. */
	struct daterange *exceptions[DATERANGE_TYPES];
	struct timeperiodexclusion *exclusions;
	struct timeperiod *next;
} timeperiod;

/* ---- commands ---- */
typedef struct command {
	unsigned int id;
	char *name;
	/* Shared by every object that uses the command; what differs between uses is kept with the
	   user, as in commandsmember.command or check_command_args. */
	char *command_line;
	struct command *next;
} command;

/* ---- hosts ---- */
typedef struct host {
	unsigned int id;
	char *name;
	char *display_name;
	char *alias;
	char *address;
	/* Parents are added by name, child_hosts by pointer through add_child_link_to_host. Both lists
	   describe the same edges from opposite ends, so a change to one needs the matching change in
	   the other. */
	struct hostsmember *parent_hosts;
	struct hostsmember *child_hosts;
	/* The reverse of service.host_ptr, filled through add_service_link_to_host. */
	struct servicesmember *services;
	char *check_command;
	int initial_state;
	double check_interval;
	double retry_interval;
	int max_attempts;
	char *event_handler;
	struct contactgroupsmember *contact_groups;
	struct contactsmember *contacts;
	/* Counted in units of interval_length, not in seconds: with an interval_length of 60, a value
	   of 30 puts the next notification 1800 seconds after the offset, and 0.5 puts it 30 seconds
	   after. */
	double notification_interval;
	double first_notification_delay;
	/* add_host takes this mask as a signed int. OPT_ALL arrives as -1 and converts to the largest
	   unsigned value, which still has all bits set. */
	unsigned int notification_options;
	unsigned int hourly_value;
	char *notification_period;
	char *check_period;
	int flap_detection_enabled;
	double low_flap_threshold;
	double high_flap_threshold;
	/* Signed here but unsigned in service. The width is the same and bit tests agree, yet a
	   comparison or a right shift can differ between the two. */
	int flap_detection_options;
	unsigned int stalking_options;
	int check_freshness;
	int freshness_threshold;
	int process_performance_data;
	int checks_enabled;
	const char *check_source;
	int accept_passive_checks;
	int event_handler_enabled;
	int retain_status_information;
	int retain_nonstatus_information;
	int obsess;
	char *notes;
	char *notes_url;
	char *action_url;
	char *icon_image;
	char *icon_image_alt;
	char *statusmap_image;
	char *vrml_image;
	/* The flag is needed because 0,0 is a possible position; the coordinates alone cannot show
	   whether they were given. */
	int have_2d_coords;
	int x_2d;
	int y_2d;
	int have_3d_coords;
	double x_3d;
	double y_3d;
	double z_3d;
	int should_be_drawn;
	struct customvariablesmember *custom_variables;
	/* From here down the record holds running state and resolved references. Of these fields,
	   notifications_enabled is the one that add_host also takes as an argument. */
	int problem_has_been_acknowledged;
	int acknowledgement_type;
	int check_type;
	int current_state;
	int last_state;
	int last_hard_state;
	char *plugin_output;
	char *long_plugin_output;
	char *perf_data;
	int state_type;
	int current_attempt;
	unsigned long current_event_id;
	unsigned long last_event_id;
	unsigned long current_problem_id;
	unsigned long last_problem_id;
	double latency;
	double execution_time;
	int is_executing;
	int check_options;
	int notifications_enabled;
	time_t last_notification;
	time_t next_notification;
	time_t next_check;
	int should_be_scheduled;
	time_t last_check;
	time_t last_state_change;
	time_t last_hard_state_change;
	time_t last_time_up;
	time_t last_time_down;
	time_t last_time_unreachable;
	int has_been_checked;
	int is_being_freshened;
	int notified_on;
	int current_notification_number;
	/* Set by get_next_host_notification_time as a side effect, so calling that function merely to
	   look at the time also changes the host. */
	int no_more_notifications;
	unsigned long current_notification_id;
	int check_flapping_recovery_notification;
	int scheduled_downtime_depth;
	int pending_flex_downtime;
	/* Filled in place, with state_history_index marking the position. Valid indexes run from 0 to
	   20; an index that reaches 21 has to wrap before it is used, or it lands in the fields behind
	   the array. */
	int state_history[MAX_STATE_HISTORY_ENTRIES];
	int state_history_index;
	time_t last_state_history_update;
	int is_flapping;
	unsigned long flapping_comment_id;
	double percent_state_change;
	int total_services;
	unsigned long total_service_check_interval;
	unsigned long modified_attributes;
	/* The resolved forms of the strings event_handler, check_command, check_period and
	   notification_period. Changing a string alone leaves its pointer on the old object, so the
	   two must be changed together. */
	struct command *event_handler_ptr;
	struct command *check_command_ptr;
	struct timeperiod *check_period_ptr;
	struct timeperiod *notification_period_ptr;
	/* The lists from here to escalation_list hold untyped pointers, so the compiler cannot catch a
	   cast to the wrong record. Their nodes don't own what they point at, and freeing a list
	   leaves the objects alive. */
	struct objectlist *hostgroups_ptr;
	struct objectlist *exec_deps;
	struct objectlist *notify_deps;
	struct objectlist *escalation_list;
	struct host *next;
	struct timed_event *next_check_event;
} host;

/* ---- services ---- */
typedef struct service {
	unsigned int id;
	/* Borrowed from the host: freeing it with the service would leave the host with a dangling
	   name, and it must not be used after the host is gone. */
	char *host_name; /* the host's own name string */
	char *description;
	char *display_name;
	struct servicesmember *parents;
	struct servicesmember *children;
	char *check_command;
	char *event_handler;
	int initial_state;
	double check_interval;
	double retry_interval;
	int max_attempts;
	/* With 4-byte int and 8-byte pointers, this and max_attempts fill the eight bytes before the
	   next pointer. Keep the slot, since modules depend on the layout. */
	int reserved1;
	struct contactgroupsmember *contact_groups;
	struct contactsmember *contacts;
	double notification_interval;
	double first_notification_delay;
	unsigned int notification_options;
	unsigned int stalking_options;
	unsigned int hourly_value;
	int is_volatile;
	char *notification_period;
	char *check_period;
	int flap_detection_enabled;
	double low_flap_threshold;
	double high_flap_threshold;
	unsigned int flap_detection_options;
	int process_performance_data;
	int check_freshness;
	int freshness_threshold;
	int accept_passive_checks;
	int event_handler_enabled;
	int checks_enabled;
	const char *check_source;
	int retain_status_information;
	int retain_nonstatus_information;
	int notifications_enabled;
	int obsess;
	char *notes;
	char *notes_url;
	char *action_url;
	char *icon_image;
	char *icon_image_alt;
	struct customvariablesmember *custom_variables;
	int problem_has_been_acknowledged;
	int acknowledgement_type;
	int host_problem_at_last_check;
	int check_type;
	int current_state;
	int last_state;
	int last_hard_state;
	char *plugin_output;
	char *long_plugin_output;
	char *perf_data;
	int state_type;
	time_t next_check;
	int should_be_scheduled;
	time_t last_check;
	int current_attempt;
	unsigned long current_event_id;
	unsigned long last_event_id;
	unsigned long current_problem_id;
	unsigned long last_problem_id;
	time_t last_notification;
	time_t next_notification;
	/* As for hosts, get_next_service_notification_time writes this while working out the time. */
	int no_more_notifications;
	int check_flapping_recovery_notification;
	time_t last_state_change;
	time_t last_hard_state_change;
	time_t last_time_ok;
	time_t last_time_warning;
	time_t last_time_unknown;
	time_t last_time_critical;
	int has_been_checked;
	int is_being_freshened;
	unsigned int notified_on;
	int current_notification_number;
	unsigned long current_notification_id;
	double latency;
	double execution_time;
	int is_executing;
	int check_options;
	int scheduled_downtime_depth;
	int pending_flex_downtime;
	int state_history[MAX_STATE_HISTORY_ENTRIES];
	int state_history_index;
	int is_flapping;
	unsigned long flapping_comment_id;
	double percent_state_change;
	unsigned long modified_attributes;
	struct host *host_ptr;
	struct command *event_handler_ptr;
	/* Services keep the arguments apart from the resolved command, here and in check_command_args;
	   host has no such fields and carries just the full strings. */
	char *event_handler_args;
	struct command *check_command_ptr;
	char *check_command_args;
	struct timeperiod *check_period_ptr;
	struct timeperiod *notification_period_ptr;
	struct objectlist *servicegroups_ptr;
	struct objectlist *exec_deps;
	struct objectlist *notify_deps;
	struct objectlist *escalation_list;
	struct service *next;
	struct timed_event *next_check_event;
} service;

/* ---- contacts and groups ---- */
typedef struct contact {
	unsigned int id;
	char *name;
	char *alias;
	char *email;
	char *pager;
	char *address[MAX_CONTACT_ADDRESSES];
	/* Host and service notifications have separate command lists, options, periods and enable
	   flags, so a contact can be reachable for one kind and silent for the other. */
	struct commandsmember *host_notification_commands;
	struct commandsmember *service_notification_commands;
	unsigned int host_notification_options;
	unsigned int service_notification_options;
	unsigned int minimum_value;
	char *host_notification_period;
	char *service_notification_period;
	int host_notifications_enabled;
	int service_notifications_enabled;
	int can_submit_commands;
	int retain_status_information;
	int retain_nonstatus_information;
	struct customvariablesmember *custom_variables;
	time_t last_host_notification;
	time_t last_service_notification;
	unsigned long modified_attributes;
	unsigned long modified_host_attributes;
	unsigned long modified_service_attributes;
	struct timeperiod *host_notification_period_ptr;
	struct timeperiod *service_notification_period_ptr;
	/* The groups seen from the contact's side; contactgroup.members holds the same relation from
	   the group's side, and the two have to agree. */
	struct objectlist *contactgroups_ptr;
	struct contact *next;
} contact;

typedef struct contactgroup {
	unsigned int id;
	char *group_name;
	char *alias;
	struct contactsmember *members; /* newest first */
	struct contactgroup *next;
} contactgroup;

typedef struct hostgroup {
	unsigned int id;
	char *group_name;
	char *alias;
	struct hostsmember *members; /* sorted by host name */
	char *notes;
	char *notes_url;
	char *action_url;
	struct hostgroup *next;
} hostgroup;

typedef struct servicegroup {
	unsigned int id;
	char *group_name;
	char *alias;
	/* The description decides only between services of one host: "a" / "z" comes before "b" / "a". */
	struct servicesmember *members; /* sorted by host name, then description */
	char *notes;
	char *notes_url;
	char *action_url;
	struct servicegroup *next;
} servicegroup;

/* ---- escalations and dependencies ---- */
/* Escalations carry a trailing next so hostescalation_list / serviceescalation_list can be
 * walked in table order; it is linked when the model is completed. */
typedef struct hostescalation {
	unsigned int id;
	char *host_name;
	/* First 3 and last 5 cover the third to the fifth notification; first 3 and last 0 cover the
	   third and all later ones. The upper bound may be tested only when it isn't 0, or the open
	   range would match nothing. */
	int first_notification;
	int last_notification; /* 0: no end */
	double notification_interval;
	char *escalation_period;
	int escalation_options;
	struct contactgroupsmember *contact_groups;
	struct contactsmember *contacts;
	struct host *host_ptr;
	struct timeperiod *escalation_period_ptr;
	struct hostescalation *next;
} hostescalation;

typedef struct serviceescalation {
	unsigned int id;
	char *host_name;
	char *description;
	int first_notification;
	int last_notification;
	double notification_interval;
	char *escalation_period;
	int escalation_options;
	struct contactgroupsmember *contact_groups;
	struct contactsmember *contacts;
	struct service *service_ptr;
	struct timeperiod *escalation_period_ptr;
	struct serviceescalation *next;
} serviceescalation;

typedef struct hostdependency {
	/* Being 0 throughout, it can't serve as a key or table index. The record has no next link
	   either, so dependencies are walked through hostdependency_ary. */
	unsigned int id; /* not assigned: 0 */
	int dependency_type;
	/* The dependent side pairs with dependent_host_ptr, and host_name below it with
	   master_host_ptr. */
	char *dependent_host_name;
	char *host_name;
	char *dependency_period;
	int inherits_parent;
	int failure_options;
	struct host *master_host_ptr;
	struct host *dependent_host_ptr;
	struct timeperiod *dependency_period_ptr;
} hostdependency;

typedef struct servicedependency {
	unsigned int id; /* not assigned: 0 */
	int dependency_type;
	char *dependent_host_name;
	char *dependent_service_description;
	char *host_name;
	char *service_description;
	char *dependency_period;
	int inherits_parent;
	int failure_options;
	struct service *master_service_ptr;
	struct service *dependent_service_ptr;
	struct timeperiod *dependency_period_ptr;
} servicedependency;

/* ---- counts, flag maps ---- */
struct object_count {
	/* The order differs from the OBJTYPE_ codes (commands come first here but have code 2), so
	   this record must not be indexed by type code. */
	unsigned int commands;
	unsigned int timeperiods;
	unsigned int hosts;
	unsigned int hostescalations;
	unsigned int hostdependencies;
	unsigned int services;
	unsigned int serviceescalations;
	unsigned int servicedependencies;
	unsigned int contacts;
	unsigned int contactgroups;
	unsigned int hostgroups;
	unsigned int servicegroups;
};

struct flag_map {
	int opt;
	int ch;
	const char *name; /* null ends the map */
};

/* ---- globals ---- */
extern struct object_count num_objects;

/* The arrays are declared without a size, so sizeof can't give their length; a walk has to stop at
   the entry whose name is null. */
extern const struct flag_map host_flag_map[];
extern const struct flag_map service_flag_map[];

/* The tables carry no length of their own; the matching member of num_objects bounds a walk. */
extern host **host_ary;
extern service **service_ary;
extern command **command_ary;
extern timeperiod **timeperiod_ary;
extern contact **contact_ary;
extern contactgroup **contactgroup_ary;
extern hostgroup **hostgroup_ary;
extern servicegroup **servicegroup_ary;
extern hostdependency **hostdependency_ary;
extern servicedependency **servicedependency_ary;
extern hostescalation **hostescalation_ary;
extern serviceescalation **serviceescalation_ary;

/* objects_complete_model sets up these heads, so code that runs during loading has to use the
   tables instead. */
extern host *host_list;
extern service *service_list;
extern command *command_list;
extern timeperiod *timeperiod_list;
extern contact *contact_list;
extern contactgroup *contactgroup_list;
extern hostgroup *hostgroup_list;
extern servicegroup *servicegroup_list;
extern hostescalation *hostescalation_list;
extern serviceescalation *serviceescalation_list;

/* Indexed by type code, which works because the hashed kinds are codes 0 to 7. The hash takes two
   keys, as a service needs both host name and description. */
extern struct dkhash_table *object_hash_tables[NUM_HASHED_OBJECT_TYPES];

/* ---- model: tables, completion, lookups, names, teardown ---- */
int create_object_tables(unsigned int *counts);
/* Completes the model after every object has been registered: dependency tables, parent
 * names, the sort orders and the list heads. Called by the object reader. */
void objects_complete_model(void);
/* Record pointers taken from the lookups, tables or lists must not be used after this call. */
int free_object_data(void);

host *find_host(const char *name);
service *find_service(const char *host_name, const char *svc_desc);
command *find_command(const char *name);
timeperiod *find_timeperiod(const char *name);
contact *find_contact(const char *name);
contactgroup *find_contactgroup(const char *name);
hostgroup *find_hostgroup(const char *name);
servicegroup *find_servicegroup(const char *name);
/* The parameter is not const, unlike in the other lookups, so pass a writable buffer and not a
   string literal. */
command *find_bang_command(char *name);

unsigned int get_host_count(void);
unsigned int get_service_count(void);
unsigned int host_services_value(host *h);

const char *host_state_name(int state);
const char *service_state_name(int state);
const char *state_type_name(int state_type);
const char *check_type_name(int check_type);
/* No buffer is passed in and the result is const: don't free it, and copy it if it has to outlast
   another call. */
const char *opts2str(int opts, const struct flag_map *map, char ok_char);
const char *timerange2str(const timerange *tr);

/* ---- constructors (named kinds). Strings of add_timeperiod, add_command, the group
 * constructors, add_contact and add_host are taken over on success and left to the caller
 * on failure; add_service copies what it keeps. ---- */
timeperiod *add_timeperiod(char *name, char *alias);
command *add_command(char *name, char *value);
contactgroup *add_contactgroup(char *name, char *alias);
hostgroup *add_hostgroup(char *name, char *alias, char *notes, char *notes_url, char *action_url);
servicegroup *add_servicegroup(char *name, char *alias, char *notes, char *notes_url, char *action_url);
/* The order switches midway: periods and options come service first, the enable flags host first.
   Neighbours share a type, so a swapped pair compiles without complaint. */
contact *add_contact(char *name, char *alias, char *email, char *pager, char **addresses, char *svc_notification_period,
		     char *host_notification_period, int service_notification_options, int host_notification_options,
		     int host_notifications_enabled, int service_notifications_enabled, int can_submit_commands,
		     int retain_status_information, int retain_nonstatus_information, unsigned int minimum_value);
/* Mind the argument order: doubles and ints interleave, and a misplaced one still compiles. */
host *add_host(char *name, char *display_name, char *alias, char *address, char *check_period, int initial_state,
	       double check_interval, double retry_interval, int max_attempts, int notification_options,
	       double notification_interval, double first_notification_delay, char *notification_period,
	       int notifications_enabled, char *check_command, int checks_enabled, int accept_passive_checks,
	       char *event_handler, int event_handler_enabled, int flap_detection_enabled, double low_flap_threshold,
	       double high_flap_threshold, int flap_detection_options, int stalking_options, int process_perfdata,
	       int check_freshness, int freshness_threshold, char *notes, char *notes_url, char *action_url,
	       char *icon_image, char *icon_image_alt, char *vrml_image, char *statusmap_image, int x_2d, int y_2d,
	       int have_2d_coords, double x_3d, double y_3d, double z_3d, int have_3d_coords, int should_be_drawn,
	       int retain_status_information, int retain_nonstatus_information, int obsess, unsigned int hourly_value);
/* The order is not that of add_host: max_attempts comes before the check intervals here and after
   them there. int and double convert silently, so an argument list copied from one to the other
   may compile with its values shifted. */
service *add_service(char *host_name, char *description, char *display_name, char *check_period, int initial_state,
		     int max_attempts, int accept_passive_checks, double check_interval, double retry_interval,
		     double notification_interval, double first_notification_delay, char *notification_period,
		     int notification_options, int notifications_enabled, int is_volatile, char *event_handler,
		     int event_handler_enabled, char *check_command, int checks_enabled, int flap_detection_enabled,
		     double low_flap_threshold, double high_flap_threshold, int flap_detection_options,
		     int stalking_options, int process_perfdata, int check_freshness, int freshness_threshold,
		     char *notes, char *notes_url, char *action_url, char *icon_image, char *icon_image_alt,
		     int retain_status_information, int retain_nonstatus_information, int obsess,
		     unsigned int hourly_value);

/* ---- time-period parts ---- */
timeperiodexclusion *add_exclusion_to_timeperiod(timeperiod *period, char *name);
timerange *add_timerange_to_timeperiod(timeperiod *period, int dayofweek, unsigned long start_time,
				       unsigned long end_time);
/* Creates the dates without any hours; keep the returned record and pass it to
   add_timerange_to_daterange for each range. */
daterange *add_exception_to_timeperiod(timeperiod *period, int type, int syear, int smon, int smday, int swday,
				       int swday_offset, int eyear, int emon, int emday, int ewday, int ewday_offset,
				       int skip_interval);
timerange *add_timerange_to_daterange(daterange *drange, unsigned long start_time, unsigned long end_time);

/* ---- links and members ---- */
hostsmember *add_parent_host_to_host(host *hst, char *host_name);
servicesmember *add_parent_service_to_service(service *svc, char *host_name, char *description);
hostsmember *add_child_link_to_host(host *hst, host *child_ptr);
servicesmember *add_service_link_to_host(host *hst, service *service_ptr);

commandsmember *add_host_notification_command_to_contact(contact *cntct, char *command_name);
commandsmember *add_service_notification_command_to_contact(contact *cntct, char *command_name);

/* Takes the address of the head because adding a link can change the head itself, including the
   null head of an empty list. */
contactsmember *add_contact_to_object(contactsmember **object_ptr, char *contact_name);
contactsmember *add_contact_to_host(host *hst, char *contact_name);
contactsmember *add_contact_to_service(service *svc, char *contact_name);
contactsmember *add_contact_to_hostescalation(hostescalation *he, char *contact_name);
contactsmember *add_contact_to_serviceescalation(serviceescalation *se, char *contact_name);

contactgroupsmember *add_contactgroup_to_object(contactgroupsmember **object_ptr, char *group_name);
contactgroupsmember *add_contactgroup_to_host(host *hst, char *group_name);
contactgroupsmember *add_contactgroup_to_service(service *svc, char *group_name);
contactgroupsmember *add_contactgroup_to_hostescalation(hostescalation *he, char *group_name);
contactgroupsmember *add_contactgroup_to_serviceescalation(serviceescalation *se, char *group_name);

/* Host and service group members are kept sorted, while contact group members stay newest first,
   so code must not expect one order from all three kinds of group. */
hostsmember *add_host_to_hostgroup(hostgroup *temp_hostgroup, char *host_name);
servicesmember *add_service_to_servicegroup(servicegroup *temp_servicegroup, char *host_name, char *svc_description);
contactsmember *add_contact_to_contactgroup(contactgroup *grp, char *contact_name);

customvariablesmember *add_custom_variable_to_object(customvariablesmember **object_ptr, char *varname, char *varvalue);
customvariablesmember *add_custom_variable_to_host(host *hst, char *varname, char *varvalue);
customvariablesmember *add_custom_variable_to_service(service *svc, char *varname, char *varvalue);
customvariablesmember *add_custom_variable_to_contact(contact *cntct, char *varname, char *varvalue);

/* ---- escalations and dependencies ---- */
/* The notification interval comes before the escalation period. */
hostescalation *add_hostescalation(char *host_name, int first_notification, int last_notification,
				   double notification_interval, char *escalation_period, int escalation_options);
serviceescalation *add_serviceescalation(char *host_name, char *description, int first_notification,
					 int last_notification, double notification_interval, char *escalation_period,
					 int escalation_options);

/* A dependency equal in every field to one already registered is discarded: the constructor
 * then gives OBJECT_DUPLICATE, which callers count as success and never dereference. */
#define OBJECT_DUPLICATE ((void *)1)
/* The dependent host comes first and the master second. Both are plain strings, so swapping them
   compiles and turns the dependency round. Check the result for OBJECT_DUPLICATE as well as null
   before using it. */
hostdependency *add_host_dependency(char *dependent_host_name, char *host_name, int dependency_type,
				    int inherits_parent, int failure_options, char *dependency_period);
servicedependency *add_service_dependency(char *dependent_host_name, char *dependent_service_description,
					  char *host_name, char *service_description, int dependency_type,
					  int inherits_parent, int failure_options, char *dependency_period);

/* ---- membership predicates: 1 or 0, references compared ---- */
int is_host_immediate_child_of_host(host *parent_host, host *child_host);
/* The arguments are reversed against the function above: (child, parent) here asks the same
   question as (parent, child) there. */
int is_host_immediate_parent_of_host(host *child_host, host *parent_host);
int is_host_member_of_hostgroup(hostgroup *group, host *hst);
/* A service group lists services, not hosts, so a host can belong to it only by way of its
   services. */
int is_host_member_of_servicegroup(servicegroup *group, host *hst);
int is_service_member_of_servicegroup(servicegroup *group, service *svc);
int is_contact_member_of_contactgroup(contactgroup *group, contact *cntct);
int is_contact_for_host(host *hst, contact *cntct);
int is_contact_for_service(service *svc, contact *cntct);
/* Asks about contacts brought in by escalations, separately from is_contact_for_host; a caller
   that wants everyone who may be involved needs both answers. */
int is_escalated_contact_for_host(host *hst, contact *cntct);
int is_escalated_contact_for_service(service *svc, contact *cntct);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_OBJECTS_H */
