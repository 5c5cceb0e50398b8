// Dispatcher configuration files, job-server lists and the configuration dump.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <taskloom/logging.h>
#include <taskloom/options.h>
#include <taskloom/utils.h>

namespace {

// Files may nest this many levels below the option text.
const int kMaxConfigDepth = 10;
// The line buffer has one byte more than this for the closing NUL, so a single read takes at most
// 65535 characters.
const int kMaxLine = 65535;

// Just the value 1 counts as yes; any other number, such as -1 or 2, prints as "no".
const char *yes_no(int v) { return v == 1 ? "yes" : "no"; }
// Covers null alone: an empty string is printed as it is, not as "no".
const char *or_no(const char *text) { return text ? text : "no"; }

#define DUMP(...) tl_log(TL_LOG_DEBUG, __VA_ARGS__)

// The names are indexed by the mode's number, so their order must follow the TL_LOGMODE constants.
// A mode outside that range prints no line.
void dump_log_mode(int mode) {
  static const char *const kNames[] = {"auto", "file", "stdout", "core", "syslog", "tools"};
  if (mode >= TL_LOGMODE_AUTOMATIC && mode <= TL_LOGMODE_TOOLS)
    DUMP("log mode:                        %s (%d)\n", kNames[mode], mode);
}

void dump_worker_part(const tlm_options *opt) {
  DUMP("identifier:                      %s\n", or_no(opt->identifier));
  DUMP("pidfile:                         %s\n", or_no(opt->pidfile));
  DUMP("logfile:                         %s\n", or_no(opt->logfile));
  DUMP("job max num:                     %d\n", opt->max_jobs);
  DUMP("job max age:                     %d\n", opt->max_age);
  DUMP("job timeout:                     %d\n", opt->job_timeout);
  DUMP("min worker:                      %d\n", opt->min_worker);
  DUMP("max worker:                      %d\n", opt->max_worker);
  DUMP("spawn rate:                      %d\n", opt->spawn_rate);
  DUMP("fork on exec:                    %s\n", yes_no(opt->fork_on_exec));
  // Builds other than the worker end here, so they print neither the perl settings nor the
  // restricted paths.
  if (tl_get_build_kind() != TL_BUILD_WORKER) {
    DUMP("embedded perl:                   not compiled\n");
    return;
  }
  DUMP("\n");
  DUMP("embedded perl:                   %s\n", yes_no(opt->enable_embedded_perl));
  DUMP("use_epn_implicitly:              %s\n", yes_no(opt->use_embedded_perl_implicitly));
  DUMP("use_perl_cache:                  %s\n", yes_no(opt->use_perl_cache));
  DUMP("p1_file:                         %s\n", opt->p1_file ? opt->p1_file : "not set");
  for (int i = 0; i < opt->restrict_path_count; ++i)
    DUMP("restricted path:                 %s\n", opt->restrict_path[i]);
  if (opt->restrict_path_count > 0)
    DUMP("restrict_command_characters:     %s\n", opt->restrict_command_characters);
}

void dump_module_part(const tlm_options *opt) {
  DUMP("queue by cust var:               %s\n", or_no(opt->queue_custom_variable));
  DUMP("debug result:                    %s\n", yes_no(opt->debug_result));
  DUMP("do_hostchecks:                   %s\n", yes_no(opt->do_hostchecks));
  DUMP("route_eventhandler_like_checks:  %s\n", yes_no(opt->route_eventhandler_like_checks));
  DUMP("result_queue:                    %s\n", or_no(opt->result_queue));
}

// Walks to the null entry that add_server() keeps behind the last server. The format must take a
// string and then an int, in that order.
void dump_servers(const char *format, tlm_server *const *list) {
  for (int i = 0; list[i] != nullptr; ++i) DUMP(format, list[i]->host, (int)list[i]->port);
}

void dump_exports(const tlm_options *opt) {
  for (int kind = 0; kind < TLM_EXPORT_KINDS; ++kind) {
    const tlm_export *table = opt->export_tables[kind];
    if (table == nullptr || table->count == 0) continue;
    // kind is both the index of the table and the callback number to be named. The name is
    // allocated for each table that has entries and is freed after the last of them is printed.
    char *name = nebcallback2str(kind);
    for (int i = 0; i < table->count; ++i)
      DUMP("export:                          %-45s -> %s\n", name, table->name[i]);
    free(name);
  }
}

}  // namespace

// Returns 0 when the file was read to its end, and 1 when it is nested too deeply or cannot be
// opened. Otherwise the result is the first nonzero one from parse_args_line(), which also ends
// the reading.
int tl_read_config_file(tlm_options *opt, const char *path, int depth) {
  tl_log(TL_LOG_TRACE, "read_config_file(%s, %d)\n", path, depth);
  // Depth 10 is still read; depth 11 is refused before the file is opened.
  if (depth > kMaxConfigDepth) {
    tl_log(TL_LOG_ERROR, "deep recursion in config files!\n");
    return 1;
  }
  FILE *fp = fopen(path, "r");
  if (fp == nullptr) {
    perror(path);
    return 1;
  }
  char *line = static_cast<char *>(tl_malloc(kMaxLine + 1));
  int rc = 0;
  // A longer line is read in pieces, each handled as a line of its own.
  while (rc == 0 && fgets(line, kMaxLine + 1, fp) != nullptr) {
    // A "#" starts a comment anywhere in the line, also inside a value: "key=a#b" is handled as
    // "key=a". If just blanks stand before it, the trimmed text is empty and the line is skipped
    // below.
    char *hash = strchr(line, '#');
    if (hash != nullptr) {
      if (hash == line) continue;
      *hash = '\0';
    }
    char *text = trim(line);
    if (*text == '\0') continue;
    rc = parse_args_line(opt, text, depth);
  }
  // Frees through line, not text, because trimming may leave text pointing past the start of the
  // buffer. A failed line also ends up here, so the buffer and the file are released either way.
  free(line);
  fclose(fp);
  return rc;
}

int check_param_server(const tlm_server *server, tlm_server **list, int count) {
  for (int i = 0; i < count; ++i)
    if (list[i]->port == server->port && strcmp(list[i]->host, server->host) == 0) return 1;
  return 0;
}

// Adds the server described by "host" or "host:port" to the list. list needs room for TLM_LISTSIZE
// + 1 pointers, as the closing null takes a slot of its own when the list is full. A duplicate or
// surplus server is logged and dropped, and the caller gets no return value to tell.
void add_server(int *count, tlm_server **list, const char *text) {
  // The text is cut at the colon, so this works on a copy and leaves the caller's string whole for
  // the message below.
  char *copy = tl_strdup(text);
  char *colon = strchr(copy, ':');
  unsigned short port = TLM_DEFAULT_PORT;
  if (colon != nullptr) {
    *colon = '\0';
    port = (unsigned short)strtol(colon + 1, nullptr, 10);
  }
  tlm_server *server = static_cast<tlm_server *>(tl_malloc(sizeof(tlm_server)));
  // An empty host means this machine: ":4731" gives localhost with port 4731.
  server->host = tl_strdup(*copy ? copy : "localhost");
  server->port = port;
  free(copy);
  // Checked before the limit, so a repeated server in a full list is reported as a duplicate.
  if (check_param_server(server, list, *count)) {
    tl_log(TL_LOG_ERROR, "duplicate definition of server: %s:%i\n", server->host,
           (int)server->port);
  } else if (*count >= TLM_LISTSIZE) {
    tl_log(TL_LOG_ERROR, "too many servers, ignoring '%s': at most %d are allowed\n", text,
           TLM_LISTSIZE);
  } else {
    // From here the list owns the server and its host string. The null behind it must be written
    // each time, since readers such as dump_servers() stop there and get no count.
    list[(*count)++] = server;
    list[*count] = nullptr;
    return;
  }
  // Reached just for a server that was refused; one that was added has already returned.
  free(server->host);
  free(server);
}

// Writes the settings to the debug log. The mode picks the sections: the log mode, servers and
// encryption are printed for each mode, while the queue and export lines depend on which program
// is asking.
void dumpconfig(const tlm_options *opt, int mode) {
  DUMP("--------------------------------\n");
  DUMP("configuration:\n");
  DUMP("log level:                       %d\n", opt->debug);
  dump_log_mode(opt->logmode);
  if (mode == TL_DUMP_WORKER) dump_worker_part(opt);
  if (mode == TL_DUMP_MODULE) dump_module_part(opt);
  if (mode == TL_DUMP_TOOLS) DUMP("result_queue:                    %s\n", or_no(opt->result_queue));
  DUMP("\n");
  dump_servers("server:                          %s:%i\n", opt->servers);
  DUMP("\n");
  dump_servers("dupserver:                       %s:%i\n", opt->dupservers);
  DUMP("\n");
  if (mode == TL_DUMP_MODULE) {
    DUMP("perfdata:                        %s\n", yes_no(opt->perfdata));
    DUMP("perfdata mode:                   %s\n", opt->perfdata_mode == 1 ? "overwrite" : "append");
  }
  if (mode == TL_DUMP_WORKER || mode == TL_DUMP_MODULE) {
    DUMP("hosts:                           %s\n", yes_no(opt->hosts));
    DUMP("services:                        %s\n", yes_no(opt->services));
    DUMP("eventhandler:                    %s\n", yes_no(opt->eventhandler));
    for (int i = 0; i < opt->queue_hostgroup_count; ++i)
      DUMP("hostgroups:                      %s\n", opt->queue_hostgroups[i]);
    for (int i = 0; i < opt->queue_servicegroup_count; ++i)
      DUMP("servicegroups:                   %s\n", opt->queue_servicegroups[i]);
  }
  if (mode == TL_DUMP_MODULE) {
    for (int i = 0; i < opt->localhostgroup_count; ++i)
      DUMP("local_hostgroups:                %s\n", opt->localhostgroups[i]);
    for (int i = 0; i < opt->localservicegroup_count; ++i)
      DUMP("local_servicegroups:             %s\n", opt->localservicegroups[i]);
    dump_exports(opt);
  }
  DUMP("\n");
  DUMP("encryption:                      %s\n", yes_no(opt->encryption));
  // The key lines appear just when encryption is 1, the same test that picks the transport mode
  // text further down.
  if (opt->encryption == 1) {
    DUMP("keyfile:                         %s\n", or_no(opt->keyfile));
    // Whether a key is there, never the key.
    DUMP("encryption key:                  %s\n", opt->key ? "set" : "not set");
  }
  if (mode == TL_DUMP_MODULE)
    DUMP("accept clear result:             %s\n", yes_no(opt->accept_clear_results));
  DUMP("transport mode:                  %s\n",
       opt->encryption == 1 ? "aes-256+base64" : "base64 only");
  DUMP("use uniq jobs:                   %s\n", yes_no(opt->use_uniq_jobs));
  DUMP("--------------------------------\n");
}
