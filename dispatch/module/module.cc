// The broker module's entry points, its registrations, the queue choice per object and the
// hand-off of host checks, service checks and event handlers to the job server.  Results come
// back through results.cc; performance data and exports are export.cc's.
#include "module.h"

#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

#include <sentrel/broker.h>
#include <sentrel/configuration.h>
#include <sentrel/macros.h>
#include <sentrel/nebcallbacks.h>
#include <sentrel/nebmods.h>
#include <sentrel/nebmodules.h>
#include <sentrel/nebstructs.h>
#include <sentrel/objects.h>

#include <taskloom/gearman_utils.h>
#include <taskloom/job.h>
#include <taskloom/logging.h>
#include <taskloom/tl_crypt.h>
#include <taskloom/utils.h>

extern "C" {
// Takes checks and event handlers away from the core and submits them as jobs. nebmodule_init
// reads the options, creates the client and registers for process and timed events; the check
// handlers follow when the event loop starts. Each handler lets set_target_queue fill
// target_queue, writes the job into temp_buffer and calls submit. A check handler returns 0 to
// leave a check to the core, the override code once a job is queued, and the cancel code on
// failure. These buffers are shared, so the handlers must not run at the same time.
// nebmodule_deinit undoes the registrations before freeing what they use.
__attribute__((visibility("default"))) int __neb_api_version = CURRENT_NEB_API_VERSION;
}

// One connection object for the whole module: checks, event handlers, performance data and exports
// are all submitted through it. It is valid between create_client in the init and free_client in
// the deinit.
gearman_client_st client;
// The send flag handle_export passes with its jobs; handle_process_events sets it once the event
// loop starts.
int send_now = 0;
void *gearman_module_handle = nullptr;

namespace {

// The answer of set_target_queue. An empty string means that the core handles the object itself.
char target_queue[TL_TEXT_BUFFER];
// The job text on its way to submit, which reads it from here and takes no text argument.
char temp_buffer[TL_TEXT_BUFFER];
char uniq[TL_TEXT_BUFFER];

// Set once create_client has succeeded, so that a deinit after a failed init does not free a
// client that was not created.
bool client_created = false;
bool registered_checks = false;  // the event-loop-start registrations are in place

// The target must hold TL_TEXT_BUFFER bytes, since that size is assumed and not passed. Longer
// text is cut and null becomes an empty string.
void copy_cut(char *buf, const char *text) {
  snprintf(buf, TL_TEXT_BUFFER, "%s", text ? text : "");
}

// Asked when registering and again when deregistering, so the options behind it must not change in
// between or a callback would stay registered. With do_hostchecks off, no host queue counts.
bool wants_host_checks(const tlm_options *o) {
  return o->do_hostchecks &&
         (o->queue_hostgroup_count > 0 || o->hosts || o->queue_custom_variable != nullptr);
}
// Hostgroup queues count here as well, because set_target_queue sends a service to its host's
// group when no servicegroup claims it.
bool wants_service_checks(const tlm_options *o) {
  return o->queue_servicegroup_count > 0 || o->queue_hostgroup_count > 0 || o->services ||
         o->queue_custom_variable != nullptr;
}

// 1 when a custom variable decided (target_queue holds the queue, or is empty for local).
int queue_from_custom_variables(customvariablesmember *vars, const char *kind) {
  // The first variable with the configured name decides and later ones are ignored. One without a
  // value leaves the queue empty, which has the same effect as "local".
  for (customvariablesmember *v = vars; v != nullptr; v = v->next) {
    if (v->variable_name == nullptr || strcmp(v->variable_name, tlm_opt->queue_custom_variable))
      continue;
    const char *value = v->variable_value ? v->variable_value : "";
    if (strcmp(value, "local") == 0) {
      tl_log(TL_LOG_TRACE, "bypassing local check from %s custom variable\n", kind);
      target_queue[0] = '\0';
    } else {
      copy_cut(target_queue, value);
      tl_log(TL_LOG_TRACE, "got target queue from %s custom variable: %s\n", kind, target_queue);
    }
    return 1;
  }
  return 0;
}

// Tries the rules from most to least specific and stops at the first that fits: custom variable,
// local groups, queue groups, then the general queue. Local groups come before queue groups, so a
// service in the queue servicegroup "db" whose host is in a local hostgroup stays with the core.
// Within one list the configured order decides. A null svc means that the host itself is being
// placed.
void set_target_queue(host *hst, service *svc) {
  // Cleared first, because the local cases below simply return and would otherwise keep the queue
  // of the previous object.
  target_queue[0] = '\0';
  const tlm_options *o = tlm_opt;
  if (o->queue_custom_variable != nullptr) {
    // A service's own variable settles the matter, even when it says "local"; the host's variable
    // is consulted only when the service has none.
    if (svc != nullptr && queue_from_custom_variables(svc->custom_variables, "service")) return;
    if (queue_from_custom_variables(hst->custom_variables, "host")) return;
  }
  if (svc != nullptr) {
    for (int i = 0; i < o->localservicegroup_count; ++i) {
      if (is_service_member_of_servicegroup(find_servicegroup(o->localservicegroups[i]), svc) == 1) {
        tl_log(TL_LOG_TRACE, "service is member of local servicegroup: %s\n", o->localservicegroups[i]);
        return;
      }
    }
  }
  for (int i = 0; i < o->localhostgroup_count; ++i) {
    if (is_host_member_of_hostgroup(find_hostgroup(o->localhostgroups[i]), hst) == 1) {
      tl_log(TL_LOG_TRACE, "server is member of local hostgroup: %s\n", o->localhostgroups[i]);
      return;
    }
  }
  if (svc != nullptr) {
    for (int i = 0; i < o->queue_servicegroup_count; ++i) {
      if (is_service_member_of_servicegroup(find_servicegroup(o->queue_servicegroups[i]), svc) == 1) {
        tl_log(TL_LOG_TRACE, "service is member of servicegroup: %s\n", o->queue_servicegroups[i]);
        snprintf(target_queue, sizeof target_queue, "servicegroup_%s", o->queue_servicegroups[i]);
        return;
      }
    }
  }
  for (int i = 0; i < o->queue_hostgroup_count; ++i) {
    if (is_host_member_of_hostgroup(find_hostgroup(o->queue_hostgroups[i]), hst) == 1) {
      tl_log(TL_LOG_TRACE, "server is member of hostgroup: %s\n", o->queue_hostgroups[i]);
      snprintf(target_queue, sizeof target_queue, "hostgroup_%s", o->queue_hostgroups[i]);
      return;
    }
  }
  // The general queues are the last resort. When the matching option is off, the name stays empty
  // and the object is local.
  if (svc != nullptr && o->services) copy_cut(target_queue, "service");
  else if (svc == nullptr && o->hosts) copy_cut(target_queue, "host");
}

// Leaves early without debug output, which spares the time conversion on each check. The latency
// is in whole seconds: due at 100 and handled at 103 gives 3, and a check run ahead of its time
// gives a negative number.
void log_next_check(const char *what, time_t next_check, const struct timeval &now) {
  if (tlm_opt->debug <= 0) return;
  char when[64];
  struct tm local;
  localtime_r(&next_check, &local);
  strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  tl_log(TL_LOG_DEBUG, "%s, next_check is at %s, latency so far: %i\n", what, when,
         (int)(now.tv_sec - next_check));
}

// Builds a finished result by hand and puts it in the list that worker results go through, so the
// core sees an orphaned check as an ordinary one. A null description makes it a host result. The
// record and its strings are on the heap and are not freed here, as the list still needs them
// after the call.
void add_orphan_result(const char *host_name, const char *description, const char *queue) {
  check_result *cr = static_cast<check_result *>(tl_calloc(1, sizeof(check_result)));
  init_check_result(cr);
  cr->host_name = tl_strdup(host_name);
  cr->object_check_type = HOST_CHECK;
  if (description != nullptr) {
    cr->service_description = tl_strdup(description);
    cr->object_check_type = SERVICE_CHECK;
  }
  cr->check_type = CHECK_TYPE_ACTIVE;
  cr->check_options = 0;
  cr->scheduled_check = 1;
  cr->reschedule_check = 1;
  // The text is in cr->output, so there is no result file to name or open.
  cr->output_file = nullptr;
  cr->output_file_fp = nullptr;
  cr->return_code = tlm_opt->orphan_return;
  tl_asprintf(&cr->output, "(%s check orphaned, is the taskloom worker on queue '%s' running?)\n",
              description ? "service" : "host", queue);
  cr->engine = &taskloom_check_engine;
  time_t now = time(nullptr);
  // Start and finish are the same moment, giving an execution time of zero for a check that
  // produced no result.
  cr->start_time.tv_sec = cr->finish_time.tv_sec = now;
  cr->start_time.tv_usec = cr->finish_time.tv_usec = 0;
  cr->latency = 0;
  tlm_add_result_to_list(cr);
}

// Returns 0 when the job was accepted. A null unique key submits the job without one.
int submit(const char *queue, const char *unique, int priority, int send_flag) {
  return add_job_to_queue(&client, tlm_opt->servers, queue, unique, temp_buffer, priority, 1,
                          tlm_opt->transport_mode, send_flag);
}

// Queues one service check. The steps up to the queue choice leave the service untouched, so
// returning 0 there lets the core go on as if the module were absent.
int handle_svc_check(int callback_type, void *data) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  tl_log(TL_LOG_TRACE, "handle_svc_check(%i, data)\n", callback_type);
  auto *rec = static_cast<nebstruct_service_check_data *>(data);
  // Processed results arrive under the same callback type and belong to handle_perfdata; this
  // handler takes the precheck, the point at which the core can still be told not to run the
  // check.
  if (callback_type != NEBCALLBACK_SERVICE_CHECK_DATA || rec == nullptr ||
      rec->type != NEBTYPE_SERVICECHECK_ASYNC_PRECHECK)
    return 0;
  auto *svc = static_cast<service *>(rec->object_ptr);
  if (svc == nullptr) {
    tl_log(TL_LOG_ERROR, "Service handler received NULL service object pointer.\n");
    return NEBERROR_CALLBACKCANCEL;
  }
  host *hst = svc->host_ptr;
  if (hst == nullptr) {
    tl_log(TL_LOG_ERROR, "Service handler received NULL host object pointer.\n");
    return NEBERROR_CALLBACKCANCEL;
  }
  set_target_queue(hst, svc);
  if (target_queue[0] == '\0') {
    tl_log(TL_LOG_DEBUG, "passing by local servicecheck: %s - %s\n", svc->host_name, svc->description);
    return 0;
  }
  tl_log(TL_LOG_DEBUG, "received job for queue %s: %s - %s\n", target_queue, svc->host_name,
         svc->description);
  // Copied before the field is cleared, since the priority and the orphan test further down still
  // need the bits.
  int options = svc->check_options;
  svc->check_options = 0;
  svc->is_being_freshened = 0;

  // The macros are global to the core: old values are dropped first, then host and service values
  // are loaded, and process_macros below fills the command line from them.
  clear_volatile_macros();
  grab_host_macros(hst);
  grab_service_macros(svc);
  char *raw = nullptr;
  // Both this string and the processed one are released with free, so every exit after this point
  // has to release what exists by then.
  get_raw_command_line(svc->check_command_ptr, svc->check_command, &raw, 0);
  if (raw == nullptr) {
    tl_log(TL_LOG_ERROR, "Raw check command for service '%s' on host '%s' was NULL - aborting.\n",
           svc->description, svc->host_name);
    return NEBERROR_CALLBACKCANCEL;
  }
  char *processed = nullptr;
  process_macros(raw, &processed, 0);
  if (processed == nullptr) {
    tl_log(TL_LOG_ERROR,
           "Processed check command for service '%s' on host '%s' was NULL - aborting.\n",
           svc->description, svc->host_name);
    free(raw);
    return NEBERROR_CALLBACKCANCEL;
  }
  char what[TL_TEXT_BUFFER];
  snprintf(what, sizeof what, "service: '%s' - '%s'", svc->host_name, svc->description);
  log_next_check(what, svc->next_check, now);
  // Counted as running before the submission and taken back if that fails; otherwise the core
  // would go on waiting for a result that no worker was asked for.
  currently_running_service_checks++;
  svc->is_executing = 1;
  tl_log(TL_LOG_TRACE, "cmd_line: %s\n", processed);

  tl_service_job_text(temp_buffer, sizeof temp_buffer, tlm_opt->result_queue, svc->host_name,
                      svc->description, svc->next_check, &now, service_check_timeout, processed);
  uniq[0] = '\0';
  // Gives one key per service, such as "web1-Disk", for use when unique jobs are configured.
  snprintf(uniq, sizeof uniq, "%s-%s", svc->host_name, svc->description);
  // A forced check goes ahead of the rest. Ordinary service checks are low, below the normal
  // priority that host checks and event handlers use.
  int priority = (options & CHECK_OPTION_FORCE_EXECUTION) ? TL_PRIORITY_HIGH : TL_PRIORITY_LOW;
  int failed = submit(target_queue, tlm_opt->use_uniq_jobs ? uniq : nullptr, priority, 1);
  // The command is already part of the job text in temp_buffer, so both strings can go whatever
  // the outcome was.
  free(raw);
  free(processed);
  if (failed) {
    svc->is_executing = 0;
    currently_running_service_checks--;
    tl_log(TL_LOG_TRACE, "handle_svc_check() finished unsuccessfully\n");
    return NEBERROR_CALLBACKCANCEL;
  }
  tl_log(TL_LOG_TRACE, "handle_svc_check() finished successfully\n");
  // The orphan bit says that an earlier run brought no result. The new job is already queued; this
  // adds a result for the lost one that names the queue to look at.
  if (tlm_opt->orphan_service_checks && (options & CHECK_OPTION_ORPHAN_CHECK)) {
    tl_log(TL_LOG_DEBUG, "service check for %s - %s orphaned\n", svc->host_name, svc->description);
    add_orphan_result(svc->host_name, svc->description, target_queue);
  }
  tl_log(TL_LOG_TRACE, "handle_svc_check() finished successfully -> %d\n", NEBERROR_CALLBACKOVERRIDE);
  // Tells the core that the check has been taken over, so it does not run the command a second
  // time.
  return NEBERROR_CALLBACKOVERRIDE;
}

// Follows the same course as handle_svc_check, with two differences: the attempt counter is
// handled here, and both the synchronous and the asynchronous precheck are accepted.
int handle_host_check(int callback_type, void *data) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  tl_log(TL_LOG_TRACE, "handle_host_check(%i)\n", callback_type);
  // Host checks can be switched off as a whole, and returning 0 then leaves them to the core.
  if (!tlm_opt->do_hostchecks) return 0;
  auto *rec = static_cast<nebstruct_host_check_data *>(data);
  if (rec == nullptr) return 0;
  tl_log(TL_LOG_TRACE, "---------------\nhost Job -> %i, %i\n", callback_type, rec->type);
  if (callback_type != NEBCALLBACK_HOST_CHECK_DATA ||
      (rec->type != NEBTYPE_HOSTCHECK_ASYNC_PRECHECK && rec->type != NEBTYPE_HOSTCHECK_SYNC_PRECHECK))
    return 0;
  auto *hst = static_cast<host *>(rec->object_ptr);
  if (hst == nullptr) {
    tl_log(TL_LOG_ERROR, "Host handler received NULL host object pointer.\n");
    return NEBERROR_CALLBACKCANCEL;
  }
  set_target_queue(hst, nullptr);
  if (target_queue[0] == '\0') {
    tl_log(TL_LOG_DEBUG, "passing by local hostcheck: %s\n", hst->name);
    return 0;
  }
  tl_log(TL_LOG_DEBUG, "received job for queue %s: %s\n", target_queue, hst->name);
  int options = hst->check_options;
  hst->check_options = 0;
  hst->is_being_freshened = 0;

  // The attempt is raised first so the command line's macros see it, and put back when the job
  // never reaches the job server: a check that did not run must not count as an attempt.
  int attempt_before = hst->current_attempt;
  adjust_host_check_attempt(hst, 1);
  clear_volatile_macros();
  grab_host_macros(hst);
  char *raw = nullptr;
  get_raw_command_line(hst->check_command_ptr, hst->check_command, &raw, 0);
  if (raw == nullptr) {
    tl_log(TL_LOG_ERROR, "Raw check command for host '%s' was NULL - aborting.\n", hst->name);
    hst->current_attempt = attempt_before;
    return NEBERROR_CALLBACKCANCEL;
  }
  char *processed = nullptr;
  process_macros(raw, &processed, 0);
  if (processed == nullptr) {
    tl_log(TL_LOG_ERROR, "Processed check command for host '%s' was NULL - aborting.\n", hst->name);
    free(raw);
    hst->current_attempt = attempt_before;
    return NEBERROR_CALLBACKCANCEL;
  }
  char what[TL_TEXT_BUFFER];
  snprintf(what, sizeof what, "host: '%s'", hst->name);
  log_next_check(what, hst->next_check, now);
  currently_running_host_checks++;
  hst->is_executing = 1;
  tl_log(TL_LOG_TRACE, "cmd_line: %s\n", processed);

  tl_host_job_text(temp_buffer, sizeof temp_buffer, tlm_opt->result_queue, hst->name,
                   hst->next_check, &now, host_check_timeout, processed);
  // The host name alone is the key, as a host has one check.
  copy_cut(uniq, hst->name);
  int failed = submit(target_queue, tlm_opt->use_uniq_jobs ? uniq : nullptr, TL_PRIORITY_NORMAL, 1);
  free(raw);
  free(processed);
  if (failed) {
    hst->is_executing = 0;
    currently_running_host_checks--;
    // Undoes all three changes together: flag, running counter and attempt.
    hst->current_attempt = attempt_before;
    tl_log(TL_LOG_TRACE, "handle_host_check() finished unsuccessfully -> %d\n", NEBERROR_CALLBACKCANCEL);
    return NEBERROR_CALLBACKCANCEL;
  }
  if (tlm_opt->orphan_host_checks && (options & CHECK_OPTION_ORPHAN_CHECK)) {
    tl_log(TL_LOG_DEBUG, "host check for %s orphaned\n", hst->name);
    add_orphan_result(hst->name, nullptr, target_queue);
  }
  tl_log(TL_LOG_TRACE, "handle_host_check() finished successfully -> %d\n", NEBERROR_CALLBACKOVERRIDE);
  return NEBERROR_CALLBACKOVERRIDE;
}

// Queues an event handler command. The queue is first chosen as for a check, which also finds out
// whether the object is local and its handler stays with the core.
int handle_eventhandler(int callback_type, void *data) {
  tl_log(TL_LOG_TRACE, "handle_eventhandler(%i, data)\n", callback_type);
  if (callback_type != NEBCALLBACK_EVENT_HANDLER_DATA || data == nullptr) return 0;
  auto *rec = static_cast<nebstruct_event_handler_data *>(data);
  if (rec->type != NEBTYPE_EVENTHANDLER_START) {
    tl_log(TL_LOG_TRACE, "skiped type %i, expecting: %i\n", rec->type, NEBTYPE_EVENTHANDLER_START);
    return 0;
  }
  tl_log(TL_LOG_DEBUG, "got eventhandler event\n");
  tl_log(TL_LOG_TRACE, "got eventhandler event: %s\n", rec->command_line ? rec->command_line : "");
  // A description marks the record as a service's, and object_ptr must be cast accordingly: the
  // same field holds a service in one case and a host in the other.
  if (rec->service_description != nullptr) {
    auto *svc = static_cast<service *>(rec->object_ptr);
    if (svc == nullptr) {
      tl_log(TL_LOG_ERROR, "Eventhandler handler received NULL service object pointer.\n");
      return 0;
    }
    if (svc->host_ptr == nullptr) {
      tl_log(TL_LOG_ERROR, "Service handler received NULL host object pointer.\n");
      return 0;
    }
    set_target_queue(svc->host_ptr, svc);
    if (target_queue[0] == '\0') {
      tl_log(TL_LOG_DEBUG, "passing by local service eventhandler: %s - %s\n", svc->host_name,
             svc->description);
      return 0;
    }
  } else {
    auto *hst = static_cast<host *>(rec->object_ptr);
    if (hst == nullptr) {
      tl_log(TL_LOG_ERROR, "Host handler received NULL host object pointer.\n");
      return 0;
    }
    set_target_queue(hst, nullptr);
    if (target_queue[0] == '\0') {
      tl_log(TL_LOG_DEBUG, "passing by local host eventhandler: %s\n", hst->name);
      return 0;
    }
  }
  // A group or custom queue is kept only when routing like checks is on. With it on,
  // "hostgroup_dmz" stays; with it off it becomes "eventhandler", as do the general "host" and
  // "service" queues in either case.
  if (!tlm_opt->route_eventhandler_like_checks || strcmp(target_queue, "host") == 0 ||
      strcmp(target_queue, "service") == 0)
    copy_cut(target_queue, "eventhandler");
  tl_log(TL_LOG_DEBUG, "eventhandler for queue %s\n", target_queue);
  struct timeval now;
  gettimeofday(&now, nullptr);
  tl_eventhandler_job_text(temp_buffer, sizeof temp_buffer, now.tv_sec, &now, rec->command_line);
  // Sent at once: a handler left waiting in the client would only leave with some later
  // submission, or never.
  if (submit(target_queue, nullptr, TL_PRIORITY_NORMAL, 1) == 0)
    tl_log(TL_LOG_TRACE, "handle_eventhandler() finished successfully\n");
  else
    tl_log(TL_LOG_TRACE, "handle_eventhandler() finished unsuccessfully\n");
  return NEBERROR_CALLBACKOVERRIDE;
}

// A wrong group name does not stop the module, it just matches no object, so the log line is the
// one sign of it. The lookup needs the core's objects, which is why it waits for the event loop.
void warn_unknown_groups(char *const *names, int count, bool servicegroups) {
  for (int i = 0; i < count; ++i) {
    bool known = servicegroups ? find_servicegroup(names[i]) != nullptr
                               : find_hostgroup(names[i]) != nullptr;
    if (!known)
      tl_log(TL_LOG_INFO, "Warning: %s '%s' does not exist, possible typo?\n",
             servicegroups ? "servicegroup" : "hostgroup", names[i]);
  }
}

// Second half of the startup, run when the core reports the start of its event loop; other process
// events are ignored. The check handlers are registered here and not in the init, so no check
// reaches them before that moment.
int handle_process_events(int callback_type, void *data) {
  tl_log(TL_LOG_TRACE, "handle_process_events(%i, data)\n", callback_type);
  auto *rec = static_cast<nebstruct_process_data *>(data);
  if (rec == nullptr || rec->type != NEBTYPE_PROCESS_EVENTLOOPSTART) return 0;
  const tlm_options *o = tlm_opt;
  if (wants_host_checks(o))
    neb_register_callback(NEBCALLBACK_HOST_CHECK_DATA, gearman_module_handle, 0, handle_host_check);
  if (wants_service_checks(o))
    neb_register_callback(NEBCALLBACK_SERVICE_CHECK_DATA, gearman_module_handle, 0, handle_svc_check);
  if (o->eventhandler)
    neb_register_callback(NEBCALLBACK_EVENT_HANDLER_DATA, gearman_module_handle, 0, handle_eventhandler);
  if (o->perfdata) {
    if (process_performance_data == 0)
      tl_log(TL_LOG_INFO, "Warning: process_performance_data is disabled globally, cannot process performance data\n");
    // Registered for the same two callback types as the check handlers. The two do not collide
    // because each tests the record type, one for prechecks and one for processed results.
    neb_register_callback(NEBCALLBACK_HOST_CHECK_DATA, gearman_module_handle, 0, handle_perfdata);
    neb_register_callback(NEBCALLBACK_SERVICE_CHECK_DATA, gearman_module_handle, 0, handle_perfdata);
  }
  // From here on the deinit has these registrations to remove as well.
  registered_checks = true;
  tl_log(TL_LOG_DEBUG, "registered neb callbacks\n");
  // The second condition limits this to a single result thread however many workers are
  // configured, and none is started when the option is 0. The counter is raised first and then
  // serves as the index, so the first thread gets slot 0.
  while (result_threads_running < o->result_workers && result_threads_running < 1) {
    result_threads_running++;
    pthread_create(&result_thr[result_threads_running - 1], nullptr, result_worker,
                   &result_threads_running);
  }
  send_now = 1;
  warn_unknown_groups(o->localservicegroups, o->localservicegroup_count, true);
  warn_unknown_groups(o->localhostgroups, o->localhostgroup_count, false);
  warn_unknown_groups(o->queue_servicegroups, o->queue_servicegroup_count, true);
  warn_unknown_groups(o->queue_hostgroups, o->queue_hostgroup_count, false);
  return 0;
}

// The event_broker_options bits the configured queues need; 1 when one is missing.
int check_broker_options(const tlm_options *o) {
  // Collected over the whole table, so that one start reports every missing bit and not just the
  // first.
  int missing = 0;
  bool host_needed = o->perfdata || o->queue_hostgroup_count > 0 || o->hosts;
  bool service_needed = o->perfdata || o->queue_servicegroup_count > 0 || o->services;
  const struct {
    bool needed;
    unsigned long bit;
    const char *line;
  } needs[] = {
      {true, BROKER_PROGRAM_STATE, "taskloom needs BROKER_PROGRAM_STATE (%i) event_broker_options enabled to work\n"},
      {true, BROKER_TIMED_EVENTS, "taskloom needs BROKER_TIMED_EVENTS (%i) event_broker_options enabled to work\n"},
      {host_needed, BROKER_HOST_CHECKS, "taskloom needs BROKER_HOST_CHECKS (%i) event_broker_options enabled to work\n"},
      {service_needed, BROKER_SERVICE_CHECKS, "taskloom needs BROKER_SERVICE_CHECKS (%i) event_broker_options enabled to work\n"},
      {o->eventhandler != 0, BROKER_EVENT_HANDLERS, "taskloom needs BROKER_EVENT_HANDLERS (%i) event_broker option enabled to work\n"},
  };
  for (const auto &n : needs) {
    if (n.needed && !(event_broker_options & n.bit)) {
      // The line from the table is itself the format, so each entry must hold exactly one %i for
      // the bit.
      tl_log(TL_LOG_ERROR, n.line, (int)n.bit);
      missing = 1;
    }
  }
  return missing;
}

// Steps 4 to 8 of the start: arguments, log mode, servers, queues, dump and key file.
int read_arguments(char *args) {
  int failed = 0;
  // strsep writes terminators into the text, so it works on a copy. A second pointer keeps the
  // start of the block for free, as rest moves along and ends as null.
  char *copy = tl_strdup(args);
  char *rest = copy;
  while (rest != nullptr) {
    // Two spaces in a row yield an empty piece, which is handed to the parser like any other.
    char *piece = strsep(&rest, " ");
    if (!failed && parse_args_line(tlm_opt, piece, 0) != 0) failed = 1;
  }
  // Decided after all arguments are read, because a log file may be named after the log mode.
  if (tlm_opt->logmode == TL_LOGMODE_AUTOMATIC)
    tlm_opt->logmode = tlm_opt->logfile ? TL_LOGMODE_FILE : TL_LOGMODE_CORE;
  if (tlm_opt->logmode == TL_LOGMODE_FILE && tlm_opt->logfile && tlm_opt->debug <= 4) {
    tlm_opt->logfile_stream = fopen(tlm_opt->logfile, "a+");
    // A log file that cannot be opened is reported but does not stop the module.
    if (tlm_opt->logfile_stream == nullptr)
      tl_log(TL_LOG_ERROR, "error opening logfile: %s\n", tlm_opt->logfile);
  }
  if (tlm_opt->server_count == 0) {
    tl_log(TL_LOG_ERROR, "please specify at least one server\n");
    failed = 1;
  } else {
    if (tlm_opt->result_queue == nullptr) tlm_opt->result_queue = tl_strdup("check_results");
    // With no queue option at all, hosts, services and event handlers are all distributed. A
    // single explicit option turns this default off.
    if (tlm_opt->queue_option_count == 0) {
      tl_log(TL_LOG_DEBUG, "starting client with default queues\n");
      tlm_opt->hosts = tlm_opt->services = tlm_opt->eventhandler = 1;
    }
  }
  if (tlm_opt->debug > 0) dumpconfig(tlm_opt, TL_DUMP_MODULE);
  if (tlm_opt->keyfile != nullptr && read_keyfile(tlm_opt) != 0) failed = 1;
  free(copy);
  return failed;
}

// One walk serves both directions, so that the same kinds are removed that were added. The index
// into the tables is itself the callback type, and kinds without a queue are skipped.
void for_each_export_kind(bool register_it) {
  for (int kind = 0; kind < TLM_EXPORT_KINDS; ++kind) {
    const tlm_export *t = tlm_opt->export_tables[kind];
    if (t == nullptr || t->count == 0) continue;
    if (register_it) neb_register_callback(kind, gearman_module_handle, 0, handle_export);
    else neb_deregister_callback(kind, handle_export);
  }
}

}  // namespace

// Orphan results carry its address in their engine field; the function in it names the source of a
// result.
check_engine taskloom_check_engine = {"Taskloom", gearman_worker_source_name, nullptr};

// A source is taken as a plain C string; null gives a fixed text, so the return value can be
// printed in either case.
const char *gearman_worker_source_name(void *source) {
  return source ? static_cast<const char *>(source) : "unknown internal source (voodoo, perhaps?)";
}

// First half of the startup, returning 0 on success and -1 as soon as a step fails. Callbacks are
// registered last, so a failed start leaves none behind that would run without a client.
TLM_EXPORT int nebmodule_init(int flags, char *args, void *handle) {
  // Set again by hand because these variables keep their old values if the module is started twice
  // in one process.
  send_now = 0;
  result_threads_running = 0;
  registered_checks = false;
  gearman_module_handle = handle;
  tl_set_build_kind(TL_BUILD_MODULE);
  neb_set_module_info(handle, NEBMODULE_MODINFO_TITLE, const_cast<char *>("Taskloom"));
  neb_set_module_info(handle, NEBMODULE_MODINFO_VERSION, const_cast<char *>(TLM_VERSION));
  neb_set_module_info(handle, NEBMODULE_MODINFO_DESC,
                      const_cast<char *>("distribute host/service checks and eventhandler via gearman"));

  tlm_opt = tlm_new_options();
  tlm_remember_core_thread();
  tl_set_core_log_hook(tlm_queue_foreign_log_line);
  // The arguments may contain the key, so the log gets the masked copy.
  char *masked = tl_masked_args(args);
  tl_log(TL_LOG_DEBUG, "Version %s\n", TLM_VERSION);
  tl_log(TL_LOG_DEBUG, "args: %s\n", masked ? masked : "(null)");
  tl_log(TL_LOG_TRACE, "nebmodule_init(%i, %i)\n", flags, 0);
  tl_log(TL_LOG_DEBUG, "running on libgearman %s\n", gearman_version());
  free(masked);
  if (args == nullptr) {
    tl_log(TL_LOG_ERROR, "error parsing arguments: none provided.\n");
    return -1;
  }
  if (read_arguments(args) != 0) return -1;
  if (check_broker_options(tlm_opt) != 0) return -1;

  // atof stops at the second dot, so a version such as "1.1.18" is compared as 1.1.
  double version = atof(gearman_version());
  if (version < 0.14) {
    tl_log(TL_LOG_ERROR, "minimum version of libgearman is %.2f, yours is %.2f\n", 0.14, version);
    return -1;
  }
  if (tlm_opt->encryption) {
    if (tlm_opt->key == nullptr) {
      tl_log(TL_LOG_ERROR, "no encryption key provided, please use --key=... or keyfile=...\n");
      return -1;
    }
    // The key must be in place before the first job is submitted. Without encryption, the
    // transport falls back to plain Base64.
    tlm_crypt_init(tlm_opt->key);
  } else {
    tlm_opt->transport_mode = TL_TRANSPORT_BASE64;
  }
  if (create_client(tlm_opt->servers, &client) != 0) {
    tl_log(TL_LOG_ERROR, "cannot start client\n");
    return -1;
  }
  client_created = true;
  // These two are registered directly; the process handler adds the check handlers later, when the
  // event loop starts.
  neb_register_callback(NEBCALLBACK_PROCESS_DATA, handle, 0, handle_process_events);
  neb_register_callback(NEBCALLBACK_TIMED_EVENT_DATA, handle, 0, handle_timed_events);
  for_each_export_kind(true);

  // Switched for one line so that the start message lands in the core's log even when the module
  // writes to a file of its own.
  int mode = tlm_opt->logmode;
  tlm_opt->logmode = TL_LOGMODE_CORE;
  tl_log(TL_LOG_INFO, "initialized version %s (libgearman %s)\n", TLM_VERSION, gearman_version());
  tlm_opt->logmode = mode;
  tl_log(TL_LOG_DEBUG, "finished initializing\n");
  return 0;
}

// Takes the module down in dependency order: callbacks first so that no new work comes in, then
// the result threads, the waiting results and log lines, and last the client and options they
// used.
TLM_EXPORT int nebmodule_deinit(int flags, int reason) {
  tl_log(TL_LOG_TRACE, "nebmodule_deinit(%i, %i)\n", flags, reason);
  // The options pointer is cleared at the end, which makes a second call return here without
  // touching freed memory.
  if (tlm_opt == nullptr) return 0;
  neb_deregister_callback(NEBCALLBACK_PROCESS_DATA, handle_process_events);
  neb_deregister_callback(NEBCALLBACK_TIMED_EVENT_DATA, handle_timed_events);
  // If the event loop never started, the check handlers were not registered and there is nothing
  // to remove.
  if (registered_checks) {
    if (wants_host_checks(tlm_opt)) neb_deregister_callback(NEBCALLBACK_HOST_CHECK_DATA, handle_host_check);
    if (wants_service_checks(tlm_opt))
      neb_deregister_callback(NEBCALLBACK_SERVICE_CHECK_DATA, handle_svc_check);
    if (tlm_opt->eventhandler) neb_deregister_callback(NEBCALLBACK_EVENT_HANDLER_DATA, handle_eventhandler);
    if (tlm_opt->perfdata) {
      neb_deregister_callback(NEBCALLBACK_HOST_CHECK_DATA, handle_perfdata);
      neb_deregister_callback(NEBCALLBACK_SERVICE_CHECK_DATA, handle_perfdata);
    }
  }
  for_each_export_kind(false);
  tl_log(TL_LOG_DEBUG, "deregistered callbacks\n");
  // The threads stop before the list is emptied; a running one could still add results behind it.
  stop_result_threads();
  drop_waiting_results();
  // Lines still waiting are written out while the hook, the options and the log stream exist.
  tlm_drain_log_lines();
  tl_set_core_log_hook(nullptr);
  if (client_created) free_client(&client);
  client_created = false;
  if (tlm_opt->logfile_stream != nullptr) fclose(tlm_opt->logfile_stream);
  tlm_opt->logfile_stream = nullptr;
  tlm_options *opt = tlm_opt;
  // Cleared before the memory is freed, so the global does not point at released options in
  // between.
  tlm_opt = nullptr;
  tlm_free_opt(opt);
  return 0;
}
