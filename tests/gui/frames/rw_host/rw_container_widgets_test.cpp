// The report writer's containers in Qt: the preview follows the widget's client rectangle,
// nothing is embedded, a wheel event sent from outside the event loop is delivered again
// through the queue, the focus request, and the modal "Report Parameters" form.
#include "gui/frames/rw_host/rw_container_widgets.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include "support/widgets/qt_test_app.h"

namespace qx {
namespace {

// Checks the Qt side of the report writer's containers: how a host widget passes its size on, how
// it handles wheel and focus events, and how the modal parameter form ends. This fake preview only
// records the bounds it is given, so a test can compare them with the widget's size. Each test
// needs TestApplication first, as widgets cannot exist without an application object.
class TPreviewForHostTest : public zb::TzbInterfacedObject, public virtual IqxRWPreview {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxRWPreview)
 public:
  TrwRect GetBounds() override { return bounds; }
  void SetBounds(const TrwRect& b) override {
    bounds = b;
    ++calls;
  }
  TrwRect bounds;
  int calls = 0;
};

TEST(RwContainerHost, PreviewFollowsTheClientRectangleAndNothingIsEmbedded) {
  zb::test::TestApplication();
  TrwPreviewContainer container;
  Ref<TPreviewForHostTest> preview = zb::Construct<TPreviewForHostTest>();
  container.SetPreview(preview);
  // Declared after the container, so it is destroyed first and the container outlives the widget
  // that hosts it.
  TrwContainerWidget widget;
  widget.resize(300, 200);
  // Hosting alone must pass on the current size, 300 by 200, without waiting for a resize.
  widget.HostPreview(container);
  EXPECT_EQ(preview->bounds, (TrwRect{0, 0, 300, 200}));
  widget.show();  // a hidden widget gets its resize when shown
  widget.resize(522, 305);
  EXPECT_EQ(preview->bounds, (TrwRect{0, 0, 522, 305}));
  EXPECT_EQ(widget.WindowHandle(), 0);
  EXPECT_EQ(container.Host(), &widget);
}

TEST(RwContainerHost, SentWheelEventsArriveThroughTheQueueOnce) {
  zb::test::TestApplication();
  TrwContainerWidget widget;
  widget.resize(100, 100);
  QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  EXPECT_TRUE(QCoreApplication::sendEvent(&widget, &wheel));
  EXPECT_TRUE(wheel.isAccepted());
  // sendEvent calls the widget directly. The count is still 0 when it returns because the event
  // was accepted and put in the queue, not yet handled.
  EXPECT_EQ(widget.WheelEventsHandled(), 0);
  zb::test::ProcessPendingEvents();
  EXPECT_EQ(widget.WheelEventsHandled(), 1);
  // A second run of the queue must leave the count at 1, which shows that the queued event is not
  // posted yet again.
  zb::test::ProcessPendingEvents();
  EXPECT_EQ(widget.WheelEventsHandled(), 1);
}

TEST(RwContainerHost, FocusRequestMakesTheFrameTheFormsFocusedControl) {
  zb::test::TestApplication();
  QWidget form;
  auto* other = new QLineEdit(&form);
  auto* frame = new TrwContainerWidget(&form);
  other->setFocus();
  // focusWidget names the child that holds focus within the form, so this works although the form
  // is never shown or activated.
  EXPECT_EQ(form.focusWidget(), other);
  QEvent request{QEvent::Type(kRwFocusRequestEvent)};
  QCoreApplication::sendEvent(frame, &request);
  EXPECT_EQ(form.focusWidget(), frame);
}

TEST(RwContainerHost, ModalInputFormClosesTheEnginesFormWithItsResult) {
  zb::test::TestApplication();
  InstallRwModalInputFormRunner();
  for (const char* button : {"OK", "Cancel"}) {
    SCOPED_TRACE(button);
    TrwModalInputForm form;
    std::vector<int32_t> closed;
    form.closeInputForm = [&](int32_t result, TrwReportParams*) {
      closed.push_back(result);
      return true;
    };
    std::string title;
    // Set anew for each button, before ShowModal, because ShowModal does not return until a click
    // has ended the form.
    zb::test::OnNextModal([&](QWidget* modal) {
      title = modal->windowTitle().toStdString();
      for (QPushButton* b : modal->findChildren<QPushButton*>())
        if (b->text() == button) b->click();
    });
    const int32_t result = form.ShowModal();
    const int32_t expected =
        std::string(button) == "OK" ? TrwModalInputForm::kModalOK : TrwModalInputForm::kModalCancel;
    EXPECT_EQ(title, "Report Parameters");
    EXPECT_EQ(result, expected);
    // Comparing the whole vector checks the number of calls as well as the value: the engine's
    // form is closed exactly once.
    EXPECT_EQ(closed, std::vector<int32_t>{expected});
    // The container must have let go of its host by the time ShowModal returns, so it keeps no
    // pointer to the closed dialog's widget.
    EXPECT_EQ(form.InputFormContainer().Host(), nullptr);
  }
  UninstallRwModalInputFormRunner();
}

}  // namespace
}  // namespace qx
