/*
 * Builds a user account from a domain, a user name and a password, and moves a whole account to
 * and from a stream. The writer and the reader form a pair: the stream gets no field names, so
 * each value is known by its position alone.
 */
#include "framework/accounts/user_account.h"

namespace qx {

zb::Ref<TqxUserAccount> TqxUserAccount::Create(const AnsiString& domain, const AnsiString& userName,
                                               const AnsiString& password) {
  zb::Ref<TqxUserAccount> account = zb::Construct<TqxUserAccount>();
  account->domain_ = domain;
  account->userName_ = userName;
  account->password_ = password;
  return account;
}

void TqxUserAccount::WriteSelfToStream(zb::IQxDualStream& stream) {
  // The base class part goes first, and the reader takes it first too. A field added, dropped or
  // moved here needs the same change in ReadSelfFromStream, or the values after it are read from
  // the wrong bytes.
  zb::TzbInterfacedObject::WriteSelfToStream(stream);
  stream.WriteShortString(domain_);
  stream.WriteShortString(userName_);
  stream.WriteShortString(password_);
  stream.WriteInteger(internalNbr_);
  stream.WriteByte(accountType_);
  stream.WriteShortString(rightsName_);
  stream.WriteShortString(firstName_);
  stream.WriteShortString(lastName_);
  stream.WriteShortString(eMail_);
  stream.WriteInteger(accountantNbr_);
  stream.WriteDouble(expirationDate_);
}

void TqxUserAccount::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  zb::TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  domain_ = stream.ReadShortString();
  userName_ = stream.ReadShortString();
  password_ = stream.ReadShortString();
  internalNbr_ = stream.ReadInteger();
  accountType_ = stream.ReadByte();
  rightsName_ = stream.ReadShortString();
  firstName_ = stream.ReadShortString();
  lastName_ = stream.ReadShortString();
  eMail_ = stream.ReadShortString();
  accountantNbr_ = stream.ReadInteger();
  expirationDate_ = stream.ReadDouble();
}

}  // namespace qx
