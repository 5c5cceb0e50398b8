// seams.h: calls of process control into Parts that other rooms are building now. Each has a
// weak default in seams.cc that only counts the call; the owner's definition replaces it.
#ifndef SENTREL_PROCESS_SEAMS_H
#define SENTREL_PROCESS_SEAMS_H

#include <sys/time.h>

#include <sentrel/broker.h>
#include <sentrel/nebmodules.h>
#include <sentrel/nebmods.h>
#include <sentrel/nebstructs.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Broker records and module handling: declared in broker.h and nebmods.h; seams.cc holds
 * weak definitions until the broker room's code is linked in. */

/* The command pipe (commands room). */
int close_command_file(void);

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
