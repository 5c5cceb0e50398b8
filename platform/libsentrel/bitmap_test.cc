/*
 * Checks the bit map through its C interface, with sizes on both sides of a 64-bit word boundary
 * and the empty map. Each test builds its maps through a small owner that destroys them at scope
 * end, sets bits, and compares the set count and the size, which must change independently.
 */
#include "libsentrel/bitmap.h"

#include <gtest/gtest.h>

namespace {

struct Map {
  bitmap *bm;
  explicit Map(unsigned long bits) : bm(bitmap_create(bits)) {}
  ~Map() { bitmap_destroy(bm); }
};

TEST(BitmapTest, SizesIncludingZeroStartClearAndRefusePastEnd) {
  for (unsigned long size : {0UL, 1UL, 63UL, 64UL, 65UL, 1000UL}) {
    Map m(size);
    ASSERT_NE(nullptr, m.bm) << size;
    EXPECT_EQ(size, bitmap_cardinality(m.bm));
    EXPECT_EQ(0UL, bitmap_count_set_bits(m.bm));
    // The first position past the end, its neighbour, one a whole word further and the largest
    // possible value must all be refused. For size 63, position 63 still lies inside the allocated
    // word, so only the size check can reject it.
    for (unsigned long pos : {size, size + 1, size + 64, ~0UL}) {
      EXPECT_EQ(0, bitmap_isset(m.bm, pos)) << size << "@" << pos;
      EXPECT_EQ(-1, bitmap_set(m.bm, pos)) << size << "@" << pos;
    }
    if (size) {
      EXPECT_EQ(0, bitmap_set(m.bm, size - 1));
      EXPECT_EQ(1, bitmap_isset(m.bm, size - 1));
      EXPECT_EQ(1UL, bitmap_count_set_bits(m.bm));
    }
  }
  EXPECT_EQ(0, bitmap_isset(nullptr, 0));
}

TEST(BitmapTest, SetUnsetClearCount) {
  Map m(200);
  for (unsigned long pos : {0UL, 5UL, 63UL, 64UL, 127UL, 199UL}) bitmap_set(m.bm, pos);
  bitmap_set(m.bm, 5);  // setting twice counts once
  EXPECT_EQ(6UL, bitmap_count_set_bits(m.bm));
  EXPECT_EQ(0, bitmap_isset(m.bm, 6));
  bitmap_unset(m.bm, 63);
  EXPECT_EQ(0, bitmap_isset(m.bm, 63));
  EXPECT_EQ(1, bitmap_isset(m.bm, 64));
  bitmap_clear(m.bm);
  EXPECT_EQ(0UL, bitmap_count_set_bits(m.bm));
  EXPECT_EQ(200UL, bitmap_cardinality(m.bm));
}

TEST(BitmapTest, UniteOrsAndGrowsFirst) {
  // Covers equal sizes, growth, a smaller second map, and an empty map on either side.
  struct Case {
    unsigned long first_size, second_size;
  } cases[] = {{100, 100}, {10, 300}, {300, 10}, {0, 70}, {70, 0}};
  for (const Case &c : cases) {
    Map a(c.first_size), b(c.second_size);
    if (c.first_size) bitmap_set(a.bm, 1);
    if (c.second_size) {
      bitmap_set(b.bm, c.second_size - 1);
      bitmap_set(b.bm, 1);
    }
    ASSERT_EQ(0, bitmap_unite(a.bm, b.bm));
    unsigned long big = std::max(c.first_size, c.second_size);
    EXPECT_EQ(big, bitmap_cardinality(a.bm));
    if (c.second_size) {
      EXPECT_EQ(1, bitmap_isset(a.bm, c.second_size - 1));
    }
    EXPECT_EQ(big ? 1 : 0, bitmap_isset(a.bm, 1));
    // Bit 1 is shared and counts once; second's last bit adds another. Sizes 10 and 300 give bits
    // 1 and 299, so 2; sizes 70 and 0 give only bit 1.
    unsigned long expect = (c.first_size || c.second_size ? 1 : 0) + (c.second_size > 2 ? 1 : 0);
    EXPECT_EQ(expect, bitmap_count_set_bits(a.bm)) << c.first_size << "|" << c.second_size;
    EXPECT_EQ(c.second_size, bitmap_cardinality(b.bm));  // second untouched
  }
}

}  // namespace
