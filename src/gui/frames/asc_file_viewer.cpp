/*
 * Shows lines of text in a read-only pane and writes them to a file on request. Both factories
 * build the same empty frame; a load then replaces the kept lines and redraws the pane from them.
 * Saving works from those kept lines and not from the editor's text, so the pane is just a view. A
 * save goes either to the host's handler or to a plain file, and afterwards the file name is
 * stored in the settings.
 */
#include "gui/frames/asc_file_viewer.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "classlib/component/published.h"
#include "classlib/runtime/dialog_service.h"
#include "classlib/stream/file_streams.h"
#include "data/utils/message_dialog.h"
#include "framework/core/mainboard.h"
#include "gui/models/frames/task_frame_models.h"
#include "widgets/qt_text.h"

namespace qx {

ZB_PUBLISHED(TAscFileViewer, zb::TZBPlainControl);

namespace {

std::function<Ref<zb::IzbSettings>()>& AscViewerSettingsSource() {
  static std::function<Ref<zb::IzbSettings>()> source;
  return source;
}

// The override is looked up on each call, so a source set later also serves viewers that already
// exist. An empty function falls back to the mainboard.
Ref<zb::IzbSettings> AscViewerSettings() {
  return AscViewerSettingsSource() ? AscViewerSettingsSource()() : MainboardAppSettings();
}

}  // namespace

void TAscFileViewer::SetSettingsSource(std::function<Ref<zb::IzbSettings>()> source) {
  AscViewerSettingsSource() = std::move(source);
}

// CreateEmpty adds the memo and the button panel to the vertical layout made here, and Frame()
// relies on the attached widget being a QFrame.
void TAscFileViewer::CreateWidget(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(zb::ToQString(Name().empty() ? ClassName() : Name()));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  if (parent && parent->layout()) parent->layout()->addWidget(frame);
  Attach(frame);
}

Ref<TAscFileViewer> TAscFileViewer::CreateEmpty(zb::TComponent* owner, QWidget* parent) {
  Ref<TAscFileViewer> viewer = zb::TComponent::Create<TAscFileViewer>(owner);
  viewer->CreateWidget(parent);
  QWidget* frame = viewer->Frame();
  viewer->memo_ = zb::TZBControl::Make<TqxRichEdit>(viewer.get(), "qxMemo", frame);
  viewer->memo_->SetReadOnly(true);
  viewer->memo_->Editor()->setLineWrapMode(QPlainTextEdit::NoWrap);
  viewer->memo_->Editor()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewer->memo_->Editor()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  frame->layout()->addWidget(viewer->memo_->Widget());
  viewer->panel_ = zb::TZBControl::Make<zb::TZBPanel>(viewer.get(), "qxPanel1", frame);
  static_cast<QFrame*>(viewer->panel_->Widget())->setFrameShape(QFrame::NoFrame);
  auto* row = new QHBoxLayout(viewer->panel_->Widget());
  row->setContentsMargins(4, 4, 4, 4);
  viewer->bSave_ = zb::TZBControl::Make<TqxBitBtn>(viewer.get(), "bSave", viewer->panel_->Widget());
  viewer->bSave_->SetCaption("Save");
  TAscFileViewer* self = viewer.get();
  // The handler holds a plain pointer, so it must not run once the viewer is gone. A zb::Exception
  // from the save ends in a message here; other exception types pass through.
  viewer->bSave_->SetOnClick([self] {
    try {
      self->SaveAs();
    } catch (const zb::Exception& e) {  // shown; the lines stay as they are
      QxShowError(e.Message(), e.HelpContext());
    }
  });
  row->addWidget(viewer->bSave_->Widget());
  row->addStretch();
  frame->layout()->addWidget(viewer->panel_->Widget());
  // The form is loaded: the save dialog starts at the last name.
  viewer->saveFileName_ = AscViewerSettings()->GetString(viewer->FileNameSetting());
  return viewer;
}

Ref<TAscFileViewer> TAscFileViewer::CreateFromStream(zb::TComponent* owner,
                                                     zb::IQxDualStream* stream, QWidget* parent) {
  Ref<TAscFileViewer> viewer = CreateEmpty(owner, parent);
  viewer->LoadFromStream(stream);
  return viewer;
}

Ref<TAscFileViewer> TAscFileViewer::CreateFromLines(zb::TComponent* owner,
                                                    const std::vector<AnsiString>* lines,
                                                    QWidget* parent) {
  Ref<TAscFileViewer> viewer = CreateEmpty(owner, parent);
  viewer->LoadFromLines(lines);
  return viewer;
}

void TAscFileViewer::LoadFromStream(zb::IQxDualStream* stream) {
  if (!stream) return;
  lines_ = TextLines(stream->GetAsString());
  ShowLines();
}

void TAscFileViewer::LoadFromLines(const std::vector<AnsiString>* lines) {
  if (!lines) return;
  lines_ = *lines;
  ShowLines();
}

void TAscFileViewer::ShowLines() {
  QStringList list;
  for (const AnsiString& line : lines_) list << zb::ToQString(line);
  // Line ends go between the lines only. The new text replaces the old, so an empty list clears
  // the pane.
  memo_->Editor()->setPlainText(list.join('\n'));
}

void TAscFileViewer::SetRegistryKeyName(const AnsiString& name) { registryKeyName_ = name; }

AnsiString TAscFileViewer::FileNameSetting() const { return registryKeyName_ + "\\FileName"; }

void TAscFileViewer::SaveAs() {
  zb::TzbFileDialog dialog;
  dialog.FileName = saveFileName_;
  dialog.OverwritePrompt = true;
  if (!zb::DialogService()->SaveFile(dialog)) return;
  // Remembered before the write: if SaveToFile throws, the next dialog still starts at the chosen
  // name, while the stored setting keeps its old value.
  saveFileName_ = dialog.FileName;
  SaveToFile(dialog.FileName);
}

void TAscFileViewer::SaveToFile(const AnsiString& fileName) {
  if (onSaveLines_) {
    onSaveLines_(lines_, fileName);
  } else {
    AnsiString text;
    // The last line gets its CR LF too: "a" and "b" become six bytes. With no lines the file is
    // still opened for creation, but nothing is written to it.
    for (const AnsiString& line : lines_) text += line + "\r\n";
    zb::TQxFileStream file(fileName, zb::TFileMode::Create());
    if (!text.empty()) file.WriteBuffer(text.data(), text.size());
  }
  AscViewerSettings()->SetString(FileNameSetting(), fileName);
}

}  // namespace qx
