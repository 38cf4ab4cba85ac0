#pragma once
// The module register: the process's directory of service modules. Each module registers a
// factory under an interface ID and a display name; callers ask for the module of an ID or
// a name and get whatever the factory makes (it runs again on every lookup).
//
// Plug-in packages are ELF shared objects kept under a ".bpl" name; loading one runs its
// exported `extern "C" void QxRegisterModules(qx::IqxModuleRegister*)`, which registers its
// modules. The library stays loaded until every record (and with it every factory) that it
// registered is gone.

#include <functional>
#include <memory>
#include <vector>

#include "classlib/object/collection.h"
#include "classlib/object/list.h"

namespace qx {

using zb::AnsiString;

// Fills `instance` with an instance of the module (a new one or a shared one, as the
// module decides).
using TqxModuleFactory = std::function<void(zb::Ref<zb::IInterface>& instance)>;

class IqxModule : public virtual zb::IInterface {
 public:
  ZB_IID("{261AE801-63ED-4280-A5AF-5C96889C75C7}");
  virtual AnsiString GetModuleName() = 0;
  virtual zb::Guid GetModuleIID() = 0;
};

// Implemented by remote proxies only; its presence is what counts.
class IqxProxyModule : public virtual zb::IInterface {
 public:
  ZB_IID("{D9303866-4876-4BD7-A7F0-35F6E38301CB}");
  virtual void ProxyModule() = 0;
};

class IqxModuleRegister : public virtual zb::IInterface {
 public:
  ZB_IID("{5E41EA62-8E80-47E0-99ED-90542A04A656}");
  // "Module {IID} is already registered"; a name another record has (without regard to
  // case) fails with the collection's "Object with name ..." text.
  virtual void RegisterModule(TqxModuleFactory factory, const zb::Guid& iid,
                              const AnsiString& name) = 0;
  // The factory's instance; nil when missing and allowed, else "Module {IID} is not
  // registered". The factory runs outside the register's lock.
  virtual zb::Ref<zb::IInterface> GetModule(const zb::Guid& iid, bool allowMissing) = 0;
  // As GetModule, by name without regard to case: "Module \"<name>\" is not registered".
  virtual zb::Ref<zb::IInterface> GetModuleByName(const AnsiString& name, bool allowMissing) = 0;
  // A bare name becomes the program folder + the name with the extension ".bpl". True when
  // the package registered a module; one that registers nothing is unloaded again.
  virtual bool LoadModulePackage(const AnsiString& fileName) = 0;
  // A snapshot of the records (IqxModule) in registration order.
  virtual zb::Ref<zb::IzbList> GetModules() = 0;
  // The record, or nil; the factory is not called.
  virtual zb::Ref<IqxModule> FindModule(const zb::Guid& iid) = 0;
  virtual zb::Ref<IqxModule> FindModuleByName(const AnsiString& name) = 0;
  // True when the instance is a remote proxy (supports IqxProxyModule).
  virtual bool CheckProxyModule(const zb::Ref<zb::IInterface>& instance) = 0;
};

namespace detail {
class ModulePackage;
}

// One registration. Immutable once listed.
class TqxModule : public zb::TzbNamedObject, public virtual IqxModule {
  ZB_INTERFACES(zb::TzbNamedObject, IqxModule)
  ZB_CLASS(TqxModule, zb::TzbNamedObject, zb::TzbNamedObject::TypeID())
 public:
  AnsiString GetModuleName() override { return GetName(); }
  zb::Guid GetModuleIID() override { return iid_; }
  const TqxModuleFactory& Factory() const { return factory_; }

 private:
  friend class TqxModuleRegister;
  // Declared before the factory, so the factory (whose code may live in the package) goes
  // first and the package is unloaded after it.
  std::shared_ptr<detail::ModulePackage> package_;
  zb::Guid iid_;
  TqxModuleFactory factory_;
};

// The register: a collection of TqxModule records in registration order under the
// collection's lock. Registration is meant for single-threaded start-up (the check for an
// existing ID and the adding are two steps); lookups may come from any thread.
class TqxModuleRegister : public zb::TzbCollection, public virtual IqxModuleRegister {
  ZB_INTERFACES(zb::TzbCollection, IqxModuleRegister)
  ZB_CLASS(TqxModuleRegister, zb::TzbCollection, zb::TzbCollection::TypeID())
 public:
  // `programFolder` (ending in "/") is where bare package names are looked for.
  static zb::Ref<TqxModuleRegister> Create(const AnsiString& programFolder);
  ~TqxModuleRegister() override;

  void RegisterModule(TqxModuleFactory factory, const zb::Guid& iid,
                      const AnsiString& name) override;
  zb::Ref<zb::IInterface> GetModule(const zb::Guid& iid, bool allowMissing) override;
  zb::Ref<zb::IInterface> GetModuleByName(const AnsiString& name, bool allowMissing) override;
  bool LoadModulePackage(const AnsiString& fileName) override;
  zb::Ref<zb::IzbList> GetModules() override;
  zb::Ref<IqxModule> FindModule(const zb::Guid& iid) override;
  zb::Ref<IqxModule> FindModuleByName(const AnsiString& name) override;
  bool CheckProxyModule(const zb::Ref<zb::IInterface>& instance) override;

 private:
  zb::Ref<TqxModule> FindRecord(const zb::Guid& iid);
  zb::Ref<TqxModule> FindRecordByName(const AnsiString& name);
  zb::Ref<zb::IInterface> Produce(const zb::Ref<TqxModule>& record);

  AnsiString programFolder_;
  // The records in registration order; guarded by the collection's lock.
  std::vector<zb::Ref<TqxModule>> records_;
  // The package being loaded; its registrations hold it.
  std::shared_ptr<detail::ModulePackage> loading_;
};

}  // namespace qx
