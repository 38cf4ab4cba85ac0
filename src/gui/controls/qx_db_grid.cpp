/*
 * Adds security and keyboard rules to the wrapped data grid. When the view is created, its
 * delegate is wrapped and a key filter installed; both hold a plain pointer back to the grid and
 * ask it about cells and keys until destruction clears that pointer. Cell questions go from a view
 * column to a dataset and field tag, then to the security element with that tag, whose state
 * decides painting and editing. Those elements exist only after the grid's own tag has been
 * requested with a dataset attached. Loading finishes by pointing the layout at the user's key and
 * fetching it again.
 */
#include "gui/controls/qx_db_grid.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemDelegate>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTableView>

#include "classlib/component/published.h"
#include "classlib/runtime/dialog_service.h"
#include "framework/core/mainboard.h"
#include "framework/security/security_element_component.h"
#include "widgets/grid/dataset_table_model.h"

namespace qx {

// Default(1) for ReadOnly matches the state the constructor sets, so the two must change together.
// SecurityRO is a run-time state and is kept out of storage.
ZB_PUBLISHED(
    TqxDBGrid, zb::TZBDBGrid,
    zb::Published("ReadOnly", &TqxDBGrid::ReadOnly, &TqxDBGrid::SetReadOnly).Default(1),
    zb::Published("SecurityRO", &TqxDBGrid::SecurityRO, &TqxDBGrid::SetSecurityRO).Stored(false),
    zb::Published("Color", &TqxDBGrid::Color, &TqxDBGrid::SetColor).NoDefault(),
    zb::Published("KeyOptions", &TqxDBGrid::KeyOptions, &TqxDBGrid::SetKeyOptions)
        .Stored(&TqxDBGrid::KeyOptionsStored),
    zb::Published("UseTFields", &TqxDBGrid::UseTFields, &TqxDBGrid::SetUseTFields).Default(0),
    zb::Published("ControlInfoInDataSet", &TqxDBGrid::ControlInfoInDataSet,
                  &TqxDBGrid::SetControlInfoInDataSet)
        .Default(0))

namespace {

// Holds the replacement for the layout root. While the function is empty, Loaded asks the
// application settings instead.
std::function<AnsiString()>& QxGridLayoutRoot() {
  static std::function<AnsiString()> root;
  return root;
}

// The grid's own delegate, with cells of read-only fields painted clBtnFace and kept from
// editing. The view sees only this delegate: the inner one's editor keys (Enter, Tab, Esc,
// leaving the cell) and its commit and close requests reach the view through it.
class QxSecuredGridDelegate : public QAbstractItemDelegate {
 public:
  // Replacing a view's delegate does not delete the old one, but the view stops listening to it.
  // Its signals are therefore forwarded; without commitData and closeEditor an edit would be
  // neither written back nor closed.
  QxSecuredGridDelegate(QAbstractItemDelegate* inner, TqxDBGrid* grid, QObject* parent)
      : QAbstractItemDelegate(parent), inner_(inner), grid_(grid) {
    if (!inner) return;
    connect(inner, &QAbstractItemDelegate::commitData, this, &QAbstractItemDelegate::commitData);
    connect(inner, &QAbstractItemDelegate::closeEditor, this, &QAbstractItemDelegate::closeEditor);
    connect(inner, &QAbstractItemDelegate::sizeHintChanged, this,
            &QAbstractItemDelegate::sizeHintChanged);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    if (!inner_) return;
    if (grid_ && grid_->CellReadOnlyBySecurity(index.column())) {
      // The fill must come before the inner paint, which draws the text over it. The copied option
      // loses its alternate-row flag so that striping does not compete with the read-only colour,
      // and a selected cell skips the fill to keep its highlight.
      QStyleOptionViewItem opt(option);
      opt.features &= ~QStyleOptionViewItem::Alternate;
      if (!(opt.state & QStyle::State_Selected))
        painter->fillRect(opt.rect, QApplication::palette().color(QPalette::Button));
      inner_->paint(painter, opt, index);
      return;
    }
    inner_->paint(painter, option, index);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return inner_ ? inner_->sizeHint(option, index) : QSize();
  }
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    // Returning null makes the view open no editor. The edit triggers block the whole grid, while
    // this check also blocks single columns.
    if (!inner_ || (grid_ && !grid_->CellEditable(index.column()))) return nullptr;
    return inner_->createEditor(parent, option, index);
  }
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
    if (inner_) inner_->destroyEditor(editor, index);
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (inner_) inner_->setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    if (inner_) inner_->setModelData(editor, model, index);
  }
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override {
    if (inner_) inner_->updateEditorGeometry(editor, option, index);
  }
  // Check boxes toggle here: a column that security makes read-only keeps its marks.
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (grid_ && grid_->CellReadOnlyBySecurity(index.column())) return false;
    return inner_ && inner_->editorEvent(event, model, option, index);
  }
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    return inner_ && inner_->helpEvent(event, view, option, index);
  }

  // With no grid to ask, the delegate passes everything straight to the inner one.
  void Forget() { grid_ = nullptr; }

 protected:
  // The view installs this delegate as its editors' event filter.
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The call goes through QObject because eventFilter is public there and protected in the
    // delegate classes; virtual dispatch still reaches the inner delegate's handling of editor
    // keys.
    return inner_ && static_cast<QObject*>(inner_.data())->eventFilter(watched, event);
  }

 private:
  // Becomes null by itself if the inner delegate is destroyed first, hence the check before each
  // use.
  QPointer<QAbstractItemDelegate> inner_;
  TqxDBGrid* grid_;
};

// Sees key presses before the view does. Returning true swallows the key, false lets the view
// handle it as usual.
class QxGridKeyFilter : public QObject {
 public:
  QxGridKeyFilter(QObject* parent, TqxDBGrid* grid) : QObject(parent), grid_(grid) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!grid_ || event->type() != QEvent::KeyPress) return false;
    // A key a cell editor left unused comes on to the view: it belongs to the editing.
    QWidget* focus = QApplication::focusWidget();
    auto* view = qobject_cast<QWidget*>(watched);
    // Focus on a child of the view means a cell editor is open, so Enter or Ctrl+Delete there must
    // not move the cell or delete the record.
    if (focus && view && focus != view && view->isAncestorOf(focus)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    return grid_->HandleKey(key->key(), key->modifiers());
  }
  void Forget() { grid_ = nullptr; }

 private:
  TqxDBGrid* grid_;
};

}  // namespace

TqxDBGrid::TqxDBGrid() {
  zb::TGridIniAttributes& ini = IniAttributes();
  ini = zb::TGridIniAttributes{};  // empty file and section, ";;", enabled, registry, new fields
  // Goes through the setter so that the rule records the wish, not just the field. After
  // SecurityRO is switched on and off again, wish true OR false still leaves the grid read-only.
  SetReadOnly(true);
}

void TqxDBGrid::SetLayoutRootForTest(std::function<AnsiString()> root) {
  QxGridLayoutRoot() = std::move(root);
}

void TqxDBGrid::CreateWidget(QWidget* parent) {
  zb::TZBDBGrid::CreateWidget(parent);
  QTableView* view = View();
  if (!view) return;
  // The current delegate has to be fetched before it is replaced. The view is parent of both the
  // new delegate and the filter, so they are deleted with it.
  auto* delegate = new QxSecuredGridDelegate(view->itemDelegate(), this, view);
  view->setItemDelegate(delegate);
  auto* filter = new QxGridKeyFilter(view, this);
  view->installEventFilter(filter);
  gridDelegate_ = delegate;
  gridFilter_ = filter;
  // The constructor applied the read-only state before this view existed, so its edit triggers are
  // set now.
  ApplyReadOnly(readOnly_);
}

void TqxDBGrid::BeforeDestruction() noexcept {
  // The view may outlive the grid: its delegate and filter stop asking it.
  if (gridDelegate_) static_cast<QxSecuredGridDelegate*>(gridDelegate_.data())->Forget();
  // The tracked pointers are null if the view has already gone, and then there is nothing to
  // detach.
  if (gridFilter_) static_cast<QxGridKeyFilter*>(gridFilter_.data())->Forget();
  TqxValueReadOnly<TqxColored<zb::TZBDBGrid>>::BeforeDestruction();
}

void TqxDBGrid::ApplyReadOnly(bool on) {
  readOnly_ = on;
  // Updates the key options even without a view, so KeyOptions and HandleKey agree with the
  // read-only state at once.
  keys_.SetReadOnly(on);
  if (QTableView* view = View())
    view->setEditTriggers(on ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::DoubleClicked |
                                   QAbstractItemView::EditKeyPressed |
                                   QAbstractItemView::AnyKeyPressed);
}

void TqxDBGrid::SetKeyOptions(uint32_t options) { keys_.SetRequested(options); }

void TqxDBGrid::SetLayoutStore(std::shared_ptr<zb::TGridLayoutStore> store,
                               const AnsiString& programFileName) {
  // Copied before the parameter is moved into the wrapper, because Loaded needs the same store for
  // its second load.
  layoutStore_ = store;
  zb::TZBDBGrid::SetLayoutStore(std::move(store), programFileName);
}

void TqxDBGrid::Loaded() {
  zb::TZBDBGrid::Loaded();
  if (!IniAttributes().Enabled) return;
  AnsiString root;
  if (QxGridLayoutRoot())
    root = QxGridLayoutRoot()();
  else if (zb::Ref<zb::IzbSettings> settings = MainboardAppSettings())
    root = settings->GetBasePath();
  // Must be set before WindowCreated loads the layout. A root of "\Base" gives "\Base\Misc\"; with
  // neither a replacement nor settings the root stays empty and the result is "\Misc\".
  IniAttributes().FileName = root + "\\Misc\\";
  // Nothing is ever stored under the wrapper's default key, so the first load gave the
  // design columns; the layout of the user's key replaces them.
  if (!layoutStore_) layoutStore_ = std::make_shared<zb::TGridLayoutStore>();
  if (Rules().WindowCreated(*layoutStore_)) SetColumns(Rules().Columns());
}

// Empty when there is no dataset or the column has no field; callers take that as no security rule
// for the column.
AnsiString TqxDBGrid::ColumnTag(int column) const {
  zb::TzbMemTable* ds = DataSource() ? DataSource()->DataSet() : nullptr;
  zb::TzbField* field = Model() ? Model()->ColumnField(column) : nullptr;
  if (!ds || !field) return {};
  return GridColumnElementTag(ds->Name(), field->FieldName());
}

bool TqxDBGrid::CellReadOnlyBySecurity(int column) const {
  AnsiString tag = ColumnTag(column);
  if (tag.empty()) return false;
  // Looked up afresh on each call, so a changed element state counts from the next paint or edit
  // attempt. The cast is needed because the search takes a non-const component.
  zb::Ref<ISecurityElement> element = FindSecurityElement(const_cast<TqxDBGrid*>(this), tag);
  return element && element->GetElementState() == "R";
}

bool TqxDBGrid::CellEditable(int column) const {
  return !readOnly_ && !CellReadOnlyBySecurity(column);
}

AnsiString TqxDBGrid::GetElementTag() {
  zb::TzbMemTable* ds = DataSource() ? DataSource()->DataSet() : nullptr;
  // Without a dataset the flag stays false and a later request tries again. Once set, columns
  // added afterwards get no element here.
  if (ds && !elementsMade_) {
    elementsMade_ = true;
    for (const zb::TGridColumn& column : Columns()) {
      zb::Ref<TqxSecElement> element = zb::TComponent::Create<TqxSecElement>(this);
      element->SetElementType(TqxElementType::otDataField);
      // Built by the same function as ColumnTag, so the lookup for a cell finds the element made
      // for its column.
      element->SetElementTag(GridColumnElementTag(ds->Name(), column.FieldName));
    }
  }
  return {};
}

bool TqxDBGrid::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
  QTableView* view = View();
  zb::TzbMemTable* ds = DataSource() ? DataSource()->DataSet() : nullptr;
  uint32_t keys = keys_.Effective();
  if (key == Qt::Key_Insert && modifiers == Qt::NoModifier) {
    // The key counts as taken even when inserting is not allowed, which keeps the view from acting
    // on it.
    if ((keys & dgAllowInsert) && ds && ds->Active()) ds->Insert();
    return true;
  }
  if (key == Qt::Key_Delete && modifiers == Qt::ControlModifier) {
    // The confirmation stands last, so the user is asked only when a deletion can really follow.
    if ((keys & dgAllowDelete) && ds && ds->Active() && !ds->Eof() &&
        zb::ZBConfirmation("Delete record?"))
      ds->Delete();
    return true;
  }
  // Browsing: the key filter leaves the keys of an open cell editor alone.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (keys & dgEnterToTab) && view &&
      view->model()) {
    QModelIndex at = view->currentIndex();
    int columns = view->model()->columnCount();
    if (!at.isValid() || columns == 0) return false;
    // With 3 columns and 2 rows, Enter goes from row 0, column 2 to row 1, column 0. In the last
    // cell it stays put, yet the key is still taken.
    if (at.column() + 1 < columns)
      view->setCurrentIndex(view->model()->index(at.row(), at.column() + 1));
    else if (at.row() + 1 < view->model()->rowCount())
      view->setCurrentIndex(view->model()->index(at.row() + 1, 0));
    return true;
  }
  return false;
}

}  // namespace qx
