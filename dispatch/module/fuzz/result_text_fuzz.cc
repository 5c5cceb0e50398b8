// Fuzz target: the module's reading of one result text.  An input whose first byte is odd goes
// through the Base64 transport decoding first, as a payload from the job server does; the rest
// is read as the result text itself.  A result the reader accepts must be one the core can work
// with: a latency that is a number of at least 0, and start and finish times the core can
// subtract (seconds not negative, microseconds below a million).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <taskloom/tl_crypt.h>

#include "result_text.h"

namespace {

bool normal(const struct timeval &tv) {
  return tv.tv_sec >= 0 && tv.tv_usec >= 0 && tv.tv_usec < 1000000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  bool encoded = data[0] & 1;
  std::vector<char> text(reinterpret_cast<const char *>(data) + 1,
                         reinterpret_cast<const char *>(data) + size);
  text.push_back('\0');
  if (encoded) {
    std::vector<char> decoded(text.size() + 17, '\0');
    tlm_decrypt(decoded.data(), text.data(), TL_TRANSPORT_BASE64);
    text.swap(decoded);
  }
  // As the core's init_check_result leaves a record.
  check_result cr;
  std::memset(&cr, 0, sizeof cr);
  cr.object_check_type = HOST_CHECK;
  cr.check_type = CHECK_TYPE_ACTIVE;
  cr.exited_ok = 1;
  cr.scheduled_check = cr.reschedule_check = 1;
  const struct timeval now = {1767000000, 250000};
  if (tlm_read_result_text(text.data(), &cr, &now) == 0) {
    if (!(std::isfinite(cr.latency) && cr.latency >= 0) || !normal(cr.start_time) ||
        !normal(cr.finish_time) || cr.host_name == nullptr || cr.output == nullptr)
      std::abort();
  }
  std::free(cr.host_name);
  std::free(cr.service_description);
  std::free(cr.output);
  std::free(cr.source);
  return 0;
}
