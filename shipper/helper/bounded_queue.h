// A thread-safe FIFO of fixed capacity whose waits give up after a time-out or at a stop
// request. Producers and consumers of the shipper meet here; what an item is and what to do
// when a wait gives up is left to them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace metrivane {

template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Waits for room at most `timeout`. Returns false (the item is not queued) on time-out or
  // when `st` asks for a stop.
  bool push_for(T item, std::chrono::milliseconds timeout, std::stop_token st = {}) {
    std::unique_lock lock(mu_);
    if (!not_full_.wait_for(lock, st, timeout, [this] { return items_.size() < capacity_; }))
      return false;
    if (st.stop_requested()) return false;
    items_.push_back(std::move(item));
    lock.unlock();
    not_empty_.notify_one();
    return true;
  }

  // Waits for an item at most `timeout`; nothing on time-out or stop request.
  std::optional<T> pop_for(std::chrono::milliseconds timeout, std::stop_token st = {}) {
    std::unique_lock lock(mu_);
    if (!not_empty_.wait_for(lock, st, timeout, [this] { return !items_.empty(); }))
      return std::nullopt;
    if (st.stop_requested()) return std::nullopt;
    return take(lock);
  }

  std::optional<T> try_pop() {
    std::unique_lock lock(mu_);
    if (items_.empty()) return std::nullopt;
    return take(lock);
  }

  std::size_t size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

  std::size_t capacity() const { return capacity_; }

 private:
  T take(std::unique_lock<std::mutex>& lock) {
    T item = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    not_full_.notify_one();
    return item;
  }

  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable_any not_full_;
  std::condition_variable_any not_empty_;
  std::deque<T> items_;
};

}  // namespace metrivane
