// Performance data and broker-record exports onto job-server queues, and the tables that turn
// the core's record codes into names.  No program of this system reads these queues; their
// texts are fixed for outside consumers.
#include "module.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <sentrel/configuration.h>
#include <sentrel/nebcallbacks.h>
#include <sentrel/nebstructs.h>
#include <sentrel/objects.h>

#include <taskloom/gearman_utils.h>
#include <taskloom/job.h>
#include <taskloom/logging.h>
#include <taskloom/utils.h>

namespace {

// Turns broker callbacks into text jobs and hands them to the module's shared client.
// handle_perfdata formats one processed check into perfdata_buffer and queues it on "perfdata";
// handle_export writes one JSON object into export_buffer and queues it on the queues configured
// for that callback type. The code tables supply the type names in the JSON as heap strings, which
// the handlers free once the text is built. Both buffers are static and reused by the next call,
// so a text must be submitted before another one is formatted.
struct code_name {
  int code;
  const char *name;
};

// The # operator takes the argument as spelled, so the string stays the constant's name even where
// that constant is itself a macro.
#define NAME(x) {x, #x}
const code_name kNebTypes[] = {
    NAME(NEBTYPE_NONE), NAME(NEBTYPE_HELLO), NAME(NEBTYPE_GOODBYE), NAME(NEBTYPE_INFO),
    NAME(NEBTYPE_PROCESS_START), NAME(NEBTYPE_PROCESS_DAEMONIZE), NAME(NEBTYPE_PROCESS_RESTART),
    NAME(NEBTYPE_PROCESS_SHUTDOWN), NAME(NEBTYPE_PROCESS_PRELAUNCH),
    NAME(NEBTYPE_PROCESS_EVENTLOOPSTART), NAME(NEBTYPE_PROCESS_EVENTLOOPEND),
    NAME(NEBTYPE_TIMEDEVENT_ADD), NAME(NEBTYPE_TIMEDEVENT_REMOVE), NAME(NEBTYPE_TIMEDEVENT_EXECUTE),
    NAME(NEBTYPE_TIMEDEVENT_DELAY), NAME(NEBTYPE_TIMEDEVENT_SKIP), NAME(NEBTYPE_TIMEDEVENT_SLEEP),
    NAME(NEBTYPE_LOG_DATA), NAME(NEBTYPE_LOG_ROTATION), NAME(NEBTYPE_SYSTEM_COMMAND_START),
    NAME(NEBTYPE_SYSTEM_COMMAND_END), NAME(NEBTYPE_EVENTHANDLER_START),
    NAME(NEBTYPE_EVENTHANDLER_END), NAME(NEBTYPE_NOTIFICATION_START),
    NAME(NEBTYPE_NOTIFICATION_END), NAME(NEBTYPE_CONTACTNOTIFICATION_START),
    NAME(NEBTYPE_CONTACTNOTIFICATION_END), NAME(NEBTYPE_CONTACTNOTIFICATIONMETHOD_START),
    NAME(NEBTYPE_CONTACTNOTIFICATIONMETHOD_END), NAME(NEBTYPE_SERVICECHECK_INITIATE),
    NAME(NEBTYPE_SERVICECHECK_PROCESSED), NAME(NEBTYPE_SERVICECHECK_RAW_START),
    NAME(NEBTYPE_SERVICECHECK_RAW_END), NAME(NEBTYPE_SERVICECHECK_ASYNC_PRECHECK),
    NAME(NEBTYPE_HOSTCHECK_INITIATE), NAME(NEBTYPE_HOSTCHECK_PROCESSED),
    NAME(NEBTYPE_HOSTCHECK_RAW_START), NAME(NEBTYPE_HOSTCHECK_RAW_END),
    NAME(NEBTYPE_HOSTCHECK_ASYNC_PRECHECK), NAME(NEBTYPE_HOSTCHECK_SYNC_PRECHECK),
    NAME(NEBTYPE_COMMENT_ADD), NAME(NEBTYPE_COMMENT_DELETE), NAME(NEBTYPE_COMMENT_LOAD),
    NAME(NEBTYPE_FLAPPING_START), NAME(NEBTYPE_FLAPPING_STOP), NAME(NEBTYPE_DOWNTIME_ADD),
    NAME(NEBTYPE_DOWNTIME_DELETE), NAME(NEBTYPE_DOWNTIME_LOAD), NAME(NEBTYPE_DOWNTIME_START),
    NAME(NEBTYPE_DOWNTIME_STOP), NAME(NEBTYPE_PROGRAMSTATUS_UPDATE),
    NAME(NEBTYPE_HOSTSTATUS_UPDATE), NAME(NEBTYPE_SERVICESTATUS_UPDATE),
    NAME(NEBTYPE_CONTACTSTATUS_UPDATE), NAME(NEBTYPE_ADAPTIVEPROGRAM_UPDATE),
    NAME(NEBTYPE_ADAPTIVEHOST_UPDATE), NAME(NEBTYPE_ADAPTIVESERVICE_UPDATE),
    NAME(NEBTYPE_ADAPTIVECONTACT_UPDATE), NAME(NEBTYPE_EXTERNALCOMMAND_START),
    NAME(NEBTYPE_EXTERNALCOMMAND_END), NAME(NEBTYPE_AGGREGATEDSTATUS_STARTDUMP),
    NAME(NEBTYPE_AGGREGATEDSTATUS_ENDDUMP), NAME(NEBTYPE_RETENTIONDATA_STARTLOAD),
    NAME(NEBTYPE_RETENTIONDATA_ENDLOAD), NAME(NEBTYPE_RETENTIONDATA_STARTSAVE),
    NAME(NEBTYPE_RETENTIONDATA_ENDSAVE), NAME(NEBTYPE_ACKNOWLEDGEMENT_ADD),
    NAME(NEBTYPE_ACKNOWLEDGEMENT_REMOVE), NAME(NEBTYPE_ACKNOWLEDGEMENT_LOAD),
    NAME(NEBTYPE_STATECHANGE_START), NAME(NEBTYPE_STATECHANGE_END),
};
#undef NAME

// Numbers and names are written out by hand here. Codes 17 to 97 have no entry and come out as
// UNKNOWN.
const code_name kEventTypes[] = {
    {0, "EVENT_SERVICE_CHECK"},        {1, "EVENT_COMMAND_CHECK"},
    {2, "EVENT_LOG_ROTATION"},         {3, "EVENT_PROGRAM_SHUTDOWN"},
    {4, "EVENT_PROGRAM_RESTART"},      {5, "EVENT_CHECK_REAPER"},
    {6, "EVENT_ORPHAN_CHECK"},         {7, "EVENT_RETENTION_SAVE"},
    {8, "EVENT_STATUS_SAVE"},          {9, "EVENT_SCHEDULED_DOWNTIME"},
    {10, "EVENT_SFRESHNESS_CHECK"},    {11, "EVENT_EXPIRE_DOWNTIME"},
    {12, "EVENT_HOST_CHECK"},          {13, "EVENT_HFRESHNESS_CHECK"},
    {14, "EVENT_RESCHEDULE_CHECKS"},   {15, "EVENT_EXPIRE_COMMENT"},
    {16, "EVENT_CHECK_PROGRAM_UPDATE"}, {98, "EVENT_SLEEP"},
    {99, "EVENT_USER_FUNCTION"},
};

// The table size is deduced from the array, so a new entry needs no count to be kept in step. The
// search is linear and the first match wins. The result is a heap copy in the unknown case too, so
// callers can free it without asking which case they got.
template <size_t N>
char *name_of(const code_name (&table)[N], int code) {
  for (const code_name &entry : table)
    if (entry.code == code) return tl_strdup(entry.name);
  return tl_strdup("UNKNOWN");
}

// Filled by handle_perfdata and read by submit_perfdata, which takes no text argument; longer text
// is cut to this size by snprintf.
char perfdata_buffer[TL_TEXT_BUFFER];
// Doubles as a flag in handle_export: an empty string there means that no JSON was built and
// nothing is to be sent.
char export_buffer[TL_TEXT_BUFFER];

// Escapes for JSON, which has no two-character form for bell or vertical tab and allows no raw
// control character: those become \u00XX.
std::string json_escaped(const char *text) {
  std::string out;
  // Read as unsigned so that bytes from 0x80 up, such as those of UTF-8 text, do not turn negative
  // and fall under the control-character test; they pass through unchanged. Null text gives an
  // empty string.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : ""); *p; ++p) {
    switch (*p) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (*p < 0x20) {
          char code[8];
          snprintf(code, sizeof code, "\\u%04x", *p);
          out += code;
        } else {
          out += static_cast<char>(*p);
        }
    }
  }
  return out;
}

// Sends what perfdata_buffer holds and returns 0 on success. A unique key is passed in mode 1; in
// the other modes the job goes out without one.
int submit_perfdata(const char *unique) {
  return add_job_to_queue(&client, tlm_opt->servers, "perfdata",
                          tlm_opt->perfdata_mode == 1 ? unique : nullptr, perfdata_buffer,
                          TL_PRIORITY_NORMAL, 1, tlm_opt->transport_mode, 1);
}

}  // namespace

// The caller owns the returned string and frees it.
char *nebtype2str(int type) { return name_of(kNebTypes, type); }
char *eventtype2str(int type) { return name_of(kEventTypes, type); }

// strchr also finds the terminating NUL of its list, so zero has to be excluded by hand. The
// result is 1 for the nine listed characters and 0 otherwise.
int escaped(int c) { return strchr("\\\a\b\n\r\t\"\f\v", c) != nullptr && c != '\0'; }

// Returns the two-character escape as a heap string, or null when the character needs none. The
// two lists run in parallel: a tab stands at index 5 of the first, and index 5 of the second is
// 't', giving a backslash and a t. A change to one list must be made at the same place in the
// other.
char *escape(int c) {
  const char *from = "\\\a\b\n\r\t\"\f\v";
  const char *to = "\\abnrt\"fv";
  const char *at = c ? strchr(from, c) : nullptr;
  if (at == nullptr) return nullptr;
  char out[3] = {'\\', to[at - from], '\0'};
  return tl_strdup(out);
}

char *escapestring(const char *text) { return tl_strdup(json_escaped(text).c_str()); }

// Returns 0 on every path, so queueing performance data does not change what the core does with
// the check.
int handle_perfdata(int callback_type, void *data) {
  tl_log(TL_LOG_TRACE, "handle_perfdata(%d)\n", callback_type);
  if (process_performance_data == 0) {
    tl_log(TL_LOG_TRACE, "handle_perfdata() process_performance_data disabled globally\n");
    return 0;
  }
  char unique[TL_TEXT_BUFFER];
  if (callback_type == NEBCALLBACK_HOST_CHECK_DATA) {
    auto *rec = static_cast<nebstruct_host_check_data *>(data);
    // The same callback type also delivers prechecks, which carry no finished result; those and
    // checks without performance data are passed over.
    if (rec == nullptr || rec->type != NEBTYPE_HOSTCHECK_PROCESSED || rec->perf_data == nullptr)
      return 0;
    auto *hst = static_cast<host *>(rec->object_ptr);
    if (hst == nullptr) return 0;
    // The object's own switch turns its data off unless the perfdata option is 2, which sends it
    // regardless. The global switch tested above has no such exception.
    if (hst->process_performance_data == 0 && tlm_opt->perfdata != 2) {
      tl_log(TL_LOG_TRACE, "handle_perfdata() process_performance_data disabled for: %s\n", hst->name);
      return 0;
    }
    // The core's text spells a line break as a backslash and an n; consumers get a real newline.
    // The result is a new string, freed after formatting.
    char *perf = replace_str(rec->perf_data, "\\n", "\n");
    // Fields are separated by tabs, with the interval on a line of its own and an empty line to
    // close the record. Missing command parts are written as "(null)" because a null pointer must
    // not reach %s.
    snprintf(perfdata_buffer, sizeof perfdata_buffer,
             "DATATYPE::HOSTPERFDATA\tTIMET::%d\tHOSTNAME::%s\tHOSTPERFDATA::%s\t"
             "HOSTCHECKCOMMAND::%s!%s\tHOSTSTATE::%d\tHOSTSTATETYPE::%d\nHOSTINTERVAL::%f\n\n",
             (int)rec->timestamp.tv_sec, rec->host_name, perf,
             rec->command_name ? rec->command_name : "(null)",
             rec->command_args ? rec->command_args : "(null)", rec->state, rec->state_type,
             hst->check_interval);
    free(perf);
    snprintf(unique, sizeof unique, "%s", rec->host_name);
  } else if (callback_type == NEBCALLBACK_SERVICE_CHECK_DATA) {
    auto *rec = static_cast<nebstruct_service_check_data *>(data);
    if (rec == nullptr || rec->type != NEBTYPE_SERVICECHECK_PROCESSED || rec->perf_data == nullptr)
      return 0;
    auto *svc = static_cast<service *>(rec->object_ptr);
    if (svc == nullptr) return 0;
    if (svc->process_performance_data == 0 && tlm_opt->perfdata != 2) {
      tl_log(TL_LOG_TRACE, "handle_perfdata() process_performance_data disabled for: %s - %s\n",
             svc->host_name, svc->description);
      return 0;
    }
    char *perf = replace_str(rec->perf_data, "\\n", "\n");
    snprintf(perfdata_buffer, sizeof perfdata_buffer,
             "DATATYPE::SERVICEPERFDATA\tTIMET::%d\tHOSTNAME::%s\tSERVICEDESC::%s\t"
             "SERVICEPERFDATA::%s\tSERVICECHECKCOMMAND::%s\tSERVICESTATE::%d\t"
             "SERVICESTATETYPE::%d\nSERVICEINTERVAL::%f\n\n",
             (int)rec->timestamp.tv_sec, rec->host_name, rec->service_description, perf,
             svc->check_command ? svc->check_command : "(null)", rec->state, rec->state_type,
             svc->check_interval);
    free(perf);
    // Host and description together, since a description such as "Disk" can occur on many hosts
    // and the host alone would give all its services one key.
    snprintf(unique, sizeof unique, "%s-%s", rec->host_name, rec->service_description);
  } else {
    return 0;
  }
  // The outcome is logged and nothing more; a failed submission is not retried here.
  if (submit_perfdata(unique) == 0)
    tl_log(TL_LOG_TRACE, "handle_perfdata() finished successfully\n");
  else
    tl_log(TL_LOG_TRACE, "handle_perfdata() finished unsuccessfully\n");
  return 0;
}

// Builds JSON for process, timed-event and log records. Other types in range leave the buffer
// empty and return 0. The returned value is taken from the export table, so the configuration
// decides what the core is told.
int handle_export(int callback_type, void *data) {
  // Silenced on this thread only, and only for this call: what this path logs must not come
  // back here as a core log record, and the rest of the module keeps its configured level.
  int previous = tl_set_thread_debug_override(-1);
  // Clears the text of the previous call, which would otherwise be sent again for a record that
  // builds none.
  export_buffer[0] = '\0';
  int result = 0;
  // Has to come before export_tables is indexed with the type. This early return restores the log
  // override as well; leaving it set would keep the thread silent afterwards.
  if (callback_type > 25 || callback_type < 0) {
    tl_log(TL_LOG_ERROR, "handle_export() unknown export type: %d\n", callback_type);
    tl_set_thread_debug_override(previous);
    return 0;
  }
  // Times as seconds and six-digit microseconds, so the number reads as the instant it is.
  if (data != nullptr && callback_type == NEBCALLBACK_PROCESS_DATA) {
    auto *rec = static_cast<nebstruct_process_data *>(data);
    char *type = nebtype2str(rec->type);
    // The padding matters: 5 microseconds after second 1700000000 is written 1700000000.000005,
    // where a plain %d would give .5, half a second.
    snprintf(export_buffer, sizeof export_buffer,
             "{\"callback_type\":\"%s\",\"type\":\"%s\",\"flags\":%d,\"attr\":%d,\"timestamp\":%d.%06d}",
             "NEBCALLBACK_PROCESS_DATA", type, rec->flags, rec->attr, (int)rec->timestamp.tv_sec,
             (int)rec->timestamp.tv_usec);
    free(type);
  } else if (data != nullptr && callback_type == NEBCALLBACK_TIMED_EVENT_DATA) {
    auto *rec = static_cast<nebstruct_timed_event_data *>(data);
    char *event = eventtype2str(rec->event_type);
    char *type = nebtype2str(rec->type);
    snprintf(export_buffer, sizeof export_buffer,
             "{\"callback_type\":\"%s\",\"event_type\":\"%s\",\"type\":\"%s\",\"flags\":%d,"
             "\"attr\":%d,\"timestamp\":%d.%06d,\"recurring\":%d,\"run_time\":%d}",
             "NEBCALLBACK_TIMED_EVENT_DATA", event, type, rec->flags, rec->attr,
             (int)rec->timestamp.tv_sec, (int)rec->timestamp.tv_usec, rec->recurring,
             (int)rec->run_time);
    free(event);
    free(type);
  } else if (data != nullptr && callback_type == NEBCALLBACK_LOG_DATA) {
    auto *rec = static_cast<nebstruct_log_data *>(data);
    char *type = nebtype2str(rec->type);
    // Log text is free-form and may hold quotes or line breaks that would end the JSON string
    // early. The type names are plain identifiers and go in as they are.
    std::string text = json_escaped(rec->data);
    snprintf(export_buffer, sizeof export_buffer,
             "{\"callback_type\":\"%s\",\"type\":\"%s\",\"flags\":%d,\"attr\":%d,\"timestamp\":%d.%06d,"
             "\"entry_time\":%d,\"data_type\":%d,\"data\":\"%s\"}",
             "NEBCALLBACK_LOG_DATA", type, rec->flags, rec->attr, (int)rec->timestamp.tv_sec,
             (int)rec->timestamp.tv_usec, (int)rec->entry_time, rec->data_type, text.c_str());
    free(type);
  }
  if (export_buffer[0] != '\0') {
    const tlm_export *table = tlm_opt->export_tables[callback_type];
    for (int i = 0; table != nullptr && i < table->count; ++i) {
      // send_now is 0 until the event loop starts and 1 from then on, so exports raised during
      // startup are passed with the flag off.
      add_job_to_queue(&client, tlm_opt->servers, table->name[i], nullptr, export_buffer,
                       TL_PRIORITY_NORMAL, 1, tlm_opt->transport_mode, send_now);
      // With several queues for one type, the code of the last one is what the core receives.
      result = table->return_code[i];
    }
  }
  tl_set_thread_debug_override(previous);
  return result;
}
