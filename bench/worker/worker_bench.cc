// Jobs per second of one trivial plugin: through gearmand with taskloom_worker, through gearmand
// with the command-line tool as worker at the same concurrency, and started bare by a small
// spawner with no job server. Process start-up is the floor, so the figures that matter are the
// ratios printed at the end.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "gearman_utils.h"
#include "job.h"
#include "testsupport/gearmand_fixture.h"
#include "tl_crypt.h"

namespace {

using Clock = std::chrono::steady_clock;
const char *const key = "benchmark key, not a secret 0123";

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Jobs waiting or running on a queue, from the server's status table; -1 when absent.
long queue_total(const taskloom_test::Gearmand &server, const std::string &queue) {
    std::string status = taskloom_test::AdminStatus(server);
    size_t at = 0;
    while ((at = status.find(queue + "\t", at)) != std::string::npos) {
        if (at == 0 || status[at - 1] == '\n')
            return atol(status.c_str() + at + queue.size() + 1);
        at++;
    }
    return -1;
}

void wait_until(const std::function<bool()> &done) {
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void submit_jobs(const taskloom_test::Gearmand &server, const std::string &queue,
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

double run_taskloom_worker(const taskloom_test::Gearmand &server, const std::string &command,
                           int jobs, int concurrency) {
    static int round = 0;
    std::string results = "bench_results_" + std::to_string(++round);
    submit_jobs(server, "service", results, command, jobs, TL_TRANSPORT_AES);
    std::string workers = std::to_string(concurrency);
    auto start = Clock::now();
    pid_t pid = spawn({TASKLOOM_WORKER_BIN, "server=" + server.address(), "key=" + std::string(key),
                       "services", "min-worker=" + workers, "max-worker=" + workers,
                       "max-jobs=0", "p1_file=" TASKLOOM_P1_SOURCE}, true);
    wait_until([&] { return queue_total(server, results) >= jobs; });
    double elapsed = seconds_since(start);
    stop(pid);
    return jobs / elapsed;
}

double run_command_line_worker(const taskloom_test::Gearmand &server, const std::string &command,
                               int jobs, int concurrency) {
    submit_jobs(server, "bench_cli", "unused", command, jobs, TL_TRANSPORT_BASE64);
    std::vector<std::string> args = {"gearman", "-h", "127.0.0.1", "-p",
                                     std::to_string(server.port()), "-w", "-f", "bench_cli", "--"};
    for (const auto &word : words(command))
        args.push_back(word);
    auto start = Clock::now();
    std::vector<pid_t> pids;
    for (int i = 0; i < concurrency; i++)
        pids.push_back(spawn(args, true));
    wait_until([&] { return queue_total(server, "bench_cli") == 0; });
    double elapsed = seconds_since(start);
    for (pid_t pid : pids)
        stop(pid);
    return jobs / elapsed;
}

// One launcher process per slot, so the starts do not contend inside one address space.
double run_bare(const std::string &command, int jobs, int concurrency) {
    std::vector<std::string> args = words(command);
    auto start = Clock::now();
    std::vector<pid_t> launchers;
    for (int t = 0; t < concurrency; t++) {
        int share = jobs / concurrency + (t < jobs % concurrency ? 1 : 0);
        pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < share; i++)
                waitpid(spawn(args, true), nullptr, 0);
            _exit(0);
        }
        launchers.push_back(pid);
    }
    for (pid_t pid : launchers)
        waitpid(pid, nullptr, 0);
    return jobs / seconds_since(start);
}

}  // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    int jobs = argc > 1 ? atoi(argv[1]) : 20000;
    int concurrency = argc > 2 ? atoi(argv[2]) : static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    std::string plugin_dir = SITE_PLUGIN_DIR;
    if (plugin_dir.empty()) {
        fprintf(stderr, "monitoring plugins not found\n");
        return 1;
    }
    std::string command = plugin_dir + "/check_dummy 0 benchmark";
    tl_set_build_kind(TL_BUILD_WORKER);
    tlm_crypt_init(key);

    taskloom_test::Gearmand server;
    if (!server.Start()) {
        fprintf(stderr, "gearmand: %s\n", server.error().c_str());
        return 1;
    }
    // The machine is shared: each figure is the best of a few interleaved rounds.
    int rounds = argc > 3 ? atoi(argv[3]) : 3;
    printf("%d jobs of '%s', concurrency %d, best of %d rounds\n", jobs, command.c_str(),
           concurrency, rounds);
    double bare = 0, cli = 0, ours = 0;
    for (int r = 0; r < rounds; r++) {
        bare = std::max(bare, run_bare(command, jobs, concurrency));
        cli = std::max(cli, run_command_line_worker(server, command, jobs, concurrency));
        ours = std::max(ours, run_taskloom_worker(server, command, jobs, concurrency));
    }
    printf("bare process starts:      %8.0f jobs/s\n", bare);
    printf("command-line worker:      %8.0f jobs/s\n", cli);
    printf("taskloom_worker:          %8.0f jobs/s\n", ours);
    printf("taskloom_worker / command-line worker: %.2f (goal >= 1.00)\n", ours / cli);
    printf("taskloom_worker / bare starts:         %.2f (goal >= 0.85)\n", ours / bare);
    server.Stop();
    return 0;
}
