/*
 * Checks time differences, the processor count and the formatting ring. The ring tests hold on to
 * returned pointers while more calls are made, since results must survive both a full round of
 * calls and work in other threads.
 */
#include "libsentrel/misc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

TEST(MiscTest, TimeDeltas) {
  struct Case {
    timeval start, stop;
    float seconds;
    long msec;
  } cases[] = {
      {{10, 0}, {10, 0}, 0.0f, 0},
      {{10, 0}, {11, 500000}, 1.5f, 1500},
      {{10, 900000}, {11, 100000}, 0.2f, 200},
      {{11, 0}, {10, 0}, -1.0f, -1000},
      {{0, 999}, {0, 1999}, 0.001f, 1},
      {{1700000000, 0}, {1700086400, 250000}, 86400.25f, 86400250},
  };
  for (const Case &c : cases) {
    EXPECT_FLOAT_EQ(c.seconds, tv_delta_f(&c.start, &c.stop)) << c.msec;
    EXPECT_EQ(c.msec, tv_delta_msec(&c.start, &c.stop));
  }
}

TEST(MiscTest, OnlineCpusAtLeastOne) { EXPECT_GE(online_cpus(), 1); }

TEST(MiscTest, MkstrResultsStayValidTogether) {
  char *a = mkstr("%d-%s", 1, "one");
  // Far beyond the first allocation of 256 bytes, so this slot must take the larger size.
  char *b = mkstr("%s", std::string(10000, 'x').c_str());  // grows its buffer
  char *results[MKSTR_BUFS];
  results[0] = a;
  results[1] = b;
  for (int i = 2; i < MKSTR_BUFS; i++) results[i] = mkstr("%d", i);
  EXPECT_STREQ("1-one", a);
  EXPECT_EQ(10000u, std::strlen(b));
  for (int i = 2; i < MKSTR_BUFS; i++) EXPECT_EQ(std::to_string(i), results[i]);
  // Call number MKSTR_BUFS + 1 reuses the slot of a, which therefore must not be read any more.
  char *empty = mkstr("%s", "");
  ASSERT_NE(nullptr, empty);
  EXPECT_STREQ("", empty);
}

TEST(MiscTest, MkstrIsPerThread) {
  char *mine = mkstr("main");
  std::thread t([] {
    // Enough calls to wrap a ring of up to 100 buffers, so a shared one would overwrite mine.
    for (int i = 0; i < 100; i++) mkstr("other %d", i);
  });
  t.join();
  EXPECT_STREQ("main", mine);
}

}  // namespace
