/*
 * Turns the constant column, key and reference arrays of a table into published properties and
 * table data, and builds the property through which a database object hands out a table.
 * References and table properties carry functions that return a class, not the class objects
 * themselves, so the class can be asked for when it is needed.
 */
#include "dictionary/generated_support.h"

namespace qx {
namespace {

// Drops the unused slots: {"A", "B", nullptr, nullptr} gives two names. Own and other columns are
// paired by position, so both arrays must fill the same slots.
std::vector<const char*> Names(const char* const (&names)[kDdMaxReferenceColumns]) {
  std::vector<const char*> out;
  for (const char* n : names)
    if (n) out.push_back(n);
  return out;
}

void AddReferences(std::vector<TddReferenceData>& out, std::span<const DdReferenceSpec> refs,
                   const TddDatabaseClass& (*database)()) {
  for (const DdReferenceSpec& r : refs)
    out.push_back({database, r.TableClass, Names(r.OwnFields), Names(r.OtherFields)});
}

}  // namespace

std::vector<zb::TPropInfo> DdColumnProperties(std::span<const DdColumnSpec> columns) {
  std::vector<zb::TPropInfo> props;
  props.reserve(columns.size());
  // The index passed on is i + 1, so the first column gets 1.
  for (size_t i = 0; i < columns.size(); ++i)
    props.push_back(DdColumn(columns[i].Name, columns[i].Type, int32_t(i + 1)).Take());
  return props;
}

TddTableData DdMakeTableData(const DdTableSpec& spec, const TddDatabaseClass& (*database)()) {
  TddTableData d;
  d.TableNumber = spec.TableNumber;
  for (const DdColumnSpec& c : spec.Columns) {
    // Only sized columns get an entry; a size of 0 leaves the column out of FieldSizes.
    if (c.Size > 0) d.FieldSizes.push_back({c.Name, c.Size});
    if (c.Required) d.RequiredFields.push_back(c.Name);
  }
  d.LogicalKeys.assign(spec.LogicalKeys.begin(), spec.LogicalKeys.end());
  AddReferences(d.ParentReferences, spec.ParentReferences, database);
  AddReferences(d.ChildReferences, spec.ChildReferences, database);
  return d;
}

zb::PropBuilder DdTableProperty(const char* name, const TddTableClass& (*tableClass)()) {
  zb::TPropInfo p;
  p.name = name;
  p.kind = zb::TPropKind::Class;
  p.propClass = &tableClass().Rtti();
  // The class is asked for again on each read, and the table comes from the context that reads.
  // The cast requires that this property is published only on classes derived from TStrEntry.
  p.getObj = [tableClass](const zb::TPersistent& o) -> zb::TPersistent* {
    const TddTableClass& cls = tableClass();
    Ref<TddTable> table = static_cast<const TStrEntry&>(o).GetTable(cls);
    if (table && !table->TableClass().InheritsFrom(cls))
      throw zb::EInvalidCast("Invalid class typecast");
    return table.get();  // owned by the context's data access service
  };
  // Read-only object properties take a value by assignment to the object they hold.
  p.setObj = [get = p.getObj](zb::TPersistent& o, zb::TPersistent* v) {
    // Uses the same getter, so assignment makes the same class check and changes the contents of
    // the table object, never which object the property holds.
    zb::TPersistent* target = get(o);
    if (!target) throw zb::EPropReadOnly("Property is read-only");
    target->Assign(v);
  };
  return zb::PropBuilder(std::move(p));
}

}  // namespace qx
