/*
 * Pins down how the reader turns INI text into a Config and which message each faulty input
 * yields. Tests of syntax and values build a short text in memory and go through one of two
 * helpers: one expects success and hands back the record, the other expects failure and hands back
 * the message. The complete sample and the unreadable paths go through the file system instead.
 * The name t.gcfg given by the helpers is what the expected messages start with.
 */
#include "config/config.h"

#include <gtest/gtest.h>

namespace metrivane {
namespace {

// Uses EXPECT because gtest's fatal assertions need a function that returns void. After a failed
// read the caller still gets the record as it stands, and its own checks run too.
Config Read(const std::string& text) {
  Config config;
  std::string error;
  EXPECT_TRUE(ReadConfigText(text, "t.gcfg", &config, &error)) << error;
  return config;
}

std::string ErrorOf(const std::string& text) {
  Config config;
  std::string error;
  EXPECT_FALSE(ReadConfigText(text, "t.gcfg", &config, &error)) << text;
  return error;
}

TEST(ConfigTest, ReadsTheCompleteSampleFile) {
  Config c;
  std::string error;
  // Fatal, since the field checks below mean nothing after a failed read. SHIPPER_TESTDATA has to
  // be a string literal, as the path is joined to it at compile time.
  ASSERT_TRUE(ReadConfigFile(SHIPPER_TESTDATA "/config/metrivane.gcfg", &c, &error)) << error;
  EXPECT_EQ(c.Main.ZurizeSpoolfileFolder, "/var/spool/site/perfdata");
  EXPECT_EQ(c.Main.ZurizeSpoolfileWorker, 2);
  EXPECT_EQ(c.Main.InfluxWorker, 2);
  EXPECT_EQ(c.Main.MaxInfluxWorker, 5);
  EXPECT_EQ(c.Main.DumpFile, "/var/lib/metrivane/dump");
  EXPECT_EQ(c.Main.MetrivaneSpoolfileFolder, "/var/spool/metrivane");
  EXPECT_EQ(c.Log.LogFile, "/var/log/metrivane.log");
  EXPECT_EQ(c.Log.MinSeverity, "INFO");
  EXPECT_EQ(c.Monitoring.WebserverPort, ":8080");
  EXPECT_EQ(c.Influx.Address, "http://127.0.0.1:8086");
  // The ";" and "#" belong to the value and must not cut it short as a comment would.
  EXPECT_EQ(c.Influx.Arguments, "db=metrics&precision=ms&u=user&p=se;cret#1");
  // 1.8 has no exact float form, so the comparison allows a few units in the last place.
  EXPECT_FLOAT_EQ(c.Influx.Version, 1.8f);
  EXPECT_TRUE(c.Influx.CreateDatabaseIfNotExists);
  EXPECT_EQ(c.Grafana.FieldSeperator, "&");
  EXPECT_EQ(c.Livestatus.Type, "tcp");
  EXPECT_EQ(c.Livestatus.Address, "127.0.0.1:6557");
}

TEST(ConfigTest, AbsentKeysKeepTheirZeroValues) {
  Config c = Read("[main]\n");
  EXPECT_EQ(c.Main.ZurizeSpoolfileWorker, 0);
  EXPECT_EQ(c.Log.MinSeverity, "");
  EXPECT_EQ(c.Influx.Version, 0.0f);
  EXPECT_FALSE(c.Influx.CreateDatabaseIfNotExists);
  // The check sits in the helper: an empty text, and one of only comments and blank lines, must
  // both be accepted.
  Read("");
  Read("; only a comment\n\n   # and another\n");
}

TEST(ConfigTest, NamesIgnoreCase) {
  Config c = Read("[mAIN]\nzurizespoolfileworker = 3\n[INFLUX]\nVERSION=0.9\n");
  EXPECT_EQ(c.Main.ZurizeSpoolfileWorker, 3);
  EXPECT_FLOAT_EQ(c.Influx.Version, 0.9f);
}

// Unquoted text loses its outer blanks but keeps inner ones. Quotes preserve blanks, ";" and "#",
// and may open in the middle of a value, so x"y z" gives xy z. The last case ends in a carriage
// return, as in a file with CRLF line ends, and must not keep it.
TEST(ConfigTest, Values) {
  struct {
    const char* line;
    const char* value;
  } cases[] = {
      {"FieldSeperator = &", "&"},
      {"FieldSeperator=&", "&"},
      {"FieldSeperator =   a b  ", "a b"},
      {"FieldSeperator = a ; comment", "a"},
      {"FieldSeperator = a # comment", "a"},
      {"FieldSeperator = \";\"", ";"},
      {"FieldSeperator = \" # \"", " # "},
      {"FieldSeperator = \"a\\\"b\\\\c\"", "a\"b\\c"},
      {"FieldSeperator = x\"y z\"", "xy z"},
      {"FieldSeperator =", ""},
      {"FieldSeperator = \"\"", ""},
      {"FieldSeperator = a\r", "a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Read(std::string("[Grafana]\n") + c.line + "\n").Grafana.FieldSeperator, c.value) << c.line;
}

// Spelling the key in another case still hits the same field, so b replaces a.
TEST(ConfigTest, LaterValueWins) {
  EXPECT_EQ(Read("[Log]\nLogFile = a\nlogfile = b\n").Log.LogFile, "b");
}

TEST(ConfigTest, NumbersAndBooleans) {
  // A negative maximum is accepted, unlike the other two worker counts, which the error table
  // expects to be refused.
  EXPECT_EQ(Read("[Main]\nMaxInfluxWorker = -4\n").Main.MaxInfluxWorker, -4);
  EXPECT_EQ(Read("[Main]\nInfluxWorker = +4\n").Main.InfluxWorker, 4);
  EXPECT_FLOAT_EQ(Read("[Influx]\nVersion = 1\n").Influx.Version, 1.0f);
  EXPECT_FLOAT_EQ(Read("[Influx]\nVersion = .5\n").Influx.Version, 0.5f);
  EXPECT_FLOAT_EQ(Read("[Influx]\nVersion = 1e1\n").Influx.Version, 10.0f);
  struct {
    const char* text;
    bool value;
  } booleans[] = {{"true", true}, {"false", false}, {"yes", true}, {"no", false}, {"on", true},
                  {"off", false}, {"1", true},      {"0", false},  {"TRUE", true}, {"Off", false}};
  for (const auto& b : booleans)
    EXPECT_EQ(Read(std::string("[Influx]\nCreateDatabaseIfNotExists = ") + b.text + "\n").Influx.CreateDatabaseIfNotExists,
              b.value)
        << b.text;
  // A boolean key without "=" reads as true, even with a comment behind it. An integer key in that
  // form is an error instead.
  EXPECT_TRUE(Read("[Influx]\nCreateDatabaseIfNotExists\n").Influx.CreateDatabaseIfNotExists);
  EXPECT_TRUE(Read("[Influx]\nCreateDatabaseIfNotExists ; on\n").Influx.CreateDatabaseIfNotExists);
}

TEST(ConfigTest, ErrorsOfTheFile) {
  // Lines count from 1, so a fault right below the section header is reported at 2; the messages
  // for negative counts carry no line. 99999999999999999999 does not fit a 64-bit integer, nor
  // 1e99 a float.
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"[Main]\nNoSuchKey = 1\n", "t.gcfg:2: unknown variable \"NoSuchKey\" in section \"Main\""},
      {"[Nowhere]\n", "t.gcfg:1: unknown section \"Nowhere\""},
      {"LogFile = x\n", "t.gcfg:1: variable \"LogFile\" outside of any section"},
      {"[Main]\nInfluxWorker = two\n", "t.gcfg:2: invalid integer value \"two\" for \"InfluxWorker\""},
      {"[Main]\nInfluxWorker = 1.5\n", "t.gcfg:2: invalid integer value \"1.5\" for \"InfluxWorker\""},
      {"[Main]\nInfluxWorker = 99999999999999999999\n", "t.gcfg:2: invalid integer value"},
      {"[Main]\nInfluxWorker =\n", "t.gcfg:2: invalid integer value \"\" for \"InfluxWorker\""},
      {"[Main]\nInfluxWorker\n", "t.gcfg:2: missing value for \"InfluxWorker\""},
      {"[Influx]\nVersion = 1.8.1\n", "t.gcfg:2: invalid number value \"1.8.1\" for \"Version\""},
      {"[Influx]\nVersion = nan\n", "t.gcfg:2: invalid number value"},
      {"[Influx]\nVersion = 1e99\n", "t.gcfg:2: invalid number value"},
      {"[Influx]\nCreateDatabaseIfNotExists = maybe\n", "t.gcfg:2: invalid boolean value \"maybe\""},
      {"[Main\n", "t.gcfg:1: missing \"]\" after section name"},
      {"[Main \"sub\"]\n", "t.gcfg:1: invalid section name"},
      {"[Main] x\n", "t.gcfg:1: unexpected text after section header"},
      {"[Log]\nLogFile x\n", "t.gcfg:2: expected \"=\" after \"LogFile\""},
      {"[Log]\nLogFile = \"open\n", "t.gcfg:2: missing closing double quote"},
      {"[Log]\nLogFile = \"a\\tb\"\n", "t.gcfg:2: invalid escape"},
      {"[Log]\n= x\n", "t.gcfg:2: invalid variable name"},
      // A negative count of workers can make no pool.
      {"[Main]\nZurizeSpoolfileWorker = -1\n", "t.gcfg: ZurizeSpoolfileWorker must not be negative: -1"},
      {"[Main]\nInfluxWorker = -2\n", "t.gcfg: InfluxWorker must not be negative: -2"},
  };
  // rfind with position 0 can match only at the start, so this is a prefix test and the table may
  // shorten a message. The second ErrorOf call runs only when the comparison fails.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.text).rfind(c.message, 0), 0u) << ErrorOf(c.text);
}

TEST(ConfigTest, MissingFileNamesTheFile) {
  Config c;
  std::string error;
  EXPECT_FALSE(ReadConfigFile("/nonexistent/config.gcfg", &c, &error));
  EXPECT_EQ(error, "open /nonexistent/config.gcfg: No such file or directory");
  EXPECT_FALSE(ReadConfigFile(SHIPPER_TESTDATA, &c, &error));  // a folder
  // A folder can be opened for reading on Linux and fails only at the read, hence "read" here and
  // "open" above.
  EXPECT_EQ(error, std::string("read ") + SHIPPER_TESTDATA + ": Is a directory");
}

}  // namespace
}  // namespace metrivane
