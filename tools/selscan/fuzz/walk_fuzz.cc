// Fuzz target: the header check and record walk over a 64 KB window that holds the input.
// Bytes 0-1 give the log's offset in the window (near its end when bit 1 of byte 6 is set),
// bytes 2-5 its length, bit 0 of byte 6 debug mode; the rest is the log area from its header
// on, and the window is zero after it. The window is a heap block of exactly 64 KB, so any
// read past the mapped window is caught.
#define SELSCAN_NO_MAIN
#include "../selscan.cc"

#include <cstddef>
#include <cstdio>
#include <vector>

[[maybe_unused]] static int (*const keep_run)(int, char **) = &run;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static std::vector<std::uint8_t> *window = [] {
    std::freopen("/dev/null", "w", stdout);
    return new std::vector<std::uint8_t>(kWindowSize);
  }();
  if (size < 7) return 0;
  constexpr std::uint32_t kLastOffset = kWindowSize - kHeaderSize - kRecordFixed;
  std::uint32_t raw = data[0] | (data[1] << 8);
  std::uint32_t offset = data[6] & 2 ? kLastOffset - raw % 256 : raw % (kLastOffset + 1);
  std::uint32_t length = data[2] | (data[3] << 8) | (data[4] << 16) | (std::uint32_t{data[5]} << 24);
  bool debug = data[6] & 1;
  const std::uint32_t base = 0x000f0000;
  std::fill(window->begin(), window->end(), 0);
  std::size_t bytes = std::min<std::size_t>(size - 7, kWindowSize - offset);
  std::copy(data + 7, data + 7 + bytes, window->begin() + offset);
  // run() refuses a log that passes the end of the 4 GB address space before it maps anything.
  if (std::uint64_t{base + offset} + length > kAddressSpace) return 0;
  scan_window(window->data(), base, base + offset, length, debug);
  std::fflush(stdout);
  return 0;
}
