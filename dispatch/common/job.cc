// Job texts, result texts, the job record, its reader and the result sender.
#include <taskloom/job.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <taskloom/gearman_utils.h>
#include <taskloom/logging.h>
#include <taskloom/utils.h>

namespace {

// Turns checks into key=value texts, reads such texts back into a job record, and sends a finished
// job's result to the job servers. read_job_text parses what the three job text builders write,
// using the kJobFields table to fill a record made by tl_new_job. send_result_back formats the
// finished record with tl_result_text and submits it over current_client, then over
// current_client_dup when duplicate servers are configured. It reads tlm_opt, so options and
// clients must be in place first. Output and error output must already be escaped, because they
// are copied into the text as they stand.
const char *or_null(const char *text) { return text ? text : "(null)"; }

// snprintf reports the length it wanted, not what it stored: with size 65536 and n 70000 the
// stored text has 65535 characters. An error or an empty area counts as 0.
int clamp_length(int n, size_t size) {
  if (n < 0 || size == 0) return 0;
  return (size_t)n >= size ? (int)(size - 1) : n;
}

// The microseconds are a plain integer, not a fraction: 5 microseconds gives "1700000001.5". Zero
// padding would make a reader with automatic base take them as octal.
void append_time(std::string &out, const char *key, const struct timeval &tv) {
  char buf[96];
  snprintf(buf, sizeof buf, "%s=%i.%i\n", key, (int)tv.tv_sec, (int)tv.tv_usec);
  out += buf;
}

void append_int(std::string &out, const char *key, int v) {
  out += key;
  out += '=';
  out += std::to_string(v);
  out += '\n';
}

// Freeing the old value first lets a repeated key replace it without a leak. The slot must hold
// null or heap text, and value must not point into it.
void copy_text(char *&slot, const char *value) {
  free(slot);
  slot = tl_strdup(value);
}

// Job keys and what they set; `start_time` sets both times.
enum JobKey { kCopy, kDecimal, kLatency, kNextCheck, kStartTime, kCoreTime };

// field is a byte offset into tl_job, used for kCopy and kDecimal; the time and latency kinds name
// their members directly and leave it 0.
struct JobField {
  const char *key;
  JobKey kind;
  size_t field;
};

#define TL_JOB_FIELD(f) offsetof(tl_job, f)

// The kind must match the member's type, char * for kCopy and int for kDecimal, since
// apply_job_field writes through a cast pointer.
const JobField kJobFields[] = {
    {"host_name", kCopy, TL_JOB_FIELD(host_name)},
    {"service_description", kCopy, TL_JOB_FIELD(service_description)},
    {"type", kCopy, TL_JOB_FIELD(type)},
    {"result_queue", kCopy, TL_JOB_FIELD(result_queue)},
    {"command_line", kCopy, TL_JOB_FIELD(command_line)},
    {"check_options", kDecimal, TL_JOB_FIELD(check_options)},
    {"scheduled_check", kDecimal, TL_JOB_FIELD(scheduled_check)},
    {"reschedule_check", kDecimal, TL_JOB_FIELD(reschedule_check)},
    {"timeout", kDecimal, TL_JOB_FIELD(timeout)},
    {"latency", kLatency, 0},
    {"next_check", kNextCheck, 0},
    {"start_time", kStartTime, 0},
    {"core_time", kCoreTime, 0},
};

void apply_job_field(tl_job *job, const JobField &f, const char *value) {
  char *base = reinterpret_cast<char *>(job) + f.field;
  switch (f.kind) {
    case kCopy: copy_text(*reinterpret_cast<char **>(base), value); break;
    // A value that is no number gives 0 and so replaces the default.
    case kDecimal: *reinterpret_cast<int *>(base) = (int)strtol(value, nullptr, 10); break;
    case kLatency: job->latency = strtod(value, nullptr); break;
    case kNextCheck: string2timeval(value, &job->next_check); break;
    case kStartTime:
      // job->start_time stays untouched; it belongs to the run itself. The builders write
      // core_time after start_time, so the later line overrides the value set here, while an event
      // handler, which has no next_check line, gets its next_check from here.
      string2timeval(value, &job->next_check);
      string2timeval(value, &job->core_time);
      break;
    case kCoreTime: string2timeval(value, &job->core_time); break;
  }
}

void local_hostname(char *buf, size_t size) {
  if (gethostname(buf, size) != 0) snprintf(buf, size, "%s", "localhost");
  // gethostname may leave a cut name unterminated, so size must be at least 1 and the last byte is
  // forced to zero.
  buf[size - 1] = '\0';
}

// Passes no unique id and asks for one retry and immediate sending. tlm_opt must not be null here;
// send_result_back checks it.
int submit_result(gearman_client_st *client, tlm_server **servers, const char *queue,
                  const char *text) {
  if (client == nullptr) {
    tl_log(TL_LOG_ERROR, "cannot send result: no job-server client\n");
    return 1;
  }
  return add_job_to_queue(client, servers, queue, nullptr, text, TL_PRIORITY_NORMAL, 1,
                          tlm_opt->transport_mode, 1);
}

}  // namespace

tl_job *tl_new_job(const tlm_options *opt) {
  tl_job *job = static_cast<tl_job *>(tl_malloc(sizeof(tl_job)));
  set_default_job(job, opt);
  return job;
}

// Overwrites the text pointers without freeing them, so a record that already owns texts would
// leak them.
void set_default_job(tl_job *job, const tlm_options *opt) {
  memset(job, 0, sizeof *job);
  job->scheduled_check = 1;
  job->reschedule_check = 1;
  job->exited_ok = 1;
  job->timeout = opt ? opt->job_timeout : 60;
}

// Each text must be null or from the heap. A new text member of tl_job has to be added to this
// list as well.
void free_job(tl_job *job) {
  if (job == nullptr) return;
  char *texts[] = {job->host_name, job->service_description, job->command_line, job->type,
                   job->result_queue, job->output, job->error_output, job->source};
  for (char *t : texts) free(t);
  free(job);
}

// core_time must not be null. The command comes last, so a cut text loses its tail first, and a
// null command, written as an empty value, ends the reader after everything else has been read.
int tl_service_job_text(char *buf, size_t size, const char *result_queue, const char *host_name,
                        const char *service_description, time_t start_time,
                        const struct timeval *core_time, int timeout, const char *command_line) {
  int n = snprintf(buf, size,
                   "type=service\nresult_queue=%s\nhost_name=%s\nservice_description=%s\n"
                   "start_time=%i.0\nnext_check=%i.0\ncore_time=%i.%i\ntimeout=%d\n"
                   "command_line=%s\n\n\n",
                   or_null(result_queue), or_null(host_name), or_null(service_description),
                   (int)start_time, (int)start_time, (int)core_time->tv_sec,
                   (int)core_time->tv_usec, timeout, command_line ? command_line : "");
  return clamp_length(n, size);
}

// With no service_description line, the reader leaves that member null, and tl_result_text then
// omits it from the result too.
int tl_host_job_text(char *buf, size_t size, const char *result_queue, const char *host_name,
                     time_t start_time, const struct timeval *core_time, int timeout,
                     const char *command_line) {
  int n = snprintf(buf, size,
                   "type=host\nresult_queue=%s\nhost_name=%s\nstart_time=%i.0\nnext_check=%i.0\n"
                   "timeout=%d\ncore_time=%i.%i\ncommand_line=%s\n\n\n",
                   or_null(result_queue), or_null(host_name), (int)start_time, (int)start_time,
                   timeout, (int)core_time->tv_sec, (int)core_time->tv_usec,
                   command_line ? command_line : "");
  return clamp_length(n, size);
}

// Carries no result queue, so a record read from it with no queue set elsewhere is dropped by
// send_result_back. The time-out keeps the record's default.
int tl_eventhandler_job_text(char *buf, size_t size, time_t start_time,
                             const struct timeval *core_time, const char *command_line) {
  int n = snprintf(buf, size,
                   "type=eventhandler\nstart_time=%i.0\ncore_time=%i.%i\ncommand_line=%s\n\n\n",
                   (int)start_time, (int)core_time->tv_sec, (int)core_time->tv_usec,
                   command_line ? command_line : "");
  return clamp_length(n, size);
}

// Values are copied, so the caller may release text afterwards. Unknown keys are skipped without
// being counted, and repeated keys count each time: "type=host\nfoo=1\nhost_name=web01\n\n" gives
// 2.
int read_job_text(tl_job *job, char *text) {
  int recognised = 0;
  char *rest = text;
  char *line;
  // strsep returns empty lines as well, unlike strtok, which is what lets the closing blank line
  // stop the loop.
  while ((line = strsep(&rest, "\n")) != nullptr) {
    // Splitting at the first "=" keeps later ones in the value, as in a command line with "x=1".
    char *eq = strchr(line, '=');
    // The empty lines at the end have no "=", which ends the text.
    if (eq == nullptr || eq[1] == '\0') break;
    *eq = '\0';
    const char *value = eq + 1;
    for (const JobField &f : kJobFields) {
      if (strcmp(line, f.key) == 0) {
        apply_job_field(job, f, value);
        recognised++;
        break;
      }
    }
  }
  return recognised;
}

// opt may be null only when the job has no output. The result is heap text the caller frees.
char *tl_result_text(const tl_job *job, const tlm_options *opt, const char *hostname) {
  std::string out;
  // Sized from the output and the error output: both end up in the text.
  out.reserve((job->output ? strlen(job->output) : 0) +
              (job->error_output ? strlen(job->error_output) : 0) + TL_TEXT_BUFFER);
  out += "host_name=";
  out += or_null(job->host_name);
  out += '\n';
  // The result's core_start_time is the scheduled time from next_check, not core_time.
  append_time(out, "core_start_time", job->next_check);
  append_time(out, "start_time", job->start_time);
  append_time(out, "finish_time", job->finish_time);
  append_int(out, "return_code", job->return_code);
  append_int(out, "exited_ok", job->exited_ok);
  if (tl_get_build_kind() == TL_BUILD_MODULE) {
    out += "source=";
    out += or_null(job->source);
    out += '\n';
  }
  if (job->service_description != nullptr) {
    out += "service_description=";
    out += job->service_description;
    out += '\n';
  }
  if (job->output != nullptr) {
    out += "output=";
    if (opt->debug_result) {
      out += '(';
      out += hostname ? hostname : "";
      out += ") - ";
    }
    out += job->output;
    if (opt->show_error_output && job->error_output != nullptr && *job->error_output != '\0') {
      // The separator is a backslash and an "n", since a raw newline would end the output line.
      // Output "CRITICAL" with error output "boom" becomes CRITICAL\n[boom] on one line.
      if (*job->output != '\0') out += "\\n";
      out += '[';
      out += job->error_output;
      out += "] ";
    }
    out += "\n\n\n";
  }
  out += '\n';
  return tl_strdup(out.c_str());
}

void send_result_back(tl_job *job) {
  tl_log(TL_LOG_TRACE, "send_result_back()\n");
  if (job->result_sent) return;
  // Set before any check or submission, so a failed or skipped result is not tried again by a
  // later call.
  job->result_sent = 1;
  if (job->result_queue == nullptr || job->output == nullptr) return;
  const tlm_options *opt = tlm_opt;
  if (opt == nullptr) {
    tl_log(TL_LOG_ERROR, "cannot send result: no options\n");
    return;
  }
  if (opt->workaround_rc_25 && job->return_code == 25) return;

  char hostname[256] = "";
  if (opt->debug_result) local_hostname(hostname, sizeof hostname);
  char *text = tl_result_text(job, opt, hostname);
  tl_log(TL_LOG_TRACE, "queue: %s\n", job->result_queue);
  tl_log(TL_LOG_TRACE, "data:\n%s\n", text);

  if (submit_result(current_client, const_cast<tlm_server **>(opt->servers), job->result_queue, text) == 0)
    tl_log(TL_LOG_TRACE, "send_result_back() finished successfully\n");
  else
    tl_log(TL_LOG_TRACE, "send_result_back() finished unsuccessfully\n");

  // Runs whether or not the main submission succeeded.
  if (opt->dupserver_count > 0) {
    // The type line goes in front of the unchanged result text.
    std::string dup = opt->dup_results_are_passive ? std::string("type=passive\n") + text : text;
    if (submit_result(current_client_dup, const_cast<tlm_server **>(opt->dupservers),
                      job->result_queue, dup.c_str()) == 0)
      tl_log(TL_LOG_TRACE, "send_result_back() finished successfully for duplicate server.\n");
    else
      tl_log(TL_LOG_TRACE, "send_result_back() finished unsuccessfully for duplicate server\n");
  } else {
    tl_log(TL_LOG_TRACE, "send_result_back() has no duplicate servers to send to.\n");
  }
  free(text);
}

// Doubling backslashes keeps a literal backslash-n apart from a newline: C:\new travels as C:\\new
// and comes back intact.
char *tl_escape_newlines(const char *text, int trim_first) {
  if (text == nullptr) return nullptr;
  std::string copy(text);
  const char *src = copy.c_str();
  // trim works in place and may return a later start, so it gets the private copy, which must
  // outlive src.
  if (trim_first == 1) src = trim(copy.data());
  std::string out;
  out.reserve(strlen(src) + 16);
  for (const char *p = src; *p; ++p) {
    if (*p == '\\') out += "\\\\";
    else if (*p == '\n') out += "\\n";
    else out += *p;
  }
  return tl_strdup(out.c_str());
}

char *tl_unescape_newlines(const char *text) {
  if (text == nullptr) return nullptr;
  size_t n = strlen(text);
  // Unescaping never lengthens the text, so its own size is enough.
  char *out = static_cast<char *>(tl_malloc(n + 1));
  char *q = out;
  for (const char *p = text; *p; ++p) {
    if (p[0] == '\\' && p[1] == '\\') {
      *q++ = '\\';
      // Consuming both characters stops the second backslash from pairing with a following "n". A
      // lone backslash at the end is kept.
      ++p;
    } else if (p[0] == '\\' && p[1] == 'n') {
      *q++ = '\n';
      ++p;
    } else {
      *q++ = *p;
    }
  }
  *q = '\0';
  return out;
}

char *replace_str(const char *text, const char *pattern, const char *replacement) {
  size_t plen = strlen(pattern);
  // strstr finds an empty pattern at every position, so the loop below would never advance.
  if (plen == 0) return tl_strdup(text);
  std::string out;
  const char *p = text;
  const char *hit;
  while ((hit = strstr(p, pattern)) != nullptr) {
    out.append(p, (size_t)(hit - p));
    out += replacement;
    // Continuing after the match leaves inserted text unscanned: "aaa" with "aa" replaced by "b"
    // gives "ba".
    p = hit + plen;
  }
  out += p;
  return tl_strdup(out.c_str());
}
