/*
 * Serves canned tables through the module's own Execute and damages chosen answers on the way out.
 * A test's calls to SetTable and FailNext and the server's calls to Answer meet in tables_,
 * faults_ and requests_, all guarded by mutex_, so a table cannot be swapped while an answer is
 * being computed from it.
 */
#include "scripted_site.h"

namespace livestatus::testing {

ScriptedSite::ScriptedSite(std::string address)
    : server_(std::make_unique<Server>(std::move(address), 4,
                                       [this](const Request& r, const std::string& t) { return Answer(r, t); })) {}

ScriptedSite::~ScriptedSite() { Stop(); }

bool ScriptedSite::Start() {
  std::string error;
  return server_->Start(&error);
}

void ScriptedSite::Stop() { server_->Stop(); }

void ScriptedSite::SetTable(const std::string& name, std::vector<std::string> columns,
                            std::vector<std::vector<Value>> rows) {
  auto t = std::make_unique<Rows>();
  t->rows = std::move(rows);
  t->table.name = name;
  for (size_t i = 0; i < columns.size(); i++)
    t->table.columns.push_back({columns[i], [i](const void* row) {
                                  const auto& r = *static_cast<const std::vector<Value>*>(row);
                                  // A row shorter than the column list reads as empty text in the
                                  // columns it lacks.
                                  return i < r.size() ? r[i] : Value::Text("");
                                }});
  Rows* raw = t.get();
  // Captures the heap address of the Rows object, which stays the same when the unique_ptr moves
  // into tables_ below.
  t->table.rows = [raw](const std::function<bool(const void*)>& visit) {
    for (const auto& r : raw->rows)
      if (!visit(&r)) return;
  };
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& old : tables_) {
    if (old->table.name == name) {
      old = std::move(t);
      return;
    }
  }
  tables_.push_back(std::move(t));
}

void ScriptedSite::FailNext(Fault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back(fault);
}

std::vector<std::string> ScriptedSite::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

Response ScriptedSite::Answer(const Request& request, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(text);
  Response answer = NoSuchTable(request.table);
  for (const auto& t : tables_)
    if (t->table.name == request.table) answer = Execute(request, t->table);
  // The request is recorded and answered before a fault is taken, so each fault uses up exactly
  // one request, even one for an unknown table.
  if (faults_.empty()) return answer;
  Fault fault = faults_.front();
  faults_.pop_front();
  switch (fault) {
    case Fault::kCloseWithoutAnswer:
      return {200, "", true, true};
    case Fault::kShortHeader:
      return {200, "200     ", true, true};
    case Fault::kShortBody: {
      std::string bytes = Serialize(request, answer);
      size_t header = request.header == HeaderMode::kFixed16 ? 16 : 0;
      // With a 16-byte header and a 10-byte body this sends 16 + 5 = 21 bytes; without a header,
      // half of the whole.
      return {200, bytes.substr(0, header + (bytes.size() - header) / 2), true, true};
    }
    case Fault::kCloseAfterAnswer:
      answer.close = true;
      return answer;
    case Fault::kStatus400:
      return {400, "scripted failure"};
  }
  return answer;
}

}  // namespace livestatus::testing
