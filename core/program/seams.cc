// seams.cc: weak stand-ins of the worker pool (seams.h); the owner's definitions replace them.
#include "seams.h"

extern "C" {
__attribute__((weak)) char *sentrel_binary_path = nullptr;
__attribute__((weak)) unsigned int wproc_num_workers_desired = 0;
__attribute__((weak)) int init_workers(int) { return 0; }
__attribute__((weak)) int workers_alive(void) { return 0; }
__attribute__((weak)) void free_worker_memory(int) {}
}
