// Bit map over an array of 64-bit words. Bits past `size` inside the last
// word are kept clear, so counting and uniting never see stray bits.
#include "libsentrel/bitmap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned long kWordBits = 64;

// Rounds up: 64 bits need 1 word, 65 need 2, and 0 need none. Adding 63 before dividing would
// overflow for sizes near the type's maximum.
unsigned long words_for(unsigned long bits) { return bits / kWordBits + (bits % kWordBits != 0); }

}  // namespace

struct bitmap {
  std::uint64_t *words;  // NULL for a map of 0 bits
  unsigned long size;    // bits
};

extern "C" {

// calloc makes a new map start with every bit clear. On failure nothing is left allocated.
bitmap *bitmap_create(unsigned long size) {
  auto *bm = static_cast<bitmap *>(std::calloc(1, sizeof(bitmap)));
  if (!bm) return nullptr;
  unsigned long n = words_for(size);
  if (n) {
    bm->words = static_cast<std::uint64_t *>(std::calloc(n, sizeof(std::uint64_t)));
    if (!bm->words) {
      std::free(bm);
      return nullptr;
    }
  }
  bm->size = size;
  return bm;
}

void bitmap_destroy(bitmap *bm) {
  if (!bm) return;
  std::free(bm->words);
  std::free(bm);
}

int bitmap_set(bitmap *bm, unsigned long pos) {
  if (!bm || pos >= bm->size) return -1;
  // Position 70 is bit 6 of word 1. The one must be 64 bits wide, since the shift can reach 63.
  bm->words[pos / kWordBits] |= std::uint64_t{1} << (pos % kWordBits);
  return 0;
}

int bitmap_unset(bitmap *bm, unsigned long pos) {
  if (!bm || pos >= bm->size) return -1;
  bm->words[pos / kWordBits] &= ~(std::uint64_t{1} << (pos % kWordBits));
  return 0;
}

int bitmap_isset(const bitmap *bm, unsigned long pos) {
  if (!bm || pos >= bm->size) return 0;
  return (bm->words[pos / kWordBits] >> (pos % kWordBits)) & 1;
}

void bitmap_clear(bitmap *bm) {
  if (bm && bm->words) std::memset(bm->words, 0, words_for(bm->size) * sizeof(std::uint64_t));
}

// ORs second into first, which takes the larger size. With sizes 10 and 300, first grows from 1
// word to 5 and the 4 new words are zeroed, because realloc leaves them undefined. If realloc
// fails, first keeps its old words and size.
int bitmap_unite(bitmap *first, const bitmap *second) {
  if (!first || !second) return -1;
  unsigned long have = words_for(first->size), need = words_for(second->size);
  if (need > have) {
    auto *w = static_cast<std::uint64_t *>(std::realloc(first->words, need * sizeof(std::uint64_t)));
    if (!w) return -1;
    std::memset(w + have, 0, (need - have) * sizeof(std::uint64_t));
    first->words = w;
  }
  // Also needed when no word was added: sizes 10 and 20 share one word.
  if (second->size > first->size) first->size = second->size;
  for (unsigned long i = 0; i < need; i++) first->words[i] |= second->words[i];
  return 0;
}

unsigned long bitmap_count_set_bits(const bitmap *bm) {
  if (!bm) return 0;
  unsigned long n = 0, words = words_for(bm->size);
  for (unsigned long i = 0; i < words; i++) n += static_cast<unsigned long>(__builtin_popcountll(bm->words[i]));
  return n;
}

// The size in bits, not the number of bits set.
unsigned long bitmap_cardinality(const bitmap *bm) { return bm ? bm->size : 0; }

}  // extern "C"
