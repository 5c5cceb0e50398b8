// Fuzz target: the shipper's configuration reader on a text in memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  metrivane::Config config;
  std::string error;
  (void)metrivane::ReadConfigText(text, "fuzz.gcfg", &config, &error);
  return 0;
}
