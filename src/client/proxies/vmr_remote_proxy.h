#pragma once
// The client's remote mail room: the proxy of the server's "VMRRemote" module.

#include "client/proxies/service_proxy.h"
#include "framework/services/common_interfaces.h"

namespace qx {

// The release kinds as they travel: the ordinals of the set's members in increasing order,
// in decimal, separated by ";" ({0, 2} gives "0;2", the empty set "").
AnsiString ReleaseTypeText(const TVmrReleaseTypes& releaseTypes);

// Each method is one request without "ClientID"; stateless. Local work: the printer list is
// read from the answer's stream, report results are written into a stream of their own, and
// release kinds travel as their text.
class TqxVmrRemoteProxy : public TqxServiceProxy, public virtual IqxVmrRemote {
  ZB_INTERFACES(TqxServiceProxy, IqxVmrRemote)
 public:
  TqxVmrRemoteProxy() : TqxServiceProxy("VMRRemote", false) {}

  AnsiString StoreFile(const AnsiString& fileName, const Ref<zb::IInterface>& content,
                       bool autoRename) override;
  Ref<IStream> RetrieveFile(const AnsiString& fileName) override;
  bool FileDoesExist(const AnsiString& fileName) override;
  void DeleteFile(const AnsiString& fileName) override;
  bool CheckScannedBarcode(const AnsiString& barCode, AnsiString& expectedBarcode,
                           AnsiString& lastScannedBarcode) override;
  void RemoveScannedBarcode(const AnsiString& barCode) override;
  void RemoveScannedBarcodes(const AnsiString& mailBoxBarCode) override;
  AnsiString PutInBoxes(const AnsiString& barCode, const AnsiString& toBarCode) override;
  AnsiString FindInBoxes(const AnsiString& barCode) override;
  void RemoveFromBoxes(const AnsiString& barCode) override;
  Ref<IStream> RetrievePickupSheetsXMLData() override;
  // An int32 count and as many 752-byte records; a count beyond the stream fails with
  // "Stream read error" before anything is allocated. No stream gives an empty list.
  TPrinterInfoArray GetPrinterList() override;
  void PrintRwResults(TrwReportResults& aRepResults) override;
  void ProcessRelease(int32_t topBoxNbr, TVmrReleaseTypes releaseType) override;
  void ProcessRevert(int32_t topBoxNbr) override;
};

// Registers the proxy (a new one per look-up) as "VMR Remote".
void RegisterVmrRemoteModule(IqxModuleRegister& reg);

}  // namespace qx
