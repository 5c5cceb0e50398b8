/*
 * Exercises the socket helpers against real Unix sockets: a listener and a client meet through a
 * file in a temporary directory, while the write tests use connected socket pairs. Return codes
 * and errno are checked together, because the code names the failed step and errno the reason. The
 * write tests cover long texts, a full buffer and a closed peer.
 */
#include "libsentrel/nsock.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <site/temp_dir.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using site::testing::TempDir;

// Does a single read of at most 256 bytes. Peer close and errors both come back as an empty
// string.
std::string read_some(int fd) {
  char buf[256];
  ssize_t n = read(fd, buf, sizeof(buf));
  return n > 0 ? std::string(buf, n) : std::string();
}

TEST(NsockTest, ListenUnlinkingOldFileThenConnect) {
  TempDir d;
  std::string path = d.path() + "/sock";
  int old = nsock_unix(path.c_str(), NSOCK_TCP);
  ASSERT_GE(old, 0);
  close(old);  // leaves the socket file behind
  // Closing a bound socket does not remove its file, so the second bind finds the address taken.
  EXPECT_EQ(NSOCK_EBIND, nsock_unix(path.c_str(), NSOCK_TCP));
  EXPECT_EQ(EADDRINUSE, errno);
  int lsd = nsock_unix(path.c_str(), NSOCK_TCP | NSOCK_UNLINK);
  ASSERT_GE(lsd, 0);
  EXPECT_TRUE(fcntl(lsd, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(lsd, F_GETFL) & O_NONBLOCK);
  int csd = nsock_unix(path.c_str(), NSOCK_TCP | NSOCK_CONNECT | NSOCK_BLOCK);
  ASSERT_GE(csd, 0);
  // NSOCK_BLOCK leaves the descriptor blocking, unlike the listener above.
  EXPECT_FALSE(fcntl(csd, F_GETFL) & O_NONBLOCK);
  int asd = accept(lsd, nullptr, nullptr);
  ASSERT_GE(asd, 0);
  EXPECT_EQ(8, nsock_printf(csd, "%s %d", "echo", 123));
  EXPECT_EQ("echo 123", read_some(asd));
  EXPECT_EQ(3, nsock_printf_nul(csd, "OK"));
  EXPECT_EQ(std::string("OK\0", 3), read_some(asd));
  close(asd);
  close(csd);
  close(lsd);
}

TEST(NsockTest, ErrorCodes) {
  struct Case {
    std::string path;
    unsigned flags;
    int code;
  } cases[] = {
      {"/nonexistent-dir/x/sock", NSOCK_TCP, NSOCK_EBIND},
      {"/nonexistent-dir/sock", NSOCK_TCP | NSOCK_CONNECT, NSOCK_ECONNECT},
      {"", NSOCK_TCP, NSOCK_EINVAL},
      {std::string(200, 'a'), NSOCK_TCP, NSOCK_EINVAL},
  };
  for (const Case &c : cases) {
    int rc = nsock_unix(c.path.c_str(), c.flags);
    EXPECT_EQ(c.code, rc) << c.path;
    EXPECT_STRNE("", nsock_strerror(rc));
  }
  // A null path is refused before a socket is opened.
  EXPECT_EQ(NSOCK_EINVAL, nsock_unix(nullptr, 0));
}

TEST(NsockTest, LongTextsAreWrittenWhole) {
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  // Longer than the 4096-byte stack buffer, so the text takes the heap path.
  std::string big(10000, 'z');
  EXPECT_EQ(10001, nsock_printf_nul(sv[0], "%s", big.c_str()));
  std::string got;
  // Each read yields 256 bytes at most, so the text has to be gathered in pieces.
  while (got.size() < 10001) {
    std::string part = read_some(sv[1]);
    ASSERT_FALSE(part.empty());
    got += part;
  }
  EXPECT_EQ(big + '\0', got);
  close(sv[0]);
  close(sv[1]);
}

TEST(NsockTest, WriteAllKeepsEagainVisible) {
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  fcntl(sv[0], F_SETFL, O_NONBLOCK);
  std::vector<char> chunk(65536, 'q');
  int rc = 0;
  // Nobody reads the other end, so the socket buffer fills up. The limit of 1000 chunks, about 65
  // million bytes, only keeps the loop finite.
  for (int i = 0; i < 1000 && rc == 0; i++) rc = nsock_write_all(sv[0], chunk.data(), chunk.size());
  EXPECT_EQ(-1, rc);
  EXPECT_EQ(EAGAIN, errno);
  close(sv[0]);
  close(sv[1]);
}

TEST(NsockTest, VanishedPeerIsAnErrorNotASignal) {
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  // The peer must be gone before the write; a plain write would then raise SIGPIPE and by default
  // end the test process.
  close(sv[1]);
  EXPECT_EQ(-1, nsock_write_all(sv[0], "x", 1));
  EXPECT_EQ(EPIPE, errno);
  close(sv[0]);
}

}  // namespace
