#pragma once
// Electronic delivery: one service with three methods (e-mail of a box's results to one
// address, upload to an FTP server, direct e-mail to employees) on one medium, the
// electronic medium, whose view and print passwords protect the results. The medium can
// also be written to a disc from its mail box. Used by one thread per run.

#include <functional>
#include <vector>

#include "mailroom/model/vmr_delivery.h"
#include "mailroom/model/vmr_media.h"

namespace qx {

class TZbFTP;

class TVmrEDeliveryService : public TVmrDeliveryService {
  ZB_RTTI(TVmrEDeliveryService, TVmrDeliveryService)

 public:
  std::vector<const zb::RttiClass*> GetDeliveryMethodClasses() override;
};

// VIEW_PASSWORD and PRINT_PASSWORD (strings of 20) per owner.
class TVmrEMedia : public TVmrMediaType {
  ZB_RTTI(TVmrEMedia, TVmrMediaType)

 public:
  void DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                           zb::TzbFieldDefs& fieldDefs) override;
  AnsiString GetOwnerEditFrameClass() override { return "TVmrEMediaClParamFrame"; }
  // Protects each result with data by the medium's passwords (one set serves as both).
  void ApplyPasswords(TrwReportResults& results);
  // Writes the box's results as .rwa files into a new temporary folder and shows the CD
  // writer on it; the folder goes whatever the user did. Text stays empty.
  void DeliverFromMailBox(TqxClientDataSet& box, AnsiString& text) override;
};

// The base of the three methods: the electronic medium only, a count of delivered results.
class TVmrEDelivery : public TVmrDeliveryMethod {
  ZB_RTTI(TVmrEDelivery, TVmrDeliveryMethod)

 public:
  int32_t DeliveredCount = 0;

  std::vector<const zb::RttiClass*> GetMediaTypeClasses() override;
  // Clears PRINTED_TIME of the box row only; the e-mailed counters stay.
  void StartBoxProcessing(TVmrMediaType& media, TqxClientDataSet& box) override;
  void DeliverMedium(TVmrMediaType& media, TqxClientDataSet& box,
                     TrwReportResults& results) override;

 protected:
  // The medium of a delivery, which must be electronic (assertion).
  static TVmrEMedia& ElectronicMedium(TVmrMediaType& media);
  // SCANNED_TIME and SHIPPED_TIME of the box row take its PRINTED_TIME.
  static void StampShipped(TqxClientDataSet& box);
};

// EMAIL_ADDRESS (string of 80) and SAVE_ASCII (integer, 1 saves ASCII results) per owner.
// Each box's results are merged by the local report engine and gathered; at the finish,
// under flag 2, each gathered set is mailed and/or saved.
class TVmrEmailDeliveryMethod : public TVmrEDelivery {
  ZB_RTTI(TVmrEmailDeliveryMethod, TVmrEDelivery)

 public:
  std::vector<Ref<TrwReportResults>> Gathered;

  void DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                           zb::TzbFieldDefs& fieldDefs) override;
  AnsiString GetOwnerEditFrameClass() override { return "TVmrEmail2EditFrame"; }
  AnsiString GetBureauEditFrameClass() override { return "TVmrEmailEditFrame"; }
  void DeliverMedium(TVmrMediaType& media, TqxClientDataSet& box,
                     TrwReportResults& results) override;
  // "Email to " and EMAIL_ADDRESS.
  void WriteAddressee() override;
  void ResetDelivery() override;
  void FinishDelivery(TqxClientDataSet& boxes) override;
  void SendCollectedResults(TrwReportResults& results);
};

// PATH (string of 60) per owner, FTP_SERVER (string of 60) for the bureau; the bureau's
// USER_NAME and PASSWORD log in. Each box goes into a new folder named by the server time.
class TVmrFtpDeliveryMethod : public TVmrEDelivery {
  ZB_RTTI(TVmrFtpDeliveryMethod, TVmrEDelivery)

 public:
  void DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                           zb::TzbFieldDefs& fieldDefs) override;
  void DeclareBureauOptions(int32_t& recordCount, zb::TzbFieldDefs& fieldDefs) override;
  AnsiString GetOwnerEditFrameClass() override { return "TVmrFtp2EditFrame"; }
  AnsiString GetBureauEditFrameClass() override { return "TVmrFtpEditFrame"; }
  void DeliverMedium(TVmrMediaType& media, TqxClientDataSet& box,
                     TrwReportResults& results) override;
  void UploadResults(TrwReportResults& results);
  // "Ftp to " and PATH.
  void WriteAddressee() override;
};

// Employee results go to the employees (flag 4) before the box is delivered; anything
// else that reaches the method cannot be delivered by it.
class TVmrDirectEmailDeliveryMethod : public TVmrEDelivery {
  ZB_RTTI(TVmrDirectEmailDeliveryMethod, TVmrEDelivery)

 public:
  AnsiString GetBureauEditFrameClass() override { return "TVmrEmailEditFrame"; }
  // Raises EInvalidParameters (help context 1000016).
  void DeliverMedium(TVmrMediaType& media, TqxClientDataSet& box,
                     TrwReportResults& results) override;
  // "Direct email".
  void WriteAddressee() override;
};

// The upload name of a result: job description, "-", report name and ".rwa", every
// character other than a letter, a digit, "(", ")" or "." made "_" (one path component).
AnsiString VmrFtpUploadName(const TrwReportResult& result);
// The upload names of one box's results, in order: a name already taken in the box gets
// "(n)" before ".rwa" with the smallest n from 2 that is free, so no upload replaces another.
std::vector<AnsiString> VmrFtpUploadNames(const TrwReportResults& results);
// The folder of one upload: the time as "MM_DD_YYYY__HH_NN_SS__ZZZ".
AnsiString VmrFtpFolderName(zb::TDateTime serverTime);

// The FTP client's settings from the configuration: "VMR\FtpTLS" (off, if offered, the
// default, or required), "VMR\FtpPassive" (passive transfers when true) and
// "VMR\FtpTimeout" (seconds for each wait, 60 when unset).
void ApplyVmrFtpSettings(TZbFTP& ftp);
// Called with each new client after its settings (tests point it at their own server's
// port); none by default. Process-wide, guarded.
void SetVmrFtpClientSetup(std::function<void(TZbFTP&)> setup);

// Registers the service, the methods and the medium, in their order.
void RegisterVmrElectronicClasses();

}  // namespace qx
