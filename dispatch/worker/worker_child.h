// One worker child: connects to the job servers as a Gearman worker, takes jobs one at a time,
// runs them and sends their results; or, as the status worker, answers with the daemon's counts.
// Starting children and watching their slots is the parent's.
#pragma once

#include <cstddef>

enum worker_kind { WORKER_JOB = 0, WORKER_STATUS = 1, WORKER_STANDALONE = 2 };

#define TASKLOOM_WORKER_VERSION "1.5.5"

[[noreturn]] void run_worker_child(int kind, int slot, int shmid, char **env);

[[noreturn]] void clean_worker_exit(int sig);

// The status reply text for the given segment counts.
int format_status_reply(char *buf, size_t size, const char *hostname, const int *shm, int min_worker,
                        int max_worker);
