/*
 * preflight.h: the checks run on a loaded object model before anything runs.
 *
 * Resolves every command, time period, parent and exclusion reference by name, builds the
 * host child links, warns about settings that make no sense and reports circular parent
 * chains, dependencies and exclusions. Findings are logged and counted; what an error means
 * is the start-up driver's decision.
 */
#ifndef SENTREL_PREFLIGHT_H
#define SENTREL_PREFLIGHT_H

#include <sentrel/objects.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Depth-first search marks, one per object id. */
#define DFS_UNCHECKED 0
#define DFS_TEMP_CHECKED 1 /* on the current path */
#define DFS_OK 2
#define DFS_NEAR_LOOP 3 /* defined, never set */
#define DFS_LOOPY 4

/* Each adds its own findings to the caller's counters and gives OK when it found no error. */
int pre_flight_object_check(int *w, int *e);
int pre_flight_circular_check(int *w, int *e);

/* Both checks with their own counters, then the global checks. */
int pre_flight_check(void);
/* The same, also handing the totals to the caller (for the verifier's summary). */
int pre_flight_check_counted(int *warnings, int *errors);

/* One walk each; each gives the mark of the object it was called on (DFS_OK for none). */
int dfs_host_path(char *ary, host *root, int *errors);
int dfs_servicedep_path(char *ary, service *root, int dep_type, int *errors);
int dfs_hostdep_path(char *ary, host *root, int dep_type, int *errors);
int dfs_timeperiod_path(char *ary, timeperiod *root, int *errors);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_PREFLIGHT_H */
