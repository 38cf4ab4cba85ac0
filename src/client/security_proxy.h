#pragma once
// The client's security service: the proxy of the server's "Security" module. It
// authorises the calling context's user, caches the rights the server granted until a
// security change concerns that user, lends the system account's rights while callers ask
// for them, and passes the security administration through to the server. The user "Guest"
// is served locally by a built-in guest account.

#include <atomic>

#include "client/proxy_module.h"
#include "framework/accounts/account_rights.h"
#include "framework/accounts/user_account.h"
#include "framework/security/security_structure.h"
#include "framework/services/common_interfaces.h"

namespace qx {

// The built-in guest: Domain "default" (or the one given), UserName "Guest", no password,
// InternalNbr -2147483647, AccountType 1, RightsName "Guest", expiring a million days from
// its creation.
class TqxGuestAccount : public TqxUserAccount {
 public:
  static zb::Ref<TqxGuestAccount> Create(const AnsiString& domain = "default");
};

// True for an account the local guest rule serves: the user name "Guest" in any letter case.
bool IsGuestUserName(const AnsiString& userName);

// One instance per context (the module register's factory makes a new one per look-up), so
// the cached rights belong to that context and its thread calls it. SecurityChanged may come
// from a dispatcher thread that has pushed the context: it only sets the atomic
// RightsOutdated flag.
class TqxSecurityProxy : public TqxProxyModule, public virtual IqxSecurity {
  ZB_INTERFACES(TqxProxyModule, IqxSecurity)
 public:
  void DoOnConstruction() override;

  // A guest account (any letter case, any domain) is answered locally with a guest account
  // of that domain and rights named "Guest" whose groups are empty; nothing is sent.
  Ref<IqxUserAccount> GetAuthorization() override;
  // Refreshes the rights first when they are outdated; the system account's rights while
  // the system-rights count is above 0.
  Ref<IqxSecAccountRights> GetAccountRights() override;
  Ref<IqxSecurityStructure> GetSecStructure() override;
  Ref<IqxSecurityStructure> GetUserSecStructure(int32_t userInternalNbr) override;
  Ref<IqxSecurityStructure> GetGroupSecStructure(int32_t secGroupInternalNbr) override;
  void SetGroupSecStructure(int32_t secGroupInternalNbr,
                            const Ref<IqxSecurityStructure>& structure) override;
  void SetUserSecStructure(int32_t userInternalNbr,
                           const Ref<IqxSecurityStructure>& structure) override;
  Ref<IqxSecAccountRights> GetUserGroupLevelRights(int32_t userInternalNbr) override;
  void CreateEEAccount(const AnsiString& userName, const AnsiString& password,
                       const AnsiString& companyNumber, const AnsiString& ssn, int32_t checkNumber,
                       int64_t checkTotalEarnings) override;
  void ChangePassword(const AnsiString& newPassword) override;
  // Fetches the system account's rights once (until a refresh drops them), then counts.
  void EnableSystemAccountRights() override;
  // "Assertion failure" below zero; sends nothing.
  void DisableSystemAccountRights() override;
  // "Rights <name>": outdated when the context account's rights name is <name>;
  // "Account <user>@<domain>": when it is the context's user; anything else: always.
  void SecurityChanged(const AnsiString& changedItem) override;

 private:
  void LoadSystemRights();

  Ref<IqxSecAccountRights> rights_;
  Ref<IqxSecAccountRights> systemRights_;
  Ref<IqxUserAccount> guestAccount_;
  int32_t systemRightsCount_ = 0;
  std::atomic<bool> rightsOutdated_{false};
};

// Registers the security proxy (a new one per look-up) under IqxSecurity as "Security".
void RegisterSecurityModule(IqxModuleRegister& reg);

}  // namespace qx
