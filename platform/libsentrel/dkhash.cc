// Two-key hash table: separate chaining over a power-of-two bucket array
// that doubles at load factor 1. Each entry is one allocation holding both
// key copies; the full hash is kept so chains compare texts only on a hit.
#include "libsentrel/dkhash.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint32_t kNoSecondKey = UINT32_MAX;

struct Entry {
  Entry *next;
  std::uint64_t hash;
  void *data;
  std::uint32_t k1_len;
  std::uint32_t k2_len;  // kNoSecondKey for a NULL second key
  char keys[];           // k1, NUL, then k2, NUL when present
};

// Eight bytes a step, the tail as one short word with its length; keys are names, mostly
// shorter than a cache line.
std::uint64_t mix_bytes(std::uint64_t h, const char *s, std::size_t len) {
  for (; len >= 8; s += 8, len -= 8) {
    std::uint64_t w;
    std::memcpy(&w, s, 8);
    h = (h ^ w) * 0x9e3779b97f4a7c15ULL;
    h ^= h >> 32;
  }
  std::uint64_t w = len;
  for (std::size_t i = 0; i < len; i++)
    w |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[i])) << (8 * (i + 1));
  h = (h ^ w) * 0x9e3779b97f4a7c15ULL;
  return h ^ (h >> 32);
}

// Both keys with a marker between them (so ("ab","c") and
// ("a","bc") differ and a NULL second key differs from ""), then a
// murmur-style finaliser so the low bits used for buckets are well mixed.
std::uint64_t hash_keys(const char *k1, std::size_t l1, const char *k2, std::size_t l2) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  h = mix_bytes(h, k1, l1);
  h ^= k2 ? 0x5a : 0xa5;
  h *= 0x100000001b3ULL;
  if (k2) h = mix_bytes(h, k2, l2);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

bool entry_matches(const Entry *e, std::uint64_t h, const char *k1, std::size_t l1, const char *k2,
                   std::size_t l2) {
  if (e->hash != h || e->k1_len != l1) return false;
  if (!k2) {
    if (e->k2_len != kNoSecondKey) return false;
  } else if (e->k2_len != l2) {
    return false;
  }
  if (std::memcmp(e->keys, k1, l1) != 0) return false;
  return !k2 || std::memcmp(e->keys + l1 + 1, k2, l2) == 0;
}

}  // namespace

struct dkhash_table {
  Entry **buckets;
  std::size_t mask;  // bucket count - 1
  unsigned int count;
};

namespace {

// Finds the link that points at the matching entry (or at the chain's end).
Entry **find_link(dkhash_table *t, std::uint64_t h, const char *k1, std::size_t l1, const char *k2,
                  std::size_t l2) {
  Entry **link = &t->buckets[h & t->mask];
  while (*link && !entry_matches(*link, h, k1, l1, k2, l2)) link = &(*link)->next;
  return link;
}

bool grow(dkhash_table *t) {
  std::size_t n = (t->mask + 1) * 2;
  auto **b = static_cast<Entry **>(std::calloc(n, sizeof(Entry *)));
  if (!b) return false;
  for (std::size_t i = 0; i <= t->mask; i++) {
    for (Entry *e = t->buckets[i], *next; e; e = next) {
      next = e->next;
      Entry **slot = &b[e->hash & (n - 1)];
      e->next = *slot;
      *slot = e;
    }
  }
  std::free(t->buckets);
  t->buckets = b;
  t->mask = n - 1;
  return true;
}

}  // namespace

extern "C" {

dkhash_table *dkhash_create(unsigned int size) {
  std::size_t n = 16;
  while (n < size && n < (std::size_t{1} << 30)) n <<= 1;
  auto *t = static_cast<dkhash_table *>(std::calloc(1, sizeof(dkhash_table)));
  if (!t) return nullptr;
  t->buckets = static_cast<Entry **>(std::calloc(n, sizeof(Entry *)));
  if (!t->buckets) {
    std::free(t);
    return nullptr;
  }
  t->mask = n - 1;
  return t;
}

int dkhash_insert(dkhash_table *t, const char *k1, const char *k2, void *data) {
  if (!t || !k1) return DKHASH_EINVAL;
  std::size_t l1 = std::strlen(k1), l2 = k2 ? std::strlen(k2) : 0;
  if (l1 >= kNoSecondKey || l2 >= kNoSecondKey) return DKHASH_EINVAL;
  std::uint64_t h = hash_keys(k1, l1, k2, l2);
  if (*find_link(t, h, k1, l1, k2, l2)) return DKHASH_EDUPE;
  if (t->count > t->mask) grow(t);  // a failed grow only lengthens chains
  auto *e = static_cast<Entry *>(std::malloc(sizeof(Entry) + l1 + 1 + (k2 ? l2 + 1 : 0)));
  if (!e) return DKHASH_ENOMEM;
  e->hash = h;
  e->data = data;
  e->k1_len = static_cast<std::uint32_t>(l1);
  e->k2_len = k2 ? static_cast<std::uint32_t>(l2) : kNoSecondKey;
  std::memcpy(e->keys, k1, l1 + 1);
  if (k2) std::memcpy(e->keys + l1 + 1, k2, l2 + 1);
  Entry **slot = &t->buckets[h & t->mask];
  e->next = *slot;
  *slot = e;
  t->count++;
  return DKHASH_OK;
}

void *dkhash_get(dkhash_table *t, const char *k1, const char *k2) {
  if (!t || !k1) return nullptr;
  std::size_t l1 = std::strlen(k1), l2 = k2 ? std::strlen(k2) : 0;
  Entry *e = *find_link(t, hash_keys(k1, l1, k2, l2), k1, l1, k2, l2);
  return e ? e->data : nullptr;
}

void *dkhash_remove(dkhash_table *t, const char *k1, const char *k2) {
  if (!t || !k1) return nullptr;
  std::size_t l1 = std::strlen(k1), l2 = k2 ? std::strlen(k2) : 0;
  Entry **link = find_link(t, hash_keys(k1, l1, k2, l2), k1, l1, k2, l2);
  Entry *e = *link;
  if (!e) return nullptr;
  *link = e->next;
  void *data = e->data;
  std::free(e);
  t->count--;
  return data;
}

void dkhash_walk_data(dkhash_table *t, int (*walker)(void *data)) {
  if (!t || !walker) return;
  for (std::size_t i = 0; i <= t->mask; i++) {
    Entry **link = &t->buckets[i];
    while (*link) {
      Entry *e = *link;
      int r = walker(e->data);
      if (r & DKHASH_WALK_REMOVE) {
        *link = e->next;
        std::free(e);
        t->count--;
      } else {
        link = &e->next;
      }
      if (r & DKHASH_WALK_STOP) return;
    }
  }
}

unsigned int dkhash_num_entries(const dkhash_table *t) { return t ? t->count : 0; }

void dkhash_destroy(dkhash_table *t) {
  if (!t) return;
  for (std::size_t i = 0; i <= t->mask; i++) {
    for (Entry *e = t->buckets[i], *next; e; e = next) {
      next = e->next;
      std::free(e);
    }
  }
  std::free(t->buckets);
  std::free(t);
}

}  // extern "C"
