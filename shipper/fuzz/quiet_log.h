// The fuzz targets' logger: every severity is formatted, as in a DEBUG run, and thrown away.
#pragma once

#include <string>

#include "logging/log.h"

namespace metrivane::fuzz {

inline void QuietLog() {
  static const bool configured = [] {
    std::string error;
    return GetLogger().Configure("/dev/null", "DEBUG", &error);
  }();
  (void)configured;
}

}  // namespace metrivane::fuzz
