/*
 * Hash table keyed by one or two texts. The table copies the keys; it never
 * owns the data. A NULL second key is a key of its own: it equals only
 * another NULL second key (never ""). Not thread-safe.
 */
#ifndef LIBSENTREL_DKHASH_H
#define LIBSENTREL_DKHASH_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dkhash_table dkhash_table;

#define DKHASH_OK       0
#define DKHASH_EDUPE  (-1) /* the key pair is already present; nothing stored */
#define DKHASH_ENOMEM (-2)
#define DKHASH_EINVAL (-3) /* NULL table or NULL first key */

/* Walk callback results: bit 1 removes the entry just visited, bit 2 stops. */
#define DKHASH_WALK_REMOVE 1
#define DKHASH_WALK_STOP   2

/* size: expected number of entries (a hint; the table grows as needed). */
dkhash_table *dkhash_create(unsigned int size);
int dkhash_insert(dkhash_table *t, const char *k1, const char *k2, void *data);
void *dkhash_get(dkhash_table *t, const char *k1, const char *k2);
/* Removes the entry and returns its data, or NULL when absent. */
void *dkhash_remove(dkhash_table *t, const char *k1, const char *k2);
/* Calls walker for each entry's data, in no particular order. The walker may
 * remove the visited entry through its result, but must not insert. */
void dkhash_walk_data(dkhash_table *t, int (*walker)(void *data));
unsigned int dkhash_num_entries(const dkhash_table *t);
/* Frees the table and its keys; the data is left to the caller. */
void dkhash_destroy(dkhash_table *t);

#ifdef __cplusplus
}
#endif
#endif
