// Key/value vectors: a growable array of (key, value) text pointers, the
// text form built from it and the parser back. Separators are single bytes
// and may be NUL, so lengths, not terminators, delimit the texts.
#include "libsentrel/kvvec.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
// The records are read directly by C callers and modules: keep their layout.
static_assert(sizeof(key_value) == 24 && offsetof(key_value, value) == 8 && offsetof(key_value, key_len) == 16 &&
              offsetof(key_value, value_len) == 20);
static_assert(sizeof(kvvec) == 24 && offsetof(kvvec, kv_alloc) == 8 && offsetof(kvvec, kv_pairs) == 12 &&
              offsetof(kvvec, kvv_owned) == 16);
static_assert(sizeof(kvvec_buf) == 24 && offsetof(kvvec_buf, buflen) == 8 && offsetof(kvvec_buf, bufsize) == 16);
#endif

namespace {

// Makes room for want pairs by doubling, starting at 8 for an empty vector: a request for 20 goes
// 8, 16, 32. On failure the old array and its capacity stay in force.
bool grow_to(struct kvvec *kvv, int want) {
  if (want <= kvv->kv_alloc) return true;
  int n = kvv->kv_alloc > 0 ? kvv->kv_alloc : 8;
  while (n < want) {
    // Tested before doubling, so n cannot overflow int.
    if (n > INT_MAX / 2) return false;
    n *= 2;
  }
  // The result goes to a local first, since a failed realloc leaves the old block allocated and
  // kvv->kv must go on pointing to it.
  auto *kv = static_cast<key_value *>(std::realloc(kvv->kv, static_cast<std::size_t>(n) * sizeof(key_value)));
  if (!kv) return false;
  kvv->kv = kv;
  kvv->kv_alloc = n;
  return true;
}

// Takes a length because the source need not end in NUL there. A length of 0 still gives an
// allocated empty string, so copies can all be freed the same way.
char *copy_text(const char *s, std::size_t len) {
  auto *p = static_cast<char *>(std::malloc(len + 1));
  if (!p) return nullptr;
  std::memcpy(p, s, len);
  p[len] = '\0';
  return p;
}

// Frees the texts of pairs from index from onwards, as selected by flags. It reads kv_pairs as its
// upper bound, so callers must lower that count only afterwards.
void free_pairs(struct kvvec *kvv, int from, int flags) {
  for (int i = from; i < kvv->kv_pairs; i++) {
    if (flags & KVVEC_FREE_KEYS) std::free(kvv->kv[i].key);
    if (flags & KVVEC_FREE_VALUES) std::free(kvv->kv[i].value);
  }
}

// Adds one parsed pair [p, end) split at its first kv_sep; false on a
// malformed pair or short memory.
bool add_parsed_pair(struct kvvec *kvv, char *p, char *end, char kv_sep, int flags) {
  auto *sep = static_cast<char *>(std::memchr(p, kv_sep, static_cast<std::size_t>(end - p)));
  // A pair needs a separator and a nonempty key; an empty value is fine.
  if (!sep || sep == p) return false;
  std::size_t key_len = static_cast<std::size_t>(sep - p);
  std::size_t value_len = static_cast<std::size_t>(end - sep - 1);
  // Growing before the texts are copied means a failure here has nothing to release.
  if (!grow_to(kvv, kvv->kv_pairs + 1)) return false;
  char *key, *value;
  if (flags & KVVEC_COPY) {
    key = copy_text(p, key_len);
    value = copy_text(sep + 1, value_len);
    // One copy may have succeeded when the other failed; free ignores the null one.
    if (!key || !value) {
      std::free(key);
      std::free(value);
      return false;
    }
  } else {
    *sep = '\0';
    *end = '\0';  // the pair separator, or the writable byte at str[len]
    // Without KVVEC_COPY the pair points into the caller's text, which must then outlive the
    // vector, and these pointers must not be freed one by one.
    key = p;
    value = sep + 1;
  }
  key_value &kv = kvv->kv[kvv->kv_pairs++];
  kv.key = key;
  kv.value = value;
  kv.key_len = static_cast<int>(key_len);
  kv.value_len = static_cast<int>(value_len);
  return true;
}

}  // namespace

extern "C" {

// Prepares a struct the caller provides, overwriting whatever it held. A hint of 0 or less
// allocates nothing until the first pair is added.
struct kvvec *kvvec_init(struct kvvec *kvv, int hint) {
  if (!kvv) return nullptr;
  kvv->kv = nullptr;
  kvv->kv_alloc = 0;
  kvv->kv_pairs = 0;
  kvv->kvv_owned = 0;
  if (hint > 0 && !grow_to(kvv, hint)) return nullptr;
  return kvv;
}

struct kvvec *kvvec_create(int hint) {
  auto *kvv = static_cast<struct kvvec *>(std::malloc(sizeof(struct kvvec)));
  if (!kvv) return nullptr;
  if (!kvvec_init(kvv, hint)) {
    std::free(kvv);
    return nullptr;
  }
  // Set after kvvec_init, which clears it. The mark makes kvvec_destroy free the struct as well as
  // the array.
  kvv->kvv_owned = 1;
  return kvv;
}

// Stores the two pointers without copying the texts, so both must live as long as the pair is
// used. A length of 0 or less means "measure it": "abcdef" with 3 is kept as "abc", with 0 as all
// six characters.
int kvvec_addkv_wlen(struct kvvec *kvv, const char *key, int keylen, const char *value, int valuelen) {
  if (!kvv || !key) return -1;
  if (!grow_to(kvv, kvv->kv_pairs + 1)) return -1;
  key_value &kv = kvv->kv[kvv->kv_pairs++];
  kv.key = const_cast<char *>(key);
  kv.value = const_cast<char *>(value);
  kv.key_len = keylen > 0 ? keylen : static_cast<int>(std::strlen(key));
  kv.value_len = valuelen > 0 ? valuelen : (value ? static_cast<int>(std::strlen(value)) : 0);
  return 0;
}

// The flags say which texts to free, and are right only for texts that were allocated one by one.
// The texts go first because they are reached through the array.
int kvvec_destroy(struct kvvec *kvv, int flags) {
  if (!kvv) return 0;
  free_pairs(kvv, 0, flags);
  std::free(kvv->kv);
  kvv->kv = nullptr;
  // Leaves a struct owned by the caller empty, so destroying it again does no harm.
  kvv->kv_alloc = kvv->kv_pairs = 0;
  if (kvv->kvv_owned) std::free(kvv);
  return 0;
}

// Measures first, then writes into one exact allocation. The pairs a=1 and b=2 take 3 + 3 bytes
// plus one pair separator, so buflen is 7 and bufsize 8.
struct kvvec_buf *build_kvvec_buf(struct kvvec *kvv, unsigned int kv_sep, unsigned int pair_sep) {
  if (!kvv) return nullptr;
  unsigned long len = 0;
  for (int i = 0; i < kvv->kv_pairs; i++)
    len += static_cast<unsigned long>(kvv->kv[i].key_len) + 1 + static_cast<unsigned long>(kvv->kv[i].value_len);
  // Separators stand only between pairs; the guard keeps an empty vector from adding -1.
  if (kvv->kv_pairs > 1) len += static_cast<unsigned long>(kvv->kv_pairs - 1);
  auto *kvvb = static_cast<kvvec_buf *>(std::malloc(sizeof(kvvec_buf)));
  if (!kvvb) return nullptr;
  kvvb->buf = static_cast<char *>(std::malloc(len + 1));
  if (!kvvb->buf) {
    std::free(kvvb);
    return nullptr;
  }
  char *p = kvvb->buf;
  for (int i = 0; i < kvv->kv_pairs; i++) {
    const key_value &kv = kvv->kv[i];
    if (i > 0) *p++ = static_cast<char>(pair_sep);
    std::memcpy(p, kv.key, static_cast<std::size_t>(kv.key_len));
    p += kv.key_len;
    *p++ = static_cast<char>(kv_sep);
    // A pair may have a null value with length 0, which must not reach memcpy.
    if (kv.value_len > 0) std::memcpy(p, kv.value, static_cast<std::size_t>(kv.value_len));
    p += kv.value_len;
  }
  *p = '\0';
  kvvb->buflen = len;
  kvvb->bufsize = len + 1;
  return kvvb;
}

void kvvec_buf_destroy(struct kvvec_buf *kvvb) {
  if (!kvvb) return;
  std::free(kvvb->buf);
  std::free(kvvb);
}

// Splits the text at pair_sep and adds each piece as a pair. Returns the vector's total pair
// count, earlier pairs included when appending, or -1. Without KVVEC_COPY the text is written to,
// including the byte at str[len].
int buf2kvvec_prealloc(struct kvvec *kvv, char *str, unsigned int len, char kv_sep, char pair_sep, int flags) {
  if (!kvv || (!str && len)) return -1;
  if (!(flags & KVVEC_APPEND)) kvv->kv_pairs = 0;  // earlier texts stay the caller's
  int first_new = kvv->kv_pairs;
  char *end = str + len;
  for (char *p = str; p < end;) {
    // The search is bounded by length, so a NUL separator works like any other byte.
    auto *stop = static_cast<char *>(std::memchr(p, pair_sep, static_cast<std::size_t>(end - p)));
    if (!stop) stop = end;
    // Empty pieces are skipped, which allows leading, doubled and trailing separators, as in
    // ";;a=1;;".
    if (stop > p && !add_parsed_pair(kvv, p, stop, kv_sep, flags)) {
      // Undo this call's pairs so the vector is as the caller gave it.
      free_pairs(kvv, first_new, (flags & KVVEC_COPY) ? KVVEC_FREE_ALL : 0);
      kvv->kv_pairs = first_new;
      return -1;
    }
    p = stop + 1;
  }
  return kvv->kv_pairs;
}

struct kvvec *buf2kvvec(char *str, unsigned int len, char kv_sep, char pair_sep, int flags) {
  // Guesses one pair per 8 bytes, up to 64: a text of 100 bytes gives a hint of 13. A wrong guess
  // costs only a later growth.
  struct kvvec *kvv = kvvec_create(len / 8 + 1 < 64 ? static_cast<int>(len / 8 + 1) : 64);
  if (!kvv) return nullptr;
  if (buf2kvvec_prealloc(kvv, str, len, kv_sep, pair_sep, flags & ~KVVEC_APPEND) < 0) {
    // No text flags are needed, because the failed parse has already freed its own copies.
    kvvec_destroy(kvv, 0);
    return nullptr;
  }
  return kvv;
}

}  // extern "C"
