/*
 * Path texts. Every result is a new malloc'd text (free it); NULL with errno
 * on failure. The texts are worked out textually, so the paths need not exist.
 */
#ifndef LIBSENTREL_NSPATH_H
#define LIBSENTREL_NSPATH_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* nspath_mkdir_p options */
#define NSPATH_MKDIR_SKIP_LAST 1 /* create the parents only */

/* Removes empty, "." and ".." components and trailing slashes. */
char *nspath_normalize(const char *path);
/* path made absolute against base (NULL: the working directory), normalised. */
char *nspath_absolute(const char *path, const char *base);
/* The directory part of nspath_absolute(path, base). */
char *nspath_absolute_dirname(const char *path, const char *base);
/* Creates path and its missing parents with mode: 0, or -1 with errno. An
 * existing directory is success; an existing non-directory is ENOTDIR. */
int nspath_mkdir_p(const char *path, mode_t mode, int options);

#ifdef __cplusplus
}
#endif
#endif
