// The scripted Livestatus peer: one thread per connection.
#include "testsupport/livestatus_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace metrivane::testing {
namespace {

// send may accept only part of the data, so the loop goes on from where it stopped. A client that
// has gone ends it quietly, and MSG_NOSIGNAL keeps that from raising SIGPIPE.
void SendAll(int fd, const std::string& data) {
  for (size_t sent = 0; sent < data.size();) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// The word after "GET " on the first line.
std::string TableOf(const std::string& request) {
  if (request.rfind("GET ", 0) != 0) return "";
  // The search starts behind the four characters of "GET ". In "GET hosts\n\n" it stops at 9, and
  // 9 - 4 = 5 characters give "hosts".
  size_t end = request.find_first_of(" \n", 4);
  return request.substr(4, end == std::string::npos ? std::string::npos : end - 4);
}

// The table and the column list, joined by a blank: a key for answering queries of one table
// by their columns.
std::string TableAndColumns(const std::string& request) {
  size_t at = request.find("\nColumns: ");
  if (at == std::string::npos) return TableOf(request);
  // Ten is the length of "\nColumns: ". A request "GET hosts\nColumns: name state\n\n" gives the
  // key "hosts name state".
  at += 10;
  return TableOf(request) + " " + request.substr(at, request.find('\n', at) - at);
}

}  // namespace

// Semicolons stand between fields and a newline ends each row: {{"a", "b"}, {"c"}} becomes
// "a;b\nc\n". No rows give an empty text.
std::string CsvAnswer(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) out += (i ? ";" : "") + row[i];
    out += '\n';
  }
  return out;
}

LivestatusPeer::LivestatusPeer(Kind kind) : kind_(kind) {
  if (kind == Kind::kUnix) {
    address_ = dir_.File("live");
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying one byte less than the zeroed array holds keeps the path terminated.
    std::strncpy(addr.sun_path, address_.c_str(), sizeof(addr.sun_path) - 1);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 64) != 0)
      throw std::runtime_error("Livestatus peer cannot listen on " + address_);
  } else {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The address names no port, so the system picks one, and getsockname reads it back for
    // address_.
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 64) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("Livestatus peer cannot listen");
    address_ = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  }
  // Started last, because the thread uses the listening socket at once.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The order matters. The acceptor is joined first, since it alone adds to threads_ and
// connections_, which can then be walked without the lock. Descriptors are closed after their
// threads have ended, so no thread can touch a number that has been given out again.
LivestatusPeer::~LivestatusPeer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  acceptor_.join();
  for (std::thread& t : threads_) t.join();
  for (int fd : connections_) close(fd);
  close(listen_fd_);
}

void LivestatusPeer::Answer(const std::string& table, LivestatusReply reply) {
  std::lock_guard lock(mu_);
  answers_[table] = std::move(reply);
}

void LivestatusPeer::Once(const std::string& table, LivestatusReply reply) {
  std::lock_guard lock(mu_);
  once_[table].push_back(std::move(reply));
}

std::vector<std::string> LivestatusPeer::requests() {
  std::lock_guard lock(mu_);
  return requests_;
}

// The caller holds mu_; WaitForRequests calls this from its wait condition, where the lock is
// held.
size_t LivestatusPeer::CountLocked(const std::string& table) const {
  size_t n = 0;
  for (const std::string& r : requests_) n += TableOf(r) == table;
  return n;
}

// False means that the time ran out. Requests that arrived before the call count too.
bool LivestatusPeer::WaitForRequests(const std::string& table, size_t n, int timeout_ms) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return CountLocked(table) >= n; });
}

bool LivestatusPeer::WaitForClientCloses(size_t n, int timeout_ms) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return client_closes_ >= n; });
}

size_t LivestatusPeer::open_connections() {
  std::lock_guard lock(mu_);
  return open_;
}

void LivestatusPeer::AcceptLoop() {
  for (;;) {
    pollfd p{listen_fd_, POLLIN, 0};
    // Wakes every 20 ms even without a connection, so that the destructor is not kept waiting on
    // the join.
    poll(&p, 1, 20);
    if (stopping()) return;
    if (!(p.revents & POLLIN)) continue;
    // The listener does not block: a connection that went away since the poll is no wait.
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Taken before the thread starts and held until it is stored. Serve needs the same lock to
    // lower open_, so the count cannot fall before it has risen.
    std::lock_guard lock(mu_);
    connections_.push_back(fd);
    ++open_;
    threads_.emplace_back([this, fd] { Serve(fd); });
  }
}

// The key with columns is tried before the bare table, and for each key a queued reply before the
// standing one. A standing answer for "hosts name" therefore wins over a queued one for "hosts".
// With nothing set, a default reply is returned.
LivestatusReply LivestatusPeer::Take(const std::string& request) {
  std::lock_guard lock(mu_);
  for (const std::string& key : {TableAndColumns(request), TableOf(request)}) {
    auto& once = once_[key];
    if (!once.empty()) {
      LivestatusReply reply = std::move(once.front());
      once.pop_front();
      return reply;
    }
    auto found = answers_.find(key);
    if (found != answers_.end()) return found->second;
  }
  return {};
}

bool LivestatusPeer::stopping() {
  std::lock_guard lock(mu_);
  return stopping_;
}

void LivestatusPeer::Serve(int fd) {
  // Each way out of Serve passes through here once, so open_ matches the connections still being
  // served and waiting tests are woken.
  auto ended = [&](bool by_client) {
    std::lock_guard lock(mu_);
    --open_;
    client_closes_ += by_client;
    changed_.notify_all();
  };
  std::string request;
  char chunk[4096];
  // A blank line ends a request, and it may arrive in several pieces, so the search runs over all
  // that has been gathered.
  while (request.find("\n\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) == 0) {
      if (stopping()) return ended(false);
      continue;
    }
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    // Zero is an orderly close and a negative value an error; both count as the client's doing.
    if (n <= 0) return ended(true);
    request.append(chunk, static_cast<size_t>(n));
  }
  request.resize(request.find("\n\n") + 2);
  {
    std::lock_guard lock(mu_);
    // Recorded before the reply is chosen and sent, so WaitForRequests can return while the client
    // is still waiting for its answer.
    requests_.push_back(request);
    changed_.notify_all();
  }
  LivestatusReply reply = Take(request);
  SendAll(fd, reply.bytes);
  if (!reply.hang) {
    // Ends the stream for the client but keeps the descriptor number taken until the destructor
    // closes it.
    shutdown(fd, SHUT_RDWR);
    return ended(false);
  }
  // Held open until the client closes its end or the peer goes.
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // Bytes that still arrive are read and dropped; only an end or an error finishes the wait from
    // the client's side.
    if (poll(&p, 1, 20) > 0 && recv(fd, chunk, sizeof chunk, 0) <= 0) return ended(true);
    if (stopping()) return ended(false);
  }
}

}  // namespace metrivane::testing
