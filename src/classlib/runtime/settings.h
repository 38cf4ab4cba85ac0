#pragma once
// The settings store: typed values addressed by paths "Key\SubKey\Value" (the part after
// the last backslash is the value name, the part before it the key path), below a base path
// given at construction. Two stores:
// - TzbSettingsRegistry over the per-user registry (platform/registry_store.h); every value
//   is stored as a string (Booleans "1"/"0"); number and byte values stored by others read
//   as their decimal text and their raw bytes;
// - TzbSettingsINI over an INI file; the key path with backslashes turned into periods is
//   the section ("General\Mail\Server" is the entry Server of section "General.Mail"); byte
//   arrays are stored as hexadecimal text; Booleans as "True"/"False".
//
// No read fails: a missing value or one that does not convert gives the default (the
// caller's default for GetValue, else "", 0 or false). Each store has one lock (its
// collection lock) held through every operation, so a store may be shared by threads.

#include <cstdint>
#include <memory>

#include "classlib/object/collection.h"
#include "classlib/object/string_list.h"
#include "classlib/stream/variant.h"

namespace zb {

namespace platform {
class RegistryStore;
}

// Root keys of the registry.
using HKEY = uint32_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;

class IzbSettings : public virtual IInterface {
 public:
  ZB_IID("{68055D99-6907-46D1-8E21-C82F861C902C}");
  virtual AnsiString GetBasePath() = 0;
  virtual void SetValue(const AnsiString& path, const Variant& value) = 0;
  // The stored text converted to the default's type; the result always has the default's
  // type (an Unassigned default gives Unassigned).
  virtual Variant GetValue(const AnsiString& path, const Variant& defaultValue) = 0;
  virtual void SetString(const AnsiString& path, const AnsiString& value) = 0;
  virtual AnsiString GetString(const AnsiString& path) = 0;
  virtual void SetInteger(const AnsiString& path, int32_t value) = 0;
  virtual int32_t GetInteger(const AnsiString& path) = 0;
  virtual void SetFloat(const AnsiString& path, double value) = 0;
  virtual double GetFloat(const AnsiString& path) = 0;
  virtual void SetBoolean(const AnsiString& path, bool value) = 0;
  virtual bool GetBoolean(const AnsiString& path) = 0;
  // The names of the values at the key path `path` (the whole path is a key path here).
  virtual Ref<IzbStringList> GetValueNames(const AnsiString& path) = 0;
  // The names of the keys directly below the key path `path`.
  virtual Ref<IzbStringList> GetChildNames(const AnsiString& path) = 0;
  // Removes the key path with all its values and every key below it.
  virtual void DeleteKey(const AnsiString& path) = 0;
  // Removes the value that `path` names.
  virtual void DeleteValue(const AnsiString& path) = 0;
};

// What both stores share: the base path and the typed operations over GetValue/SetValue.
class TzbCustomSettings : public TzbCollection, public virtual IzbSettings {
  ZB_INTERFACES(TzbCollection, IzbSettings)

 public:
  AnsiString GetBasePath() override { return basePath_; }
  void SetString(const AnsiString& path, const AnsiString& value) override;
  AnsiString GetString(const AnsiString& path) override;
  void SetInteger(const AnsiString& path, int32_t value) override;
  int32_t GetInteger(const AnsiString& path) override;
  void SetFloat(const AnsiString& path, double value) override;
  double GetFloat(const AnsiString& path) override;
  void SetBoolean(const AnsiString& path, bool value) override;
  bool GetBoolean(const AnsiString& path) override;

 protected:
  // Normalised with NormalizePath.
  void SetBasePath(const AnsiString& basePath);
  // The text converted to the default's type; the default when it does not convert.
  static Variant ConvertText(const AnsiString& text, const Variant& defaultValue);
  // Splits "Key\SubKey\Value" into the key path and the value name.
  static void SplitPath(const AnsiString& path, AnsiString& keyPath, AnsiString& valueName);

  AnsiString basePath_;
};

// Over the registry: keys are opened per operation (nothing at construction). A key that
// cannot be created (a name the store cannot hold) leaves the value unwritten silently;
// a failing write of the store raises EOSError.
class TzbSettingsRegistry : public TzbCustomSettings {
  ZB_CLASS(TzbSettingsRegistry, TzbCustomSettings, TzbCollection::TypeID())

 public:
  // On the calling user's registry store.
  static Ref<TzbSettingsRegistry> Create(HKEY rootKey, const AnsiString& basePath);
  // On another store file (tests, tools).
  static Ref<TzbSettingsRegistry> CreateOnStore(std::shared_ptr<platform::RegistryStore> store,
                                                HKEY rootKey, const AnsiString& basePath);

  void SetValue(const AnsiString& path, const Variant& value) override;
  Variant GetValue(const AnsiString& path, const Variant& defaultValue) override;
  Ref<IzbStringList> GetValueNames(const AnsiString& path) override;
  Ref<IzbStringList> GetChildNames(const AnsiString& path) override;
  void DeleteKey(const AnsiString& path) override;
  void DeleteValue(const AnsiString& path) override;

 private:
  // The root key's name, the base path and `keyPath`.
  AnsiString FullKey(const AnsiString& keyPath) const;
  platform::RegistryStore& Store();

  std::shared_ptr<platform::RegistryStore> store_;
  HKEY rootKey_ = HKEY_CURRENT_USER;
};

namespace detail {
class IniFile;
}

// Over an INI file, read into memory and read again when the file changes; every change is
// written through at once (the file replaced as a whole), with the line ends the file had.
// Every failure of SetValue is swallowed (the first failure to store a change in the file is
// noted in the global log, as is a store that has to keep its values in memory); a value holding a
// CR or LF is refused (it would add entries when read again) and noted in the global log. A file
// that cannot be read (or holds binary data) reads as empty and is never overwritten. When the file
// can neither be found nor created, the store keeps its values in memory for its whole life.
class TzbSettingsINI : public TzbCustomSettings {
  ZB_CLASS(TzbSettingsINI, TzbCustomSettings, TzbCollection::TypeID())

 public:
  // An empty file name means the program file's name with the extension ".ini".
  static Ref<TzbSettingsINI> Create(const AnsiString& fileName, const AnsiString& basePath);
  TzbSettingsINI();  // for Construct only
  ~TzbSettingsINI() override;

  const AnsiString& FileName() const { return fileName_; }
  bool InMemory() const;

  void SetValue(const AnsiString& path, const Variant& value) override;
  Variant GetValue(const AnsiString& path, const Variant& defaultValue) override;
  Ref<IzbStringList> GetValueNames(const AnsiString& path) override;
  Ref<IzbStringList> GetChildNames(const AnsiString& path) override;
  void DeleteKey(const AnsiString& path) override;
  void DeleteValue(const AnsiString& path) override;

 private:
  // The section of the key path (base path + key path, backslashes as periods).
  AnsiString SectionOf(const AnsiString& keyPath) const;
  void DeleteKeyLocked(const AnsiString& path);
  // Notes the first change that the file did not take in the global log.
  void NoteWriteFailure();

  AnsiString fileName_;
  std::unique_ptr<detail::IniFile> ini_;
  bool writeFailureNoted_ = false;
};

}  // namespace zb
