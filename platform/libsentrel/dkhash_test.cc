/*
 * Checks the two-key hash table through its C interface: key identity, key copying, error codes,
 * growth, and walks that remove or stop. Each test owns a fresh table, and the data pointers refer
 * to test storage that the table hands back but does not free. The walk callbacks record what they
 * see in a shared vector, which has to be cleared before each walk.
 */
#include "libsentrel/dkhash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Table {
  dkhash_table *t = dkhash_create(16);
  ~Table() { dkhash_destroy(t); }
};

// Only the addresses matter: each marks the entry it was stored with.
int tag[8];

TEST(DkhashTest, KeyPairsAreDistinct) {
  Table h;
  struct Case {
    const char *k1, *k2;
    int *data;
  } cases[] = {
      {"host", nullptr, &tag[0]}, {"host", "", &tag[1]},   {"host", "svc", &tag[2]},
      {"ab", "c", &tag[3]},       {"a", "bc", &tag[4]},    {"", nullptr, &tag[5]},
      {"svc", "host", &tag[6]},
  };
  for (const Case &c : cases) ASSERT_EQ(DKHASH_OK, dkhash_insert(h.t, c.k1, c.k2, c.data));
  for (const Case &c : cases) {
    EXPECT_EQ(c.data, dkhash_get(h.t, c.k1, c.k2)) << c.k1 << "/" << (c.k2 ? c.k2 : "(null)");
    EXPECT_EQ(DKHASH_EDUPE, dkhash_insert(h.t, c.k1, c.k2, &tag[7]));
  }
  // The refused duplicates must not have raised the count.
  EXPECT_EQ(sizeof(cases) / sizeof(cases[0]), dkhash_num_entries(h.t));
  EXPECT_EQ(nullptr, dkhash_get(h.t, "svc", nullptr));
  EXPECT_EQ(nullptr, dkhash_get(h.t, "nohost", nullptr));
}

TEST(DkhashTest, NullSecondKeyEqualsOnlyNull) {
  Table h;
  ASSERT_EQ(DKHASH_OK, dkhash_insert(h.t, "k", nullptr, &tag[0]));
  EXPECT_EQ(nullptr, dkhash_get(h.t, "k", ""));
  EXPECT_EQ(nullptr, dkhash_remove(h.t, "k", ""));
  EXPECT_EQ(&tag[0], dkhash_remove(h.t, "k", nullptr));
  EXPECT_EQ(nullptr, dkhash_get(h.t, "k", nullptr));
}

TEST(DkhashTest, KeysAreCopied) {
  Table h;
  std::string k1 = "name", k2 = "desc";
  dkhash_insert(h.t, k1.c_str(), k2.c_str(), &tag[0]);
  // The keys' buffers are overwritten after the insert, so a table that kept the caller's pointers
  // would no longer find the old names.
  k1.assign("xxxx");
  k2.assign("yyyy");
  EXPECT_EQ(&tag[0], dkhash_get(h.t, "name", "desc"));
}

TEST(DkhashTest, BadArgumentsAreOtherNegativeCodes) {
  Table h;
  int rc = dkhash_insert(h.t, nullptr, "x", &tag[0]);
  EXPECT_LT(rc, 0);
  EXPECT_NE(DKHASH_EDUPE, rc);
  EXPECT_NE(DKHASH_OK, dkhash_insert(nullptr, "a", nullptr, &tag[0]));
  EXPECT_EQ(nullptr, dkhash_get(h.t, nullptr, nullptr));
}

// Entry 1234 has the keys host123 and svc4, giving 2000 first keys with 10 second keys each. From
// 16 buckets the table doubles 11 times, to 32768, and every entry must survive each move to new
// chains.
TEST(DkhashTest, GrowsAndKeepsEveryEntry) {
  Table h;
  std::vector<int> data(20000);
  for (int i = 0; i < 20000; i++)
    ASSERT_EQ(DKHASH_OK, dkhash_insert(h.t, ("host" + std::to_string(i / 10)).c_str(),
                                       ("svc" + std::to_string(i % 10)).c_str(), &data[i]));
  for (int i = 0; i < 20000; i++)
    ASSERT_EQ(&data[i], dkhash_get(h.t, ("host" + std::to_string(i / 10)).c_str(),
                                   ("svc" + std::to_string(i % 10)).c_str()));
  EXPECT_EQ(20000u, dkhash_num_entries(h.t));
}

// A walker receives only the data pointer, so its record has to live outside the test.
std::vector<int *> visited;
int remove_odd(void *data) {
  visited.push_back(static_cast<int *>(data));
  return *static_cast<int *>(data) % 2 ? DKHASH_WALK_REMOVE : 0;
}
int stop_after_two(void *data) {
  visited.push_back(static_cast<int *>(data));
  return visited.size() == 2 ? DKHASH_WALK_STOP : 0;
}
// With both flags set, the entry is removed before the walk ends.
int remove_and_stop(void *data) {
  visited.push_back(static_cast<int *>(data));
  return DKHASH_WALK_REMOVE | DKHASH_WALK_STOP;
}

// Walk order depends on the hashes, so the checks use counts and the recorded pointers rather than
// an expected sequence.
TEST(DkhashTest, WalkRemovesAndStops) {
  Table h;
  int vals[10];
  for (int i = 0; i < 10; i++) {
    vals[i] = i;
    dkhash_insert(h.t, std::to_string(i).c_str(), nullptr, &vals[i]);
  }
  visited.clear();
  dkhash_walk_data(h.t, remove_odd);
  EXPECT_EQ(10u, visited.size());
  EXPECT_EQ(5u, dkhash_num_entries(h.t));
  for (int i = 0; i < 10; i++)
    EXPECT_EQ(i % 2 ? nullptr : &vals[i], dkhash_get(h.t, std::to_string(i).c_str(), nullptr));

  visited.clear();
  dkhash_walk_data(h.t, stop_after_two);
  EXPECT_EQ(2u, visited.size());
  EXPECT_EQ(5u, dkhash_num_entries(h.t));

  visited.clear();
  dkhash_walk_data(h.t, remove_and_stop);
  EXPECT_EQ(1u, visited.size());
  EXPECT_EQ(4u, dkhash_num_entries(h.t));
  // Removal frees the table's entry but not its data, so visited[0] still points into vals and
  // yields the key that must now be gone.
  EXPECT_EQ(nullptr, dkhash_get(h.t, std::to_string(*visited[0]).c_str(), nullptr));
}

}  // namespace
