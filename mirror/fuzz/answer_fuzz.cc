// Fuzz target: a remote site's answer as the mirror's client reads it: the 16-byte header,
// then the body split into rows of a column count the first byte chooses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "livestatus_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 17) return 0;
  int status;
  long length;
  parse_answer_header(reinterpret_cast<const char*>(data + 1), &status, &length);
  int columns = data[0] % 40;
  std::string body(reinterpret_cast<const char*>(data + 17), size - 17);
  auto* answer = static_cast<result_list*>(calloc(1, sizeof(result_list)));
  int rows = split_answer(body, answer, columns);
  int seen = 0;
  for (result_list* r = answer; r && r->set; r = r->next, seen++)
    for (int c = 0; c < columns; c++)
      if (!r->set[c]) abort();
  if (seen != rows) abort();
  free_livestatus_result(answer, columns);
  return 0;
}
