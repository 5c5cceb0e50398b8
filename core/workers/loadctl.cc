/*
 * loadctl.cc - load control: a limit on the jobs running at once that follows the system's
 * one-minute load, adjusted at most once per check interval, and its option text.
 */
#include <sentrel/workers.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include <sentrel/clock.h>
#include <sentrel/logging.h>

extern "C" {
// Option text and spawn decisions meet in this one shared struct: set_loadctl_options parses
// key=value pairs into it and then puts the limits in order, while wproc_can_spawn works on
// whichever struct its caller passes and moves jobs_limit by the configured steps. Nothing here
// counts jobs, so jobs_running has to be kept up to date by the callers. Unless the enabled bit is
// set, spawning is allowed without looking at the load or the limits.
struct load_control loadctl;
}

namespace {

// Only a value starting with '1' enables; anything else, even an empty value, disables. Repeating
// the current state logs nothing.
void set_enabled(const char *value) {
	bool on = *value == '1';
	bool was = loadctl.options & LOADCTL_ENABLED;
	if (on) {
		if (!was)
			sl_log(0, "Warning: Enabling experimental load control\n");
		loadctl.options |= LOADCTL_ENABLED;
	} else {
		if (was)
			sl_log(0, "Warning: Disabling experimental load control\n");
		loadctl.options &= ~LOADCTL_ENABLED;
	}
}

// Text without leading digits gives 0, so "jobs_max=" sets 0 and is not refused.
unsigned int decimal(const char *value) { return (unsigned int)strtoul(value, nullptr, 10); }

/* false for an unknown key */
bool apply_option(const char *key, const char *value) {
	if (!strcmp(key, "enabled"))
		set_enabled(value);
	else if (!strcmp(key, "jobs_max"))
		loadctl.jobs_max = decimal(value);
	else if (!strcmp(key, "jobs_min"))
		loadctl.jobs_min = decimal(value);
	else if (!strcmp(key, "jobs_limit"))
		loadctl.jobs_limit = decimal(value);
	else if (!strcmp(key, "check_interval"))
		loadctl.check_interval = (time_t)strtoul(value, nullptr, 10);
	else if (!strcmp(key, "backoff_limit"))
		loadctl.backoff_limit = strtof(value, nullptr);
	else if (!strcmp(key, "rampup_limit"))
		loadctl.rampup_limit = strtof(value, nullptr);
	else if (!strcmp(key, "backoff_change"))
		loadctl.backoff_change = decimal(value);
	else if (!strcmp(key, "rampup_change"))
		loadctl.rampup_change = decimal(value);
	else
		return false;
	return true;
}

}  // namespace

extern "C" {

int set_loadctl_options(char *opts, unsigned int len) {
	if (!opts)
		return 400;
	// Lets the zero-limit refusal below undo every field, including the enabled bit.
	const struct load_control before = loadctl;
	std::string text(opts, strnlen(opts, len));
	size_t pos = 0;
	// A trailing ';' leaves pos equal to the size: one last empty pair is read and skipped, then
	// pos passes the end.
	while (pos <= text.size()) {
		size_t end = text.find(';', pos);
		if (end == std::string::npos)
			end = text.size();
		std::string pair = text.substr(pos, end - pos);
		pos = end + 1;
		if (pair.empty())
			continue;
		size_t eq = pair.find('=');
		std::string key = pair.substr(0, eq);
		std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
		if (!apply_option(key.c_str(), value.c_str())) {
			sl_log(NSLOG_CONFIG_ERROR, "Error: Bad loadctl option; %s = %s\n", key.c_str(), value.c_str());
			return 400;
		}
	}
	// The maximum is raised first so that both limit clamps work on an ordered range: min 10, max
	// 5, limit 50 becomes max 10, limit 10.
	if (loadctl.jobs_max < loadctl.jobs_min)
		loadctl.jobs_max = loadctl.jobs_min;
	if (loadctl.jobs_limit > loadctl.jobs_max)
		loadctl.jobs_limit = loadctl.jobs_max;
	if (loadctl.jobs_limit < loadctl.jobs_min)
		loadctl.jobs_limit = loadctl.jobs_min;
	/* Enabled with a limit of 0 no check would ever start again. */
	if ((loadctl.options & LOADCTL_ENABLED) && loadctl.jobs_limit == 0) {
		loadctl = before;
		sl_log(NSLOG_CONFIG_ERROR, "Error: Refusing load control with a job limit of 0 (no check would run); "
					   "set jobs_limit, jobs_min or jobs_max\n");
		return 400;
	}
	return 0;
}

int wproc_can_spawn(struct load_control *lc) {
	if (!(lc->options & LOADCTL_ENABLED))
		return 1;
	time_t now = sl_time();
	if (now - lc->last_check < lc->check_interval)
		return lc->jobs_running < lc->jobs_limit;
	// Stamped before the load is read, so a failed reading also waits a full interval before the
	// next try.
	lc->last_check = now;
	if (getloadavg(lc->load, 3) < 0)
		return lc->jobs_running < lc->jobs_limit;
	// Signed, so a large step down can go below zero: 3 minus 5 is -2, logged as 0 and then raised
	// to jobs_min.
	long limit = lc->jobs_limit;
	// A load between the two thresholds leaves the limit as it is.
	if (lc->load[0] > lc->backoff_limit)
		limit -= lc->backoff_change;
	else if (lc->load[0] < lc->rampup_limit)
		limit += lc->rampup_change;
	if (limit > (long)lc->jobs_max)
		limit = lc->jobs_max;
	if (limit < (long)lc->jobs_min) {
		sl_log(NSLOG_RUNTIME_WARNING, "Warning: Tried to set jobs_limit to %u, below jobs_min (%u)\n",
		       (unsigned int)(limit < 0 ? 0 : limit), lc->jobs_min);
		limit = lc->jobs_min;
	}
	// Compared after clamping, so a step that jobs_max or jobs_min cancels out is not counted as a
	// change.
	if ((unsigned int)limit != lc->jobs_limit) {
		if ((unsigned int)limit < lc->jobs_limit)
			sl_log(NSLOG_RUNTIME_WARNING, "Warning: loadctl.jobs_limit changed from %u to %u\n",
			       lc->jobs_limit, (unsigned int)limit);
		else
			sl_log(NSLOG_INFO_MESSAGE, "wproc: loadctl.jobs_limit changed from %u to %u\n", lc->jobs_limit,
			       (unsigned int)limit);
		lc->jobs_limit = (unsigned int)limit;
		lc->last_change = now;
		lc->changes++;
	}
	return lc->jobs_running < lc->jobs_limit;
}

}  // extern "C"
