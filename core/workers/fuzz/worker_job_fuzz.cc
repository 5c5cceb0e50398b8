// libFuzzer target: a job message as the worker side reads it from the engine, and the
// decision whether its command runs through the shell. Nothing is executed.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "../workers_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::string msg((const char *)data, size);
	worker_job_request req;
	if (!worker_parse_job(&msg[0], msg.size(), &req) || !req.command)
		return 0;
	std::string cmd = req.command;
	std::vector<char *> argv(256, nullptr);
	if (worker_split_simple_command(&cmd[0], argv.data(), (int)argv.size() - 1)) {
		if (!argv[0] || !*argv[0])
			__builtin_trap();
		for (size_t i = 0; argv[i]; i++)
			if (strpbrk(argv[i], " \t"))
				__builtin_trap();
	}
	return 0;
}
