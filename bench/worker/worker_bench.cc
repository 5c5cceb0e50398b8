// Jobs per second of one trivial plugin: through gearmand with taskloom_worker, through gearmand
// with the command-line tool as worker at the same concurrency, and started bare by a small
// spawner with no job server. Process start-up is the floor, so the figures that matter are the
// ratios printed at the end.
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

    Server server;
    if (!server.Start(gearmand_threads)) {
        fprintf(stderr, "gearmand did not start\n");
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
    return 0;
}
