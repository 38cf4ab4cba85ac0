/*
 * Answers yes-or-no questions from the current CL and CO records, through the database objects
 * that InitDictionary must have created.
 */
#include "dictionary/company_questions.h"

#include "dictionary/databases.h"

namespace qx {

bool ClientHasAllMailBoxGroups() {
  static constexpr const char* kGroups[] = {
      "AGENCY_CHECK_MB_GROUP_NBR", "PR_CHECK_MB_GROUP_NBR",      "PR_REPORT_MB_GROUP_NBR",
      "TAX_CHECK_MB_GROUP_NBR",    "TAX_EE_RETURN_MB_GROUP_NBR", "TAX_RETURN_MB_GROUP_NBR"};
  TCL* cl = DM_CLIENT()->GetCL();
  // Tested first, since the columns below are read from the current record of an open table.
  if (!cl->Active()) return false;
  for (const char* name : kGroups)
    if (cl->FieldByName(name)->IsNull()) return false;
  return true;
}

bool TaxServiceCompany(const zb::AnsiString& value) {
  zb::AnsiString code = value;
  if (code.empty()) code = DM_COMPANY()->GetCO()->FieldByName("TAX_SERVICE")->AsString();
  return code == "Y";
}

}  // namespace qx
