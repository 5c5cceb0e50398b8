// Test support: a real gearmand for GoogleTest programs, and the command-line tool as a peer.
#include "testsupport/gearmand_fixture.h"

#include <site/process.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

// Runs a gearmand child process for tests and talks to it over loopback, either through the
// gearman tool or directly over the admin protocol. Start makes the temporary folder, picks a
// port, then goes through Launch and WaitReady. Terminate is the single way a running server is
// ended, shared by Start's retries, Kill and Stop. A positive pid_ means a child that has not been
// reaped yet, and the port and folder outlive Kill so that Restart can use them again.
extern char** environ;

namespace taskloom_test {
namespace {

// The monotonic clock keeps the deadlines right when the wall clock is set during a test.
long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// nanosleep wants the nanoseconds below one second, so 1500 ms is split into 1 s and 500000000 ns.
void SleepMs(int ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// A completed TCP connect is the whole probe: nothing is sent, and the socket is closed at once.
bool Connects(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  struct sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) == 0;
  close(fd);
  return ok;
}

// Reaps pid if it has ended; true when it is gone.
bool Reaped(pid_t pid, int* status) { return waitpid(pid, status, WNOHANG) == pid; }

// Follows the shell's convention: exit 3 gives 3, and death by SIGKILL (9) gives 137.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

int FreeLocalPort() { return site::testing::FreePort(); }

Gearmand::~Gearmand() { Stop(); }

std::string Gearmand::address() const { return "127.0.0.1:" + std::to_string(port_); }

// Another process can take the port between FreeLocalPort and the server's own bind, so up to five
// ports are tried.
bool Gearmand::Start() {
  if (pid_ > 0) return true;
  temp_dir_ = std::make_unique<site::testing::TempDir>("taskloom-gearmand");
  dir_ = temp_dir_->path();
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreeLocalPort();
    if (port_ > 0 && Launch() && WaitReady()) return true;
    // After a readiness timeout the child still runs, and the next Launch would overwrite its pid.
    // If it already exited, pid_ is -1 and this does nothing.
    Terminate();
  }
  return false;
}

// Started by fork and exec rather than posix_spawn so the server is told to die with the test
// program: a test that aborts (a failed assertion in a sanitizer build) must not leave a server
// behind that holds the test runner's output pipe open.
bool Gearmand::Launch() {
  // The strings and the argv array are built before fork, so the child only makes a few system
  // calls before exec. argv points into args, which must therefore not change afterwards.
  std::string port_arg = "--port=" + std::to_string(port_);
  std::string pid_arg = "--pid-file=" + dir_ + "/gearmand.pid";
  std::vector<std::string> args = {"gearmand",  "--listen=127.0.0.1", port_arg,
                                   "--threads=1", "--log-file=none",   pid_arg};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Taken before fork so the child can compare it with its own parent.
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    error_ = std::string("cannot start gearmand: ") + strerror(errno);
    pid_ = -1;
    return false;
  }
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after prctl. If the parent was gone already,
    // the child has a new parent by now and must leave by itself.
    if (getppid() != parent) _exit(127);
    // Standard error stays the test's, for the server's own start-up complaints.
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    // The copies made by dup2 do not inherit close-on-exec, so they survive exec while null_fd
    // itself is closed.
    if (null_fd >= 0) {
      dup2(null_fd, 0);
      dup2(null_fd, 1);
    }
    execvp(argv[0], argv.data());
    // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied from
    // the test program, and WaitReady reports status 127.
    _exit(127);
  }
  return true;
}

bool Gearmand::WaitReady() {
  long deadline = NowMs() + 10000;
  while (NowMs() < deadline) {
    int status;
    // Checked before connecting, so a server that failed at start-up is reported at once instead
    // of after the full ten seconds. The child is reaped here, so pid_ must be cleared or a later
    // kill could hit a reused pid.
    if (Reaped(pid_, &status)) {
      pid_ = -1;
      error_ = "gearmand exited with status " + std::to_string(DecodeStatus(status));
      return false;
    }
    if (Connects(port_)) return true;
    SleepMs(10);
  }
  error_ = "gearmand did not accept connections on port " + std::to_string(port_);
  return false;
}

void Gearmand::Terminate() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status;
  long deadline = NowMs() + 5000;
  while (!Reaped(pid_, &status)) {
    if (NowMs() > deadline) {
      kill(pid_, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait ends and leaves no zombie.
      waitpid(pid_, &status, 0);
      break;
    }
    SleepMs(5);
  }
  pid_ = -1;
}

void Gearmand::Kill() { Terminate(); }

// Relies on the port and folder set by Start, so it belongs after Kill, not after Stop, which
// removes the folder.
bool Gearmand::Restart() {
  if (pid_ > 0) return true;
  return Launch() && WaitReady();
}

void Gearmand::Stop() {
  // The server must be gone before its folder, which holds the pid file, is removed.
  Terminate();
  temp_dir_.reset();
  dir_.clear();
}

ToolResult RunProgram(const std::vector<std::string>& args, const std::string& input,
                      int timeout_ms) {
  site::testing::RunOptions options;
  options.input = input;
  options.timeout_ms = timeout_ms;
  site::testing::RunResult run = site::testing::RunProgram(args, options);
  ToolResult result;
  result.out = std::move(run.out);
  result.err = std::move(run.err);
  // On a timeout the status keeps its initial -1, while the output collected so far is still
  // handed over.
  if (!run.timed_out) result.status = run.signal ? 128 + run.signal : run.status;
  return result;
}

ToolResult FetchOneJob(const Gearmand& server, const std::string& queue, int timeout_ms) {
  return RunProgram({"gearman", "-h", "127.0.0.1", "-p", std::to_string(server.port()), "-w",
                     "-f", queue, "-c", "1"},
                    "", timeout_ms);
}

ToolResult SubmitBackgroundJob(const Gearmand& server, const std::string& queue,
                               const std::string& payload, int timeout_ms) {
  return RunProgram({"gearman", "-h", "127.0.0.1", "-p", std::to_string(server.port()), "-b",
                     "-f", queue},
                    payload, timeout_ms);
}

std::string AdminStatus(const Gearmand& server) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  struct sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(server.port()));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) == 0 &&
      write(fd, "status\n", 7) == 7) {
    char buf[4096];
    // poll waits at most 100 ms per round so that this deadline is looked at again even when the
    // server stays silent. The second loop condition catches an empty table, where the reply is
    // just the point line with no newline before it.
    long deadline = NowMs() + 5000;
    // The table ends with a line holding a single point.
    while (NowMs() < deadline && reply.find("\n.\n") == std::string::npos &&
           reply.rfind(".\n", 0) != 0) {
      struct pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      reply.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  return reply;
}

}  // namespace taskloom_test
