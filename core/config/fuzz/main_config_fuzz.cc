// Fuzz target: the main configuration reader on one file. Inputs holding a '/' or ".." are
// skipped, so every path the input names (included files, the resource file, the debug log)
// stays inside the target's own folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_testing::setup();
	std::string text(reinterpret_cast<const char *>(data), size);
	if (text.find('/') != std::string::npos || text.find("..") != std::string::npos)
		return 0;
	fuzz_testing::write_file("main.cfg", text);
	reset_variables();
	read_main_config_file("main.cfg");
	return 0;
}
