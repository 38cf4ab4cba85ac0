/*
 * Finds employee numbers and the sibling employee records of one person. The person search borrows
 * the employee table's shadow, switching its index and range for the walk and restoring them on
 * exit.
 */
#include "payroll/taxes/sdi_sui_local_fields.h"

#include <algorithm>

#include "classlib/base/defer.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/datasets/shadow_dataset.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"

namespace qx {

AnsiString TaxEmployeeNumber(TqxClientDataSet& ee, int32_t eeNbr) {
  const AnsiString number =
      zb::VarToStr(ee.Lookup("EE_NBR", zb::Variant(eeNbr), "CUSTOM_EMPLOYEE_NUMBER"));
  return AnsiString(zb::Trim(number));
}

std::vector<int32_t> TaxSamePersonList(int32_t eeNbr) {
  TqxClientDataSet& ee = *DM_EMPLOYEE()->GetEE();
  EnsureDataSetOpen(ee);
  zb::Ref<TqxShadowClientDataSet> shadow = GetShadowDataSet(ee);
  std::vector<int32_t> list;
  if (!ShadowFindKey(*shadow, eeNbr)) return {eeNbr};
  const zb::Variant person = shadow->FieldByName("CL_PERSON_NBR")->Value();
  // Without a person there is nothing to range on, and this return comes before the index is
  // touched.
  if (zb::VarIsClear(person)) return {eeNbr};
  // Set up before the index changes, so an exception in the walk also restores it. Errors are
  // swallowed because leaving a noexcept function by exception would end the program.
  zb::Defer restore([&]() noexcept {
    try {
      shadow->CancelRange();
      shadow->SetIndexFieldNames("EE_NBR");
    } catch (...) {
    }
  });
  shadow->SetIndexFieldNames("CL_PERSON_NBR;EE_NBR");
  shadow->SetRange({person}, {person});
  for (shadow->First(); !shadow->Eof(); shadow->Next())
    list.push_back(shadow->FieldByName("EE_NBR")->AsInteger());
  std::sort(list.begin(), list.end());
  return list;
}

}  // namespace qx
