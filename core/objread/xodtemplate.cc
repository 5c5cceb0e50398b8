/*
 * xodtemplate.cc: the object definition reader's state, its arena, the ordered trees of
 * templates and named objects, and the front of the reader (read the files, resolve).
 *
 * Reading lines and definitions is xodtemplate_read.cc, the directive tables are
 * xodtemplate_directives.cc, time-period lines xodtemplate_timeperiod.cc and template
 * resolution xodtemplate_resolve.cc. Member expansion, duplication and registration into
 * the object model are later passes over the lists kept here.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <libsentrel/bitmap.h>
#include <libsentrel/rbtree.h>

#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/shared.h>
#include "xodtemplate_internal.h"
#include "xodtemplate_passes.h"

extern "C" {

const char *const otype_name[XODTEMPLATE_NUM_KINDS + 1] = {
	"NONE",           "timeperiod",     "commmand",    "contact",           "contactgroup",
	"host",           "hostgroup",      "service",     "servicedependency", "serviceescalation",
	"hostescalation", "hostdependency", "hostextinfo", "serviceextinfo",    "servicegroup",
};

// Heads of the lists of records read, one per kind. The records lie in the arena and are never
// freed one by one; empty_lists resets the heads before that memory goes away.
xodtemplate_timeperiod *xodtemplate_timeperiod_list = nullptr;
xodtemplate_command *xodtemplate_command_list = nullptr;
xodtemplate_contact *xodtemplate_contact_list = nullptr;
xodtemplate_contactgroup *xodtemplate_contactgroup_list = nullptr;
xodtemplate_host *xodtemplate_host_list = nullptr;
xodtemplate_hostgroup *xodtemplate_hostgroup_list = nullptr;
xodtemplate_service *xodtemplate_service_list = nullptr;
xodtemplate_servicedependency *xodtemplate_servicedependency_list = nullptr;
xodtemplate_serviceescalation *xodtemplate_serviceescalation_list = nullptr;
xodtemplate_hostescalation *xodtemplate_hostescalation_list = nullptr;
xodtemplate_hostdependency *xodtemplate_hostdependency_list = nullptr;
xodtemplate_hostextinfo *xodtemplate_hostextinfo_list = nullptr;
xodtemplate_serviceextinfo *xodtemplate_serviceextinfo_list = nullptr;
xodtemplate_servicegroup *xodtemplate_servicegroup_list = nullptr;

void *xodtemplate_current_object = nullptr;
int xodtemplate_current_object_type = XODTEMPLATE_NONE;

// Heap strings, unlike the texts in the arena, so free_file_table frees them one by one. The
// counter is the number of slots in use, and a record's file number counts from 1.
char **xodtemplate_config_files = nullptr;
int xodtemplate_current_config_file = 0;

struct object_count xodcount;

// Both arrays are indexed by OBJTYPE code and hold pointers to arena records without owning them.
// Template trees order records by template name; object trees exist only for the hashed kinds and
// order them by the object's own name.
struct rbtree *xobject_template_tree[NUM_OBJECT_TYPES];
struct rbtree *xobject_tree[NUM_HASHED_OBJECT_TYPES];

}  // extern "C"

namespace {

// The arena: records and their texts live as long as one reader run, so they are carved
// from large blocks and released together instead of one allocation per field.
constexpr size_t kChunkSize = 64 * 1024;
// The strictest ordinary alignment, so one allocator can serve records of different types as well
// as plain text.
constexpr size_t kAlign = alignof(max_align_t);

// The cursor and the count describe the unused tail of the newest shared block, and chunks holds
// each block so that release can find it. Blocks come zeroed and no piece is handed out twice, so
// a new record starts with null pointers and zero numbers.
struct Arena {
	std::vector<void *> chunks;
	char *cursor = nullptr;
	size_t left = 0;

	void *take(size_t size) {
		// Rounds up to a multiple of the alignment, which keeps the cursor aligned for the next
		// caller. With an alignment of 16, a request for 13 becomes (13 + 15) & ~15 = 16.
		size = (size + kAlign - 1) & ~(kAlign - 1);
		// An empty request still takes one unit, so two calls never return the same address.
		if (size == 0)
			size = kAlign;
		// Requests above 16 KiB get a block of their own and leave the current one in use. This
		// also bounds waste: the tail given up when a new shared block starts is smaller than the
		// request that did not fit.
		if (size > kChunkSize / 4) {
			void *big = sl_calloc(1, size);
			chunks.push_back(big);
			return big;
		}
		if (size > left) {
			cursor = static_cast<char *>(sl_calloc(1, kChunkSize));
			chunks.push_back(cursor);
			left = kChunkSize;
		}
		void *p = cursor;
		cursor += size;
		left -= size;
		return p;
	}

	void release() {
		for (void *c : chunks)
			free(c);
		chunks.clear();
		// Without this the next take would carve from a block that has just been freed.
		cursor = nullptr;
		left = 0;
	}
};

Arena arena;

// Byte-wise order of one text field; a record without it (or a missing record) sorts last.
int compare_text(const void *a, const void *b, int offset) {
	// Two missing records are equal, and one missing record is greater than a present one from
	// either side. The order must stay consistent like this or tree searches would go down the
	// wrong branch.
	if (!a || !b)
		return a == b ? 0 : (a ? -1 : 1);
	const char *x = xod::field_at<char *>(a, offset);
	const char *y = xod::field_at<char *>(b, offset);
	if (!x || !y)
		return x == y ? 0 : (x ? -1 : 1);
	return strcmp(x, y);
}

// Filled by init_comparators, which has to run before the trees are created because each tree is
// given its comparator at that point.
rbtree_cmp_fn template_comparators[NUM_OBJECT_TYPES];
rbtree_cmp_fn object_comparators[NUM_HASHED_OBJECT_TYPES];

}  // namespace

// The kind is pasted into both the function name and the record type, so the offset always belongs
// to the record being compared. The key is the template's name field, which is separate from names
// such as host_name used by the object comparators below.
#define XOD_TEMPLATE_CMP(kind)                                                                                         \
	extern "C" int xod_sort_compare_##kind##_template(const void *a, const void *b) {                              \
		return compare_text(a, b, offsetof(xodtemplate_##kind, name));                                         \
	}
XOD_TEMPLATE_CMP(timeperiod)
XOD_TEMPLATE_CMP(command)
XOD_TEMPLATE_CMP(contact)
XOD_TEMPLATE_CMP(contactgroup)
XOD_TEMPLATE_CMP(host)
XOD_TEMPLATE_CMP(hostgroup)
XOD_TEMPLATE_CMP(service)
XOD_TEMPLATE_CMP(servicedependency)
XOD_TEMPLATE_CMP(serviceescalation)
XOD_TEMPLATE_CMP(hostescalation)
XOD_TEMPLATE_CMP(hostdependency)
XOD_TEMPLATE_CMP(hostextinfo)
XOD_TEMPLATE_CMP(serviceextinfo)
XOD_TEMPLATE_CMP(servicegroup)
#undef XOD_TEMPLATE_CMP

#define XOD_OBJECT_CMP(kind, field)                                                                                    \
	extern "C" int xod_sort_compare_##kind(const void *a, const void *b) {                                         \
		return compare_text(a, b, offsetof(xodtemplate_##kind, field));                                        \
	}
XOD_OBJECT_CMP(host, host_name)
XOD_OBJECT_CMP(command, command_name)
XOD_OBJECT_CMP(timeperiod, timeperiod_name)
XOD_OBJECT_CMP(contact, contact_name)
XOD_OBJECT_CMP(contactgroup, contactgroup_name)
XOD_OBJECT_CMP(hostgroup, hostgroup_name)
XOD_OBJECT_CMP(servicegroup, servicegroup_name)
#undef XOD_OBJECT_CMP

extern "C" int xod_sort_compare_service(const void *a, const void *b) {
	// A service is identified by host and description together, so the description decides only
	// when the hosts tie: alpha/PING comes before alpha/SSH, and both before zeta/PING. A tie with
	// a null record means both are null, and 0 is the final answer.
	int result = compare_text(a, b, offsetof(xodtemplate_service, host_name));
	if (result || !a || !b)
		return result;
	return compare_text(a, b, offsetof(xodtemplate_service, service_description));
}

namespace {

void init_comparators() {
	template_comparators[OBJTYPE_TIMEPERIOD] = xod_sort_compare_timeperiod_template;
	template_comparators[OBJTYPE_COMMAND] = xod_sort_compare_command_template;
	template_comparators[OBJTYPE_CONTACT] = xod_sort_compare_contact_template;
	template_comparators[OBJTYPE_CONTACTGROUP] = xod_sort_compare_contactgroup_template;
	template_comparators[OBJTYPE_HOST] = xod_sort_compare_host_template;
	template_comparators[OBJTYPE_HOSTGROUP] = xod_sort_compare_hostgroup_template;
	template_comparators[OBJTYPE_SERVICE] = xod_sort_compare_service_template;
	template_comparators[OBJTYPE_SERVICEDEPENDENCY] = xod_sort_compare_servicedependency_template;
	template_comparators[OBJTYPE_SERVICEESCALATION] = xod_sort_compare_serviceescalation_template;
	template_comparators[OBJTYPE_HOSTESCALATION] = xod_sort_compare_hostescalation_template;
	template_comparators[OBJTYPE_HOSTDEPENDENCY] = xod_sort_compare_hostdependency_template;
	template_comparators[OBJTYPE_HOSTEXTINFO] = xod_sort_compare_hostextinfo_template;
	template_comparators[OBJTYPE_SERVICEEXTINFO] = xod_sort_compare_serviceextinfo_template;
	template_comparators[OBJTYPE_SERVICEGROUP] = xod_sort_compare_servicegroup_template;
	object_comparators[OBJTYPE_HOST] = xod_sort_compare_host;
	object_comparators[OBJTYPE_SERVICE] = xod_sort_compare_service;
	object_comparators[OBJTYPE_COMMAND] = xod_sort_compare_command;
	object_comparators[OBJTYPE_TIMEPERIOD] = xod_sort_compare_timeperiod;
	object_comparators[OBJTYPE_CONTACT] = xod_sort_compare_contact;
	object_comparators[OBJTYPE_CONTACTGROUP] = xod_sort_compare_contactgroup;
	object_comparators[OBJTYPE_HOSTGROUP] = xod_sort_compare_hostgroup;
	object_comparators[OBJTYPE_SERVICEGROUP] = xod_sort_compare_servicegroup;
}

// A stand-in record that carries only the key field, for tree lookups. The comparators read
// nothing else, so only that field is set: zeroing a whole record per lookup showed up as a
// tenth of a large load.
struct KeyRecord {
	alignas(max_align_t) unsigned char bytes[1024];
};
// A lookup writes its key at the field's offset inside the buffer, so that offset must lie within
// the 1024 bytes. If a host or service record outgrows the buffer, the build stops here.
static_assert(sizeof(xodtemplate_host) <= sizeof(KeyRecord::bytes));
static_assert(sizeof(xodtemplate_service) <= sizeof(KeyRecord::bytes));

}  // namespace

namespace xod {

// Creates only what is missing, so calling it again keeps trees and file table that already exist.
// Comparators are set first because tree creation reads them.
void ensure_reader_state() {
	init_comparators();
	for (int i = 0; i < NUM_OBJECT_TYPES; i++)
		if (!xobject_template_tree[i])
			xobject_template_tree[i] = rbtree_create(template_comparators[i]);
	for (int i = 0; i < NUM_HASHED_OBJECT_TYPES; i++)
		if (!xobject_tree[i])
			xobject_tree[i] = rbtree_create(object_comparators[i]);
	if (!xodtemplate_config_files)
		xodtemplate_config_files = static_cast<char **>(sl_calloc(kFileTableStep, sizeof(char *)));
}

rbtree *template_tree(const Kind &kind) { return xobject_template_tree[kind.tree_index]; }

// Null means that records of this kind cannot be looked up by name: either no field names them or
// their index lies beyond the object trees. Callers have to test for it.
rbtree *object_tree(const Kind &kind) {
	if (kind.naming_field < 0 || kind.tree_index >= NUM_HASHED_OBJECT_TYPES)
		return nullptr;
	return xobject_tree[kind.tree_index];
}

void *find_template(const Kind &kind, const char *name) {
	rbtree *tree = template_tree(kind);
	if (!tree || !name)
		return nullptr;
	KeyRecord key;
	// The cast drops const only to fit the field type; the comparator reads the text and does not
	// change it.
	field_at<char *>(key.bytes, kind.off_name) = const_cast<char *>(name);
	return rbtree_find(tree, key.bytes);
}

bool in_object_tree(const Kind &kind, void *record) {
	rbtree *tree = object_tree(kind);
	// Comparing addresses matters: a second record with the same name finds the first one in the
	// tree, and so does not count as being in it.
	return tree && field_at<char *>(record, kind.naming_field) && rbtree_find(tree, record) == record;
}

// These lists and bitmaps have their own allocations outside the arena, so releasing the arena
// alone would leak them. The walk follows the group lists and therefore has to come before the
// lists are emptied.
void free_group_working_fields() {
	auto release = [](objectlist **members, objectlist **groups, bitmap **member_map, bitmap **reject_map) {
		free_objectlist(members);
		free_objectlist(groups);
		bitmap_destroy(*member_map);
		bitmap_destroy(*reject_map);
		*member_map = *reject_map = nullptr;
	};
	for (auto *g = xodtemplate_contactgroup_list; g; g = g->next)
		release(&g->member_list, &g->group_list, &g->member_map, &g->reject_map);
	for (auto *g = xodtemplate_hostgroup_list; g; g = g->next)
		release(&g->member_list, &g->group_list, &g->member_map, &g->reject_map);
	for (auto *g = xodtemplate_servicegroup_list; g; g = g->next)
		release(&g->member_list, &g->group_list, &g->member_map, &g->reject_map);
}

}  // namespace xod

using namespace xod;

namespace {

void destroy_trees() {
	xodtemplate_destroy_template_trees();
	for (auto &tree : xobject_tree) {
		// No destructor is passed because the records belong to the arena; only the tree's own
		// nodes go.
		if (tree)
			rbtree_destroy(tree, nullptr);
		tree = nullptr;
	}
}

void empty_lists() {
	// Codes start at 1, since 0 stands for no kind. Each head is reset through its kind's entry,
	// which spares a list of fourteen assignments here.
	for (int code = 1; code <= XODTEMPLATE_NUM_KINDS; code++)
		kind_of(code)->set_head(nullptr);
	xodtemplate_current_object = nullptr;
	xodtemplate_current_object_type = XODTEMPLATE_NONE;
}

void free_file_table() {
	if (xodtemplate_config_files) {
		for (int i = 0; i < xodtemplate_current_config_file; i++)
			free(xodtemplate_config_files[i]);
		free(xodtemplate_config_files);
	}
	xodtemplate_config_files = nullptr;
	xodtemplate_current_config_file = 0;
}

}  // namespace

extern "C" {

// The memory is zeroed and must not be passed to free. It stays valid until
// xodtemplate_release_reader.
void *xodtemplate_alloc(size_t size) { return arena.take(size); }

char *xodtemplate_strndup(const char *text, size_t length) {
	if (!text)
		return nullptr;
	// Copies at most length characters and stops earlier at a terminator, so the source need not
	// be terminated within that length: "abc" with length 2 takes 3 bytes and yields "ab".
	size_t n = strnlen(text, length);
	char *copy = static_cast<char *>(arena.take(n + 1));
	memcpy(copy, text, n);
	copy[n] = '\0';
	return copy;
}

char *xodtemplate_strdup(const char *text) { return text ? xodtemplate_strndup(text, strlen(text)) : nullptr; }

// Releasing first makes this work both for the first run, when there is nothing to drop, and after
// a run that left state behind.
void xodtemplate_reset_reader(void) {
	xodtemplate_release_reader();
	ensure_reader_state();
}

// The order matters. Group fields are reached through the lists, and both lists and trees point
// into the arena, so the arena goes last. Each step leaves its state empty, which allows a second
// release in a row.
void xodtemplate_release_reader(void) {
	flush_list_values();
	free_group_working_fields();
	destroy_trees();
	empty_lists();
	free_file_table();
	memset(&xodcount, 0, sizeof(xodcount));
	arena.release();
}

const char *xodtemplate_config_file_name(int config_file) {
	// File numbers count from 1, so file 1 is slot 0. Anything outside the filled range gives "?",
	// which lets messages print the result without a check.
	if (config_file <= 0 || config_file > xodtemplate_current_config_file || !xodtemplate_config_files)
		return "?";
	return xodtemplate_config_files[config_file - 1];
}

void *xodtemplate_find_template(int kind, const char *name) {
	const Kind *k = kind_of(kind);
	return k ? find_template(*k, name) : nullptr;
}

// Searches by template name. For a host by its host_name use xodtemplate_find_real_host, which
// looks in the other set of trees.
xodtemplate_host *xodtemplate_find_host(const char *name) {
	return static_cast<xodtemplate_host *>(xodtemplate_find_template(XODTEMPLATE_HOST, name));
}

xodtemplate_service *xodtemplate_find_service(const char *name) {
	return static_cast<xodtemplate_service *>(xodtemplate_find_template(XODTEMPLATE_SERVICE, name));
}

}  // extern "C"

namespace {

// The counterpart of find_template for real objects: the same partial key, but set at the field
// that names the kind and searched in the object tree. It does not depend on the template trees,
// which are dropped once resolving is done.
void *find_named(int code, const char *name) {
	const Kind *k = kind_of(code);
	rbtree *tree = k ? object_tree(*k) : nullptr;
	if (!tree || !name)
		return nullptr;
	KeyRecord key;
	field_at<char *>(key.bytes, k->naming_field) = const_cast<char *>(name);
	return rbtree_find(tree, key.bytes);
}

}  // namespace

extern "C" {

#define XOD_FIND_REAL(kind, code)                                                                                      \
	xodtemplate_##kind *xodtemplate_find_real_##kind(const char *name) {                                           \
		return static_cast<xodtemplate_##kind *>(find_named(code, name));                                      \
	}
XOD_FIND_REAL(timeperiod, XODTEMPLATE_TIMEPERIOD)
XOD_FIND_REAL(command, XODTEMPLATE_COMMAND)
XOD_FIND_REAL(contact, XODTEMPLATE_CONTACT)
XOD_FIND_REAL(contactgroup, XODTEMPLATE_CONTACTGROUP)
XOD_FIND_REAL(host, XODTEMPLATE_HOST)
XOD_FIND_REAL(hostgroup, XODTEMPLATE_HOSTGROUP)
XOD_FIND_REAL(servicegroup, XODTEMPLATE_SERVICEGROUP)
#undef XOD_FIND_REAL

xodtemplate_service *xodtemplate_find_real_service(const char *host_name, const char *service_description) {
	rbtree *tree = xobject_tree[OBJTYPE_SERVICE];
	if (!tree || !host_name || !service_description)
		return nullptr;
	// The service comparator reads two fields, so a zeroed full record serves as key here instead
	// of the single-field buffer.
	xodtemplate_service key{};
	key.host_name = const_cast<char *>(host_name);
	key.service_description = const_cast<char *>(service_description);
	return static_cast<xodtemplate_service *>(rbtree_find(tree, &key));
}

// A failing file does not stop the loop, so one run reports the problems of the remaining files
// and directories too. One failure is enough to make the result ERROR.
int xodtemplate_read_object_files(int options) {
	int result = OK;
	for (objectlist *l = objcfg_files; l; l = l->next)
		if (xodtemplate_process_config_file(static_cast<char *>(l->object_ptr), options) != OK)
			result = ERROR;
	for (objectlist *l = objcfg_dirs; l; l = l->next)
		if (xodtemplate_process_config_dir(static_cast<char *>(l->object_ptr), options) != OK)
			result = ERROR;
	return result;
}

// Resolving runs only if each file was read without error. The cleanup after it runs in both
// cases, and the object records stay in place for the passes that follow.
int xodtemplate_read_and_resolve(const char *main_config_file, int options) {
	timing_point("Reading config data from '%s'\n", main_config_file);
	xodtemplate_reset_reader();
	int result = xodtemplate_read_object_files(options);
	timing_point("Done parsing config files\n");
	if (result == OK)
		result = xodtemplate_resolve_objects();
	timing_point("Done resolving objects\n");
	xodtemplate_destroy_template_trees();
	xodtemplate_clean_additive_strings();
	return result;
}

int xodtemplate_read_config_data(const char *main_config_file, int options) {
	// Checked before the reader is reset, so this early return has nothing to release.
	if (!main_config_file) {
		printf("Error: No main config file passed to object routines!");
		return ERROR;
	}
	int result = xodtemplate_read_and_resolve(main_config_file, options);
	if (result == OK)
		result = xodtemplate_run_passes();
	// Runs on failure as well. All arena memory ends here, so nothing the passes put into the
	// object model may still point to a record or text of the reader.
	xodtemplate_release_reader();
	return result;
}

// The object counts start from zero for each load, before registration can add to them.
// Completion, which sorts and links, runs only after a full success; after an error the caller
// must not expect finished lists.
int read_object_config_data(const char *main_config_file, int options) {
	memset(&num_objects, 0, sizeof(num_objects));
	if (xodtemplate_read_config_data(main_config_file, options) != OK)
		return ERROR;
	objects_complete_model();
	return OK;
}

int read_all_object_data(const char *main_config_file) {
	return read_object_config_data(main_config_file, READ_ALL_OBJECT_DATA);
}

}  // extern "C"
