// Dispatcher logging: levels, modes and line formats shared by module and worker.
#include <taskloom/logging.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <taskloom/options.h>

// The core's log call, bound at load time when the library runs inside the core; the worker
// program has no core, so the reference is weak and null there.
extern "C" void sl_log(unsigned long data_type, const char *fmt, ...)
    __attribute__((weak, visibility("default"), format(printf, 2, 3)));

namespace {

tl_core_log_hook core_log_hook = nullptr;
thread_local int thread_debug_override = TL_NO_LEVEL_OVERRIDE;

const char *level_name(int level) {
  switch (level) {
    case TL_LOG_ERROR: return "ERROR";
    case TL_LOG_INFO: return "INFO ";
    case TL_LOG_DEBUG: return "DEBUG";
    default: return level >= TL_LOG_TRACE ? "TRACE" : "UNKNOWN";
  }
}

int syslog_priority(int level) {
  if (level == TL_LOG_ERROR) return LOG_ERR;
  return level == TL_LOG_INFO ? LOG_INFO : LOG_DEBUG;
}

void log_to_core(int level, int highest, const char *format, va_list ap) {
  if (highest < 0 || (level > highest && level != TL_LOG_ERROR)) return;
  char line[TL_LOG_MAX + 1];
  const char *prefix = level == TL_LOG_ERROR ? "taskloom: ERROR - " : "taskloom: ";
  size_t n = strlen(prefix);
  memcpy(line, prefix, n + 1);
  vsnprintf(line + n, sizeof line - n, format, ap);
  if (highest < 5) {
    write_core_log(line);
  } else {
    fputs(line, stdout);
    fflush(stdout);
  }
}

void log_to_destination(const tlm_options *opt, int level, int highest, const char *format,
                        va_list ap) {
  char message[TL_LOG_MAX + 1];
  vsnprintf(message, sizeof message, format, ap);
  int mode = opt ? opt->logmode : TL_LOGMODE_STDOUT;
  if (mode == TL_LOGMODE_TOOLS || highest >= 5) {
    fputs(message, stdout);
    fflush(stdout);
    return;
  }
  char part[64];
  snprintf(part, sizeof part, "[%i][%s]", static_cast<int>(getpid()), level_name(level));
  if (mode == TL_LOGMODE_SYSLOG) {
    syslog(syslog_priority(level), "%s %s", part, message);
    return;
  }
  char date[64];
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(date, sizeof date, "[%Y-%m-%d %H:%M:%S]", &local);
  FILE *out = stdout;
  if (mode == TL_LOGMODE_FILE && opt->logfile_stream != nullptr) out = opt->logfile_stream;
  // One formatted write per line, so the stream's own lock keeps concurrent lines whole.
  fprintf(out, "%s%s %s", date, part, message);
  fflush(out);
}

}  // namespace

void tl_log(int level, const char *format, ...) {
  const tlm_options *opt = tlm_opt;
  int highest = opt ? opt->debug : -1;
  if (thread_debug_override != TL_NO_LEVEL_OVERRIDE) highest = thread_debug_override;
  int mode = opt ? opt->logmode : TL_LOGMODE_STDOUT;
  va_list ap;
  va_start(ap, format);
  if (mode == TL_LOGMODE_CORE) {
    log_to_core(level, highest, format, ap);
  } else if (level <= highest || level == TL_LOG_ERROR) {
    log_to_destination(opt, level, highest, format, ap);
  }
  va_end(ap);
}

void tl_set_core_log_hook(tl_core_log_hook hook) { core_log_hook = hook; }

int tl_set_thread_debug_override(int level) {
  int previous = thread_debug_override;
  thread_debug_override = level;
  return previous;
}

void write_core_log(const char *text) {
  if (core_log_hook != nullptr && core_log_hook(text)) return;
  if (tl_get_build_kind() == TL_BUILD_MODULE && sl_log != nullptr) {
    // The text is data: a percent sign in a host name or plugin output is written verbatim.
    sl_log(TL_NSLOG_INFO_MESSAGE, "%s", text);
    return;
  }
  printf("core logger is not available for worker: %s", text);
  fflush(stdout);
}
