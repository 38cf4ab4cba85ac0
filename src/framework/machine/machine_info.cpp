/*
 * Gathers the machine's identity and its printers, with print offsets kept in the settings, and
 * moves both through streams. Facts and printer names come from two replaceable providers, made on
 * first use under one mutex. Constructing TqxMachineInfo reads the facts once and makes the
 * printers list; Load fills that list from the installed printers and lays the saved offsets over
 * them, and Save writes it back. The stream methods come in pairs that must keep the same fields
 * in the same order.
 */
#include "framework/machine/machine_info.h"

#include <cstring>
#include <mutex>

#include "classlib/base/exception.h"
#include "classlib/util/basic_utils.h"
#include "framework/core/mainboard.h"
#include "framework/machine/cups_printer_provider.h"
#include "platform/network_info.h"
#include "transport/payload_codec.h"

namespace qx {

using zb::Ref;

namespace {

constexpr const char* kPrintersKey = "Settings\\Printers";

class SystemMachineFacts : public MachineFactsProvider {
 public:
  AnsiString ComputerName() override { return zb::GetLocalComputerName(); }
  AnsiString IPAddress() override { return zb::platform::FirstNonLoopbackIPv4(); }
  std::array<uint8_t, 4> MachineID() override { return MachineIdentifier(); }
};

std::mutex g_providersMutex;
std::shared_ptr<MachineFactsProvider> g_facts;
std::shared_ptr<PrinterProvider> g_printers;

std::shared_ptr<MachineFactsProvider> Facts() {
  std::lock_guard<std::mutex> guard(g_providersMutex);
  if (!g_facts) g_facts = std::make_shared<SystemMachineFacts>();
  // Handing out a shared_ptr copy keeps the provider alive for the caller even if it is replaced
  // meanwhile.
  return g_facts;
}

// The collection's lock for a whole Load or Save.
class CollectionLock {
 public:
  // Holds a reference only, so the collection must outlive the lock; the destructor unlocks on a
  // throw as well.
  explicit CollectionLock(zb::IzbCollection& c) : c_(c) { c_.Lock(); }
  ~CollectionLock() { c_.Unlock(); }
  CollectionLock(const CollectionLock&) = delete;
  CollectionLock& operator=(const CollectionLock&) = delete;

 private:
  zb::IzbCollection& c_;
};

}  // namespace

std::shared_ptr<PrinterProvider> Printers() {
  std::lock_guard<std::mutex> guard(g_providersMutex);
  if (!g_printers) g_printers = std::make_shared<CupsPrinterProvider>();
  return g_printers;
}

// The default for providers that only list printers: a job is refused unless a subclass overrides
// this.
void PrinterProvider::PrintFile(const AnsiString& printer, const std::string&, const AnsiString&) {
  throw zb::Exception("Printer " + printer + " does not take jobs");
}

void SetMachineFactsProvider(std::shared_ptr<MachineFactsProvider> provider) {
  std::lock_guard<std::mutex> guard(g_providersMutex);
  // Null brings back the system's own facts, since Facts makes a new default when it finds none.
  g_facts = std::move(provider);
}

void SetPrinterProvider(std::shared_ptr<PrinterProvider> provider) {
  std::lock_guard<std::mutex> guard(g_providersMutex);
  g_printers = std::move(provider);
}

// ---- printer

void TqxPrinterInfo::WriteSelfToStream(zb::IQxDualStream& stream) {
  zb::TzbNamedObject::WriteSelfToStream(stream);
  stream.WriteShortString(GetName());
  stream.WriteInteger(GetVOffset());
  stream.WriteInteger(GetHOffset());
}

void TqxPrinterInfo::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  zb::TzbNamedObject::ReadSelfFromStream(stream, revision);
  // The revision goes to the base class alone, so a field added here would be read from every
  // stream, whatever its revision.
  SetName(stream.ReadShortString());
  SetVOffset(stream.ReadInteger());
  SetHOffset(stream.ReadInteger());
}

// ---- printers list

Ref<IqxPrinterInfo> TqxPrintersList::GetPrinter(int32_t index) {
  return zb::As<IqxPrinterInfo>(GetChild(index));
}

Ref<IqxPrinterInfo> TqxPrintersList::FindPrinter(const AnsiString& name) {
  return zb::Supports<IqxPrinterInfo>(FindChildByName(name));
}

void TqxPrintersList::Load() { LoadFrom(*MainboardAppSettings()); }

void TqxPrintersList::Save() { SaveTo(*MainboardAppSettings()); }

void TqxPrintersList::LoadFrom(zb::IzbSettings& settings) {
  // Asked before the lock is taken, so other users of the list do not wait for the provider.
  std::vector<AnsiString> installed = Printers()->PrinterNames();
  CollectionLock lock(*this);
  RemoveAllChildren();
  Ref<zb::IzbCollection> self(this);
  for (const AnsiString& name : installed) {
    if (FindChildByName(name)) continue;  // CUPS lists a name once; be safe anyway
    Ref<TqxPrinterInfo> printer = zb::Construct<TqxPrinterInfo>();
    printer->SetName(name);
    // A fresh key for a printer without saved settings; a matching entry below replaces it, so a
    // saved printer keeps its key from save to save.
    printer->settingsKey = zb::GetUniqueID();
    printer->SetOwner(self);
  }
  Ref<zb::IzbStringList> keys = settings.GetChildNames(kPrintersKey);
  for (int32_t i = 0; i < keys->GetCount(); ++i) {
    const AnsiString key = keys->Get(i);
    const AnsiString base = AnsiString(kPrintersKey) + "\\" + key + "\\";
    const AnsiString name = settings.GetString(base + "PrinterName");
    if (name.empty()) continue;
    auto* printer = dynamic_cast<TqxPrinterInfo*>(FindChildByName(name).get());
    // Offsets saved for a printer that is not installed are passed over, and the next SaveTo drops
    // them, as it writes listed printers only.
    if (!printer) continue;
    printer->SetVOffset(settings.GetValue(base + "VOffset", zb::Variant(int32_t(0))).AsInteger());
    printer->SetHOffset(settings.GetValue(base + "HOffset", zb::Variant(int32_t(0))).AsInteger());
    printer->settingsKey = key;
  }
}

void TqxPrintersList::SaveTo(zb::IzbSettings& settings) {
  CollectionLock lock(*this);
  // Clearing the whole key first removes entries of printers no longer listed.
  settings.DeleteKey(kPrintersKey);
  for (int32_t i = 0; i < ChildCount(); ++i) {
    auto* printer = dynamic_cast<TqxPrinterInfo*>(GetChild(i).get());
    if (!printer) continue;
    const AnsiString base = AnsiString(kPrintersKey) + "\\" + printer->settingsKey + "\\";
    settings.SetString(base + "PrinterName", printer->GetName());
    settings.SetInteger(base + "VOffset", printer->GetVOffset());
    settings.SetInteger(base + "HOffset", printer->GetHOffset());
  }
}

// ---- machine information

void TqxMachineInfo::DoOnConstruction() {
  zb::TzbInterfacedObject::DoOnConstruction();
  std::shared_ptr<MachineFactsProvider> facts = Facts();
  std::array<uint8_t, 4> id = facts->MachineID();
  // Takes the four bytes in memory order: on a little-endian machine {1, 2, 0, 0} becomes 513.
  std::memcpy(&machineID_, id.data(), 4);
  computerName_ = facts->ComputerName();
  ipAddress_ = facts->IPAddress();
  machineIDText_ = MachineKeyFromIdentifier(id);
  // The stream methods use printers_ without a null check, so it must exist from here on.
  printers_ = zb::Construct<TqxPrintersList>();
}

void TqxMachineInfo::WriteSelfToStream(zb::IQxDualStream& stream) {
  zb::TzbInterfacedObject::WriteSelfToStream(stream);
  stream.WriteInteger(machineID_);
  stream.WriteShortString(computerName_);
  stream.WriteShortString(ipAddress_);
  stream.WriteString(machineIDText_);
  printers_->WriteToStream(stream);
}

void TqxMachineInfo::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  zb::TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  // Replaces the facts of this machine, taken at construction, with those held in the stream.
  machineID_ = stream.ReadInteger();
  computerName_ = stream.ReadShortString();
  ipAddress_ = stream.ReadShortString();
  machineIDText_ = stream.ReadString();
  printers_->ReadFromStream(stream);
}

}  // namespace qx
