/* Dispatcher helpers: allocation that ends the process on failure, output readers with a size
 * cap, wait-status mapping, and small text and time helpers shared by module and worker. */
#ifndef TASKLOOM_COMMON_UTILS_H
#define TASKLOOM_COMMON_UTILS_H

#include <stddef.h>
#include <stdio.h>
#include <sys/time.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Each logs "Error: Failed to allocate memory in <name>" and exits with status 2 on failure, so
 * callers never test for null. */
void *tl_malloc(size_t size);
void *tl_realloc(void *block, size_t size);
void *tl_calloc(size_t count, size_t size);
char *tl_strdup(const char *text);
char *tl_strndup(const char *text, size_t length);
int tl_asprintf(char **out, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* Output collection.  The caller hands in a heap area of TL_READ_CHUNK_AREA bytes holding a
 * terminated text (usually empty); the readers append what they read after it, growing the area
 * in steps of 65536 bytes, and stop past TL_READ_LIMIT.  The result is 65536 plus the number of
 * bytes appended. */
#define TL_READ_CHUNK_AREA 65536
#define TL_READ_LIMIT 1048576
int read_filepointer(char **text, FILE *stream);
int read_pipe(char **text, int fd);

/* Plugin return code of a wait status: -1 gives 3, a signal n gives 128 + n, a stopped process 0,
 * else the exit status. */
int real_exit_code(int status);

int file_exists(const char *path);
char *ltrim(char *text);
char *rtrim(char *text);
char *trim(char *text);
char *lc(char *text);
int starts_with(const char *prefix, const char *text);
int pid_alive(int pid);

/* Times on the wire: "<seconds>.<microseconds>", both parts read with automatic base; a missing
 * part reads as 0. */
void string2timeval(const char *text, struct timeval *tv);
void double2timeval(double seconds, struct timeval *tv);
double timeval2double(const struct timeval *tv);
long tlm_time_compare(const struct timeval *a, const struct timeval *b);

#ifdef __cplusplus
}
#endif

#endif
