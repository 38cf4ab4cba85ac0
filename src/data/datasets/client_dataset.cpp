/*
 * Adds opening by condition, combined filters, automatic keys and status dates, notifications and
 * saved states to the client dataset. An ordinary Open goes out through a replaceable hook, which
 * comes back through InternalOpen; a flag held during that call sends the second Open to the base
 * class. The condition a dataset was loaded with is kept apart from the current retrieve
 * condition, which can narrow the loaded records without a reload. Changes made while controls are
 * disabled are remembered and announced once when EnableControlsAndNotify enables them again, so
 * code that disables controls should end with that call.
 */
#include "data/datasets/client_dataset.h"

#include <algorithm>
#include <cstdio>

#include "classlib/base/defer.h"
#include "classlib/component/published.h"
#include "classlib/dataset/data_packet.h"
#include "classlib/util/text_utils.h"
#include "data/access/thread_state.h"
#include "data/tables/dd_database.h"
#include "framework/core/context.h"

namespace qx {

ZB_PUBLISHED(
    TqxClientDataSet, TqxCustomClientDataSet,
    zb::Published("AlwaysCallCalcFields", &TqxClientDataSet::AlwaysCallCalcFields).Default(0),
    zb::Published("QueryName", &TqxClientDataSet::QueryName).Stored(false),
    zb::Published("OpenWithLookups", &TqxClientDataSet::OpenWithLookups).Default(1),
    zb::Published("Filter", &TqxClientDataSet::Filter, &TqxClientDataSet::SetFilter),
    zb::Published("Filtered", &TqxClientDataSet::Filtered, &TqxClientDataSet::SetFiltered)
        .Default(0),
    zb::Published("RetrieveCondition", &TqxClientDataSet::GetRetrieveCondition,
                  &TqxClientDataSet::SetRetrieveCondition)
        .Stored(false),
    zb::Published("ClientID", &TqxClientDataSet::ClientID, &TqxClientDataSet::SetClientID)
        .Default(0),
    zb::Published("DefaultAsOfDate", &TqxClientDataSet::DefaultAsOfDate).Default(1),
    zb::Published("AsOfDate", &TqxClientDataSet::AsOfDate, &TqxClientDataSet::SetAsOfDate)
        .AsDateTime()
        .Stored(&TqxClientDataSet::IsAsOfDateStored),
    zb::Published("DeleteChildren", &TqxClientDataSet::DeleteChildren).Default(0))

namespace {

bool IsBlank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Blanks removed and letters upper-cased outside single-quoted literals.
AnsiString NormalizeCondition(std::string_view text) {
  // Used for comparison only. For example co_nbr = 5 and name = 'Ab c' becomes CO_NBR=5ANDNAME='Ab
  // c'. A doubled quote inside a literal flips the flag twice, so the text after it still counts
  // as quoted.
  AnsiString r;
  r.reserve(text.size());
  bool quoted = false;
  for (char c : text) {
    if (c == '\'') quoted = !quoted;
    if (quoted || c == '\'') {
      r += c;
    } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      r += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
  }
  return r;
}

void DefaultSetDataSetCondition(TqxClientDataSet& ds, const AnsiString& condition,
                                bool resetFilter) {
  // A changed date closes the dataset unless its name starts with TMP_, so this comes before the
  // test of Active below.
  if (ThreadAsOfDate() != ds.AsOfDate()) ds.SetAsOfDate(ThreadAsOfDate());
  // The word ALL, in any case, stands for no condition.
  AnsiString c = zb::SameText(condition, "ALL") ? AnsiString() : condition;
  // Compared with the condition of the last load, not with the retrieve condition, which may have
  // been narrowed since. An equal condition keeps the loaded records.
  if (!ConditionsEqual(ds.LoadedCondition(), c)) ds.Close();
  if (!ds.Active()) {
    // The dataset is closed here, so this only stores the text; opening is left to the caller.
    ds.SetRetrieveCondition(c);
    ds.SetFiltered(false);
    ds.SetUserFiltered(false);
  } else if (resetFilter) {
    ds.SetFiltered(false);
    ds.SetUserFiltered(false);
  }
}

TqxClientDataSetHooks DefaultHooks() {
  TqxClientDataSetHooks h;
  h.OpenDataSets = [](const TArrayDS& dataSets) {
    for (const Ref<TqxClientDataSet>& ds : dataSets)
      if (ds && !ds->Active()) ds->InternalOpen();
  };
  h.SetDataSetCondition = DefaultSetDataSetCondition;
  h.ServerTime = [] { return zb::Now(); };
  h.FocusFieldControl = [](TqxClientDataSet&, zb::TzbField&) {};
  return h;
}

TqxClientDataSetHooks& Hooks() {
  // Built on first use, so the defaults are there even when nothing was installed.
  static TqxClientDataSetHooks hooks = DefaultHooks();
  return hooks;
}

bool IsFloatField(const zb::TzbField& f) {
  return f.DataType() == zb::TFieldType::ftFloat || f.DataType() == zb::TFieldType::ftCurrency;
}

// The picture mask of a float field whose display format has n decimals.
AnsiString FloatPictureMask(size_t n) {
  // Zero and one decimals share a fixed mask, because n - 1 in the general mask would wrap round
  // for 0 and give a repeat count of 0 for 1. For n = 2 the general mask gets the counts 2 and 1.
  if (n < 2) return "[-]{{#[#][#]{{;,###*[;,###]},*#}[.*1[#]]},.#}";
  char buf[96];
  std::snprintf(buf, sizeof buf, "[-]{{#[#][#]{{;,###*[;,###]},*#}[.*%zu[#]]},.#*%zu[#]}", n,
                n - 1);
  return buf;
}

// The mask of FloatPictureMask(n), made once per n for the usual numbers of decimals (every
// opening sets the mask of every float field).
const AnsiString& FloatPictureMaskOf(size_t n) {
  constexpr size_t kKept = 16;
  static const std::vector<AnsiString> kept = [] {
    std::vector<AnsiString> masks;
    for (size_t i = 0; i < kKept; ++i) masks.push_back(FloatPictureMask(i));
    return masks;
  }();
  if (n < kKept) return kept[n];
  // For 16 or more decimals the result lives in one buffer per thread, so the reference holds only
  // until the next such call on that thread.
  thread_local AnsiString other;
  other = FloatPictureMask(n);
  return other;
}

// Sets the field's line "<field>\t<mask>\tT\tF" of the masks; a line that already reads
// so is left as it is (a reopened dataset keeps its masks).
void SetPictureMask(std::vector<AnsiString>& masks, std::string_view field, std::string_view mask) {
  constexpr std::string_view kTail = "\tT\tF";
  const auto assign = [&](AnsiString& line) {
    line.clear();
    line.reserve(field.size() + mask.size() + 1 + kTail.size());
    line.append(field).append(1, '\t').append(mask).append(kTail);
  };
  for (AnsiString& l : masks) {
    const std::string_view line(l);
    // The whole name up to the tab is compared, so a field whose name merely begins with another's
    // does not match its line.
    if (line.substr(0, line.find('\t')) != field) continue;
    const std::string_view rest = line.substr(field.size());
    // The size is tested first, which keeps the index and the substr calls after it within the
    // line, even for a line that has no tab.
    if (!(rest.size() == mask.size() + 1 + kTail.size() && rest[0] == '\t' &&
          rest.substr(1, mask.size()) == mask && rest.substr(1 + mask.size()) == kTail))
      assign(l);
    return;
  }
  assign(masks.emplace_back());
}

}  // namespace

void SetClientDataSetHooks(TqxClientDataSetHooks hooks) {
  // Hooks left empty are filled from the defaults, so the callers in this class can invoke them
  // without a test.
  TqxClientDataSetHooks d = DefaultHooks();
  if (!hooks.OpenDataSets) hooks.OpenDataSets = d.OpenDataSets;
  if (!hooks.SetDataSetCondition) hooks.SetDataSetCondition = d.SetDataSetCondition;
  if (!hooks.ServerTime) hooks.ServerTime = d.ServerTime;
  if (!hooks.FocusFieldControl) hooks.FocusFieldControl = d.FocusFieldControl;
  Hooks() = std::move(hooks);
}

const TqxClientDataSetHooks& ClientDataSetHooks() { return Hooks(); }

bool ConditionsEqual(std::string_view a, std::string_view b) {
  return NormalizeCondition(a) == NormalizeCondition(b);
}

// ---- construction

TqxClientDataSet::TqxClientDataSet() = default;
TqxClientDataSet::~TqxClientDataSet() = default;

void TqxClientDataSet::BeforeDestruction() noexcept {
  if (OnDestroyNotify) {
    // The method is noexcept, so an exception that escaped from the handler would end the program.
    try {
      OnDestroyNotify(*this);
    } catch (...) {
    }
  }
  shadow_ = nullptr;
  TqxCustomClientDataSet::BeforeDestruction();
}

// ---- properties

void TqxClientDataSet::Fire(const TDataSetNotifyEvent& event, bool onlyWhenEnabled) {
  // With onlyWhenEnabled the event is dropped, not queued, while controls are disabled. Posts and
  // deletes therefore also set changedWhileDisabled_.
  if (event && (!onlyWhenEnabled || !ControlsDisabled())) event(*this);
}

void TqxClientDataSet::ApplyCombinedFilter() {
  // Joins the user's filter and the condition filter into the one filter the base class has. The
  // user part A=1 and the condition CO_NBR=5 give (A=1) and (CO_NBR=5); the brackets keep an "or"
  // inside one part from reaching into the other. With filtered_ off only the condition remains.
  AnsiString f;
  if (!IsBlank(filter_) && filtered_) f = "(" + filter_ + ")";
  if (!IsBlank(conditionFilter_))
    f = f.empty() ? "(" + conditionFilter_ + ")" : f + " and (" + conditionFilter_ + ")";
  // The calls name the base class to get past this class's own setters, which would store the
  // combined text as the user's filter. Filtering stays on for a condition even when the user's
  // filter is off.
  TZBBasicClientDataSet::SetFiltered(filtered_ || !IsBlank(conditionFilter_));
  TZBBasicClientDataSet::SetFilter(f);
}

void TqxClientDataSet::SetFilter(const AnsiString& value) {
  if (value == filter_) return;
  filter_ = value;
  ApplyCombinedFilter();
}

void TqxClientDataSet::SetFiltered(bool value) {
  if (value == filtered_) return;
  filtered_ = value;
  ApplyCombinedFilter();
}

void TqxClientDataSet::SetConditionFilter(const AnsiString& value) {
  if (value == conditionFilter_) return;
  conditionFilter_ = value;
  ApplyCombinedFilter();
}

void TqxClientDataSet::DoFilterChanged() {
  TqxCustomClientDataSet::DoFilterChanged();
  Fire(OnFilterNotify, true);
}

void TqxClientDataSet::SetRetrieveCondition(const AnsiString& value) {
  // Texts that differ only in blanks or in letter case outside literals count as the same, and the
  // old text stays.
  if (ConditionsEqual(retrieveCondition_, value)) return;
  retrieveCondition_ = value;
  // A closed dataset only remembers the condition for its next opening. An open one is not
  // reloaded: the condition becomes a filter on the records already there, so it can narrow them
  // but cannot bring in records that were not loaded.
  if (!Active()) return;
  zb::TzbField* key = KeyField();
  // Read before the filter changes, since filtering can move the cursor to another record.
  zb::Variant keyValue = key ? key->Value() : zb::Variant();
  DisableControls();
  {
    // Enables the controls even when the filter text or the search raises.
    zb::Defer enable([&] { EnableControlsAndNotify(); });
    SetConditionFilter(value);
    if (key && !keyValue.IsNull() && !keyValue.IsEmpty()) Locate(key->FieldName(), keyValue, 0);
  }
  // Fired after the block has enabled the controls again, because the event is dropped while they
  // are disabled.
  Fire(OnScrollNotify, true);
}

void TqxClientDataSet::SetClientID(int32_t value) {
  if (value == clientID_) return;
  clientID_ = value;
  // While properties are read from a stream the number is only stored, so reading has no side
  // effect on the data.
  if (ComponentState() & zb::csReading) return;
  if (value > 0 && Active()) {
    Close();
    // The old condition belonged to the previous client's records, so the next opening starts
    // without it. A change to 0 or below closes nothing and keeps the condition.
    retrieveCondition_.clear();
  }
}

void TqxClientDataSet::SetAsOfDate(zb::TDateTime value) {
  if (value == asOfDate_) return;
  asOfDate_ = value;
  if (ComponentState() & zb::csReading) return;
  // Datasets whose name starts with TMP_ keep their records across a date change; others close,
  // since their data was loaded for the old date.
  if (!zb::StrStartsWith(Name(), "TMP_", zb::CaseSensitivity::Sensitive)) Close();
}

void TqxClientDataSet::SetLookupsEnabled(bool value) {
  // Only the step from off to on asks for calculation on fetch; DoAfterOpen switches it off again.
  if (value && !lookupsEnabled_) SetCalcOnFetch(true);
  lookupsEnabled_ = value;
}

void TqxClientDataSet::AddLoadValue(const AnsiString& name) {
  auto less = [](const AnsiString& a, const AnsiString& b) { return zb::CompareText(a, b) < 0; };
  // The list stays sorted without regard to case, so the insertion point is also where a duplicate
  // would be, and a name enters once.
  auto it = std::lower_bound(loadValues_.begin(), loadValues_.end(), name, less);
  if (it == loadValues_.end() || !zb::SameText(*it, name)) loadValues_.insert(it, name);
}

zb::TzbField* TqxClientDataSet::KeyField() const {
  return FindField(GetDataSetTableName(*this) + "_NBR");
}

AnsiString TqxClientDataSet::GetDataSetTableName(const zb::TZBKbmMemDataSet& dataSet) {
  const AnsiString& provider = dataSet.ProviderName();
  if (provider.empty()) return dataSet.Name();
  // Cuts the last five characters: a provider name of eight characters gives its first three, and
  // one of five or fewer gives an empty table name.
  return provider.substr(0, provider.size() >= 5 ? provider.size() - 5 : 0);
}

// ---- opening

template <class F>
void TqxClientDataSet::InternalOpenScope(F&& f) {
  // The earlier value is put back rather than false, so a nested scope does not end the outer one,
  // and an exception restores it too.
  bool was = internalOpen_;
  internalOpen_ = true;
  zb::Defer restore([&] { internalOpen_ = was; });
  f();
}

void TqxClientDataSet::Open() {
  if (Active()) return;
  if (ComponentState() & (zb::csLoading | zb::csDesigning)) return;
  if (internalOpen_) {
    // A condition filter left from earlier narrowing is dropped first, so it does not hide records
    // of the new load.
    conditionFilter_.clear();
    ApplyCombinedFilter();
    TqxCustomClientDataSet::Open();
    return;
  }
  // The hook receives an array of one and reaches the base opening through InternalOpen. Calling
  // Open from a hook instead would lead back here without end.
  Hooks().OpenDataSets(TArrayDS{Ref<TqxClientDataSet>(this)});
}

void TqxClientDataSet::InternalOpen() {
  InternalOpenScope([&] { Open(); });
}

void TqxClientDataSet::LoadFromKbmStream(const Ref<zb::IQxDualStream>& stream) {
  InternalOpenScope([&] { TqxCustomClientDataSet::LoadFromKbmStream(stream); });
  // The stream may hold more than the retrieve condition admits, so the condition is applied as a
  // filter. LoadFromDataPacket does not do this.
  SetConditionFilter(retrieveCondition_);
}

void TqxClientDataSet::LoadFromDataPacket(const Ref<zb::IQxDualStream>& stream) {
  InternalOpenScope([&] { TqxCustomClientDataSet::LoadFromDataPacket(stream); });
}

void TqxClientDataSet::CreateDataSet() {
  InternalOpenScope([&] { TqxCustomClientDataSet::CreateDataSet(); });
  SetConditionFilter(retrieveCondition_);
}

void TqxClientDataSet::CopyDataFrom(zb::TZBKbmMemDataSet* source) {
  InternalOpenScope([&] { TqxCustomClientDataSet::CopyDataFrom(source); });
  SetConditionFilter(retrieveCondition_);
}

void TqxClientDataSet::CloneCursor(zb::TZBKbmMemDataSet* source, bool reset, bool keepSettings) {
  InternalOpenScope([&] { TqxCustomClientDataSet::CloneCursor(source, reset, keepSettings); });
  // Reset empties this dataset's filter texts; without reset they are copied from the source
  // unless keepSettings is set. In the remaining case, or with a source of another class, they
  // stay and nothing is reapplied.
  if (reset) {
    filter_.clear();
    filtered_ = false;
    conditionFilter_.clear();
  } else if (auto* src = dynamic_cast<TqxClientDataSet*>(source); src && !keepSettings) {
    filter_ = src->filter_;
    filtered_ = src->filtered_;
    conditionFilter_ = src->conditionFilter_;
  } else {
    return;
  }
  ApplyCombinedFilter();
}

void TqxClientDataSet::DoBeforeOpen() {
  BuildLookupItems();
  TqxCustomClientDataSet::DoBeforeOpen();
}

void TqxClientDataSet::DoAfterOpen() {
  lastOpenTime_ = zb::Now();
  SetCalcOnFetch(false);
  if (SkipFieldChecks) {
    PictureMasks.clear();
  } else {
    for (size_t i = 0; i < FieldCount(); ++i) {
      zb::TzbField& f = *Field(i);
      if (!IsFloatField(f)) continue;
      if (f.DisplayFormat.empty()) f.DisplayFormat = "#,##0.00";
      if (f.EditFormat.empty()) {
        f.EditFormat = f.DisplayFormat;
        // The edit format is the display format without its group separators: #,##0.00 becomes
        // ###0.00. A format that was already set is kept.
        std::erase(f.EditFormat, ',');
      }
      size_t dot = f.DisplayFormat.find('.');
      // Every character behind the dot counts as a decimal: #,##0.00 has its dot at index 5 of 8
      // characters, so 8 - 5 - 1 = 2. A format without a dot sets no mask.
      if (dot != AnsiString::npos)
        SetPictureMask(PictureMasks, f.FieldName(),
                       FloatPictureMaskOf(f.DisplayFormat.size() - dot - 1));
    }
  }
  // Names set beforehand win; the usual column names are taken only if the dataset has such
  // fields. DoBeforePost needs both names to keep the status date.
  if (StatusField.empty() && FindField("STATUS")) StatusField = "STATUS";
  if (StatusDateField.empty() && FindField("STATUS_DATE")) StatusDateField = "STATUS_DATE";
  TqxCustomClientDataSet::DoAfterOpen();
  // Recorded before the notification, so a handler of OnOpenNotify already sees the condition that
  // is now loaded.
  loadedCondition_ = retrieveCondition_;
  Fire(OnOpenNotify, false);
}

void TqxClientDataSet::DoBeforeClose() {
  shadow_ = nullptr;
  // Runs from the end because each removal shortens the list and would shift the indexes still to
  // come. The clones found are those that GetClonedDataSet attached.
  for (int32_t i = ComponentCount() - 1; i >= 0; --i) {
    auto* clone = dynamic_cast<TqxClientDataSet*>(Components(i));
    if (clone && zb::StrStartsWith(clone->Name(), "Cloned_", zb::CaseSensitivity::Sensitive))
      RemoveComponent(*clone);
  }
  TqxCustomClientDataSet::DoBeforeClose();
}

void TqxClientDataSet::DoAfterClose() {
  TqxCustomClientDataSet::DoAfterClose();
  DropLookupItems();
  loadedCondition_.clear();
  Fire(OnCloseNotify, false);
  // Switches the user's filter off but keeps its text, so it can be switched on again after the
  // next opening.
  SetFiltered(false);
  // Counted at each close, not at an opening; RestoreSavedState puts the saved number back.
  ++openCount_;
}

// ---- editing

void TqxClientDataSet::DoBeforeInsert() {
  TqxCustomClientDataSet::DoBeforeInsert();
  Fire(OnBeforeInsertNotify, true);
}

void TqxClientDataSet::DoAfterInsert() {
  TqxCustomClientDataSet::DoAfterInsert();
  Fire(OnEditNotify, true);
}

void TqxClientDataSet::DoBeforeEdit() {
  if (!StatusField.empty() && !StatusDateField.empty() && FindField(StatusField) &&
      FindField(StatusDateField))
    statusAtEdit_ = FieldByName(StatusField)->Value();
  TqxCustomClientDataSet::DoBeforeEdit();
}

void TqxClientDataSet::DoAfterEdit() {
  TqxCustomClientDataSet::DoAfterEdit();
  Fire(OnEditNotify, true);
}

void TqxClientDataSet::DoBeforePost() {
  if (!StatusField.empty() && !StatusDateField.empty()) {
    zb::TzbField* status = FindField(StatusField);
    zb::TzbField* statusDate = FindField(StatusDateField);
    if (status && statusDate) {
      bool inserting = State() == zb::TDataSetState::dsInsert;
      // The date follows the status: a new record always gets the server's time, overwriting a
      // date entered by hand, and an edited one only if the status differs at the post. A status
      // changed and then changed back leaves the date alone.
      if (inserting || !(status->Value() == statusAtEdit_))
        statusDate->SetAsDateTime(Hooks().ServerTime());
    }
  }
  // Checked after the status date was filled in, so a required status date passes without input.
  if (!SkipFieldChecks) {
    for (size_t i = 0; i < FieldCount(); ++i) {
      zb::TzbField& f = *Field(i);
      if (f.Required() && !f.ReadOnly && f.FieldKind() == zb::TFieldKind::fkData &&
          f.AsString().empty()) {
        // Called before the exception, so the user interface can already be at the empty field
        // when the error appears.
        Hooks().FocusFieldControl(*this, f);
        throw zb::EDatabaseError("Field '" + f.DisplayName() + "' must have a value");
      }
    }
  }
  TqxCustomClientDataSet::DoBeforePost();
}

void TqxClientDataSet::DoAfterPost() {
  TqxCustomClientDataSet::DoAfterPost();
  lastChangeTime_ = zb::Now();
  // The notification below is dropped while controls are disabled; this flag lets
  // EnableControlsAndNotify make up for it.
  if (ControlsDisabled()) changedWhileDisabled_ = true;
  Fire(OnDataChangeNotify, true);
}

void TqxClientDataSet::DoAfterCancel() {
  TqxCustomClientDataSet::DoAfterCancel();
  Fire(OnCancelNotify, false);
}

void TqxClientDataSet::DoAfterDelete() {
  TqxCustomClientDataSet::DoAfterDelete();
  lastChangeTime_ = zb::Now();
  // OnDeleteNotify itself is not repeated later; a delete made while controls were disabled is
  // announced as a data change.
  if (ControlsDisabled()) changedWhileDisabled_ = true;
  Fire(OnDeleteNotify, true);
}

void TqxClientDataSet::DoAfterScroll() {
  TqxCustomClientDataSet::DoAfterScroll();
  Fire(OnScrollNotify, true);
}

void TqxClientDataSet::DoOnNewRecord() {
  AnsiString table = GetDataSetTableName(*this);
  // Keys are given only for tables the dictionary knows and only if the dataset has the matching
  // _NBR field; other datasets insert without a key.
  if (DictionaryHasTable(table)) {
    if (zb::TzbField* key = FindField(table + "_NBR")) {
      if (LogChanges()) {
        Ref<IqxDBAccess> dbAccess = RequiredContextDBAccess();
        int32_t previous = dbAccess->GetCurrentClient();
        // Registered before the switch below, so the service returns to its previous client even
        // if fetching the key raises. A clientID_ of 0 takes the key from the client that is
        // current.
        zb::Defer restore([&] { dbAccess->SetCurrentClient(previous); });
        if (clientID_ > 0) dbAccess->SetCurrentClient(clientID_);
        key->SetAsInteger(dbAccess->GetNewKeyValue(table, 1));
      } else {
        // A dataset that does not log its changes gets a temporary key and makes no request to the
        // database-access service.
        key->SetAsInteger(NewTempKey());
      }
    }
  }
  // Comes last, so code that runs from the base step finds the key already set.
  TqxCustomClientDataSet::DoOnNewRecord();
}

// ---- changes

void TqxClientDataSet::DoKeyMapped(zb::TzbField& field, int32_t oldKey, int32_t newKey) {
  if (OnKeyMapped) OnKeyMapped(field, oldKey, newKey);
}

void TqxClientDataSet::AcceptChanges() {
  // ApplyKeyMap also ends here through the virtual call, so a re-keyed save raises the commit
  // events too, after the changes have been checkpointed.
  CheckPointChanges();
  DoAfterCommit();
}

void TqxClientDataSet::CancelChanges() {
  zb::CancelMemTableChanges(this);
  DoAfterCancelChanges();
}

void TqxClientDataSet::DoAfterCommit() {
  Fire(AfterCommit, false);
  Fire(OnCommitNotify, false);
}

void TqxClientDataSet::DoAfterCancelChanges() { Fire(OnCancelChangesNotify, false); }

void TqxClientDataSet::EnableControlsAndNotify() {
  EnableControls();
  // Controls can be disabled several times over; only the call that really enables them sends the
  // notification, once for any number of changes.
  if (!ControlsDisabled() && changedWhileDisabled_) {
    changedWhileDisabled_ = false;
    Fire(OnDataChangeNotify, true);
  }
}

void TqxClientDataSet::RestoreIndexFieldNames(const AnsiString& names) {
  if (!names.empty()) {
    SetIndexFieldNames(names);
    return;
  }
  // An empty list only clears the order, so a failure here is ignored, while a failure to restore
  // real field names is passed on.
  try {
    SetIndexFieldNames(names);
  } catch (const zb::Exception&) {
  }
}

// ---- requests

void TqxClientDataSet::DataRequest(const Ref<IExecDSWrapper>& wrapper) {
  PendingRequest = wrapper;
  AnsiString name = wrapper ? wrapper->GetName() : AnsiString();
  // The search starts at the second character, so a leading semicolon does not count as the end of
  // a table name. A name such as Co;Custom sets SaveTableName to CO and does not reopen the
  // dataset.
  size_t semicolon = name.find(';', 1);
  if (semicolon != AnsiString::npos) SaveTableName = zb::UpperCase(name.substr(0, semicolon));
  if (zb::StrStartsWith(name, ";", zb::CaseSensitivity::Sensitive)) {
    // Open does nothing on an active dataset, so it has to be closed for the pending request to be
    // carried out.
    Close();
    Open();
  }
}

void TqxClientDataSet::DataRequestByName(const AnsiString& name) {
  DataRequest(Ref<IExecDSWrapper>(TExecDSWrapper::Create(name)));
}

// ---- searching

bool TqxClientDataSet::LocateRecord(std::string_view keyFields, const zb::Variant& keyValues,
                                    zb::TLocateOptions options) {
  CheckBrowseMode();
  std::vector<AnsiString> names = zb::SplitFieldNames(keyFields);
  // A key array of another count than the fields goes on to Locate, which refuses it.
  bool matches = !names.empty() && !IsEmpty() &&
                 (!keyValues.IsArray() || keyValues.ElementCount() == names.size());
  for (size_t i = 0; matches && i < names.size(); ++i) {
    zb::Variant want = keyValues.IsArray() ? keyValues.GetElement(int32_t(i)) : keyValues;
    zb::Variant have = FieldByName(names[i])->Value();
    // A null field never matches here, even for a null key, and leaves the answer to Locate.
    matches = !have.IsNull() && have == want;
  }
  if (matches) return true;
  return Locate(keyFields, keyValues, options);
}

void TqxClientDataSet::LookupValue(std::string_view keyFields, const zb::Variant& keyValues,
                                   zb::Variant& result, std::string_view resultField) {
  // Cleared first, so a failed search returns an empty value and not the caller's old one. A
  // successful search leaves the cursor on the record found.
  result = zb::Variant();
  if (LocateRecord(keyFields, keyValues, 0)) result = FieldByName(resultField)->Value();
}

Ref<TqxClientDataSet> TqxClientDataSet::GetClonedDataSet(TqxClientDataSet& source,
                                                         const AnsiString& suffix) {
  AnsiString name = "Cloned_" + suffix;
  // A clone made earlier under the same suffix is returned as it is, with whatever filter and
  // position it has by now.
  if (auto* found = dynamic_cast<TqxClientDataSet*>(source.FindComponent(name)))
    return Ref<TqxClientDataSet>(found);
  Ref<TqxClientDataSet> clone = zb::Construct<TqxClientDataSet>();
  clone->SetName(name);
  clone->CloneCursor(&source, false, false);
  // Attaching the clone lets the next call find it by name and lets DoBeforeClose detach it when
  // the source closes.
  source.InsertComponent(*clone);
  return clone;
}

// ---- saved state

void TqxClientDataSet::SaveState(bool withData) {
  // States form a stack, so calls may be nested. Each call disables the controls once and needs
  // its own RestoreState to enable them again.
  TDSSavedState s;
  s.LoadedCondition = loadedCondition_;
  s.RetrieveCondition = retrieveCondition_;
  s.ClientID = clientID_;
  s.DefaultAsOfDate = DefaultAsOfDate;
  s.AsOfDate = asOfDate_;
  s.Filter = filter_;
  s.UserFilter = UserFilter();
  s.UserFiltered = UserFiltered();
  s.Filtered = filtered_;
  // RecordKey keeps its default if the dataset is closed or the key is null; RestoreSavedState
  // takes 0 as no record to return to.
  if (Active())
    if (zb::TzbField* key = KeyField(); key && !key->IsNull()) s.RecordKey = key->AsInteger();
  s.Active = Active();
  s.IndexName = IndexName();
  s.IndexFieldNames = IndexFieldNames();
  s.State = State();
  if (withData && Active()) s.Data = zb::WriteDataPacket(this, true, true, false);
  s.OpenCount = openCount_;
  s.LastChangeTime = lastChangeTime_;
  s.LastOpenTime = lastOpenTime_;
  savedStates_.push_back(std::move(s));
  DisableControls();
}

void TqxClientDataSet::RestoreState() {
  zb::ZbAssert(!savedStates_.empty(), "Assertion failure");
  TDSSavedState saved = std::move(savedStates_.back());
  // Taken off the stack before restoring, so a restore that raises does not leave its entry for
  // the next call. The deferred call balances the DisableControls of SaveState in that case too.
  savedStates_.pop_back();
  zb::Defer enable([&] { EnableControlsAndNotify(); });
  RestoreSavedState(saved);
}

void TqxClientDataSet::RestoreSavedState(const TDSSavedState& saved) {
  // Client and date come first because changing either can close the dataset, which would undo
  // steps taken before.
  SetClientID(saved.ClientID);
  SetAsOfDate(saved.AsOfDate);
  DefaultAsOfDate = saved.DefaultAsOfDate;
  if (saved.Data) Close();
  // Uses the condition of the load, not the narrowed one, so that records which are still right
  // can stay loaded.
  Hooks().SetDataSetCondition(*this, saved.LoadedCondition, true);
  if (saved.Data) {
    // Loading reads from the current position, so the packet is rewound first.
    saved.Data->SetPosition(0);
    LoadFromDataPacket(saved.Data);
  }
  // Brings the dataset to its saved open or closed state, since the steps above may have closed it
  // and the condition hook may leave it so.
  if (Active() != saved.Active) saved.Active ? Open() : Close();
  // With a record still being edited or inserted, the index, filters, position and counters are
  // left as they are.
  if (saved.Active && State() != zb::TDataSetState::dsBrowse) return;
  SetIndexName(saved.IndexName);
  // Field names are set only without a named index, so they do not replace the index chosen on the
  // line before.
  if (saved.IndexName.empty()) SetIndexFieldNames(saved.IndexFieldNames);
  // Narrows the records again when the saved retrieve condition differed from the one they were
  // loaded with.
  if (retrieveCondition_ != saved.RetrieveCondition) SetRetrieveCondition(saved.RetrieveCondition);
  SetFilter(saved.Filter);
  SetUserFilter(saved.UserFilter);
  SetUserFiltered(saved.UserFiltered);
  SetFiltered(saved.Filtered);
  // The search follows the index and filter steps, because those can move the cursor.
  if (saved.RecordKey != 0 && Active())
    Locate(GetDataSetTableName(*this) + "_NBR", zb::Variant(saved.RecordKey), 0);
  if (saved.State == zb::TDataSetState::dsEdit)
    Edit();
  else if (saved.State == zb::TDataSetState::dsInsert)
    Insert();
  // Put back last, because a close or an opening above has changed the count and the time of
  // opening.
  openCount_ = saved.OpenCount;
  lastChangeTime_ = saved.LastChangeTime;
  lastOpenTime_ = saved.LastOpenTime;
}

}  // namespace qx
