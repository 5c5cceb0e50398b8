// Status file of a large site against cp of a file of the same size, in the same run.
// Usage: core_status_file_bench SITE_DIR [ROUNDS] (SITE_DIR from gen_site.py; status_scale.sh
// makes one). Prints the best time of each over ROUNDS (default 5) and their ratios. The core
// forces the file to disk and moves it over the old one, which cp does not; the second
// baseline does the same with the copy, so the ratios show what the formatting costs.
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include <sentrel/checks.h>
#include <sentrel/comments.h>
#include <sentrel/configuration.h>
#include <sentrel/downtime.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/objects.h>
#include <sentrel/statusdata.h>
#include <sentrel/xodtemplate.h>

namespace {

double seconds_of(const std::function<void()> &fn) {
	auto t0 = std::chrono::steady_clock::now();
	fn();
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Outputs as a busy site has them, so the file is of a realistic size.
void fill_outputs() {
	for (unsigned int i = 0; i < num_objects.services; i++) {
		service *s = service_ary[i];
		s->plugin_output = strdup("OK - 10.0.0.1: rta 0.042ms, lost 0%");
		s->long_plugin_output = strdup("line 1\nline 2");
		s->perf_data = strdup("rta=0.042ms;200.000;500.000;0; pl=0%;40;80;; rtmax=0.042ms;;;; rtmin=0.042ms;;;;");
		s->has_been_checked = 1;
		s->last_check = s->next_check = 1812967200 + (time_t)i;
		s->execution_time = 0.012;
		s->latency = 0.105;
	}
	for (unsigned int i = 0; i < num_objects.hosts; i++) {
		host_ary[i]->plugin_output = strdup("PING OK - Packet loss = 0%, RTA = 0.04 ms");
		host_ary[i]->perf_data = strdup("rta=0.042ms;3000.000;5000.000;0; pl=0%;80;100;;");
	}
}

} // namespace

int main(int argc, char **argv) {
	if (argc < 2) {
		fprintf(stderr, "usage: %s SITE_DIR [ROUNDS]\n", argv[0]);
		return 2;
	}
	std::string site = argv[1];
	int rounds = argc > 2 ? atoi(argv[2]) : 5;
	std::string main_cfg = site + "/main.cfg";
	if (chdir(site.c_str()) != 0) {
		perror(site.c_str());
		return 1;
	}
	verify_config = TRUE;
	reset_variables();
	if (read_main_config_file(main_cfg.c_str()) != OK || read_all_object_data(main_cfg.c_str()) != OK) {
		fprintf(stderr, "the site could not be read\n");
		return 1;
	}
	verify_config = FALSE;
	daemon_mode = TRUE;
	init_event_queue();
	initialize_comment_data();
	initialize_downtime_data();
	init_check_stats();
	fill_outputs();
	free(status_file);
	status_file = strdup((site + "/status.dat").c_str());
	free(temp_file);
	temp_file = strdup((site + "/sentrel.tmp").c_str());

	double best_dump = 1e9, best_cp = 1e9, best_durable_cp = 1e9;
	for (int r = 0; r < rounds; r++) {
		best_dump = std::min(best_dump, seconds_of([] {
			                     if (update_all_status_data() != OK)
				                     abort();
		                     }));
		std::string copy = site + "/copy.dat";
		unlink(copy.c_str());
		best_cp = std::min(best_cp, seconds_of([&] {
			                   /* spawned, so cp does not pay for copying this large process */
			                   pid_t pid;
			                   char *args[] = {(char *)"cp", status_file, copy.data(), nullptr};
			                   if (posix_spawnp(&pid, "cp", nullptr, nullptr, args, environ) != 0)
				                   abort();
			                   int st = 0;
			                   waitpid(pid, &st, 0);
			                   if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
				                   abort();
		                   }));
	}
	/* The same copy made as durable as the status file: forced to disk and moved over the
	 * previous copy, which the kernel then frees. */
	std::string copy = site + "/copy.dat", durable = site + "/durable.dat";
	for (int r = 0; r < rounds; r++) {
		unlink(copy.c_str());
		best_durable_cp = std::min(best_durable_cp, seconds_of([&] {
			                           pid_t pid;
			                           char *args[] = {(char *)"cp", status_file, copy.data(), nullptr};
			                           if (posix_spawnp(&pid, "cp", nullptr, nullptr, args, environ) != 0)
				                           abort();
			                           int st = 0;
			                           waitpid(pid, &st, 0);
			                           int fd = open(copy.c_str(), O_RDONLY);
			                           if (fd < 0 || fsync(fd) != 0 || close(fd) != 0 ||
			                               rename(copy.c_str(), durable.c_str()) != 0)
				                           abort();
		                           }));
	}
	struct stat st;
	stat(status_file, &st);
	printf("hosts %u, services %u, status file %.1f MB\n", num_objects.hosts, num_objects.services,
	       (double)st.st_size / 1e6);
	printf("status file (written, synced, moved): %.3f s\n", best_dump);
	printf("cp of the same file:                 %.3f s\n", best_cp);
	printf("cp, synced and moved the same way:   %.3f s\n", best_durable_cp);
	printf("ratio to cp: %.2f (goal: at most 4); to the synced and moved cp: %.2f\n", best_dump / best_cp,
	       best_dump / best_durable_cp);
	return 0;
}
