// Fuzz target: the form test of ready lines, on every line of a ready file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "influx/line_form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view content(reinterpret_cast<const char*>(data), size);
  for (std::size_t begin = 0; begin <= content.size();) {
    std::size_t end = content.find('\n', begin);
    if (end == std::string_view::npos) end = content.size();
    (void)metrivane::LineFormFault(content.substr(begin, end - begin));
    begin = end + 1;
  }
  return 0;
}
