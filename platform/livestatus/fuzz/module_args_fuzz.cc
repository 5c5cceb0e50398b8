// Fuzz target: the module's argument text from a broker_module line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "module_args.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  livestatus::ModuleArgs args;
  std::string error;
  if (livestatus::ParseModuleArgs(std::string(reinterpret_cast<const char*>(data), size), &args, &error) &&
      (args.socket.empty() || args.client_threads < 1))
    __builtin_trap();
  return 0;
}
