#pragma once
// UI test hooks: what every user-changeable control offers a UI test driver
// (ITestableControl) and the recorder that turns the controls' reports into the lines of a
// small script, one statement a line:
//
//   Edit1.Text := 'ABC';      Button1.Click;      Grid1.Cells[2,3] := 7;
//
// Recording follows one process-wide switch (off at start; nothing in the program turns
// it on). A burst of changes to one property of one owner with the same indices (typing
// into an edit) is kept as the pending change and written as one line when anything else
// is reported. Finished lines go to the line sink, which discards them unless a test
// driver installs one. The pending change is not written at shutdown.
//
// Threads: controls report from the main (user-interface) thread only; the switch, the
// pending change and the sink are plain process-wide state without a lock.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/base/interface.h"
#include "classlib/runtime/zb_exceptions.h"
#include "classlib/stream/variant.h"

namespace zb {

// Run-time type kinds used in test parameter lists.
inline constexpr uint8_t tkTestInteger = 1;
inline constexpr uint8_t tkTestEnumeration = 3;  // Booleans included
inline constexpr uint8_t tkTestFloat = 4;
inline constexpr uint8_t tkTestString = 5;
inline constexpr uint8_t tkTestDynArray = 17;

// One entry of a list of test properties, actions or action parameters.
struct TTestParam {
  AnsiString Name;
  uint8_t Kind = 0;  // 0 for actions
  AnsiString Description;
  int32_t ParamCount = 0;  // actions only: 0 or 1
  bool operator==(const TTestParam&) const = default;
};
using TTestParamList = std::vector<TTestParam>;

// What a control offers a UI test driver. Implemented by the control components through
// eight virtual methods of their own, in this order.
class ITestableControl : public virtual IInterface {
 public:
  ZB_IID("{1BAD1302-8974-433C-84D6-E49BFB6A22FD}");
  // The component name, not qualified by its form.
  virtual AnsiString GetTestName() = 0;
  // One entry (a copy of the main property from GetTestProperties), or none.
  virtual TTestParamList GetMainProperties() = 0;
  // The base list followed by the main property, if any.
  virtual TTestParamList GetTestProperties() = 0;
  // The main property (name compared without case) from the control, any other name from
  // the published property of that name; EPropertyError "Property <name> does not exist".
  virtual Variant GetTestPropertyValue(const AnsiString& name) = 0;
  virtual void SetTestPropertyValue(const AnsiString& name, const Variant& value) = 0;
  virtual TTestParamList GetTestActions() = 0;
  virtual TTestParamList GetTestActionParams(const AnsiString& actionName) = 0;
  // Controls without actions raise ETestPropertyNotFound "Action '<name>' not found".
  virtual void ExecuteTestAction(const AnsiString& actionName, std::span<const Variant> params) = 0;
};

ZB_EXCEPTION(ELogicTestingException, EzbException);
ZB_EXCEPTION(ETestPropertyNotFound, ELogicTestingException);

// ETestPropertyNotFound "Property '<name>' not found" / "Action '<name>' not found".
[[noreturn]] void RaiseTestPropertyNotFound(const AnsiString& name);
[[noreturn]] void RaiseTestActionNotFound(const AnsiString& name);

// The recording switch (false at start).
bool LogicTestingEnabled() noexcept;
void SetLogicTestingEnabled(bool on) noexcept;

// Where finished lines go. The default sink discards them; an empty function puts the
// default back.
using TestLineSink = std::function<void(const AnsiString& line)>;
void SetTestLineSink(TestLineSink sink);
// Hands one finished line to the sink.
void EmitTestLine(const AnsiString& line);

// Reports a changed property (see the file comment for coalescing).
void TestPropertyChanged(ITestableControl& control, const AnsiString& propertyName,
                         const Variant& value, bool coalesce,
                         std::span<const int32_t> indices = {});
// Reports an action that ran: the pending change first, then the action line.
void TestActionExecuted(ITestableControl& control, const AnsiString& actionName,
                        std::span<const Variant> params = {});
// Writes the pending change now (nothing when none is pending).
void FlushTestPropertyChange();
// True while a change is pending (for tests of the controls).
bool TestPropertyChangePending() noexcept;

// The name of the entry at `index` of the control's property or action list.
AnsiString GetTestPropertyName(ITestableControl& control, int index);
AnsiString GetTestActionName(ITestableControl& control, int index);

// The base lists: control (Visible, Enabled) and edit (control base, then ReadOnly).
void AddControlTestProperties(TTestParamList& list);
void AddEditTestProperties(TTestParamList& list);
inline constexpr int kControlTestBaseCount = 2;
inline constexpr int kEditTestBaseCount = 3;

// Text of a value in a line: text between single quotes with inner quotes doubled, an
// array as its elements' texts in storage order between "[" and "]" separated by ",", any
// other value by the standard conversion to text.
AnsiString TestValueToScript(const Variant& value);
// The two line forms.
AnsiString MakeTestPropertyLine(const AnsiString& owner, const AnsiString& propertyName,
                                std::span<const int32_t> indices, const Variant& value);
AnsiString MakeTestActionLine(const AnsiString& owner, const AnsiString& actionName,
                              std::span<const Variant> params);

}  // namespace zb
