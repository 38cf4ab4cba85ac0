/*
 * Turns reports from controls into script lines. Reports enter through TestPropertyChanged and
 * TestActionExecuted, which ignore them while the switch is off. A change that may coalesce waits
 * in a single pending slot; any other report first flushes that slot and then sends its own line
 * through EmitTestLine, so lines keep the order of the reports. The remaining functions look up
 * entries by index and fill the base property lists.
 */
#include "classlib/ui/test_hooks.h"

#include <utility>

namespace zb {

namespace {

// The process-wide recorder state (main thread only).
struct TTestRecorderState {
  // Gates new reports only: a change already pending when this goes false stays, and a later flush
  // still writes it.
  bool enabled = false;
  TestLineSink sink;
  // The fields below mean something only while this is true.
  bool pending = false;
  AnsiString owner;
  AnsiString property;
  Variant value;
  std::vector<int32_t> indices;
};

TTestRecorderState& TestRecorder() {
  static TTestRecorderState state;
  return state;
}

// Indices 2 and 3 give "[2,3]"; an empty list adds nothing, not even brackets.
void AppendTestIndexList(AnsiString& line, std::span<const int32_t> indices) {
  if (indices.empty()) return;
  line += '[';
  for (size_t i = 0; i < indices.size(); ++i) {
    if (i) line += ',';
    line += std::to_string(indices[i]);
  }
  line += ']';
}

}  // namespace

void RaiseTestPropertyNotFound(const AnsiString& name) {
  throw ETestPropertyNotFound("Property '" + name + "' not found");
}

void RaiseTestActionNotFound(const AnsiString& name) {
  // Shares its exception class with the missing property, so a handler tells the two apart only by
  // the message.
  throw ETestPropertyNotFound("Action '" + name + "' not found");
}

bool LogicTestingEnabled() noexcept { return TestRecorder().enabled; }
void SetLogicTestingEnabled(bool on) noexcept { TestRecorder().enabled = on; }

void SetTestLineSink(TestLineSink sink) { TestRecorder().sink = std::move(sink); }

void EmitTestLine(const AnsiString& line) {
  auto& r = TestRecorder();
  if (r.sink) r.sink(line);
}

// Recurses into arrays, so nested arrays give nested brackets: an array of 1 and the text it's
// becomes [1,'it''s'].
AnsiString TestValueToScript(const Variant& value) {
  if (value.IsArray()) {
    AnsiString out = "[";
    for (size_t i = 0; i < value.ElementCount(); ++i) {
      if (i) out += ',';
      out += TestValueToScript(value.ElementAt(i));
    }
    out += ']';
    return out;
  }
  if (!VarIsStr(value)) return VarToStr(value);
  AnsiString text = VarToStr(value);
  AnsiString out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

AnsiString MakeTestPropertyLine(const AnsiString& owner, const AnsiString& propertyName,
                                std::span<const int32_t> indices, const Variant& value) {
  AnsiString line = owner + "." + propertyName;
  AppendTestIndexList(line, indices);
  line += " := ";
  line += TestValueToScript(value);
  line += ';';
  return line;
}

AnsiString MakeTestActionLine(const AnsiString& owner, const AnsiString& actionName,
                              std::span<const Variant> params) {
  AnsiString line = owner + "." + actionName;
  // Parameters use the same brackets as property indices; without any, the line is just
  // "Button1.Click;".
  if (!params.empty()) {
    line += '[';
    for (size_t i = 0; i < params.size(); ++i) {
      if (i) line += ',';
      line += TestValueToScript(params[i]);
    }
    line += ']';
  }
  line += ';';
  return line;
}

void FlushTestPropertyChange() {
  auto& r = TestRecorder();
  if (!r.pending) return;
  // The line is built while the slot still holds its data, and the slot is emptied before the line
  // is emitted. A sink that flushes or reports again therefore finds nothing pending and cannot
  // write the same change twice.
  AnsiString line = MakeTestPropertyLine(r.owner, r.property, r.indices, r.value);
  r.pending = false;
  r.owner.clear();
  r.property.clear();
  r.indices.clear();
  r.value = Variant();
  EmitTestLine(line);
}

bool TestPropertyChangePending() noexcept { return TestRecorder().pending; }

void TestPropertyChanged(ITestableControl& control, const AnsiString& propertyName,
                         const Variant& value, bool coalesce, std::span<const int32_t> indices) {
  auto& r = TestRecorder();
  if (!r.enabled) return;
  AnsiString owner = control.GetTestName();
  if (!coalesce) {
    FlushTestPropertyChange();
    EmitTestLine(MakeTestPropertyLine(owner, propertyName, indices, value));
    return;
  }
  // Controls are matched by test name, not by object, and the comparison includes all indices.
  // Typing "A", "AB", "ABC" into one edit only overwrites the value here, so the later flush
  // writes one line with 'ABC'.
  if (r.pending && r.owner == owner && r.property == propertyName &&
      std::equal(r.indices.begin(), r.indices.end(), indices.begin(), indices.end())) {
    r.value = value;
    return;
  }
  // A different owner, property or index list ends the burst: the old change is written before the
  // slot is reused.
  FlushTestPropertyChange();
  r.pending = true;
  r.owner = std::move(owner);
  r.property = propertyName;
  r.indices.assign(indices.begin(), indices.end());
  r.value = value;
}

void TestActionExecuted(ITestableControl& control, const AnsiString& actionName,
                        std::span<const Variant> params) {
  if (!TestRecorder().enabled) return;
  FlushTestPropertyChange();
  EmitTestLine(MakeTestActionLine(control.GetTestName(), actionName, params));
}

AnsiString GetTestPropertyName(ITestableControl& control, int index) {
  TTestParamList list = control.GetTestProperties();
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (index < 0 || size_t(index) >= list.size()) throw ERangeError("List index out of bounds");
  return list[size_t(index)].Name;
}

AnsiString GetTestActionName(ITestableControl& control, int index) {
  TTestParamList list = control.GetTestActions();
  if (index < 0 || size_t(index) >= list.size()) throw ERangeError("List index out of bounds");
  return list[size_t(index)].Name;
}

// kControlTestBaseCount and kEditTestBaseCount must be kept in step with the entries added here.
void AddControlTestProperties(TTestParamList& list) {
  list.push_back({"Visible", tkTestEnumeration, "Visible property", 0});
  list.push_back({"Enabled", tkTestEnumeration, "Enabled property", 0});
}

// The control entries come first, so they have the same indexes in both base lists.
void AddEditTestProperties(TTestParamList& list) {
  AddControlTestProperties(list);
  list.push_back({"ReadOnly", tkTestEnumeration, "ReadOnly property", 0});
}

}  // namespace zb
