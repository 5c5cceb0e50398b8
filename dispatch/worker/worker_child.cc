// Worker child (see worker_child.h).
//
// Terminate is blocked from a job's arrival until the job server has its answer, so that a stop
// or reload never cuts a job short or makes the server hand it out again.
#include "worker_child.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/time.h>
#include <unistd.h>

#include <libgearman/gearman.h>

#include "embedded_perl.h"
#include "execution.h"
#include <taskloom/gearman_utils.h>
#include <taskloom/job.h>
#include <taskloom/logging.h>
#include <taskloom/options.h>
#include <taskloom/tl_crypt.h>
#include <taskloom/utils.h>
#include "worker_shm.h"

namespace {

enum { STATE_END = 0, STATE_START = 1 };

// Everything one child process knows about itself. It is a single global because signal handlers
// receive nothing but the signal number and still need the slot and pid. The *_made flags say
// which of the library structures currently hold something to free.
struct child_state {
    int kind = WORKER_JOB;
    int slot = -1;
    int shmid = -1;
    int *shm = nullptr;  // attached at first use, kept to the process's end
    pid_t pid = 0;
    char hostname[256] = "";
    gearman_worker_st worker;
    gearman_client_st client;
    gearman_client_st client_dup;
    bool worker_made = false, client_made = false, client_dup_made = false;
    int jobs = 0;
    gearman_job_st *current_gm_job = nullptr;
    tl_job *current_job = nullptr;
    int backoff = 1;
    // The last job was answered with work-fail: the library then reports that answer from its
    // work call, which is no job-server error.
    bool answered_work_fail = false;
};

child_state child;

const char *kind_name(int kind) { return kind == WORKER_STATUS ? "status" : "job"; }

void exit_sighandler(int sig) {
    tl_log(TL_LOG_TRACE, "exit_sighandler(%i)\n", sig);
    _exit(0);
}

// While the worker waits for a job, a stop signal or the idle alarm ends it right away, touching
// nothing but its slot: the job server library is mid-call then, and the process exit closes
// its connections. During a job they only raise flags, acted on once the job is answered.
volatile sig_atomic_t waiting_for_job = 0;
// Holds the number of the signal that asked for the exit, 0 while there is none; act_on_requests
// hands it to clean_worker_exit.
volatile sig_atomic_t exit_signal = 0;

// The status segment, attached once: mapping and unmapping it around every slot change cost
// more than the rest of the job's bookkeeping together. Null when it cannot be attached.
int *segment() {
    if (child.shm == nullptr)
        child.shm = shm_attach(child.shmid);
    return child.shm;
}

// False when the segment cannot be reached.
bool release_slot() {
    if (child.kind == WORKER_STANDALONE)
        return true;
    int *shm = segment();
    if (shm == nullptr)
        return false;
    // A slot holds the pid while a job runs and the negated pid between jobs. Any other value
    // means the slot is no longer this process's, so it is left alone.
    if (shm[child.slot] == child.pid || shm[child.slot] == -child.pid)
        shm[child.slot] = SLOT_FREE;
    return true;
}

void leave_while_waiting(int sig) {
    tl_log(TL_LOG_TRACE, "clean_worker_exit(%d)\n", sig);
    tl_log(TL_LOG_TRACE, "cleaning worker\n");
    tl_log(TL_LOG_TRACE, "cleaning client\n");
    release_slot();
    _exit(0);
}

void request_exit(int sig) {
    if (waiting_for_job)
        leave_while_waiting(sig);
    exit_signal = sig;
}

// If the alarm lands after waiting_for_job was cleared, it only leaves its number in exit_signal,
// and the worker goes once the loop next checks.
void idle_sighandler(int sig) {
    tl_log(TL_LOG_TRACE, "idle_sighandler(%i)\n", sig);
    if (waiting_for_job)
        leave_while_waiting(sig);
    exit_signal = sig;
}

// Does not return when a request is pending, since clean_worker_exit ends the process. Call it
// only between jobs, where no job data is in use.
void act_on_requests() {
    if (exit_signal != 0)
        clean_worker_exit(exit_signal);
}

// No SA_RESTART is set, so a blocking system call interrupted by one of these handlers can fail
// with EINTR instead of resuming.
void on_signal(int sig, void (*handler)(int)) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

void install_exit_handlers() {
    on_signal(SIGINT, request_exit);
    on_signal(SIGTERM, request_exit);
}

// Only SIGTERM is held back. SIGINT still reaches request_exit during a job, which then just
// records it.
void set_terminate_blocked(bool blocked) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// A short guard around segment access: a wedged segment ends the process instead of the job.
void guard_alarm(int seconds) {
    // This replaces whatever SIGALRM handler was set, the idle one included, and there is only one
    // alarm per process. Callers that go on running must cancel it with alarm(0); worker_loop
    // installs the idle handler again on its next round.
    on_signal(SIGALRM, exit_sighandler);
    alarm(seconds);
}

// A job without a type matches nothing, so callers need no null check of their own.
bool is_type(const tl_job *job, const char *type) {
    return job->type != nullptr && strcmp(job->type, type) == 0;
}

// Event handler jobs are run as well, but no result is sent back for them.
bool sends_result(const tl_job *job) { return is_type(job, "service") || is_type(job, "host"); }

// Marks the slot as running (pid) or idle (negated pid); for pid 4711 it goes 4711, then -4711.
// The end of a job also bumps the shared job counter and the last-check time. It may end the
// process, so callers must not leave a half-finished job in child.
void set_state(int state) {
    if (child.kind == WORKER_STANDALONE)
        return;
    tl_log(TL_LOG_TRACE, "set_state(%d)\n", state);
    // The guard is needed only for the first attach; later calls find the pointer set and skip the
    // two alarm calls.
    int *shm = child.shm;
    if (shm == nullptr) {
        guard_alarm(10);
        shm = segment();
        alarm(0);
    }
    if (shm == nullptr) {
        tl_log(TL_LOG_ERROR, "shmat: %s\n", strerror(errno));
        tl_log(TL_LOG_TRACE, "worker finished: %d\n", (int)child.pid);
        clean_worker_exit(0);
    }
    // A reference into shared memory: reads see what other processes wrote, and assignments are
    // visible to them at once.
    int &slot = shm[child.slot];
    if (state == STATE_START) {
        slot = child.pid;
    } else {
        shm_count_job_done(shm);
        shm[SHM_WORKER_LAST_CHECK] = static_cast<int>(time(nullptr));
        // A slot freed by someone else during the job means this worker is no longer counted, so
        // it leaves instead of claiming the slot again.
        if (slot == SLOT_FREE) {
            tl_log(TL_LOG_TRACE, "worker finished: %d\n", (int)child.pid);
            clean_worker_exit(0);
        }
        // Another pid in the slot means two processes were given the same one. Leaving is harmless
        // to the other, because release_slot skips a slot with a foreign pid.
        if (slot != child.pid && slot != -child.pid) {
            tl_log(TL_LOG_ERROR, "double used worker slot: %d != %d\n", (int)child.pid, slot);
            clean_worker_exit(0);
        }
        slot = -child.pid;
    }
}

// Tells the job server the job is done, with no result data. It does nothing between jobs, and is
// also installed as exec_job_complete_hook.
void complete_current_job() {
    if (child.current_gm_job != nullptr)
        gearman_job_send_complete(child.current_gm_job, nullptr, 0);
}

void log_job_kind(const tl_job *job) {
    if (is_type(job, "service"))
        tl_log(TL_LOG_DEBUG, "got service job: %s - %s\n", job->host_name, job->service_description);
    else if (is_type(job, "host"))
        tl_log(TL_LOG_DEBUG, "got host job: %s\n", job->host_name);
    else
        tl_log(TL_LOG_DEBUG, "got eventhandler job\n");
}

// Answers for a check that was never run: the caller has already set start_time and return code 3,
// so only the finish time and the text are added here. Event handlers are merely logged.
void discard_too_old(tl_job *job, int age) {
    if (is_type(job, "service"))
        tl_log(TL_LOG_INFO, "discarded too old %s job: %i > %i (%s - %s)\n", job->type, age,
               tlm_opt->max_age, job->host_name, job->service_description);
    else if (is_type(job, "host"))
        tl_log(TL_LOG_INFO, "discarded too old %s job: %i > %i (%s)\n", job->type, age,
               tlm_opt->max_age, job->host_name);
    else
        tl_log(TL_LOG_INFO, "discarded too old %s job: %i > %i\n", job->type, age, tlm_opt->max_age);
    gettimeofday(&job->finish_time, nullptr);
    if (sends_result(job)) {
        // The job owns its output as a heap string, so the old one is freed before the replacement
        // is stored.
        free(job->output);
        job->output = tl_strdup("(Could Not Start Check In Time)");
        send_result_back(job);
    }
}

// Runs one parsed job and sends its result. A job without type or command line is dropped with a
// log entry and no result, yet get_job still answers the server with success, so it is not
// reported as failed.
void do_exec_job(tl_job *job) {
    tl_log(TL_LOG_TRACE, "do_exec_job()\n");
    if (job->type == nullptr) {
        tl_log(TL_LOG_ERROR, "discarded invalid job, no type given\n");
        return;
    }
    if (job->command_line == nullptr) {
        tl_log(TL_LOG_ERROR, "discarded invalid job, no command line given\n");
        return;
    }
    log_job_kind(job);
    if (job->timeout < 1)
        job->timeout = tlm_opt->job_timeout;
    gettimeofday(&job->start_time, nullptr);
    tl_log(TL_LOG_TRACE, "timeout: %i, core latency: %i\n", job->timeout,
           (int)(job->start_time.tv_sec - job->next_check.tv_sec));

    // Age is counted in whole seconds from core_time. With max_age 60, an age of 60 still runs and
    // 61 is discarded; a max_age of 0 turns the check off.
    int age = static_cast<int>(job->start_time.tv_sec - job->core_time.tv_sec);
    if (tlm_opt->max_age > 0 && age > tlm_opt->max_age) {
        job->return_code = 3;
        discard_too_old(job, age);
        return;
    }
    job->early_timeout = 0;
    tl_log(TL_LOG_TRACE, "command: %s\n", job->command_line);
    // Set only around the execution, so that code reached through this global finds a job just
    // while one is running.
    current_exec_job = job;
    execute_safe_command(job, tlm_opt->fork_on_exec, tlm_opt->identifier);
    current_exec_job = nullptr;
    // Makes SIGINT and SIGTERM go to request_exit again before the result is sent, whatever
    // handlers are in place after the execution.
    install_exit_handlers();
    if (sends_result(job))
        send_result_back(job);
}

// Library callback for one job: mark the slot, decrypt, parse, run, free, mark the slot idle. The
// answer goes to the server through ret_ptr after returning, which is why SIGTERM stays blocked
// here and is released only in worker_loop.
void *get_job(gearman_job_st *gm_job, void *, size_t *result_size, gearman_return_t *ret_ptr) {
    // Cleared first, so that from here on a signal raises a flag instead of ending the process in
    // the middle of the job.
    waiting_for_job = 0;
    alarm(0);
    signal(SIGALRM, SIG_IGN);
    child.jobs++;
    set_state(STATE_START);
    tl_log(TL_LOG_TRACE, "get_job()\n");
    // A job arriving proves the connection works, so the next failure starts again at one second.
    // Merely reconnecting does not reset the wait.
    child.backoff = 1;
    set_terminate_blocked(true);

    child.current_gm_job = gm_job;
    size_t size = gearman_job_workload_size(gm_job);
    const char *workload = static_cast<const char *>(gearman_job_workload(gm_job));
    // An empty workload comes without a buffer: nothing to copy, and no job in it.
    char *payload = workload != nullptr && size > 0 ? tl_strndup(workload, size) : tl_strdup("");
    tl_log(TL_LOG_TRACE, "got new job %s\n", gearman_job_handle(gm_job));
    tl_log(TL_LOG_TRACE, "%d +++>\n%s\n<+++\n", (int)size, payload);

    // Zeroed memory matters: when decryption is skipped for an empty payload, decoded stays an
    // empty string and the test below reports the job as failed.
    char *decoded = static_cast<char *>(tl_calloc(size + 17, 1));
    if (payload[0] == '\0')
        tl_log(TL_LOG_ERROR, "discarded invalid job (%s), empty workload\n", gearman_job_handle(gm_job));
    else
        tlm_decrypt(decoded, payload, tlm_opt->transport_mode);
    bool failed = decoded[0] == '\0';
    tl_job *job = nullptr;
    if (!failed) {
        tl_log(TL_LOG_TRACE, "%d --->\n%s\n<---\n", (int)strlen(decoded), decoded);
        job = tl_new_job(tlm_opt);
        child.current_job = job;
        // Text that decrypts to something unparsable is logged and dropped but answered with
        // success; only an empty decoded text gives a work-fail.
        if (read_job_text(job, decoded) == 0)
            tl_log(TL_LOG_ERROR, "discarded invalid job (%s), check your encryption settings\n",
                   gearman_job_handle(gm_job));
        else
            do_exec_job(job);
    }

    // Cleared before the frees and before set_state, which may call clean_worker_exit: that
    // function would otherwise report on a job already freed.
    child.current_gm_job = nullptr;
    child.current_job = nullptr;
    free(payload);
    free(decoded);
    if (job != nullptr)
        free_job(job);
    set_state(STATE_END);
    *result_size = 0;
    *ret_ptr = failed ? GEARMAN_WORK_FAIL : GEARMAN_SUCCESS;
    child.answered_work_fail = failed;
    return nullptr;
}

// Answers a status request with the counters from shared memory. The request text is only logged,
// so its content does not change the reply. These calls do not raise child.jobs and so never count
// towards max_jobs.
void *return_status(gearman_job_st *gm_job, void *, size_t *result_size, gearman_return_t *ret_ptr) {
    waiting_for_job = 0;
    tl_log(TL_LOG_TRACE, "return_status()\n");
    size_t size = gearman_job_workload_size(gm_job);
    if (size > 65535)
        size = 65535;
    char *request = tl_strndup(static_cast<const char *>(gearman_job_workload(gm_job)), size);
    tl_log(TL_LOG_TRACE, "got status job %s\n", gearman_job_handle(gm_job));
    tl_log(TL_LOG_TRACE, "%d +++>\n%s\n<+++\n", (int)size, request);
    free(request);

    char *reply = static_cast<char *>(tl_calloc(TL_TEXT_BUFFER, 1));
    guard_alarm(10);
    // A mapping of its own, detached below, separate from the one segment() keeps. If it fails,
    // the reply stays empty and the request is still answered with success.
    int *shm = shm_attach(child.shmid);
    if (shm == nullptr) {
        tl_log(TL_LOG_ERROR, "shmat: %s\n", strerror(errno));
    } else {
        format_status_reply(reply, TL_TEXT_BUFFER, child.hostname, shm, tlm_opt->min_worker,
                            tlm_opt->max_worker);
        // Counted after formatting, so the reply does not yet include this request itself.
        shm_count_job_done(shm);
        shm_detach(shm);
    }
    alarm(0);
    *result_size = strlen(reply);
    *ret_ptr = GEARMAN_SUCCESS;
    // Heap memory handed over to the library, which frees it after sending; it must not be freed
    // here.
    return reply;
}

void add_queue(const char *queue, gearman_worker_fn *fn) {
    worker_add_function(&child.worker, queue, fn);
}

// One queue per group: prefix "hostgroup_" and name "linux" give "hostgroup_linux". A count of 0
// adds nothing.
void add_group_queues(const char *prefix, char *const *names, int count) {
    for (int i = 0; i < count; i++) {
        std::string queue = std::string(prefix) + names[i];
        add_queue(queue.c_str(), get_job);
    }
}

// Creates the worker and registers its queues by kind. add_queue works on child.worker, so the
// argument has to be that same object.
int set_worker(gearman_worker_st *worker) {
    tl_log(TL_LOG_TRACE, "set_worker()\n");
    if (create_worker(tlm_opt->servers, worker) != 0)
        return 1;
    // Set only once creation succeeded, so free_connections never touches a worker that was not
    // made.
    child.worker_made = true;
    if (child.kind == WORKER_STATUS) {
        std::string queue = std::string("worker_") + tlm_opt->identifier;
        add_queue(queue.c_str(), return_status);
    } else {
        if (tlm_opt->hosts)
            add_queue("host", get_job);
        if (tlm_opt->services)
            add_queue("service", get_job);
        if (tlm_opt->eventhandler)
            add_queue("eventhandler", get_job);
        add_group_queues("hostgroup_", tlm_opt->queue_hostgroups, tlm_opt->queue_hostgroup_count);
        add_group_queues("servicegroup_", tlm_opt->queue_servicegroups,
                         tlm_opt->queue_servicegroup_count);
    }
    add_queue("dummy", dummy);
    return 0;
}

// Each flag is cleared with its free, so this copes with a half-made set of connections and with
// being called twice.
void free_connections() {
    if (child.worker_made) {
        // Freeing the worker frees its jobs; freeing them first leaves it a dangling job.
        free_worker(&child.worker);
        child.worker_made = false;
    }
    if (child.client_made) {
        free_client(&child.client);
        child.client_made = false;
    }
    if (child.client_dup_made) {
        free_client(&child.client_dup);
        child.client_dup_made = false;
    }
}

// Worker, result client and duplicate client; false when one cannot be made (already logged
// and, for the duplicate client, the process has ended).
bool make_connections(bool at_start) {
    if (set_worker(&child.worker) != 0) {
        tl_log(TL_LOG_ERROR, "cannot start worker\n");
        // At start a failure ends the process and gives back its slot; later it returns false, so
        // that the loop can try again.
        if (at_start)
            clean_worker_exit(0);
        return false;
    }
    if (create_client(tlm_opt->servers, &child.client) != 0) {
        tl_log(TL_LOG_ERROR, "cannot start client\n");
        if (at_start)
            clean_worker_exit(0);
        return false;
    }
    child.client_made = true;
    if (tlm_opt->dupserver_count > 0) {
        if (create_client_dup(tlm_opt->dupservers, &child.client_dup) != 0) {
            tl_log(TL_LOG_ERROR, "cannot start client for duplicate server\n");
            exit(1);
        }
        child.client_dup_made = true;
    }
    return true;
}

// After a job-server error: waits the back-off, raises it and makes the connections again.
// False when they could not be made; what was made is freed, and the next round waits longer.
bool reconnect() {
    sleep(static_cast<unsigned>(child.backoff));
    // Waits run 1, 4, 7 and so on up to 58, then stay at 60, because 58 + 3 exceeds the cap.
    child.backoff = child.backoff + 3 > 60 ? 60 : child.backoff + 3;
    if (make_connections(false))
        return true;
    free_connections();
    return false;
}

// One round per work call: reconnect if needed, arm the idle alarm, wait for a job, then act on
// stop requests, the job limit and errors in that order.
[[noreturn]] void worker_loop() {
    // A write to a connection the server has closed then returns an error, which leads to a
    // reconnect, instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    bool connected = true;
    for (;;) {
        if (!connected) {
            connected = reconnect();
            act_on_requests();
            if (!connected)
                continue;
        }
        // The alarm is set anew each round, so it measures the time since the last job rather than
        // since the start.
        if (child.kind != WORKER_STANDALONE && tlm_opt->idle_timeout > 0) {
            on_signal(SIGALRM, idle_sighandler);
            alarm(tlm_opt->idle_timeout);
        }
        act_on_requests();
        waiting_for_job = 1;
        child.answered_work_fail = false;
        gearman_return_t ret = gearman_worker_work(&child.worker);
        // Must come before SIGTERM is unblocked: a pending one is delivered during that call, and
        // with the flag still 1 it would leave by _exit without the full cleanup.
        waiting_for_job = 0;
        set_terminate_blocked(false);  // a stop that came during the job takes effect here
        act_on_requests();
        // Checked after the job is answered: with max_jobs 5 the worker leaves after its fifth
        // job. 0 means no limit.
        if (tlm_opt->max_jobs > 0 && child.jobs >= tlm_opt->max_jobs) {
            tl_log(TL_LOG_TRACE, "jobs done: %i -> exiting...\n", child.jobs);
            clean_worker_exit(0);
        }
        if (gearman_success(ret) || child.answered_work_fail)
            continue;
        // The idle alarm must not run on into the back-off sleep.
        alarm(0);
        tl_log(TL_LOG_ERROR, "worker error: %s\n", gearman_worker_error(&child.worker));
        free_connections();
        connected = false;
    }
}

}  // namespace

// Sample: "web1 has 5 worker and is working on 2 jobs", then the version, then "|worker=5;;;1;20
// jobs=37c" for a minimum of 1 and a maximum of 20. Like snprintf, it cuts the text to size and
// returns the length the full text would have had.
int format_status_reply(char *buf, size_t size, const char *hostname, const int *shm, int min_worker,
                        int max_worker) {
    return snprintf(buf, size, "%s has %i worker and is working on %i jobs. Version: %s|worker=%i;;;%i;%i jobs=%ic",
                    hostname, shm[SHM_WORKER_TOTAL], shm[SHM_WORKER_RUNNING],
                    TASKLOOM_WORKER_VERSION, shm[SHM_WORKER_TOTAL], min_worker, max_worker,
                    shm[SHM_JOBS_DONE]);
}

// The orderly way out, which never returns. Connections go first, then options and interpreter,
// and the slot last, so it carries this pid until the rest is done.
void clean_worker_exit(int sig) {
    // Never cancelled: if any step below hangs, the process ends after 30 seconds.
    guard_alarm(30);
    tl_log(TL_LOG_TRACE, "clean_worker_exit(%d)\n", sig);
    if (child.current_gm_job != nullptr) {
        // SIGINT skips both the failed result and the completion; for any other value, 0 included,
        // the job is reported and answered. Running checks are killed either way.
        if (sig != SIGINT && child.current_job != nullptr) {
            send_failed_result(child.current_job, sig);
            complete_current_job();
        }
        kill_child_checks();
    }
    tl_log(TL_LOG_TRACE, "cleaning worker\n");
    if (child.worker_made)
        gearman_worker_unregister_all(&child.worker);
    tl_log(TL_LOG_TRACE, "cleaning client\n");
    free_connections();
    tlm_options *opt = tlm_opt;
    // The global is emptied before the memory goes, so nothing can reach freed options through it.
    tlm_opt = nullptr;
    tlm_free_opt(opt);
    deinit_embedded_perl(0);
    if (child.kind == WORKER_STANDALONE)
        exit(0);
    if (!release_slot()) {
        tl_log(TL_LOG_ERROR, "shmat: %s\n", strerror(errno));
        tl_log(TL_LOG_TRACE, "worker finished: %d\n", (int)child.pid);
        exit(1);
    }
    exit(0);
}

// Entry point of the child; it does not return. A stop signal during setup is only recorded, since
// waiting_for_job is still 0, and takes effect in worker_loop. kind must be set before
// make_connections, which picks the queues by it.
void run_worker_child(int kind, int slot, int shmid, char **env) {
    tl_log(TL_LOG_TRACE, "%s worker client started\n", kind_name(kind));
    install_exit_handlers();
    child.kind = kind;
    child.slot = slot;
    child.shmid = shmid;
    child.pid = getpid();
    // One byte less than the buffer, which starts zeroed, so even a cut-off name stays terminated.
    gethostname(child.hostname, sizeof child.hostname - 1);
    exec_job_complete_hook = complete_current_job;
    make_connections(true);
    if (init_embedded_perl(env) != 0)
        exit(1);
    worker_loop();
}
