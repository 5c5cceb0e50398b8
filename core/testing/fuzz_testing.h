// fuzz_testing.h: what the core's fuzz targets share. Each runs in a private folder of its own
// (relative paths in the input stay inside it), in verify mode, with the console output thrown
// away.
#ifndef SENTREL_FUZZ_TESTING_H
#define SENTREL_FUZZ_TESTING_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <site/temp_dir.h>

#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/shared.h>

namespace fuzz_testing {

// The target's private folder, made at the first call and removed when the run ends.
inline const std::string &folder() {
	static site::testing::TempDir dir("sentrel-fuzz");
	return dir.path();
}

// Called first by every input; sets the process up once.
inline void setup() {
	static bool done = [] {
		if (chdir(folder().c_str()) != 0)
			abort();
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
