/*
 * Key/value vectors and their text form: pairs "key<kv_sep>value" joined by
 * a pair separator, for any two separator bytes (NUL included). A vector
 * keeps the caller's pointers; kvvec_destroy frees the texts only on request.
 */
#ifndef LIBSENTREL_KVVEC_H
#define LIBSENTREL_KVVEC_H

#ifdef __cplusplus
extern "C" {
#endif

struct key_value {
	char *key;
	char *value;
	int key_len;
	int value_len;
};

struct kvvec {
	struct key_value *kv;
	int kv_alloc;   /* slots allocated */
	int kv_pairs;   /* slots used */
	int kvv_owned;  /* 1 when the library allocated this record */
};

/* A built text: buf holds buflen bytes followed by a NUL (bufsize = buflen + 1). */
struct kvvec_buf {
	char *buf;
	unsigned long buflen;
	unsigned long bufsize;
};

/* kvvec_destroy flags */
#define KVVEC_FREE_KEYS   1
#define KVVEC_FREE_VALUES 2
#define KVVEC_FREE_ALL    (KVVEC_FREE_KEYS | KVVEC_FREE_VALUES)

/* buf2kvvec flags */
#define KVVEC_ASSIGN 0 /* texts point into the buffer, which gets NUL bytes */
#define KVVEC_COPY   1 /* texts are malloc'd copies (free with KVVEC_FREE_ALL) */
#define KVVEC_APPEND 2 /* buf2kvvec_prealloc: keep the pairs already present */

/* Initialises caller storage with room for hint pairs: the record, or NULL. */
struct kvvec *kvvec_init(struct kvvec *kvv, int hint);
struct kvvec *kvvec_create(int hint);
/* Appends a pair; a length of 0 is measured with strlen. A NULL value is an
 * empty value. 0, or -1 when memory is short. */
int kvvec_addkv_wlen(struct kvvec *kvv, const char *key, int keylen, const char *value, int valuelen);
#define kvvec_addkv(kvv, key, value) kvvec_addkv_wlen(kvv, key, 0, value, 0)
/* Frees texts per flags and the pair array; also the record when the
 * library allocated it (kvvec_create, buf2kvvec). 0. */
int kvvec_destroy(struct kvvec *kvv, int flags);

/* malloc'd text of the vector, no trailing pair separator; NULL when short
 * of memory. Free with kvvec_buf_destroy. */
struct kvvec_buf *build_kvvec_buf(struct kvvec *kvv, unsigned int kv_sep, unsigned int pair_sep);
void kvvec_buf_destroy(struct kvvec_buf *kvvb);

/* Parses len bytes. Empty pairs are skipped; a pair without kv_sep or with
 * an empty key fails the parse. With KVVEC_ASSIGN the byte at str[len] is
 * set to NUL, so it must be writable (a NUL-terminated text is fine). */
struct kvvec *buf2kvvec(char *str, unsigned int len, char kv_sep, char pair_sep, int flags);
/* As buf2kvvec into an initialised vector: the number of pairs, or -1. */
int buf2kvvec_prealloc(struct kvvec *kvv, char *str, unsigned int len, char kv_sep, char pair_sep, int flags);

#ifdef __cplusplus
}
#endif
#endif
