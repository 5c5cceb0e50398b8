// Command execution for one job (see execution.h).
//
// The check alarm only raises a flag: everything it leads to (the time-out result, telling the
// job server, the staged kills) runs from the loops that wait for the command, which is where
// the worker spends a time-out. A worker waiting elsewhere services it when it next waits.
#include "execution.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "embedded_perl.h"
#include <taskloom/logging.h>
#include <taskloom/options.h>
#include <taskloom/utils.h>

pid_t current_child_pid = 0;
void (*exec_job_complete_hook)() = nullptr;
tl_job *current_exec_job = nullptr;

static volatile sig_atomic_t check_timed_out = 0;
static int exec_fork_flag = 0;
static int exec_timeout = 0;

static const char shell_characters[] = "!$^&*()~[]\\|{};<>?`\"'";
static const int max_arguments = 4096;

static const char *const signal_names[] = {
    nullptr,   "SIGHUP",  "SIGINT",  "SIGQUIT", "SIGILL",  "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE",
    "SIGKILL", "SIGUSR1", "SIGSEGV", "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM", "SIGURG",
};

const char *get_signal_name(int sig, char *buf, size_t len) {
    if (sig >= 1 && sig <= 16)
        return signal_names[sig];
    snprintf(buf, len, "signal %d", sig);
    return buf;
}

static int exited_with(int code) { return (code & 0xff) << 8; }

static void now(struct timeval *tv) { gettimeofday(tv, nullptr); }

static bool is_type(const tl_job *job, const char *type) {
    return job->type != nullptr && strcmp(job->type, type) == 0;
}

static const char *identifier() {
    return tlm_opt != nullptr && tlm_opt->identifier != nullptr ? tlm_opt->identifier : "";
}

static void set_text(char **field, const std::string &value) {
    free(*field);
    *field = tl_strdup(value.c_str());
}

static std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static std::string format(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char *text = nullptr;
    int n = vasprintf(&text, fmt, ap);
    va_end(ap);
    if (n < 0) {
        tl_log(TL_LOG_ERROR, "Error: Failed to vasprintf in %s", "format");
        exit(2);
    }
    std::string s(text, n);
    free(text);
    return s;
}

std::string escape_output(const std::string &raw, int trim) {
    char *escaped = tl_escape_newlines(raw.c_str(), trim);
    std::string s = escaped != nullptr ? escaped : "";
    free(escaped);
    return s;
}

// ---- restricted paths ------------------------------------------------------------------------

// The program's path with symbolic links and "." / ".." resolved, as far as it exists.
static std::string resolved_program(const char *command) {
    size_t len = strcspn(command, " \t\r\n\v\f");
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(std::string(command, len), ec);
    return ec ? std::filesystem::path(std::string(command, len)).lexically_normal().string()
              : p.string();
}

static std::string resolved_folder(const char *folder) {
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(folder, ec);
    std::string s = ec ? std::filesystem::path(folder).lexically_normal().string() : p.string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s == "/" ? "" : s;
}

// A text prefix would let "/usr/lib/p/../../../bin/rm" and "/usr/lib/pX/..." through a
// restriction to "/usr/lib/p": compare the resolved program against each folder and a "/".
static bool below_restricted_path(const char *command) {
    std::string program = resolved_program(command);
    for (int i = 0; i < tlm_opt->restrict_path_count; i++) {
        std::string folder = resolved_folder(tlm_opt->restrict_path[i]) + "/";
        if (starts_with(folder.c_str(), program.c_str()))
            return true;
    }
    return false;
}

std::string restricted_path_refusal(const char *command) {
    if (tlm_opt == nullptr || tlm_opt->restrict_path_count == 0)
        return "";
    if (command[0] != '/')
        return format("ERROR: restricted paths in affect, but command does not start with an "
                      "absolute path: %.*s...\n", 8, command);
    const char *forbidden = tlm_opt->restrict_command_characters;
    if (forbidden != nullptr && strpbrk(command, forbidden) != nullptr)
        return format("ERROR: restricted paths in affect, but command contains forbidden "
                      "character(s): %.*s...\n", 8, command);
    if (!below_restricted_path(command))
        return format("ERROR: command does not start with any of the restricted paths: %.*s...\n",
                      8, command);
    return "";
}

// ---- time-out ---------------------------------------------------------------------------------

// A process that does not come back to wait within this many seconds of its time-out (a
// plugin compiling forever in the embedded interpreter, say) is taken out of that code through
// its escape point, when it set one, or else ended from the handler with nothing but kill().
static const unsigned unserviced_grace_seconds = 2;
static sigjmp_buf *escape_point = nullptr;
static volatile sig_atomic_t servicing_escaped = 0;

static void check_alarm_handler(int) {
    if (servicing_escaped || (check_timed_out && escape_point == nullptr)) {
        kill(-getpgrp(), SIGKILL);
        kill(getpid(), SIGKILL);
    }
    if (check_timed_out)
        siglongjmp(*escape_point, 1);
    check_timed_out = 1;
    alarm(unserviced_grace_seconds);
}

static void arm_check_alarm(int seconds) {
    check_timed_out = 0;
    struct sigaction sa = {};
    sa.sa_handler = check_alarm_handler;  // no SA_RESTART: waiting calls return to look at it
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    alarm(seconds);
}

static void disarm_check_alarm() {
    alarm(0);
    check_timed_out = 0;
    escape_point = nullptr;
}

static void log_timeout(const tl_job *job) {
    if (is_type(job, "service"))
        tl_log(TL_LOG_INFO, "timeout (%is) hit for servicecheck: %s - %s\n", exec_timeout,
               job->host_name, job->service_description);
    else if (is_type(job, "host"))
        tl_log(TL_LOG_INFO, "timeout (%is) hit for hostcheck: %s\n", exec_timeout, job->host_name);
    else
        tl_log(TL_LOG_INFO, "timeout (%is) hit for eventhandler: %s\n", exec_timeout,
               job->command_line);
}

// Signals the own group and the own process while ignoring the signal, then lets it settle.
static void signal_group_and_self(int sig, const char *name) {
    struct sigaction ignore = {}, old;
    ignore.sa_handler = SIG_IGN;
    sigaction(sig, &ignore, &old);
    tl_log(TL_LOG_TRACE, "send %s to %d\n", name, (int)getpid());
    kill(-getpgrp(), sig);
    kill(getpid(), sig);
    sigaction(sig, &old, nullptr);
    sleep(1);
}

// What the check alarm asks for, run from normal flow. Ends the process unless in test mode.
static void service_check_timeout() {
    if (!check_timed_out)
        return;
    // After an escape the interrupted code may have held a lock that sending the result needs:
    // should that hang, the next alarm ends the process.
    alarm(servicing_escaped ? unserviced_grace_seconds : 0);
    check_timed_out = 0;
    tl_log(TL_LOG_TRACE, "check_alarm_handler(%i)\n", SIGALRM);
    if (!exec_fork_flag && current_exec_job != nullptr) {
        log_timeout(current_exec_job);
        send_timeout_result(current_exec_job);
        if (exec_job_complete_hook != nullptr)
            exec_job_complete_hook();
    }
    signal_group_and_self(SIGTERM, "SIGTERM");
    signal_group_and_self(SIGINT, "SIGINT");
    if (getenv("TASKLOOMTEST") != nullptr)
        return;
    tl_log(TL_LOG_TRACE, "send SIGKILL to %d\n", (int)getpid());
    kill(-getpgrp(), SIGKILL);
    kill(getpid(), SIGKILL);
}

void set_timeout_escape(sigjmp_buf *point) { escape_point = point; }

void service_escaped_timeout() {
    escape_point = nullptr;
    servicing_escaped = 1;
    check_timed_out = 1;
    service_check_timeout();
    servicing_escaped = 0;
}

void send_timeout_result(tl_job *job) {
    tl_log(TL_LOG_TRACE, "send_timeout_result()\n");
    now(&job->finish_time);
    job->return_code = tlm_opt != nullptr ? tlm_opt->timeout_return : 2;
    job->early_timeout = 1;
    if (is_type(job, "service"))
        set_text(&job->output, format("(Service Check Timed Out On Worker: %s)\n", identifier()));
    else if (is_type(job, "host"))
        set_text(&job->output, format("(Host Check Timed Out On Worker: %s)\n", identifier()));
    else
        set_text(&job->output, "");
    send_result_back(job);
}

void send_failed_result(tl_job *job, int sig) {
    char buf[32];
    tl_log(TL_LOG_TRACE, "send_failed_result()\n");
    now(&job->finish_time);
    job->return_code = 2;
    set_text(&job->output,
             format("(Return code of %d is out of bounds. Worker exited by signal %s on worker: %s)",
                    sig, get_signal_name(sig, buf, sizeof buf), identifier()));
    send_result_back(job);
}

static bool reap_if_ended(pid_t pid) {
    int status;
    pid_t r = waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD) || !pid_alive(pid);
}

void kill_child_checks() {
    struct sigaction ignore = {}, old;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &old);
    pid_t pid = current_child_pid;
    if (pid > 0 && pid != getpid()) {
        tl_log(TL_LOG_TRACE, "kill_child_checks(): send SIGINT to %d\n", (int)pid);
        kill(-pid, SIGINT);
        kill(pid, SIGINT);
        sleep(1);
        if (reap_if_ended(pid)) {
            sigaction(SIGINT, &old, nullptr);
            return;
        }
        tl_log(TL_LOG_TRACE, "kill_child_checks(): send SIGKILL to %d\n", (int)pid);
        kill(pid, SIGKILL);
    }
    if (getpgrp() == getpid()) {
        tl_log(TL_LOG_TRACE, "send SIGINT to %d\n", (int)getpid());
        kill(-getpid(), SIGINT);
    }
    sigaction(SIGINT, &old, nullptr);
}

// ---- pipes and processes ----------------------------------------------------------------------

namespace {
// Keeps what a reader keeps (see read_pipe) but goes on draining past the cap, so a plugin that
// writes too much ends instead of blocking on a full pipe.
struct capped_text {
    std::string data;
    long count = TL_READ_CHUNK_AREA;
    bool cut = false;

    void append(const char *chunk, size_t len) {
        if (cut)
            return;
        count += static_cast<long>(len);
        data.append(chunk, len);
        if (count > TL_READ_LIMIT - 1) {
            tl_log(TL_LOG_INFO, "plugin output exceeds %d bytes, cutting off\n", TL_READ_LIMIT);
            cut = true;
        }
    }
};
}  // namespace

void drain_pipes(int out_fd, int err_fd, std::string &out, std::string &err) {
    capped_text texts[2];
    struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open_fds = (out_fd >= 0) + (err_fd >= 0);
    static char chunk[TL_READ_CHUNK_AREA - 1];
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno != EINTR)
                break;
            service_check_timeout();
            continue;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                fds[i].fd = -1;
                open_fds--;
                continue;
            }
            texts[i].append(chunk, static_cast<size_t>(n));
        }
    }
    out = std::move(texts[0].data);
    err = std::move(texts[1].data);
}

pid_t wait_for_child(pid_t pid, int *status) {
    for (;;) {
        pid_t r = waitpid(pid, status, 0);
        if (r >= 0 || errno != EINTR)
            return r;
        service_check_timeout();
    }
}

static bool make_pipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) == 0)
        return true;
    tl_log(TL_LOG_ERROR, "error creating pipe: %s\n", strerror(errno));
    return false;
}

static void close_pair(int fds[2]) {
    for (int i = 0; i < 2; i++)
        if (fds[i] >= 0)
            close(fds[i]);
}

// The signals a started command gets with their default action: those the worker ignores or
// catches itself. Handlers are reset by exec anyway; these are reset before the signals are
// unblocked, so that none of the worker's handlers can run in the command's process while it
// still shares the worker's memory. What the worker ignores otherwise stays ignored.
static const int command_default_signals[] = {SIGPIPE, SIGHUP, SIGINT, SIGTERM, SIGALRM};

static int start_failure_status(int error) {
    if (error == EAGAIN || error == ENOMEM)
        tl_log(TL_LOG_ERROR, "fork error\n");
    return exited_with(error == ENOENT ? 127 : error == EACCES || error == EPERM ? 126 : 3);
}

// The command's process between vfork and exec: it runs on the worker's memory with every
// signal blocked, so it makes system calls only and reports a failure through *failure.
[[noreturn]] static void exec_command(const char *path, char *const argv[], const int fds[3],
                                     volatile int *failure) {
    for (int target = 0; target < 3; target++) {
        if (fds[target] < 0)
            continue;
        // A descriptor that already has its number only loses close-on-exec.
        int rc = fds[target] == target ? fcntl(target, F_SETFD, 0) : dup2(fds[target], target);
        if (rc < 0) {
            *failure = errno;
            _exit(127);
        }
    }
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : command_default_signals)
        sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(path, argv, environ);
    *failure = errno;
    _exit(127);
}

// vfork and exec: neither the worker's pages nor, as posix_spawn does, every signal's action
// are gone through for each plugin; with a trivial check those were most of its cost.
static pid_t vfork_command(const char *path, char *const argv[], int in_fd, int out_fd,
                           int err_fd, int *status) {
    const int fds[3] = {in_fd, out_fd, err_fd};
    volatile int failure = 0;
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &old);
    pid_t pid = vfork();
    if (pid == 0)
        exec_command(path, argv, fds, &failure);
    int error = pid < 0 ? errno : failure;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (error == 0)
        return pid;
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    *status = start_failure_status(error);
    return -1;
}

// Starts argv (searched on the path when search is set) with standard output and error on
// out_fd and err_fd and, when in_fd >= 0, standard input on it; every other descriptor is
// close-on-exec. The new process has no blocked signals and the default action for those the
// worker ignores. Returns the pid, or -1 with *status set as a failed exec leaves it: 127 not
// found, 126 not permitted, 3 otherwise.
static pid_t spawn_command(const char *path, char *const argv[], bool search, int in_fd,
                           int out_fd, int err_fd, int *status) {
    if (path != nullptr && strchr(path, '/') != nullptr)  // no search: the common case
        return vfork_command(path, argv, in_fd, out_fd, err_fd, status);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGTERM})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc = path == nullptr ? ENOENT
             : search ? posix_spawnp(&pid, path, &actions, &attr, argv, environ)
                      : posix_spawn(&pid, path, &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0)
        return pid;
    *status = start_failure_status(rc);
    return -1;
}

// Runs argv with both output streams on pipes drained as they fill; returns the wait status.
static int run_with_pipes(const char *path, char *const argv[], bool search, bool with_stdin,
                          std::string &output, std::string &error_output) {
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if ((with_stdin && !make_pipe(in)) || !make_pipe(out) || !make_pipe(err)) {
        close_pair(in), close_pair(out), close_pair(err);
        return -1;
    }
    int status = -1;
    pid_t pid = spawn_command(path, argv, search, in[0], out[1], err[1], &status);
    close_pair(in);  // the command reads end of input at once
    close(out[1]), close(err[1]);
    std::string raw_out, raw_err;
    if (pid > 0)
        drain_pipes(out[0], err[0], raw_out, raw_err);
    close(out[0]), close(err[0]);
    output = escape_output(raw_out, 0);
    error_output = escape_output(raw_err, 1);
    if (pid > 0 && wait_for_child(pid, &status) != pid)
        status = -1;
    return status;
}

static int run_through_shell(const char *command, std::string &output, std::string &error_output) {
    tl_log(TL_LOG_TRACE, "using popen, found shell characters\n");
    current_child_pid = getpid();
    char *const argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"),
                          const_cast<char *>(command), nullptr};
    return run_with_pipes("/bin/sh", argv, false, true, output, error_output);
}

static int run_through_execvp(const char *command, std::string &output,
                              std::string &error_output) {
    tl_log(TL_LOG_TRACE, "using execvp, no shell characters found\n");
    std::string copy = command;
    std::vector<char *> argv(max_arguments);
    split_command_args(copy.data(), argv.data(), max_arguments);
    return run_with_pipes(argv[0], argv.data(), true, false, output, error_output);
}

int split_command_args(char *command, char **argv, int max) {
    int argc = 0;
    char *p = command;
    while (argc < max - 1) {
        while (*p != '\0' && isspace(static_cast<unsigned char>(*p)))
            p++;
        if (*p == '\0')
            break;
        argv[argc++] = p;
        while (*p != '\0' && !isspace(static_cast<unsigned char>(*p)))
            p++;
        if (*p != '\0')
            *p++ = '\0';
    }
    argv[argc] = nullptr;
    return argc;
}

bool needs_shell(const char *command) {
    return (command[0] != '.' && command[0] != '/') || strpbrk(command, shell_characters) != nullptr;
}

int run_check_command(const char *command, std::string &output, std::string &error_output) {
    std::string refusal = restricted_path_refusal(command);
    if (!refusal.empty()) {
        output = refusal;
        error_output.clear();
        return exited_with(3);
    }
    int status = run_embedded_perl(command, output, error_output);
    if (status != -1)
        return status;
    if (needs_shell(command))
        return run_through_shell(command, output, error_output);
    return run_through_execvp(command, output, error_output);
}

// ---- one job ----------------------------------------------------------------------------------

// One call where the kernel has it; a call per descriptor otherwise.
static void mark_close_on_exec(int first, int last) {
#ifdef CLOSE_RANGE_CLOEXEC
    if (close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    for (int fd = first; fd <= last; fd++)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
}

std::string map_exit_code(int code, const std::string &output, const char *ident, int &rc) {
    char buf[32];
    rc = code;
    if (code == 126) {
        rc = 2;
        return format("CRITICAL: Return code of 126 is out of bounds. Make sure the plugin you're "
                      "trying to run is executable. (worker: %s)", ident);
    }
    if (code == 127) {
        rc = 2;
        return format("CRITICAL: Return code of 127 is out of bounds. Make sure the plugin you're "
                      "trying to run actually exists. (worker: %s)", ident);
    }
    if (code >= 128 && code <= 143) {
        rc = 2;
        return format("CRITICAL: Return code of %d is out of bounds. Plugin exited by signal %s. "
                      "(worker: %s)\\n%s", code, get_signal_name(code - 128, buf, sizeof buf),
                      ident, output.c_str());
    }
    if (code > 3 || code < 0) {
        tl_log(TL_LOG_DEBUG, "check exited with exit code > 3. Exit: %d\n", code);
        tl_log(TL_LOG_DEBUG, "stdout: %s\n", output.c_str());
        if (code != 25 && !(tlm_opt != nullptr && tlm_opt->workaround_rc_25))
            rc = 2;
        return format("CRITICAL: Return code of %d is out of bounds. (worker: %s)\\n%s", code,
                      ident, output.c_str());
    }
    return output;
}

static void write_all(int fd, const std::string &text) {
    size_t off = 0;
    while (off < text.size()) {
        ssize_t n = write(fd, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        off += static_cast<size_t>(n);
    }
}

// The further child: runs the command under its own alarm and reports through the pipes.
[[noreturn]] static void run_further_child(tl_job *job, const char *ident, int out[2], int err[2]) {
    close(out[0]), close(err[0]);
    setpgid(0, 0);
    current_exec_job = nullptr;
    arm_check_alarm(job->timeout);
    std::string output, error_output;
    int status = run_check_command(job->command_line, output, error_output);
    if (status == -1)
        output += format("error on %s: %s", ident, strerror(errno));
    write_all(out[1], output);
    write_all(err[1], error_output);
    _exit(real_exit_code(status));
}

static int run_in_further_child(tl_job *job, const char *ident, std::string &output,
                                std::string &error_output, int &status) {
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (pipe(out) < 0)
        tl_log(TL_LOG_ERROR, "pipe stdout: %s\n", strerror(errno));
    if (pipe(err) < 0)
        tl_log(TL_LOG_ERROR, "pipe stderr: %s\n", strerror(errno));
    pid_t pid = out[0] < 0 || err[0] < 0 ? -1 : fork();
    if (pid < 0) {
        close_pair(out), close_pair(err);
        set_text(&job->output, "(Error On Fork)");
        job->return_code = 3;
        return 1;
    }
    if (pid == 0)
        run_further_child(job, ident, out, err);
    close(out[1]), close(err[1]);
    current_child_pid = pid;
    tl_log(TL_LOG_TRACE, "started check with pid: %d\n", (int)pid);
    drain_pipes(out[0], err[0], output, error_output);
    close(out[0]), close(err[0]);
    status = 0;
    if (wait_for_child(pid, &status) != pid)
        status = -1;
    tl_log(TL_LOG_TRACE, "finished check from pid: %d with status: %d\n", (int)pid, status);
    return 0;
}

int execute_safe_command(tl_job *job, int fork_exec, const char *ident) {
    tl_log(TL_LOG_TRACE, "execute_safe_command(%d, %s)\n", job->timeout, job->command_line);
    mark_close_on_exec(0, 64);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    if (job->start_time.tv_sec == 0 && job->start_time.tv_usec == 0)
        now(&job->start_time);
    exec_fork_flag = fork_exec;
    exec_timeout = job->timeout;

    std::string output, error_output;
    int status = 0;
    if (fork_exec) {
        if (run_in_further_child(job, ident, output, error_output, status) != 0)
            return 1;
    } else {
        setpgid(0, 0);
        arm_check_alarm(job->timeout);
        status = run_check_command(job->command_line, output, error_output);
    }

    int rc = 0;
    std::string mapped = map_exit_code(real_exit_code(status), output, ident, rc);
    job->return_code = rc;
    set_text(&job->output, mapped);
    set_text(&job->error_output, error_output);

    disarm_check_alarm();
    current_child_pid = 0;
    now(&job->finish_time);
    if (job->finish_time.tv_sec - job->start_time.tv_sec > job->timeout) {
        job->return_code = tlm_opt != nullptr ? tlm_opt->timeout_return : 2;
        job->early_timeout = 1;
        set_text(&job->output, format(is_type(job, "service")
                                          ? "(Service Check Timed Out On Worker: %s)"
                                          : "(Host Check Timed Out On Worker: %s)", ident));
    }
    return 0;
}
