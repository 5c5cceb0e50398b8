// Jobs per second of one trivial command through gearmand, with taskloom_worker and with the
// command-line tool as worker at the same concurrency, and started bare by a small spawner with
// no job server. The jobs are queued on a fresh job server before the workers start; the clock
// runs from their start until the last job is done (command-line worker) or its result is on
// the result queue (taskloom_worker). Process start-up is the floor, so the figures that matter
// are the ratios in the table.
//
// Run by hand: taskloom_worker_bench [rounds] [command ...]   (default: 5 rounds of /bin/true)
#include "worker_bench_support.h"

namespace {

using namespace bench;

double run_command_line_worker(const Server &server, const std::string &command,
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

struct Row {
    int concurrency;
    int server_threads;
    int jobs;
    double bare = 0, cli = 0, ours = 0;
};

// Each measurement gets a job server of its own, so no round inherits another's queues.
template <typename Run>
double on_fresh_server(int threads, Run run) {
    Server server;
    if (!server.Start(threads)) {
        fprintf(stderr, "gearmand did not start\n");
        exit(1);
    }
    return run(server);
}

}  // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    int rounds = argc > 1 ? atoi(argv[1]) : 5;
    std::string command;
    for (int i = 2; i < argc; i++)
        command += (command.empty() ? "" : " ") + std::string(argv[i]);
    if (command.empty())
        command = "/bin/true";
    tl_set_build_kind(TL_BUILD_WORKER);
    tlm_crypt_init(key);

    // About two to three seconds of work per measurement at the rates of a small machine.
    std::vector<Row> rows = {{1, gearmand_threads, 3000}, {4, gearmand_threads, 8000},
                             {15, 1, 20000}, {15, gearmand_threads, 20000}};
    printf("jobs of '%s', best of %d interleaved rounds, a fresh gearmand per measurement\n",
           command.c_str(), rounds);
    // The machine is shared: each figure is the best of a few interleaved rounds, the two
    // workers taking turns at going first.
    for (int r = 0; r < rounds; r++) {
        for (Row &row : rows) {
            row.bare = std::max(row.bare, run_bare(command, row.jobs, row.concurrency));
            auto cli = [&] {
                row.cli = std::max(row.cli, on_fresh_server(row.server_threads, [&](Server &s) {
                    return run_command_line_worker(s, command, row.jobs, row.concurrency);
                }));
            };
            auto ours = [&] {
                row.ours = std::max(row.ours, on_fresh_server(row.server_threads, [&](Server &s) {
                    return run_taskloom_worker(s, command, row.jobs, row.concurrency);
                }));
            };
            if (r % 2 == 0) {
                cli();
                ours();
            } else {
                ours();
                cli();
            }
        }
        printf("round %d of %d done\n", r + 1, rounds);
    }
    printf("\n| concurrency | jobs | gearman CLI worker | taskloom_worker | ratio (goal >= 1.00) "
           "| bare starts | taskloom_worker / bare |\n");
    printf("|---|---|---|---|---|---|---|\n");
    for (const Row &row : rows)
        printf("| %d, gearmand --threads=%d | %d | %.0f jobs/s | %.0f jobs/s | %.2f | %.0f jobs/s "
               "| %.2f |\n", row.concurrency, row.server_threads, row.jobs, row.cli, row.ours,
               row.ours / row.cli, row.bare, row.ours / row.bare);
    return 0;
}
