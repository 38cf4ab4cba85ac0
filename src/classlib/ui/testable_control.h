#pragma once
// The component side of a testable control: the common base of the control components
// (one per widget) and the access to published properties by name that their
// ITestableControl methods fall back on.
//
// TZBTestableControl implements ITestableControl through eight virtual methods in the
// interface's order. By default: the test name is the component name; the test properties
// are TestBase()'s list followed by MainProperty(), if any; the main property is read and
// set through GetMainValue / SetMainValue, every other name through the published
// property of that name; there are no actions. Control classes override what their row of
// the controls table says.
//
// Threads: main (user-interface) thread only.

#include <optional>

#include "classlib/component/component.h"
#include "classlib/ui/test_hooks.h"

namespace zb {

// The component name of a control; the common body of GetTestName.
AnsiString GetControlTestName(const TComponent& control);

// The published property of that name (case ignored): ordinal values as numbers (sets and
// enumerations as Integer, Booleans as Boolean), floats as Double, strings as String.
// Unknown names raise EPropertyError "Property <name> does not exist".
Variant GetTestPublishedValue(const TPersistent& obj, const AnsiString& name);
// Sets it from the Variant (enumerations and sets also from their numbers); the same error
// for an unknown name.
void SetTestPublishedValue(TPersistent& obj, const AnsiString& name, const Variant& value);

enum class TTestBase : uint8_t { None, Control, Edit };

class TZBTestableControl : public TComponent, public virtual ITestableControl {
  ZB_RTTI(TZBTestableControl, TComponent)
  ZB_INTERFACES(TComponent, ITestableControl)

 public:
  AnsiString GetTestName() override;
  TTestParamList GetMainProperties() override;
  TTestParamList GetTestProperties() override;
  Variant GetTestPropertyValue(const AnsiString& name) override;
  void SetTestPropertyValue(const AnsiString& name, const Variant& value) override;
  TTestParamList GetTestActions() override;
  TTestParamList GetTestActionParams(const AnsiString& actionName) override;
  void ExecuteTestAction(const AnsiString& actionName, std::span<const Variant> params) override;

  TZBTestableControl() = default;  // for Construct only

 protected:
  ~TZBTestableControl() override = default;
  // Which base list the test properties start with.
  virtual TTestBase TestBase() const { return TTestBase::Control; }
  // The main property (it follows the base list), or none.
  virtual std::optional<TTestParam> MainProperty() const { return std::nullopt; }
  // The main property's value from the control and into it (only called when there is one).
  virtual Variant GetMainValue();
  virtual void SetMainValue(const Variant& value);
};

}  // namespace zb
