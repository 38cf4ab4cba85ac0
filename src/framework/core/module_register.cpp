/*
 * Keeps service modules as records that pair an interface ID and a name with a factory, and hands
 * out what the factory makes. RegisterModule is the one way in, whether the program calls it or a
 * package's entry routine does during LoadModulePackage; lookups find the record under the lock
 * and run its factory after the lock is released. A record sits both in records_, which the
 * lookups scan, and among the collection's children, so removal must deal with both. A record
 * registered during a load shares ownership of the library through loading_, which keeps the
 * factory's code mapped.
 */
#include "framework/core/module_register.h"

#include <dlfcn.h>

#include <mutex>

#include "classlib/base/ansi_text.h"
#include "classlib/runtime/log_file.h"

namespace qx {

using zb::Ref;

namespace detail {

// A loaded plug-in library; unloaded with the last record that holds it.
class ModulePackage {
 public:
  explicit ModulePackage(void* handle) : handle_(handle) {}
  ~ModulePackage() { dlclose(handle_); }
  ModulePackage(const ModulePackage&) = delete;
  ModulePackage& operator=(const ModulePackage&) = delete;
  void* Handle() const { return handle_; }

 private:
  void* handle_;
};

}  // namespace detail

namespace {

using RegisterModulesProc = void (*)(IqxModuleRegister*);

// A name with a slash is used as it stands, with no extension added. For a bare name the part from
// the last dot on is replaced: with the folder "/opt/app/", "Tax.dll" gives "/opt/app/Tax.bpl",
// and "Tax.v2" gives the same path.
AnsiString PackagePath(const AnsiString& programFolder, const AnsiString& fileName) {
  if (fileName.find('/') != AnsiString::npos) return fileName;
  AnsiString name = fileName;
  size_t dot = name.rfind('.');
  if (dot != AnsiString::npos) name.erase(dot);
  return programFolder + name + ".bpl";
}

}  // namespace

Ref<TqxModuleRegister> TqxModuleRegister::Create(const AnsiString& programFolder) {
  Ref<TqxModuleRegister> reg = zb::Construct<TqxModuleRegister>();
  reg->programFolder_ = programFolder;
  return reg;
}

TqxModuleRegister::~TqxModuleRegister() {
  // Records first (they may hold packages), children with them; packages go last.
  records_.clear();
  RemoveAllChildren();
}

Ref<TqxModule> TqxModuleRegister::FindRecord(const zb::Guid& iid) {
  std::lock_guard<std::recursive_mutex> guard(Mutex());
  // The returned Ref is made before the guard goes, so the record outlives a later removal.
  for (const Ref<TqxModule>& record : records_)
    if (record->iid_ == iid) return record;
  return nullptr;
}

Ref<TqxModule> TqxModuleRegister::FindRecordByName(const AnsiString& name) {
  std::lock_guard<std::recursive_mutex> guard(Mutex());
  for (const Ref<TqxModule>& record : records_)
    if (zb::AnsiSameText(record->GetName(), name)) return record;
  return nullptr;
}

void TqxModuleRegister::RegisterModule(TqxModuleFactory factory, const zb::Guid& iid,
                                       const AnsiString& name) {
  zb::CheckCondition(!FindRecord(iid), "Module " + iid.ToString() + " is already registered");
  Ref<TqxModule> record = zb::Construct<TqxModule>();
  record->SetName(name);
  record->SetOwner(Ref<zb::IzbCollection>(this));  // fails on a name already listed
  record->factory_ = std::move(factory);
  record->iid_ = iid;
  // Null outside LoadModulePackage, so a module of the program itself holds no library.
  record->package_ = loading_;
  std::lock_guard<std::recursive_mutex> guard(Mutex());
  records_.push_back(record);
}

Ref<zb::IInterface> TqxModuleRegister::Produce(const Ref<TqxModule>& record) {
  Ref<zb::IInterface> instance;
  // An empty std::function would throw when called, so such a record yields null; GetModule can
  // thus return null even with allowMissing false.
  if (record->factory_) record->factory_(instance);
  return instance;
}

Ref<zb::IInterface> TqxModuleRegister::GetModule(const zb::Guid& iid, bool allowMissing) {
  Ref<TqxModule> record = FindRecord(iid);
  if (!record) {
    zb::CheckCondition(allowMissing, "Module " + iid.ToString() + " is not registered");
    return nullptr;
  }
  return Produce(record);
}

Ref<zb::IInterface> TqxModuleRegister::GetModuleByName(const AnsiString& name, bool allowMissing) {
  Ref<TqxModule> record = FindRecordByName(name);
  if (!record) {
    zb::CheckCondition(allowMissing, "Module \"" + name + "\" is not registered");
    return nullptr;
  }
  return Produce(record);
}

bool TqxModuleRegister::LoadModulePackage(const AnsiString& fileName) {
  const AnsiString path = PackagePath(programFolder_, fileName);
  size_t before;
  {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    before = records_.size();
  }
  // RTLD_NOW makes unresolved symbols fail here rather than at a factory's first call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror clears its message when read, so it is called once; it can also return null.
    const char* error = dlerror();
    throw zb::EPackageError("Can't load package " + path + ".\r" + (error ? error : ""));
  }
  auto package = std::make_shared<detail::ModulePackage>(handle);
  auto entry = reinterpret_cast<RegisterModulesProc>(dlsym(handle, "QxRegisterModules"));
  if (entry) {
    loading_ = package;
    try {
      entry(this);
    } catch (...) {
      // Take back what the failed package registered, so that nothing refers to it.
      std::vector<Ref<TqxModule>> dropped;
      {
        std::lock_guard<std::recursive_mutex> guard(Mutex());
        // With 3 records before the load and 5 now, the records at index 3 and 4 are taken back;
        // the copies keep them alive for RemoveChild below.
        dropped.assign(records_.begin() + before, records_.end());
        records_.resize(before);
      }
      for (const Ref<TqxModule>& record : dropped) RemoveChild(record);
      loading_.reset();
      throw;
    }
    loading_.reset();
  }
  size_t after;
  {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    after = records_.size();
  }
  // A package without the entry point also ends here, since nothing was added.
  if (after == before) {
    if (Ref<zb::ILogFile> log = zb::GlobalLogFile())
      log->AddEvent(2, "Module Register", "Package " + path + " registered no module", "");
    return false;  // the package goes with its last holder, here
  }
  return true;
}

Ref<zb::IzbList> TqxModuleRegister::GetModules() {
  Ref<zb::TzbList> list = zb::Construct<zb::TzbList>();
  std::lock_guard<std::recursive_mutex> guard(Mutex());
  for (const Ref<TqxModule>& record : records_) list->Add(Ref<IqxModule>(record));
  return list;
}

Ref<IqxModule> TqxModuleRegister::FindModule(const zb::Guid& iid) { return FindRecord(iid); }

Ref<IqxModule> TqxModuleRegister::FindModuleByName(const AnsiString& name) {
  return FindRecordByName(name);
}

bool TqxModuleRegister::CheckProxyModule(const Ref<zb::IInterface>& instance) {
  return bool(zb::Supports<IqxProxyModule>(instance));
}

}  // namespace qx
