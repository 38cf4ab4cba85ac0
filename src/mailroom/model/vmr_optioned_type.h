#pragma once
// TVmrOptionedType: the base of every class of the mail room's model (delivery services,
// delivery methods, media types). An object is made by its class description, usually the
// one a definition row's CLASS_NAME selects in the class registry, and loads two sets of
// options: the bureau's (set once for the service, method or medium) and the owner's (set
// per client mail-box group and copied into each mail box). Used by one thread.

#include <vector>

#include "classlib/component/persistent.h"
#include "mailroom/model/vmr_options.h"

namespace qx {

class TVmrDeliveryMethod;
class TVmrMediaType;

// Where the bureau options of an object live.
struct TVmrOptionStorage {
  const TddTableClass* StorageClass = nullptr;
  std::vector<zb::Variant> KeyValues;
  std::vector<AnsiString> KeyFields;
};

class TVmrOptionedType : public zb::TPersistent {
  ZB_RTTI(TVmrOptionedType, zb::TPersistent)

 public:
  // Makes an object of the class and loads its options: the bureau options from the
  // storage the object names for sourceNbr (when it declares any), the owner options from
  // ownerOptionClass's rows of ownerNbr under ownerPrefix + its own prefix (when a class is
  // given and it declares any), then AfterOptionsLoaded. The class must derive from
  // TVmrOptionedType (EInvalidCast otherwise).
  static Ref<TVmrOptionedType> Create(const zb::RttiClass& cls, int32_t sourceNbr,
                                      const TddTableClass* ownerOptionClass,
                                      const AnsiString& ownerPrefix, int32_t ownerNbr);
  // Owner options in CL_MAIL_BOX_GROUP_OPTION rows of the group.
  static Ref<TVmrOptionedType> CreateForMailBoxGroup(const zb::RttiClass& cls, int32_t sourceNbr,
                                                     int32_t groupNbr, const AnsiString& prefix);
  // Owner options in SB_MAIL_BOX_OPTION rows of the box.
  static Ref<TVmrOptionedType> CreateForMailBox(const zb::RttiClass& cls, int32_t sourceNbr,
                                                int32_t boxNbr, const AnsiString& prefix);
  // Bureau options only.
  static Ref<TVmrOptionedType> CreateForBureau(const zb::RttiClass& cls, int32_t sourceNbr);

  // The mail box the object was made for; 0 for a group or the bureau.
  int32_t MailBoxNbr = 0;
  TVmrOptionDataSet& OwnerOptions() const noexcept { return *ownerOptions_; }
  TVmrOptionDataSet& BureauOptions() const noexcept { return *bureauOptions_; }

  // The operations of the model, in this order in every class.
  // Adds the owner option fields; prefix is added after the owner's prefix.
  virtual void DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                                   zb::TzbFieldDefs& fieldDefs);
  virtual void DeclareBureauOptions(int32_t& recordCount, zb::TzbFieldDefs& fieldDefs);
  virtual TVmrOptionStorage GetOptionStorage(int32_t sourceNbr) = 0;
  virtual void AfterOptionsLoaded() {}
  // The class names of the frames that edit the options; empty for none.
  virtual AnsiString GetOwnerEditFrameClass() { return {}; }
  virtual AnsiString GetBureauEditFrameClass() { return {}; }

  ~TVmrOptionedType() override;
  void DoOnConstruction() override;

 private:
  void LoadOptions(int32_t sourceNbr, const TddTableClass* ownerOptionClass,
                   const AnsiString& ownerPrefix, int32_t ownerNbr);

  Ref<TVmrOptionDataSet> ownerOptions_;
  Ref<TVmrOptionDataSet> bureauOptions_;
};

// The option value of a field of the first record as text ("" for Null or no field).
AnsiString VmrOptionString(const TVmrOptionDataSet& options, std::string_view field);

// Objects from the current row of an open CL_MAIL_BOX_GROUP dataset: the group's primary or
// secondary delivery method ("PD", "SD") or media type ("PM", "SM"). nullptr when the
// group names no definition row, the row's class is not registered or is outside the
// model; EInvalidCast when the class is of the wrong branch.
Ref<TVmrDeliveryMethod> CreatePrimaryMethod(TqxClientDataSet& group);
Ref<TVmrDeliveryMethod> CreateSecondaryMethod(TqxClientDataSet& group);
Ref<TVmrMediaType> CreatePrimaryMedia(TqxClientDataSet& group);
Ref<TVmrMediaType> CreateSecondaryMedia(TqxClientDataSet& group);
// Objects from the current row of an open SB_MAIL_BOX dataset, owner options of the box
// ("PD", "PM"), MailBoxNbr the box; the method takes the box's DESCRIPTION.
Ref<TVmrDeliveryMethod> CreateBoxMethod(TqxClientDataSet& box);
Ref<TVmrMediaType> CreateBoxMedia(TqxClientDataSet& box);

// The SY_ class name a bureau definition row refers to: SB_DELIVERY_METHOD -> its
// SY_DELIVERY_METHOD's CLASS_NAME, SB_MEDIA_TYPE -> its SY_MEDIA_TYPE's, SB_DELIVERY_SERVICE
// -> its SY_DELIVERY_SERVICE's. Empty when a row is missing.
AnsiString VmrDefinitionClassName(const AnsiString& definitionTable, int32_t definitionNbr);

}  // namespace qx
