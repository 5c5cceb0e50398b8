// spawn_rate: the bare rate of starting one command and waiting for it, with a fixed number
// of them running at once from a number of parallel spawning processes (as the core's
// workers are), for a given time: the baseline of the check-rate benchmark.
//   spawn_rate <spawners> <at once> <seconds> <command> [args...]
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace {
double now() {
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec + ts.tv_nsec / 1e9;
}
}  // namespace

namespace {
// One spawner: keeps at_once children running until the time is up; the number it waited for.
long spawn_loop(int at_once, double seconds, char **cmd) {
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	long done = 0;
	int running = 0;
	double start = now();
	while (now() - start < seconds) {
		while (running < at_once) {
			pid_t pid;
			if (posix_spawn(&pid, cmd[0], &actions, nullptr, cmd, environ) != 0) {
				perror("posix_spawn");
				exit(1);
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
	return done;
}
}  // namespace

int main(int argc, char **argv) {
	if (argc < 5) {
		fprintf(stderr, "usage: spawn_rate <spawners> <at once> <seconds> <command> [args...]\n");
		return 2;
	}
	int spawners = atoi(argv[1]);
	int at_once = atoi(argv[2]);
	double seconds = atof(argv[3]);
	if (spawners < 1)
		spawners = 1;
	if (spawners > at_once)
		spawners = at_once;
	int fds[2];
	if (pipe(fds) != 0)
		return 1;
	double start = now();
	for (int i = 0; i < spawners; i++) {
		int share = at_once / spawners + (i < at_once % spawners);
		if (fork() == 0) {
			long done = spawn_loop(share, seconds, argv + 4);
			if (write(fds[1], &done, sizeof done) != (ssize_t)sizeof done)
				_exit(1);
			_exit(0);
		}
	}
	close(fds[1]);
	long total = 0, done;
	while (read(fds[0], &done, sizeof done) == (ssize_t)sizeof done)
		total += done;
	while (wait(nullptr) > 0) {
	}
	printf("%.1f\n", total / (now() - start));
	return 0;
}
