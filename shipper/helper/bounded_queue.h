// A thread-safe FIFO of fixed capacity whose waits give up after a time-out or at a stop
// request. Producers and consumers of the shipper meet here; what an item is and what to do
// when a wait gives up is left to them.
//
// Every item of the shipper passes this lock, so the common paths keep it short: a push or pop
// that need not wait never touches a condition variable, a side is woken only when somebody
// waits on it, size() reads a counter without the lock, and a consumer can take many items
// under one lock (pop_bulk_for).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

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
    if (!wait(lock, not_full_, push_waiters_, st, timeout,
              [this] { return items_.size() < capacity_; }))
      return false;
    items_.push_back(std::move(item));
    count_.store(items_.size(), std::memory_order_relaxed);
    bool wake = pop_waiters_ > 0;
    lock.unlock();
    if (wake) not_empty_.notify_one();
    return true;
  }

  // Waits for an item at most `timeout`; nothing on time-out or stop request.
  std::optional<T> pop_for(std::chrono::milliseconds timeout, std::stop_token st = {}) {
    std::unique_lock lock(mu_);
    if (!wait(lock, not_empty_, pop_waiters_, st, timeout, [this] { return !items_.empty(); }))
      return std::nullopt;
    return take(lock);
  }

  std::optional<T> try_pop() {
    std::unique_lock lock(mu_);
    if (items_.empty()) return std::nullopt;
    return take(lock);
  }

  // Waits for an item at most `timeout`, then appends to `out`, in order, every item that
  // waits, up to `max`. Returns how many were appended: 0 on time-out or stop request.
  std::size_t pop_bulk_for(std::vector<T>& out, std::size_t max,
                           std::chrono::milliseconds timeout, std::stop_token st = {}) {
    if (max == 0) return 0;
    std::unique_lock lock(mu_);
    if (!wait(lock, not_empty_, pop_waiters_, st, timeout, [this] { return !items_.empty(); }))
      return 0;
    std::size_t n = std::min(max, items_.size());
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back(std::move(items_.front()));
      items_.pop_front();
    }
    count_.store(items_.size(), std::memory_order_relaxed);
    bool wake = push_waiters_ > 0;
    lock.unlock();
    if (wake) not_full_.notify_all();  // room for n items: every waiting producer may use it
    return n;
  }

  // A snapshot that may be out of date by the time the caller looks at it.
  std::size_t size() const { return count_.load(std::memory_order_relaxed); }

  std::size_t capacity() const { return capacity_; }

 private:
  // Waits on `cv` until `ready` holds, counting this thread in `waiters` meanwhile so the other
  // side knows to notify. False on time-out or stop request; a stop request wins over `ready`.
  template <class Ready>
  bool wait(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, int& waiters,
            std::stop_token& st, std::chrono::milliseconds timeout, Ready ready) {
    if (st.stop_requested()) return false;
    if (ready()) return true;
    ++waiters;
    bool ok = cv.wait_for(lock, st, timeout, ready);
    --waiters;
    return ok && !st.stop_requested();
  }

  T take(std::unique_lock<std::mutex>& lock) {
    T item = std::move(items_.front());
    items_.pop_front();
    count_.store(items_.size(), std::memory_order_relaxed);
    bool wake = push_waiters_ > 0;
    lock.unlock();
    if (wake) not_full_.notify_one();
    return item;
  }

  const std::size_t capacity_;
  std::mutex mu_;
  std::condition_variable_any not_full_;
  std::condition_variable_any not_empty_;
  std::deque<T> items_;
  std::atomic<std::size_t> count_{0};  // items_.size(), readable without mu_
  int push_waiters_ = 0;               // guarded by mu_
  int pop_waiters_ = 0;                // guarded by mu_
};

}  // namespace metrivane
