// libFuzzer target: load-control option texts, from the main configuration or the query
// socket; whatever is accepted leaves the limits in order.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/workers.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	verify_config = 1;
	daemon_mode = 1;
	loadctl = {};
	std::string text((const char *)data, size);
	if (set_loadctl_options(&text[0], (unsigned int)text.size()) == 0) {
		if (loadctl.jobs_max < loadctl.jobs_min || loadctl.jobs_limit > loadctl.jobs_max ||
		    loadctl.jobs_limit < loadctl.jobs_min)
			__builtin_trap();
		if ((loadctl.options & LOADCTL_ENABLED) && loadctl.jobs_limit == 0)
			__builtin_trap();
		loadctl.last_check = 0;
		wproc_can_spawn(&loadctl);
	}
	return 0;
}
