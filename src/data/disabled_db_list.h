#pragma once
// The databases closed for maintenance, per domain, kept for the whole process and in the
// file "Maintenance.tmp" of the program's temporary folder: the list's plain stream form
// (revision byte, no own data, the named values), one value per domain named by the domain
// and holding a string-list object ("*" stands for every database of the domain).

#include "classlib/object/list_of_values.h"
#include "classlib/object/string_list.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;

class IqxDisabledDBList : public virtual zb::IInterface {
 public:
  ZB_IID("{DA403140-C1C2-4B50-B237-9CD2D226C821}");
  // Stores a copy of the list (case-insensitive, sorted) for the domain and writes the file.
  virtual void SetDisabledDBs(const AnsiString& domain, const Ref<zb::IzbStringList>& dbList) = 0;
  // A new list with the domain's names; empty when the domain has none.
  virtual Ref<zb::IzbStringList> GetDisabledDBs(const AnsiString& domain) = 0;
};

// Loads its file once, at the first operation (a missing file leaves it empty; a failed
// read is tried again at the next). The file is replaced whole through a new file in the
// same folder (never torn by a concurrent writer), and only string lists under named
// values are read from it: anything else is "Stream read error". Loading, reading,
// storing and writing run under the list's collection lock; any thread may call it.
class TqxDisabledDBList : public zb::TzbListOfValues, public virtual IqxDisabledDBList {
  ZB_INTERFACES(zb::TzbListOfValues, IqxDisabledDBList)
 public:
  // A list kept in fileName.
  static Ref<TqxDisabledDBList> Create(const AnsiString& fileName);

  void SetDisabledDBs(const AnsiString& domain, const Ref<zb::IzbStringList>& dbList) override;
  Ref<zb::IzbStringList> GetDisabledDBs(const AnsiString& domain) override;
  const AnsiString& FileName() const noexcept { return fileName_; }

 private:
  void Load();
  void Save();

  AnsiString fileName_;
  bool loaded_ = false;
};

// The process-wide list in AppTempFolder() + "Maintenance.tmp"; created by
// InitDisabledDBList, released by FiniDisabledDBList (nil outside).
Ref<IqxDisabledDBList> DisabledDBList();
void InitDisabledDBList();
void FiniDisabledDBList();
// Replaces the process-wide list (tests); returns the one it replaced.
Ref<IqxDisabledDBList> SetDisabledDBList(Ref<IqxDisabledDBList> list);

}  // namespace qx
