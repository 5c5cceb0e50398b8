// Column definitions over the core's records. Texts the core leaves null read as empty texts;
// lists of names are built per row. Every getter runs on the core's thread (module.cc).
#include "core_tables.h"

#include <sentrel/comments.h>
#include <sentrel/configuration.h>
#include <sentrel/downtime.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/objects.h>
#include <sentrel/process.h>

#include <cstring>
#include <set>

extern "C" {
// Exported by the core; its owner's header does not declare it for modules yet.
extern int zurize_pid;
// This module's own counters (module.cc).
extern uint64_t g_counters[7];
// Filled by UpdateRates in module.cc on the core's thread, and read here by the "_rate" columns.
// The length must stay equal to that of g_counters and kCounters, which share one index.
extern double g_counter_rate[7];
// OnLog in module.cc raises this when LogCache::Add returns true, so lines that push out an old
// one do not raise it.
extern int num_cached_log_messages;
extern int last_command_check;
}

namespace livestatus {

// Stores one log line, with a null text kept as an empty message. All trailing line feeds and
// carriage returns are dropped, so "DONE\r\n" is kept as "DONE".
bool LogCache::Add(time_t when, unsigned long type_bits, const char* text) {
  std::string message(text ? text : "");
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  // Measured before the pop, because the return value tells whether the cache grew. With 9999
  // entries the new line makes 10000 and the result is true; the next line evicts the oldest, the
  // size stays 10000 and the result is false.
  bool room = entries.size() < kMaxLogEntries;
  if (!room) entries.pop_front();
  entries.push_back({when, type_bits, std::move(message)});
  return room;
}

namespace {

// Wraps a getter for a typed record into the untyped form a Column holds. The cast is not checked
// at run time, so T must be the very type whose addresses the table's row walk passes; a column
// made for another type would read foreign memory.
template <class T, class F>
Column C(const char* name, F f) {
  return {name, [f](const void* row) { return f(*static_cast<const T*>(row)); }};
}
// In these four macros expr is evaluated anew for each row, with o as the record. The lambdas
// capture nothing, so expr can use only o, globals and functions. It must be a single expression
// without commas outside parentheses, or the preprocessor would split it. The (void)o keeps the
// compiler quiet when expr does not mention o.
#define INT(T, n, expr) C<T>(n, [](const T& o) { (void)o; return Value::Int(static_cast<int64_t>(expr)); })
#define DBL(T, n, expr) C<T>(n, [](const T& o) { (void)o; return Value::Double(expr); })
#define TXT(T, n, expr) C<T>(n, [](const T& o) { (void)o; return Value::Text(expr); })
#define LST(T, n, expr) C<T>(n, [](const T& o) { (void)o; return Value::List(expr); })

// Makes the row source for a linked list of the core. It keeps the address of the head variable,
// not the head itself, because the tables are built at module load while the lists may still be
// empty or change later; each walk starts from the head of that moment.
template <class T>
std::function<void(const std::function<bool(const void*)>&)> Walk(T* const* head) {
  return [head](const std::function<bool(const void*)>& visit) {
    // A null head means no rows. The next pointer is read after visit returns, so visit must not
    // free the record. A false from visit ends the walk early.
    for (T* o = *head; o; o = o->next)
      if (!visit(o)) return;
  };
}

// Gives one entry per variable, with an empty text for a null name. CustomValues walks the same
// list by the same rule, so entry k of one belongs to entry k of the other; skipping nulls in
// either would shift the pairs.
std::vector<std::string> CustomNames(const customvariablesmember* m) {
  std::vector<std::string> out;
  for (; m; m = m->next) out.emplace_back(m->variable_name ? m->variable_name : "");
  return out;
}
std::vector<std::string> CustomValues(const customvariablesmember* m) {
  std::vector<std::string> out;
  for (; m; m = m->next) out.emplace_back(m->variable_value ? m->variable_value : "");
  return out;
}

// Named contacts first, then the members of the contact groups, each name once.
std::vector<std::string> Contacts(const contactsmember* direct, const contactgroupsmember* groups) {
  std::vector<std::string> out;
  // The set only answers whether a name was seen; out keeps the order of first appearance. Direct
  // contacts alice and bob with a group of bob and carol give alice, bob, carol.
  std::set<std::string> seen;
  auto add = [&](const char* name) {
    // Null names are left out here, unlike in Hosts, where they stay as empty texts.
    if (name && seen.insert(name).second) out.emplace_back(name);
  };
  for (; direct; direct = direct->next) add(direct->contact_name);
  // A group whose group_ptr is null adds no names, and the walk goes on with the next group.
  for (; groups; groups = groups->next)
    if (groups->group_ptr)
      for (const contactsmember* m = groups->group_ptr->members; m; m = m->next) add(m->contact_name);
  return out;
}

// Keeps list order and repeated names, one entry per member.
std::vector<std::string> Hosts(const hostsmember* m) {
  std::vector<std::string> out;
  for (; m; m = m->next) out.emplace_back(m->host_name ? m->host_name : "");
  return out;
}

// strcmp must not get a null pointer, so null counts as the empty text and equals "".
bool Same(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

// Collects the ids of the downtimes of one host or one service. A null description asks for host
// downtimes, and a non-null one, even if empty, asks for service downtimes. Each call scans the
// whole downtime list, so reading this column for all hosts costs hosts times downtimes.
std::vector<std::string> DowntimeIds(const char* host_name, const char* description) {
  std::vector<std::string> out;
  for (const scheduled_downtime* d = scheduled_downtime_list; d; d = d->next) {
    bool is_service = d->type == SERVICE_DOWNTIME;
    // Drops an entry when its kind differs from the one asked for. For host web01 with a null
    // description, a service downtime on web01 gives true != false and is skipped.
    if (is_service != (description != nullptr) || !Same(d->host_name, host_name)) continue;
    if (description && !Same(d->service_description, description)) continue;
    out.push_back(std::to_string(d->downtime_id));
  }
  return out;
}

// Falls back step by step: no description gives "", an unknown service or one without a display
// name gives the description itself. The result points into the core's record, the argument or a
// literal, so the caller must not free it.
const char* ServiceDisplayName(const char* host_name, const char* description) {
  if (!description || !*description) return "";
  const service* s = find_service(host_name, description);
  return s && s->display_name ? s->display_name : description;
}

// Host and service columns of the same name and meaning.
template <class T>
void StateColumns(std::vector<Column>& c) {
  // The template compiles only while host and service both have each of these members under the
  // same name. A field that just one of them has, or that is spelled differently, belongs in
  // HostsTable or ServicesTable.
  c.push_back(INT(T, "accept_passive_checks", o.accept_passive_checks));
  c.push_back(INT(T, "active_checks_enabled", o.checks_enabled));
  c.push_back(INT(T, "check_options", o.check_options));
  c.push_back(INT(T, "check_type", o.check_type));
  c.push_back(INT(T, "current_attempt", o.current_attempt));
  c.push_back(INT(T, "max_check_attempts", o.max_attempts));
  c.push_back(INT(T, "current_notification_number", o.current_notification_number));
  c.push_back(INT(T, "event_handler_enabled", o.event_handler_enabled));
  // Double columns go through FormatDouble when written, so a value that is not finite shows as 0.
  c.push_back(DBL(T, "execution_time", o.execution_time));
  c.push_back(INT(T, "flap_detection_enabled", o.flap_detection_enabled));
  c.push_back(INT(T, "has_been_checked", o.has_been_checked));
  c.push_back(INT(T, "is_executing", o.is_executing));
  c.push_back(INT(T, "is_flapping", o.is_flapping));
  c.push_back(INT(T, "last_check", o.last_check));
  c.push_back(INT(T, "last_notification", o.last_notification));
  c.push_back(INT(T, "last_state_change", o.last_state_change));
  c.push_back(INT(T, "last_hard_state_change", o.last_hard_state_change));
  c.push_back(DBL(T, "latency", o.latency));
  c.push_back(TXT(T, "long_plugin_output", o.long_plugin_output));
  c.push_back(INT(T, "next_check", o.next_check));
  c.push_back(INT(T, "notifications_enabled", o.notifications_enabled));
  c.push_back(DBL(T, "percent_state_change", o.percent_state_change));
  c.push_back(TXT(T, "perf_data", o.perf_data));
  c.push_back(TXT(T, "plugin_output", o.plugin_output));
  c.push_back(INT(T, "process_performance_data", o.process_performance_data));
  c.push_back(INT(T, "scheduled_downtime_depth", o.scheduled_downtime_depth));
  // Several column names differ from the record's: this one reads current_state, "acknowledged"
  // reads problem_has_been_acknowledged and "active_checks_enabled" reads checks_enabled. Clients
  // ask by the column name, so renaming a core field must not change the text.
  c.push_back(INT(T, "state", o.current_state));
  c.push_back(INT(T, "state_type", o.state_type));
  c.push_back(INT(T, "last_state", o.last_state));
  c.push_back(INT(T, "last_hard_state", o.last_hard_state));
  c.push_back(INT(T, "modified_attributes", o.modified_attributes));
  c.push_back(INT(T, "acknowledged", o.problem_has_been_acknowledged));
  c.push_back(INT(T, "acknowledgement_type", o.acknowledgement_type));
  c.push_back(TXT(T, "check_period", o.check_period));
  c.push_back(TXT(T, "check_command", o.check_command));
  c.push_back(TXT(T, "notification_period", o.notification_period));
  c.push_back(DBL(T, "check_interval", o.check_interval));
  c.push_back(DBL(T, "retry_interval", o.retry_interval));
  c.push_back(DBL(T, "low_flap_threshold", o.low_flap_threshold));
  c.push_back(DBL(T, "high_flap_threshold", o.high_flap_threshold));
  c.push_back(INT(T, "check_freshness", o.check_freshness));
  c.push_back(DBL(T, "notification_interval", o.notification_interval));
  c.push_back(DBL(T, "first_notification_delay", o.first_notification_delay));
  c.push_back(LST(T, "contacts", Contacts(o.contacts, o.contact_groups)));
  c.push_back(LST(T, "custom_variable_names", CustomNames(o.custom_variables)));
  c.push_back(LST(T, "custom_variable_values", CustomValues(o.custom_variables)));
  c.push_back(TXT(T, "notes", o.notes));
  c.push_back(TXT(T, "notes_url", o.notes_url));
  c.push_back(TXT(T, "action_url", o.action_url));
  c.push_back(TXT(T, "icon_image", o.icon_image));
  c.push_back(TXT(T, "icon_image_alt", o.icon_image_alt));
}

Table StatusTable() {
  // The table has exactly one row and no record behind it, so the walk visits a null pointer once.
  // Its columns must therefore not be made with INT, DBL, TXT or LST, which would dereference that
  // pointer.
  Table t{"status", {}, [](const std::function<bool(const void*)>& visit) { visit(nullptr); }};
  auto& c = t.columns;
  using N = const void*;
  // The getter is a plain function pointer, which only a lambda without captures converts to. The
  // counter columns below need an index and so are pushed directly.
  auto global = [&](const char* name, Value (*get)()) { c.push_back({name, [get](N) { return get(); }}); };
  global("accept_passive_host_checks", [] { return Value::Int(accept_passive_host_checks); });
  global("accept_passive_service_checks", [] { return Value::Int(accept_passive_service_checks); });
  global("check_external_commands", [] { return Value::Int(check_external_commands); });
  global("check_host_freshness", [] { return Value::Int(check_host_freshness); });
  global("check_service_freshness", [] { return Value::Int(check_service_freshness); });
  global("enable_event_handlers", [] { return Value::Int(enable_event_handlers); });
  global("enable_flap_detection", [] { return Value::Int(enable_flap_detection); });
  global("enable_notifications", [] { return Value::Int(enable_notifications); });
  global("execute_host_checks", [] { return Value::Int(execute_host_checks); });
  global("execute_service_checks", [] { return Value::Int(execute_service_checks); });
  global("last_log_rotation", [] { return Value::Int(last_log_rotation); });
  global("zurize_pid", [] { return Value::Int(zurize_pid); });
  global("obsess_over_hosts", [] { return Value::Int(obsess_over_hosts); });
  global("obsess_over_services", [] { return Value::Int(obsess_over_services); });
  global("process_performance_data", [] { return Value::Int(process_performance_data); });
  global("program_start", [] { return Value::Int(program_start); });
  global("program_version", [] { return Value::Text(get_program_version()); });
  global("interval_length", [] { return Value::Int(interval_length); });
  global("cached_log_messages", [] { return Value::Int(num_cached_log_messages); });
  global("last_command_check", [] { return Value::Int(last_command_check); });
  // Counters in the order of g_counters, each with its rate.
  static const char* const kCounters[7] = {"neb_callbacks", "requests", "connections", "service_checks",
                                           "host_checks", "forks", "log_messages"};
  // Each pass adds a count and its rate; i = 1 gives "requests" and "requests_rate". The index is
  // captured by value, since the getters run long after this loop has ended.
  for (int i = 0; i < 7; i++) {
    c.push_back({kCounters[i], [i](N) { return Value::Int(static_cast<int64_t>(g_counters[i])); }});
    c.push_back({std::string(kCounters[i]) + "_rate", [i](N) { return Value::Double(g_counter_rate[i]); }});
  }
  return t;
}

Table HostsTable() {
  Table t{"hosts", {}, Walk(&host_list)};
  auto& c = t.columns;
  // The same value is served under both "name" and "host_name".
  c.push_back(TXT(host, "name", o.name));
  c.push_back(TXT(host, "host_name", o.name));
  c.push_back(TXT(host, "display_name", o.display_name ? o.display_name : o.name));
  c.push_back(TXT(host, "alias", o.alias));
  c.push_back(TXT(host, "address", o.address));
  c.push_back(LST(host, "parents", Hosts(o.parent_hosts)));
  c.push_back(INT(host, "obsess_over_host", o.obsess));
  c.push_back(INT(host, "last_time_up", o.last_time_up));
  c.push_back(INT(host, "last_time_down", o.last_time_down));
  c.push_back(INT(host, "last_time_unreachable", o.last_time_unreachable));
  // The null description selects host downtimes; those of the host's services are not listed.
  c.push_back(LST(host, "downtimes", DowntimeIds(o.name, nullptr)));
  StateColumns<host>(c);
  return t;
}

Table ServicesTable() {
  Table t{"services", {}, Walk(&service_list)};
  auto& c = t.columns;
  c.push_back(TXT(service, "host_name", o.host_name));
  c.push_back(TXT(service, "description", o.description));
  c.push_back(TXT(service, "display_name", o.display_name ? o.display_name : o.description));
  c.push_back(INT(service, "obsess_over_service", o.obsess));
  c.push_back(INT(service, "last_time_ok", o.last_time_ok));
  c.push_back(INT(service, "last_time_warning", o.last_time_warning));
  c.push_back(INT(service, "last_time_unknown", o.last_time_unknown));
  c.push_back(INT(service, "last_time_critical", o.last_time_critical));
  // A null description is turned into "" because DowntimeIds takes null as a request for host
  // downtimes.
  c.push_back(LST(service, "downtimes", DowntimeIds(o.host_name, o.description ? o.description : "")));
  StateColumns<service>(c);
  return t;
}

Table ContactsTable() {
  Table t{"contacts", {}, Walk(&contact_list)};
  auto& c = t.columns;
  c.push_back(TXT(contact, "name", o.name));
  c.push_back(TXT(contact, "alias", o.alias));
  c.push_back(TXT(contact, "email", o.email));
  c.push_back(TXT(contact, "pager", o.pager));
  c.push_back(TXT(contact, "service_notification_period", o.service_notification_period));
  c.push_back(TXT(contact, "host_notification_period", o.host_notification_period));
  c.push_back(INT(contact, "host_notifications_enabled", o.host_notifications_enabled));
  c.push_back(INT(contact, "service_notifications_enabled", o.service_notifications_enabled));
  c.push_back(INT(contact, "can_submit_commands", o.can_submit_commands));
  c.push_back(LST(contact, "custom_variable_names", CustomNames(o.custom_variables)));
  c.push_back(LST(contact, "custom_variable_values", CustomValues(o.custom_variables)));
  return t;
}

Table CommandsTable() {
  Table t{"commands", {}, Walk(&command_list)};
  t.columns.push_back(TXT(command, "name", o.name));
  t.columns.push_back(TXT(command, "line", o.command_line));
  return t;
}

Table TimeperiodsTable() {
  Table t{"timeperiods", {}, Walk(&timeperiod_list)};
  t.columns.push_back(TXT(timeperiod, "name", o.name));
  t.columns.push_back(TXT(timeperiod, "alias", o.alias));
  return t;
}

Table ContactgroupsTable() {
  Table t{"contactgroups", {}, Walk(&contactgroup_list)};
  t.columns.push_back(TXT(contactgroup, "name", o.group_name));
  t.columns.push_back(TXT(contactgroup, "alias", o.alias));
  // With null for the groups, Contacts walks only the direct members, and still drops null and
  // repeated names.
  t.columns.push_back(LST(contactgroup, "members", Contacts(o.members, nullptr)));
  return t;
}

// Holds the columns that host groups and service groups share. The callers add "members"
// themselves because its form differs: host names for one, host and service pairs for the other.
template <class T>
void GroupColumns(std::vector<Column>& c) {
  c.push_back(TXT(T, "name", o.group_name));
  c.push_back(TXT(T, "alias", o.alias));
  c.push_back(TXT(T, "notes", o.notes));
  c.push_back(TXT(T, "notes_url", o.notes_url));
  c.push_back(TXT(T, "action_url", o.action_url));
}

Table HostgroupsTable() {
  Table t{"hostgroups", {}, Walk(&hostgroup_list)};
  GroupColumns<hostgroup>(t.columns);
  t.columns.push_back(LST(hostgroup, "members", Hosts(o.members)));
  return t;
}

Table ServicegroupsTable() {
  Table t{"servicegroups", {}, Walk(&servicegroup_list)};
  GroupColumns<servicegroup>(t.columns);
  // Uses C directly since the getter needs a loop and the macros take one expression. Each member
  // becomes a pair, so service http on web01 is written web01|http in CSV and ["web01","http"] in
  // JSON. Null halves become empty texts, which keeps the pair whole.
  t.columns.push_back(C<servicegroup>("members", [](const servicegroup& g) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const servicesmember* m = g.members; m; m = m->next)
      out.emplace_back(m->host_name ? m->host_name : "", m->service_description ? m->service_description : "");
    return Value::Pairs(std::move(out));
  }));
  return t;
}

Table DowntimesTable() {
  // This is the list DowntimeIds scans, so the ids in the "downtimes" column of hosts and services
  // match "id" here.
  Table t{"downtimes", {}, Walk(&scheduled_downtime_list)};
  using D = scheduled_downtime;
  auto& c = t.columns;
  c.push_back(INT(D, "id", o.downtime_id));
  c.push_back(TXT(D, "host_name", o.host_name));
  // The type decides, not the pointer: a host downtime shows an empty description and display name
  // whatever its service_description holds.
  c.push_back(TXT(D, "service_description", o.type == SERVICE_DOWNTIME ? o.service_description : ""));
  c.push_back(TXT(D, "service_display_name",
                  o.type == SERVICE_DOWNTIME ? ServiceDisplayName(o.host_name, o.service_description) : ""));
  c.push_back(TXT(D, "author", o.author));
  c.push_back(TXT(D, "comment", o.comment));
  c.push_back(INT(D, "entry_time", o.entry_time));
  c.push_back(INT(D, "start_time", o.start_time));
  c.push_back(INT(D, "end_time", o.end_time));
  c.push_back(INT(D, "triggered_by", o.triggered_by));
  c.push_back(INT(D, "type", o.type));
  c.push_back(INT(D, "duration", o.duration));
  c.push_back(INT(D, "fixed", o.fixed));
  c.push_back(INT(D, "is_in_effect", o.is_in_effect));
  return t;
}

Table CommentsTable() {
  Table t{"comments", {}, Walk(&comment_list)};
  using M = comment;
  auto& c = t.columns;
  c.push_back(INT(M, "id", o.comment_id));
  c.push_back(TXT(M, "host_name", o.host_name));
  c.push_back(TXT(M, "service_description", o.service_description));
  // No type test is needed, because ServiceDisplayName gives "" for a null or empty description
  // without looking up a service.
  c.push_back(TXT(M, "service_display_name", ServiceDisplayName(o.host_name, o.service_description)));
  c.push_back(TXT(M, "author", o.author));
  c.push_back(TXT(M, "comment", o.comment_data));
  c.push_back(INT(M, "entry_time", o.entry_time));
  c.push_back(INT(M, "entry_type", o.entry_type));
  c.push_back(INT(M, "expire_time", o.expire_time));
  c.push_back(INT(M, "expires", o.expires));
  c.push_back(INT(M, "persistent", o.persistent));
  c.push_back(INT(M, "source", o.source));
  c.push_back(INT(M, "type", o.comment_type));
  return t;
}

// The kind of a log line is the text before ": " when that is upper-case words ("HOST
// NOTIFICATION"); the fields after it are split at ";".
struct LogParts {
  // Empty when the line has no recognised kind, and then fields is empty too.
  std::string type;
  // Holds at least one entry once type is set: a line that ends right after ": " gives one empty
  // field.
  std::vector<std::string> fields;
};
// "SERVICE NOTIFICATION: bob;web01;http;CRITICAL" gives the type "SERVICE NOTIFICATION" and the
// four fields bob, web01, http and CRITICAL. Only the first ": " divides the line, so later ones
// stay inside their field.
LogParts SplitLog(const std::string& m) {
  LogParts p;
  size_t colon = m.find(": ");
  if (colon == std::string::npos || colon == 0) return p;
  // One lower-case letter, digit or other sign before the colon makes the line plain text:
  // "Warning: disk full" fails at the "a" and returns empty parts.
  for (size_t i = 0; i < colon; i++)
    if (!((m[i] >= 'A' && m[i] <= 'Z') || m[i] == ' ' || m[i] == '_')) return p;
  p.type = m.substr(0, colon);
  std::string rest = m.substr(colon + 2);
  size_t start = 0;
  for (;;) {
    size_t semi = rest.find(';', start);
    // At the last field semi is npos, so the count is huge and substr stops at the end of the
    // text. After a closing ";" start equals the size, which substr allows, and an empty last
    // field is added: "a;" gives "a" and "".
    p.fields.push_back(rest.substr(start, semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return p;
}
// The suffix has 12 letters and something must stand before it, so "HOST NOTIFICATION" matches and
// the bare word does not. The size test also keeps the subtraction from wrapping below zero.
bool IsNotification(const std::string& type) { return type.size() > 12 && type.compare(type.size() - 12, 12, "NOTIFICATION") == 0; }
// The blank is part of the prefix, so a longer first word does not match. An empty or shorter type
// compares unequal.
bool IsService(const std::string& type) { return type.compare(0, 8, "SERVICE ") == 0; }

Table LogTable(const LogCache* log) {
  // The table keeps only the pointer, so the cache must outlive it; in module.cc both are members
  // of Module. Rows come in deque order, oldest first.
  Table t{"log", {}, [log](const std::function<bool(const void*)>& visit) {
            for (const LogEntry& e : log->entries)
              if (!visit(&e)) return;
          }};
  auto& c = t.columns;
  c.push_back(INT(LogEntry, "time", o.time));
  c.push_back(INT(LogEntry, "class", o.type_bits));
  c.push_back(TXT(LogEntry, "message", o.message));
  // This and the three columns below parse the message again on each read, as LogEntry stores no
  // parts.
  c.push_back(TXT(LogEntry, "type", SplitLog(o.message).type));
  // Notification lines name the contact first, then the host (and service).
  c.push_back(C<LogEntry>("contact_name", [](const LogEntry& e) {
    LogParts p = SplitLog(e.message);
    return Value::Text(IsNotification(p.type) && !p.fields.empty() ? p.fields[0] : "");
  }));
  c.push_back(C<LogEntry>("host_name", [](const LogEntry& e) {
    LogParts p = SplitLog(e.message);
    // A notification has the contact in field 0, which moves the host to field 1; other kinds
    // start with the host.
    size_t at = IsNotification(p.type) ? 1 : 0;
    // A further field must follow the host. "HOST ALERT: web01;DOWN" has 2 > 1 and gives web01,
    // while "LOG VERSION: 2.0" has a single field and gives an empty text instead of passing 2.0
    // off as a host.
    return Value::Text(!p.type.empty() && p.fields.size() > at + 1 ? p.fields[at] : "");
  }));
  c.push_back(C<LogEntry>("service_description", [](const LogEntry& e) {
    LogParts p = SplitLog(e.message);
    // One place after the host: "SERVICE ALERT: web01;http;CRITICAL" reads field 1, and the
    // notification form, with the contact in front, reads field 2. Both give http.
    size_t at = IsNotification(p.type) ? 2 : 1;
    return Value::Text(IsService(p.type) && p.fields.size() > at + 1 ? p.fields[at] : "");
  }));
  return t;
}

}  // namespace

// Builds definitions only and reads no record, so it can run before the core's lists are filled.
// FindTable in module.cc takes the first table with a matching name, so names must stay unique.
std::vector<Table> MakeCoreTables(const LogCache* log) {
  std::vector<Table> t;
  t.push_back(StatusTable());
  t.push_back(HostsTable());
  t.push_back(ServicesTable());
  t.push_back(ContactsTable());
  t.push_back(CommandsTable());
  t.push_back(TimeperiodsTable());
  t.push_back(ContactgroupsTable());
  t.push_back(HostgroupsTable());
  t.push_back(ServicegroupsTable());
  t.push_back(DowntimesTable());
  t.push_back(CommentsTable());
  t.push_back(LogTable(log));
  return t;
}

}  // namespace livestatus
