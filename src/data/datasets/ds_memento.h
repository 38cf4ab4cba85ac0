#pragma once
// Dataset mementos: the unsaved edit or insert that a group of client datasets is in the
// middle of, recorded so that the same edit or insert can be put back later. A memento
// holds, for every dataset of the group in edit or insert state (parents before their
// children), its name, state, own key (the field Name + "_NBR") and the values of its data
// fields. Restoring re-enters the state and writes the values back; a record inserted again
// gets a new key, and a child inserted again in the same memento is pointed at its
// parent's new key.
//
// Mementos stand on a named stack in a manager. A save may leave a key pending: restoring
// under that key keeps the stack (the caller took the saved path), and the next save under
// the same name replaces the newest memento instead of stacking another.
//
//   state    SaveMemento(N, DS, K)                    RestoreMemento(N, DS)
//   idle     push N; pending K                        N on the stack: restore the newest N,
//                                                     drop it and all newer; else drop all
//   pending  the newest must be N: replace it;        N on the stack: as idle; N = K: keep
//            pending the new K                        the stack; else drop all. Then idle.
//
// A manager and its mementos are used by one thread at a time.

#include <memory>
#include <vector>

#include "data/datasets/client_dataset.h"

namespace qx {

struct TFieldValueRec {
  AnsiString FieldName;
  zb::Variant Value;
};

// One recorded dataset.
struct TDSMementoRec {
  AnsiString DataSetName;
  zb::TDataSetState State = zb::TDataSetState::dsInactive;  // edit or insert
  std::vector<TFieldValueRec> FieldValues;                  // data fields, in field order
  zb::Variant KeyValue;                                     // DataSetName + "_NBR" recorded
  zb::Variant NewKeyValue;                                  // the same after re-entering
};

class TDSMemento {
 public:
  // Records the datasets of dataSets that are in edit or insert state, parents first
  // (AddDataSetParentFirst). A recorded dataset without the field Name + "_NBR" raises the
  // dataset's field-not-found error.
  TDSMemento(const TArrayDS& dataSets, const AnsiString& name);

  // Puts the records back onto dataSets (each found by exact name, the last match when
  // several have it; none: EAssertionFailed). Only fields whose value differs are written.
  // Failures propagate; the datasets stay as far as the restore came.
  void Restore(const TArrayDS& dataSets);

  std::vector<TDSMementoRec> Records;
  AnsiString Name;

 private:
  // The new key of the parent record the reference field of record i pointed at, when that
  // parent was restored before it; else Null.
  zb::Variant MappedKey(size_t i, const TFieldValueRec& field) const;
};

class IDSMementoManager : public virtual zb::IInterface {
 public:
  ZB_IID("{4954D7A2-A5BA-499B-9022-6998A1C8C417}");
  // key must be given and differ from name (EAssertionFailed).
  virtual void SaveMemento(const AnsiString& name, const TArrayDS& dataSets,
                           const AnsiString& key) = 0;
  virtual void RestoreMemento(const AnsiString& name, const TArrayDS& dataSets) = 0;
};

class TDSMementoManager : public zb::TInterfacedObject, public virtual IDSMementoManager {
  ZB_INTERFACES(zb::TInterfacedObject, IDSMementoManager)
 public:
  void SaveMemento(const AnsiString& name, const TArrayDS& dataSets,
                   const AnsiString& key) override;
  void RestoreMemento(const AnsiString& name, const TArrayDS& dataSets) override;

  // The names on the stack, oldest first, and the pending key.
  std::vector<AnsiString> Names() const;
  const AnsiString& PendingKey() const noexcept { return pendingKey_; }

 private:
  std::vector<std::unique_ptr<TDSMemento>> mementos_;
  AnsiString pendingKey_;
};

// A new manager with an empty stack.
Ref<IDSMementoManager> CreateDSMementoManager();

}  // namespace qx
