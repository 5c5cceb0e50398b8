/*
 * xodtemplate_timeperiod.cc: the day and date lines of time-period definitions and the
 * syntax of their range lists.
 *
 * A line is tried against a fixed list of scanf-like forms, in order; the first form whose
 * items are all read decides the line, valid names or not. The matcher here reads each
 * item into a bounded buffer and refuses a line whose words or range text would not fit,
 * rather than cutting them. Ranges are stored as text and parsed when the time period is
 * registered into the object model.
 */
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xodtemplate_internal.h"

namespace {

const char *const month_names[12] = {"january", "february", "march",     "april",   "may",      "june",
				     "july",    "august",   "september", "october", "november", "december"};
const char *const weekday_names[7] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};

// Every word and range text of one line must fit a buffer of this size, terminator
// included.
constexpr size_t kItemBuffer = MAX_INPUT_BUFFER;

enum class Match { no, yes, too_long };

struct Items {
	std::vector<int> numbers;
	std::vector<std::string> texts;
};

bool in_set(const char *set, size_t set_len, char c) {
	for (size_t i = 0; i < set_len; i++) {
		if (i + 2 < set_len && set[i + 1] == '-') {
			if (c >= set[i] && c <= set[i + 2])
				return true;
			i += 2;
		} else if (set[i] == c) {
			return true;
		}
	}
	return false;
}

// scanf semantics for the conversions the forms use: a blank matches any run of white
// space (none included), %Nd skips white space and reads at most N characters of sign and
// digits, %[set] reads a non-empty run of set characters, '*' reads without storing.
Match match_form(const char *pattern, const char *input, Items &items) {
	const char *in = input;
	for (const char *p = pattern; *p;) {
		if (isspace(static_cast<unsigned char>(*p))) {
			while (isspace(static_cast<unsigned char>(*in)))
				in++;
			p++;
			continue;
		}
		if (*p != '%') {
			if (*in != *p)
				return Match::no;
			in++;
			p++;
			continue;
		}
		p++;
		bool store = true;
		if (*p == '*') {
			store = false;
			p++;
		}
		size_t width = 0;
		while (isdigit(static_cast<unsigned char>(*p)))
			width = width * 10 + static_cast<size_t>(*p++ - '0');
		if (*p == 'd') {
			p++;
			while (isspace(static_cast<unsigned char>(*in)))
				in++;
			size_t limit = width ? width : SIZE_MAX;
			size_t used = 0;
			bool negative = false;
			if ((*in == '-' || *in == '+') && used < limit) {
				negative = *in == '-';
				in++;
				used++;
			}
			long long value = 0;
			size_t digits = 0;
			while (used < limit && isdigit(static_cast<unsigned char>(*in))) {
				if (value < INT_MAX)
					value = value * 10 + (*in - '0');
				in++;
				used++;
				digits++;
			}
			if (!digits)
				return Match::no;
			if (value > INT_MAX)
				value = INT_MAX;
			if (store)
				items.numbers.push_back(static_cast<int>(negative ? -value : value));
			continue;
		}
		if (*p != '[')
			return Match::no;
		const char *set = ++p;
		while (*p && *p != ']')
			p++;
		size_t set_len = static_cast<size_t>(p - set);
		if (*p == ']')
			p++;
		const char *start = in;
		while (*in && in_set(set, set_len, *in))
			in++;
		size_t len = static_cast<size_t>(in - start);
		if (!len)
			return Match::no;
		if (len >= kItemBuffer)
			return Match::too_long;
		if (store)
			items.texts.emplace_back(start, len);
	}
	return Match::yes;
}

enum Shape {
	CALENDAR,            // numbers: y m d [y m d] [skip]
	MONTH_WEEK_DAY,      // weekday offset month - weekday offset month [/ skip]
	TWO_WORDS,           // word n - word n [/ skip]
	ONE_WORD,            // word n - n [/ skip], or word n
	MONTH_WEEK_DAY_ONE,  // weekday offset month
	WEEKDAY,             // weekday ranges
};

struct LineForm {
	const char *pattern;
	Shape shape;
	bool range;  // an end date or number is given
	bool skip;   // a skip interval is given
};

const LineForm forms[] = {
	{"%4d-%2d-%2d - %4d-%2d-%2d / %d %[0-9:, -]", CALENDAR, true, true},
	{"%4d-%2d-%2d / %d %[0-9:, -]", CALENDAR, false, true},
	{"%4d-%2d-%2d - %4d-%2d-%2d %[0-9:, -]", CALENDAR, true, false},
	{"%4d-%2d-%2d %[0-9:, -]", CALENDAR, false, false},
	{"%[a-z] %d %[a-z] - %[a-z] %d %[a-z] / %d %[0-9:, -]", MONTH_WEEK_DAY, true, true},
	{"%[a-z] %d - %[a-z] %d / %d %[0-9:, -]", TWO_WORDS, true, true},
	{"%[a-z] %d - %d / %d %[0-9:, -]", ONE_WORD, true, true},
	{"%[a-z] %d %[a-z] - %[a-z] %d %[a-z] %[0-9:, -]", MONTH_WEEK_DAY, true, false},
	{"%[a-z] %d - %d %[0-9:, -]", ONE_WORD, true, false},
	{"%[a-z] %d - %[a-z] %d %[0-9:, -]", TWO_WORDS, true, false},
	{"%[a-z] %d%*[ \t]%[0-9:, -]", ONE_WORD, false, false},
	{"%[a-z] %d %[a-z] %[0-9:, -]", MONTH_WEEK_DAY_ONE, false, false},
	{"%[a-z] %[0-9:, -]", WEEKDAY, false, false},
};

bool weekday(const std::string &word, int &out) {
	return xodtemplate_get_weekday_from_string(word.c_str(), &out) == OK;
}

bool month(const std::string &word, int &out) { return xodtemplate_get_month_from_string(word.c_str(), &out) == OK; }

struct Exception {
	int type = 0, syear = 0, smon = 0, smday = 0, swday = 0, swday_offset = 0;
	int eyear = 0, emon = 0, emday = 0, ewday = 0, ewday_offset = 0, skip = 0;
};

// Word forms with one or two words: weekdays, then months, then "day" decide the kind.
bool by_words(const std::string &w1, int n1, const std::string &w2, int n2, Exception &e) {
	int a, b;
	if (weekday(w1, a) && weekday(w2, b)) {
		e.type = DATERANGE_WEEK_DAY;
		e.swday = a, e.swday_offset = n1, e.ewday = b, e.ewday_offset = n2;
		return true;
	}
	if (month(w1, a) && month(w2, b)) {
		e.type = DATERANGE_MONTH_DATE;
		e.smon = a, e.smday = n1, e.emon = b, e.emday = n2;
		return true;
	}
	if (w1 == "day" && w2 == "day") {
		e.type = DATERANGE_MONTH_DAY;
		e.smday = n1, e.emday = n2;
		return true;
	}
	return false;
}

// Turns the items of a matched form into an exception or a weekday line. False when the
// line's words are not valid for the form.
bool apply_form(xodtemplate_timeperiod *period, const LineForm &form, const Items &it) {
	const std::vector<int> &n = it.numbers;
	const std::vector<std::string> &t = it.texts;
	const std::string &ranges = t.back();
	Exception e;
	switch (form.shape) {
	case CALENDAR:
		e.type = DATERANGE_CALENDAR_DATE;
		e.syear = n[0], e.smon = n[1] - 1, e.smday = n[2];
		if (form.range)
			e.eyear = n[3], e.emon = n[4] - 1, e.emday = n[5];
		else
			e.eyear = e.syear, e.emon = e.smon, e.emday = e.smday;
		e.skip = form.skip ? n.back() : 0;
		break;
	case MONTH_WEEK_DAY:
		if (!weekday(t[0], e.swday) || !month(t[1], e.smon) || !weekday(t[2], e.ewday) || !month(t[3], e.emon))
			return false;
		e.type = DATERANGE_MONTH_WEEK_DAY;
		e.swday_offset = n[0], e.ewday_offset = n[1];
		e.skip = form.skip ? n[2] : 0;
		break;
	case MONTH_WEEK_DAY_ONE:
		if (!weekday(t[0], e.swday) || !month(t[1], e.smon))
			return false;
		e.type = DATERANGE_MONTH_WEEK_DAY;
		e.swday_offset = n[0];
		e.ewday = e.swday, e.emon = e.smon, e.ewday_offset = e.swday_offset;
		break;
	case TWO_WORDS:
		if (!by_words(t[0], n[0], t[1], n[1], e))
			return false;
		e.skip = form.skip ? n[2] : 0;
		break;
	case ONE_WORD:
		if (!by_words(t[0], n[0], t[0], form.range ? n[1] : n[0], e))
			return false;
		e.skip = form.skip ? n[2] : 0;
		break;
	case WEEKDAY: {
		int day;
		if (!weekday(t[0], day))
			return false;
		period->timeranges[day] = xodtemplate_strdup(ranges.c_str());
		return true;
	}
	}
	return xodtemplate_add_exception_to_timeperiod(period, e.type, e.syear, e.smon, e.smday, e.swday,
						       e.swday_offset, e.eyear, e.emon, e.emday, e.ewday,
						       e.ewday_offset, e.skip, ranges.c_str()) != nullptr;
}

int lookup(const char *const *names, int count, const char *str, int *out) {
	if (!str || !out)
		return ERROR;
	for (int i = 0; i < count; i++) {
		if (!strcmp(str, names[i])) {
			*out = i;
			return OK;
		}
	}
	return ERROR;
}

// Reads "hh:mm" up to the end of the side. Hours and minutes are both required: an empty
// part ("10:", ":30") is a missing one, not a zero.
bool read_clock(const std::string &side, long &seconds) {
	size_t colon = side.find(':');
	if (colon == std::string::npos || colon == 0)
		return false;
	std::string minutes = side.substr(colon + 1);
	minutes = minutes.substr(0, minutes.find(':'));
	if (minutes.empty())
		return false;
	seconds = atol(side.substr(0, colon).c_str()) * 3600L + atol(minutes.c_str()) * 60L;
	return true;
}

}  // namespace

extern "C" {

int xodtemplate_get_month_from_string(const char *str, int *month) { return lookup(month_names, 12, str, month); }

int xodtemplate_get_weekday_from_string(const char *str, int *weekday) {
	return lookup(weekday_names, 7, str, weekday);
}

int xodtemplate_parse_timeperiod_directive(xodtemplate_timeperiod *tperiod, const char *var, const char *value) {
	if (!tperiod || !var || !value)
		return ERROR;
	std::string line = std::string(var) + " " + value;
	bool parsed = false;
	for (const LineForm &form : forms) {
		Items items;
		Match m = match_form(form.pattern, line.c_str(), items);
		if (m == Match::no)
			continue;
		parsed = m == Match::yes && apply_form(tperiod, form, items);
		break;
	}
	if (parsed)
		return OK;
	printf("Error: Could not parse timeperiod directive '%s'!\n", line.c_str());
	return ERROR;
}

xodtemplate_daterange *xodtemplate_add_exception_to_timeperiod(xodtemplate_timeperiod *period, int type, int syear,
							       int smon, int smday, int swday, int swday_offset,
							       int eyear, int emon, int emday, int ewday,
							       int ewday_offset, int skip_interval,
							       const char *timeranges) {
	if (!period || !timeranges || type < 0 || type >= DATERANGE_TYPES)
		return nullptr;
	auto *range = static_cast<xodtemplate_daterange *>(xodtemplate_alloc(sizeof(xodtemplate_daterange)));
	range->type = type;
	range->syear = syear;
	range->smon = smon;
	range->smday = smday;
	range->swday = swday;
	range->swday_offset = swday_offset;
	range->eyear = eyear;
	range->emon = emon;
	range->emday = emday;
	range->ewday = ewday;
	range->ewday_offset = ewday_offset;
	range->skip_interval = skip_interval;
	range->timeranges = xodtemplate_strdup(timeranges);
	range->next = period->exceptions[type];
	period->exceptions[type] = range;
	return range;
}

int xodtemplate_get_time_ranges(const char *buf, unsigned long *range_start, unsigned long *range_end) {
	if (!buf || !range_start || !range_end)
		return ERROR;
	std::string text(buf);
	size_t dash = text.find('-');
	if (dash == std::string::npos)
		return ERROR;
	std::string end = text.substr(dash + 1);
	end = end.substr(0, end.find('-'));
	long start_seconds, end_seconds;
	if (!read_clock(text.substr(0, dash), start_seconds) || !read_clock(end, end_seconds))
		return ERROR;
	*range_start = static_cast<unsigned long>(start_seconds);
	*range_end = static_cast<unsigned long>(end_seconds);
	return OK;
}

int xodtemplate_walk_time_ranges(const char *text, xodtemplate_timerange_fn fn, void *arg, int *piece) {
	if (!text)
		return ERROR;
	std::string_view rest(text);
	for (int number = 1;; number++) {
		size_t cut = rest.find_first_of(", ");
		std::string one(rest.substr(0, cut));
		unsigned long start, end;
		if (xodtemplate_get_time_ranges(one.c_str(), &start, &end) != OK) {
			if (piece)
				*piece = number;
			return ERROR;
		}
		int result = fn ? fn(arg, number, start, end) : 0;
		if (result) {
			if (piece)
				*piece = number;
			return result;
		}
		if (cut == std::string_view::npos)
			return OK;
		rest.remove_prefix(cut + 1);
	}
}

}  // extern "C"
