/*
 * timeperiods.cc - time-period evaluation: the point test and the search for the next valid
 * time, over weekly ranges, the five kinds of date exceptions and exclusions.
 *
 * All calendar arithmetic is local time, normalised by mktime with daylight saving left to
 * the system. A moment's place in its day is its wall-clock time, and a range boundary on a
 * day is the moment the clock shows it, so ranges keep their clock hours on the two days a
 * year the clock is changed. Boundaries inside the skipped or repeated hour are whatever
 * mktime makes of them.
 */
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include <sentrel/clock.h>
#include <sentrel/common.h>
#include <sentrel/logging.h>
#include <sentrel/objects.h>
#include <sentrel/timeperiods.h>

namespace {

constexpr unsigned long kDaySeconds = 86400;
// Passes of the next-valid search, and days walked for an exclusion's end.
constexpr int kSearchBound = 300;

// Local midnight of t's day; day receives the broken-down midnight.
time_t local_midnight(time_t t, struct tm *day) {
	localtime_r(&t, day);
	day->tm_sec = day->tm_min = day->tm_hour = 0;
	day->tm_isdst = -1;
	return mktime(day);
}

// Seconds the clock shows since midnight.
unsigned long wall_offset(time_t t) {
	struct tm tm;
	localtime_r(&t, &tm);
	return (unsigned long)tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

// The moment the clock shows offset seconds after midnight of day (86400: the next midnight).
time_t day_moment(const struct tm *day, unsigned long offset) {
	struct tm t = *day;
	t.tm_hour = (int)(offset / 3600);
	t.tm_min = (int)(offset / 60 % 60);
	t.tm_sec = (int)(offset % 60);
	t.tm_isdst = -1;
	return mktime(&t);
}

time_t next_midnight(const struct tm *day) { return day_moment(day, kDaySeconds); }

bool is_empty_range(const timerange *tr) { return tr->range_start == 0 && tr->range_end == 0; }

// Midnight of the last day of a month (0 when the month cannot be normalised).
time_t last_day_of_month(int year, int month) { return calculate_time_from_day_of_month(year, month, -1); }

// Day seconds between two midnights, corrected by the hour daylight saving adds or takes.
long whole_days_between(time_t start, time_t midnight) {
	struct tm s, m;
	localtime_r(&start, &s);
	localtime_r(&midnight, &m);
	long correction = 0;
	if (s.tm_isdst <= 0 && m.tm_isdst > 0)
		correction = 3600;
	else if (s.tm_isdst > 0 && m.tm_isdst <= 0)
		correction = -3600;
	return (long)(midnight - start + correction) / (long)kDaySeconds;
}

// Resolves start and end midnights of one exception for the date of the test time. Returns
// false when the range cannot apply (impossible start, or an impossible end that may not be
// moved to its month's end).
bool daterange_bounds(const daterange *dr, int year, int month, time_t midnight, time_t *start_out, time_t *end_out) {
	time_t start = 0, end = 0;
	int end_year = year;
	switch (dr->type) {
	case DATERANGE_CALENDAR_DATE:
		start = calculate_time_from_day_of_month(dr->syear - 1900, dr->smon, dr->smday);
		end = calculate_time_from_day_of_month(dr->eyear - 1900, dr->emon, dr->emday);
		if (!start || !end)
			return false;
		break;
	case DATERANGE_MONTH_DATE:
	case DATERANGE_MONTH_WEEK_DAY: {
		// A range that runs over New Year belongs to the year it started in: before this
		// year's start, the running one is last year's.
		bool by_weekday = dr->type == DATERANGE_MONTH_WEEK_DAY;
		auto start_in = [&](int y) {
			return by_weekday
				       ? calculate_time_from_weekday_of_month(y, dr->smon, dr->swday, dr->swday_offset)
				       : calculate_time_from_day_of_month(y, dr->smon, dr->smday);
		};
		auto end_in = [&](int y) -> time_t {
			time_t e = by_weekday ? calculate_time_from_weekday_of_month(y, dr->emon, dr->ewday,
										     dr->ewday_offset)
					      : calculate_time_from_day_of_month(y, dr->emon, dr->emday);
			if (e)
				return e;
			if ((by_weekday ? dr->ewday_offset : dr->emday) < 0)
				return 0;
			return last_day_of_month(y, dr->emon);
		};
		int start_year = year;
		start = start_in(year);
		end = end_in(year);
		if (start && end && end < start) {
			if (midnight >= start) {
				end_year = year + 1;
			} else {
				start_year = year - 1;
				start = start_in(start_year);
			}
			end = end_in(end_year);
		}
		(void)start_year;
		if (!start || !end)
			return false;
		break;
	}
	case DATERANGE_MONTH_DAY:
	case DATERANGE_WEEK_DAY: {
		bool by_weekday = dr->type == DATERANGE_WEEK_DAY;
		start = by_weekday ? calculate_time_from_weekday_of_month(year, month, dr->swday, dr->swday_offset)
				   : calculate_time_from_day_of_month(year, month, dr->smday);
		if (!start)
			return false;
		end = by_weekday ? calculate_time_from_weekday_of_month(year, month, dr->ewday, dr->ewday_offset)
				 : calculate_time_from_day_of_month(year, month, dr->emday);
		if (!end) {
			if ((by_weekday ? dr->ewday_offset : dr->emday) < 0)
				return false;
			end = last_day_of_month(year, month);
		}
		break;
	}
	default: return false;
	}
	*start_out = start;
	*end_out = end;
	return true;
}

bool daterange_matches(const daterange *dr, int year, int month, time_t midnight) {
	time_t start, end;
	if (!daterange_bounds(dr, year, month, midnight, &start, &end))
		return false;
	if (dr->skip_interval > 1) {
		if (midnight < start)
			return false;
		if (whole_days_between(start, midnight) % dr->skip_interval)
			return false;
		if (dr->type == DATERANGE_CALENDAR_DATE && is_daterange_single_day(const_cast<daterange *>(dr)))
			return true;
		return midnight <= end;
	}
	if (end >= start)
		return start <= midnight && midnight <= end;
	return midnight >= start || midnight <= end;
}

// The day's ranges by start, so walks over exception times (kept newest first) run in
// clock order.
std::vector<const timerange *> ranges_by_start(const timerange *list) {
	std::vector<const timerange *> v;
	for (const timerange *tr = list; tr; tr = tr->next)
		v.push_back(tr);
	std::stable_sort(v.begin(), v.end(),
			 [](const timerange *a, const timerange *b) { return a->range_start < b->range_start; });
	return v;
}

// The moment from which exclusion period x stops covering t (t itself when it does not).
time_t exclusion_end(time_t t, timeperiod *x) {
	if (!x || check_time_against_period(t, x) != OK)
		return t;

	// x's own exclusions end its cover early where they become valid.
	time_t limit = 0;
	for (timeperiodexclusion *e = x->exclusions; e; e = e->next) {
		if (!e->timeperiod_ptr)
			continue;
		time_t next = 0;
		_get_next_valid_time(t, &next, e->timeperiod_ptr);
		// t is not valid in it (x covers t), so a result of t means "none found".
		if (next > t && (!limit || next < limit))
			limit = next;
	}

	struct tm day;
	time_t midnight = local_midnight(t, &day);
	time_t previous_end = 0;
	bool previous_to_midnight = false;
	for (int days = 0; days < kSearchBound; days++) {
		timerange *list = _get_matching_timerange(days ? midnight : t, x);
		for (const timerange *tr : ranges_by_start(list)) {
			if (is_empty_range(tr))
				continue;
			time_t f = day_moment(&day, tr->range_end);
			if (limit && limit < f)
				return limit;
			if (previous_to_midnight && day_moment(&day, tr->range_start) != previous_end)
				return previous_end;
			if (f < t || tr->range_end == kDaySeconds) {
				previous_end = f;
				previous_to_midnight = tr->range_end == kDaySeconds;
				continue;
			}
			return f;
		}
		midnight = next_midnight(&day);
		local_midnight(midnight, &day);
	}
	return t;
}

}  // namespace

extern "C" {

time_t calculate_time_from_day_of_month(int year, int month, int monthday) {
	struct tm t;
	memset(&t, 0, sizeof t);
	t.tm_year = year;
	t.tm_mon = month;
	t.tm_isdst = -1;
	if (monthday > 0) {
		t.tm_mday = monthday;
		time_t midnight = mktime(&t);
		return t.tm_mon == month ? midnight : 0;
	}

	int last = 31;
	for (; last > 27; last--) {
		struct tm probe = t;
		probe.tm_mday = last;
		mktime(&probe);
		if (probe.tm_mon == month)
			break;
	}
	if (monthday < -30)
		monthday = -30;
	t.tm_mday = last + monthday + 1;
	time_t midnight = mktime(&t);
	return t.tm_mon == month ? midnight : 0;
}

time_t calculate_time_from_weekday_of_month(int year, int month, int weekday, int weekday_offset) {
	struct tm t;
	memset(&t, 0, sizeof t);
	t.tm_year = year;
	t.tm_mon = month;
	t.tm_mday = 1;
	t.tm_isdst = -1;
	mktime(&t);
	int first = 1 + ((weekday - t.tm_wday) % 7 + 7) % 7;

	int mday;
	if (weekday_offset > 0) {
		mday = first + 7 * (std::min(weekday_offset, 5) - 1);
	} else {
		int offset = std::max(weekday_offset, -5);
		mday = first + 28;
		for (;;) {
			struct tm probe = t;
			probe.tm_year = year;
			probe.tm_mon = month;
			probe.tm_mday = mday;
			probe.tm_isdst = -1;
			mktime(&probe);
			if (probe.tm_mon == month)
				break;
			mday -= 7;
		}
		mday += 7 * (offset + 1);
	}

	struct tm r;
	memset(&r, 0, sizeof r);
	r.tm_year = year;
	r.tm_mon = month;
	r.tm_mday = mday;
	r.tm_isdst = -1;
	time_t midnight = mktime(&r);
	return r.tm_mon == month && r.tm_year == year ? midnight : 0;
}

int is_daterange_single_day(daterange *dr) {
	if (!dr)
		return FALSE;
	return dr->syear == dr->eyear && dr->smon == dr->emon && dr->smday == dr->emday && dr->swday == dr->ewday &&
	       dr->swday_offset == dr->ewday_offset;
}

timerange *_get_matching_timerange(time_t test_time, timeperiod *tperiod) {
	if (!tperiod)
		return nullptr;
	struct tm day;
	time_t midnight = local_midnight(test_time, &day);
	int year = day.tm_year, month = day.tm_mon, weekday = day.tm_wday;

	for (int kind = 0; kind < DATERANGE_TYPES; kind++)
		for (daterange *dr = tperiod->exceptions[kind]; dr; dr = dr->next)
			if (daterange_matches(dr, year, month, midnight))
				return dr->times;
	return tperiod->days[weekday];
}

int check_time_against_period(time_t test_time, timeperiod *tperiod) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "check_time_against_period()\n");
	if (!tperiod)
		return OK;
	for (timeperiodexclusion *e = tperiod->exclusions; e; e = e->next)
		if (check_time_against_period(test_time, e->timeperiod_ptr) == OK)
			return ERROR;

	unsigned long offset = wall_offset(test_time);
	for (timerange *tr = _get_matching_timerange(test_time, tperiod); tr; tr = tr->next)
		if (tr->range_start <= offset && offset < tr->range_end)
			return OK;
	return ERROR;
}

void _get_next_valid_time(time_t pref_time, time_t *valid_time, timeperiod *tperiod) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "_get_next_valid_time()\n");
	if (!tperiod) {
		*valid_time = pref_time;
		return;
	}

	time_t candidate = pref_time;
	bool changed = true;
	int steps = 0;
	while (changed && steps < kSearchBound) {
		time_t before = candidate;
		steps++;
		struct tm day;
		local_midnight(candidate, &day);
		time_t best = -1;
		for (timerange *tr = _get_matching_timerange(candidate, tperiod); tr; tr = tr->next) {
			steps++;
			if (is_empty_range(tr))
				continue;
			if (day_moment(&day, tr->range_end) <= candidate)
				continue;
			time_t potential = std::max(day_moment(&day, tr->range_start), candidate);
			if (best < 0 || potential < best)
				best = potential;
		}
		if (best < 0) {
			candidate = next_midnight(&day);
		} else {
			candidate = best;
			for (timeperiodexclusion *e = tperiod->exclusions; e; e = e->next)
				candidate = std::max(candidate, exclusion_end(candidate, e->timeperiod_ptr));
		}
		changed = candidate != before;
	}

	// A search cut off by the bound found nothing valid.
	*valid_time = (changed || candidate < 0) ? pref_time : candidate;
}

void get_next_valid_time(time_t pref_time, time_t *valid_time, timeperiod *tperiod) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "get_next_valid_time()\n");
	time_t now = sl_time();
	_get_next_valid_time(std::max(pref_time, now), valid_time, tperiod);
}

}  // extern "C"
