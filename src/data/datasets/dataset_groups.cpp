/*
 * Opens groups of client datasets with one request and saves them in one transaction. Opening
 * fills in client and date defaults, adds lookup datasets and puts closed parents before linked
 * children; each closed dataset then becomes one request entry, and the results are read back in
 * that order. A retrieve condition starting with "@" links a dataset to a parent: it is cut into
 * pieces here and becomes a list of the parent's values, or a reference to the parent's entry
 * while the parent is closed. Saving collects the databases touched, then applies the changed
 * datasets between start and commit or rollback.
 */
#include "data/datasets/dataset_groups.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

#include "classlib/base/defer.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/access/thread_state.h"
#include "data/datasets/shadow_dataset.h"
#include "data/get_data.h"
#include "data/tables/dd_database.h"
#include "data/tables/sql_literals.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "framework/values/global_flag_info.h"

namespace qx {

namespace {

// Sizes of the value lists in BuildMasterValuesCondition: 3000 parent rows are split into lists of
// 1399, 1400 and 201 values.
constexpr size_t kFirstListValues = 1399;
constexpr size_t kListValues = 1400;
// Longest text of those lists, in characters, before a single range replaces them.
constexpr size_t kMaxValuesCondition = 20480;

// The text in double quotes, each double quote inside doubled.
AnsiString Quoted(std::string_view text) { return QuotedText(text, '"'); }

// Where the text after the n-th "@" starts (n from 1), or npos when there are fewer.
size_t AfterSeparator(std::string_view condition, int n) {
  // In "@A@12@B" the second "@" is at index 2, so n = 2 gives 3 and ConditionPiece returns "12".
  size_t start = 0;
  for (int i = 0; i < n; ++i) {
    start = condition.find('@', start);
    if (start == std::string_view::npos) return start;
    ++start;
  }
  return start;
}

// The piece after the n-th "@" up to the next one (n from 1); empty when missing.
AnsiString ConditionPiece(std::string_view condition, int n) {
  const size_t start = AfterSeparator(condition, n);
  if (start == std::string_view::npos) return {};
  size_t end = condition.find('@', start);
  // Without a further "@" the count is npos, which takes the rest of the text.
  return AnsiString(condition.substr(start, end == std::string_view::npos ? end : end - start));
}

// Reads PendingRequest, so it has to be asked before OpenDataSetArray moves that request out of
// the dataset.
bool IsServerRoutine(const TqxClientDataSet& dataSet) {
  return dataSet.PendingRequest &&
         zb::StrStartsWith(dataSet.PendingRequest->GetName(), ";", zb::CaseSensitivity::Sensitive);
}

bool Contains(const TArrayDS& dataSets, const TqxClientDataSet* dataSet) {
  return std::any_of(dataSets.begin(), dataSets.end(),
                     [&](const Ref<TqxClientDataSet>& d) { return d.get() == dataSet; });
}

// A closed dataset of a client table takes the current client; one with DefaultAsOfDate
// that is not temporary takes the thread's as-of date.
void ApplyOpenDefaults(TqxClientDataSet& dataSet) {
  // OpenDataSetArray runs this twice, the second time for datasets that joined the group as
  // lookups; an open dataset is left as it is.
  if (dataSet.Active()) return;
  char letter = GetDatabaseLetterOfTable(TqxClientDataSet::GetDataSetTableName(dataSet));
  if (dataSet.ClientID() == 0 && letter == 'C') dataSet.SetClientID(CurrentClientID());
  if (dataSet.DefaultAsOfDate && letter != 'T') dataSet.SetAsOfDate(ThreadAsOfDate());
}

// A lookup dataset of another client or date is closed and takes the client and date of
// dataSet.
void AlignLookupDataSet(TqxClientDataSet& lookup, const TqxClientDataSet& dataSet,
                        bool dateOnlyWhenDefault) {
  // A negative client ID never counts as another client, and it is not overwritten below either.
  bool otherClient = lookup.ClientID() >= 0 && lookup.ClientID() != dataSet.ClientID();
  // With dateOnlyWhenDefault a differing date matters only for a lookup that has DefaultAsOfDate;
  // otherwise a differing date is enough to close the lookup.
  bool otherDate =
      lookup.AsOfDate() != dataSet.AsOfDate() && (!dateOnlyWhenDefault || lookup.DefaultAsOfDate);
  if (lookup.Active() && !otherClient && !otherDate) return;
  // A lookup open for another client or date loses its condition; one that was already closed
  // keeps the condition it is about to be opened with.
  if (lookup.Active()) lookup.SetRetrieveCondition("");
  lookup.Close();
  if (lookup.ClientID() >= 0) lookup.SetClientID(dataSet.ClientID());
  if (lookup.DefaultAsOfDate) lookup.SetAsOfDate(dataSet.AsOfDate());
}

bool IsLookupColumn(const TqxClientDataSet& dataSet, const zb::TzbField& field) {
  if (field.FieldKind() == zb::TFieldKind::fkLookup) return true;
  // An internally calculated field counts as a lookup only when the dataset lists its name,
  // compared without regard to case.
  if (field.FieldKind() != zb::TFieldKind::fkInternalCalc) return false;
  const std::vector<AnsiString>& names = dataSet.LookupFieldNames();
  return std::any_of(names.begin(), names.end(),
                     [&](const AnsiString& n) { return zb::SameText(n, field.FieldName()); });
}

// The datasets being added by AddLookupDataSets on this thread (a cycle check).
thread_local std::vector<const TqxClientDataSet*> lookupsInProgress;

// The table a dataset's changes are saved to.
AnsiString SaveTableOf(const TqxClientDataSet& dataSet) {
  if (!dataSet.SaveTableName.empty()) return zb::UpperCase(dataSet.SaveTableName);
  // The provider "Co_Prov" gives the table "CO"; a name without "_PROV" is used whole. The upper
  // case also matters to the case-sensitive "CL" test in SaveDateOf.
  AnsiString provider = zb::UpperCase(dataSet.ProviderName());
  size_t suffix = provider.find("_PROV");
  return suffix == AnsiString::npos ? provider : provider.substr(0, suffix);
}

double SaveDateOf(const TqxClientDataSet& dataSet, const AnsiString& table) {
  // The first non-zero date wins: the thread's effective date, then the dataset's own, then the
  // thread's fallback date, which only certain tables may use. For other tables the date may stay
  // 0.
  double date = ThreadEffectiveDate();
  if (date == 0) date = dataSet.AsOfDate();
  if (date == 0 &&
      (zb::StrStartsWith(table, "CL", zb::CaseSensitivity::Sensitive) || FallbackDatedTable(table)))
    date = ThreadFallbackDate();
  // The date without its time: toward zero, also for days before 1899-12-30, whose time
  // of day is the fraction's absolute value.
  return std::trunc(date);
}

// The calling context's PR table of the client database; nullptr without a dictionary
// that has one.
Ref<TqxClientDataSet> PayrollTable() {
  if (!DictionaryHasTable("PR")) return nullptr;
  const TddDatabaseClass* database = GetDatabaseClassByTableName("PR");
  if (!database || database->DatabaseLetter() != 'C') return nullptr;
  return GetDictionaryTable(*database, GetTableClassByName("PR"));
}

// A save that touches payroll data of a company whose regular payroll is being processed
// elsewhere stops with ELockedResource. Adjustment payrolls (A, D, M, T) are not checked.
void CheckPayrollInProcess(const TArrayDS& dataSets) {
  // The dataset's component name decides here, not its table or provider.
  bool touchesPayroll = std::any_of(dataSets.begin(), dataSets.end(), [](const auto& d) {
    return d && zb::StrStartsWith(d->Name(), "PR", zb::CaseSensitivity::Sensitive);
  });
  if (!touchesPayroll) return;
  Ref<TqxClientDataSet> pr = PayrollTable();
  if (!pr || !pr->Active()) return;
  zb::TzbField* type = pr->FindField("PAYROLL_TYPE");
  AnsiString payrollType = type ? type->AsString() : AnsiString();
  // The type comes from the current record of the context's PR table; an empty type ends the check
  // as well.
  if (payrollType.empty() || AnsiString("ADMT").find(payrollType[0]) != AnsiString::npos) return;
  Ref<IqxGlobalFlagsManager> flags = MainboardGlobalFlagsManager();
  zb::CheckCondition(flags != nullptr, "No global flags manager");
  Ref<IqxGlobalFlagInfo> flag;
  zb::TzbField* company = pr->FindField("CO_NBR");
  // The flag is keyed by client and company: client 12 with CO_NBR 345 asks for "12_345". A flag
  // handed back means the lock is held.
  flags->GetLockedFlag(
      "CoPayrollOperation",
      zb::IntToStr(CurrentClientID()) + "_" + (company ? company->AsString() : AnsiString()), flag);
  if (flag)
    throw ELockedResource("A payroll for this company is being processed by " + flag->GetText3() +
                              ". You can not make payroll changes.",
                          1000019);
}

// Stable reordering so that a closed parent that a parent-linked child of the group is
// selected by comes before that child: the server selects the child's rows by the values
// the parent's entry kept earlier in the same request.
void PutLinkedParentsFirst(TArrayDS& dataSets) {
  // Places depth first: with C linked to B and B to A, all closed, the group C, B, A becomes A, B,
  // C. Datasets without such links keep their relative order.
  TArrayDS ordered;
  std::vector<const TqxClientDataSet*> placing;
  std::function<void(const Ref<TqxClientDataSet>&)> place = [&](const Ref<TqxClientDataSet>& d) {
    // placing keeps each dataset whose placement has begun, so parents that link in a circle end
    // the recursion instead of repeating it.
    if (Contains(ordered, d.get()) ||
        std::find(placing.begin(), placing.end(), d.get()) != placing.end())
      return;
    placing.push_back(d.get());
    if (!d->Active() && HasParentCondition(*d)) {
      Ref<TqxClientDataSet> parent = GetConditionMaster(*d);
      // An open parent needs no place, because BuildRetrieveCondition lists its values directly.
      if (!parent->Active() && Contains(dataSets, parent.get())) place(parent);
    }
    ordered.push_back(d);
  };
  for (const Ref<TqxClientDataSet>& d : dataSets) place(d);
  dataSets = std::move(ordered);
}

// The link column of a parent-linked child, as the dictionary spells it: a column of the
// parent's table (the values are the parent's) and, for a dictionary table, of the child's.
AnsiString LinkColumn(const TqxClientDataSet& child, const TqxClientDataSet& parent) {
  AnsiString column = DictionaryColumn(parent, GetConditionLinkField(child));
  if (const auto* table = dynamic_cast<const TddTable*>(&child))
    column = DictionaryColumn(table->TableClass(), column);
  return column;
}

bool AllGiven(const TArrayDS& dataSets) {
  return std::none_of(dataSets.begin(), dataSets.end(), [](const auto& d) { return !d; });
}

}  // namespace

TqxDBKinds DBKindsOfLetter(char letter) {
  // An unknown letter gives the empty set, which adds no database to the transaction in
  // ApplyDataSetChanges.
  switch (letter) {
    case 'S':
      return {kDBKindSystem};
    case 'B':
      return {kDBKindServiceBureau};
    case 'C':
      return {kDBKindClient};
    case 'T':
      return {kDBKindTemporary};
    default:
      return {};
  }
}

// ---- conditions

void SetDataSetCondition(TqxClientDataSet& dataSet, const AnsiString& condition, bool resetFilter) {
  ClientDataSetHooks().SetDataSetCondition(dataSet, condition, resetFilter);
}

void SetClientAndCondition(TqxClientDataSet& dataSet, int32_t clientID, const AnsiString& condition,
                           bool resetFilter) {
  if (clientID != dataSet.ClientID()) dataSet.SetClientID(clientID);
  SetDataSetCondition(dataSet, condition, resetFilter);
}

void SetConditionFromParent(TqxClientDataSet& child, int32_t clientID, const AnsiString& fieldName,
                            TqxClientDataSet& parent, const AnsiString& value) {
  // The parent has to be a dictionary table, since BuildParentCondition takes a TddTable; a plain
  // client dataset stops at the assertion.
  auto* table = dynamic_cast<TddTable*>(&parent);
  zb::ZbAssert(table != nullptr);
  SetClientAndCondition(child, clientID, BuildParentCondition(fieldName, *table, value), true);
}

bool HasParentCondition(const TqxClientDataSet& dataSet) {
  return zb::StrStartsWith(dataSet.RetrieveCondition(), "@", zb::CaseSensitivity::Sensitive);
}

Ref<TqxClientDataSet> GetConditionMaster(const TqxClientDataSet& dataSet) {
  AnsiString numberText = ConditionPiece(dataSet.RetrieveCondition(), 2);
  int32_t number = 0;
  auto [end, ec] =
      std::from_chars(numberText.data(), numberText.data() + numberText.size(), number);
  // The whole piece has to be a number: "12x" counts as 0, and 0 never matches a table in the
  // search below.
  if (ec != std::errc() || end != numberText.data() + numberText.size()) number = 0;
  Ref<IqxDataAccess> dataAccess = ContextDataAccess();
  zb::ZbAssert(dataAccess != nullptr);
  Ref<TqxClientDataSet> master(
      dynamic_cast<TqxClientDataSet*>(dataAccess->FindOpenDataSet(number).get()));
  // A parent of the same group is still closed: the context's shared table of that number.
  if (!master) {
    Ref<zb::TComponent> owner = dataAccess->GetDataSetsOwner();
    for (int32_t i = 0; owner && !master && i < owner->ComponentCount(); ++i)
      if (auto* table = dynamic_cast<TddTable*>(owner->Components(i));
          table && number != 0 && table->TableClass().TableNumber() == number)
        master = Ref<TqxClientDataSet>(table);
  }
  // Callers use the result without a null check, so a condition that names no known parent has to
  // stop here.
  zb::ZbAssert(master != nullptr);
  return master;
}

AnsiString GetConditionLinkField(const TqxClientDataSet& dataSet) {
  return ConditionPiece(dataSet.RetrieveCondition(), 5);
}

AnsiString GetConditionOwnPart(const TqxClientDataSet& dataSet) {
  const AnsiString& condition = dataSet.RetrieveCondition();
  const size_t start = AfterSeparator(condition, 6);
  if (start == std::string_view::npos) return {};
  // Unlike the other pieces, the own part runs to the end of the text, so an "@" inside it is
  // kept.
  return condition.substr(start);
}

AnsiString BuildMasterValuesCondition(const AnsiString& fieldName, TqxClientDataSet* parent) {
  zb::ZbAssert(parent != nullptr);
  const AnsiString column = DictionaryColumn(*parent, fieldName);
  // The rows are walked on a shadow of the parent, not on the parent itself.
  Ref<TqxShadowClientDataSet> shadow = GetShadowDataSet(*parent);
  zb::TzbField* field = shadow->FieldByName(column);
  // Each list is column + " in (" + values + ") "; the lists are joined by " or ".
  const AnsiString listStart = column + " in (";
  const AnsiString listEnd = ") ";
  AnsiString lists;
  size_t inList = 0, listSize = kFirstListValues;
  // The bounds are gathered in the same walk, because the length of the lists, and so the need for
  // a range, is known only at its end.
  int32_t lowest = 0, highest = 0;
  bool any = false;
  for (shadow->First(); !shadow->Eof(); shadow->Next()) {
    int32_t value = field->AsInteger();
    if (!any || value < lowest) lowest = value;
    if (!any || value > highest) highest = value;
    // The first value opens the first list; for PR_NBR with the rows 5 and 7 the result is
    // "(PR_NBR in (5,7) )".
    if (!any) {
      lists = listStart;
    } else if (inList == listSize) {
      lists += listEnd + " or " + listStart;
      inList = 0;
      listSize = kListValues;
    } else {
      lists += ',';
    }
    lists += SqlInteger(value);
    ++inList;
    any = true;
  }
  shadow->ShadowLastKey = -1;  // the walk moved the shadow's cursor
  // A parent without rows must select no child rows, and an empty "in ()" would not be valid SQL.
  if (!any) return "1=0";
  lists += listEnd;
  // The outer parentheses keep the " or " between lists together when the caller appends " and
  // (...)".
  if (lists.size() <= kMaxValuesCondition) return "(" + lists + ")";
  // The range replaces lists that are too long; it also matches numbers between the bounds that
  // the parent does not hold.
  return "(" + column + " between " + SqlInteger(lowest) + " and " + SqlInteger(highest) + ")";
}

AnsiString BuildRetrieveCondition(TqxClientDataSet* dataSet) {
  if (!dataSet) return {};
  AnsiString r;
  if (HasParentCondition(*dataSet)) {
    Ref<TqxClientDataSet> parent = GetConditionMaster(*dataSet);
    AnsiString field = LinkColumn(*dataSet, *parent);
    AnsiString own = GetConditionOwnPart(*dataSet);
    // A closed parent has no values to list yet, so the entry names the link column and the
    // parent's provider instead. With an open parent the own part is put in parentheses, so that
    // an "or" in it cannot widen the selection beyond the parent's values.
    if (!parent->Active())
      r = "SELECT=" + Quoted(own) + ",UPFIELD=" + field + ",UPPROVIDER=" + parent->ProviderName();
    else if (!own.empty())
      r = "SELECT=" +
          Quoted(BuildMasterValuesCondition(field, parent.get()) + " and (" + own + ")");
    else
      r = "SELECT=" + Quoted(BuildMasterValuesCondition(field, parent.get()));
  } else if (zb::SameText(dataSet->RetrieveCondition(), "ALL")) {
    // "ALL" sends nothing after "SELECT=", not even quotes, unlike an empty condition, which goes
    // through Quoted.
    r = "SELECT=";
  } else {
    r = "SELECT=" + Quoted(dataSet->RetrieveCondition());
  }
  const std::vector<AnsiString>& values = dataSet->LoadValues();
  if (!values.empty()) {
    AnsiString comma;
    // The load values CO_NBR and PR_NBR, for example, are joined to "CO_NBR,PR_NBR" before
    // quoting.
    for (const AnsiString& v : values)
      comma += (comma.empty() ? "" : ",") + DictionaryColumn(*dataSet, v);
    r += ",LOADVALS=" + Quoted(comma);
  }
  return r;
}

// ---- building the group

void AddDataSetParentFirst(TqxClientDataSet& dataSet, TArrayDS& dataSets) {
  // Taken before the erase, since the array may hold the last reference to the dataset.
  Ref<TqxClientDataSet> entry(&dataSet);
  // Removing an earlier entry avoids duplicates and lets the dataset move forward when a table
  // that refers to it has joined since.
  std::erase_if(dataSets, [&](const Ref<TqxClientDataSet>& d) { return d.get() == &dataSet; });
  if (auto* table = dynamic_cast<TddTable*>(&dataSet)) {
    const TddTableClass& tableClass = table->TableClass();
    for (size_t i = 0; i < dataSets.size(); ++i) {
      auto* other = dynamic_cast<TddTable*>(dataSets[i].get());
      if (!other) continue;
      for (const TddReferenceDesc& ref : other->TableClass().GetParentReferences()) {
        // Adding a parent to the group X, CHILD gives X, PARENT, CHILD: it goes before the first
        // table whose class refers to it.
        if (ref.TableClass == &tableClass) {
          dataSets.insert(dataSets.begin() + static_cast<ptrdiff_t>(i), entry);
          return;
        }
      }
    }
  }
  dataSets.push_back(entry);
}

void AddLookupDataSets(TqxClientDataSet& dataSet, TArrayDS& dataSets) {
  if (!dataSet.LookupsEnabled()) return;
  // A lookup chain that leads back to a dataset still being added, such as A to B to A, would
  // recurse without end.
  zb::ZbAssert(std::find(lookupsInProgress.begin(), lookupsInProgress.end(), &dataSet) ==
                   lookupsInProgress.end(),
               "You can't do cross references for lookup fields");
  lookupsInProgress.push_back(&dataSet);
  // Runs on exceptions too; an entry left behind would make the next call for this dataset on the
  // thread fail the assertion.
  zb::Defer done([&] { std::erase(lookupsInProgress, &dataSet); });
  AddDataSetParentFirst(dataSet, dataSets);
  for (size_t i = 0; i < dataSet.FieldCount(); ++i) {
    zb::TzbField* field = dataSet.Field(i);
    if (!IsLookupColumn(dataSet, *field)) continue;
    auto* lookup = dynamic_cast<TqxClientDataSet*>(field->LookupDataSet);
    if (!lookup) continue;
    // Done before the recursion, so that the lookup's own lookups are aligned with the client and
    // date it has just taken.
    AlignLookupDataSet(*lookup, dataSet, true);
    AddLookupDataSets(*lookup, dataSets);
  }
  // The handler can name datasets that no field points to; null entries are skipped, and each one
  // brings its own lookups along.
  if (dataSet.OnAddLookups) {
    TArrayDS more;
    dataSet.OnAddLookups(more);
    for (const Ref<TqxClientDataSet>& other : more) {
      if (!other) continue;
      AlignLookupDataSet(*other, dataSet, false);
      AddLookupDataSets(*other, dataSets);
    }
  }
}

// ---- opening

void OpenDataSets(const TArrayDS& dataSets) {
  // The group grows and is reordered while opening, so the caller's list is copied.
  TArrayDS group = dataSets;
  OpenDataSetArray(group);
}

void OpenDataSetArray(TArrayDS& dataSets) {
  if (dataSets.empty()) return;
  zb::ZbAssert(AllGiven(dataSets));
  Ref<IqxContext> context = Context();
  // Without a logged-in user ordinary datasets silently stay closed, but a server routine is an
  // error.
  if (!context || !context->GetUserAccount()) {
    bool routine = std::any_of(dataSets.begin(), dataSets.end(),
                               [](const auto& d) { return d && IsServerRoutine(*d); });
    zb::CheckCondition(!routine, "A server routine cannot run without a logged-in user");
    return;
  }
  for (const Ref<TqxClientDataSet>& d : dataSets) ApplyOpenDefaults(*d);

  // AddLookupDataSets erases and inserts in dataSets, so the loop runs over a copy with the
  // datasets originally passed in.
  const TArrayDS given = dataSets;
  for (size_t i = given.size(); i-- > 0;) {
    TqxClientDataSet& d = *given[i];
    if (d.OpenWithLookups) AddLookupDataSets(d, dataSets);
    if (!HasParentCondition(d)) continue;
    Ref<TqxClientDataSet> parent = GetConditionMaster(d);
    if (parent->Active()) continue;
    // The server finds a closed parent's values only within the same request, so the parent must
    // be part of the group.
    zb::ZbAssert(Contains(dataSets, parent.get()));
    // Makes the parent's entry carry the link column in LOADVALS; this has to happen before
    // BuildRetrieveCondition runs for the parent.
    parent->AddLoadValue(LinkColumn(d, *parent));
  }
  if (std::all_of(dataSets.begin(), dataSets.end(), [](const auto& d) { return d->Active(); }))
    return;
  PutLinkedParentsFirst(dataSets);

  TGetDataParams request;
  std::vector<TqxClientDataSet*> closed;
  StartWait("", 0);
  // Covers every exit below, exceptions included; closed is still empty here and is captured by
  // reference.
  zb::Defer finally([&] {
    EndWait();
    for (TqxClientDataSet* d : closed) d->EnableControlsAndNotify();
  });
  bool routine = false;
  for (const Ref<TqxClientDataSet>& d : dataSets) {
    // Tested before the pending request is moved out below, after which the dataset would no
    // longer look like a routine.
    routine = routine || IsServerRoutine(*d);
    ApplyOpenDefaults(*d);
    if (d->Active()) continue;
    d->DisableControls();
    // closed grows in step with the request, which gives the reading loop at the end the order of
    // the entries.
    closed.push_back(d.get());
    Ref<IExecDSWrapper> wrapper;
    // A named query on a custom provider comes first, then a pending request, and only then the
    // retrieve condition.
    if (!d->QueryName.empty() && d->ProviderName().find("CUSTOM_PROV") != AnsiString::npos) {
      wrapper = TExecDSWrapper::Create(d->QueryName)->AsExecDSWrapper();
    } else if (d->PendingRequest) {
      // A pending request serves one opening only; the next one falls back to the retrieve
      // condition.
      wrapper = std::move(d->PendingRequest);
      d->PendingRequest = nullptr;
    } else {
      AnsiString name = BuildRetrieveCondition(d.get());
      if (d->AsOfDate() != 0) name += ",ASOF=" + zb::FloatToStr(d->AsOfDate());
      wrapper = TExecDSWrapper::Create(name)->AsExecDSWrapper();
      // Load values hold for one request; kept, they would be asked for again at the next opening.
      d->LoadValues().clear();
    }
    request.AddRequest(d->ProviderName(), d->ClientID(), wrapper);
  }
  if (request.Count() == 0) return;
  Ref<IqxDBAccess> dbAccess = RequiredContextDBAccess();
  if (routine) {
    // A routine travels alone and returns here before any rows are read into a dataset.
    zb::ZbAssert(request.Count() == 1);
    dbAccess->ApplyTableChanges(";StoredProc", request.Stream(), 0);
    return;
  }
  TGetDataResults results(dbAccess->GetDataSets(request));
  for (TqxClientDataSet* d : closed) results.ReadDataSet(*d, false);
}

// ---- saving

void CommitDataSets(const TArrayDS& dataSets) { ApplyDataSetChanges(dataSets); }

void ApplyDataSetChanges(const TArrayDS& dataSets) {
  zb::ZbAssert(AllGiven(dataSets));
  // Checked before any control is disabled or a transaction begun, so a locked payroll leaves
  // nothing to undo.
  if (!SkipPayrollLockCheck()) CheckPayrollInProcess(dataSets);
  if (dataSets.empty()) return;
  StartWait("", 0);
  for (const Ref<TqxClientDataSet>& d : dataSets) d->DisableControls();
  // Also runs on the early return below and when the save fails, so each DisableControls gets its
  // counterpart.
  zb::Defer finally([&] {
    for (const Ref<TqxClientDataSet>& d : dataSets) d->EnableControlsAndNotify();
    EndWait();
  });
  auto changed = [](TqxClientDataSet& d) { return d.Active() && d.HasChanges(); };
  int32_t client = 0;
  uint8_t kinds = 0;
  for (const Ref<TqxClientDataSet>& d : dataSets) {
    if (!changed(*d)) continue;
    // Datasets with client 0 or below can be saved together with those of one client.
    if (d->ClientID() > 0) {
      zb::ZbAssert(client == 0 || client == d->ClientID(), "Can't save data for multiple clients!");
      client = d->ClientID();
    }
    // The transaction has to name its databases at the start, so they are collected first: tables
    // of the letters C and S give the client and system kinds together.
    kinds |= DBKindsOfLetter(GetDatabaseLetterOfTable(SaveTableOf(*d))).Bits();
  }
  // With no changes in the group no transaction is started.
  if (kinds == 0) return;
  Ref<IqxDBAccess> dbAccess = RequiredContextDBAccess();
  dbAccess->StartTransaction(TqxDBKinds::FromBits(kinds));
  try {
    // Changes are applied in the order of the caller's list, which is not rearranged here.
    for (const Ref<TqxClientDataSet>& d : dataSets) {
      if (!changed(*d)) continue;
      AnsiString table = SaveTableOf(*d);
      dbAccess->ApplyDataSetChanges(table, Ref<IqxTransactionDataSet>(d.get()),
                                    SaveDateOf(*d, table));
    }
    dbAccess->CommitTransaction();
  } catch (...) {
    try {
      dbAccess->RollbackTransaction();
    } catch (...) {
      // the save's own failure is the one to report
    }
    // The inner handler has ended by now, so this rethrows the exception that stopped the save,
    // not one from the rollback.
    throw;
  }
}

void CancelDataSetsChanges(const TArrayDS& dataSets) {
  for (const Ref<TqxClientDataSet>& d : dataSets)
    if (d->Active()) d->CancelChanges();
}

void SaveDataSetsState(const TArrayDS& dataSets, bool withData) {
  for (const Ref<TqxClientDataSet>& d : dataSets) d->SaveState(withData);
}

void RestoreDataSetsState(const TArrayDS& dataSets) {
  for (const Ref<TqxClientDataSet>& d : dataSets) d->RestoreState();
}

// Each of these three calls fetches the context's database access anew, so the start and end of
// one transaction belong in the same context.
void StartDBTransaction(TqxDBKinds kinds) { RequiredContextDBAccess()->StartTransaction(kinds); }
void CommitDBTransaction() { RequiredContextDBAccess()->CommitTransaction(); }
void RollbackDBTransaction() { RequiredContextDBAccess()->RollbackTransaction(); }

void InitDataSetGroups() {
  // Starts from the current hooks and replaces one, so that others, such as the
  // SetDataSetCondition hook used above, stay in place.
  TqxClientDataSetHooks hooks = ClientDataSetHooks();
  hooks.OpenDataSets = OpenDataSets;
  SetClientDataSetHooks(std::move(hooks));
}

}  // namespace qx
