// Runs selscan as a process with a memory image, in two ways: the shipped
// program with a sparse image file bound over /dev/mem inside a private
// mount namespace (needs root), and the test build of the same source, whose
// device is "mem" in its working directory, with the image put there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <site/process.h>
#include <site/temp_dir.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Result {
  std::string out, err;
  int status = -1;
};

using site::testing::TempDir;

// In the new namespace /dev becomes an empty tmpfs; with an image, an empty
// /dev/mem (a folder for a folder) is created there and the image bound
// over it.
const char kNamespaceScript[] =
    "mount -t tmpfs -o size=64k,mode=755 selscan-test /dev || exit 97\n"
    "if [ -d \"$1\" ]; then mkdir /dev/mem && mount --bind \"$1\" /dev/mem || exit 98;\n"
    "elif [ -n \"$1\" ]; then : > /dev/mem && mount --bind \"$1\" /dev/mem || exit 98; fi\n"
    "shift\n"
    "exec \"$@\"\n";

bool namespaces_usable() {
  static int usable = -1;
  if (usable < 0) usable = std::system("unshare --mount --propagation private true >/dev/null 2>&1") == 0;
  return usable == 1;
}

enum class Device { kNamespace, kTestBuild };

std::string device_name(Device d) { return d == Device::kNamespace ? "/dev/mem" : "mem"; }
void PrintTo(Device d, std::ostream *os) { *os << (d == Device::kNamespace ? "DevMem" : "TestBuild"); }

// Runs the program on `image` ("" for no device) in `dir`, under a time
// limit so a walk that never ends fails instead of hanging. Standard output
// goes to `out_path`, by default a file that is read back.
Result run_program(Device device, const TempDir &dir, const std::string &image, const std::vector<std::string> &args,
                   std::string out_path = "") {
  std::vector<std::string> argv;
  if (device == Device::kNamespace) {
    argv = {"unshare", "--mount", "--propagation", "private", "sh", "-c", kNamespaceScript, "sh", image,
            "timeout", "10", SELSCAN_BIN};
  } else {
    std::string link = dir.path() + "/mem";
    unlink(link.c_str());
    if (!image.empty()) {
      EXPECT_EQ(0, symlink(image.c_str(), link.c_str()));
    }
    argv = {"timeout", "10", SELSCAN_TESTDEV_BIN};
  }
  argv.insert(argv.end(), args.begin(), args.end());
  bool read_out = out_path.empty();
  if (read_out) out_path = dir.path() + "/stdout";
  site::testing::RunOptions options;
  options.cwd = dir.path();
  options.stdout_file = out_path;
  site::testing::RunResult run = site::testing::RunProgram(argv, options);
  Result r;
  r.status = run.status;
  if (read_out) r.out = read_file(out_path);
  r.err = run.err;
  return r;
}

// A memory image: a sparse file covering the 64 KB window of `address`,
// holding `log` at `address`.
std::string make_image(const TempDir &dir, std::uint64_t address, const Bytes &log) {
  std::string path = dir.path() + "/mem.img";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  std::uint64_t window_end = (address & ~std::uint64_t{0xffff}) + 0x10000;
  EXPECT_EQ(0, ftruncate(fd, static_cast<off_t>(window_end)));
  EXPECT_EQ(static_cast<ssize_t>(log.size()), pwrite(fd, log.data(), log.size(), static_cast<off_t>(address)));
  close(fd);
  return path;
}

Bytes header() { return Bytes(16, 0); }

// One record: type, length byte (bits 6:0 the length, bit 7 the read flag)
// and the six BCD date bytes, padded to its length.
Bytes record(std::uint8_t type, std::uint8_t len_byte, std::uint8_t y, std::uint8_t mo, std::uint8_t d, std::uint8_t h,
             std::uint8_t mi, std::uint8_t s) {
  Bytes r(std::max<std::size_t>(8, len_byte & 0x7f), 0xaa);
  const std::uint8_t head[] = {type, len_byte, y, mo, d, h, mi, s};
  std::copy(std::begin(head), std::end(head), r.begin());
  return r;
}

Bytes join(std::vector<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kEnd = {0xff};
const std::string E = "E 0000-00-00 00:00:00 ";

class SelscanTest : public ::testing::TestWithParam<Device> {
 protected:
  void SetUp() override {
    if (GetParam() == Device::kNamespace && !namespaces_usable())
      GTEST_SKIP() << "needs root to bind an image over /dev/mem in a mount namespace";
  }
  Result run(const std::string &image, const std::vector<std::string> &args, const std::string &out_path = "") {
    return run_program(GetParam(), dir_, image, args, out_path);
  }
  Result scan(std::uint64_t address, const Bytes &log, const std::vector<std::string> &args) {
    return run(make_image(dir_, address, log), args);
  }
  std::string device() const { return device_name(GetParam()); }
  TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Devices, SelscanTest, ::testing::Values(Device::kNamespace, Device::kTestBuild),
                         [](const ::testing::TestParamInfo<Device> &info) { return ::testing::PrintToString(info.param); });

TEST_P(SelscanTest, RecordsOfSeveralKinds) {
  Bytes log = join({header(),
                    record(0x17, 0x10, 0x15, 0x06, 0x01, 0x12, 0x34, 0x56),
                    record(0x01, 0x08, 0x98, 0x12, 0x31, 0x23, 0x59, 0x59),
                    record(0x85, 0x90, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05),  // read flag set: advances 16
                    record(0x0f, 0x0c, 0x79, 0x07, 0x04, 0x00, 0x00, 0x01),
                    record(0x00, 0x08, 0x80, 0x01, 0x01, 0x00, 0x00, 0x00),
                    record(0x18, 0x08, 0x00, 0x02, 0x29, 0x10, 0x20, 0x30),
                    record(0x0e, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10),
                    kEnd});
  Result r = scan(0xf0010, log, {"0xf0010", "4096"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("23 2015-06-01 12:34:56 System boot\n"
            "1 1998-12-31 23:59:59 Single-bit ECC memory error\n"
            "133 2005-01-02 03:04:05 Unhandled message type\n"
            "15 2079-07-04 00:00:01 Unknown message type\n"
            "0 1980-01-01 00:00:00 Unknown message type\n"
            "24 2000-02-29 10:20:30 Unhandled message type\n"
            "14 2010-10-10 10:10:10 Logging disabled for a specific Event Type - too many errors of the same type "
            "received in a short amount of time\n",
            r.out);
  EXPECT_EQ("", r.err);
}

TEST_P(SelscanTest, EveryMessageOfTheTable) {
  const char *texts[] = {"Unknown message type", "Single-bit ECC memory error", "Multi-bit ECC memory error",
                         "Parity memory error", "Bus time-out", "I/O Channel Check", "Software NMI",
                         "POST Memory Resize", "POST Error", "PCI Parity Error", "PCI System Error", "CPU Failure",
                         "EISA FailSafe Timer time-out", "Correctable memory log disabled",
                         "Logging disabled for a specific Event Type - too many errors of the same type received in "
                         "a short amount of time",
                         "Unknown message type", "System Limit Exceeded (e.g. voltage or temperature threshold)",
                         "Asynchronous hardware timer expired and issued a system reset",
                         "System configuration information", "Hard-disk information", "System reconfigured",
                         "Uncorrectable CPU-complex error", "Log Area Reset/Cleared", "System boot"};
  std::vector<Bytes> parts = {header()};
  std::string expect;
  for (unsigned t = 0; t < 0x18; t++) {
    parts.push_back(record(static_cast<std::uint8_t>(t), 8, 0x21, 0x03, 0x04, 0x05, 0x06, 0x07));
    expect += std::to_string(t) + " 2021-03-04 05:06:07 " + texts[t] + "\n";
  }
  parts.push_back(record(0xfe, 8, 0x21, 0x03, 0x04, 0x05, 0x06, 0x07));
  expect += "254 2021-03-04 05:06:07 Unhandled message type\n";
  parts.push_back(kEnd);
  Result r = scan(0x100000, join(parts), {"0x100000", "0x1000"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(expect, r.out);
}

TEST_P(SelscanTest, HeaderValidation) {
  struct Case {
    std::vector<unsigned> bad;
    std::string out;
    int status;
  } cases[] = {
      {{0x01, 0x0d},
       E + "SEL Validation failed: Header byte 0x01 is not 0x00\n" + E +
           "SEL Validation failed: Header byte 0x0d is not 0x00\n",
       1},
      {{0x00}, E + "SEL Validation failed: Header byte 0x00 is not 0x00\n", 1},
      {{0x0e, 0x04, 0x02},
       E + "SEL Validation failed: Header byte 0x02 is not 0x00\n" + E +
           "SEL Validation failed: Header byte 0x04 is not 0x00\n" + E +
           "SEL Validation failed: Header byte 0x0e is not 0x00\n",
       1},
      {{0x03, 0x0c},
       E + "SEL Validation failed: Header byte 0x03 is not 0x00\n" + E +
           "SEL Validation failed: Header byte 0x0c is not 0x00\n",
       1},
      // 05h to 0Bh and 0Fh are not checked.
      {{0x05, 0x08, 0x0b, 0x0f}, "23 2015-06-01 12:34:56 System boot\n", 0},
  };
  for (const Case &c : cases) {
    Bytes h = header();
    for (unsigned i : c.bad) h[i] = 0x5a;
    Result r = scan(0x20000, join({h, record(0x17, 8, 0x15, 0x06, 0x01, 0x12, 0x34, 0x56), kEnd}), {"0x20000", "64"});
    EXPECT_EQ(c.status, r.status) << c.out;
    EXPECT_EQ(c.out, r.out);
  }
}

TEST_P(SelscanTest, EmptyLog) {
  Result r = scan(0x30000, join({header(), kEnd}), {"0x30000", "64"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("I 0000-00-00 00:00:00 Found no log entries.\n", r.out);
}

TEST_P(SelscanTest, OptionsAndArgumentErrors) {
  const std::string usage = "Usage: selscan ADDRESS \n  ADDRESS is the address of the SEL like reported by dmidecode\n\n";
  const std::string boot = "23 2015-06-01 12:34:56 System boot\n";
  const std::string both = boot + boot;  // LENGTH 64 covers both records
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{}, E + "Error: No address or length specified!\n", "", 1},
      {{"0x40000"}, E + "Error: No address or length specified!\n", "", 1},
      {{"262144", "64"}, E + "Error: Wrong address format!\n", "", 1},
      {{"0X40000", "64"}, E + "Error: Wrong address format!\n", "", 1},
      {{"-x", "0x40000", "64"}, E + "Error: Unsupported option \"-x\"!\n" + both, "", 0},
      {{"-V"}, "selscan version 1.2\n", "", 0},
      {{"-d", "-x", "-V", "0x40000", "64"}, E + "Error: Unsupported option \"-x\"!\nselscan version 1.2\n", "", 0},
      {{"-V", "-h", "0x40000", "64"}, "", usage, 1},
      {{"-h"}, "", usage, 1},
      {{"-d", "-V", "0x40000", "64"}, "selscan version 1.2\n", "", 0},
      {{"-Vd", "0x40000", "64"}, "selscan version 1.2\n", "", 0},
      {{"-dV"}, E + "Error: No address or length specified!\n", "", 1},  // only "d" counts
      {{"0x40000", "64", "extra", "args"}, both, "", 0},
      {{"0x100000000", "64"}, E + "Unable to transform address: Numerical result out of range\n", "", 1},
      {{"0xffffffff", "64"}, E + "Unable to transform address: Success\n", "", 1},
      {{"0x40000", "0x100000000"}, E + "Unable to transform address: Numerical result out of range\n", "", 1},
      {{"0x40000", "4294967295"}, E + "Unable to transform address: Success\n", "", 1},
      // Not a number is length 0, and 010 is 8: the first record only.
      {{"0x40000", "many"}, boot, "", 0},
      {{"0x40000", "010"}, boot, "", 0},
  };
  Bytes log = join({header(), record(0x17, 8, 0x15, 0x06, 0x01, 0x12, 0x34, 0x56),
                    record(0x17, 8, 0x15, 0x06, 0x01, 0x12, 0x34, 0x56), kEnd});
  for (const Case &c : cases) {
    std::string joined;
    for (const std::string &a : c.args) joined += a + " ";
    Result r = scan(0x40000, log, c.args);
    EXPECT_EQ(c.status, r.status) << joined;
    EXPECT_EQ(c.out, r.out) << joined;
    EXPECT_EQ(c.err, r.err) << joined;
  }
}

TEST_P(SelscanTest, MissingDevice) {
  Result r = run("", {"0x40000", "64"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(E + "Failed opening " + device() + ": No such file or directory\n", r.out);
}

TEST_P(SelscanTest, ZeroLengthRecordEndsTheWalk) {
  Bytes log = join({header(), record(0x17, 0x10, 0x15, 0x06, 0x01, 0x12, 0x34, 0x56),
                    record(0x02, 0x80, 0x99, 0x01, 0x01, 0x00, 0x00, 0x00),  // length 0, read flag set
                    record(0x03, 0x08, 0x99, 0x01, 0x01, 0x00, 0x00, 0x00), kEnd});
  Result r = scan(0x50000, log, {"0x50000", "4096"});
  EXPECT_EQ(0, r.status);  // 124 would mean it never ended
  EXPECT_EQ("23 2015-06-01 12:34:56 System boot\n2 1999-01-01 00:00:00 Multi-bit ECC memory error\n", r.out);
}

TEST_P(SelscanTest, RangeThatWrapsIsRefused) {
  Bytes log = join({header(), record(0x17, 8, 0x15, 0x06, 0x01, 0x12, 0x34, 0x56), kEnd});
  Result r = scan(0xffff0000, log, {"0xffff0000", "0x10001"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(E + "Error: Address plus length passes the end of the 4 GB address space!\n", r.out);
  // Ending exactly at 4 GB is fine, and maps a window above 2 GB.
  r = scan(0xffff0000, log, {"0xffff0000", "0x10000"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("23 2015-06-01 12:34:56 System boot\n", r.out);
}

TEST_P(SelscanTest, WalkWithoutEndMarkerStopsAtLengthOrWindowEnd) {
  // Records of 16 bytes without an end marker.
  auto filler = [](std::size_t count) {
    std::vector<Bytes> parts = {header()};
    for (std::size_t i = 0; i < count; i++) parts.push_back(record(0x16, 0x10, 0x20, 0x01, 0x01, 0x00, 0x00, 0x00));
    return join(parts);
  };
  auto lines = [](const std::string &out) { return std::count(out.begin(), out.end(), '\n'); };
  // LENGTH 0x40 covers the header and three records.
  Result r = scan(0x60000, filler(10), {"0x60000", "0x40"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(3, lines(r.out));
  // LENGTH reaching past the window: the window's end stops the walk. The
  // log starts 0x100 below the end: 0xf0 bytes of records, 15 of them.
  r = scan(0x6ff00, filler(20), {"0x6ff00", "0x100000"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(15, lines(r.out));
  EXPECT_EQ(std::string::npos, r.out.find("E "));
  // In debug mode each record's dump reads one byte past it, which the
  // last record cannot do inside the window: the walk ends one earlier.
  r = scan(0x6ff00, filler(20), {"-d", "0x6ff00", "0x100000"});
  EXPECT_EQ(0, r.status);
  std::size_t records = 0;
  for (std::size_t at = r.out.find("\n22 2020-01-01"); at != std::string::npos; at = r.out.find("\n22 2020-01-01", at + 1))
    records++;
  EXPECT_EQ(14u, records);
}

std::string last_line(const std::string &out) {
  std::size_t from = out.size() > 1 ? out.rfind('\n', out.size() - 2) : std::string::npos;
  return from == std::string::npos ? out : out.substr(from + 1);
}

// The header and the first record's fixed bytes must lie in the window, and
// in debug mode also the first record's dump, which reads one byte past it.
TEST_P(SelscanTest, AddressTooCloseToWindowEnd) {
  const std::string too_close = E + "Error: Address too close to the end of the 64 KB window!\n";
  const std::string boot = "23 2015-06-01 12:34:56 System boot\n";
  struct Case {
    std::uint64_t address;
    std::vector<std::string> args;
    std::string last;
    int status;
  } cases[] = {
      {0x7ffe8, {"0x7ffe8", "64"}, boot, 0},  // the record ends at the window's end
      {0x7ffe8, {"-d", "0x7ffe8", "64"}, too_close, 1},
      {0x7ffe9, {"0x7ffe9", "64"}, too_close, 1},
      {0x7fff0, {"0x7fff0", "64"}, too_close, 1},
      {0x7ffff, {"-d", "0x7ffff", "64"}, too_close, 1},
  };
  for (const Case &c : cases) {
    Result r = scan(c.address, join({header(), record(0x17, 8, 0x15, 0x06, 0x01, 0x12, 0x34, 0x56)}), c.args);
    EXPECT_EQ(c.status, r.status) << c.args[0];
    EXPECT_EQ(c.last, last_line(r.out)) << c.args[0];
    if (c.args[0] != "-d") {
      EXPECT_EQ(c.last, r.out);
    }
  }
}

TEST_P(SelscanTest, DeviceThatCannotBeMapped) {
  std::string folder = dir_.path() + "/not-a-device";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  Result r = run(folder, {"0x40000", "64"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(E + "Failed reading from " + device() + ": No such device\n", r.out);
}

TEST_P(SelscanTest, OutputThatCannotBeWrittenIsAFailure) {
  Bytes log = join({header(), record(0x17, 8, 0x15, 0x06, 0x01, 0x12, 0x34, 0x56), kEnd});
  std::string image = make_image(dir_, 0x40000, log);
  EXPECT_EQ(1, run(image, {"0x40000", "64"}, "/dev/full").status);
  EXPECT_EQ(1, run(image, {"-V"}, "/dev/full").status);
  EXPECT_EQ(0, run(image, {"0x40000", "64"}).status);
}

TEST_P(SelscanTest, DebugOutput) {
  Bytes log = join({header(), record(0x17, 0x0a, 0x15, 0x06, 0x01, 0x12, 0x34, 0x56), kEnd});
  Result r = scan(0x80010, log, {"-d", "0x80010", "32"});
  EXPECT_EQ(0, r.status);
  std::string expect =
      "SEL Length:  32\n"
      "SEL Page:    0x80000\n"
      "SEL Offset:  0x10\n"
      "Page Size:   " + std::to_string(sysconf(_SC_PAGESIZE)) + "\n"
      "Reading 65536 from 0x80000\n";
  for (int i = 0; i < 16; i++) {
    char line[16];
    std::snprintf(line, sizeof(line), "%02x 0x00\n", i);
    expect += line;
  }
  expect += "10 0x17\n"
            "Dumping log message:\n"
            "00 0x17\n01 0x0a\n02 0x15\n03 0x06\n04 0x01\n05 0x12\n06 0x34\n07 0x56\n08 0xaa\n09 0xaa\n0a 0xff\n"
            "New Log:  Type: 23 Len: 10\n"
            "  Date: 2015-06-01 12:34:56\n"
            "  Message: System boot\n"
            "23 2015-06-01 12:34:56 System boot\n";
  EXPECT_EQ(expect, r.out);
}

}  // namespace
