/*
 * Runs MonitoringServer against real HTTP requests sent through libcurl and against direct calls,
 * and compares the JSON averages that come back. Samples go into a receiver, TakeSamples or the
 * server's own interval turns them into history, and Answer or Fetch reads the result. Tests that
 * need exact numbers set the interval to an hour, so their own TakeSamples calls decide what is
 * counted. Port 0 leaves the choice of port to the system, and Url asks the server which one it
 * got.
 */
#include "monitoring/monitoring_server.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "logging/log_capture.h"

namespace metrivane {
namespace {

using namespace std::chrono_literals;

struct Reply {
  long status = 0;
  std::string body;
  bool has_content_type = false;
};

// libcurl may deliver a body in several pieces, hence the append. Returning anything but the full
// byte count would make it abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// A transfer that fails leaves status at 0, which no HTTP answer carries, so a comparison with 200
// also catches a refused connection or a timeout.
Reply Fetch(const std::string& method, const std::string& url, const std::string& body = "") {
  Reply reply;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // libcurl keeps only the pointer, so body has to outlive the perform call. The option also turns
  // the request into a POST with a length header, while CUSTOMREQUEST still decides the method
  // word.
  if (!body.empty()) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  // Keeps libcurl from using signals for its timeouts, which would not suit a process that also
  // runs the server's threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // The pointer stays null when the answer has no Content-Type header. The text belongs to the
    // handle, so just its presence is noted before the cleanup.
    char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    reply.has_content_type = type != nullptr;
  }
  curl_easy_cleanup(curl);
  return reply;
}

// Values are listed newest first, and each average divides by the samples there are, up to its
// length, dropping the fraction. {2, 1} gives 3 / 2 = 1. With five zeros before 100, "5" sees
// zeros alone and "15" gives 100 / 6 = 16. Keys are in text order, so "15" comes before "5".
TEST(AveragesTest, Table) {
  struct {
    StatisticValues values;
    const char* json;
  } cases[] = {
      {{}, "{}"},
      {{{"send", {30, 20, 10}}}, R"({"send":{"1":30,"15":20,"5":20}})"},
      {{{"send", {2, 1}}}, R"({"send":{"1":2,"15":1,"5":1}})"},
      {{{"send", {0, 0, 0, 0, 0, 100}}}, R"({"send":{"1":0,"15":16,"5":0}})"},
      {{{"send", {1}}, {"read/parsed", {7}}}, R"({"read/parsed":{"1":7,"15":7,"5":7},"send":{"1":1,"15":1,"5":1}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(AveragesJson(c.values), c.json);
}

std::string Url(const MonitoringServer& server, const std::string& path = "/") {
  return "http://127.0.0.1:" + std::to_string(server.BoundPort()) + path;
}

TEST(MonitoringServerTest, SamplesAreAveragedNewestFirst) {
  SimpleReceiver receiver;
  MonitoringServer server("127.0.0.1:0", receiver, 1h);
  EXPECT_EQ(server.Answer(), "{}");
  for (int count : {10, 20, 30}) {
    receiver.ReceiveQueries("send", {count, 1ms});
    server.TakeSamples();
  }
  EXPECT_EQ(server.Answer(), R"({"send":{"1":30,"15":20,"5":20}})");
  // The sum of the newest 15 is 13 * 40 + 30 + 20 = 570, and 570 / 15 = 38. Had the oldest sample,
  // 10, still counted, the result would be 580 / 16 = 36.
  for (int i = 0; i < 13; ++i) {
    receiver.ReceiveQueries("send", {40, 1ms});
    server.TakeSamples();
  }
  // 16 samples: the newest 15 are 13 times 40, 30 and 20.
  EXPECT_EQ(server.Answer(), R"({"send":{"1":40,"15":38,"5":40}})");
  // A type no longer reported counts 0 from then on but stays in the answer.
  for (int i = 0; i < 15; ++i) server.TakeSamples();
  // Fifteen empty samples fill even the longest average, so nothing of the 40s is left in it.
  EXPECT_EQ(server.Answer(), R"({"send":{"1":0,"15":0,"5":0}})");
}

TEST(MonitoringServerTest, AnswersEveryMethodAndPathWith200AndTheAverages) {
  SimpleReceiver receiver;
  MonitoringServer server("127.0.0.1:0", receiver, 20ms);
  // BoundPort gives 0 when there is no listener; stopping here spares the requests below from
  // failing one by one.
  ASSERT_NE(server.BoundPort(), 0);
  Reply first = Fetch("GET", Url(server));
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "{}");
  EXPECT_FALSE(first.has_content_type);

  receiver.ReceiveQueries("read/parsed", {7, 1ms});
  // The sampler takes the window on its own within a few intervals.
  for (int i = 0; i < 250 && server.Answer() == "{}"; ++i) std::this_thread::sleep_for(20ms);
  // Later samples count 0, so the averages move; the type stays.
  ASSERT_NE(server.Answer(), "{}");
  // BREW is no standard method; it shows that the answer does not depend on a list of known ones.
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS", "BREW"}) {
    Reply r = Fetch(method, Url(server, "/any/path?x=1"), std::string(method) == "POST" ? "a body" : "");
    EXPECT_EQ(r.status, 200) << method;
    EXPECT_EQ(r.body.front(), '{') << method;
    EXPECT_NE(r.body.find("\"read/parsed\""), std::string::npos) << method << " " << r.body;
  }
}

TEST(MonitoringServerTest, APeerThatHangsUpEarlyRaisesNoSigpipe) {
  // The listener writes with MSG_NOSIGNAL only where the library says so.
  ASSERT_EQ(MHD_is_feature_supported(MHD_FEATURE_AUTOSUPPRESS_SIGPIPE), MHD_YES);
  SimpleReceiver receiver;
  MonitoringServer server("127.0.0.1:0", receiver, 1h);
  // A large answer, so the listener is still writing when the peer has gone.
  for (int i = 0; i < 2000; ++i) receiver.ReceiveQueries("type" + std::to_string(i), {1, 1ms});
  // The interval is an hour, so this call is what brings the 2000 types into the answer.
  server.TakeSamples();
  for (int i = 0; i < 20; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(server.BoundPort()));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const char request[] = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(send(fd, request, sizeof request - 1, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof request - 1));
    // Lingering for zero seconds makes close send a reset instead of an orderly end, so later
    // writes by the listener hit a broken connection. An unhandled SIGPIPE would end the whole
    // test process.
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
  }
  // Gives the listener time to run into the broken connections before the final request.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Fetch("GET", Url(server)).status, 200);  // still here, still answering
}

TEST(MonitoringServerTest, StopEndsTheSamplerButTheListenerGoesOn) {
  SimpleReceiver receiver;
  MonitoringServer server("127.0.0.1:0", receiver, 10ms);
  server.Stop();
  receiver.ReceiveQueries("send", {5, 1ms});
  // Six intervals pass, so a sampler still running would have taken the 5 and the body would not
  // be empty.
  std::this_thread::sleep_for(60ms);
  Reply r = Fetch("GET", Url(server));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{}");
  // A repeated Stop has to be harmless.
  server.Stop();
}

TEST(MonitoringServerTest, BindFailureIsLoggedAsAnError) {
  LogCapture capture;
  int busy = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(busy, 1), 0);
  socklen_t len = sizeof a;
  // The socket was bound to port 0, so the port now occupied has to be read back before the server
  // can be pointed at it.
  getsockname(busy, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));

  SimpleReceiver receiver;
  {
    MonitoringServer server(address, receiver, 1h);
    EXPECT_EQ(server.BoundPort(), 0);
    receiver.ReceiveQueries("send", {3, 1ms});
    server.TakeSamples();  // the sampler works without a listener
    EXPECT_EQ(server.Answer(), R"({"send":{"1":3,"15":3,"5":3}})");
    server.Stop();
  }
  close(busy);
  // Read after the server's scope has closed, so the messages from its whole life are in the text.
  std::string log = capture.Content();
  EXPECT_NE(log.find(" Error: MonitoringServer could not listen on " + address + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" Debug: MonitoringServer stopped\n"), std::string::npos) << log;
}

TEST(MonitoringServerTest, UnusableAddressesAreLoggedToo) {
  LogCapture capture;
  SimpleReceiver receiver;
  // In turn: no colon, a port that is not a number, a port above 65535, and a host under the
  // reserved top-level name that never resolves.
  for (const char* address : {"no-port", "127.0.0.1:http", "127.0.0.1:70000", "nonexistent.invalid:80"}) {
    MonitoringServer server(address, receiver, 1h);
    EXPECT_EQ(server.BoundPort(), 0) << address;
    // The capture gathers the messages of all rounds, so the address in the search text ties the
    // match to this one.
    EXPECT_NE(capture.Content().find(std::string("could not listen on ") + address), std::string::npos) << address;
  }
}

TEST(StartMonitoringServerTest, EmptyAddressNeverCreatesAndLaterCallsReturnTheOne) {
  // Has to come before the call that creates the server, because from then on even an empty
  // address returns it.
  EXPECT_EQ(StartMonitoringServer(""), nullptr);
  MonitoringServer* server = StartMonitoringServer("127.0.0.1:0");
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(StartMonitoringServer(""), server);
  EXPECT_EQ(StartMonitoringServer("127.0.0.1:1"), server);
  // It listens to the process-wide receiver.
  NewCmdStatisticReceiver().ReceiveQueries("send", {9, 1ms});
  server->TakeSamples();
  EXPECT_EQ(Fetch("GET", Url(*server)).body, R"({"send":{"1":9,"15":9,"5":9}})");
}

}  // namespace
}  // namespace metrivane
