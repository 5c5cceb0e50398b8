/*
 * Ordered tree of caller records (red-black), keyed by a caller comparator.
 * The tree never owns or copies records; rbtree_destroy may hand each one to
 * a caller destructor. Not thread-safe.
 */
#ifndef LIBSENTREL_RBTREE_H
#define LIBSENTREL_RBTREE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rbtree rbtree;

/* <0, 0, >0 as strcmp; both arguments are records (or a key record for find). */
typedef int (*rbtree_cmp_fn)(const void *a, const void *b);

/* Called per record; a non-zero result stops the traversal and is returned. */
typedef int (*rbtree_visit_fn)(void *data, void *arg);

/* Traversal orders for rbtree_traverse_node. */
#define RBTREE_PREORDER   0
#define RBTREE_INORDER    1 /* ascending by the comparator */
#define RBTREE_POSTORDER  2
#define RBTREE_DESCENDING 3

/* rbtree_insert results besides 0 (stored). */
#define RBTREE_EDUPE   1    /* an equal record is present; nothing stored */
#define RBTREE_ENOMEM (-1)

rbtree *rbtree_create(rbtree_cmp_fn cmp);
int rbtree_insert(rbtree *tree, void *data);
void *rbtree_find(const rbtree *tree, const void *key);
/* Unlinks the record equal to key and returns it, or NULL when absent. */
void *rbtree_remove(rbtree *tree, const void *key);
/* Visits every record in the given order; returns 0 or the first non-zero
 * callback result. The callback must not change the tree. */
int rbtree_traverse_node(const rbtree *tree, int order, rbtree_visit_fn cb, void *arg);
unsigned long rbtree_num_nodes(const rbtree *tree);
/* Frees the tree; destructor (may be NULL) gets each record. */
void rbtree_destroy(rbtree *tree, void (*destructor)(void *data));

#ifdef __cplusplus
}
#endif
#endif
