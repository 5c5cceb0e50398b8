/*
 * check_output.cc - plugin output split into its three parts: the short output (the first
 * line up to its "|"), the long output (the further lines up to the first "|" among them)
 * and the performance data (everything after either "|", one line per blank-separated item).
 *
 * The long output keeps its line feeds. Whoever writes it to a line-based file (the status
 * and retention files) must escape them there; nothing here does.
 */
#include <stdlib.h>
#include <string.h>

#include <string>

#include <sentrel/checks.h>
#include <sentrel/common.h>
#include <sentrel/logging.h>
#include <sentrel/shared.h>
#include <sentrel/sl_alloc.h>

namespace {

struct split_output {
	std::string short_output, long_output, perf_data;
	bool has_short = false, has_long = false, has_perf = false;
};

void add_perf(split_output &out, const char *text, size_t len) {
	out.perf_data.append(text, len);
	out.has_perf = out.has_perf || len > 0;
}

split_output split(const char *text) {
	split_output out;
	if (!text || !*text)
		return out;
	const char *p = text;
	while (*p == '\n')
		p++;
	const char *eol = strchr(p, '\n');
	size_t first_len = eol ? (size_t)(eol - p) : strlen(p);
	const char *bar = (const char *)memchr(p, '|', first_len);
	out.has_short = true;
	if (bar) {
		out.short_output.assign(p, (size_t)(bar - p));
		add_perf(out, bar + 1, first_len - (size_t)(bar - p) - 1);
	} else {
		out.short_output.assign(p, first_len);
	}
	if (!eol || !eol[1])
		return out;

	const char *rest = eol + 1;
	bar = strchr(rest, '|');
	if (!bar) {
		out.long_output = rest;
		out.has_long = true;
		return out;
	}
	if (bar > rest) {
		out.long_output.assign(rest, (size_t)(bar - rest));
		out.has_long = true;
	}
	for (const char *line = bar + 1; *line;) {
		const char *end = strchr(line, '\n');
		size_t len = end ? (size_t)(end - line) : strlen(line);
		if (len > 0) {
			if (line[0] != ' ')
				add_perf(out, " ", 1);
			add_perf(out, line, len);
		}
		if (!end)
			break;
		line = end + 1;
	}
	return out;
}

char *dup_or_null(bool present, const std::string &text) { return present ? sl_strdup(text.c_str()) : nullptr; }

/* [b, e) copied and stripped. */
char *stripped_copy(const char *b, const char *e) {
	size_t len = (size_t)(e - b);
	char *copy = (char *)sl_malloc(len + 1);
	memcpy(copy, b, len);
	copy[len] = '\0';
	strip(copy);
	return copy;
}

}  // namespace

extern "C" {

int parse_check_output(char *buf, char **short_output, char **long_output, char **perf_data, int, int) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "parse_check_output()\n");
	char *s = nullptr, *l = nullptr, *p = nullptr;
	const size_t len = buf ? strlen(buf) : 0;
	if (len > 0 && !memchr(buf, '\n', len)) {
		/* One line, the common case: its two parts without building the general split. */
		const char *end = buf + len;
		const char *bar = (const char *)memchr(buf, '|', len);
		s = stripped_copy(buf, bar ? bar : end);
		if (bar && bar + 1 < end)
			p = stripped_copy(bar + 1, end);
	} else {
		split_output out = split(buf);
		s = dup_or_null(out.has_short, out.short_output);
		l = dup_or_null(out.has_long, out.long_output);
		p = dup_or_null(out.has_perf, out.perf_data);
		strip(s);
		strip(p);
	}
	if (short_output)
		*short_output = s;
	else
		free(s);
	if (long_output)
		*long_output = l;
	else
		free(l);
	if (perf_data)
		*perf_data = p;
	else
		free(p);
	return OK;
}

check_output *parse_output(const char *buf, check_output *record) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "parse_output()\n");
	if (!record)
		return nullptr;
	split_output out = split(buf);
	record->short_output = dup_or_null(out.has_short, out.short_output);
	record->long_output = dup_or_null(out.has_long, out.long_output);
	record->perf_data = dup_or_null(out.has_perf, out.perf_data);
	return record;
}

}  // extern "C"
