// cleanup.cc: the end of the core (module unloading, release of all core memory, closing the
// log), the version strings and small text helpers (process.h).
#include <sentrel/process.h>

#include <stdlib.h>
#include <string.h>

#include <sentrel/comments.h>
#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/macros.h>
#include <sentrel/objectlist.h>
#include <sentrel/objects.h>
#include <sentrel/shared.h>
#include <sentrel/sl_alloc.h>

#include <sentrel/notifications.h>

#include <sentrel/broker.h>
#include <sentrel/nebmodules.h>
#include <sentrel/nebmods.h>
#include <sentrel/nebstructs.h>

namespace {

// Setting the pointer to null makes a second release harmless, since free accepts null.
void forget(char **text) {
	free(*text);
	*text = NULL;
}

// The objects go first, while the nodes that point to them still exist.
void free_owned_list(objectlist **list) {
	for (objectlist *node = *list; node; node = node->next)
		free(node->object_ptr);
	free_objectlist(list);
}

// Every queued event, with the id cells of downtime events, then the queue itself.
void destroy_event_queue() {
	// The queue is null before it is created and after an earlier release.
	if (!zurize_squeue)
		return;
	while (timed_event *ev = static_cast<timed_event *>(squeue_pop(zurize_squeue))) {
		if (ev->event_type == EVENT_SCHEDULED_DOWNTIME)
			free(ev->event_data);
		free(ev);
	}
	squeue_destroy(zurize_squeue, 0);
	zurize_squeue = NULL;
}

}  // namespace

// Modules are unloaded while the core's data still exists, and the log is closed last so that the
// steps before it can still write to it.
void cleanup(void) {
	// Runs that only verify the configuration or test the scheduling skip the module steps.
	if (!test_scheduling && !verify_config) {
		neb_free_callback_list();
		neb_unload_all_modules(NEBMODULE_FORCE_UNLOAD,
				       sigshutdown == TRUE ? NEBMODULE_NEB_SHUTDOWN : NEBMODULE_NEB_RESTART);
		neb_free_module_list();
		neb_deinit_modules();
	}
	free_memory(get_global_macros());
	close_log_file();
}

// A null macro set is allowed: the steps that need one are skipped and the global settings are
// released all the same.
void free_memory(zurize_macros *mac) {
	free_object_data();
	free_comment_data();
	destroy_event_queue();

	forget(&global_host_event_handler);
	forget(&global_service_event_handler);
	free_notification_list();
	forget(&ocsp_command);
	forget(&ochp_command);
	forget(&object_cache_file);
	forget(&object_precache_file);

	if (mac)
		clear_volatile_macros_r(mac);
	free_macrox_names();

	free_owned_list(&objcfg_files);
	free_owned_list(&objcfg_dirs);
	forget(&illegal_object_chars);
	forget(&illegal_output_chars);
	forget(&sentrel_user);
	forget(&sentrel_group);
	forget(&status_file);
	forget(&debug_file);
	forget(&log_file);
	forget(&temp_file);
	forget(&temp_path);
	forget(&check_result_path);
	forget(&command_file);
	forget(&process_file_path);
	forget(&qh_socket_path);
	forget(&log_archive_path);
	for (int i = 0; i < MAX_USER_MACROS; i++)
		forget(&macro_user[i]);
	// Other slots of the set are not freed here; a slot belongs in this list only if it holds a
	// copy of its own.
	if (mac) {
		// The configuration reader stores copies of the file settings in the set, so they are
		// freed here with the others rather than only forgotten.
		const int owned[] = {MACRO_LOGFILE,      MACRO_TEMPFILE,        MACRO_TEMPPATH,
				     MACRO_COMMANDFILE,  MACRO_ADMINEMAIL,      MACRO_ADMINPAGER,
				     MACRO_RESOURCEFILE, MACRO_OBJECTCACHEFILE, MACRO_MAINCONFIGFILE};
		for (int code : owned)
			forget(&mac->x[code]);
	}
}

void free_notification_list(void) {
	for (notify_list *node = notification_list, *next; node; node = next) {
		// Read before the node is freed, as the loop cannot take it from the node afterwards.
		next = node->next;
		free(node);
	}
	notification_list = NULL;
}

const char *get_program_version(void) { return "1.0.3-source"; }

const char *get_program_modification_date(void) { return "deprecated function; Use get_program_version() instead"; }

// Backslashes are doubled so that a backslash followed by n in the input stays distinct from a
// real newline. The result is new memory that the caller frees; null input gives null.
char *escape_newlines(const char *rawbuf) {
	if (!rawbuf)
		return NULL;
	size_t len = strlen(rawbuf);
	// Room for the worst case, in which each character becomes two. Three characters with one
	// newline among them get 7 bytes and use 5.
	char *out = static_cast<char *>(sl_malloc(len * 2 + 1));
	char *w = out;
	for (const char *r = rawbuf; *r; r++) {
		if (*r == '\\') {
			*w++ = '\\';
			*w++ = '\\';
		} else if (*r == '\n') {
			*w++ = '\\';
			*w++ = 'n';
		} else {
			*w++ = *r;
		}
	}
	*w = '\0';
	return out;
}

int compare_strings(const char *val1a, const char *val2a) { return compare_hashdata(val1a, NULL, val2a, NULL); }
