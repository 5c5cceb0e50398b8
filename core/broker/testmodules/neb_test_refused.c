/*
 * neb_test_refused.c - a broker module the loader must refuse, built in several forms:
 * NEB_TEST_API_VERSION gives the version it claims (none when undefined), NEB_TEST_NO_INIT
 * leaves nebmodule_init out, NEB_TEST_INIT_RESULT is what its init answers. Its init and
 * deinit write to the trace file named by NEB_TEST_TRACE in the environment, so the test
 * sees any call the loader should not have made.
 */
#include <sentrel/nebcallbacks.h>
#include <sentrel/nebmodules.h>

#include "neb_test_module.h"

#ifdef NEB_TEST_API_VERSION
NEB_TEST_EXPORT int __neb_api_version = NEB_TEST_API_VERSION;
#endif

#ifndef NEB_TEST_INIT_RESULT
#define NEB_TEST_INIT_RESULT 0
#endif

#ifndef NEB_TEST_NO_INIT
static int never_called(int kind, void *data) {
	(void)data;
	neb_test_trace(getenv("NEB_TEST_TRACE"), "%s: callback kind=%d", NEB_TEST_NAME, kind);
	return 0;
}

NEB_TEST_EXPORT int nebmodule_init(int flags, char *args, void *handle) {
	(void)flags;
	int registered = neb_register_callback(NEBCALLBACK_PROCESS_DATA, handle, 0, never_called);
	neb_test_trace(getenv("NEB_TEST_TRACE"), "%s: init args=%s registered=%d", NEB_TEST_NAME, neb_test_text(args),
		       registered);
	return NEB_TEST_INIT_RESULT;
}
#endif

NEB_TEST_EXPORT int nebmodule_deinit(int flags, int reason) {
	neb_test_trace(getenv("NEB_TEST_TRACE"), "%s: deinit flags=%d reason=%d", NEB_TEST_NAME, flags, reason);
	return 0;
}
