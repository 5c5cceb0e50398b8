/*
 * sl_alloc.h: allocation that never returns failure.
 *
 * Each wrapper calls the standard routine of the same role; when that gives nothing the
 * failure is logged as a runtime error and the process ends with status 2, so callers never
 * test for null. The memory is plain malloc-family memory and may cross the module boundary.
 */
#ifndef SENTREL_SL_ALLOC_H
#define SENTREL_SL_ALLOC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void *sl_malloc(size_t size);
void *sl_realloc(void *ptr, size_t size);
void *sl_calloc(size_t nmemb, size_t size);
char *sl_strdup(const char *s);
char *sl_strndup(const char *s, size_t n);
/* Returns the length of the new text, which goes to *strp. */
int sl_asprintf(char **strp, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_SL_ALLOC_H */
