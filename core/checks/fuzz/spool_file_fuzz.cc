// Fuzz target: the reader of one check-result spool file. The input is written to a file of its
// own and read as the reaper reads a spool file (which deletes it afterwards); results are
// routed into an empty object model, so each one ends at the lookup.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <sentrel/checks.h>
#include <sentrel/configuration.h>
#include <sentrel/logging.h>

#include "fuzz_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static std::string path;
	if (path.empty()) {
		path = fuzz_testing::folder() + "/spool";
		daemon_mode = 1;  // keep the log's console copy quiet
		max_check_result_file_age = 3600;
	}
	FILE *f = fopen(path.c_str(), "wb");
	if (!f)
		abort();
	fwrite(data, 1, size, f);
	fclose(f);
	process_check_result_file(&path[0]);
	return 0;
}
