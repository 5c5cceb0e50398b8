// objectlist.cc: generic lists of object references. The nodes never own the
// objects they point at; every add prepends, so lists read newest first.
#include <stdlib.h>
#include <string.h>

#include <sentrel/objectlist.h>
#include <sentrel/shared.h>

namespace {

// Builds and frees singly linked lists through a pointer to the caller's head, which is null for
// an empty list. The add functions refuse a null list or object with ERROR and differ in how they
// treat duplicates; they share this helper to put a new node in front.
int prepend(objectlist **list, void *object_ptr) {
	objectlist *node = (objectlist *)sl_malloc(sizeof(*node));
	node->object_ptr = object_ptr;
	node->next = *list;
	*list = node;
	return OK;
}

}  // namespace

extern "C" {

// Compares by address; an object already present counts as success and the list stays as it is.
int add_object_to_objectlist(objectlist **list, void *object_ptr) {
	if (!list || !object_ptr)
		return ERROR;
	for (objectlist *node = *list; node; node = node->next)
		if (node->object_ptr == object_ptr)
			return OK;
	return prepend(list, object_ptr);
}

int prepend_object_to_objectlist(objectlist **list, void *object_ptr) {
	if (!list || !object_ptr)
		return ERROR;
	return prepend(list, object_ptr);
}

// A comparator result of 0 means equal, as with strcmp, and yields OBJECTLIST_DUPE with no node
// added.
int prepend_unique_object_to_objectlist_ptr(objectlist **list, void *object_ptr, objectlist_compare_ptr_fn comparator,
					    void *user_data) {
	if (!list || !object_ptr)
		return ERROR;
	for (objectlist *node = *list; node; node = node->next)
		if (!comparator(object_ptr, node->object_ptr, user_data))
			return OBJECTLIST_DUPE;
	return prepend(list, object_ptr);
}

int prepend_unique_object_to_objectlist(objectlist **list, void *object_ptr, objectlist_compare_fn comparator) {
	if (!list || !object_ptr)
		return ERROR;
	for (objectlist *node = *list; node; node = node->next)
		if (!comparator(object_ptr, node->object_ptr))
			return OBJECTLIST_DUPE;
	return prepend(list, object_ptr);
}

// Fits the comparator that takes user data: size points to a size_t holding the number of bytes to
// compare.
int compare_objects(const void *a, const void *b, void *size) { return memcmp(a, b, *(const size_t *)size); }

int free_objectlist(objectlist **temp_list) {
	if (!temp_list)
		return ERROR;
	for (objectlist *node = *temp_list; node;) {
		objectlist *next = node->next;
		free(node);
		node = next;
	}
	*temp_list = nullptr;
	return OK;
}

}  // extern "C"
