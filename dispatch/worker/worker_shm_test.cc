// The worker status segment: its layout at creation, the slot search, and a jobs-done count
// that many processes add to at once.
#include "worker_shm.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sys/ipc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Exercises the segment functions on real shared memory. The fixture creates and attaches a new
// segment for each test and destroys it afterwards, so cells written by one test do not reach the
// next. The tests check the initial cells, the limits of the slot search and counting from several
// forked processes.
class WorkerShm : public ::testing::Test {
  protected:
    void SetUp() override {
        const char *failed = nullptr;
        id_ = shm_create(IPC_PRIVATE, 1234567, &failed);
        ASSERT_GE(id_, 0) << failed;
        shm_ = shm_attach(id_);
        ASSERT_NE(shm_, nullptr);
    }
    void TearDown() override {
        const char *failed = nullptr;
        EXPECT_EQ(shm_destroy(id_, shm_, &failed), 0) << failed;
    }
    int id_ = -1;
    int *shm_ = nullptr;
};

TEST_F(WorkerShm, FreshSegment) {
    EXPECT_EQ(shm_[SHM_JOBS_DONE], 0);
    EXPECT_EQ(shm_[SHM_WORKER_TOTAL], 0);
    EXPECT_EQ(shm_[SHM_WORKER_RUNNING], 0);
    EXPECT_EQ(shm_[SHM_STATUS_WORKER_PID], -1);
    EXPECT_EQ(shm_[SHM_WORKER_LAST_CHECK], 1234567);
    for (int i = SHM_SHIFT; i < SHM_CELLS; i++)
        ASSERT_EQ(shm_[i], SLOT_FREE) << i;
    EXPECT_EQ(SHM_MAX_SLOTS, 1019);
}

TEST_F(WorkerShm, FirstFreeSlotStaysWithinMaxWorker) {
    EXPECT_EQ(shm_first_free_slot(shm_, 3), SHM_SHIFT);
    shm_[SHM_SHIFT] = SLOT_RESERVED;
    // Anything but SLOT_FREE counts as taken, negative numbers included, so the search moves on to
    // cell 7.
    shm_[SHM_SHIFT + 1] = -4242;
    EXPECT_EQ(shm_first_free_slot(shm_, 3), SHM_SHIFT + 2);
    shm_[SHM_SHIFT + 2] = 4243;
    EXPECT_EQ(shm_first_free_slot(shm_, 3), -1);
    EXPECT_EQ(shm_first_free_slot(shm_, 4), SHM_SHIFT + 3);
    EXPECT_EQ(shm_first_free_slot(shm_, 5000), SHM_SHIFT + 3);  // never past the segment
    for (int i = SHM_SHIFT; i < SHM_CELLS; i++)
        shm_[i] = 1;
    EXPECT_EQ(shm_first_free_slot(shm_, 5000), -1);
}

TEST_F(WorkerShm, JobsDoneLosesNoIncrementUnderContention) {
    const int processes = 8, each = 50000;
    std::vector<pid_t> pids;
    for (int p = 0; p < processes; p++) {
        pid_t pid = fork();
        if (pid == 0) {
            int *own = shm_attach(id_);
            for (int i = 0; i < each; i++)
                shm_count_job_done(own);
            shm_detach(own);
            // _exit ends the child without running the exit handlers and stream flushes inherited
            // from the test program.
            _exit(0);
        }
        pids.push_back(pid);
    }
    // All children must finish before the cell is read; 8 times 50000 adds make 400000, and a lost
    // update would leave less.
    for (pid_t pid : pids)
        waitpid(pid, nullptr, 0);
    EXPECT_EQ(shm_[SHM_JOBS_DONE], processes * each);
}

}  // namespace
