/*
 * Exercises the tree through its C interface with pointers to ints as records. Small fixed trees
 * check duplicates, visiting orders, early stopping and the empty case, and a longer random run
 * compares the tree with std::set. The tree stores addresses, so the tests keep their key arrays
 * at a fixed size after inserting and often compare returned pointers as well as values.
 */
#include "libsentrel/rbtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {

// Yields -1, 0 or 1 from two comparisons, where a plain x - y could overflow for distant values.
int cmp_int(const void *a, const void *b) {
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  return (x > y) - (x < y);
}

int collect(void *data, void *arg) {
  static_cast<std::vector<int> *>(arg)->push_back(*static_cast<int *>(data));
  return 0;
}

// The null destructor fits keys owned by the tests. Destroying reads no record then, so keys
// declared after the tree may go out of scope first.
struct Tree {
  rbtree *t = rbtree_create(cmp_int);
  ~Tree() { rbtree_destroy(t, nullptr); }
  std::vector<int> walk(int order) const {
    std::vector<int> out;
    EXPECT_EQ(0, rbtree_traverse_node(t, order, collect, &out));
    return out;
  }
};

TEST(RbtreeTest, EqualKeyIsRefusedAndNotStored) {
  Tree tree;
  int a = 5, b = 5;
  EXPECT_EQ(0, rbtree_insert(tree.t, &a));
  EXPECT_NE(0, rbtree_insert(tree.t, &b));
  EXPECT_EQ(1u, rbtree_num_nodes(tree.t));
  // Looking up with b must return the address of a, which proves that the refused insert did not
  // replace the stored record.
  EXPECT_EQ(&a, rbtree_find(tree.t, &b));
}

TEST(RbtreeTest, InorderAscendsAndDescendingReverses) {
  Tree tree;
  std::vector<int> keys{50, 20, 80, 10, 30, 70, 90, 25, 35, 5, 1, 99};
  for (int &k : keys) ASSERT_EQ(0, rbtree_insert(tree.t, &k));
  std::vector<int> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, tree.walk(RBTREE_INORDER));
  std::vector<int> reversed(sorted.rbegin(), sorted.rend());
  EXPECT_EQ(reversed, tree.walk(RBTREE_DESCENDING));
  // These two orders depend on how the tree was balanced, so the test sorts what was seen and
  // checks only that each key came up once.
  for (int order : {RBTREE_PREORDER, RBTREE_POSTORDER}) {
    std::vector<int> seen = tree.walk(order);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(sorted, seen) << "order " << order;
  }
}

struct StopAt {
  int stop_key;
  int result;
  std::vector<int> seen;
};

int stop_cb(void *data, void *arg) {
  auto *s = static_cast<StopAt *>(arg);
  int k = *static_cast<int *>(data);
  // Recorded before the stop test, so the stopping key itself belongs to the expected list:
  // stopping at 3 gives 1, 2, 3.
  s->seen.push_back(k);
  return k == s->stop_key ? s->result : 0;
}

TEST(RbtreeTest, TraversalStopsAtFirstNonZeroAndReturnsIt) {
  Tree tree;
  std::vector<int> keys{4, 2, 6, 1, 3, 5, 7};
  for (int &k : keys) rbtree_insert(tree.t, &k);
  struct Case {
    int stop_key, result;
    std::vector<int> seen;
  } cases[] = {
      {1, 7, {1}},
      {3, -1, {1, 2, 3}},
      {7, 42, {1, 2, 3, 4, 5, 6, 7}},
      {100, 9, {1, 2, 3, 4, 5, 6, 7}},  // never hit: 0
  };
  for (const Case &c : cases) {
    StopAt s{c.stop_key, c.result, {}};
    int rc = rbtree_traverse_node(tree.t, RBTREE_INORDER, stop_cb, &s);
    // 100 is not among the keys, so the callback keeps returning 0 and the configured result 9
    // must not appear.
    EXPECT_EQ(c.stop_key == 100 ? 0 : c.result, rc) << c.stop_key;
    EXPECT_EQ(c.seen, s.seen) << c.stop_key;
  }
}

TEST(RbtreeTest, EmptyTree) {
  Tree tree;
  int k = 1;
  EXPECT_EQ(nullptr, rbtree_find(tree.t, &k));
  EXPECT_EQ(nullptr, rbtree_remove(tree.t, &k));
  EXPECT_TRUE(tree.walk(RBTREE_INORDER).empty());
  EXPECT_EQ(0u, rbtree_num_nodes(tree.t));
}

// Random inserts and removals against std::set; removal exercises every
// delete fix-up case, and ordering after each batch shows the tree intact.
TEST(RbtreeTest, MatchesOrderedSetUnderChurn) {
  Tree tree;
  // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  std::vector<int> pool(2000);
  // With pool[i] equal to i, the key alone tells which address the tree should hand back.
  for (int i = 0; i < 2000; i++) pool[i] = i;
  std::set<int> model;
  for (int round = 0; round < 20; round++) {
    for (int i = 0; i < 300; i++) {
      int k = static_cast<int>(rng() % pool.size());
      int rc = rbtree_insert(tree.t, &pool[k]);
      // The set reports whether k was new, which decides between 0 and the duplicate code.
      EXPECT_EQ(model.insert(k).second ? 0 : RBTREE_EDUPE, rc);
    }
    for (int i = 0; i < 200; i++) {
      int k = static_cast<int>(rng() % pool.size());
      // The lookup key is a local copy, so getting &pool[k] back shows that the stored pointer was
      // returned and not the argument.
      void *got = rbtree_remove(tree.t, &k);
      EXPECT_EQ(model.erase(k) ? &pool[k] : nullptr, got);
    }
    ASSERT_EQ(model.size(), rbtree_num_nodes(tree.t));
    ASSERT_EQ(std::vector<int>(model.begin(), model.end()), tree.walk(RBTREE_INORDER));
  }
}

// Kept at namespace scope because the destructor callback receives nothing but the record.
int destroyed;
void count_destroy(void *) { destroyed++; }

TEST(RbtreeTest, DestroyHandsEveryRecordToDestructor) {
  rbtree *t = rbtree_create(cmp_int);
  std::vector<int> keys(100);
  for (int i = 0; i < 100; i++) {
    keys[i] = i;
    rbtree_insert(t, &keys[i]);
  }
  destroyed = 0;
  rbtree_destroy(t, count_destroy);
  EXPECT_EQ(100, destroyed);
}

}  // namespace
