// Workers' compensation as a scheduled E/D: premiums per hour or per wage dollar over the
// check's lines, each line under the workers' compensation code found for it.
#include <cstdlib>
#include <vector>

#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/scheduled/scheduled_ed.h"

namespace qx {

namespace {

// The values of a check line the code chain reads.
struct TCompLineValues {
  zb::Variant ed, code, job, rateNumber, hours, amount;
  zb::Variant levels[4];  // team, department, branch, division
};

constexpr const char* kCompLevelFields[4] = {"CO_TEAM_NBR", "CO_DEPARTMENT_NBR", "CO_BRANCH_NBR",
                                             "CO_DIVISION_NBR"};

// The workers' compensation code of a line: its own, its job's, its rate's, the employee's,
// the first location level with a number, the company's.
zb::Variant WorkersCompCodeOfLine(TqxPayrollCalculation& module, const TScheduledEDArgs& a,
                                  const TCompLineValues& line) {
  if (!zb::VarIsClear(line.code)) return line.code;
  TDM_CLIENT& company = *DM_COMPANY();
  const int32_t coNbr = a.Payroll->FieldByName("CO_NBR")->AsInteger();
  const zb::Variant eeNbr = a.Check->FieldByName("EE_NBR")->Value();
  TqxClientDataSet& ee = *a.Employees;
  EnsureDataSetOpen(ee);
  TqxClientDataSet& rates = *DM_EMPLOYEE()->GetEE_RATES();
  EnsureDataSetOpen(rates);
  // The line's rate of the employee, by the absolute rate number.
  zb::Variant rateNbr;
  if (!zb::VarIsClear(line.rateNumber))
    rateNbr =
        rates.Lookup("EE_NBR;RATE_NUMBER",
                     zb::VarArrayOf({eeNbr, zb::Variant(std::abs(line.rateNumber.AsInteger()))}),
                     "EE_RATES_NBR");
  if (!zb::VarIsClear(rateNbr)) module.CopyRateDBDTToLine(rateNbr.AsInteger(), *a.CheckLine, rates);

  zb::Variant code;
  zb::Variant job = line.job;
  if (zb::VarIsClear(job)) job = ee.Lookup("EE_NBR", eeNbr, "CO_JOBS_NBR");
  if (!zb::VarIsClear(job)) {
    TqxClientDataSet& jobs = *company.GetCO_JOBS();
    RemoteServerDataModule::OpenDataSet(jobs, "CO_NBR=" + std::to_string(coNbr));
    code = jobs.Lookup("CO_JOBS_NBR", job, "CO_WORKERS_COMP_NBR");
  }
  if (zb::VarIsClear(code) && !zb::VarIsClear(rateNbr))
    code = rates.Lookup("EE_RATES_NBR", rateNbr, "CO_WORKERS_COMP_NBR");
  if (zb::VarIsClear(code)) code = ee.Lookup("EE_NBR", eeNbr, "CO_WORKERS_COMP_NBR");
  if (zb::VarIsClear(code)) {
    TqxClientDataSet* tables[4] = {company.GetCO_TEAM(), company.GetCO_DEPARTMENT(),
                                   company.GetCO_BRANCH(), company.GetCO_DIVISION()};
    for (size_t i = 0; i < 4; ++i) {
      zb::Variant number = line.levels[i];
      if (zb::VarIsClear(number)) number = ee.Lookup("EE_NBR", eeNbr, kCompLevelFields[i]);
      if (zb::VarIsClear(number)) continue;
      // The first level with a number decides, even without a code of its own.
      EnsureDataSetOpen(*tables[i]);
      code = tables[i]->Lookup(kCompLevelFields[i], number, "CO_WORKERS_COMP_NBR");
      break;
    }
  }
  if (zb::VarIsClear(code)) {
    TqxClientDataSet& co = *company.GetCO();
    EnsureDataSetOpen(co);
    code = co.Lookup("CO_NBR", zb::Variant(coNbr), "CO_WORKERS_COMP_NBR");
  }
  return code;
}

}  // namespace

void TqxPayrollCalculation::CalculateWorkersCompScheduledED(const TScheduledEDArgs& a) {
  TqxClientDataSet& comp = *DM_COMPANY()->GetCO_WORKERS_COMP();
  RemoteServerDataModule::OpenDataSet(
      comp, "CO_NBR=" + std::to_string(a.Payroll->FieldByName("CO_NBR")->AsInteger()));
  a.CheckLine->FieldByName("AMOUNT")->SetValue(zb::Variant(0.0));
  TqxClientDataSet& groupCodes = *DM_CLIENT()->GetCL_E_D_GROUP_CODES();
  EnsureDataSetOpen(groupCodes);

  // The lines are read first: the chain writes the calculated line, which may be cached.
  std::vector<TCompLineValues> lines;
  zb::TZBKbmMemDataSet& cache =
      ScheduledCheckLines(a.CheckLine->FieldByName("PR_CHECK_NBR")->AsInteger());
  for (cache.First(); !cache.Eof(); cache.Next()) {
    TCompLineValues row;
    row.ed = cache.FieldByName("CL_E_DS_NBR")->Value();
    row.code = cache.FieldByName("CO_WORKERS_COMP_NBR")->Value();
    row.job = cache.FieldByName("CO_JOBS_NBR")->Value();
    row.rateNumber = cache.FieldByName("RATE_NUMBER")->Value();
    row.hours = cache.FieldByName("HOURS_OR_PIECES")->Value();
    row.amount = cache.FieldByName("AMOUNT")->Value();
    for (size_t i = 0; i < 4; ++i) row.levels[i] = cache.FieldByName(kCompLevelFields[i])->Value();
    lines.push_back(row);
  }
  double total = 0;
  for (const TCompLineValues& line : lines) {
    const zb::Variant code = WorkersCompCodeOfLine(*this, a, line);
    if (zb::VarIsClear(code) || !comp.Locate("CO_WORKERS_COMP_NBR", code, 0)) continue;
    const zb::Variant group = comp.FieldByName("CL_E_D_GROUPS_NBR")->Value();
    if (zb::VarIsClear(group) || zb::VarIsClear(line.ed) ||
        zb::VarIsClear(groupCodes.Lookup("CL_E_D_GROUPS_NBR;CL_E_DS_NBR",
                                         zb::VarArrayOf({group, line.ed}), "CL_E_D_GROUPS_NBR")))
      continue;
    if (a.EDCodeType == "DY")
      total += zb::VarToFloatOrZero(line.hours) * comp.FieldByName("RATE")->AsFloat();
    else if (a.EDCodeType == "M7")
      total += zb::VarToFloatOrZero(line.hours) * comp.FieldByName("EXPERIENCE_RATING")->AsFloat();
    else if (a.EDCodeType == "M8")
      total += zb::VarToFloatOrZero(line.amount) * comp.FieldByName("EXPERIENCE_RATING")->AsFloat();
    a.CheckLine->FieldByName("AMOUNT")->SetValue(zb::Variant(total));
  }
}

}  // namespace qx
