#pragma once
// The user account that a context carries (type ID "UserAccount").

#include <cstdint>

#include "classlib/object/interfaced_object.h"

namespace qx {

using zb::AnsiString;

class IqxUserAccount : public virtual zb::IInterface {
 public:
  ZB_IID("{4A81EF8F-260C-43EC-BE56-FA8D7BDB6E4B}");
  virtual AnsiString GetRightsName() = 0;
  virtual int32_t GetInternalNbr() = 0;
  virtual AnsiString GetDomain() = 0;
  virtual AnsiString GetUserName() = 0;
  virtual AnsiString GetPassword() = 0;
  // 1 for the built-in guest.
  virtual uint8_t GetAccountType() = 0;
  virtual AnsiString GetFirstName() = 0;
  virtual AnsiString GetLastName() = 0;
  virtual AnsiString GetEMail() = 0;
  virtual int32_t GetAccountantNbr() = 0;
  // Days since 1899-12-30.
  virtual double GetExpirationDate() = 0;
};

// An account as the security service hands it out. Built by Create (domain, user and
// password; everything else zero or empty) or read from a stream, and never changed after
// that, so contexts of several threads may share one account. Own data: ShortString Domain,
// UserName, Password, Integer InternalNbr, Byte AccountType, ShortString RightsName,
// FirstName, LastName, EMail, Integer AccountantNbr, Double ExpirationDate.
class TqxUserAccount : public zb::TzbInterfacedObject, public virtual IqxUserAccount {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxUserAccount)
  ZB_CLASS(TqxUserAccount, zb::TzbInterfacedObject, "UserAccount")
 public:
  static zb::Ref<TqxUserAccount> Create(const AnsiString& domain, const AnsiString& userName,
                                        const AnsiString& password);

  AnsiString GetRightsName() override { return rightsName_; }
  int32_t GetInternalNbr() override { return internalNbr_; }
  AnsiString GetDomain() override { return domain_; }
  AnsiString GetUserName() override { return userName_; }
  AnsiString GetPassword() override { return password_; }
  uint8_t GetAccountType() override { return accountType_; }
  AnsiString GetFirstName() override { return firstName_; }
  AnsiString GetLastName() override { return lastName_; }
  AnsiString GetEMail() override { return eMail_; }
  int32_t GetAccountantNbr() override { return accountantNbr_; }
  double GetExpirationDate() override { return expirationDate_; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

  // Fields are set by the constructors of derived accounts, never after hand-out.
  AnsiString domain_;
  AnsiString userName_;
  AnsiString password_;
  int32_t internalNbr_ = 0;
  uint8_t accountType_ = 0;
  AnsiString rightsName_;
  AnsiString firstName_;
  AnsiString lastName_;
  AnsiString eMail_;
  int32_t accountantNbr_ = 0;
  double expirationDate_ = 0;
};

}  // namespace qx
