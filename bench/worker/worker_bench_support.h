// Shared by the worker benchmarks: a job server, job submission, the daemon started on the jobs
// and the time until all their results are back.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <taskloom/gearman_utils.h>
#include <taskloom/job.h>
#include "testsupport/gearmand_fixture.h"
#include <taskloom/tl_crypt.h>

namespace bench {

// Starts a local gearmand, fills a queue with jobs before the clock runs, starts worker processes
// and polls the server's admin interface until a queue count shows the work is done. A Server has
// to be started before submit_jobs and queue_total can use its port. Child processes come from
// spawn and are ended and reaped by stop or by the Server destructor. run_taskloom_worker puts
// these steps together and turns the elapsed time into jobs per second.
pid_t spawn(const std::vector<std::string> &args, bool quiet);

// A job server for throughput runs: like the tests' one, but with worker threads of its own, as
// a server carrying this load would be run.
class Server {
  public:
    bool Start(int threads) {
        dir_ = "/tmp/bench_gearmand." + std::to_string(getpid());
        mkdir(dir_.c_str(), 0700);
        port_ = taskloom_test::FreeLocalPort();
        std::vector<std::string> args = {"gearmand", "--listen=127.0.0.1",
                                         "--port=" + std::to_string(port_),
                                         "--threads=" + std::to_string(threads), "--log-file=none",
                                         "--pid-file=" + dir_ + "/gearmand.pid"};
        // The pid is kept before the first probe, so the destructor ends the process even when
        // Start gives up and returns false.
        pid_ = spawn(args, true);
        // The server accepts commands only some time after the spawn, so the version command is
        // retried: 200 tries with 50 ms between them give it at least 10 seconds.
        for (int i = 0; i < 200; i++) {
            char *reply = nullptr, *error = nullptr;
            int rc = send2gearmandadmin("version\n", "127.0.0.1", port_, &reply, &error);
            free(reply);
            free(error);
            if (rc == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    ~Server() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waiting for the exit comes before the clean-up, since rmdir removes only an empty
            // directory and a running server could still be using its pid file.
            waitpid(pid_, nullptr, 0);
        }
        std::string pidfile = dir_ + "/gearmand.pid";
        unlink(pidfile.c_str());
        rmdir(dir_.c_str());
    }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string dir_;
};

using Clock = std::chrono::steady_clock;
const int gearmand_threads = 4;
const char *const key = "benchmark key, not a secret 0123";

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Jobs waiting or running on a queue, from the server's status table; -1 when absent.
long queue_total(const Server &server, const std::string &queue) {
    char *reply = nullptr, *error = nullptr;
    send2gearmandadmin("status\n", "127.0.0.1", server.port(), &reply, &error);
    std::string status = reply != nullptr ? reply : "";
    free(reply);
    free(error);
    size_t at = 0;
    // A match counts only at the start of a line, so for "service" the row of "my_service" is
    // passed over. The tab in the search text keeps "service2" out as well, and atol reads the
    // number that follows the tab.
    while ((at = status.find(queue + "\t", at)) != std::string::npos) {
        if (at == 0 || status[at - 1] == '\n')
            return atol(status.c_str() + at + queue.size() + 1);
        at++;
    }
    return -1;
}

// Has no time limit: it returns only when done() holds. With a 5 ms pause between checks, a
// measured time can run over by about that much plus the cost of one check.
void wait_until(const std::function<bool()> &done) {
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void submit_jobs(const Server &server, const std::string &queue,
                 const std::string &result_queue, const std::string &command, int jobs, int mode) {
    tlm_server host = {const_cast<char *>("127.0.0.1"), static_cast<unsigned short>(server.port())};
    tlm_server *servers[] = {&host, nullptr};
    gearman_client_st client;
    if (create_client(servers, &client) != 0) {
        fprintf(stderr, "cannot connect to gearmand\n");
        exit(1);
    }
    struct timeval now;
    gettimeofday(&now, nullptr);
    char text[TL_TEXT_BUFFER];
    for (int i = 0; i < jobs; i++) {
        std::string host_name = "host" + std::to_string(i);
        tl_service_job_text(text, sizeof text, result_queue.c_str(), host_name.c_str(), "svc",
                            now.tv_sec, &now, 60, command.c_str());
        // Asks for sending at every 500th job and at the last one: with 1200 jobs that is at i =
        // 499, 999 and 1199, so no tail is left unsent.
        bool send = (i % 500 == 499) || i == jobs - 1;
        add_job_to_queue(&client, servers, queue.c_str(), nullptr, text, TL_PRIORITY_NORMAL, 1,
                         mode, send ? 1 : 0);
    }
    free_client(&client);
}

// posix_spawn, as a lean launcher would: the floor for starting the plugin.
pid_t spawn(const std::vector<std::string> &args, bool quiet) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Splits on white space only, so runs of blanks give no empty words and quotes have no meaning: sh
// -c 'a b' gives four words.
std::vector<std::string> words(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Jobs per second of the daemon on `jobs` pre-submitted jobs of command, from its start until
// the last result is on the result queue.
double run_taskloom_worker(const Server &server, const std::string &command,
                           int jobs, int concurrency, const std::vector<std::string> &extra = {}) {
    static int round = 0;
    // A new queue name for each call keeps results left by an earlier run on the same server out
    // of the count.
    std::string results = "bench_results_" + std::to_string(++round);
    submit_jobs(server, "service", results, command, jobs, TL_TRANSPORT_AES);
    std::string workers = std::to_string(concurrency);
    auto start = Clock::now();
    std::vector<std::string> args = {TASKLOOM_WORKER_BIN, "server=" + server.address(),
                                     "key=" + std::string(key), "services",
                                     "min-worker=" + workers, "max-worker=" + workers,
                                     "p1_file=" TASKLOOM_P1_SOURCE};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_t pid = spawn(args, true);
    // Nothing here takes results off the queue, so its total climbs to jobs; while the queue is
    // still absent, -1 keeps the wait going.
    wait_until([&] { return queue_total(server, results) >= jobs; });
    double elapsed = seconds_since(start);
    stop(pid);
    return jobs / elapsed;
}

}  // namespace bench
