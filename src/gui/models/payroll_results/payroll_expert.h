#pragma once
// The "Payroll Expert" dialog without its window: a message and one input control chosen by
// its kind, bound to a field of the dataset behind the dialog's data source, and a "Next"
// button. AskValue shows it through the installed modal runner (the GUI's window, or a
// test's script) and writes the answer; any close but OK raises the silent EAbort, which
// ends the caller's action. Without a runner (headless) the dialog counts as cancelled.
// Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "classlib/stream/variant.h"
#include "data/datasets/client_dataset.h"
#include "data/datasets/data_source.h"

namespace qx {

enum class TExpertValueKind : int32_t {
  ComboBox = 0,     // data-aware drop-down list with mapped values
  DatePicker = 1,   // data-aware date picker
  RadioGroup = 2,   // data-aware radio group without caption
  LookupCombo = 3,  // lookup combo that drops down by itself
  Memo = 4,         // memo
  MessageOnly = 5,  // no control: the message gets more room
  Edit = 6,         // data-aware edit
};

struct TExpertItem {
  AnsiString Caption, Value;
};

// The input control of one question, as the window lays it out.
struct TExpertControl {
  TExpertValueKind Kind = TExpertValueKind::Edit;
  int32_t Left = 16, Top = 200, Width = 193, Height = 21;
  AnsiString FieldName;            // the bound field (kinds 0, 1, 2, 4, 6; 3: the lookup field)
  std::vector<TExpertItem> Items;  // kinds 0 and 2: caption and value
  int32_t Columns = 1;             // kind 2
  AnsiString SelectedColumns;      // kind 3
  bool AutoDropDown = false;       // kind 3
  zb::Variant LookupValue;         // kind 3 with four parameters: the value first shown
  AnsiString LookupText;           // ...and its text
};

class TPayroll_Expert {
 public:
  static constexpr const char* kCaption = "Payroll Expert";
  static constexpr int32_t kClientWidth = 225;
  static constexpr int32_t kClientHeight = 289;
  static constexpr int32_t kLabelLeft = 8, kLabelTop = 104, kLabelWidth = 209, kLabelHeight = 65;
  static constexpr int32_t kBevelTop = 176;
  static constexpr const char* kDesignMessage = "Please,";
  static constexpr const char* kNextCaption = "&Next";

  TPayroll_Expert();
  ~TPayroll_Expert();
  TPayroll_Expert(const TPayroll_Expert&) = delete;
  TPayroll_Expert& operator=(const TPayroll_Expert&) = delete;

  // wwdsTemp: the caller points it at the dataset to be edited.
  TqxDataSource& DataSource() const { return *dataSource_; }

  // Shows the dialog with one input control for kind and writes the answer into the bound
  // field (kind 3: into result). params[0] is normally the field name; see the kinds above.
  // Raises EAbort when the dialog is closed any other way than OK.
  void AskValue(TExpertValueKind kind, const AnsiString& message, zb::Variant& result,
                const std::vector<zb::Variant>& params, TqxClientDataSet* lookupTable = nullptr);

  // What the window shows while it is open.
  const AnsiString& Message() const { return message_; }
  int32_t LabelHeight() const { return labelHeight_; }
  int32_t BevelTop() const { return bevelTop_; }
  // The input control, or nullptr (kind 5, or no question open).
  const TExpertControl* Control() const { return control_.get(); }
  // Kind 3: the table the lookup combo lists (nullptr otherwise).
  TqxClientDataSet* LookupTable() const { return lookupTable_; }

  // The window's answer, set before it closes with OK: kind 0 and 2 the chosen item's value,
  // 1 the date, 3 the lookup value, 4 the memo's text, 6 the edit's text. Starts as the
  // bound field's value (Null without one).
  zb::Variant Answer;

  // Escape closes the dialog with Cancel, except while a combo box's list is dropped down.
  static bool EscapeCancels(bool activeComboDroppedDown) { return !activeComboDroppedDown; }

  using TModalRunner = std::function<int32_t(TPayroll_Expert& dialog)>;
  // The runner shows the dialog modally and gives its modal result; nullptr: none.
  static void SetModalRunner(TModalRunner runner);

 private:
  zb::TzbField* BoundField() const;
  void WriteAnswer(zb::Variant& result, TqxClientDataSet* lookupTable);

  Ref<TqxDataSource> dataSource_;
  AnsiString message_ = kDesignMessage;
  int32_t labelHeight_ = kLabelHeight;
  int32_t bevelTop_ = kBevelTop;
  std::unique_ptr<TExpertControl> control_;
  TqxClientDataSet* lookupTable_ = nullptr;
};

}  // namespace qx
