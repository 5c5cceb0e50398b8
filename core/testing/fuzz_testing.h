// fuzz_testing.h: what the core's fuzz targets share. Each runs in a private folder of its own
// (relative paths in the input stay inside it), in verify mode, with the console output thrown
// away.
#ifndef SENTREL_FUZZ_TESTING_H
#define SENTREL_FUZZ_TESTING_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/shared.h>

namespace fuzz_testing {

// Called first by every input; sets the process up once.
inline void setup() {
	static bool done = [] {
		static char tmpl[] = "/tmp/sentrel-fuzz-XXXXXX";
		if (!mkdtemp(tmpl) || chdir(tmpl) != 0)
			abort();
		atexit([] {
			std::error_code ec;
			std::filesystem::remove_all(tmpl, ec);
		});
		if (!freopen("/dev/null", "w", stdout))
			abort();
		verify_config = TRUE;
		daemon_mode = FALSE;
		return true;
	}();
	(void)done;
}

inline void write_file(const char *name, const std::string &text) {
	FILE *f = fopen(name, "w");
	if (!f)
		abort();
	fwrite(text.data(), 1, text.size(), f);
	fclose(f);
}

}  // namespace fuzz_testing

#endif /* SENTREL_FUZZ_TESTING_H */
