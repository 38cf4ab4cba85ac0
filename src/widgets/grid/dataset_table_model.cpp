/*
 * Feeds Qt views from a dataset's records and writes edited cells back. BindColumns builds the
 * parallel lists shown_, fields_ and titles_ and takes the row snapshot; it runs inside a model
 * reset, so the row and column counts change only between beginResetModel and endResetModel. Reads
 * go from data() to CellText, which picks the edit buffer, the stored record or a calculated copy
 * kept for one record. Writes go from setData or SetCellDateTime through WriteCell and
 * StartCellEdit, which move the dataset to the row and put it in edit state.
 */
#include "widgets/grid/dataset_table_model.h"

#include <QtGui/QBrush>
#include <QtGui/QIcon>

#include "classlib/ui/message_dialog.h"
#include "widgets/qt_text.h"

namespace zb {

namespace {

// Numbers go right, the rest left. Storage alone cannot decide: a boolean is stored as Int, and
// dates and times as Float.
bool GridRightAligned(TFieldType t) {
  switch (StorageOf(t)) {
    case TStorageKind::Int:
      return t != TFieldType::ftBoolean;
    case TStorageKind::Float:
      return t != TFieldType::ftDate && t != TFieldType::ftDateTime && t != TFieldType::ftTime &&
             t != TFieldType::ftTimeStamp;
    default:
      return false;
  }
}

}  // namespace

TDataSetTableModel::TDataSetTableModel(QObject* parent) : QAbstractTableModel(parent) {}

TDataSetTableModel::~TDataSetTableModel() { FreeCalcCopy(); }

// The copy comes from a layout's Clone and goes back to the layout of the same data, which
// calcData_ holds until then. With no copy, only the pointers are cleared.
void TDataSetTableModel::FreeCalcCopy() const noexcept {
  if (calcCopy_ && calcData_) calcData_->Layout().Free(calcCopy_);
  calcCopy_ = nullptr;
  calcCopyOf_ = nullptr;
  calcData_ = nullptr;
}

void TDataSetTableModel::SetDataSet(TzbMemTable* dataSet) {
  beginResetModel();
  FreeCalcCopy();
  dataSet_ = Ref<TzbMemTable>(dataSet);
  BindColumns();
  endResetModel();
}

void TDataSetTableModel::SetColumns(TGridColumns columns) {
  beginResetModel();
  columns_ = std::move(columns);
  BindColumns();
  endResetModel();
}

void TDataSetTableModel::Reload() {
  beginResetModel();
  FreeCalcCopy();
  BindColumns();
  endResetModel();
}

// Only the mark calcCopyOf_ is cleared: the copy no longer matches its record, and the next
// CellText that needs it frees and rebuilds it.
void TDataSetTableModel::ValuesChanged() {
  calcCopyOf_ = nullptr;
  int rows = rowCount(), cols = columnCount();
  if (rows > 0 && cols > 0) emit dataChanged(index(0, 0), index(rows - 1, cols - 1));
  emit headerDataChanged(Qt::Vertical, 0, rows > 0 ? rows - 1 : 0);
}

void TDataSetTableModel::TakeSnapshot() {
  const std::vector<TRecord*>* rows = Rows();
  if (rows)
    snapshot_ = *rows;
  else
    snapshot_.clear();
}

// Compares record pointers in order, not contents: a value changed in place gives false, a record
// added, removed or moved gives true. A closed dataset counts as changed only if the snapshot had
// rows.
bool TDataSetTableModel::ViewChanged() const {
  const std::vector<TRecord*>* rows = Rows();
  return rows ? *rows != snapshot_ : !snapshot_.empty();
}

bool TDataSetTableModel::SameRows() const {
  return boundOpen_ && dataSet_ && dataSet_->Active() && !ViewChanged();
}

// shown_, fields_ and titles_ must stay equally long, because flags() and headerData() check an
// index against one list and then use another.
void TDataSetTableModel::BindColumns() {
  shown_.clear();
  fields_.clear();
  TzbMemTable* ds = dataSet_.get();
  boundOpen_ = ds && ds->Active();
  if (!columns_.empty()) {
    shown_ = columns_;
  } else if (ds) {
    for (size_t i = 0; i < ds->FieldCount(); ++i) {
      TzbField* f = ds->Field(i);
      if (f->Visible) shown_.push_back({f->FieldName(), 0, f->DisplayName(), f->ReadOnly});
    }
  }
  for (const TGridColumn& c : shown_)
    fields_.push_back(ds && ds->Active() ? ds->FindField(c.FieldName) : nullptr);
  // Looks stay by position across a rebind: going from 3 columns to 2 and back to 3 keeps the
  // first two and resets the third.
  titles_.resize(shown_.size());
  TakeSnapshot();
}

const std::vector<TRecord*>* TDataSetTableModel::Rows() const {
  if (!dataSet_ || !dataSet_->Active()) return nullptr;
  return &dataSet_->ViewRecords();
}

TzbField* TDataSetTableModel::ColumnField(int column) const {
  if (column < 0 || size_t(column) >= fields_.size()) return nullptr;
  return fields_[size_t(column)];
}

// Asks the dataset's present records, while rowCount() tells the snapshot's: if 10 rows shrank to
// 4 before a Reload(), row 7 gives null and its cells are empty.
const TRecord* TDataSetTableModel::RowRecord(int row) const {
  const std::vector<TRecord*>* rows = Rows();
  if (!rows || row < 0 || size_t(row) >= rows->size()) return nullptr;
  return (*rows)[size_t(row)];
}

// RecNo counts from 1 and rows from 0: record 1 is row 0, and a RecNo of 0 gives -1.
int TDataSetTableModel::CurrentRow() const {
  if (!dataSet_ || !dataSet_->Active()) return -1;
  return dataSet_->RecNo() - 1;
}

AnsiString TDataSetTableModel::CellText(int row, int column) const {
  TzbField* f = ColumnField(column);
  const TRecord* r = RowRecord(row);
  if (!f || !r) return {};
  TzbMemTable& ds = *dataSet_;
  TDataSetState state = ds.State();
  // The edited record lives in the dataset's edit buffer.
  if ((state == TDataSetState::dsEdit || state == TDataSetState::dsInsert) && row == CurrentRow())
    return f->AsString();
  if (f->FieldNo() < 0) return {};
  const TRecordLayout& l = ds.Data()->Layout();
  if (!f->IsStored() && (ds.HasCalcFields() || ds.CalcOnFetch())) {
    // One copy serves the neighbouring cells of a row, so its fields are not calculated again for
    // each cell. The data is compared too, as the copy must fit the layout in use.
    if (calcCopyOf_ != r || calcData_.get() != ds.Data().get()) {
      FreeCalcCopy();
      calcCopy_ = l.Clone(r);
      calcData_ = ds.Data();
      ds.CalculateFields(calcCopy_);
      // Set last: if CalculateFields raises, calcCopyOf_ is still null and the next read builds
      // the copy anew.
      calcCopyOf_ = r;
    }
    r = calcCopy_;
  }
  return StoredValueText(l, r, size_t(f->FieldNo()), f->DataType());
}

// Keeps the pointer, not the picture: headerData() reads through it whenever a view asks, so the
// pixmap must live until another or null is set.
void TDataSetTableModel::SetTitleImage(int column, const QPixmap* image) {
  if (column < 0 || size_t(column) >= titles_.size() || titles_[size_t(column)].image == image)
    return;
  titles_[size_t(column)].image = image;
  emit headerDataChanged(Qt::Horizontal, column, column);
}

void TDataSetTableModel::SetTitleColors(int column, QColor text, QColor background) {
  if (column < 0 || size_t(column) >= titles_.size()) return;
  TTitleLook& t = titles_[size_t(column)];
  if (t.text == text && t.background == background) return;
  t.text = text;
  t.background = background;
  emit headerDataChanged(Qt::Horizontal, column, column);
}

// Taken from the snapshot, so the count holds still between resets even while the dataset's view
// changes.
int TDataSetTableModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return int(snapshot_.size());
}

int TDataSetTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(shown_.size());
}

QVariant TDataSetTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // A check column answers its state and hides its text, so the box stands alone; alignment and
  // background still come from the switch below.
  if (IsCheckColumn(index.column())) {
    if (role == Qt::CheckStateRole)
      return CellText(index.row(), index.column()) == checkedValue_ ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::DisplayRole || role == Qt::EditRole) return {};
  }
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return ToQString(CellText(index.row(), index.column()));
    case Qt::TextAlignmentRole: {
      TzbField* f = ColumnField(index.column());
      if (f && GridRightAligned(f->DataType()))
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
      return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
    case Qt::BackgroundRole:
      if (CellBackground) {
        const QColor color = CellBackground(index.row(), index.column());
        if (color.isValid()) return color;
      }
      return {};
    default:
      return {};
  }
}

TzbField* TDataSetTableModel::StartCellEdit(const QModelIndex& index, bool checkBox) {
  TzbField* f = ColumnField(index.column());
  // A check box writes even where the column's cells cannot be edited otherwise.
  if (!f || !(checkBox || (flags(index) & Qt::ItemIsEditable))) return nullptr;
  TzbMemTable& ds = *dataSet_;
  // Row 4 is record 5. The move comes before Edit(), which works on the current record; an edit
  // under way on this row is continued.
  if (index.row() != CurrentRow()) ds.SetRecNo(index.row() + 1);
  if (ds.State() != TDataSetState::dsEdit && ds.State() != TDataSetState::dsInsert) ds.Edit();
  return f;
}

void TDataSetTableModel::SetCheckField(const AnsiString& field, const AnsiString& checked,
                                       const AnsiString& unchecked) {
  checkField_ = field;
  checkedValue_ = checked;
  uncheckedValue_ = unchecked;
  if (rowCount() > 0 && columnCount() > 0)
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

bool TDataSetTableModel::IsCheckColumn(int column) const {
  TzbField* f = checkField_.empty() ? nullptr : ColumnField(column);
  return f && AnsiSameText(f->FieldName(), checkField_);
}

bool TDataSetTableModel::WriteCell(const QModelIndex& index, bool checkBox,
                                   const std::function<bool(TzbField&)>& write) {
  if (!index.isValid() || !dataSet_) return false;
  TzbMemTable& ds = *dataSet_;
  // Read before StartCellEdit, which may call Edit(): afterwards an edit already under way could
  // not be told from one begun here.
  const bool wasEditing =
      ds.State() == TDataSetState::dsEdit || ds.State() == TDataSetState::dsInsert;
  try {
    TzbField* f = StartCellEdit(index, checkBox);
    if (!f || !write(*f)) return false;
  } catch (const std::exception& e) {
    // The view is committing its editor: an error must not pass through it. It is shown,
    // and an edit this write began is given up, so the record reads as before.
    try {
      if (!wasEditing) ds.Cancel();
    } catch (const std::exception&) {
      // the first error is the one to show
    }
    ZBShowError(e.what());
    return false;
  }
  emit dataChanged(index, index);
  return true;
}

bool TDataSetTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role == Qt::CheckStateRole && index.isValid() && IsCheckColumn(index.column())) {
    const AnsiString text = value.toInt() == Qt::Checked ? checkedValue_ : uncheckedValue_;
    // The post runs inside the callback, so an error from it is also caught in WriteCell, which
    // cancels the edit if it began there.
    return WriteCell(index, true, [this, &text](TzbField& f) {
      f.SetAsString(text);
      dataSet_->Post();
      return true;
    });
  }
  if (role != Qt::EditRole) return false;
  const AnsiString text = FromQString(value.toString());
  return WriteCell(index, false, [&text](TzbField& f) {
    f.SetAsString(text);
    return true;
  });
}

bool TDataSetTableModel::SetCellDateTime(int row, int column, double days) {
  return WriteCell(index(row, column), false, [days](TzbField& f) {
    f.SetAsDateTime(days);
    return true;
  });
}

QVariant TDataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    if (role == Qt::DisplayRole) return QString();
    if (role == Qt::DecorationRole && section == CurrentRow() && !indicator_.isNull())
      return indicator_;
    return {};
  }
  if (section < 0 || size_t(section) >= shown_.size()) return {};
  const TTitleLook& t = titles_[size_t(section)];
  switch (role) {
    case Qt::DisplayRole:
      return ToQString(shown_[size_t(section)].Title);
    case Qt::DecorationRole:
      if (t.image) return *t.image;
      return {};
    case Qt::ForegroundRole:
      if (t.text.isValid()) return QBrush(t.text);
      return {};
    case Qt::BackgroundRole:
      if (t.background.isValid()) return QBrush(t.background);
      return {};
    default:
      return {};
  }
}

Qt::ItemFlags TDataSetTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  TzbField* field = ColumnField(index.column());
  // A check column is never ItemIsEditable, so no text editor opens over the box; field cannot be
  // null here, as IsCheckColumn has found it.
  if (IsCheckColumn(index.column()))
    return field->ReadOnly || shown_[size_t(index.column())].ReadOnly ? f
                                                                      : f | Qt::ItemIsUserCheckable;
  if (field && !field->ReadOnly && !shown_[size_t(index.column())].ReadOnly &&
      field->FieldKind() == TFieldKind::fkData && !IsBlobType(field->DataType()))
    f |= Qt::ItemIsEditable;
  return f;
}

}  // namespace zb
