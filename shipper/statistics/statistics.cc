// The process-wide statistics receiver and the one statistics user.
#include "statistics/statistics.h"

namespace metrivane {

void SimpleReceiver::ReceiveQueries(const std::string& dataType, QueriesPerTime monitored) {
  // Held while each user takes its own lock, so a user that called back into this receiver from
  // ObtainQueries would block itself.
  std::lock_guard lock(mu_);
  for (const auto& user : users_) user->ObtainQueries(dataType, monitored);
}

void SimpleReceiver::SetStatisticsUser(std::shared_ptr<StatisticsUser> user) {
  std::lock_guard lock(mu_);
  users_.push_back(std::move(user));
}

std::optional<StatisticsWindow> SimpleStatisticsUser::GetData(const std::string& dataType) {
  std::lock_guard lock(mu_);
  auto it = data_.find(dataType);
  if (it == data_.end()) return std::nullopt;
  const Clock::time_point now = Clock::now();
  // Copies the totals before the reset below. The same now ends this window and starts the next,
  // so no time is lost between them.
  StatisticsWindow window{it->second, now - collectingSince_[dataType]};
  // Cleared, not erased: the type stays known and its next window may be empty.
  it->second.Reset();
  collectingSince_[dataType] = now;
  return window;
}

std::vector<std::string> SimpleStatisticsUser::GetDataTypes() {
  std::lock_guard lock(mu_);
  std::vector<std::string> types;
  for (const auto& entry : data_) types.push_back(entry.first);
  return types;
}

void SimpleStatisticsUser::ObtainQueries(const std::string& dataType, QueriesPerTime monitored) {
  std::lock_guard lock(mu_);
  auto it = data_.find(dataType);
  if (it != data_.end()) {
    it->second.Add(monitored);
    return;
  }
  // The first window starts when the first sample arrives, so the time that sample was spent on
  // lies before it.
  data_[dataType] = monitored;
  collectingSince_[dataType] = Clock::now();
}

void SimpleStatisticsUser::SetDataReceiver(DataReceiver& receiver) {
  // shared_from_this throws std::bad_weak_ptr when no shared_ptr owns the user.
  receiver.SetStatisticsUser(shared_from_this());
}

DataReceiver& NewCmdStatisticReceiver() {
  // Function-local statics are created once even when first called from several threads.
  static SimpleReceiver receiver;
  return receiver;
}

}  // namespace metrivane
