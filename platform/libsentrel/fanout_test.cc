/*
 * Exercises the table through its public calls: colliding and very large keys, duplicate refusal,
 * removal from within a chain, cleanup on destroy, and a requested size of zero.
 */
#include "libsentrel/fanout.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(FanoutTest, KeysBeyondBucketCountAndCollisions) {
  fanout_table *t = fanout_create(16);
  int v[6];
  // In 16 buckets, 0, 16 and 32 share bucket 0, while 17, 1000000007 and ~0UL land in 1, 7 and 15.
  unsigned long keys[] = {0, 16, 32, 17, 1000000007UL, ~0UL};
  for (int i = 0; i < 6; i++) ASSERT_EQ(0, fanout_add(t, keys[i], &v[i]));
  for (int i = 0; i < 6; i++) EXPECT_EQ(&v[i], fanout_get(t, keys[i])) << keys[i];
  EXPECT_EQ(nullptr, fanout_get(t, 48));
  EXPECT_EQ(FANOUT_EDUPE, fanout_add(t, 16, &v[0]));
  EXPECT_EQ(&v[1], fanout_get(t, 16));
  EXPECT_EQ(&v[1], fanout_remove(t, 16));
  EXPECT_EQ(nullptr, fanout_remove(t, 16));
  EXPECT_EQ(&v[0], fanout_get(t, 0));
  EXPECT_EQ(&v[2], fanout_get(t, 32));
  fanout_destroy(t, nullptr);
}

TEST(FanoutTest, DestroyRunsDestructorOnRemainingData) {
  fanout_table *t = fanout_create(3);
  for (unsigned long k = 0; k < 50; k++) fanout_add(t, k * 7, std::malloc(8));
  // The removed data belongs to the caller, so it is freed here and destroy handles the other 49.
  std::free(fanout_remove(t, 7));
  fanout_destroy(t, std::free);  // the leak checker sees any data left behind
}

TEST(FanoutTest, ZeroSizeStillWorks) {
  fanout_table *t = fanout_create(0);
  int v;
  EXPECT_EQ(0, fanout_add(t, 99, &v));
  EXPECT_EQ(&v, fanout_get(t, 99));
  fanout_destroy(t, nullptr);
}

}  // namespace
