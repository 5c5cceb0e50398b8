// Fuzz target: the dispatcher's option parser, one option per input line, as configuration-file
// lines reach it. The first byte chooses the worker's or the module's build. Lines that would
// read another file (config, include) are left out: what they read is not the input.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <taskloom/options.h>

namespace {

bool NamesAFile(std::string line) {
  for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return line.find("config") != std::string::npos || line.find("include") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tlm_options* log_options = [] {
    // The log lines are formatted at every level, then thrown away.
    std::freopen("/dev/null", "w", stdout);
    tlm_options* opt = tlm_new_options();
    opt->debug = 5;
    opt->logmode = TL_LOGMODE_STDOUT;
    return opt;
  }();
  if (size == 0) return 0;
  tl_set_build_kind(data[0] & 1 ? TL_BUILD_WORKER : TL_BUILD_MODULE);
  tlm_opt = log_options;
  tlm_options* opt = tlm_new_options();
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (std::size_t begin = 0; begin < input.size();) {
    std::size_t end = input.find('\n', begin);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(begin, end - begin);
    begin = end + 1;
    if (NamesAFile(line)) continue;
    if (parse_args_line(opt, line.data(), 0) != 0) break;
  }
  tlm_free_opt(opt);
  return 0;
}
