// workers_testing.h: an engine with its I/O broker, query socket and log in a temporary
// folder, real `sentrel --worker` processes on the real clock, and the results of the jobs
// handed to them.
#ifndef SENTREL_WORKERS_TESTING_H
#define SENTREL_WORKERS_TESTING_H

#include <gtest/gtest.h>

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <libsentrel/iobroker.h>

#include <sentrel/clock.h>
#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/query_handler.h>
#include <sentrel/workers.h>
#include <site/temp_dir.h>
#include <site/wait.h>

namespace workers_testing {

struct job_outcome {
	bool answered = false; /* false: dropped without a result */
	unsigned int job_id = 0;
	int wait_status = -1, exited_ok = -1, early_timeout = -1, error_code = -1;
	std::string outstd, outerr, error_msg, source, command;
	double runtime = 0;
};

inline std::vector<job_outcome> &outcomes() {
	static std::vector<job_outcome> all;
	return all;
}

// The job's data is its index in outcomes().
inline void record_outcome(struct wproc_result *res, void *data, int) {
	job_outcome &o = outcomes()[(size_t)(long)data];
	if (!res)
		return;
	o.answered = true;
	o.job_id = res->job_id;
	o.wait_status = res->wait_status;
	o.exited_ok = res->exited_ok;
	o.early_timeout = res->early_timeout;
	o.error_code = res->error_code;
	o.outstd = res->outstd ? res->outstd : "";
	o.outerr = res->outerr ? res->outerr : "";
	o.error_msg = res->error_msg ? res->error_msg : "";
	o.source = res->source ? res->source : "";
	o.command = res->command ? res->command : "";
	o.runtime = (double)(res->stop.tv_sec - res->start.tv_sec) + (res->stop.tv_usec - res->start.tv_usec) / 1e6;
}

inline std::vector<std::string> &log_lines() {
	static std::vector<std::string> lines;
	return lines;
}
inline void capture(const char *text, unsigned long, time_t) { log_lines().push_back(text); }

}  // namespace workers_testing

class WorkerPool : public ::testing::Test {
protected:
	site::testing::TempDir dir{"sentrel-workers"};
	std::string socket_path;

	void SetUp() override {
		sl_clock_real();
		free(log_file);
		log_file = strdup(dir.File("sentrel.log").c_str());
		logging_options = NSLOG_ALL_NAMED_TYPES;
		daemon_mode = TRUE;
		verify_config = FALSE;
		use_syslog = FALSE;
		log_announce_hook = workers_testing::capture;
		workers_testing::log_lines().clear();
		workers_testing::outcomes().clear();
		loadctl = {};
		wproc_num_workers_spawned = 0;
		socket_path = dir.File("sentrel.qh");
		free(qh_socket_path);
		qh_socket_path = strdup(socket_path.c_str());
		sentrel_binary_path = (char *)SENTREL_BIN;
		zurize_iobs = iobroker_create();
		ASSERT_EQ(0, qh_init(socket_path.c_str()));
	}

	void TearDown() override {
		free_worker_memory(WPROC_FORCE);
		qh_deinit(socket_path.c_str());
		iobroker_destroy(zurize_iobs, IOBROKER_CLOSE_SOCKETS);
		zurize_iobs = nullptr;
		log_announce_hook = nullptr;
		close_log_file();
		loadctl = {};
	}

	// Serves the engine's inputs until done() holds or timeout_ms passed.
	bool serve_until(const std::function<bool()> &done, int timeout_ms = 20000) {
		return site::testing::WaitFor(
			[&] {
				iobroker_poll(zurize_iobs, 10);
				return done();
			},
			timeout_ms);
	}

	bool start_workers(int n) {
		EXPECT_EQ(0, init_workers(n));
		return serve_until([&] { return wproc_num_workers_online == (unsigned int)n; });
	}

	// Hands cmd to a worker; the index of its outcome, or -1 when it was refused.
	long run(const std::string &cmd, int timeout = 30) {
		long index = (long)workers_testing::outcomes().size();
		workers_testing::outcomes().emplace_back();
		if (wproc_run_callback((char *)cmd.c_str(), timeout, workers_testing::record_outcome, (void *)index,
				       nullptr) != 0) {
			workers_testing::outcomes().pop_back();
			return -1;
		}
		return index;
	}

	bool all_answered() {
		for (const workers_testing::job_outcome &o : workers_testing::outcomes())
			if (!o.answered)
				return false;
		return true;
	}

	const workers_testing::job_outcome &outcome(long index) { return workers_testing::outcomes()[(size_t)index]; }

	int logged(const std::string &text) {
		int n = 0;
		for (const std::string &l : workers_testing::log_lines())
			n += l.find(text) != std::string::npos;
		return n;
	}

	// One request on the query socket while the engine serves it; the reply up to its NUL
	// (or to the close).
	std::string ask(const std::string &request) {
		int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
		sockaddr_un addr = {};
		addr.sun_family = AF_UNIX;
		strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
		if (connect(fd, (sockaddr *)&addr, sizeof(addr)) != 0) {
			close(fd);
			return "(no connection)";
		}
		send(fd, request.data(), request.size(), MSG_NOSIGNAL);
		std::string got;
		serve_until(
			[&] {
				char buf[4096];
				ssize_t n;
				while ((n = read(fd, buf, sizeof(buf))) > 0)
					got.append(buf, (size_t)n);
				return n == 0 || (!got.empty() && got.back() == '\0');
			},
			10000);
		close(fd);
		return got;
	}
};

#endif /* SENTREL_WORKERS_TESTING_H */
