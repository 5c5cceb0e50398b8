// A writer killed with SIGKILL at random moments while it rewrites the status and retention
// files, again and again: each file is always the previous one or the new one whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>

#include <sentrel/sretention.h>
#include <sentrel/statusdata.h>

#include "files_testing.h"

namespace {

using files_testing::slurp;

constexpr int kHosts = 300;
constexpr int kServicesPerHost = 4;
constexpr int kKills = 200;

class KilledWriter : public files_testing::Site {
protected:
	std::string extra_objects() override {
		std::string text;
		for (int h = 0; h < kHosts; h++) {
			std::string name = "h" + std::to_string(h);
			text += "define host {\n use tpl\n host_name " + name + "\n}\n";
			for (int s = 0; s < kServicesPerHost; s++)
				text += "define service {\n use stpl\n host_name " + name + "\n service_description s" +
					std::to_string(s) + "\n}\n";
		}
		return text;
	}

	// Every output of the model says which round wrote it.
	static void mark(unsigned long round) {
		std::string text = "round " + std::to_string(round);
		for (unsigned int i = 0; i < num_objects.hosts; i++) {
			free(host_ary[i]->plugin_output);
			host_ary[i]->plugin_output = strdup(text.c_str());
		}
		for (unsigned int i = 0; i < num_objects.services; i++) {
			free(service_ary[i]->plugin_output);
			service_ary[i]->plugin_output = strdup(text.c_str());
		}
	}

	// The file's round, or -1 when it is not one whole file of one round: the right number
	// of blocks, one round in every output, and the last block closed.
	static long whole_file_round(const std::string &text, const char *host_block, const char *service_block,
				     const char *output_key, const char *ending) {
		size_t hosts = 0, services = 0;
		for (size_t p = 0; (p = text.find(host_block, p)) != std::string::npos; p++)
			hosts++;
		for (size_t p = 0; (p = text.find(service_block, p)) != std::string::npos; p++)
			services++;
		if (hosts != num_objects.hosts || services != num_objects.services)
			return -1;
		std::set<std::string> rounds;
		for (size_t p = 0; (p = text.find(output_key, p)) != std::string::npos;) {
			p += strlen(output_key);
			rounds.insert(text.substr(p, text.find('\n', p) - p));
		}
		if (rounds.size() != 1 || text.size() < strlen(ending) ||
		    text.compare(text.size() - strlen(ending), strlen(ending), ending) != 0)
			return -1;
		return atol(rounds.begin()->c_str() + strlen("round "));
	}
};

TEST_F(KilledWriter, AlwaysLeavesTheOldOrTheNewFile) {
	mark(0);
	ASSERT_EQ(OK, update_all_status_data());
	initialize_retention_data(nullptr);
	ASSERT_EQ(OK, save_state_information(FALSE));

	// Kill moments spread over three rounds of writing, as long as a round takes here.
	struct timespec t0, t1;
	clock_gettime(CLOCK_MONOTONIC, &t0);
	mark(1);
	update_all_status_data();
	save_state_information(FALSE);
	clock_gettime(CLOCK_MONOTONIC, &t1);
	long round_us = (t1.tv_sec - t0.tv_sec) * 1000000L + (t1.tv_nsec - t0.tv_nsec) / 1000;
	std::mt19937 rng(20261227);
	std::uniform_int_distribution<long> delay_us(0, 3 * round_us + 1000);
	long last_status = 1, last_retention = 1;
	int new_status_files = 0, new_retention_files = 0;
	for (int kill_no = 1; kill_no <= kKills; kill_no++) {
		pid_t pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0) {
			for (unsigned long round = (unsigned long)kill_no * 100000;; round++) {
				mark(round);
				update_all_status_data();
				save_state_information(FALSE);
			}
		}
		usleep((useconds_t)delay_us(rng));  // a random moment of the child's writing
		ASSERT_EQ(0, kill(pid, SIGKILL));
		int status = 0;
		ASSERT_EQ(pid, waitpid(pid, &status, 0));
		ASSERT_TRUE(WIFSIGNALED(status));

		long s = whole_file_round(slurp(status_path()), "\nhoststatus {\n", "\nservicestatus {\n",
					  "\tplugin_output=", "\t}\n\n");
		long r = whole_file_round(slurp(retention_path()), "\nhost {\n", "\nservice {\n",
					  "\nplugin_output=", "\n}\n");
		ASSERT_NE(-1, s) << "status file after kill " << kill_no;
		ASSERT_NE(-1, r) << "retention file after kill " << kill_no;
		ASSERT_GE(s, last_status);
		ASSERT_GE(r, last_retention);
		new_status_files += s != last_status;
		new_retention_files += r != last_retention;
		last_status = s;
		last_retention = r;
		for (const std::string &name : temp_files())  // what a killed writer left half-written
			unlink((dir / name).c_str());
	}
	// Some kills fell on writers that had finished a file, and some on ones that had not.
	EXPECT_GT(new_status_files, 0);
	EXPECT_GT(new_retention_files, 0);
	EXPECT_LT(new_status_files, kKills);
	cleanup_retention_data();
}

}  // namespace
