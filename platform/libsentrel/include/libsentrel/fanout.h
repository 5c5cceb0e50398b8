/*
 * Table from unsigned long ids to caller data, with a fixed number of buckets
 * chosen at creation; any id value is allowed. Not thread-safe.
 */
#ifndef LIBSENTREL_FANOUT_H
#define LIBSENTREL_FANOUT_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct fanout_table fanout_table;

#define FANOUT_EDUPE  (-1) /* the id is already present; nothing stored */
#define FANOUT_ENOMEM (-2)

fanout_table *fanout_create(unsigned long size);
/* 0, FANOUT_EDUPE or FANOUT_ENOMEM. */
int fanout_add(fanout_table *t, unsigned long key, void *data);
void *fanout_get(fanout_table *t, unsigned long key);
/* Removes the entry and returns its data, or NULL when absent. */
void *fanout_remove(fanout_table *t, unsigned long key);
/* Frees the table; destructor (may be NULL) gets each remaining data. */
void fanout_destroy(fanout_table *t, void (*destructor)(void *data));

#ifdef __cplusplus
}
#endif
#endif
