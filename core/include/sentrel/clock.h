/*
 * clock.h - the engine's one reading of the wall clock.
 *
 * Every engine room asks these instead of time() or gettimeofday(), so tests can run the
 * engine on a virtual clock: hours of schedule in milliseconds. The clock is real until a test
 * sets it; while it is virtual it moves only when told to, and waits that would sleep for
 * engine time are skipped (sl_clock_is_virtual tells the waiters).
 */
#ifndef SENTREL_CLOCK_H
#define SENTREL_CLOCK_H

#include <sys/time.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

time_t sl_time(void);
void sl_gettimeofday(struct timeval *tv);

/* Test control. Setting or advancing the clock makes it virtual; sl_clock_real returns to
 * the system clock. */
void sl_clock_set(time_t sec, long usec);
void sl_clock_advance(long long usec);
void sl_clock_real(void);
int sl_clock_is_virtual(void);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_CLOCK_H */
