/* Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks) for the transport. */
#ifndef TASKLOOM_COMMON_BASE64_H
#define TASKLOOM_COMMON_BASE64_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1, or 0 when the encoded text and its terminator do not fit into the area. */
int base64_encode(const unsigned char *src, size_t length, char *out, size_t out_size);
/* Decodes groups of four alphabet characters, skipping anything else but "="; stops at the first
 * short group.  Number of bytes written, or -1 when they would not fit. */
int base64_decode(const char *src, unsigned char *out, size_t out_size);

#ifdef __cplusplus
}
#endif

#endif
