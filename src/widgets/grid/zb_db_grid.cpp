/*
 * Joins a Qt table view to a dataset and to a rules object that holds the columns, sorting, filter
 * and selection. Changes in the data arrive in DataEvent, which refreshes the table model and then
 * the view; clicks, keys and selection changes go the other way, to the rules or the dataset. So
 * that the two directions do not answer each other, syncing_ marks changes the grid makes itself,
 * and the view's handlers skip those. CreateWidget makes the view, Loaded settles the columns and
 * allows the layout to be saved, and BeforeDestruction saves it and cuts the links.
 */
#include "widgets/grid/zb_db_grid.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "classlib/component/published.h"
#include "classlib/dataset/basic_client_dataset.h"
#include "classlib/ui/message_dialog.h"
#include "classlib/util/basic_utils.h"
#include "widgets/grid/column_width.h"
#include "widgets/grid/dataset_table_model.h"
#include "widgets/grid/filter_dialog.h"
#include "widgets/grid/locate_dialog.h"
#include "widgets/grid/show_columns_dialog.h"

namespace zb {

ZB_PUBLISHED(
    TZBDBGrid, TZBControl,
    zb::Published("Sorting", &TZBDBGrid::Sorting, &TZBDBGrid::SetSorting).Default(1),
    zb::Published("FilterDlg", &TZBDBGrid::FilterDlg, &TZBDBGrid::SetFilterDlg).Default(1),
    zb::Published("LocateDlg", &TZBDBGrid::LocateDlg, &TZBDBGrid::SetLocateDlg).Default(1),
    zb::Published("DefaultSort", &TZBDBGrid::DefaultSort, &TZBDBGrid::SetDefaultSort),
    zb::Published("TitleButtons", &TZBDBGrid::TitleButtons, &TZBDBGrid::SetTitleButtons).Default(1),
    zb::Published("FocusColorEnabled", &TZBDBGrid::FocusColorEnabled,
                  &TZBDBGrid::SetFocusColorEnabled)
        .Default(1),
    zb::Published("RecordCountHintEnabled", &TZBDBGrid::RecordCountHintEnabled,
                  &TZBDBGrid::SetRecordCountHintEnabled)
        .Default(1))

namespace {

// The low byte is red, then come green and blue: 0x00FF8000 gives red 0, green 128 and blue 255.
QColor GridQColor(TColor c) {
  TColor rgb = ColorToRGB(c);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// Packs the channels the other way round from QColor's own order and drops the alpha: red 255,
// green 128, blue 0 becomes 0x000080FF.
TColor GridTColor(const QColor& c) { return TColor(c.red() | (c.green() << 8) | (c.blue() << 16)); }

// The contrast a selected cell's background keeps to its text colour: the guidelines'
// enhanced level, so that the thin, smoothed strokes of the text as drawn still read at
// 4.5:1 at least.
constexpr double kGridSelectionContrast = 7.0;

// The filter funnel, outlined ("FILTER") or filled with a tick ("FILTERED").
QPixmap DrawGridFunnel(bool filtered) {
  QPixmap pm(16, 16);
  // A new pixmap has undefined contents, so it is cleared before anything is drawn on it.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath funnel;
  funnel.moveTo(1.5, 2.5);
  funnel.lineTo(14.5, 2.5);
  funnel.lineTo(9.5, 8.5);
  funnel.lineTo(9.5, 14.5);
  funnel.lineTo(6.5, 12.5);
  funnel.lineTo(6.5, 8.5);
  funnel.closeSubpath();
  p.setPen(QPen(QColor(40, 40, 40), 1));
  p.setBrush(filtered ? QColor(30, 110, 230) : QColor(255, 255, 255));
  p.drawPath(funnel);
  // The tick is drawn after the funnel because it overlaps the funnel's lower right part.
  if (filtered) {
    p.setPen(QPen(QColor(0, 150, 0), 2));
    p.drawLine(QPointF(10, 12), QPointF(12, 14.5));
    p.drawLine(QPointF(12, 14.5), QPointF(15.5, 9));
  }
  return pm;
}

// An 8 by 8 triangle: point up ("UP") or down ("DOWN").
QPixmap DrawGridTriangle(bool up) {
  QPixmap pm(8, 8);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0));
  QPolygon tri;
  if (up)
    tri << QPoint(0, 6) << QPoint(7, 6) << QPoint(3, 1) << QPoint(4, 1);
  else
    tri << QPoint(0, 1) << QPoint(7, 1) << QPoint(4, 6) << QPoint(3, 6);
  p.drawPolygon(tri);
  return pm;
}

QPixmap DrawGridIndicator() {
  QPixmap pm(8, 10);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0));
  p.drawPolygon(QPolygon() << QPoint(1, 1) << QPoint(6, 5) << QPoint(1, 9));
  return pm;
}

bool GridIsDateType(TFieldType t) {
  return t == TFieldType::ftDate || t == TFieldType::ftDateTime || t == TFieldType::ftTime ||
         t == TFieldType::ftTimeStamp;
}

// Date-time values count days from here, with the time of day as the fraction: 2.5 is noon on 1
// January 1900.
const QDateTime kGridDayZero(QDate(1899, 12, 30), QTime(0, 0));

// Runs what a mouse click or key asked for; an error goes to the error box, never through
// Qt's event handling.
template <class Command>
void RunGridCommand(Command command) {
  try {
    command();
  } catch (const std::exception& e) {
    ZBShowError(e.what());
  }
}

}  // namespace

const QPixmap& GridGlyph(TGridGlyph glyph) {
  // Made once, on first use (a QApplication exists by then), and kept for the process.
  static QPixmap* glyphs[5] = {};
  // The enum value is the slot in the cache. A new glyph needs room in the array and a case in the
  // switch, since the return dereferences the slot whatever it holds.
  size_t i = size_t(glyph);
  if (!glyphs[i]) {
    switch (glyph) {
      case TGridGlyph::Filter:
        glyphs[i] = new QPixmap(DrawGridFunnel(false));
        break;
      case TGridGlyph::Filtered:
        glyphs[i] = new QPixmap(DrawGridFunnel(true));
        break;
      case TGridGlyph::Up:
        glyphs[i] = new QPixmap(DrawGridTriangle(true));
        break;
      case TGridGlyph::Down:
        glyphs[i] = new QPixmap(DrawGridTriangle(false));
        break;
      case TGridGlyph::Indicator:
        glyphs[i] = new QPixmap(DrawGridIndicator());
        break;
    }
  }
  return *glyphs[i];
}

// ---- the view

class TZBGridView : public QTableView {
 public:
  TZBGridView(TZBDBGrid* grid, QWidget* parent) : QTableView(parent), grid_(grid) {}
  // Called when the grid goes before its widget. The view can still get Qt events after that, so
  // the handlers test grid_ before they use it.
  void Forget() { grid_ = nullptr; }
  TZBDBGrid* Grid() const { return grid_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (grid_) {
      // A command can open a dialog and run other events that let go of the grid; this reference
      // keeps it alive until the command has returned.
      Ref<TZBDBGrid> keep(grid_);
      RunGridCommand([&] { grid_->KeyPressed(event->key(), event->modifiers()); });
    }
    // The table view gets the key as well, command or not, so moving and editing by keyboard go on
    // working.
    QTableView::keyPressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (grid_) grid_->lastRelease_ = event->modifiers();
    QTableView::mouseReleaseEvent(event);
  }
  bool viewportEvent(QEvent* event) override {
    if (event->type() == QEvent::ToolTip && grid_) {
      auto* help = static_cast<QHelpEvent*>(event);
      AnsiString hint = grid_->ShownHint();
      if (hint.empty())
        QToolTip::hideText();
      else
        QToolTip::showText(help->globalPos(), ToQString(hint).replace(QChar('\r'), QChar('\n')),
                           this);
      // The event counts as handled even when there is no hint, so the table does not go on to
      // show a tooltip of the cell's own.
      return true;
    }
    return QTableView::viewportEvent(event);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The title row: Ctrl of a title click comes from this release.
    if (event->type() == QEvent::MouseButtonRelease && grid_)
      grid_->lastRelease_ = static_cast<QMouseEvent*>(event)->modifiers();
    return QTableView::eventFilter(watched, event);
  }
  void updateGeometries() override {
    QTableView::updateGeometries();
    // Qt lays the headers out again here, so the filter button follows each change of their size.
    if (grid_) grid_->PlaceFilterButton();
  }
  // However the grid's size changes (the window, a split moved), its current row stays in
  // sight; the columns stay where they were scrolled to.
  void resizeEvent(QResizeEvent* event) override {
    QTableView::resizeEvent(event);
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return;
    // scrollTo may also move sideways to bring the current cell into view, so the horizontal
    // position is noted first and put back afterwards.
    const int columns = horizontalScrollBar()->value();
    scrollTo(current);
    horizontalScrollBar()->setValue(columns);
  }
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
    QTableView::currentChanged(current, previous);
    // Moving along the same row changes the column alone and must not touch the dataset.
    if (grid_ && current.isValid() && current.row() != previous.row()) {
      Ref<TZBDBGrid> keep(grid_);
      grid_->ViewCurrentChanged(current.row());
    }
  }
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override {
    QTableView::selectionChanged(selected, deselected);
    // This also runs for selections the grid sets itself; ViewSelectionChanged tells the two apart
    // by syncing_.
    if (grid_) grid_->ViewSelectionChanged();
  }

 private:
  TZBDBGrid* grid_;
};

namespace {

// Cells: the focus colour of selected cells, and the in-cell editors (a date-time
// picker for date and time fields; Enter in it gives the focus back to the grid first).
class TZBGridDelegate : public QStyledItemDelegate {
 public:
  // The view is the parent and so owns the delegate, which means view_ lives as long as the
  // delegate is in use.
  TZBGridDelegate(TZBGridView* view) : QStyledItemDelegate(view), view_(view) {}

  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    TZBDBGrid* grid = view_->Grid();
    if (!grid || !(option->state & QStyle::State_Selected)) return;
    // Selected cells are drawn in the highlight colour: the rules decide whether the focus
    // colour applies, and the highlight's focus colour is twice its channels. Without the
    // focus, the palette's inactive highlight and its text colour.
    if (!view_->hasFocus()) {
      // Both colour groups get the inactive colours, so the cell looks the same whichever group
      // the style picks for it.
      for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        const QColor inactive = view_->palette().color(QPalette::Inactive, role);
        option->palette.setColor(QPalette::Active, role, inactive);
        option->palette.setColor(QPalette::Inactive, role, inactive);
      }
      return;
    }
    // The rules hand the highlight back unchanged when the focus colour does not apply, and the
    // palette then stays as it is.
    if (grid->Rules().CellBackground(kGridColorHighlight, true, true) == kGridColorHighlight)
      return;
    // The brighter focus colour is darkened again as far as its text needs.
    QColor highlight = option->palette.color(QPalette::Active, QPalette::Highlight);
    QColor shown = GridQColor(ReadableBackground(
        ScaleColor(GridTColor(highlight), 12),
        GridTColor(option->palette.color(QPalette::Active, QPalette::HighlightedText)),
        kGridSelectionContrast));
    option->palette.setColor(QPalette::Active, QPalette::Highlight, shown);
    option->palette.setColor(QPalette::Inactive, QPalette::Highlight, shown);
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    // The cast relies on CreateWidget setting a TDataSetTableModel directly on the view; a proxy
    // model in between would break it here and in the other editor methods.
    auto* model = static_cast<const TDataSetTableModel*>(index.model());
    TzbField* f = model->ColumnField(index.column());
    if (f && GridIsDateType(f->DataType())) {
      auto* editor = new QDateTimeEdit(parent);
      editor->setCalendarPopup(true);
      // createEditor is const but an event filter has to be a non-const object, hence the cast.
      // The filter lets eventFilter below see Enter in the picker.
      editor->installEventFilter(const_cast<TZBGridDelegate*>(this));
      return editor;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* dt = qobject_cast<QDateTimeEdit*>(editor)) {
      auto* model = static_cast<const TDataSetTableModel*>(index.model());
      TzbField* f = model->ColumnField(index.column());
      if (f) {
        double days = f->AsDateTime();
        // Days become milliseconds, rounded so that the binary fraction does not lose one: 1.25
        // gives 108000000, which is 06:00 on 31 December 1899.
        dt->setDateTime(kGridDayZero.addMSecs(qint64(std::llround(days * 86400000.0))));
      }
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    if (auto* dt = qobject_cast<QDateTimeEdit*>(editor)) {
      auto* m = static_cast<TDataSetTableModel*>(model);
      // The reverse of setEditorData: 108000000 milliseconds after day zero are 1.25 days. The
      // value is written as a number, without passing through text.
      double days = double(kGridDayZero.msecsTo(dt->dateTime())) / 86400000.0;
      m->SetCellDateTime(index.row(), index.column(), days);
      return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && qobject_cast<QDateTimeEdit*>(watched)) {
      int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) view_->setFocus();
    }
    // The key still goes to the base class, which deals with Enter as it does for the other
    // editors.
    return QStyledItemDelegate::eventFilter(watched, event);
  }

 private:
  TZBGridView* view_;
};

}  // namespace

// ---- the grid

void TZBDBGrid::CreateWidget(QWidget* parent) {
  auto* view = new TZBGridView(this, parent);
  view->setObjectName(ToQString(Name()));
  Attach(view);
  // The model and the delegate are children of the view and are deleted with it.
  model_ = new TDataSetTableModel(view);
  model_->SetIndicatorImage(GridGlyph(TGridGlyph::Indicator));
  // SetCheckField may have been called before there was a model; the names it kept are handed over
  // now.
  model_->SetCheckField(checkField_[0], checkField_[1], checkField_[2]);
  view->setModel(model_);
  view->setItemDelegate(new TZBGridDelegate(view));
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  // Tab and Shift+Tab move on to the window's next control; the arrows and Enter move in
  // the cells.
  view->setTabKeyNavigation(false);
  view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed);
  view->setAlternatingRowColors(true);
  QPalette pal = view->palette();
  pal.setColor(QPalette::AlternateBase, GridQColor(kGridAlternateRowColor));
  // The selected row reads with and without the focus: each highlight is made dark (or
  // light) enough for its highlighted text.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    pal.setColor(
        group, QPalette::Highlight,
        GridQColor(ReadableBackground(GridTColor(pal.color(group, QPalette::Highlight)),
                                      GridTColor(pal.color(group, QPalette::HighlightedText)),
                                      kGridSelectionContrast)));
  view->setPalette(pal);
  view->setWordWrap(true);
  view->setTextElideMode(Qt::ElideRight);
  view->setCornerButtonEnabled(false);
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The row height is fixed and follows the view's font: a font 15 pixels high gives rows of 21.
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
  view->verticalHeader()->setFixedWidth(14);
  view->horizontalHeader()->setHighlightSections(false);
  // The view sees a mouse release on the title row before the header does, so lastRelease_ is
  // already set when sectionClicked arrives.
  view->horizontalHeader()->viewport()->installEventFilter(view);
  view->horizontalHeader()->setSectionsClickable(titleButtons_);
  // The view is the context object of this connection and the next, so both end when the view is
  // deleted.
  Connected(QObject::connect(
      view->horizontalHeader(), &QHeaderView::sectionClicked, view, [this](int section) {
        Ref<TZBDBGrid> keep(this);
        RunGridCommand([&] { TitleClick(section, lastRelease_ & Qt::ControlModifier); });
      }));
  // Widths set by FitColumns come through this signal too; ColumnResized drops them while syncing_
  // is set.
  Connected(QObject::connect(view->horizontalHeader(), &QHeaderView::sectionResized, view,
                             [this](int section, int, int size) { ColumnResized(section, size); }));

  rules_.SetTestControl(this);
  rules_.GridName = Name();
  rules_.OwnerClassName = Owner() ? Owner()->ClassName() : AnsiString();
  // The rules do not know the view. They report a change through these callbacks, and the grid
  // then brings the model and the view into line with them.
  rules_.OnColumnsChanged = [this] { ApplyColumns(); };
  rules_.OnFilterGlyphChanged = [this] { RefreshGlyph(); };
  rules_.OnSelectionDropped = [this] { SyncViewSelection(); };
  rules_.ShowFilterDialog = [](TFilterDialogModel& m) { return ShowFilterDialog(m); };
  rules_.ShowColumnChooser = [](TColumnChooserModel& m) { return ShowColumnChooser(m); };
  rules_.ShowLocateForm = [](TLocateFormModel& m) { return ShowLocateForm(m); };
  link_.OnActiveChange = [this] { Rebind(); };
  // The value stays the same, but now that there is a view this call creates the filter button.
  SetFilterDlg(rules_.FilterDlg);
}

// Null until CreateWidget has attached the view, which is why the property setters test it. The
// cast in GridView holds because CreateWidget attaches a TZBGridView.
QTableView* TZBDBGrid::View() const { return static_cast<QTableView*>(Widget()); }
QToolButton* TZBDBGrid::FilterButton() const { return filterButton_.data(); }
TZBGridView* TZBDBGrid::GridView() const { return static_cast<TZBGridView*>(Widget()); }

void TZBDBGrid::BeforeDestruction() noexcept {
  try {
    // Saved first, while the rules still have their dataset and columns.
    SaveLayout();
  } catch (...) {
    // the layout is not worth an error while the grid goes
  }
  // From here on, events caused by the teardown no longer reach the grid.
  if (GridView()) GridView()->Forget();
  // Cleared before the source is dropped, so that losing the dataset cannot start Rebind in the
  // middle of the teardown.
  link_.OnActiveChange = nullptr;
  link_.SetDataSource(nullptr);
  // The listener captures this grid, so it has to be off the dataset before the grid is gone.
  if (listened_ && listener_ >= 0) listened_->RemoveDataListener(listener_);
  listened_ = nullptr;
  listener_ = -1;
  rules_.SetTestControl(nullptr);
  rules_.SetDataSet(nullptr);
  if (model_) model_->SetDataSet(nullptr);
  TZBControl::BeforeDestruction();
}

void TZBDBGrid::SetDataSource(TZBDataSource* source) {
  link_.SetDataSource(source);
  // Called directly because the new source may be just as active as the old one, and the grid must
  // still change over to its dataset.
  Rebind();
}

void TZBDBGrid::Rebind() {
  TzbMemTable* ds = link_.DataSet();
  // Rebind may run many times for the same dataset: the listener is exchanged only when the
  // dataset differs, and the rest is refreshed each time.
  if (ds != listened_.get()) {
    // The number is valid only for the dataset that gave it, so the listener is removed before
    // listened_ changes. A listener_ of -1 means there is none.
    if (listened_ && listener_ >= 0) listened_->RemoveDataListener(listener_);
    listener_ = -1;
    listened_ = Ref<TzbMemTable>(ds);
    if (ds) listener_ = ds->AddDataListener([this](TDataEvent e, TzbField*) { DataEvent(e); });
    rules_.SetDataSet(ds);
  }
  if (model_) {
    // A different dataset is set anew; for the same one, the rows are read again only if they have
    // changed.
    if (model_->DataSet() != ds)
      model_->SetDataSet(ds);
    else if (model_->SameRows())
      model_->ValuesChanged();  // a reset would close an open cell editor
    else
      model_->Reload();
  }
  bool active = link_.Active();
  // Only the step from inactive to active counts, so a dataset that opens, closes and opens again
  // runs DataLinkActivated twice. The model is read again afterwards, to show what the rules left.
  if (active && !wasActive_) {
    wasActive_ = true;
    rules_.DataLinkActivated();
    if (model_) model_->Reload();
  }
  wasActive_ = active;
  // These come after the model is up to date, because they go through its columns and rows.
  RefreshTitles();
  RefreshGlyph();
  SyncCurrentRow();
  SyncViewSelection();
}

void TZBDBGrid::DataEvent(TDataEvent event) {
  if (!model_) return;
  switch (event) {
    case TDataEvent::deDataSetScroll:
      // A new filter or range only moves the dataset to its first record.
      if (model_->ViewChanged()) {
        // Handled as a full change instead. That case does not come back here, so the call goes
        // one level deep.
        DataEvent(TDataEvent::deDataSetChange);
        return;
      }
      model_->ValuesChanged();
      RefreshGlyph();
      SyncCurrentRow();
      break;
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
      model_->ValuesChanged();
      break;
    case TDataEvent::deUpdateState:
      // Edit, Post or Cancel of a shown record keeps the rows: a reset of the model would
      // close the cell editor whose value is being written.
      if (model_->SameRows()) {
        model_->ValuesChanged();
        SyncCurrentRow();
        break;
      }
      [[fallthrough]];
    case TDataEvent::deDataSetChange:
    case TDataEvent::deLayoutChange:
    case TDataEvent::deFieldListChange:
      model_->Reload();
      // A change of state alone (Edit, Post, Cancel) changes no value: the widths stay.
      if (loaded_ && event != TDataEvent::deUpdateState) {
        // FitColumns resizes the sections, and without the flag ColumnResized would store those
        // widths as if the user had dragged them.
        syncing_ = true;
        FitColumns();
        syncing_ = false;
      }
      RefreshTitles();
      RefreshGlyph();
      // This has to come after syncing_ is cleared, because SyncCurrentRow does nothing while it
      // is set.
      SyncCurrentRow();
      SyncViewSelection();
      break;
    default:
      break;
  }
}

void TZBDBGrid::SetColumns(TGridColumns columns) { rules_.SetColumns(std::move(columns)); }

int TZBDBGrid::CharWidth() const {
  // At least 1, because ColumnResized divides by it; without a view the width counts as 7.
  return View() ? std::max(1, View()->fontMetrics().averageCharWidth()) : 7;
}

void TZBDBGrid::ApplyColumns() {
  if (!model_ || !View()) return;
  syncing_ = true;
  // The model gets the columns before FitColumns, which looks up fields, titles and cell texts in
  // it by the same index.
  model_->SetColumns(rules_.Columns());
  FitColumns();
  syncing_ = false;
  RefreshTitles();
  SyncCurrentRow();
  SyncViewSelection();
}

void TZBDBGrid::FitColumns() {
  QHeaderView* header = View()->horizontalHeader();
  const TGridColumns& cols = rules_.Columns();
  // The values of the first rows are measured (a long list is not read whole).
  const int rows = std::min(model_->rowCount(), 500);
  for (size_t i = 0; i < cols.size(); ++i) {
    // A width above 0 is used as it is. Without one and with a title of 8 characters, a string
    // field of size 100 gets 40, one of size 3 gets 8, and an integer field gets 10.
    int chars = cols[i].Width;
    if (chars <= 0) {
      TzbField* f = model_->ColumnField(int(i));
      chars = f && StorageOf(f->DataType()) == TStorageKind::Str && f->Size() > 0
                  ? std::clamp<int>(f->Size(), int(cols[i].Title.size()), 40)
                  : std::max<int>(10, int(cols[i].Title.size()));
    }
    QStringList values;
    for (int row = 0; row < rows; ++row) values << ToQString(model_->CellText(row, int(i)));
    header->resizeSection(
        int(i),
        FittedColumnWidth(View()->fontMetrics(), header->fontMetrics(), chars,
                          model_->headerData(int(i), Qt::Horizontal, Qt::DisplayRole).toString(),
                          values));
  }
}

void TZBDBGrid::SetCheckField(const AnsiString& field, const AnsiString& checked,
                              const AnsiString& unchecked) {
  // Kept even without a model, for CreateWidget to pass on.
  checkField_ = {field, checked, unchecked};
  if (model_) model_->SetCheckField(field, checked, unchecked);
}

void TZBDBGrid::ColumnResized(int column, int newSize) {
  if (syncing_ || column < 0 || size_t(column) >= rules_.Columns().size()) return;
  // The change is made on a copy and handed over whole, so the rules learn of it through
  // SetColumns.
  TGridColumns cols = rules_.Columns();
  // Rounds to the nearest whole character: at 7 pixels each, 73 pixels without the padding give
  // (73 + 3) / 7 = 10, and 74 give 11. The result is at least 1, since FitColumns takes 0 as no
  // width set.
  cols[size_t(column)].Width =
      std::max(1, (newSize - kGridCellPadding + CharWidth() / 2) / CharWidth());
  syncing_ = true;
  rules_.SetColumns(std::move(cols));
  syncing_ = false;
}

void TZBDBGrid::RefreshTitles() {
  if (!model_) return;
  QColor button = View() ? View()->palette().color(QPalette::Button) : QColor();
  QColor text = View() ? View()->palette().color(QPalette::ButtonText) : QColor();
  TGridTitleColors normal{GridTColor(button), GridTColor(text)};
  for (int c = 0; c < model_->columnCount(); ++c) {
    TzbField* f = model_->ColumnField(c);
    AnsiString name = f ? f->FieldName() : AnsiString();
    int image = f ? rules_.SortImage(name) : -1;
    // Image "DOWN" marks an ascending column, "UP" a descending one; the arrow drawn
    // points up for ascending order and down for descending.
    model_->SetTitleImage(c, image == kGridSortImageDown ? &GridGlyph(TGridGlyph::Up)
                             : image == kGridSortImageUp ? &GridGlyph(TGridGlyph::Down)
                                                         : nullptr);
    // A column in the normal look is given invalid colours below instead of a fixed copy of the
    // palette's.
    TGridTitleColors look = f ? rules_.TitleColors(name, normal) : normal;
    if (look == normal)
      model_->SetTitleColors(c, QColor(), QColor());
    else
      model_->SetTitleColors(c, GridQColor(look.Font), GridQColor(look.Background));
  }
}

void TZBDBGrid::RefreshGlyph() {
  // The state is kept even while there is no button, and SetFilterDlg calls this again when it
  // makes one.
  filtered_ = rules_.FilterGlyphFiltered();
  if (filterButton_)
    filterButton_->setIcon(QIcon(GridGlyph(filtered_ ? TGridGlyph::Filtered : TGridGlyph::Filter)));
}

void TZBDBGrid::PlaceFilterButton() {
  QTableView* view = View();
  if (!filterButton_ || !view) return;
  // The indicator cell of the title row, one pixel wider and higher than it.
  int w = view->verticalHeader()->width() + 1;
  int h = view->horizontalHeader()->height() + 1;
  int f = view->frameWidth();
  // The row header is fixed at 14 pixels, which makes the button 15 wide; neither side goes below
  // 12. The frame width moves it inside the view's border, and raise puts it above the headers.
  filterButton_->setGeometry(f, f, std::max(w, 12), std::max(h, 12));
  filterButton_->raise();
}

void TZBDBGrid::SetSorting(bool on) {
  rules_.Sorting = on;
  // Sorting is done by clicking titles, so switching it on also makes them clickable. Switching it
  // off leaves them as they are.
  if (on) SetTitleButtons(true);
  RefreshTitles();
}

void TZBDBGrid::SetTitleButtons(bool on) {
  titleButtons_ = on;
  // The header sends sectionClicked only while its sections are clickable, so this switches
  // TitleClick on and off.
  if (View()) View()->horizontalHeader()->setSectionsClickable(on);
}

void TZBDBGrid::SetFilterDlg(bool on) {
  // The setting is kept even without a view; CreateWidget calls this method again once there is
  // one.
  rules_.FilterDlg = on;
  QTableView* view = View();
  if (!view) return;
  if (on && !filterButton_) {
    filterButton_ = new QToolButton(view);
    filterButton_->setObjectName(QStringLiteral("FilterButton"));
    filterButton_->setAutoRaise(false);
    filterButton_->setIconSize(QSize(12, 12));
    // A click on the button leaves the keyboard focus where it was.
    filterButton_->setFocusPolicy(Qt::NoFocus);
    Connected(QObject::connect(filterButton_, &QToolButton::clicked, filterButton_, [this] {
      Ref<TZBDBGrid> keep(this);
      RunGridCommand([this] { FilterCommand(); });
    }));
    RefreshGlyph();
    PlaceFilterButton();
    // A child added to a view that is already visible stays hidden until it is shown.
    filterButton_->show();
  } else if (!on && filterButton_) {
    delete filterButton_.data();
  }
}

void TZBDBGrid::SetFocusColorEnabled(bool on) {
  rules_.FocusColorEnabled = on;
  // The delegate asks the rules while it paints, so a repaint is enough.
  if (View()) View()->viewport()->update();
}

void TZBDBGrid::SetMultiSelect(bool on) {
  multiSelect_ = on;
  if (View())
    View()->setSelectionMode(on ? QAbstractItemView::ExtendedSelection
                                : QAbstractItemView::SingleSelection);
  // The rules' marks reach the view only in multiple selection, so they are shown again when it is
  // switched on.
  SyncViewSelection();
}

void TZBDBGrid::SetLayoutStore(std::shared_ptr<TGridLayoutStore> store,
                               const AnsiString& programFileName) {
  // Loaded reads the program name and the stored layout, so both must be set before it runs to
  // affect the columns the grid starts with.
  store_ = std::move(store);
  programFileName_ = programFileName;
}

void TZBDBGrid::Loaded() {
  TZBControl::Loaded();
  if (loaded_) return;  // the design columns are taken once
  // The value does not change, but if sorting is on, this makes the titles clickable.
  SetSorting(rules_.Sorting);
  // The name and the owner may have been set since CreateWidget, and are passed again before the
  // rules use them.
  rules_.GridName = Name();
  rules_.OwnerClassName = Owner() ? Owner()->ClassName() : AnsiString();
  rules_.FormLoaded(programFileName_.empty() ? AppFileName() : programFileName_);
  // Without a store from outside the grid works with an empty one of its own.
  if (!store_) store_ = std::make_shared<TGridLayoutStore>();
  rules_.WindowCreated(*store_);
  // Set once the rules have their columns; from now on data events fit the widths and SaveLayout
  // writes.
  loaded_ = true;
  ApplyColumns();
}

void TZBDBGrid::SaveLayout() {
  // Before Loaded has finished, the columns are not settled and must not overwrite a stored
  // layout.
  if (loaded_ && store_) rules_.SaveLayout(*store_);
}

// ---- commands

void TZBDBGrid::TitleClick(int column, bool ctrl) {
  TzbField* f = model_ ? model_->ColumnField(column) : nullptr;
  if (!f) return;
  TGridTitleClick done = rules_.TitleClick(f->FieldName(), ctrl);
  // Only a sort changes the order of the rows, so only then are they read again and the current
  // row and the marks found anew. The titles are refreshed in either case.
  if (done == TGridTitleClick::Sorted) {
    model_->Reload();
    SyncCurrentRow();
    SyncViewSelection();
  }
  RefreshTitles();
}

bool TZBDBGrid::FilterCommand() {
  bool applied = rules_.FilterCommand();
  // Done whatever the outcome, so the funnel shows the state the rules are in now.
  RefreshGlyph();
  return applied;
}

bool TZBDBGrid::ChooseColumns() { return rules_.ChooseColumns(); }

bool TZBDBGrid::Locate() {
  // The search starts with the field of the current cell; without a current cell the rules get an
  // empty name.
  TzbField* f = nullptr;
  if (model_ && View() && View()->currentIndex().isValid())
    f = model_->ColumnField(View()->currentIndex().column());
  return rules_.Locate(f ? f->FieldName() : AnsiString());
}

bool TZBDBGrid::Export() { return rules_.Export(); }

void TZBDBGrid::KeyPressed(int key, Qt::KeyboardModifiers modifiers) {
  // Only Ctrl alone counts (Ctrl+Shift+F does nothing special).
  if ((modifiers & ~Qt::KeypadModifier) != Qt::ControlModifier) return;
  switch (key) {
    case Qt::Key_F:
      if (rules_.LocateDlg) Locate();
      break;
    case Qt::Key_Y:
      ChooseColumns();
      break;
    case Qt::Key_R:
      // Goes through the button, so the key and the mouse run the same handler; without a button
      // the key does nothing.
      if (rules_.FilterDlg && filterButton_) filterButton_->click();
      break;
    case Qt::Key_E:
      Export();
      break;
    default:
      break;
  }
}

// ---- current record and selection

void TZBDBGrid::SyncCurrentRow() {
  QTableView* view = View();
  if (!view || !model_ || syncing_) return;
  int row = model_->CurrentRow();
  // A row the model does not have, as in an empty list, leaves the view alone.
  if (row < 0 || row >= model_->rowCount()) return;
  QModelIndex cur = view->currentIndex();
  if (cur.isValid() && cur.row() == row) return;
  // Without the flag, ViewCurrentChanged would take this move for the user's and send it back to
  // the dataset.
  syncing_ = true;
  // The column the user was in is kept, and the first one is taken if there was none.
  int column = cur.isValid() ? cur.column() : 0;
  // In multiple selection only the current cell moves and the marked rows stay; otherwise the new
  // row becomes the one selected.
  view->selectionModel()->setCurrentIndex(
      model_->index(row, std::max(column, 0)),
      multiSelect_ ? QItemSelectionModel::NoUpdate
                   : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->scrollTo(model_->index(row, std::max(column, 0)));
  syncing_ = false;
}

void TZBDBGrid::ViewCurrentChanged(int row) {
  if (syncing_) return;
  TzbMemTable* ds = link_.DataSet();
  // Rows count from 0 and RecNo from 1, so row 4 is record 5. If the dataset is already there, it
  // is not moved again.
  if (!ds || !ds->Active() || row == ds->RecNo() - 1) return;
  try {
    ds->SetRecNo(row + 1);
  } catch (const std::exception& e) {
    ZBShowError(e.what());
    // The dataset did not make the move, so the view goes back to the record the dataset is on.
    SyncCurrentRow();
  }
}

void TZBDBGrid::SyncViewSelection() {
  QTableView* view = View();
  if (!view || !model_ || !multiSelect_) return;
  TzbMemTable* ds = link_.DataSet();
  // Keeps ViewSelectionChanged from writing the selection made here back into the rules.
  syncing_ = true;
  QItemSelection sel;
  // The marks belong to records, not rows, so the view's selection is built anew from the rows
  // shown now. Without an active dataset it stays empty, and the select below then clears the
  // view.
  if (ds && ds->Active()) {
    const TGridSelection& marks = rules_.Selection();
    for (int r = 0; r < model_->rowCount(); ++r) {
      const TRecord* rec = model_->RowRecord(r);
      if (rec && marks.Contains(int64_t(rec->UniqueRecNo)))
        sel.select(model_->index(r, 0), model_->index(r, model_->columnCount() - 1));
    }
  }
  view->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
  syncing_ = false;
}

void TZBDBGrid::ViewSelectionChanged() {
  if (syncing_ || !multiSelect_ || !model_) return;
  // The user's selection becomes the rules' selected bookmarks (one selection operation).
  std::vector<int64_t> now;
  for (const QModelIndex& i : View()->selectionModel()->selectedRows())
    if (const TRecord* r = model_->RowRecord(i.row())) now.push_back(r->UniqueRecNo);
  // The set makes the test for each old mark quick, even when many rows are selected.
  const std::unordered_set<int64_t> nowSet(now.begin(), now.end());
  rules_.RunSelectionOperation([&now, &nowSet](TGridSelection& s) {
    // Works on a copy, because Unselect changes the list being gone through. With 1 and 2 marked
    // and 2 and 3 selected now, 1 is dropped and 2 and 3 are marked.
    std::vector<int64_t> old = s.Bookmarks();
    for (int64_t b : old)
      if (!nowSet.count(b)) s.Unselect(b);
    for (int64_t b : now) s.Select(b);
  });
}

void TZBDBGrid::SelectRecord() {
  TzbMemTable* ds = link_.DataSet();
  if (!ds || !ds->Active()) return;
  // SyncViewSelection looks for the marks by UniqueRecNo, so the bookmark has to be that same
  // number for the row to show as selected.
  int64_t b = ds->GetBookmark();
  rules_.RunSelectionOperation([b](TGridSelection& s) { s.Select(b); });
  SyncViewSelection();
}

void TZBDBGrid::UnselectRecord() {
  TzbMemTable* ds = link_.DataSet();
  if (!ds || !ds->Active()) return;
  int64_t b = ds->GetBookmark();
  rules_.RunSelectionOperation([b](TGridSelection& s) { s.Unselect(b); });
  SyncViewSelection();
}

void TZBDBGrid::SelectAll() {
  if (!model_) return;
  std::vector<int64_t> all;
  for (int r = 0; r < model_->rowCount(); ++r) all.push_back(model_->RowRecord(r)->UniqueRecNo);
  // The numbers are collected first and marked in one operation. Marks are only added here, so
  // records that are marked but not shown keep theirs.
  rules_.RunSelectionOperation([&all](TGridSelection& s) {
    for (int64_t b : all) s.Select(b);
  });
  SyncViewSelection();
}

void TZBDBGrid::UnselectAll() {
  // Needs no current record, so unlike UnselectRecord it also runs without an active dataset.
  rules_.RunSelectionOperation([](TGridSelection& s) { s.Clear(); });
  SyncViewSelection();
}

// ---- test hooks

TTestParamList TZBDBGrid::GetTestProperties() {
  TTestParamList list;
  AddControlTestProperties(list);
  list.push_back({kGridPropertySelected, tkTestDynArray, "Keys of the selected records", 0});
  return list;
}

Variant TZBDBGrid::GetTestPropertyValue(const AnsiString& name) {
  // The grid answers for its own property and leaves every other name to the base class.
  if (SameText(name, kGridPropertySelected)) return rules_.SelectedKeys();
  return TZBControl::GetTestPropertyValue(name);
}

TTestParamList TZBDBGrid::GetTestActionParams(const AnsiString& actionName) {
  if (SameText(actionName, kGridActionFindByNbr))
    return {{"Nbr", tkTestInteger, "Key of the record", 0}};
  if (SameText(actionName, kGridActionSelect) || SameText(actionName, kGridActionUnselect))
    return {{"Nbrs", tkTestDynArray, "Keys of the records", 0}};
  // This call must not return, since no value follows it for an unknown action.
  RaiseTestActionNotFound(actionName);
}

void TZBDBGrid::ExecuteTestAction(const AnsiString& actionName, std::span<const Variant> params) {
  // The action may let go of the grid, which is still needed for the two calls after it.
  Ref<TZBDBGrid> keep(this);
  if (!rules_.ExecuteTestAction(actionName, params)) RaiseTestActionNotFound(actionName);
  // An action can move the dataset or change the marks, so the view is brought into line with
  // both.
  SyncCurrentRow();
  SyncViewSelection();
}

}  // namespace zb
