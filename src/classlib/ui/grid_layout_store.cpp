/*
 * Keeps a grid's column layout in the current user's registry, one string value per column named
 * after its field. The text of the value holds position, width, title and read-only flag; a value
 * whose name starts with "-" marks a design column that is not shown. TGridLayoutStore reads and
 * writes the section, while LoadGridLayout and SaveGridLayout add the handling of these markers
 * and the comparison with the design. Field names are compared without regard to case throughout.
 */
#include "classlib/ui/grid_layout_store.h"

#include <algorithm>

#include "classlib/util/file_utils.h"
#include "classlib/util/text_utils.h"
#include "platform/registry_store.h"

namespace zb {
namespace {

// Just a filler: markers are recognised by the leading "-" of their name, and this text is not
// examined on reading.
constexpr const char* kGridRemovedValue = "--";

bool GridLayoutNameIn(const std::vector<AnsiString>& names, const AnsiString& name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const AnsiString& n) { return AnsiSameText(n, name); });
}

bool ParseGridLayoutInt(const AnsiString& text, int32_t& out) {
  try {
    out = StrToInt(text);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

AnsiString GridLayoutFileName(const AnsiString& programFileName) {
  AnsiString name = programFileName;
  const size_t slash = name.find_last_of("/\\");
  // The folder is cut before the extension is looked for, so a dot in a folder name does no harm.
  // C:\Apps\Orders.exe gives SOFTWARE\Orders\Grids\, whose closing backslash lets KeyOf append the
  // section name directly.
  if (slash != AnsiString::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != AnsiString::npos) name.erase(dot);
  return "SOFTWARE\\" + name + "\\Grids\\";
}

AnsiString GridLayoutSectionName(const AnsiString& ownerClass, const AnsiString& gridName) {
  return ownerClass + "\\" + gridName;
}

AnsiString FormatStoredGridColumn(const TGridColumn& column, int position,
                                  const AnsiString& delimiter) {
  // The field name is left out because it serves as the value's name. With ";" as delimiter, the
  // first column could read 0;12;Customer;F.
  return IntToStr(int32_t(position)) + delimiter + IntToStr(column.Width) + delimiter +
         column.Title + delimiter + (column.ReadOnly ? "T" : "F");
}

bool ParseStoredGridColumn(const AnsiString& fieldName, const AnsiString& text,
                           const AnsiString& delimiter, TGridColumn& column, int& position) {
  // An empty delimiter would be found at every position and could not separate anything.
  if (delimiter.empty()) return false;
  const size_t first = text.find(delimiter);
  if (first == AnsiString::npos) return false;
  const size_t second = text.find(delimiter, first + delimiter.size());
  if (second == AnsiString::npos) return false;
  int32_t pos = 0, width = 0;
  if (!ParseGridLayoutInt(text.substr(0, first), pos) ||
      !ParseGridLayoutInt(text.substr(first + delimiter.size(), second - first - delimiter.size()),
                          width))
    return false;
  // The title, then the read-only flag; a text without a flag is all title.
  const AnsiString rest = text.substr(second + delimiter.size());
  AnsiString title = rest, flag;
  // Searching from the end lets a title contain the delimiter. With ";" the text 2;15;A;B;T leaves
  // A;B;T here, giving title A;B and flag T; 2;15;A;B has no flag at its end, so all of A;B is the
  // title.
  const size_t last = rest.rfind(delimiter);
  if (last != AnsiString::npos) {
    const AnsiString tail = rest.substr(last + delimiter.size());
    if (tail.empty() || tail == "T" || tail == "F") {
      title = rest.substr(0, last);
      flag = tail;
    }
  }
  // The results are written only after every check has passed, so a failed parse leaves the
  // caller's column and position untouched.
  column.FieldName = fieldName;
  column.Width = width;
  column.Title = title;
  column.ReadOnly = flag == "T";
  position = pos;
  return true;
}

TGridLayoutStore::TGridLayoutStore(std::shared_ptr<platform::RegistryStore> store)
    : store_(std::move(store)) {}

platform::RegistryStore& TGridLayoutStore::Store() {
  // Opened on first use unless the constructor was given a store, which is then used for every
  // access.
  if (!store_) store_ = platform::RegistryStore::ForCurrentUser();
  return *store_;
}

AnsiString TGridLayoutStore::KeyOf(const TGridIniAttributes& attributes) {
  return "HKEY_CURRENT_USER\\" + attributes.FileName + attributes.SectionName;
}

std::vector<std::pair<AnsiString, AnsiString>> TGridLayoutStore::ReadSection(
    const TGridIniAttributes& attributes) {
  const AnsiString key = KeyOf(attributes);
  std::vector<std::pair<AnsiString, AnsiString>> out;
  for (const std::string& name : Store().ValueNames(key)) {
    std::optional<platform::RegValue> v = Store().ReadValue(key, name);
    // Values of other kinds are left out, so the callers treat them as absent and Save does not
    // delete them.
    if (v && v->kind == platform::RegValueKind::String) out.emplace_back(name, v->data);
  }
  return out;
}

void TGridLayoutStore::WriteEntry(const TGridIniAttributes& attributes, const AnsiString& name,
                                  const AnsiString& text) {
  const int rc =
      Store().WriteValue(KeyOf(attributes), name, {platform::RegValueKind::String, text, 0});
  // The store reports failure as a nonzero system error code, which becomes an exception here; a
  // caller saving several columns stops at the first one that fails.
  if (rc != 0)
    RaiseOSError(rc,
                 "Cannot write the grid layout \"" + KeyOf(attributes) + "\" to " + Store().Path());
}

void TGridLayoutStore::DeleteEntry(const TGridIniAttributes& attributes, const AnsiString& name) {
  const int rc = Store().DeleteValue(KeyOf(attributes), name);
  if (rc != 0)
    RaiseOSError(
        rc, "Cannot change the grid layout \"" + KeyOf(attributes) + "\" in " + Store().Path());
}

TGridColumns TGridLayoutStore::Load(const TGridIniAttributes& attributes,
                                    const TGridColumns& design) {
  const auto section = ReadSection(attributes);
  // Nothing stored yet means the design applies unchanged, whatever CheckNewFields says.
  if (section.empty()) return design;
  std::vector<std::pair<int, TGridColumn>> stored;
  std::vector<AnsiString> named;
  for (const auto& [name, text] : section) {
    // Recorded before parsing, so a field whose entry cannot be read still counts as known and is
    // not added again as a new one. A marker is recorded with its "-" and therefore does not hide
    // the plain field name.
    named.push_back(name);
    TGridColumn column;
    int position = 0;
    if (!name.starts_with('-') &&
        ParseStoredGridColumn(name, text, attributes.Delimiter, column, position))
      stored.emplace_back(position, std::move(column));
  }
  // Stable, so columns stored with the same position keep the order in which they were read. Gaps
  // between positions do not matter.
  std::stable_sort(stored.begin(), stored.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  TGridColumns out;
  for (auto& s : stored) out.push_back(std::move(s.second));
  if (attributes.CheckNewFields)
    for (const TGridColumn& d : design)
      if (!GridLayoutNameIn(named, d.FieldName)) out.push_back(d);
  return out;
}

void TGridLayoutStore::Save(const TGridIniAttributes& attributes, const TGridColumns& columns) {
  std::vector<AnsiString> written;
  for (size_t i = 0; i < columns.size(); ++i) {
    WriteEntry(attributes, columns[i].FieldName,
               FormatStoredGridColumn(columns[i], int(i), attributes.Delimiter));
    written.push_back(columns[i].FieldName);
  }
  // Stale entries go only after the new ones are written. This also removes every "-" marker,
  // which SaveGridLayout then writes anew. ReadSection returns a copy, so deleting during the loop
  // is fine.
  for (const auto& [name, text] : ReadSection(attributes))
    if (!GridLayoutNameIn(written, name)) DeleteEntry(attributes, name);
}

bool StoredGridLayoutFits(const TGridColumns& design, const TGridColumns& loaded) {
  if (loaded.size() > design.size()) return false;
  for (const TGridColumn& l : loaded) {
    auto d = std::find_if(design.begin(), design.end(), [&](const TGridColumn& c) {
      return AnsiSameText(c.FieldName, l.FieldName);
    });
    // Width and order may differ, as they are the user's to change; a title or flag that differs
    // means the design has changed since the layout was saved. Fewer columns than in the design
    // still fit.
    if (d == design.end() || d->Title != l.Title || d->ReadOnly != l.ReadOnly) return false;
  }
  return true;
}

TGridColumns LoadGridLayout(TGridLayoutStore& store, const TGridIniAttributes& attributes,
                            const TGridColumns& design, bool usesDataSetFields, bool* loaded) {
  if (loaded) *loaded = false;
  if (!attributes.Enabled || !attributes.SaveToRegistry || usesDataSetFields) return design;
  // Tells that the store was consulted, not that its layout was used: it stays true when the
  // design is returned further down.
  if (loaded) *loaded = true;
  std::vector<AnsiString> removed;
  for (const auto& [name, text] : store.ReadSection(attributes))
    if (name.starts_with('-')) {
      // The markers are taken out before Load so that it sees column entries alone. A section
      // holding nothing but markers then counts as empty and yields the design, from which the
      // removed columns are erased below.
      store.DeleteEntry(attributes, name);
      removed.push_back(name.substr(1));
    }
  TGridColumns columns = store.Load(attributes, design);
  // Load may have brought these columns back from the design, either as new fields or because the
  // section was empty.
  std::erase_if(columns,
                [&](const TGridColumn& c) { return GridLayoutNameIn(removed, c.FieldName); });
  // One column that does not fit discards the whole stored layout, widths and order included.
  if (!StoredGridLayoutFits(design, columns)) columns = design;
  // Puts back the markers taken out above, so the next load knows the removed columns too.
  for (const AnsiString& name : removed)
    store.WriteEntry(attributes, "-" + name, kGridRemovedValue);
  return columns;
}

void SaveGridLayout(TGridLayoutStore& store, const TGridIniAttributes& attributes,
                    const TGridColumns& shown, const TGridColumns& design) {
  if (!attributes.Enabled || !attributes.SaveToRegistry) return;
  // Must come before the markers are written, since Save deletes every entry that is not a shown
  // column.
  store.Save(attributes, shown);
  std::vector<AnsiString> named;
  for (const auto& entry : store.ReadSection(attributes)) named.push_back(entry.first);
  // With design A, B, C and C, A shown, Save stores C at position 0 and A at 1; B is then missing
  // from the section and gets the marker -B.
  for (const TGridColumn& d : design)
    if (!GridLayoutNameIn(named, d.FieldName))
      store.WriteEntry(attributes, "-" + d.FieldName, kGridRemovedValue);
}

}  // namespace zb
