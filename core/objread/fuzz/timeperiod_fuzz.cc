// Fuzz target: the time-period grammar, one directive per input line (the name up to the first
// blank, the value after it), all into one time period.
#include <cstddef>
#include <cstdint>
#include <string>

#include <sentrel/xodtemplate.h>

#include "fuzz_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_testing::setup();
	std::string input(reinterpret_cast<const char *>(data), size);
	xodtemplate_reset_reader();
	auto *period = static_cast<xodtemplate_timeperiod *>(xodtemplate_alloc(sizeof(xodtemplate_timeperiod)));
	for (size_t begin = 0; begin < input.size();) {
		size_t end = input.find('\n', begin);
		if (end == std::string::npos)
			end = input.size();
		std::string line = input.substr(begin, end - begin);
		begin = end + 1;
		size_t blank = line.find(' ');
		std::string var = line.substr(0, blank);
		std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
		xodtemplate_parse_timeperiod_directive(period, var.c_str(), value.c_str());
	}
	xodtemplate_release_reader();
	return 0;
}
