#pragma once
// The "Security" service as the framework uses it: the authorised account of the calling
// context, that account's rights, and the news that rights changed. The module registered
// under this interface (the security proxy of the client connection) implements it; the
// operations that only other subsystems call are added here as they arrive.

#include "framework/accounts/account_rights.h"
#include "framework/accounts/user_account.h"

namespace qx {

class IqxSecurity : public virtual zb::IInterface {
 public:
  ZB_IID("{9AD8F19F-50DC-4FC7-A428-AED33EDA640A}");
  // The account of the calling thread's context as the server authorised it.
  virtual zb::Ref<IqxUserAccount> GetAuthorization() = 0;
  virtual zb::Ref<IqxSecAccountRights> GetAccountRights() = 0;
  virtual void SecurityChanged(const AnsiString& changedItem) = 0;
};

}  // namespace qx
