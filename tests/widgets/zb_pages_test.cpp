// Page and tab controls: a page asked to show itself becomes the active page first, and
// tab labels sit at the left of their tabs.

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionTab>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <memory>
#include <string>
#include <vector>

#include "support/classlib/test_line_capture.h"
#include "support/widgets/qt_test_app.h"
#include "widgets/zb_controls.h"

namespace {

using zb::TZBControl;

TEST(ZbPages, ShowingAPageMakesItActiveFirst) {
  std::unique_ptr<QWidget> window((zb::test::TestApplication(), new QWidget));
  auto owner = zb::Construct<zb::TComponent>();
  auto pages = TZBControl::Make<zb::TZBPageControl>(owner.get(), "PageControl1", window.get());
  QWidget* first = pages->AddPage("General");
  QWidget* second = pages->AddPage("Taxes");
  auto save = TZBControl::Make<zb::TZBSpeedButton>(owner.get(), "SaveButton", second);
  window->show();
  pages->SetActivePage(0);
  EXPECT_FALSE(save->Widget()->isEnabled());

  zb::test::ScopedTestLineCapture capture;
  second->show();
  EXPECT_EQ(pages->ActivePage(), 1);
  EXPECT_TRUE(second->isVisible());
  EXPECT_FALSE(first->isVisible());
  EXPECT_TRUE(save->Widget()->isEnabled());  // the page's buttons follow
  first->setVisible(true);
  EXPECT_EQ(pages->ActivePage(), 0);
  first->show();  // the active page shown again: nothing more
  EXPECT_EQ(capture.lines,
            (std::vector<std::string>{"PageControl1.Click[1];", "PageControl1.Click[0];"}));

  // A page whose component is gone still shows itself as the tab widget's page.
  QTabWidget* tabs = pages->Tabs();
  save.reset();
  pages.reset();
  owner.reset();
  second->show();
  EXPECT_EQ(tabs->currentIndex(), 1);
}

TEST(ZbPages, TabLabelsSitAtTheLeft) {
  std::unique_ptr<QWidget> window((zb::test::TestApplication(), new QWidget));
  auto owner = zb::Construct<zb::TComponent>();
  auto tabs = TZBControl::Make<zb::TZBTabControl>(owner.get(), "Tabs1", window.get());
  QTabBar* bar = tabs->TabBar();
  bar->addTab("&Taxes");
  QStyleOptionTab option;
  option.initFrom(bar);
  option.text = "&Taxes";
  option.rect = QRect(0, 0, 300, 30);  // far wider than the label
  const QRect plain = QApplication::style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
  const QRect left = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
  const int labelWidth = option.fontMetrics.size(Qt::TextShowMnemonic, "&Taxes").width();
  ASSERT_GT(plain.width(), labelWidth);
  EXPECT_EQ(left.left(), plain.left());
  EXPECT_EQ(left.width(), labelWidth);
  EXPECT_EQ(left.top(), plain.top());
  EXPECT_EQ(left.height(), plain.height());
}

}  // namespace
