// Worker status segment (see worker_shm.h).
#include "worker_shm.h"

#include <sys/ipc.h>
#include <sys/shm.h>

// Creates, fills, searches and removes a System V segment of int cells. Creation attaches only
// long enough to set the cells, so the caller gets an id and attaches through shm_attach before
// reading or counting. The slot search relies on slots starting as SLOT_FREE.
int shm_create(key_t key, long now, const char **error_call) {
    int id = shmget(key, SHM_SIZE, IPC_CREAT | 0600);
    if (id < 0) {
        *error_call = "shmget";
        return -1;
    }
    int *shm = shm_attach(id);
    if (shm == nullptr) {
        *error_call = "shmat";
        return -1;
    }
    shm[SHM_JOBS_DONE] = 0;
    shm[SHM_WORKER_TOTAL] = 0;
    shm[SHM_WORKER_RUNNING] = 0;
    shm[SHM_STATUS_WORKER_PID] = -1;
    shm[SHM_WORKER_LAST_CHECK] = static_cast<int>(now);
    for (int i = SHM_SHIFT; i < SHM_CELLS; i++)
        shm[i] = SLOT_FREE;
    shm_detach(shm);
    return id;
}

int *shm_attach(int shmid) {
    void *p = shmat(shmid, nullptr, 0);
    return p == reinterpret_cast<void *>(-1) ? nullptr : static_cast<int *>(p);
}

void shm_detach(int *shm) {
    if (shm != nullptr)
        shmdt(shm);
}

int shm_destroy(int shmid, int *shm, const char **error_call) {
    int rc = 0;
    // A failed detach does not stop the removal; when both calls fail, *error_call names shmctl.
    if (shm != nullptr && shmdt(shm) < 0) {
        *error_call = "shmdt";
        rc = -1;
    }
    if (shmctl(shmid, IPC_RMID, nullptr) < 0) {
        *error_call = "shmctl";
        rc = -1;
    }
    return rc;
}

void shm_count_job_done(int *shm) { __atomic_fetch_add(&shm[SHM_JOBS_DONE], 1, __ATOMIC_SEQ_CST); }

int shm_first_free_slot(const int *shm, int max_worker) {
    // With max_worker 3 this looks at cells 5, 6 and 7; the second bound keeps a larger max_worker
    // inside the segment.
    for (int i = SHM_SHIFT; i < SHM_SHIFT + max_worker && i < SHM_CELLS; i++)
        if (shm[i] == SLOT_FREE)
            return i;
    return -1;
}
