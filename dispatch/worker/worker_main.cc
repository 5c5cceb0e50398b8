// taskloom_worker: command line, daemon mode and hand-over to the parent's population loop.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <libgearman/gearman.h>

#include <taskloom/logging.h>
#include <taskloom/options.h>
#include <taskloom/utils.h>
#include "worker_child.h"
#include "worker_parent.h"

static bool is_any(const char *arg, const char *a, const char *b, const char *c) {
    return strcmp(arg, a) == 0 || strcmp(arg, b) == 0 || strcmp(arg, c) == 0;
}

// Descriptors 0 to 2 are handed out again by the next open, socket or pipe: keep them taken by
// /dev/null so that nothing written to standard output lands on a connection.
static void stdio_to_dev_null() {
    int fd = open("/dev/null", O_RDWR);
    if (fd < 0)
        return;
    for (int i = 0; i <= 2; i++)
        dup2(fd, i);
    if (fd > 2)
        close(fd);
}

static void become_daemon() {
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        exit(1);
    }
    if (pid > 0) {
        tlm_free_opt(tlm_opt);
        exit(0);
    }
    tl_log(TL_LOG_INFO, "taskloom worker daemon started with pid %d\n", (int)getpid());
    if (setsid() < 0)
        exit(1);
    if (tlm_opt->debug <= 1)
        stdio_to_dev_null();
}

static void check_p1_file() {
    if (tlm_opt->p1_file == nullptr) {
        tl_log(TL_LOG_ERROR, "Error: p1.pl file required for embedded Perl interpreter is not set!\n");
        exit(1);
    }
    if (!file_exists(tlm_opt->p1_file)) {
        tl_log(TL_LOG_ERROR, "Error: p1.pl file required for embedded Perl interpreter is missing!\n");
        perror(tlm_opt->p1_file);
        exit(1);
    }
}

int main(int argc, char **argv, char **envp) {
    tl_set_build_kind(TL_BUILD_WORKER);
    for (int i = 1; i < argc; i++) {
        if (is_any(argv[i], "version", "--version", "-V")) {
            print_version();
            return 3;
        }
        if (is_any(argv[i], "help", "--help", "-h")) {
            print_usage();
            return 0;
        }
    }
    if (parse_worker_arguments(argc, argv) != 0)
        return 1;
    check_p1_file();
    if (tlm_opt->daemon) {
        become_daemon();
    } else {
        tl_log(TL_LOG_INFO, "taskloom worker started with pid %d\n", (int)getpid());
        // Stop and reload signal the whole group: it must be ours, not the launching shell's.
        setpgid(0, 0);
    }
    tl_log(TL_LOG_DEBUG, "Version %s\n", TASKLOOM_WORKER_VERSION);
    tl_log(TL_LOG_DEBUG, "running on libgearman %s\n", gearman_version());
    run_parent(argc, argv, envp);
}
