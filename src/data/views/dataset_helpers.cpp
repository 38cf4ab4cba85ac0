/*
 * Copies field definitions between datasets and collects a field's values into lists and variant
 * arrays. The structure copy works on a closed target: the records of an open one are saved, the
 * missing fields added and the records loaded back. The value functions form a chain from distinct
 * texts to converted variants in an array.
 */
#include "data/views/dataset_helpers.h"

namespace qx {

bool DataSourceActive(const TqxDataSource* source) {
  // The tests run left to right, each guarding the next against a null pointer.
  return source && source->DataSet() && source->DataSet()->Active();
}

void CopyDataSetStructure(zb::TComponent* owner, Ref<TqxClientDataSet>& target,
                          zb::TzbMemTable& source) {
  zb::Variant saved;
  bool openEmpty = true;
  if (!target) {
    target = zb::TComponent::Create<TqxClientDataSet>(owner);
  } else if (target->Active()) {
    // The records have to be saved before Close, as the fields are added while the target is
    // closed.
    target->SaveDataToVariant(saved);
    target->Close();
    openEmpty = false;
  }
  target->SetFilter(AnsiString());
  target->SetFiltered(false);
  target->SetIndexName(AnsiString());
  for (size_t i = 0; i < source.FieldCount(); ++i) {
    const zb::TzbField& from = *source.Field(i);
    // A field already there stays as it is, even when its type or size differs from the source.
    if (target->FindField(from.FieldName())) continue;
    // The default field of fixed-character text is a text field, switched below.
    const zb::TFieldType type = from.FixedChar() ? zb::TFieldType::ftString : from.DataType();
    zb::TzbField* to =
        target->AddField(from.FieldName(), type, from.Size(), from.FieldKind(), false);
    to->Visible = from.Visible;
    to->DisplayLabel = from.DisplayLabel;
    to->KeyFields = from.KeyFields;
    to->LookupDataSet = from.LookupDataSet;
    to->LookupKeyFields = from.LookupKeyFields;
    to->LookupResultField = from.LookupResultField;
    if (from.DataType() == zb::TFieldType::ftBCD || from.DataType() == zb::TFieldType::ftFMTBcd)
      to->Precision = from.Precision;
    if (from.FixedChar()) to->SetFixedChar(true);
  }
  if (openEmpty)
    target->CreateDataSet();
  else
    target->LoadFromVariant(saved);
}

std::unique_ptr<zb::TListOfValuesStringList> GetFieldValueList(zb::TZBBasicClientDataSet& dataSet,
                                                               const AnsiString& fieldName,
                                                               bool skipNulls) {
  return dataSet.GetDistinctFieldValues(fieldName, skipNulls);
}

zb::Variant StringListToVarArray(const zb::TListOfValuesStringList& list, zb::TVarType varType) {
  // The elements are variants, so each keeps varType as its own type; one failed conversion raises
  // and no array is returned.
  zb::Variant array = zb::VarArrayCreate({{0, int32_t(list.Count())}}, zb::varVariant);
  for (size_t i = 0; i < list.Count(); ++i)
    array.PutElement(int32_t(i), zb::VarAsType(zb::Variant(list[i]), varType));
  return array;
}

zb::Variant GetFieldValuesAsVarArray(zb::TZBBasicClientDataSet& dataSet,
                                     const AnsiString& fieldName, zb::TVarType varType,
                                     bool skipNulls) {
  // The temporary list lives until the end of this statement, long enough for the conversion to
  // read it.
  return StringListToVarArray(*GetFieldValueList(dataSet, fieldName, skipNulls), varType);
}

}  // namespace qx
