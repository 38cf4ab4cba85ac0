/*
 * Moves payment settings between the forms they are used in. TACHOptions is a published component
 * whose values can be copied from another instance or pushed into an IqxACHOptions, while
 * TTaxPaymentParams is packed into a single stream and rebuilt from it. That stream carries no
 * field tags, so its reader and writer must name the same parts in the same order.
 */
#include "tasks/component/payment_params.h"

#include "classlib/component/published.h"

namespace qx {

// A new option has to be added here, in Assign and in CopyToInterface, as nothing ties the three
// lists together. CombineTreshold is marked as currency because its integer is scaled: 1.50 is
// held as 15000.
ZB_PUBLISHED(
    TACHOptions, zb::TPersistent, zb::Published("BalanceBatches", &TACHOptions::BalanceBatches),
    zb::Published("BlockDebits", &TACHOptions::BlockDebits),
    zb::Published("DisplayCoNbrAndName", &TACHOptions::DisplayCoNbrAndName),
    zb::Published("CombineTrans", &TACHOptions::CombineTrans),
    zb::Published("UseSBEIN", &TACHOptions::UseSBEIN), zb::Published("VRQ", &TACHOptions::VRQ),
    zb::Published("SunTrust", &TACHOptions::SunTrust),
    zb::Published("BlockSBCredit", &TACHOptions::BlockSBCredit),
    zb::Published("FedReserve", &TACHOptions::FedReserve),
    zb::Published("Intercept", &TACHOptions::Intercept),
    zb::Published("PayrollHeader", &TACHOptions::PayrollHeader),
    zb::Published("DescReversal", &TACHOptions::DescReversal),
    zb::Published("BankOne", &TACHOptions::BankOne),
    zb::Published("EffectiveDate", &TACHOptions::EffectiveDate),
    zb::Published("CombineTreshold", &TACHOptions::CombineTreshold).AsCurrency().NoDefault(),
    zb::Published("CoId", &TACHOptions::CoId),
    zb::Published("SBEINOverride", &TACHOptions::SBEINOverride),
    zb::Published("Header", &TACHOptions::Header), zb::Published("Footer", &TACHOptions::Footer))

void TACHOptions::Assign(const zb::TPersistent* source) {
  // The cast gives null both for a null source and for another type, so both cases are left to the
  // base class.
  auto* other = dynamic_cast<const TACHOptions*>(source);
  if (!other) {
    zb::TPersistent::Assign(source);
    return;
  }
  BalanceBatches = other->BalanceBatches;
  BlockDebits = other->BlockDebits;
  DisplayCoNbrAndName = other->DisplayCoNbrAndName;
  CombineTrans = other->CombineTrans;
  UseSBEIN = other->UseSBEIN;
  VRQ = other->VRQ;
  SunTrust = other->SunTrust;
  BlockSBCredit = other->BlockSBCredit;
  FedReserve = other->FedReserve;
  Intercept = other->Intercept;
  PayrollHeader = other->PayrollHeader;
  DescReversal = other->DescReversal;
  BankOne = other->BankOne;
  EffectiveDate = other->EffectiveDate;
  CombineTreshold = other->CombineTreshold;
  CoId = other->CoId;
  SBEINOverride = other->SBEINOverride;
  Header = other->Header;
  Footer = other->Footer;
}

void TACHOptions::CopyToInterface(IqxACHOptions& options) const {
  options.SetBalanceBatches(BalanceBatches);
  options.SetBlockDebits(BlockDebits);
  options.SetCombineTrans(CombineTrans);
  options.SetUseSBEIN(UseSBEIN);
  options.SetVRQ(VRQ);
  options.SetSunTrust(SunTrust);
  options.SetBlockSBCredit(BlockSBCredit);
  options.SetFedReserve(FedReserve);
  options.SetIntercept(Intercept);
  options.SetPayrollHeader(PayrollHeader);
  options.SetDescReversal(DescReversal);
  options.SetBankOne(BankOne);
  options.SetEffectiveDate(EffectiveDate);
  // Handed on as stored, with no rescaling here.
  options.SetCombineTreshold(CombineTreshold);
  options.SetCoId(CoId);
  options.SetSBEINOverride(SBEINOverride);
  options.SetHeader(Header);
  options.SetFooter(Footer);
  options.SetDisplayCoNbrAndName(DisplayCoNbrAndName);
}

TUniversalDebitPaymentParams::TUniversalDebitPaymentParams()
    : dataSet_(zb::Construct<TqxClientDataSet>()) {
  // The fields must be defined before CreateDataSet, which builds the empty dataset from these
  // definitions.
  for (const char* name : {"SyGlobalAgencyNbr", "ClientID", "GroupId", "MainCoNbr"})
    dataSet_->FieldDefs().Add(name, zb::TFieldType::ftInteger);
  dataSet_->CreateDataSet();
}

// Both objects are made here because CreateFromStream reads straight into them and SaveToStream
// writes from them without a null test; code that replaces these public members must keep them
// set.
TTaxPaymentParams::TTaxPaymentParams()
    : PrintResults(zb::TMemStream::Create()), Warnings(zb::Construct<zb::TzbStringList>()) {}

std::unique_ptr<TTaxPaymentParams> TTaxPaymentParams::CreateFromStream(zb::IQxDualStream& stream) {
  auto params = std::make_unique<TTaxPaymentParams>();
  // Each read mirrors a write in SaveToStream; changing one side alone shifts everything that
  // follows.
  params->Value = stream.ReadInteger();
  // The holders differ in type, so they are visited through their common base in stream order.
  // Only their streams are filled: Eftps.Value stays at 1 and the universal debit dataset stays
  // empty, whatever they held when saved.
  for (TInterPackageData* holder : std::initializer_list<TInterPackageData*>{
           &params->Ach, &params->Eftps, &params->NyDebit, &params->MaDebit, &params->CaDebit,
           &params->UniversalDebit})
    stream.ReadStream(holder->Stream(), false);
  stream.ReadStream(params->PrintResults, false);
  // The whole list travels as one string, so no count of warnings is stored.
  params->Warnings->SetCommaText(stream.ReadString());
  params->PrintText = stream.ReadString();
  return params;
}

Ref<zb::IQxDualStream> TTaxPaymentParams::SaveToStream() const {
  Ref<zb::IQxDualStream> out = zb::TMemStream::Create();
  out->WriteInteger(Value);
  for (const TInterPackageData* holder : std::initializer_list<const TInterPackageData*>{
           &Ach, &Eftps, &NyDebit, &MaDebit, &CaDebit, &UniversalDebit})
    out->WriteStream(holder->Stream());
  out->WriteStream(PrintResults);
  out->WriteString(Warnings->GetCommaText());
  out->WriteString(PrintText);
  // Rewound so that the result can be passed directly to CreateFromStream, which starts at the
  // current position.
  out->SetPosition(0);
  return out;
}

}  // namespace qx
