// sl_alloc.cc: fail-stop allocation (see sl_alloc.h).
//
// The report is formatted into a fixed buffer: when memory is gone, asking for more to say
// so would fail again. A failure while the report itself is being written (the log writer
// allocating) falls back to a raw write on standard error.
#include <sentrel/sl_alloc.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <sentrel/common.h>
#include <sentrel/logging.h>

namespace {

constexpr int kFailStatus = 2;
volatile int reporting = 0;

[[noreturn]] void fail_stop(const char *format, const char *where) {
	char message[128];
	int len = snprintf(message, sizeof(message), format, where);
	if (len < 0)
		len = 0;
	if ((size_t)len >= sizeof(message))
		len = sizeof(message) - 1;
	if (reporting) {
		message[len] = '\n';
		ssize_t ignored = write(STDERR_FILENO, message, (size_t)len + 1);
		(void)ignored;
		_exit(kFailStatus);
	}
	reporting = 1;
	write_to_logs_and_console(message, NSLOG_RUNTIME_ERROR, TRUE);
	fflush(stdout);
	exit(kFailStatus);
}

[[noreturn]] void out_of_memory(const char *where) { fail_stop("Error: Failed to allocate memory in %s", where); }

}  // namespace

extern "C" {

void *sl_malloc(size_t size) {
	void *p = malloc(size);
	if (!p)
		out_of_memory("sl_malloc");
	return p;
}

void *sl_realloc(void *ptr, size_t size) {
	// realloc(ptr, 0) may free and give null, which is not a failure to report.
	void *p = realloc(ptr, size ? size : 1);
	if (!p)
		out_of_memory("sl_realloc");
	return p;
}

void *sl_calloc(size_t nmemb, size_t size) {
	void *p = calloc(nmemb, size);
	if (!p)
		out_of_memory("sl_calloc");
	return p;
}

char *sl_strdup(const char *s) {
	char *p = strdup(s);
	if (!p)
		out_of_memory("sl_strdup");
	return p;
}

char *sl_strndup(const char *s, size_t n) {
	char *p = strndup(s, n);
	if (!p)
		out_of_memory("sl_strndup");
	return p;
}

int sl_asprintf(char **strp, const char *fmt, ...) {
	va_list ap;
	va_start(ap, fmt);
	int len = vasprintf(strp, fmt, ap);
	va_end(ap);
	if (len < 0)
		fail_stop("Error: Failed to vasprintf in %s", "sl_asprintf");
	return len;
}

}  // extern "C"
