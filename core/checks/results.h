/*
 * results.h - what the service and host result machines share: their outputs, kept copies,
 * event and problem numbers and the time of the next regular check.
 */
#ifndef SENTREL_CHECKS_RESULTS_H
#define SENTREL_CHECKS_RESULTS_H

#include <time.h>

#include <sentrel/checks.h>

namespace results {

/* Parses text into the three output fields of an object (which must be empty): the short
 * output trimmed, with every ";" turned into ":" (the log and command formats split on it),
 * or fallback when there is none. */
void set_outputs(const char *text, char **plugin_output, char **long_plugin_output, char **perf_data,
		 const char *fallback);
void debug_outputs(const char *plugin_output, const char *long_plugin_output, const char *perf_data);

/* Outputs compare equal when both are missing or both hold the same text. */
bool same_output(const char *a, const char *b);

/* Execution time of a result in seconds, never below 0. */
double execution_time(const check_result *cr);

/* A new event number; a new problem number when the object leaves its OK/UP state, and the
 * problem closed when it returns to it. */
void number_state_change(unsigned long *current_event_id, unsigned long *last_event_id,
			 unsigned long *current_problem_id, unsigned long *last_problem_id, int old_state,
			 int new_state);

/* The next regular check after last_check: last_check + window while that lies ahead of
 * now - window, else now + window. interval is in interval units; 0 counts as one unit. */
time_t next_check_time(time_t last_check, double interval);

}  // namespace results

#endif /* SENTREL_CHECKS_RESULTS_H */
