// The connector and its senders against a real InfluxDB: the database is created, batches are
// stored, and a batch with lines InfluxDB refuses leaves exactly those lines in the error file.
#include <gtest/gtest.h>

#include "influx/connector.h"
#include "testsupport/influxd.h"
#include "testsupport/temp_dir.h"
#include "testsupport/wait.h"

namespace metrivane {
namespace {

using std::chrono::milliseconds;

struct Shipper {
  testing::Influxd influxd;
  testing::TempDir dir;
  ResultQueue queue{1000};
  std::unique_ptr<InfluxConnector> connector;

  // db as it stands in the write arguments: URL query text.
  explicit Shipper(const std::string& db, int senders = 2) {
    Timings timings;
    timings.influx_probe_wait = milliseconds(50);
    timings.sender_silence = milliseconds(50);
    timings.sender_retry_wait = milliseconds(50);
    timings.connector_stop_poll = milliseconds(10);
    InfluxConnectorSettings settings;
    settings.connectionHost = influxd.address();
    settings.connectionArgs = "db=" + db + "&precision=ms";
    settings.dumpFile = dir.File("dump");
    settings.workerAmount = senders;
    settings.maxWorkers = senders;
    settings.version = 1.6f;
    settings.createDatabaseIfNotExists = true;
    connector = InfluxConnector::InfluxConnectorFactory(queue, settings, timings);
  }
  void Push(QueueItem item) { ASSERT_TRUE(queue.push_for(std::move(item), milliseconds(5000))); }
};

TEST(InfluxIntegration, BatchesAreStoredInACreatedDatabase) {
  Shipper shipper("site%20metrics");  // a name that must be decoded and quoted
  EXPECT_TRUE(shipper.influxd.HasDatabase("site metrics"));
  for (int i = 0; i < 650; ++i) {
    PerformanceData record;
    record.hostname = "h";
    record.service = "s";
    record.command = "c";
    record.performanceLabel = "l" + std::to_string(i % 5);
    record.performanceType = "value";
    record.time = std::to_string(1700000000000 + i);
    record.value = std::to_string(i) + ".0";
    record.fieldseperator = ".";
    shipper.Push(record);
  }
  ASSERT_TRUE(testing::WaitFor(
      [&] { return shipper.influxd.Points("site metrics").size() == 650; }, 10000))
      << shipper.influxd.Points("site metrics").size();
  shipper.connector->Stop();
  EXPECT_EQ(shipper.influxd.Points("site metrics")[0], "h.s.c.l0.value|1700000000000||0");
  EXPECT_FALSE(testing::FileExists(shipper.dir.File("dump")));
}

TEST(InfluxIntegration, RefusedLinesAloneGoToTheErrorFile) {
  Shipper shipper("metrics", 1);
  for (const char* line : {"good value=1 1700000000000", "bad,tag value=1 1700000000000",
                           "also_good value=2 1700000000000", "bad value=oops 1700000000000"}) {
    shipper.Push(ReadyLine{line});
  }
  ASSERT_TRUE(testing::WaitFor(
      [&] { return testing::FileExists(shipper.dir.File("dump-errors")); }, 10000));
  shipper.connector->Stop();
  EXPECT_EQ(testing::ReadFile(shipper.dir.File("dump-errors")),
            "\n\nOne of the values is not clean..\n"
            "bad,tag value=1 1700000000000\n"
            "bad value=oops 1700000000000\n");
  EXPECT_EQ(shipper.influxd.Points("metrics"),
            (std::vector<std::string>{"also_good|1700000000000||2", "good|1700000000000||1"}));
}

}  // namespace
}  // namespace metrivane
