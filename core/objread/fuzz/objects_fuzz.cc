// Fuzz target: one object definition file through the whole object load (reading, templates,
// member expansion, duplication, registration) and the pre-flight checks on what it built.
// Inputs that name an include are skipped: what they would read is not the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include <sentrel/objects.h>
#include <sentrel/preflight.h>
#include <sentrel/xodtemplate.h>

#include "fuzz_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_testing::setup();
	std::string objects(reinterpret_cast<const char *>(data), size);
	if (objects.find("include") != std::string::npos)
		return 0;
	fuzz_testing::write_file("objects.cfg", objects);
	fuzz_testing::write_file("main.cfg", "log_file=fuzz.log\nuse_syslog=0\ncheck_result_path=.\n"
					     "temp_path=.\ncfg_file=objects.cfg\n");
	free_object_data();
	reset_variables();
	if (read_main_config_file("main.cfg") == OK && read_all_object_data("main.cfg") == OK) {
		int warnings = 0, errors = 0;
		pre_flight_object_check(&warnings, &errors);
		pre_flight_circular_check(&warnings, &errors);
	}
	free_object_data();
	return 0;
}
