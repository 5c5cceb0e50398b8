/* Job texts (module to worker), result texts (worker to module), the worker's job record and the
 * result sender.
 *
 * Both texts are key=value lines ended by empty lines; times are written "%i.%i" (seconds, then
 * the microseconds as a plain integer).  Output never carries a raw newline on the wire:
 * backslashes are doubled and a newline becomes backslash-n.  Encoding for transport is
 * tl_crypt's; submission is gearman_utils'. */
#ifndef TASKLOOM_COMMON_JOB_H
#define TASKLOOM_COMMON_JOB_H

#include <stddef.h>
#include <sys/time.h>

#include <taskloom/options.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TL_TEXT_BUFFER 65536 /* job texts are built in buffers of this size, cut at 65535 */

typedef struct tl_job {
    char *host_name;
    char *service_description;
    char *command_line;
    char *type;
    char *result_queue;
    char *output;
    char *error_output;
    char *source; /* written to results by the module build only */
    int return_code;
    int early_timeout;
    int check_options;
    int scheduled_check;
    int reschedule_check;
    int exited_ok;
    int timeout;
    double latency;
    struct timeval next_check;
    struct timeval core_time;
    struct timeval start_time;
    struct timeval finish_time;
    int result_sent;
} tl_job;

/* A new record with the defaults (time-out from opt's job_timeout; opt may be null). */
tl_job *tl_new_job(const tlm_options *opt);
void set_default_job(tl_job *job, const tlm_options *opt);
void free_job(tl_job *job);

/* Job texts into buf (size bytes, cut at size - 1); the result is the text's length.  Checks
 * carry their scheduled time as start and next-check time. */
int tl_service_job_text(char *buf, size_t size, const char *result_queue, const char *host_name,
                        const char *service_description, time_t start_time,
                        const struct timeval *core_time, int timeout, const char *command_line);
int tl_host_job_text(char *buf, size_t size, const char *result_queue, const char *host_name,
                     time_t start_time, const struct timeval *core_time, int timeout,
                     const char *command_line);
int tl_eventhandler_job_text(char *buf, size_t size, time_t start_time,
                             const struct timeval *core_time, const char *command_line);

/* Reads a job text into the record (the text is changed in place); the result is the number of
 * keys recognised, 0 for a text that is no job. */
int read_job_text(tl_job *job, char *text);

/* The result text of a finished job, a new text sized from its output and error output.
 * hostname is written before the output when the options ask for debug results. */
char *tl_result_text(const tl_job *job, const tlm_options *opt, const char *hostname);

/* Builds and submits the job's result to its result queue over current_client (and to the
 * duplicate servers over current_client_dup); a record is sent at most once. */
void send_result_back(tl_job *job);

/* A copy with backslashes doubled and newlines as backslash-n (trimmed first when trim is 1);
 * null for null. */
char *tl_escape_newlines(const char *text, int trim);
/* The reverse, in one left-to-right pass: backslash-backslash gives a backslash, backslash-n a
 * newline, anything else is kept.  New text; null for null. */
char *tl_unescape_newlines(const char *text);
/* Every non-overlapping occurrence of pattern replaced, left to right.  New text. */
char *replace_str(const char *text, const char *pattern, const char *replacement);

#ifdef __cplusplus
}
#endif

#endif
