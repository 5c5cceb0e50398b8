// seams.h: time-period evaluation, which the events room is building now. Declared as that
// room's timeperiods.h will declare it; the weak defaults in seams.cc stand in until it lands.
#ifndef SENTREL_MACROS_SEAMS_H
#define SENTREL_MACROS_SEAMS_H

#include <time.h>

#include <sentrel/objects.h>

extern "C" {
int check_time_against_period(time_t test_time, struct timeperiod *tperiod);
void get_next_valid_time(time_t pref_time, time_t *valid_time, struct timeperiod *tperiod);
}

// Calls the stand-ins have seen (tests assert them).
extern int seam_time_checks;

#endif /* SENTREL_MACROS_SEAMS_H */
