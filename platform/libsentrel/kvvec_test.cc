/*
 * Checks key/value vectors in both directions: pairs are added, built into text and parsed back,
 * and the result is compared with the start. Parsing is tried both with copied texts and with
 * pairs that point into the input, since the two differ in who owns the memory. Tables cover the
 * accepted and refused forms of text, and further tests cover appending, undoing a failed parse
 * and freeing. The flags given to kvvec_destroy must match how the texts were obtained.
 */
#include "libsentrel/kvvec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies the pairs out for comparison. The strlen checks prove that stored lengths and terminators
// agree, which holds only for texts without a NUL inside.
Pairs pairs_of(const struct kvvec *kvv) {
  Pairs out;
  for (int i = 0; i < kvv->kv_pairs; i++) {
    const key_value &kv = kvv->kv[i];
    EXPECT_EQ(static_cast<size_t>(kv.key_len), std::strlen(kv.key));
    EXPECT_EQ(static_cast<size_t>(kv.value_len), std::strlen(kv.value));
    out.emplace_back(std::string(kv.key, kv.key_len), std::string(kv.value, kv.value_len));
  }
  return out;
}

TEST(KvvecTest, RoundTripsForBothSeparatorSets) {
  const Pairs samples[] = {
      {{"job_id", "7"}, {"type", "0"}, {"command", "/bin/echo a=b;c"}, {"timeout", "30"}},
      {{"name", "core worker 1"}, {"pid", "4242"}, {"plugin", "check_ping"}, {"plugin", "check_http"}},
      {{"empty", ""}, {"k", "v"}},
      {{"single", "one"}},
  };
  struct Sep {
    char kv, pair;
  } seps[] = {{'=', ';'}, {'=', '\0'}};
  for (const Sep &sep : seps) {
    for (const Pairs &sample : samples) {
      bool has_sep = false;
      // The command value "/bin/echo a=b;c" holds a ';', so the first sample runs only with the
      // NUL pair separator. Its '=' does no harm, because a pair splits at its first one.
      for (const auto &kv : sample) has_sep |= kv.second.find(sep.pair) != std::string::npos;
      if (has_sep) continue;  // a separator inside a value cannot round-trip
      struct kvvec kvv;
      kvvec_init(&kvv, 2);
      // Only pointers are stored; they stay valid because samples outlives kvv.
      for (const auto &[k, v] : sample) ASSERT_EQ(0, kvvec_addkv(&kvv, k.c_str(), v.c_str()));
      struct kvvec_buf *b = build_kvvec_buf(&kvv, sep.kv, sep.pair);
      ASSERT_NE(nullptr, b);
      EXPECT_EQ(b->buflen + 1, b->bufsize);
      EXPECT_EQ('\0', b->buf[b->buflen]);
      for (int flags : {KVVEC_COPY, KVVEC_ASSIGN}) {
        // A fresh copy for each mode, since parsing in place overwrites the separators.
        std::string text(b->buf, b->buflen + 1);  // with its NUL: ASSIGN writes there
        struct kvvec *back = buf2kvvec(text.data(), static_cast<unsigned>(b->buflen), sep.kv, sep.pair, flags);
        ASSERT_NE(nullptr, back) << std::string(b->buf, b->buflen) << " flags " << flags;
        EXPECT_EQ(sample, pairs_of(back)) << "pair sep " << static_cast<int>(sep.pair) << " flags " << flags;
        // Pairs parsed in place point into text, so only the copied ones may be freed.
        kvvec_destroy(back, flags == KVVEC_COPY ? KVVEC_FREE_ALL : 0);
      }
      kvvec_buf_destroy(b);
      kvvec_destroy(&kvv, 0);
    }
  }
}

TEST(KvvecTest, BuiltTextLayout) {
  struct kvvec kvv;
  kvvec_init(&kvv, 0);
  kvvec_addkv_wlen(&kvv, "abcdef", 3, "xyz", 0);  // 0: measured
  kvvec_addkv(&kvv, "k", nullptr);
  struct kvvec_buf *b = build_kvvec_buf(&kvv, '=', '\0');
  // Ten bytes: "abc=xyz" is 7, the NUL separator 1, and "k=" 2. The null value leaves nothing
  // after its '='.
  EXPECT_EQ(std::string("abc=xyz\0k=", 10), std::string(b->buf, b->buflen));
  kvvec_buf_destroy(b);
  b = build_kvvec_buf(&kvv, ':', ';');
  EXPECT_EQ("abc:xyz;k:", std::string(b->buf, b->buflen));
  kvvec_buf_destroy(b);
  kvvec_destroy(&kvv, 0);
}

// Empty pieces are skipped and only the first '=' splits, so "a==1" gives the value "=1". One
// piece without '=' or without a key fails the whole text, even when good pairs stand around it.
TEST(KvvecTest, ParseTable) {
  struct Case {
    std::string text;
    char pair_sep;
    bool ok;
    Pairs pairs;
  } cases[] = {
      {"a=1;b=2", ';', true, {{"a", "1"}, {"b", "2"}}},
      {"a=1;b=2;", ';', true, {{"a", "1"}, {"b", "2"}}},
      {";;a=1;;", ';', true, {{"a", "1"}}},
      {"a==1;b=x=y", ';', true, {{"a", "=1"}, {"b", "x=y"}}},
      {"a=", ';', true, {{"a", ""}}},
      {"", ';', true, {}},
      {"a=1;junk;b=2", ';', false, {}},
      {"=v", ';', false, {}},
      {std::string("log=text\0x=1", 12), '\0', true, {{"log", "text"}, {"x", "1"}}},
  };
  for (const Case &c : cases) {
    // Adds a writable byte after the text, where in-place parsing puts the last terminator.
    std::string text = c.text + '\0';
    struct kvvec *kvv = buf2kvvec(text.data(), static_cast<unsigned>(c.text.size()), '=', c.pair_sep, KVVEC_ASSIGN);
    EXPECT_EQ(c.ok, kvv != nullptr) << c.text;
    if (kvv) {
      EXPECT_EQ(c.pairs, pairs_of(kvv)) << c.text;
      kvvec_destroy(kvv, 0);
    }
  }
}

TEST(KvvecTest, PreallocAppendsAndUndoesFailedParse) {
  struct kvvec kvv;
  kvvec_init(&kvv, 1);
  std::string one = "a=1;b=2";
  EXPECT_EQ(2, buf2kvvec_prealloc(&kvv, one.data(), static_cast<unsigned>(one.size()), '=', ';', KVVEC_COPY));
  std::string two = "c=3";
  // The result is the total of 3, not the one pair added by this call.
  EXPECT_EQ(3, buf2kvvec_prealloc(&kvv, two.data(), 3, '=', ';', KVVEC_COPY | KVVEC_APPEND));
  std::string bad = "d=4;bad";
  // "d=4" is added before "bad" fails for lack of '=', so the undo has a real pair to remove.
  EXPECT_EQ(-1, buf2kvvec_prealloc(&kvv, bad.data(), static_cast<unsigned>(bad.size()), '=', ';', KVVEC_COPY | KVVEC_APPEND));
  EXPECT_EQ((Pairs{{"a", "1"}, {"b", "2"}, {"c", "3"}}), pairs_of(&kvv));
  kvvec_destroy(&kvv, KVVEC_FREE_ALL);  // frees the copies: the leak checker sees any miss
}

TEST(KvvecTest, DestroyFreesOnRequest) {
  struct kvvec *kvv = kvvec_create(1);
  ASSERT_EQ(1, kvv->kvv_owned);
  // Each text gets its own allocation because kvvec_destroy will free it. Twenty pairs also force
  // the array past its first size of 8.
  for (int i = 0; i < 20; i++) kvvec_addkv(kvv, strdup("key"), strdup("value"));
  EXPECT_EQ(20, kvv->kv_pairs);
  EXPECT_GE(kvv->kv_alloc, 20);
  kvvec_destroy(kvv, KVVEC_FREE_KEYS | KVVEC_FREE_VALUES);
}

}  // namespace
