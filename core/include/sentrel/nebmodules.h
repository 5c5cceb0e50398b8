/*
 * nebmodules.h - what a broker module file provides, and the constants of its life.
 *
 * A module exports the int __neb_api_version (it must equal CURRENT_NEB_API_VERSION), the
 * function nebmodule_init and optionally nebmodule_deinit; the core looks them up by name on
 * the module's own handle after opening the file. The handle passed to nebmodule_init is the
 * module's identity in every later broker call.
 */
#ifndef SENTREL_NEBMODULES_H
#define SENTREL_NEBMODULES_H

#ifdef __cplusplus
extern "C" {
#endif

#define CURRENT_NEB_API_VERSION 4

/* Module information items (neb_set_module_info). */
#define NEBMODULE_MODINFO_NUMITEMS 6
#define NEBMODULE_MODINFO_TITLE 0
#define NEBMODULE_MODINFO_AUTHOR 1
#define NEBMODULE_MODINFO_COPYRIGHT 2
#define NEBMODULE_MODINFO_VERSION 3
#define NEBMODULE_MODINFO_LICENSE 4
#define NEBMODULE_MODINFO_DESC 5

/* Flags of nebmodule_init. */
#define NEBMODULE_NORMAL_LOAD 0

/* Flags of nebmodule_deinit: a non-zero deinit result refuses a requested unload only. */
#define NEBMODULE_REQUEST_UNLOAD 0
#define NEBMODULE_FORCE_UNLOAD 1

/* Reasons of nebmodule_deinit. */
#define NEBMODULE_NEB_SHUTDOWN 1
#define NEBMODULE_NEB_RESTART 2
#define NEBMODULE_ERROR_NO_INIT 3
#define NEBMODULE_ERROR_BAD_INIT 4
#define NEBMODULE_ERROR_API_VERSION 5

/* The entry points' shapes: init (flags, argument text or null, module handle) gives 0 on
 * success; deinit (flags, reason) gives 0 to agree to the unload. */
typedef int (*nebmodule_init_func)(int flags, char *args, void *handle);
typedef int (*nebmodule_deinit_func)(int flags, int reason);

/* Pins a record layout of the module interface (x86_64), in C and in C++ alike. */
#ifdef __cplusplus
#define NEB_LAYOUT_ASSERT(cond) static_assert(cond, #cond)
#else
#define NEB_LAYOUT_ASSERT(cond) _Static_assert(cond, #cond)
#endif

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_NEBMODULES_H */
