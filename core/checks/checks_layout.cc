// checks_layout.cc: pins the x86_64 layout of the check records broker modules build and read.
#include <stddef.h>

#include <sentrel/checks.h>

#if defined(__x86_64__)

// Both macros fail at compile time, and # turns their arguments into the message: a moved bucket
// field is reported as "check_stats.bucket".
#define SIZE(type, n) static_assert(sizeof(type) == (n), #type " size")
#define AT(type, field, n) static_assert(offsetof(type, field) == (n), #type "." #field)

SIZE(check_engine, 24);
AT(check_engine, name, 0);
AT(check_engine, source_name, 8);
AT(check_engine, clean_result, 16);

// Pointers need 8-byte alignment, so host_name sits at 8 although the int before it ends at 4. The
// last pointer, source, starts at 272 and ends the record at 280.
SIZE(check_result, 280);
AT(check_result, object_check_type, 0);
AT(check_result, host_name, 8);
AT(check_result, service_description, 16);
AT(check_result, check_type, 24);
AT(check_result, check_options, 28);
AT(check_result, scheduled_check, 32);
AT(check_result, reschedule_check, 36);
AT(check_result, output_file, 40);
AT(check_result, output_file_fp, 48);
AT(check_result, latency, 56);
AT(check_result, start_time, 64);
AT(check_result, finish_time, 80);
AT(check_result, early_timeout, 96);
AT(check_result, exited_ok, 100);
AT(check_result, return_code, 104);
AT(check_result, output, 112);
AT(check_result, rusage, 120);
AT(check_result, engine, 264);
AT(check_result, source, 272);

// The fifteen int buckets run from 4 to 4 + 15 * 4 = 64, which ties this size to
// CHECK_STATS_BUCKETS. Changing that constant moves every field behind them.
SIZE(check_stats, 88);
AT(check_stats, current_bucket, 0);
AT(check_stats, bucket, 4);
AT(check_stats, overflow_bucket, 64);
AT(check_stats, minute_stats, 68);
AT(check_stats, last_update, 80);

SIZE(check_output, 24);
AT(check_output, short_output, 0);
AT(check_output, long_output, 8);
AT(check_output, perf_data, 16);

#endif
