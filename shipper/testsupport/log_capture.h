// The process log captured in a file with every severity enabled, with the lookups the
// shipper's component tests use.
#pragma once

#include <string>

#include "logging/log_capture.h"

namespace metrivane::testing {

class LogCapture : public metrivane::LogCapture {
 public:
  LogCapture() : metrivane::LogCapture("TRACE") {}
  std::string Text() const { return Content(); }
  bool Contains(const std::string& text) const { return Content().find(text) != std::string::npos; }
};

}  // namespace metrivane::testing
