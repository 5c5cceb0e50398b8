// Scheduling queue: a binary min-heap of slots that carry the ordering key
// inline (so sifting never touches the entries), each entry knowing its slot
// for O(log n) removal by handle.
//
// Order key: seconds * 2^21 + sub, where sub is 2 * usec for squeue_add_usec
// and 1 for squeue_add, so a whole-second entry sits after the microsecond-0
// entries of its second and before microsecond 1. Ties are broken by an
// insertion counter, which makes equal run times first in first out.
#include "libsentrel/squeue.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

struct squeue_event {
  struct timeval tv;
  void *data;
  unsigned int pos;  // index of its slot in the heap
};

namespace {

constexpr std::int64_t kSubRange = std::int64_t{1} << 21;  // > 2 * 999999 + 1
constexpr std::int64_t kMaxSeconds = std::int64_t{1} << 41;

struct Slot {
  std::int64_t key;
  std::uint64_t seq;
  squeue_event *ev;
};

bool before(const Slot &a, const Slot &b) { return a.key < b.key || (a.key == b.key && a.seq < b.seq); }

}  // namespace

struct squeue {
  Slot *heap;
  unsigned int size;
  unsigned int alloc;
  std::uint64_t next_seq;
};

namespace {

void place(squeue *q, unsigned int i, const Slot &s) {
  q->heap[i] = s;
  s.ev->pos = i;
}

void sift_up(squeue *q, unsigned int i) {
  Slot s = q->heap[i];
  while (i > 0) {
    unsigned int parent = (i - 1) / 2;
    if (!before(s, q->heap[parent])) break;
    place(q, i, q->heap[parent]);
    i = parent;
  }
  place(q, i, s);
}

void sift_down(squeue *q, unsigned int i) {
  Slot s = q->heap[i];
  for (;;) {
    unsigned int child = 2 * i + 1;
    if (child >= q->size) break;
    if (child + 1 < q->size && before(q->heap[child + 1], q->heap[child])) child++;
    if (!before(q->heap[child], s)) break;
    place(q, i, q->heap[child]);
    i = child;
  }
  place(q, i, s);
}

bool reserve_one(squeue *q) {
  if (q->size < q->alloc) return true;
  unsigned int n = q->alloc ? q->alloc * 2 : 64;
  if (n <= q->alloc) return false;
  auto *h = static_cast<Slot *>(std::realloc(q->heap, static_cast<std::size_t>(n) * sizeof(Slot)));
  if (!h) return false;
  q->heap = h;
  q->alloc = n;
  return true;
}

squeue_event *add_entry(squeue_t *q, time_t sec, long usec, bool whole_second, void *data) {
  if (!q) {
    errno = EINVAL;
    return nullptr;
  }
  // Normalise so 0 <= usec < 1000000.
  sec += usec / 1000000;
  usec %= 1000000;
  if (usec < 0) {
    usec += 1000000;
    sec--;
  }
  std::int64_t s = sec;
  if (s > kMaxSeconds) s = kMaxSeconds;
  if (s < -kMaxSeconds) s = -kMaxSeconds;
  if (!reserve_one(q)) {
    errno = ENOMEM;
    return nullptr;
  }
  auto *ev = static_cast<squeue_event *>(std::malloc(sizeof(squeue_event)));
  if (!ev) {
    errno = ENOMEM;
    return nullptr;
  }
  ev->tv.tv_sec = sec;
  ev->tv.tv_usec = usec;
  ev->data = data;
  Slot slot{s * kSubRange + (whole_second ? 1 : 2 * usec), q->next_seq++, ev};
  unsigned int i = q->size++;
  place(q, i, slot);
  sift_up(q, i);
  return ev;
}

void remove_at(squeue *q, unsigned int i) {
  std::free(q->heap[i].ev);
  q->size--;
  if (i == q->size) return;
  place(q, i, q->heap[q->size]);
  if (i > 0 && before(q->heap[i], q->heap[(i - 1) / 2]))
    sift_up(q, i);
  else
    sift_down(q, i);
}

}  // namespace

extern "C" {

squeue_t *squeue_create(unsigned int horizon) {
  auto *q = static_cast<squeue *>(std::calloc(1, sizeof(squeue)));
  if (!q) return nullptr;
  if (horizon) {
    q->heap = static_cast<Slot *>(std::malloc(static_cast<std::size_t>(horizon) * sizeof(Slot)));
    if (!q->heap) {
      std::free(q);
      return nullptr;
    }
    q->alloc = horizon;
  }
  return q;
}

void squeue_destroy(squeue_t *q, int flags) {
  if (!q) return;
  for (unsigned int i = 0; i < q->size; i++) {
    if (flags & SQUEUE_FREE_DATA) std::free(q->heap[i].ev->data);
    std::free(q->heap[i].ev);
  }
  std::free(q->heap);
  std::free(q);
}

squeue_event *squeue_add(squeue_t *q, time_t when, void *data) { return add_entry(q, when, 0, true, data); }

squeue_event *squeue_add_usec(squeue_t *q, time_t when, time_t usec, void *data) {
  // Carry whole seconds first so a huge usec cannot overflow the long.
  return add_entry(q, when + usec / 1000000, static_cast<long>(usec % 1000000), false, data);
}

void *squeue_peek(squeue_t *q) { return q && q->size ? q->heap[0].ev->data : nullptr; }

void *squeue_pop(squeue_t *q) {
  if (!q || !q->size) return nullptr;
  void *data = q->heap[0].ev->data;
  remove_at(q, 0);
  return data;
}

int squeue_remove(squeue_t *q, squeue_event *evt) {
  if (!q || !evt || evt->pos >= q->size || q->heap[evt->pos].ev != evt) {
    errno = EINVAL;
    return -1;
  }
  remove_at(q, evt->pos);
  return 0;
}

unsigned int squeue_size(const squeue_t *q) { return q ? q->size : 0; }

const struct timeval *squeue_event_runtime(const squeue_event *evt) { return evt ? &evt->tv : nullptr; }

void *squeue_event_data(const squeue_event *evt) { return evt ? evt->data : nullptr; }

}  // extern "C"
