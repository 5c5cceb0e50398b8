// Transport encoding: AES-256 block by block with libcrypto, Base64, the key file, MD5.
#include <taskloom/tl_crypt.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <taskloom/logging.h>
#include <taskloom/utils.h>

// Turns job text into a Base64 payload, with or without AES-256, and back. Encrypting pads the
// text with zeros, enciphers it and then encodes it; decrypting runs the other way and drops the
// zeros. The text functions share one key, set by tlm_crypt_init or tlm_aes_init and wiped by
// tlm_crypt_clear, and using the cipher without it ends the process with status 2.
// tl_aes256_blocks takes its key as an argument and needs no such set-up.
int encryption_initialized = 0;

namespace {

// Shorter key texts leave zeros at the end, and those zeros are part of the key.
unsigned char key[TL_KEY_SIZE];

const size_t kBlock = 16;

[[noreturn]] void no_key() {
  tl_log(TL_LOG_ERROR, "encryption used before a key was set\n");
  exit(2);
}

void run_cipher(int encrypt, const unsigned char *in, unsigned char *out, size_t length) {
  if (!encryption_initialized) no_key();
  tl_aes256_blocks(encrypt, key, in, out, length);
}

}  // namespace

// Each block on its own under the one key (no chaining, no vector), which is what the peers on
// the other side of the job server expect.
void tl_aes256_blocks(int encrypt, const unsigned char *aes_key, const unsigned char *in,
                      unsigned char *out, size_t length) {
  // length must be a multiple of 16: padding is switched off, so a leftover partial block makes
  // the final step fail and the process exit.
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) {
    tl_log(TL_LOG_ERROR, "Error: Failed to allocate memory in %s", "tlm_aes");
    exit(2);
  }
  int n = 0, tail = 0;
  bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, aes_key, nullptr, encrypt) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, out, &n, in, (int)length) == 1 &&
            EVP_CipherFinal_ex(ctx, out + n, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) {
    tl_log(TL_LOG_ERROR, "AES-256 failed\n");
    exit(2);
  }
}

void tlm_crypt_init(const char *key_text) {
  // A short key is only reported; it is installed all the same.
  if (strlen(key_text) < 8) tl_log(TL_LOG_INFO, "encryption key should be at least 8 bytes!\n");
  tlm_aes_init(key_text);
}

void tlm_aes_init(const char *key_text) {
  // Wiping first matters when a short key replaces a longer one, whose last bytes would otherwise
  // stay in the key. Text beyond TL_KEY_SIZE is ignored.
  OPENSSL_cleanse(key, sizeof key);
  size_t n = strnlen(key_text, TL_KEY_SIZE);
  memcpy(key, key_text, n);
  encryption_initialized = 1;
}

void tlm_crypt_clear(void) {
  OPENSSL_cleanse(key, sizeof key);
  encryption_initialized = 0;
}

int tlm_aes_encrypt(unsigned char **out, const char *text) {
  size_t length = strlen(text);
  // Rounds down to whole blocks and adds one: 10 characters give 16 bytes, 16 give 32, and empty
  // text gives 16.
  size_t total = length / kBlock * kBlock + kBlock;
  // Zero filling makes the last block end the text after deciphering, even for an exact multiple.
  unsigned char *clear = static_cast<unsigned char *>(tl_calloc(total, 1));
  memcpy(clear, text, length);
  *out = static_cast<unsigned char *>(tl_malloc(total));
  run_cipher(1, clear, *out, total);
  free(clear);
  return (int)total;
}

// Each block contributes its bytes up to the first zero, so 20 characters come back from 32 bytes
// as 16 + 4. Trailing bytes that do not fill a block are ignored. out needs room for length bytes
// plus the terminator.
int tlm_aes_decrypt(char *out, const unsigned char *cipher, size_t length) {
  size_t written = 0;
  unsigned char block[kBlock];
  for (size_t at = 0; at + kBlock <= length; at += kBlock) {
    run_cipher(0, cipher + at, block, kBlock);
    size_t n = strnlen(reinterpret_cast<char *>(block), kBlock);
    memcpy(out + written, block, n);
    written += n;
  }
  out[written] = '\0';
  return (int)written;
}

int tlm_encrypt(char **out, const char *text, int mode) {
  unsigned char *cipher = nullptr;
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
  size_t length = strlen(text);
  if (mode == TL_TRANSPORT_AES) {
    length = (size_t)tlm_aes_encrypt(&cipher, text);
    bytes = cipher;
  }
  // Four characters for every started group of three bytes, plus the terminator: 16 cipher bytes
  // give 24 + 1. The return value leaves the terminator out.
  size_t size = (length + 2) / 3 * 4 + 1;
  *out = static_cast<char *>(tl_malloc(size));
  base64_encode(bytes, length, *out, size);
  free(cipher);
  return (int)(size - 1);
}

int tlm_decrypt(char *out, const char *payload, int mode) {
  size_t size = strlen(payload) + 1;
  unsigned char *decoded = static_cast<unsigned char *>(tl_malloc(size));
  int n = base64_decode(payload, decoded, size);
  // Undecodable Base64 is treated as an empty payload, giving empty text.
  if (n < 0) n = 0;
  int result;
  // In the mixed mode the decoded bytes themselves decide: only those starting with "type=" are
  // taken as clear text, and the rest is deciphered.
  bool clear = mode == TL_TRANSPORT_BASE64 ||
               (mode == TL_TRANSPORT_AES_OR_CLEAR && n >= 5 && memcmp(decoded, "type=", 5) == 0);
  if (clear) {
    memcpy(out, decoded, (size_t)n);
    out[n] = '\0';
    result = n;
  } else {
    result = tlm_aes_decrypt(out, decoded, (size_t)n);
  }
  free(decoded);
  return result;
}

// Returns 0 only when a line was read. On each path returning 1 the existing opt->key is kept.
int read_keyfile(tlm_options *opt) {
  if (opt->keyfile == nullptr) return 1;
  FILE *fp = fopen(opt->keyfile, "r");
  if (fp == nullptr) {
    perror(opt->keyfile);
    return 1;
  }
  // fgets stores at most TL_KEY_SIZE characters here, which caps the key length.
  char line[TL_KEY_SIZE + 1];
  bool got = fgets(line, sizeof line, fp) != nullptr;
  fclose(fp);
  if (!got) return 1;
  rtrim(line);
  if (opt->key != nullptr) {
    OPENSSL_cleanse(opt->key, strlen(opt->key));
    free(opt->key);
  }
  opt->key = tl_strdup(line);
  OPENSSL_cleanse(line, sizeof line);
  return 0;
}

char *md5sum(const char *text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(text, strlen(text), digest, &n, EVP_md5(), nullptr) != 1) {
    tl_log(TL_LOG_ERROR, "MD5 failed\n");
    exit(2);
  }
  // A 16-byte digest needs 33 characters. Each snprintf writes two digits and a terminator that
  // the next one overwrites. The caller frees the result.
  char *hex = static_cast<char *>(tl_malloc(2 * n + 1));
  for (unsigned int i = 0; i < n; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}
