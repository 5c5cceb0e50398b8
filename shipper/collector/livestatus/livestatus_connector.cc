// One Livestatus query over its own connection. Every wait on the peer is also woken by the
// stop request, through an eventfd that the request writes to.
#include "collector/livestatus/livestatus_connector.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>

namespace metrivane {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Waits on one socket until it is ready or the stop is requested.
class StopAwareWait {
 public:
  explicit StopAwareWait(std::stop_token stop)
      : stop_(stop),
        wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        callback_(stop, [this] {
          std::uint64_t one = 1;
          if (wake_.get() >= 0) (void)!write(wake_.get(), &one, sizeof one);
        }) {}

  // False when the stop came first.
  bool Ready(int fd, short events) {
    const bool woken = wake_.get() >= 0;
    for (;;) {
      if (stop_.stop_requested()) return false;
      pollfd fds[2] = {{fd, events, 0}, {wake_.get(), POLLIN, 0}};
      // Without an eventfd the stop is only seen between slices.
      int n = poll(fds, woken ? 2 : 1, woken ? -1 : 100);
      if (n < 0 && errno != EINTR) return !stop_.stop_requested();
      if (n > 0 && fds[0].revents != 0) return !stop_.stop_requested();
    }
  }

  bool stopped() const { return stop_.stop_requested(); }

 private:
  std::stop_token stop_;
  Fd wake_;  // declared before callback_, so the callback is gone before the fd closes
  std::stop_callback<std::function<void()>> callback_;
};

// Connects a non-blocking socket; false when it fails or the stop came first.
bool ConnectSocket(int fd, const sockaddr* addr, socklen_t len, StopAwareWait& wait) {
  if (connect(fd, addr, len) == 0) return true;
  if (errno != EINPROGRESS) return false;
  if (!wait.Ready(fd, POLLOUT)) return false;
  int error = 0;
  socklen_t error_len = sizeof error;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_len) == 0 && error == 0;
}

// host:port, the host in square brackets for IPv6; an empty host is the local machine.
int OpenTcp(const std::string& address, StopAwareWait& wait) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return -1;
  std::string host = address.substr(0, colon);
  const std::string port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (port.empty() ||
      getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found) != 0)
    return -1;
  int result = -1;
  for (addrinfo* ai = found; ai != nullptr && !wait.stopped(); ai = ai->ai_next) {
    Fd fd(socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
    if (fd.get() >= 0 && ConnectSocket(fd.get(), ai->ai_addr, ai->ai_addrlen, wait)) {
      result = fd.release();
      break;
    }
  }
  freeaddrinfo(found);
  return result;
}

int OpenUnix(const std::string& path, StopAwareWait& wait) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return -1;
  std::memcpy(addr.sun_path, path.data(), path.size());
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0 || !ConnectSocket(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr, wait))
    return -1;
  return fd.release();
}

bool SendAll(int fd, const std::string& data, StopAwareWait& wait, std::string* error) {
  for (size_t sent = 0; sent < data.size();) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait.Ready(fd, POLLOUT)) return false;
    } else if (n < 0 && errno != EINTR) {
      *error = std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

LivestatusConnector::LivestatusConnector(std::string livestatusAddress, std::string connectionType)
    : Log(GetLogger()),
      LivestatusAddress(std::move(livestatusAddress)),
      ConnectionType(std::move(connectionType)) {}

void LivestatusConnector::connectToLivestatus(const std::string& query, LivestatusChannel& rows,
                                              std::stop_token stop) const {
  auto finish = [&](bool connected) {
    PutUnlessStopped(rows, LivestatusAnswerItem{true, connected, {}}, stop);
  };
  StopAwareWait wait(stop);
  int opened = -1;
  if (ConnectionType == "tcp") {
    opened = OpenTcp(LivestatusAddress, wait);
  } else if (ConnectionType == "file") {
    opened = OpenUnix(LivestatusAddress, wait);
  } else {
    Log.Critical("Connection type is unkown, options are: tcp, file. Input:", ConnectionType);
    return finish(false);
  }
  if (wait.stopped()) return;
  if (opened < 0) {
    Log.Critical("Unable to connect to livestatus", LivestatusAddress);
    return finish(false);
  }
  Fd fd(opened);

  std::string error;
  if (!SendAll(fd.get(), query, wait, &error)) {
    if (wait.stopped()) return;
    Log.Warn(error);
    return finish(true);
  }

  LivestatusLineSplitter answer;
  char chunk[65536];
  for (;;) {
    std::string_view line;
    LivestatusLineSplitter::Cut cut;
    while ((cut = answer.Next(&line)) == LivestatusLineSplitter::Cut::kLine) {
      if (line.empty()) return finish(true);
      LivestatusRow row;
      if (!ParseLivestatusCsvLine(line, &row, &error)) {
        Log.Warn("Query failed while csv parsing:", query);
        Log.Warn(line);
        Log.Warn(error);
      }
      if (!PutUnlessStopped(rows, LivestatusAnswerItem{false, true, std::move(row)}, stop)) return;
    }
    if (cut == LivestatusLineSplitter::Cut::kTooLong) {
      Log.Warn("Livestatus answer line longer than ", kMaxLivestatusLine, " bytes; answer ended there");
      return finish(true);
    }
    if (!wait.Ready(fd.get(), POLLIN)) return;
    ssize_t n = recv(fd.get(), chunk, sizeof chunk, 0);
    if (n > 0) {
      answer.Append(std::string_view(chunk, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) Log.Warn(std::strerror(errno));
    // Every line of an answer ends with a line feed: text without one was cut off on the way
    // and may hold a shortened field, so it is no row.
    if (!answer.rest().empty()) Log.Warn("Livestatus answer ended inside a line, dropped: ", answer.rest());
    return finish(true);
  }
}

}  // namespace metrivane
