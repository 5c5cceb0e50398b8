// Base of every shipper component that runs its own loop: the derived constructor starts the
// loop last, and Stop() asks it to end and waits until it has. What the loop does, and the
// log line a component writes once stopped, are the derived class's.
#pragma once

#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace metrivane {

class Stoppable {
 public:
  Stoppable(const Stoppable&) = delete;
  Stoppable& operator=(const Stoppable&) = delete;

  // Only stops the loop: by the time this runs the derived members are gone, so a derived
  // class whose loop uses them must call Stop() in its own destructor.
  virtual ~Stoppable();

  // Requests the stop and waits for the loop to end. Safe to call twice, concurrently, and
  // from any thread but the loop's own; a loop that already ended returns at once.
  // Overrides that stop more (workers, a log line) call StopLoop() first.
  virtual void Stop();

 protected:
  Stoppable() = default;

  // Starts the loop on its own thread; call once, as the derived constructor's last step.
  void Start(std::function<void(std::stop_token)> loop);

  // Request and join. True only for the call that actually stopped the loop, so an override
  // does its extra work and logs once.
  bool StopLoop();

 private:
  std::mutex stop_mu_;
  bool stopped_ = false;
  std::jthread thread_;
};

}  // namespace metrivane
