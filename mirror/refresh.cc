// The refresh loop and the copy of the remote site's runtime state.
#include "refresh.h"

#include <dlfcn.h>
#include <errno.h>
#include <glob.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <sentrel/broker.h>
#include <sentrel/clock.h>
#include <sentrel/comments.h>
#include <sentrel/commands.h>
#include <sentrel/configuration.h>
#include <sentrel/downtime.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/nebstructs.h>
#include <sentrel/objects.h>
#include <sentrel/process.h>
#include <sentrel/shared.h>

#include "config_writer.h"
#include "core_lifecycle.h"
#include "livestatus_client.h"
#include "query_rows.h"
#include "umbravex.h"

// Keeps the local core's objects in step with the remote site by querying it in rounds and writing
// the answers into the core's own structures. run_refresh_loop starts the core, loads all
// downtimes and comments, then repeats update_all_runtime_data, which copies program status first
// and hosts and services last. Flags shared between the functions steer each round:
// full_refresh_required chooses whole tables over recent changes, and sigrestart ends the loop
// when the remote start time has changed. A failed query returns -2 so the round can be retried,
// while a row that does not fit the local objects ends the process.
time_t last_refresh = 0;
// When the request counter was last seen to have grown; the loop keeps its short interval for
// kBusySeconds after it.
time_t last_request = 0;
// The request counter as of the last status copy, the base for get_delta_request_count. Zero means
// there is no base yet.
int64_t last_request_count = 0;
// The remote start time last accepted. 0 means none so far, so the first copy never counts as a
// restart; the loop stores -1 after a failure so that the next start time is sure to differ.
time_t last_program_restart = 0;
// Nonzero makes the host and service queries ask for every row. It is cleared only at the end of a
// round in which every step succeeded.
int full_refresh_required = 1;
// Owned here: filled by the first status copy of a core run and freed when the loop ends.
char *program_version = nullptr;

namespace {

// The count is compared before it is raised, so the loop gives up at the 102nd failed round in a
// row, not the 101st.
constexpr int kMaxFailures = 101;
constexpr time_t kBusySeconds = 600;
constexpr double kIdleSeconds = 120;
// Above this many running checks the query would need too many name filters, so the whole table is
// fetched instead.
constexpr int kMaxExecuting = 100;

using Rows = QueryRows;

// A null value counts as 0, as does text without a leading number; text after the digits is
// ignored. dbl and uid treat null the same way.
long long num(const char *v) { return v ? strtoll(v, nullptr, 10) : 0; }
double dbl(const char *v) { return v ? strtod(v, nullptr) : 0.0; }
unsigned long uid(const char *v) { return v ? strtoul(v, nullptr, 10) : 0; }

// Looks the variable up among the loaded libraries at run time. The result is null when none of
// them exports the name, so callers test it before use.
template <class T> T *sym(const char *name) { return static_cast<T *>(dlsym(RTLD_DEFAULT, name)); }

// How a state column lands in an object field.
enum class Kind { kInt, kTime, kULong, kDouble, kText };
// The kind must match the real type of the member at offset, because store writes through a cast
// pointer and the compiler cannot check it.
struct Field {
	const char *column;
	Kind kind;
	size_t offset;
};

// offsetof catches a wrong member name at compile time, but not a wrong kind.
#define F(obj, col, field, kind) {col, Kind::kind, offsetof(obj, field)}
// The columns both kinds share, in the order of the queries.
#define COMMON(obj, obsess_column)                                                                         \
	F(obj, "accept_passive_checks", accept_passive_checks, kInt),                                        \
	F(obj, "active_checks_enabled", checks_enabled, kInt), F(obj, "check_options", check_options, kInt), \
	F(obj, "check_type", check_type, kInt), F(obj, "current_attempt", current_attempt, kInt),            \
	F(obj, "current_notification_number", current_notification_number, kInt),                           \
	F(obj, "event_handler_enabled", event_handler_enabled, kInt),                                        \
	F(obj, "execution_time", execution_time, kDouble),                                                   \
	F(obj, "flap_detection_enabled", flap_detection_enabled, kInt),                                      \
	F(obj, "has_been_checked", has_been_checked, kInt), F(obj, "is_executing", is_executing, kInt),      \
	F(obj, "is_flapping", is_flapping, kInt), F(obj, "last_check", last_check, kTime),                   \
	F(obj, "last_notification", last_notification, kTime),                                               \
	F(obj, "last_state_change", last_state_change, kTime), F(obj, "latency", latency, kDouble),          \
	F(obj, "long_plugin_output", long_plugin_output, kText), F(obj, "next_check", next_check, kTime),    \
	F(obj, "notifications_enabled", notifications_enabled, kInt), F(obj, obsess_column, obsess, kInt),   \
	F(obj, "percent_state_change", percent_state_change, kDouble), F(obj, "perf_data", perf_data, kText), \
	F(obj, "plugin_output", plugin_output, kText),                                                       \
	F(obj, "process_performance_data", process_performance_data, kInt),                                  \
	F(obj, "scheduled_downtime_depth", scheduled_downtime_depth, kInt),                                  \
	F(obj, "state", current_state, kInt), F(obj, "state_type", state_type, kInt),                        \
	F(obj, "modified_attributes", modified_attributes, kULong)

// The order here is both the column order of the query and the order in which store reads the
// values, so a field can be added in this one place.
const Field kHostFields[] = {
	COMMON(host, "obsess_over_host"),
	F(host, "last_time_down", last_time_down, kTime),
	F(host, "last_time_unreachable", last_time_unreachable, kTime),
	F(host, "last_time_up", last_time_up, kTime),
	F(host, "acknowledged", problem_has_been_acknowledged, kInt),
	F(host, "acknowledgement_type", acknowledgement_type, kInt),
	F(host, "last_hard_state", last_hard_state, kInt),
	F(host, "last_hard_state_change", last_hard_state_change, kTime),
	F(host, "last_state", last_state, kInt),
};
// The same scheme for services, with one time per service state in place of the host's down,
// unreachable and up.
const Field kServiceFields[] = {
	COMMON(service, "obsess_over_service"),
	F(service, "last_time_ok", last_time_ok, kTime),
	F(service, "last_time_warning", last_time_warning, kTime),
	F(service, "last_time_unknown", last_time_unknown, kTime),
	F(service, "last_time_critical", last_time_critical, kTime),
	F(service, "acknowledged", problem_has_been_acknowledged, kInt),
	F(service, "acknowledgement_type", acknowledgement_type, kInt),
	F(service, "last_state", last_state, kInt),
	F(service, "last_hard_state", last_hard_state, kInt),
	F(service, "last_hard_state_change", last_hard_state_change, kTime),
};
#undef COMMON
#undef F

// The key columns come first and the state columns after them. Callers therefore skip as many
// values as they passed keys: r + 1 for hosts, r + 2 for services.
template <size_t N> std::vector<const char *> columns_of(const Field (&fields)[N], std::vector<const char *> keys) {
	for (const Field &f : fields)
		keys.push_back(f.column);
	return keys;
}

// The object must be of the type the table's offsets were taken from, and values must hold at
// least N entries, starting at the first field's column.
template <size_t N> void store(void *object, const Field (&fields)[N], char **values) {
	char *base = static_cast<char *>(object);
	for (size_t i = 0; i < N; i++) {
		const char *v = values[i];
		void *at = base + fields[i].offset;
		switch (fields[i].kind) {
		case Kind::kInt: *static_cast<int *>(at) = (int)num(v); break;
		case Kind::kTime: *static_cast<time_t *>(at) = (time_t)num(v); break;
		case Kind::kULong: *static_cast<unsigned long *>(at) = uid(v); break;
		case Kind::kDouble: *static_cast<double *>(at) = dbl(v); break;
		case Kind::kText: {
			// Most outputs are what they were: the text the clients may be reading stays.
			char **text = static_cast<char **>(at);
			const char *now = v ? v : "";
			if (*text && strcmp(*text, now) == 0)
				break;
			// The object owns its text, so the old string is released before the copy takes its
			// place. The value itself belongs to the query result and goes away with it, hence
			// strdup.
			free(*text);
			*text = strdup(now);
			break;
		}
		}
	}
}

// Rows ordered so that a downtime comes after the downtime that triggers it, when that one
// is among the rows: the core refuses or loses a triggered downtime whose trigger is unknown.
std::vector<char **> trigger_order(std::vector<char **> rows, size_t id_col, size_t trigger_col) {
	std::vector<char **> ordered;
	// placed holds the ids already in the result, present all ids of the input. The second set
	// tells a trigger that is still to come from one that never will.
	std::set<unsigned long> placed;
	std::set<unsigned long> present;
	for (char **r : rows)
		present.insert(uid(r[id_col]));
	// One pass per level of triggering; what waits for its trigger keeps its order.
	while (!rows.empty()) {
		std::vector<char **> waiting;
		for (char **r : rows) {
			unsigned long trigger = uid(r[trigger_col]);
			// A row can go now if it has no trigger, if its trigger is already placed, or if the
			// trigger is not among the rows and waiting would be useless. With 7 triggered by 9
			// listed before 9, the first pass places 9, the second places 7.
			if (trigger == 0 || placed.count(trigger) || !present.count(trigger)) {
				// Recorded during the pass, so a chain that already comes in the right order is
				// done in a single pass.
				placed.insert(uid(r[id_col]));
				ordered.push_back(r);
			} else {
				waiting.push_back(r);
			}
		}
		// Nothing was placed in this pass, so another one could not make progress and the loop
		// would never end.
		if (waiting.size() == rows.size()) {  // a cycle: keep the rest as they came
			ordered.insert(ordered.end(), waiting.begin(), waiting.end());
			break;
		}
		rows.swap(waiting);
	}
	return ordered;
}

// Read by position below: 0 is the id, 2 the service, 8 the trigger, 10 the duration and 11 fixed.
// The type column is not read; an empty service description marks a host downtime.
const char *const kDowntimeColumns[] = {"id",         "host_name",  "service_description", "author",
					"comment",    "entry_time", "start_time",          "end_time",
					"triggered_by", "type",     "duration",            "fixed"};
// Also read by position: 6 is the entry type, 7 the expiry time, 8 expires, 9 persistent and 10
// the source.
const char *const kCommentColumns[] = {"id",         "host_name",  "service_description", "author",
				       "comment",    "entry_time", "entry_type",          "expire_time",
				       "expires",    "persistent", "source"};

// Fetches the state of one object. A null or empty description means the host itself.
void object_state_again(const char *host_name, const char *description) {
	if (description && *description)
		update_service_status_data(host_name, description);
	else
		update_host_status_data(host_name);
}

}  // namespace

// Counts requests since the last status copy without moving the base, so repeated calls return the
// running total: base 500 and counter 503 give 3 each time. It returns 0 without a counter or a
// base, and a negative number if the counter fell. As a side effect, growth sets last_request to
// now.
int64_t get_delta_request_count(void) {
	uint64_t *counters = sym<uint64_t>("g_counters");
	if (!counters)
		return 0;
	int64_t now = (int64_t)counters[1];
	if (now == 0 || last_request_count == 0 || now == last_request_count)
		return 0;
	int64_t delta = now - last_request_count;
	if (delta > 0)
		last_request = sl_time();
	return delta;
}

// Returns 0 for a detected restart as well as for a finished copy, so the caller has to look at
// sigrestart before going on.
int update_program_status_data(void) {
	uint64_t *counters = sym<uint64_t>("g_counters");
	uint64_t *last_counters = sym<uint64_t>("g_last_counter");
	double *rates = sym<double>("g_counter_rate");
	int *cached_logs = sym<int>("num_cached_log_messages");
	int *command_check = sym<int>("last_command_check");

	// The positions of these columns, 0 to 33, are the indexes into r below. Inserting one in the
	// middle shifts all that follow.
	Rows rows("GET status",
		  {"accept_passive_host_checks", "accept_passive_service_checks", "check_external_commands",
		   "check_host_freshness", "check_service_freshness", "enable_event_handlers", "enable_flap_detection",
		   "enable_notifications", "execute_host_checks", "execute_service_checks", "last_log_rotation",
		   "zurize_pid", "obsess_over_hosts", "obsess_over_services", "process_performance_data",
		   "program_start", "program_version", "interval_length", "connections", "connections_rate", "forks",
		   "forks_rate", "host_checks", "host_checks_rate", "neb_callbacks", "neb_callbacks_rate", "requests",
		   "requests_rate", "service_checks", "service_checks_rate", "log_messages", "log_messages_rate",
		   "cached_log_messages", "last_command_check"});
	std::vector<char **> all = rows.all();
	// The status table must answer with exactly one row; an empty answer counts as a failure too.
	if (rows.count() != 1 || all.size() != 1) {
		sl_log(NSLOG_INFO_MESSAGE, "updating program status failed\n");
		return -2;
	}
	char **r = all[0];
	// The start time just fetched decides: a restart is seen at the first copy after it.
	time_t remote_start = (time_t)num(r[15]);
	// Leaves before anything is copied, so last_program_restart and the local status keep their
	// old values until the core is started again.
	if (last_program_restart != 0 && remote_start != last_program_restart) {
		full_refresh_required = 1;
		sigrestart = 1;
		sl_log(NSLOG_INFO_MESSAGE, "remote site has restarted, need new config...\n");
		timing_point("updated program status\n");
		return 0;
	}
	last_program_restart = remote_start;
	// Called for its side effect on last_request. It must run before the counters are overwritten
	// below, or requests counted since the last copy would go unnoticed.
	get_delta_request_count();

	// In the order of the first ten columns, so entry i takes value i.
	int *const switches[] = {&accept_passive_host_checks, &accept_passive_service_checks, &check_external_commands,
				 &check_host_freshness,       &check_service_freshness,       &enable_event_handlers,
				 &enable_flap_detection,      &enable_notifications,          &execute_host_checks,
				 &execute_service_checks};
	for (size_t i = 0; i < sizeof switches / sizeof *switches; i++)
		*switches[i] = (int)num(r[i]);
	last_log_rotation = (time_t)num(r[10]);
	zurize_pid = (int)num(r[11]);
	obsess_over_hosts = (int)num(r[12]);
	obsess_over_services = (int)num(r[13]);
	process_performance_data = (int)num(r[14]);
	program_start = remote_start;
	// Set once per core run and then kept; the cleanup of run_refresh_loop resets it to null so
	// that the next run reads it anew.
	if (!program_version)
		program_version = strdup(r[16] ? r[16] : "");
	interval_length = (int)num(r[17]);
	// Counter slots: neb callbacks, requests, connections, service checks, host checks, forks,
	// log messages; the columns come as connections, forks, host checks, neb callbacks,
	// requests, service checks, log messages, each with its rate.
	const int slots[] = {2, 5, 4, 0, 1, 3, 6};
	// Counts start at column 18 and each is followed by its rate. For i = 4 the count is column
	// 26, requests, the rate is column 27, and both go to slot 1.
	for (int i = 0; i < 7; i++) {
		uint64_t count = (uint64_t)strtoull(r[18 + 2 * i] ? r[18 + 2 * i] : "0", nullptr, 10);
		if (counters)
			counters[slots[i]] = count;
		if (last_counters)
			last_counters[slots[i]] = count;
		if (rates)
			rates[slots[i]] = dbl(r[19 + 2 * i]);
		// Slot 1 is the request counter; its remote value becomes the new base, so only requests
		// made after this copy count as new.
		if (slots[i] == 1)
			last_request_count = (int64_t)count;
	}
	if (cached_logs)
		*cached_logs = (int)num(r[32]);
	if (command_check)
		*command_check = (int)num(r[33]);
	broker_adaptive_program_data(NEBTYPE_ADAPTIVEPROGRAM_UPDATE, NEBFLAG_NONE, NEBATTR_NONE, 0, 0, 0, 0, 0, nullptr);
	timing_point("updated program status\n");
	return 0;
}

// Asks for one host when a name is given, for all hosts on a full refresh, and otherwise for those
// running or checked since last_refresh plus those still marked as running here.
int update_host_status_data(const char *host_name) {
	std::string query = "GET hosts";
	if (host_name) {
		query += "\nFilter: host_name = " + std::string(host_name) + "\n";
	} else if (!full_refresh_required) {
		std::string names;
		int executing = 0;
		// The array, not the list: its loads do not wait on each other.
		for (unsigned int i = 0; i < num_objects.hosts; i++)
			if (host *h = host_ary[i]; h->is_executing) {
				executing++;
				names += "Filter: name = " + std::string(h->name) + "\n";
			}
		// With hosts a and b running locally, the filters read: (executing or checked since the
		// last refresh) or (a or b). The names matter because a check that has ended may match
		// neither of the first two conditions, and its local running flag would stay set. Above
		// the limit no filter is added.
		if (executing <= kMaxExecuting) {
			query += "\nFilter: is_executing = 1\nFilter: last_check >= " + std::to_string(last_refresh) +
				 "\nOr: 2\n" + names;
			// Without running hosts there is only one group of filters, so the second "Or: 2"
			// would have nothing to join and must be left out.
			if (executing > 0)
				query += "Or: " + std::to_string(executing) + "\nOr: 2\n";
		}
	}
	Rows rows(query, columns_of(kHostFields, {"name"}));
	if (rows.count() < 0) {
		sl_log(NSLOG_INFO_MESSAGE, "updating hosts status failed\n");
		return -2;
	}
	for (char **r : rows.all()) {
		host *h = find_host(r[0]);
		// The local objects come from the mirrored configuration, so an unknown host means the two
		// no longer fit; the process ends rather than carry on with part of the data.
		if (!h) {
			sl_log(NSLOG_INFO_MESSAGE, "host '%s' not found, something is seriously wrong\n", r[0]);
			exit(1);
		}
		// Skips the name, the single key column put before the fields.
		store(h, kHostFields, r + 1);
	}
	timing_point("updated %d hosts\n", rows.count());
	return 0;
}

int update_service_status_data(const char *host_name, const char *description) {
	std::string query = "GET services";
	// Both parts are needed to pick a single service; with either one missing, the query falls
	// back to the full or the recent form.
	if (host_name && description) {
		query += "\nFilter: host_name = " + std::string(host_name) + "\nFilter: description = " +
			 std::string(description) + "\nAnd: 2\n";
	} else if (!full_refresh_required) {
		std::string names;
		int executing = 0;
		for (unsigned int i = 0; i < num_objects.services; i++)
			if (service *s = service_ary[i]; s->is_executing) {
				executing++;
				// Each running service takes two filters, joined at once by "And: 2" into one.
				// That is why the later Or counts services and not filter lines.
				names += "Filter: host_name = " + std::string(s->host_name) + "\nFilter: description = " +
					 std::string(s->description) + "\nAnd: 2\n";
			}
		if (executing <= kMaxExecuting) {
			query += "\nFilter: is_executing = 1\nFilter: last_check >= " + std::to_string(last_refresh) +
				 "\nOr: 2\n" + names;
			if (executing > 0)
				query += "Or: " + std::to_string(executing) + "\nOr: 2\n";
		}
	}
	Rows rows(query, columns_of(kServiceFields, {"host_name", "description"}));
	if (rows.count() < 0) {
		sl_log(NSLOG_INFO_MESSAGE, "updating service status failed\n");
		return -2;
	}
	for (char **r : rows.all()) {
		service *s = find_service(r[0], r[1]);
		if (!s) {
			sl_log(NSLOG_INFO_MESSAGE, "service '%s' on hst '%s' not found, something is seriously wrong\n", r[1],
			       r[0]);
			exit(1);
		}
		// Skips the two key columns, host name and description.
		store(s, kServiceFields, r + 2);
	}
	timing_point("updated %d services\n", rows.count());
	return 0;
}

// An id of 0 loads every downtime, as at the start of the core; any other id loads that one.
// Nothing here checks for ids already known, so callers do that first.
int update_downtime_data_by_id(unsigned long id) {
	// Taken before the query, as the reference for which downtimes have already started.
	time_t began = sl_time();
	std::string query = "GET downtimes";
	if (id)
		query += "\nFilter: id = " + std::to_string(id) + "\n";
	Rows rows(query, std::vector<const char *>(std::begin(kDowntimeColumns), std::end(kDowntimeColumns)));
	if (rows.count() < 0) {
		sl_log(NSLOG_INFO_MESSAGE, "updating downtimes failed\n");
		return -2;
	}
	int added = 0;
	// Columns 0 and 8 are id and triggered_by in kDowntimeColumns.
	for (char **r : trigger_order(rows.all(), 0, 8)) {
		const char *svc = r[2];
		time_t start = (time_t)num(r[6]);
		int result;
		if (svc && *svc)
			result = add_service_downtime(r[1], svc, (time_t)num(r[5]), r[3], r[4], start, 0, (time_t)num(r[7]),
						      (int)num(r[11]), uid(r[8]), uid(r[10]), uid(r[0]), 1, 0);
		else
			result = add_host_downtime(r[1], (time_t)num(r[5]), r[3], r[4], start, 0, (time_t)num(r[7]),
						   (int)num(r[11]), uid(r[8]), uid(r[10]), uid(r[0]), 1, 0);
		// A refused downtime ends the process: the local core would no longer match the remote
		// site.
		if (result != OK) {
			if (svc && *svc)
				sl_log(NSLOG_INFO_MESSAGE,
				       "adding service downtime failed (id: %s, host: '%s', service: '%s'), something is seriously wrong\n",
				       r[0], r[1], svc);
			else
				sl_log(NSLOG_INFO_MESSAGE,
				       "adding host downtime failed (id: %s, host: '%s'), something is seriously wrong\n", r[0], r[1]);
			exit(1);
		}
		object_state_again(r[1], svc);
		// A downtime that began before this call raises the depth by hand. It has to follow
		// object_state_again, because that query writes the same field and would overwrite the
		// increase.
		if (start < began) {
			if (svc && *svc) {
				if (service *s = find_service(r[1], svc))
					s->scheduled_downtime_depth++;
			} else if (host *h = find_host(r[1])) {
				h->scheduled_downtime_depth++;
			}
		}
		added++;
	}
	if (!id)
		timing_point("added %d new downtimes\n", added);
	return 0;
}

// Compares ids only: first removes local downtimes the remote site no longer has, then loads the
// ones missing here. A downtime known on both sides is left as it is.
int update_downtime_data(void) {
	// The trigger is fetched along with the id only so that new downtimes can be put in order
	// below.
	Rows rows("GET downtimes", {"id", "triggered_by"});
	if (rows.count() < 0) {
		sl_log(NSLOG_INFO_MESSAGE, "removing old downtimes failed\n");
		return -2;
	}
	std::set<unsigned long> remote;
	for (char **r : rows.all())
		remote.insert(uid(r[0]));
	// Holds copies of the names, so the entries stay usable once the downtimes themselves are
	// removed.
	struct gone {
		int type;
		unsigned long id;
		std::string host, svc;
	};
	// Collected first and removed afterwards, so the list is not changed while it is being walked.
	std::vector<gone> old;
	for (scheduled_downtime *d = scheduled_downtime_list; d; d = d->next)
		if (!remote.count(d->downtime_id))
			old.push_back({d->type, d->downtime_id, d->host_name ? d->host_name : "",
				       d->service_description ? d->service_description : ""});
	for (const gone &g : old) {
		object_state_again(g.host.c_str(), g.svc.c_str());
		if (unschedule_downtime(g.type, g.id) != OK) {
			sl_log(NSLOG_INFO_MESSAGE, "removing downtime failed (id: %lu), something is seriously wrong\n", g.id);
			exit(1);
		}
	}
	timing_point("removed %d old downtimes\n", (int)old.size());
	int added = 0;
	// The trigger is column 1 in this short query, not column 8 as in the full one.
	for (char **r : trigger_order(rows.all(), 0, 1)) {
		unsigned long id = uid(r[0]);
		if (find_downtime(ANY_DOWNTIME, id))
			continue;
		// One query for each missing downtime. A failure stops here; what was added stays, and the
		// next comparison skips it.
		if (update_downtime_data_by_id(id) != 0)
			return -2;
		added++;
	}
	timing_point("added %d downtimes comments\n", added);
	return 0;
}

// Works like the downtime loader: 0 loads all comments, any other id one comment, and the caller
// makes sure it is not known yet.
int update_comment_data_by_id(unsigned long id) {
	std::string query = "GET comments";
	if (id)
		query += "\nFilter: id = " + std::to_string(id) + "\n";
	Rows rows(query, std::vector<const char *>(std::begin(kCommentColumns), std::end(kCommentColumns)));
	if (rows.count() < 0) {
		sl_log(NSLOG_INFO_MESSAGE, "adding comment failed\n");
		return -2;
	}
	int added = 0;
	for (char **r : rows.all()) {
		const char *svc = r[2];
		int result;
		// The arguments do not follow the column order: persistent (9) comes first, then expires
		// (8), the expiry time (7) and the source (10).
		if (svc && *svc)
			result = add_service_comment((int)num(r[6]), r[1], svc, (time_t)num(r[5]), r[3], r[4], uid(r[0]),
						     (int)num(r[9]), (int)num(r[8]), (time_t)num(r[7]), (int)num(r[10]));
		else
			result = add_host_comment((int)num(r[6]), r[1], (time_t)num(r[5]), r[3], r[4], uid(r[0]),
						  (int)num(r[9]), (int)num(r[8]), (time_t)num(r[7]), (int)num(r[10]));
		if (result != OK) {
			if (svc && *svc)
				sl_log(NSLOG_INFO_MESSAGE,
				       "adding service comment failed (id: %s, host: '%s', service: '%s'), something is seriously wrong\n",
				       r[0], r[1], svc);
			else
				sl_log(NSLOG_INFO_MESSAGE,
				       "adding host comment failed (id: %s, host: '%s'), something is seriously wrong\n", r[0], r[1]);
			exit(1);
		}
		added++;
	}
	if (!id)
		timing_point("added %d new comments\n", added);
	return 0;
}

// The same comparison by id as for downtimes, with removal before loading. Comments do not depend
// on each other, so no ordering is needed.
int update_comment_data(void) {
	Rows rows("GET comments", {"id"});
	if (rows.count() < 0) {
		sl_log(NSLOG_INFO_MESSAGE, "removing old comments failed\n");
		return -2;
	}
	std::set<unsigned long> remote;
	for (char **r : rows.all())
		remote.insert(uid(r[0]));
	// Type and id are noted before anything is deleted, since deleting changes the list being
	// walked; the type then selects the matching delete function.
	std::vector<std::pair<int, unsigned long>> old;
	for (comment *c = comment_list; c; c = c->next)
		if (!remote.count(c->comment_id))
			old.emplace_back(c->comment_type, c->comment_id);
	for (const auto &o : old) {
		int result = o.first == SERVICE_COMMENT ? delete_service_comment(o.second) : delete_host_comment(o.second);
		if (result != OK) {
			sl_log(NSLOG_INFO_MESSAGE, "removing comment failed (id: %lu), something is seriously wrong\n", o.second);
			exit(1);
		}
	}
	timing_point("removed %d old comments\n", (int)old.size());
	// The core finds a comment by walking its list: the local ids are gathered once.
	std::unordered_set<unsigned long> local;
	for (comment *c = comment_list; c; c = c->next)
		if (c->comment_type & (HOST_COMMENT | SERVICE_COMMENT))
			local.insert(c->comment_id);
	int added = 0;
	// The set yields each id once and in rising order, so new comments are added from the lowest
	// id up.
	for (unsigned long id : remote) {
		if (local.count(id))
			continue;
		if (update_comment_data_by_id(id) != 0)
			return -2;
		added++;
	}
	timing_point("added %d new comments\n", added);
	return 0;
}

// No pattern, or no file that matches it, is not an error: the function returns 0 and leaves the
// refresh mode alone.
int update_external_commands(void) {
	glob_t found;
	if (!cmds_pattern || glob(cmds_pattern, 0, nullptr, &found) != 0)
		return 0;
	for (size_t i = 0; i < found.gl_pathc; i++) {
		const char *file = found.gl_pathv[i];
		process_external_commands_from_file(file, 1);
		timing_point("processed external commands from %s\n", file);
		struct stat st;
		// The file is checked first, so one that is already gone after processing does not log an
		// error.
		if (stat(file, &st) == 0 && unlink(file) != 0)
			sl_log(NSLOG_INFO_MESSAGE, "cannot remove %s: %s\n", file, strerror(errno));
	}
	globfree(&found);
	// Commands can change objects without a new check, which the filter on last_check would miss.
	// This step runs before the host and service queries, so the full fetch happens in the same
	// round.
	full_refresh_required = 1;
	return 0;
}

int update_all_runtime_data(void) {
	if (update_program_status_data() != 0)
		return -2;
	// The remote configuration may have changed, and copying its state onto the old objects could
	// hit an unknown host and end the process. The round stops here and reports success.
	if (sigrestart)
		return 0;
	// External commands come first because they can turn the rest of the round into a full
	// refresh. The first failing step ends the round.
	int (*const steps[])(void) = {update_external_commands, update_downtime_data, update_comment_data};
	for (auto step : steps)
		if (step() != 0)
			return -2;
	if (update_host_status_data(nullptr) != 0 || update_service_status_data(nullptr, nullptr) != 0)
		return -2;
	// Reached only when every step worked; after a failure the flag stays as it was, so a full
	// refresh that was due is tried again.
	full_refresh_required = 0;
	return 0;
}

// Runs one life of the core, from initialize_core to deinitialize_core. Returns 0 when a restart
// or shutdown ended it, and -2 when the first load failed or too many rounds in a row did.
int run_refresh_loop(void) {
	int result = 0;
	int failures = 0;
	initialize_core();
	// Every start of the core begins with everything: its objects are new.
	full_refresh_required = 1;
	// The loads with id 0 fill the empty lists in one query each; the full round after them then
	// finds these entries present and does not fetch them one by one.
	if (update_downtime_data_by_id(0) != 0 || update_comment_data_by_id(0) != 0 || update_all_runtime_data() != 0) {
		result = -2;
		// C++ does not allow this jump to pass an initialised variable of the same scope, so new
		// variables between here and the label belong inside a block.
		goto leave;
	}
	broker_program_state(NEBTYPE_PROCESS_EVENTLOOPSTART, NEBFLAG_NONE, NEBATTR_NONE, nullptr);
	daemon_mode = 0;
	if (verbose)
		sl_log(NSLOG_INFO_MESSAGE, "%s initialized with pid %d...\n", self_name, (int)getpid());
	sl_log(NSLOG_PROCESS_INFO, "started caching %s to %s\n", input_source, output_socket_path);

	// refresh_interval is in microseconds: 500000 gives half a second.
	mirror_sleep(refresh_interval / 1e6);
	while (!sigshutdown && !sigrestart) {
		time_t started = sl_time();
		if (update_all_runtime_data() != 0) {
			// The copy may be half done: the next successful status copy restarts the core.
			program_start = 0;
			// It must not be 0, which update_program_status_data reads as no start seen yet and
			// which would suppress the restart.
			last_program_restart = (time_t)-1;
			if (failures >= kMaxFailures) {
				result = -2;
				break;
			}
			failures++;
			result = -2;
		} else {
			// The time at which the round began, not ended: a check made while the queries ran is
			// then still covered by the next filter on last_check.
			last_refresh = started;
			failures = 0;
			result = 0;
		}
		// Catches a restart found by this round as well as a signal that came during it. On a
		// shutdown the configuration is not written and the flag is simply cleared.
		if (sigrestart || sigshutdown) {
			// A configuration that could not be written whole is written again by the outer
			// loop, which waits while the remote site gives none: never start on a part of one.
			if (!sigrestart || write_config_files() == 0)
				should_write_config = 0;
			close_livestatus_connection();
			result = 0;
			break;
		}
		double elapsed = (double)(sl_time() - started);
		double wait;
		time_t now = sl_time();
		// The short interval applies while rounds fail, for the first 600 seconds after the mirror
		// started, and for 600 seconds after the last request. The time the round took is
		// subtracted.
		if (failures != 0 || now - mirror_started <= kBusySeconds || now - last_request <= kBusySeconds) {
			wait = refresh_interval / 1e6 - elapsed;
		} else {
			// Without recent use a round is spaced 120 seconds from its start: one that took 3
			// seconds leaves 117.
			wait = kIdleSeconds - elapsed;
			if (wait > 0 && get_delta_request_count() == 0) {
				while (!sigshutdown && !sigrestart) {
					elapsed = (double)(sl_time() - started);
					mirror_sleep(refresh_interval / 1e6);
					wait = kIdleSeconds - elapsed;
					int64_t requests = get_delta_request_count();
					if (verbose && requests > 0)
						timing_point("had %d requests since last refresh\n", (int)requests);
					if (wait <= 0 || requests != 0)
						break;
				}
			}
		}
		// A round longer than its interval leaves zero or less, and the next one begins without a
		// pause.
		if (!sigshutdown && !sigrestart && wait > 0)
			mirror_sleep(wait);
		timing_point("refresh loop waiting...\n");
		// A signal may also arrive during the sleep; the result is set to 0 so that an earlier
		// failed round is not reported for an ordered end.
		if (sigshutdown || sigrestart) {
			result = 0;
			break;
		}
	}
leave:
	// Every way out passes here, including a failed first load. The pointers are set to null
	// because both outlive this call: a later free must find nothing, and the next run must fill
	// program_version again.
	free(dummy_command);
	dummy_command = nullptr;
	deinitialize_core();
	free(program_version);
	program_version = nullptr;
	timing_point("Done cleaning up.\n");
	return result;
}
