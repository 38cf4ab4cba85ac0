#pragma once
// The result frame of "Task Process Tax Payments" without its windows: which tabs it
// shows and what they hold, the rollback button's rule, printing the checks and coupons,
// rolling the whole payment back client by client and marking the liabilities paid.
//
// Tabs in page order: one per further text file (the last record of the list first), then
// "Checks", "Ach", "Ach Report", "EFTP", "Ny Debit", "MA Debit", "CA Debit", "Utils". A
// result stream counts only when it is there and longer than 0 bytes. "Checks" and "Ach
// Report" show every report their stream holds (ReadTaxPaymentReportResults).
//
// Used on the GUI thread of a context with database access. The model keeps the task and
// the two report-results collections for its life. Rights checks here are advisory: the
// server decides what the account may change.

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/values/report_results.h"
#include "tasks/types/tax_payments_task.h"

namespace qx {

enum class TTaxPaymentTabKind : uint8_t {
  tkChecks,
  tkAch,
  tkAchReport,
  tkEftp,
  tkNyDebit,
  tkMaDebit,
  tkCaDebit,
  tkUtils,
  tkFurtherFile
};

struct TTaxPaymentTab {
  TTaxPaymentTabKind kind = TTaxPaymentTabKind::tkUtils;
  AnsiString name;  // the design name ("tsChecks"); empty for a further file
  AnsiString caption;
  bool visible = true;
  std::vector<AnsiString> lines;  // a text tab's file (Ach, EFTP, the debits, further files)
};

// One record of the further-files stream: caption, one unused line, a decimal count n,
// then n lines. A count that is not a number raises EConvertError; a count beyond the
// lines left raises EConvertError too, naming the caption.
struct TTaxPaymentFurtherFile {
  AnsiString caption;
  std::vector<AnsiString> lines;
};
std::vector<TTaxPaymentFurtherFile> ParseTaxPaymentFurtherFiles(
    const std::vector<AnsiString>& lines);

// The text of a stream as lines (ending at CR LF, LF or CR), from its start; none for nil.
std::vector<AnsiString> TaxPaymentStreamLines(const Ref<zb::IQxDualStream>& stream);

// Texts of the notes the frame writes and reads.
inline constexpr char kTaxChecksPrintedNote[] = "Checks has been printed";
inline constexpr char kTaxChecksReprintedNote[] = "Checks has been reprinted";
inline constexpr char kTaxRolledBackNote[] = "This payment is completely rolled back";
inline constexpr char kTaxPartlyRolledBackNote[] = "This payment may be partially rolled back";

// What the frame around the model supplies; an empty member takes its default.
struct TTaxPaymentResultsHooks {
  // Appends a signed note to the task (the frame base's AddNote). Default: the task's own
  // AddNote.
  std::function<void(const AnsiString& message)> addNote;
  // Prints report results. Default: the context's local report-writer engine, no printer
  // name; "No report writer is available" without one.
  std::function<void(TrwReportResults& results)> printResults;
  // The stored mark-paid password hash (mark_paid_password.h). Default: the value
  // "Misc\General\MarkPaidPasswordHash" of the application configuration; empty without.
  std::function<AnsiString()> markPaidPasswordHash;
};

class TTaxPaymentResultsModel {
 public:
  // Builds the tabs from the task's streams. A broken further-files list raises here.
  explicit TTaxPaymentResultsModel(Ref<IqxProcessTaxPaymentsTask> task,
                                   TTaxPaymentResultsHooks hooks = {});
  TTaxPaymentResultsModel(const TTaxPaymentResultsModel&) = delete;
  TTaxPaymentResultsModel& operator=(const TTaxPaymentResultsModel&) = delete;

  IqxProcessTaxPaymentsTask& Task() const { return *task_; }
  const std::vector<TTaxPaymentTab>& Tabs() const { return tabs_; }
  // The index of the first visible tab after construction, then of the tab made active.
  int32_t ActiveTab() const { return activeTab_; }
  // The index of the design tab of that kind.
  int32_t TabIndex(TTaxPaymentTabKind kind) const;
  // The collections previewed on "Checks" and "Ach Report"; nil when the tab is hidden.
  TrwReportResults* CheckResults() const { return checkResults_.get(); }
  TrwReportResults* AchReportResults() const { return achReportResults_.get(); }

  // A tab becomes active; on "Utils" the rollback rule is applied.
  void SetActiveTab(int32_t index);
  // Granted ROLLBACK_TAX_PAYMENTS and the notes lack the completed rollback's note.
  bool RollbackEnabled() const { return rollbackEnabled_; }

  // "Print Checks And Coupons": prints a copy of the check results and notes it; a second
  // print needs USER_CAN_REPRINT_MISC_CHECKS (ENoRights, help context 1000012, otherwise).
  void PrintChecks();
  // "Rollback This Payment": each client in its own client-database transaction. A client
  // that fails is rolled back, the note says the payment may be partially rolled back, and
  // the error goes on prefixed "CL#<client> failed with error: "; the clients before it
  // stay rolled back.
  void Rollback();
  // "Mark Liabs Paid": asks the masked password, then marks each client's liabilities
  // paid. Cancelled: nothing happens; a wrong answer raises "Incorrect password" having
  // changed nothing.
  void MarkLiabsPaid();

 private:
  void AddNote(const AnsiString& message);
  bool NotesContain(const char* note) const;
  void ApplyRollbackRule();

  Ref<IqxProcessTaxPaymentsTask> task_;
  TTaxPaymentResultsHooks hooks_;
  std::vector<TTaxPaymentTab> tabs_;
  Ref<TrwReportResults> checkResults_;
  Ref<TrwReportResults> achReportResults_;
  int32_t activeTab_ = -1;
  bool rollbackEnabled_ = false;
};

}  // namespace qx
