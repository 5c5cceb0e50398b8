// Programs and free ports for tests.
#include "site/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

// Runs programs in two ways that share the spawn attributes and argument arrays. One call feeds
// the input and collects both outputs in a single poll loop, kills the process group at the
// deadline, and then reaps the child. The class instead leaves its child running and polls for its
// end, keeping the wait status once reaped so that the process id is not used again. A failed
// start is a result with an error text in the first case and an exception in the second.
extern char** environ;

namespace site::testing {

int FreePort() {
  // Close-on-exec keeps a program started meanwhile by another thread from inheriting the socket
  // and holding the port.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(addr.sin_port);
}

namespace {

// Entries are keyed by the text before "=", and the extra ones go in last: with A=1 inherited and
// A=2 given, only A=2 remains.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> vars;
  auto put = [&vars](const std::string& entry) {
    size_t eq = entry.find('=');
    vars[entry.substr(0, eq)] = entry;
  };
  for (char** e = environ; *e; ++e) put(*e);
  for (const std::string& e : extra) put(e);
  std::vector<std::string> out;
  for (auto& [name, entry] : vars) out.push_back(entry);
  return out;
}

// The pointers lead into texts, which must stay alive and unchanged until the spawn returns; the
// closing null ends the array for exec.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Everything a child needs before exec: the signal mask cleared, its own process group.
void InitSpawnAttributes(posix_spawnattr_t* attr, bool own_group) {
  posix_spawnattr_init(attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, and RunProgram itself ignores SIGPIPE in the test
  // process, so the child gets the default back.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigdefault(attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (own_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group whose id is the child's pid, which the kill of -pid relies on.
    posix_spawnattr_setpgroup(attr, 0);
  }
  posix_spawnattr_setflags(attr, flags);
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  int out_pipe[2], err_pipe[2], in_pipe[2];
  // Close-on-exec keeps the child from holding spare pipe ends; the copies made by dup2 stay open
  // in it.
  if (pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC) || pipe2(in_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  // With a file given, nothing in the child holds the output pipe after exec, so that pipe reads
  // as ended and out stays empty.
  if (options.stdout_file.empty())
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, options.stdout_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  posix_spawnattr_t attr;
  InitSpawnAttributes(&attr, true);
  std::vector<std::string> args = argv;
  std::vector<std::string> env = MergedEnvironment(options.env);
  std::vector<char*> arg_ptrs = Pointers(args), env_ptrs = Pointers(env);
  pid_t pid = -1;
  // A name without a slash is looked up in PATH.
  int rc = posix_spawnp(&pid, arg_ptrs[0], &actions, &attr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent must drop the child's ends, or the output pipes would never report their end.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result;
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = std::string("cannot start ") + argv[0] + ": " + strerror(rc);
    return result;
  }

  size_t written = 0;
  int in_fd = in_pipe[1];
  if (options.input.empty()) {
    // Closing at once gives the child an immediate end of input.
    close(in_fd);
    in_fd = -1;
  } else {
    // A blocking write of a large input could wait on a child that itself waits for its output to
    // be read.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
    signal(SIGPIPE, SIG_IGN);  // a child that ends before reading all is an answer, not a crash
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout_ms);
  int open_outputs = 2;
  std::string* sinks[2] = {&result.out, &result.err};
  int fds[2] = {out_pipe[0], err_pipe[0]};
  // Runs until both pipes end, not until the child exits: a descendant that keeps one open holds
  // the loop up to the deadline.
  while (open_outputs > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      result.timed_out = true;
      // The negative id reaches the whole group, including programs the child started.
      kill(-pid, SIGKILL);
      break;
    }
    pollfd pfds[3];
    int n = 0;
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) pfds[n++] = {fds[i], POLLIN, 0};
    if (in_fd >= 0) pfds[n++] = {in_fd, POLLOUT, 0};
    // After an interrupted poll every revents is still 0, so the pass does nothing and the time
    // left is worked out again.
    if (poll(pfds, n, static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (int k = 0; k < n; ++k) {
      // Any event counts, including a hang-up without data: the read or write that follows then
      // finds the end or the error.
      if (!pfds[k].revents) continue;
      if (pfds[k].fd == in_fd) {
        ssize_t w = write(in_fd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // A failed write, as when the child closed its input, ends the feeding but not the run.
        if (w < 0 || written == options.input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      for (int i = 0; i < 2; ++i) {
        if (pfds[k].fd != fds[i]) continue;
        char buf[65536];
        ssize_t r = read(fds[i], buf, sizeof buf);
        if (r > 0) {
          sinks[i]->append(buf, static_cast<size_t>(r));
        } else if (r == 0 || errno != EINTR) {
          close(fds[i]);
          fds[i] = -1;
          --open_outputs;
        }
      }
    }
  }
  for (int fd : fds)
    if (fd >= 0) close(fd);
  if (in_fd >= 0) close(in_fd);
  int status = 0;
  // Retried when interrupted, since the initial status 0 would otherwise read as a normal exit
  // with 0.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  // A child killed at the deadline has signal 9 here and keeps status -1.
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& output_file) {
  // Copied because the argument array needs writable text.
  std::vector<std::string> args = argv;
  std::vector<char*> arg_ptrs = Pointers(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  // No group of its own: the child stays in the test's process group, and Signal reaches only the
  // child itself.
  InitSpawnAttributes(&attr, false);
  int rc = posix_spawn(&pid_, arg_ptrs[0], &actions, &attr, arg_ptrs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess() {
  // Waits up to 10 s after the kill so that the child is reaped.
  if (running()) Signal(SIGKILL, 10000);
}

bool ChildProcess::running() { return Wait(0) == -1; }

int ChildProcess::Wait(int timeout_ms) {
  if (status_ != -1) return status_;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    // The raw wait status is kept, not the exit code: on Linux an exit with 3 is stored as 768.
    if (waitpid(pid_, &status, WNOHANG) == pid_) return status_ = status;
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int ChildProcess::Signal(int sig, int timeout_ms) {
  // A reaped child's id may belong to another process by now, so no signal is sent.
  if (status_ != -1) return status_;
  kill(pid_, sig);
  return Wait(timeout_ms);
}

}  // namespace site::testing
