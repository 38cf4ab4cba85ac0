#pragma once
// The task frames' bases. Every task type is seen through a parameter frame
// (TTaskParamFrame and its subclasses) and a result frame (TTaskResultFrame and its
// subclasses); the task viewer picks the class by the task's type name and makes the frame
// through the virtual constructor below, by class name.
//
// A frame is a component owned by its viewer (AOwner); its widget is a QFrame, child of
// the viewer's widget (AParent). It holds the task for its life. Free() deletes the widget
// with every control on it and leaves the owner, so the task reference goes with the last
// reference to the frame.
//
// Declaring a task type's frame (one class, one registration):
//
//   // header
//   class TrfProcessPR : public TTaskResultFrame {
//     ZB_RTTI(TrfProcessPR, TTaskResultFrame)
//    public:
//     TrfProcessPR() = default;  // for Construct only
//    protected:
//     void Setup() override;     // builds its controls on ResultsPage(), reads Task()
//   };
//   // source
//   ZB_PUBLISHED(TrfProcessPR, TTaskResultFrame);
//   void RegisterMyFrames() {   // called once at the GUI's start-up
//     RegisterTaskFrameClasses({&TrfProcessPR::StaticClass(), &TpfPrQueueList::StaticClass()});
//   }
//
// A parameter frame does the same on TTaskParamFrame: Setup() builds its controls on
// Frame() and loads the task; ApplyParams() writes them back (calling the base first) or
// raises an exception with a message for invalid input. Controls that change the frame
// call SetModified(true). Controls are made owned by the frame
// (zb::TZBControl::Make<T>(this, name, Frame())); Frame() and every result page have a
// QVBoxLayout to add them to. "No parameters required" shows only while the frame holds no
// other control (a component of the frame or a plain widget on it).
//
// Threads: main (user-interface) thread only.

#include <QtWidgets/QFrame>
#include <initializer_list>
#include <memory>

#include "gui/controls/qx_controls.h"
#include "gui/models/frames/task_frame_models.h"
#include "widgets/zb_controls.h"

namespace qx {

// What the two bases share: the QFrame, the task and the construction sequence.
class TTaskFrame : public zb::TZBPlainControl {
  ZB_RTTI(TTaskFrame, zb::TZBPlainControl)
 public:
  QFrame* Frame() const { return static_cast<QFrame*>(Widget()); }
  virtual Ref<IqxTask> GetTask() const = 0;
  // Deletes the widget (and the controls on it) and leaves the owner.
  void Free();

  void BeforeDestruction() noexcept override;

 protected:
  void CreateWidget(QWidget* parent) override;
  // Runs after the base's construction: a subclass builds its own controls and loads the
  // task here.
  virtual void Setup() {}
  // The construction steps of the base, before Setup.
  virtual void Construct(Ref<IqxTask> task) = 0;
  // After Setup.
  virtual void AfterSetup() {}

  // The virtual constructor: a registered class by name (case ignored) that derives from
  // `base`, owned by `owner`, its widget a child of `parent`, holding `task`.
  static Ref<TTaskFrame> CreateByName(const zb::RttiClass& base, const AnsiString& className,
                                      zb::TComponent* owner, Ref<IqxTask> task, QWidget* parent);
};

class TTaskParamFrame : public TTaskFrame {
  ZB_RTTI(TTaskParamFrame, TTaskFrame)
 public:
  // A parameter frame of the registered class `className` (case ignored): EClassNotFound
  // for an unknown name or a class that is no parameter frame.
  static Ref<TTaskParamFrame> Create(const AnsiString& className, zb::TComponent* owner,
                                     Ref<IqxTask> task, QWidget* parent);
  // A frame of class T.
  template <class T>
  static Ref<T> Create(zb::TComponent* owner, Ref<IqxTask> task, QWidget* parent) {
    return Ref<T>(
        dynamic_cast<T*>(Create(T::StaticClass().Name(), owner, std::move(task), parent).get()));
  }

  Ref<IqxTask> GetTask() const override;
  virtual void SetModified(bool value);
  virtual bool GetModified() const;
  // Writes the controls into the task; the base clears the modified flag.
  virtual void ApplyParams();

  // "No parameters required", shown only on a frame without other controls (widgets on
  // the frame, components or not).
  TqxLabel* NoParamsLabel() const { return lNoParams_.get(); }
  TTaskParamFrameModel& Model() const { return *model_; }

  TTaskParamFrame() = default;  // for Construct only

 protected:
  void Construct(Ref<IqxTask> task) override;
  void AfterSetup() override;
  // The model the frame keeps; a subclass may give its own.
  virtual std::unique_ptr<TTaskParamFrameModel> CreateModel(Ref<IqxTask> task);

 private:
  std::unique_ptr<TTaskParamFrameModel> model_;
  Ref<TqxLabel> lNoParams_;
};

class TTaskResultFrame : public TTaskFrame {
  ZB_RTTI(TTaskResultFrame, TTaskFrame)
 public:
  // A result frame of the registered class `className` (case ignored): EClassNotFound for
  // an unknown name or a class that is no result frame.
  static Ref<TTaskResultFrame> Create(const AnsiString& className, zb::TComponent* owner,
                                      Ref<IqxTask> task, QWidget* parent);
  template <class T>
  static Ref<T> Create(zb::TComponent* owner, Ref<IqxTask> task, QWidget* parent) {
    return Ref<T>(
        dynamic_cast<T*>(Create(T::StaticClass().Name(), owner, std::move(task), parent).get()));
  }

  Ref<IqxTask> GetTask() const override;
  // Fills the four text pages from the task and picks the active page.
  void LoadTaskTexts();
  // Appends a signed note to the task on the server and on screen; a failing queue
  // raises and nothing changes.
  void AddNote(const AnsiString& message);
  // Prints the lines under the heading (type, caption, status, "Printed on ..." and an
  // empty line) with the task's caption as the document title.
  void PrintLines(const std::vector<AnsiString>& lines);
  // Always false.
  virtual void QueryResultFlag(int32_t arg, bool& flag);

  // What the page's buttons do ("Send through Email", "Print", "Copy To Clipboard"). The
  // buttons show a failure in the error box and leave the frame as it was.
  void SendThroughEmail(TTaskResultPage page);
  void PrintPage(TTaskResultPage page);
  void CopyToClipboard(TTaskResultPage page);

  zb::TZBPageControl* PC() const { return pc_.get(); }
  // Where a subclass puts its content.
  QWidget* ResultsPage() const { return pages_[0]; }
  QWidget* Page(TTaskResultPage page) const { return pages_[size_t(page)]; }
  bool PageVisible(TTaskResultPage page) const;
  TTaskResultPage ActivePage() const;
  // The memo of a text page (null for Results).
  TqxMemo* Memo(TTaskResultPage page) const;
  // A page's lines as shown.
  std::vector<AnsiString> MemoLines(TTaskResultPage page) const;
  TTaskResultFrameModel& Model() const { return *model_; }

  // Where printing goes; empty: the default printer. Tests print to a PDF file.
  static void SetPrintToFile(const AnsiString& pdfFileName);

  TTaskResultFrame() = default;  // for Construct only

 protected:
  void Construct(Ref<IqxTask> task) override;
  virtual std::unique_ptr<TTaskResultFrameModel> CreateModel(Ref<IqxTask> task);

 private:
  void BuildPages();
  void ShowTexts();
  void RunPageButton(TTaskResultPage page, void (TTaskResultFrame::*act)(TTaskResultPage));
  std::unique_ptr<TTaskResultFrameModel> model_;
  Ref<zb::TZBPageControl> pc_;
  std::array<QWidget*, kTaskResultPageCount> pages_{};
  std::array<Ref<TqxMemo>, kTaskResultPageCount> memos_;
};

// Registers frame classes by name with the class registry (each must derive from
// TTaskParamFrame or TTaskResultFrame; others raise EAssertionFailed). The two bases
// register themselves on the first call. Registering again is harmless.
void RegisterTaskFrameClasses(std::initializer_list<const zb::RttiClass*> classes);
void UnRegisterTaskFrameClasses(std::initializer_list<const zb::RttiClass*> classes);
// Registers the two base frames (the viewer's fallbacks).
void RegisterTaskFrameBases();

}  // namespace qx
