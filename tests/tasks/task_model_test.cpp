// The task vocabulary: type names to queue method names, task IDs, state and status
// texts, the notification rule, the accumulated texts and the modifiable property names.

#include "tasks/task_model.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "framework/values/task_info.h"

namespace qx {
namespace {

// Most tests here are tables: a row holds the inputs and the expected result, and a loop runs the
// function on each row and prints the input when it fails. The rows here show that the lookup
// ignores case but does not trim, so "Task Run Report " with its trailing blank finds nothing.
// What comes back then is the caller's own spelling, as with the lower-case "task process manual
// ach".
TEST(TaskModel, TaskTypeToQueueMethod) {
  const struct {
    const char* type;
    const char* method;
  } cases[] = {
      {"Task Run Report", "TRunReportQueueTask"},
      {"task run report", "TRunReportQueueTask"},  // case ignored
      {"TASK PROCESS TAX PAYMENTS", "TPayTaxesQueueTask"},
      {"Task Create Payroll", "TCreatePayrollsQueueTask"},
      {"Task Process Tax Returns", "TProcessQarterReturnsTask"},
      {"Task Rebuild VMR History", "TReprintPayrollToVmrQueueTask"},
      // The two rows without a queue method name give the type ID back.
      {"Task Process Prenote ACH", "Task Process Prenote ACH"},
      {"task process manual ach", "task process manual ach"},
      // Unmatched names come back unchanged.
      {"Task Run Report ", "Task Run Report "},
      {"Unknown Type", "Unknown Type"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TaskTypeToQueueMethod(c.type), c.method) << c.type;
  // A set drops duplicates, so equal sizes mean that no type ID stands in the table twice in the
  // same spelling.
  std::set<std::string> ids;
  for (const TqxTaskTypeInfo& t : kTaskTypes) ids.insert(t.typeID);
  EXPECT_EQ(ids.size(), kTaskTypes.size());
}

// An entry goes in behind a carriage return, even when the text was empty, so "" plus "A" gives
// "\rA". An empty entry adds nothing, not even the separator, and carriage returns inside an entry
// stay as they are.
TEST(TaskModel, AppendTaskText) {
  const struct {
    const char* before;
    const char* entry;
    const char* after;
  } cases[] = {
      {"", "", ""},
      {"\rA", "", "\rA"},
      {"", "A", "\rA"},
      {"\rA", "B", "\rA\rB"},
      {"x", "multi\rline", "x\rmulti\rline"},
  };
  for (const auto& c : cases) {
    // The function changes its first argument in place, so each row needs a fresh string.
    AnsiString text = c.before;
    AppendTaskText(text, c.entry);
    EXPECT_EQ(text, c.after) << c.before << " + " << c.entry;
  }
}

// Condition 0 is due whatever the texts hold, 1 only when both are empty, 2 when there are
// exceptions, and 3 when there is either text. Warnings alone therefore tell 2 from 3. The values
// 4 and 255 lie outside the rule and give no mail.
TEST(TaskModel, NotificationConditions) {
  const struct {
    uint8_t condition;
    const char* exceptions;
    const char* warnings;
    bool due;
  } cases[] = {
      {0, "", "", true},        {0, "\rE", "\rW", true}, {1, "", "", true},
      {1, "", "\rW", false},    {1, "\rE", "", false},   {2, "", "", false},
      {2, "", "\rW", false},    {2, "\rE", "", true},    {3, "", "", false},
      {3, "", "\rW", true},     {3, "\rE", "", true},    {3, "\rE", "\rW", true},
      {4, "\rE", "\rW", false}, {4, "", "", false},      {255, "", "", false},
  };
  // The cast to int makes the message show a number, since a stream prints a uint8_t as a
  // character.
  for (const auto& c : cases)
    EXPECT_EQ(NotificationMailDue(c.condition, c.exceptions, c.warnings), c.due)
        << int(c.condition) << " [" << c.exceptions << "] [" << c.warnings << "]";
}

TEST(TaskModel, TaskIDsAreThirtyTwoUpperCaseHexDigits) {
  const std::regex form("^[0-9A-F]{32}$");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    AnsiString id = NewTaskID();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // A repeated ID would leave the set with fewer than 100 entries.
  EXPECT_EQ(seen.size(), 100u);
}

// The second argument of TaskStateText counts only for a finished task, whose text it becomes; the
// "x" passed with the other states must not show up.
TEST(TaskModel, StateAndStatusTexts) {
  EXPECT_EQ(TaskStateText(kTaskQueued, "x"), "Queued");
  EXPECT_EQ(TaskStateText(kTaskWaitingForResources, "x"), "Waiting for resources");
  EXPECT_EQ(TaskStateText(kTaskExecuting, "x"), "Executing");
  EXPECT_EQ(TaskStateText(kTaskFinished, kStatusFinishedWithWarnings), "Finished with Warnings");
  EXPECT_EQ(TaskStateText(4, "x"), "");
  // EXPECT_STREQ compares characters, where EXPECT_EQ on two C strings would compare addresses.
  EXPECT_STREQ(kStatusFinishedSuccessfully, "Finished Successfully");
  EXPECT_STREQ(kStatusFinishedWithExceptions, "Finished with Exceptions");

  // A request's texts are lower-case once finished; the error text wins over the warning.
  const struct {
    uint8_t state;
    const char* error;
    const char* warning;
    const char* text;
  } requests[] = {
      {0, "e", "w", "Waiting for resources"},
      {1, "", "", "Starting"},
      {2, "e", "", "Executing"},
      {3, "", "", "Finished successfully"},
      {3, "", "w", "Finished with warnings"},
      {3, "e", "w", "Finished with exceptions"},
      {4, "", "", ""},
  };
  for (const auto& r : requests)
    EXPECT_EQ(RequestStatusText(r.state, r.error, r.warning), r.text) << int(r.state);
}

// Names match without regard to case but otherwise exactly, so "Notes " is not Notes. Caption and
// State are real task values, yet they give nullopt because they are not modifiable by name.
TEST(TaskModel, ModifiablePropertyNames) {
  EXPECT_EQ(TaskPropertyOf("Priority"), TqxTaskProperty::Priority);
  EXPECT_EQ(TaskPropertyOf("notificationemail"), TqxTaskProperty::NotificationEmail);
  EXPECT_EQ(TaskPropertyOf("SENDEMAILNOTIFICATION"), TqxTaskProperty::SendEmailNotification);
  EXPECT_EQ(TaskPropertyOf("SeenByUser"), TqxTaskProperty::SeenByUser);
  EXPECT_EQ(TaskPropertyOf("Notes"), TqxTaskProperty::Notes);
  for (const char* other : {"Caption", "State", "Notes ", ""})
    EXPECT_EQ(TaskPropertyOf(other), std::nullopt) << other;
}

}  // namespace
}  // namespace qx
