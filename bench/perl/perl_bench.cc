// Runs per second of one small Perl plugin through taskloom_worker, compiled once in the
// embedded interpreter and run in a fork, against a new perl process for every run.
#include "worker_bench_support.h"

int main(int argc, char **argv) {
    using namespace bench;
    setvbuf(stdout, nullptr, _IONBF, 0);
    int jobs = argc > 1 ? atoi(argv[1]) : 2000;
    int concurrency = argc > 2 ? atoi(argv[2]) : static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    std::string command = std::string(PERL_BENCH_PLUGIN) + " -w 50 -c 60";
    tl_set_build_kind(TL_BUILD_WORKER);
    tlm_crypt_init(key);

    Server server;
    if (!server.Start(gearmand_threads)) {
        fprintf(stderr, "gearmand did not start\n");
        return 1;
    }
    printf("%d runs of '%s', concurrency %d\n", jobs, command.c_str(), concurrency);
    double plain = run_taskloom_worker(server, command, jobs, concurrency,
                                       {"enable_embedded_perl=no"});
    printf("perl process per run:  %8.0f runs/s\n", plain);
    double embedded = run_taskloom_worker(server, command, jobs, concurrency,
                                          {"enable_embedded_perl=yes"});
    printf("embedded Perl:         %8.0f runs/s\n", embedded);
    printf("embedded / process:    %8.2f\n", embedded / plain);
    return 0;
}
