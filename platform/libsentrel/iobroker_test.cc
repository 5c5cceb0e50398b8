#include "libsentrel/iobroker.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// A set plus socket pairs whose far ends the test writes to.
struct Fixture {
  iobroker_set *iobs = iobroker_create();
  std::vector<int> near_ends, far_ends;
  ~Fixture() {
    iobroker_destroy(iobs, 0);
    for (int fd : near_ends) close(fd);
    for (int fd : far_ends) close(fd);
  }
  int pair() {
    int sv[2];
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
    near_ends.push_back(sv[0]);
    far_ends.push_back(sv[1]);
    return static_cast<int>(near_ends.size() - 1);
  }
  void make_ready(int i) { ASSERT_EQ(1, write(far_ends[i], "x", 1)); }
  // The test closes a near end itself: forget it so the destructor does not.
  void forget_near(int i) { near_ends[i] = -1; }
};

struct Log {
  std::vector<int> calls;  // descriptors whose handler ran, in order
};

// Each registration's arg says what its handler does to the others.
struct Action {
  Log *log;
  iobroker_set *iobs;
  int unregister_fd = -1;
  int close_fd = -1;
  int reregister_fd = -1;  // registers this fd with the record handler
  Action *reregister_arg = nullptr;
};

int record(int fd, int, void *arg) {
  auto *a = static_cast<Action *>(arg);
  a->log->calls.push_back(fd);
  char buf[16];
  ssize_t n = read(fd, buf, sizeof(buf));
  (void)n;
  if (a->unregister_fd >= 0) iobroker_unregister(a->iobs, a->unregister_fd);
  if (a->close_fd >= 0) iobroker_close(a->iobs, a->close_fd);
  if (a->reregister_fd >= 0) iobroker_register(a->iobs, a->reregister_fd, a->reregister_arg, record);
  return 0;
}

TEST(IobrokerTest, RegistrationBookkeeping) {
  Fixture f;
  int i = f.pair();
  int fd = f.near_ends[i];
  Log log;
  Action a{&log, f.iobs};
  EXPECT_EQ(0, iobroker_get_num_fds(f.iobs));
  EXPECT_EQ(IOBROKER_SUCCESS, iobroker_register(f.iobs, fd, &a, record));
  EXPECT_EQ(IOBROKER_EALREADY, iobroker_register(f.iobs, fd, &a, record));
  EXPECT_EQ(1, iobroker_is_registered(f.iobs, fd));
  EXPECT_EQ(1, iobroker_get_num_fds(f.iobs));
  EXPECT_EQ(IOBROKER_EINVAL, iobroker_register(f.iobs, -1, &a, record));
  EXPECT_EQ(IOBROKER_EINVAL, iobroker_register(f.iobs, fd + 1, &a, nullptr));
  EXPECT_EQ(IOBROKER_ENOSET, iobroker_register(nullptr, fd, &a, record));
  EXPECT_EQ(IOBROKER_SUCCESS, iobroker_unregister(f.iobs, fd));
  EXPECT_EQ(IOBROKER_ENOREG, iobroker_unregister(f.iobs, fd));
  EXPECT_EQ(0, iobroker_is_registered(f.iobs, fd));
  EXPECT_EQ(0, iobroker_is_registered(f.iobs, 100000));
  EXPECT_EQ(0, iobroker_get_num_fds(f.iobs));
  EXPECT_GE(iobroker_max_usable_fds(), 1);
  EXPECT_STRNE("", iobroker_strerror(IOBROKER_EALREADY));
}

TEST(IobrokerTest, CallsOnlyReadyHandlersAndTimesOut) {
  Fixture f;
  Log log;
  Action a{&log, f.iobs};
  for (int k = 0; k < 3; k++) {
    f.pair();
    iobroker_register(f.iobs, f.near_ends[k], &a, record);
  }
  EXPECT_EQ(0, iobroker_poll(f.iobs, 0));
  f.make_ready(1);
  EXPECT_EQ(1, iobroker_poll(f.iobs, 1000));
  EXPECT_EQ(std::vector<int>{f.near_ends[1]}, log.calls);
}

// Three ready descriptors; the first handler to run changes the others'
// registrations. Which one runs first is the broker's choice, so every
// descriptor in turn plays the one that acts.
TEST(IobrokerTest, HandlerChangesOtherRegistrationsDuringPoll) {
  enum Kind { kUnregister, kClose };
  for (Kind kind : {kUnregister, kClose}) {
    Fixture f;
    Log log;
    for (int k = 0; k < 3; k++) f.pair();
    int a_fd = f.near_ends[0], b_fd = f.near_ends[1], c_fd = f.near_ends[2];
    Action quiet{&log, f.iobs};
    // Handler of a acts on b; handler of b acts on a; c is a bystander.
    Action on_b{&log, f.iobs}, on_a{&log, f.iobs};
    if (kind == kUnregister) {
      on_b.unregister_fd = b_fd;
      on_a.unregister_fd = a_fd;
    } else {
      on_b.close_fd = b_fd;
      on_a.close_fd = a_fd;
    }
    iobroker_register(f.iobs, a_fd, &on_b, record);
    iobroker_register(f.iobs, b_fd, &on_a, record);
    iobroker_register(f.iobs, c_fd, &quiet, record);
    for (int k = 0; k < 3; k++) f.make_ready(k);
    int called = iobroker_poll(f.iobs, 1000);
    ASSERT_EQ(2, called) << kind;
    ASSERT_EQ(2u, log.calls.size());
    EXPECT_NE(log.calls[0], log.calls[1]);
    int actor = log.calls[0] == c_fd ? log.calls[1] : log.calls[0];
    int victim = actor == a_fd ? b_fd : a_fd;
    EXPECT_EQ(0, iobroker_is_registered(f.iobs, victim));
    EXPECT_EQ(1, iobroker_is_registered(f.iobs, actor));
    if (kind != kUnregister) {
      f.forget_near(victim == a_fd ? 0 : 1);
      EXPECT_EQ(-1, fcntl(victim, F_GETFD));  // really closed
    }
  }
}

// A handler closes another ready descriptor and a new file gets its number
// and a fresh registration at once: the old readiness must not reach it.
struct Reuse {
  Log *log;
  iobroker_set *iobs;
  int victim;
  Action *fresh_arg;
  int new_near = -1, new_far = -1;
};

int close_and_reuse(int fd, int, void *arg) {
  auto *r = static_cast<Reuse *>(arg);
  r->log->calls.push_back(fd);
  char buf[4];
  ssize_t n = read(fd, buf, sizeof(buf));
  (void)n;
  iobroker_close(r->iobs, r->victim);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
    r->new_near = sv[0];
    r->new_far = sv[1];
    iobroker_register(r->iobs, sv[0], r->fresh_arg, record);
  }
  return 0;
}

TEST(IobrokerTest, CloseAndReregisterSameNumberInsideHandler) {
  Fixture f;
  Log log;
  f.pair();
  f.pair();
  int a_fd = f.near_ends[0], b_fd = f.near_ends[1];
  Action fresh{&log, f.iobs}, b_act{&log, f.iobs};
  Reuse reuse{&log, f.iobs, b_fd, &fresh};
  iobroker_register(f.iobs, a_fd, &reuse, close_and_reuse);
  iobroker_register(f.iobs, b_fd, &b_act, record);
  f.make_ready(0);
  f.make_ready(1);
  int called = iobroker_poll(f.iobs, 1000);
  f.forget_near(1);
  ASSERT_EQ(b_fd, reuse.new_near);  // the lowest free number: b's
  // b may have run before a closed it; the new file never runs here.
  if (log.calls[0] == a_fd) {
    EXPECT_EQ(1, called);
    EXPECT_EQ(std::vector<int>{a_fd}, log.calls);
  } else {
    EXPECT_EQ(2, called);
  }
  EXPECT_EQ(1, iobroker_is_registered(f.iobs, b_fd));
  // The fresh registration works on the next poll.
  ASSERT_EQ(1, write(reuse.new_far, "y", 1));
  log.calls.clear();
  EXPECT_EQ(1, iobroker_poll(f.iobs, 1000));
  EXPECT_EQ(std::vector<int>{b_fd}, log.calls);
  iobroker_close(f.iobs, reuse.new_near);
  close(reuse.new_far);
}

void on_signal(int) {}

TEST(IobrokerTest, InterruptedPollIsVisible) {
  struct sigaction sa {};
  sa.sa_handler = on_signal;  // no SA_RESTART
  struct sigaction old {};
  ASSERT_EQ(0, sigaction(SIGUSR1, &sa, &old));
  Fixture f;
  f.pair();
  Log log;
  Action a{&log, f.iobs};
  iobroker_register(f.iobs, f.near_ends[0], &a, record);
  pthread_t self = pthread_self();
  std::atomic<bool> done{false};
  std::thread kicker([self, &done] {
    while (!done) {
      usleep(10000);
      pthread_kill(self, SIGUSR1);
    }
  });
  errno = 0;
  int rc = iobroker_poll(f.iobs, 10000);
  int err = errno;
  done = true;
  kicker.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(IOBROKER_ELIB, rc);
  EXPECT_EQ(EINTR, err);
  EXPECT_TRUE(log.calls.empty());
}

TEST(IobrokerTest, DestroyCanCloseRegisteredSockets) {
  iobroker_set *iobs = iobroker_create();
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  iobroker_register(iobs, sv[0], nullptr, record);
  iobroker_destroy(iobs, IOBROKER_CLOSE_SOCKETS);
  EXPECT_EQ(-1, fcntl(sv[0], F_GETFD));
  close(sv[1]);
}

}  // namespace
