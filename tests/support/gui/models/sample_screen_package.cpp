/*
 * Plays a screen package that a menu builder walks and a main window opens screens in. BeginMenu
 * resets the cursor next_, each GetMenuPath moves it forward, and the bitmap and order key are
 * read for the entry it stands on, so the path must be asked for first. The registered packages
 * are the same objects the test receives, which lets it read their calls and set their flags.
 */
#include "support/gui/models/sample_screen_package.h"

#include "framework/services/common_interfaces.h"

namespace qx::test {

namespace {

const char* const kSampleScreenClasses[] = {"TManualCheckScreen", "TVoidCheckScreen",
                                            "TBatchScreen",       "TForm941Screen",
                                            "TImportScreen",      "TEmployeeScreen"};

}  // namespace

AnsiString TSampleScreenPackage::GetMenuPath() {
  ++next_;
  // After BeginMenu the cursor goes from -1 to 0 and gives the first entry; past the last one, the
  // empty path marks the end.
  return next_ < int32_t(entries_.size()) ? entries_[size_t(next_)].path : AnsiString();
}

int32_t TSampleScreenPackage::GetMenuBitmap() {
  // Before the first path and after the last one no entry is current, so the bitmap is 0.
  return next_ >= 0 && next_ < int32_t(entries_.size()) ? entries_[size_t(next_)].bitmap : 0;
}

AnsiString TSampleScreenPackage::GetMenuOrderKey() {
  return next_ >= 0 && next_ < int32_t(entries_.size()) ? entries_[size_t(next_)].orderKey
                                                        : AnsiString();
}

bool TSampleScreenPackage::BeginMenu() {
  calls.push_back("begin");
  next_ = -1;
  return true;
}

void TSampleScreenPackage::EndMenu() { calls.push_back("end"); }

bool TSampleScreenPackage::Activate(zb::TComponent* on) {
  calls.push_back("activate");
  // The panel is noted even when activates is false and the activation is refused.
  panel = on;
  return activates;
}

bool TSampleScreenPackage::CanDeactivate() {
  calls.push_back(dirty ? "leave no" : "leave yes");
  // Only a permitted leave clears the open screen; a dirty one stays open.
  if (!dirty) openScreen.clear();
  return !dirty;
}

bool TSampleScreenPackage::OpenScreen(const AnsiString& screenClass,
                                      const AnsiString& captionPath) {
  calls.push_back("open " + screenClass + " " + captionPath);
  // An unknown class is noted in calls but leaves the screen open now unchanged.
  if (!SampleScreenClass(screenClass)) return false;
  openScreen = screenClass;
  return true;
}

bool SampleScreenClass(const AnsiString& name) {
  for (const char* c : kSampleScreenClasses)
    if (name == c) return true;
  return false;
}

SampleScreenPackages RegisterSampleScreenPackages(IqxModuleRegister& reg) {
  SampleScreenPackages p;
  p.a = zb::Construct<TSampleScreenPackage>();
  // The last two entries name no sample screen class: one has a file path after the bar, the other
  // has no bar at all.
  p.a->SetEntries({
      {"&Payroll\\Checks\\&Manual check|TManualCheckScreen", "10", 0},
      {"&Payroll\\Checks\\&Void check|TVoidCheckScreen", "20", 0},
      {"&Payroll\\&Batches|TBatchScreen", "30", 0},
      {"&Reports\\Quarterly\\Forms\\&941|TForm941Screen", "10", 0},
      {"&Reports\\Read me|/usr/share/doc/quintara/readme.txt", "50", 0},
      {"&Reports\\Unfinished", "60", 0},
  });
  p.b = zb::Construct<TSampleScreenPackage>();
  p.b->SetEntries({
      {"&Payroll\\&Imports|TImportScreen", "15", 0},
      {"&Employees|TEmployeeScreen", "", 7},
  });
  Ref<TSampleScreenPackage> a = p.a, b = p.b;
  // The callback holds its own reference and hands out this one instance on each request.
  reg.RegisterModule([a](Ref<zb::IInterface>& out) { out = Ref<IqxScreenPackage>(a); },
                     kSamplePackageA, "Screens Payroll");
  reg.RegisterModule([b](Ref<zb::IInterface>& out) { out = Ref<IqxScreenPackage>(b); },
                     kSamplePackageB, "Screens Imports");
  return p;
}

}  // namespace qx::test
