// The rate of pay of a check line and the employee's home location values it falls back on.
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "classlib/runtime/qx_exceptions.h"
#include "data/access/thread_state.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

constexpr int32_t kRatesHelpContext = 1000002;

// The E/D code types paid by a rate.
constexpr std::string_view kRateBasedCodeTypes[] = {"EF", "EG", "E%", "EB", "EC", "ED", "EE", "DO",
                                                    "EW", "EY", "E2", "E9", "DP", "EN", "E@", "E#",
                                                    "E$", "EZ", "EA", "EX", "EI", "EJ"};

// The location tables by the first character of a DBDT level ("1" .. "4").
struct RatesLevelInfo {
  const char* keyField;
  const char* name;
};
// An entry's position is the level's first character minus '1', and RatesLevelTable lists its
// tables in the same order; reordering one without the other would pair a key field with the wrong
// table.
constexpr RatesLevelInfo kRatesLevels[] = {{"CO_DIVISION_NBR", "division"},
                                           {"CO_BRANCH_NBR", "branch"},
                                           {"CO_DEPARTMENT_NBR", "department"},
                                           {"CO_TEAM_NBR", "team"}};

// 0 .. 3 for the levels "1" .. "4", -1 for any other (company "0", empty).
int RatesLevelIndex(const AnsiString& level) {
  // Only the first character counts: "3" gives 2, the department entry. The empty test comes first
  // so that no character is read from empty text.
  return !level.empty() && level[0] >= '1' && level[0] <= '4' ? level[0] - '1' : -1;
}

AnsiString RatesCustomEmployeeNumber(TqxClientDataSet& ee) {
  return zb::VarToStr(ee.FieldByName("CUSTOM_EMPLOYEE_NUMBER")->Value());
}

// Puts the employee dataset on the employee (opened in full when closed).
void LocateRatesEmployee(TqxClientDataSet& ee, int32_t eeNbr) {
  EnsureDataSetOpen(ee);
  const zb::Variant current = ee.FieldByName("EE_NBR")->Value();
  if (!current.IsNull() && current.AsInteger() == eeNbr) return;
  if (!ee.Locate("EE_NBR", zb::Variant(eeNbr), 0))
    throw EInconsistentData("EE record #" + std::to_string(eeNbr) + " is not found",
                            kRatesHelpContext);
}

// Puts a location or job table on its record: opened when closed, reopened in full when the
// record is not among the rows loaded. A record missing from the whole table is an error
// rather than a read of whatever row the table stands on.
void LocateRatesRecord(TqxClientDataSet& table, const char* keyField, const zb::Variant& key) {
  EnsureDataSetOpen(table);
  if (table.Locate(keyField, key, 0)) return;
  // Reopening replaces the rows the caller had loaded and leaves the table open on the full set.
  table.Close();
  RemoteServerDataModule::OpenDataSet(table, "ALL");
  if (!table.Locate(keyField, key, 0))
    throw EInconsistentData(table.Name() + " record #" + key.AsString() + " is not found",
                            kRatesHelpContext);
}

TqxClientDataSet& RatesLevelTable(int index, TqxClientDataSet& coDivision,
                                  TqxClientDataSet& coBranch, TqxClientDataSet& coDepartment,
                                  TqxClientDataSet& coTeam) {
  TqxClientDataSet* tables[] = {&coDivision, &coBranch, &coDepartment, &coTeam};
  return *tables[index];
}

// The employee rates hold the employee's rows: kept when they already do, else reopened for
// the employee.
void EnsureEmployeeRatesOpen(TqxClientDataSet& eeRates, int32_t eeNbr) {
  // Finding one row of the employee is taken as proof that the dataset holds the employee's rates.
  // An employee without rates never passes this test, so the dataset is reopened on each call for
  // such an employee.
  if (eeRates.Active() && eeRates.Locate("EE_NBR", zb::Variant(eeNbr), 0)) return;
  eeRates.Close();
  RemoteServerDataModule::OpenDataSet(eeRates, "EE_NBR=" + std::to_string(eeNbr));
}

// Puts the employee rates on the employee's rate of that number (by its absolute value).
bool LocateEmployeeRate(TqxClientDataSet& eeRates, int32_t eeNbr, int32_t rateNumber) {
  EnsureEmployeeRatesOpen(eeRates, eeNbr);
  // A defaulted rate number is stored negated, so -2 and 2 both have to find the employee's rate
  // 2.
  return eeRates.Locate("EE_NBR;RATE_NUMBER",
                        zb::VarArrayOf({zb::Variant(eeNbr), zb::Variant(std::abs(rateNumber))}), 0);
}

// RATE_AMOUNT of the employee's rate of that number; Null when there is none.
zb::Variant EmployeeRateAmount(TqxClientDataSet& eeRates, int32_t eeNbr, int32_t rateNumber) {
  if (!LocateEmployeeRate(eeRates, eeNbr, rateNumber)) return zb::Variant::Null();
  return eeRates.FieldByName("RATE_AMOUNT")->Value();
}

}  // namespace

bool TqxPayrollCalculation::RateBasedCodeType(const AnsiString& codeType) {
  for (std::string_view type : kRateBasedCodeTypes)
    if (type == codeType) return true;
  return false;
}

// Answers from the override-rates row of the client, employee and level when there is one, else
// reads the employee's home location and stores its three override fields for the next call. A
// cached row is not compared with the tables again, so a later change of the home location or of
// its overrides is not seen while the row stays.
void TqxPayrollCalculation::GetHomeDBDTValue(const AnsiString& fieldName, const AnsiString& level,
                                             int32_t eeNbr, TqxClientDataSet& coDivision,
                                             TqxClientDataSet& coBranch,
                                             TqxClientDataSet& coDepartment,
                                             TqxClientDataSet& coTeam, TqxClientDataSet& ee,
                                             bool /*unused*/, zb::Variant& result) {
  result = zb::Variant();
  const HomeRowKey key{CurrentClientID(), eeNbr, level};
  const auto cached = overrideRateRows_.find(key);
  if (cached != overrideRateRows_.end()) {
    // FindField returns null for a field the cache has no column for; control then falls through
    // to the location table even though a row exists.
    if (zb::TzbField* field = overrideRates_->FindField(fieldName)) {
      overrideRates_->SetRecNo(int32_t(cached->second));
      result = field->Value();
      return;
    }
  }
  const int index = RatesLevelIndex(level);
  // The company level has no home location, so result stays the unassigned value set above, which
  // homeValue in AssignRateOfPay turns into 0.
  if (index < 0) return;
  const RatesLevelInfo& info = kRatesLevels[index];
  LocateRatesEmployee(ee, eeNbr);
  const zb::Variant home = ee.FieldByName(info.keyField)->Value();
  if (home.IsNull())
    throw EInconsistentData(AnsiString("There is no home ") + info.name + " set up for employee #" +
                                RatesCustomEmployeeNumber(ee),
                            kRatesHelpContext);
  TqxClientDataSet& table = RatesLevelTable(index, coDivision, coBranch, coDepartment, coTeam);
  LocateRatesRecord(table, info.keyField, home);
  // Reached with a cached row only when the field asked for is not a cached column; the test keeps
  // a second row for the same key from being appended.
  if (cached == overrideRateRows_.end()) {
    zb::TZBKbmMemDataSet& rows = *overrideRates_;
    rows.Append();
    rows.FieldByName("CL_NBR")->SetValue(zb::Variant(key.client));
    rows.FieldByName("EE_NBR")->SetValue(zb::Variant(eeNbr));
    rows.FieldByName("LEVEL")->SetValue(zb::Variant(level));
    for (const char* field :
         {"OVERRIDE_PAY_RATE", "OVERRIDE_EE_RATE_NUMBER", "PAYROLL_CL_BANK_ACCOUNT_NBR"})
      rows.FieldByName(field)->SetValue(table.FieldByName(field)->Value());
    rows.Post();
    overrideRateRows_.emplace(key, rows.RecNo());
  }
  result = table.FieldByName(fieldName)->Value();
}

void TqxPayrollCalculation::CopyRateDBDTToLine(int32_t eeRatesNbr, TqxClientDataSet& line,
                                               TqxClientDataSet& eeRates) {
  EnsureDataSetOpen(eeRates);
  if (!eeRates.Locate("EE_RATES_NBR", zb::Variant(eeRatesNbr), 0))
    throw EInconsistentData("EE_RATES record #" + std::to_string(eeRatesNbr) + " is not found",
                            kRatesHelpContext);
  for (const char* field :
       {"CO_DIVISION_NBR", "CO_BRANCH_NBR", "CO_DEPARTMENT_NBR", "CO_TEAM_NBR", "CO_JOBS_NBR"}) {
    const zb::Variant value = eeRates.FieldByName(field)->Value();
    // A Null location in the rate leaves the line's own value in place, so a rate that names only
    // a department overwrites the department alone.
    if (!value.IsNull()) line.FieldByName(field)->SetValue(value);
  }
}

int32_t TqxPayrollCalculation::PrimaryRateNumber(int32_t eeNbr, TqxClientDataSet& ee,
                                                 TqxClientDataSet& eeRates) {
  EnsureEmployeeRatesOpen(eeRates, eeNbr);
  if (!eeRates.Locate("EE_NBR;PRIMARY_RATE", zb::VarArrayOf({zb::Variant(eeNbr), zb::Variant("Y")}),
                      0)) {
    LocateRatesEmployee(ee, eeNbr);
    throw EInconsistentData(
        "There is no primary rate set up for employee #" + RatesCustomEmployeeNumber(ee),
        kRatesHelpContext);
  }
  return eeRates.FieldByName("RATE_NUMBER")->Value().AsInteger();
}

// Works through three cases by the line's RATE_NUMBER: a rate that stands on its own is left
// alone, a number of 1 or more loads that employee rate with its locations, and the rest is
// determined afresh. The fresh search takes the first source that answers: the E/D's absolute
// rate, the E/D's rate number, the job, the location's pay rate, the location's rate number, the
// employee's primary rate.
void TqxPayrollCalculation::AssignRateOfPay(
    TqxClientDataSet& check, TqxClientDataSet& line, TqxClientDataSet& clEDs, TqxClientDataSet& co,
    TqxClientDataSet& coDivision, TqxClientDataSet& coBranch, TqxClientDataSet& coDepartment,
    TqxClientDataSet& coTeam, TqxClientDataSet& coJobs, TqxClientDataSet& ee,
    TqxClientDataSet& eeRates, bool /*unused*/) {
  const int32_t eeNbr = check.FieldByName("EE_NBR")->Value().AsInteger();
  const AnsiString level = zb::VarToStr(co.FieldByName("DBDT_LEVEL")->Value());
  zb::TzbField& rateNumberField = *line.FieldByName("RATE_NUMBER");
  zb::TzbField& rateField = *line.FieldByName("RATE_OF_PAY");
  const zb::Variant rateNumber = rateNumberField.Value();
  // A Null number with a rate already present, or a number of 0, means the rate stands as it is.
  // As number and rate, (Null, 15.00) and (0, Null) return here, while (Null, Null) and (-2,
  // 15.00) go on.
  if (rateNumber.IsNull() ? !rateField.Value().IsNull() : rateNumber.AsInteger() == 0) return;

  const zb::Variant edNbr = line.FieldByName("CL_E_DS_NBR")->Value();
  EnsureDataSetOpen(clEDs);
  if (!zb::VarSameValue(clEDs.FieldByName("CL_E_DS_NBR")->Value(), edNbr))
    LocateRatesRecord(clEDs, "CL_E_DS_NBR", edNbr);
  const zb::Variant overrideValue = clEDs.FieldByName("OVERRIDE_RATE")->Value();
  const double overrideRate = zb::VarToFloatOrZero(overrideValue);
  const AnsiString overrideType = zb::VarToStr(clEDs.FieldByName("OVERRIDE_RATE_TYPE")->Value());

  if (!rateNumber.IsNull() && rateNumber.AsInteger() >= 1) {
    const int32_t number = rateNumber.AsInteger();
    if (!LocateEmployeeRate(eeRates, eeNbr, number)) {
      LocateRatesEmployee(ee, eeNbr);
      throw EInconsistentData("Rate number " + std::to_string(number) +
                                  " is not setup for employee #" + RatesCustomEmployeeNumber(ee),
                              kRatesHelpContext);
    }
    const zb::Variant rate = eeRates.FieldByName("RATE_AMOUNT")->Value();
    const int32_t eeRatesNbr = eeRates.FieldByName("EE_RATES_NBR")->Value().AsInteger();
    rateField.SetValue(rate);
    // Type E is a percentage on top: 20.00 with 10 gives 20 * (10 / 100 + 1) = 22.00. Type M adds
    // an amount: 20.00 with 1.50 gives 21.50. Other types leave an explicit rate unchanged.
    if (!rate.IsNull() && overrideType == "E")
      rateField.SetValue(zb::Variant(RoundToDigits(4, rate.AsDouble() * (overrideRate / 100 + 1))));
    else if (!rate.IsNull() && overrideType == "M")
      rateField.SetValue(zb::Variant(rate.AsDouble() + overrideRate));
    CopyRateDBDTToLine(eeRatesNbr, line, eeRates);
    return;
  }

  // A defaulted rate: determined again from the E/D, the job, the locations or the primary
  // rate.
  rateNumberField.SetValue(zb::Variant::Null());
  // Type A is the rate itself and ends the search, leaving RATE_NUMBER Null. A stored 0 counts as
  // a rate here, since only Null is excluded.
  if (!overrideValue.IsNull() && overrideType == "A") {
    rateField.SetValue(zb::Variant(overrideRate));
    return;
  }
  const auto setDefaultedRate = [&](int32_t number) {
    // The minus sign marks the number as defaulted, so the next call determines it again: rate 2
    // is stored as -2 with the amount of rate 2, and -2 fails the test for 1 or more.
    rateNumberField.SetValue(zb::Variant(-number));
    rateField.SetValue(EmployeeRateAmount(eeRates, eeNbr, number));
  };
  // A field of the location the line itself names at the company's level; Null otherwise.
  const auto lineDBDTValue = [&](const char* fieldName) -> zb::Variant {
    const int index = RatesLevelIndex(level);
    if (index < 0) return zb::Variant::Null();
    const char* keyField = kRatesLevels[index].keyField;
    const zb::Variant number = line.FieldByName(keyField)->Value();
    if (number.IsNull()) return zb::Variant::Null();
    TqxClientDataSet& table = RatesLevelTable(index, coDivision, coBranch, coDepartment, coTeam);
    LocateRatesRecord(table, keyField, number);
    return table.FieldByName(fieldName)->Value();
  };
  const auto homeValue = [&](const char* fieldName) {
    zb::Variant value;
    GetHomeDBDTValue(fieldName, level, eeNbr, coDivision, coBranch, coDepartment, coTeam, ee, false,
                     value);
    return zb::VarToFloatOrZero(value);
  };

  const int32_t edRateNumber =
      int32_t(zb::VarToFloatOrZero(clEDs.FieldByName("OVERRIDE_EE_RATE_NUMBER")->Value()));
  // A rate number on the E/D wins over the job and the locations; Null and 0 both mean that none
  // is set.
  if (edRateNumber != 0) {
    setDefaultedRate(edRateNumber);
  } else {
    zb::Variant job = line.FieldByName("CO_JOBS_NBR")->Value();
    // The line's job comes first and the employee's own job is the fallback.
    if (job.IsNull()) {
      LocateRatesEmployee(ee, eeNbr);
      job = ee.FieldByName("CO_JOBS_NBR")->Value();
    }
    zb::Variant jobRate = zb::Variant::Null();
    if (!job.IsNull()) {
      LocateRatesRecord(coJobs, "CO_JOBS_NBR", job);
      jobRate = coJobs.FieldByName("RATE_PER_HOUR")->Value();
    }
    // A job rate of 0 is still a rate and ends the search, unlike a location's pay rate, where 0
    // means look further.
    if (!jobRate.IsNull()) {
      rateField.SetValue(jobRate);
    } else {
      double payRate = zb::VarToFloatOrZero(lineDBDTValue("OVERRIDE_PAY_RATE"));
      // The location named on the line is asked before the employee's home. homeValue raises an
      // error when the employee has no home at the company's level, so that error can arise only
      // when the line's location gives 0.
      if (payRate == 0) payRate = homeValue("OVERRIDE_PAY_RATE");
      if (payRate != 0) {
        rateField.SetValue(zb::Variant(payRate));
      } else {
        int32_t number = int32_t(zb::VarToFloatOrZero(lineDBDTValue("OVERRIDE_EE_RATE_NUMBER")));
        if (number == 0) number = int32_t(homeValue("OVERRIDE_EE_RATE_NUMBER"));
        // The last resort: an employee without a primary rate ends in an error here rather than in
        // a line without a rate.
        if (number == 0) number = PrimaryRateNumber(eeNbr, ee, eeRates);
        setDefaultedRate(number);
      }
    }
  }

  const zb::Variant rate = rateField.Value();
  // Adjusts whichever rate the search produced. Type P takes a percentage of the rate where E adds
  // one: 20.00 with 150 gives 20 * 150 / 100 = 30.00 under P and 50.00 under E. An override of 0
  // is treated as none, which keeps P from turning the rate into 0.
  if (overrideRate == 0 || rate.IsNull()) return;
  if (overrideType == "E")
    rateField.SetValue(zb::Variant(RoundToDigits(4, rate.AsDouble() * (overrideRate / 100 + 1))));
  else if (overrideType == "M")
    rateField.SetValue(zb::Variant(rate.AsDouble() + overrideRate));
  else if (overrideType == "P")
    rateField.SetValue(zb::Variant(RoundToDigits(4, rate.AsDouble() * overrideRate / 100)));
}

}  // namespace qx
