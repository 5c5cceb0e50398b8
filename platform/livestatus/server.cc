/*
 * Serves requests on a Unix or TCP stream socket with a fixed pool of threads sharing one
 * non-blocking listening descriptor. Start binds, creates the stop eventfd and only then launches
 * the workers; each one loops in Run and stays in Serve with its connection until that ends, so
 * further clients wait in the listen backlog while all threads are busy. Waiting on a socket goes
 * through Wait, which polls the eventfd too, and that is how Stop gets idle workers to return. The
 * descriptors are set before the threads start and closed after they are joined, so workers read
 * them without a lock.
 */
#include "server.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace livestatus {

// The last colon is the one that counts, so "[::1]:80" has port 80. The port must be digits:
// "host:" and "host:http" are taken as Unix socket paths.
bool IsTcpAddress(const std::string& address) {
  if (address.find('/') != std::string::npos) return false;
  size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon + 1 == address.size()) return false;
  for (size_t i = colon + 1; i < address.size(); i++)
    if (address[i] < '0' || address[i] > '9') return false;
  return true;
}

Server::Server(std::string address, int threads, Handler handler)
    : address_(std::move(address)), threads_(threads < 1 ? 1 : threads), handler_(std::move(handler)) {}

Server::~Server() { Stop(); }

bool Server::Start(std::string* error) {
  // The errno text is taken before close, which may change errno. Resetting listen_fd_ keeps Stop
  // from closing the same descriptor again.
  auto fail = [&](const std::string& what) {
    *error = what + ": " + std::strerror(errno);
    if (listen_fd_ >= 0) close(listen_fd_);
    listen_fd_ = -1;
    return false;
  };
  if (IsTcpAddress(address_)) {
    size_t colon = address_.rfind(':');
    std::string host = address_.substr(0, colon), port = address_.substr(colon + 1);
    // getaddrinfo wants an IPv6 literal without its brackets.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    // A null host together with AI_PASSIVE yields the wildcard address, so ":80" listens on all
    // interfaces.
    int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
      *error = "cannot resolve '" + address_ + "': " + gai_strerror(rc);
      return false;
    }
    listen_fd_ = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    // Lets a restarted server bind while connections of the earlier run are still in TIME_WAIT.
    if (listen_fd_ >= 0) setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bool bound = listen_fd_ >= 0 && bind(listen_fd_, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    if (!bound) return fail("cannot bind " + address_);
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // With port 0 the kernel picks the port, so it has to be read back from the socket.
    if (getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0)
      port_ = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  } else {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The size must stay below that of sun_path: the memcpy copies no terminating zero and relies
    // on the zeroed byte after the path.
    if (address_.empty() || address_.size() >= sizeof addr.sun_path) {
      *error = "socket path '" + address_ + "' is empty or too long";
      return false;
    }
    std::memcpy(addr.sun_path, address_.c_str(), address_.size());
    // A socket left by an earlier run is replaced; any other file is not ours to remove.
    struct stat st;
    // lstat does not follow a symbolic link, so a link to a socket counts as another file and is
    // kept; bind then fails.
    if (lstat(address_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(address_.c_str());
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      return fail("cannot bind " + address_);
    // Set only after bind has created the file, since Stop unlinks the path when this is true.
    unix_ = true;
  }
  if (listen(listen_fd_, 64) != 0) return fail("cannot listen on " + address_);
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd_ < 0) return fail("eventfd");
  for (int i = 0; i < threads_; i++) workers_.emplace_back([this] { Run(); });
  return true;
}

// Nobody reads the eventfd, so a single write keeps it readable and wakes all workers. A second
// call finds the descriptors at -1 and no threads, and does nothing.
void Server::Stop() {
  if (stop_fd_ >= 0) {
    uint64_t one = 1;
    (void)!write(stop_fd_, &one, sizeof one);
  }
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    if (unix_) unlink(address_.c_str());
  }
  listen_fd_ = -1;
  if (stop_fd_ >= 0) close(stop_fd_);
  stop_fd_ = -1;
}

bool Server::Wait(int fd, short events) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {stop_fd_, POLLIN, 0}};
    int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The stop is looked at first, so it wins when the socket is ready as well. A hangup or error
    // on the socket counts as ready, and the caller's next call on it reports what happened.
    if (n < 0 || fds[1].revents) return false;
    if (fds[0].revents & (events | POLLHUP | POLLERR)) return true;
  }
}

void Server::Run() {
  // Process signals are the core's thread's business: a stop signal must wake its waits.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  for (;;) {
    if (!Wait(listen_fd_, POLLIN)) return;
    // An accepted socket does not inherit non-blocking mode on Linux. Without the flag a worker
    // could block in recv or send, where the stop cannot wake it.
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) continue;  // another thread took it, or the client gave up
    connections_++;
    Serve(fd);
    close(fd);
  }
}

bool Server::SendAll(int fd, const std::string& data) {
  for (size_t sent = 0; sent < data.size();) {
    // A send may take only part of the data, so the loop goes on from what was sent. MSG_NOSIGNAL
    // turns a closed peer into an error instead of a SIGPIPE.
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!Wait(fd, POLLOUT)) return false;
    } else {
      return false;
    }
  }
  return true;
}

void Server::Serve(int fd) {
  // Bytes left after one request stay here for the next, so requests sent together are answered in
  // order.
  std::string pending;
  bool eof = false;
  for (;;) {
    // A request ends at its empty line; blank lines before one are skipped.
    size_t start = pending.find_first_not_of("\r\n");
    if (start == std::string::npos) {
      pending.clear();
      start = 0;
    }
    size_t end = pending.find("\n\n", start);
    size_t crlf = pending.find("\r\n\r\n", start);
    size_t skip = 2;
    // Whichever ending comes first closes the request. For "GET x\n\nGET y\n\n" end is 5 and skip
    // is 2, so 7 bytes go and "GET y\n\n" remains.
    if (crlf != std::string::npos && (end == std::string::npos || crlf < end)) {
      end = crlf;
      skip = 4;
    }
    // A client that stops sending has finished its last request even without an empty line.
    if (end == std::string::npos && eof && start < pending.size()) {
      end = pending.size();
      skip = 0;
    }
    if (end != std::string::npos) {
      std::string text = pending.substr(start, end - start);
      pending.erase(0, end + skip);
      Request request = ParseRequest(text);
      Response response =
          request.ok() ? handler_(request, text) : Response{request.error_status, request.error_message};
      // A raw response goes out exactly as the handler built it, without Serialize adding a
      // header.
      if (!SendAll(fd, response.raw ? response.body : Serialize(request, response))) return;
      if (response.close || !request.keep_alive) return;
      continue;
    }
    if (eof) return;
    // Reached only when pending holds no complete request, so the limit bounds what a client can
    // make the server buffer.
    if (pending.size() > kMaxRequest) {
      Request refused;
      SendAll(fd, Serialize(refused, {413, "request too long"}));
      return;
    }
    if (!Wait(fd, POLLIN)) return;
    char buf[16384];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) pending.append(buf, static_cast<size_t>(n));
    else if (n == 0) eof = true;
    else if (errno != EAGAIN && errno != EINTR) return;
  }
}

}  // namespace livestatus
