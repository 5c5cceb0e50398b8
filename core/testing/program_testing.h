// program_testing.h: runs the real sentrel program as a process for the program tests, with
// standard output and standard error each captured in full (the shared test support runs it).
#ifndef SENTREL_PROGRAM_TESTING_H
#define SENTREL_PROGRAM_TESTING_H

#include <string>
#include <vector>

#include <site/process.h>
#include <site/temp_dir.h>

namespace program_testing {

using run_result = site::testing::RunResult;
using site::testing::ReadFile;

inline std::string slurp(const std::string &path) { return ReadFile(path); }

// Runs sentrel with args, in folder cwd when given.
inline run_result run_sentrel(const std::vector<std::string> &args, const std::string &cwd = "") {
	std::vector<std::string> argv{SENTREL_BIN};
	argv.insert(argv.end(), args.begin(), args.end());
	site::testing::RunOptions options;
	options.cwd = cwd;
	return site::testing::RunProgram(argv, options);
}

}  // namespace program_testing

#endif /* SENTREL_PROGRAM_TESTING_H */
