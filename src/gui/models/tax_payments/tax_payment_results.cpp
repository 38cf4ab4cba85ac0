/*
 * Turns the result streams of a tax-payment task into tabs and runs the user's actions on its
 * checks and clients. The constructor reads the streams once; after that only the active tab and
 * the rollback flag change. The task's notes carry state between actions: printing and rollback
 * write fixed texts there, and later calls search for them to decide whether a reprint right is
 * needed or a rollback is still open. Rollback and marking walk the task's parameter items in
 * order and leave each client's database work to the rollback functions.
 */
#include "gui/models/tax_payments/tax_payment_results.h"

#include <algorithm>

#include "classlib/base/defer.h"
#include "classlib/runtime/dialog_service.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/runtime/settings.h"
#include "classlib/util/text_utils.h"
#include "data/access/thread_state.h"
#include "data/utils/message_dialog.h"
#include "data/views/custom_views.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "gui/models/tax_payments/mark_paid_password.h"
#include "gui/models/tax_payments/tax_payment_rollback.h"

namespace qx {

namespace {

constexpr int32_t kTaxReprintRightsHelp = 1000012;

struct TaxDesignTab {
  TTaxPaymentTabKind kind;
  const char* name;
  const char* caption;
};

// The design tabs in page order.
constexpr TaxDesignTab kTaxDesignTabs[] = {
    {TTaxPaymentTabKind::tkChecks, "tsChecks", "Checks"},
    {TTaxPaymentTabKind::tkAch, "tsAch", "Ach"},
    {TTaxPaymentTabKind::tkAchReport, "tsAchReport", "Ach Report"},
    {TTaxPaymentTabKind::tkEftp, "tsEFTP", "EFTP"},
    {TTaxPaymentTabKind::tkNyDebit, "tsNyDebit", "Ny Debit"},
    {TTaxPaymentTabKind::tkMaDebit, "tsMaDebit", "MA Debit"},
    {TTaxPaymentTabKind::tkCaDebit, "tsCaDebit", "CA Debit"},
    {TTaxPaymentTabKind::tkUtils, "tsUtils", "Utils"},
};

bool TaxStreamPresent(const Ref<zb::IQxDualStream>& stream) { return stream && stream->Size() > 0; }

// The report results of a present stream that holds at least one (every finalizing's, when
// the task was finalized in several runs); nil otherwise.
Ref<TrwReportResults> TaxReportResultsOf(const Ref<zb::IQxDualStream>& stream) {
  if (!TaxStreamPresent(stream)) return nullptr;
  // A stream with bytes but no report in it also ends as nil, so one nil test decides whether the
  // tab shows.
  Ref<TrwReportResults> results = ReadTaxPaymentReportResults(stream);
  return results->Count() > 0 ? results : nullptr;
}

// Without a rights object the answer is no, so the action is refused rather than failing on nil.
bool TaxFunctionRight(const char* right) {
  const Ref<IqxSecAccountRights> rights = ContextAccountRights();
  return rights && rights->GetElementState('F', right) == 'Y';
}

}  // namespace

// Reads the whole stream into one string and cuts it at the nearest CR or LF. Neighbouring breaks
// give empty lines, but a break at the very end adds none: a, CR LF, LF, b, LF gives "a", "" and
// "b".
std::vector<AnsiString> TaxPaymentStreamLines(const Ref<zb::IQxDualStream>& stream) {
  std::vector<AnsiString> lines;
  if (!stream) return lines;
  AnsiString text(size_t(stream->Size()), '\0');
  stream->SetPosition(0);
  if (!text.empty()) stream->ReadBuffer(text.data(), int32_t(text.size()));
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == AnsiString::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // CR LF is stepped over as one break; the bounds test keeps a CR in last place from reading
    // past the end.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

// Walks the records with one cursor that moves by 3 plus the count. For "A", "x", "2", "p", "q"
// the count is read at index 2, the body taken from 3 and 4, and the cursor ends at 5. A stray
// line after the last record is taken as a caption and raises.
std::vector<TTaxPaymentFurtherFile> ParseTaxPaymentFurtherFiles(
    const std::vector<AnsiString>& lines) {
  std::vector<TTaxPaymentFurtherFile> files;
  size_t at = 0;
  while (at < lines.size()) {
    TTaxPaymentFurtherFile file;
    file.caption = lines[at];
    // Caption, unused line and count must all be there; this also keeps the cursor inside the list
    // after the step of 3, so the subtraction below cannot wrap.
    if (at + 2 >= lines.size())
      throw zb::EConvertError("The file list ends before the line count of \"" + file.caption +
                              "\"");
    const int32_t count = zb::StrToInt(lines[at + 2]);
    at += 3;
    if (count < 0 || size_t(count) > lines.size() - at)
      throw zb::EConvertError("The file \"" + file.caption + "\" has not the " +
                              std::to_string(count) + " lines its count says");
    file.lines.assign(lines.begin() + ptrdiff_t(at), lines.begin() + ptrdiff_t(at + size_t(count)));
    at += size_t(count);
    files.push_back(std::move(file));
  }
  return files;
}

// The design tabs are added first, then the streams hide or fill them. No stream touches "Utils",
// so it stays visible and there is a tab to activate even without results.
TTaxPaymentResultsModel::TTaxPaymentResultsModel(Ref<IqxProcessTaxPaymentsTask> task,
                                                 TTaxPaymentResultsHooks hooks)
    : task_(std::move(task)), hooks_(std::move(hooks)) {
  zb::ZbAssert(task_ != nullptr);
  for (const TaxDesignTab& design : kTaxDesignTabs) {
    TTaxPaymentTab tab;
    tab.kind = design.kind;
    tab.name = design.name;
    tab.caption = design.caption;
    tabs_.push_back(std::move(tab));
  }
  checkResults_ = TaxReportResultsOf(task_->GetCheckResults());
  tabs_[size_t(TabIndex(TTaxPaymentTabKind::tkChecks))].visible = checkResults_ != nullptr;

  // Each record goes to the front, so the last one ends up first.
  if (TaxStreamPresent(task_->GetAsciiFiles())) {
    for (TTaxPaymentFurtherFile& file :
         ParseTaxPaymentFurtherFiles(TaxPaymentStreamLines(task_->GetAsciiFiles()))) {
      TTaxPaymentTab tab;
      tab.kind = TTaxPaymentTabKind::tkFurtherFile;
      tab.caption = std::move(file.caption);
      tab.lines = std::move(file.lines);
      // Inserting at the front shifts the design tabs, so their indexes are looked up again
      // through TabIndex and not kept.
      tabs_.insert(tabs_.begin(), std::move(tab));
    }
  }

  achReportResults_ = TaxReportResultsOf(task_->GetAchReportResults());
  tabs_[size_t(TabIndex(TTaxPaymentTabKind::tkAchReport))].visible = achReportResults_ != nullptr;

  const std::pair<TTaxPaymentTabKind, Ref<zb::IQxDualStream>> texts[] = {
      {TTaxPaymentTabKind::tkAch, task_->GetAchFile()},
      {TTaxPaymentTabKind::tkEftp, task_->GetEftpFile()},
      {TTaxPaymentTabKind::tkNyDebit, task_->GetNyDebitFile()},
      {TTaxPaymentTabKind::tkMaDebit, task_->GetMaDebitFile()},
      {TTaxPaymentTabKind::tkCaDebit, task_->GetCaDebitFile()}};
  for (const auto& [kind, stream] : texts) {
    TTaxPaymentTab& tab = tabs_[size_t(TabIndex(kind))];
    tab.visible = TaxStreamPresent(stream);
    if (tab.visible) tab.lines = TaxPaymentStreamLines(stream);
  }

  for (size_t i = 0; i < tabs_.size(); ++i)
    if (tabs_[i].visible) {
      SetActiveTab(int32_t(i));
      break;
    }
}

int32_t TTaxPaymentResultsModel::TabIndex(TTaxPaymentTabKind kind) const {
  for (size_t i = 0; i < tabs_.size(); ++i)
    if (tabs_[i].kind == kind) return int32_t(i);
  return -1;
}

void TTaxPaymentResultsModel::SetActiveTab(int32_t index) {
  zb::ZbAssert(index >= 0 && size_t(index) < tabs_.size());
  activeTab_ = index;
  if (tabs_[size_t(index)].kind == TTaxPaymentTabKind::tkUtils) ApplyRollbackRule();
}

// Worked out when "Utils" is activated, so a right or note that changes while the tab stays active
// has its effect at the next activation.
void TTaxPaymentResultsModel::ApplyRollbackRule() {
  rollbackEnabled_ = TaxFunctionRight("ROLLBACK_TAX_PAYMENTS") && !NotesContain(kTaxRolledBackNote);
}

// A plain substring search. The partial-rollback text does not contain the completed one, so a
// failed rollback does not close the rule.
bool TTaxPaymentResultsModel::NotesContain(const char* note) const {
  return task_->GetNotes().find(note) != AnsiString::npos;
}

void TTaxPaymentResultsModel::AddNote(const AnsiString& message) {
  if (hooks_.addNote)
    hooks_.addNote(message);
  else
    task_->AddNote(message);
}

// Prints a copy, so the printing code does not get the collection the tab shows. The note follows
// the print: a first print that raises leaves none, and the next try still needs no reprint right.
void TTaxPaymentResultsModel::PrintChecks() {
  if (!checkResults_) return;
  Ref<TrwReportResults> copy = zb::Construct<TrwReportResults>();
  copy->Assign(checkResults_.get());
  const auto print = [&] {
    if (hooks_.printResults) {
      hooks_.printResults(*copy);
      return;
    }
    Ref<IqxRWLocalEngine> engine = ContextRWLocalEngine();
    if (!engine) throw zb::Exception("No report writer is available");
    engine->PrintResults(*copy, AnsiString());
  };
  if (!NotesContain(kTaxChecksPrintedNote)) {
    print();
    AddNote(kTaxChecksPrintedNote);
    return;
  }
  if (!TaxFunctionRight("USER_CAN_REPRINT_MISC_CHECKS"))
    throw ENoRights("You do not have rights to reprint misc. checks", kTaxReprintRightsHelp);
  print();
  AddNote(kTaxChecksReprintedNote);
}

// Stops at the first client that fails. The completed note and the cleared flag are reached when
// no client failed; otherwise the flag stays as it was.
void TTaxPaymentResultsModel::Rollback() {
  Ref<IqxTaxPaymentsTaskParams> params = task_->GetParams();
  const int32_t count = params ? params->Count() : 0;
  StartWait("Rolling back. Please wait...", count);
  MarkPayrollUnlocked();
  // Runs on return and on error alike, so the wait display ends and payrolls are marked locked
  // again.
  zb::Defer finally([] {
    EndWait();
    MarkPayrollLocked();
  });
  for (int32_t i = 0; i < count; ++i) {
    Ref<IqxTaxPaymentsTaskParam> item = params->GetParam(i);
    UpdateWait("Rolling back. Please wait...", i, -1);
    try {
      // The inner handlers add the client number: a zb::Exception keeps its type, another
      // std::exception is wrapped in one. The outer handler then writes the note for either.
      try {
        RollbackTaxPaymentClient(*item, task_->GetStartTime());
      } catch (zb::Exception& e) {
        e.SetMessage("CL#" + std::to_string(item->GetClNbr()) +
                     " failed with error: " + e.Message());
        throw;
      } catch (const std::exception& e) {
        throw zb::Exception("CL#" + std::to_string(item->GetClNbr()) +
                            " failed with error: " + e.what());
      }
    } catch (...) {
      try {
        AddNote(kTaxPartlyRolledBackNote);
      } catch (...) {
        // the client's failure is the one the user must see
      }
      // The handler around AddNote has ended, so this rethrows the client's error and not a
      // failure to write the note.
      throw;
    }
  }
  AddNote(kTaxRolledBackNote);
  rollbackEnabled_ = false;
}

void TTaxPaymentResultsModel::MarkLiabsPaid() {
  AnsiString answer;
  if (!zb::ZBInputQuery("This function is password protected", "Password:", answer, '*')) return;
  const AnsiString stored = hooks_.markPaidPasswordHash ? hooks_.markPaidPasswordHash() : [] {
    Ref<zb::IzbSettings> config = MainboardExists() ? MainboardAppConfig() : nullptr;
    return config ? config->GetString(kMarkPaidPasswordSetting) : AnsiString();
  }();
  // With no stored hash any answer is refused, without a comparison.
  const bool correct = !stored.empty() && MarkPaidPasswordMatches(answer, stored);
  std::fill(answer.begin(), answer.end(), '\0');
  if (!correct) throw zb::Exception("Incorrect password");

  Ref<IqxTaxPaymentsTaskParams> params = task_->GetParams();
  const int32_t count = params ? params->Count() : 0;
  StartWait("Marking as Paid. Please wait...", count);
  zb::Defer finally([] { EndWait(); });
  Ref<TqxClientDataSet> clients = zb::Construct<TqxClientDataSet>();
  clients->SetProviderName("TMP_CL_PROV");
  clients->SetClientID(-1);
  RemoteServerDataModule::OpenDataSet(*clients, "ALL");
  clients->SetIndexFieldNames("CL_NBR");
  const AnsiString exceptions = task_->GetExceptions();
  for (int32_t i = 0; i < count; ++i) {
    Ref<IqxTaxPaymentsTaskParam> item = params->GetParam(i);
    // The exceptions log is searched by CUSTOM_CLIENT_NUMBER while the item holds CL_NBR, so each
    // client is looked up first.
    zb::ZbAssert(!clients->IsEmpty() &&
                 clients->Locate("CL_NBR", zb::Variant(item->GetClNbr()), 0));
    const AnsiString number = clients->FieldByName("CUSTOM_CLIENT_NUMBER")->AsString();
    // The colon closes the number, so client 12 is not skipped for an entry "Client 123:".
    if (exceptions.find("Client " + number + ":") != AnsiString::npos) {
      QxShowMessage("Client " + number + " has been skipped as it has errors in exceptions log");
      continue;
    }
    UpdateWait("Marking as Paid. Please wait...", i, -1);
    MarkTaxPaymentClientPaid(*item);
  }
}

}  // namespace qx
