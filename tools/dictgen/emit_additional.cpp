/*
 * Builds three C++ sources as text from the added tables and the additional properties, then
 * writes them. Each text is assembled completely in a string stream and returned; only
 * EmitAdditional touches the disk. The header declares the table classes, the second file
 * describes them and collects them in a vector, and the third holds constant lists that refer to
 * tables by class name. Both sources need the database a table lives in, which is looked up by
 * table name and turned into a class name. Output order follows the order of the data throughout.
 */
#include "emit_additional.h"

#include <sstream>
#include <stdexcept>

#include "emit_cpp.h"

namespace qx::dictgen {
namespace {

// Serves both as an output path and in the #include line of added_tables.cpp, so the two cannot
// drift apart.
const char* kHeader = "dictionary/generated/added_tables.h";

// The program's class of a database: the generated class without its trailing "_"
// (TDM_CLIENT for TDM_CLIENT_).
std::string DatabaseClass(const Database& db) {
  std::string name = db.class_name;
  // Drops a single underscore; a name without one at the end, or an empty name, passes unchanged.
  if (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

// Callers dereference the result at once, so a table without a home database ends the run with an
// exception instead of yielding null.
const Database& HomeDatabase(const std::vector<Database>& databases, const AdditionalData& data,
                             const std::string& table) {
  const TableHome home = FindTableHome(databases, data, table);
  if (!home.database) throw std::runtime_error("no database holds the table " + table);
  return *home.database;
}

std::string EmitHeader(const AdditionalData& data) {
  std::ostringstream h;
  h << kBanner << "#pragma once\n\n#include <vector>\n\n#include \"data/tables/dd_database.h\"\n"
    << "#include \"data/tables/dd_table.h\"\n\nnamespace qx {\n";
  for (const AddedTable& a : data.added) EmitTableClass(h, a.table);
  h << "\n// The added table classes in registration order.\n"
    << "const std::vector<const TddTableClass*>& AddedTableClasses();\n\n}  // namespace qx\n";
  return h.str();
}

// Describes the added tables in data order, each preceded by its parameter array if it has one,
// and ends with the function that lists the classes.
std::string EmitTables(const AdditionalData& data, const std::vector<Database>& databases) {
  std::ostringstream s;
  s << kBanner << "#include \"" << kHeader << "\"\n"
    << "#include \"dictionary/databases.h\"\n#include \"dictionary/generated_support.h\"\n\n"
    << "namespace qx {\n";
  for (const AddedTable& a : data.added) {
    const Table& t = a.table;
    std::string extra;
    // A table without parameters gets no array, and extra stays empty so that EmitTable adds no
    // further argument.
    if (!a.params.empty()) {
      s << "\nnamespace {\nconstexpr DdParamSpec k" << t.name << "_Params[] = {";
      for (size_t i = 0; i < a.params.size(); ++i)
        s << (i ? ",\n    " : "\n    ") << "{" << Quoted(a.params[i].name)
          << ", zb::TFieldType::" << FieldTypeName(a.params[i].kind) << ", " << a.params[i].size
          << "}";
      s << "};\n}  // namespace\n";
      // The leading comma belongs to the text because EmitTable appends it to an argument list:
      // table ABC gives ", kABC_Params", the array emitted just above.
      extra = ", k" + t.name + "_Params";
    }
    const Database& db = HomeDatabase(databases, data, t.name);
    EmitTable(s, t, DatabaseClass(db), "DdAddedTableClass<" + t.base + "Class>", extra);
  }
  // The generated vector is a function-local static, built on the first call, so the class objects
  // are not asked for during static initialization on its account.
  s << "\nconst std::vector<const TddTableClass*>& AddedTableClasses() {\n"
    << "  static const std::vector<const TddTableClass*> classes{";
  for (size_t i = 0; i < data.added.size(); ++i)
    s << (i ? ",\n      " : "\n      ") << "&T" << data.added[i].table.name << "::ClassType()";
  s << "};\n  return classes;\n}\n\n}  // namespace qx\n";
  return s.str();
}

// Writes the property lists as constant arrays, then one function that bundles them. The array
// names passed to the lambdas below must match those in the closing initializer.
std::string EmitLists(const AdditionalData& data, const std::vector<Database>& databases) {
  // There are no call parentheses here, unlike in AddedTableClasses: the entry stores the address
  // of the function, which is a constant expression and so may stand in a constexpr array.
  auto cls = [](const std::string& table) { return "&T" + table + "::ClassType"; };
  // For a table of TDM_CLIENT_ this gives "&TDM_CLIENT::ClassType".
  auto db_cls = [&](const std::string& table) {
    std::string name = "&";
    name += DatabaseClass(HomeDatabase(databases, data, table));
    return name + "::ClassType";
  };
  std::ostringstream s;
  s << kBanner << "#include \"dictionary/added/add_props.h\"\n"
    << "#include \"dictionary/databases.h\"\n\nnamespace qx {\nnamespace {\n\n";
  s << "constexpr TddAddReferenceDesc kReferences[] = {";
  // Each entry is database, table and column of the master, then the same three of the detail. The
  // two databases are looked up separately, so they may differ.
  for (size_t i = 0; i < data.references.size(); ++i) {
    const AddReference& r = data.references[i];
    s << (i ? ",\n    " : "\n    ") << "{" << db_cls(r.master.table) << ", " << cls(r.master.table)
      << ", " << Quoted(r.master.column) << ", " << db_cls(r.detail.table) << ", "
      << cls(r.detail.table) << ", " << Quoted(r.detail.column) << "}";
  }
  s << "};\n";
  // One writer serves numbers and flags: with flag set, any nonzero value becomes true and zero
  // becomes false; otherwise the number is written as it is.
  auto values = [&](const char* type, const char* name, const std::vector<TableValue>& list,
                    bool flag) {
    s << "\nconstexpr " << type << " " << name << "[] = {";
    for (size_t i = 0; i < list.size(); ++i) {
      s << (i ? ",\n    " : "\n    ") << "{" << cls(list[i].table) << ", ";
      if (flag)
        s << (list[i].value ? "true" : "false");
      else
        s << list[i].value;
      s << "}";
    }
    s << "};\n";
  };
  auto fields = [&](const char* name, const std::vector<ColumnRef>& list) {
    s << "\nconstexpr TddAddTableField " << name << "[] = {";
    for (size_t i = 0; i < list.size(); ++i)
      s << (i ? ",\n    " : "\n    ") << "{" << cls(list[i].table) << ", " << Quoted(list[i].column)
        << "}";
    s << "};\n";
  };
  values("TddAddFillerSize", "kFillerSizes", data.fillers, false);
  values("TddAddTableFlag", "kVersioning", data.versioned, true);
  fields("kLargeBlobFields", data.large_blobs);
  fields("kCopiedFromParent", data.copied);
  values("TddAddTableFlag", "kStorageTables", data.storage, true);
  values("TddAddTableFlag", "kHighVolumeTables", data.high_volume, true);
  // The initializer is positional, so its order has to follow the members of TddAddPropsLists.
  s << "\n}  // namespace\n\nconst TddAddPropsLists& AddPropsLists() {\n"
    << "  static const TddAddPropsLists lists{kReferences,       kFillerSizes,\n"
    << "                                      kVersioning,       kLargeBlobFields,\n"
    << "                                      kCopiedFromParent, kStorageTables,\n"
    << "                                      kHighVolumeTables};\n"
    << "  return lists;\n}\n\n}  // namespace qx\n";
  return s.str();
}

}  // namespace

// EmitAdditional picks these by index, so the order here decides which text lands in which file.
std::vector<std::string> AdditionalOutputFiles() {
  return {kHeader, "dictionary/generated/added_tables.cpp",
          "dictionary/generated/additional_lists.cpp"};
}

void EmitAdditional(const AdditionalData& data, const std::vector<Database>& databases,
                    const std::string& folder) {
  const std::vector<std::string> files = AdditionalOutputFiles();
  // Each text is finished before its file is written, but the files go out one by one: an
  // exception in EmitTables leaves the new header already on disk.
  WriteFile(folder, files[0], EmitHeader(data));
  WriteFile(folder, files[1], EmitTables(data, databases));
  WriteFile(folder, files[2], EmitLists(data, databases));
}

}  // namespace qx::dictgen
