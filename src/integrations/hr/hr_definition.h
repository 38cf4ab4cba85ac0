#pragma once
// THRVexaDefinition: the definition object of the HR product link. Its map methods carry
// the field rules of the HR map that a map record cannot express (split names, termination
// codes, division/branch/department numbers, veteran flags, shifts, tax overrides, state
// marital status, home tax states, active weeks, E/D targets); its after-insert hooks
// complete new EE_STATES, EE_RATES, EE_SCHEDULED_E_DS, EE_WORK_SHIFTS and EE_HR_ATTENDANCE
// rows. Created with zb::Construct<THRVexaDefinition>(); used on the thread that maps, over
// that thread's engine state.

#include "integrations/hr/field_map.h"

namespace qx {

class THRVexaDefinition : public TIEDefinitionBase {
 public:
  void DoOnConstruction() override;
};

}  // namespace qx
