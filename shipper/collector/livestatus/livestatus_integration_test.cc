// End to end: a running metrivane reads notifications, comments and downtimes from a scripted
// Livestatus peer into a real InfluxDB, marks the performance data of a service in downtime,
// and stops in time while a Livestatus query hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "testsupport/influxd.h"
#include "testsupport/livestatus_peer.h"
#include "testsupport/shipper_site.h"
#include "testsupport/wait.h"

namespace metrivane {
namespace {

using testing::LivestatusPeer;
using testing::LivestatusReply;

// Runs the whole shipper between a scripted Livestatus peer and a real InfluxDB, once for each
// kind of peer socket. A test scripts the answers first, then starts the database and the shipper,
// waits until the expected requests have reached the peer, and stops the shipper. Only after the
// stop does it look at the stored points and the log, so what is written during the shutdown
// counts too. The first test checks the data and the order of the stop, the second how long a stop
// takes with queries pending.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// One spool record: tab-separated KEY::value pairs ended by a line feed. The host is fixed to web
// 01, the host that the downtime in the first test belongs to.
std::string SpoolLine(const std::string& time, const std::string& service, const std::string& perfdata,
                      const std::string& command) {
  return "DATATYPE::SERVICEPERFDATA\tTIMET::" + time + "\tHOSTNAME::web 01\tSERVICEDESC::" + service +
         "\tSERVICEPERFDATA::" + perfdata + "\tSERVICECHECKCOMMAND::" + command + "\n";
}

// The parameter chooses the peer's socket kind; the shipper is then configured from the peer's own
// type and address, so the test bodies are the same for both.
class LivestatusIntegration : public ::testing::TestWithParam<LivestatusPeer::Kind> {};

TEST_P(LivestatusIntegration, EventsReachInfluxDBAndValuesInDowntimeAreMarked) {
  LivestatusPeer peer(GetParam());
  // The core's notification lines: a normal host one and a service acknowledgement.
  peer.AnswerRows("log", {{"HOST NOTIFICATION", "1700000100", "admin", "HOST NOTIFICATION: admin", "web 01",
                           "DOWN", "notify-host", "PING CRITICAL - Packet loss = 100%"},
                          {"SERVICE NOTIFICATION", "1700000200", "admin", "SERVICE NOTIFICATION: admin",
                           "web 01", "Disk /", "ACKNOWLEDGEMENT (CRITICAL)", "notify-service", "DISK CRITICAL",
                           "jo", "looking into it"}});
  // Raw CSV, so that the doubled quotes pass through the real parser and arrive as Reboot
  // "planned". The second row has an empty service, which makes it a host comment, and the last
  // field is the entry type: 1 becomes type=comment, 3 type=flapping.
  peer.Answer("comments", LivestatusReply{"web 01;Disk /;\"Reboot \"\"planned\"\"\";1700000300;jo;1\n"
                                          "db,2;;flapping;1700000301;(Process);3\n"});
  // This one row becomes two points, one at the start 1700000400 and one at the end 1700007600.
  peer.AnswerRows("downtimes", {{"web 01", "Disk /", "patch day", "1700000400", "jo", "1700007600"}});
  // What the downtime cache asks: the service is in downtime from 1700000400 on.
  peer.AnswerRows("downtimes id start_time entry_time", {{"7", "1700000400", "1700000390"}});
  // The id 7 is the one in the downtime row above; it ties that downtime to Disk / on web 01.
  peer.AnswerRows("services", {{"7", "web 01", "Disk /"}});

  testing::Influxd influxd;
  testing::ShipperSite site;
  // Written before the start: the first listing of the folder comes well after the first build.
  testing::WriteFile(site.spool() + "/checks",
                     SpoolLine("1700000500", "Disk /", "/=10B", "check_disk!20%") +
                         SpoolLine("1700000399", "Disk /", "/=20B", "check_disk!20%") +
                         SpoolLine("1700000500", "load", "load1=0.5", "check_load"));
  site.SetLivestatus(peer.type(), peer.address());
  site.Start(influxd.address());
  ASSERT_TRUE(site.WaitStarted()) << site.log() << site.output();
  // Stopping before each table has been asked for could lose events that the checks below expect.
  for (const char* table : {"log", "comments", "downtimes", "hosts", "services"})
    ASSERT_TRUE(peer.WaitForRequests(table, 1)) << table;
  // The file disappearing is the sign that the spool folder has been worked on; a stop before that
  // could leave the values unread.
  ASSERT_TRUE(testing::WaitFor([&] { return !testing::FileExists(site.spool() + "/checks"); }, 20000));
  EXPECT_EQ(site.Stop(), 1);

  // Both sides are sorted, so the order in which the points were stored does not matter. Times are
  // now in milliseconds: 1700000100 seconds is stored as 1700000100000.
  EXPECT_EQ(Sorted(influxd.Points("metrics", "/&messages$/")),
            Sorted({
                "web 01&&messages|1700000100000|author=admin,type=host_notification|"
                "\"DOWN:<br> PING CRITICAL - Packet loss = 100%\"",
                "web 01&Disk /&messages|1700000200000|author=jo,type=service_notification|"
                "\"ACKNOWLEDGEMENT\\\\ (CRITICAL):<br> looking into it\"",
                "web 01&Disk /&messages|1700000300000|author=jo,type=comment|\"Reboot \\\"planned\\\"\"",
                "db,2&&messages|1700000301000|author=(Process),type=flapping|\"flapping\"",
                "web 01&Disk /&messages|1700000400000|author=jo,type=downtime|\"Downtime start: <br>patch day\"",
                "web 01&Disk /&messages|1700007600000|author=jo,type=downtime|\"Downtime end: <br>patch day\"",
            }))
      << site.log() << testing::ReadFile(site.dump() + "-errors");
  // The downtime starts at 1700000400, so the value at 1700000500 is marked and the one at
  // 1700000399 is not. The latter is later than the entry time 1700000390, which shows that the
  // start time decides. The load service has no downtime and no unit, so its tag part is empty.
  EXPECT_EQ(Sorted(influxd.Points("metrics", "/&value$/")),
            Sorted({
                "web 01&Disk /&check_disk&/&value|1700000500000|downtime=1,unit=B|10",
                "web 01&Disk /&check_disk&/&value|1700000399000|unit=B|20",
                "web 01&load&check_load&load1&value|1700000500000||0.5",
            }));
  const std::string log = site.log();
  // The two positions are equal only if the first warning in the log is the one about the
  // interrupt, so any warning before the stop fails here.
  EXPECT_EQ(log.find(" Warn: "), log.find(" Warn: Got Interrupted")) << log;
  EXPECT_EQ(log.find(" Critical: "), std::string::npos) << log;
  // The spelling has to match the log text exactly, here and in the second test.
  size_t collector = log.find(" Debug: LivestatusCollector stoped\n");
  size_t cache = log.find(" Debug: LivestatusCacheBuilder stopped\n");
  size_t spool = log.find(" Debug: SpoolfileCollector stopped\n");
  // npos is the largest size_t, so without this check a missing line would pass the comparison
  // that follows.
  ASSERT_NE(collector, std::string::npos) << log;
  EXPECT_LT(log.find("Info: Cleaning up..."), collector) << log;
  EXPECT_LT(collector, cache) << log;
  EXPECT_LT(cache, spool) << log;
}

TEST_P(LivestatusIntegration, AStopDuringHangingQueriesEndsInTime) {
  LivestatusPeer peer(GetParam());
  for (const char* table : {"log", "comments", "downtimes", "hosts", "services"})
    peer.Answer(table, LivestatusReply{"", true});
  testing::Influxd influxd;
  testing::ShipperSite site;
  site.SetLivestatus(peer.type(), peer.address());
  site.Start(influxd.address());
  ASSERT_TRUE(site.WaitStarted()) << site.log() << site.output();
  for (const char* table : {"log", "comments", "hosts", "services"})
    ASSERT_TRUE(peer.WaitForRequests(table, 1)) << table;
  // The downtimes table is asked twice, for the events and for the downtime cache, so two requests
  // show that both queries are pending.
  ASSERT_TRUE(peer.WaitForRequests("downtimes", 2));
  // The clock is read after all the waiting, so the limit covers the stop alone and not the start
  // of the programs.
  auto signalled = std::chrono::steady_clock::now();
  EXPECT_EQ(site.Stop(), 1);
  // The six pauses of the stop sequence and little more.
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(8));
  const std::string log = site.log();
  for (const char* line : {" Debug: LivestatusCollector stoped\n", " Debug: LivestatusCacheBuilder stopped\n",
                           " Debug: Remaining queries 0\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  // Six is one connection for each of log, comments, hosts and services and two for downtimes: the
  // stop must close them all.
  EXPECT_TRUE(peer.WaitForClientCloses(6));
}

INSTANTIATE_TEST_SUITE_P(UnixAndTcp, LivestatusIntegration,
                         ::testing::Values(LivestatusPeer::Kind::kUnix, LivestatusPeer::Kind::kTcp),
                         [](const auto& info) {
                           // The names become part of the test names, where GoogleTest allows
                           // letters, digits and underscores, and they must differ from each
                           // other.
                           return info.param == LivestatusPeer::Kind::kUnix ? "file" : "tcp";
                         });

}  // namespace
}  // namespace metrivane
