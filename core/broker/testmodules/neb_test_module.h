/*
 * neb_test_module.h - what the test broker modules share: reading "key=value" words of
 * their argument text, and appending lines to the trace file the test reads.
 *
 * Everything here is static inline, so nothing but a module's entry points is exported.
 */
#ifndef NEB_TEST_MODULE_H
#define NEB_TEST_MODULE_H

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define NEB_TEST_EXPORT __attribute__((visibility("default")))

/* The value of word "key=..." of args, copied into out (empty when absent). */
static inline void neb_test_arg(const char *args, const char *key, char *out, size_t size) {
	size_t key_len = strlen(key);
	out[0] = '\0';
	for (const char *p = args; p && *p;) {
		while (*p == ' ')
			p++;
		size_t word = strcspn(p, " ");
		if (word > key_len && !strncmp(p, key, key_len) && p[key_len] == '=') {
			size_t len = word - key_len - 1;
			if (len >= size)
				len = size - 1;
			memcpy(out, p + key_len + 1, len);
			out[len] = '\0';
			return;
		}
		p += word;
	}
}

static inline int neb_test_int_arg(const char *args, const char *key, int fallback) {
	char value[32];
	neb_test_arg(args, key, value, sizeof(value));
	return value[0] ? atoi(value) : fallback;
}

/* One line per call, opened and closed each time so the test sees it at once. */
static inline void neb_test_trace(const char *path, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static inline void neb_test_trace(const char *path, const char *fmt, ...) {
	FILE *fp = path && *path ? fopen(path, "a") : NULL;
	if (!fp)
		return;
	va_list ap;
	va_start(ap, fmt);
	vfprintf(fp, fmt, ap);
	va_end(ap);
	fputc('\n', fp);
	fclose(fp);
}

static inline const char *neb_test_text(const char *text) { return text ? text : "(null)"; }

#endif /* NEB_TEST_MODULE_H */
