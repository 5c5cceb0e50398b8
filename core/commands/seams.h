/*
 * seams.h - calls of this room into Parts whose headers are not on main yet, under the names
 * and arguments their owners give them; seams.cc stands in for them and records the calls for
 * tests.
 */
#ifndef SENTREL_COMMANDS_SEAMS_H
#define SENTREL_COMMANDS_SEAMS_H

#include <time.h>

#include <sentrel/checks.h>
#include <sentrel/flapping.h>
#include <sentrel/notifications.h>
#include <sentrel/statusdata.h>

#include <string>
#include <vector>

struct host;
struct service;
struct contact;

extern "C" {

/* run-time change bits (retention file) */
#ifndef MODATTR_NONE
#define MODATTR_NONE 0
#define MODATTR_NOTIFICATIONS_ENABLED 1
#define MODATTR_ACTIVE_CHECKS_ENABLED 2
#define MODATTR_PASSIVE_CHECKS_ENABLED 4
#define MODATTR_EVENT_HANDLER_ENABLED 8
#define MODATTR_FLAP_DETECTION_ENABLED 16
#define MODATTR_FAILURE_PREDICTION_ENABLED 32
#define MODATTR_PERFORMANCE_DATA_ENABLED 64
#define MODATTR_OBSESSIVE_HANDLER_ENABLED 128
#define MODATTR_EVENT_HANDLER_COMMAND 256
#define MODATTR_CHECK_COMMAND 512
#define MODATTR_NORMAL_CHECK_INTERVAL 1024
#define MODATTR_RETRY_CHECK_INTERVAL 2048
#define MODATTR_MAX_CHECK_ATTEMPTS 4096
#define MODATTR_FRESHNESS_CHECKS_ENABLED 8192
#define MODATTR_CHECK_TIMEPERIOD 16384
#define MODATTR_CUSTOM_VARIABLE 32768
#define MODATTR_NOTIFICATION_TIMEPERIOD 65536
#endif

/* retention file (save_state_information: the events room stands in; the rest: seams.cc) */
int save_state_information(int autosave);
int read_initial_state_information(void);
void pre_modify_host_attribute(struct host *hst, int attr);
void pre_modify_service_attribute(struct service *svc, int attr);
void pre_modify_contact_attribute(struct contact *cntct, int attr);

} /* extern "C" */

/* Calls the stand-ins of seams.cc saw: name and object. Tests only. */
struct commands_seam_call {
	std::string name;
	void *object;
};
std::vector<commands_seam_call> &commands_seam_calls();
int commands_seam_count(const char *name, void *object = nullptr);

#endif /* SENTREL_COMMANDS_SEAMS_H */
