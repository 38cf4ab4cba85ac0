#pragma once
// The tip-of-the-day dialog: "Tip of the Day", the heading "Did you know...", the tip,
// "&Hide Tips on Startup", "&Next Tip" and "&Close". The tips are read when the dialog is
// shown; closing it writes "HideTipOfTheDay" and "LastTipNbr" to the per-user settings.
//
// Threads: main (user-interface) thread only.

#include <QtWidgets/QDialog>
#include <functional>

#include "gui/models/units/small_units.h"

class QCheckBox;
class QLabel;

namespace qx {

// Where the dialog's tips and settings come from.
struct TTipSources {
  zb::Ref<zb::IzbSettings> settings;     // per-user settings
  std::function<AnsiString()> readTips;  // the stored text, one tip per line
  uint8_t accountType = 0;
};
// The program's: the mainboard's per-user settings, SY_STORAGE's "TIP_OF_THE_DAY" entry
// through the custom system view, the current account's type.
TTipSources DefaultTipSources();

class TTipOfTheDay : public QDialog {
 public:
  explicit TTipOfTheDay(TTipSources sources, QWidget* parent = nullptr);
  // Not "Hide Tips on Startup" (the settings are read for it).
  bool ShowTipsAtStartup();
  // Whether there is a tip to show; reads the tips when not yet read.
  bool HasTips();
  const TTipsModel& Model() const { return model_; }
  QLabel* TipLabel() const { return tip_; }
  QCheckBox* HideTip() const { return hide_; }
  void ShowNextTip();
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void LoadTips();
  TTipSources sources_;
  TTipsModel model_;
  bool loaded_ = false;
  QLabel* tip_ = nullptr;
  QCheckBox* hide_ = nullptr;
};

}  // namespace qx
