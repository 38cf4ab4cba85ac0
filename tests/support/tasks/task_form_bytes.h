#pragma once
// Pieces of the task stream form written by hand in tests (spelled for Bytes() of
// support/golden_bytes.h).

#include <string>

namespace qx::test {

// An empty summary of the type: revision, ID, Number, type ID, Domain, User, State,
// Priority, NotificationEmail, SendEmailNotification, Caption, Status, LastChange,
// SeenByUser, DaysToStayInQueue, StartTime, NotificationCondition.
inline std::string EmptyTaskSummary(const std::string& typeSpec) {
  return "00 00 00 00 00 00 " + typeSpec +
         " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "  // Domain .. Status
         "00 00 00 00 00 00 00 00 00 "                  // LastChange, SeenByUser
         "00 00 00 00 00 00 00 00 00 00 00 00 "         // DaysToStayInQueue, StartTime
         "00 ";                                         // NotificationCondition
}
// Password, Log, Notes, Exceptions, Warnings, all empty.
inline constexpr char kEmptyTaskTexts[] = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ";

// n zero bytes.
inline std::string TaskZeroBytes(int n) {
  std::string spec;
  for (int i = 0; i < n; ++i) spec += "00 ";
  return spec;
}

// The common form of a new task of the type: revision, empty summary, password and texts.
inline std::string EmptyTaskHead(const std::string& typeSpec) {
  return "00 " + EmptyTaskSummary(typeSpec) + kEmptyTaskTexts;
}

}  // namespace qx::test
