// The HTTP client against the scripted peer: what goes on the wire and how failures read.
#include "influx/http_client.h"

#include <gtest/gtest.h>

#include "testsupport/process.h"
#include "testsupport/scripted_peer.h"

namespace metrivane {
namespace {

using testing::Answer;
using testing::ScriptedPeer;

TEST(HttpClient, PostSendsTheBodyWithoutHeadersOfItsOwn) {
  ScriptedPeer peer;
  HttpClient client;
  HttpResponse answer = client.Post(peer.address() + "/write?db=x", std::string(5000, 'a'));
  ASSERT_TRUE(answer.answered) << answer.error;
  EXPECT_EQ(answer.status, 204);
  EXPECT_EQ(answer.status_line, "204 No Content");
  ASSERT_EQ(peer.requests().size(), 1u);
  testing::PeerRequest request = peer.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/write?db=x");
  EXPECT_EQ(request.body, std::string(5000, 'a'));
  for (const char* header : {"accept", "expect", "content-type", "user-agent"}) {
    EXPECT_EQ(request.headers.count(header), 0u) << header;
  }
}

TEST(HttpClient, KeepsStatusLineAndBodyOfRefusals) {
  ScriptedPeer peer([](const testing::PeerRequest&) { return Answer(500, "{\"error\":\"x\"}"); });
  HttpClient client;
  HttpResponse answer = client.Get(peer.address() + "/query?q=show%20databases");
  ASSERT_TRUE(answer.answered);
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.status_line, "500 Internal Server Error");
  EXPECT_EQ(answer.body, "{\"error\":\"x\"}");
}

TEST(HttpClient, TransportErrorsNeverShowTheQuery) {
  const std::string secret = "u=admin&p=s3cr3t-pw";
  struct Case {
    const char* name;
    std::string url;
  } cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(testing::FreePort()) + "/write?" + secret},
      {"bad url", "ht!tp://127.0.0.1/write?" + secret},
      {"user info", "http://admin:s3cr3t-pw@127.0.0.1:" +
                        std::to_string(testing::FreePort()) + "/write?" + secret},
  };
  for (const Case& c : cases) {
    HttpClient client;
    HttpResponse answer = client.Post(c.url, "m value=1 1\n");
    EXPECT_FALSE(answer.answered) << c.name;
    EXPECT_FALSE(answer.error.empty()) << c.name;
    EXPECT_EQ(answer.error.find("s3cr3t"), std::string::npos) << c.name << ": " << answer.error;
  }
}

TEST(HttpClient, ClosedConnectionIsATransportError) {
  ScriptedPeer peer;
  peer.Then(testing::Close());
  HttpClient client;
  HttpResponse answer = client.Post(peer.address() + "/write?db=x", "m value=1 1\n");
  EXPECT_FALSE(answer.answered);
  EXPECT_NE(answer.error.find("POST http://127.0.0.1:"), std::string::npos) << answer.error;
}

TEST(HttpClient, TimeoutEndsAHangingRequest) {
  ScriptedPeer peer([](const testing::PeerRequest&) { return testing::Hang(); });
  HttpClient bounded;
  bounded.set_timeout(std::chrono::milliseconds(200));
  HttpResponse answer = bounded.Get(peer.address() + "/ping");
  EXPECT_FALSE(answer.answered);
  EXPECT_FALSE(answer.error.empty());
}

}  // namespace
}  // namespace metrivane
