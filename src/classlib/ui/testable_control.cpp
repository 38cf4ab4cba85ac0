/*
 * Gives control components their default answers to a UI test driver. Requests for a property
 * value compare the name with the main property first and go to GetMainValue or SetMainValue on a
 * match; other names go to the published properties through run-time property information.
 * Subclasses steer this by overriding TestBase, MainProperty and the main value pair.
 */
#include "classlib/ui/testable_control.h"

#include "classlib/component/published.h"

namespace zb {

ZB_PUBLISHED(TZBTestableControl, TComponent)

AnsiString GetControlTestName(const TComponent& control) { return control.Name(); }

Variant GetTestPublishedValue(const TPersistent& obj, const AnsiString& name) {
  const TPropInfo& prop = FindPropInfo(obj, name);
  switch (prop.kind) {
    case TPropKind::Boolean:
      // The comparison makes the Variant hold a Boolean instead of the ordinal number.
      return Variant(GetOrdProp(obj, prop) != 0);
    case TPropKind::Enumeration:
    case TPropKind::Set:
    case TPropKind::Char:
      return Variant(int32_t(GetOrdProp(obj, prop)));
    default:
      return GetPropValue(obj, prop);
  }
}

void SetTestPublishedValue(TPersistent& obj, const AnsiString& name, const Variant& value) {
  const TPropInfo& prop = FindPropInfo(obj, name);
  // Numbers for enumerations and sets are range-checked here, before the property is touched: with
  // bounds 0 to 2, a 3 raises and the old value stays. Strings go on to SetPropValue.
  if ((prop.kind == TPropKind::Enumeration || prop.kind == TPropKind::Set) && !VarIsStr(value)) {
    int64_t v = value.AsInt64();
    if (v < prop.OrdMin() || v > prop.OrdMax())
      throw EPropertyConvertError("Invalid property value");
    SetOrdProp(obj, prop, v);
    return;
  }
  SetPropValue(obj, prop, value);
}

AnsiString TZBTestableControl::GetTestName() { return GetControlTestName(*this); }

TTestParamList TZBTestableControl::GetMainProperties() {
  std::optional<TTestParam> main = MainProperty();
  if (!main) return {};
  return {*main};
}

TTestParamList TZBTestableControl::GetTestProperties() {
  TTestParamList list;
  switch (TestBase()) {
    case TTestBase::Control:
      AddControlTestProperties(list);
      break;
    case TTestBase::Edit:
      AddEditTestProperties(list);
      break;
    case TTestBase::None:
      break;
  }
  if (std::optional<TTestParam> main = MainProperty()) list.push_back(*main);
  return list;
}

Variant TZBTestableControl::GetTestPropertyValue(const AnsiString& name) {
  std::optional<TTestParam> main = MainProperty();
  // The main property wins over a published property of the same name.
  if (main && SameText(main->Name, name)) return GetMainValue();
  return GetTestPublishedValue(*this, name);
}

void TZBTestableControl::SetTestPropertyValue(const AnsiString& name, const Variant& value) {
  std::optional<TTestParam> main = MainProperty();
  if (main && SameText(main->Name, name)) return SetMainValue(value);
  SetTestPublishedValue(*this, name, value);
}

TTestParamList TZBTestableControl::GetTestActions() { return {}; }

TTestParamList TZBTestableControl::GetTestActionParams(const AnsiString&) { return {}; }

// Raises for every name, so a control that lists actions must override this too.
void TZBTestableControl::ExecuteTestAction(const AnsiString& actionName, std::span<const Variant>) {
  RaiseTestActionNotFound(actionName);
}

Variant TZBTestableControl::GetMainValue() { return Variant::Null(); }

// Ignores the value; a class that returns a MainProperty needs its own override for a set to have
// any effect.
void TZBTestableControl::SetMainValue(const Variant&) {}

}  // namespace zb
