// The scripted HTTP peer: one thread per connection, requests parsed by Content-Length.
#include "testsupport/scripted_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace metrivane::testing {
namespace {

// Accepts connections on one thread and serves each on a thread of its own, which reads a request,
// takes the step for it and acts on it, until the client ends or a step closes or holds the
// connection. The script, recorded requests, connections, threads and stop flag are shared under
// one mutex; the condition variable announces new requests and the stop. Descriptors stay open
// until the destructor has joined the threads that use them.
const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// Reads one request from fd into request, keeping surplus bytes in pending; false at the end.
bool ReadRequest(int fd, std::string& pending, PeerRequest& request) {
  char chunk[65536];
  size_t head_end;
  // Bytes left from the previous read may already hold a whole head, so the search comes before
  // any recv.
  while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0) return false;
    pending.append(chunk, n);
  }
  std::string head = pending.substr(0, head_end);
  pending.erase(0, head_end + 4);
  size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  size_t blank1 = first.find(' ');
  size_t blank2 = first.find(' ', blank1 + 1);
  request.method = first.substr(0, blank1);
  // For "POST /write HTTP/1.1" the blanks are at 4 and 11, so the target is the 6 characters from
  // 5.
  request.target = first.substr(blank1 + 1, blank2 - blank1 - 1);
  size_t content_length = 0;
  // Here at is the line break before a header line; the last line has none after it and runs to
  // the end of head.
  for (size_t at = line_end; at != std::string::npos && at < head.size();) {
    size_t next = head.find("\r\n", at + 2);
    std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos
                                                                     : next - at - 2);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      // Header names match in any case, and a repeated name keeps its last value.
      std::transform(name.begin(), name.end(), name.begin(), ::tolower);
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      request.headers[name] = value;
      if (name == "content-length") content_length = std::stoul(value);
    }
    at = next;
  }
  // Part of the body may have arrived with the head; without Content-Length the body is empty.
  while (pending.size() < content_length) {
    ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0) return false;
    pending.append(chunk, n);
  }
  request.body = pending.substr(0, content_length);
  pending.erase(0, content_length);
  return true;
}

void SendAll(int fd, const std::string& data) {
  for (size_t sent = 0; sent < data.size();) {
    // With MSG_NOSIGNAL a client that has gone gives an error here instead of a SIGPIPE that would
    // end the test process.
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += n;
  }
}

}  // namespace

ScriptedPeer::ScriptedPeer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(listen_fd_, 64) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("scripted peer cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, when the socket listens and the port is known.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

ScriptedPeer::~ScriptedPeer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    // Shutdown wakes threads blocked in recv. The lock is released before the joins, because the
    // threads need it to finish.
    for (int fd : connections_) shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  // The acceptor goes first, as it alone adds to threads_.
  acceptor_.join();
  for (std::thread& t : threads_) t.join();
  for (int fd : connections_) close(fd);
  close(listen_fd_);
}

void ScriptedPeer::Then(PeerStep step) {
  std::lock_guard lock(mu_);
  script_.push_back(std::move(step));
}

std::vector<PeerRequest> ScriptedPeer::requests() {
  std::lock_guard lock(mu_);
  return requests_;
}

bool ScriptedPeer::WaitForRequests(size_t n, int timeout_ms) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return requests_.size() >= n; });
}

void ScriptedPeer::AcceptLoop() {
  for (;;) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 20 ms limit lets the loop notice a stop when no client connects.
    poll(&p, 1, 20);
    std::lock_guard lock(mu_);
    // Checked under the lock that also covers the accept, so no connection is added after the
    // destructor's shutdown pass.
    if (stopping_) return;
    if (!(p.revents & POLLIN)) continue;
    int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    connections_.push_back(fd);
    threads_.emplace_back([this, fd] { Serve(fd); });
  }
}

PeerStep ScriptedPeer::NextStep(const PeerRequest& request) {
  std::lock_guard lock(mu_);
  requests_.push_back(request);
  changed_.notify_all();
  // The handler runs with mu_ held, so it must not call this peer's locking methods.
  if (script_.empty()) return handler_(request);
  PeerStep step = script_.front();
  script_.pop_front();
  return step;
}

void ScriptedPeer::Serve(int fd) {
  std::string pending;
  PeerRequest request;
  while (ReadRequest(fd, pending, request)) {
    PeerStep step = NextStep(request);
    if (step.kind == PeerStep::kClose) {
      // Only shut down here; the destructor closes the descriptor.
      shutdown(fd, SHUT_RDWR);
      return;
    }
    if (step.kind == PeerStep::kHang) {
      std::unique_lock lock(mu_);
      changed_.wait(lock, [&] { return stopping_; });
      return;
    }
    SendAll(fd, "HTTP/1.1 " + std::to_string(step.status) + " " + Reason(step.status) +
                    "\r\nContent-Length: " + std::to_string(step.body.size()) + "\r\n\r\n" +
                    step.body);
    // Headers are only ever added by the reader, so old ones would otherwise carry over to the
    // next request.
    request = PeerRequest();
  }
}

}  // namespace metrivane::testing
