/*
 * Publishes the grid's layout settings for the property stream.
 */
#include "classlib/component/ini_attributes.h"

#include "classlib/component/published.h"

namespace zb {

// Default(true) must match the initial value in the class: the writer skips a flag that is true,
// and the reader then leaves the constructed value.
ZB_PUBLISHED(TZBIniAttributes, TComponent, Published("FileName", &TZBIniAttributes::FileName),
             Published("SectionName", &TZBIniAttributes::SectionName),
             Published("Delimiter", &TZBIniAttributes::Delimiter),
             Published("SaveToRegistry", &TZBIniAttributes::SaveToRegistry).Default(true),
             Published("CheckNewFields", &TZBIniAttributes::CheckNewFields).Default(true),
             Published("Enabled", &TZBIniAttributes::Enabled).Default(true))

}  // namespace zb
