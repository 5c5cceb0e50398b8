/*
 * timeperiods.h - is a moment inside a time period, and when is the next moment that is.
 *
 * Calendar arithmetic is in the local time zone with daylight saving left to the system.
 * Offsets within a day are wall-clock times, so a range keeps its clock hours on the days
 * the clock is changed. The records are the object model's (objects.h).
 */
#ifndef SENTREL_TIMEPERIODS_H
#define SENTREL_TIMEPERIODS_H

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

struct timeperiod;
struct timerange;
struct daterange;

/* 0 (OK) when the time lies inside the period (also for a NULL period), -2 (ERROR) when not. */
int check_time_against_period(time_t test_time, struct timeperiod *tperiod);

/* First valid time at or after the later of pref_time and now (pref_time for a NULL period;
 * pref_time when none is found within the search bound). */
void get_next_valid_time(time_t pref_time, time_t *valid_time, struct timeperiod *tperiod);
/* The same without the rule that the search starts no earlier than now. */
void _get_next_valid_time(time_t pref_time, time_t *valid_time, struct timeperiod *tperiod);

/* The range list that governs the day of test_time: the first matching exception's, else
 * the weekday's; NULL when there is none. */
struct timerange *_get_matching_timerange(time_t test_time, struct timeperiod *tperiod);

/* Local midnight of the day, or 0 when it does not exist. year counts from 1900, month 0-11;
 * negative days and offsets count from the end of the month. */
time_t calculate_time_from_day_of_month(int year, int month, int monthday);
time_t calculate_time_from_weekday_of_month(int year, int month, int weekday, int weekday_offset);

/* 1 when start and end give the same year, month, month day, weekday and offset. */
int is_daterange_single_day(struct daterange *dr);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_TIMEPERIODS_H */
