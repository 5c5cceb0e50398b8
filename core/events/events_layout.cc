// events_layout.cc: pins the x86_64 layout of the timed-event records broker modules read.
#include <stddef.h>

#include <sentrel/events.h>

#if defined(__x86_64__)

#define SIZE(type, n) static_assert(sizeof(type) == (n), #type " size")
// Adjacent literals join, so a failed check names its member, as in "timed_event.priority".
#define AT(type, field, n) static_assert(offsetof(type, field) == (n), #type "." #field)

SIZE(timed_event, 80);
AT(timed_event, event_type, 0);
AT(timed_event, run_time, 8);
AT(timed_event, recurring, 16);
AT(timed_event, event_interval, 24);
AT(timed_event, compensate_for_time_change, 32);
AT(timed_event, timing_func, 40);
AT(timed_event, event_data, 48);
AT(timed_event, event_args, 56);
AT(timed_event, event_options, 64);
// Offsets 64, 68 and 72 leave four bytes each for event_options and priority; widening either to
// eight breaks the build.
AT(timed_event, priority, 68);
AT(timed_event, sq_event, 72);

SIZE(sched_info, 152);
AT(sched_info, total_services, 0);
AT(sched_info, average_services_per_host, 16);
AT(sched_info, service_check_interval_total, 32);
AT(sched_info, average_service_execution_time, 48);
// The 56 bytes from offset 48 up to here are checked only by this line, which fails if members
// added between push it past 104.
AT(sched_info, service_interleave_factor, 104);
AT(sched_info, first_service_check, 120);
AT(sched_info, last_host_check, 144);

#endif
