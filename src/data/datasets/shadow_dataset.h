#pragma once
// The shadow dataset of a client dataset: a second cursor on the same rows, indexed by the
// table's key, for key searches that leave the visible cursor where it is. A client
// dataset keeps its shadow from the first GetShadowDataSet until it closes or is
// destroyed; the shadow is used on the dataset's thread.

#include "data/datasets/client_dataset.h"

namespace qx {

// Created by GetShadowDataSet only.
class TqxShadowClientDataSet : public TQxBasicClientDataSet {
 public:
  // The key of the last successful ShadowFindKey; -1 before any.
  int32_t ShadowLastKey = -1;

 private:
  friend bool ShadowFindKey(TqxShadowClientDataSet& shadow, int32_t key);
  // The shared data's change stamp when ShadowLastKey was found.
  uint64_t lastKeyStamp_ = 0;
};

// The dataset's shadow, created on first use as a clone cursor (settings reset) of the
// open dataset; its index is TABLE_NBR when it has that column, CL_NBR for TMP_CL and
// CL_NBR;<TABLE>_NBR for another TMP_<TABLE> (TABLE the provider name less "_PROV", else
// the dataset's Name). A closed dataset fails with the dataset layer's closed-dataset
// error.
Ref<TqxShadowClientDataSet> GetShadowDataSet(TqxClientDataSet& dataSet);

// Moves the shadow to the row whose first index column equals key. The same key again
// answers at once without a search, unless the rows changed meanwhile (post, delete, key
// map, reload) or the cursor moved off that row.
bool ShadowFindKey(TqxShadowClientDataSet& shadow, int32_t key);

// The text of fieldName in the row of key; empty when there is none.
void LookupShadowString(TqxShadowClientDataSet& shadow, int32_t key, const AnsiString& fieldName,
                        AnsiString& value);

}  // namespace qx
