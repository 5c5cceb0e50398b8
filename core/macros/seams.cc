// seams.cc: weak stand-ins for time-period evaluation (see seams.h). Every time is valid.
#include "seams.h"

#include <sentrel/common.h>

extern "C" {

__attribute__((weak)) int check_time_against_period(time_t, struct timeperiod *) { return OK; }

__attribute__((weak)) void get_next_valid_time(time_t pref_time, time_t *valid_time, struct timeperiod *)
{
	*valid_time = pref_time;
}

}
