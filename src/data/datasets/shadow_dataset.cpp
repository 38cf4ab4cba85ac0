/*
 * Builds a second cursor over a dataset's rows and searches it by the first field of its index.
 * GetShadowDataSet creates the clone, chooses the index and stores the shadow in the dataset;
 * ShadowFindKey then moves only that clone, and LookupShadowString reads from the row it finds.
 */
#include "data/datasets/shadow_dataset.h"

#include "classlib/util/text_utils.h"

namespace qx {

namespace {

// The key index of a shadow of the table name.
AnsiString ShadowIndexFields(TqxShadowClientDataSet& shadow, const AnsiString& name) {
  if (name.empty()) return {};
  if (shadow.FindField(name + "_NBR")) return name + "_NBR";
  // Tested before the general TMP_ rule, which would name CL_NBR twice here. For TMP_CO that rule
  // gives CL_NBR;CO_NBR.
  if (name == "TMP_CL") return "CL_NBR";
  if (zb::StrStartsWith(name, "TMP_", zb::CaseSensitivity::Sensitive))
    return "CL_NBR;" + name.substr(4) + "_NBR";
  return {};
}

zb::TzbField* FirstIndexField(TqxShadowClientDataSet& shadow) {
  std::vector<AnsiString> fields = zb::SplitFieldNames(shadow.IndexFieldNames());
  return fields.empty() ? nullptr : shadow.FindField(fields[0]);
}

}  // namespace

Ref<TqxShadowClientDataSet> GetShadowDataSet(TqxClientDataSet& dataSet) {
  if (auto* existing = dynamic_cast<TqxShadowClientDataSet*>(dataSet.Shadow()))
    return Ref<TqxShadowClientDataSet>(existing);
  dataSet.CheckActive();
  Ref<TqxShadowClientDataSet> shadow = zb::Construct<TqxShadowClientDataSet>();
  shadow->CloneCursor(&dataSet, true, true);
  const AnsiString& provider = dataSet.ProviderName();
  // A provider CO_PROV has 7 characters, so the first 2 are kept and the name is CO.
  AnsiString name = provider.size() >= 5 && provider.compare(provider.size() - 5, 5, "_PROV") == 0
                        ? provider.substr(0, provider.size() - 5)
                        : dataSet.Name();
  AnsiString index = ShadowIndexFields(*shadow, name);
  if (!index.empty()) shadow->SetIndexFieldNames(index);
  dataSet.SetShadow(shadow);
  return shadow;
}

bool ShadowFindKey(TqxShadowClientDataSet& shadow, int32_t key) {
  zb::TzbField* field = FirstIndexField(shadow);
  uint64_t stamp = shadow.Data() ? shadow.Data()->Stamp() : 0;
  // A remembered key alone proves nothing: the stamp must show unchanged rows and the cursor must
  // still stand on a row with that key. Otherwise Locate searches again.
  if (key == shadow.ShadowLastKey && stamp == shadow.lastKeyStamp_ && field && !shadow.Eof() &&
      !field->IsNull() && field->AsInteger() == key)
    return true;
  // Without an index there is no field to search, and the answer is false. A failed search leaves
  // the remembered key and stamp as they were.
  bool found = field && shadow.Locate(field->FieldName(), zb::Variant(key), 0);
  if (found) {
    shadow.ShadowLastKey = key;
    shadow.lastKeyStamp_ = stamp;
  }
  return found;
}

void LookupShadowString(TqxShadowClientDataSet& shadow, int32_t key, const AnsiString& fieldName,
                        AnsiString& value) {
  value = ShadowFindKey(shadow, key) ? shadow.FieldByName(fieldName)->AsString() : AnsiString();
}

}  // namespace qx
