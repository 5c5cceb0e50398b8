// spawn_rate: the bare rate of starting one command and waiting for it, with a fixed number
// of them running at once, for a given time: the baseline of the check-rate benchmark.
//   spawn_rate <at once> <seconds> <command> [args...]
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

namespace {
double now() {
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec + ts.tv_nsec / 1e9;
}
}  // namespace

int main(int argc, char **argv) {
	if (argc < 4) {
		fprintf(stderr, "usage: spawn_rate <at once> <seconds> <command> [args...]\n");
		return 2;
	}
	int at_once = atoi(argv[1]);
	double seconds = atof(argv[2]);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	long done = 0;
	int running = 0;
	double start = now();
	while (now() - start < seconds) {
		while (running < at_once) {
			pid_t pid;
			if (posix_spawn(&pid, argv[3], &actions, nullptr, argv + 3, environ) != 0) {
				perror("posix_spawn");
				return 1;
			}
			running++;
		}
		if (wait(nullptr) > 0) {
			running--;
			done++;
		}
	}
	while (running > 0 && wait(nullptr) > 0) {
		running--;
		done++;
	}
	printf("%.1f\n", done / (now() - start));
	return 0;
}
