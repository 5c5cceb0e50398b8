// A scripted HTTP/1.1 server on 127.0.0.1 standing in for InfluxDB in failure cases: each request
// gets the next step of the script (an answer, a hang until the peer stops, or a closed
// connection), then the handler's step. Every request is recorded.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace metrivane::testing {

struct PeerRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct PeerStep {
  enum Kind { kAnswer, kHang, kClose } kind = kAnswer;
  int status = 204;
  std::string body;
};

inline PeerStep Answer(int status, std::string body = "") {
  return {PeerStep::kAnswer, status, std::move(body)};
}
inline PeerStep Hang() { return {PeerStep::kHang, 0, ""}; }
inline PeerStep Close() { return {PeerStep::kClose, 0, ""}; }

class ScriptedPeer {
 public:
  using Handler = std::function<PeerStep(const PeerRequest&)>;

  explicit ScriptedPeer(Handler handler = [](const PeerRequest&) { return Answer(204); });
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  // "http://127.0.0.1:P"
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void Then(PeerStep step);
  std::vector<PeerRequest> requests();
  // Waits until at least n requests arrived; false on time-out.
  bool WaitForRequests(size_t n, int timeout_ms);

 private:
  void AcceptLoop();
  void Serve(int fd);
  PeerStep NextStep(const PeerRequest& request);

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::deque<PeerStep> script_;
  std::vector<PeerRequest> requests_;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace metrivane::testing
