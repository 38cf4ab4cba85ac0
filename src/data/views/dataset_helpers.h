#pragma once
// Small helpers over datasets: whether a data source's dataset is open, copying a dataset's
// field structure, the distinct values of a field as a list or a variant array. Used on the
// datasets' thread.

#include <memory>

#include "classlib/dataset/basic_client_dataset.h"
#include "data/datasets/client_dataset.h"
#include "data/datasets/data_source.h"

namespace qx {

// True when source is given, has a dataset and that dataset is open.
bool DataSourceActive(const TqxDataSource* source);

// Gives target every field of source it lacks by name (a new TqxClientDataSet owned by
// owner when target is null): same type, size, kind, visibility, caption and lookup
// settings, never required. Target's filter and index are cleared. A target that was open
// keeps its records; one that was closed or new is opened empty.
void CopyDataSetStructure(zb::TComponent* owner, Ref<TqxClientDataSet>& target,
                          zb::TzbMemTable& source);

// Every distinct value of the field as text, once (Nulls left out when skipNulls).
std::unique_ptr<zb::TListOfValuesStringList> GetFieldValueList(zb::TZBBasicClientDataSet& dataSet,
                                                               const AnsiString& fieldName,
                                                               bool skipNulls);
// A one-dimensional array, bounds 0 to count - 1, of variants: string i converted to
// varType (a failed conversion raises).
zb::Variant StringListToVarArray(const zb::TListOfValuesStringList& list, zb::TVarType varType);
zb::Variant GetFieldValuesAsVarArray(zb::TZBBasicClientDataSet& dataSet,
                                     const AnsiString& fieldName, zb::TVarType varType,
                                     bool skipNulls);

}  // namespace qx
