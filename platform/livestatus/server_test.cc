// The server over real sockets, through the scripted site that shares it: requests end at an
// empty line or at the client's end of sending, KeepAlive keeps the connection, and Stop
// returns while clients still hold connections open.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include <site/temp_dir.h>

#include "scripted_site.h"

namespace livestatus::testing {
namespace {

// A nonzero port selects TCP on the loopback address, 0 the Unix path. Returns -1 when nothing
// accepts the connection, which the stop test relies on.
int Connect(const std::string& unix_path, int port) {
  int fd;
  if (port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return close(fd), -1;
  } else {
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", unix_path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return close(fd), -1;
  }
  // A missing answer makes read fail after ten seconds, so the test reports a mismatch instead of
  // hanging.
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

std::string ReadN(int fd, size_t n) {
  std::string got;
  char buf[4096];
  // A stream may deliver an answer in pieces, hence the loop. It takes no more than n bytes, so a
  // following answer stays in the socket for the next call; end of stream or a timeout returns
  // what has come so far.
  while (got.size() < n) {
    ssize_t k = read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (k <= 0) break;
    got.append(buf, static_cast<size_t>(k));
  }
  return got;
}

// The size is far above what these tests receive, so in practice the read ends when the server
// closes the connection.
std::string ReadAll(int fd) { return ReadN(fd, 1 << 20); }

// The parameter is true for TCP and false for a Unix socket.
class Site : public ::testing::TestWithParam<bool> {
 protected:
  // Declared before site, so it is destroyed after it and the socket's directory outlives the
  // server.
  site::testing::TempDir dir{"ls-server"};
  std::unique_ptr<ScriptedSite> site;
  void SetUp() override {
    site = std::make_unique<ScriptedSite>(GetParam() ? "127.0.0.1:0" : dir.File("live"));
    site->SetTable("hosts", {"name", "state"}, {{Value::Text("web01"), Value::Int(0)}, {Value::Text("db01"), Value::Int(2)}});
    ASSERT_TRUE(site->Start());
  }
  int Open() { return Connect(dir.File("live"), site->port()); }
};

TEST_P(Site, KeepAliveAnswersEachRequestOnOneConnection) {
  int fd = Open();
  ASSERT_GE(fd, 0);
  std::string q = "GET hosts\nColumns: name \nResponseHeader: fixed16\nKeepAlive: on\n\n";
  // Both requests go out in one write, so the second is already buffered while the first is being
  // answered.
  std::string both = q + "GET hosts\nFilter: name = db01\nColumns: state\nResponseHeader: fixed16\nKeepAlive: on\n\n";
  ASSERT_EQ(write(fd, both.data(), both.size()), static_cast<ssize_t>(both.size()));
  // The header is 16 bytes and the body 6 + 5 = 11.
  EXPECT_EQ(ReadN(fd, 16 + 11), "200          11\nweb01\ndb01\n");
  EXPECT_EQ(ReadN(fd, 16 + 2), "200           2\n2\n");
  // The connection is still open for a third one, sent in pieces.
  for (char c : q) ASSERT_EQ(write(fd, &c, 1), 1);
  EXPECT_EQ(ReadN(fd, 16 + 11), "200          11\nweb01\ndb01\n");
  close(fd);
  EXPECT_EQ(site->connections(), 1u);
  EXPECT_EQ(site->requests().size(), 3u);
  // The recorded text ends before the empty line that closed the request.
  EXPECT_EQ(site->requests()[1], "GET hosts\nFilter: name = db01\nColumns: state\nResponseHeader: fixed16\nKeepAlive: on");
}

TEST_P(Site, WithoutKeepAliveTheAnswerEndsTheConnection) {
  int fd = Open();
  std::string q = "GET hosts\nColumns: name\nOutputFormat: csv";  // no empty line: the end of sending ends it
  ASSERT_EQ(write(fd, q.data(), q.size()), static_cast<ssize_t>(q.size()));
  // Closes only the sending side, so the answer can still be read.
  shutdown(fd, SHUT_WR);
  EXPECT_EQ(ReadAll(fd), "web01\ndb01\n");
  close(fd);
  fd = Open();
  q = "GET nosuch\nResponseHeader: fixed16\n\n";
  ASSERT_EQ(write(fd, q.data(), q.size()), static_cast<ssize_t>(q.size()));
  EXPECT_EQ(ReadAll(fd), "404          44\nInvalid GET request, no such table 'nosuch'\n");
  close(fd);
}

TEST_P(Site, StopReturnsWhileAClientHoldsAConnection) {
  int idle = Open();
  ASSERT_GE(idle, 0);
  std::string half = "GET hosts\nColumns: name\n";  // never finished
  ASSERT_EQ(write(idle, half.data(), half.size()), static_cast<ssize_t>(half.size()));
  // A worker is waiting for the rest of the request at this point. Stop has to wake it, and the
  // client sees the connection end without an answer.
  site->Stop();
  EXPECT_EQ(ReadAll(idle), "");
  close(idle);
  if (!GetParam()) {
    EXPECT_FALSE(site::testing::FileExists(dir.File("live")));
  }
  EXPECT_LT(Open(), 0);
}

INSTANTIATE_TEST_SUITE_P(UnixAndTcp, Site, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tcp" : "Unix"; });

}  // namespace
}  // namespace livestatus::testing
