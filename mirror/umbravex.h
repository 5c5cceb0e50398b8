// umbravex: the mirror of one remote monitoring site. The process-wide settings its command
// line sets, the names of the files it keeps in its folders, and the helpers of its outer
// loop. Start-up of the core inside the mirror, the configuration generator and the refresh
// loop are the mirror's other parts.
#ifndef UMBRAVEX_H
#define UMBRAVEX_H

#include <time.h>

extern char *input_source;
extern char *output_folder;          // absolute, no trailing "/"
extern char *livestatus_module;
extern double refresh_interval;      // microseconds
extern int daemonmode;
extern int verbose;
extern char *self_name;
extern int livestatus_mode;          // -1 unset, 1 unix socket, 2 tcp, 3 http(s)
extern time_t mirror_started;
extern char *output_socket_path;     // the socket the Livestatus module serves
extern char *tmp_folder;

// Every path the mirror builds stays within this many characters; longer ones are refused.
#define UMBRAVEX_MAX_PATH 249

// File names inside tmp_folder.
#define UMBRAVEX_CONFIG_FILE "sentrel.cfg"
#define UMBRAVEX_RESOURCE_FILE "resource.cfg"
#define UMBRAVEX_OBJECTS_FILE "objects.cfg"
#define UMBRAVEX_RETENTION_FILE "retention.dat"
#define UMBRAVEX_LIVESTATUS_LOG "livestatus.log"
#define UMBRAVEX_LOG_FILE "umbravex.log"
#define UMBRAVEX_LOCK_FILE "umbravex.pid"
// The longest name any part builds inside tmp_folder (a line of the generated configuration).
#define UMBRAVEX_LONGEST_NAME "objects.precache"

// "%s/%s" of folder and name as a new text, or NULL when it would pass UMBRAVEX_MAX_PATH.
char *mirror_path(const char *folder, const char *name);

// Prints the usage text and the message (a format) when given; ends the process with 2.
void usage(const char *fmt, ...) __attribute__((format(printf, 1, 2), noreturn));
// The first Livestatus module of the default search that exists, as a new text, or NULL.
char *get_default_livestatus_module(void);
// Removes the socket and the files the mirror generated. Returns 0.
int clean_output_folder(void);
// Waits up to `seconds`, serving what the loaded modules hand to the core's thread meanwhile
// (they do so through the core's I/O broker); a stop or restart request ends the wait early.
void mirror_sleep(double seconds);
// When set, mirror_sleep hands the wait to it instead of waiting (tests: a virtual clock).
extern void (*mirror_wait_hook)(double seconds);

// The program: command line, folders, daemon mode, outer loop and stop.
int umbravex_main(int argc, char **argv);

#endif
