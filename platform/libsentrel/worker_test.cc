/*
 * Tests starting helper processes, preparing sockets and framing key/value messages. The process
 * test runs a real shell and a path that does not exist. The framing tests send messages over a
 * local socket pair, read them back through the I/O cache and compare the pairs, then check the
 * exact bytes of a built message and the refusal of pairs that would break the format.
 */
#include "libsentrel/worker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(WorkerTest, SpawnHelperReturnsPidOrReportsExecFailure) {
  char *ok_argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"), const_cast<char *>("exit 3"), nullptr};
  int pid = spawn_helper(ok_argv);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(3, WEXITSTATUS(status));

  char *bad_argv[] = {const_cast<char *>("/nonexistent/helper"), nullptr};
  errno = 0;
  EXPECT_LT(spawn_helper(bad_argv), 0);
  EXPECT_EQ(ENOENT, errno);
  // With no children left waitpid returns -1, while a child still running would give 0. The shell
  // was already collected above, so this result speaks for the failed helper.
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));  // the failed child was reaped

  char *no_argv[] = {nullptr};
  EXPECT_LT(spawn_helper(no_argv), 0);
}

TEST(WorkerTest, SockoptsMakeNonBlockingCloseOnExec) {
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  // A size of 0 selects the built-in default, which the buffer check below relies on.
  EXPECT_EQ(0, worker_set_sockopts(sv[0], 0));
  EXPECT_TRUE(fcntl(sv[0], F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(fcntl(sv[0], F_GETFD) & FD_CLOEXEC);
  int sz = 0;
  socklen_t len = sizeof(sz);
  getsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &sz, &len);
  EXPECT_GE(sz, 256 * 1024);  // the kernel reports double what was set
  close(sv[0]);
  close(sv[1]);
  // An invalid descriptor fails at the first fcntl call.
  EXPECT_EQ(-1, worker_set_sockopts(-1, 0));
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Messages sent with the send helper come back whole through the cache,
// several per read and split across reads.
TEST(WorkerTest, FramedMessagesRoundTrip) {
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  // The last message holds the awkward values: a newline, "=" inside a value, an empty value and a
  // final byte 1. That byte sits directly before the delimiter, which also starts with 1, so the
  // search has to match from the second one.
  const Pairs msgs[] = {
      {{"job_id", "1"}, {"type", "0"}, {"command", "/bin/true"}, {"timeout", "60"}},
      {{"log", "worker started"}},
      {{"job_id", "2"}, {"outstd", "line1\nline2|perf=1;2;3"}, {"outerr", ""}, {"wait_status", "\1"}},
  };
  for (const Pairs &m : msgs) {
    struct kvvec kvv;
    kvvec_init(&kvv, 4);
    for (const auto &[k, v] : m) kvvec_addkv(&kvv, k.c_str(), v.c_str());
    EXPECT_GT(worker_send_kvvec(sv[0], &kvv), 0);
    kvvec_destroy(&kvv, 0);
  }
  // A partial message stays in the cache until its end arrives.
  ASSERT_EQ(5, write(sv[0], "job_i", 5));

  iocache *ioc = iocache_create(4096);
  // Everything was written before this read, so it can pick up several messages along with the
  // unfinished one.
  ASSERT_GT(iocache_read(ioc, sv[1]), 0);
  for (const Pairs &m : msgs) {
    unsigned long size = 0;
    char *buf = worker_ioc2msg(ioc, &size, 0);
    ASSERT_NE(nullptr, buf);
    struct kvvec kvv;
    kvvec_init(&kvv, 4);
    ASSERT_EQ(static_cast<int>(m.size()), worker_buf2kvvec_prealloc(&kvv, buf, size, KVVEC_ASSIGN));
    Pairs got;
    for (int i = 0; i < kvv.kv_pairs; i++) got.emplace_back(kvv.kv[i].key, kvv.kv[i].value);
    EXPECT_EQ(m, got);
    kvvec_destroy(&kvv, 0);
  }
  unsigned long size;
  // Only "job_i" is left, and without a delimiter it must not be handed out as a message.
  EXPECT_EQ(nullptr, worker_ioc2msg(ioc, &size, 0));
  // Together with the earlier five bytes this makes "job_id=3", and the delimiter that follows
  // completes it.
  ASSERT_EQ(3, write(sv[0], "d=3", 3));
  ASSERT_EQ(MSG_DELIM_LEN, write(sv[0], MSG_DELIM, MSG_DELIM_LEN));
  iocache_read(ioc, sv[1]);
  char *last = worker_ioc2msg(ioc, &size, 0);
  ASSERT_NE(nullptr, last);
  // The size counts the 8 bytes of text without the delimiter. Reading one byte further must find
  // a NUL, although the delimiter was sent with a 1 there, so the last value ends as a C string.
  EXPECT_EQ(std::string("job_id=3\0", 9), std::string(last, size + 1));
  iocache_destroy(ioc);
  close(sv[0]);
  close(sv[1]);
}

TEST(WorkerTest, BuiltMessageEndsWithDelimiter) {
  struct kvvec kvv;
  kvvec_init(&kvv, 2);
  kvvec_addkv(&kvv, "a", "1");
  kvvec_addkv(&kvv, "b", "2");
  struct kvvec_buf *b = worker_build_msg(&kvv);
  // The NUL separates the pairs and does not follow the last one: 4 bytes for the first pair, 3
  // for the second and 3 for the delimiter make 10.
  EXPECT_EQ(std::string("a=1\0b=2\1\0\0", 10), std::string(b->buf, b->buflen));
  kvvec_buf_destroy(b);
  kvvec_destroy(&kvv, 0);
}

// The explicit lengths in the last two rows are what carry a NUL past the point where a C string
// would end.
TEST(WorkerTest, PairsTheFramingCannotCarryAreRefused) {
  struct Case {
    const char *key;
    int key_len;
    const char *value;
    int value_len;
  } cases[] = {
      {"", 0, "v", 0},                // empty key (a length of 0 measures "")
      {"a=b", 0, "v", 0},            // "=" in a key
      {"k\0x", 3, "v", 0},           // NUL in a key
      {"k", 0, "v\0\1\0\0", 5},      // NUL in a value: could fake a delimiter
  };
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  for (const Case &c : cases) {
    struct kvvec kvv;
    kvvec_init(&kvv, 1);
    kvvec_addkv_wlen(&kvv, c.key, c.key_len, c.value, c.value_len);
    // Cleared for each row so that an EINVAL left by the previous one cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(nullptr, worker_build_msg(&kvv)) << c.key;
    EXPECT_EQ(EINVAL, errno);
    // Sending builds the message first, so the refusal comes before anything is written to the
    // socket.
    EXPECT_EQ(-1, worker_send_kvvec(sv[0], &kvv));
    kvvec_destroy(&kvv, 0);
  }
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
