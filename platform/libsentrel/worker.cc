// The engine side of worker processes: starting helpers, socket options and
// the framing of messages (a key/value text followed by MSG_DELIM).
#include "libsentrel/worker.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "libsentrel/nsock.h"

namespace {

constexpr int kDefaultSockBuf = 256 * 1024;

[[noreturn]] void exec_child(int report_fd, char **argv) {
  sigset_t none;
  // A blocked signal mask survives exec, so without this the helper would start with whatever the
  // engine had blocked.
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execvp(argv[0], argv);
  int err = errno;
  // The parent learns the exec failure through the close-on-exec pipe.
  ssize_t ignored = write(report_fd, &err, sizeof(err));
  (void)ignored;
  // _exit skips exit handlers and stdio flushing, which would otherwise run in the child on state
  // copied from the parent.
  _exit(127);
}

// The framing holds only while keys are non-empty and free of "=" and NUL,
// and values free of NUL; anything else would be misread at the far end.
bool framable(const struct kvvec *kvv) {
  for (int i = 0; i < kvv->kv_pairs; i++) {
    const key_value &kv = kvv->kv[i];
    auto k = static_cast<std::size_t>(kv.key_len), v = static_cast<std::size_t>(kv.value_len);
    if (k == 0 || std::memchr(kv.key, '\0', k) || std::memchr(kv.key, KV_SEP, k)) return false;
    // An empty value is allowed, and the length test comes first so its pointer is not looked at.
    if (v && std::memchr(kv.value, '\0', v)) return false;
  }
  return true;
}

}  // namespace

extern "C" {

// Returns the child's pid once exec has succeeded. Success closes the child's pipe end, so the
// parent reads 0 bytes, whereas a failed exec sends its errno through the pipe as one int.
int spawn_helper(char **argv) {
  if (!argv || !argv[0]) {
    errno = EINVAL;
    return -1;
  }
  int report[2];
  if (pipe2(report, O_CLOEXEC) < 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    int saved = errno;
    close(report[0]);
    close(report[1]);
    errno = saved;
    return -1;
  }
  if (pid == 0) {
    close(report[0]);
    exec_child(report[1], argv);
  }
  // The parent must drop its own write end, or the read below would wait forever for an end of
  // file.
  close(report[1]);
  int child_errno = 0;
  ssize_t n;
  do {
    n = read(report[0], &child_errno, sizeof(child_errno));
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof(child_errno))) {
    // The child that failed to exec is collected here so that it does not linger as a zombie.
    // errno is set afterwards because waitpid may change it.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = child_errno;
    return -1;
  }
  return pid;
}

// Stops at the first failing call and leaves the settings made before it in place. Existing flags
// are read first so that the new ones are added to them.
int worker_set_sockopts(int sd, int bufsize) {
  if (bufsize <= 0) bufsize = kDefaultSockBuf;
  int fl = fcntl(sd, F_GETFL);
  if (fl < 0 || fcntl(sd, F_SETFL, fl | O_NONBLOCK) < 0) return -1;
  int fdfl = fcntl(sd, F_GETFD);
  if (fdfl < 0 || fcntl(sd, F_SETFD, fdfl | FD_CLOEXEC) < 0) return -1;
  if (setsockopt(sd, SOL_SOCKET, SO_SNDBUF, &bufsize, sizeof(bufsize)) < 0) return -1;
  if (setsockopt(sd, SOL_SOCKET, SO_RCVBUF, &bufsize, sizeof(bufsize)) < 0) return -1;
  return 0;
}

char *worker_ioc2msg(iocache *ioc, unsigned long *size, int flags) {
  (void)flags;
  return iocache_use_delim(ioc, MSG_DELIM, MSG_DELIM_LEN, size);
}

int worker_buf2kvvec_prealloc(struct kvvec *kvv, char *buf, unsigned long len, int flags) {
  // The parser takes an unsigned int, so a longer length is refused here instead of being cut
  // short.
  if (len > 0xffffffffUL) return -1;
  return buf2kvvec_prealloc(kvv, buf, static_cast<unsigned int>(len), KV_SEP, PAIR_SEP, flags);
}

struct kvvec_buf *worker_build_msg(struct kvvec *kvv) {
  if (!kvv || !framable(kvv)) {
    errno = EINVAL;
    return nullptr;
  }
  struct kvvec_buf *kvvb = build_kvvec_buf(kvv, KV_SEP, PAIR_SEP);
  if (!kvvb) {
    errno = ENOMEM;
    return nullptr;
  }
  // The extra byte holds a NUL after the delimiter, which buflen does not count. For a=1 and b=2
  // the text is 7 bytes, and the 3-byte delimiter makes buflen 10 and bufsize 11.
  auto *buf = static_cast<char *>(std::realloc(kvvb->buf, kvvb->buflen + MSG_DELIM_LEN + 1));
  // A failed realloc leaves the old block with kvvb, so destroying kvvb releases it too.
  if (!buf) {
    kvvec_buf_destroy(kvvb);
    return nullptr;
  }
  std::memcpy(buf + kvvb->buflen, MSG_DELIM, MSG_DELIM_LEN);
  kvvb->buf = buf;
  kvvb->buflen += MSG_DELIM_LEN;
  kvvb->buf[kvvb->buflen] = '\0';
  kvvb->bufsize = kvvb->buflen + 1;
  return kvvb;
}

int worker_send_kvvec(int sd, struct kvvec *kvv) {
  struct kvvec_buf *kvvb = worker_build_msg(kvv);
  if (!kvvb) return -1;
  int rc = nsock_write_all(sd, kvvb->buf, kvvb->buflen);
  // Saved because freeing the buffer could overwrite the error of the write. On success the
  // returned length includes the delimiter.
  int saved = errno;
  int len = static_cast<int>(kvvb->buflen);
  kvvec_buf_destroy(kvvb);
  errno = saved;
  return rc < 0 ? -1 : len;
}

}  // extern "C"
