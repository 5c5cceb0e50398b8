// Times a full refresh and a changed-set refresh right after it (1% of the services checked
// since the full one) of a mirror of 10,000 hosts and 100,000 services with 1,000 comments and
// 1,000 downtimes, against two remote sites: the scripted one of the tests, and the real sentrel with livestatus.so. Nothing runs
// between the two refreshes, so the changed-set one also pays whatever the full one left
// behind. Each pair runs several times; the best of each is reported, with the time the
// remote site alone takes for the changed-set queries (what the mirror cannot save: the
// remote has to look at every service to find the changed ones).
#include <ctype.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <libsentrel/iobroker.h>
#include <sentrel/comments.h>
#include <sentrel/downtime.h>
#include <sentrel/events.h>
#include <sentrel/objects.h>
#include <sentrel/process.h>

#include <site/process.h>
#include <site/wait.h>

#include "ask.h"
#include "core_lifecycle.h"
#include "mirror_testing.h"
#include "refresh.h"

namespace {

using mirror_testing::I;
using mirror_testing::T;
using livestatus::Value;

constexpr int kHosts = 10000;
constexpr int kServicesPerHost = 10;
constexpr int kChangedEvery = 100;          // 1% of the services
constexpr time_t kFullRefreshAt = 3000000000;  // the remote's clock at the full refresh
constexpr int kRounds = 5;
constexpr int kComments = 1000;
constexpr int kDowntimes = 1000;  // on the scripted site, every fourth triggered by the one before it

std::string LoadAverage() {
  std::string text = site::testing::ReadFile("/proc/loadavg");
  return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

double Seconds(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of kRounds pairs of a full and a changed-set refresh. Before each pair `prepare`
// makes 1% of the remote's services changed and returns the time the changed set starts at;
// `remote` times the remote's own part of the changed-set refresh just made.
struct Figures {
  double full = 1e9, changed = 1e9, remote = 1e9;
};
bool Rounds(const std::function<time_t(int round)>& prepare, const std::function<double()>& remote, Figures* best) {
  for (int round = 0; round < kRounds; round++) {
    time_t changed_since = prepare(round);
    int full_result = 0, changed_result = 0;
    full_refresh_required = 1;
    double full = Seconds([&] { full_result = update_all_runtime_data(); });
    // Nothing between the two may allocate: the full refresh's frees are the next one's to pay.
    last_refresh = changed_since;
    double changed = Seconds([&] { changed_result = update_all_runtime_data(); });
    if (full_result != 0 || changed_result != 0) {
      fprintf(stderr, "refresh failed\n");
      return false;
    }
    best->full = std::min(best->full, full);
    best->changed = std::min(best->changed, changed);
    best->remote = std::min(best->remote, remote());
  }
  return true;
}

void Report(const char* remote_site, const Figures& f, const char* remote_part) {
  printf("%s:\n", remote_site);
  printf("  full refresh of %d hosts and %d services: %.3f s\n", kHosts, kHosts * kServicesPerHost, f.full);
  printf("  changed-set refresh with 1%% of the services changed: %.4f s (%.1f%% of a full one)\n", f.changed,
         100.0 * f.changed / f.full);
  printf("    of which %s: %.4f s (%.1f%% of a full refresh)\n", remote_part, f.remote, 100.0 * f.remote / f.full);
}

// What the refresh loop loads once per core start, before its first refresh.
bool FirstLoad(int expected_comments) {
  if (update_downtime_data_by_id(0) != 0 || update_comment_data_by_id(0) != 0) {
    fprintf(stderr, "loading downtimes and comments failed\n");
    return false;
  }
  int comments = 0, downtimes = 0;
  for (comment* c = comment_list; c; c = c->next) comments++;
  for (scheduled_downtime* d = scheduled_downtime_list; d; d = d->next) downtimes++;
  if (comments != expected_comments || downtimes != kDowntimes) {
    fprintf(stderr, "%d comments and %d downtimes loaded\n", comments, downtimes);
    return false;
  }
  return true;
}

int ChangedServices(int state) {
  int changed = 0;
  for (unsigned int i = 0; i < num_objects.services; i++) changed += service_ary[i]->current_state == state;
  return changed;
}

class ScriptedRemote : public mirror_testing::RemoteWithState {
 public:
  void TestBody() override {}
  int Run() {
    SetUp();
    SetRemoteState();
    site->SetTable("hostgroups", mirror_testing::kGroupColumns, {});
    site->SetTable("servicegroups", mirror_testing::kGroupColumns, {});
    std::vector<std::vector<Value>> comments, downtimes;
    for (int i = 1; i <= kComments; i++)
      comments.push_back({I(i), T(("h" + std::to_string(i * 7 % kHosts)).c_str()), T(i % 2 ? "s1" : ""), T("admin"),
                           T("acknowledged"), I(100), I(4), I(0), I(0), I(1), I(0)});
    for (int i = 1; i <= kDowntimes; i++)
      downtimes.push_back({I(i), T(("h" + std::to_string(i * 13 % kHosts)).c_str()), T(i % 2 ? "s2" : ""), T("admin"),
                           T("maintenance"), I(100), I(200), I(4000000000), I(i % 4 == 0 ? i - 1 : 0),
                           I(i % 2 ? 1 : 2), I(3600), I(1)});
    site->SetTable("downtimes", {"id", "host_name", "service_description", "author", "comment", "entry_time",
                                 "start_time", "end_time", "triggered_by", "type", "duration", "fixed"}, downtimes);
    site->SetTable("comments", {"id", "host_name", "service_description", "author", "comment", "entry_time",
                                "entry_type", "expire_time", "expires", "persistent", "source"}, comments);
    SetSite();
    if (write_config_files() != 0) {
      fprintf(stderr, "generation failed\n");
      return 1;
    }
    if (!zurize_iobs) zurize_iobs = iobroker_create();
    initialize_core();
    if (!FirstLoad(kComments)) return 1;
    Figures f;
    if (!Rounds([](int) { return kFullRefreshAt; }, [this] { return RemoteAlone(); }, &f)) return 1;
    if (ChangedServices(2) != kHosts * kServicesPerHost / kChangedEvery) {
      fprintf(stderr, "the changed set is not 1%% of the services\n");
      return 1;
    }
    Report("scripted remote site", f, "the remote site answering the changed-set queries alone");
    deinitialize_core();
    TearDown();
    return 0;
  }

 private:
  // The requests of the last refresh (from its status query on), sent again on a connection of
  // their own, their answers read whole and not parsed.
  double RemoteAlone() {
    std::vector<std::string> sent = site->requests();
    size_t first = sent.size();
    while (first > 0 && sent[first - 1].rfind("GET status", 0) != 0) first--;
    if (first > 0) first--;
    return Seconds([&] {
      for (size_t i = first; i < sent.size(); i++) livestatus_testing::Ask(dir.File("remote"), sent[i] + "\n\n");
    });
  }
  void SetSite() {
    std::vector<std::string> host_cols = mirror_testing::kHostColumns;
    host_cols.push_back("host_name");
    for (const std::string& c : mirror_testing::kState) host_cols.push_back(c);
    std::vector<std::vector<Value>> hosts;
    for (int h = 0; h < kHosts; h++) {
      std::string name = "h" + std::to_string(h);
      std::vector<Value> row = {T(name.c_str()), T(name.c_str()), T("10.0.0.1"), T("24x7"), T("check-ping"),
                                Value::List({}), Value::List({"alice"}), T("24x7")};
      for (int i = 0; i < 8; i++) row.push_back(I(1));
      for (int i = 0; i < 2; i++) row.push_back(Value::List({}));
      for (int i = 0; i < 5; i++) row.push_back(T(""));
      row.push_back(T(name.c_str()));
      for (const std::string& c : mirror_testing::kState)
        row.push_back(c == "description" ? T("") : StateValue(c, {}));
      hosts.push_back(std::move(row));
    }
    site->SetTable("hosts", host_cols, hosts);

    std::vector<std::string> cols = mirror_testing::kServiceColumns;
    for (const std::string& c : mirror_testing::kState)
      if (c != "description") cols.push_back(c);
    std::vector<std::vector<Value>> rows;
    int n = 0;
    for (int h = 0; h < kHosts; h++)
      for (int s = 0; s < kServicesPerHost; s++, n++) {
        std::string host = "h" + std::to_string(h), desc = "s" + std::to_string(s);
        std::vector<Value> row = {T(host.c_str()), T(desc.c_str()), T(desc.c_str()), T("24x7"), T("check-ping"),
                                  Value::List({"alice"}), T("24x7")};
        for (int i = 0; i < 8; i++) row.push_back(I(1));
        for (int i = 0; i < 2; i++) row.push_back(Value::List({}));
        for (int i = 0; i < 5; i++) row.push_back(T(""));
        Overrides o;
        if (n % kChangedEvery == 0) o = {{"last_check", std::to_string(kFullRefreshAt + 1)}, {"state", "2"}};
        for (const std::string& c : mirror_testing::kState)
          if (c != "description") row.push_back(StateValue(c, o));
        rows.push_back(std::move(row));
      }
    site->SetTable("services", cols, rows);
  }
};

// The real sentrel with livestatus.so serving the same site: no checks run; comments,
// downtimes and, each round, passive results for 1% of the services come through the command
// pipe.
class SentrelRemote {
 public:
  ~SentrelRemote() {
    if (core_) core_->Signal(SIGTERM, 30000);
  }
  int Run() {
    WriteSite();
    core_ = std::make_unique<site::testing::ChildProcess>(
        std::vector<std::string>{SENTREL_BIN, dir_.File("main.cfg")}, dir_.File("console.txt"));
    std::string remote = dir_.File("remote-live");
    if (!site::testing::WaitFor([&] { return isdigit((unsigned char)Ask("GET status\nColumns: program_start\n\n")[0]); }, 120000)) {
      fprintf(stderr, "sentrel did not start: %s\n", site::testing::ReadFile(dir_.File("console.txt")).c_str());
      return 1;
    }
    if (!CommentsAndDowntimes()) return 1;
    input_source = strdup(remote.c_str());
    livestatus_mode = 1;
    output_folder = strdup(dir_.File("out").c_str());
    output_socket_path = strdup(dir_.File("out/live").c_str());
    tmp_folder = strdup(dir_.File("out/tmp").c_str());
    livestatus_module = strdup(LIVESTATUS_MODULE);
    should_write_config = 1;
    // A new remote for this process: as the outer loop starts a mirror.
    last_program_restart = 0;
    sigrestart = 0;
    if (write_config_files() != 0) {
      fprintf(stderr, "generation failed: %s\n", site::testing::ReadFile(dir_.File("out/tmp/umbravex.log")).c_str());
      return 1;
    }
    initialize_core();
    if (!FirstLoad(kComments + kDowntimes)) return 1;
    Figures f;
    bool ok = Rounds([this](int round) { return Change(round); }, [this] { return Scan(); }, &f);
    if (ok && ChangedServices(2) != kRounds * kHosts * kServicesPerHost / kChangedEvery) {
      fprintf(stderr, "the changed sets are not 1%% of the services each: %d\n", ChangedServices(2));
      ok = false;
    }
    if (ok) Report("sentrel with livestatus.so", f, "the remote site scanning for the changed set alone");
    deinitialize_core();
    close_livestatus_connection();
    for (char** p : {&input_source, &output_folder, &output_socket_path, &tmp_folder, &livestatus_module})
      free(*p), *p = nullptr;
    return ok ? 0 : 1;
  }

 private:
  std::string Ask(const std::string& request) { return livestatus_testing::Ask(dir_.File("remote-live"), request); }
  // External command lines into the remote's pipe, once it made the pipe.
  void Send(const std::string& lines) {
    struct stat st;
    site::testing::WaitFor([&] { return stat(dir_.File("sentrel.cmd").c_str(), &st) == 0 && S_ISFIFO(st.st_mode); },
                           60000);
    std::ofstream(dir_.File("sentrel.cmd")) << lines;
  }
  // Passive results for every 100th service, a different hundredth each round; the time they
  // were given at. The remote's clock is this machine's: the round starts at a new second.
  time_t Change(int round) {
    time_t at = time(nullptr) + 1;
    while (time(nullptr) < at) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string lines;
    for (int n = round; n < kHosts * kServicesPerHost; n += kChangedEvery)
      lines += "[" + std::to_string(at) + "] PROCESS_SERVICE_CHECK_RESULT;h" + std::to_string(n / kServicesPerHost) +
               ";s" + std::to_string(n % kServicesPerHost) + ";2;CRITICAL - gone\n";
    Send(lines);
    std::string since = "Filter: last_check >= " + std::to_string(at) + "\n";
    site::testing::WaitFor(
        [&] {
          std::string rows = Ask("GET services\n" + since + "Columns: description\n\n");
          return std::count(rows.begin(), rows.end(), '\n') == kHosts * kServicesPerHost / kChangedEvery;
        },
        60000);
    return at;
  }
  // Comments on hosts and services, and downtimes that start in a day (each brings the comment
  // the core adds when a downtime is scheduled), given through the command pipe.
  bool CommentsAndDowntimes() {
    time_t now = time(nullptr);
    std::string lines, t = "[" + std::to_string(now) + "] ";
    for (int i = 1; i <= kComments; i++) {
      std::string host = "h" + std::to_string(i * 7 % kHosts);
      lines += t + (i % 2 ? "ADD_SVC_COMMENT;" + host + ";s1" : "ADD_HOST_COMMENT;" + host) + ";1;admin;acknowledged\n";
    }
    std::string window = ";" + std::to_string(now + 86400) + ";" + std::to_string(now + 90000) + ";1;0;3600;admin;maintenance\n";
    for (int i = 1; i <= kDowntimes; i++) {
      std::string host = "h" + std::to_string(i * 13 % kHosts);
      lines += t + (i % 2 ? "SCHEDULE_SVC_DOWNTIME;" + host + ";s2" : "SCHEDULE_HOST_DOWNTIME;" + host) + window;
    }
    Send(lines);
    auto rows = [&](const char* table) {
      std::string r = Ask(std::string("GET ") + table + "\nColumns: id\n\n");
      return (int)std::count(r.begin(), r.end(), '\n');
    };
    if (!site::testing::WaitFor([&] { return rows("comments") == kComments + kDowntimes && rows("downtimes") == kDowntimes; },
                                60000)) {
      std::string log = site::testing::ReadFile(dir_.File("sentrel.log"));
      fprintf(stderr, "sentrel has %d comments and %d downtimes; its log ends:\n%s\n", rows("comments"),
              rows("downtimes"), log.substr(log.size() > 2000 ? log.size() - 2000 : 0).c_str());
      return false;
    }
    return true;
  }
  double Scan() {
    std::string since = std::to_string(last_refresh);
    return Seconds([&] {
      for (const char* table : {"hosts\nColumns: name", "services\nColumns: host_name description"})
        Ask(std::string("GET ") + table + "\nFilter: is_executing = 1\nFilter: last_check >= " + since +
            "\nOr: 2\n\n");
    });
  }
  void WriteSite() {
    std::ofstream objects(dir_.File("objects.cfg"));
    objects << "define timeperiod {\n\ttimeperiod_name 24x7\n\talias always\n";
    for (const char* day : {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"})
      objects << "\t" << day << " 00:00-24:00\n";
    objects << "}\ndefine command {\n\tcommand_name check-ping\n\tcommand_line /bin/true\n}\n"
               "define contact {\n\tcontact_name alice\n\talias Alice\n\tservice_notification_period 24x7\n"
               "\thost_notification_period 24x7\n\tservice_notification_commands check-ping\n"
               "\thost_notification_commands check-ping\n}\n";
    const char* common = "\tcheck_command check-ping\n\tcheck_period 24x7\n\tmax_check_attempts 1\n"
                         "\tcheck_interval 5\n\tretry_interval 1\n\tcontacts alice\n\tnotification_period 24x7\n}\n";
    for (int h = 0; h < kHosts; h++) {
      objects << "define host {\n\thost_name h" << h << "\n\talias h" << h << "\n\taddress 10.0.0.1\n" << common;
      for (int s = 0; s < kServicesPerHost; s++)
        objects << "define service {\n\thost_name h" << h << "\n\tservice_description s" << s << "\n" << common;
    }
    struct passwd* pw = getpwuid(getuid());
    std::string d = dir_.path();
    std::ofstream(dir_.File("main.cfg"))
        << "log_file=" << d << "/sentrel.log\nlock_file=" << d << "/sentrel.pid\ncommand_file=" << d
        << "/sentrel.cmd\nquery_socket=" << d << "/sentrel.qh\ncheck_result_path=" << d
        << "\nobject_cache_file=" << d << "/objects.cache\ncfg_file=" << d << "/objects.cfg\nuse_syslog=0\n"
        << "status_file=/dev/null\nstate_retention_file=" << d << "/retention.dat\nsentrel_user="
        << (pw ? pw->pw_name : std::to_string(getuid())) << "\nsentrel_group=" << getgid()
        << "\nexecute_service_checks=0\nexecute_host_checks=0\ncheck_workers=1\ncheck_result_reaper_frequency=1\n"
        << "event_broker_options=-1\nbroker_module=" LIVESTATUS_MODULE " num_client_threads=4 debug=0 " << d
        << "/remote-live\n";
  }

  site::testing::TempDir dir_{"mirror-bench"};
  std::unique_ptr<site::testing::ChildProcess> core_;
};

}  // namespace

int main() {
  printf("best of %d rounds, load average %s at the start\n", kRounds, LoadAverage().c_str());
  ScriptedRemote scripted;
  int result = scripted.Run();
  SentrelRemote sentrel;
  result |= sentrel.Run();
  printf("load average %s at the end\n", LoadAverage().c_str());
  return result;
}
