/*
 * neb_test_answer.c - a broker module that answers the records of one callback kind with
 * the code it is told to, and may refuse an unload it is only asked for.
 *
 * Arguments: out=<trace file> name=<label> kind=<callback kind> answer=<code>
 * prio=<priority> refuse=<deinit result>.
 */
#include <sentrel/nebcallbacks.h>
#include <sentrel/nebmodules.h>
#include <sentrel/nebstructs.h>

#include "neb_test_module.h"

NEB_TEST_EXPORT int __neb_api_version = CURRENT_NEB_API_VERSION;

static char trace_path[4096];
static char label[64];
static int answer;
static int refuse;

static int respond(int kind, void *data) {
	const nebstruct_process_data *head = (const nebstruct_process_data *)data;
	neb_test_trace(trace_path, "%s: answered kind=%d type=%d with %d", label, kind, head->type, answer);
	return answer;
}

NEB_TEST_EXPORT int nebmodule_init(int flags, char *args, void *handle) {
	(void)flags;
	neb_test_arg(args, "out", trace_path, sizeof(trace_path));
	neb_test_arg(args, "name", label, sizeof(label));
	answer = neb_test_int_arg(args, "answer", 0);
	refuse = neb_test_int_arg(args, "refuse", 0);
	int result = neb_register_callback(neb_test_int_arg(args, "kind", 0), handle, neb_test_int_arg(args, "prio", 0),
					   respond);
	neb_test_trace(trace_path, "%s: init registered=%d", label, result);
	return 0;
}

NEB_TEST_EXPORT int nebmodule_deinit(int flags, int reason) {
	neb_test_trace(trace_path, "%s: deinit flags=%d reason=%d refuse=%d", label, flags, reason, refuse);
	return refuse;
}
