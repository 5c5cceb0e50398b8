/*
 * nebmods.h - the broker-module list, the callback lists and the core's loader calls.
 *
 * Modules come from broker_module lines of the main configuration (neb_add_module) or are
 * part of the core (neb_add_core_module). Start-up: neb_init_modules, neb_init_callback_list,
 * neb_load_all_modules. Shutdown and restart: neb_free_callback_list, neb_unload_all_modules,
 * neb_free_module_list, neb_deinit_modules; because the lists go first, a module's own
 * deregistrations in its deinit get NEBERROR_NOCALLBACKLIST. Everything here runs on the
 * core's thread and takes no lock.
 */
#ifndef SENTREL_NEBMODS_H
#define SENTREL_NEBMODS_H

#include <stddef.h>

#include <sentrel/nebcallbacks.h>
#include <sentrel/neberrors.h>
#include <sentrel/nebmodules.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct nebmodule_struct {
	char *filename;                         /* absolute path (owned); a core module's name (not owned) */
	char *dl_file;                          /* always null */
	char *args;                             /* argument text of the broker_module line, owned, or null */
	char *info[NEBMODULE_MODINFO_NUMITEMS]; /* owned copies, written by neb_set_module_info */
	int should_be_loaded;                   /* 1 for configured modules, 0 for core modules */
	int is_currently_loaded;
	int core_module;     /* part of the core program: no file */
	void *module_handle; /* loader handle; a core module's own address; the identity */
	nebmodule_init_func init_func;
	nebmodule_deinit_func deinit_func; /* null when the module has none */
	struct nebmodule_struct *next;
} nebmodule;

typedef struct nebcallback_struct {
	neb_callback_func callback_func;
	void *module_handle;
	int priority;
	struct nebcallback_struct *next;
} nebcallback;

/* Newest first: modules load in the reverse order of their broker_module lines. */
extern nebmodule *neb_module_list;
/* NEBCALLBACK_NUMITEMS list heads, each in ascending priority; null until created. */
extern nebcallback **neb_callback_list;

int neb_init_modules(void);
int neb_deinit_modules(void);
int neb_add_module(const char *filename, const char *args, int should_be_loaded);
/* Registers a record the caller keeps owning (its texts too). */
int neb_add_core_module(nebmodule *mod);
int neb_load_module(nebmodule *mod);
int neb_load_all_modules(void);
int neb_unload_module(nebmodule *mod, int flags, int reason);
int neb_unload_all_modules(int flags, int reason);
int neb_deregister_module_callbacks(nebmodule *mod);
int neb_free_module_list(void);
int neb_init_callback_list(void);
int neb_free_callback_list(void);

/* Exported for modules: stores a copy of data as information item type of the module. */
int neb_set_module_info(void *handle, int type, char *data);

/* Runs the callbacks of one kind on one record; ERROR for a bad kind or missing lists,
 * 206 or 207 as soon as a callback answers so, else the last callback's result (0 for
 * none). */
int neb_make_callbacks(int callback_type, void *data);

/* The records are read by modules in place; these layouts are the binary interface. */
#if defined(__x86_64__)
NEB_LAYOUT_ASSERT(offsetof(nebmodule, filename) == 0);
NEB_LAYOUT_ASSERT(offsetof(nebmodule, dl_file) == 8);
NEB_LAYOUT_ASSERT(offsetof(nebmodule, args) == 16);
NEB_LAYOUT_ASSERT(offsetof(nebmodule, info) == 24);
NEB_LAYOUT_ASSERT(offsetof(nebmodule, should_be_loaded) == 72);
NEB_LAYOUT_ASSERT(offsetof(nebmodule, is_currently_loaded) == 76);
NEB_LAYOUT_ASSERT(offsetof(nebmodule, core_module) == 80);
NEB_LAYOUT_ASSERT(offsetof(nebmodule, module_handle) == 88);
NEB_LAYOUT_ASSERT(offsetof(nebmodule, init_func) == 96);
NEB_LAYOUT_ASSERT(offsetof(nebmodule, deinit_func) == 104);
NEB_LAYOUT_ASSERT(offsetof(nebmodule, next) == 112);
NEB_LAYOUT_ASSERT(sizeof(nebmodule) == 120);
NEB_LAYOUT_ASSERT(offsetof(nebcallback, callback_func) == 0);
NEB_LAYOUT_ASSERT(offsetof(nebcallback, module_handle) == 8);
NEB_LAYOUT_ASSERT(offsetof(nebcallback, priority) == 16);
NEB_LAYOUT_ASSERT(offsetof(nebcallback, next) == 24);
NEB_LAYOUT_ASSERT(sizeof(nebcallback) == 32);
#endif

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_NEBMODS_H */
