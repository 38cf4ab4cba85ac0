#pragma once
// Machine information (type ID "MachineInfo"): the workstation's computer name, IP address,
// 4-byte machine identifier with its key text, and the installed printers with the print
// offsets the user set for each (type IDs "PrintersList", "PrinterInfo"), kept under
// "Settings\Printers\" of the per-user settings.
//
// The facts come from providers: by default the system's (host name, first non-loopback
// IPv4 address, machine-id file; printers from CUPS); tests install fakes.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classlib/object/collection.h"
#include "classlib/runtime/settings.h"

namespace qx {

using zb::AnsiString;

class IqxPrinterInfo : public virtual zb::IInterface {
 public:
  ZB_IID("{15C1DCBB-7590-4896-ADDD-8F5D8BC90304}");
  virtual AnsiString GetName() = 0;
  virtual int32_t GetVOffset() = 0;
  virtual void SetVOffset(int32_t offset) = 0;
  virtual int32_t GetHOffset() = 0;
  virtual void SetHOffset(int32_t offset) = 0;
};

class IqxPrintersList : public virtual zb::IInterface {
 public:
  ZB_IID("{8305EFFC-3CF6-4052-9294-A8C7110BF95B}");
  virtual int32_t Count() = 0;
  virtual zb::Ref<IqxPrinterInfo> GetPrinter(int32_t index) = 0;
  // The system's printers, with the offsets stored in the process's per-user settings.
  virtual void Load() = 0;
  // Replaces the stored printers with this list's.
  virtual void Save() = 0;
  // Without regard to case; nil when none.
  virtual zb::Ref<IqxPrinterInfo> FindPrinter(const AnsiString& name) = 0;
};

class IqxMachineInfo : public virtual zb::IInterface {
 public:
  ZB_IID("{17478026-EE9D-48E4-8BC3-A8CE1AD9339D}");
  virtual AnsiString GetComputerName() = 0;
  virtual int32_t GetMachineID() = 0;
  virtual AnsiString GetIPAddress() = 0;
  // The machine ID's four bytes as 8 upper-case hex digits, normalised to 16 characters:
  // an identification only, never the key of stored secrets.
  virtual AnsiString GetMachineIDText() = 0;
  virtual zb::Ref<IqxPrintersList> GetPrintersList() = 0;
};

// What the machine information asks of the system.
class MachineFactsProvider {
 public:
  virtual ~MachineFactsProvider() = default;
  virtual AnsiString ComputerName() = 0;
  // Dotted IPv4 address; "" when there is none.
  virtual AnsiString IPAddress() = 0;
  // The 4-byte identifier, in memory order.
  virtual std::array<uint8_t, 4> MachineID() = 0;
};

// The system's printers, in the system's order.
class PrinterProvider {
 public:
  virtual ~PrinterProvider() = default;
  virtual std::vector<AnsiString> PrinterNames() = 0;
  // The system's default printer; "" when none is set (this base: none).
  virtual AnsiString DefaultPrinter() { return {}; }
  // Sends a PDF file to the printer as one job named `title`; a refused job raises
  // zb::Exception with the system's reason (this base refuses every job).
  virtual void PrintFile(const AnsiString& printer, const std::string& fileName,
                         const AnsiString& title);
};

// Null restores the system's providers.
void SetMachineFactsProvider(std::shared_ptr<MachineFactsProvider> provider);
void SetPrinterProvider(std::shared_ptr<PrinterProvider> provider);
// The provider in use (the system's CUPS printers unless one was set).
std::shared_ptr<PrinterProvider> Printers();

// One printer. SettingsKey (not streamed) names its key under "Settings\Printers\". Own
// data: ShortString name, Integer VOffset, Integer HOffset.
class TqxPrinterInfo : public zb::TzbNamedObject, public virtual IqxPrinterInfo {
  ZB_INTERFACES(zb::TzbNamedObject, IqxPrinterInfo)
  ZB_CLASS(TqxPrinterInfo, zb::TzbNamedObject, "PrinterInfo")
 public:
  AnsiString GetName() override { return zb::TzbNamedObject::GetName(); }
  int32_t GetVOffset() override { return vOffset_.load(); }
  void SetVOffset(int32_t offset) override { vOffset_.store(offset); }
  int32_t GetHOffset() override { return hOffset_.load(); }
  void SetHOffset(int32_t offset) override { hOffset_.store(offset); }
  // Read and changed under the owning list's lock.
  AnsiString settingsKey;

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  std::atomic<int32_t> vOffset_{0};
  std::atomic<int32_t> hOffset_{0};
};

// The printers; Load and Save hold the list's lock for their whole run. No own data: the
// stream form is the children's.
class TqxPrintersList : public zb::TzbCollection, public virtual IqxPrintersList {
  ZB_INTERFACES(zb::TzbCollection, IqxPrintersList)
  ZB_CLASS(TqxPrintersList, zb::TzbCollection, "PrintersList")
 public:
  int32_t Count() override { return ChildCount(); }
  zb::Ref<IqxPrinterInfo> GetPrinter(int32_t index) override;
  void Load() override;
  void Save() override;
  zb::Ref<IqxPrinterInfo> FindPrinter(const AnsiString& name) override;

  // Load and Save against the given per-user settings.
  void LoadFrom(zb::IzbSettings& settings);
  void SaveTo(zb::IzbSettings& settings);
};

// The construction hook gathers the facts once; reading a stream replaces them with
// another machine's. Own data: Integer MachineID, ShortString ComputerName, ShortString
// IPAddress, String MachineIDText, then the printers list's plain form.
class TqxMachineInfo : public zb::TzbInterfacedObject, public virtual IqxMachineInfo {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxMachineInfo)
  ZB_CLASS(TqxMachineInfo, zb::TzbInterfacedObject, "MachineInfo")
 public:
  void DoOnConstruction() override;
  AnsiString GetComputerName() override { return computerName_; }
  int32_t GetMachineID() override { return machineID_; }
  AnsiString GetIPAddress() override { return ipAddress_; }
  AnsiString GetMachineIDText() override { return machineIDText_; }
  zb::Ref<IqxPrintersList> GetPrintersList() override { return printers_; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  int32_t machineID_ = 0;
  AnsiString computerName_;
  AnsiString ipAddress_;
  AnsiString machineIDText_;
  zb::Ref<TqxPrintersList> printers_;
};

}  // namespace qx
