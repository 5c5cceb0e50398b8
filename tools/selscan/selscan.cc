// selscan: prints the BIOS System Event Log (SMBIOS event-log layout, header
// format Type 1) that the firmware keeps in physical memory, read through a
// read-only 64 KB window of /dev/mem. A 32-bit x86 program built with 64-bit
// file offsets so windows above 2 GiB map. Finding the log's address and
// length is left to a DMI table reader.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *kProgram = "selscan";
constexpr const char *kVersion = "1.2";
// The test build names another device, for machines where the tests cannot
// put an image in place of /dev/mem.
#ifndef SELSCAN_MEM_DEVICE
#define SELSCAN_MEM_DEVICE "/dev/mem"
#endif
constexpr const char *kMemDevice = SELSCAN_MEM_DEVICE;
constexpr const char *kErr = "E 0000-00-00 00:00:00 ";
constexpr const char *kInfo = "I 0000-00-00 00:00:00 ";
constexpr const char *kTooClose = "Error: Address too close to the end of the 64 KB window!";

constexpr std::uint32_t kWindowSize = 65536;  // whatever the page size
constexpr std::uint32_t kHeaderSize = 0x10;
constexpr std::uint32_t kRecordFixed = 8;     // type, length, six date bytes
constexpr std::uint8_t kEndOfLog = 0xff;
constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;

// Header bytes that must be zero: the OEM-reserved bytes and the reserved ones.
constexpr unsigned kZeroHeaderBytes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x0c, 0x0d, 0x0e};

constexpr const char *kMessages[] = {
    "Unknown message type",
    "Single-bit ECC memory error",
    "Multi-bit ECC memory error",
    "Parity memory error",
    "Bus time-out",
    "I/O Channel Check",
    "Software NMI",
    "POST Memory Resize",
    "POST Error",
    "PCI Parity Error",
    "PCI System Error",
    "CPU Failure",
    "EISA FailSafe Timer time-out",
    "Correctable memory log disabled",
    "Logging disabled for a specific Event Type - too many errors of the same type received in a short amount of time",
    "Unknown message type",
    "System Limit Exceeded (e.g. voltage or temperature threshold)",
    "Asynchronous hardware timer expired and issued a system reset",
    "System configuration information",
    "Hard-disk information",
    "System reconfigured",
    "Uncorrectable CPU-complex error",
    "Log Area Reset/Cleared",
    "System boot",
};
constexpr unsigned kNumMessages = sizeof(kMessages) / sizeof(kMessages[0]);
static_assert(kNumMessages == 0x18);
static_assert(sizeof(off_t) == 8, "windows above 2 GiB need 64-bit file offsets");

const char *message_for(unsigned type) { return type < kNumMessages ? kMessages[type] : "Unhandled message type"; }

void usage() { std::fprintf(stderr, "Usage: %s ADDRESS \n  ADDRESS is the address of the SEL like reported by dmidecode\n\n", kProgram); }

// strtoul into 32 bits; false (errno set when the system set it) for an
// out-of-range value or FFFFFFFFh, which the conversion also gives on overflow.
bool to_u32(const char *text, int base, std::uint32_t *out) {
  errno = 0;
  unsigned long v = std::strtoul(text, nullptr, base);
  if (errno == ERANGE) return false;
  if (v > 0xffffffffUL) {
    errno = ERANGE;
    return false;
  }
  if (v == 0xffffffffUL) return false;
  *out = static_cast<std::uint32_t>(v);
  return true;
}

void dump_bytes(const std::uint8_t *p, unsigned count) {
  for (unsigned i = 0; i < count; i++) std::printf("%02x 0x%02x\n", i, p[i]);
}

// The mapped window and the log's bounds, as physical addresses.
struct Log {
  const std::uint8_t *window;
  std::uint64_t base;     // physical address of window[0]
  std::uint64_t address;  // start of the log area
  std::uint64_t end;      // ADDRESS + LENGTH
  bool debug;

  const std::uint8_t *at(std::uint64_t pos) const { return window + (pos - base); }
  bool in_window(std::uint64_t pos, std::uint64_t count) const { return pos - base + count <= kWindowSize; }
  unsigned record_length(std::uint64_t pos) const { return at(pos)[1] & 0x7f; }
  // Every byte a record's visit reads: its fixed bytes, and in debug mode
  // the dump of its length + 1 bytes.
  bool record_readable(std::uint64_t pos) const {
    if (!in_window(pos, kRecordFixed)) return false;
    return !debug || in_window(pos, record_length(pos) + 1u);
  }
};

bool header_valid(const std::uint8_t *header) {
  bool ok = true;
  for (unsigned idx : kZeroHeaderBytes) {
    if (header[idx] != 0) {
      std::printf("%sSEL Validation failed: Header byte 0x%02x is not 0x00\n", kErr, idx);
      ok = false;
    }
  }
  return ok;
}

void print_record(const Log &log, std::uint64_t pos) {
  const std::uint8_t *r = log.at(pos);
  unsigned type = r[0];
  unsigned len = log.record_length(pos);
  const char *text = message_for(type);
  if (log.debug) {
    std::puts("Dumping log message:");
    dump_bytes(r, len + 1);
  }
  char year[8], month[4], day[4], hour[4], minute[4], second[4];
  std::snprintf(year, sizeof(year), r[2] > 0x79 ? "19%02x" : "20%02x", r[2]);
  std::snprintf(month, sizeof(month), "%02x", r[3]);
  std::snprintf(day, sizeof(day), "%02x", r[4]);
  std::snprintf(hour, sizeof(hour), "%02x", r[5]);
  std::snprintf(minute, sizeof(minute), "%02x", r[6]);
  std::snprintf(second, sizeof(second), "%02x", r[7]);
  if (log.debug) {
    std::printf("New Log:");
    std::printf("  Type: %d Len: %d\n", type, len);
    std::printf("  Date: %s-%s-%s %s:%s:%s\n", year, month, day, hour, minute, second);
    std::printf("  Message: %s\n", text);
  }
  std::printf("%d %s-%s-%s %s:%s:%s %s\n", type, year, month, day, hour, minute, second, text);
}

// Walks the records from ADDRESS + 10h, the first of which is readable;
// the number printed.
unsigned walk(const Log &log) {
  unsigned printed = 0;
  std::uint64_t pos = log.address + kHeaderSize;
  for (;;) {
    print_record(log, pos);
    printed++;
    unsigned len = log.record_length(pos);
    if (len == 0) break;  // a zero length would visit the same record forever
    pos += len;
    if (pos >= log.end || !log.in_window(pos, kRecordFixed) || log.at(pos)[0] == kEndOfLog) break;
    if (!log.record_readable(pos)) break;
  }
  return printed;
}

// Checks the header in the mapped window and walks the records; the exit
// status. The caller has made sure that the header and the first record's
// fixed bytes lie within the window.
int scan_window(const std::uint8_t *window, std::uint32_t base, std::uint32_t address, std::uint32_t length,
                bool debug) {
  Log log{window, base, address, std::uint64_t{address} + length, debug};
  const std::uint8_t *header = log.at(address);
  if (debug) dump_bytes(header, kHeaderSize + 1);

  if (!header_valid(header)) return 1;
  if (header[kHeaderSize] == kEndOfLog) {
    std::printf("%sFound no log entries.\n", kInfo);
    return 1;
  }
  if (!log.record_readable(address + kHeaderSize)) {
    // Only the debug dump of the first record can pass the window's end.
    std::printf("%s%s\n", kErr, kTooClose);
    return 1;
  }
  return walk(log) > 0 ? 0 : 1;
}

int run(int argc, char **argv) {
  bool debug = false, version = false;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-'; arg++) {
    switch (argv[arg][1]) {
      case 'd':
        debug = true;
        break;
      case 'h':
        usage();
        return 1;
      case 'V':
        version = true;
        break;
      default:
        std::printf("%sError: Unsupported option \"%s\"!\n", kErr, argv[arg]);
    }
  }
  if (version) {
    std::printf("%s version %s\n", kProgram, kVersion);
    return 0;
  }
  if (argc - arg < 2) {
    std::printf("%sError: No address or length specified!\n", kErr);
    return 1;
  }
  const char *address_text = argv[arg], *length_text = argv[arg + 1];
  if (std::strncmp(address_text, "0x", 2) != 0) {
    std::printf("%sError: Wrong address format!\n", kErr);
    return 1;
  }
  std::uint32_t address, length;
  if (!to_u32(address_text, 16, &address) || !to_u32(length_text, 0, &length)) {
    std::printf("%sUnable to transform address: %s\n", kErr, std::strerror(errno));
    return 1;
  }
  std::uint32_t base = address & ~std::uint32_t{0xffff};
  std::uint32_t offset = address & 0xffff;
  long page_size = sysconf(_SC_PAGESIZE);
  if (debug) {
    std::printf("SEL Length:  %d\n", static_cast<int>(length));
    std::printf("SEL Page:    0x%02x\n", base);
    std::printf("SEL Offset:  0x%02x\n", offset);
    std::printf("Page Size:   %d\n", static_cast<int>(page_size));
  }
  if (std::uint64_t{address} + length > kAddressSpace) {
    std::printf("%sError: Address plus length passes the end of the 4 GB address space!\n", kErr);
    return 1;
  }
  // The header and the first record's fixed bytes must lie in the window.
  if (offset + kHeaderSize + kRecordFixed > kWindowSize) {
    std::printf("%s%s\n", kErr, kTooClose);
    return 1;
  }

  int fd = open(kMemDevice, O_RDONLY);
  if (fd < 0) {
    std::printf("%sFailed opening %s: %s\n", kErr, kMemDevice, std::strerror(errno));
    return 1;
  }
  if (debug) std::printf("Reading %d from 0x%02x\n", static_cast<int>(kWindowSize), base);
  void *map = mmap(nullptr, kWindowSize, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(base));
  if (map == MAP_FAILED) {
    std::printf("%sFailed reading from %s: %s\n", kErr, kMemDevice, std::strerror(errno));
    close(fd);
    return 1;
  }
  int status = scan_window(static_cast<const std::uint8_t *>(map), base, address, length, debug);
  munmap(map, kWindowSize);
  close(fd);
  return status;
}

}  // namespace

// The fuzz target includes this file and drives scan_window on a buffer.
#ifndef SELSCAN_NO_MAIN
// Output that could not be written is no success.
int main(int argc, char **argv) {
  int status = run(argc, argv);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return 1;
  return status;
}
#endif
