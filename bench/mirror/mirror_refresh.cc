// Times one full refresh and one changed-set refresh (1% of the services changed) of a
// mirror of 10,000 hosts and 100,000 services.
#include <stdio.h>

#include <chrono>
#include <string>

#include <libsentrel/iobroker.h>
#include <sentrel/events.h>
#include <sentrel/process.h>

#include "core_lifecycle.h"
#include "mirror_testing.h"
#include "refresh.h"

namespace {

class Bench : public mirror_testing::RemoteWithState {
 public:
  void TestBody() override {}
  void Run() {
    SetUp();
    SetRemoteState();
    site->SetTable("hostgroups", mirror_testing::kGroupColumns, {});
    site->SetTable("servicegroups", mirror_testing::kGroupColumns, {});
    site->SetTable("downtimes", {"id", "host_name", "service_description", "author", "comment", "entry_time",
                                 "start_time", "end_time", "triggered_by", "type", "duration", "fixed"}, {});
    site->SetTable("comments", {"id", "host_name", "service_description", "author", "comment", "entry_time",
                                "entry_type", "expire_time", "expires", "persistent", "source"}, {});
    std::vector<std::pair<std::string, Overrides>> hosts, services;
    for (int h = 0; h < 10000; h++) hosts.push_back({"h" + std::to_string(h), {}});
    SetHosts(hosts);
    SetServicesPerHost(10000, 10, 0);
    if (write_config_files() != 0) { fprintf(stderr, "generation failed\n"); return; }
    if (!zurize_iobs) zurize_iobs = iobroker_create();
    initialize_core();
    full_refresh_required = 1;
    double full = Time([] { return update_all_runtime_data(); });
    last_refresh = 3000000000;
    SetServicesPerHost(10000, 10, 100);  // every 100th service checked after the last refresh
    double changed = Time([] { return update_all_runtime_data(); });
    printf("full refresh of 10000 hosts and 100000 services: %.3f s\n", full);
    printf("changed-set refresh with 1%% of the services changed: %.3f s (%.1f%% of a full one)\n", changed,
           100.0 * changed / full);
    deinitialize_core();
    TearDown();
  }

 private:
  template <class F> double Time(F f) {
    auto start = std::chrono::steady_clock::now();
    if (f() != 0) fprintf(stderr, "refresh failed\n");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  void SetServicesPerHost(int hosts, int per_host, int every) {
    std::vector<std::string> cols = mirror_testing::kServiceColumns;
    for (const std::string& c : mirror_testing::kState)
      if (c != "description") cols.push_back(c);
    std::vector<std::vector<livestatus::Value>> rows;
    int n = 0;
    for (int h = 0; h < hosts; h++)
      for (int s = 0; s < per_host; s++, n++) {
        std::string host = "h" + std::to_string(h), desc = "s" + std::to_string(s);
        std::vector<livestatus::Value> row = {mirror_testing::T(host.c_str()), mirror_testing::T(desc.c_str()),
                                              mirror_testing::T(desc.c_str()), mirror_testing::T("24x7"),
                                              mirror_testing::T("check-ping"), livestatus::Value::List({}),
                                              mirror_testing::T("24x7")};
        for (int i = 0; i < 8; i++) row.push_back(mirror_testing::I(1));
        for (int i = 0; i < 2; i++) row.push_back(livestatus::Value::List({}));
        for (int i = 0; i < 5; i++) row.push_back(mirror_testing::T(""));
        Overrides o;
        if (every && n % every == 0) o = {{"last_check", "3000000001"}, {"state", "2"}};
        for (const std::string& c : mirror_testing::kState)
          if (c != "description") row.push_back(StateValue(c, o));
        rows.push_back(row);
      }
    site->SetTable("services", cols, rows);
  }
};

}  // namespace

int main() {
  Bench b;
  b.Run();
  return 0;
}
