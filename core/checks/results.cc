/*
 * results.cc - helpers of the service and host result machines (results.h).
 */
#include <string.h>

#include <sentrel/clock.h>
#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/sl_alloc.h>

#include "results.h"

extern "C" {
unsigned long next_event_id = 1;
unsigned long next_problem_id = 1;
}

namespace results {

void set_outputs(const char *text, char **plugin_output, char **long_plugin_output, char **perf_data,
		 const char *fallback) {
	/* The long output keeps its line feeds: the status and retention writers must escape it,
	 * or a multi-line output would break their one-line-per-key files. */
	parse_check_output(const_cast<char *>(text), plugin_output, long_plugin_output, perf_data, FALSE, FALSE);
	if (!*plugin_output)
		*plugin_output = sl_strdup(fallback);
	for (char *p = *plugin_output; (p = strchr(p, ';')); p++)
		*p = ':';
}

void debug_outputs(const char *plugin_output, const char *long_plugin_output, const char *perf_data) {
	log_debug_info(DEBUGL_CHECKS, 2, "Parsing check output...\n");
	log_debug_info(DEBUGL_CHECKS, 2, "Short Output: %s\n", plugin_output ? plugin_output : "NULL");
	log_debug_info(DEBUGL_CHECKS, 2, "Long Output:  %s\n", long_plugin_output ? long_plugin_output : "NULL");
	log_debug_info(DEBUGL_CHECKS, 2, "Perf Data:    %s\n", perf_data ? perf_data : "NULL");
}

bool same_output(const char *a, const char *b) {
	if (!a || !b)
		return a == b;
	return strcmp(a, b) == 0;
}

double execution_time(const check_result *cr) {
	double t = (double)(cr->finish_time.tv_sec - cr->start_time.tv_sec) +
		   (double)(cr->finish_time.tv_usec - cr->start_time.tv_usec) / 1000000.0;
	return t < 0.0 ? 0.0 : t;
}

void number_state_change(unsigned long *current_event_id, unsigned long *last_event_id,
			 unsigned long *current_problem_id, unsigned long *last_problem_id, int old_state,
			 int new_state) {
	*last_event_id = *current_event_id;
	*current_event_id = next_event_id++;
	if (old_state == STATE_OK)
		*current_problem_id = next_problem_id++;
	if (new_state == STATE_OK) {
		*last_problem_id = *current_problem_id;
		*current_problem_id = 0;
	}
}

time_t next_check_time(time_t last_check, double interval) {
	time_t window = (time_t)(interval * interval_length);
	if (window == 0)
		window = interval_length;
	/* A fresh reading: processing the result may have taken time. Kept as a full time_t;
	 * a 32-bit count would wrap in 2038 and schedule every check in the past. */
	time_t now = sl_time();
	return last_check >= now - window ? last_check + window : now + window;
}

}  // namespace results
