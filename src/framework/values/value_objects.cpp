/*
 * Hands the object factory one shared list of value classes, so shut-down unregisters exactly the
 * classes that start-up registered. A class that is missing from the list is left out of both
 * calls.
 */
#include "framework/values/value_objects.h"

#include <vector>

#include "classlib/object/object_factory.h"
#include "framework/values/ach_options.h"
#include "framework/values/global_flag_info.h"
#include "framework/values/quarter_end_objects.h"
#include "framework/values/task_info.h"
#include "framework/values/tax_payments_params.h"

namespace qx {
namespace {

const std::vector<const zb::ClassInfo*>& ValueObjectClasses() {
  // Filled at the first call and kept from then on. This avoids depending on the order in which
  // static objects of different source files are initialised, which C++ leaves open.
  static const std::vector<const zb::ClassInfo*> classes = {
      &TqxTaskInfo::ClassType(),
      &TqxTaskRequestInfo::ClassType(),
      &TqxGlobalFlagInfo::ClassType(),
      &TqxTaxPaymentsTaskParam::ClassType(),
      &TqxTaxPaymentsTaskParams::ClassType(),
      &TqxACHOptions::ClassType(),
      &TqxPreprocessQuarterEndTaskFilterItem::ClassType(),
      &TqxPreprocessQuarterEndTaskFilter::ClassType(),
      &TqxPreprocessQuarterEndTaskResultItem::ClassType(),
      &TqxPreprocessQuarterEndTaskResult::ClassType(),
      &TqxQECTaskFilterItem::ClassType(),
      &TqxQECTaskFilter::ClassType(),
      &TqxQECTaskResultItem::ClassType(),
      &TqxQECTaskResult::ClassType(),
  };
  return classes;
}

}  // namespace

void InitValueObjects() { zb::ObjectFactory()->RegisterObjectTypes(ValueObjectClasses()); }

void FiniValueObjects() { zb::ObjectFactory()->UnregisterObjectTypes(ValueObjectClasses()); }

}  // namespace qx
