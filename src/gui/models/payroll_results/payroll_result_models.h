#pragma once
// What the payroll tasks' result frames do, without a toolkit: the preprocess list's
// message, the process-payroll frame (messages, report errors as exception lines, the
// results previewed once, "Reprint checks" over the task's payroll list) and the reprint
// frame ("Reprint checks" over the task's check numbers). Reprinting records the reprint
// (LogCheckReprint) and prints only the check results, under a clone of the current
// context. The Qt frames hold these models. Main thread.

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/values/report_results.h"
#include "reportwriter/rw_container_forms.h"
#include "tasks/types/process_payrolls_task.h"
#include "tasks/types/reprint_payroll_task.h"

namespace qx {

inline constexpr char kReprintProcessedChecksRight[] = "USER_CAN_REPRINT_PROCESSED_CHECKS";
inline constexpr char kReprintChecksCaption[] = "Reprint checks";
inline constexpr char kReprintAllChecksQuestion[] =
    "Are you sure you would like to reprint all checks in this task?";

// What the frames take from the program around them; an empty member takes the program's
// own (the current context's rights, local report-writer engine and data access).
struct TPayrollResultEnvironment {
  // True when the current account holds the function right ("Y").
  std::function<bool(const AnsiString& right)> hasFunctionRight;
  std::function<void(TrwReportResults& results, TrwPreviewContainer* container)> previewResults;
  std::function<void(TrwReportResults& results)> printResults;
};

// The environment the models use for members left empty (tests and tools set it; an empty
// member here too takes the program's own).
void SetDefaultPayrollResultEnvironment(TPayrollResultEnvironment env);

// The function right as the current context's account holds it.
bool CurrentAccountHasFunctionRight(const AnsiString& right);

// Runs print with a clone of the thread's current context (new ID, same account) as the
// thread's context; the thread's own context is back afterwards, also on failure.
void RunUnderClonedContext(const std::function<void()>& print);

// A copy of the results that keeps only the checks (rtCheck).
Ref<TrwReportResults> CheckResultsOf(const TrwReportResults& results);

// The first payroll of a payroll list ("<client>;<payroll> " per payroll) is cut from the
// trimmed list: false when the list holds no more. A word of another form names no payroll
// and is cut away unused.
bool CutNextPayrollOfList(AnsiString& list, int32_t& clientNbr, int32_t& prNbr);

class TrfPrPreprocessListModel {
 public:
  explicit TrfPrPreprocessListModel(const Ref<IqxPreprocessPayrollTask>& task)
      : result_(task->GetPRMessage()) {}
  // mResult.
  const AnsiString& ResultText() const { return result_; }

 private:
  AnsiString result_;
};

// The check reprint both frames share.
class TPayrollReprintModel {
 public:
  explicit TPayrollReprintModel(TPayrollResultEnvironment env);
  virtual ~TPayrollReprintModel() = default;
  TPayrollReprintModel(const TPayrollReprintModel&) = delete;
  TPayrollReprintModel& operator=(const TPayrollReprintModel&) = delete;

  // ReprintChecksBtn is enabled only with the right.
  bool ReprintEnabled() const { return reprintEnabled_; }
  TrwReportResults& Results() const { return *results_; }
  TrwPreviewContainer& PreviewContainer() { return previewContainer_; }

  // "Reprint checks": asks for confirmation, records the reprint and prints the checks under
  // a cloned context. A cancelled reason raises the silent EAbort before anything prints.
  void ReprintChecksBtnClick();
  // The same without the separate printing context.
  void ReprintChecks1Click();

 protected:
  // Records the reprint of the task's checks (asking for the reason); false ends the action
  // without printing.
  virtual bool LogReprint() = 0;
  void LoadResults(const Ref<zb::IQxDualStream>& stream);
  void Preview();
  const TPayrollResultEnvironment& Env() const { return env_; }

 private:
  void Reprint(bool clonedContext);

  TPayrollResultEnvironment env_;
  bool reprintEnabled_ = false;
  Ref<TrwReportResults> results_;
  TrwPreviewContainer previewContainer_;
};

class TrfProcessPRModel : public TPayrollReprintModel {
 public:
  // Loads the results and keeps a copy of the payroll list; each result with an error
  // message adds the exception line "<report name>:  <message>" to the task. The frame
  // loads the task texts again after it.
  explicit TrfProcessPRModel(const Ref<IqxProcessPayrollTask>& task,
                             TPayrollResultEnvironment env = {});

  // memoMessages ("Messages" page).
  const AnsiString& MessagesText() const { return messages_; }
  // The payroll list still to reprint: a reprint consumes it.
  const AnsiString& PrList() const { return prList_; }
  // The page active when the frame opens: Exceptions when it shows text, else Messages.
  static bool ExceptionsFirst(const AnsiString& exceptionsText) { return !exceptionsText.empty(); }

  // The page control changed page: the first visit of the Results page previews.
  void PCChange(bool resultsPageActive);
  bool Previewed() const { return previewed_; }

 protected:
  bool LogReprint() override;

 private:
  AnsiString messages_;
  AnsiString prList_;
  bool previewed_ = false;
};

class TrfReprintPRModel : public TPayrollReprintModel {
 public:
  // Loads the results and the check numbers (payroll checks; agency, tax and billing
  // checks as miscellaneous ones), and previews the results.
  explicit TrfReprintPRModel(const Ref<IqxReprintPayrollTask>& task,
                             TPayrollResultEnvironment env = {});

  const std::vector<AnsiString>& RegularChecks() const { return regular_; }
  const std::vector<AnsiString>& MiscellaneousChecks() const { return miscellaneous_; }
  int32_t ClientID() const { return clientID_; }
  int32_t PrNbr() const { return prNbr_; }
  // memoWarnings; the Warnings page shows only with text.
  const AnsiString& WarningsText() const { return warnings_; }

 protected:
  bool LogReprint() override;

 private:
  std::vector<AnsiString> regular_, miscellaneous_;
  int32_t clientID_ = 0, prNbr_ = 0;
  AnsiString warnings_;
};

}  // namespace qx
