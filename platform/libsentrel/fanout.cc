// Id table: a fixed array of buckets (id modulo the bucket count), each a
// singly linked chain.
#include "libsentrel/fanout.h"

#include <cstdlib>

namespace {

struct Entry {
  Entry *next;
  unsigned long key;
  void *data;
};

}  // namespace

struct fanout_table {
  Entry **buckets;
  unsigned long size;
};

namespace {

// Returns the address of the pointer leading to the entry, or of the chain's final null link when
// the key is absent, so fanout_remove unlinks a head or an inner entry the same way. The table
// must not be null.
Entry **find_link(fanout_table *t, unsigned long key) {
  Entry **link = &t->buckets[key % t->size];
  while (*link && (*link)->key != key) link = &(*link)->next;
  return link;
}

}  // namespace

extern "C" {

fanout_table *fanout_create(unsigned long size) {
  // At least one bucket is needed, because every lookup takes the key modulo size.
  if (size == 0) size = 1;
  auto *t = static_cast<fanout_table *>(std::calloc(1, sizeof(fanout_table)));
  if (!t) return nullptr;
  // Zeroed buckets read as empty chains.
  t->buckets = static_cast<Entry **>(std::calloc(size, sizeof(Entry *)));
  if (!t->buckets) {
    std::free(t);
    return nullptr;
  }
  t->size = size;
  return t;
}

int fanout_add(fanout_table *t, unsigned long key, void *data) {
  if (!t) return FANOUT_ENOMEM;
  Entry **link = find_link(t, key);
  if (*link) return FANOUT_EDUPE;
  auto *e = static_cast<Entry *>(std::malloc(sizeof(Entry)));
  if (!e) return FANOUT_ENOMEM;
  e->key = key;
  e->data = data;
  // New entries go in at the head: with 16 buckets, adding 0 and then 16 leaves bucket 0 as 16, 0.
  Entry **slot = &t->buckets[key % t->size];
  e->next = *slot;
  *slot = e;
  return 0;
}

void *fanout_get(fanout_table *t, unsigned long key) {
  if (!t) return nullptr;
  Entry *e = *find_link(t, key);
  // Data stored as null looks the same as an absent key.
  return e ? e->data : nullptr;
}

void *fanout_remove(fanout_table *t, unsigned long key) {
  if (!t) return nullptr;
  Entry **link = find_link(t, key);
  Entry *e = *link;
  if (!e) return nullptr;
  *link = e->next;
  void *data = e->data;
  std::free(e);
  return data;
}

void fanout_destroy(fanout_table *t, void (*destructor)(void *data)) {
  if (!t) return;
  for (unsigned long i = 0; i < t->size; i++) {
    for (Entry *e = t->buckets[i], *next; e; e = next) {
      // Read next before the entry is freed.
      next = e->next;
      if (destructor) destructor(e->data);
      std::free(e);
    }
  }
  std::free(t->buckets);
  std::free(t);
}

}  // extern "C"
