// The result-text reader (result_text.h).
#include "result_text.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <taskloom/job.h>
#include <taskloom/utils.h>

namespace {

double tv_seconds(const struct timeval &tv) { return tv.tv_sec + tv.tv_usec / 1e6; }

// A time as string2timeval reads it, brought into the form the core computes with.  Writers
// send non-negative seconds and microseconds below a million; a microsecond count of a million
// or more is carried into the seconds, and a part that read negative (a number too large for
// its field) leaves the time unset, so that it becomes now like a missing one.
void read_time(const char *value, struct timeval *tv) {
  string2timeval(value, tv);
  if (tv->tv_sec < 0 || tv->tv_usec < 0 || tv->tv_usec / 1000000 > LONG_MAX - tv->tv_sec) {
    tv->tv_sec = tv->tv_usec = 0;
    return;
  }
  tv->tv_sec += tv->tv_usec / 1000000;
  tv->tv_usec %= 1000000;
}

void replace_text(char **field, const char *value) {
  free(*field);
  *field = tl_strdup(value);
}

}  // namespace

int tlm_read_result_text(char *text, check_result *cr, const struct timeval *now) {
  bool passive = false;
  struct timeval core_start = {0, 0};
  char *rest = text;
  while (rest != nullptr) {
    char *line = strsep(&rest, "\n");
    char *value = strchr(line, '=');
    if (strncmp(line, "output", 6) == 0 && (line[6] == '=' || line[6] == '\0')) {
      if (value == nullptr) {
        replace_text(&cr->output, "(null)");
        break;
      }
      free(cr->output);
      // One pass from the left, so an escaped backslash before an "n" stays a backslash.
      cr->output = tl_unescape_newlines(value + 1);
      if (value[1] == '\0') break;
      continue;
    }
    if (value == nullptr || value[1] == '\0') break;
    *value++ = '\0';
    if (strcmp(line, "host_name") == 0) {
      replace_text(&cr->host_name, value);
    } else if (strcmp(line, "service_description") == 0) {
      replace_text(&cr->service_description, value);
    } else if (strcmp(line, "source") == 0) {
      char *source = static_cast<char *>(cr->source);
      replace_text(&source, value);
      cr->source = source;
    } else if (strcmp(line, "check_options") == 0) {
      cr->check_options = atoi(value);
    } else if (strcmp(line, "scheduled_check") == 0) {
      cr->scheduled_check = atoi(value);
    } else if (strcmp(line, "reschedule_check") == 0) {
      cr->reschedule_check = atoi(value);
    } else if (strcmp(line, "exited_ok") == 0) {
      cr->exited_ok = atoi(value);
    } else if (strcmp(line, "early_timeout") == 0) {
      cr->early_timeout = atoi(value);
    } else if (strcmp(line, "return_code") == 0) {
      cr->return_code = atoi(value);
    } else if (strcmp(line, "type") == 0) {
      if (strcmp(value, "passive") == 0) passive = true;
    } else if (strcmp(line, "core_start_time") == 0) {
      read_time(value, &core_start);
    } else if (strcmp(line, "start_time") == 0) {
      read_time(value, &cr->start_time);
    } else if (strcmp(line, "finish_time") == 0) {
      read_time(value, &cr->finish_time);
    } else if (strcmp(line, "latency") == 0) {
      // Not a number ("nan", "inf") is no latency, like a negative one.
      cr->latency = strtod(value, nullptr);
      if (!isfinite(cr->latency)) cr->latency = 0;
    }
  }
  if (cr->host_name == nullptr || cr->output == nullptr) return 1;

  cr->object_check_type = cr->service_description ? SERVICE_CHECK : HOST_CHECK;
  cr->check_type = passive ? CHECK_TYPE_PASSIVE : CHECK_TYPE_ACTIVE;
  struct timeval *times[] = {&cr->start_time, &cr->finish_time, &core_start};
  for (struct timeval *tv : times) {
    if (tv->tv_sec == 0) {
      tv->tv_sec = now->tv_sec;
      tv->tv_usec = 0;
    }
  }
  double queued = (tv_seconds(*now) - tv_seconds(core_start)) -
                  (tv_seconds(cr->finish_time) - tv_seconds(cr->start_time));
  if (queued < 0) queued = 0;
  if (cr->latency < 0) cr->latency = 0;
  cr->latency += queued;
  cr->check_options = 0;
  return 0;
}
