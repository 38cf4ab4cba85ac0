/*
 * Records a reprint of checks as one history row plus one detail row for each run of consecutive
 * check numbers. The numbers are padded, sorted and merged into ranges first; then the history row
 * gets its reason, given or asked from the user, and the detail rows are linked to it. Both tables
 * are committed in one transaction, and a failure cancels the changes in both. The reason goes
 * back to the caller through a reference parameter.
 */
#include "gui/models/payroll_results/check_reprint_log.h"

#include <algorithm>

#include "classlib/util/date_utils.h"
#include "classlib/util/text_utils.h"
#include "data/datasets/transaction_manager.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "gui/models/payroll_results/payroll_expert.h"

namespace qx {

namespace {

constexpr char kReprintReasonQuestion[] = "Please, enter a reason for check reprint.";
constexpr size_t kReprintCheckDigits = 9;

// Texts filled to nine digits sort as numbers do; a longer text is a larger number, so the
// length decides first.
bool CheckTextBefore(const AnsiString& a, const AnsiString& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

std::vector<AnsiString> SplitCheckNumberList(const AnsiString& commaText) {
  std::vector<AnsiString> numbers;
  size_t start = 0;
  // With start equal to the size, the pass sees an empty entry and adds nothing, so "101,
  // 102,,103" and the same text with a closing comma both give three numbers.
  while (start <= commaText.size()) {
    size_t end = commaText.find(',', start);
    if (end == AnsiString::npos) end = commaText.size();
    const std::string_view entry = zb::Trim(std::string_view(commaText).substr(start, end - start));
    if (!entry.empty()) numbers.emplace_back(entry);
    start = end + 1;
  }
  return numbers;
}

std::vector<TCheckReprintRange> CheckReprintRanges(const std::vector<AnsiString>& checkNumbers) {
  std::vector<AnsiString> texts;
  texts.reserve(checkNumbers.size());
  for (const AnsiString& n : checkNumbers) {
    AnsiString text = n;
    // "123" becomes "000000123"; a text of nine or more characters stays as it is.
    if (text.size() < kReprintCheckDigits) text.insert(0, kReprintCheckDigits - text.size(), '0');
    texts.push_back(std::move(text));
  }
  std::sort(texts.begin(), texts.end(), CheckTextBefore);
  std::vector<int32_t> numbers;
  numbers.reserve(texts.size());
  // The conversion keeps the sorted order and raises for a text that is not a number.
  for (const AnsiString& text : texts) numbers.push_back(zb::StrToInt(text));

  std::vector<TCheckReprintRange> ranges;
  if (numbers.empty()) return ranges;
  TCheckReprintRange current{numbers[0], numbers[0]};
  for (size_t i = 1; i < numbers.size(); ++i) {
    // Compared in 64 bits because End + 1 would overflow at INT32_MAX. Sorted numbers 101, 102,
    // 103, 107 give the ranges 101-103 and 107-107. A repeated number is not End + 1 either and
    // starts a range of its own.
    if (int64_t(numbers[i]) != int64_t(current.End) + 1) {
      ranges.push_back(current);
      current.Begin = numbers[i];
    }
    current.End = numbers[i];
  }
  // The loop stores a range when the next one begins, so the last one is still open here.
  ranges.push_back(current);
  return ranges;
}

void LogCheckReprint(const std::vector<AnsiString>* checkNumbers, bool miscellaneous, int32_t prNbr,
                     AnsiString& reason, const AnsiString& givenReason) {
  // Cleared first, so the caller gets an empty reason when there is nothing to log or an exception
  // is raised.
  reason.clear();
  // A null list means no logging at all; an empty list still makes a history row, without details.
  if (!checkNumbers) return;
  // A bad number raises here, before any row is made.
  const std::vector<TCheckReprintRange> ranges = CheckReprintRanges(*checkNumbers);

  TDM_CLIENT* payroll = DM_PAYROLL();
  Ref<TqxClientDataSet> history(payroll->GetPR_REPRINT_HISTORY());
  Ref<TqxClientDataSet> detail(payroll->GetPR_REPRINT_HISTORY_DETAIL());
  RemoteServerDataModule::OpenDataSet(*history, "PR_NBR=" + zb::IntToStr(prNbr));
  RemoteServerDataModule::OpenDataSet(*detail, "PR_REPRINT_HISTORY_NBR=1");
  Ref<TTransactionManager> transaction = zb::Construct<TTransactionManager>();
  // Both tables belong to the one transaction, so the history row and its details are committed
  // together.
  transaction->SetDataSets({history, detail});

  try {
    history->Insert();
    history->FieldByName("PR_NBR")->SetAsInteger(prNbr);
    history->FieldByName("REPRINT_DATE")->SetAsDateTime(zb::Now());
    zb::TzbField* reasonField = history->FieldByName("REASON");
    if (!givenReason.empty()) {
      reasonField->SetAsString(givenReason);
    } else {
      TPayroll_Expert expert;
      expert.DataSource().SetDataSet(history.get());
      zb::Variant unused;
      // Asks again for as long as the field is null, so the loop cannot be left without a value
      // except by an exception. The expert works on the history dataset, whose inserted row is
      // still unposted.
      while (reasonField->IsNull())
        expert.AskValue(TExpertValueKind::Memo, kReprintReasonQuestion, unused,
                        {zb::Variant("REASON")});
    }
    reason = reasonField->AsString();
    history->Post();

    // Each detail row takes the new history row's number before it is posted (the table
    // link copies it when the row is made); the commit turns that temporary number into
    // the stored one.
    const zb::Variant historyNbr = history->FieldByName("PR_REPRINT_HISTORY_NBR")->Value();
    for (const TCheckReprintRange& range : ranges) {
      detail->Append();
      zb::TzbField* link = detail->FieldByName("PR_REPRINT_HISTORY_NBR");
      // Written only when the link is missing or differs from the new history row's number.
      if (link->IsNull() || !(link->Value() == historyNbr)) link->SetValue(historyNbr);
      detail->FieldByName("MISCELLANEOUS_CHECK")->SetAsString(miscellaneous ? "Y" : "N");
      detail->FieldByName("BEGIN_CHECK_NUMBER")->SetAsInteger(range.Begin);
      detail->FieldByName("END_CHECK_NUMBER")->SetAsInteger(range.End);
      detail->Post();
    }
    transaction->Commit();
  } catch (...) {
    // Nothing of this call stays behind in the shared tables.
    for (const Ref<TqxClientDataSet>& ds : {history, detail}) {
      // A row still being inserted or edited is cancelled first; CancelChanges then drops the rows
      // already posted to the dataset.
      if (ds->State() == zb::TDataSetState::dsInsert || ds->State() == zb::TDataSetState::dsEdit)
        ds->Cancel();
      ds->CancelChanges();
    }
    // The reason was filled before the commit, so it is emptied again for a reprint that was not
    // recorded.
    reason.clear();
    throw;
  }
}

}  // namespace qx
