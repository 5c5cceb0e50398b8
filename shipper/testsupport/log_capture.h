// Points the process logger at a file of the test's own, with every severity enabled, so a test
// can read what a component logged.
#pragma once

#include <string>

#include "testsupport/temp_dir.h"

namespace metrivane::testing {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();  // back to standard output
  std::string Text() const;
  bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }

 private:
  TempDir dir_;
};

}  // namespace metrivane::testing
