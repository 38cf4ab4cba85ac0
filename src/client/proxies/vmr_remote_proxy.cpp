/*
 * Forwards mail room operations to the server, one request per call, and converts the named values
 * of the answer to the declared types. Operations without a result still wait for the reply and
 * then drop it. Printer lists, report results and release kinds need a conversion on the client,
 * since they travel as streams or text.
 */
#include "client/proxies/vmr_remote_proxy.h"

#include "framework/values/report_results.h"

namespace qx {

AnsiString ReleaseTypeText(const TVmrReleaseTypes& releaseTypes) {
  AnsiString text;
  for (size_t kind = 0; kind < releaseTypes.size(); ++kind) {
    // Only members of the set add text: for {1, 3} the loop skips 0 and 2 and yields "1;3".
    if (!releaseTypes.test(kind)) continue;
    // The separator goes before each number except the first, so the text never starts or ends
    // with one.
    if (!text.empty()) text += ';';
    text += std::to_string(kind);
  }
  return text;
}

AnsiString TqxVmrRemoteProxy::StoreFile(const AnsiString& fileName,
                                        const Ref<zb::IInterface>& content, bool autoRename) {
  return Call("StoreFile")
      .In("FileName", fileName)
      .In("Content", ObjectValue(content))
      .In("AutoRename", autoRename)
      .Send()
      .String("Result");
}

Ref<zb::IQxDualStream> TqxVmrRemoteProxy::RetrieveFile(const AnsiString& fileName) {
  // The stream is handed on without a rewind, unlike in GetPrinterList.
  return Call("RetrieveFile").In("FileName", fileName).Send().Stream("Result");
}

bool TqxVmrRemoteProxy::FileDoesExist(const AnsiString& fileName) {
  // The answer is compared with the number 0 instead of being read as a Boolean, so a count or
  // code other than 0 also means true.
  return Call("FileDoesExist").In("FileName", fileName).Send().NonZero("Result");
}

void TqxVmrRemoteProxy::DeleteFile(const AnsiString& fileName) {
  Call("DeleteFile").In("FileName", fileName).Send();
}

bool TqxVmrRemoteProxy::CheckScannedBarcode(const AnsiString& barCode, AnsiString& expectedBarcode,
                                            AnsiString& lastScannedBarcode) {
  // Both outputs are emptied before they are added as inputs, so the server receives empty texts
  // whatever the caller passed in. If the call throws, the caller is left with empty texts too.
  expectedBarcode.clear();
  lastScannedBarcode.clear();
  TqxProxyReply reply = Call("CheckScannedBarcode")
                            .In("BarCode", barCode)
                            .In("ExpectedBarcode", expectedBarcode)
                            .In("LastScannedBarcode", lastScannedBarcode)
                            .Send();
  // The answer returns the two texts under the same names they were sent with.
  expectedBarcode = reply.String("ExpectedBarcode");
  lastScannedBarcode = reply.String("LastScannedBarcode");
  return reply.NonZero("Result");
}

void TqxVmrRemoteProxy::RemoveScannedBarcode(const AnsiString& barCode) {
  Call("RemoveScannedBarcode").In("BarCode", barCode).Send();
}

void TqxVmrRemoteProxy::RemoveScannedBarcodes(const AnsiString& mailBoxBarCode) {
  Call("RemoveScannedBarcodes").In("MailBoxBarCode", mailBoxBarCode).Send();
}

AnsiString TqxVmrRemoteProxy::PutInBoxes(const AnsiString& barCode, const AnsiString& toBarCode) {
  return Call("PutInBoxes")
      .In("BarCode", barCode)
      .In("ToBarCode", toBarCode)
      .Send()
      .String("Result");
}

AnsiString TqxVmrRemoteProxy::FindInBoxes(const AnsiString& barCode) {
  return Call("FindInBoxes").In("BarCode", barCode).Send().String("Result");
}

void TqxVmrRemoteProxy::RemoveFromBoxes(const AnsiString& barCode) {
  Call("RemoveFromBoxes").In("BarCode", barCode).Send();
}

Ref<zb::IQxDualStream> TqxVmrRemoteProxy::RetrievePickupSheetsXMLData() {
  return Call("RetrievePickupSheetsXMLData").Send().Stream("Result");
}

TPrinterInfoArray TqxVmrRemoteProxy::GetPrinterList() {
  Ref<zb::IQxDualStream> stream = Call("GetPrinterList").Send().Stream("Result");
  if (!stream) return {};
  // The count is read from the current position, so the stream has to stand at its start.
  stream->SetPosition(0);
  return ReadPrinterInfoArray(*stream);
}

void TqxVmrRemoteProxy::PrintRwResults(TrwReportResults& aRepResults) {
  // The results are written to a stream first, and that stream is what travels as the parameter.
  Call("PrintRwResults").In("ARepResults", ObjectValue(aRepResults.SaveToStream())).Send();
}

void TqxVmrRemoteProxy::ProcessRelease(int32_t topBoxNbr, TVmrReleaseTypes releaseType) {
  Call("ProcessRelease")
      .In("TopBoxNbr", topBoxNbr)
      .In("ReleaseType", ReleaseTypeText(releaseType))
      .Send();
}

void TqxVmrRemoteProxy::ProcessRevert(int32_t topBoxNbr) {
  Call("ProcessRevert").In("TopBoxNbr", topBoxNbr).Send();
}

void RegisterVmrRemoteModule(IqxModuleRegister& reg) {
  reg.RegisterModule([](Ref<zb::IInterface>& out) { out = zb::Construct<TqxVmrRemoteProxy>(); },
                     IqxVmrRemote::IID, "VMR Remote");
}

}  // namespace qx
