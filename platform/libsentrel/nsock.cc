// Unix-domain sockets and whole writes. Writes use MSG_NOSIGNAL where the
// descriptor is a socket, so a vanished peer is an EPIPE error for the
// caller rather than a SIGPIPE for the whole process.
#include "libsentrel/nsock.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Closes sd keeping errno, and passes the code through.
int fail(int sd, int code) {
  // close may change errno, and the caller needs the value from the call that failed.
  int saved = errno;
  if (sd >= 0) close(sd);
  errno = saved;
  return code;
}

ssize_t write_some(int fd, const char *p, size_t len) {
  ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
  // send works only on sockets; a pipe or file reports ENOTSOCK and gets a plain write.
  if (n < 0 && errno == ENOTSOCK) n = write(fd, p, len);
  return n;
}

// Formats into the stack buffer and turns to the heap only when the text does not fit. Returns the
// bytes written, counting the NUL if add_nul is set, or -1.
int vprintf_to(int sd, bool add_nul, const char *fmt, va_list ap) {
  char local[4096];
  va_list again;
  va_copy(again, ap);
  // vsnprintf returns the full length even when it cuts the text, and that length sizes the second
  // attempt.
  int len = vsnprintf(local, sizeof(local), fmt, ap);
  if (len < 0) {
    va_end(again);
    return -1;
  }
  char *buf = local;
  // Room for the text and its NUL, which _nul sends along.
  if (static_cast<size_t>(len) + 1 > sizeof(local)) {
    buf = static_cast<char *>(std::malloc(static_cast<size_t>(len) + 1));
    if (!buf) {
      va_end(again);
      errno = ENOMEM;
      return -1;
    }
    vsnprintf(buf, static_cast<size_t>(len) + 1, fmt, again);
  }
  va_end(again);
  size_t total = static_cast<size_t>(len) + (add_nul ? 1 : 0);
  int rc = nsock_write_all(sd, buf, total);
  if (buf != local) {
    // Keeps the errno of a failed write across free, so the caller sees the real cause.
    int saved = errno;
    std::free(buf);
    errno = saved;
  }
  return rc < 0 ? -1 : static_cast<int>(total);
}

}  // namespace

extern "C" {

// Connects with NSOCK_CONNECT, otherwise binds and, for a stream, listens. Returns the descriptor,
// which the caller must close, or a negative NSOCK_ code with errno telling the cause.
int nsock_unix(const char *path, unsigned int flags) {
  struct sockaddr_un addr;
  if (!path || !*path) {
    errno = EINVAL;
    return NSOCK_EINVAL;
  }
  // sun_path must also hold the NUL; this check is what makes the strcpy below fit.
  if (std::strlen(path) >= sizeof(addr.sun_path)) {
    errno = ENAMETOOLONG;
    return NSOCK_EINVAL;
  }
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path);
  int type = (flags & NSOCK_UDP) ? SOCK_DGRAM : SOCK_STREAM;

  int sd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (sd < 0) return NSOCK_ESOCKET;

  if (flags & NSOCK_CONNECT) {
    int rc;
    do {
      rc = connect(sd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return fail(sd, NSOCK_ECONNECT);
  } else {
    // A missing file is no error, as there is simply nothing to remove. Without NSOCK_UNLINK an
    // existing file makes bind fail.
    if ((flags & NSOCK_UNLINK) && unlink(path) < 0 && errno != ENOENT) return fail(sd, NSOCK_EUNLINK);
    if (bind(sd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) < 0) return fail(sd, NSOCK_EBIND);
    // Datagram sockets have no connections to listen for.
    if (type == SOCK_STREAM && listen(sd, SOMAXCONN) < 0) return fail(sd, NSOCK_ELISTEN);
  }

  // Done after connect, so the connect itself runs in blocking mode even when the returned
  // descriptor does not block.
  if (!(flags & NSOCK_BLOCK)) {
    int fl = fcntl(sd, F_GETFL);
    if (fl < 0 || fcntl(sd, F_SETFL, fl | O_NONBLOCK) < 0) return fail(sd, NSOCK_EFCNTL);
  }
  return sd;
}

// Names the step that failed; the reason is in errno.
const char *nsock_strerror(int code) {
  switch (code) {
    case NSOCK_EBIND: return "bind() failed";
    case NSOCK_ELISTEN: return "listen() failed";
    case NSOCK_ESOCKET: return "socket() failed";
    case NSOCK_EUNLINK: return "unlink() failed";
    case NSOCK_ECONNECT: return "connect() failed";
    case NSOCK_EFCNTL: return "fcntl() failed";
    case NSOCK_EINVAL: return "Invalid arguments";
    default: return code >= 0 ? "Success" : "Unknown error";
  }
}

// Loops over short writes until all is sent. On a nonblocking descriptor a full buffer ends it
// with -1 and EAGAIN, and part of the data may already be out.
int nsock_write_all(int fd, const void *buf, size_t len) {
  const char *p = static_cast<const char *>(buf);
  while (len > 0) {
    ssize_t n = write_some(fd, p, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    p += n;
    len -= static_cast<size_t>(n);
  }
  return 0;
}

int nsock_printf(int sd, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int rc = vprintf_to(sd, false, fmt, ap);
  va_end(ap);
  return rc;
}

// The NUL is sent and counted, so "OK" returns 3.
int nsock_printf_nul(int sd, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int rc = vprintf_to(sd, true, fmt, ap);
  va_end(ap);
  return rc;
}

}  // extern "C"
