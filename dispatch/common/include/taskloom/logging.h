/* Dispatcher logging: one levelled call for the module and the worker, writing to a log file,
 * standard output, the system log or the core's own log as the options say.
 *
 * Only local buffers are used, so the module's result thread and the core's thread may log at the
 * same time.  Without an options record (tlm_opt null) only errors are written, to standard
 * output.  Resolving "automatic" and opening the log file are the programs' business. */
#ifndef TASKLOOM_COMMON_LOGGING_H
#define TASKLOOM_COMMON_LOGGING_H

#ifdef __cplusplus
extern "C" {
#endif

enum { TL_LOG_ERROR = -1, TL_LOG_INFO = 0, TL_LOG_DEBUG = 1, TL_LOG_TRACE = 2 };

#define TL_LOG_MAX 65535 /* a message is cut at this many characters */

void tl_log(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* Hands one finished line to the core's log (module), or says on standard output that there is
 * no core (worker, or a module without the core's logger). */
void write_core_log(const char *text);

/* Where write_core_log sends a line instead of the core: the hook answers 1 when it took the
 * line.  The broker module uses it to keep lines of its own threads off the core's broker
 * lists, which only the core's thread may walk.  Null (the default) sends every line. */
typedef int (*tl_core_log_hook)(const char *text);
void tl_set_core_log_hook(tl_core_log_hook hook);

/* Overrides the debug level for the calling thread only (TL_NO_LEVEL_OVERRIDE lifts it); the
 * previous override is returned so a caller can restore it. */
#define TL_NO_LEVEL_OVERRIDE (-1000)
int tl_set_thread_debug_override(int level);

/* The core's log call.  Weak: the worker program does not contain the core. */
#define TL_NSLOG_INFO_MESSAGE 262144

#ifdef __cplusplus
}
#endif

#endif
