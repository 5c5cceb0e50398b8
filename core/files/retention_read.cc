/*
 * retention_read.cc - the retention file's reader (xrddefault_read_state_information):
 * puts the retained state back onto the objects of the model just loaded, as far as each
 * object's retain settings, the retained-attribute masks and the configuration allow.
 * Values naming commands, periods or objects that no longer exist are skipped.
 */
#include <sentrel/sretention.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include <string>

#include <sentrel/checks.h>
#include <sentrel/clock.h>
#include <sentrel/commands.h>
#include <sentrel/comments.h>
#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/downtime.h>
#include <sentrel/flapping.h>
#include <sentrel/logging.h>
#include <sentrel/notifications.h>
#include <sentrel/objects.h>
#include <sentrel/shared.h>
#include <sentrel/sl_alloc.h>
#include <sentrel/statusdata.h>

#include "state_file.h"

namespace {

// Parses the retention file line by line and applies the values to the loaded objects as they
// arrive. run() recognises opening lines, closing braces and key=value pairs; value() passes each
// pair to the handler of the open block, and end_block() does the work that needs the whole block.
// Host, service and contact values go straight into the object, while those of comments and
// downtimes are collected and added at the end. Order in the file matters: the info block precedes
// the objects, names and attribute masks precede the values they govern, and comments come after
// the objects they belong to.
enum class block {
	none,
	info,
	program,
	host,
	service,
	contact,
	hostcomment,
	servicecomment,
	hostdowntime,
	servicedowntime
};

// Compared with the whole line, so "host {" does not catch "hostcomment {" and the order of the
// rows is free.
const struct {
	const char *line;
	block kind;
} openers[] = {
	{"service {", block::service},
	{"host {", block::host},
	{"contact {", block::contact},
	{"hostcomment {", block::hostcomment},
	{"servicecomment {", block::servicecomment},
	{"hostdowntime {", block::hostdowntime},
	{"servicedowntime {", block::servicedowntime},
	{"info {", block::info},
	{"program {", block::program},
};

// Text that is not a number gives 0 here and in the two helpers below, with no error reported.
unsigned long to_ul(const char *v) { return strtoul(v, nullptr, 10); }
int to_i(const char *v) { return atoi(v); }
// Anything above 0 counts as TRUE and is stored as exactly TRUE: "2" gives TRUE, "-1" gives FALSE.
int to_bool(const char *v) { return atoi(v) > 0 ? TRUE : FALSE; }

void replace_text(char *&field, const char *value) {
	// The old text is freed before the copy is made, so value must not point into field, and field
	// must be null or heap memory.
	free(field);
	field = sl_strdup(value);
}

/* A switch of the "config:" pairs: what the file said the configuration had, if it said. */
struct switch_state {
	// Kept apart from the value because 0 is a valid configured setting and cannot also mean "not
	// given".
	bool have_config = false;
	int config_value = 0;
};

/* The switches of one host, service or contact block, indexed by their bit's position. */
struct object_switches {
	// Positions 0 to 16, so the largest attribute bit that fits is 65536. A higher bit used as a
	// switch needs a larger array.
	switch_state bit[17];
	void clear() {
		for (switch_state &s : bit)
			s = switch_state();
	}
};

// Expects a single set bit: 8 is shifted to 4, 2 and 1, giving 3. Both 0 and 1 give 0.
int bit_index(unsigned long bit) {
	int i = 0;
	while (bit > 1) {
		bit >>= 1;
		i++;
	}
	return i;
}

/* Collected values of a comment or downtime block. */
struct entry_values {
	std::string host_name, service_description, author, text;
	bool have_service = false;
	// These defaults stand when a key is absent from the block; a comment without a source, for
	// example, counts as internal.
	int entry_type = 0, source = COMMENTSOURCE_INTERNAL, persistent = 0, expires = 0, fixed = 0;
	int is_in_effect = 0, start_notification_sent = 0;
	unsigned long comment_id = 0, downtime_id = 0, triggered_by = 0, duration = 0;
	time_t entry_time = 0, expire_time = 0, start_time = 0, flex_downtime_start = 0, end_time = 0;
};

/* A retained custom variable "F;value": flag 1 or more, then ';'. Values as short as "1;"
 * (an empty text) are kept; the variable must exist in the configuration. */
void retained_custom_variable(customvariablesmember *list, const char *key, const char *value) {
	// "1;abc" passes and stores "abc". "0;abc" is refused, as its flag says the variable was not
	// modified, and so is "10;abc", because the flag has to be a single digit.
	if (strlen(value) < 2 || value[1] != ';' || value[0] < '1' || value[0] > '9')
		return;
	for (customvariablesmember *cv = list; cv; cv = cv->next) {
		// The key carries a leading underscore that the configured name lacks: "_RACK" is compared
		// as "RACK". The loop does not stop at a match, so all members of that name are set.
		if (cv->variable_name && !strcmp(cv->variable_name, key + 1)) {
			replace_text(cv->variable_value, value + 2);
			cv->has_been_modified = TRUE;
		}
	}
}

// Used at the end of a block to tell whether the custom-variable attribute bit still has anything
// behind it.
bool any_custom_variable_modified(const customvariablesmember *cv) {
	for (; cv; cv = cv->next)
		if (cv->has_been_modified)
			return true;
	return false;
}

// Holds the state of one pass over the file. The time and the scheduling flag last for the whole
// pass; the other fields belong to the open block and are reset by open_block().
class reader {
public:
	int run(const char *path);

private:
	void open_block(block kind);
	void end_block();
	void value(const char *key, char *val);

	void program_value(const char *key, const char *val);
	void host_value(const char *key, char *val);
	void service_value(const char *key, char *val);
	void contact_value(const char *key, const char *val);
	void entry_value(const char *key, const char *val);
	void host_end();
	void service_end();
	void contact_end();
	void comment_end();
	void downtime_end();

	template <class T>
	void nonstatus_value(T *o, const char *kind, const char *key, char *val, const char *obsess_alias,
			     void (*premod)(T *, int));
	template <class T>
	bool apply_switch(T *obj, const char *kind, const char *key, const char *name, unsigned long bit, int *field,
			  const char *val, unsigned long mask, void (*premod)(T *, int));

	block current_ = block::none;
	time_t now_ = 0;
	// Stays false until the info block's "created" has been read, so without that line retained
	// check times are not used.
	bool scheduling_info_ok_ = false;

	host *host_ = nullptr;
	service *service_ = nullptr;
	contact *contact_ = nullptr;
	// Tells "looked up and not found" from "not named yet". Once it is set, the rest of the block
	// is ignored instead of being searched again.
	bool object_unknown_ = false;
	std::string pending_host_name_;
	// Held back until the block ends, because flap detection needs the state history and the other
	// values restored first.
	int was_flapping_ = 0;
	// Hosts and services use switches_, with one position per attribute bit. A contact has two
	// switches on the same attribute bit, so each has its own set, of which position 0 is used.
	object_switches switches_, host_switches_, service_switches_;
	entry_values entry_;
};

// Clears the per-block fields so that nothing of one object leaks into the next. An opening line
// inside an unfinished block also lands here, and the end processing of the unfinished block does
// not run.
void reader::open_block(block kind) {
	current_ = kind;
	host_ = nullptr;
	service_ = nullptr;
	contact_ = nullptr;
	object_unknown_ = false;
	pending_host_name_.clear();
	was_flapping_ = 0;
	switches_.clear();
	host_switches_.clear();
	service_switches_.clear();
	entry_ = entry_values();
}

template <class T>
bool reader::apply_switch(T *obj, const char *kind, const char *key, const char *name, unsigned long bit, int *field,
			  const char *val, unsigned long mask, void (*premod)(T *, int)) {
	(void)key;
	switch_state &st = switches_.bit[bit_index(bit)];
	// Applied in two cases: the attribute bit is set and no config line came, or the configured
	// value in the file equals the one loaded now. Take a file with config 1 and value 0. While
	// the configuration still says 1, the field becomes 0; once the configuration has been edited
	// to 0, the pair no longer matches and the configuration stands.
	bool apply = ((mask & bit) && !st.have_config) || (st.have_config && st.config_value == *field);
	if (!apply)
		return false;
	printf("Retaining boolean %s for %s (%s) (conf.v = %d; have.v = %d)\n", name, kind, val, st.config_value,
	       st.have_config ? 1 : 0);
	// The stash has to be taken before the field is overwritten. The next save compares against
	// it, and would otherwise find no difference and drop the setting.
	premod(obj, (int)bit);
	*field = to_bool(val);
	return true;
}

void reader::program_value(const char *key, const char *val) {
	// The two masks are taken even when the program state is not to be retained; end_block()
	// clears them again in that case.
	if (!strcmp(key, "modified_host_attributes")) {
		modified_host_process_attributes = to_ul(val) & ~retained_process_host_attribute_mask;
		return;
	}
	if (!strcmp(key, "modified_service_attributes")) {
		modified_service_process_attributes = to_ul(val) & ~retained_process_service_attribute_mask;
		return;
	}
	if (use_retained_program_state != TRUE)
		return;
	// host_mask selects which of the two process masks governs a switch. Settings that are not
	// about services alone, such as notifications, event handlers and flap detection, go by the
	// host mask.
	static const struct {
		const char *key;
		bool host_mask;
		unsigned long bit;
		int *field;
	} switches[] = {
		{"enable_notifications", true, MODATTR_NOTIFICATIONS_ENABLED, &enable_notifications},
		{"active_service_checks_enabled", false, MODATTR_ACTIVE_CHECKS_ENABLED, &execute_service_checks},
		{"passive_service_checks_enabled", false, MODATTR_PASSIVE_CHECKS_ENABLED,
		 &accept_passive_service_checks},
		{"active_host_checks_enabled", true, MODATTR_ACTIVE_CHECKS_ENABLED, &execute_host_checks},
		{"passive_host_checks_enabled", true, MODATTR_PASSIVE_CHECKS_ENABLED, &accept_passive_host_checks},
		{"enable_event_handlers", true, MODATTR_EVENT_HANDLER_ENABLED, &enable_event_handlers},
		{"obsess_over_services", false, MODATTR_OBSESSIVE_HANDLER_ENABLED, &obsess_over_services},
		{"obsess_over_hosts", true, MODATTR_OBSESSIVE_HANDLER_ENABLED, &obsess_over_hosts},
		{"check_service_freshness", false, MODATTR_FRESHNESS_CHECKS_ENABLED, &check_service_freshness},
		{"check_host_freshness", true, MODATTR_FRESHNESS_CHECKS_ENABLED, &check_host_freshness},
		{"enable_flap_detection", true, MODATTR_FLAP_DETECTION_ENABLED, &enable_flap_detection},
		{"process_performance_data", true, MODATTR_PERFORMANCE_DATA_ENABLED, &process_performance_data},
	};
	for (const auto &sw : switches) {
		if (!strcmp(key, sw.key)) {
			unsigned long mask =
				sw.host_mask ? modified_host_process_attributes : modified_service_process_attributes;
			// Without its bit the switch was not changed at run time, so the configured value
			// stays. The key counts as handled either way.
			if (mask & sw.bit)
				*sw.field = to_bool(val);
			return;
		}
	}
	if (!strcmp(key, "global_host_event_handler") || !strcmp(key, "global_service_event_handler")) {
		// "global_" is seven characters long, so key[7] is 'h' for the host handler and 's' for
		// the service handler.
		bool host_handler = key[7] == 'h';
		unsigned long mask =
			host_handler ? modified_host_process_attributes : modified_service_process_attributes;
		if (!(mask & MODATTR_EVENT_HANDLER_COMMAND))
			return;
		command *cmd = find_bang_command(const_cast<char *>(val));
		// A command that no longer exists leaves the configured handler in place, text and pointer
		// alike.
		if (!cmd)
			return;
		if (host_handler) {
			replace_text(global_host_event_handler, val);
			global_host_event_handler_ptr = cmd;
		} else {
			replace_text(global_service_event_handler, val);
			global_service_event_handler_ptr = cmd;
		}
		return;
	}
	static const struct {
		const char *key;
		unsigned long *field;
	} counters[] = {
		{"next_comment_id", &next_comment_id},
		{"next_downtime_id", &next_downtime_id},
		{"next_event_id", &next_event_id},
		{"next_problem_id", &next_problem_id},
		{"next_notification_id", &next_notification_id},
	};
	// The counters have no attribute bit: once the program state is retained, they are taken as
	// they stand.
	for (const auto &c : counters)
		if (!strcmp(key, c.key))
			*c.field = to_ul(val);
}

/* Keys every host and service block share, on either kind of object. */
template <class T> bool common_status_value(T *o, const char *key, char *val, bool scheduling_ok) {
	if (!strcmp(key, "has_been_checked"))
		o->has_been_checked = to_bool(val);
	else if (!strcmp(key, "check_execution_time"))
		o->execution_time = strtod(val, nullptr);
	else if (!strcmp(key, "check_latency"))
		o->latency = strtod(val, nullptr);
	else if (!strcmp(key, "check_type"))
		o->check_type = to_i(val);
	else if (!strcmp(key, "current_state"))
		o->current_state = to_i(val);
	else if (!strcmp(key, "last_state"))
		o->last_state = to_i(val);
	else if (!strcmp(key, "last_hard_state"))
		o->last_hard_state = to_i(val);
	else if (!strcmp(key, "plugin_output"))
		replace_text(o->plugin_output, val);
	else if (!strcmp(key, "long_plugin_output")) {
		// Decoded in place, which is why val is passed as a writable buffer through all the
		// callers.
		state_file::unescape_text(val);
		replace_text(o->long_plugin_output, val);
	} else if (!strcmp(key, "performance_data"))
		replace_text(o->perf_data, val);
	else if (!strcmp(key, "last_check"))
		o->last_check = (time_t)to_ul(val);
	else if (!strcmp(key, "next_check")) {
		// Needs both the setting and a recent enough file. The key still counts as handled when it
		// is not applied, so it does not fall through to the non-status part.
		if (use_retained_scheduling_info == TRUE && scheduling_ok)
			o->next_check = (time_t)to_ul(val);
	} else if (!strcmp(key, "check_options")) {
		if (use_retained_scheduling_info == TRUE && scheduling_ok)
			o->check_options = to_i(val);
	} else if (!strcmp(key, "current_attempt"))
		o->current_attempt = to_i(val);
	else if (!strcmp(key, "current_event_id"))
		o->current_event_id = to_ul(val);
	else if (!strcmp(key, "last_event_id"))
		o->last_event_id = to_ul(val);
	else if (!strcmp(key, "current_problem_id"))
		o->current_problem_id = to_ul(val);
	else if (!strcmp(key, "last_problem_id"))
		o->last_problem_id = to_ul(val);
	else if (!strcmp(key, "state_type"))
		o->state_type = to_i(val);
	else if (!strcmp(key, "last_state_change"))
		o->last_state_change = (time_t)to_ul(val);
	else if (!strcmp(key, "last_hard_state_change"))
		o->last_hard_state_change = (time_t)to_ul(val);
	else if (!strcmp(key, "last_notification"))
		o->last_notification = (time_t)to_ul(val);
	else if (!strcmp(key, "current_notification_number"))
		o->current_notification_number = to_i(val);
	else if (!strcmp(key, "current_notification_id"))
		o->current_notification_id = to_ul(val);
	else if (!strcmp(key, "percent_state_change"))
		o->percent_state_change = strtod(val, nullptr);
	else if (!strcmp(key, "check_flapping_recovery_notification"))
		o->check_flapping_recovery_notification = to_i(val);
	else if (!strcmp(key, "state_history")) {
		// "0,2,1" fills slots 0 to 2 and leaves the later ones untouched; entries beyond the array
		// size are ignored. atoi() stops at the comma by itself, and strchr() finding none ends
		// the loop.
		int x = 0;
		for (char *p = val; x < MAX_STATE_HISTORY_ENTRIES && p && *p;) {
			o->state_history[x++] = atoi(p);
			p = strchr(p, ',');
			if (p)
				p++;
		}
		// The writer starts its list at the ring's index, so after loading from slot 0 the ring
		// begins at 0.
		o->state_history_index = 0;
	} else
		return false;
	return true;
}

/* Keys of the non-status part every host and service block shares: commands, periods,
 * intervals and attempts, custom variables. The attribute bit is cleared when the named
 * command or period does not exist. */
template <class T> bool common_nonstatus_value(T *o, const char *key, const char *val) {
	if (!strcmp(key, "check_command") || !strcmp(key, "event_handler")) {
		// The first letter separates the two keys: 'c' for check_command, otherwise event_handler.
		bool check = key[0] == 'c';
		unsigned long bit = check ? MODATTR_CHECK_COMMAND : MODATTR_EVENT_HANDLER_COMMAND;
		// Returns true although nothing is applied: the key was recognised, and the configured
		// command stays because the bit says it was not changed.
		if (!(o->modified_attributes & bit))
			return true;
		command *cmd = find_bang_command(const_cast<char *>(val));
		if (!cmd) {
			// The configured command stays in use, so the bit must go too; the next save would
			// otherwise mark that command as changed at run time.
			o->modified_attributes &= ~bit;
			return true;
		}
		if (check) {
			// Text and pointer are replaced together, so that the name written on the next save is
			// the command that runs.
			replace_text(o->check_command, val);
			o->check_command_ptr = cmd;
		} else {
			replace_text(o->event_handler, val);
			o->event_handler_ptr = cmd;
		}
	} else if (!strcmp(key, "check_period") || !strcmp(key, "notification_period")) {
		bool check = key[0] == 'c';
		unsigned long bit = check ? MODATTR_CHECK_TIMEPERIOD : MODATTR_NOTIFICATION_TIMEPERIOD;
		if (!(o->modified_attributes & bit))
			return true;
		timeperiod *tp = find_timeperiod(val);
		if (!tp) {
			// As with commands: a period that is gone leaves the configured one in force, and the
			// object no longer counts as modified in this respect.
			o->modified_attributes &= ~bit;
			return true;
		}
		if (check) {
			replace_text(o->check_period, val);
			o->check_period_ptr = tp;
		} else {
			replace_text(o->notification_period, val);
			o->notification_period_ptr = tp;
		}
	} else if (!strcmp(key, "normal_check_interval")) {
		double v = strtod(val, nullptr);
		// Negative intervals are refused while 0 is accepted, which is also what unreadable text
		// turns into.
		if ((o->modified_attributes & MODATTR_NORMAL_CHECK_INTERVAL) && v >= 0)
			o->check_interval = v;
	} else if (!strcmp(key, "retry_check_interval")) {
		double v = strtod(val, nullptr);
		if ((o->modified_attributes & MODATTR_RETRY_CHECK_INTERVAL) && v >= 0)
			o->retry_interval = v;
	} else if (!strcmp(key, "max_attempts")) {
		int v = to_i(val);
		/* The attempt of a hard problem follows at the block's end, once the state type
		 * (written after this key) is known. */
		if ((o->modified_attributes & MODATTR_MAX_CHECK_ATTEMPTS) && v >= 1)
			o->max_attempts = v;
	} else if (key[0] == '_') {
		if (o->modified_attributes & MODATTR_CUSTOM_VARIABLE)
			retained_custom_variable(o->custom_variables, key, val);
	} else
		return false;
	return true;
}

/* The "config:" line of a switch; true when the key was one. */
bool config_line(object_switches &sw, const char *key, const char *val,
		 std::initializer_list<std::pair<const char *, unsigned long>> names) {
	// The prefix is seven characters long, hence key + 7 below. A config line with an unknown name
	// also returns true, so it is swallowed and not tried as an ordinary key.
	if (strncmp(key, "config:", 7))
		return false;
	for (const auto &n : names) {
		if (!strcmp(key + 7, n.first)) {
			switch_state &st = sw.bit[bit_index(n.second)];
			st.have_config = true;
			st.config_value = to_i(val);
		}
	}
	return true;
}

/* The run-time switches and the acknowledgement that hosts and services share; obsess_alias
 * is the kind's older name of the obsess key. */
template <class T>
void reader::nonstatus_value(T *o, const char *kind, const char *key, char *val, const char *obsess_alias,
			     void (*premod)(T *, int)) {
	// Each bit here has to match the one used for the same key in the table further down, since
	// the bit is what links a config line to its switch.
	static const std::initializer_list<std::pair<const char *, unsigned long>> names = {
		{"notifications_enabled", MODATTR_NOTIFICATIONS_ENABLED},
		{"active_checks_enabled", MODATTR_ACTIVE_CHECKS_ENABLED},
		{"passive_checks_enabled", MODATTR_PASSIVE_CHECKS_ENABLED},
		{"event_handler_enabled", MODATTR_EVENT_HANDLER_ENABLED},
		{"flap_detection_enabled", MODATTR_FLAP_DETECTION_ENABLED},
		{"process_performance_data", MODATTR_PERFORMANCE_DATA_ENABLED},
		{"obsess", MODATTR_OBSESSIVE_HANDLER_ENABLED},
	};
	// Config lines are just remembered; the decision falls when the plain key follows and
	// apply_switch() reads the remembered value.
	if (config_line(switches_, key, val, names))
		return;
	if (!strcmp(key, "problem_has_been_acknowledged")) {
		o->problem_has_been_acknowledged = to_bool(val);
		return;
	}
	if (!strcmp(key, "acknowledgement_type")) {
		o->acknowledgement_type = to_i(val);
		return;
	}
	if (common_nonstatus_value(o, key, val))
		return;
	// The member pointers let one table serve both hosts and services. key is the name in the
	// file, while name appears just in the printed message.
	static const struct {
		const char *key, *name;
		unsigned long bit;
		int T::*field;
	} table[] = {
		{"notifications_enabled", "notifications_enabled", MODATTR_NOTIFICATIONS_ENABLED,
		 &T::notifications_enabled},
		{"active_checks_enabled", "checks_enabled", MODATTR_ACTIVE_CHECKS_ENABLED, &T::checks_enabled},
		{"passive_checks_enabled", "accept_passive_checks", MODATTR_PASSIVE_CHECKS_ENABLED,
		 &T::accept_passive_checks},
		{"event_handler_enabled", "event_handler_enabled", MODATTR_EVENT_HANDLER_ENABLED,
		 &T::event_handler_enabled},
		{"flap_detection_enabled", "flap_detection_enabled", MODATTR_FLAP_DETECTION_ENABLED,
		 &T::flap_detection_enabled},
		{"process_performance_data", "process_performance_data", MODATTR_PERFORMANCE_DATA_ENABLED,
		 &T::process_performance_data},
		{"obsess", "obsess", MODATTR_OBSESSIVE_HANDLER_ENABLED, &T::obsess},
	};
	// A file with the older key, such as obsess_over_host, is treated as if it said "obsess".
	const char *name = strcmp(key, obsess_alias) ? key : "obsess";
	for (const auto &t : table)
		if (!strcmp(name, t.key))
			apply_switch<T>(o, kind, key, t.name, t.bit, &(o->*t.field), val, o->modified_attributes,
					premod);
}

void reader::host_value(const char *key, char *val) {
	if (object_unknown_)
		return;
	// Until the host is found no other key has a target, so lines before host_name are dropped.
	if (!host_) {
		if (!strcmp(key, "host_name")) {
			host_ = find_host(val);
			object_unknown_ = !host_;
		}
		return;
	}
	host *h = host_;
	if (!strcmp(key, "modified_attributes")) {
		// Filtered here as well as on writing, because the masks may have been configured
		// differently since the file was saved.
		h->modified_attributes = to_ul(val) & ~retained_host_attribute_mask;
		return;
	}
	// Returning here also shuts out the non-status values below, so those need both retain
	// settings to be on.
	if (h->retain_status_information != TRUE)
		return;
	if (common_status_value(h, key, val, scheduling_info_ok_))
		return;
	if (!strcmp(key, "last_time_up"))
		h->last_time_up = (time_t)to_ul(val);
	else if (!strcmp(key, "last_time_down"))
		h->last_time_down = (time_t)to_ul(val);
	else if (!strcmp(key, "last_time_unreachable"))
		h->last_time_unreachable = (time_t)to_ul(val);
	else if (!strcmp(key, "notified_on_down")) {
		// Only ever adds a bit: a 0 in the file leaves notified_on as it is.
		if (to_i(val) > 0)
			h->notified_on |= 1 << 1;
	} else if (!strcmp(key, "notified_on_unreachable")) {
		if (to_i(val) > 0)
			h->notified_on |= 1 << 2;
	} else if (!strcmp(key, "is_flapping"))
		was_flapping_ = to_i(val);
	else if (h->retain_nonstatus_information == TRUE)
		nonstatus_value(h, "host", key, val, "obsess_over_host", pre_modify_host_attribute);
}

void reader::service_value(const char *key, char *val) {
	if (object_unknown_)
		return;
	if (!service_) {
		if (!strcmp(key, "host_name"))
			pending_host_name_ = val;
		else if (!strcmp(key, "service_description")) {
			service_ = find_service(pending_host_name_.c_str(), val);
			object_unknown_ = !service_;
		}
		return;
	}
	service *s = service_;
	if (!strcmp(key, "modified_attributes")) {
		s->modified_attributes = to_ul(val) & ~retained_service_attribute_mask;
		return;
	}
	if (s->retain_status_information != TRUE)
		return;
	if (common_status_value(s, key, val, scheduling_info_ok_))
		return;
	if (!strcmp(key, "last_time_ok"))
		s->last_time_ok = (time_t)to_ul(val);
	else if (!strcmp(key, "last_time_warning"))
		s->last_time_warning = (time_t)to_ul(val);
	else if (!strcmp(key, "last_time_unknown"))
		s->last_time_unknown = (time_t)to_ul(val);
	else if (!strcmp(key, "last_time_critical"))
		s->last_time_critical = (time_t)to_ul(val);
	else if (!strcmp(key, "notified_on_unknown")) {
		// The bit positions mirror the writer: 3 for unknown, 1 for warning, 2 for critical.
		if (to_i(val) > 0)
			s->notified_on |= 1 << 3;
	} else if (!strcmp(key, "notified_on_warning")) {
		if (to_i(val) > 0)
			s->notified_on |= 1 << 1;
	} else if (!strcmp(key, "notified_on_critical")) {
		if (to_i(val) > 0)
			s->notified_on |= 1 << 2;
	} else if (!strcmp(key, "is_flapping"))
		was_flapping_ = to_i(val);
	else if (s->retain_nonstatus_information == TRUE)
		nonstatus_value(s, "service", key, val, "obsess_over_service", pre_modify_service_attribute);
}

void reader::contact_value(const char *key, const char *val) {
	if (object_unknown_)
		return;
	if (!contact_) {
		if (!strcmp(key, "contact_name")) {
			contact_ = find_contact(val);
			object_unknown_ = !contact_;
		}
		return;
	}
	contact *c = contact_;
	if (!strcmp(key, "modified_attributes"))
		c->modified_attributes = to_ul(val);
	else if (!strcmp(key, "modified_host_attributes"))
		c->modified_host_attributes = to_ul(val) & ~retained_contact_host_attribute_mask;
	else if (!strcmp(key, "modified_service_attributes"))
		c->modified_service_attributes = to_ul(val) & ~retained_contact_service_attribute_mask;
	else if (c->retain_status_information == TRUE && !strcmp(key, "last_host_notification"))
		c->last_host_notification = (time_t)to_ul(val);
	else if (c->retain_status_information == TRUE && !strcmp(key, "last_service_notification"))
		c->last_service_notification = (time_t)to_ul(val);
	else if (c->retain_nonstatus_information == TRUE) {
		if (!strncmp(key, "config:", 7)) {
			bool host_side = !strcmp(key + 7, "host_notifications_enabled");
			if (host_side || !strcmp(key + 7, "service_notifications_enabled")) {
				// Both contact switches use the same attribute bit, so they are told apart by the
				// set they are kept in and not by position.
				switch_state &st = (host_side ? host_switches_ : service_switches_).bit[0];
				st.have_config = true;
				st.config_value = to_i(val);
			}
		} else if (!strcmp(key, "host_notification_period") || !strcmp(key, "service_notification_period")) {
			bool host_side = key[0] == 'h';
			// A reference, so that clearing the bit for a missing period changes the contact's own
			// mask.
			unsigned long &mask = host_side ? c->modified_host_attributes : c->modified_service_attributes;
			if (!(mask & MODATTR_NOTIFICATION_TIMEPERIOD))
				return;
			timeperiod *tp = find_timeperiod(val);
			if (!tp) {
				mask &= ~(unsigned long)MODATTR_NOTIFICATION_TIMEPERIOD;
			} else if (host_side) {
				replace_text(c->host_notification_period, val);
				c->host_notification_period_ptr = tp;
			} else {
				replace_text(c->service_notification_period, val);
				c->service_notification_period_ptr = tp;
			}
		} else if (!strcmp(key, "host_notifications_enabled") ||
			   !strcmp(key, "service_notifications_enabled")) {
			bool host_side = key[0] == 'h';
			unsigned long mask = host_side ? c->modified_host_attributes : c->modified_service_attributes;
			switch_state &st = (host_side ? host_switches_ : service_switches_).bit[0];
			int *field = host_side ? &c->host_notifications_enabled : &c->service_notifications_enabled;
			// Here the attribute bit alone is enough to apply the value; without it, the file's
			// configured value has to equal the present one.
			if ((mask & MODATTR_NOTIFICATIONS_ENABLED) || (st.have_config && st.config_value == *field)) {
				pre_modify_contact_attribute(c, MODATTR_NOTIFICATIONS_ENABLED);
				*field = to_bool(val);
			}
		} else if (key[0] == '_') {
			if (c->modified_attributes & MODATTR_CUSTOM_VARIABLE)
				retained_custom_variable(c->custom_variables, key, val);
		}
	}
}

void reader::entry_value(const char *key, const char *val) {
	// Nothing is added yet, because the add calls in comment_end() and downtime_end() need the
	// full set of values, and collecting them lets the keys come in any order.
	entry_values &e = entry_;
	if (!strcmp(key, "host_name"))
		e.host_name = val;
	else if (!strcmp(key, "service_description")) {
		e.service_description = val;
		e.have_service = true;
	} else if (!strcmp(key, "entry_type"))
		e.entry_type = to_i(val);
	else if (!strcmp(key, "comment_id"))
		e.comment_id = to_ul(val);
	else if (!strcmp(key, "downtime_id"))
		e.downtime_id = to_ul(val);
	else if (!strcmp(key, "source"))
		e.source = to_i(val);
	else if (!strcmp(key, "persistent"))
		e.persistent = to_bool(val);
	else if (!strcmp(key, "entry_time"))
		e.entry_time = (time_t)to_ul(val);
	else if (!strcmp(key, "expires"))
		e.expires = to_bool(val);
	else if (!strcmp(key, "expire_time"))
		e.expire_time = (time_t)to_ul(val);
	else if (!strcmp(key, "start_time"))
		e.start_time = (time_t)to_ul(val);
	else if (!strcmp(key, "flex_downtime_start"))
		e.flex_downtime_start = (time_t)to_ul(val);
	else if (!strcmp(key, "end_time"))
		e.end_time = (time_t)to_ul(val);
	else if (!strcmp(key, "triggered_by"))
		e.triggered_by = to_ul(val);
	else if (!strcmp(key, "fixed"))
		e.fixed = to_bool(val);
	else if (!strcmp(key, "duration"))
		e.duration = to_ul(val);
	else if (!strcmp(key, "is_in_effect"))
		e.is_in_effect = to_bool(val);
	else if (!strcmp(key, "start_notification_sent"))
		e.start_notification_sent = to_bool(val);
	else if (!strcmp(key, "author"))
		e.author = val;
	else if (!strcmp(key, "comment_data") || !strcmp(key, "comment"))
		e.text = val;
}

// Two overloads under one name, so that object_end() can ask for the next time without knowing
// which kind it holds.
time_t get_next_notification_time(host *h) { return get_next_host_notification_time(h, h->last_notification); }
time_t get_next_notification_time(service *s) { return get_next_service_notification_time(s, s->last_notification); }

/* What hosts and services share at a block's end: the custom-variable bit, or the whole mask
 * when non-status information is not retained; the next notification and attempts of a
 * problem; flapping; the last hard state change. */
template <class T, class Flap> void object_end(T *o, int was_flapping, int problem, Flap run_flap_detection) {
	if (o->retain_nonstatus_information == TRUE) {
		// If no retained variable found its counterpart in the configuration, the bit has nothing
		// to stand for and is taken off.
		if ((o->modified_attributes & MODATTR_CUSTOM_VARIABLE) &&
		    !any_custom_variable_modified(o->custom_variables))
			o->modified_attributes &= ~(unsigned long)MODATTR_CUSTOM_VARIABLE;
	} else {
		// The mask was loaded before the retain setting was looked at; cleared here, the object
		// counts as unmodified.
		o->modified_attributes = MODATTR_NONE;
	}
	if (o->retain_status_information != TRUE)
		return;
	if (problem) {
		// With no notification sent so far there is no time to count the next one from, so
		// next_notification is left alone.
		if (o->last_notification)
			o->next_notification = get_next_notification_time(o);
		// A hard problem has used up its attempts. If max_attempts is now 5, the attempt becomes
		// 5, even if the file was saved with a limit of 3.
		if (o->state_type == HARD_STATE)
			o->current_attempt = o->max_attempts;
	}
	// With the tweaks on, the saved flag is taken over as it is and flap detection is not run for
	// each object.
	if (use_large_installation_tweaks == TRUE) {
		o->is_flapping = was_flapping;
	} else if (was_flapping == TRUE) {
		// The flag is set before detection runs, so that detection can end the flapping. FALSE
		// keeps it from starting a new episode, and if the flapping has ended, no recovery
		// notification is left pending.
		o->is_flapping = TRUE;
		run_flap_detection(FALSE);
		if (o->is_flapping == FALSE)
			o->check_flapping_recovery_notification = FALSE;
	} else {
		o->is_flapping = FALSE;
		run_flap_detection(TRUE);
	}
	// Falls back to the last state change when the file had no time for the hard one.
	if (o->last_hard_state_change == 0)
		o->last_hard_state_change = o->last_state_change;
}

// A state outside its kind's codes (a damaged or hand-edited file) would index option bits
// past their width; it is read as the kind's worst known state, as result processing does.
template <class T> void keep_states_in_range(T *o, int highest, int fallback) {
	// One loop over the addresses of all three states. A host state of 7 lies above
	// STATE_UNREACHABLE and becomes STATE_DOWN.
	for (int *state : {&o->current_state, &o->last_state, &o->last_hard_state})
		if (*state < 0 || *state > highest)
			*state = fallback;
}

void reader::host_end() {
	host *h = host_;
	// Has to come first: object_end() derives "problem" from the current state, and flap detection
	// and the status update work on it too.
	keep_states_in_range(h, STATE_UNREACHABLE, STATE_DOWN);
	object_end(h, was_flapping_, h->current_state != STATE_UP,
		   [h](int allow_start) { check_for_host_flapping(h, FALSE, FALSE, allow_start); });
	update_host_status(h, FALSE);
}

void reader::service_end() {
	service *s = service_;
	keep_states_in_range(s, STATE_UNKNOWN, STATE_UNKNOWN);
	// A service that was never checked should not sit in a soft state. This comes before
	// object_end(), which sets the attempt according to the state type.
	if (s->retain_status_information == TRUE && !s->has_been_checked && s->state_type == SOFT_STATE)
		s->state_type = HARD_STATE;
	object_end(s, was_flapping_, s->current_state != STATE_OK,
		   [s](int allow_start) { check_for_service_flapping(s, FALSE, allow_start); });
	update_service_status(s, FALSE);
}

void reader::contact_end() {
	contact *c = contact_;
	if (c->retain_nonstatus_information == TRUE) {
		if ((c->modified_attributes & MODATTR_CUSTOM_VARIABLE) &&
		    !any_custom_variable_modified(c->custom_variables))
			c->modified_attributes &= ~(unsigned long)MODATTR_CUSTOM_VARIABLE;
	} else {
		c->modified_attributes = MODATTR_NONE;
	}
	update_contact_status(c, FALSE);
}

void reader::comment_end() {
	const entry_values &e = entry_;
	bool service_comment = current_ == block::servicecomment;
	// Points into entry_, which stays unchanged until the next block opens, so it remains valid
	// for the calls below.
	const char *svc_desc = service_comment ? e.service_description.c_str() : nullptr;
	if (add_comment(service_comment ? SERVICE_COMMENT : HOST_COMMENT, e.entry_type, e.host_name.c_str(), svc_desc,
			e.entry_time, e.author.c_str(), e.text.c_str(), e.comment_id, e.persistent, e.expires,
			e.expire_time, e.source) != OK)
		return;
	/* Added first and deleted again, so broker modules see both. */
	bool remove = false;
	host *h = find_host(e.host_name.c_str());
	service *s = service_comment ? find_service(e.host_name.c_str(), svc_desc) : nullptr;
	// A comment whose host or service has left the configuration is taken out again.
	if (!h || (service_comment && !s))
		remove = true;
	else if (e.entry_type == ACKNOWLEDGEMENT_COMMENT) {
		int acknowledged =
			service_comment ? s->problem_has_been_acknowledged : h->problem_has_been_acknowledged;
		// An acknowledgement comment stays while the problem is still acknowledged or when it is
		// persistent. With both at 0 it goes. Other comments stay just when persistent.
		remove = !acknowledged && !e.persistent;
	} else
		remove = !e.persistent;
	if (remove)
		delete_comment(service_comment ? SERVICE_COMMENT : HOST_COMMENT, e.comment_id);
}

// Adds the downtime with its saved id, restores the link to its comment, then registers it. The
// link is set before register_downtime(), so the entry is complete by then. A downtime that cannot
// be added is dropped without ending the read.
void reader::downtime_end() {
	const entry_values &e = entry_;
	bool service_downtime = current_ == block::servicedowntime;
	int type = service_downtime ? SERVICE_DOWNTIME : HOST_DOWNTIME;
	if (add_downtime(type, e.host_name.c_str(), service_downtime ? e.service_description.c_str() : nullptr,
			 e.entry_time, e.author.c_str(), e.text.c_str(), e.start_time, e.flex_downtime_start,
			 e.end_time, e.fixed, e.triggered_by, e.duration, e.downtime_id, e.is_in_effect,
			 e.start_notification_sent) != OK)
		return;
	scheduled_downtime *d = find_downtime(type, e.downtime_id);
	if (d)
		d->comment_id = e.comment_id;
	register_downtime(type, e.downtime_id);
}

void reader::end_block() {
	switch (current_) {
	case block::program:
		// program_value() stored the masks regardless of this setting; cleared here, they no
		// longer mark the configured program settings as changed.
		if (use_retained_program_state == FALSE) {
			modified_host_process_attributes = MODATTR_NONE;
			modified_service_process_attributes = MODATTR_NONE;
		}
		break;
	case block::host:
		// Null when the object is gone from the configuration or the block never named it; there
		// is then nothing to finish.
		if (host_)
			host_end();
		break;
	case block::service:
		if (service_)
			service_end();
		break;
	case block::contact:
		if (contact_)
			contact_end();
		break;
	case block::hostcomment:
	case block::servicecomment: comment_end(); break;
	case block::hostdowntime:
	case block::servicedowntime: downtime_end(); break;
	default: break;
	}
	// Lines between blocks are ignored from here on, and a stray closing brace falls to the
	// default case.
	current_ = block::none;
}

void reader::value(const char *key, char *val) {
	switch (current_) {
	case block::info:
		if (!strcmp(key, "created")) {
			time_t created = (time_t)to_ul(val);
			// The age has to be below the horizon: with a horizon of 900 seconds, a file 899
			// seconds old still counts and one of 900 does not.
			scheduling_info_ok_ = (double)(now_ - created) < (double)retention_scheduling_horizon;
			// The time the file was written serves as the time the program last stopped.
			last_program_stop = created;
		}
		break;
	case block::program: program_value(key, val); break;
	case block::host: host_value(key, val); break;
	case block::service: service_value(key, val); break;
	case block::contact: contact_value(key, val); break;
	case block::hostcomment:
	case block::servicecomment:
	case block::hostdowntime:
	case block::servicedowntime: entry_value(key, val); break;
	default: break;
	}
}

int reader::run(const char *path) {
	mmapfile *f = mmap_fopen(path);
	if (!f)
		return ERROR;
	now_ = sl_time();
	// Set before the first comment or downtime is added: sorting is put off while reading and done
	// once at the end by the two sort calls.
	defer_downtime_sorting = 1;
	defer_comment_sorting = 1;
	char *input;
	while ((input = mmap_fgets(f))) {
		// line may move past a leading tab, so input keeps the start of the buffer for free().
		char *line = input;
		if (*line == '\t')
			line++;
		strip(line);
		bool opened = false;
		for (const auto &o : openers) {
			if (!strcmp(line, o.line)) {
				open_block(o.kind);
				opened = true;
				break;
			}
		}
		if (!opened) {
			if (!strcmp(line, "}")) {
				end_block();
			} else if (current_ != block::none) {
				// Split at the first '=', so a value may contain more of them: "plugin_output=a=b"
				// gives the value "a=b". Lines without one are skipped.
				char *eq = strchr(line, '=');
				if (eq) {
					*eq = '\0';
					value(line, eq + 1);
				}
			}
		}
		free(input);
	}
	mmap_fclose(f);
	// The result is ERROR when the sorting fails; skipped values and unknown objects do not count
	// as failures.
	int result = sort_downtime() == OK && sort_comments() == OK ? OK : ERROR;
	return result;
}

}  // namespace

extern "C" int xrddefault_read_state_information(void) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "xrddefault_read_state_information() start\n");
	if (!retention_file) {
		sl_log(NSLOG_RUNTIME_ERROR, "Error: We don't have a filename for retention data!\n");
		return ERROR;
	}
	struct timeval start = {}, end = {};
	if (test_scheduling == TRUE)
		sl_gettimeofday(&start);
	// A new reader for each call, so neither the scheduling flag nor an open block carries over
	// from an earlier read.
	reader r;
	int result = r.run(retention_file);
	if (test_scheduling == TRUE) {
		sl_gettimeofday(&end);
		// The microsecond part may be negative and still add up: from 10.9 to 12.1 seconds it is 2
		// minus 0.8, giving 1.2.
		double secs = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_usec - start.tv_usec) / 1000000.0;
		printf("RETENTION DATA TIMES\n");
		printf("----------------------------------\n");
		printf("Read and Process:     %.6lf sec\n", secs);
		printf("                      ============\n");
		printf("TOTAL:                %.6lf sec\n", secs);
		printf("\n");
	}
	return result;
}
