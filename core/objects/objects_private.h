// objects_private.h: what the object-model files share among themselves and with their
// tests; not part of the module interface.
#ifndef SENTREL_OBJECTS_PRIVATE_H
#define SENTREL_OBJECTS_PRIVATE_H

#include <sentrel/objects.h>

// Puts a newly registered record of an indexed kind (OBJTYPE_ code) into its table at the
// kind's current count, links the previous record to it and raises the count; gives the new
// id. Tables grow when the reader under-counted, so a record is never written past the end.
unsigned int objects_register(int objtype, void *record);

// Bookkeeping of the constructor files, released by free_object_data.
void objects_note_parent_name_copy(hostsmember *link);
bool objects_release_parent_name_copy(hostsmember *link);  // true when it was a copy
void objects_members_reset(void);
void objects_members_drop_indexes(void);  // group side indexes; rebuilt on the next add
void objects_relations_free(void);        // frees every dependency record and forgets them

#endif
