/*
 * objectlist.h - generic singly linked lists of object references, used by the object model
 * and by the configuration reader (its lists of object files and folders). C-compatible.
 */
#ifndef SENTREL_OBJECTLIST_H
#define SENTREL_OBJECTLIST_H

#include <sentrel/common.h>

#ifdef __cplusplus
extern "C" {
#endif

/* prepend_unique_object_to_objectlist*: the object was already present. */
#define OBJECTLIST_DUPE 1

typedef struct objectlist {
	void *object_ptr; /* never owned */
	struct objectlist *next;
} objectlist;

/* ---- object lists (nodes never own their objects) ---- */
typedef int (*objectlist_compare_fn)(const void *a, const void *b);
typedef int (*objectlist_compare_ptr_fn)(const void *a, const void *b, void *user_data);

int add_object_to_objectlist(objectlist **list, void *object_ptr);
int prepend_object_to_objectlist(objectlist **list, void *object_ptr);
int prepend_unique_object_to_objectlist(objectlist **list, void *object_ptr, objectlist_compare_fn comparator);
int prepend_unique_object_to_objectlist_ptr(objectlist **list, void *object_ptr, objectlist_compare_ptr_fn comparator,
					    void *user_data);
/* Compares *(size_t *)size bytes of two records; usable as an objectlist_compare_ptr_fn. */
int compare_objects(const void *a, const void *b, void *size);
int free_objectlist(objectlist **temp_list);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_OBJECTLIST_H */
