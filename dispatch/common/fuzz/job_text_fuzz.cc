// Fuzz target: the worker's reading of one job. An input whose first byte is odd goes through
// the Base64 transport decoding first, as a payload from the job server does; the rest is read
// as the job text itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <taskloom/job.h>
#include <taskloom/tl_crypt.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  bool encoded = data[0] & 1;
  std::vector<char> text(reinterpret_cast<const char*>(data) + 1,
                         reinterpret_cast<const char*>(data) + size);
  text.push_back('\0');
  if (encoded) {
    std::vector<char> decoded(text.size() + 17, '\0');
    tlm_decrypt(decoded.data(), text.data(), TL_TRANSPORT_BASE64);
    text.swap(decoded);
  }
  tl_job* job = tl_new_job(nullptr);
  (void)read_job_text(job, text.data());
  free_job(job);
  return 0;
}
