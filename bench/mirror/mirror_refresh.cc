// Times a full refresh and a changed-set refresh right after it (1% of the services checked
// since the full one) of a mirror of 10,000 hosts and 100,000 services served by the scripted
// remote site. The remote's tables stay as they are between the two, so the changed-set
// refresh also pays whatever the full one left behind. Each pair runs several times; the best
// of each is reported, with the time the remote site alone takes to answer the changed-set
// queries (what the mirror cannot save: it has to ask them).
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <libsentrel/iobroker.h>
#include <sentrel/events.h>
#include <sentrel/objects.h>
#include <sentrel/process.h>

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

std::string LoadAverage() {
  std::string text = site::testing::ReadFile("/proc/loadavg");
  return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

class Bench : public mirror_testing::RemoteWithState {
 public:
  void TestBody() override {}
  int Run() {
    SetUp();
    SetRemoteState();
    site->SetTable("hostgroups", mirror_testing::kGroupColumns, {});
    site->SetTable("servicegroups", mirror_testing::kGroupColumns, {});
    site->SetTable("downtimes", {"id", "host_name", "service_description", "author", "comment", "entry_time",
                                 "start_time", "end_time", "triggered_by", "type", "duration", "fixed"}, {});
    site->SetTable("comments", {"id", "host_name", "service_description", "author", "comment", "entry_time",
                                "entry_type", "expire_time", "expires", "persistent", "source"}, {});
    SetSite();
    if (write_config_files() != 0) {
      fprintf(stderr, "generation failed\n");
      return 1;
    }
    if (!zurize_iobs) zurize_iobs = iobroker_create();
    initialize_core();

    std::string load_before = LoadAverage();
    double full = 1e9, changed = 1e9, remote = 1e9;
    for (int round = 0; round < kRounds; round++) {
      full_refresh_required = 1;
      double f = Time([] { return update_all_runtime_data(); });
      // Nothing between the two may allocate: the full refresh's frees are the next one's to pay.
      last_refresh = kFullRefreshAt;
      double c = Time([] { return update_all_runtime_data(); });
      if (f < 0 || c < 0) return 1;
      full = std::min(full, f);
      changed = std::min(changed, c);
      remote = std::min(remote, RemoteAlone());
    }
    if (ChangedRows() != kHosts * kServicesPerHost / kChangedEvery) {
      fprintf(stderr, "the changed set is not 1%% of the services\n");
      return 1;
    }
    printf("best of %d rounds, load average %s before and %s after\n", kRounds, load_before.c_str(),
           LoadAverage().c_str());
    printf("full refresh of %d hosts and %d services: %.3f s\n", kHosts, kHosts * kServicesPerHost, full);
    printf("changed-set refresh with 1%% of the services changed: %.4f s (%.1f%% of a full one)\n", changed,
           100.0 * changed / full);
    printf("  of which the remote site answering the changed-set queries alone: %.4f s (%.1f%% of a full refresh)\n",
           remote, 100.0 * remote / full);
    deinitialize_core();
    TearDown();
    return 0;
  }

 private:
  template <class F> double Time(F f) {
    auto start = std::chrono::steady_clock::now();
    if (f() != 0) {
      fprintf(stderr, "refresh failed\n");
      return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // The requests of the last refresh (from its status query on), sent again on a connection of
  // their own, their answers read whole and not parsed.
  double RemoteAlone() {
    std::vector<std::string> sent = site->requests();
    size_t first = sent.size();
    while (first > 0 && sent[first - 1].rfind("GET status", 0) != 0) first--;
    if (first > 0) first--;
    auto start = std::chrono::steady_clock::now();
    for (size_t i = first; i < sent.size(); i++) livestatus_testing::Ask(dir.File("remote"), sent[i] + "\n\n");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  int ChangedRows() {
    int changed = 0;
    for (service* s = service_list; s; s = s->next) changed += s->current_state == 2;
    return changed;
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

}  // namespace

int main() {
  Bench b;
  return b.Run();
}
