#include "support/framework/fake_services.h"

namespace qx::test {

void TFakeEMailer::SendMessage(const AnsiString& to, const AnsiString& from,
                               const AnsiString& subject, const AnsiString& body) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!failure_.empty()) throw zb::Exception(failure_);
  sent_.push_back({to, from, subject, body, std::this_thread::get_id()});
}

void TFakeEMailer::FailWith(const AnsiString& message) {
  std::lock_guard<std::mutex> guard(mutex_);
  failure_ = message;
}

std::vector<TFakeEMailer::Sent> TFakeEMailer::Messages() {
  std::lock_guard<std::mutex> guard(mutex_);
  return sent_;
}

bool TFakeHRVexa::GetActive() {
  std::lock_guard<std::mutex> guard(mutex_);
  return !calls_.empty() && calls_.back();
}

void TFakeHRVexa::Activate(bool active) {
  std::lock_guard<std::mutex> guard(mutex_);
  calls_.push_back(active);
}

std::vector<bool> TFakeHRVexa::Calls() {
  std::lock_guard<std::mutex> guard(mutex_);
  return calls_;
}

}  // namespace qx::test
