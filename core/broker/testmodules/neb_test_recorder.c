/*
 * neb_test_recorder.c - a broker module that writes every record it receives to a trace
 * file, one line each: its name, the callback kind, the head, and the texts and numbers
 * that tell the record's kind apart.
 *
 * Arguments: out=<trace file> name=<label> prio=<priority>.
 */
#include <sentrel/broker.h>
#include <sentrel/nebcallbacks.h>
#include <sentrel/neberrors.h>
#include <sentrel/nebmods.h>
#include <sentrel/nebmodules.h>
#include <sentrel/nebstructs.h>

#include "neb_test_module.h"

NEB_TEST_EXPORT int __neb_api_version = CURRENT_NEB_API_VERSION;

/* Both buffers are filled once by nebmodule_init and read by each later trace. An empty path makes
   neb_test_trace return without writing, so a module loaded without out= stays silent. */
static char trace_path[4096];
static char label[64];

/* Reads type, flags, attr and timestamp through nebstruct_process_data whatever the kind is, which
   holds only while the records handed in open with those same fields. Returns 0 for each record. */
static int record(int kind, void *data) {
	const nebstruct_process_data *head = (const nebstruct_process_data *)data;
	/* Stays empty for kinds without a case below, so their line ends after the timestamp. snprintf
	   cuts longer texts at 1023 characters. */
	char detail[1024] = "";
	switch (kind) {
	case NEBCALLBACK_LOG_DATA: {
		const nebstruct_log_data *ds = (const nebstruct_log_data *)data;
		snprintf(detail, sizeof(detail), " data_type=%d entry_time=%ld data=%s", ds->data_type,
			 (long)ds->entry_time, neb_test_text(ds->data));
		break;
	}
	case NEBCALLBACK_SERVICE_CHECK_DATA: {
		const nebstruct_service_check_data *ds = (const nebstruct_service_check_data *)data;
		snprintf(detail, sizeof(detail),
			 " host=%s service=%s command=%s args=%s state=%d output=%s return_code=%d",
			 neb_test_text(ds->host_name), neb_test_text(ds->service_description),
			 neb_test_text(ds->command_name), neb_test_text(ds->command_args), ds->state,
			 neb_test_text(ds->output), ds->return_code);
		break;
	}
	case NEBCALLBACK_HOST_CHECK_DATA: {
		const nebstruct_host_check_data *ds = (const nebstruct_host_check_data *)data;
		snprintf(detail, sizeof(detail), " host=%s attempt=%d/%d command=%s args=%s latency=%.2f",
			 neb_test_text(ds->host_name), ds->current_attempt, ds->max_attempts,
			 neb_test_text(ds->command_name), neb_test_text(ds->command_args), ds->latency);
		break;
	}
	case NEBCALLBACK_DOWNTIME_DATA: {
		const nebstruct_downtime_data *ds = (const nebstruct_downtime_data *)data;
		snprintf(detail, sizeof(detail), " host=%s author=%s duration=%lu id=%lu", neb_test_text(ds->host_name),
			 neb_test_text(ds->author_name), ds->duration, ds->downtime_id);
		break;
	}
	default: break;
	}
	neb_test_trace(trace_path, "%s: kind=%d type=%d flags=%d attr=%d ts=%ld.%06ld%s", label, kind, head->type,
		       head->flags, head->attr, (long)head->timestamp.tv_sec, (long)head->timestamp.tv_usec, detail);
	return 0;
}

/* The arguments must be read before the first trace, since that needs both path and label. Returns
   0 even when some registrations failed; the traced count is what shows it. */
NEB_TEST_EXPORT int nebmodule_init(int flags, char *args, void *handle) {
	neb_test_arg(args, "out", trace_path, sizeof(trace_path));
	neb_test_arg(args, "name", label, sizeof(label));
	int priority = neb_test_int_arg(args, "prio", 0);
	int info = neb_set_module_info(handle, NEBMODULE_MODINFO_TITLE, "recorder");
	int registered = 0;
	/* Asks for each kind from 0 up to NEBCALLBACK_NUMITEMS - 1 with the same function. The
	   comparison gives 1 or 0, so the sum counts the registrations that were accepted. */
	for (int kind = 0; kind < NEBCALLBACK_NUMITEMS; kind++)
		registered += neb_register_callback(kind, handle, priority, record) == NEB_OK;
	neb_test_trace(trace_path, "%s: init flags=%d args=%s info=%d registered=%d options=%lu", label, flags,
		       neb_test_text(args), info, registered, event_broker_options);
	return 0;
}

NEB_TEST_EXPORT int nebmodule_deinit(int flags, int reason) {
	/* Takes back only the log registration and traces the result code; the module makes no such
	   call for the other kinds. */
	int deregistered = neb_deregister_callback(NEBCALLBACK_LOG_DATA, record);
	neb_test_trace(trace_path, "%s: deinit flags=%d reason=%d deregister=%d", label, flags, reason, deregistered);
	return 0;
}
