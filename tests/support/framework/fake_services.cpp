/*
 * Keeps what the fakes are asked to do in memory and hands it back to tests as copies. SendMessage
 * and the prepared Send both end in the same list of messages, and both raise once FailWith has
 * set a text. Each object has one mutex around its recorded state, so a test can read while other
 * threads call.
 */
#include "support/framework/fake_services.h"

#include <fstream>
#include <iterator>

namespace qx::test {

void TFakeEMailer::SendMessage(const AnsiString& to, const AnsiString& from,
                               const AnsiString& subject, const AnsiString& body) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!failure_.empty()) throw zb::Exception(failure_);
  Sent sent;
  sent.To = to;
  sent.From = from;
  sent.Subject = subject;
  sent.Body = body;
  sent.Thread = std::this_thread::get_id();
  sent_.push_back(std::move(sent));
}

void TFakeEMailer::AddAttachment(const AnsiString& fileName) {
  std::lock_guard<std::mutex> guard(mutex_);
  attachments_.push_back(fileName);
}

void TFakeEMailer::Send() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!failure_.empty()) throw zb::Exception(failure_);
  Sent sent{GetSendTo(),   GetFrom(),     GetSubject(),  GetBody(), std::this_thread::get_id(),
            GetSmtpHost(), GetUserName(), GetPassword(), {}};
  // Files are read at sending time; one that cannot be opened raises before the message is
  // recorded. The attachment list stays for the next Send until Clear empties it.
  for (const AnsiString& name : attachments_) {
    std::ifstream in(std::string(name), std::ios::binary);
    if (!in) throw zb::Exception("Cannot open the attachment " + name);
    sent.Attachments.emplace_back(name, std::string(std::istreambuf_iterator<char>(in), {}));
  }
  sent_.push_back(std::move(sent));
}

// Leaves the recorded messages, the failure text, the sender and the SMTP settings as they are.
void TFakeEMailer::Clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  attachments_.clear();
  SetSubject("");
  SetBody("");
  SetSendTo("");
}

void TFakeEMailer::FailWith(const AnsiString& message) {
  std::lock_guard<std::mutex> guard(mutex_);
  // An empty text ends the failing, because both senders test for empty.
  failure_ = message;
}

std::vector<TFakeEMailer::Sent> TFakeEMailer::Messages() {
  std::lock_guard<std::mutex> guard(mutex_);
  return sent_;
}

bool TFakeHRVexa::GetActive() {
  std::lock_guard<std::mutex> guard(mutex_);
  // The latest Activate call decides; before the first one the answer is false.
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
