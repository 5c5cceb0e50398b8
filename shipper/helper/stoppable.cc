// Stop handshake shared by the shipper's components.
#include "helper/stoppable.h"

#include <utility>

namespace metrivane {

Stoppable::~Stoppable() { StopLoop(); }

void Stoppable::Stop() { StopLoop(); }

void Stoppable::Start(std::function<void(std::stop_token)> loop) {
  thread_ = std::jthread(std::move(loop));
}

bool Stoppable::StopLoop() {
  // Held through the join, so a second caller returns only after the loop has ended and then gets
  // false from the flag.
  std::lock_guard lock(stop_mu_);
  if (stopped_) return false;
  stopped_ = true;
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  return true;
}

}  // namespace metrivane
