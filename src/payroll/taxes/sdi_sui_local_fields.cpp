#include "payroll/taxes/sdi_sui_local_fields.h"

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"

namespace qx {

int32_t TaxPeriodsOrRaise(const AnsiString& taxFrequency, const AnsiString& customEmployeeNumber) {
  const int32_t periods = PeriodsPerYear(taxFrequency);
  if (periods <= 0)
    throw EInconsistentData("Tax frequency \"" + taxFrequency + "\" has no pay periods. EE #" +
                                customEmployeeNumber,
                            1000002);
  return periods;
}

AnsiString TaxEmployeeNumber(TqxClientDataSet& ee, int32_t eeNbr) {
  const AnsiString number =
      TaxText(ee.Lookup("EE_NBR", zb::Variant(eeNbr), "CUSTOM_EMPLOYEE_NUMBER"));
  return AnsiString(zb::Trim(number));
}

}  // namespace qx
