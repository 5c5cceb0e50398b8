// module_in_core.h - livestatus.so in a core of the test's own process: a real main
// configuration with a broker_module line read by the real readers, the module loaded by the
// core's own loader, a few downtimes and comments, the event-loop-start record sent, and the
// engine's main loop run while a client in another thread asks.
#ifndef LIVESTATUS_MODULE_IN_CORE_H
#define LIVESTATUS_MODULE_IN_CORE_H

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include <sentrel/broker.h>
#include <sentrel/comments.h>
#include <sentrel/downtime.h>
#include <sentrel/nebmods.h>
#include <sentrel/nebstructs.h>
#include <site/temp_dir.h>

#include "answer.h"
#include "ask.h"
#include "engine_testing.h"

namespace livestatus_testing {

inline std::string Fixed(const std::string& body) { return livestatus::Fixed16Header(200, body.size()) + body; }

// Ends the loop from another thread: the loop's own thread sets the flag when the pipe speaks.
struct LoopStopper {
  int fds[2];
  LoopStopper() {
    EXPECT_EQ(pipe(fds), 0);
    iobroker_register(zurize_iobs, fds[0], nullptr, [](int fd, int, void*) {
      char c;
      (void)!read(fd, &c, 1);
      sigshutdown = 1;
      return 0;
    });
  }
  ~LoopStopper() {
    iobroker_unregister(zurize_iobs, fds[0]);
    close(fds[0]);
    close(fds[1]);
  }
  void Stop() { (void)!write(fds[1], "x", 1); }
};

class LivestatusInCore : public Engine {
 protected:
  std::string socket_path() const { return (dir / "live").string(); }
  std::string slurp_log() const { return site::testing::ReadFile((dir / "sentrel.log").string()); }
  std::string main_settings() override {
    return "event_broker_options=-1\nbroker_module=" LIVESTATUS_MODULE " num_client_threads=3 debug=0 " +
           socket_path() + "\n";
  }
  void SetUp() override {
    Engine::SetUp();
    sl_clock_real();
    neb_init_modules();
    neb_init_callback_list();
    ASSERT_EQ(neb_load_all_modules(), OK);
    ASSERT_EQ(initialize_downtime_data(), OK);
    ASSERT_EQ(initialize_comment_data(), OK);
    unsigned long id = 0;
    ASSERT_EQ(add_new_host_downtime("web01", 1800000000, "admin", "patching", 1800000100, 1800003700, 1, 0, 3600, &id,
                                    0, 0), OK);
    ASSERT_EQ(add_new_service_downtime("db01", "MySQL", 1800000000, "oncall", "backup", 1800000200, 1800000800, 1, 0,
                                       600, &id, 0, 0), OK);
    ASSERT_EQ(add_new_host_comment(1, "web01", 1800000050, "admin", "Reboot planned", 1, 1, 0, 0, &id), OK);
    ASSERT_EQ(add_new_service_comment(4, "db01", "MySQL", 1800000060, "oncall", "looking; at it", 0, 1, 0, 0, &id), OK);
    find_host("db01")->current_state = 1;
    find_host("db01")->scheduled_downtime_depth = 0;
    find_host("web01")->scheduled_downtime_depth = 1;
    broker_program_state(NEBTYPE_PROCESS_EVENTLOOPSTART, 0, 0, nullptr);
  }
  void TearDown() override {
    broker_program_state(NEBTYPE_PROCESS_EVENTLOOPEND, 0, 0, nullptr);
    broker_program_state(NEBTYPE_PROCESS_SHUTDOWN, 0, 0, nullptr);
    neb_free_callback_list();
    neb_unload_all_modules(NEBMODULE_FORCE_UNLOAD, NEBMODULE_NEB_SHUTDOWN);
    neb_free_module_list();
    neb_deinit_modules();
    cleanup_downtime_data();
    free_comment_data();
    Engine::TearDown();
  }
  // Runs the main loop until client() is done.
  void WhileTheLoopRuns(const std::function<void()>& client) {
    LoopStopper stopper;
    schedule_new_event(EVENT_PROGRAM_SHUTDOWN, TRUE, sl_time() + 120, FALSE, 0, nullptr, FALSE, nullptr, nullptr, 0);
    std::thread t([&] {
      client();
      stopper.Stop();
    });
    event_execution_loop();
    t.join();
    sigshutdown = 0;
  }
};

}  // namespace livestatus_testing

#endif
