/*
 * Runs a cursor over table data that several datasets may share: a list of visible records, a
 * position in it and a state that decides what is allowed. Opening creates or attaches the data,
 * binds fields to record slots, prepares indexes and compiles the filter. Edits go to a separate
 * buffer and reach the stored record in Post, under the data's lock. The index and view lists
 * carry the data's stamp; after a change AfterChange patches lists that were current and leaves
 * stale ones to be rebuilt. Moves and changes then notify listeners and detail datasets.
 */
#include "classlib/dataset/mem_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "classlib/component/published.h"

namespace zb {

namespace {
[[noreturn]] void DbError(const AnsiString& text) { throw EDatabaseError(text); }
}  // namespace

// ---- dataset

ZB_PUBLISHED(TzbMemTable, TComponent)

TzbMemTable::TzbMemTable() = default;

namespace {

// Fields of datasets that are gone, whose storage the new fields of any dataset reuse: the
// cursors made and freed with every check of a payroll would otherwise allocate all their
// fields anew. Never freed, so that datasets freed at the program's end still find it.
struct TSpareFieldPool {
  static constexpr size_t kMaxFields = 4096;
  // Datasets on different threads share the pool, so each access to the list takes this lock.
  std::mutex lock;
  std::vector<std::unique_ptr<TzbField>> fields;
};
TSpareFieldPool& SpareFieldPool() {
  static TSpareFieldPool* pool = new TSpareFieldPool;
  return *pool;
}

}  // namespace

// Close is not called, so no close events fire here. The links to master and details are cut on
// both sides, or the other dataset would keep a pointer to a freed one.
TzbMemTable::~TzbMemTable() {
  try {
    if (master_) {
      auto& d = master_->details_;
      d.erase(std::remove(d.begin(), d.end(), this), d.end());
    }
    for (TzbMemTable* d : details_) d->master_ = nullptr;
    FreeBuffers();
    if (directRec_ && data_) data_->Layout().Free(directRec_);
  } catch (...) {
  }
  try {
    TSpareFieldPool& pool = SpareFieldPool();
    std::lock_guard<std::mutex> guard(pool.lock);
    // Fields beyond the pool's limit stay in their lists and are freed with them.
    for (auto* list : {&spareFields_, &fields_})
      for (auto& f : *list)
        if (pool.fields.size() < TSpareFieldPool::kMaxFields) pool.fields.push_back(std::move(f));
  } catch (...) {
  }
}

void TzbMemTable::FreeBuffers() noexcept {
  if (!data_) return;
  const TRecordLayout& l = data_->Layout();
  l.Free(editBuf_);
  l.Free(calcBuf_);
  editBuf_ = calcBuf_ = nullptr;
  // The edit target is a stored record owned by the data, so it is only forgotten, while the two
  // buffers belong to this dataset and are freed.
  editTarget_ = nullptr;
  calcFor_ = nullptr;
}

TzbField* TzbMemTable::AddField(const AnsiString& name, TFieldType type, int32_t size,
                                TFieldKind kind, bool required) {
  CheckInactive();
  if (FindField(name)) DbError("Duplicate field name '" + name + "'");
  fields_.push_back(MakeField(name, type, size, kind, required));
  fields_.back()->index_ = static_cast<int>(fields_.size() - 1);
  // Fields added by hand survive Close, which drops only the list that Open made itself.
  defaultFields_ = false;
  DataEvent(TDataEvent::deFieldListChange);
  return fields_.back().get();
}

void TzbMemTable::ClearFields() {
  CheckInactive();
  DropFields();
  defaultFields_ = false;
  DataEvent(TDataEvent::deFieldListChange);
}

std::unique_ptr<TzbField> TzbMemTable::MakeField(std::string_view name, TFieldType type,
                                                 int32_t size, TFieldKind kind, bool required) {
  // The name index outlives dropped fields: it stays valid while every field made takes
  // the place and the name that its own spare had (a dataset loaded again with the same
  // fields), and is cleared at the first one that does not.
  const size_t position = fields_.size();
  std::unique_ptr<TzbField> field;
  bool samePlace = false;
  if (!spareFields_.empty()) {
    // DropFields stores the spares in reverse, so the back one is the first field of the old list:
    // ID, NAME, CITY are kept as CITY, NAME, ID, and a reload takes ID again for position 0.
    field = std::move(spareFields_.back());
    spareFields_.pop_back();
    samePlace = field->index_ == static_cast<int>(position) && field->name_ == name;
  } else {
    TSpareFieldPool& pool = SpareFieldPool();
    std::lock_guard<std::mutex> guard(pool.lock);
    if (!pool.fields.empty()) {
      field = std::move(pool.fields.back());
      pool.fields.pop_back();
    }
  }
  // A field past the names the index holds leaves them as they are.
  if (!samePlace && position < fieldIndex_.Covered()) fieldIndex_.Clear();
  if (!field) return std::make_unique<TzbField>(this, AnsiString(name), type, size, kind, required);
  // The field is built anew in the old one's place: nothing of the old one is kept but
  // the storage of the object and of its name. Should the building fail, the storage goes.
  AnsiString storage = std::move(field->name_);
  storage.assign(name);
  // From here to the return the raw pointer owns the memory. If construction fails there is no
  // object left to destroy, so only the memory is released.
  TzbField* place = field.release();
  std::destroy_at(place);
  try {
    std::construct_at(place, this, std::move(storage), type, size, kind, required);
  } catch (...) {
    ::operator delete(place);
    throw;
  }
  return std::unique_ptr<TzbField>(place);
}

void TzbMemTable::DropFields() noexcept {
  // The name index is kept for fields made again in the same places (see MakeField).
  if (spareFields_.empty()) {
    // Swapping needs no memory, so the usual case cannot fail in this noexcept method.
    spareFields_.swap(fields_);
    std::reverse(spareFields_.begin(), spareFields_.end());
    return;
  }
  try {
    // Reserving first means that the moves below cannot fail halfway. Without memory the fields
    // are freed, and the name index goes too, as no spares remain to check it against.
    spareFields_.reserve(spareFields_.size() + fields_.size());
  } catch (const std::bad_alloc&) {
    fields_.clear();
    fieldIndex_.Clear();
    return;
  }
  for (auto f = fields_.rbegin(); f != fields_.rend(); ++f) spareFields_.push_back(std::move(*f));
  fields_.clear();
}

TzbField* TzbMemTable::FindField(std::string_view name) const noexcept {
  int pos = fieldIndex_.Lookup(name, fields_.size(), [this](size_t i) -> std::string_view {
    return fields_[i]->FieldName();
  });
  return pos < 0 ? nullptr : fields_[static_cast<size_t>(pos)].get();
}

TzbField* TzbMemTable::FieldByName(std::string_view name) const {
  TzbField* f = FindField(name);
  if (!f) DbError("Field '" + AnsiString(name) + "' not found");
  return f;
}

void TzbMemTable::CheckActive() const {
  if (!Active()) DbError("Cannot perform this operation on a closed dataset");
}
void TzbMemTable::CheckInactive() const {
  if (Active()) DbError("Cannot perform this operation on an open dataset");
}

void TzbMemTable::SetState(TDataSetState s) {
  if (state_ == s) return;
  // Listeners hear only of real changes, after the new state is in place.
  state_ = s;
  DataEvent(TDataEvent::deUpdateState);
}

void TzbMemTable::AttachTo(TzbMemTable* source) {
  CheckInactive();
  if (!source) {
    attachedTo_ = nullptr;
    attachData_ = nullptr;
    return;
  }
  source->CheckActive();
  // Chains are flattened: if B is attached to A and C attaches to B, C is recorded as attached to
  // A. A null source detaches.
  attachedTo_ = source->attachedTo_ ? source->attachedTo_ : source;
  attachData_ = source->data_;
}

bool TzbMemTable::LogChanges() const noexcept {
  return data_ ? data_->LogChanges() : logChangesPending_;
}

void TzbMemTable::SetLogChanges(bool on) {
  // The wish is kept for data that Open creates later. Data taken from another dataset keeps its
  // own setting, as Open does not apply this one to it.
  logChangesPending_ = on;
  if (data_) data_->SetLogChanges(on);
}

void TzbMemTable::BindFields() {
  slotLists_.clear();  // the slots of the kept lists change with the binding
  const auto& tf = data_->Fields();
  // A field that finds no slot of the same name and type stays at -1, which means unbound.
  for (auto& f : fields_) f->slot_ = -1;
  // The data's fields are usually this dataset's own, in order: the name at the expected
  // place is tried before the data's name index (names are unique, so it is the same slot).
  size_t expected = 0;
  for (auto& f : fields_) {
    if (f->kind_ == TFieldKind::fkAggregate) continue;
    // Aggregate fields have no slot and are not counted: with ID, an aggregate TOTAL and NAME, the
    // field NAME is expected at slot 1.
    const size_t at = expected++;
    int slot = at < tf.size() && tf[at].Name == f->FieldName() ? static_cast<int>(at)
                                                               : data_->FieldIndex(f->FieldName());
    if (slot >= 0 && tf[static_cast<size_t>(slot)].DataType == f->DataType()) f->slot_ = slot;
  }
  // calcOnRead_ covers calculated and lookup fields and makes Edit calculate its buffer; anyCalc_
  // also covers internally calculated fields, which are worked out when a record is posted or
  // loaded.
  calcOnRead_ = anyCalc_ = false;
  for (auto& f : fields_) {
    if (f->kind_ == TFieldKind::fkCalculated || f->kind_ == TFieldKind::fkLookup)
      calcOnRead_ = true;
    if (!f->IsStored() && f->kind_ != TFieldKind::fkAggregate) anyCalc_ = true;
    if (f->kind_ == TFieldKind::fkInternalCalc) anyCalc_ = true;
  }
}

void TzbMemTable::Open() {
  if (Active()) return;
  DoBeforeOpen();
  ++openGen_;
  // Set directly, without SetState, so that listeners are told nothing until the dataset is ready
  // in browse state.
  state_ = TDataSetState::dsOpening;
  bool madeFields = fields_.empty();
  try {
    if (attachData_) {
      data_ = attachData_;
      if (fields_.empty()) {
        for (const auto& f : data_->Fields()) {
          // Only the stored kinds are taken over from the shared data; fields the dataset already
          // has are kept instead of this list.
          if (f.Kind != TFieldKind::fkData && f.Kind != TFieldKind::fkInternalCalc) continue;
          fields_.push_back(MakeField(f.Name, f.DataType, f.Size, f.Kind, false));
          fields_.back()->index_ = static_cast<int>(fields_.size() - 1);
        }
        defaultFields_ = true;
      }
    } else {
      if (fields_.empty()) {
        for (size_t i = 0; i < fieldDefs_.Count(); ++i) {
          const auto& d = fieldDefs_[i];
          fields_.push_back(MakeField(d.Name, d.DataType, d.Size, TFieldKind::fkData, d.Required));
          fields_.back()->index_ = static_cast<int>(fields_.size() - 1);
        }
        defaultFields_ = true;
      }
      // Runs before the slot list is collected from fields_, so the list reflects the fields as
      // the hook leaves them. On the attached path it runs after data_ is set but still before
      // binding.
      DoBeforeBind();
      std::vector<TTableField> tf;
      tf.reserve(fields_.size());
      for (const auto& f : fields_) {
        if (f->kind_ == TFieldKind::fkAggregate) continue;
        if (StorageOf(f->DataType()) == TStorageKind::None)
          DbError(AnsiString("Field type ") + FieldTypeName(f->DataType()) + " is not supported");
        tf.push_back({f->FieldName(), f->DataType(), f->Size(), f->FieldKind()});
      }
      if (tf.empty()) DbError("Dataset has no fields");
      data_ = TzbTableData::Create(std::move(tf));
      data_->SetLogChanges(logChangesPending_);
    }
    if (attachData_) DoBeforeBind();
    BindFields();
    // Close empties live indexes but keeps them, so on reopening only the missing ones are added.
    for (size_t i = 0; i < indexDefs_.Count(); ++i)
      if (!HasLiveIndex(indexDefs_[i].Name)) AddLiveIndex(indexDefs_[i]);
    for (auto& ix : liveIndexes_) {
      // Rows of an earlier opening belong to other data. The index is compiled again because slots
      // may differ now.
      ix->rows.clear();
      ix->stamp = 0;
      CompileIndex(*ix);
    }
    ResolveCurrentIndex();
    CompileFilter();
  } catch (...) {
    // A failed opening returns to the closed state and drops only the fields it made itself, so a
    // later attempt starts afresh.
    state_ = TDataSetState::dsInactive;
    data_ = nullptr;
    if (defaultFields_) {
      DropFields();
      defaultFields_ = false;
    }
    throw;
  }
  // Nothing is sorted or filtered yet; First below builds the view through EnsureView.
  viewDirty_ = true;
  SetState(TDataSetState::dsBrowse);
  if (madeFields) DataEvent(TDataEvent::deFieldListChange);
  First();
  DoAfterOpen();
  NotifyDetails();
}

void TzbMemTable::Close() {
  if (!Active()) return;
  DoBeforeClose();
  ++openGen_;
  // Ends a load still running, which also releases the lock that BeginLoad took. It comes first,
  // while data_ is still set.
  EndLoad();
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) Cancel();
  // The buffers are freed through the data's layout, so this must happen before data_ is released.
  FreeBuffers();
  if (directRec_) {
    data_->Layout().Free(directRec_);
    directRec_ = nullptr;
  }
  view_.clear();
  view_.shrink_to_fit();
  ViewChanged();
  for (auto& ix : liveIndexes_) {
    ix->rows.clear();
    ix->rows.shrink_to_fit();
    ix->stamp = 0;
  }
  curIndex_ = nullptr;
  filter_.reset();
  data_ = nullptr;
  // An attachment lasts for one opening: without a new AttachTo the next Open creates data of its
  // own.
  attachData_ = nullptr;
  attachedTo_ = nullptr;
  for (auto& f : fields_) f->slot_ = -1;
  bool fieldListChanged = defaultFields_;
  if (defaultFields_) {
    DropFields();
    defaultFields_ = false;
  }
  eof_ = bof_ = true;
  pos_ = 0;
  SetState(TDataSetState::dsInactive);
  if (fieldListChanged) DataEvent(TDataEvent::deFieldListChange);
  DoAfterUnbind();
  // The dataset is already inactive here, so the hook may change index definitions and names
  // without touching open data.
  DoAfterClose();
  NotifyDetails();
}

void TzbMemTable::CheckBrowseMode() {
  CheckActive();
  // A pending insert or edit is posted, not discarded, so moving away from a record saves it.
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) Post();
}

// ---- navigation

void TzbMemTable::Scrolled() {
  calcFor_ = nullptr;
  DoAfterScroll();
  DataEvent(TDataEvent::deDataSetScroll);
  NotifyDetails();
}

void TzbMemTable::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  EnsureView();
  pos_ = 0;
  bof_ = true;
  // On an empty view both ends are reported at once, so a loop that runs until the end does not
  // start.
  eof_ = view_.empty();
  Scrolled();
}

void TzbMemTable::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  EnsureView();
  pos_ = view_.empty() ? 0 : view_.size() - 1;
  eof_ = true;
  bof_ = view_.empty();
  Scrolled();
}

int32_t TzbMemTable::MoveBy(int32_t distance) {
  CheckBrowseMode();
  EnsureView();
  if (distance == 0) return 0;
  DoBeforeScroll();
  // Computed in 64 bits, so a large distance cannot overflow. With 5 records and pos_ 3, a
  // distance of 4 gives target 7, which is cut to 4, sets eof_ and returns 1.
  int64_t target = static_cast<int64_t>(pos_) + distance;
  int64_t last = static_cast<int64_t>(view_.size()) - 1;
  // Landing exactly on the last record does not set eof_; only a move beyond it does, so a loop
  // over Next still handles that record.
  eof_ = bof_ = false;
  if (view_.empty()) {
    eof_ = bof_ = true;
    target = 0;
  } else if (target > last) {
    target = last;
    eof_ = true;
  } else if (target < 0) {
    target = 0;
    bof_ = true;
  }
  int32_t moved = static_cast<int32_t>(target - static_cast<int64_t>(pos_));
  pos_ = static_cast<size_t>(target);
  Scrolled();
  return moved;
}

void TzbMemTable::Next() { MoveBy(1); }
void TzbMemTable::Prior() { MoveBy(-1); }

bool TzbMemTable::IsEmpty() {
  CheckActive();
  EnsureView();
  return view_.empty();
}

int32_t TzbMemTable::RecordCount() {
  if (!Active()) return 0;
  EnsureView();
  return static_cast<int32_t>(view_.size());
}

int32_t TzbMemTable::RecNo() {
  if (!Active()) return 0;
  // Record numbers start at 1; 0 means closed, empty or a new record that has no place yet.
  if (state_ == TDataSetState::dsInsert) return 0;
  EnsureView();
  return view_.empty() ? 0 : static_cast<int32_t>(pos_ + 1);
}

void TzbMemTable::SetRecNo(int32_t recNo) {
  CheckBrowseMode();
  EnsureView();
  // The clamp below needs at least one record for its bounds. With 10 records, 0 goes to the first
  // and 99 to the tenth.
  if (view_.empty()) return;
  int64_t t = std::clamp<int64_t>(recNo, 1, static_cast<int64_t>(view_.size()));
  DoBeforeScroll();
  pos_ = static_cast<size_t>(t - 1);
  eof_ = bof_ = false;
  Scrolled();
}

int64_t TzbMemTable::GetBookmark() {
  if (!Active()) return -1;
  EnsureView();
  // The bookmark is the record's unique number, not its position, so it still fits after sorting
  // or filtering; -1 stands for no record.
  return view_.empty() ? -1 : static_cast<int64_t>(view_[pos_]->UniqueRecNo);
}

bool TzbMemTable::BookmarkValid(int64_t bookmark) {
  if (!Active() || bookmark < 0) return false;
  EnsureView();
  // A record that exists but is hidden by the filter or range does not count as valid.
  for (TRecord* r : view_)
    if (r->UniqueRecNo == bookmark) return true;
  return false;
}

void TzbMemTable::GotoBookmark(int64_t bookmark) {
  CheckBrowseMode();
  EnsureView();
  for (size_t i = 0; i < view_.size(); ++i)
    if (view_[i]->UniqueRecNo == bookmark) {
      DoBeforeScroll();
      pos_ = i;
      eof_ = bof_ = false;
      Scrolled();
      return;
    }
  DbError("Record not found");
}

// ---- editing

void TzbMemTable::Append() { Insert(); }

void TzbMemTable::Insert() {
  CheckBrowseMode();
  DoBeforeInsert();
  DoBeforeScroll();
  FreeBuffers();
  editBuf_ = data_->Layout().New();
  // A new record has no stored counterpart until Post stores a copy of the buffer.
  editTarget_ = nullptr;
  SetState(TDataSetState::dsInsert);
  // If a default or handler raises, the insert is withdrawn, so the dataset is not left in insert
  // state.
  try {
    DoOnNewRecord();
  } catch (...) {
    Cancel();
    throw;
  }
  DoAfterInsert();
  DoAfterScroll();
}

void TzbMemTable::Edit() {
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return;
  CheckActive();
  EnsureView();
  // Editing an empty view turns into an insert, so the caller may end up in dsInsert.
  if (view_.empty()) {
    Insert();
    return;
  }
  DoBeforeEdit();
  FreeBuffers();
  editTarget_ = view_[pos_];
  // Changes go to a clone. The stored record, which other cursors may share, stays as it was until
  // Post copies the values back.
  editBuf_ = data_->Layout().Clone(editTarget_);
  SetState(TDataSetState::dsEdit);
  if (calcOnRead_ || calcOnFetch_) CalculateFields(editBuf_);
  DataEvent(TDataEvent::deRecordChange);
  DoAfterEdit();
}

void TzbMemTable::Post() {
  // With nothing pending, Post does nothing on an open dataset and raises on a closed one.
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) {
    CheckActive();
    return;
  }
  // Controls bound to the record write their pending edits into it first.
  DataEvent(TDataEvent::deUpdateRecord);
  DoBeforePost();
  // Calculation comes before the required test, so stored values it fills in count.
  if (anyCalc_ || OnCalcFields) CalculateFields(editBuf_);
  const TRecordLayout& l = data_->Layout();
  // A missing value raises before the data is touched; the buffer and state stay, so the record
  // can be completed and posted again.
  for (auto& f : fields_)
    if (f->Required() && f->IsStored() && f->slot_ >= 0 &&
        l.IsNull(editBuf_, static_cast<size_t>(f->slot_)))
      DbError("Field '" + f->FieldName() + "' must have a value");
  TRecord* changed;
  {
    std::lock_guard<std::recursive_mutex> guard(data_->Lock());
    // Taken under the lock just before the change: lists with this stamp were current and can be
    // patched instead of rebuilt.
    uint64_t before = data_->Stamp();
    if (state_ == TDataSetState::dsInsert) {
      changed = l.Clone(editBuf_);
      data_->Store(changed, true);
    } else {
      changed = editTarget_;
      // The values are copied between the begin and end calls, so the data is told of the record
      // before and after it changes.
      data_->BeginChange(changed);
      l.CopyValues(changed, editBuf_);
      data_->EndChange(changed);
    }
    AfterChange(changed, false, state_ == TDataSetState::dsInsert, before);
    lastPosted_ = changed;
  }
  FreeBuffers();
  SetState(TDataSetState::dsBrowse);
  DoAfterPost();
  DataEvent(TDataEvent::deDataSetChange);
  NotifyDetails();
}

void TzbMemTable::Cancel() {
  // Having no effect outside insert and edit lets other methods call it without checking the state
  // first.
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
  DoBeforeCancel();
  FreeBuffers();
  SetState(TDataSetState::dsBrowse);
  DoAfterCancel();
  DataEvent(TDataEvent::deDataSetChange);
}

void TzbMemTable::Delete() {
  CheckActive();
  // A record still being inserted is not stored, so deleting it only drops the buffer.
  if (state_ == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  CheckBrowseMode();
  EnsureView();
  if (view_.empty()) DbError("Cannot perform this operation on an empty dataset");
  DoBeforeDelete();
  DoBeforeScroll();
  {
    std::lock_guard<std::recursive_mutex> guard(data_->Lock());
    TRecord* r = view_[pos_];
    uint64_t before = data_->Stamp();
    if (lastPosted_ == r) lastPosted_ = nullptr;
    data_->Delete(r);
    // For a removed record AfterChange compares r as a pointer only and does not read its
    // contents.
    AfterChange(r, true, false, before);
  }
  calcFor_ = nullptr;
  DoAfterDelete();
  Scrolled();
  DataEvent(TDataEvent::deDataSetChange);
}

namespace {
// Records a visit's writes are named by, one by one, before they are one unnamed change.
constexpr size_t kVisitWritesNamed = 64;
}  // namespace

void TzbMemTable::BeginVisitWrites() {
  visitWrites_.clear();
  tooManyVisitWrites_ = false;
  notingVisitWrites_ = true;
}

void TzbMemTable::NoteVisitWrite(TRecord* r) {
  // Several writes in a row to one record are noted once. The first write past 64 noted ones gives
  // up naming, as does a failed allocation, and the visit is then reported as one unnamed change.
  if (tooManyVisitWrites_ || (!visitWrites_.empty() && visitWrites_.back() == r)) return;
  if (visitWrites_.size() >= kVisitWritesNamed) {
    tooManyVisitWrites_ = true;
    return;
  }
  try {
    visitWrites_.push_back(r);
  } catch (...) {
    tooManyVisitWrites_ = true;
  }
}

void TzbMemTable::EndVisitWrites(TzbTableData& data) noexcept {
  notingVisitWrites_ = false;
  if (tooManyVisitWrites_)
    data.Touch();
  else
    for (TRecord* r : visitWrites_) data.Written(r);
  visitWrites_.clear();
  tooManyVisitWrites_ = false;
}

// Keeps the current index and the view in step with one change without rebuilding them. The caller
// holds the data's lock and passes the stamp read before the change; a list with another stamp had
// missed earlier changes and is not patched.
void TzbMemTable::AfterChange(TRecord* r, bool removed, bool inserted, uint64_t stampBefore) {
  uint64_t now = data_->Stamp();
  bool ixFresh = curIndex_ && curIndex_->stamp == stampBefore;
  bool viewFresh = !viewDirty_ && viewStamp_ == stampBefore;
  auto eraseFrom = [r, inserted](std::vector<TRecord*>& v) {
    if (inserted) return;  // a new record is in no list yet
    auto it = std::find(v.begin(), v.end(), r);
    if (it != v.end()) v.erase(it);
  };
  if (ixFresh) {
    // The record is searched for by pointer and taken out first: an edited key may no longer fit
    // its old place, and the binary search below needs a sorted list.
    eraseFrom(curIndex_->rows);
    if (!removed) {
      auto it = std::upper_bound(
          curIndex_->rows.begin(), curIndex_->rows.end(), r,
          [&](const TRecord* a, const TRecord* b) { return Less(*curIndex_, a, b); });
      curIndex_->rows.insert(it, r);
    }
    curIndex_->stamp = now;
  }
  if (!viewFresh || (curIndex_ && !ixFresh)) {
    // A stale view is left for rebuilding, and wantCurrent_ names the record on which the cursor
    // should stand then.
    viewDirty_ = true;
    if (!removed)
      wantCurrent_ = r;
    else if (pos_ < view_.size() && view_[pos_] == r) {
      // Keep the position: the next record takes the place of the deleted one.
      wantCurrent_ =
          pos_ + 1 < view_.size() ? view_[pos_ + 1] : (pos_ > 0 ? view_[pos_ - 1] : nullptr);
    }
    return;
  }
  // The view's size stands for not found. In a view sorted by amount with 10, 20 and 30, changing
  // 10 to 25 gives at 0; the list shrinks to 20, 30, the record goes in at 1, and pos_ becomes 1.
  size_t at = view_.size();
  if (!inserted)
    for (size_t i = 0; i < view_.size(); ++i)
      if (view_[i] == r) {
        at = i;
        break;
      }
  ViewChanged();
  if (at < view_.size()) view_.erase(view_.begin() + static_cast<ptrdiff_t>(at));
  if (!removed && RecordPassesFilter(r) && InRange(r)) {
    std::vector<TRecord*>::iterator it;
    if (curIndex_)
      it = std::upper_bound(view_.begin(), view_.end(), r, [&](const TRecord* a, const TRecord* b) {
        return Less(*curIndex_, a, b);
      });
    else
      it = std::upper_bound(view_.begin(), view_.end(), r, [](const TRecord* a, const TRecord* b) {
        return a->UniqueRecNo < b->UniqueRecNo;
      });
    pos_ = static_cast<size_t>(it - view_.begin());
    view_.insert(it, r);
  } else if (at < view_.size()) {
    // The record left the view, by deletion or by no longer passing the filter, and its successor
    // has moved into its place. If it was the last one, the next branch steps back to the new last
    // record.
    pos_ = at;
  } else if (!view_.empty() && pos_ >= view_.size()) {
    pos_ = view_.size() - 1;
  }
  if (view_.empty()) {
    pos_ = 0;
    eof_ = bof_ = true;
  } else {
    eof_ = bof_ = false;
  }
  viewStamp_ = now;
  calcFor_ = nullptr;
}

void TzbMemTable::AppendRecord(const std::vector<Variant>& values) {
  Append();
  try {
    // Values are matched to fields by position; surplus values are ignored, and an empty one
    // leaves the field's default.
    for (size_t i = 0; i < values.size() && i < fields_.size(); ++i)
      if (!values[i].IsEmpty()) fields_[i]->SetValue(values[i]);
    Post();
  } catch (...) {
    Cancel();
    throw;
  }
}

void TzbMemTable::CheckPoint() {
  CheckActive();
  std::lock_guard<std::recursive_mutex> guard(data_->Lock());
  data_->CheckPoint();
}

void TzbMemTable::Rollback() {
  CheckActive();
  // A pending edit points at a stored record that the rollback may replace, so it is dropped
  // first.
  Cancel();
  std::lock_guard<std::recursive_mutex> guard(data_->Lock());
  data_->Rollback();
  viewDirty_ = true;
  First();
}

void TzbMemTable::EmptyTable() {
  CheckActive();
  Cancel();
  {
    // The inner block releases the lock before the view is rebuilt and listeners are called.
    std::lock_guard<std::recursive_mutex> guard(data_->Lock());
    data_->Empty();
  }
  viewDirty_ = true;
  First();
  DataEvent(TDataEvent::deDataSetChange);
}

// Returns a copy in index order, or in stored order without deleted records when no index is
// current. Filter and range do not apply.
std::vector<TRecord*> TzbMemTable::IndexRecords() {
  CheckActive();
  std::lock_guard<std::recursive_mutex> guard(data_->Lock());
  if (curIndex_) {
    EnsureIndex(*curIndex_);
    return curIndex_->rows;
  }
  std::vector<TRecord*> rows;
  rows.reserve(data_->LiveCount());
  for (TRecord* r : data_->Records())
    if (r->State != TUpdateStatus::usDeleted) rows.push_back(r);
  return rows;
}

// ---- loading

void TzbMemTable::BeginLoad() {
  CheckActive();
  Cancel();
  // The lock is held until EndLoad, across calls, so both must run on the same thread. If emptying
  // fails it is released here, because loading_ is not set yet and EndLoad would do nothing.
  data_->Lock().lock();
  try {
    data_->Empty();
  } catch (...) {
    data_->Lock().unlock();
    throw;
  }
  loading_ = true;
  SetState(TDataSetState::dsBlockRead);
}

TRecord* TzbMemTable::NewLoadRecord() {
  if (!loading_) DbError("Dataset is not loading");
  // A record begun but not stored is discarded. The pointer is cleared before New, so a failed
  // allocation leaves no pointer to freed memory.
  if (directRec_) data_->Layout().Free(directRec_);
  directRec_ = nullptr;
  directRec_ = data_->Layout().New();
  return directRec_;
}

void TzbMemTable::StoreLoadRecord() {
  if (!loading_ || !directRec_) DbError("Dataset is not loading");
  TRecord* r = directRec_;
  if (anyCalc_ || OnCalcFields) {
    try {
      CalculateFields(r);
    } catch (...) {
      directRec_ = nullptr;
      data_->Layout().Free(r);
      throw;
    }
  }
  // Ownership passes to the data; clearing the pointer first keeps the record from being freed
  // again by NewLoadRecord or EndLoad.
  directRec_ = nullptr;
  data_->Store(r, false);
}

void TzbMemTable::EndLoad() {
  if (!loading_) return;
  if (directRec_) {
    data_->Layout().Free(directRec_);
    directRec_ = nullptr;
  }
  loading_ = false;
  // Loaded records are the starting state, so the data does not count as modified afterwards.
  data_->SetModified(false);
  data_->Lock().unlock();
  viewDirty_ = true;
  SetState(TDataSetState::dsBrowse);
}

// ---- master fields

void TzbMemTable::SetMasterSource(TzbMemTable* master) {
  if (master == master_) return;
  if (master_) {
    auto& d = master_->details_;
    d.erase(std::remove(d.begin(), d.end(), this), d.end());
  }
  master_ = master;
  if (master_) master_->details_.push_back(this);
  MasterChanged();
}

void TzbMemTable::SetMasterFields(const AnsiString& masterFields, const AnsiString& detailFields) {
  masterFields_ = masterFields;
  detailFields_ = detailFields;
  MasterChanged();
}

void TzbMemTable::MasterChanged() {
  // A detail that is being edited or loaded is left alone, so a moving master does not disturb it.
  if (!Active() || state_ != TDataSetState::dsBrowse) return;
  viewDirty_ = true;
  DoFilterChanged();
  // First ends in Scrolled, which notifies this dataset's own details, so a change passes down
  // through all levels.
  First();
}

void TzbMemTable::NotifyDetails() {
  for (TzbMemTable* d : details_) d->MasterChanged();
}

// ---- events

void TzbMemTable::EnableControls() {
  // Calls nest, and only the last one reports. However many events were held back, listeners get a
  // single deDataSetChange; a surplus call is ignored.
  if (disableCount_ > 0 && --disableCount_ == 0 && pendingEvent_) {
    pendingEvent_ = false;
    DataEvent(TDataEvent::deDataSetChange);
  }
}

int TzbMemTable::AddDataListener(TDataListener l) {
  listeners_.emplace_back(nextListener_, std::move(l));
  // Numbers count up and are not reused after a removal, so an old number cannot remove a newer
  // listener.
  return nextListener_++;
}

void TzbMemTable::RemoveDataListener(int id) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [id](const auto& p) { return p.first == id; }),
                   listeners_.end());
}

void TzbMemTable::DataEvent(TDataEvent event, TzbField* field) {
  if (disableCount_ > 0) {
    pendingEvent_ = true;
    return;
  }
  for (auto& l : listeners_) l.second(event, field);
}

void TzbMemTable::SetCalcOnFetch(bool on) noexcept {
  calcOnFetch_ = on;
  // Forgets which record the calculated values belong to, so they are worked out again under the
  // new setting.
  calcFor_ = nullptr;
}

// Defines hooks that fire their event if a handler is assigned. An override must call the
// inherited hook, or the event is lost.
#define ZB_FIRE(Hook, Event) \
  void TzbMemTable::Hook() { \
    if (Event) Event(*this); \
  }
ZB_FIRE(DoBeforeOpen, BeforeOpen)
ZB_FIRE(DoAfterOpen, AfterOpen)
ZB_FIRE(DoBeforeClose, BeforeClose)
ZB_FIRE(DoAfterClose, AfterClose)
ZB_FIRE(DoBeforeInsert, BeforeInsert)
ZB_FIRE(DoAfterInsert, AfterInsert)
ZB_FIRE(DoBeforeEdit, BeforeEdit)
ZB_FIRE(DoAfterEdit, AfterEdit)
ZB_FIRE(DoBeforePost, BeforePost)
ZB_FIRE(DoAfterPost, AfterPost)
ZB_FIRE(DoBeforeCancel, BeforeCancel)
ZB_FIRE(DoAfterCancel, AfterCancel)
ZB_FIRE(DoBeforeDelete, BeforeDelete)
ZB_FIRE(DoAfterDelete, AfterDelete)
ZB_FIRE(DoBeforeScroll, BeforeScroll)
ZB_FIRE(DoAfterScroll, AfterScroll)
ZB_FIRE(DoOnNewRecord, OnNewRecord)
ZB_FIRE(DoOnCalcFields, OnCalcFields)
#undef ZB_FIRE

}  // namespace zb
