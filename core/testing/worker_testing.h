// worker_testing.h: a worker played by the test itself. It registers through the real
// "wproc" query handler over a socket pair, so the real pool hands it the jobs; the test
// reads each job message and finds the engine's record of the job (callback and data).
#ifndef SENTREL_WORKER_TESTING_H
#define SENTREL_WORKER_TESTING_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <libsentrel/dkhash.h>
#include <libsentrel/kvvec.h>
#include <libsentrel/worker.h>

#include <sentrel/query_handler.h>
#include <sentrel/workers.h>

struct test_job {
	unsigned int id;
	std::string command;
	int timeout;
	wproc_callback callback;
	void *data;
};

class test_worker {
public:
	// Needs the query socket (qh_init) and the main loop's I/O broker.
	explicit test_worker(const std::string &options = "name=test worker;pid=0;max_jobs=1000") {
		if (!wproc_handler()) {
			char *saved = sentrel_binary_path;
			sentrel_binary_path = nullptr; /* registers the handler and starts no process */
			init_workers(1);
			sentrel_binary_path = saved;
		}
		int sv[2];
		if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
			return;
		engine_end_ = sv[0];
		test_end_ = sv[1];
		worker_set_sockopts(engine_end_, 0);
		std::string request = "register " + options;
		if (struct query_handler *qh = wproc_handler())
			registered_ =
				qh->handler(engine_end_, &request[0], (unsigned int)request.size()) == QH_TAKEOVER;
		char ok[3] = {};
		if (registered_ && read(test_end_, ok, 3) != 3)
			registered_ = false;
	}
	~test_worker() {
		stop();
		if (test_end_ >= 0)
			close(test_end_);
	}
	bool registered() const { return registered_; }
	int engine_end() const { return engine_end_; }
	int test_end() const { return test_end_; }

	// The worker leaves the pool; its jobs are dropped (their callbacks get no result).
	void stop() {
		if (registered_)
			free_worker_memory(WPROC_FORCE);
		registered_ = false;
	}

	// Every job handed over so far, in order.
	const std::vector<test_job> &jobs() {
		read_jobs();
		return jobs_;
	}

private:
	int engine_end_ = -1, test_end_ = -1;
	bool registered_ = false;
	std::string pending_;
	std::vector<test_job> jobs_;

	static struct query_handler *wproc_handler() {
		for (struct query_handler *qh = qhandlers; qh; qh = qh->next_qh)
			if (!strcmp(qh->name, "wproc"))
				return qh;
		return nullptr;
	}

public:
	// The engine's record of this worker.
	wproc_worker *record() const {
		for (unsigned int i = 0; i < workers.len; i++)
			if (workers.wps[i]->sd == engine_end_)
				return workers.wps[i];
		static int wanted;
		static wproc_worker *found;
		wanted = engine_end_;
		found = nullptr;
		if (specialized_workers)
			dkhash_walk_data(specialized_workers, [](void *data) {
				wproc_list *wpl = (wproc_list *)data;
				for (unsigned int i = 0; i < wpl->len; i++)
					if (wpl->wps[i]->sd == wanted)
						found = wpl->wps[i];
				return 0;
			});
		return found;
	}

private:
	void read_jobs() {
		char buf[65536];
		ssize_t n;
		while ((n = recv(test_end_, buf, sizeof(buf), MSG_DONTWAIT)) > 0)
			pending_.append(buf, (size_t)n);
		size_t end;
		while ((end = pending_.find(std::string(MSG_DELIM, MSG_DELIM_LEN))) != std::string::npos) {
			std::string msg = pending_.substr(0, end);
			pending_.erase(0, end + MSG_DELIM_LEN);
			struct kvvec *kvv = buf2kvvec(&msg[0], (unsigned int)msg.size(), KV_SEP, PAIR_SEP, KVVEC_COPY);
			if (!kvv)
				continue;
			test_job j{0, "", 0, nullptr, nullptr};
			for (int i = 0; i < kvv->kv_pairs; i++) {
				std::string key = kvv->kv[i].key, value = kvv->kv[i].value;
				if (key == "job_id")
					j.id = (unsigned int)strtoul(value.c_str(), nullptr, 10);
				else if (key == "command")
					j.command = value;
				else if (key == "timeout")
					j.timeout = atoi(value.c_str());
			}
			kvvec_destroy(kvv, KVVEC_FREE_ALL);
			wproc_worker *wp = record();
			wproc_job *job = wp ? (wproc_job *)fanout_get(wp->jobs, j.id) : nullptr;
			if (job) {
				j.callback = job->callback;
				j.data = job->data;
			}
			jobs_.push_back(j);
		}
	}
};

#endif /* SENTREL_WORKER_TESTING_H */
