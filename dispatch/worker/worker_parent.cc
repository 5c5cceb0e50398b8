// Worker parent (see worker_parent.h).
//
// Signals only raise flags; the population loop, which sleeps a second at a time, does the stop
// and the reload from normal flow. Child ends are waited for in that sleep (the signal stays
// blocked elsewhere), so that a worker which has done its share of jobs is replaced at once
// rather than leaving its queue unserved until the next tick.
#include "worker_parent.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unordered_map>
#include <unistd.h>

#include <libgearman/gearman.h>

#include <taskloom/logging.h>
#include <taskloom/options.h>
#include "population.h"
#include <taskloom/tl_crypt.h>
#include <taskloom/utils.h>
#include "worker_child.h"
#include "worker_shm.h"

#ifndef TASKLOOM_P1_FILE
#define TASKLOOM_P1_FILE ""
#endif

namespace {

// STOP_EXIT raises the pressure from SIGTERM to SIGINT to SIGKILL until nothing is left.
// STOP_RELOAD sends a single round of SIGTERM and does not wait for the old children to end.
enum stop_mode { STOP_EXIT = 0, STOP_RELOAD = 1 };

// Compared with a strict greater-than: a last check 120 seconds old is still accepted, one 121
// seconds old triggers the restart.
const int restart_after_seconds = 120;
// A child that ends sooner than this after its start waits for the regular tick to be
// replaced, so one that fails at start is not restarted in a tight loop.
const long long early_replacement_min_age_ms = 1000;

// State of the one parent process. argc and argv are kept because a reload parses the same command
// line again. Children get a copy of this struct through fork, but shm points at the shared
// segment, so what they write there is seen by the parent.
struct parent_state {
    int argc = 0;
    char **argv = nullptr;
    char **env = nullptr;
    int shmid = -1;
    int *shm = nullptr;
    // Result of the last count_current_worker, raised by the spawn loops as they start children.
    // Recount before relying on it after children may have ended.
    int workers = 0;
    int busy = 0;
    // Wall-clock second of the last growth step; it limits growth to one step per second.
    time_t last_growth = 0;
    std::unordered_map<pid_t, long long> started;  // monotonic start (ms) of each live child
};

parent_state parent;
// Holds the signal number, not just a flag: any non-zero value means stop, and the number is
// passed on to clean_exit for its log line.
volatile sig_atomic_t stop_requested = 0;
volatile sig_atomic_t reload_requested = 0;

void request_stop(int sig) { stop_requested = sig; }
void request_reload(int) { reload_requested = 1; }

// sa_flags stays zero, so SA_RESTART is not set and a caught signal makes a blocking wait return
// early. tick_sleep counts on that to notice requests promptly.
void on_signal(int sig, void (*handler)(int)) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// Also called at the end of stop_children, which ignores SIGINT and SIGTERM while it signals its
// own group. With SIGPIPE ignored, writing to a closed connection fails with EPIPE instead of
// ending the process; children inherit this across fork.
void install_parent_handlers() {
    on_signal(SIGINT, request_stop);
    on_signal(SIGTERM, request_stop);
    on_signal(SIGHUP, request_reload);
    signal(SIGPIPE, SIG_IGN);
}

// Used for child ages because setting the system clock does not move it. Example: 5 s and
// 250000000 ns give 5250.
long long monotonic_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Blocking and waiting share this set: sigtimedwait can only collect a signal reliably if that
// same signal is blocked and therefore left pending.
void child_end_set(sigset_t *set) {
    sigemptyset(set);
    sigaddset(set, SIGCHLD);
}

// Kept blocked so that it interrupts no sleep of the parent; only the tick sleep takes it.
void block_child_ends() {
    sigset_t set;
    child_end_set(&set);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

// The slot limit is the segment's: more workers than slots would never get one.
void cap_max_worker(tlm_options *opt) {
    if (opt->max_worker > SHM_MAX_SLOTS) {
        tl_log(TL_LOG_INFO, "max-worker %d does not fit the status segment, using %d\n",
               opt->max_worker, SHM_MAX_SLOTS);
        opt->max_worker = SHM_MAX_SLOTS;
    }
}

// Corrects the options in place where it can and returns 1 where it cannot. The order matters:
// default queues are filled in before the test for a worker without queues, so that test only
// fails when queue options were given but enabled nothing.
int validate_worker_options(tlm_options *opt) {
    // Applied before run_parent looks at the level, so a daemon never reaches the standalone mode
    // that needs a level above 9.
    if (opt->debug > 2 && opt->daemon)
        opt->debug = 2;
    if (opt->server_count == 0) {
        tl_log(TL_LOG_ERROR, "please specify at least one server\n");
        return 1;
    }
    if (opt->queue_option_count == 0) {
        tl_log(TL_LOG_DEBUG, "starting client with default queues\n");
        opt->hosts = opt->services = opt->eventhandler = 1;
    }
    if (opt->queue_hostgroup_count == 0 && opt->queue_servicegroup_count == 0 && !opt->hosts &&
        !opt->services && !opt->eventhandler) {
        tl_log(TL_LOG_ERROR, "starting worker without any queues is useless\n");
        return 1;
    }
    // Capped first, so that a min-worker above the cap follows it down.
    cap_max_worker(opt);
    // Example: min-worker 20 with max-worker 10 becomes 10 and 10; the maximum wins.
    if (opt->max_worker < opt->min_worker)
        opt->min_worker = opt->max_worker;
    // Checks only that a key source was named. The key file itself is read later, in
    // parse_worker_arguments, and a failure there rejects the options too.
    if (opt->encryption && opt->key == nullptr && opt->keyfile == nullptr) {
        tl_log(TL_LOG_ERROR, "no encryption key provided, please use --key=... or keyfile=... or "
                             "disable encryption\n");
        return 1;
    }
    return 0;
}

// A log file given in automatic mode selects file logging. Above debug level 4 no file is opened
// even in file mode, and that counts as success. An open failure goes to standard error, since the
// log it concerns is not available.
int open_log(tlm_options *opt) {
    if (opt->logmode == TL_LOGMODE_AUTOMATIC && opt->logfile != nullptr)
        opt->logmode = TL_LOGMODE_FILE;
    if (opt->logmode != TL_LOGMODE_FILE || opt->debug > 4 || opt->logfile == nullptr)
        return 0;
    opt->logfile_stream = fopen(opt->logfile, "a");
    if (opt->logfile_stream == nullptr) {
        perror(opt->logfile);
        return 1;
    }
    return 0;
}

// The embedded-Perl runner reads process-wide copies; they follow the options in force.
void sync_perl_settings(tlm_options *opt) {
    // Fills in the built-in path only when the options name none and a path was compiled in.
    if (opt->p1_file == nullptr && TASKLOOM_P1_FILE[0] != '\0')
        opt->p1_file = tl_strdup(TASKLOOM_P1_FILE);
    enable_embedded_perl = opt->enable_embedded_perl;
    use_embedded_perl_implicitly = opt->use_embedded_perl_implicitly;
    use_perl_cache = opt->use_perl_cache;
    // The global keeps its own copy because the options object it came from is freed on a later
    // reload. Freeing the previous copy first lets this function run repeatedly, also to put the
    // old settings back after a failed reload.
    free(p1_file);
    p1_file = opt->p1_file != nullptr ? tl_strdup(opt->p1_file) : nullptr;
}

// Accepts null because there are no current options at the first start. The stream pointer is
// cleared so that a second call does not close it again.
void close_log(tlm_options *opt) {
    if (opt != nullptr && opt->logfile_stream != nullptr) {
        fclose(opt->logfile_stream);
        opt->logfile_stream = nullptr;
    }
}

// ---- population -------------------------------------------------------------------------------

bool slot_in_use(int value) { return value != SLOT_FREE; }

// The sign of a cell tells idle from busy, so it is dropped before signalling: -4321 and 4321 both
// reach process 4321. The test for more than 1 matters because kill treats 0 as the whole group;
// it also turns the status cell's -1, meaning no worker, into a no-op.
void signal_worker(int value, int sig) {
    int pid = value < 0 ? -value : value;
    if (pid > 1)
        kill(pid, sig);
}

// Declared early because count_current_worker starts replacements itself.
void make_new_child(int kind);

// Number of slots to scan, which can exceed max-worker: after a reload lowers the maximum, old
// workers may still sit in higher slots and must be counted and signalled. Example: with a maximum
// of 10 and the slot at offset 14 in use, the result is 15.
int slot_limit() {
    int limit = tlm_opt->max_worker;
    for (int i = SHM_SHIFT + limit; i < SHM_CELLS; i++)
        if (slot_in_use(parent.shm[i]))
            limit = i - SHM_SHIFT + 1;
    return limit;
}

// Rebuilds the counts from the shared cells, clearing those whose process is gone. Call
// collect_children first, since an unreaped child still looks alive. With respawn set, a cleared
// worker slot is answered with a new child at once; the stop paths pass false so that nothing is
// started behind them.
void count_current_worker(bool respawn) {
    int *shm = parent.shm;
    tl_log(4, "count_current_worker()\n");
    tl_log(4, "done jobs:     shm[SHM_JOBS_DONE] = %d\n", shm[SHM_JOBS_DONE]);
    tl_log(4, "status worker: shm[SHM_STATUS_WORKER_PID] = %d\n", shm[SHM_STATUS_WORKER_PID]);
    // -1 marks the absence of a status worker. It is only cleared here; the callers that want a
    // new one test for -1 afterwards.
    if (shm[SHM_STATUS_WORKER_PID] != -1 && !pid_alive(abs(shm[SHM_STATUS_WORKER_PID]))) {
        tl_log(TL_LOG_TRACE, "removed stale status worker, old pid: %d\n", shm[SHM_STATUS_WORKER_PID]);
        shm[SHM_STATUS_WORKER_PID] = -1;
    }
    int workers = 0, busy = 0, limit = slot_limit();
    for (int i = SHM_SHIFT; i < SHM_SHIFT + limit; i++) {
        tl_log(4, "worker slot:   shm[%d] = %d\n", i, shm[i]);
        if (!slot_in_use(shm[i]))
            continue;
        if (!pid_alive(shm[i])) {
            tl_log(TL_LOG_TRACE, "removed stale worker %d, old pid: %d\n", i, shm[i]);
            shm[i] = SLOT_FREE;
            if (respawn) {
                make_new_child(WORKER_JOB);
                workers++;
            }
            continue;
        }
        workers++;
        // A positive cell is a worker on a job, a negative one is idle. Example: cells -501 and
        // 502 count as two workers, one of them busy.
        if (shm[i] > 0)
            busy++;
    }
    tl_log(4, "worker: %d  -  running: %d\n", workers, busy);
    parent.workers = workers;
    parent.busy = busy;
    // The totals are also put in the segment, where processes attached to it can read them.
    shm[SHM_WORKER_TOTAL] = workers;
    shm[SHM_WORKER_RUNNING] = busy;
}

// Marks the slot as reserved before returning it, so it no longer reads as free while the fork is
// under way. Returns -1 when no slot below max-worker is free.
int get_next_shm_index() {
    tl_log(TL_LOG_TRACE, "get_next_shm_index()\n");
    int i = shm_first_free_slot(parent.shm, tlm_opt->max_worker);
    if (i < 0)
        return -1;
    parent.shm[i] = SLOT_RESERVED;
    tl_log(TL_LOG_TRACE, "get_next_shm_index() -> %d\n", i);
    return i;
}

[[noreturn]] void clean_exit(int sig);

// Starts one child and records it in its cell. The status worker has a fixed cell of its own and
// does not use up a worker slot. The parent returns from here; the child goes on in
// run_worker_child.
void make_new_child(int kind) {
    tl_log(TL_LOG_TRACE, "make_new_child(%d)\n", kind);
    int cell;
    if (kind == WORKER_STATUS) {
        tl_log(TL_LOG_TRACE, "forking status worker\n");
        cell = SHM_STATUS_WORKER_PID;
    } else {
        cell = get_next_shm_index();
        // Running out of slots is treated as fatal: the daemon stops its children and exits rather
        // than running on with a count it cannot satisfy.
        if (cell < 0) {
            tl_log(TL_LOG_ERROR, "unable to get next shm id\n");
            clean_exit(SIGTERM);
        }
    }
    tl_log(TL_LOG_TRACE, "forking worker\n");
    // The child starts with the default stop actions. Blocking the stop signals across the
    // fork, rather than resetting them in the parent, leaves no moment in which a stop would
    // end the parent without its clean exit; one that comes meanwhile waits for the flag.
    sigset_t stops, old;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, &old);
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        // A hang-up sent to the daemon's group is the parent's reload, not the children's.
        signal(SIGHUP, SIG_IGN);
        sigdelset(&old, SIGCHLD);  // blocked for the parent's own waiting only
        // A stop sent to the child since the fork has been held back until now; unblocking
        // delivers it with the default action, which ends the child.
        sigprocmask(SIG_SETMASK, &old, nullptr);
        tl_log(TL_LOG_DEBUG, "child started with pid: %d\n", (int)getpid());
        // Parent and child both store the negative pid, so the cell is filled whichever of them
        // runs first. Negative means idle: a new child has no job yet.
        parent.shm[cell] = -getpid();
        // Must not return, because the code below this block is the parent's path.
        run_worker_child(kind, cell, parent.shmid, parent.env);
    }
    // Saved first because the following sigprocmask call may change errno before it is logged.
    int fork_errno = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) {
        tl_log(TL_LOG_ERROR, "fork: %s\n", strerror(fork_errno));
        tl_log(TL_LOG_ERROR, "fork error\n");
        return;
    }
    parent.shm[cell] = -pid;
    parent.started[pid] = monotonic_ms();
}

// Reaps ended children; a zombie would still pass the liveness probe of its slot. True when
// one of them had run long enough to be replaced at once.
bool collect_children(bool stopping) {
    int status;
    pid_t pid;
    bool seasoned = false;
    long long now = monotonic_ms();
    // Loops until nothing is left to reap: several children ending close together can leave just
    // one pending SIGCHLD. WNOHANG makes the call return 0 while the remaining children still run.
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        if (stopping)
            tl_log(TL_LOG_TRACE, "wait() %d exited with %d\n", (int)pid, real_exit_code(status));
        else
            tl_log(TL_LOG_TRACE, "waitpid() worker exited with: %d\n", real_exit_code(status));
        auto it = parent.started.find(pid);
        if (it != parent.started.end()) {
            // The age is taken at reaping time. Example: a child started at 5000 ms and reaped at
            // 5900 is 900 ms old and waits for the tick; reaped at 6000 it qualifies. One
            // qualifying child is enough to make the result true for the whole batch.
            seasoned = seasoned || now - it->second >= early_replacement_min_age_ms;
            parent.started.erase(it);
        }
    }
    return seasoned;
}

// Covers job workers only. The status worker lives outside the slots, so callers that mean it too
// signal its cell separately.
void signal_all_slots(int sig) {
    int limit = slot_limit();
    for (int i = SHM_SHIFT; i < SHM_SHIFT + limit; i++)
        if (slot_in_use(parent.shm[i]))
            signal_worker(parent.shm[i], sig);
}

// Gives the workers three seconds to leave on SIGINT, then kills those still in a slot. The status
// worker is left running.
void restart_all_workers() {
    tl_log(TL_LOG_INFO, "no checks in 2minutes, restarting all workers\n");
    // Stamped before the restart, so that the next tick does not find the old time and restart
    // everything again.
    parent.shm[SHM_WORKER_LAST_CHECK] = static_cast<int>(time(nullptr));
    signal_all_slots(SIGINT);
    sleep(3);
    signal_all_slots(SIGKILL);
    // The slots are freed without a liveness test, because killed children stay visible as zombies
    // until a later collect_children. The caller's recount then finds no workers and refills to
    // the minimum.
    int limit = slot_limit();
    for (int i = SHM_SHIFT; i < SHM_SHIFT + limit; i++)
        parent.shm[i] = SLOT_FREE;
}

population_input population_now() {
    population_input in{};
    in.min_worker = tlm_opt->min_worker;
    in.max_worker = tlm_opt->max_worker;
    in.workers = parent.workers;
    in.busy = parent.busy;
    in.spawn_rate = tlm_opt->spawn_rate;
    in.load_limit[0] = tlm_opt->load_limit1;
    in.load_limit[1] = tlm_opt->load_limit5;
    in.load_limit[2] = tlm_opt->load_limit15;
    // The load average is read only when the decision depends on it.
    if (population_needs_load(in)) {
        // getloadavg returns how many samples it got. Fewer than three counts as unknown, which is
        // handed on in load_known instead of using partly filled figures.
        in.load_known = getloadavg(in.load, 3) == 3;
        if (!in.load_known) {
            tl_log(TL_LOG_ERROR, "failed to get current load\n");
            tl_log(TL_LOG_ERROR, "getloadavg: %s\n", strerror(errno));
        }
    }
    return in;
}

// Collects the inputs and logs the outcome; the decision itself is made by
// adjust_number_of_worker. Uses parent.workers and parent.busy, so a fresh count must come first.
int target_population() {
    static const char *const limit_names[] = {"1min", "5min", "15min"};
    population_input in = population_now();
    population_decision d = adjust_number_of_worker(in);
    if (in.workers > 0)
        tl_log(4, "adjust_number_of_worker(min %d, max %d, worker %d, jobs %d) = %d%% running\n",
               in.min_worker, in.max_worker, in.workers, in.busy, d.busy_share);
    if (d.reason == POP_LOAD_LIMIT)
        tl_log(TL_LOG_TRACE, "load limit %s hit, not starting any more workers: %1.2f > %1.2f\n",
               limit_names[d.limit_hit], in.load[d.limit_hit], in.load_limit[d.limit_hit]);
    if (d.reason == POP_GROW)
        tl_log(TL_LOG_TRACE, "starting %d new workers\n", in.spawn_rate);
    if (d.target != in.workers)
        tl_log(4, "adjust_number_of_worker(min %d, max %d, worker %d, jobs %d) = %d%% running -> %d\n",
               in.min_worker, in.max_worker, in.workers, in.busy, d.busy_share, d.target);
    return d.target;
}

// Between ticks: children that have ended are replaced up to the minimum, as the next tick
// would do, without its restart and growth steps.
void replace_ended_children() {
    if (!collect_children(false))
        return;
    // This count already puts a new child in for a stale worker slot, also above min-worker; the
    // loop below only fills what is still short of the minimum.
    count_current_worker(true);
    if (parent.shm[SHM_STATUS_WORKER_PID] == -1)
        make_new_child(WORKER_STATUS);
    for (; parent.workers < tlm_opt->min_worker; parent.workers++)
        make_new_child(WORKER_JOB);
}

// One tick of upkeep, in a fixed order: reap, count, restart if checks have dried up, ensure a
// status worker, fill to the minimum, then grow. Each step uses the counts the earlier ones left
// behind.
void check_worker_population() {
    collect_children(false);
    count_current_worker(true);
    time_t now = time(nullptr);
    if (now - parent.shm[SHM_WORKER_LAST_CHECK] > restart_after_seconds) {
        restart_all_workers();
        count_current_worker(false);
    }
    if (parent.shm[SHM_STATUS_WORKER_PID] == -1)
        make_new_child(WORKER_STATUS);
    for (; parent.workers < tlm_opt->min_worker; parent.workers++)
        make_new_child(WORKER_JOB);
    // A reload calls this function directly as well as the main loop, so two calls can fall in the
    // same second; the second one then skips growth but still fills to the minimum.
    if (parent.last_growth == now)
        return;
    int target = target_population();
    if (target > parent.workers)
        parent.last_growth = now;
    // Example: 5 workers and a target of 8 start three children. A target at or below the current
    // number starts none, and no worker is ended here to shrink the population.
    for (; parent.workers < target; parent.workers++)
        make_new_child(WORKER_JOB);
}

// Reads the last count rather than the processes, so collect_children and count_current_worker
// must have run just before. The status worker adds one.
int remaining_children() {
    return parent.workers + (parent.shm[SHM_STATUS_WORKER_PID] != -1 ? 1 : 0);
}

// Waits up to a second for children to end, so a quick stop does not sit out the full second.
void settle(int seconds) {
    // Twenty rounds of 50 ms make one second, so settle(3) waits up to about 60 rounds. Reaping
    // comes before counting in each round, otherwise ended children would still count as alive.
    for (int i = 0; i < seconds * 20; i++) {
        collect_children(true);
        count_current_worker(false);
        if (remaining_children() == 0)
            return;
        usleep(50000);
    }
}

bool none_left() {
    collect_children(true);
    count_current_worker(false);
    return remaining_children() == 0;
}

// Ends the children with growing force, or just asks them to leave on a reload. Signals go both to
// the process group, which also reaches processes the workers started in it, and to the recorded
// pids, which reaches children that left the group.
void stop_children(int mode) {
    tl_log(TL_LOG_TRACE, "stop_children(%d)\n", mode);
    // The parent belongs to the group it is about to signal; without this its own stop handler
    // would run and request another stop.
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    kill(0, SIGTERM);
    count_current_worker(false);
    for (int round = 0; remaining_children() > 0;) {
        tl_log(TL_LOG_TRACE, "send SIGTERM\n");
        signal_worker(parent.shm[SHM_STATUS_WORKER_PID], SIGTERM);
        signal_all_slots(SIGTERM);
        collect_children(true);
        // One SIGTERM per child is enough for a reload. Old workers may still be alive afterwards,
        // and their slots stay taken until a later count finds them gone.
        if (mode == STOP_RELOAD)
            break;
        settle(1);
        // At most ten rounds of about a second each, with SIGTERM sent again in each round.
        if (remaining_children() == 0 || ++round >= 10)
            break;
        tl_log(TL_LOG_TRACE, "still waiting (%d) %d children missing...\n", round,
               remaining_children());
    }
    if (mode == STOP_EXIT) {
        // Sent even when no child is left, because other members of the group may remain.
        kill(0, SIGINT);
        if (!none_left()) {
            tl_log(TL_LOG_TRACE, "sending SIGINT...\n");
            signal_all_slots(SIGINT);
            signal_worker(parent.shm[SHM_STATUS_WORKER_PID], SIGINT);
            settle(3);
            if (!none_left()) {
                signal_all_slots(SIGKILL);
                signal_worker(parent.shm[SHM_STATUS_WORKER_PID], SIGKILL);
                // Gives the killed children a moment to become reapable before the last count.
                usleep(100000);
                if (!none_left()) {
                    tl_log(TL_LOG_ERROR, "exiting by SIGKILL...\n");
                    // The group includes the parent, and SIGKILL cannot be ignored, so control
                    // does not come back from here to clean_exit.
                    kill(0, SIGKILL);
                }
            }
        }
    }
    // Needed after a reload, where the parent lives on and must react to SIGINT and SIGTERM again.
    install_parent_handlers();
}

// Ends the daemon with status 0 whatever the signal, which is only logged. The segment goes after
// the children are stopped, since stop_children finds them through its cells.
void clean_exit(int sig) {
    tl_log(TL_LOG_TRACE, "clean_exit(%d)\n", sig);
    if (tlm_opt->pidfile != nullptr)
        unlink(tlm_opt->pidfile);
    stop_children(STOP_EXIT);
    const char *failed = nullptr;
    if (shm_destroy(parent.shmid, parent.shm, &failed) != 0)
        tl_log(TL_LOG_ERROR, "%s: %s\n", failed, strerror(errno));
    else
        tl_log(TL_LOG_DEBUG, "shared memory deleted\n");
    tl_log(TL_LOG_INFO, "taskloom worker exited\n");
    tlm_options *opt = tlm_opt;
    // Cleared before the object is freed, so the global never points at freed options. The last
    // log line is written before this.
    tlm_opt = nullptr;
    tlm_free_opt(opt);
    exit(0);
}

// Must run after each successful parse: the transport mode lives in the options object, which a
// reload replaces. Key set-up has to precede the forks so that the children inherit it.
void apply_transport() {
    if (tlm_opt->encryption)
        tlm_crypt_init(tlm_opt->key);
    else
        tlm_opt->transport_mode = TL_TRANSPORT_BASE64;
}

// Anyone who can put a job on the server can make this worker run a command unless jobs must
// be encrypted with the shared key.
void warn_open_transport() {
    if (!tlm_opt->encryption)
        tl_log(TL_LOG_INFO, "Warning: encryption is off: anyone who can reach the job server can "
                            "run commands on this worker\n");
    if (tlm_opt->accept_clear_results)
        tl_log(TL_LOG_INFO, "Warning: clear results are accepted: anyone who can reach the job "
                            "server can run commands on this worker\n");
}

void reload_config(int sig) {
    tl_log(TL_LOG_TRACE, "reload_config(%d)\n", sig);
    // On failure tlm_opt still points at the old options, and the running workers are left
    // untouched.
    if (parse_worker_arguments(parent.argc, parent.argv) != 0) {
        tl_log(TL_LOG_ERROR, "reload config failed, check your config\n");
        return;
    }
    apply_transport();
    warn_open_transport();
    stop_children(STOP_RELOAD);
    // Started without looking at the cell: the old status worker may not have ended yet, and
    // check_worker_population would then see the cell occupied and start none.
    make_new_child(WORKER_STATUS);
    check_worker_population();
    tl_log(TL_LOG_INFO, "reloading config was successful\n");
}

// Sleeps one tick; a signal cuts it short and is handled here, outside the handler.
void handle_requests() {
    // A stop takes precedence over a pending reload, as clean_exit does not return.
    if (stop_requested)
        clean_exit(stop_requested);
    if (reload_requested) {
        // Cleared before the work, so a hang-up that arrives during the reload is kept and leads
        // to another one.
        reload_requested = 0;
        reload_config(SIGHUP);
    }
}

// One second, during which stop and reload requests are handled and ended children replaced.
void tick_sleep() {
    struct timespec deadline, now;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // A fixed end point keeps the tick at one second however often signals interrupt the wait.
    deadline.tv_sec += 1;
    sigset_t child_ends;
    child_end_set(&child_ends);
    // Picks up requests raised while the population was being checked, before any sleeping starts.
    handle_requests();
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        struct timespec left = {deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
        // Borrows a second when the nanoseconds go negative. Example: deadline 11.2 s and now 10.5
        // s give 1 s and -300000000 ns, which becomes 0 s and 700000000 ns. Past the deadline the
        // seconds end up negative and the tick is over.
        if (left.tv_nsec < 0) {
            left.tv_sec--;
            left.tv_nsec += 1000000000L;
        }
        if (left.tv_sec < 0)
            return;
        // Three outcomes: a child ended, a handler ran (EINTR), or the time is up (EAGAIN). The
        // first two go round again for the rest of the second.
        int sig = sigtimedwait(&child_ends, nullptr, &left);
        if (sig == SIGCHLD)
            replace_ended_children();
        else if (sig < 0 && errno == EINTR)
            handle_requests();
        else if (sig < 0)
            return;
    }
}

}  // namespace

// Builds a complete new options object and makes it current only if everything succeeds. Returns 0
// with tlm_opt replaced and the old object freed, or 1 with tlm_opt as it was. Serves both the
// first start, where there is no current object, and the reload.
int parse_worker_arguments(int argc, char **argv) {
    tlm_options *opt = tlm_new_options();
    int errors = 0;
    for (int i = 1; i < argc && errors == 0; i++) {
        // Parsed from a copy, which keeps argv intact for the next reload.
        std::string token = argv[i];
        if (parse_args_line(opt, token.data(), 0) != 0)
            errors++;
    }
    if (opt->identifier == nullptr) {
        char host[256] = "";
        // The buffer starts zero-filled and its last byte is never offered, so the name is
        // terminated even if it was cut short.
        gethostname(host, sizeof host - 1);
        opt->identifier = tl_strdup(host);
    }

    // Messages about the new options follow the new options' level and destination.
    tlm_options *current = tlm_opt;
    tlm_opt = opt;
    if (errors == 0)
        errors += validate_worker_options(opt);
    errors += open_log(opt);
    if (opt->keyfile != nullptr && read_keyfile(opt) != 0)
        errors++;
    sync_perl_settings(opt);
    if (errors > 0) {
        dumpconfig(opt, TL_DUMP_WORKER);
        tlm_opt = current;
        close_log(opt);
        tlm_free_opt(opt);
        // sync_perl_settings has already copied the rejected settings into the globals; this puts
        // back those still in force.
        if (current != nullptr)
            sync_perl_settings(current);
        return 1;
    }
    // The current log stays open until the new options are known good, so that a failed
    // reload is still reported where the log goes.
    close_log(current);
    tlm_free_opt(current);
    if (opt->debug > 0)
        dumpconfig(opt, TL_DUMP_WORKER);
    return 0;
}

// Returns 0 once the file holds our pid, 1 if another live process is named in it or it cannot be
// read or written. Called after daemon mode has forked, so getpid is the pid that stays.
int write_pidfile(const char *path) {
    FILE *f = fopen(path, "r");
    if (f != nullptr) {
        char line[256] = "";
        // An existing but empty file also ends up here and prevents the start.
        if (fgets(line, sizeof line, f) == nullptr) {
            tl_log(TL_LOG_INFO, "%s: %s\n", path, strerror(errno));
            tl_log(TL_LOG_INFO, "cannot read pidfile\n");
            fclose(f);
            return 1;
        }
        fclose(f);
        char *pid = trim(line);
        tl_log(TL_LOG_INFO, "found pid file for: %s\n", pid);
        // Example: a line "4321" leads to /proc/4321/status, which exists as long as some process
        // has that number.
        std::string proc = std::string("/proc/") + pid + "/status";
        // A file naming this very process is left over from an earlier process of the same
        // number (a restarted container, say): it is stale, not a second daemon.
        bool names_us = atoi(pid) == static_cast<int>(getpid());
        if (pid[0] != '\0' && !names_us && file_exists(proc.c_str())) {
            tl_log(TL_LOG_INFO, "pidfile already exists, cannot start!\n");
            return 1;
        }
        tl_log(TL_LOG_INFO, "removed stale pidfile\n");
        unlink(path);
    }
    f = fopen(path, "w");
    if (f == nullptr) {
        tl_log(TL_LOG_ERROR, "%s: %s\n", path, strerror(errno));
        tl_log(TL_LOG_ERROR, "cannot write pidfile\n");
        return 1;
    }
    fprintf(f, "%d\n", (int)getpid());
    fclose(f);
    tl_log(TL_LOG_DEBUG, "pid file %s written\n", path);
    return 0;
}

void print_version() {
    printf("taskloom_worker: version %s running on libgearman %s\n\n", TASKLOOM_WORKER_VERSION,
           gearman_version());
}

void print_usage() {
    // The first character steers the layout: '#' and '%' start a heading and are not printed, an
    // empty entry is a blank line, and the rest are options.
    static const char *const lines[] = {
        "#Basic Settings:", "--debug=<lvl>", "--logmode=<automatic|stdout|syslog|file>",
        "--logfile=<path>", "--debug-result", "--help|-h", "--daemon|-d", "--config=<configfile>",
        "--server=<server>", "--dupserver=<server>", "",
        "#Encryption:", "--encryption=<yes|no>", "--key=<string>", "--keyfile=<file>", "",
        "#Job Control:", "--hosts", "--services", "--eventhandler", "--hostgroup=<name>",
        "--servicegroup=<name>", "--do_hostchecks", "--max-age=<sec>", "--timeout", "",
        "#Worker Control:", "--min-worker=<nr>", "--max-worker=<nr>", "--idle-timeout=<nr>",
        "--max-jobs=<nr>", "--spawn-rate=<nr>", "--fork_on_exec", "--load_limit1=load1",
        "--load_limit5=load5", "--load_limit15=load15", "--show_error_output", "",
        "%Embedded Perl:", "--enable_embedded_perl", "--use_embedded_perl_implicitly",
        "--use_perl_cache", "--p1_file", "",
        "#Miscellaneous:", "--workaround_rc_25",
    };
    printf("Usage: worker [OPTION]...\n\nTaskloom worker executes host- and servicechecks.\n\n");
    int width = 52;
    const size_t n = sizeof lines / sizeof lines[0];
    for (size_t i = 0; i < n; i++) {
        const char *line = lines[i];
        if (line[0] == '#' || line[0] == '%') {
            width = line[0] == '%' ? 51 : 52;
            printf("%s\n", line + 1);
        } else if (line[0] == '\0') {
            // The last entry is found by position and printed without padding, so a new option
            // added at the end changes which line that is.
            printf("\n");
        } else if (i == n - 1) {
            printf("       %s\n", line);
        } else {
            // Seven spaces and the option are padded to the column width. Example:
            // "--key=<string>" takes 21 characters and gets 31 trailing spaces to reach 52.
            printf("%-*s\n", width, (std::string("       ") + line).c_str());
        }
    }
    printf("\nsee README for a detailed explaination of all options.\n\n");
}

// Does not return: the process ends through exit or clean_exit. Expects tlm_opt to be parsed
// already and the process to lead its own group, since stop_children signals that whole group.
void run_parent(int argc, char **argv, char **env) {
    parent.argc = argc;
    parent.argv = argv;
    parent.env = env;
    install_parent_handlers();

    if (tlm_opt->pidfile != nullptr && write_pidfile(tlm_opt->pidfile) != 0)
        exit(1);
    apply_transport();
    warn_open_transport();
    tl_log(TL_LOG_DEBUG, "main process started\n");

    // Runs the worker in this very process, without segment, slots or population loop; the -1
    // values stand for no cell and no segment.
    if (tlm_opt->debug > 9) {
        tl_log(TL_LOG_TRACE, "starting standalone worker\n");
        run_worker_child(WORKER_STANDALONE, -1, -1, env);
    }

    // Done before the first fork, so that no child end is lost before tick_sleep starts waiting
    // for it.
    block_child_ends();
    const char *failed = nullptr;
    parent.shmid = shm_create(getpid(), time(nullptr), &failed);
    parent.shm = parent.shmid < 0 ? nullptr : shm_attach(parent.shmid);
    if (parent.shm == nullptr) {
        // failed is still null when creation worked and only attaching did not, hence the fallback
        // name.
        tl_log(TL_LOG_ERROR, "%s: %s\n", failed != nullptr ? failed : "shmat", strerror(errno));
        exit(1);
    }
    make_new_child(WORKER_STATUS);
    // parent.workers is not raised here; the next count takes the number from the slots.
    for (int i = 0; i < tlm_opt->min_worker; i++)
        make_new_child(WORKER_JOB);
    for (;;) {
        tick_sleep();
        check_worker_population();
    }
}
