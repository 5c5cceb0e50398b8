/*
 * Tests the scheduling queue by adding entries with known times and checking the order in which
 * their data pointers come back. Tables cover ordering and ties, further tests cover peeking,
 * removal by handle and destruction, and a long random run compares the queue with an ordered map.
 * Handles returned by the add calls are used only while their entry is still queued, because
 * removing or popping an entry frees it.
 */
#include "libsentrel/squeue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace {

// Starts with room for 4 entries, so the tests that queue more also make the heap grow. Flag 0
// leaves the data alone, as it points to ints the tests own.
struct Queue {
  squeue_t *q = squeue_create(4);
  ~Queue() { squeue_destroy(q, 0); }
  // A null from squeue_pop marks the end, which works because the tests using this helper queue no
  // null data.
  std::vector<int> drain() {
    std::vector<int> out;
    while (void *d = squeue_pop(q)) out.push_back(*static_cast<int *>(d));
    return out;
  }
};

// Each element equals its index, so a popped pointer can be read back as the id of the entry.
int ids[32] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
               16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

// One insertion: seconds, microseconds (-1: squeue_add), data id.
struct Add {
  time_t sec;
  long usec;
  int id;
};

// In the row with mixed kinds at second 5, the sub-second keys are 1, 0, 1, 0. The two zeros come
// first in insertion order, then the two ones, giving 1, 3, 0, 2.
TEST(SqueueTest, OrderTable) {
  struct Case {
    const char *name;
    std::vector<Add> adds;
    std::vector<int> order;
  } cases[] = {
      {"by seconds", {{30, -1, 0}, {10, -1, 1}, {20, -1, 2}}, {1, 2, 0}},
      {"by microseconds", {{10, 500, 0}, {10, 2, 1}, {10, 999999, 2}}, {1, 0, 2}},
      {"fifo among equal keys", {{5, 7, 0}, {5, 7, 1}, {5, 7, 2}, {5, 7, 3}}, {0, 1, 2, 3}},
      {"fifo among whole seconds", {{5, -1, 0}, {5, -1, 1}, {5, -1, 2}}, {0, 1, 2}},
      {"whole second after usec 0 added later", {{5, -1, 0}, {5, 0, 1}, {5, -1, 2}, {5, 0, 3}}, {1, 3, 0, 2}},
      {"whole second before usec 1", {{5, 1, 0}, {5, -1, 1}}, {1, 0}},
      {"usec carries into seconds", {{5, 1500000, 0}, {6, 400000, 1}, {6, 600000, 2}}, {1, 0, 2}},
      {"negative usec borrows", {{6, -1, 0}, {6, 0, 1}, {7, -1000001, 2}}, {2, 1, 0}},
  };
  for (const Case &c : cases) {
    Queue q;
    // A usec of exactly -1 selects squeue_add, so in the borrowing row it is the third entry that
    // tests a negative value: 7 s minus 1000001 usec is 5.999999 s, ahead of both entries at 6.
    for (const Add &a : c.adds)
      ASSERT_NE(nullptr, a.usec == -1 ? squeue_add(q.q, a.sec, &ids[a.id])
                                      : squeue_add_usec(q.q, a.sec, a.usec, &ids[a.id]));
    EXPECT_EQ(c.order, q.drain()) << c.name;
  }
}

TEST(SqueueTest, PeekKeepsAndRuntimeIsNormalised) {
  Queue q;
  EXPECT_EQ(nullptr, squeue_peek(q.q));
  EXPECT_EQ(nullptr, squeue_pop(q.q));
  // 100 s plus 2500000 usec is 102.5 s, so the entry added next for 101 s must be the one peeked.
  squeue_event *e = squeue_add_usec(q.q, 100, 2500000, &ids[1]);
  squeue_add(q.q, 101, &ids[2]);
  const struct timeval *tv = squeue_event_runtime(e);
  EXPECT_EQ(102, tv->tv_sec);
  EXPECT_EQ(500000, tv->tv_usec);
  EXPECT_EQ(&ids[1], squeue_event_data(e));
  EXPECT_EQ(&ids[2], squeue_peek(q.q));
  EXPECT_EQ(&ids[2], squeue_peek(q.q));
  EXPECT_EQ(2u, squeue_size(q.q));
}

TEST(SqueueTest, RemoveByHandleAnywhere) {
  for (int victim = 0; victim < 8; victim++) {
    Queue q;
    squeue_event *h[8];
    // Since 5 and 8 share no factor, the offsets are all different: 0, 5, 2, 7, 4, 1, 6, 3.
    // Entries therefore go in out of order and without ties.
    for (int i = 0; i < 8; i++) h[i] = squeue_add(q.q, 100 + (i * 5) % 8, &ids[i]);
    ASSERT_EQ(0, squeue_remove(q.q, h[victim]));
    std::vector<int> got = q.drain();
    EXPECT_EQ(7u, got.size());
    // Converts ids back to their time offsets, which must rise strictly whichever entry was taken
    // out.
    for (size_t i = 1; i < got.size(); i++) EXPECT_LT((got[i - 1] * 5) % 8, (got[i] * 5) % 8);
    for (int id : got) EXPECT_NE(victim, id);
  }
  Queue q;
  errno = 0;
  EXPECT_EQ(-1, squeue_remove(q.q, nullptr));
  EXPECT_EQ(EINVAL, errno);
}

// Random adds, pops and removals against an ordered model keyed like the
// queue: (second, sub-second slot, insertion number).
TEST(SqueueTest, MatchesModelUnderChurn) {
  Queue q;
  std::mt19937 rng(3);
  using Key = std::pair<std::pair<long, long>, long>;
  std::map<Key, std::pair<int *, squeue_event *>> model;
  // Sized once, because the queue and the model both hold addresses into it.
  std::vector<int> data(30000);
  long seq = 0;
  for (int step = 0; step < 30000; step++) {
    // Values 0 to 4 add, 5 to 7 pop and 8 to 9 remove by handle. An empty model forces an add, so
    // the other branches have an entry to work on.
    unsigned op = rng() % 10;
    if (op < 5 || model.empty()) {
      // 50 seconds with five sub-second slots make 250 distinct keys, so ties are frequent and the
      // insertion number gets tested.
      time_t sec = rng() % 50;
      long usec = rng() % 3 == 0 ? -1 : static_cast<long>(rng() % 4);
      data[step] = step;
      squeue_event *e = usec < 0 ? squeue_add(q.q, sec, &data[step]) : squeue_add_usec(q.q, sec, usec, &data[step]);
      long sub = usec < 0 ? 1 : 2 * usec;
      model[{{sec, sub}, seq++}] = {&data[step], e};
    } else if (op < 8) {
      EXPECT_EQ(model.begin()->second.first, squeue_peek(q.q));
      EXPECT_EQ(model.begin()->second.first, squeue_pop(q.q));
      model.erase(model.begin());
    } else {
      auto it = model.begin();
      std::advance(it, rng() % model.size());
      EXPECT_EQ(0, squeue_remove(q.q, it->second.second));
      // The handle is dead after the removal, and erasing it here keeps it from being picked
      // again.
      model.erase(it);
    }
    ASSERT_EQ(model.size(), squeue_size(q.q));
  }
}

TEST(SqueueTest, DestroyWithFreeDataFreesRemainingData) {
  // A horizon of 0 allocates no slots up front. The first add reserves 64 and the 65th doubles
  // that to 128.
  squeue_t *q = squeue_create(0);
  for (int i = 0; i < 100; i++) squeue_add(q, i, std::malloc(16));
  // Popping hands the data to the caller, so this block is freed here and the other 99 are left to
  // the destroy call.
  std::free(squeue_pop(q));
  squeue_destroy(q, SQUEUE_FREE_DATA);  // the leak checker sees anything left
}

}  // namespace
