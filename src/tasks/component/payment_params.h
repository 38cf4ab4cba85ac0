#pragma once
// The value holders of the payment task types: the ACH options of an ACH run in component
// form (TACHOptions) and the per-client bundle of tax payment parameters that the server
// hands back to the Process Tax Payments task (TTaxPaymentParams).

#include <cstdint>
#include <memory>

#include "classlib/component/persistent.h"
#include "classlib/object/string_list.h"
#include "data/datasets/client_dataset.h"
#include "data/get_data.h"
#include "framework/values/ach_options.h"

namespace qx {

// Published, in order: BalanceBatches, BlockDebits, DisplayCoNbrAndName, CombineTrans,
// UseSBEIN, VRQ, SunTrust, BlockSBCredit, FedReserve, Intercept, PayrollHeader,
// DescReversal, BankOne, EffectiveDate, CombineTreshold (Currency), CoId, SBEINOverride,
// Header, Footer; no stream defaults; all false, 0 or empty when made.
class TACHOptions : public zb::TPersistent {
  ZB_RTTI(TACHOptions, zb::TPersistent)

 public:
  bool BalanceBatches = false;
  bool BlockDebits = false;
  bool DisplayCoNbrAndName = false;
  int32_t CombineTrans = 0;
  bool UseSBEIN = false;
  bool VRQ = false;
  bool SunTrust = false;
  bool BlockSBCredit = false;
  bool FedReserve = false;
  bool Intercept = false;
  bool PayrollHeader = false;
  bool DescReversal = false;
  bool BankOne = false;
  bool EffectiveDate = false;
  int64_t CombineTreshold = 0;  // Currency: the amount x 10000
  AnsiString CoId;
  AnsiString SBEINOverride;
  AnsiString Header;
  AnsiString Footer;

  // From another TACHOptions: all nineteen values; anything else as TPersistent refuses.
  void Assign(const zb::TPersistent* source) override;
  // Sets the options through their setters: BalanceBatches, BlockDebits, CombineTrans,
  // UseSBEIN, VRQ, SunTrust, BlockSBCredit, FedReserve, Intercept, PayrollHeader,
  // DescReversal, BankOne, EffectiveDate, CombineTreshold, CoId, SBEINOverride, Header,
  // Footer, DisplayCoNbrAndName.
  void CopyToInterface(IqxACHOptions& options) const;

  TACHOptions() = default;  // for Construct only
};

// The payment parameter holders: each one memory stream, made empty.
class TAchPaymentParams : public TInterPackageData {};
class TEFTPSPaymentParams : public TInterPackageData {
 public:
  // Carried, not interpreted; 1 when made.
  int32_t Value = 1;
};
class TNyDebitPaymentParams : public TInterPackageData {};
class TMaDebitPaymentParams : public TInterPackageData {};
class TCaDebitPaymentParams : public TInterPackageData {};
// Adds a client dataset of four Integer fields, "SyGlobalAgencyNbr", "ClientID", "GroupId"
// and "MainCoNbr", opened empty; the dataset is not part of the stream form.
class TUniversalDebitPaymentParams : public TInterPackageData {
 public:
  TUniversalDebitPaymentParams();
  const Ref<TqxClientDataSet>& DataSet() const noexcept { return dataSet_; }

 private:
  Ref<TqxClientDataSet> dataSet_;
};

// Stream form, in order: Integer Value; nested streams (Integer length + bytes) of the ACH,
// EFTPS, New York, Massachusetts, California and universal debit parameters and of the
// print results; String warnings (the list's comma text); String print text.
class TTaxPaymentParams {
 public:
  TTaxPaymentParams();
  ZB_DISALLOW_COPY(TTaxPaymentParams);
  // Reads the form at the stream's position, each nested stream into its holder's stream;
  // "Stream read error" when the stream ends early.
  static std::unique_ptr<TTaxPaymentParams> CreateFromStream(zb::IQxDualStream& stream);
  // A new memory stream holding the form, rewound.
  Ref<zb::IQxDualStream> SaveToStream() const;

  int32_t Value = 0;
  TAchPaymentParams Ach;
  TEFTPSPaymentParams Eftps;
  TNyDebitPaymentParams NyDebit;
  TMaDebitPaymentParams MaDebit;
  TCaDebitPaymentParams CaDebit;
  TUniversalDebitPaymentParams UniversalDebit;
  Ref<zb::IQxDualStream> PrintResults;
  Ref<zb::TzbStringList> Warnings;
  AnsiString PrintText;
};

}  // namespace qx
