/*
 * Exchanges data with the HR product through dBase tables in two folders under a configured path.
 * A cycle first imports the pending audit rows found in HRT_XPR, then appends payroll changes to
 * one table per company in PR_XPR. Progress is kept in the tables themselves: imported rows get a
 * tag, and the newest stamp in an export table marks where the next export starts. TqxHRVexaObject
 * repeats the cycle on a background task until it is deactivated, and EAbort is passed through
 * each level so that a stop request ends it.
 */
#include "integrations/hr/hr_exchange.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "classlib/runtime/error_text.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/runtime/settings.h"
#include "classlib/runtime/thread_manager.h"
#include "classlib/util/text_utils.h"
#include "data/access/thread_state.h"
#include "data/access/time_source.h"
#include "data/datasets/client_dataset.h"
#include "data/tables/sql_literals.h"
#include "data/utils/message_dialog.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "framework/settings/settings_interfaces.h"
#include "integrations/hr/hr_definition.h"
#include "integrations/hr/hr_field_import.h"
#include "integrations/hr/hr_map_table.h"
#include "platform/xbase/xbase_table.h"

namespace qx {

namespace {

using zb::platform::XBaseTable;

// The export table's fields, in file order.
constexpr const char* kHRExportFieldDefs[] = {
    "COMPANY;C;10;0",   "EMPID;C;10;0",     "AUD_FILE;C;10;0",  "AUD_CODE;C;10;0",
    "AUD_FIELD;C;20;0", "OLD_VALUE;C;40;0", "NEW_VALUE;C;40;0", "AUD_USERID;C;3;0",
    "AUD_DLC;D;8;0",    "AUD_TIME;C;8;0",   "TAG_CODE;C;1;0",   "TAG_USER;C;3;0",
    "TAG_DATE;D;8;0",   "TAG_TIME;C;8;0"};
// The values are positions in kHRExportFieldDefs, so both must keep the same order. The tag fields
// at the end have no entry here because the export does not write them.
enum HRExportField {
  kExCompany,
  kExEmpId,
  kExAudFile,
  kExAudCode,
  kExAudField,
  kExOldValue,
  kExNewValue,
  kExUserId,
  kExAudDlc,
  kExAudTime
};

// The audit table's fields that the import reads and writes.
struct HRAuditFields {
  // These are column positions. audMisc is -1 when the table lacks that column; the other columns
  // must exist.
  int company, empId, audCode, audMisc, audField, oldValue, newValue, audDlc, audTime, tagCode,
      tagUser, tagDate, tagTime;
};

// One company of the list: number is matched with the tables' company text, clientNbr selects the
// client to open, and companyNbr is the CO_NBR key within it.
struct HRCompany {
  AnsiString number;
  int32_t clientNbr = 0;
  int32_t companyNbr = 0;
};

// A new engine session with the HR map and a fresh definition; AllowMany as the
// synchronisation maps.
class HRExchangeSession : public TMapSession {
 public:
  HRExchangeSession() : TMapSession(HRVexaMapTable(), zb::Construct<THRVexaDefinition>(), true) {}
};

// A text's line breaks (CR, LF or CR LF) as CR LF.
AnsiString HRCrLfText(const AnsiString& text) {
  AnsiString out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      out += "\r\n";
      // Skips the LF of a CR LF pair, which would otherwise come out as a second line break.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The user's part of an error text: an extended text without its stamp and details.
AnsiString HRErrorMessage(const std::exception& error) {
  const AnsiString text = error.what();
  try {
    return zb::ParseExtendedErrorMessage(text).Message;
  } catch (...) {
    // Text that cannot be parsed as an extended message is used whole, so an error is still
    // reported.
    return text;
  }
}

// Stops with an error that names the table and the field, so a table of another layout is refused
// before any of its rows is tagged.
int HRRequiredField(const XBaseTable& table, const char* name) {
  const int index = table.FieldIndex(name);
  if (index < 0)
    throw zb::Exception(AnsiString(table.Path()) + ": the audit table has no field " + name);
  return index;
}

// The values fill HRAuditFields by position and must follow its member order. Aud_misc is looked
// up without the check because it is optional.
HRAuditFields HRAuditFieldsOf(const XBaseTable& t) {
  return {HRRequiredField(t, "Company"),   HRRequiredField(t, "EmpID"),
          HRRequiredField(t, "Aud_Code"),  t.FieldIndex("Aud_misc"),
          HRRequiredField(t, "Aud_Field"), HRRequiredField(t, "Old_Value"),
          HRRequiredField(t, "New_Value"), HRRequiredField(t, "aud_dlc"),
          HRRequiredField(t, "aud_time"),  HRRequiredField(t, "tag_code"),
          HRRequiredField(t, "tag_user"),  HRRequiredField(t, "tag_date"),
          HRRequiredField(t, "tag_Time")};
}

// These are the codes ImportRun writes: "P" for imported, "X" for not mapped, "E" for failed. All
// three count as done, so a failed row is not tried again while its tag stands; any other tag
// leaves the row pending.
bool HRRowIsTagged(const XBaseTable& t, const HRAuditFields& f, size_t row) {
  const std::string tag = t.Text(row, f.tagCode);
  return tag == "P" || tag == "X" || tag == "E";
}

// The companies of the temporary company list, in its order.
std::vector<HRCompany> HRCompanies() {
  // The session stays open while the dataset is read. The result holds copies of the values, so it
  // can be used afterwards.
  HRExchangeSession session;
  Ref<TqxClientDataSet> companies = MapDataSet("TMP_CO");
  OpenMapDataSet(*companies, "1=1");
  std::vector<HRCompany> list;
  for (companies->First(); !companies->Eof(); companies->Next())
    list.push_back({companies->FieldByName("CUSTOM_COMPANY_NUMBER")->AsString(),
                    companies->FieldByName("CL_NBR")->AsInteger(),
                    companies->FieldByName("CO_NBR")->AsInteger()});
  return list;
}

// "yyyymmdd" text of a date; "hh:nn:ss" of a time.
AnsiString HRDateText(zb::TDateTime value) { return zb::FormatDateTime("yyyymmdd", value); }
AnsiString HRTimeText(zb::TDateTime value) { return zb::FormatDateTime("hh:nn:ss", value); }

// "yyyymmdd" and "hh:nn:ss" back to a moment; false when either is not such a text.
bool HRMomentOf(const std::string& date, const std::string& time, zb::TDateTime& moment) {
  // Reads n digits from position `at` and fails on a non-digit or at the end of the text.
  const auto digits = [](const std::string& s, size_t at, size_t n, int& v) {
    v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + (s[i] - '0');
    }
    return true;
  };
  int y, m, d, hh = 0, nn = 0, ss = 0;
  // The length has to be exactly 8, and the date must exist: month 13 is refused although it
  // consists of digits.
  if (date.size() != 8 || !digits(date, 0, 4, y) || !digits(date, 4, 2, m) ||
      !digits(date, 6, 2, d) || !zb::TryEncodeDate(y, m, d, moment))
    return false;
  // An empty time is accepted and means the start of the day. "24:00:00" is refused, as hours end
  // at 23.
  if (!time.empty()) {
    if (time.size() != 8 || time[2] != ':' || time[5] != ':' || !digits(time, 0, 2, hh) ||
        !digits(time, 3, 2, nn) || !digits(time, 6, 2, ss) || hh > 23 || nn > 59 || ss > 59)
      return false;
    moment += zb::EncodeTime(hh, nn, ss, 0);
  }
  return true;
}

// The state of one cycle. The moment is fixed at construction, so all tags written in the cycle
// carry the same date and time. Failures of single files or employees are collected in hadErrors_
// and do not end the cycle.
class HRExchangeCycle {
 public:
  HRExchangeCycle(const AnsiString& base, zb::TDateTime now) : now_(now) {
    // Trailing separators are dropped before the subfolders are added: "/data/hr//" gives
    // "/data/hr/HRT_XPR". A single character is kept.
    AnsiString folder = base;
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    auditFolder_ = folder + "/HRT_XPR";
    exportFolder_ = folder + "/PR_XPR";
    logFile_ = auditFolder_ + "/errors.log";
    // Without a context or an account the name stays empty, and tags are written without a user.
    if (Ref<IqxContext> context = Context())
      if (Ref<IqxUserAccount> account = context->GetUserAccount())
        userName_ = account->GetUserName();
  }

  // The company list must come first, since both directions use it. Logged import errors are
  // raised only at the end, so they do not keep the export from running; an exception from the
  // export itself leaves at once.
  void Run() {
    companies_ = HRCompanies();
    Import();
    Export();
    if (hadErrors_) throw zb::Exception("Check " + logFile_ + " for errors");
  }

 private:
  // Numbers are compared without surrounding blanks. The pointer refers into companies_, which is
  // not changed after Run has filled it.
  const HRCompany* FindCompany(const AnsiString& number) const {
    const std::string_view wanted = zb::Trim(number);
    for (const HRCompany& c : companies_)
      if (zb::Trim(c.number) == wanted) return &c;
    return nullptr;
  }

  void LogError(const AnsiString& text) {
    LogImportError(logFile_, HRCrLfText(text));
    hadErrors_ = true;
  }

  void Import() {
    // With an error code a missing folder gives an empty listing and no exception, so there is
    // simply nothing to import.
    std::error_code ec;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(auditFolder_, ec)) {
      const std::string name = entry.path().filename().string();
      // Accepts regular files with the extension in any case and at least one character before it;
      // symbolic links are left out.
      if (name.size() > 4 && zb::SameText(std::string_view(name).substr(name.size() - 4), ".dbf") &&
          entry.is_regular_file(ec) && !entry.is_symlink(ec))
        files.push_back(name);
    }
    // The directory order is unspecified, so sorting gives a fixed order of files.
    std::sort(files.begin(), files.end());
    for (const std::string& name : files) {
      try {
        ImportFile(auditFolder_ + "/" + name);
      } catch (const zb::EAbort&) {
        // A stop request must not be logged as a file error, so it is caught before the general
        // handler.
        throw;
      } catch (const std::exception& e) {  // an unreadable table: logged, left as it is
        LogError(HRErrorMessage(e));
      }
    }
  }

  void ImportFile(const std::string& path) {
    std::unique_ptr<XBaseTable> table = XBaseTable::Open(path);
    const HRAuditFields f = HRAuditFieldsOf(*table);
    const std::vector<size_t> rows = PendingHRAuditRows(*table);
    if (rows.empty()) return;
    // The first pending row decides which company, and so which client, the whole file is imported
    // into.
    const HRCompany* company = FindCompany(table->Text(rows[0], f.company));
    if (!company) return;  // tried again next cycle
    // The client is opened before the session and the CO query, which both work on its data.
    OpenClient(company->clientNbr);
    HRExchangeSession session;
    SetFallbackDate(*company);
    // ImportRun moves past at least one row on each normal return, so this loop ends.
    size_t next = 0;
    while (next < rows.size()) next = ImportRun(*table, f, rows, next);
  }

  // Chooses between 0 and the company's initial effective date. With a business start date of
  // tomorrow, or none, the initial date is used; from the start date on, or when the company row
  // is missing, it is 0. The value is set for each file, so one company's date does not carry over
  // to the next.
  void SetFallbackDate(const HRCompany& company) {
    Ref<TqxClientDataSet> co = MapDataSet("CO");
    OpenMapDataSet(*co, "CO_NBR = " + SqlInteger(company.companyNbr));
    double fallback = 0;
    if (co->RecordCount() > 0) {
      zb::TzbField* start = co->FieldByName("BUSINESS_START_DATE");
      const double initial = co->FieldByName("INITIAL_EFFECTIVE_DATE")->AsDateTime();
      fallback = start->IsNull() ? initial : (now_ >= start->AsDateTime() ? 0 : initial);
    }
    SetThreadFallbackDate(fallback);
  }

  // Imports the run of rows of one employee that starts at `first` (a run ends early at a
  // row whose mapping fails); returns where the next run starts.
  size_t ImportRun(XBaseTable& table, const HRAuditFields& f, const std::vector<size_t>& rows,
                   size_t first) {
    const std::string employee = table.Text(rows[first], f.empId);
    // Rows that share the outcome of the run. They are tagged only after commit or rollback, so
    // "P" is not written for data that was not stored.
    std::vector<size_t> counted;
    const char* tag = "P";
    size_t at = first;
    Ref<IqxDBAccess> db = RequiredContextDBAccess();
    // One transaction covers the employee's run, so its changes are stored together or not at all.
    db->StartTransaction(TqxDBKinds{kDBKindClient});
    try {
      for (; at < rows.size() && table.Text(rows[at], f.empId) == employee; ++at) {
        const size_t row = rows[at];
        // Aud_misc, when present and not blank, takes precedence over Aud_Code.
        AnsiString code = f.audMisc >= 0 ? table.Text(row, f.audMisc) : AnsiString();
        if (zb::Trim(code).empty()) code = table.Text(row, f.audCode);
        const AnsiString trimmedEmployee(zb::Trim(employee));
        // Employee numbers are right-aligned in 9 characters: "123" gets six blanks in front, and
        // a longer number is kept whole.
        const AnsiString padded =
            trimmedEmployee.size() < 9
                ? AnsiString(9 - trimmedEmployee.size(), ' ') + trimmedEmployee
                : trimmedEmployee;
        bool mapped = false;
        try {
          mapped =
              ImportHRField(table.Text(row, f.company), padded, "", table.Text(row, f.audField),
                            code, table.Text(row, f.oldValue), table.Text(row, f.newValue), now_);
        } catch (...) {
          // Because the position also moves on, the failing row gets "E" with the rows before it,
          // and the employee's remaining rows start a new run with its own transaction.
          counted.push_back(row);  // the failing row goes with its run
          ++at;
          throw;
        }
        // A row that no rule maps gets "X" at once, and keeps it even if the run is rolled back
        // later.
        if (mapped)
          counted.push_back(row);
        else
          Tag(table, f, row, "X");
      }
      // The mapped rows only queue their changes; they are applied here, inside the transaction,
      // and then committed.
      ApplyHRUpdates();
      db->CommitTransaction();
    } catch (const zb::EAbort&) {
      // On a stop request the queue and the transaction are dropped and the counted rows stay
      // untagged, so the next cycle reads them again.
      DiscardHRUpdates();
      db->RollbackTransaction();
      throw;
    } catch (const std::exception& e) {
      // What the run queued before its failure must not reach the next employee's apply.
      DiscardHRUpdates();
      // After the rollback the error is logged and swallowed, so the import goes on with the next
      // run.
      db->RollbackTransaction();
      LogError(HRErrorMessage(e));
      tag = "E";
    }
    for (size_t row : counted) Tag(table, f, row, tag);
    return at;
  }

  // Writes the stamp and the code in one update. With the code set, HRRowIsTagged leaves the row
  // out of later cycles.
  void Tag(XBaseTable& table, const HRAuditFields& f, size_t row, const char* code) {
    table.Update(row, {{f.tagUser, userName_},
                       {f.tagDate, HRDateText(now_)},
                       {f.tagTime, HRTimeText(now_)},
                       {f.tagCode, code}});
  }

  void Export() {
    std::error_code ec;
    // An error is not raised here; if the folder cannot be made, creating a table in it fails
    // below.
    std::filesystem::create_directories(exportFolder_, ec);
    for (const HRCompany& company : companies_) ExportCompany(company);
  }

  void ExportCompany(const HRCompany& company) {
    // The company number is one file-name component.
    AnsiString number(zb::Trim(company.number));
    // Separators and zero characters are replaced, so "A/1" becomes "PRXA_1.dbf" and cannot point
    // to another folder.
    for (char& c : number)
      if (c == '/' || c == '\\' || c == '\0') c = '_';
    const AnsiString name = "PRX" + number + ".dbf";
    const std::string path = exportFolder_ + "/" + name;
    std::unique_ptr<XBaseTable> table;
    struct stat st {};
    // lstat looks at the entry itself, so a link whose target is missing also counts as existing
    // and goes to Open, not to Create.
    if (lstat(path.c_str(), &st) == 0) {
      table = XBaseTable::Open(path);
    } else {
      std::vector<zb::platform::XBaseFieldDef> defs;
      for (const char* d : kHRExportFieldDefs) defs.push_back(zb::platform::ParseXBaseFieldDef(d));
      try {
        table = XBaseTable::Create(path, defs);
      } catch (const zb::platform::XBaseError&) {
        ECanNotPerformOperation error("Can't create " + exportFolder_ + "/" + name);
        error.SetHelpContext(1000021);
        throw error;
      }
    }
    OpenClient(company.clientNbr);
    HRExchangeSession session;
    // The newest readable stamp of the undeleted rows shows how far earlier exports came. A new
    // table leaves it at 0, and then no change is skipped by the comparison below.
    zb::TDateTime last = 0;
    const int dlc = table->FieldIndex("AUD_DLC"), time = table->FieldIndex("AUD_TIME");
    if (dlc < 0 || time < 0) throw zb::Exception(path + ": not an export table");
    for (size_t r = 0; r < table->RecordCount(); ++r) {
      zb::TDateTime moment = 0;
      if (!table->Deleted(r) && HRMomentOf(table->Text(r, dlc), table->Text(r, time), moment))
        last = std::max(last, moment);
    }
    TUpdateRecordArray changes;
    GetChangesSince('C', changes, last);
    // Date and time texts have fixed widths, so comparing them as text follows time order. If the
    // last stamp is 10:15:30, a change at 10:15:30.400 on that day has the same text and is
    // skipped, while one at 10:15:31 is exported.
    const AnsiString lastText = last != 0 ? HRDateText(last) + HRTimeText(last) : AnsiString();
    for (const TUpdateRecord& change : changes) {
      // Compared to the second: a change within the second last exported is not repeated.
      if (!lastText.empty() &&
          HRDateText(change.EffectiveDate) + HRTimeText(change.EffectiveDate) <= lastText)
        continue;
      ExportChange(*table, company, change);
    }
  }

  void ExportChange(XBaseTable& table, const HRCompany& company, const TUpdateRecord& change) {
    // MapField gets copies of the keys because map rules may add or cut entries; the change's own
    // keys are needed again below.
    TMapValues outValues, keyValues = change.KeyValues;
    TMapNames outFields, outTables, keyFields = change.KeyFields, keyTables = change.KeyTables;
    if (keyTables.empty()) return;
    if (!MapField(false, change.Table, change.Field, outValues, outFields, outTables, keyValues,
                  keyFields, keyTables, change.NewValue))
      return;
    // One change can concern several employees, so the EE_NBR values belonging to its first key
    // are collected and each is exported separately.
    TMapValues employees;
    CollectKeyValues(change.KeyTables[0], change.KeyFields[0], change.KeyValues[0], employees,
                     "EE_NBR", "EE");
    const AnsiString code =
        change.KeyValues.size() > 1 ? MapValueText(change.KeyValues[1]) : AnsiString();
    for (const zb::Variant& employee : employees) {
      if (employee.IsNull()) continue;
      Ref<TqxClientDataSet> ee = MapDataSet("EE");
      OpenMapDataSet(*ee, "EE_NBR = " + SqlInteger(employee.AsInteger()));
      if (ee->RecordCount() == 0) continue;
      const AnsiString employeeNumber(
          zb::Trim(ee->FieldByName("CUSTOM_EMPLOYEE_NUMBER")->AsString()));
      // The employees found may belong to another company of the same client; only those of this
      // company go into its table.
      const int32_t coNbr = ee->FieldByName("CO_NBR")->AsInteger();
      Ref<TqxClientDataSet> co = MapDataSet("CO");
      OpenMapDataSet(*co, "CO_NBR = " + SqlInteger(coNbr));
      if (co->RecordCount() == 0 ||
          zb::Trim(co->FieldByName("CUSTOM_COMPANY_NUMBER")->AsString()) !=
              zb::Trim(company.number))
        continue;
      // One row per output, with the parallel lists read at the same position. A termination code
      // change gives three rows that differ only in label and value. The stamp written here is
      // what the next cycle reads back as its starting point.
      for (size_t i = 0; i < outValues.size(); ++i)
        table.Append({{kExCompany, company.number},
                      {kExEmpId, employeeNumber},
                      {kExAudFile, outTables[i]},
                      {kExAudCode, code},
                      {kExAudField, outFields[i]},
                      {kExNewValue, MapValueText(outValues[i])},
                      {kExUserId, "Quin"},
                      {kExAudDlc, HRDateText(change.EffectiveDate)},
                      {kExAudTime, HRTimeText(change.EffectiveDate)}});
    }
  }

  zb::TDateTime now_;
  std::string auditFolder_, exportFolder_, logFile_;
  AnsiString userName_;
  std::vector<HRCompany> companies_;
  bool hadErrors_ = false;
};

}  // namespace

// Returns the rows without a final tag in the order in which they must be applied. Sorting by
// employee first is what lets ImportRun take neighbouring rows as one run.
std::vector<size_t> PendingHRAuditRows(const XBaseTable& table) {
  const HRAuditFields f = HRAuditFieldsOf(table);
  // Employee, then the real date ("yyyymmdd"), then the time: never month-first dates. The
  // keys are taken once per row.
  std::vector<std::tuple<std::string, std::string, std::string>> keys(table.RecordCount());
  // Keys are filled only for the rows kept; those of tagged rows stay empty and are not compared.
  std::vector<size_t> rows = table.View([&](size_t r) {
    if (HRRowIsTagged(table, f, r)) return false;
    keys[r] = {table.Text(r, f.empId), table.Text(r, f.audDlc), table.Text(r, f.audTime)};
    return true;
  });
  // A stable sort keeps rows with equal employee, date and time in their table order, so the later
  // of two changes is applied last.
  std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  return rows;
}

void RunHRExchangeCycle(const AnsiString& baseFolder, zb::TDateTime now) {
  HRExchangeCycle(baseFolder, now).Run();
}

// Does nothing when no path is set. Errors other than EAbort are shown and not passed on, so a
// failed cycle does not end the loop in Synchronize.
void SyncHRVexaOnce() {
  try {
    const AnsiString base = MainboardAppSettings()->GetString(kHRVexaPathSetting);
    if (!base.empty()) RunHRExchangeCycle(base, ServerNow());
  } catch (const zb::EAbort&) {
    throw;
  } catch (const std::exception& e) {
    const AnsiString text = "HRVexa import/export error: " + HRErrorMessage(e);
    // Only the library's own exceptions carry a help context; others are shown with 0.
    const auto* product = dynamic_cast<const zb::Exception*>(&e);
    const int32_t helpContext = product ? product->HelpContext() : 0;
    // The dialog is run on the main thread. The lambda holds copies, so it does not depend on the
    // exception or on local variables.
    zb::GlobalThreadManager()->RunMethodInMainThread(
        [text, helpContext] { QxShowError(text, helpContext); });
  }
}

// Stops and awaits the task before the object goes away, because the task works through a plain
// pointer to it.
TqxHRVexaObject::~TqxHRVexaObject() { Activate(false); }

bool TqxHRVexaObject::GetActive() { return active_; }

void TqxHRVexaObject::Activate(bool active) {
  if (active) {
    if (active_) return;
    // Without a path the call returns quietly and the object stays inactive, which GetActive
    // shows.
    if (MainboardAppSettings()->GetString(kHRVexaPathSetting).empty()) return;
    Ref<IqxContext> context = Context();
    if (!context) throw zb::Exception("The HR synchronization needs the caller's context");
    active_ = true;
    TqxHRVexaObject* self = this;
    taskId_ =
        context->RunParallelMethod([self](const TqxParallelParams&) { self->Synchronize(); }, {},
                                   "HRVexa Synchronization", zb::ThreadPriority::Normal, nullptr);
    return;
  }
  active_ = false;
  // Taking the id and setting it to 0 in one step means a repeated deactivation does not stop the
  // same task twice. Waiting for its end guarantees that Synchronize no longer uses the object.
  if (const int32_t id = taskId_.exchange(0)) {
    zb::GlobalThreadManager()->StopTask(id);
    zb::GlobalThreadManager()->WaitForTaskEnd(id);
  }
}

// Has no exit of its own: it ends when EAbort comes out of the cycle or the pause. The 60 seconds
// start after a cycle has finished, so cycles do not overlap.
void TqxHRVexaObject::Synchronize() {
  for (;;) {
    SyncHRVexaOnce();
    zb::Snooze(60000);  // ends with EAbort on a stop request
  }
}

// Registers a factory and not an instance: an object is constructed when the factory is called,
// and it stays idle until Activate(true).
void RegisterHRVexaModule(IqxModuleRegister& moduleRegister) {
  moduleRegister.RegisterModule(
      [](zb::Ref<zb::IInterface>& out) {
        out = zb::Ref<IqxHRVexa>(zb::Construct<TqxHRVexaObject>());
      },
      IqxHRVexa::IID, "HRVexa Interface Module");
}

void AddHRExchangeStartup(TqxProgramStartup& startup) {
  startup.PlaceModule(TqxModulePlace::HRVexaInterfaceModule, &RegisterHRVexaModule);
}

}  // namespace qx
