/*
 * nebcallbacks.h - callback kinds and the registration calls a module makes.
 *
 * Each kind carries one record type of nebstructs.h and is gated by one bit of
 * event_broker_options (broker.h). Callbacks run on the core's thread, inside the core
 * function that issued the record, in ascending priority (equal priorities in registration
 * order). The record lives only for the walk: a callback copies what it keeps and frees none
 * of the texts it sees.
 */
#ifndef SENTREL_NEBCALLBACKS_H
#define SENTREL_NEBCALLBACKS_H

#ifdef __cplusplus
extern "C" {
#endif

#define NEBCALLBACK_PROCESS_DATA 0
#define NEBCALLBACK_TIMED_EVENT_DATA 1
#define NEBCALLBACK_LOG_DATA 2
#define NEBCALLBACK_SYSTEM_COMMAND_DATA 3
#define NEBCALLBACK_EVENT_HANDLER_DATA 4
#define NEBCALLBACK_NOTIFICATION_DATA 5
#define NEBCALLBACK_SERVICE_CHECK_DATA 6
#define NEBCALLBACK_HOST_CHECK_DATA 7
#define NEBCALLBACK_COMMENT_DATA 8
#define NEBCALLBACK_DOWNTIME_DATA 9
#define NEBCALLBACK_FLAPPING_DATA 10
#define NEBCALLBACK_PROGRAM_STATUS_DATA 11
#define NEBCALLBACK_HOST_STATUS_DATA 12
#define NEBCALLBACK_SERVICE_STATUS_DATA 13
#define NEBCALLBACK_ADAPTIVE_PROGRAM_DATA 14
#define NEBCALLBACK_ADAPTIVE_HOST_DATA 15
#define NEBCALLBACK_ADAPTIVE_SERVICE_DATA 16
#define NEBCALLBACK_EXTERNAL_COMMAND_DATA 17
#define NEBCALLBACK_AGGREGATED_STATUS_DATA 18
#define NEBCALLBACK_RETENTION_DATA 19
#define NEBCALLBACK_CONTACT_NOTIFICATION_DATA 20
#define NEBCALLBACK_CONTACT_NOTIFICATION_METHOD_DATA 21
#define NEBCALLBACK_ACKNOWLEDGEMENT_DATA 22
#define NEBCALLBACK_STATE_CHANGE_DATA 23
#define NEBCALLBACK_CONTACT_STATUS_DATA 24
#define NEBCALLBACK_ADAPTIVE_CONTACT_DATA 25

#define NEBCALLBACK_NUMITEMS 26

/* A callback: (callback kind, pointer to that kind's record) -> 0, or 206/207 to steer. */
typedef int (*neb_callback_func)(int callback_type, void *data);

/* 0, or a NEBERROR_ code (neberrors.h). The module handle is the one nebmodule_init got. */
int neb_register_callback(int callback_type, void *mod_handle, int priority, neb_callback_func callback_func);
/* Removes the first callback of that kind with that function, whichever module it is of. */
int neb_deregister_callback(int callback_type, neb_callback_func callback_func);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_NEBCALLBACKS_H */
