// Time-period evaluation: the day helpers, the Part's own edge cases, and a year of every
// quarter hour of a table of periods (read from a real object file) held against an oracle
// written with plain day numbers instead of mktime, in UTC and in Europe/Berlin.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>
#include <vector>

#include <sentrel/clock.h>
#include <sentrel/objects.h>
#include <sentrel/timeperiods.h>

#include "object_load_testing.h"

namespace {

// ---- a time zone for the length of a test ----
class Zone {
public:
	explicit Zone(const char *tz) {
		// The value is copied into old_ before setenv runs, because changing the environment can
		// invalidate the pointer getenv returned.
		const char *old = getenv("TZ");
		// Unset and empty are kept apart: an empty TZ means UTC, so a variable that was unset must
		// be removed again rather than restored as an empty string.
		had_ = old != nullptr;
		if (had_)
			old_ = old;
		setenv("TZ", tz, 1);
		// localtime_r need not look at TZ by itself, so tzset has to follow each change of the
		// variable, here and in the destructor.
		tzset();
	}
	~Zone() {
		if (had_)
			setenv("TZ", old_.c_str(), 1);
		else
			unsetenv("TZ");
		tzset();
	}

private:
	bool had_ = false;
	std::string old_;
};

// Takes the month as 1-12, while the ranges and the day helpers count months from 0. The result
// depends on the zone in force, so a Zone must be alive before the first call in a test.
time_t local(int y, int mon, int d, int h = 0, int mi = 0, int s = 0) {
	struct tm t = {};
	t.tm_year = y - 1900;
	t.tm_mon = mon - 1;
	t.tm_mday = d;
	t.tm_hour = h;
	t.tm_min = mi;
	t.tm_sec = s;
	// -1 lets mktime work out whether summer time applies; a fixed 0 would put Berlin's summer
	// times an hour off.
	t.tm_isdst = -1;
	return mktime(&t);
}

std::string show(time_t t) {
	char buf[64];
	struct tm tm;
	localtime_r(&t, &tm);
	strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %Z (%a)", &tm);
	return buf;
}

// ---- the oracle: civil day numbers, no mktime ----
long days_from_civil(long y, unsigned m, unsigned d) {
	// Years are counted from March, so January and February belong to the year before and the leap
	// day falls at the very end of a year.
	y -= m <= 2;
	const long era = (y >= 0 ? y : y - 399) / 400;
	const unsigned yoe = (unsigned)(y - era * 400);
	// March becomes month 0, and (153 * month + 2) / 5 gives the days before it: 31 for April, 61
	// for May. For m above 2 the -3 wraps in unsigned arithmetic and comes out right, as 3 - 3 =
	// 0.
	const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
	const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
	// The last term moves day 0 to 1970-01-01. That date gives era 4 and doe 135080, and 4 *
	// 146097 + 135080 is exactly 719468.
	return era * 146097 + (long)doe - 719468;
}
int days_in_month(int y, int m0) {
	static const int n[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
	return m0 == 1 && leap ? 29 : n[m0];
}
// Day 0 was a Thursday, hence the 4 with Sunday as 0. The second modulo keeps days before 1970 in
// 0-6: -1 gives 3, a Wednesday.
int weekday_of(long dn) { return (int)(((dn + 4) % 7 + 7) % 7); }

// Day number of a month day (negative: from the end, at most 30 back), if it exists.
std::optional<long> month_day(int y, int m0, int md) {
	int dim = days_in_month(y, m0);
	int d = md;
	// -1 is the last day, and anything below -30 counts as -30, so in January both -30 and -31
	// give 31 - 30 + 1 = 2. Zero gives dim + 1 and -29 in a 28-day February gives 0; the range
	// check turns both into no day.
	if (md <= 0)
		d = dim + std::max(md, -30) + 1;
	if (d < 1 || d > dim)
		return std::nullopt;
	return days_from_civil(y, m0 + 1, d);
}
// Day number of the offset-th weekday of a month (negative: from the end), if it exists.
std::optional<long> month_weekday(int y, int m0, int wd, int off) {
	int dim = days_in_month(y, m0);
	long first_dn = days_from_civil(y, m0 + 1, 1);
	// First day of the month that falls on wd. January 2027 begins on a Friday (5), so for
	// Thursday (4) the difference of -1 becomes 6 and the first Thursday is the 7th.
	int first = 1 + ((wd - weekday_of(first_dn)) % 7 + 7) % 7;
	int d;
	// Offsets beyond 5 or -5 are clamped. For the Thursdays of January 2027, 5 gives 7 + 28 = 35
	// and -5 gives 28 - 28 = 0, so neither exists. Offset 0 takes the else branch and lands a week
	// after the last one, which is always outside the month.
	if (off > 0) {
		d = first + 7 * (std::min(off, 5) - 1);
	} else {
		int last = first + 7 * ((dim - first) / 7);
		d = last + 7 * (std::max(off, -5) + 1);
	}
	if (d < 1 || d > dim)
		return std::nullopt;
	return days_from_civil(y, m0 + 1, d);
}

// Both day numbers are inclusive. The end may lie before the start, which oracle_ranges reads as a
// range that wraps around the month.
struct Bounds {
	long start, end;
};

std::optional<Bounds> oracle_bounds(const daterange *dr, int y, int m0, long dn) {
	std::optional<long> s, e;
	// An end day that the month lacks is cut to the month's last day, so an end of 30 in February
	// 2027 means the 28th. A negative end that doesn't exist stays missing and the whole range is
	// dropped, as it is for a missing start.
	auto end_or_month_end = [](std::optional<long> end, int value, int yy, int mm) -> std::optional<long> {
		if (end || value < 0)
			return end;
		return days_from_civil(yy, mm + 1, days_in_month(yy, mm));
	};
	switch (dr->type) {
	case DATERANGE_CALENDAR_DATE:
		if (dr->smday < 1 || dr->smday > days_in_month(dr->syear, dr->smon) || dr->emday < 1 ||
		    dr->emday > days_in_month(dr->eyear, dr->emon))
			return std::nullopt;
		return Bounds{days_from_civil(dr->syear, dr->smon + 1, dr->smday),
			      days_from_civil(dr->eyear, dr->emon + 1, dr->emday)};
	case DATERANGE_MONTH_DATE:
	case DATERANGE_MONTH_WEEK_DAY: {
		bool wdk = dr->type == DATERANGE_MONTH_WEEK_DAY;
		auto start_in = [&](int yy) {
			return wdk ? month_weekday(yy, dr->smon, dr->swday, dr->swday_offset)
				   : month_day(yy, dr->smon, dr->smday);
		};
		auto end_in = [&](int yy) {
			auto raw = wdk ? month_weekday(yy, dr->emon, dr->ewday, dr->ewday_offset)
				       : month_day(yy, dr->emon, dr->emday);
			return end_or_month_end(raw, wdk ? dr->ewday_offset : dr->emday, yy, dr->emon);
		};
		s = start_in(y);
		e = end_in(y);
		// A range across New Year needs one end moved to another year. With november 25 - february
		// 5, a day in December 2027 gets its end in February 2028, while a day in January 2027
		// gets its start in November 2026. A day in March also takes the earlier start and then
		// falls past the end.
		if (s && e && *e < *s) {
			if (dn >= *s) {
				e = end_in(y + 1);
			} else {
				s = start_in(y - 1);
			}
		}
		break;
	}
	case DATERANGE_MONTH_DAY:
		// An end before the start, as in day 25 - 5, is left as it is here; both days are taken
		// from the month of the tested day.
		s = month_day(y, m0, dr->smday);
		e = end_or_month_end(month_day(y, m0, dr->emday), dr->emday, y, m0);
		break;
	case DATERANGE_WEEK_DAY:
		s = month_weekday(y, m0, dr->swday, dr->swday_offset);
		e = end_or_month_end(month_weekday(y, m0, dr->ewday, dr->ewday_offset), dr->ewday_offset, y, m0);
		break;
	}
	if (!s || !e)
		return std::nullopt;
	return Bounds{*s, *e};
}

// The first matching exception wins, by kind and then by list order, and its ranges replace the
// weekday's entirely. A null result from a matching exception therefore means that nothing of the
// day is valid.
const timerange *oracle_ranges(const timeperiod *tp, int y, int m0, int d) {
	long dn = days_from_civil(y, m0 + 1, d);
	for (int kind = 0; kind < DATERANGE_TYPES; kind++) {
		for (const daterange *dr = tp->exceptions[kind]; dr; dr = dr->next) {
			auto b = oracle_bounds(dr, y, m0, dn);
			if (!b)
				continue;
			bool match;
			if (dr->skip_interval > 1) {
				// A single calendar date with an interval has no end: 2027-03-01 / 3 matches March
				// 4, 7 and so on. Other ranges stop at their end, and days before the start never
				// match.
				bool single = dr->type == DATERANGE_CALENDAR_DATE && dr->syear == dr->eyear &&
					      dr->smon == dr->emon && dr->smday == dr->emday;
				match = dn >= b->start && (dn - b->start) % dr->skip_interval == 0 &&
					(single || dn <= b->end);
			} else if (b->end >= b->start) {
				match = b->start <= dn && dn <= b->end;
			} else {
				// A wrapped range matches on either side of the gap: for day 25 - 5, both the 27th
				// and the 3rd match but the 10th doesn't.
				match = dn >= b->start || dn <= b->end;
			}
			if (match)
				return dr->times;
		}
	}
	return tp->days[weekday_of(dn)];
}

bool oracle_valid(time_t t, const timeperiod *tp) {
	if (!tp)
		return true;
	// Exclusions nest through the recursion. On a Monday at 12:30 lunch is valid, so busy is not,
	// so offhours is valid again. The chain must not loop back on itself, and a null exclusion
	// pointer counts as valid at any time, which excludes everything.
	for (const timeperiodexclusion *e = tp->exclusions; e; e = e->next)
		if (oracle_valid(t, e->timeperiod_ptr))
			return false;
	struct tm tm;
	localtime_r(&t, &tm);
	// Seconds are taken from the clock reading rather than from the time elapsed since midnight,
	// so the ranges keep their hours on 23-hour and 25-hour days. Range ends are exclusive, so
	// 24:00 covers the day up to its last second.
	unsigned long wall = (unsigned long)tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
	for (const timerange *tr = oracle_ranges(tp, tm.tm_year + 1900, tm.tm_mon, tm.tm_mday); tr; tr = tr->next)
		if (tr->range_start <= wall && wall < tr->range_end)
			return true;
	return false;
}

// Every boundary in this file lies on a quarter hour and outside 02:00-03:00, so a quarter
// hour is either wholly valid or wholly not, in both zones, and the oracle's sampling is exact.
const char *const kPeriods = R"(
define timeperiod {
	timeperiod_name always
	alias always
	sunday 00:00-24:00
	monday 00:00-24:00
	tuesday 00:00-24:00
	wednesday 00:00-24:00
	thursday 00:00-24:00
	friday 00:00-24:00
	saturday 00:00-24:00
}
define timeperiod {
	timeperiod_name workhours
	alias work
	monday 09:00-17:00
	tuesday 09:00-17:00
	wednesday 09:00-17:00
	thursday 09:00-17:00
	friday 09:00-12:00,13:00-17:30
}
define timeperiod {
	timeperiod_name nights
	alias nights
	sunday 00:00-06:00,22:00-24:00
	monday 00:00-06:00,22:00-24:00
	tuesday 00:00-06:00,22:00-24:00
	wednesday 00:00-06:00,22:00-24:00
	thursday 00:00-06:00,22:00-24:00
	friday 00:00-06:00,22:00-24:00
	saturday 00:00-06:00,22:00-24:00
}
define timeperiod {
	timeperiod_name weekend
	alias weekend
	saturday 00:00-24:00
	sunday 00:00-24:00
}
define timeperiod {
	timeperiod_name lunch
	alias lunch
	monday 12:00-13:00
	tuesday 12:00-13:00
	wednesday 12:00-13:00
	thursday 12:00-13:00
	friday 12:00-13:00
}
define timeperiod {
	timeperiod_name weekdays
	alias weekdays
	sunday 00:00-24:00
	monday 00:00-24:00
	tuesday 00:00-24:00
	wednesday 00:00-24:00
	thursday 00:00-24:00
	friday 00:00-24:00
	saturday 00:00-24:00
	exclude weekend
}
define timeperiod {
	timeperiod_name offhours
	alias outside work, lunch counted as off
	sunday 00:00-24:00
	monday 00:00-24:00
	tuesday 00:00-24:00
	wednesday 00:00-24:00
	thursday 00:00-24:00
	friday 00:00-24:00
	saturday 00:00-24:00
	exclude busy
}
define timeperiod {
	timeperiod_name busy
	alias work without lunch
	monday 09:00-17:00
	tuesday 09:00-17:00
	wednesday 09:00-17:00
	thursday 09:00-17:00
	friday 09:00-12:00,13:00-17:30
	exclude lunch
}
define timeperiod {
	timeperiod_name holidays
	alias exceptions of every kind
	monday 09:00-17:00
	tuesday 09:00-17:00
	wednesday 09:00-17:00
	thursday 09:00-17:00
	friday 09:00-12:00,13:00-17:30
	2027-12-24 - 2027-12-26 00:00-24:00
	2027-01-01 00:00-24:00
	2027-05-05 00:00-00:00
	july 4 08:00-12:00
	november 25 - february 5 10:00-11:00
	february 30 07:00-07:15
	day 1 - 3 00:00-06:00
	day -1 18:00-24:00
	day 25 - 5 12:00-13:00
	day -31 19:00-19:30
	monday 1 september - friday -1 october 07:00-08:00
	monday 2 may 00:00-24:00
	tuesday 2 - thursday 3 14:00-15:00
	thursday -1 00:00-24:00
	friday 5 08:00-08:30
}
define timeperiod {
	timeperiod_name skips
	alias skip intervals
	2027-03-01 / 3 09:00-10:00
	2027-02-01 - 2027-06-30 / 7 10:00-12:00
	day 2 - 20 / 5 11:00-11:15
	july 10 - august 20 / 4 13:00-14:00
	monday 1 october - monday -1 november / 2 15:00-16:00
	wednesday 1 - friday -1 / 3 16:00-16:45
}
)";

class Periods : public ObjectLoad {
protected:
	void SetUp() override {
		ObjectLoad::SetUp();
		ASSERT_EQ(OK, load(kPeriods)) << out;
		// The oracle follows the pointer, not the name, so every exclusion has to be resolved
		// before a period is evaluated.
		for (timeperiod *tp = timeperiod_list; tp; tp = tp->next)
			for (timeperiodexclusion *e = tp->exclusions; e; e = e->next)
				e->timeperiod_ptr = find_timeperiod(e->timeperiod_name);
	}
	timeperiod *period(const char *name) {
		timeperiod *tp = find_timeperiod(name);
		EXPECT_NE(tp, nullptr) << name;
		return tp;
	}

	// Every quarter hour of 2027 (and enough of 2028 to find what follows): the point test
	// against the oracle, and the next valid time from each quarter hour against the first
	// valid quarter hour the oracle sees.
	void hold_against_oracle(const char *name) {
		SCOPED_TRACE(name);
		timeperiod *tp = period(name);
		const time_t begin = local(2027, 1, 1), end = local(2027, 12, 31, 23, 45);
		// Three months past the end of the year give the last quarter hours of December a later
		// valid time to be compared with.
		const time_t horizon = local(2028, 4, 1);
		std::vector<time_t> samples;
		// Steps are 900 real seconds, not clock readings, so in Berlin the spring change day has
		// 92 samples and the autumn one 100.
		for (time_t t = begin; t <= horizon; t += 900)
			samples.push_back(t);
		std::vector<char> valid(samples.size());
		for (size_t i = 0; i < samples.size(); i++)
			valid[i] = oracle_valid(samples[i], tp);

		int point_faults = 0, next_faults = 0;
		long next_valid = -1;
		// Walking backwards keeps next_valid at the nearest valid sample at or after i, so one
		// pass serves all the searches. Samples after the end of the year only feed next_valid and
		// are not tested themselves.
		for (size_t i = samples.size(); i-- > 0;) {
			if (valid[i])
				next_valid = (long)i;
			time_t t = samples[i];
			if (t > end)
				continue;
			bool got = check_time_against_period(t, tp) == OK;
			// Only the first five mismatches are printed, but all are counted for the checks after
			// the loop.
			if (got != (bool)valid[i] && point_faults++ < 5)
				ADD_FAILURE() << "point test at " << show(t) << ": got " << got;
			time_t next = 0;
			_get_next_valid_time(t, &next, tp);
			// A valid sample is its own answer, and when nothing valid follows the search is
			// expected to hand back the time it was given.
			time_t want = next_valid >= 0 ? samples[next_valid] : t;
			if (next != want && next_faults++ < 5)
				ADD_FAILURE() << "next valid from " << show(t) << ": got " << show(next) << ", want "
					      << show(want);
		}
		EXPECT_EQ(0, point_faults);
		EXPECT_EQ(0, next_faults);
	}
};

// lunch and busy are left out here; they are exercised through the exclusions of offhours.
const char *const kOracleTable[] = {"always",   "workhours", "nights",   "weekend",
				    "weekdays", "offhours",  "holidays", "skips"};

TEST_F(Periods, AYearOfQuarterHoursMatchesTheOracleInUtc) {
	Zone zone("UTC");
	for (const char *name : kOracleTable)
		hold_against_oracle(name);
}

TEST_F(Periods, AYearOfQuarterHoursMatchesTheOracleInBerlin) {
	Zone zone("Europe/Berlin");
	for (const char *name : kOracleTable)
		hold_against_oracle(name);
}

// Ranges keep their clock hours on the days the clock is changed.
TEST_F(Periods, ClockChangeDaysKeepWallClockHours) {
	Zone zone("Europe/Berlin");
	timeperiod *work = period("workhours"), *always = period("always");
	struct Case {
		time_t t;
		timeperiod *tp;
		bool valid;
	} cases[] = {
		{local(2027, 3, 29, 8, 59), work, false},  // the Monday after the spring change
		{local(2027, 3, 29, 9, 0), work, true},
		{local(2027, 3, 29, 16, 59), work, true},
		{local(2027, 3, 29, 17, 0), work, false},
		{local(2027, 3, 28, 23, 30), always, true},   // spring: a 23-hour day
		{local(2027, 10, 31, 23, 30), always, true},  // autumn: a 25-hour day, its last hour
		{local(2027, 10, 31, 23, 59, 59), always, true},
	};
	for (const Case &c : cases)
		EXPECT_EQ(c.valid, check_time_against_period(c.t, c.tp) == OK) << show(c.t);

	// Sunday has no work hours, so the search must cross into Monday. Midnight of the 28th plus a
	// fixed 86400 seconds is already 01:00 on the 29th, so stepping days that way would answer
	// 10:00.
	time_t next = 0;
	_get_next_valid_time(local(2027, 3, 28, 18, 0), &next, work);
	EXPECT_EQ(local(2027, 3, 29, 9, 0), next) << show(next);
}

TEST_F(Periods, PartEdgeCases) {
	Zone zone("UTC");
	// Saturday noon, all days valid but the weekend excluded: Monday midnight.
	time_t next = 0;
	_get_next_valid_time(local(2027, 6, 12, 12, 0), &next, period("weekdays"));
	EXPECT_EQ(local(2027, 6, 14), next) << show(next);

	// A day of the exceptions with an empty range list: nothing of it is valid, although it
	// is a Wednesday of the work hours.
	EXPECT_NE(OK, check_time_against_period(local(2027, 5, 5, 10, 0), period("holidays")));
	// The 6th falls in none of the exceptions, so the Thursday hours apply again.
	EXPECT_EQ(OK, check_time_against_period(local(2027, 5, 6, 10, 0), period("holidays")));

	// A single calendar date with a skip interval repeats without end.
	timeperiod *skips = period("skips");
	// In UTC each day has 86400 seconds, so the tested time stays at 09:30. Day 300 is in late
	// December, far beyond the start date.
	for (int d : {0, 3, 6, 300, 303})
		EXPECT_EQ(OK, check_time_against_period(local(2027, 3, 1, 9, 30) + d * 86400, skips)) << d;
	EXPECT_NE(OK, check_time_against_period(local(2027, 3, 2, 9, 30), skips));

	// NULL period: always valid; the next valid time is the time itself.
	EXPECT_EQ(OK, check_time_against_period(12345, nullptr));
	_get_next_valid_time(12345, &next, nullptr);
	EXPECT_EQ(12345, next);
}

TEST_F(Periods, AnExclusionOfAMissingPeriodExcludesEverything) {
	Zone zone("UTC");
	timeperiod *tp = period("weekdays");
	// The loop covers a whole week from a Monday, including the weekdays that are valid while the
	// exclusion points at weekend.
	tp->exclusions->timeperiod_ptr = nullptr;
	for (time_t t = local(2027, 1, 4); t < local(2027, 1, 11); t += 3600)
		EXPECT_NE(OK, check_time_against_period(t, tp)) << show(t);
}

TEST_F(Periods, TheSearchGivesUpAfterItsBoundAndKeepsThePreferredTime) {
	Zone zone("UTC");
	timeperiod *tp = period("always");
	// Only Christmas Eve: nothing but the exception, every weekday empty.
	timerange *saved[7];
	for (int d = 0; d < 7; d++) {
		saved[d] = tp->days[d];
		tp->days[d] = nullptr;
	}
	timerange eve = {0, 86400, nullptr};
	daterange dr = {};
	dr.type = DATERANGE_CALENDAR_DATE;
	dr.syear = dr.eyear = 2027;
	dr.smon = dr.emon = 11;
	dr.smday = dr.emday = 24;
	dr.times = &eve;
	// The list now points at objects on this function's stack, so it must be unhooked before the
	// test returns.
	tp->exceptions[DATERANGE_CALENDAR_DATE] = &dr;

	time_t next = 0;
	_get_next_valid_time(local(2027, 12, 1, 5, 0), &next, tp);
	EXPECT_EQ(local(2027, 12, 24), next);
	// Christmas Eve is 357 days away from here, against 23 in the search above.
	_get_next_valid_time(local(2027, 1, 1, 5, 0), &next, tp);
	EXPECT_EQ(local(2027, 1, 1, 5, 0), next) << "beyond the bound";
	// The checks above are EXPECTs, so a failure still reaches this restore.
	tp->exceptions[DATERANGE_CALENDAR_DATE] = nullptr;
	for (int d = 0; d < 7; d++)
		tp->days[d] = saved[d];
}

TEST_F(Periods, NextValidTimeStartsNoEarlierThanNow) {
	Zone zone("UTC");
	sl_clock_set(local(2027, 6, 14, 10, 0), 0);  // a Monday, inside the work hours
	time_t next = 0;
	// The preferred time is two weeks before the clock's now, which itself lies in the work hours,
	// so now is the answer. The next call prefers a time after now and gets the following morning.
	get_next_valid_time(local(2027, 6, 1), &next, period("workhours"));
	EXPECT_EQ(local(2027, 6, 14, 10, 0), next);
	get_next_valid_time(local(2027, 6, 14, 18, 0), &next, period("workhours"));
	EXPECT_EQ(local(2027, 6, 15, 9, 0), next);
	get_next_valid_time(local(2027, 6, 1), &next, nullptr);
	EXPECT_EQ(local(2027, 6, 14, 10, 0), next);
	sl_clock_real();
}

// ---- the day helpers ----
struct DayCase {
	int year, month, day;      // month 0-11, day as in the range
	int want_month, want_day;  // 0,0: no such day
};

TEST(TimeperiodDays, DayOfMonth) {
	Zone zone("Europe/Berlin");
	const DayCase cases[] = {
		{2027, 1, 28, 1, 28}, {2027, 1, 29, 0, 0},  {2028, 1, 29, 1, 29}, {2027, 3, 31, 0, 0},
		{2027, 0, -1, 0, 31}, {2027, 1, -1, 1, 28}, {2028, 1, -1, 1, 29}, {2027, 0, -30, 0, 2},
		{2027, 0, -31, 0, 2}, {2027, 3, -31, 3, 1}, {2027, 1, -29, 0, 0}, {2027, 0, 0, 0, 0},
		{2027, 2, 28, 2, 28},  // the spring clock change
	};
	for (const DayCase &c : cases) {
		// The helper takes the year as struct tm does, counted from 1900, and answers 0 when there
		// is no such day.
		time_t t = calculate_time_from_day_of_month(c.year - 1900, c.month, c.day);
		if (!c.want_day) {
			EXPECT_EQ(0, t) << c.year << "/" << c.month << "/" << c.day;
			continue;
		}
		EXPECT_EQ(local(c.year, c.want_month + 1, c.want_day), t) << c.year << "/" << c.month << "/" << c.day;
	}
}

TEST(TimeperiodDays, WeekdayOfMonth) {
	Zone zone("UTC");
	struct Case {
		int year, month, weekday, offset, want_day;
	} cases[] = {
		{2027, 0, 5, 1, 1},  // January 2027 begins on a Friday
		{2027, 0, 4, 1, 7},   {2027, 0, 5, 5, 29},  {2027, 0, 5, 9, 29}, {2027, 0, 4, 5, 0},
		{2027, 0, 0, -1, 31}, {2027, 0, 1, -1, 25}, {2027, 0, 5, -5, 1}, {2027, 0, 4, -5, 0},
		{2027, 0, 5, -9, 1},  {2027, 0, 5, 0, 0},   {2027, 1, 0, -4, 7},
	};
	for (const auto &c : cases) {
		time_t t = calculate_time_from_weekday_of_month(c.year - 1900, c.month, c.weekday, c.offset);
		time_t want = c.want_day ? local(c.year, c.month + 1, c.want_day) : 0;
		EXPECT_EQ(want, t) << c.month << " wd " << c.weekday << " off " << c.offset;
	}
}

TEST(TimeperiodDays, SingleDay) {
	daterange a = {};
	EXPECT_EQ(1, is_daterange_single_day(&a));
	// One differing field between start and end is enough to make the range more than a single
	// day.
	a.ewday_offset = 1;
	EXPECT_EQ(0, is_daterange_single_day(&a));
	EXPECT_EQ(0, is_daterange_single_day(nullptr));
}

}  // namespace
