/*
 * process.h - process-level services of the core: signal flags and their handler, privilege
 * drop, daemonising under a pid lock file, a synchronous command runner with a time-out, the
 * final clean-up, the version strings and a few small utilities (object-name characters,
 * newline escaping, file copy and rename across file systems, a growable text buffer).
 *
 * The handler only stores integers; every reaction (signal_react, the main loops) runs later
 * on the core's thread. C-compatible: broker modules and the mirror include it.
 */
#ifndef SENTREL_PROCESS_H
#define SENTREL_PROCESS_H

#ifdef __cplusplus
extern "C" {
#endif

struct zurize_macros;

/* Written by sighandler (and by the parts that request a stop or restart), polled by the
 * main loops. */
extern int sig_id;
extern int sigshutdown;
extern int sigrestart;
extern int sigrotate;
extern int sigfilesize;
/* Set while the core runs detached; keeps messages off the console. */
extern int daemon_mode;

/* Growable text buffer. */
typedef struct dbuf_struct {
	char *buf;
	unsigned long used_size;
	unsigned long allocated_size;
	unsigned long chunk_size;
} dbuf;

void sighandler(int sig);
void setup_sighandler(void);
void reset_sighandler(void);
void signal_react(void);
void handle_sigxfsz(void);

int drop_privileges(const char *user, const char *group);
int daemon_init(void);

int my_system_r(struct zurize_macros *mac, const char *cmd, int timeout, int *early_timeout, double *exectime,
		char **output, int max_output_length);
int my_system(const char *cmd, int timeout, int *early_timeout, double *exectime, char **output, int max_output_length);
void my_system_sighandler(int sig);

void cleanup(void);
void free_memory(struct zurize_macros *mac);
void free_notification_list(void);

const char *get_program_version(void);
const char *get_program_modification_date(void);

char *escape_newlines(const char *rawbuf);
int compare_strings(const char *val1a, const char *val2a);

int my_fcopy(const char *source, const char *dest);
int my_fdcopy(const char *source, const char *dest, int dest_fd);
int my_rename(const char *source, const char *dest);

int dbuf_init(dbuf *db, int chunk_size);
int dbuf_free(dbuf *db);
int dbuf_strcat(dbuf *db, const char *buf);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_PROCESS_H */
