/*
 * configuration.h - the core's main configuration settings, their reader and the
 * resource file of user macros.
 *
 * Every key of the main configuration file has one plain global here (text settings
 * own their malloc'd string). reset_variables gives them their defaults;
 * read_main_config_file reads a file (with its includes) into them. The logging
 * settings (log_file, debug_level, use_syslog, ...) live in logging.h. Most compiled-in
 * default paths are in defaults.h, the remaining four here. Module loading, load control,
 * macro storage and the process environment belong to their own modules; this reader
 * hands values to them.
 */
#ifndef SENTREL_CORE_CONFIGURATION_H
#define SENTREL_CORE_CONFIGURATION_H

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

struct objectlist;
struct command;
struct zurize_macros;

/* Longest path a path setting or an included directory entry may have. */
#define MAX_CONFIG_PATH_LENGTH 255
/* How deep include_file and include_dir may nest, in the main configuration and in object
 * files alike; deeper nesting is refused with an error naming the file and line. */
#define MAX_INCLUDE_DEPTH 100

/* Object kinds for read_object_config_data. */
#define READ_HOSTS 1
#define READ_HOSTGROUPS 2
#define READ_CONTACTS 4
#define READ_CONTACTGROUPS 8
#define READ_SERVICES 16
#define READ_COMMANDS 32
#define READ_TIMEPERIODS 64
#define READ_SERVICEESCALATIONS 128
#define READ_SERVICEDEPENDENCIES 512
#define READ_HOSTDEPENDENCIES 1024
#define READ_HOSTESCALATIONS 2048
#define READ_HOSTEXTINFO 4096
#define READ_SERVICEEXTINFO 8192
#define READ_SERVICEGROUPS 16384
#define READ_ALL_OBJECT_DATA 32511

#define BROKER_EVERYTHING 1048575UL

/* --- Reader state --- */
extern char *config_file_dir;            /* relative paths are made absolute against it */
extern struct objectlist *objcfg_files;  /* cfg_file entries, newest first */
extern struct objectlist *objcfg_dirs;   /* cfg_dir entries, newest first */
extern struct objectlist *maincfg_files; /* included files of the read in progress */
extern struct objectlist *maincfg_dirs;  /* included directories of the read in progress */
extern struct objectlist *deprecated;    /* pending deprecation warning texts (owned) */

/* --- Settings (keys of the main configuration file) --- */
extern int num_check_workers; /* check_workers */
extern char *qh_socket_path;  /* query_socket */
extern char *command_file;
extern char *process_file_path; /* the folder PROCESS_FILE may read; none: refused */
extern char *temp_file;
extern char *temp_path;
extern char *check_result_path;
extern unsigned long max_check_result_file_age;
extern char *lock_file;
extern char *global_host_event_handler;
extern char *global_service_event_handler;
extern struct command *global_host_event_handler_ptr;
extern struct command *global_service_event_handler_ptr;
extern char *ocsp_command;
extern char *ochp_command;
extern struct command *ocsp_command_ptr;
extern struct command *ochp_command_ptr;
extern char *sentrel_user;
extern char *sentrel_group;

extern int retain_state_information;
extern int retention_update_interval;
extern int use_retained_program_state;
extern int use_retained_scheduling_info;
extern int retention_scheduling_horizon;
extern int additional_freshness_latency;
extern unsigned long retained_host_attribute_mask;
extern unsigned long retained_service_attribute_mask;
extern unsigned long retained_process_host_attribute_mask;
extern unsigned long retained_process_service_attribute_mask;
extern unsigned long retained_contact_host_attribute_mask;
extern unsigned long retained_contact_service_attribute_mask;

extern int obsess_over_services;
extern int obsess_over_hosts;
extern int translate_passive_host_checks;
extern int passive_host_checks_are_soft;
extern int service_check_timeout;
extern int service_check_timeout_state;
extern int host_check_timeout;
extern int event_handler_timeout;
extern int notification_timeout;
extern int ocsp_timeout;
extern int ochp_timeout;
extern int use_aggressive_host_checking;
extern unsigned long cached_host_check_horizon;
extern int enable_predictive_host_dependency_checks;
extern unsigned long cached_service_check_horizon;
extern int enable_predictive_service_dependency_checks;
extern int soft_state_dependencies;
extern int log_rotation_method;
extern char *log_archive_path;
extern int enable_event_handlers;
extern int enable_notifications;
extern int execute_service_checks;
extern int accept_passive_service_checks;
extern int execute_host_checks;
extern int accept_passive_host_checks;
extern int max_parallel_service_checks; /* max_concurrent_checks */
extern int check_reaper_interval;       /* check_result_reaper_frequency */
extern int max_check_reaper_time;       /* max_check_result_reaper_time */
extern int interval_length;
extern int check_external_commands;
extern int check_orphaned_services; /* check_for_orphaned_services */
extern int check_orphaned_hosts;    /* check_for_orphaned_hosts */
extern int check_service_freshness;
extern int check_host_freshness;
extern int service_freshness_check_interval;
extern int host_freshness_check_interval;
extern int status_update_interval;
extern int time_change_threshold;
extern int process_performance_data;
extern int enable_flap_detection;
extern double low_service_flap_threshold;
extern double high_service_flap_threshold;
extern double low_host_flap_threshold;
extern double high_host_flap_threshold;
extern char *use_timezone;
extern unsigned long event_broker_options;
extern char *illegal_object_chars; /* illegal_object_name_chars */
extern char *illegal_output_chars; /* illegal_macro_output_chars */
extern int use_regexp_matches;     /* use_regexp_matching */
extern int use_true_regexp_matching;
extern int daemon_dumps_core;
extern int use_large_installation_tweaks;
extern int enable_environment_macros;
extern int free_child_process_memory;
extern int child_processes_fork_twice;
extern char *status_file;
extern char *retention_file; /* state_retention_file */
extern int perfdata_timeout;
extern char *host_perfdata_command;
extern char *service_perfdata_command;
extern char *host_perfdata_file_template;
extern char *service_perfdata_file_template;
extern char *host_perfdata_file;
extern char *service_perfdata_file;
extern int host_perfdata_file_pipe;
extern int host_perfdata_file_append;
extern int service_perfdata_file_pipe;
extern int service_perfdata_file_append;
extern unsigned long host_perfdata_file_processing_interval;
extern unsigned long service_perfdata_file_processing_interval;
extern char *host_perfdata_file_processing_command;
extern char *service_perfdata_file_processing_command;
extern int host_perfdata_process_empty_results;
extern int service_perfdata_process_empty_results;
extern char *object_cache_file;
extern char *object_precache_file; /* precached_object_file */
extern int allow_empty_hostgroup_assignment;

/* --- Hand-over to the modules that keep what the reader finds ---
 * Each slot starts as that module's own function when the module is part of the core
 * (broker modules: neb_add_module; load control: set_loadctl_options; macros:
 * init_macros, the global macro set and macro_user; environment: set_environment_var),
 * and is null or a plain fallback until then. Tests may point a slot elsewhere. */
struct config_handover {
	int (*add_module)(const char *filename, const char *args, int should_be_loaded);
	int (*set_loadctl_options)(char *opts, unsigned int len); /* 0, else failure */
	int (*init_macros)(void);
	void (*set_macro)(int macro_code, const char *value); /* global set's x[code] */
	void (*set_user_macro)(int index, const char *value); /* macro_user[index] */
	int (*set_environment_var)(const char *name, const char *value, int set);
};
extern struct config_handover config_handover;

/* reset_variables also gives these globals of other modules their start values, when
 * those modules are linked in; they must keep these types:
 *   unsigned long modified_host_process_attributes, modified_service_process_attributes,
 *                 next_comment_id, next_downtime_id, next_event_id, next_notification_id;
 *   int currently_running_service_checks;
 *   char **macro_x (the global set's values), char *macro_user[CONFIG_MAX_USER_MACROS]. */

/* Codes of the global macros this reader sets. */
#define CONFIG_MACRO_ADMINEMAIL 24
#define CONFIG_MACRO_ADMINPAGER 25
#define CONFIG_MACRO_MAINCONFIGFILE 62
#define CONFIG_MACRO_OBJECTCACHEFILE 67
#define CONFIG_MACRO_TEMPFILE 68
#define CONFIG_MACRO_RESOURCEFILE 70
#define CONFIG_MACRO_COMMANDFILE 71
#define CONFIG_MACRO_TEMPPATH 101
#define CONFIG_MAX_USER_MACROS 256

/* The compiled-in default paths defaults.h does not carry. Constant texts. */
const char *get_default_config_file(void);
const char *get_default_lock_file(void);
const char *get_default_object_cache_file(void);
const char *get_default_precached_object_file(void);

/* --- Reader --- */
int reset_variables(void);
int read_main_config_file(const char *main_config_file);
int read_config_file(const char *main_config_file, struct zurize_macros *mac);
int read_resource_file(const char *resource_file);
void obsoleted_warning(const char *key, const char *note);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_CORE_CONFIGURATION_H */
