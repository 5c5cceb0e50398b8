// Base64 for the transport: standard alphabet, "=" padding, no line breaks.
#include <taskloom/base64.h>

#include <string.h>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of an alphabet character, 64 for "=", -1 for anything the decoder skips.
int value_of(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return 64;
  return -1;
}

// Bytes one group of four values yields: 3 without padding, fewer with it, and -1 for padding
// followed by an alphabet character (a broken group, which ends the decoding).
int group_length(const int v[4]) {
  int pad = 4;
  for (int i = 0; i < 4; ++i) {
    if (v[i] == 64) {
      pad = i;
      break;
    }
  }
  for (int i = pad; i < 4; ++i)
    if (v[i] != 64) return -1;
  if (pad == 4) return 3;
  return pad > 1 ? pad - 1 : 0;
}

}  // namespace

int base64_encode(const unsigned char *src, size_t length, char *out, size_t out_size) {
  size_t needed = (length + 2) / 3 * 4 + 1;
  if (needed > out_size) return 0;
  char *p = out;
  size_t i = 0;
  for (; i + 2 < length; i += 3) {
    unsigned v = (unsigned)src[i] << 16 | (unsigned)src[i + 1] << 8 | src[i + 2];
    *p++ = kAlphabet[v >> 18 & 63];
    *p++ = kAlphabet[v >> 12 & 63];
    *p++ = kAlphabet[v >> 6 & 63];
    *p++ = kAlphabet[v & 63];
  }
  if (i < length) {
    unsigned v = (unsigned)src[i] << 16;
    if (i + 1 < length) v |= (unsigned)src[i + 1] << 8;
    *p++ = kAlphabet[v >> 18 & 63];
    *p++ = kAlphabet[v >> 12 & 63];
    *p++ = i + 1 < length ? kAlphabet[v >> 6 & 63] : '=';
    *p++ = '=';
  }
  *p = '\0';
  return 1;
}

int base64_decode(const char *src, unsigned char *out, size_t out_size) {
  // Four "=" after the text close a last, incomplete group.
  static const char kClosing[] = "====";
  size_t written = 0;
  int v[4];
  int filled = 0;
  size_t src_len = strlen(src);
  for (size_t i = 0; i < src_len + 4; ++i) {
    unsigned char c = i < src_len ? (unsigned char)src[i] : (unsigned char)kClosing[i - src_len];
    int value = value_of(c);
    if (value < 0) continue;
    v[filled++] = value;
    if (filled < 4) continue;
    filled = 0;
    int n = group_length(v);
    if (n < 0) break;
    if (written + (size_t)n > out_size) return -1;
    unsigned bits = (unsigned)(v[0] & 63) << 18 | (unsigned)(v[1] & 63) << 12 |
                    (unsigned)(v[2] & 63) << 6 | (unsigned)(v[3] & 63);
    for (int k = 0; k < n; ++k) out[written++] = (unsigned char)(bits >> (16 - 8 * k));
    if (n < 3) break;
  }
  return (int)written;
}
