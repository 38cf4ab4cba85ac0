#pragma once
// TZBIniAttributes: where a data grid keeps its column layout per user (the file or
// registry key, the section and the delimiter of the stored entries) and whether it does.
// A data model only: the grid that reads and writes the layout belongs to the user
// interface.

#include "classlib/component/component.h"

namespace zb {

// The layout-storage settings of a grid. Saving to the registry, looking for new fields
// and being enabled are all on after construction.
class TZBIniAttributes : public TComponent {
  ZB_RTTI(TZBIniAttributes, TComponent)
 public:
  AnsiString FileName;
  AnsiString SectionName;
  AnsiString Delimiter;
  bool SaveToRegistry = true;
  bool CheckNewFields = true;
  bool Enabled = true;
};

}  // namespace zb
