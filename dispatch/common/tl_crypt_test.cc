// Transport encoding against published vectors and the payloads peers exchange.
#include <taskloom/tl_crypt.h>

#include <gtest/gtest.h>
#include <string.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Checks the cipher, the Base64 coder, MD5 and the key file reader against fixed vectors, and
// checks that encrypted payloads decrypt back to their text. Small helpers convert hex and wrap
// the C calls that hand out or fill raw buffers. The key is global to the process, so the tests
// that go through it install their own and clear it afterwards. The key file tests work on a fresh
// temporary file and option set each time.
std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back((unsigned char)strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
  return out;
}

std::string ToHex(const unsigned char* p, size_t n) {
  std::string out;
  char buf[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(buf, sizeof buf, "%02x", p[i]);
    out += buf;
  }
  return out;
}

// Builds the string from the returned length, so a wrong length shows up in the comparisons, and
// frees the buffer the encoder allocated.
std::string Encrypt(const std::string& text, int mode) {
  char* out = nullptr;
  int n = tlm_encrypt(&out, text.c_str(), mode);
  std::string s(out, (size_t)n);
  free(out);
  return s;
}

// Decoded text is never longer than its Base64 form, so the payload size plus a terminator is
// enough room.
std::string Decrypt(const std::string& payload, int mode) {
  std::vector<char> out(payload.size() + 1);
  tlm_decrypt(out.data(), payload.c_str(), mode);
  return out.data();
}

// Exactly 32 characters, so it fills an AES-256 key with no zero padding.
const char kKey[] = "0123456789abcdef0123456789abcdef";

// Installs the key before each test and wipes it after, so a test may switch keys without
// affecting the next one.
class TlCryptTest : public ::testing::Test {
 protected:
  void SetUp() override { tlm_aes_init(kKey); }
  void TearDown() override { tlm_crypt_clear(); }
};

// FIPS-197 appendix C.3 and SP 800-38A F.1.5 (ECB-AES256), through the raw cipher both ways.
TEST(TlAesKnownAnswer, PublishedVectors) {
  struct Case {
    const char *key, *clear, *cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51",
       "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"},
  };
  // The key is passed in directly, so no tlm_aes_init is needed. The second vector has two blocks,
  // which also shows that each is enciphered on its own.
  for (const Case& c : cases) {
    auto key = FromHex(c.key), clear = FromHex(c.clear);
    std::vector<unsigned char> out(clear.size()), back(clear.size());
    tl_aes256_blocks(1, key.data(), clear.data(), out.data(), clear.size());
    EXPECT_EQ(ToHex(out.data(), out.size()), c.cipher);
    tl_aes256_blocks(0, key.data(), out.data(), back.data(), out.size());
    EXPECT_EQ(ToHex(back.data(), back.size()), c.clear);
  }
}

// The SP 800-38A key has no zero byte, so it also works as a key text: the first block of a
// 16-character text is the published cipher block, the second the cipher of 16 zero bytes.
TEST(TlAesKnownAnswer, KeyTextGivesPublishedBlock) {
  auto key = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  auto clear = FromHex("6bc1bee22e409f96e93d7e117393172a");
  tlm_aes_init(std::string(key.begin(), key.end()).c_str());
  unsigned char* cipher = nullptr;
  int n = tlm_aes_encrypt(&cipher, std::string(clear.begin(), clear.end()).c_str());
  // The text fills one block exactly, so a second block of zeros is added: 16 / 16 * 16 + 16 = 32.
  ASSERT_EQ(n, 32);
  EXPECT_EQ(ToHex(cipher, 16), "f3eed1bdb5d2a03c064b5a7e3db181f8");
  unsigned char zeros[16] = {}, zero_cipher[16];
  tl_aes256_blocks(1, key.data(), zeros, zero_cipher, 16);
  EXPECT_EQ(ToHex(cipher + 16, 16), ToHex(zero_cipher, 16));
  free(cipher);
  // This is a plain TEST without the fixture, so it has to clear the global key itself.
  tlm_crypt_clear();
}

TEST_F(TlCryptTest, GivenPayloads) {
  EXPECT_EQ(Encrypt("type=host\n", TL_TRANSPORT_AES), "1YBrrW9Y688KcrZ8oCXEXQ==");
  // Empty text still produces one block of zeros, hence 24 characters rather than an empty
  // payload.
  EXPECT_EQ(Encrypt("", TL_TRANSPORT_AES), "fb2IJy+yWTdpKjuBAEdBdQ==");
  // Only the first 32 characters of a key text count, so the added suffix must leave the payload
  // unchanged.
  tlm_aes_init((std::string(kKey) + "IGNORED").c_str());
  EXPECT_EQ(Encrypt("type=host\n", TL_TRANSPORT_AES), "1YBrrW9Y688KcrZ8oCXEXQ==");
  EXPECT_EQ(Decrypt("1YBrrW9Y688KcrZ8oCXEXQ==", TL_TRANSPORT_AES), "type=host\n");
}

// Sizes on both sides of a block boundary. 15 characters fit in one block with a zero to spare,
// while 16 need a second one. Base64 then gives (32 + 2) / 3 * 4 = 44 characters for two blocks.
TEST_F(TlCryptTest, CipherLengths) {
  struct Case {
    size_t clear, cipher, encoded;
  } cases[] = {{0, 16, 24}, {10, 16, 24}, {15, 16, 24}, {16, 32, 44}, {20, 32, 44}, {32, 48, 64}};
  for (const Case& c : cases) {
    std::string text(c.clear, 'x');
    unsigned char* cipher = nullptr;
    EXPECT_EQ((size_t)tlm_aes_encrypt(&cipher, text.c_str()), c.cipher) << c.clear;
    free(cipher);
    std::string payload = Encrypt(text, TL_TRANSPORT_AES);
    EXPECT_EQ(payload.size(), c.encoded) << c.clear;
    // At 16 and 32 characters the last block is all zeros and must add nothing to the text.
    EXPECT_EQ(Decrypt(payload, TL_TRANSPORT_AES), text);
  }
}

TEST_F(TlCryptTest, ShortKeyIsZeroPaddedAndStillUsed) {
  tlm_options* opt = tlm_new_options();
  opt->logmode = TL_LOGMODE_TOOLS;
  tlm_opt = opt;
  // In tools log mode the message is expected on standard output, so that is what gets captured.
  testing::internal::CaptureStdout();
  tlm_crypt_init("1234567");
  tlm_crypt_init("12345678");
  // Seven characters trigger the message and eight do not, so exactly one copy must appear.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "encryption key should be at least 8 bytes!\n");
  tlm_free_opt(opt);
  tlm_crypt_init("1234567");
  std::string with_padding("1234567");
  // 7 + 25 = 32 bytes, the full key written out with its zeros, for use with the raw cipher.
  with_padding.append(25, '\0');
  auto raw = std::vector<unsigned char>(with_padding.begin(), with_padding.end());
  // The remaining 15 bytes are zero, matching the block that tlm_aes_encrypt builds for the text
  // "a".
  unsigned char block[16] = {'a'}, a[16], b[16];
  tl_aes256_blocks(1, raw.data(), block, a, 16);
  unsigned char* cipher = nullptr;
  tlm_aes_encrypt(&cipher, "a");
  memcpy(b, cipher, 16);
  free(cipher);
  EXPECT_EQ(ToHex(a, 16), ToHex(b, 16));
}

TEST_F(TlCryptTest, DecoderModes) {
  std::string clear_payload = Encrypt("type=passive\nhost_name=h\n", TL_TRANSPORT_BASE64);
  // This text is 12 bytes, less than one cipher block, so deciphering it gives empty text.
  std::string other_payload = Encrypt("host_name=h\n", TL_TRANSPORT_BASE64);
  EXPECT_EQ(Decrypt(clear_payload, TL_TRANSPORT_BASE64), "type=passive\nhost_name=h\n");
  EXPECT_EQ(Decrypt(clear_payload, TL_TRANSPORT_AES_OR_CLEAR), "type=passive\nhost_name=h\n");
  // Not beginning with "type=": deciphered, which turns it into something else.
  EXPECT_NE(Decrypt(other_payload, TL_TRANSPORT_AES_OR_CLEAR), "host_name=h\n");
  // The payload decodes to 16 cipher bytes that do not start with "type=", so the mixed mode goes
  // on to decipher them.
  std::string enc = Encrypt("type=service\n", TL_TRANSPORT_AES);
  EXPECT_EQ(Decrypt(enc, TL_TRANSPORT_AES_OR_CLEAR), "type=service\n");
  // A wrong key yields no readable text.
  tlm_aes_init("another key, another key, another");
  EXPECT_NE(Decrypt(enc, TL_TRANSPORT_AES), "type=service\n");
}

// Covers the three tail lengths: one leftover byte ends in two padding signs, two end in one, and
// none needs no padding. The encoder reports success as 1, and the decoder returns the byte count.
TEST(TlBase64, Rfc4648Vectors) {
  const char* cases[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                            {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                            {"foobar", "Zm9vYmFy"}};
  for (auto& c : cases) {
    char out[16];
    ASSERT_EQ(base64_encode((const unsigned char*)c[0], strlen(c[0]), out, sizeof out), 1);
    EXPECT_STREQ(out, c[1]);
    unsigned char back[16];
    // The decoder's output is not treated as terminated text; the comparison uses the returned
    // count.
    int n = base64_decode(c[1], back, sizeof back);
    EXPECT_EQ(std::string((char*)back, (size_t)n), c[0]);
  }
}

TEST(TlBase64, DecoderEdges) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"Zm9v\nYmFy", "foobar"},     // line breaks and blanks are skipped
      {"Zm 9v YmE=", "fooba"},
      {"Zm9vYg", "foob"},           // missing padding is supplied
      {"Zg==Zm9v", "f"},            // a short group ends the text
      {"Zm9vZ=9v", "foo"},          // padding followed by a letter yields nothing and ends it
  };
  for (const Case& c : cases) {
    unsigned char back[32];
    int n = base64_decode(c.in, back, sizeof back);
    EXPECT_EQ(std::string((char*)back, (size_t)n), c.out) << c.in;
  }
  // "foo" encodes to four characters and the terminator makes five, so four bytes must be refused
  // with 0.
  char small[4];
  EXPECT_EQ(base64_encode((const unsigned char*)"foo", 3, small, sizeof small), 0);
  // Three decoded bytes do not fit in two, which gives -1. tlm_decrypt turns that result into an
  // empty payload.
  unsigned char tiny[2];
  EXPECT_EQ(base64_decode("Zm9v", tiny, sizeof tiny), -1);
}

// The last two inputs, 62 and 80 characters, need more than one 64-byte MD5 block once padded.
TEST(TlMd5, Rfc1321Suite) {
  const char* cases[][2] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (auto& c : cases) {
    char* sum = md5sum(c[0]);
    EXPECT_STREQ(sum, c[1]);
    free(sum);
  }
}

// mkstemp creates the file and so reserves a unique name. Its descriptor is closed at once because
// Write reopens the file by path.
class TlKeyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    opt_ = tlm_new_options();
    char tmpl[] = "/tmp/taskloom-key-XXXXXX";
    int fd = mkstemp(tmpl);
    close(fd);
    path_ = tmpl;
  }
  void TearDown() override {
    unlink(path_.c_str());
    tlm_free_opt(opt_);
  }
  // Mode "w" truncates, so nothing of the previous case remains in the file.
  void Write(const std::string& content) {
    FILE* fp = fopen(path_.c_str(), "w");
    fputs(content.c_str(), fp);
    fclose(fp);
  }
  tlm_options* opt_ = nullptr;
  std::string path_;
};

// The key is capped at 32 characters and loses trailing blanks. An empty first line counts as a
// key that was read, with result 0, while an empty file gives 1 and leaves the earlier key in
// place.
TEST_F(TlKeyFileTest, ReadsFirstLineCappedAndTrimmed) {
  struct Case {
    const char *content, *key;
    int rc;
  } cases[] = {
      {"secret-key \n second line\n", "secret-key", 0},
      {"0123456789abcdef0123456789abcdefTOO-LONG\n", "0123456789abcdef0123456789abcdef", 0},
      {"\nsecond\n", "", 0},
      {"", nullptr, 1},
  };
  for (const Case& c : cases) {
    Write(c.content);
    free(opt_->keyfile);
    opt_->keyfile = strdup(path_.c_str());
    free(opt_->key);
    // Must come from malloc, since read_keyfile releases the old key with free when it replaces
    // it.
    opt_->key = strdup("from-option");
    EXPECT_EQ(read_keyfile(opt_), c.rc) << c.content;
    EXPECT_STREQ(opt_->key, c.key ? c.key : "from-option") << c.content;
  }
}

TEST_F(TlKeyFileTest, MissingFileOrNoKeyFile) {
  EXPECT_EQ(read_keyfile(opt_), 1);
  opt_->keyfile = strdup("/nonexistent/taskloom.key");
  // read_keyfile reports a failed open through perror, which writes to standard error and starts
  // with the path.
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_keyfile(opt_), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("/nonexistent/taskloom.key"),
            std::string::npos);
}

}  // namespace
