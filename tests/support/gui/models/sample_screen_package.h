#pragma once
// A screen package for tests: it lists the entries it is given, notes every call, and
// refuses to be left while its screen is dirty.
//
// SampleScreenPackages() gives the two packages the GUI tests and screenshots use: one
// with the tabs "&Payroll" and "&Reports" and nested menus, and a second one that adds an
// item to "&Payroll".

#include <string>
#include <vector>

#include "framework/core/module_register.h"
#include "framework/services/common_interfaces.h"

namespace qx::test {

struct SampleScreenEntry {
  AnsiString path;  // "Tab\\Menu\\Item|ScreenClass"
  AnsiString orderKey;
  int32_t bitmap = 0;
};

class TSampleScreenPackage : public zb::TInterfacedObject, public virtual IqxScreenPackage {
  ZB_INTERFACES(zb::TInterfacedObject, IqxScreenPackage)

 public:
  TSampleScreenPackage() = default;  // for Construct only
  void SetEntries(std::vector<SampleScreenEntry> entries) { entries_ = std::move(entries); }

  AnsiString GetMenuPath() override;
  int32_t GetMenuBitmap() override;
  AnsiString GetMenuOrderKey() override;
  bool BeginMenu() override;
  bool Activate(zb::TComponent* panel) override;
  bool CanDeactivate() override;
  bool OpenScreen(const AnsiString& screenClass, const AnsiString& captionPath) override;
  void EndMenu() override;

  // "begin", "end", "activate", "leave yes|no", "open <class> <caption path>".
  std::vector<std::string> calls;
  // A dirty screen refuses to be left.
  bool dirty = false;
  bool activates = true;
  // The screen open now ("" for none) and the panel it was activated on.
  AnsiString openScreen;
  zb::TComponent* panel = nullptr;

 private:
  std::vector<SampleScreenEntry> entries_;
  int32_t next_ = -1;
};

// The GUIDs of the two sample packages.
inline constexpr zb::Guid kSamplePackageA =
    zb::Guid::Parse("{6C1D0B50-0A51-4D9E-9E0B-5A0E1E0A0001}");
inline constexpr zb::Guid kSamplePackageB =
    zb::Guid::Parse("{6C1D0B50-0A51-4D9E-9E0B-5A0E1E0A0002}");

struct SampleScreenPackages {
  zb::Ref<TSampleScreenPackage> a, b;
};
// Makes both packages and registers them as "Screens Payroll" and "Screens Imports".
SampleScreenPackages RegisterSampleScreenPackages(IqxModuleRegister& reg);
// The screen classes of the sample packages (what a registered class would be).
bool SampleScreenClass(const AnsiString& name);

}  // namespace qx::test
