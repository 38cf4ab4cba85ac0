/*
 * Replaces a list of report entries by tagged copies, as a rule one for each mail-box group that
 * receives a part of the entry. The assigner takes the entries in turn, picks a route by report
 * number or library class and finds the groups in the client's settings. Check reports are split
 * by check, filtered reports by narrowing their array parameters, while payroll reports and agency
 * or tax checks are only tagged. The copies gather in a separate list that takes over at the end,
 * so an exception leaves the caller's list as it was. Searches move the cursors of the settings
 * datasets.
 */
#include "mailroom/engine/vmr_group_assignment.h"

#include <map>
#include <set>
#include <vector>

#include "classlib/dataset/data_packet.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/access/thread_state.h"
#include "data/exec_ds_wrapper.h"
#include "data/tables/sql_literals.h"
#include "data/utils/value_helpers.h"
#include "data/views/custom_views.h"
#include "dictionary/codes/check_reports.h"
#include "framework/core/context.h"
#include "mailroom/engine/vmr_tags.h"

namespace qx {

namespace {

using zb::Variant;

constexpr int32_t kAssignSetupHelpContext = 1000022;

// A report parameter and the settings column it selects by.
struct TAssignPair {
  const char* param;
  const char* field;
};
constexpr TAssignPair kAssignDbdtPairs[] = {{"Employees", "EE_NBR"},
                                            {"Companies", "CO_NBR"},
                                            {"Divisions", "CO_DIVISION_NBR"},
                                            {"Branches", "CO_BRANCH_NBR"},
                                            {"Departments", "CO_DEPARTMENT_NBR"},
                                            {"Teams", "CO_TEAM_NBR"}};
constexpr TAssignPair kAssignEmployeePairs[] = {{"Employees", "EE_NBR"}, {"Companies", "CO_NBR"}};
constexpr TAssignPair kAssignCompanyPairs[] = {{"Companies", "CO_NBR"}};
// System reports routed by the first element of Companies. Those outside this list, 257 aside,
// must bring their company in VmrCoNbr.
constexpr int32_t kAssignCompanyArrayReports[] = {1,   11,  31,  210, 250, 252,
                                                  342, 475, 538, 614, 780};

bool AssignInTable(const TCheckReportTable& table, int32_t nbr) {
  for (int32_t value : table)
    if (value == nbr) return true;
  return false;
}

// Reads from the low to the high bound, so arrays of any base work. A single number or a
// two-dimensional array gives an empty vector, which callers have to treat as a missing value.
std::vector<Variant> AssignArrayItems(const Variant& value) {
  std::vector<Variant> items;
  if (!value.IsArray() || value.DimCount() != 1) return items;
  for (int32_t i = value.LowBound(1); i <= value.HighBound(1); ++i)
    items.push_back(value.GetElement(i));
  return items;
}

// Elements are written from index 0 in the order of the set, so the numbers 7, 3, 7 end up as 3,
// 7.
Variant AssignIntegerArray(const std::set<int32_t>& values) {
  Variant array =
      zb::VarArrayCreate({zb::VarArrayBound{0, int32_t(values.size())}}, zb::varInteger);
  size_t i = 0;
  for (int32_t v : values) array.SetElementAt(i++, Variant(v));
  return array;
}

// A data packet carried in a parameter: its bytes as a string element.
void AssignLoadPacket(TqxClientDataSet& target, const Variant& packet) {
  Ref<zb::TQxDualStreamHolder> stream = zb::TQxDualStreamHolder::CreateInMemory();
  stream->SetAsString(packet.AsString());
  // Back to the start, so that the load begins at the packet's first byte.
  stream->SetPosition(0);
  target.LoadFromDataPacket(Ref<zb::IQxDualStream>(stream));
}
// Counterpart of AssignLoadPacket: gives the rows in the string form which that function reads.
Variant AssignPacketOf(TqxClientDataSet& source) {
  return Variant(zb::WriteDataPacket(&source, true, false, true)->GetAsString());
}

// Works on one entry at a time and keeps nothing about it afterwards. An entry may yield several
// copies, one or none; without a copy it is absent from the new list.
class TVmrGroupAssigner {
 public:
  TVmrGroupAssigner(TrwReportList& target, TVmrSettings& settings)
      : target_(target), settings_(settings) {}

  void Assign(const TrwRepParams& entry);

 private:
  // The copy is already in the target list when it is returned; callers use the pointer to narrow
  // its parameters or set its tag later.
  TrwRepParams* Copy(const TrwRepParams& entry, const AnsiString& tag) {
    TrwRepParams* copy = target_.Add();
    copy->Assign(&entry);
    copy->VmrTag = tag;
    return copy;
  }
  // Copied unchanged with an empty tag when the client is not ready.
  bool Ready(const TrwRepParams& entry, int32_t client) {
    if (settings_.ClientReady(client)) return true;
    Copy(entry, "");
    return false;
  }
  static int32_t OneClient(const TrwRepParams& entry);
  void SplitReportByGroups(const TrwRepParams& entry, TqxClientDataSet& settings, int32_t client,
                           std::span<const TAssignPair> pairs, const char* primary,
                           const char* secondary);
  void SplitByGroupColumn(const TrwRepParams& entry, TqxClientDataSet& settings, int32_t client,
                          std::span<const TAssignPair> pairs, const char* column);
  void AssignPayrollReport(const TrwRepParams& entry, int32_t client);
  void AssignAgencyTaxCheck(const TrwRepParams& entry, int32_t client);
  void AssignCheckReport(const TrwRepParams& entry, int32_t client);

  struct TMailable {
    AnsiString password, email;
  };
  // What routes a check report: the groups' voucher flags, the e-mailable employees and
  // the employees of each check group.
  struct TCheckRouting {
    std::map<int32_t, AnsiString> VoucherFlag;
    std::map<int32_t, TMailable> Mailable;
    // The ascending keys decide which group gets a check when its employee is in two groups: the
    // lower number goes first.
    std::map<int32_t, std::set<int32_t>> GroupEmployees;
    // A group without an option row counts as not e-mailing, as does a value other than a capital
    // Y.
    bool EmailsVouchers(int32_t group) const {
      auto flag = VoucherFlag.find(group);
      return flag != VoucherFlag.end() && flag->second == "Y";
    }
  };
  struct TCheck {
    int32_t ee = 0;
    int32_t nbr = 0;
    bool zeroNet = false;
    // Set once the check is in a copy, so that later employees and groups pass it by.
    bool taken = false;
  };
  static std::map<int32_t, AnsiString> ReadVoucherFlags();
  static std::map<int32_t, TMailable> ReadMailableEmployees();
  static std::map<int32_t, std::set<int32_t>> EmployeesByCheckGroup(TqxClientDataSet& employees);
  void SplitCheckPacket(const TrwRepParams& entry, int32_t client, TrwReportParam& dataSets,
                        const TCheckRouting& routing);
  void SplitCheckNumbers(const TrwRepParams& entry, int32_t client, const TCheckRouting& routing);
  static std::vector<TCheck> ReadEntryChecks(const TrwRepParams& entry);

  TrwReportList& target_;
  TVmrSettings& settings_;
};

// A plain number yields no items and fails here, just as an empty array or one with two clients
// does.
int32_t TVmrGroupAssigner::OneClient(const TrwRepParams& entry) {
  TrwReportParam* clients = entry.Params().FindParam("Clients");
  zb::ZbAssert(clients != nullptr, "Parameter Clients is not found");
  const std::vector<Variant> items = AssignArrayItems(clients->Value());
  zb::ZbAssert(clients->Value().IsArray() && items.size() == 1,
               "Parameter Clients should have only one element");
  return items[0].AsInteger();
}

// The check tables are tested first and only for level S, so their reports need no library lookup.
// Check and payroll reports belong to the current client; the others must name theirs in Clients,
// or OneClient throws. A class that matches no test ends in the last call, the split by company.
void TVmrGroupAssigner::Assign(const TrwRepParams& entry) {
  const bool system = entry.Level == "S";
  if (system && AssignInTable(PayrollCheckReports, entry.NBR))
    return AssignCheckReport(entry, CurrentClientID());
  if (system && AssignInTable(MiscCheckReports, entry.NBR))
    return AssignAgencyTaxCheck(entry, CurrentClientID());
  Ref<IqxRWLocalEngine> engine = ContextRWLocalEngine();
  zb::CheckCondition(engine != nullptr, "The local report engine is not available");
  const AnsiString cls = engine->GetLibComponentName(entry.NBR, entry.Level);
  if (cls == "TrwlPayrollReport") return AssignPayrollReport(entry, CurrentClientID());
  const int32_t client = OneClient(entry);
  if (!Ready(entry, client)) return;
  if (cls == "TrwlDBDTReport" || cls == "TrwlSimpleDBDTReport")
    return SplitReportByGroups(entry, settings_.EmployeeSettings(client), client, kAssignDbdtPairs,
                               "PR_EE_REPORT_MB_GROUP_NBR", "PR_EE_REPORT_SEC_MB_GROUP_NBR");
  if (cls == "TrwlPrEeFiltReport")
    return SplitReportByGroups(entry, settings_.EmployeeSettings(client), client,
                               kAssignEmployeePairs, "PR_EE_REPORT_MB_GROUP_NBR",
                               "PR_EE_REPORT_SEC_MB_GROUP_NBR");
  SplitReportByGroups(entry, settings_.CompanySettings(client), client, kAssignCompanyPairs,
                      "PR_REPORT_MB_GROUP_NBR", "PR_REPORT_SEC_MB_GROUP_NBR");
}

void TVmrGroupAssigner::SplitReportByGroups(const TrwRepParams& entry, TqxClientDataSet& settings,
                                            int32_t client, std::span<const TAssignPair> pairs,
                                            const char* primary, const char* secondary) {
  // A fixed group overrides the settings and gets the whole report in a single copy. Without one,
  // the two columns are worked separately from the same entry, so a row with primary group 4 and
  // secondary group 9 sends its data to both.
  if (entry.FixedMailBoxGroupNbr != 0) {
    Copy(entry, VmrGroupTag(client, entry.FixedMailBoxGroupNbr));
    return;
  }
  SplitByGroupColumn(entry, settings, client, pairs, primary);
  SplitByGroupColumn(entry, settings, client, pairs, secondary);
}

void TVmrGroupAssigner::SplitByGroupColumn(const TrwRepParams& entry, TqxClientDataSet& settings,
                                           int32_t client, std::span<const TAssignPair> pairs,
                                           const char* column) {
  // The selection of the entry: per present, non-empty array parameter, its numbers.
  std::vector<std::pair<const char*, std::set<int32_t>>> selection;
  for (const TAssignPair& pair : pairs) {
    TrwReportParam* param = entry.Params().FindParam(pair.param);
    // A parameter that is missing, not an array or empty sets no limit; an entry without limits
    // takes in every row of the settings.
    if (!param || !param->Value().IsArray()) continue;
    std::set<int32_t> values;
    for (const Variant& v : AssignArrayItems(param->Value())) values.insert(v.AsInteger());
    if (!values.empty()) selection.emplace_back(pair.field, std::move(values));
  }
  // Rows of the selection by group value (ascending), as bookmarks.
  std::map<int32_t, std::vector<int64_t>> byGroup;
  for (settings.First(); !settings.Eof(); settings.Next()) {
    // The limits hold together: a row of a chosen company but of a division that was not chosen is
    // left out.
    bool selected = true;
    for (const auto& [field, values] : selection)
      if (!values.count(ColumnIntegerOrZero(settings, field))) selected = false;
    if (selected) byGroup[ColumnIntegerOrZero(settings, column)].push_back(settings.GetBookmark());
  }
  for (const auto& [group, rows] : byGroup) {
    // Rows without a group get no copy, yet their key still counts in the size test below, since
    // their numbers must be cut from the copies of the other groups.
    if (group == 0) continue;
    TrwRepParams* copy = Copy(entry, VmrGroupTag(client, group));
    // With one group value all the selected rows go to it, so the copy keeps the entry's
    // parameters as they are.
    if (byGroup.size() < 2) continue;
    for (const TAssignPair& pair : pairs) {
      // Only the copy may change here, because the pass for the secondary column reads the
      // selection from the entry again. A parameter that set no limit because it was empty is also
      // filled with the numbers of the group's rows.
      TrwReportParam* param = copy->Params().FindParam(pair.param);
      if (!param) continue;
      std::set<int32_t> values;
      for (int64_t row : rows) {
        // The scan over the settings has ended, so moving the cursor disturbs no loop. Null fields
        // add nothing: a row without a team leaves Teams as it is.
        settings.GotoBookmark(row);
        zb::TzbField* f = settings.FindField(pair.field);
        if (f && !f->IsNull()) values.insert(f->AsInteger());
      }
      param->SetValue(AssignIntegerArray(values));
    }
  }
}

void TVmrGroupAssigner::AssignPayrollReport(const TrwRepParams& entry, int32_t client) {
  if (!Ready(entry, client)) return;
  if (entry.FixedMailBoxGroupNbr != 0) {
    Copy(entry, VmrGroupTag(client, entry.FixedMailBoxGroupNbr));
    return;
  }
  // Nothing is split on this route: one company is settled on, and its row decides which groups
  // get the whole report. The entry's own number is the starting value, which some system reports
  // replace below.
  TqxClientDataSet& companies = settings_.CompanySettings(client);
  int32_t company = entry.VmrCoNbr;
  if (entry.Level == "S") {
    const TrwReportParams& params = entry.Params();
    if (entry.NBR == 257) {
      TrwReportParam* dataSets = params.FindParam("DataSets");
      if (!dataSets)
        throw EInconsistentData(
            "This report should NOT be set up as a payroll report.\rDO NOT add it to the Reports "
            "- Setup Reports screen.",
            kAssignSetupHelpContext);
      const std::vector<Variant> packets = AssignArrayItems(dataSets->Value());
      zb::ZbAssert(!packets.empty(), "Parameter DataSets holds no data set");
      Ref<TqxClientDataSet> checks = zb::Construct<TqxClientDataSet>();
      AssignLoadPacket(*checks, packets[0]);
      // The first row of the first packet decides the company; the other rows are not compared
      // with it.
      checks->First();
      zb::ZbAssert(!checks->Eof(), "The data set of the payroll report is empty");
      company = checks->FieldByName("CO_NBR")->AsInteger();
    } else if (std::find(std::begin(kAssignCompanyArrayReports),
                         std::end(kAssignCompanyArrayReports),
                         entry.NBR) != std::end(kAssignCompanyArrayReports)) {
      TrwReportParam* list = params.FindParam("Companies");
      const std::vector<Variant> items =
          list ? AssignArrayItems(list->Value()) : std::vector<Variant>{};
      zb::ZbAssert(!items.empty(), "Parameter Companies should be an array");
      // Only the first element counts: a list of 12 and 15 is routed by the settings of company
      // 12.
      company = items[0].AsInteger();
    } else {
      // There is no parameter to take the company from here, so a zero is stopped before the
      // search.
      zb::ZbAssert(company != 0,
                   "Unexpected payroll report " + entry.Level + zb::IntToStr(entry.NBR));
    }
  }
  // A non-system entry without a company keeps the settings' current row.
  if (entry.Level == "S" || company != 0)
    zb::ZbAssert(companies.Locate("CO_NBR", Variant(company), 0),
                 "No mail-box settings of company " + zb::IntToStr(company));
  // Up to two copies result. The same group in both columns gives two with the same tag, and no
  // group in either gives none.
  for (const char* column : {"PR_REPORT_MB_GROUP_NBR", "PR_REPORT_SEC_MB_GROUP_NBR"})
    if (const int32_t group = ColumnIntegerOrZero(companies, column))
      Copy(entry, VmrGroupTag(client, group));
}

void TVmrGroupAssigner::AssignAgencyTaxCheck(const TrwRepParams& entry, int32_t client) {
  if (!Ready(entry, client)) return;
  // The copy enters the list untagged and gets its tag at the end. If a check below throws, the
  // exception also leaves AssignVmrMailBoxGroups, and the unfinished list is dropped with the copy
  // in it.
  TrwRepParams* copy = Copy(entry, "");
  TqxClientDataSet& companies = settings_.CompanySettings(client);
  zb::ZbAssert(companies.Locate("CO_NBR", Variant(entry.VmrCoNbr), 0),
               "No mail-box settings of company " + zb::IntToStr(entry.VmrCoNbr));
  const char* column = nullptr;
  // Kinds 1 and 3 share a column and kind 2 has its own; with another value the column stays null
  // and the assertion stops the run.
  if (entry.CheckKind == 1 || entry.CheckKind == 3) column = "AGENCY_CHECK_MB_GROUP_NBR";
  if (entry.CheckKind == 2) column = "TAX_CHECK_MB_GROUP_NBR";
  zb::ZbAssert(column != nullptr, "Unknown check kind " + zb::IntToStr(int32_t(entry.CheckKind)));
  copy->VmrTag = VmrGroupTag(client, ColumnIntegerOrZero(companies, column));
}

void TVmrGroupAssigner::AssignCheckReport(const TrwRepParams& entry, int32_t client) {
  if (!Ready(entry, client)) return;
  TqxClientDataSet& employees = settings_.EmployeeSettings(client);
  // The routing data is gathered before the split, which only reads it. An entry that has DataSets
  // is split by its packet, even if it also has CheckNbrs.
  TCheckRouting routing{ReadVoucherFlags(), ReadMailableEmployees(),
                        EmployeesByCheckGroup(employees)};
  if (TrwReportParam* dataSets = entry.Params().FindParam("DataSets"))
    SplitCheckPacket(entry, client, *dataSets, routing);
  else
    SplitCheckNumbers(entry, client, routing);
}

// The "direct e-mail of vouchers" flag of each group that has one.
std::map<int32_t, AnsiString> TVmrGroupAssigner::ReadVoucherFlags() {
  std::map<int32_t, AnsiString> voucherFlag;
  Ref<TqxClientDataSet> flags = zb::Construct<TqxClientDataSet>();
  Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("GenericSelectCurrentWithCondition");
  wrapper->SetMacro("COLUMNS", "CL_MAIL_BOX_GROUP_NBR, OPTION_STRING_VALUE FLAG");
  wrapper->SetMacro("TABLENAME", "CL_MAIL_BOX_GROUP_OPTION");
  wrapper->SetMacro("CONDITION", "OPTION_TAG=:OTag");
  wrapper->SetParam("OTag", Variant(AnsiString("VMR_DIRECT_EMAIL_VOUCHERS")));
  RemoteServerDataModule::GetCustomClientData(*flags, Ref<IExecDSWrapper>(wrapper));
  // The first row of a group wins, because emplace leaves an existing key alone.
  for (flags->First(); !flags->Eof(); flags->Next())
    voucherFlag.emplace(ColumnIntegerOrZero(*flags, "CL_MAIL_BOX_GROUP_NBR"),
                        flags->FieldByName("FLAG")->AsString());
  return voucherFlag;
}

// The employees who can be e-mailed: a web password and an e-mail address.
std::map<int32_t, TVmrGroupAssigner::TMailable> TVmrGroupAssigner::ReadMailableEmployees() {
  std::map<int32_t, TMailable> mailable;
  Ref<TqxClientDataSet> people = zb::Construct<TqxClientDataSet>();
  Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("GenericSelect2CurrentWithCondition");
  // The password is selected without a table prefix, but the address is the one of the joined
  // person, so two employee numbers of one person share it.
  wrapper->SetMacro("COLUMNS", "EE_NBR, WEB_PASSWORD, t2.E_MAIL_ADDRESS EMAIL");
  wrapper->SetMacro("TABLE1", "EE");
  wrapper->SetMacro("TABLE2", "CL_PERSON");
  wrapper->SetMacro("JOINFIELD", "CL_PERSON");
  wrapper->SetMacro("CONDITION",
                    "WEB_PASSWORD is not null and (WEB_PASSWORD <> '') and ((t2.E_MAIL_ADDRESS "
                    "is not null and t2.E_MAIL_ADDRESS <> ''))");
  RemoteServerDataModule::GetCustomClientData(*people, Ref<IExecDSWrapper>(wrapper));
  for (people->First(); !people->Eof(); people->Next())
    mailable.emplace(ColumnIntegerOrZero(*people, "EE_NBR"),
                     TMailable{people->FieldByName("WEB_PASSWORD")->AsString(),
                               AnsiString(zb::Trim(people->FieldByName("EMAIL")->AsString()))});
  return mailable;
}

// Employees per check group (ascending, nulls skipped; no group 0).
std::map<int32_t, std::set<int32_t>> TVmrGroupAssigner::EmployeesByCheckGroup(
    TqxClientDataSet& employees) {
  std::map<int32_t, std::set<int32_t>> groupEmployees;
  for (employees.First(); !employees.Eof(); employees.Next()) {
    zb::TzbField* ee = employees.FindField("EE_NBR");
    if (!ee || ee->IsNull()) continue;
    groupEmployees[ColumnIntegerOrZero(employees, "PR_CHECK_MB_GROUP_NBR")].insert(ee->AsInteger());
  }
  // With key 0 gone, the checks of employees without a check group match no member set and end up
  // in no copy.
  groupEmployees.erase(0);
  return groupEmployees;
}

// By the checks of the entry's data packet: per group, one copy per e-mailable employee's
// vouchers (when the group e-mails them), then one with the group's other checks.
void TVmrGroupAssigner::SplitCheckPacket(const TrwRepParams& entry, int32_t client,
                                         TrwReportParam& dataSets, const TCheckRouting& routing) {
  const std::vector<Variant> packets = AssignArrayItems(dataSets.Value());
  zb::ZbAssert(!packets.empty(), "Parameter DataSets holds no data set");
  // The working checks by employee, in packet order.
  Ref<TqxClientDataSet> checks = zb::Construct<TqxClientDataSet>();
  // This dataset stays whole throughout, and its bookmarks identify the checks. Each copy loads
  // the same packet again, so a bookmark has to mean the same row in both datasets.
  AssignLoadPacket(*checks, packets[0]);
  // The presence of the parameter decides which column tells a voucher; its value is not looked
  // at.
  const bool bankInfoOff = entry.Params().FindParam("DontPrintBankInfo") != nullptr;
  auto isVoucher = [&](TqxClientDataSet& d) {
    return bankInfoOff ? d.FieldByName("Voucher")->AsInteger() == 1
                       : d.FieldByName("CheckNumberOrVoucher")->AsString() == "Memo";
  };
  // Checks already placed in a copy. Groups are worked in ascending order, so an employee in
  // groups 3 and 8 has the checks sent to group 3 only.
  std::set<int64_t> taken;
  for (const auto& [group, members] : routing.GroupEmployees) {
    std::map<int32_t, std::vector<int64_t>> vouchers;
    std::vector<int64_t> groupChecks;
    for (checks->First(); !checks->Eof(); checks->Next()) {
      const int32_t ee = ColumnIntegerOrZero(*checks, "EE_NBR");
      if (!members.count(ee) || taken.count(checks->GetBookmark())) continue;
      groupChecks.push_back(checks->GetBookmark());
      if (isVoucher(*checks)) vouchers[ee].push_back(checks->GetBookmark());
    }
    if (groupChecks.empty()) continue;
    auto packetOf = [&](const std::set<int64_t>& rows) {
      Ref<TqxClientDataSet> part = zb::Construct<TqxClientDataSet>();
      AssignLoadPacket(*part, packets[0]);
      // Next is called only for a kept row; after a deletion the cursor is already on the
      // following one, which would otherwise be skipped.
      for (part->First(); !part->Eof();) {
        if (rows.count(part->GetBookmark()))
          part->Next();
        else
          part->Delete();
      }
      return AssignPacketOf(*part);
    };
    auto copyWith = [&](const AnsiString& tag, const std::set<int64_t>& rows) {
      TrwRepParams* copy = Copy(entry, tag);
      // Only the first packet is cut down to the chosen rows; further packets go along unchanged.
      std::vector<Variant> items = AssignArrayItems(dataSets.Value());
      items[0] = packetOf(rows);
      copy->Params().FindParam("DataSets")->SetValue(zb::VarArrayOf(items));
    };
    if (routing.EmailsVouchers(group)) {
      // Employees are taken from the highest number down. Vouchers of someone who cannot be
      // e-mailed are not marked as taken and so stay for the group's copy.
      for (auto it = vouchers.rbegin(); it != vouchers.rend(); ++it) {
        auto person = routing.Mailable.find(it->first);
        if (person == routing.Mailable.end()) continue;
        const std::set<int64_t> rows(it->second.begin(), it->second.end());
        copyWith(
            VmrEmployeeTag(client, group, it->first, person->second.password, person->second.email),
            rows);
        taken.insert(rows.begin(), rows.end());
      }
    }
    // Example: employee 7 has a voucher and a normal check, employee 9 has a voucher, and only 7
    // can be e-mailed. The first copy holds 7's voucher, and the group's copy the other two
    // checks.
    std::set<int64_t> rest;
    for (int64_t row : groupChecks)
      if (!taken.count(row)) rest.insert(row);
    if (rest.empty()) continue;
    copyWith(VmrGroupTag(client, group), rest);
    taken.insert(rest.begin(), rest.end());
  }
}

// By check numbers: the checks read from the client database; per group, one copy per
// e-mailable employee's zero-net checks (when the group e-mails vouchers), then one with
// the group's other checks.
void TVmrGroupAssigner::SplitCheckNumbers(const TrwRepParams& entry, int32_t client,
                                          const TCheckRouting& routing) {
  // The scheme is that of SplitCheckPacket, but net wages of zero take the place of the voucher
  // test, and a flag in each check that of the bookmarks.
  std::vector<TCheck> checks = ReadEntryChecks(entry);
  for (const auto& [group, members] : routing.GroupEmployees) {
    bool any = false;
    for (const TCheck& c : checks) any = any || (!c.taken && members.count(c.ee));
    if (!any) continue;
    auto copyWith = [&](const AnsiString& tag, const std::vector<int32_t>& nbrs) {
      TrwRepParams* copy = Copy(entry, tag);
      std::vector<Variant> items;
      for (int32_t n : nbrs) items.emplace_back(n);
      if (TrwReportParam* param = copy->Params().FindParam("CheckNbrs"))
        param->SetValue(zb::VarArrayOf(items));
      else
        copy->Params().AddParam("CheckNbrs", zb::VarArrayOf(items));
    };
    if (routing.EmailsVouchers(group)) {
      for (auto ee = members.rbegin(); ee != members.rend(); ++ee) {
        auto person = routing.Mailable.find(*ee);
        if (person == routing.Mailable.end()) continue;
        // If an e-mailable employee has check 11 with net 0 and check 12 with net 50, 11 goes into
        // the employee's copy and 12 is left for the group's.
        std::vector<int32_t> own;
        for (TCheck& c : checks)
          if (!c.taken && c.ee == *ee && c.zeroNet) {
            own.push_back(c.nbr);
            c.taken = true;
          }
        // No copy is made for an empty list of checks.
        if (own.empty()) continue;
        copyWith(VmrEmployeeTag(client, group, *ee, person->second.password, person->second.email),
                 own);
      }
    }
    std::vector<int32_t> rest;
    for (TCheck& c : checks)
      if (!c.taken && members.count(c.ee)) {
        rest.push_back(c.nbr);
        c.taken = true;
      }
    if (!rest.empty()) copyWith(VmrGroupTag(client, group), rest);
  }
}

// The checks of the entry's "CheckNbrs" (none without it), read from the client database.
std::vector<TVmrGroupAssigner::TCheck> TVmrGroupAssigner::ReadEntryChecks(
    const TrwRepParams& entry) {
  // Null, unset and empty-string elements are passed over before the conversion to a number.
  std::vector<int32_t> numbers;
  if (TrwReportParam* list = entry.Params().FindParam("CheckNbrs"))
    for (const Variant& v : AssignArrayItems(list->Value()))
      if (!v.IsNull() && !v.IsEmpty() && !(VarIsStr(v) && v.AsString().empty()))
        numbers.push_back(v.AsInteger());
  // Without a usable number the query still runs, with a condition that no row meets, which avoids
  // an empty in-list.
  AnsiString condition = "(1=0)";
  if (!numbers.empty()) {
    condition = "Pr_Check_Nbr in ( ";
    // The comma comes before each number but the first: 4 and 9 give "Pr_Check_Nbr in ( 4,9 )".
    for (size_t i = 0; i < numbers.size(); ++i)
      condition += (i ? "," : "") + SqlInteger(numbers[i]);
    condition += " )";
  }
  std::vector<TCheck> checks;
  Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
  Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("GenericSelectCurrentWithCondition");
  wrapper->SetMacro("COLUMNS", "EE_NBR,Pr_Check_Nbr,NET_WAGES");
  wrapper->SetMacro("TABLENAME", "PR_CHECK");
  wrapper->SetMacro("CONDITION", condition);
  RemoteServerDataModule::GetCustomClientData(*rows, Ref<IExecDSWrapper>(wrapper));
  // The checks come in the order of the returned rows, not in that of CheckNbrs, and the copies
  // list them that way.
  for (rows->First(); !rows->Eof(); rows->Next())
    checks.push_back({ColumnIntegerOrZero(*rows, "EE_NBR"),
                      ColumnIntegerOrZero(*rows, "PR_CHECK_NBR"),
                      rows->FieldByName("NET_WAGES")->AsFloat() == 0, false});
  return checks;
}

}  // namespace

void AssignVmrMailBoxGroups(TrwReportList& list, TVmrSettings& settings) {
  // A second list is needed because the original is still being read while copies are added. One
  // assigner with one settings object serves all the entries.
  Ref<TrwReportList> built = zb::Construct<TrwReportList>();
  built->Descr = list.Descr;
  TVmrGroupAssigner assigner(*built, settings);
  for (int32_t i = 0; i < list.Count(); ++i) assigner.Assign(*list.GetItem(i));
  // Reached only when each entry has been assigned without an exception.
  list.Assign(built.get());
}

}  // namespace qx
