// Time differences, processor count and the per-thread formatting ring.
#include "libsentrel/misc.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// Widens before multiplying so the product does not depend on the width of time_t. The microsecond
// part may be negative: 10.9 s to 11.1 s is 1000000 - 800000 = 200000.
long long delta_usec(const struct timeval *start, const struct timeval *stop) {
  return (static_cast<long long>(stop->tv_sec) - start->tv_sec) * 1000000LL +
         (static_cast<long long>(stop->tv_usec) - start->tv_usec);
}

// Grown buffers are kept for reuse and freed when the thread ends.
struct Ring {
  char *buf[MKSTR_BUFS] = {};
  std::size_t size[MKSTR_BUFS] = {};
  unsigned next = 0;
  ~Ring() {
    for (char *b : buf) std::free(b);
  }
};

thread_local Ring ring;

}  // namespace

extern "C" {

float tv_delta_f(const struct timeval *start, const struct timeval *stop) {
  return static_cast<float>(static_cast<double>(delta_usec(start, stop)) / 1e6);
}

long tv_delta_msec(const struct timeval *start, const struct timeval *stop) {
  // Division truncates toward zero, so 1999 microseconds count as 1 ms.
  return static_cast<long>(delta_usec(start, stop) / 1000);
}

int online_cpus(void) {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 when it cannot tell; callers still get a usable count.
  return n > 0 ? static_cast<int>(n) : 1;
}

// The result belongs to the ring: do not free it. It stays valid until MKSTR_BUFS further calls on
// the same thread come round to its slot.
char *mkstr(const char *fmt, ...) {
  unsigned slot = ring.next;
  ring.next = (ring.next + 1) % MKSTR_BUFS;
  va_list ap, again;
  va_start(ap, fmt);
  // The first vsnprintf uses up ap, so a second pass needs its own copy.
  va_copy(again, ap);
  int len = vsnprintf(ring.buf[slot], ring.size[slot], fmt, ap);
  va_end(ap);
  // A fresh slot has size 0, so even an empty text allocates here and returns a real "" instead of
  // null.
  if (len >= 0 && static_cast<std::size_t>(len) >= ring.size[slot]) {
    std::size_t want = static_cast<std::size_t>(len) + 1;
    if (want < 256) want = 256;
    auto *b = static_cast<char *>(std::realloc(ring.buf[slot], want));
    if (!b) {
      va_end(again);
      return nullptr;
    }
    ring.buf[slot] = b;
    ring.size[slot] = want;
    len = vsnprintf(b, want, fmt, again);
  }
  va_end(again);
  return len < 0 ? nullptr : ring.buf[slot];
}

}  // extern "C"
