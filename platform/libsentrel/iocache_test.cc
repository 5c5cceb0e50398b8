/*
 * Drives the input cache through real descriptors, so that errno, peer close and partial reads
 * come from the kernel and not from a fake. A test sends bytes into one end of a socket pair,
 * pulls them into the cache with iocache_read, and then takes them out by delimiter or by size.
 * The counters are compared after these steps, because reading and handing out both change how
 * much room is left. Two small owners release the descriptors and the cache even when an assertion
 * ends a test early.
 */
#include "libsentrel/iocache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// Both ends come from a stream socketpair. An end that is -1 counts as closed, and the destructor
// skips it.
struct Pipe {
  int rd = -1, wr = -1;
  Pipe() {
    int sv[2];
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
    rd = sv[0];
    wr = sv[1];
  }
  ~Pipe() {
    if (rd >= 0) close(rd);
    if (wr >= 0) close(wr);
  }
  void send(const std::string &s) { ASSERT_EQ(static_cast<ssize_t>(s.size()), write(wr, s.data(), s.size())); }
  void close_writer() {
    close(wr);
    // Without this the destructor would close the same number again, which might by then belong to
    // another descriptor.
    wr = -1;
  }
};

struct Cache {
  iocache *ioc;
  explicit Cache(unsigned long size) : ioc(iocache_create(size)) {}
  ~Cache() { iocache_destroy(ioc); }
};

TEST(IocacheTest, ZeroOnlyAtPeerClose) {
  Pipe p;
  Cache c(64);
  // With a blocking descriptor the first read below would wait forever, since nothing has been
  // sent yet.
  fcntl(p.rd, F_SETFL, O_NONBLOCK);
  errno = 0;
  EXPECT_EQ(-1, iocache_read(c.ioc, p.rd));  // nothing yet: not a close
  EXPECT_EQ(EAGAIN, errno);
  p.send("abc");
  EXPECT_EQ(3, iocache_read(c.ioc, p.rd));
  p.close_writer();
  EXPECT_EQ(0, iocache_read(c.ioc, p.rd));
  // Peer close does not discard what was read earlier: "abc" is still there to hand out.
  EXPECT_EQ(3UL, iocache_available(c.ioc));
}

TEST(IocacheTest, FullCacheIsNegative) {
  Pipe p;
  Cache c(4);
  p.send("abcdef");
  EXPECT_EQ(4, iocache_read(c.ioc, p.rd));
  EXPECT_EQ(0UL, iocache_capacity(c.ioc));
  errno = 0;
  EXPECT_LT(iocache_read(c.ioc, p.rd), 0);
  EXPECT_EQ(ENOBUFS, errno);
  // Handing out a message makes room again.
  EXPECT_NE(nullptr, iocache_use_size(c.ioc, 3));
  // Capacity counts handed-out bytes as free before they are moved away: 4 - (4 - 3) = 3.
  EXPECT_EQ(3UL, iocache_capacity(c.ioc));
  // The read first moves the unread "d" to the front, then adds the "ef" still waiting in the
  // socket.
  EXPECT_EQ(2, iocache_read(c.ioc, p.rd));
  char *rest = iocache_use_size(c.ioc, 3);
  ASSERT_NE(nullptr, rest);
  EXPECT_EQ("def", std::string(rest, 3));
}

// Only a complete delimiter ends a message. In the three-byte case the tail "c=3\1\0" holds two of
// the three bytes and stays unread.
TEST(IocacheTest, UseDelimHandsOutWholeMessagesOnly) {
  struct Case {
    std::string delim;
    std::string input;
    std::vector<std::string> messages;
    std::string left;
  } cases[] = {
      {"\n", "one\ntwo\nthr", {"one", "two"}, "thr"},
      {std::string("\0", 1), std::string("@core help\0#echo x\0", 19), {"@core help", "#echo x"}, ""},
      {std::string("\1\0\0", 3), std::string("a=1\0b=2\1\0\0c=3\1\0", 15), {std::string("a=1\0b=2", 7)}, std::string("c=3\1\0", 5)},
      {"\n", "\n\nx\n", {"", "", "x"}, ""},
      {"--", "no delimiter", {}, "no delimiter"},
  };
  for (const Case &tc : cases) {
    Pipe p;
    Cache c(256);
    p.send(tc.input);
    ASSERT_EQ(static_cast<int>(tc.input.size()), iocache_read(c.ioc, p.rd));
    std::vector<std::string> got;
    // Starts nonzero so that the check after the loop proves the failing call itself wrote 0.
    unsigned long size = 99;
    while (char *m = iocache_use_delim(c.ioc, tc.delim.data(), tc.delim.size(), &size)) {
      EXPECT_EQ('\0', m[size]);
      got.emplace_back(m, size);
    }
    EXPECT_EQ(0UL, size);
    EXPECT_EQ(tc.messages, got) << tc.input;
    EXPECT_EQ(tc.left.size(), iocache_available(c.ioc)) << tc.input;
  }
}

TEST(IocacheTest, MessageSplitAcrossReadsIsKept) {
  Pipe p;
  Cache c(16);
  p.send("0123456789ab");
  iocache_read(c.ioc, p.rd);
  unsigned long size;
  // A miss consumes nothing, so the 12 bytes can still be taken by size.
  EXPECT_EQ(nullptr, iocache_use_delim(c.ioc, "\n", 1, &size));
  ASSERT_NE(nullptr, iocache_use_size(c.ioc, 10));  // "0123456789"
  p.send("cdefghij\n");
  // The unread "ab" moves to the front, so the whole rest fits.
  EXPECT_EQ(9, iocache_read(c.ioc, p.rd));
  char *m = iocache_use_delim(c.ioc, "\n", 1, &size);
  ASSERT_NE(nullptr, m);
  EXPECT_STREQ("abcdefghij", m);
  EXPECT_EQ(10UL, size);
  EXPECT_EQ(16UL, iocache_capacity(c.ioc));
}

TEST(IocacheTest, BadArguments) {
  EXPECT_EQ(nullptr, iocache_create(0));
  EXPECT_EQ(-1, iocache_read(nullptr, 0));
  Cache c(8);
  EXPECT_EQ(nullptr, iocache_use_delim(c.ioc, "", 0, nullptr));
  EXPECT_EQ(nullptr, iocache_use_size(c.ioc, 1));
  EXPECT_EQ(8UL, iocache_size(c.ioc));
}

}  // namespace
