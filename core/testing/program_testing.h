// program_testing.h: runs the real sentrel program as a process for the program tests, with
// standard output and standard error each captured in full.
#ifndef SENTREL_PROGRAM_TESTING_H
#define SENTREL_PROGRAM_TESTING_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace program_testing {

struct run_result {
	int status = -1; // exit status, -1 when it did not exit normally
	std::string out;
	std::string err;
};

inline std::string slurp(const std::string &path) {
	std::ifstream in(path);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

// Runs sentrel with args, in folder cwd when given.
inline run_result run_sentrel(const std::vector<std::string> &args, const std::string &cwd = "") {
	char dir_template[] = "/tmp/sentrel_program_XXXXXX";
	std::string dir = mkdtemp(dir_template);
	std::string out_path = dir + "/out", err_path = dir + "/err";
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	if (!cwd.empty())
		posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
	posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	std::vector<std::string> argv_text{SENTREL_BIN};
	argv_text.insert(argv_text.end(), args.begin(), args.end());
	std::vector<char *> argv;
	for (std::string &a : argv_text)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	run_result r;
	pid_t pid;
	if (posix_spawn(&pid, SENTREL_BIN, &actions, nullptr, argv.data(), environ) == 0) {
		int status;
		waitpid(pid, &status, 0);
		r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}
	posix_spawn_file_actions_destroy(&actions);
	r.out = slurp(out_path);
	r.err = slurp(err_path);
	unlink(out_path.c_str());
	unlink(err_path.c_str());
	rmdir(dir.c_str());
	return r;
}

} // namespace program_testing

#endif /* SENTREL_PROGRAM_TESTING_H */
