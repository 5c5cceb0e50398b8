// Stands in for the Livestatus downtime cache until it exists: nothing is ever in downtime.
#pragma once

#include "collector/performance_data.h"

namespace metrivane {

class NoDowntime : public DowntimeCache {
 public:
  bool IsServiceInDowntime(const std::string&, const std::string&, const std::string&) override {
    return false;
  }
};

}  // namespace metrivane
