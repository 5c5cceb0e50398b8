/*
 * broker.cc - the broker_ functions: each fills one record on its stack and walks the
 * callbacks of its kind.
 *
 * A function whose gate bit in event_broker_options is clear does nothing at all, so an
 * unwatched announcement costs one test. Records borrow the core's texts for the length of
 * the walk only. Main-log lines reach modules through the logging room's announcement hook,
 * installed while the callback lists exist (broker_private.h).
 */
#include <stdlib.h>
#include <string.h>

#include <sentrel/broker.h>
#include <sentrel/clock.h>
#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/nebcallbacks.h>
#include <sentrel/nebmods.h>
#include <sentrel/nebstructs.h>
#include <sentrel/objects.h>
#include <sentrel/process.h>
#include <sentrel/sl_alloc.h>

#include "broker_private.h"
#include <sentrel/commands.h>

namespace {

// True when the argument shares a bit with event_broker_options. The broker_ functions ask this
// before they look at their object, read the clock or copy a command, so behind a closed gate even
// a null object gives OK, not ERROR, from the functions that return a result.
bool gate_open(unsigned long bit) { return (event_broker_options & bit) != 0; }

// A record on the broker_ function's frame, its head filled from the call; walk() hands it
// to the callbacks of one kind while the texts it borrows still live.
template <typename Record> struct record : Record {
	// Sets the four head members and nothing else. For a plain C struct the remaining members
	// start out indeterminate, so a broker_ function has to assign every further field its record
	// has before it calls walk().
	record(int type, int flags, int attr, struct timeval *timestamp) {
		// The parameters have the members' names, so this-> is what reaches the member. Record is
		// also a dependent base, whose members an unqualified name would not find.
		this->type = type;
		this->flags = flags;
		this->attr = attr;
		// A null timestamp is replaced by the current time here, so callbacks find a filled stamp
		// either way.
		this->timestamp = get_broker_timestamp(timestamp);
	}
	// Gives back the result of neb_make_callbacks. The broker_ functions that return int pass it
	// on to the core, the void ones drop it. The cast makes the address handed out that of the
	// plain Record, which is the type a callback casts its data back to.
	int walk(int callback_type) {
		// Checked inside the member function because the class is complete there. A data member or
		// a virtual function added to this wrapper would change its size and stop the build here.
		static_assert(sizeof(record) == sizeof(Record), "a module sees the record's own layout");
		return neb_make_callbacks(callback_type, static_cast<Record *>(this));
	}
};

// A "name!args" command split for a record: the name is the first run of characters that
// are not '!', the arguments all that follows the '!' ending it (null when nothing does).
// The copy lives until the walk is over.
class split_command {
public:
	// Traced for "!!lead!x!y": the two leading marks are skipped, name_ is set at the 'l', strcspn
	// counts 4 characters to the next '!', that mark becomes the terminator of "lead", and args_
	// is set at "x!y".
	explicit split_command(const char *command) {
		// With no command there is nothing to copy, and name and arguments both stay null in the
		// record.
		if (!command)
			return;
		// The split writes a terminator into the text, so it works on a copy and the caller's
		// string stays as it was. sl_strdup ends the process when memory is gone, which is why the
		// result is not tested.
		copy_ = sl_strdup(command);
		char *p = copy_;
		while (*p == '!')
			p++;
		// An empty command, or one made of '!' alone such as "!!!", has no name. The copy is still
		// held and is freed by the destructor.
		if (!*p)
			return;
		name_ = p;
		// strcspn stops at the first '!' or at the terminator, so p ends on one of the two and
		// does not run past the copy.
		p += strcspn(p, "!");
		// One mark alone is cut out; later ones belong to the arguments, so "name!!a" gives the
		// name "name" and the arguments "!a".
		if (*p == '!') {
			*p++ = '\0';
			// For "check_http!" nothing follows the mark, and args_ stays null instead of pointing
			// at an empty string.
			if (*p)
				args_ = p;
		}
	}
	// Ends the life of name_ and args_ too, since both point into copy_. A function that puts them
	// in a record must therefore keep this object until its walk has returned. free() accepts the
	// null left by a null command.
	~split_command() { free(copy_); }
	// A copied object would hold the same copy_, and the two destructors would free it twice.
	split_command(const split_command &) = delete;
	split_command &operator=(const split_command &) = delete;

	char *name() const { return name_; }
	char *args() const { return args_; }

private:
	// The one pointer that owns memory; the two below point into the same buffer and are not freed
	// on their own.
	char *copy_ = nullptr;
	char *name_ = nullptr;
	char *args_ = nullptr;
};

// Names, state and output of the host or service a record is about.
struct object_view {
	// The pointers are borrowed from the host or service, not copied, so a view is good for as
	// long as that object keeps its texts.
	char *host_name;
	// Null for a host, which is how a callback can tell a host's record from a service's.
	char *service_description;
	int current_state;
	char *plugin_output;
};

// The cast relies on the caller: is_service must match what object really points to, or a service
// would be read through the host layout. The object must not be null either, which the callers
// test first.
object_view view_of(bool is_service, void *object) {
	if (is_service) {
		service *svc = (service *)object;
		return {svc->host_name, svc->description, svc->current_state, svc->plugin_output};
	}
	host *hst = (host *)object;
	return {hst->name, nullptr, hst->current_state, hst->plugin_output};
}

// What the three notification records share: the notification, its host or service (data,
// checked by the caller) and the acknowledgement texts.
template <typename Record>
void fill_notification(Record &ds, int notification_type, int reason_type, struct timeval start_time,
		       struct timeval end_time, void *data, char *ack_author, char *ack_data, int escalated) {
	// Any notification type other than SERVICE_NOTIFICATION is read as a host's, so a new type for
	// services has to be added to this comparison.
	object_view obj = view_of(notification_type == SERVICE_NOTIFICATION, data);
	ds.notification_type = notification_type;
	ds.start_time = start_time;
	ds.end_time = end_time;
	ds.host_name = obj.host_name;
	ds.service_description = obj.service_description;
	ds.reason_type = reason_type;
	// State and output are what the object holds at the time of the call; the notification
	// functions have no parameter for them.
	ds.state = obj.current_state;
	ds.output = obj.plugin_output;
	ds.ack_author = ack_author;
	ds.ack_data = ack_data;
	ds.escalated = escalated;
	ds.object_ptr = data;
}

// The command run that the event-handler and check records share.
template <typename Record>
void fill_run(Record &ds, const split_command &command, char *cmdline, struct timeval start_time,
	      struct timeval end_time, int timeout, int early_timeout, double exectime, int retcode) {
	// The record receives pointers into the caller's split_command, so that object must be a local
	// of the caller that outlives the walk. Taking it by value is ruled out by its deleted copy
	// constructor.
	ds.timeout = timeout;
	ds.command_name = command.name();
	ds.command_args = command.args();
	// The expanded line is separate from the split command and is stored uncut: a check may come
	// with the command "chk!x" and the line "/usr/bin/chk x".
	ds.command_line = cmdline;
	ds.start_time = start_time;
	ds.end_time = end_time;
	ds.early_timeout = early_timeout;
	ds.execution_time = exectime;
	ds.return_code = retcode;
}

// The status records, which name their object only.
template <typename Record>
void walk_status(int callback_type, int type, int flags, int attr, void *object, struct timeval *timestamp) {
	// The callback kind is passed apart from the record type because the two do not pair one to
	// one: contact status is announced on its own kind with the service status record.
	record<Record> ds(type, flags, attr, timestamp);
	ds.object_ptr = object;
	ds.walk(callback_type);
}

// The attribute-change records of hosts and services.
template <typename Record>
void walk_adaptive(int callback_type, int type, int flags, int attr, void *object, int command_type,
		   unsigned long modattr, unsigned long modattrs, struct timeval *timestamp) {
	// Serves the hosts and services, whose records carry one pair of attribute masks. The program
	// and contact records have further pairs and are filled in their own functions.
	record<Record> ds(type, flags, attr, timestamp);
	ds.command_type = command_type;
	ds.modified_attribute = modattr;
	ds.modified_attributes = modattrs;
	ds.object_ptr = object;
	ds.walk(callback_type);
}

}  // namespace

// The null timestamp makes the record's stamp the moment of the announcement, while entry_time
// keeps the time of the log line. The two can differ for a line that was queued by another thread
// and drained later. The cast fits the record's char pointer; the text is still the logging
// side's.
void broker_announce_log_line(const char *text, unsigned long data_type, time_t entry_time) {
	broker_log_data(NEBTYPE_LOG_DATA, NEBFLAG_NONE, NEBATTR_NONE, const_cast<char *>(text), data_type, entry_time,
			nullptr);
}

extern "C" {

// Returns the stamp by value, so the record keeps no pointer to the caller's timeval. The clock is
// read through sl_gettimeofday, and just when no stamp was given.
struct timeval get_broker_timestamp(struct timeval *timestamp) {
	struct timeval now;
	if (timestamp)
		return *timestamp;
	sl_gettimeofday(&now);
	return now;
}

void broker_program_state(int type, int flags, int attr, struct timeval *timestamp) {
	if (!gate_open(BROKER_PROGRAM_STATE))
		return;
	// This record is all head. The temporary lives to the end of the full expression, so it is
	// still there while the callbacks run.
	record<nebstruct_process_data>(type, flags, attr, timestamp).walk(NEBCALLBACK_PROCESS_DATA);
}

void broker_timed_event(int type, int flags, int attr, struct timed_event *event, struct timeval *timestamp) {
	// A null event is dropped without a result, as the function returns void. The test has to come
	// before the record reads the event's members.
	if (!gate_open(BROKER_TIMED_EVENTS) || !event)
		return;
	record<nebstruct_timed_event_data> ds(type, flags, attr, timestamp);
	ds.event_type = event->event_type;
	ds.recurring = event->recurring;
	ds.run_time = event->run_time;
	ds.event_data = event->event_data;
	// Callbacks get the live event besides the copied fields, so the core must not free it before
	// this call returns.
	ds.event_ptr = event;
	ds.walk(NEBCALLBACK_TIMED_EVENT_DATA);
}

void broker_log_data(int type, int flags, int attr, char *data, unsigned long data_type, time_t entry_time,
		     struct timeval *timestamp) {
	if (!gate_open(BROKER_LOGGED_DATA))
		return;
	record<nebstruct_log_data> ds(type, flags, attr, timestamp);
	ds.entry_time = entry_time;
	// The type comes as an unsigned long and is narrowed to int, so bits above the width of an int
	// do not reach the modules.
	ds.data_type = (int)data_type;
	ds.data = data;
	ds.walk(NEBCALLBACK_LOG_DATA);
}

void broker_system_command(int type, int flags, int attr, struct timeval start_time, struct timeval end_time,
			   double exectime, int timeout, int early_timeout, int retcode, char *cmd, char *output,
			   struct timeval *timestamp) {
	// Without a command line there is nothing to announce. The output is not tested and may be
	// null in the record.
	if (!gate_open(BROKER_SYSTEM_COMMANDS) || !cmd)
		return;
	record<nebstruct_system_command_data> ds(type, flags, attr, timestamp);
	ds.start_time = start_time;
	ds.end_time = end_time;
	ds.timeout = timeout;
	// Unlike the check and event-handler records, this one gets the command whole, without a split
	// into name and arguments.
	ds.command_line = cmd;
	ds.early_timeout = early_timeout;
	ds.execution_time = exectime;
	ds.return_code = retcode;
	ds.output = output;
	ds.walk(NEBCALLBACK_SYSTEM_COMMAND_DATA);
}

// Returns OK when nobody watches, ERROR when there is no object, and otherwise the answer of the
// callbacks, by which a module can tell the core to act differently.
int broker_event_handler(int type, int flags, int attr, int eventhandler_type, void *data, int state, int state_type,
			 struct timeval start_time, struct timeval end_time, double exectime, int timeout,
			 int early_timeout, int retcode, char *cmd, char *cmdline, char *output,
			 struct timeval *timestamp) {
	if (!gate_open(BROKER_EVENT_HANDLERS))
		return OK;
	if (!data)
		return ERROR;
	// Local and global handlers of services take a service in data. Every other type value is read
	// as a host's, so the type and the object must agree.
	bool is_service = eventhandler_type == SERVICE_EVENTHANDLER || eventhandler_type == GLOBAL_SERVICE_EVENTHANDLER;
	object_view obj = view_of(is_service, data);
	// Declared as a local of the function so that name and arguments outlive the walk in the
	// return statement.
	split_command command(cmd);

	record<nebstruct_event_handler_data> ds(type, flags, attr, timestamp);
	ds.eventhandler_type = eventhandler_type;
	ds.host_name = obj.host_name;
	ds.service_description = obj.service_description;
	// State and state type come from the caller here; of the object, the record uses the names and
	// the pointer.
	ds.state_type = state_type;
	ds.state = state;
	fill_run(ds, command, cmdline, start_time, end_time, timeout, early_timeout, exectime, retcode);
	ds.output = output;
	ds.object_ptr = data;
	return ds.walk(NEBCALLBACK_EVENT_HANDLER_DATA);
}

int broker_host_check(int type, int flags, int attr, struct host *hst, int check_type, int state, int state_type,
		      struct timeval start_time, struct timeval end_time, char *cmd, double latency, double exectime,
		      int timeout, int early_timeout, int retcode, char *cmdline, char *output, char *long_output,
		      char *perfdata, struct timeval *timestamp, struct check_result *cr) {
	if (!gate_open(BROKER_HOST_CHECKS))
		return OK;
	if (!hst)
		return ERROR;
	split_command command(cmd);

	record<nebstruct_host_check_data> ds(type, flags, attr, timestamp);
	ds.host_name = hst->name;
	// The attempts are read from the host, while state, output and performance data are the
	// caller's arguments. The record can therefore show a result that differs from what the host
	// holds, such as UP for a host still marked DOWN.
	ds.current_attempt = hst->current_attempt;
	ds.check_type = check_type;
	ds.max_attempts = hst->max_attempts;
	ds.state_type = state_type;
	ds.state = state;
	fill_run(ds, command, cmdline, start_time, end_time, timeout, early_timeout, exectime, retcode);
	ds.latency = latency;
	ds.output = output;
	ds.long_output = long_output;
	ds.perf_data = perfdata;
	ds.check_result_ptr = cr;
	ds.object_ptr = hst;
	return ds.walk(NEBCALLBACK_HOST_CHECK_DATA);
}

int broker_service_check(int type, int flags, int attr, struct service *svc, int check_type, struct timeval start_time,
			 struct timeval end_time, char *cmd, double latency, double exectime, int timeout,
			 int early_timeout, int retcode, char *cmdline, struct timeval *timestamp,
			 struct check_result *cr) {
	if (!gate_open(BROKER_SERVICE_CHECKS))
		return OK;
	if (!svc)
		return ERROR;
	split_command command(cmd);

	record<nebstruct_service_check_data> ds(type, flags, attr, timestamp);
	ds.host_name = svc->host_name;
	ds.service_description = svc->description;
	ds.check_type = check_type;
	ds.current_attempt = svc->current_attempt;
	ds.max_attempts = svc->max_attempts;
	// State, outputs and performance data have no parameters here and are read from the service. A
	// caller that wants the new result announced must have stored it in the service first.
	ds.state_type = svc->state_type;
	ds.state = svc->current_state;
	fill_run(ds, command, cmdline, start_time, end_time, timeout, early_timeout, exectime, retcode);
	ds.latency = latency;
	ds.output = svc->plugin_output;
	ds.long_output = svc->long_plugin_output;
	ds.perf_data = svc->perf_data;
	ds.check_result_ptr = cr;
	ds.object_ptr = svc;
	return ds.walk(NEBCALLBACK_SERVICE_CHECK_DATA);
}

void broker_comment_data(int type, int flags, int attr, int comment_type, int entry_type, char *host_name,
			 char *svc_description, time_t entry_time, char *author_name, char *comment_data,
			 int persistent, int source, int expires, time_t expire_time, unsigned long comment_id,
			 struct timeval *timestamp) {
	// Nothing but the gate is tested. A comment on a host comes with a null svc_description, which
	// is passed on as it is.
	if (!gate_open(BROKER_COMMENT_DATA))
		return;
	record<nebstruct_comment_data> ds(type, flags, attr, timestamp);
	ds.comment_type = comment_type;
	ds.host_name = host_name;
	ds.service_description = svc_description;
	ds.entry_time = entry_time;
	ds.author_name = author_name;
	ds.comment_data = comment_data;
	ds.persistent = persistent;
	ds.source = source;
	ds.entry_type = entry_type;
	ds.expires = expires;
	ds.expire_time = expire_time;
	ds.comment_id = comment_id;
	// The function gets names, not an object, and does not look one up, so a module has to find
	// the host or service by name.
	ds.object_ptr = nullptr;
	ds.walk(NEBCALLBACK_COMMENT_DATA);
}

// triggered_by, duration and downtime_id are three unsigned longs in a row, and entry_time,
// start_time and end_time share a type too. Arguments given in the wrong order would compile
// without a word.
void broker_downtime_data(int type, int flags, int attr, int downtime_type, char *host_name, char *svc_description,
			  time_t entry_time, char *author_name, char *comment_data, time_t start_time, time_t end_time,
			  int fixed, unsigned long triggered_by, unsigned long duration, unsigned long downtime_id,
			  struct timeval *timestamp) {
	if (!gate_open(BROKER_DOWNTIME_DATA))
		return;
	record<nebstruct_downtime_data> ds(type, flags, attr, timestamp);
	ds.downtime_type = downtime_type;
	ds.host_name = host_name;
	ds.service_description = svc_description;
	ds.entry_time = entry_time;
	ds.author_name = author_name;
	ds.comment_data = comment_data;
	ds.start_time = start_time;
	ds.end_time = end_time;
	ds.fixed = fixed;
	ds.duration = duration;
	ds.triggered_by = triggered_by;
	ds.downtime_id = downtime_id;
	// As with comments, the object is named but not pointed to; the null is set outright because
	// the record starts out unfilled.
	ds.object_ptr = nullptr;
	ds.walk(NEBCALLBACK_DOWNTIME_DATA);
}

void broker_flapping_data(int type, int flags, int attr, int flapping_type, void *data, double percent_change,
			  double high_threshold, double low_threshold, struct timeval *timestamp) {
	if (!gate_open(BROKER_FLAPPING_DATA) || !data)
		return;
	record<nebstruct_flapping_data> ds(type, flags, attr, timestamp);
	ds.flapping_type = flapping_type;
	// Branches by itself instead of using view_of because it also needs flapping_comment_id, which
	// the view does not carry. Any type other than SERVICE_FLAPPING is read as a host's.
	if (flapping_type == SERVICE_FLAPPING) {
		service *svc = (service *)data;
		ds.host_name = svc->host_name;
		ds.service_description = svc->description;
		ds.comment_id = svc->flapping_comment_id;
	} else {
		host *hst = (host *)data;
		ds.host_name = hst->name;
		ds.service_description = nullptr;
		ds.comment_id = hst->flapping_comment_id;
	}
	ds.percent_change = percent_change;
	ds.high_threshold = high_threshold;
	ds.low_threshold = low_threshold;
	ds.object_ptr = data;
	ds.walk(NEBCALLBACK_FLAPPING_DATA);
}

void broker_program_status(int type, int flags, int attr, struct timeval *timestamp) {
	if (!gate_open(BROKER_STATUS_DATA))
		return;
	// The record is a snapshot of the core's global settings, read at the time of the call. A
	// changed setting must be stored before this function is called to show up in it.
	record<nebstruct_program_status_data> ds(type, flags, attr, timestamp);
	ds.program_start = program_start;
	ds.pid = zurize_pid;
	ds.daemon_mode = daemon_mode;
	ds.last_log_rotation = last_log_rotation;
	ds.notifications_enabled = enable_notifications;
	ds.active_service_checks_enabled = execute_service_checks;
	ds.passive_service_checks_enabled = accept_passive_service_checks;
	ds.active_host_checks_enabled = execute_host_checks;
	ds.passive_host_checks_enabled = accept_passive_host_checks;
	ds.event_handlers_enabled = enable_event_handlers;
	ds.flap_detection_enabled = enable_flap_detection;
	ds.process_performance_data = process_performance_data;
	ds.obsess_over_hosts = obsess_over_hosts;
	ds.obsess_over_services = obsess_over_services;
	ds.modified_host_attributes = modified_host_process_attributes;
	ds.modified_service_attributes = modified_service_process_attributes;
	// Both handler commands are borrowed from the globals, so a module that wants them after its
	// callback has to copy the text.
	ds.global_host_event_handler = global_host_event_handler;
	ds.global_service_event_handler = global_service_event_handler;
	ds.walk(NEBCALLBACK_PROGRAM_STATUS_DATA);
}

void broker_host_status(int type, int flags, int attr, struct host *hst, struct timeval *timestamp) {
	// One bit gates five functions: program, host, service, contact and aggregated status. Opening
	// it for one of them opens it for all five.
	if (!gate_open(BROKER_STATUS_DATA))
		return;
	walk_status<nebstruct_host_status_data>(NEBCALLBACK_HOST_STATUS_DATA, type, flags, attr, hst, timestamp);
}

void broker_service_status(int type, int flags, int attr, struct service *svc, struct timeval *timestamp) {
	if (!gate_open(BROKER_STATUS_DATA))
		return;
	walk_status<nebstruct_service_status_data>(NEBCALLBACK_SERVICE_STATUS_DATA, type, flags, attr, svc, timestamp);
}

void broker_contact_status(int type, int flags, int attr, struct contact *cntct, struct timeval *timestamp) {
	if (!gate_open(BROKER_STATUS_DATA))
		return;
	// The contact travels in object_ptr of a service status record. The callback kind is what
	// tells a module to read that pointer as a contact.
	walk_status<nebstruct_service_status_data>(NEBCALLBACK_CONTACT_STATUS_DATA, type, flags, attr, cntct,
						   timestamp);
}

int broker_notification_data(int type, int flags, int attr, int notification_type, int reason_type,
			     struct timeval start_time, struct timeval end_time, void *data, char *ack_author,
			     char *ack_data, int escalated, int contacts_notified, struct timeval *timestamp) {
	// The same bit gates the notification, contact notification and contact notification method
	// records.
	if (!gate_open(BROKER_NOTIFICATIONS))
		return OK;
	if (!data)
		return ERROR;
	record<nebstruct_notification_data> ds(type, flags, attr, timestamp);
	fill_notification(ds, notification_type, reason_type, start_time, end_time, data, ack_author, ack_data,
			  escalated);
	// The count of contacts belongs to the notification as a whole, so the shared filler, which
	// also serves the records for a single contact, does not set it.
	ds.contacts_notified = contacts_notified;
	return ds.walk(NEBCALLBACK_NOTIFICATION_DATA);
}

int broker_contact_notification_data(int type, int flags, int attr, int notification_type, int reason_type,
				     struct timeval start_time, struct timeval end_time, void *data,
				     struct contact *cntct, char *ack_author, char *ack_data, int escalated,
				     struct timeval *timestamp) {
	if (!gate_open(BROKER_NOTIFICATIONS))
		return OK;
	// Both pointers are read below, the object for its names and state and the contact for its
	// name, so either one missing gives ERROR.
	if (!data || !cntct)
		return ERROR;
	record<nebstruct_contact_notification_data> ds(type, flags, attr, timestamp);
	fill_notification(ds, notification_type, reason_type, start_time, end_time, data, ack_author, ack_data,
			  escalated);
	ds.contact_name = cntct->name;
	ds.contact_ptr = cntct;
	return ds.walk(NEBCALLBACK_CONTACT_NOTIFICATION_DATA);
}

int broker_contact_notification_method_data(int type, int flags, int attr, int notification_type, int reason_type,
					    struct timeval start_time, struct timeval end_time, void *data,
					    struct contact *cntct, char *cmd, char *ack_author, char *ack_data,
					    int escalated, struct timeval *timestamp) {
	if (!gate_open(BROKER_NOTIFICATIONS))
		return OK;
	if (!data || !cntct)
		return ERROR;
	split_command command(cmd);
	record<nebstruct_contact_notification_method_data> ds(type, flags, attr, timestamp);
	fill_notification(ds, notification_type, reason_type, start_time, end_time, data, ack_author, ack_data,
			  escalated);
	ds.contact_name = cntct->name;
	ds.contact_ptr = cntct;
	// Set directly, since fill_run also wants a timeout, an execution time and a return code, and
	// this function has no such parameters.
	ds.command_name = command.name();
	ds.command_args = command.args();
	return ds.walk(NEBCALLBACK_CONTACT_NOTIFICATION_METHOD_DATA);
}

void broker_adaptive_program_data(int type, int flags, int attr, int command_type, unsigned long modhattr,
				  unsigned long modhattrs, unsigned long modsattr, unsigned long modsattrs,
				  struct timeval *timestamp) {
	if (!gate_open(BROKER_ADAPTIVE_DATA))
		return;
	// The host pair and the service pair of masks are kept apart, and no object is recorded
	// because the change concerns the program itself.
	record<nebstruct_adaptive_program_data> ds(type, flags, attr, timestamp);
	ds.command_type = command_type;
	ds.modified_host_attribute = modhattr;
	ds.modified_host_attributes = modhattrs;
	ds.modified_service_attribute = modsattr;
	ds.modified_service_attributes = modsattrs;
	ds.walk(NEBCALLBACK_ADAPTIVE_PROGRAM_DATA);
}

void broker_adaptive_host_data(int type, int flags, int attr, struct host *hst, int command_type, unsigned long modattr,
			       unsigned long modattrs, struct timeval *timestamp) {
	if (!gate_open(BROKER_ADAPTIVE_DATA))
		return;
	walk_adaptive<nebstruct_adaptive_host_data>(NEBCALLBACK_ADAPTIVE_HOST_DATA, type, flags, attr, hst,
						    command_type, modattr, modattrs, timestamp);
}

void broker_adaptive_service_data(int type, int flags, int attr, struct service *svc, int command_type,
				  unsigned long modattr, unsigned long modattrs, struct timeval *timestamp) {
	if (!gate_open(BROKER_ADAPTIVE_DATA))
		return;
	walk_adaptive<nebstruct_adaptive_service_data>(NEBCALLBACK_ADAPTIVE_SERVICE_DATA, type, flags, attr, svc,
						       command_type, modattr, modattrs, timestamp);
}

// Six masks of one type follow each other: the contact's own pair, then the host pair, then the
// service pair. A swapped argument would not be caught by the compiler.
void broker_adaptive_contact_data(int type, int flags, int attr, struct contact *cntct, int command_type,
				  unsigned long modattr, unsigned long modattrs, unsigned long modhattr,
				  unsigned long modhattrs, unsigned long modsattr, unsigned long modsattrs,
				  struct timeval *timestamp) {
	if (!gate_open(BROKER_ADAPTIVE_DATA))
		return;
	record<nebstruct_adaptive_contact_data> ds(type, flags, attr, timestamp);
	ds.command_type = command_type;
	ds.modified_attribute = modattr;
	ds.modified_attributes = modattrs;
	ds.modified_host_attribute = modhattr;
	ds.modified_host_attributes = modhattrs;
	ds.modified_service_attribute = modsattr;
	ds.modified_service_attributes = modsattrs;
	ds.object_ptr = cntct;
	ds.walk(NEBCALLBACK_ADAPTIVE_CONTACT_DATA);
}

void broker_external_command(int type, int flags, int attr, int command_type, time_t entry_time, char *command_string,
			     char *command_args, struct timeval *timestamp) {
	if (!gate_open(BROKER_EXTERNALCOMMAND_DATA))
		return;
	record<nebstruct_external_command_data> ds(type, flags, attr, timestamp);
	ds.command_type = command_type;
	ds.entry_time = entry_time;
	// Command and arguments are stored as received, without a split, and the arguments may be
	// null.
	ds.command_string = command_string;
	ds.command_args = command_args;
	ds.walk(NEBCALLBACK_EXTERNAL_COMMAND_DATA);
}

void broker_aggregated_status_data(int type, int flags, int attr, struct timeval *timestamp) {
	if (!gate_open(BROKER_STATUS_DATA))
		return;
	record<nebstruct_aggregated_status_data>(type, flags, attr, timestamp).walk(NEBCALLBACK_AGGREGATED_STATUS_DATA);
}

void broker_retention_data(int type, int flags, int attr, struct timeval *timestamp) {
	if (!gate_open(BROKER_RETENTION_DATA))
		return;
	record<nebstruct_retention_data>(type, flags, attr, timestamp).walk(NEBCALLBACK_RETENTION_DATA);
}

void broker_acknowledgement_data(int type, int flags, int attr, int acknowledgement_type, void *data, char *ack_author,
				 char *ack_data, int subtype, int notify_contacts, int persistent_comment,
				 struct timeval *timestamp) {
	if (!gate_open(BROKER_ACKNOWLEDGEMENT_DATA) || !data)
		return;
	object_view obj = view_of(acknowledgement_type == SERVICE_ACKNOWLEDGEMENT, data);

	record<nebstruct_acknowledgement_data> ds(type, flags, attr, timestamp);
	ds.acknowledgement_type = acknowledgement_type;
	ds.host_name = obj.host_name;
	ds.service_description = obj.service_description;
	ds.state = obj.current_state;
	ds.author_name = ack_author;
	ds.comment_data = ack_data;
	// Compares for equality with the one sticky value, so an unknown subtype such as 3 is
	// announced as not sticky.
	ds.is_sticky = subtype == ACKNOWLEDGEMENT_STICKY ? TRUE : FALSE;
	ds.persistent_comment = persistent_comment;
	ds.notify_contacts = notify_contacts;
	ds.object_ptr = data;
	ds.walk(NEBCALLBACK_ACKNOWLEDGEMENT_DATA);
}

void broker_statechange_data(int type, int flags, int attr, int statechange_type, void *data, int state, int state_type,
			     int current_attempt, int max_attempts, struct timeval *timestamp) {
	if (!gate_open(BROKER_STATECHANGE_DATA) || !data)
		return;
	object_view obj = view_of(statechange_type == SERVICE_STATECHANGE, data);

	record<nebstruct_statechange_data> ds(type, flags, attr, timestamp);
	ds.statechange_type = statechange_type;
	ds.host_name = obj.host_name;
	ds.service_description = obj.service_description;
	// State, state type and attempts are the caller's, because a change may be announced with
	// values the object does not hold. Names and output are still taken from the object.
	ds.state = state;
	ds.state_type = state_type;
	ds.current_attempt = current_attempt;
	ds.max_attempts = max_attempts;
	ds.output = obj.plugin_output;
	ds.object_ptr = data;
	ds.walk(NEBCALLBACK_STATE_CHANGE_DATA);
}

}  // extern "C"
