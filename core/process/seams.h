// seams.h: calls of process control into Parts that other rooms are building now. Each has a
// weak default in seams.cc that only counts the call; the owner's definition replaces it.
#ifndef SENTREL_PROCESS_SEAMS_H
#define SENTREL_PROCESS_SEAMS_H

#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Broker records (broker room). */
#ifndef NEBTYPE_PROCESS_DAEMONIZE
#define NEBTYPE_PROCESS_DAEMONIZE 101
#define NEBTYPE_SYSTEM_COMMAND_START 400
#define NEBTYPE_SYSTEM_COMMAND_END 401
#define NEBFLAG_NONE 0
#define NEBATTR_NONE 0
#define NEBMODULE_FORCE_UNLOAD 1
#define NEBMODULE_NEB_SHUTDOWN 1
#define NEBMODULE_NEB_RESTART 2
#endif
void broker_program_state(int type, int flags, int attr, struct timeval *timestamp);
void broker_system_command(int type, int flags, int attr, struct timeval start_time,
			   struct timeval end_time, double exectime, int timeout, int early_timeout,
			   int retcode, const char *cmd, const char *output, struct timeval *timestamp);
int neb_free_callback_list(void);
int neb_unload_all_modules(int flags, int reason);
int neb_free_module_list(void);
int neb_deinit_modules(void);

/* The command pipe (commands room). */
int close_command_file(void);

/* The macro room declares these (macros.h) but has not defined them yet; called only when
 * linked in. */
struct zurize_macros;
struct zurize_macros *get_global_macros(void) __attribute__((weak));
int set_all_macro_environment_vars_r(struct zurize_macros *mac, int set) __attribute__((weak));
int clear_volatile_macros_r(struct zurize_macros *mac) __attribute__((weak));
int free_macrox_names(void) __attribute__((weak));
extern char *macro_user[] __attribute__((weak));

/* The notification recipient list (notify room). */
struct contact;
typedef struct notify_list {
	struct contact *contact;
	struct notify_list *next;
} notify_list;
extern notify_list *notification_list __attribute__((weak));

/* Calls counted by the weak defaults, for tests. */
struct process_seam_calls {
	int broker_program_state;
	int broker_system_command_start;
	int broker_system_command_end;
	int neb_free_callback_list;
	int neb_unload_all_modules;
	int neb_unload_reason;
	int neb_free_module_list;
	int neb_deinit_modules;
};
extern struct process_seam_calls process_seam_calls;

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_PROCESS_SEAMS_H */
