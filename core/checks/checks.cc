/*
 * checks.cc - the check_result record, the core's named producers of results, the routing of
 * a result to its host or service, and the completion of a check run by a worker process.
 *
 * The state machines behind the routing decide what a result means; this file only finds the
 * object and says where the result came from.
 */
#include <stdlib.h>
#include <string.h>

#include <sentrel/checks.h>
#include <sentrel/common.h>
#include <sentrel/logging.h>
#include <sentrel/objects.h>
#include <sentrel/sl_alloc.h>
#include <sentrel/workers.h>

#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <sentrel/checks.h>
#include <sentrel/process.h>
#include <sentrel/workers.h>
#include <sentrel/flapping.h>
#include <sentrel/notifications.h>
#include <sentrel/perfdata.h>
#include <sentrel/sehandlers.h>
#include <sentrel/statusdata.h>

namespace {

// Reads the untyped source pointer as C text, so whoever pairs a result with this engine must
// store a NUL-terminated string or null there. The result is the pointer itself, not a copy.
const char *worker_source_name(void *source) {
	return source ? (const char *)source : "unknown internal source (voodoo, perhaps?)";
}

// Ignores its argument, so a spooled result gets the same name whatever its source field holds.
const char *spool_file_source_name(void *) { return "check result spool dir"; }

// Printing a null pointer with %s is undefined, so names bound for the log pass through here
// first.
const char *or_null(const char *s) { return s ? s : "(null)"; }

}  // namespace

extern "C" {

// Both counts start at zero; the host one goes down in handle_async_host_check_result, for active
// results, and stops at zero.
int currently_running_service_checks = 0;
int currently_running_host_checks = 0;

// The third initialiser, clean_result, is null in both engines, so a caller has to test it before
// calling it.
check_engine zurize_check_engine = {"Sentrel Core", worker_source_name, nullptr};
check_engine zurize_spool_check_engine = {"Spooled checkresult file", spool_file_source_name, nullptr};

// Overwrites the string pointers without freeing them, so a used record must go through
// free_check_result first. output_file and rusage are left as they were, and a caller that needs
// them zero has to clear them itself.
int init_check_result(check_result *cr) {
	if (!cr)
		return ERROR;
	cr->object_check_type = HOST_CHECK;
	cr->host_name = nullptr;
	cr->service_description = nullptr;
	cr->check_type = CHECK_TYPE_ACTIVE;
	cr->check_options = 0;
	cr->scheduled_check = FALSE;
	cr->reschedule_check = FALSE;
	cr->output_file_fp = nullptr;
	cr->latency = 0.0;
	cr->start_time.tv_sec = cr->start_time.tv_usec = 0;
	cr->finish_time.tv_sec = cr->finish_time.tv_usec = 0;
	cr->early_timeout = FALSE;
	// The host state machine turns a false exited_ok into a CRITICAL code, so the default has to
	// be TRUE for producers that never set it.
	cr->exited_ok = TRUE;
	cr->return_code = 0;
	cr->output = nullptr;
	cr->source = nullptr;
	cr->engine = nullptr;
	return OK;
}

// Releases just the three strings the record owns. The record, output_file, its stream and source
// stay with the caller.
int free_check_result(check_result *cr) {
	if (!cr)
		return OK;
	free(cr->host_name);
	free(cr->service_description);
	free(cr->output);
	// With the pointers cleared, a second call is harmless and the record can be filled again.
	cr->host_name = cr->service_description = cr->output = nullptr;
	return OK;
}

// The engine has the first say; without one, source is itself taken as the text. cr must not be
// null.
const char *check_result_source(check_result *cr) {
	if (cr->engine)
		return cr->engine->source_name(cr->source);
	return cr->source ? (const char *)cr->source : "(unknown engine)";
}

int process_check_result(check_result *cr) {
	if (!cr)
		return ERROR;
	const char *source_name = check_result_source(cr);

	if (cr->object_check_type == SERVICE_CHECK) {
		service *svc = find_service(cr->host_name, cr->service_description);
		if (!svc) {
			sl_log(NSLOG_RUNTIME_ERROR,
			       "Error: Got check result for service '%s' on host '%s'. Unable to find service\n",
			       or_null(cr->service_description), or_null(cr->host_name));
			return ERROR;
		}
		log_debug_info(DEBUGL_CHECKS, 2, "Processing check result for service '%s' on host '%s'\n",
			       svc->description, svc->host_name);
		// The pointer is stored, not copied, so the text must outlive this call. It is set before
		// the handler runs, so that everything the handler calls sees the source of this result.
		svc->check_source = source_name;
		return handle_async_service_check_result(svc, cr);
	}
	if (cr->object_check_type == HOST_CHECK) {
		host *hst = find_host(cr->host_name);
		if (!hst) {
			sl_log(NSLOG_RUNTIME_ERROR,
			       "Error: Got host checkresult for '%s', but no such host can be found\n",
			       or_null(cr->host_name));
			return ERROR;
		}
		log_debug_info(DEBUGL_CHECKS, 2, "Processing check result for host '%s'\n", hst->name);
		hst->check_source = source_name;
		return handle_async_host_check_result(hst, cr);
	}

	sl_log(NSLOG_RUNTIME_ERROR,
	       "Error: Unknown object check type for checkresult: %d; (host_name: %s; service_description: %s)\n",
	       cr->object_check_type, or_null(cr->host_name), or_null(cr->service_description));
	return ERROR;
}

// Owns arg, a heap-allocated check_result, and frees it on every path. A null wpres means there is
// no outcome, so nothing is routed. In the wait status, 512 has no signal bits and gives 512 >> 8
// = 2, while 9 has signal bits set and gives STATE_UNKNOWN.
void handle_worker_check(struct wproc_result *wpres, void *arg, int) {
	check_result *cr = (check_result *)arg;
	if (!cr)
		return;
	if (wpres) {
		cr->rusage = wpres->rusage;
		cr->start_time = wpres->start;
		cr->finish_time = wpres->stop;
		// Killed by a signal: UNKNOWN; else the exit status.
		cr->return_code = (wpres->wait_status & 0x7f) ? STATE_UNKNOWN : (wpres->wait_status >> 8) & 0xff;
		// The pointer is cleared as well, because when both streams are empty nothing below
		// assigns it and the result must carry no output.
		free(cr->output);
		cr->output = nullptr;
		if (wpres->outstd && *wpres->outstd)
			cr->output = sl_strdup(wpres->outstd);
		else if (wpres->outerr && *wpres->outerr)
			sl_asprintf(&cr->output, "(No output on stdout) stderr: %s", wpres->outerr);
		cr->early_timeout = wpres->early_timeout;
		cr->exited_ok = wpres->exited_ok;
		// With no engine, check_result_source returns the worker's source text directly.
		cr->engine = nullptr;
		cr->source = wpres->source;
		process_check_result(cr);
	}
	// The record goes whether or not routing succeeded, so the handlers must copy what they want
	// to keep.
	free_check_result(cr);
	free(cr);
}

}  // extern "C"
