// End to end: spool files and ready-line files dropped into the folders of a running metrivane
// reach a real InfluxDB with their exact measurement names, tags, values and times; what the
// program cannot or must not take yet stays in its folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "testsupport/influxd.h"
#include "testsupport/shipper_site.h"
#include "testsupport/wait.h"

namespace metrivane {
namespace {

// One running program is fed through its two folders and then judged by three results: the points
// in the database, the file of refused lines, and the log. The order matters: the database server
// comes first because the program needs its address, the files are dropped in once the program has
// started, and the program is stopped before the points are compared. Points are sorted on both
// sides, so the comparison does not depend on the order in which they were written or returned.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(SpoolfileIntegration, SpoolAndReadyLinesReachInfluxDB) {
  testing::Influxd influxd;
  testing::ShipperSite site;
  site.Start(influxd.address(), "db=my-db&precision=ms");
  ASSERT_TRUE(site.WaitStarted()) << site.log() << site.output();
  EXPECT_TRUE(influxd.HasDatabase("my-db"));

  // Entries that cannot be read stay where they are and hold up nothing after them.
  mkdir((site.spool() + "/0sub").c_str(), 0755);
  // The name starts with "0" so that it sorts before the real files; a collector that got stuck on
  // it would never reach them.
  mkdir((site.ready() + "/0sub").c_str(), 0755);
  // The sub-folder is aged like "lines" below, so it is not left alone merely for being too young.
  testing::AgeFile(site.ready() + "/0sub", 61);
  testing::WriteFile(site.spool() + "/site-a.perfdata",
                     testing::ReadFile(SHIPPER_TESTDATA "/spool/site-a.perfdata"));
  // Without a DATATYPE field this line yields no record, yet its file must still be deleted; the
  // log check further down looks for the message about it.
  testing::WriteFile(site.spool() + "/site-b.perfdata",
                     "HOSTNAME::web 01\tTIMET::1700000004\tHOSTPERFDATA::lost=1\n");
  // Three cases in one file: a line with blanks around it, an empty line, and a text that is no
  // valid point.
  testing::WriteFile(site.ready() + "/lines", "  ready&line value=1.5 1700000003000 \n\n x\n");
  testing::AgeFile(site.ready() + "/lines", 61);
  // Left with its fresh modification time, unlike "lines", so it has to stay in the folder and its
  // point must not show up in the database.
  testing::WriteFile(site.ready() + "/young", "young value=1 1700000005000\n");
  // A vanished file is the sign that its collector has finished with it; the points themselves are
  // compared only after the stop.
  ASSERT_TRUE(testing::WaitFor(
      [&] {
        return !testing::FileExists(site.spool() + "/site-a.perfdata") &&
               !testing::FileExists(site.spool() + "/site-b.perfdata") &&
               !testing::FileExists(site.ready() + "/lines");
      },
      20000));
  EXPECT_EQ(site.Stop(), 1);
  // Looked at after the stop, when the program can no longer take them.
  EXPECT_TRUE(testing::FileExists(site.spool() + "/0sub"));
  EXPECT_TRUE(testing::FileExists(site.ready() + "/0sub"));
  EXPECT_TRUE(testing::FileExists(site.ready() + "/young"));

  // Measurement names are host, service, command and label joined by "&", followed by the kind of
  // value. The host check has an empty service, hence its "&&".
  const std::string disk = "web 01&Disk /&check_disk&/&";
  const std::string host = "web 01&&check-host-alive&";
  // Warn and crit are ranges here, so each gives two points with the same name and time. Their
  // type tags, min and max, keep them apart; InfluxDB would otherwise let one overwrite the other.
  const std::string users = "db,2&Users&users_alt&users&";
  // Values as InfluxDB's JSON writes them: whole numbers without a fraction.
  EXPECT_EQ(Sorted(influxd.Points("my-db")),
            Sorted({
                disk + "value|1700000000000|unit=B|20193476608",
                disk + "warn|1700000000000|fill=none,type=normal,unit=B|216442024755",
                disk + "crit|1700000000000|fill=none,type=normal,unit=B|243497277849",
                disk + "min|1700000000000|fill=none,type=normal,unit=B|0",
                disk + "max|1700000000000|fill=none,type=normal,unit=B|270552530944",
                host + "rta&value|1700000001000|unit=ms|0.052",
                host + "rta&warn|1700000001000|fill=none,type=normal,unit=ms|3000",
                host + "rta&crit|1700000001000|fill=none,type=normal,unit=ms|5000",
                host + "rta&min|1700000001000|fill=none,type=normal,unit=ms|0",
                host + "pl&value|1700000001000|unit=%|0",
                host + "pl&warn|1700000001000|fill=none,type=normal,unit=%|80",
                host + "pl&crit|1700000001000|fill=none,type=normal,unit=%|100",
                host + "pl&min|1700000001000|fill=none,type=normal,unit=%|0",
                users + "value|1700000002000||3",
                users + "warn|1700000002000|fill=inner,type=min|1",
                users + "warn|1700000002000|fill=inner,type=max|5",
                users + "crit|1700000002000|fill=outer,type=min|10",
                users + "crit|1700000002000|fill=outer,type=max|20",
                users + "min|1700000002000|fill=outer|0",
                "ready&line|1700000003000||1.5",
            }));
  // "x" is no line InfluxDB can store: it went on its own and was refused alone.
  std::string errors = testing::ReadFile(site.dump() + "-errors");
  // The refused text stands alone under the server's message, which shows that the valid lines
  // were not rejected along with it.
  EXPECT_EQ(errors, "\n\nOne of the values is not clean..\nx\n");
  std::string log = site.log();
  for (const std::string& line : {
           "Debug: Dumpfile: " + site.dump() + " not found, skipping... (Everything is fine)\n",
           "Info: Zurize Spoolfile Folder: " + site.spool() + "\n",
           "Info: Metrivane Spoolfile Folder: " + site.ready() + "\n",
           std::string("Info: Line does not match the schememap[HOSTNAME:web 01 "
                       "HOSTPERFDATA:lost=1 TIMET:1700000004]\n")}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // The sub-folders must not have caused a warning from either collector.
  EXPECT_EQ(log.find("Warn: Zurize"), std::string::npos) << log;
  EXPECT_EQ(log.find("Warn: Metrivane"), std::string::npos) << log;
  // Spelled exactly as the program logs them, "stoped" included.
  for (const char* line : {"Warn: Got Interrupted", "Info: Cleaning up...",
                           "Debug: SpoolfileCollector stopped", "Debug: DumpfileCollector stoped",
                           "Debug: MetrivaneFileCollector stoped",
                           "Debug: InfluxConnectorFactory stopped", "Debug: Remaining queries 0"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // The connection arguments given at the start must not turn up in the log.
  EXPECT_EQ(log.find("precision=ms"), std::string::npos);
}

}  // namespace
}  // namespace metrivane
