#pragma once
// The small "Choose Priority" dialog of the queue view: the priorities of executing tasks
// in a list and the "Filter by priority" check box.
//
// Threads: main (user-interface) thread only.

#include <QtWidgets/QDialog>
#include <vector>

#include "classlib/base/ansi_text.h"

class QCheckBox;
class QListWidget;
class QPushButton;

namespace qx {

class TfrmChoosePriority : public QDialog {
 public:
  explicit TfrmChoosePriority(QWidget* parent = nullptr);

  // Fills the list, selects `priority`, sets the check box from `filter` and shows the
  // dialog. On OK (the button or a double-click in the list) `priority` becomes the
  // selected text ("" with none selected) and `filter` the check box; true. Otherwise
  // nothing changes; false.
  bool ChoosePriority(const std::vector<zb::AnsiString>& priorities, zb::AnsiString& priority,
                      bool& filter);
  // Fills the controls as ChoosePriority does, without showing the dialog.
  void Fill(const std::vector<zb::AnsiString>& priorities, const zb::AnsiString& priority,
            bool filter);

  QListWidget* PriorityList() const { return lbxPriority_; }
  QCheckBox* EnableFiltering() const { return enableFiltering_; }
  QPushButton* OkButton() const { return ok_; }

 private:
  QListWidget* lbxPriority_;
  QCheckBox* enableFiltering_;
  QPushButton* ok_;
};

}  // namespace qx
