// Dispatcher options: defaults, the parser of one option token, the switch and value tables,
// and freeing the record.  Configuration files, server lists and the dump are in config.cc.
#include <taskloom/options.h>

#include <ctype.h>
#include <limits.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/crypto.h>

#include <string>

#include <taskloom/logging.h>
#include <taskloom/utils.h>

// Turns one "key=value" token at a time into fields of an option record. parse_args_line splits
// the token, deals with daemon and perfdata itself, then searches the switch table and the value
// table, whose rows name the field by its offset and, for values, the handler that stores it. The
// record must have been through set_default_options first, because handlers write into its export
// tables and rely on zeroed lists, and tlm_free_opt releases what they allocate. The build kind
// has to be set before parsing, since it decides whether worker options take effect. tlm_opt is
// the record that logging consults.
tlm_options *tlm_opt = nullptr;

// These process-wide values start out like the defaults in the record. A worker parsing the
// matching option changes both; set_default_options and tlm_free_opt leave these alone.
int enable_embedded_perl = 1;
int use_embedded_perl_implicitly = 0;
int use_perl_cache = 1;
// Owns a copy of its own, apart from the one in the record, so it stays valid after the options
// are freed.
char *p1_file = nullptr;

namespace {

// Counts as worker until tl_set_build_kind is called, so options parsed before that call are
// treated as a worker's.
int build_kind = TL_BUILD_WORKER;

const char kDefaultRestrictedCharacters[] = "$&();<>`\"'|";

// ---- switches: a bare key means yes -------------------------------------------------------

struct Switch {
  // Compared with a key that is already in lower case and without leading dashes, so table keys
  // must be written that way.
  const char *key;
  // Byte offset of the field, which must be an int because apply_switch writes it through
  // int_field.
  size_t field;
  bool queue_option;   // counts towards queue_option_count
  bool worker_only;    // the module accepts the key and ignores its value
  // Null for switches that live in the record alone.
  int *process_copy;   // kept for the embedded Perl runner as well
};

// The tables hold offsets instead of pointers so that the same rows serve whatever record is being
// parsed.
#define TL_FIELD(f) offsetof(tlm_options, f)

// Two spellings of a key are two rows with the same field. Queue options are counted per token, so
// giving both "eventhandler" and "eventhandlers" adds 2.
const Switch kSwitches[] = {
    {"hosts", TL_FIELD(hosts), true, false, nullptr},
    {"services", TL_FIELD(services), true, false, nullptr},
    {"eventhandlers", TL_FIELD(eventhandler), true, false, nullptr},
    {"eventhandler", TL_FIELD(eventhandler), true, false, nullptr},
    {"debug-result", TL_FIELD(debug_result), false, false, nullptr},
    {"debug_result", TL_FIELD(debug_result), false, false, nullptr},
    {"encryption", TL_FIELD(encryption), false, false, nullptr},
    {"fork_on_exec", TL_FIELD(fork_on_exec), false, false, nullptr},
    {"do_hostchecks", TL_FIELD(do_hostchecks), false, false, nullptr},
    {"route_eventhandler_like_checks", TL_FIELD(route_eventhandler_like_checks), false, false,
     nullptr},
    {"active", TL_FIELD(active), false, false, nullptr},
    {"show_error_output", TL_FIELD(show_error_output), false, false, nullptr},
    {"dup_results_are_passive", TL_FIELD(dup_results_are_passive), false, false, nullptr},
    {"workaround_rc_25", TL_FIELD(workaround_rc_25), false, false, nullptr},
    {"orphan_host_checks", TL_FIELD(orphan_host_checks), false, false, nullptr},
    {"orphan_service_checks", TL_FIELD(orphan_service_checks), false, false, nullptr},
    {"accept_clear_results", TL_FIELD(accept_clear_results), false, false, nullptr},
    {"enable_embedded_perl", TL_FIELD(enable_embedded_perl), false, true, &enable_embedded_perl},
    {"use_embedded_perl_implicitly", TL_FIELD(use_embedded_perl_implicitly), false, true,
     &use_embedded_perl_implicitly},
    {"use_perl_cache", TL_FIELD(use_perl_cache), false, true, &use_perl_cache},
    {"use_uniq_jobs", TL_FIELD(use_uniq_jobs), false, false, nullptr},
};

// Nothing checks the type here: the offset must belong to an int. text_field has the same
// condition for a char pointer.
int &int_field(tlm_options *opt, size_t field) {
  return *reinterpret_cast<int *>(reinterpret_cast<char *>(opt) + field);
}

char *&text_field(tlm_options *opt, size_t field) {
  return *reinterpret_cast<char **>(reinterpret_cast<char *>(opt) + field);
}

// ---- value options -------------------------------------------------------------------------

// Range rule of a decimal option: below `low` gives `below`, above `high` gives `above`; with a
// warning format the out-of-range value is reported first.
struct Range {
  // The replacement need not be the nearest bound. With {0, kAll, 10, 0} a value of -5 becomes 10,
  // while 0 is kept.
  int low, high, below, above;
  // Printed with the given number as its one argument. add_groups uses this slot for something
  // else, the group kind in its messages.
  const char *warning;
};

struct ValueOption;
// The value is writable, and handlers do change it: they split it at separators, convert its case
// or wipe it. A nonzero result is passed on to the caller of parse_args_line. depth matters to
// read_config alone.
typedef int (*ValueHandler)(tlm_options *opt, const ValueOption &o, char *value, int depth);

struct ValueOption {
  const char *key;
  ValueHandler handle;
  // Left at 0 where the handler names its field itself, as set_key and set_logmode do.
  size_t field;
  size_t aux;   // the flag of a time, the count of a list
  Range range;
};

// The old text is freed before the new one is copied, so value must not point into the slot's
// current text.
void replace_text(char *&slot, const char *value) {
  free(slot);
  slot = tl_strdup(value);
}

// OPENSSL_cleanse is used because a plain memset just before a free may be dropped by the
// compiler. The memory itself is not released here.
void wipe_text(char *text) {
  if (text != nullptr) OPENSSL_cleanse(text, strlen(text));
}

// Text that is not a number reads as 0 and then goes through the range rule, so "job_timeout=abc"
// ends up as 1. "timeout_return=7" is reported and becomes 2.
int set_decimal(tlm_options *opt, const ValueOption &o, char *value, int) {
  int v = (int)strtol(value, nullptr, 10);
  const Range &r = o.range;
  // Reported before the value is replaced, so the message shows what was given.
  if ((v < r.low || v > r.high) && r.warning != nullptr) tl_log(TL_LOG_INFO, r.warning, v);
  if (v < r.low) v = r.below;
  else if (v > r.high) v = r.above;
  int_field(opt, o.field) = v;
  return 0;
}

int set_fraction(tlm_options *opt, const ValueOption &o, char *value, int) {
  // Negative and unreadable values both end as 0.
  double v = strtod(value, nullptr);
  *reinterpret_cast<double *>(reinterpret_cast<char *>(opt) + o.field) = v < 0 ? 0 : v;
  return 0;
}

// Unlike its neighbours this handler can reject a value: outside 0 to 3 it returns 1. The number
// is stored even then, so a caller has to look at the result.
int set_returncode(tlm_options *opt, const ValueOption &, char *value, int) {
  opt->returncode = (int)strtol(value, nullptr, 10);
  return opt->returncode < 0 || opt->returncode > 3 ? 1 : 0;
}

int set_text(tlm_options *opt, const ValueOption &o, char *value, int) {
  replace_text(text_field(opt, o.field), value);
  return 0;
}

// The order matters: the old key is wiped while it is still allocated, then replaced. The value is
// wiped after it has been copied, so the key doesn't stay readable in the caller's token.
int set_key(tlm_options *opt, const ValueOption &, char *value, int) {
  wipe_text(opt->key);
  replace_text(opt->key, value);
  OPENSSL_cleanse(value, strlen(value));
  return 0;
}

int set_upper_text(tlm_options *opt, const ValueOption &o, char *value, int) {
  // The cast is needed because toupper is undefined for negative char values other than EOF.
  for (char *p = value; *p; ++p) *p = (char)toupper((unsigned char)*p);
  return set_text(opt, o, value, 0);
}

int set_p1_file(tlm_options *opt, const ValueOption &, char *value, int) {
  // The module accepts the option and changes nothing. A worker stores two separate copies, as the
  // record and the process-wide pointer are freed independently.
  if (build_kind != TL_BUILD_WORKER) return 0;
  replace_text(opt->p1_file, value);
  replace_text(p1_file, value);
  return 0;
}

int set_logmode(tlm_options *opt, const ValueOption &, char *value, int) {
  static const struct {
    const char *word;
    int mode;
  } kModes[] = {{"automatic", TL_LOGMODE_AUTOMATIC}, {"file", TL_LOGMODE_FILE},
                {"stdout", TL_LOGMODE_STDOUT},       {"syslog", TL_LOGMODE_SYSLOG},
                {"core", TL_LOGMODE_CORE}};
  // The comparison is exact, since split_token puts just the key in lower case: "File" is reported
  // as unknown. An unknown word keeps the mode set before and does not fail the parsing. Tools
  // mode has no word here, so it can't be chosen by option.
  for (const auto &m : kModes) {
    if (strcmp(value, m.word) == 0) {
      opt->logmode = m.mode;
      return 0;
    }
  }
  tl_log(TL_LOG_ERROR,
         "unknown log mode '%s', use one of 'automatic', 'file', 'stdout', 'syslog' and 'core'\n",
         value);
  return 0;
}

int set_time(tlm_options *opt, const ValueOption &o, char *value, int) {
  // The flag tells an option that was given from one left out, which a time of zero alone could
  // not.
  int_field(opt, o.aux) = 1;
  string2timeval(value,
                 reinterpret_cast<struct timeval *>(reinterpret_cast<char *>(opt) + o.field));
  return 0;
}

int read_config(tlm_options *opt, const ValueOption &, char *value, int depth) {
  // A file named inside another one is read one level deeper than the token that named it.
  return tl_read_config_file(opt, value, depth + 1);
}

// Appends to a null-terminated list of at most TLM_LISTSIZE entries; false when it is full.
bool append_entry(char **list, int *count, const char *value, const char *what) {
  // The terminator below goes one place behind the new entry. With TLM_LISTSIZE - 1 entries
  // present it lands at index TLM_LISTSIZE, so the arrays need TLM_LISTSIZE + 1 places.
  if (*count >= TLM_LISTSIZE) {
    tl_log(TL_LOG_ERROR, "too many %s, ignoring '%s': at most %d are allowed\n", what, value,
           TLM_LISTSIZE);
    return false;
  }
  list[(*count)++] = tl_strdup(value);
  // tlm_free_opt walks these lists up to the null, not by their count.
  list[*count] = nullptr;
  return true;
}

int add_servers(tlm_options *opt, const ValueOption &o, char *value, int) {
  // One handler serves both server lists, and the offset in the row tells which one is meant.
  bool dup = o.field == TL_FIELD(dupservers);
  char *rest = value;
  char *piece;
  // Every piece is a server, untrimmed; an empty one is the default host and port.
  while ((piece = strsep(&rest, ",")) != nullptr) {
    if (dup) add_server(&opt->dupserver_count, opt->dupservers, piece);
    else add_server(&opt->server_count, opt->servers, piece);
  }
  return 0;
}

// Group lists: `field` is the list, the count follows it in the record.  Queue groups are
// limited to 50 characters, so "hostgroup_" or "servicegroup_" and the name fit a queue name.
int add_groups(tlm_options *opt, const ValueOption &o, char *value, int) {
  // The array lies inside the record, so the offset leads straight to its first element;
  // text_field, in contrast, reaches a single pointer.
  char **list = reinterpret_cast<char **>(reinterpret_cast<char *>(opt) + o.field);
  int *count = &int_field(opt, o.aux);
  const char *limited = o.range.warning;  // the group kind for queue groups, null for local ones
  char *rest = value;
  char *piece;
  while ((piece = strsep(&rest, ",")) != nullptr) {
    piece = trim(piece);
    // Empty names are skipped, so "web, ,db" and a trailing comma add no blank group.
    if (*piece == '\0') continue;
    // Just the overlong name is dropped; the rest of the list is still read.
    if (limited != nullptr && strlen(piece) > TLM_GROUP_NAME_MAX) {
      tl_log(TL_LOG_ERROR, "%s name '%s' is too long, please use a maximum of %d characters\n",
             limited, piece, TLM_GROUP_NAME_MAX);
      continue;
    }
    // Only a name that made it into the list is a queue option.
    if (append_entry(list, count, piece, limited ? "groups" : "local groups") && limited != nullptr)
      opt->queue_option_count++;
  }
  return 0;
}

int add_restrict_path(tlm_options *opt, const ValueOption &, char *value, int) {
  // The whole value is one path, commas included. A full list has already been reported by
  // append_entry, so its result is not needed.
  append_entry(opt->restrict_path, &opt->restrict_path_count, value, "restricted paths");
  return 0;
}

// Maps a callback name or number to its index in the export tables, or to -1. The names in the
// table contain a capital "N" and numbers do not, which decides how the entry is read. Names must
// match exactly, including case. Kinds 26 to 32 have no name and can be given by number alone.
int kind_of_callback(char *entry) {
  if (strchr(entry, 'N') != nullptr) {
    // Must end with the name table. One step further nebcallback2str returns "UNKNOWN", and an
    // entry with that very word would match.
    for (int kind = 0; kind < 26; ++kind) {
      char *name = nebcallback2str(kind);
      bool same = strcmp(name, entry) == 0;
      // The name is a heap copy, so it is freed on both outcomes, after the comparison.
      free(name);
      if (same) return kind;
    }
    return -1;
  }
  // A number; a word would silently read as kind 0, so it is refused.
  if (*entry == '\0' || strspn(entry, "0123456789") != strlen(entry)) return -1;
  int kind = (int)strtol(entry, nullptr, 10);
  // add_export uses the result as an index without a further check, so 32 has to stay below
  // TLM_EXPORT_KINDS.
  return kind <= 32 ? kind : -1;
}

// The value has the form name:code:callback,callback. "q1:1:6,7" adds the name q1 with return code
// 1 to the tables of kinds 6 and 7, with a copy of the name in both.
int add_export(tlm_options *opt, const ValueOption &, char *value, int) {
  char *rest = value;
  // The first piece can't be null, because parse_args_line turns away a missing value before it
  // calls a handler. The later pieces can be.
  char *name = trim(strsep(&rest, ":"));
  char *code = strsep(&rest, ":");
  char *callbacks = strsep(&rest, ":");
  if (strlen(name) > TLM_GROUP_NAME_MAX) {
    tl_log(TL_LOG_ERROR, "export queue name '%s' is too long, please use a maximum of %d characters\n",
           name, TLM_GROUP_NAME_MAX);
    return 0;
  }
  // Counted after the length check but before the code is looked at, so an export without a code
  // still counts and one with an overlong name does not.
  opt->export_option_count++;
  if (code == nullptr) {
    tl_log(TL_LOG_ERROR, "export queue '%s' has no return code and no callbacks, ignored\n", name);
    return 0;
  }
  int return_code = (int)strtol(code, nullptr, 10);
  char *entry;
  // An unknown callback or a full table skips that one entry, and the others are still added.
  while (callbacks != nullptr && (entry = strsep(&callbacks, ",")) != nullptr) {
    entry = trim(entry);
    if (*entry == '\0') continue;
    int kind = kind_of_callback(entry);
    if (kind < 0) {
      tl_log(TL_LOG_ERROR, "unknown nebcallback : %s\n", entry);
      continue;
    }
    tlm_export *table = opt->export_tables[kind];
    if (table->count >= TLM_LISTSIZE) {
      tl_log(TL_LOG_ERROR, "too many export queues for callback %d, ignoring '%s'\n", kind, name);
      continue;
    }
    table->name[table->count] = tl_strdup(name);
    // Name and code share an index, so both are written before the count moves on.
    table->return_code[table->count] = return_code;
    table->count++;
  }
  return 0;
}

// No int exceeds this, so in rows with this upper bound the `above` value is not used.
const int kAll = INT_MAX;

// Searched from the top for an exact key, with aliases as rows of their own. Handlers that don't
// look at the range get an empty one. For result_workers the range {0, 1, 0, 1} turns 5 into 1 and
// -2 into 0.
const ValueOption kValueOptions[] = {
    {"debug", set_decimal, TL_FIELD(debug), 0, {0, kAll, 0, 0, nullptr}},
    {"logmode", set_logmode, 0, 0, {}},
    {"result_workers", set_decimal, TL_FIELD(result_workers), 0, {0, 1, 0, 1, nullptr}},
    {"returncode", set_returncode, 0, 0, {}},
    {"r", set_returncode, 0, 0, {}},
    {"result_queue", set_text, TL_FIELD(result_queue), 0, {}},
    {"message", set_text, TL_FIELD(message), 0, {}},
    {"m", set_text, TL_FIELD(message), 0, {}},
    {"delimiter", set_text, TL_FIELD(delimiter), 0, {}},
    {"host", set_text, TL_FIELD(host), 0, {}},
    {"service", set_text, TL_FIELD(service), 0, {}},
    {"latency", set_time, TL_FIELD(latency), TL_FIELD(latency_set), {}},
    {"starttime", set_time, TL_FIELD(starttime), TL_FIELD(starttime_set), {}},
    {"finishtime", set_time, TL_FIELD(finishtime), TL_FIELD(finishtime_set), {}},
    {"config", read_config, 0, 0, {}},
    {"configfile", read_config, 0, 0, {}},
    {"include", read_config, 0, 0, {}},
    {"key", set_key, 0, 0, {}},
    {"password", set_key, 0, 0, {}},
    {"keyfile", set_text, TL_FIELD(keyfile), 0, {}},
    {"passwordfile", set_text, TL_FIELD(keyfile), 0, {}},
    {"pidfile", set_text, TL_FIELD(pidfile), 0, {}},
    {"logfile", set_text, TL_FIELD(logfile), 0, {}},
    {"identifier", set_text, TL_FIELD(identifier), 0, {}},
    {"timeout", set_decimal, TL_FIELD(timeout), 0, {0, kAll, 10, 0, nullptr}},
    {"t", set_decimal, TL_FIELD(timeout), 0, {0, kAll, 10, 0, nullptr}},
    {"job_timeout", set_decimal, TL_FIELD(job_timeout), 0, {1, kAll, 1, 0, nullptr}},
    {"min-worker", set_decimal, TL_FIELD(min_worker), 0, {1, kAll, 1, 0, nullptr}},
    {"max-worker", set_decimal, TL_FIELD(max_worker), 0, {1, kAll, 1, 0, nullptr}},
    {"max-age", set_decimal, TL_FIELD(max_age), 0, {0, kAll, 0, 0, nullptr}},
    {"idle-timeout", set_decimal, TL_FIELD(idle_timeout), 0, {0, kAll, 10, 0, nullptr}},
    {"max-jobs", set_decimal, TL_FIELD(max_jobs), 0, {0, kAll, 1000, 0, nullptr}},
    {"spawn-rate", set_decimal, TL_FIELD(spawn_rate), 0, {0, kAll, 1, 0, nullptr}},
    {"load_limit1", set_fraction, TL_FIELD(load_limit1), 0, {}},
    {"load_limit5", set_fraction, TL_FIELD(load_limit5), 0, {}},
    {"load_limit15", set_fraction, TL_FIELD(load_limit15), 0, {}},
    {"timeout_return", set_decimal, TL_FIELD(timeout_return), 0,
     {0, 3, 2, 2, "Warning: unknown timeout_return: %d\n"}},
    {"orphan_return", set_decimal, TL_FIELD(orphan_return), 0,
     {0, 3, 2, 2, "Warning: unknown orphan_return: %d\n"}},
    {"perfdata_mode", set_decimal, TL_FIELD(perfdata_mode), 0,
     {0, 2, 1, 1, "Warning: unknown perfdata_mode: %d\n"}},
    {"server", add_servers, TL_FIELD(servers), 0, {}},
    {"dupserver", add_servers, TL_FIELD(dupservers), 0, {}},
    {"servicegroups", add_groups, TL_FIELD(queue_servicegroups), TL_FIELD(queue_servicegroup_count), {0, 0, 0, 0, "servicegroup"}},
    {"servicegroup", add_groups, TL_FIELD(queue_servicegroups), TL_FIELD(queue_servicegroup_count), {0, 0, 0, 0, "servicegroup"}},
    {"hostgroups", add_groups, TL_FIELD(queue_hostgroups), TL_FIELD(queue_hostgroup_count), {0, 0, 0, 0, "hostgroup"}},
    {"hostgroup", add_groups, TL_FIELD(queue_hostgroups), TL_FIELD(queue_hostgroup_count), {0, 0, 0, 0, "hostgroup"}},
    {"localservicegroups", add_groups, TL_FIELD(localservicegroups), TL_FIELD(localservicegroup_count), {}},
    {"localservicegroup", add_groups, TL_FIELD(localservicegroups), TL_FIELD(localservicegroup_count), {}},
    {"localhostgroups", add_groups, TL_FIELD(localhostgroups), TL_FIELD(localhostgroup_count), {}},
    {"localhostgroup", add_groups, TL_FIELD(localhostgroups), TL_FIELD(localhostgroup_count), {}},
    {"queue_custom_variable", set_upper_text, TL_FIELD(queue_custom_variable), 0, {}},
    {"export", add_export, 0, 0, {}},
    {"p1_file", set_p1_file, 0, 0, {}},
    {"restrict_path", add_restrict_path, 0, 0, {}},
    {"restrictpath", add_restrict_path, 0, 0, {}},
    {"restrict_command_characters", set_text, TL_FIELD(restrict_command_characters), 0, {}},
};

// Splits a token into its normalised key and its value (null without "=").  Changes the token.
void split_token(char *token, char **key, char **value) {
  // The first "=" splits, so a value may contain more of them: "message=a=b" has the value "a=b".
  // " --Debug = 2" gives "debug" and "2".
  char *eq = strchr(token, '=');
  *value = nullptr;
  if (eq != nullptr) {
    *eq = '\0';
    *value = trim(eq + 1);
  }
  // The "=" has been overwritten with a zero by now, so lowering the case stops at the key and
  // leaves the value as typed.
  char *k = trim(lc(token));
  while (*k == '-') ++k;
  *key = k;
}

// Has to list the same keys as the rows that use set_key; a new alias missing here would have its
// value written to the log.
bool is_secret_key(const char *key) { return strcmp(key, "key") == 0 || strcmp(key, "password") == 0; }

// The token as it may be logged: a key's value is replaced by stars.
std::string masked_token(const char *token) {
  // Works on a copy because split_token cuts the text, and the caller still has to parse the
  // original.
  std::string copy(token);
  char *key, *value;
  split_token(copy.data(), &key, &value);
  if (value == nullptr || !is_secret_key(key)) return token;
  // Found in the original, so the key keeps its spelling: "--Key=abc" becomes "--Key=***". A value
  // that is not null means that there is an "=".
  const char *eq = strchr(token, '=');
  return std::string(token, (size_t)(eq - token)) + "=***";
}

// A queue switch counts even when it is turned off, so "hosts=no" still raises the count. A word
// that is neither yes nor no counts as yes.
int apply_switch(tlm_options *opt, const Switch &s, char *value) {
  if (s.queue_option) opt->queue_option_count++;
  int v = parse_yes_or_no(value, 1);
  // Returns before the writes, so in the module both the record and the process-wide copy keep
  // their defaults.
  if (s.worker_only && build_kind != TL_BUILD_WORKER) return 0;
  int_field(opt, s.field) = v;
  if (s.process_copy != nullptr) *s.process_copy = v;
  return 0;
}

}  // namespace

void tl_set_build_kind(int kind) { build_kind = kind; }
int tl_get_build_kind(void) { return build_kind; }

// The caller owns the record and gives it back with tlm_free_opt.
tlm_options *tlm_new_options(void) {
  tlm_options *opt = static_cast<tlm_options *>(tl_calloc(1, sizeof(tlm_options)));
  set_default_options(opt);
  return opt;
}

void set_default_options(tlm_options *opt) {
  // Overwrites pointers without freeing them, so it expects a record that owns nothing yet. The
  // zeroes also terminate the still empty lists.
  memset(opt, 0, sizeof *opt);
  opt->job_timeout = 60;
  opt->encryption = 1;
  opt->transport_mode = TL_TRANSPORT_AES;
  opt->logmode = TL_LOGMODE_AUTOMATIC;
  opt->use_uniq_jobs = 1;
  opt->result_workers = 1;
  opt->perfdata_mode = 1;
  opt->do_hostchecks = 1;
  // Allocated up front for each kind, so add_export can use a table without a null check.
  for (int i = 0; i < TLM_EXPORT_KINDS; ++i)
    opt->export_tables[i] = static_cast<tlm_export *>(tl_calloc(1, sizeof(tlm_export)));
  opt->orphan_host_checks = 1;
  opt->orphan_service_checks = 1;
  opt->min_worker = 1;
  opt->max_worker = 20;
  opt->idle_timeout = 10;
  opt->max_jobs = 1000;
  opt->spawn_rate = 1;
  opt->show_error_output = 1;
  opt->timeout_return = 2;
  opt->orphan_return = 2;
  opt->dup_results_are_passive = 1;
  opt->enable_embedded_perl = 1;
  opt->use_perl_cache = 1;
  // Copied to the heap, like the delimiter below, because replace_text and tlm_free_opt pass these
  // fields to free.
  opt->restrict_command_characters = tl_strdup(kDefaultRestrictedCharacters);
  opt->timeout = 10;
  opt->delimiter = tl_strdup("\t");
}

// The default stands in both for a missing value and for an unrecognised word. The value is put in
// lower case in place, so a caller that needs the original spelling must copy it first.
int parse_yes_or_no(char *value, int dfl) {
  if (value == nullptr) return dfl;
  lc(value);
  static const char *const kYes[] = {"yes", "on", "true", "1"};
  static const char *const kNo[] = {"no", "off", "false", "0"};
  for (const char *w : kYes)
    if (strcmp(value, w) == 0) return 1;
  for (const char *w : kNo)
    if (strcmp(value, w) == 0) return 0;
  return dfl;
}

int parse_args_line(tlm_options *opt, char *token, int depth) {
  if (token == nullptr) {
    tl_log(TL_LOG_TRACE, "parse_args_line(%s, %d)\n", "(null)", depth);
    return 0;
  }
  // The level is tested here as well as in tl_log so that the masked copy is built just when trace
  // is on. It must happen before split_token cuts the token.
  if (TL_LOG_TRACE <= (tlm_opt ? tlm_opt->debug : -1))
    tl_log(TL_LOG_TRACE, "parse_args_line(%s, %d)\n", masked_token(token).c_str(), depth);
  char *key, *value;
  split_token(token, &key, &value);

  if (strcmp(key, "daemon") == 0 || strcmp(key, "d") == 0) {
    // Copied before parse_yes_or_no changes its case, so "d=X" keeps "X". As that is neither a yes
    // nor a no word, daemon becomes 1.
    if (value != nullptr) replace_text(opt->delimiter, value);
    opt->daemon = parse_yes_or_no(value, 1);
    return 0;
  }
  if (strcmp(key, "perfdata") == 0) {
    opt->queue_option_count++;
    bool all = value != nullptr && strcasecmp(value, "all") == 0;
    // "all" is no yes or no word and gives 1 here, which the next line raises to 2; "no" gives 0.
    opt->perfdata = parse_yes_or_no(value, 1);
    if (all) opt->perfdata = 2;
    return 0;
  }
  // Searched before the test for a missing value, because a bare key is valid for a switch.
  for (const Switch &s : kSwitches)
    if (strcmp(key, s.key) == 0) return apply_switch(opt, s, value);

  // What is left needs a value. "host=" passes with an empty one, whereas a bare "host" is
  // reported as an unknown switch. Unknown keys are logged and return 0, so they don't stop the
  // caller.
  if (value == nullptr) {
    tl_log(TL_LOG_ERROR, "unknown switch '%s'\n", key);
    return 0;
  }
  for (const ValueOption &o : kValueOptions)
    if (strcmp(key, o.key) == 0) return o.handle(opt, o, value, depth);

  tl_log(TL_LOG_ERROR, "unknown option '%s'\n", key);
  return 0;
}

// Masks a whole argument line for logging, blank by blank. Two blanks in a row give an empty
// piece, which passes unchanged, so the spacing survives: "a  key=x" becomes "a  key=***". The
// result is a heap copy for the caller to free.
char *tl_masked_args(const char *args) {
  if (args == nullptr) return nullptr;
  std::string out;
  const char *p = args;
  for (;;) {
    const char *blank = strchr(p, ' ');
    std::string piece = blank ? std::string(p, (size_t)(blank - p)) : std::string(p);
    out += masked_token(piece.c_str());
    if (blank == nullptr) break;
    out += ' ';
    p = blank + 1;
  }
  return tl_strdup(out.c_str());
}

// Accepts null. The process-wide p1_file is not touched, and closing logfile_stream is left to
// whoever opened it.
void tlm_free_opt(tlm_options *opt) {
  if (opt == nullptr) return;
  // Wiped while the pointer is still valid; the loop below then frees the key with the other
  // texts. Unset texts are null, which free accepts.
  wipe_text(opt->key);
  char **texts[] = {&opt->key,         &opt->keyfile,  &opt->logfile,
                    &opt->result_queue, &opt->queue_custom_variable,
                    &opt->identifier,  &opt->pidfile,  &opt->p1_file,
                    &opt->restrict_command_characters, &opt->message,
                    &opt->host,        &opt->service,  &opt->delimiter};
  for (char **t : texts) free(*t);
  tlm_server **servers[] = {opt->servers, opt->dupservers};
  for (tlm_server **list : servers) {
    // Stops at the null entry, which the zeroed record provides even for an empty list.
    for (int i = 0; list[i] != nullptr; ++i) {
      free(list[i]->host);
      free(list[i]);
    }
  }
  char **lists[] = {opt->queue_hostgroups, opt->queue_servicegroups, opt->localhostgroups,
                    opt->localservicegroups, opt->restrict_path};
  for (char **list : lists)
    for (int i = 0; list[i] != nullptr; ++i) free(list[i]);
  for (tlm_export *table : opt->export_tables) {
    if (table == nullptr) continue;
    for (int i = 0; i < table->count; ++i) free(table->name[i]);
    free(table);
  }
  // Clears the global when it refers to this record, since tl_log would otherwise read freed
  // memory on its next call.
  if (tlm_opt == opt) tlm_opt = nullptr;
  free(opt);
}

// The position in the table is the callback number, so the order must not change, and a longer
// table needs a higher loop limit in kind_of_callback. Even "UNKNOWN" is returned as a heap copy,
// so callers can free the result without looking at it.
char *nebcallback2str(int kind) {
  static const char *const kNames[] = {
      "NEBCALLBACK_PROCESS_DATA",
      "NEBCALLBACK_TIMED_EVENT_DATA",
      "NEBCALLBACK_LOG_DATA",
      "NEBCALLBACK_SYSTEM_COMMAND_DATA",
      "NEBCALLBACK_EVENT_HANDLER_DATA",
      "NEBCALLBACK_NOTIFICATION_DATA",
      "NEBCALLBACK_SERVICE_CHECK_DATA",
      "NEBCALLBACK_HOST_CHECK_DATA",
      "NEBCALLBACK_COMMENT_DATA",
      "NEBCALLBACK_DOWNTIME_DATA",
      "NEBCALLBACK_FLAPPING_DATA",
      "NEBCALLBACK_PROGRAM_STATUS_DATA",
      "NEBCALLBACK_HOST_STATUS_DATA",
      "NEBCALLBACK_SERVICE_STATUS_DATA",
      "NEBCALLBACK_ADAPTIVE_PROGRAM_DATA",
      "NEBCALLBACK_ADAPTIVE_HOST_DATA",
      "NEBCALLBACK_ADAPTIVE_SERVICE_DATA",
      "NEBCALLBACK_EXTERNAL_COMMAND_DATA",
      "NEBCALLBACK_AGGREGATED_STATUS_DATA",
      "NEBCALLBACK_RETENTION_DATA",
      "NEBCALLBACK_CONTACT_NOTIFICATION_DATA",
      "NEBCALLBACK_CONTACT_NOTIFICATION_METHOD_DATA",
      "NEBCALLBACK_ACKNOWLEDGEMENT_DATA",
      "NEBCALLBACK_STATE_CHANGE_DATA",
      "NEBCALLBACK_CONTACT_STATUS_DATA",
      "NEBCALLBACK_ADAPTIVE_CONTACT_DATA",
  };
  if (kind < 0 || kind >= (int)(sizeof kNames / sizeof kNames[0])) return tl_strdup("UNKNOWN");
  return tl_strdup(kNames[kind]);
}
