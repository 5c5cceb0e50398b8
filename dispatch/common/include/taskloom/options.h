/* Dispatcher options: the record shared by the broker module and the worker daemon, the parser of
 * one option token, configuration files, the job-server list and the configuration dump.
 *
 * The record is plain C so the broker module can hand it across its boundary; one record per
 * program, filled once and then read without locks.  Which program is running (module or worker)
 * is chosen at run time with tl_set_build_kind(); the few fields and dump lines that differ follow
 * it.  Resolving the log mode, opening the log file and reading the key file are left to the
 * programs. */
#ifndef TASKLOOM_COMMON_OPTIONS_H
#define TASKLOOM_COMMON_OPTIONS_H

#include <stdio.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TLM_LISTSIZE 512      /* every list of the record holds at most this many entries */
#define TLM_EXPORT_KINDS 33   /* export tables, indexed by callback kind 0..32 */
#define TLM_GROUP_NAME_MAX 50 /* group and export queue names, so queue names stay within 63 */
#define TLM_DEFAULT_PORT 4730

/* Which program the library is linked into. */
enum tl_build_kind { TL_BUILD_MODULE = 0, TL_BUILD_WORKER = 1 };
void tl_set_build_kind(int kind);
int tl_get_build_kind(void);

/* Log modes (option `logmode`). */
enum {
    TL_LOGMODE_AUTOMATIC = 0,
    TL_LOGMODE_FILE = 1,
    TL_LOGMODE_STDOUT = 2,
    TL_LOGMODE_CORE = 3,
    TL_LOGMODE_SYSLOG = 4,
    TL_LOGMODE_TOOLS = 5
};

/* Transport modes (option field `transport_mode`; 3 only for decoding). */
enum { TL_TRANSPORT_AES = 1, TL_TRANSPORT_BASE64 = 2, TL_TRANSPORT_AES_OR_CLEAR = 3 };

/* Configuration dump modes. */
enum { TL_DUMP_WORKER = 1, TL_DUMP_MODULE = 2, TL_DUMP_TOOLS = 3 };

typedef struct tlm_server {
    char *host;
    unsigned short port;
} tlm_server;

typedef struct tlm_export {
    char *name[TLM_LISTSIZE];
    int return_code[TLM_LISTSIZE];
    int count;
} tlm_export;

typedef struct tlm_options {
    int queue_option_count;
    char *key;
    char *keyfile;
    tlm_server *servers[TLM_LISTSIZE + 1]; /* null-terminated */
    int server_count;
    tlm_server *dupservers[TLM_LISTSIZE + 1];
    int dupserver_count;
    char *queue_hostgroups[TLM_LISTSIZE + 1];
    int queue_hostgroup_count;
    char *queue_servicegroups[TLM_LISTSIZE + 1];
    int queue_servicegroup_count;
    int debug;
    int hosts;
    int services;
    int eventhandler;
    int job_timeout;
    int encryption;
    int transport_mode;
    int logmode;
    char *logfile;
    FILE *logfile_stream;
    int use_uniq_jobs;
    char *result_queue;
    int result_workers;
    int perfdata;
    int perfdata_mode;
    char *localhostgroups[TLM_LISTSIZE + 1];
    int localhostgroup_count;
    char *localservicegroups[TLM_LISTSIZE + 1];
    int localservicegroup_count;
    int do_hostchecks;
    int route_eventhandler_like_checks;
    char *queue_custom_variable;
    tlm_export *export_tables[TLM_EXPORT_KINDS];
    int export_option_count;
    int orphan_host_checks;
    int orphan_service_checks;
    int accept_clear_results;
    char *identifier;
    char *pidfile;
    int daemon;
    int debug_result;
    int max_age;
    int min_worker;
    int max_worker;
    int fork_on_exec;
    int idle_timeout;
    int max_jobs;
    int spawn_rate;
    int show_error_output;
    int timeout_return;
    int orphan_return;
    int dup_results_are_passive;
    double load_limit1;
    double load_limit5;
    double load_limit15;
    /* worker build only; the module accepts the keys and ignores them */
    int enable_embedded_perl;
    int use_embedded_perl_implicitly;
    int use_perl_cache;
    char *p1_file;
    char *restrict_path[TLM_LISTSIZE + 1];
    int restrict_path_count;
    char *restrict_command_characters;
    int workaround_rc_25;
    /* parsed and stored for job-submitting tools; nothing in this system reads them */
    int timeout;
    int returncode;
    char *message;
    char *host;
    char *service;
    char *delimiter;
    int active;
    int starttime_set;
    struct timeval starttime;
    int finishtime_set;
    struct timeval finishtime;
    int latency_set;
    struct timeval latency;
} tlm_options;

/* The program's current options.  Logging, the result sender and the transport read it; the
 * program sets it after filling a record and clears or replaces it before freeing one. */
extern tlm_options *tlm_opt;

/* Process-wide copies of the embedded-Perl settings (worker build), kept for the Perl runner. */
extern int enable_embedded_perl;
extern int use_embedded_perl_implicitly;
extern int use_perl_cache;
extern char *p1_file;

/* Allocates a record (tl_calloc) and writes the defaults into it.  set_default_options() alone
 * fills a zeroed record the caller provides. */
tlm_options *tlm_new_options(void);
void set_default_options(tlm_options *opt);

/* Applies one option token ("key=value", "--key", ...); the token is changed in place.
 * 0 on success, 1 when the option fails (see options.cc). */
int parse_args_line(tlm_options *opt, char *token, int depth);
int parse_yes_or_no(char *value, int dfl);
int tl_read_config_file(tlm_options *opt, const char *path, int depth);

void add_server(int *count, tlm_server **list, const char *text);
int check_param_server(const tlm_server *server, tlm_server **list, int count);

void dumpconfig(const tlm_options *opt, int mode);

/* Frees everything the record owns and the record itself (which must come from the heap); the
 * key text is wiped before it is released. */
void tlm_free_opt(tlm_options *opt);

/* A copy of a space-separated argument text in which the values of `key` and `password` tokens
 * are masked, for logging. */
char *tl_masked_args(const char *args);

/* Callback kind names of the core's broker, kinds 0..25; "UNKNOWN" otherwise.  New text. */
char *nebcallback2str(int kind);

#ifdef __cplusplus
}
#endif

#endif
