// shared.cc: line reader, text helpers, string-pair hash, date/time formatting and the
// start-up timing trace (see shared.h).
//
// The line reader reads the whole file into memory at open time instead of mapping it: a
// mapped file truncated by someone else would raise SIGBUS in the middle of a read.
#include <sentrel/shared.h>

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <libsentrel/misc.h>

extern "C" {
int enable_timing_point = 0;
unsigned int date_format = DATE_FORMAT_US;
}

namespace {

const char *const weekday_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const month_names[12] = {"Jan", "Feb", "Mar",  "Apr", "May", "Jun",
				     "Jul", "Aug", "Sept", "Oct", "Nov", "Dec"};
// RFC 7231 dates use three-letter months throughout.
const char *const http_month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
					  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads to the end of the file into a new block (null when the file is empty); false on a
// read error. The size fstat reports is only the first guess: files under /proc report 0,
// and a file may grow while it is read.
bool read_to_end(int fd, size_t size_hint, char **out, size_t *out_size) {
	size_t cap = size_hint + 1, done = 0;
	char *buf = (char *)malloc(cap);
	if (!buf)
		return false;
	for (;;) {
		if (done == cap) {
			char *grown = (char *)realloc(buf, cap * 2);
			if (!grown) {
				free(buf);
				return false;
			}
			buf = grown;
			cap *= 2;
		}
		ssize_t n = read(fd, buf + done, cap - done);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			free(buf);
			return false;
		}
		if (n == 0)
			break;
		done += (size_t)n;
	}
	if (done == 0) {
		free(buf);
		buf = nullptr;
	}
	*out = buf;
	*out_size = done;
	return true;
}

// Index of the last content character of a gathered logical line, or -1 when it has none.
long last_content_index(const char *text, size_t len) {
	if (len == 0 || (len == 1 && text[0] == '\n'))
		return -1;
	if (len >= 2 && text[len - 2] == '\r')
		return (long)len - 3;
	if (text[len - 1] == '\n')
		return (long)len - 2;
	return (long)len - 1;
}

bool is_strip_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// my_strtok's private copy and its position.
char *strtok_copy = nullptr;
char *strtok_pos = nullptr;

int compare_nullable(const char *a, const char *b) {
	if (!a && !b)
		return 0;
	if (!a)
		return 1;
	if (!b)
		return -1;
	return strcmp(a, b);
}

}  // namespace

extern "C" {

mmapfile *mmap_fopen(const char *filename) {
	if (!filename)
		return nullptr;
	// Only regular files can be read this way (as they could be mapped). O_NONBLOCK keeps a
	// named pipe from stalling the open until a writer comes; it changes nothing for a file.
	int fd = open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return nullptr;
	struct stat st;
	if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
		close(fd);
		errno = EINVAL;
		return nullptr;
	}
	char *buf = nullptr;
	size_t size = 0;
	if (!read_to_end(fd, st.st_size > 0 ? (size_t)st.st_size : 0, &buf, &size)) {
		close(fd);
		return nullptr;
	}
	mmapfile *f = (mmapfile *)sl_calloc(1, sizeof(*f));
	f->path = sl_strdup(filename);
	f->fd = fd;
	f->file_size = size;
	f->current_position = 0;
	f->current_line = 0;
	f->mmap_buf = buf;
	return f;
}

int mmap_fclose(mmapfile *temp_mmapfile) {
	if (!temp_mmapfile)
		return ERROR;
	free(temp_mmapfile->mmap_buf);
	close(temp_mmapfile->fd);
	free(temp_mmapfile->path);
	free(temp_mmapfile);
	return OK;
}

char *mmap_fgets(mmapfile *temp_mmapfile) {
	if (!temp_mmapfile || !temp_mmapfile->mmap_buf || temp_mmapfile->current_position >= temp_mmapfile->file_size)
		return nullptr;
	const char *base = (const char *)temp_mmapfile->mmap_buf;
	uint64_t start = temp_mmapfile->current_position;
	uint64_t remaining = temp_mmapfile->file_size - start;
	const char *nl = (const char *)memchr(base + start, '\n', remaining);
	uint64_t len = nl ? (uint64_t)(nl - (base + start)) + 1 : remaining;
	char *line = (char *)sl_malloc(len + 1);
	memcpy(line, base + start, len);
	line[len] = '\0';
	temp_mmapfile->current_position += len;
	temp_mmapfile->current_line++;
	return line;
}

char *mmap_fgets_multiline(mmapfile *temp_mmapfile) {
	char *buf = nullptr;
	size_t len = 0;
	for (;;) {
		char *piece = mmap_fgets(temp_mmapfile);
		if (!piece)
			break;
		if (!buf) {
			buf = piece;
			len = strlen(buf);
		} else {
			const char *rest = piece + strspn(piece, " \t");
			size_t rest_len = strlen(rest);
			buf = (char *)sl_realloc(buf, len + rest_len + 1);
			memcpy(buf + len, rest, rest_len + 1);
			len += rest_len;
			free(piece);
		}
		long end = last_content_index(buf, len);
		if (end < 1 || buf[end] != '\\')
			break;
		if (buf[end - 1] != '\\') {
			buf[end] = '\0';  // drop the backslash and the line end, then join
			len = (size_t)end;
			continue;
		}
		buf[end] = '\n';  // a doubled backslash stands for one, and ends the line
		buf[end + 1] = '\0';
		break;
	}
	return buf;
}

void strip(char *buffer) {
	if (!buffer || !*buffer)
		return;
	size_t len = strlen(buffer);
	while (len > 0 && is_strip_char(buffer[len - 1]))
		buffer[--len] = '\0';
	size_t lead = 0;
	while (lead < len && is_strip_char(buffer[lead]))
		lead++;
	if (lead > 0)
		memmove(buffer, buffer + lead, len - lead + 1);
}

char *my_strtok(char *buffer, const char *tokens) {
	if (buffer) {
		free(strtok_copy);
		strtok_copy = sl_strdup(buffer);
		strtok_pos = strtok_copy;
	}
	if (!strtok_pos || !*strtok_pos)
		return nullptr;
	char *token = strtok_pos;
	char *sep = (tokens && *tokens) ? strchr(strtok_pos, tokens[0]) : nullptr;
	if (sep) {
		*sep = '\0';
		strtok_pos = sep + 1;
	} else {
		strtok_pos += strlen(strtok_pos);
	}
	return token;
}

char *my_strsep(char **stringp, const char *delim) {
	if (!stringp || !*stringp)
		return nullptr;
	char *begin = *stringp;
	char *end = (delim && *delim) ? strpbrk(begin, delim) : nullptr;
	if (end) {
		*end = '\0';
		*stringp = end + 1;
	} else {
		*stringp = nullptr;
	}
	return begin;
}

int hashfunc(const char *name1, const char *name2, int hashslots) {
	uint32_t sum = 0;
	for (const char *names[2] = {name1, name2}; const char *name : names)
		for (const char *p = name; p && *p; p++)
			sum += (uint32_t)(int32_t)(signed char)*p;
	if (hashslots <= 0)
		return 0;
	return (int)(sum % (uint32_t)hashslots);
}

int compare_hashdata(const char *val1a, const char *val1b, const char *val2a, const char *val2b) {
	int result = compare_nullable(val1a, val2a);
	if (result == 0)
		result = compare_nullable(val1b, val2b);
	return result;
}

int get_datetime_string(time_t *raw_time, char *buffer, int buffer_length, int type) {
	time_t t = raw_time ? *raw_time : time(nullptr);
	struct tm tm;
	if (type == HTTP_DATE_TIME)
		gmtime_r(&t, &tm);
	else
		localtime_r(&t, &tm);
	const int year = tm.tm_year + 1900, month = tm.tm_mon + 1, day = tm.tm_mday;
	const int hour = tm.tm_hour, minute = tm.tm_min, second = tm.tm_sec;
	const bool euro = date_format == DATE_FORMAT_EURO;
	const bool iso = date_format == DATE_FORMAT_ISO8601 || date_format == DATE_FORMAT_STRICT_ISO8601;
	size_t size = buffer && buffer_length > 0 ? (size_t)buffer_length : 0;
	char *out = size ? buffer : nullptr;
	int result;

	switch (type) {
	case LONG_DATE_TIME:
		result =
			snprintf(out, size, "%s %s %d %02d:%02d:%02d %s %d", weekday_names[tm.tm_wday],
				 month_names[tm.tm_mon], day, hour, minute, second, tm.tm_zone ? tm.tm_zone : "", year);
		break;
	case SHORT_DATE_TIME:
		if (euro)
			result = snprintf(out, size, "%02d-%02d-%04d %02d:%02d:%02d", day, month, year, hour, minute,
					  second);
		else if (iso)
			result = snprintf(out, size, "%04d-%02d-%02d%c%02d:%02d:%02d", year, month, day,
					  date_format == DATE_FORMAT_STRICT_ISO8601 ? 'T' : ' ', hour, minute, second);
		else
			result = snprintf(out, size, "%02d-%02d-%04d %02d:%02d:%02d", month, day, year, hour, minute,
					  second);
		break;
	case SHORT_DATE:
		if (euro)
			result = snprintf(out, size, "%02d-%02d-%04d", day, month, year);
		else if (iso)
			result = snprintf(out, size, "%04d-%02d-%02d", year, month, day);
		else
			result = snprintf(out, size, "%02d-%02d-%04d", month, day, year);
		break;
	case HTTP_DATE_TIME:
		result = snprintf(out, size, "%s, %02d %s %d %02d:%02d:%02d GMT", weekday_names[tm.tm_wday], day,
				  http_month_names[tm.tm_mon], year, hour, minute, second);
		break;
	default: result = snprintf(out, size, "%02d:%02d:%02d", hour, minute, second); break;
	}
	if (size)
		buffer[size - 1] = '\0';
	return result;
}

void get_time_breakdown(unsigned long raw_time, int *days, int *hours, int *minutes, int *seconds) {
	unsigned long rest = raw_time;
	*days = (int)(rest / 86400);
	rest %= 86400;
	*hours = (int)(rest / 3600);
	rest %= 3600;
	*minutes = (int)(rest / 60);
	*seconds = (int)(rest % 60);
}

int timing_point(const char *fmt, ...) {
	static struct timeval first, last;
	static bool started = false;
	if (!enable_timing_point)
		return 0;
	struct timeval now;
	gettimeofday(&now, nullptr);
	if (!started) {
		first = last = now;
		started = true;
		printf("[0.0000 (+0.0000)] ");
	} else {
		printf("[%.4f (+%.4f)] ", tv_delta_f(&first, &now), tv_delta_f(&last, &now));
		last = now;
	}
	va_list ap;
	va_start(ap, fmt);
	int result = vprintf(fmt, ap);
	va_end(ap);
	return result;
}

}  // extern "C"
