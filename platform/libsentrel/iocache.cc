// Input cache: one buffer with a read offset (start of what is not handed
// out yet) and a fill mark. Before each read the unread bytes move to the
// front, so the whole free room is usable.
#include "libsentrel/iocache.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

struct iocache {
  char *buf;
  unsigned long size;
  unsigned long offset;  // first byte not handed out
  unsigned long len;     // bytes in buf
};

namespace {

void compact(iocache *ioc) {
  if (ioc->offset == 0) return;
  std::memmove(ioc->buf, ioc->buf + ioc->offset, ioc->len - ioc->offset);
  ioc->len -= ioc->offset;
  ioc->offset = 0;
}

}  // namespace

extern "C" {

iocache *iocache_create(unsigned long size) {
  if (size == 0) return nullptr;
  auto *ioc = static_cast<iocache *>(std::calloc(1, sizeof(iocache)));
  if (!ioc) return nullptr;
  ioc->buf = static_cast<char *>(std::malloc(size));
  if (!ioc->buf) {
    std::free(ioc);
    return nullptr;
  }
  ioc->size = size;
  return ioc;
}

void iocache_destroy(iocache *ioc) {
  if (!ioc) return;
  std::free(ioc->buf);
  std::free(ioc);
}

int iocache_read(iocache *ioc, int fd) {
  if (!ioc) {
    errno = EINVAL;
    return -1;
  }
  compact(ioc);
  unsigned long room = ioc->size - ioc->len;
  if (room == 0) {
    errno = ENOBUFS;
    return -1;
  }
  if (room > INT_MAX) room = INT_MAX;
  ssize_t n;
  do {
    n = read(fd, ioc->buf + ioc->len, room);
  } while (n < 0 && errno == EINTR);
  if (n > 0) ioc->len += static_cast<unsigned long>(n);
  return static_cast<int>(n);
}

char *iocache_use_delim(iocache *ioc, const char *delim, size_t delim_len, unsigned long *size) {
  if (size) *size = 0;
  if (!ioc || !delim || delim_len == 0) return nullptr;
  char *start = ioc->buf + ioc->offset;
  unsigned long avail = ioc->len - ioc->offset;
  if (avail < delim_len) return nullptr;
  // memmem finds the first complete delimiter, NUL bytes included.
  auto *hit = static_cast<char *>(memmem(start, avail, delim, delim_len));
  if (!hit) return nullptr;
  unsigned long msg_len = static_cast<unsigned long>(hit - start);
  *hit = '\0';  // the delimiter's first byte terminates the message
  ioc->offset += msg_len + delim_len;
  if (size) *size = msg_len;
  return start;
}

char *iocache_use_size(iocache *ioc, unsigned long size) {
  if (!ioc || size > ioc->len - ioc->offset) return nullptr;
  char *start = ioc->buf + ioc->offset;
  ioc->offset += size;
  return start;
}

unsigned long iocache_available(const iocache *ioc) { return ioc ? ioc->len - ioc->offset : 0; }

unsigned long iocache_capacity(const iocache *ioc) { return ioc ? ioc->size - (ioc->len - ioc->offset) : 0; }

unsigned long iocache_size(const iocache *ioc) { return ioc ? ioc->size : 0; }

}  // extern "C"
