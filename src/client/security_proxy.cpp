/*
 * Gives the client its account, its rights and access to the security structures kept by the
 * server. GetAuthorization fills the stored rights as a side effect, and GetAccountRights returns
 * them, or the system account's rights while those are enabled. SecurityChanged sends nothing; it
 * marks the rights as outdated, and the next GetAccountRights fetches them again. The structure,
 * account and password calls are plain requests that leave this stored state alone.
 */
#include "client/security_proxy.h"

#include "classlib/util/date_utils.h"
#include "classlib/util/text_utils.h"
#include "framework/core/context.h"
#include "framework/security/security_structure.h"

namespace qx {

namespace {

// The trailing space belongs to the prefix, so cutting off its length leaves just the name.
constexpr std::string_view kRightsPrefix = "Rights ";
constexpr std::string_view kAccountPrefix = "Account ";

bool StartsWithText(const AnsiString& text, std::string_view prefix) {
  return zb::StrStartsWith(text, prefix, zb::CaseSensitivity::Insensitive);
}

// The reply's object as the declared interface: nil for no object, EIntfCastError for an
// object of another kind.
template <class I>
Ref<I> ReplyValue(const Ref<IqxDatagram>& reply, const char* name) {
  return zb::As<I>(reply->GetParams()->GetValue(name).AsInterface());
}

}  // namespace

zb::Ref<TqxGuestAccount> TqxGuestAccount::Create(const AnsiString& domain) {
  zb::Ref<TqxGuestAccount> account = zb::Construct<TqxGuestAccount>();
  account->domain_ = domain;
  account->userName_ = "Guest";
  account->internalNbr_ = -2147483647;
  account->accountType_ = 1;
  account->rightsName_ = "Guest";
  // Dates count in days, so the guest account expires about 2700 years from now.
  account->expirationDate_ = zb::Now() + 1000000;
  return account;
}

bool IsGuestUserName(const AnsiString& userName) { return zb::SameText(userName, "Guest"); }

void TqxSecurityProxy::DoOnConstruction() {
  TqxProxyModule::DoOnConstruction();
  guestAccount_ = TqxGuestAccount::Create();
}

// A guest is answered locally without a request. Anyone else is authorized by the server, and one
// reply supplies both the account and its rights. A thread without a context or account takes the
// server path and fails in CreateDatagram.
Ref<IqxUserAccount> TqxSecurityProxy::GetAuthorization() {
  Ref<IqxContext> context = Context();
  Ref<IqxUserAccount> account = context ? context->GetUserAccount() : nullptr;
  if (account && IsGuestUserName(account->GetUserName())) {
    // An account handed out is never changed: another domain gets a new guest account.
    if (guestAccount_->GetDomain() != account->GetDomain())
      guestAccount_ = TqxGuestAccount::Create(account->GetDomain());
    // The rights are replaced on this path too, so those of an earlier account on this object do
    // not remain in force for a guest.
    rights_ = TqxSecAccountRights::Create("Guest");
    return guestAccount_;
  }
  Ref<IqxDatagram> reply = SendRequest(CreateDatagram("Security.GetAuthorization"), false);
  Ref<IqxUserAccount> result = ReplyValue<IqxUserAccount>(reply, "Result");
  // Stored only after the account was read; if the request or that cast throws, the previous
  // rights stay.
  rights_ = ReplyValue<IqxSecAccountRights>(reply, "AccountRights");
  return result;
}

Ref<IqxSecAccountRights> TqxSecurityProxy::GetAccountRights() {
  if (rightsOutdated_.load()) {
    // System rights are dropped together with the account's own, so that LoadSystemRights fetches
    // them anew when they are next needed.
    systemRights_ = nullptr;
    GetAuthorization();
    // Cleared only after GetAuthorization has returned, so a failed request is tried again on the
    // next call.
    rightsOutdated_.store(false);
  }
  // The count lets enabling nest: after two enables and one disable it is 1, and the system rights
  // still apply.
  if (systemRightsCount_ > 0) {
    LoadSystemRights();
    return systemRights_;
  }
  return rights_;
}

void TqxSecurityProxy::LoadSystemRights() {
  // The rights are requested once and then kept; a reply without an object leaves nil, so the next
  // call asks again.
  if (systemRights_) return;
  Ref<IqxDatagram> reply = SendRequest(CreateDatagram("Security.EnableSystemAccountRights"), false);
  systemRights_ = ReplyValue<IqxSecAccountRights>(reply, "SystemAccountRights");
}

Ref<IqxSecurityStructure> TqxSecurityProxy::GetSecStructure() {
  // The structure is not stored here, so each call costs a request.
  return ReplyValue<IqxSecurityStructure>(
      SendRequest(CreateDatagram("Security.GetSecStructure"), false), "Result");
}

Ref<IqxSecurityStructure> TqxSecurityProxy::GetUserSecStructure(int32_t userInternalNbr) {
  Ref<IqxDatagram> request = CreateDatagram("Security.GetUserSecStructure");
  request->GetParams()->AddValue("AUserInternalNbr", zb::Variant(userInternalNbr));
  return ReplyValue<IqxSecurityStructure>(SendRequest(request, false), "Result");
}

Ref<IqxSecurityStructure> TqxSecurityProxy::GetGroupSecStructure(int32_t secGroupInternalNbr) {
  Ref<IqxDatagram> request = CreateDatagram("Security.GetGroupSecStructure");
  request->GetParams()->AddValue("ASecGroupInternalNbr", zb::Variant(secGroupInternalNbr));
  return ReplyValue<IqxSecurityStructure>(SendRequest(request, false), "Result");
}

void TqxSecurityProxy::SetGroupSecStructure(int32_t secGroupInternalNbr,
                                            const Ref<IqxSecurityStructure>& structure) {
  Ref<IqxDatagram> request = CreateDatagram("Security.SetGroupSecStructure");
  request->GetParams()->AddValue("ASecGroupInternalNbr", zb::Variant(secGroupInternalNbr));
  // The structure itself goes into the request as an object value, after the number that says
  // which group it belongs to.
  request->GetParams()->AddValue("ASecStruct", zb::Variant(structure));
  SendRequest(request, false);
}

void TqxSecurityProxy::SetUserSecStructure(int32_t userInternalNbr,
                                           const Ref<IqxSecurityStructure>& structure) {
  Ref<IqxDatagram> request = CreateDatagram("Security.SetUserSecStructure");
  request->GetParams()->AddValue("AUserInternalNbr", zb::Variant(userInternalNbr));
  request->GetParams()->AddValue("ASecStruct", zb::Variant(structure));
  SendRequest(request, false);
}

Ref<IqxSecAccountRights> TqxSecurityProxy::GetUserGroupLevelRights(int32_t userInternalNbr) {
  Ref<IqxDatagram> request = CreateDatagram("Security.GetUserGroupLevelRights");
  request->GetParams()->AddValue("AUserInternalNbr", zb::Variant(userInternalNbr));
  return ReplyValue<IqxSecAccountRights>(SendRequest(request, false), "Result");
}

void TqxSecurityProxy::CreateEEAccount(const AnsiString& userName, const AnsiString& password,
                                       const AnsiString& companyNumber, const AnsiString& ssn,
                                       int32_t checkNumber, int64_t checkTotalEarnings) {
  Ref<IqxDatagram> request = CreateDatagram("Security.CreateEEAccount");
  Ref<zb::IzbListOfValues> params = request->GetParams();
  params->AddValue("AUserName", zb::Variant(userName));
  params->AddValue("APassword", zb::Variant(password));
  params->AddValue("ACompanyNumber", zb::Variant(companyNumber));
  params->AddValue("ASSN", zb::Variant(ssn));
  params->AddValue("ACheckNumber", zb::Variant(checkNumber));
  // The earnings are wrapped explicitly as a currency, because a bare int64_t would not carry that
  // kind.
  params->AddValue("ACheckTotalEarnings", zb::Variant::Currency(checkTotalEarnings));
  SendRequest(request, false);
}

void TqxSecurityProxy::ChangePassword(const AnsiString& newPassword) {
  Ref<IqxDatagram> request = CreateDatagram("Security.ChangePassword");
  // Only the new password is a parameter; the account appears just in the header that
  // CreateDatagram fills from the context.
  request->GetParams()->AddValue("ANewPassword", zb::Variant(newPassword));
  SendRequest(request, false);
}

void TqxSecurityProxy::EnableSystemAccountRights() {
  // Loading comes before counting, so a failed request leaves the count unchanged and needs no
  // matching disable.
  LoadSystemRights();
  ++systemRightsCount_;
}

void TqxSecurityProxy::DisableSystemAccountRights() {
  // Each disable must follow an enable; a count below zero would cancel out a later enable.
  zb::ZbAssert(systemRightsCount_ > 0);
  // The loaded rights are kept when the count reaches 0, so enabling again sends no request unless
  // a security change dropped them.
  --systemRightsCount_;
}

// Decides whether a change notice touches the calling context's account. "Rights Clerk" concerns
// accounts whose rights name is Clerk, and "Account ann@default" concerns that one user. A text
// with neither prefix concerns everyone, even a thread without an account, while a prefixed one is
// ignored when there is no account.
void TqxSecurityProxy::SecurityChanged(const AnsiString& changedItem) {
  Ref<IqxContext> context = Context();
  Ref<IqxUserAccount> account = context ? context->GetUserAccount() : nullptr;
  bool concerned = true;
  if (StartsWithText(changedItem, kRightsPrefix)) {
    concerned = account && zb::AnsiSameText(changedItem.substr(kRightsPrefix.size()),
                                            account->GetRightsName());
  } else if (StartsWithText(changedItem, kAccountPrefix)) {
    concerned = account && zb::AnsiSameText(
                               changedItem.substr(kAccountPrefix.size()),
                               zb::MakeUserAtDomain(account->GetUserName(), account->GetDomain()));
  }
  // The flag is only ever set here; an unrelated notice must not cancel an earlier one that is
  // still waiting.
  if (concerned) rightsOutdated_.store(true);
}

void RegisterSecurityModule(IqxModuleRegister& reg) {
  // Each call constructs a new proxy with its own rights and enable count, so enable and disable
  // must go to the same object.
  reg.RegisterModule([](Ref<zb::IInterface>& out) { out = zb::Construct<TqxSecurityProxy>(); },
                     IqxSecurity::IID, "Security");
}

}  // namespace qx
