/*
 * sehandlers.cc - event handlers after state changes (the global one, then the object's
 * own) and the obsessive commands after every result. Each is expanded with the object's
 * macros and handed to a worker; only a time-out of the command is ever reported back.
 */
#include <sentrel/sehandlers.h>

#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include <sentrel/broker.h>
#include <sentrel/clock.h>
#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/macros.h>
#include <sentrel/nebstructs.h>
#include <sentrel/neberrors.h>
#include <sentrel/objects.h>
#include <sentrel/workers.h>

#include <string>

namespace {

// Turns state changes and check results of hosts and services into command lines for workers. A
// state change enters through handle_service_event or handle_host_event, which meet in
// handle_event; it fills one macro set and lends it first to the global run, then to the object's
// own, and both end in run_handler. Check results take a separate path through obsess, which fills
// a macro set of its own. On either path a command is expanded in two steps, the raw line first
// and its macros second, and a callback is left behind for the worker's result. A macro set has to
// be filled before a run and cleared after it.
constexpr int kMacroOptions = STRIP_ILLEGAL_MACRO_CHARS | ESCAPE_MACRO_CHARS;

// The per-kind texts of one handler run.
struct handler_kind {
	// Goes to the brokers as the event type in both the START and the END record of a run.
	int type;
	const char *raw;
	const char *processed;
	const char *log_template; /* printf form: names then the command text */
	// Travels to event_handler_job_handler as the job's data pointer and is read there after
	// run_handler has returned, so it has to be static text such as these literals.
	const char *label;
};

// The log template is filled in two passes: format() replaces the %s parts with names and command
// text, then run_handler expands the $...$ macros that are left.
const handler_kind kGlobalService = {
	GLOBAL_SERVICE_EVENTHANDLER, "Raw global service event handler command line: %s\n",
	"Processed global service event handler command line: %s\n",
	"GLOBAL SERVICE EVENT HANDLER: %s;%s;$SERVICESTATE$;$SERVICESTATETYPE$;$SERVICEATTEMPT$;%s\n",
	"Global service"};
const handler_kind kService = {SERVICE_EVENTHANDLER, "Raw service event handler command line: %s\n",
			       "Processed service event handler command line: %s\n",
			       "SERVICE EVENT HANDLER: %s;%s;$SERVICESTATE$;$SERVICESTATETYPE$;$SERVICEATTEMPT$;%s\n",
			       "Service"};
// Host templates hold two %s where the service ones hold three; host_handler therefore passes a
// null third argument to format().
const handler_kind kGlobalHost = {GLOBAL_HOST_EVENTHANDLER, "Raw global host event handler command line: %s\n",
				  "Processed global host event handler command line: %s\n",
				  "GLOBAL HOST EVENT HANDLER: %s;$HOSTSTATE$;$HOSTSTATETYPE$;$HOSTATTEMPT$;%s\n",
				  "Global host"};
const handler_kind kHost = {HOST_EVENTHANDLER, "Raw host event handler command line: %s\n",
			    "Processed host event handler command line: %s\n",
			    "HOST EVENT HANDLER: %s;$HOSTSTATE$;$HOSTSTATETYPE$;$HOSTATTEMPT$;%s\n", "Host"};

// Measures the text with a first snprintf and writes it with a second. A null c selects the
// two-argument form, so a template with three %s needs a non-null c. A length of 0 or an error
// gives an empty string.
std::string format(const char *fmt, const char *a, const char *b, const char *c) {
	int n = c ? snprintf(nullptr, 0, fmt, a, b, c) : snprintf(nullptr, 0, fmt, a, b);
	std::string out((size_t)(n > 0 ? n : 0), '\0');
	if (n > 0) {
		if (c)
			snprintf(&out[0], (size_t)n + 1, fmt, a, b, c);
		else
			snprintf(&out[0], (size_t)n + 1, fmt, a, b);
	}
	return out;
}

// One handler run, once the caller knows there is a command to run.
int run_handler(zurize_macros *mac, const handler_kind &kind, void *object, int state, int state_type, command *cmd_ptr,
		const char *cmd_text, const std::string &log_line_form) {
	// The clock starts before macro expansion, so the execution time given to the brokers includes
	// expansion, logging and the START callbacks.
	struct timeval start_time;
	sl_gettimeofday(&start_time);
	char *raw = nullptr;
	get_raw_command_line_r(mac, cmd_ptr, cmd_text, &raw, kMacroOptions);
	if (!raw)
		return ERROR;
	log_debug_info(DEBUGL_EVENTHANDLERS, 2, kind.raw, raw);
	char *processed = nullptr;
	process_macros_r(mac, raw, &processed, kMacroOptions);
	free(raw);
	if (!processed)
		return ERROR;
	log_debug_info(DEBUGL_EVENTHANDLERS, 2, kind.processed, processed);

	// The line is written before the brokers are asked, so a run that a broker then takes over is
	// logged as well.
	if (log_event_handlers == TRUE) {
		char *logged = nullptr;
		process_macros_r(mac, log_line_form.c_str(), &logged, kMacroOptions);
		sl_log(NSLOG_EVENT_HANDLER, "%s", logged ? logged : "");
		free(logged);
	}

	// Nothing has ended yet at START, so that record carries a zero end time and an execution time
	// of 0.0.
	struct timeval end_time = {0, 0};
	int neb_result = broker_event_handler(NEBTYPE_EVENTHANDLER_START, NEBFLAG_NONE, NEBATTR_NONE, kind.type, object,
					      state, state_type, start_time, end_time, 0.0, event_handler_timeout,
					      FALSE, 0, (char *)cmd_text, processed, nullptr, nullptr);
	// A broker has taken over the run: no job is started, no END record follows, and the caller
	// still gets OK.
	if (neb_result == NEBERROR_CALLBACKOVERRIDE) {
		free(processed);
		return OK;
	}
	// The callback gets the label rather than the object, so it needs nothing that could be
	// removed before the worker answers.
	int result = wproc_run_callback(processed, event_handler_timeout, event_handler_job_handler, (void *)kind.label,
					mac);
	sl_gettimeofday(&end_time);
	// The microsecond difference may be negative and then corrects the seconds: from 10 s 900000
	// us to 12 s 100000 us gives 2 - 0.8 = 1.2 seconds.
	double exectime = (double)(end_time.tv_sec - start_time.tv_sec) +
			  (double)(end_time.tv_usec - start_time.tv_usec) / 1000000.0;
	// The outcome of the hand-over is reported here, in the END record; the return value below
	// does not carry it.
	broker_event_handler(NEBTYPE_EVENTHANDLER_END, NEBFLAG_NONE, NEBATTR_NONE, kind.type, object, state, state_type,
			     start_time, end_time, exectime, event_handler_timeout, FALSE, result, (char *)cmd_text,
			     processed, nullptr, nullptr);
	free(processed);
	return OK;
}

int service_handler(zurize_macros *mac, service *svc, const handler_kind &kind, command *cmd_ptr,
		    const char *cmd_text) {
	return run_handler(mac, kind, svc, svc->current_state, svc->state_type, cmd_ptr, cmd_text,
			   format(kind.log_template, svc->host_name, svc->description, cmd_text));
}

int host_handler(zurize_macros *mac, host *hst, const handler_kind &kind, command *cmd_ptr, const char *cmd_text) {
	return run_handler(mac, kind, hst, hst->current_state, hst->state_type, cmd_ptr, cmd_text,
			   format(kind.log_template, hst->name, cmd_text, nullptr));
}

// A fresh macro set of the host, or of the service and its host.
void grab_macros(zurize_macros *mac, host *hst) {
	// The callers keep the set on their stack, where its contents are indeterminate, so it is
	// zeroed before the grab functions touch it.
	memset(mac, 0, sizeof *mac);
	grab_host_macros_r(mac, hst);
}

void grab_macros(zurize_macros *mac, service *svc) {
	// Zeroes the set and adds the host's macros, so it must come before the service's macros. The
	// host pointer has to be non-null, which the entry points check.
	grab_macros(mac, svc->host_ptr);
	grab_service_macros_r(mac, svc);
}

// Steps after a state change of a host or a service (its host known): the broker record, then
// with handlers on the global handler and the object's own.
template <typename Object>
int handle_event(Object *obj, int statechange_type, int (*run_global)(zurize_macros *, Object *),
		 int (*run_own)(zurize_macros *, Object *)) {
	// Sent before the switches are tested, so brokers learn of the state change even when event
	// handlers are off.
	broker_statechange_data(NEBTYPE_STATECHANGE_END, NEBFLAG_NONE, NEBATTR_NONE, statechange_type, obj,
				obj->current_state, obj->state_type, obj->current_attempt, obj->max_attempts, nullptr);
	if (!enable_event_handlers || !obj->event_handler_enabled)
		return OK;
	zurize_macros mac;
	grab_macros(&mac, obj);
	// The result is dropped on purpose of the flow: with no global command configured this returns
	// ERROR, and the object's own handler still runs.
	run_global(&mac, obj);
	if (obj->event_handler)
		run_own(&mac, obj);
	// Both runs share the set, so it is cleared after the second one and not inside run_handler.
	clear_volatile_macros_r(&mac);
	return OK;
}

// The obsessive command of a service (svc set) or a host, once the switches allow it, as a
// worker job.
int obsess(host *hst, service *svc, command *cmd_ptr, const char *cmd_text, int timeout, const char *raw_fmt,
	   const char *processed_fmt) {
	zurize_macros mac;
	if (svc)
		grab_macros(&mac, svc);
	else
		grab_macros(&mac, hst);
	char *raw = nullptr;
	get_raw_command_line_r(&mac, cmd_ptr, cmd_text, &raw, kMacroOptions);
	char *line = nullptr;
	if (raw) {
		log_debug_info(DEBUGL_CHECKS, 2, raw_fmt, raw);
		process_macros_r(&mac, raw, &line, kMacroOptions);
		free(raw);
	}
	// Catches a failure of either expansion step, as line stays null when there was no raw text.
	// The macro set is already filled and must be cleared on this way out too.
	if (!line) {
		clear_volatile_macros_r(&mac);
		return ERROR;
	}
	log_debug_info(DEBUGL_CHECKS, 2, processed_fmt, line);
	// The job keeps bare pointers to the host and service, which must therefore stay valid until
	// the worker's result has been handled.
	obsessive_compulsive_job *job = (obsessive_compulsive_job *)calloc(1, sizeof *job);
	if (job) {
		job->hst = hst;
		job->svc = svc;
		if (wproc_run_callback(line, timeout, obsessive_compulsive_job_handler, job, &mac) != OK) {
			if (svc)
				sl_log(NSLOG_RUNTIME_ERROR,
				       "Unable to start OCSP job for service '%s on host '%s' to worker\n",
				       svc->description, svc->host_name);
			else
				sl_log(NSLOG_RUNTIME_ERROR, "Unable to start OCHP job for host '%s' to worker\n",
				       hst->name);
			// No job was started, so ownership of the record stays here. After a successful start
			// it belongs to obsessive_compulsive_job_handler, which frees it.
			free(job);
		}
	}
	clear_volatile_macros_r(&mac);
	free(line);
	return OK;
}

}  // namespace

extern "C" {

int handle_service_event(service *svc) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "handle_service_event()\n");
	// The host is required because grab_macros reads it through the service.
	if (!svc || !svc->host_ptr)
		return ERROR;
	return handle_event(svc, SERVICE_STATECHANGE, run_global_service_event_handler, run_service_event_handler);
}

int handle_host_event(host *hst) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "handle_host_event()\n");
	if (!hst)
		return ERROR;
	return handle_event(hst, HOST_STATECHANGE, run_global_host_event_handler, run_host_event_handler);
}

int run_global_service_event_handler(zurize_macros *mac, service *svc) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "run_global_service_event_handler()\n");
	if (!svc)
		return ERROR;
	// handle_event has already tested this switch; the test here covers direct callers.
	if (!enable_event_handlers)
		return OK;
	if (!global_service_event_handler)
		return ERROR;
	log_debug_info(DEBUGL_EVENTHANDLERS, 1, "Running global event handler for service '%s' on host '%s'...\n",
		       svc->description, svc->host_name);
	return service_handler(mac, svc, kGlobalService, global_service_event_handler_ptr,
			       global_service_event_handler);
}

int run_service_event_handler(zurize_macros *mac, service *svc) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "run_service_event_handler()\n");
	// Neither the global switch nor the object's own is tested here; handle_event does that before
	// calling.
	if (!svc || !svc->event_handler)
		return ERROR;
	log_debug_info(DEBUGL_EVENTHANDLERS, 1, "Running event handler for service '%s' on host '%s'...\n",
		       svc->description, svc->host_name);
	return service_handler(mac, svc, kService, svc->event_handler_ptr, svc->event_handler);
}

int run_global_host_event_handler(zurize_macros *mac, host *hst) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "run_global_host_event_handler()\n");
	if (!hst)
		return ERROR;
	if (!enable_event_handlers)
		return OK;
	if (!global_host_event_handler)
		return ERROR;
	log_debug_info(DEBUGL_EVENTHANDLERS, 1, "Running global event handler for host '%s'..\n", hst->name);
	return host_handler(mac, hst, kGlobalHost, global_host_event_handler_ptr, global_host_event_handler);
}

int run_host_event_handler(zurize_macros *mac, host *hst) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "run_host_event_handler()\n");
	if (!hst || !hst->event_handler)
		return ERROR;
	log_debug_info(DEBUGL_EVENTHANDLERS, 1, "Running event handler for host '%s'..\n", hst->name);
	return host_handler(mac, hst, kHost, hst->event_handler_ptr, hst->event_handler);
}

// Receives the kind's label as data, giving for example "Warning: Global host handler command
// '...' timed out". The label is static text and must not be freed.
void event_handler_job_handler(wproc_result *wpres, void *data, int) {
	if (wpres && wpres->early_timeout)
		sl_log(NSLOG_EVENT_HANDLER | NSLOG_RUNTIME_WARNING, "Warning: %s handler command '%s' timed out\n",
		       data ? (const char *)data : "", wpres->command ? wpres->command : "");
}

int obsessive_compulsive_service_check_processor(service *svc) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "obsessive_compulsive_service_check_processor()\n");
	if (!svc)
		return ERROR;
	// Tested before the command, so a missing command counts as an error only while obsessing is
	// switched on for this service.
	if (!obsess_over_services || !svc->obsess)
		return OK;
	host *hst = svc->host_ptr;
	if (!ocsp_command || !hst)
		return ERROR;
	return obsess(hst, svc, ocsp_command_ptr, ocsp_command, ocsp_timeout,
		      "Raw obsessive compulsive service processor command line: %s\n",
		      "Processed obsessive compulsive service processor command line: %s\n");
}

int obsessive_compulsive_host_check_processor(host *hst) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "obsessive_compulsive_host_check_processor()\n");
	if (!hst)
		return ERROR;
	if (!obsess_over_hosts || !hst->obsess)
		return OK;
	if (!ochp_command)
		return ERROR;
	return obsess(hst, nullptr, ochp_command_ptr, ochp_command, ochp_timeout,
		      "Raw obsessive compulsive host processor command line: %s\n",
		      "Processed obsessive compulsive host processor command line: %s\n");
}

// Tells the two kinds of job apart by the service pointer, which obsess leaves null for a host.
void obsessive_compulsive_job_handler(wproc_result *wpres, void *data, int) {
	obsessive_compulsive_job *job = (obsessive_compulsive_job *)data;
	if (wpres && job && wpres->early_timeout) {
		const char *cmd = wpres->command ? wpres->command : "";
		if (job->svc)
			sl_log(NSLOG_RUNTIME_WARNING,
			       "Warning: Timeout while executing OCSP command '%s' for service '%s' on host '%s'\n",
			       cmd, job->svc->description, job->hst ? job->hst->name : "");
		else
			sl_log(NSLOG_RUNTIME_WARNING,
			       "Warning: Timeout while executing OCHP command '%s' for host '%s'\n", cmd,
			       job->hst ? job->hst->name : "");
	}
	// Stands outside the test so that the record is released after normal results too, not just
	// after time-outs.
	free(job);
}

}  // extern "C"
