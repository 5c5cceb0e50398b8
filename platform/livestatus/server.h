// The Livestatus listener: a Unix socket (an address holding "/" or no ":") or a TCP address
// ("host:port"), served by a fixed number of client threads. Each thread takes one connection
// at a time and reads requests from it (a request ends at an empty line or when the client
// stops sending), hands each parsed request to the handler and writes the answer; the
// connection stays open while requests ask for KeepAlive. Stop wakes every thread, whatever
// it waits on, and joins them.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "answer.h"
#include "request.h"

namespace livestatus {

class Server {
 public:
  // Answers one request that parsed, given with the text it was parsed from; called on
  // client threads, several at a time.
  using Handler = std::function<Response(const Request&, const std::string& text)>;

  Server(std::string address, int threads, Handler handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts the threads; false with *error when the address cannot be served.
  bool Start(std::string* error);
  // Idempotent. Removes the Unix socket file.
  void Stop();

  // The bound TCP port (for an address with port 0), or 0 for a Unix socket.
  int port() const { return port_; }
  // Connections accepted so far.
  uint64_t connections() const { return connections_.load(); }

  // Requests longer than this are refused.
  static constexpr size_t kMaxRequest = 1 << 20;

 private:
  void Run();
  void Serve(int fd);
  // Waits until fd is ready for events; false when the stop came first or the peer is gone.
  bool Wait(int fd, short events);
  bool SendAll(int fd, const std::string& data);

  std::string address_;
  int threads_;
  Handler handler_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  int port_ = 0;
  bool unix_ = false;
  std::atomic<uint64_t> connections_{0};
  std::vector<std::thread> workers_;
};

// True when an address names a TCP "host:port" rather than a Unix socket path.
bool IsTcpAddress(const std::string& address);

}  // namespace livestatus
