#pragma once
// The frames and forms that host the engine's input form and the preview window inside the
// client's own windows, as toolkit-free classes over a small host-window interface: the
// GUI gives each one the window it lives in (client rectangle, window handle, parent) and
// forwards its resize events. Here the program runs its engine, designer and preview as
// separate processes and embeds nothing, so the window handle is 0 unless a GUI says
// otherwise; the sizing rules hold all the same. Mouse-wheel re-posting and the focus
// message belong to the GUI layer. Main thread only.

#include <cstdint>
#include <functional>

#include "framework/values/report_params.h"
#include "reportwriter/rw_app_proxies.h"

namespace qx {

struct TrwRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TrwRect&) const = default;
};

class TrwModalInputForm;

// The window a frame or form lives in, as the GUI shows it.
class IrwHostWindow {
 public:
  virtual ~IrwHostWindow() = default;
  virtual TrwRect ClientRect() = 0;
  // The native window handle (0: none).
  virtual int32_t WindowHandle() = 0;
};

// A preview the preview container can hold: it follows the frame's client rectangle.
class IqxRWPreview : public virtual zb::IInterface {
 public:
  ZB_IID("{C67CC72A-28EB-4B86-8E90-6833477F6A83}");
  virtual TrwRect GetBounds() = 0;
  virtual void SetBounds(const TrwRect& bounds) = 0;
};

// Holds the engine's input form (or none) and keeps it at the frame's client size.
class TrwInputFormContainer {
 public:
  explicit TrwInputFormContainer(IrwHostWindow* host = nullptr) : host_(host) {}
  void SetHost(IrwHostWindow* host) { host_ = host; }
  IrwHostWindow* Host() const { return host_; }
  int32_t WindowHandle() const { return host_ ? host_->WindowHandle() : 0; }
  // The modal input form the frame belongs to, or none.
  TrwModalInputForm* ParentForm() const { return parentForm_; }
  void SetParentForm(TrwModalInputForm* form) { parentForm_ = form; }

  // Keeps the form (none: forgets it) and sizes it to the frame.
  void SetInputForm(const Ref<IrwReportInputForm>& form);
  const Ref<IrwReportInputForm>& InputForm() const { return inputForm_; }
  // OnResize: the held form gets Left 0, Top 0 and the frame's client width and height.
  void FrameResize();

 private:
  IrwHostWindow* host_ = nullptr;
  TrwModalInputForm* parentForm_ = nullptr;
  Ref<IrwReportInputForm> inputForm_;
};

// Holds a preview (or none) and keeps it at the frame's client rectangle.
class TrwPreviewContainer {
 public:
  explicit TrwPreviewContainer(IrwHostWindow* host = nullptr) : host_(host) {}
  void SetHost(IrwHostWindow* host) { host_ = host; }
  IrwHostWindow* Host() const { return host_; }
  void SetPreview(const Ref<IqxRWPreview>& preview);
  const Ref<IqxRWPreview>& Preview() const { return preview_; }
  void FrameResize();

 private:
  IrwHostWindow* host_ = nullptr;
  Ref<IqxRWPreview> preview_;
};

// The modal "Report Parameters" form: an input-form frame above a button panel (OK gives
// modal result 1, Cancel 2). Closing asks closeInputForm (the local report-writer module's
// CloseInputForm) to close the engine's input form with the modal result and Params; it
// always lets the form close.
class TrwModalInputForm {
 public:
  static constexpr const char* kCaption = "Report Parameters";
  static constexpr int32_t kClientWidth = 358;
  static constexpr int32_t kClientHeight = 237;
  static constexpr int32_t kButtonPanelHeight = 37;
  static constexpr int32_t kModalOK = 1;
  static constexpr int32_t kModalCancel = 2;

  TrwModalInputForm();
  TrwInputFormContainer& InputFormContainer() { return container_; }
  int32_t ClientWidth() const { return clientWidth_; }
  int32_t ClientHeight() const { return clientHeight_; }
  void SetClientSize(int32_t width, int32_t height);

  TrwReportParams* Params = nullptr;  // set by the facade, not owned
  std::function<bool(int32_t modalResult, TrwReportParams* params)> closeInputForm;

  // Shows the form modally through the installed runner and gives its modal result; the
  // runner calls CloseQuery when the user closes it. Without a runner (headless) the form
  // is closed at once with Cancel.
  int32_t ShowModal();
  // OnCloseQuery: closes the engine's input form; closing is always allowed.
  bool CloseQuery(int32_t modalResult);
  // InputFormContainerResize: passed on to the frame.
  void InputFormContainerResize() { container_.FrameResize(); }

  using TModalRunner = std::function<int32_t(TrwModalInputForm& form)>;
  static void SetModalRunner(TModalRunner runner);

 private:
  TrwInputFormContainer container_;
  int32_t clientWidth_ = kClientWidth;
  int32_t clientHeight_ = kClientHeight;
};

// The modal "RW Preview" form, opened maximised at the centre of the main form, with a
// client-aligned preview frame.
class TrwModalPreviewForm {
 public:
  static constexpr const char* kCaption = "RW Preview";
  static constexpr int32_t kClientWidth = 522;
  static constexpr int32_t kClientHeight = 305;
  TrwPreviewContainer& PreviewContainer() { return container_; }
  void PreviewContainerResize() { container_.FrameResize(); }

 private:
  TrwPreviewContainer container_;
};

// The modal input form sized to an input form's rectangle: client width Right - Left,
// client height Bottom - Top plus the button panel.
void SizeToInputForm(TrwModalInputForm& form, const TrwRect& rect);

}  // namespace qx
