// I/O broker over poll(2). poll keeps no kernel-side registrations, so a
// descriptor closed, inherited by a child or reused behind our back can
// never leave a stale entry that keeps firing. Each registration carries a
// generation number; a poll works on a snapshot and calls a handler only
// when the registration it polled is still the current one.
#include "libsentrel/iobroker.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

struct Registration {
  iobroker_handler handler = nullptr;
  void *arg = nullptr;
  std::uint64_t gen = 0;  // 0: not registered
  std::size_t slot = 0;   // index in iobroker_set::fds
};

}  // namespace

struct iobroker_set {
  std::vector<Registration> regs;  // indexed by descriptor
  std::vector<pollfd> fds;         // dense, one per registration
  std::uint64_t next_gen = 1;
};

namespace {

bool registered(const iobroker_set *s, int fd) {
  return fd >= 0 && static_cast<std::size_t>(fd) < s->regs.size() && s->regs[fd].gen != 0;
}

void drop(iobroker_set *s, int fd) {
  std::size_t slot = s->regs[fd].slot;
  std::size_t last = s->fds.size() - 1;
  if (slot != last) {
    s->fds[slot] = s->fds[last];
    s->regs[s->fds[slot].fd].slot = slot;
  }
  s->fds.pop_back();
  s->regs[fd] = Registration{};
}

}  // namespace

extern "C" {

iobroker_set *iobroker_create(void) { return new (std::nothrow) iobroker_set; }

void iobroker_destroy(iobroker_set *iobs, int flags) {
  if (!iobs) return;
  if (flags & IOBROKER_CLOSE_SOCKETS) {
    for (const pollfd &p : iobs->fds) close(p.fd);
  }
  delete iobs;
}

int iobroker_register(iobroker_set *iobs, int fd, void *arg, iobroker_handler handler) {
  if (!iobs) return IOBROKER_ENOSET;
  if (fd < 0 || !handler) return IOBROKER_EINVAL;
  if (registered(iobs, fd)) return IOBROKER_EALREADY;
  try {
    if (static_cast<std::size_t>(fd) >= iobs->regs.size()) iobs->regs.resize(static_cast<std::size_t>(fd) + 1);
    iobs->fds.push_back(pollfd{fd, POLLIN, 0});
  } catch (const std::bad_alloc &) {
    return IOBROKER_ENOMEM;
  }
  Registration &r = iobs->regs[fd];
  r.handler = handler;
  r.arg = arg;
  r.gen = iobs->next_gen++;
  r.slot = iobs->fds.size() - 1;
  return IOBROKER_SUCCESS;
}

int iobroker_unregister(iobroker_set *iobs, int fd) {
  if (!iobs) return IOBROKER_ENOSET;
  if (fd < 0) return IOBROKER_EINVAL;
  if (!registered(iobs, fd)) return IOBROKER_ENOREG;
  drop(iobs, fd);
  return IOBROKER_SUCCESS;
}

int iobroker_close(iobroker_set *iobs, int fd) {
  if (!iobs) return IOBROKER_ENOSET;
  if (fd < 0) return IOBROKER_EINVAL;
  if (registered(iobs, fd)) drop(iobs, fd);
  return close(fd) == 0 ? IOBROKER_SUCCESS : IOBROKER_ELIB;
}

int iobroker_is_registered(iobroker_set *iobs, int fd) { return iobs && registered(iobs, fd) ? 1 : 0; }

int iobroker_poll(iobroker_set *iobs, int timeout) {
  if (!iobs) return IOBROKER_ENOSET;
  struct Polled {
    int fd;
    std::uint64_t gen;
  };
  std::vector<pollfd> snapshot;
  std::vector<Polled> polled;
  try {
    snapshot = iobs->fds;
    polled.reserve(snapshot.size());
  } catch (const std::bad_alloc &) {
    return IOBROKER_ENOMEM;
  }
  for (const pollfd &p : snapshot) polled.push_back(Polled{p.fd, iobs->regs[p.fd].gen});

  int ready = poll(snapshot.data(), snapshot.size(), timeout);
  if (ready < 0) return IOBROKER_ELIB;  // errno (EINTR included) is left for the caller

  int called = 0;
  for (std::size_t i = 0; i < snapshot.size() && ready > 0; i++) {
    if (!snapshot[i].revents) continue;
    ready--;
    int fd = polled[i].fd;
    // A handler run earlier in this loop may have unregistered this
    // descriptor, or closed it and registered a new file under its number.
    if (!registered(iobs, fd) || iobs->regs[fd].gen != polled[i].gen) continue;
    const Registration &r = iobs->regs[fd];
    r.handler(fd, snapshot[i].revents, r.arg);
    called++;
  }
  return called;
}

int iobroker_get_num_fds(iobroker_set *iobs) { return iobs ? static_cast<int>(iobs->fds.size()) : 0; }

int iobroker_max_usable_fds(void) {
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    return rl.rlim_cur > INT_MAX ? INT_MAX : (rl.rlim_cur < 1 ? 1 : static_cast<int>(rl.rlim_cur));
  }
  long n = sysconf(_SC_OPEN_MAX);
  return n > 0 && n <= INT_MAX ? static_cast<int>(n) : 1024;
}

const char *iobroker_strerror(int error) {
  switch (error) {
    case IOBROKER_SUCCESS: return "Success";
    case IOBROKER_ENOSET: return "Invalid I/O broker set";
    case IOBROKER_ELIB: return std::strerror(errno);
    case IOBROKER_EALREADY: return "Descriptor is already registered";
    case IOBROKER_ENOREG: return "Descriptor is not registered";
    case IOBROKER_EINVAL: return "Invalid argument";
    case IOBROKER_ENOMEM: return "Out of memory";
    default: return "Unknown I/O broker error";
  }
}

}  // extern "C"
