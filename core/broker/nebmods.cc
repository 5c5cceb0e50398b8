/*
 * nebmods.cc - the broker-module list, the module loader and the callback lists.
 *
 * Modules are opened with the dynamic loader and their entry points looked up on their own
 * handle, so a symbol of the same name in the program or an earlier module is never taken
 * for the module's. The callback lists are 26 singly linked lists in ascending priority;
 * neb_make_callbacks is the one walk every broker record goes through. All of it runs on the
 * core's thread and takes no lock. What the records hold is broker.cc's business.
 */
#include <ctype.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include <sentrel/common.h>
#include <sentrel/logging.h>
#include <sentrel/nebmods.h>
#include <sentrel/sl_alloc.h>

#include "broker_private.h"

extern "C" {
nebmodule *neb_module_list = nullptr;
nebcallback **neb_callback_list = nullptr;
}

namespace {

// Kinds are compared unsigned, so negative kinds fall outside too.
bool kind_in_range(int callback_type) { return (unsigned int)callback_type < (unsigned int)NEBCALLBACK_NUMITEMS; }

nebmodule *find_module_by_handle(void *handle) {
	for (nebmodule *m = neb_module_list; m; m = m->next)
		if (m->module_handle == handle)
			return m;
	return nullptr;
}

const char *text_or_null(const char *text) { return text ? text : "(null)"; }

// Unloads a module that failed a load step; its deinit is never called there, since the
// deinit function is only looked up once init has succeeded.
int refuse_module(nebmodule *mod, const char *message, int reason) {
	sl_log(NSLOG_RUNTIME_ERROR, message, mod->filename);
	neb_unload_module(mod, NEBMODULE_FORCE_UNLOAD, reason);
	return ERROR;
}

}  // namespace

extern "C" {

int neb_init_modules(void) { return OK; }

int neb_deinit_modules(void) { return OK; }

// The argument text as the debug log shows it: module arguments may carry an encryption key or
// a password, whose values are starred. Names are compared as modules read them: in any case,
// with blanks around them and leading dashes ignored.
static bool secret_name(std::string name) {
	for (char &c : name)
		c = (char)tolower((unsigned char)c);
	size_t first = name.find_first_not_of(" \t");
	size_t last = name.find_last_not_of(" \t");
	name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
	name.erase(0, std::min(name.find_first_not_of('-'), name.size()));
	return name == "key" || name == "password";
}

static std::string scrubbed_args(const char *args) {
	std::string out;
	const char *p = args;
	for (;;) {
		const char *blank = strchr(p, ' ');
		std::string token = blank ? std::string(p, (size_t)(blank - p)) : std::string(p);
		size_t eq = token.find('=');
		out += eq != std::string::npos && secret_name(token.substr(0, eq)) ? token.substr(0, eq + 1) + "***"
										   : token;
		if (!blank)
			break;
		out += ' ';
		p = blank + 1;
	}
	return out;
}

int neb_add_module(const char *filename, const char *args, int should_be_loaded) {
	if (!filename)
		return ERROR;
	nebmodule *mod = (nebmodule *)sl_calloc(1, sizeof(*mod));
	mod->filename = sl_strdup(filename);
	mod->args = args ? sl_strdup(args) : nullptr;
	mod->should_be_loaded = should_be_loaded;
	mod->next = neb_module_list;
	neb_module_list = mod;
	log_debug_info(DEBUGL_EVENTBROKER, 0, "Added module: name='%s', args='%s', should_be_loaded='%d'\n", filename,
		       args ? scrubbed_args(args).c_str() : text_or_null(args), should_be_loaded);
	return OK;
}

int neb_add_core_module(nebmodule *mod) {
	if (!mod)
		return ERROR;
	mod->should_be_loaded = FALSE;
	mod->is_currently_loaded = TRUE;
	mod->core_module = TRUE;
	mod->module_handle = mod;
	mod->next = neb_module_list;
	neb_module_list = mod;
	return OK;
}

int neb_load_module(nebmodule *mod) {
	if (!mod)
		return ERROR;
	if (mod->is_currently_loaded == TRUE)
		return OK;
	if (mod->should_be_loaded == FALSE || !mod->filename)
		return ERROR;

	// Entry points of an earlier load of this record must not survive into this one.
	mod->init_func = nullptr;
	mod->deinit_func = nullptr;

	void *handle = dlopen(mod->filename, RTLD_NOW | RTLD_GLOBAL);
	if (!handle) {
		const char *why = dlerror();
		sl_log(NSLOG_RUNTIME_ERROR, "Error: Could not load module '%s' -> %s\n", mod->filename,
		       text_or_null(why));
		return ERROR;
	}
	mod->module_handle = handle;
	mod->is_currently_loaded = TRUE;

	const int *api_version = (const int *)dlsym(handle, "__neb_api_version");
	if (!api_version || *api_version != CURRENT_NEB_API_VERSION)
		return refuse_module(mod,
				     "Error: Module '%s' is using an old or unspecified version of the "
				     "event broker API.  Module will be unloaded.\n",
				     NEBMODULE_ERROR_API_VERSION);

	void *init = dlsym(handle, "nebmodule_init");
	if (!init)
		return refuse_module(
			mod, "Error: Could not locate nebmodule_init() in module '%s'.  Module will be unloaded.\n",
			NEBMODULE_ERROR_NO_INIT);
	mod->init_func = (nebmodule_init_func)init;

	if (mod->init_func(NEBMODULE_NORMAL_LOAD, mod->args, mod->module_handle) != OK)
		return refuse_module(mod,
				     "Error: Function nebmodule_init() in module '%s' returned an error.  "
				     "Module will be unloaded.\n",
				     NEBMODULE_ERROR_BAD_INIT);

	sl_log(NSLOG_INFO_MESSAGE, "Event broker module '%s' initialized successfully.\n", mod->filename);
	mod->deinit_func = (nebmodule_deinit_func)dlsym(handle, "nebmodule_deinit");
	log_debug_info(DEBUGL_EVENTBROKER, 0, "Module '%s' loaded with return code of '%d'\n", mod->filename, OK);
	if (mod->deinit_func)
		log_debug_info(DEBUGL_EVENTBROKER, 0, "nebmodule_deinit() found\n");
	return OK;
}

int neb_load_all_modules(void) {
	int result = OK;
	for (nebmodule *mod = neb_module_list; mod; mod = mod->next) {
		if (neb_load_module(mod) != OK) {
			sl_log(NSLOG_RUNTIME_ERROR, "Error: Failed to load module '%s'.\n",
			       mod->filename ? mod->filename : "(no file?)");
			result = ERROR;
		}
	}
	return result;
}

int neb_unload_module(nebmodule *mod, int flags, int reason) {
	if (!mod)
		return ERROR;
	log_debug_info(DEBUGL_EVENTBROKER, 0, "Attempting to unload module '%s': flags=%d, reason=%d\n",
		       text_or_null(mod->filename), flags, reason);

	if (mod->deinit_func && reason != NEBMODULE_ERROR_BAD_INIT) {
		int refused = mod->deinit_func(flags, reason);
		if (refused != OK && !(flags & NEBMODULE_FORCE_UNLOAD))
			return ERROR;
	}

	neb_deregister_module_callbacks(mod);

	if (!mod->core_module && mod->module_handle) {
		if (dlclose(mod->module_handle) != 0) {
			const char *why = dlerror();
			sl_log(NSLOG_RUNTIME_ERROR, "Error: Could not unload module '%s' -> %s\n",
			       text_or_null(mod->filename), text_or_null(why));
			return ERROR;
		}
		// The closed handle is no identity any more: a registration with it, or a handle
		// the loader reuses for another file, must not match this record.
		mod->module_handle = nullptr;
		mod->init_func = nullptr;
		mod->deinit_func = nullptr;
	}
	mod->is_currently_loaded = FALSE;
	log_debug_info(DEBUGL_EVENTBROKER, 0, "Module '%s' unloaded successfully.\n", text_or_null(mod->filename));
	sl_log(NSLOG_INFO_MESSAGE, "Event broker module '%s' deinitialized successfully.\n",
	       text_or_null(mod->filename));
	return OK;
}

int neb_unload_all_modules(int flags, int reason) {
	for (nebmodule *mod = neb_module_list; mod; mod = mod->next)
		if (mod->is_currently_loaded == TRUE && mod->module_handle)
			neb_unload_module(mod, flags, reason);
	return OK;
}

int neb_free_module_list(void) {
	nebmodule *next = nullptr;
	for (nebmodule *mod = neb_module_list; mod; mod = next) {
		next = mod->next;
		for (int i = 0; i < NEBMODULE_MODINFO_NUMITEMS; i++) {
			free(mod->info[i]);
			mod->info[i] = nullptr;  // a core module's record lives on with its owner
		}
		if (mod->core_module)
			continue;
		free(mod->filename);
		free(mod->args);
		free(mod);
	}
	neb_module_list = nullptr;
	return OK;
}

int neb_set_module_info(void *handle, int type, char *data) {
	if (!handle)
		return NEBERROR_NOMODULE;
	if (type < 0 || type >= NEBMODULE_MODINFO_NUMITEMS)
		return NEBERROR_MODINFOBOUNDS;
	nebmodule *mod = find_module_by_handle(handle);
	if (!mod)
		return NEBERROR_BADMODULEHANDLE;
	free(mod->info[type]);
	mod->info[type] = data ? sl_strdup(data) : nullptr;
	return OK;
}

int neb_init_callback_list(void) {
	neb_callback_list = (nebcallback **)sl_calloc(NEBCALLBACK_NUMITEMS, sizeof(nebcallback *));
	log_announce_hook = broker_announce_log_line;
	return OK;
}

int neb_free_callback_list(void) {
	// Without lists no line can reach a module; nor should other threads' lines pile up.
	log_announce_hook = nullptr;
	if (!neb_callback_list)
		return OK;
	for (int kind = 0; kind < NEBCALLBACK_NUMITEMS; kind++) {
		nebcallback *next = nullptr;
		for (nebcallback *cb = neb_callback_list[kind]; cb; cb = next) {
			next = cb->next;
			free(cb);
		}
	}
	free(neb_callback_list);
	neb_callback_list = nullptr;
	return OK;
}

int neb_register_callback(int callback_type, void *mod_handle, int priority, neb_callback_func callback_func) {
	if (!callback_func)
		return NEBERROR_NOCALLBACKFUNC;
	if (!neb_callback_list)
		return NEBERROR_NOCALLBACKLIST;
	if (!mod_handle)
		return NEBERROR_NOMODULEHANDLE;
	if (!kind_in_range(callback_type))
		return NEBERROR_CALLBACKBOUNDS;
	if (!find_module_by_handle(mod_handle))
		return NEBERROR_BADMODULEHANDLE;

	nebcallback *cb = (nebcallback *)sl_malloc(sizeof(*cb));
	cb->callback_func = callback_func;
	cb->module_handle = mod_handle;
	cb->priority = priority;

	// Before the first strictly higher priority: equal priorities keep registration order.
	nebcallback **link = &neb_callback_list[callback_type];
	while (*link && (*link)->priority <= priority)
		link = &(*link)->next;
	cb->next = *link;
	*link = cb;
	return OK;
}

int neb_deregister_callback(int callback_type, neb_callback_func callback_func) {
	if (!callback_func)
		return NEBERROR_NOCALLBACKFUNC;
	if (!neb_callback_list)
		return NEBERROR_NOCALLBACKLIST;
	if (!kind_in_range(callback_type))
		return NEBERROR_CALLBACKBOUNDS;
	for (nebcallback **link = &neb_callback_list[callback_type]; *link; link = &(*link)->next) {
		nebcallback *cb = *link;
		if (cb->callback_func == callback_func) {
			*link = cb->next;
			free(cb);
			return OK;
		}
	}
	return NEBERROR_CALLBACKNOTFOUND;
}

int neb_deregister_module_callbacks(nebmodule *mod) {
	if (!mod)
		return NEBERROR_NOMODULE;
	if (!neb_callback_list)
		return OK;
	for (int kind = 0; kind < NEBCALLBACK_NUMITEMS; kind++) {
		nebcallback *next = nullptr;
		for (nebcallback *cb = neb_callback_list[kind]; cb; cb = next) {
			next = cb->next;
			if (cb->module_handle == mod->module_handle)
				neb_deregister_callback(kind, cb->callback_func);
		}
	}
	return OK;
}

int neb_make_callbacks(int callback_type, void *data) {
	if (!neb_callback_list || !kind_in_range(callback_type))
		return ERROR;
	log_debug_info(DEBUGL_EVENTBROKER, 1, "Making callbacks (type %d)...\n", callback_type);

	int result = OK;
	int count = 0;
	nebcallback *next = nullptr;
	for (nebcallback *cb = neb_callback_list[callback_type]; cb; cb = next) {
		next = cb->next;  // the callback may deregister itself
		result = cb->callback_func(callback_type, data);
		log_debug_info(DEBUGL_EVENTBROKER, 2, "Callback #%d (type %d) return code = %d\n", ++count,
			       callback_type, result);
		if (result == NEBERROR_CALLBACKCANCEL || result == NEBERROR_CALLBACKOVERRIDE)
			return result;
	}
	return result;
}

}  // extern "C"
