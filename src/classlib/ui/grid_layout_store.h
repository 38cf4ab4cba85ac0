#pragma once
// The data grid's column layout kept per user in the registry stand-in.
//
// Where: the key "HKEY_CURRENT_USER\" + file name + section name, the file name being
// "SOFTWARE\<program file name without extension>\Grids\" and the section
// "<class of the grid's owner>\<grid name>" (TFormX\Grid1).
//
// What: one string value per shown column, named by its field, holding
// "<position>;;<width>;;<title>;;<T|F>" (the delimiter is the settings' Delimiter; the last
// item is the read-only flag), and one value "-FIELD" = "--" for every design column the
// user removed. Loading adds the design columns the section does not name (a program
// update's new fields); the "-" entries keep a removed column from coming back that way.
// A stored layout is dropped for the design columns when it no longer fits the design:
// more columns than the design, a field the design lacks, another title or another
// read-only flag. Widths and order may differ.
//
// Threads: main (user-interface) thread only; the registry store itself is shared safely
// between processes.

#include <memory>
#include <utility>
#include <vector>

#include "classlib/ui/grid_columns.h"

namespace zb {

namespace platform {
class RegistryStore;
}

// The grid's layout-storage settings.
struct TGridIniAttributes {
  bool Enabled = true;
  AnsiString FileName;
  AnsiString SectionName;
  AnsiString Delimiter = ";;";
  bool SaveToRegistry = true;
  // Design columns the stored layout does not name are added when it is loaded.
  bool CheckNewFields = true;
};

// "SOFTWARE\" + program name without folder and extension + "\Grids\".
AnsiString GridLayoutFileName(const AnsiString& programFileName);
// ownerClass + "\" + gridName.
AnsiString GridLayoutSectionName(const AnsiString& ownerClass, const AnsiString& gridName);

// The stored form of one column, and back (false when the text is not one).
AnsiString FormatStoredGridColumn(const TGridColumn& column, int position,
                                  const AnsiString& delimiter);
bool ParseStoredGridColumn(const AnsiString& fieldName, const AnsiString& text,
                           const AnsiString& delimiter, TGridColumn& column, int& position);

// Plain access to the layout values of the registry stand-in.
class TGridLayoutStore {
 public:
  // On the calling user's store when `store` is null.
  explicit TGridLayoutStore(std::shared_ptr<platform::RegistryStore> store = nullptr);

  // "HKEY_CURRENT_USER\" + FileName + SectionName.
  static AnsiString KeyOf(const TGridIniAttributes& attributes);
  // The section's string values (name, text) in stored order.
  std::vector<std::pair<AnsiString, AnsiString>> ReadSection(const TGridIniAttributes& attributes);
  // Write and delete one value; raise EOSError when the store refuses.
  void WriteEntry(const TGridIniAttributes& attributes, const AnsiString& name,
                  const AnsiString& text);
  void DeleteEntry(const TGridIniAttributes& attributes, const AnsiString& name);

  // The stored columns by position (unreadable values skipped), then, with CheckNewFields,
  // every design column the section has no value for; an empty section gives the design.
  TGridColumns Load(const TGridIniAttributes& attributes, const TGridColumns& design);
  // Replaces the section's values by the columns' values.
  void Save(const TGridIniAttributes& attributes, const TGridColumns& columns);

 private:
  platform::RegistryStore& Store();
  std::shared_ptr<platform::RegistryStore> store_;
};

// Whether a loaded layout may stay (see the file comment); compared on field-sorted lists.
bool StoredGridLayoutFits(const TGridColumns& design, const TGridColumns& loaded);

// The grid's loading when its window is created: nothing (the design, false) when storage
// is disabled or does not go to the registry, or when the grid shows the dataset's fields;
// else the "-" entries are taken out, the layout loaded, the removed fields' columns
// dropped, the fit checked (the design when it does not fit) and the "-" entries written
// back. Returns the columns to show; `loaded` tells whether storage is in use.
TGridColumns LoadGridLayout(TGridLayoutStore& store, const TGridIniAttributes& attributes,
                            const TGridColumns& design, bool usesDataSetFields,
                            bool* loaded = nullptr);
// The grid's saving: the shown columns, then "-FIELD" = "--" for every design column whose
// field has no value in the section.
void SaveGridLayout(TGridLayoutStore& store, const TGridIniAttributes& attributes,
                    const TGridColumns& shown, const TGridColumns& design);

}  // namespace zb
