// The worker status segment: 1024 int cells in SysV shared memory, keyed by the parent's pid,
// through which the parent watches its children. This file knows the layout and the raw
// attach/detach calls; who writes which cell when is the parent's and the children's business.
#pragma once

#include <sys/types.h>

enum {
    SHM_SIZE = 4096,
    SHM_CELLS = SHM_SIZE / 4,
    SHM_JOBS_DONE = 0,
    SHM_WORKER_TOTAL = 1,
    SHM_WORKER_RUNNING = 2,
    SHM_STATUS_WORKER_PID = 3,
    SHM_WORKER_LAST_CHECK = 4,
    SHM_SHIFT = 5,                       // first job worker slot
    SHM_MAX_SLOTS = SHM_CELLS - SHM_SHIFT,  // 1019
};

enum { SLOT_FREE = -1, SLOT_RESERVED = 1 };

// Creates (or takes over) the segment for key and initialises every cell. Returns the id, or -1
// with errno set; *error_call names the failing call ("shmget" or "shmat").
int shm_create(key_t key, long now, const char **error_call);

// Attach by id; nullptr on failure (errno set).
int *shm_attach(int shmid);
void shm_detach(int *shm);

// Detach and remove; returns 0, or -1 with *error_call set to "shmdt" or "shmctl".
int shm_destroy(int shmid, int *shm, const char **error_call);

// Adds one to the jobs-done cell. Every worker adds to it at once: the add is atomic, so that no
// increment is lost.
void shm_count_job_done(int *shm);

// First free job slot (cell index) among the first max_worker, or -1.
int shm_first_free_slot(const int *shm, int max_worker);
