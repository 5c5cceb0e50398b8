// The module loaded by the core's own loader inside a test program that holds the core, with
// the model read by the real readers: hand-offs that reach the job server and hand-offs that
// fail, and what each leaves on the host or service.
#include <string>

#include <gtest/gtest.h>

#include <sentrel/broker.h>
#include <sentrel/checks.h>
#include <sentrel/configuration.h>
#include <sentrel/nebcallbacks.h>
#include <sentrel/neberrors.h>
#include <sentrel/nebmods.h>
#include <sentrel/nebstructs.h>
#include <sentrel/objects.h>

#include "object_load_testing.h"
#include "testsupport/gearmand_fixture.h"

namespace {

class ModuleInCore : public ObjectLoad {
 protected:
  void SetUp() override {
    ObjectLoad::SetUp();
    ASSERT_EQ(OK, load(std::string(object_load::base) + object_load::hosts({"h1"}) +
                       "define service {\n use stpl\n host_name h1\n service_description s1\n}\n"))
        << out;
    verify_config = FALSE;
    event_broker_options = BROKER_EVERYTHING;
    neb_init_modules();
    neb_init_callback_list();
    currently_running_host_checks = currently_running_service_checks = 0;
    // The pre-flight checks, which the reader alone does not run, bind the check commands.
    find_host("h1")->check_command_ptr = find_command("ok");
    find_service("h1", "s1")->check_command_ptr = find_command("ok");
  }
  void TearDown() override {
    neb_unload_all_modules(NEBMODULE_FORCE_UNLOAD, NEBMODULE_NEB_SHUTDOWN);
    neb_free_callback_list();
    neb_free_module_list();
    neb_deinit_modules();
    ObjectLoad::TearDown();
  }
  // Loads the module against server (host:port) and starts its event loop.
  void load_module(const std::string &server) {
    std::string args = "server=" + server + " encryption=no hosts=yes services=yes";
    ASSERT_EQ(OK, neb_add_module(TASKLOOM_MODULE, args.c_str(), TRUE));
    testing::internal::CaptureStdout();
    neb_load_all_modules();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(neb_module_list && neb_module_list->is_currently_loaded);
    nebstruct_process_data start = {};
    start.type = NEBTYPE_PROCESS_EVENTLOOPSTART;
    neb_make_callbacks(NEBCALLBACK_PROCESS_DATA, &start);
  }
  int host_precheck(host *hst) {
    nebstruct_host_check_data rec = {};
    rec.type = NEBTYPE_HOSTCHECK_ASYNC_PRECHECK;
    rec.host_name = hst->name;
    rec.object_ptr = hst;
    return neb_make_callbacks(NEBCALLBACK_HOST_CHECK_DATA, &rec);
  }
  int service_precheck(service *svc) {
    nebstruct_service_check_data rec = {};
    rec.type = NEBTYPE_SERVICECHECK_ASYNC_PRECHECK;
    rec.host_name = svc->host_name;
    rec.service_description = svc->description;
    rec.object_ptr = svc;
    return neb_make_callbacks(NEBCALLBACK_SERVICE_CHECK_DATA, &rec);
  }
};

// A soft problem on attempt 1: a handed-off check is the next attempt, one that never reached
// the job server is none.
TEST_F(ModuleInCore, HostCheckAttemptRisesOnlyWhenTheJobReachedTheServer) {
  struct {
    bool server_up;
    int answer;
    int attempt;
    int running;
  } cases[] = {{true, NEBERROR_CALLBACKOVERRIDE, 2, 1}, {false, NEBERROR_CALLBACKCANCEL, 1, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.server_up ? "server up" : "server down");
    taskloom_test::Gearmand server;
    ASSERT_TRUE(server.Start()) << server.error();
    std::string address = server.address();
    if (!c.server_up) server.Stop();
    load_module(address);
    host *hst = find_host("h1");
    ASSERT_NE(hst, nullptr);
    hst->current_state = STATE_DOWN;
    hst->state_type = SOFT_STATE;
    hst->current_attempt = 1;
    currently_running_host_checks = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.answer, host_precheck(hst));
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.attempt, hst->current_attempt) << said;
    EXPECT_EQ(c.running, hst->is_executing);
    EXPECT_EQ(c.running, currently_running_host_checks);
    neb_unload_all_modules(NEBMODULE_FORCE_UNLOAD, NEBMODULE_NEB_SHUTDOWN);
    neb_free_module_list();
    hst->is_executing = 0;
  }
}

TEST_F(ModuleInCore, FailedServiceHandOffPutsTheCountersBack) {
  taskloom_test::Gearmand server;
  ASSERT_TRUE(server.Start()) << server.error();
  std::string address = server.address();
  server.Stop();
  load_module(address);
  service *svc = find_service("h1", "s1");
  ASSERT_NE(svc, nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(NEBERROR_CALLBACKCANCEL, service_precheck(svc));
  std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("taskloom: ERROR - sending job to gearmand failed"), std::string::npos) << said;
  EXPECT_EQ(0, svc->is_executing);
  EXPECT_EQ(0, currently_running_service_checks);
}

}  // namespace
