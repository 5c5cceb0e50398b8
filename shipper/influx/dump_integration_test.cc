// End to end: a stop during an InfluxDB outage keeps the unsent lines in the dump file, and the
// next start sends them.
#include <gtest/gtest.h>

#include <memory>

#include "testsupport/influxd.h"
#include "testsupport/shipper_site.h"
#include "testsupport/wait.h"

namespace metrivane {
namespace {

TEST(DumpIntegration, AStopDuringAnOutageIsSentAtTheNextStart) {
  testing::ShipperSite site;
  auto first = std::make_unique<testing::Influxd>();
  site.Start(first->address());
  ASSERT_TRUE(site.WaitStarted()) << site.log() << site.output();
  // InfluxDB is gone before the spool file is written, so none of its lines can be sent early.
  first.reset();  // the outage

  testing::WriteFile(site.spool() + "/a",
                     "DATATYPE::SERVICEPERFDATA\tTIMET::1700000000\tHOSTNAME::h\tSERVICEDESC::s\t"
                     "SERVICEPERFDATA::load1=0.140;5.000;10.000;0;\tSERVICECHECKCOMMAND::check_load\n");
  // The shipper has taken the file once it disappears; stopping sooner could leave its data in the
  // spool folder.
  ASSERT_TRUE(testing::WaitFor([&] { return !testing::FileExists(site.spool() + "/a"); }, 20000));
  EXPECT_EQ(site.Stop(), 1);
  // One line for each filled field of load1=0.140;5.000;10.000;0; in the order value, warn, crit,
  // min; the empty last field gives none. The time 1700000000 in seconds becomes 1700000000000 in
  // milliseconds.
  const std::string dumped =
      "h&s&check_load&load1&value value=0.140 1700000000000\n"
      "h&s&check_load&load1&warn,fill=none,type=normal value=5.000 1700000000000\n"
      "h&s&check_load&load1&crit,fill=none,type=normal value=10.000 1700000000000\n"
      "h&s&check_load&load1&min,fill=none,type=normal value=0.0 1700000000000\n";
  EXPECT_EQ(testing::ReadFile(site.dump()), dumped) << site.log();
  EXPECT_FALSE(testing::FileExists(site.dump() + "-errors"));

  testing::Influxd second;
  site.Start(second.address());
  ASSERT_TRUE(site.WaitStarted());
  EXPECT_NE(site.log().find("Info: Reading Dumpfile"), std::string::npos);
  // Waiting for the dump file to go shows that the second start took it in before the stop is
  // asked for.
  ASSERT_TRUE(testing::WaitFor([&] { return !testing::FileExists(site.dump()); }, 5000));
  EXPECT_EQ(site.Stop(), 1) << site.log() << site.output();
  // The same four points as in the dump, here in order of name and with shorter numbers: 0.140
  // reads back as 0.14 and 10.000 as 10.
  EXPECT_EQ(second.Points("metrics"),
            (std::vector<std::string>{
                "h&s&check_load&load1&crit|1700000000000|fill=none,type=normal|10",
                "h&s&check_load&load1&min|1700000000000|fill=none,type=normal|0",
                "h&s&check_load&load1&value|1700000000000||0.14",
                "h&s&check_load&load1&warn|1700000000000|fill=none,type=normal|5",
            }));
  EXPECT_FALSE(testing::FileExists(site.dump()));
}

}  // namespace
}  // namespace metrivane
