/* Transport encoding: AES-256 (each 16-byte block on its own, zero padded, always followed by at
 * least one zero byte), Base64, the key file, and MD5 for over-long unique job ids.
 *
 * The key is process-wide and set once at start, before any thread or child uses it; the cipher
 * keeps no other state between calls.  This file never logs or prints the key. */
#ifndef TASKLOOM_COMMON_TL_CRYPT_H
#define TASKLOOM_COMMON_TL_CRYPT_H

#include <stddef.h>

#include <taskloom/base64.h>
#include <taskloom/options.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TL_KEY_SIZE 32

extern int encryption_initialized;

/* Warns when the text is shorter than 8 characters, then sets the key from it. */
void tlm_crypt_init(const char *key_text);
/* The key is the text's first 32 bytes, zero padded. */
void tlm_aes_init(const char *key_text);
/* Forgets the key (wipes it). */
void tlm_crypt_clear(void);

/* Encodes a clear text in the given mode (1 AES-256 and Base64, else Base64 only).  *out is a new
 * text; the result is its length. */
int tlm_encrypt(char **out, const char *text, int mode);
/* Decodes a payload in the given mode (1, 2 or 3) into the caller's area, which must hold at
 * least strlen(payload) + 1 bytes.  The result is the clear text's length. */
int tlm_decrypt(char *out, const char *payload, int mode);

/* Reads the key from the options' keyfile into the options' key text: 0, or 1 when there is no
 * key file or it cannot be read. */
int read_keyfile(tlm_options *opt);

/* MD5 of the text's bytes as 32 lower-case hex digits, a new text. */
char *md5sum(const char *text);

/* Cipher length: the text's length rounded down to 16, plus 16.  *out is a new buffer. */
int tlm_aes_encrypt(unsigned char **out, const char *text);
/* Appends each deciphered block up to its first zero byte to out (which must hold length + 1
 * bytes); a remainder shorter than a block is ignored.  The result is the clear length. */
int tlm_aes_decrypt(char *out, const unsigned char *cipher, size_t length);

/* The raw cipher under an explicit 32-byte key, whole blocks only (length a multiple of 16);
 * what the functions above use, open for known-answer tests. */
void tl_aes256_blocks(int encrypt, const unsigned char *key, const unsigned char *in,
                      unsigned char *out, size_t length);

#ifdef __cplusplus
}
#endif

#endif
