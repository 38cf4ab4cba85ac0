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

}  // namespace qx::test
