/*
 * Declares the courier's XML documents as constant tables: a row names an attribute or child
 * element, its value kind and whether it may be set, and a node type joins a class name to its
 * rows or to a repeated item tag. Children stand before the parents that point to them.
 * TXmlDocument::Bind gives the root an envelope type, and the rows then decide the types of the
 * elements below and which accessor works. Node types are compared by address, so equal names or
 * rows don't make two of them interchangeable. ReadLabelImage is the one function here that works
 * on a document.
 */
#include "mailroom/xml/courier_documents.h"

#include <algorithm>

#include "data/utils/value_helpers.h"

namespace qx::xml {

namespace {

// Rows of the tables. Request rows have setters (the node rows none), answer rows do not.
constexpr TXmlProperty DocAttr(const char* n, bool set) {
  // The value sits on the element itself, so reading and writing go through Attribute and
  // SetAttribute instead of a child element.
  return {n, TXmlKind::Attribute, nullptr, set};
}
constexpr TXmlProperty DocText(const char* n, bool set) {
  return {n, TXmlKind::Text, nullptr, set};
}
constexpr TXmlProperty DocWide(const char* n, bool set) {
  return {n, TXmlKind::WideText, nullptr, set};
}
constexpr TXmlProperty DocValue(const char* n, bool set) {
  // Read by GetText like a Text row, but an empty element raises EConvertError where a Text row
  // would return an empty string. Writing is the same for both.
  return {n, TXmlKind::ValueText, nullptr, set};
}
constexpr TXmlProperty DocInt(const char* n, bool set) {
  // The kind is part of the lookup: a number row is found by its own accessor pair, here
  // GetInteger and SetInteger, and not by GetText.
  return {n, TXmlKind::Integer, nullptr, set};
}
constexpr TXmlProperty DocDouble(const char* n, bool set) {
  return {n, TXmlKind::Double, nullptr, set};
}
constexpr TXmlProperty DocCurr(const char* n, bool set) {
  return {n, TXmlKind::Currency, nullptr, set};
}
constexpr TXmlProperty DocNode(const char* n, const TXmlNodeType& t) {
  // The child is reached through Get, which hands out the element as a node of type t. The table
  // keeps only the address of t, so t must outlive it.
  return {n, TXmlKind::Node, &t, false};
}
constexpr TXmlProperty DocColl(const char* n, const TXmlNodeType& t) {
  return {n, TXmlKind::Collection, &t, false};
}
constexpr TXmlProperty DocList(const char* n, const TXmlNodeType& t) {
  // The repeated elements lie directly under the element that owns the row, with no wrapping
  // element. GetList returns them; Get doesn't accept this kind.
  return {n, TXmlKind::List, &t, false};
}

constexpr bool kDocSet = true;   // request documents
constexpr bool kDocGet = false;  // answers

}  // namespace

namespace ecommerce_request {
const TXmlProperty kRequestorRows[] = {DocText("ID", kDocSet), DocText("Password", kDocSet)};
// As compares type addresses, so this type and ecommerce_fault::kRequestor stay apart although
// class name and row names are the same.
const TXmlNodeType kRequestor{"TXMLRequestorType", kRequestorRows};
const TXmlProperty kECommerceRows[] = {DocAttr("version", kDocSet), DocAttr("action", kDocSet),
                                       DocNode("Requestor", kRequestor)};
const TXmlNodeType kECommerce{"TXMLECommerceType", kECommerceRows};
}  // namespace ecommerce_request

namespace ship_request {
const TXmlProperty kShippingCredentialsRows[] = {DocText("ShippingKey", kDocSet),
                                                 DocInt("AccountNbr", kDocSet)};
const TXmlNodeType kShippingCredentials{"TXMLShippingCredentialsType", kShippingCredentialsRows};
// One row array serves several types that hold just a Code. The types stay distinct because each
// is an object of its own.
const TXmlProperty kCodeRows[] = {DocText("Code", kDocSet)};
const TXmlNodeType kService{"TXMLServiceType", kCodeRows};
const TXmlNodeType kShipmentType{"TXMLShipmentTypeType", kCodeRows};
const TXmlProperty kDimensionsRows[] = {DocDouble("Length", kDocSet), DocDouble("Width", kDocSet),
                                        DocDouble("Height", kDocSet)};
const TXmlNodeType kDimensions{"TXMLDimensionsType", kDimensionsRows};
const TXmlProperty kCodeValueRows[] = {DocText("Code", kDocSet), DocCurr("Value", kDocSet)};
const TXmlNodeType kAdditionalProtection{"TXMLAdditionalProtectionType", kCodeValueRows};
const TXmlNodeType kSpecialService{"TXMLSpecialServiceType", kCodeRows};
// A plain Node row, not a collection: Get returns the first SpecialService and, with autoCreate
// on, adds one only if none is there, so repeated calls work on the same element.
const TXmlProperty kSpecialServicesRows[] = {DocNode("SpecialService", kSpecialService)};
const TXmlNodeType kSpecialServices{"TXMLSpecialServicesType", kSpecialServicesRows};
const TXmlProperty kShipmentDetailRows[] = {DocWide("ShipDate", kDocSet),
                                            DocNode("Service", kService),
                                            DocNode("ShipmentType", kShipmentType),
                                            DocDouble("Weight", kDocSet),
                                            DocText("ContentDesc", kDocSet),
                                            DocText("ShipperReference", kDocSet),
                                            DocNode("Dimensions", kDimensions),
                                            DocNode("AdditionalProtection", kAdditionalProtection),
                                            DocNode("SpecialServices", kSpecialServices)};
const TXmlNodeType kShipmentDetail{"TXMLShipmentDetailType", kShipmentDetailRows};
const TXmlNodeType kParty{"TXMLPartyType", kCodeRows};
const TXmlNodeType kCODPayment{"TXMLCODPaymentType", kCodeValueRows};
const TXmlProperty kBillingRows[] = {DocNode("Party", kParty), DocInt("AccountNbr", kDocSet),
                                     DocNode("CODPayment", kCODPayment)};
const TXmlNodeType kBilling{"TXMLBillingType", kBillingRows};
const TXmlProperty kSenderRows[] = {DocText("SentBy", kDocSet), DocText("PhoneNbr", kDocSet)};
const TXmlNodeType kSender{"TXMLSenderType", kSenderRows};
const TXmlProperty kAddressRows[] = {
    DocText("CompanyName", kDocSet), DocText("SuiteDepartmentName", kDocSet),
    DocText("Street", kDocSet),      DocText("StreetLine2", kDocSet),
    DocText("City", kDocSet),        DocText("State", kDocSet),
    DocText("PostalCode", kDocSet),  DocText("Country", kDocSet)};
const TXmlNodeType kAddress{"TXMLAddressType", kAddressRows};
const TXmlProperty kReceiverRows[] = {DocNode("Address", kAddress), DocText("AttnTo", kDocSet),
                                      DocText("PhoneNbr", kDocSet)};
const TXmlNodeType kReceiver{"TXMLReceiverType", kReceiverRows};
const TXmlProperty kLabelRows[] = {DocText("ImageType", kDocSet)};
const TXmlNodeType kLabel{"TXMLLabelType", kLabelRows};
const TXmlNodeType kOverride{"TXMLOverrideType", kCodeRows};
const TXmlProperty kOverridesRows[] = {DocNode("Override", kOverride)};
const TXmlNodeType kOverrides{"TXMLOverridesType", kOverridesRows};
const TXmlProperty kNotifyRows[] = {DocText("EmailAddress", kDocSet)};
const TXmlNodeType kNotify{"TXMLNotifyType", kNotifyRows};
const TXmlProperty kNotificationRows[] = {DocNode("Notify", kNotify), DocText("Message", kDocSet)};
const TXmlNodeType kNotification{"TXMLNotificationType", kNotificationRows};
const TXmlProperty kShipmentProcessingInstructionsRows[] = {DocNode("Label", kLabel),
                                                            DocNode("Overrides", kOverrides),
                                                            DocNode("Notification", kNotification)};
const TXmlNodeType kShipmentProcessingInstructions{"TXMLShipmentProcessingInstructionsType",
                                                   kShipmentProcessingInstructionsRows};
// Has no rows, so named accessors raise on it. Its text can be written on the node itself, with
// the one-argument SetAnsiText or SetText after Get("TransactionTrace"). The void request declares
// the same tag as a Text row, set by name from Shipment.
const TXmlNodeType kTransactionTrace{"TXMLTransactionTraceType", {}};
// Row order doesn't decide the order in the document. A missing child is appended when it is first
// asked for, so the order of the first accesses does: touching Billing before ShipmentDetail
// writes Billing first. Reading counts as an access too, since ChildNode adds what it doesn't find
// while autoCreate is on.
const TXmlProperty kShipmentRows[] = {
    DocAttr("action", kDocSet),
    DocAttr("version", kDocSet),
    DocNode("ShippingCredentials", kShippingCredentials),
    DocNode("ShipmentDetail", kShipmentDetail),
    DocNode("Billing", kBilling),
    DocNode("Sender", kSender),
    DocNode("Receiver", kReceiver),
    DocNode("ShipmentProcessingInstructions", kShipmentProcessingInstructions),
    DocNode("TransactionTrace", kTransactionTrace)};
const TXmlNodeType kShipment{"TXMLShipmentType", kShipmentRows};
}  // namespace ship_request

namespace void_request {
const TXmlProperty kShippingCredentialsRows[] = {DocText("ShippingKey", kDocSet),
                                                 DocInt("AccountNbr", kDocSet)};
const TXmlNodeType kShippingCredentials{"TXMLShippingCredentialsType", kShippingCredentialsRows};
// A ValueText row: reading AirbillNbr back while the element is still empty raises EConvertError.
const TXmlProperty kShipmentDetailRows[] = {DocValue("AirbillNbr", kDocSet)};
const TXmlNodeType kShipmentDetail{"TXMLShipmentDetailType", kShipmentDetailRows};
const TXmlProperty kShipmentRows[] = {DocAttr("action", kDocSet), DocAttr("version", kDocSet),
                                      DocNode("ShippingCredentials", kShippingCredentials),
                                      DocNode("ShipmentDetail", kShipmentDetail),
                                      DocText("TransactionTrace", kDocSet)};
const TXmlNodeType kShipment{"TXMLShipmentType", kShipmentRows};
}  // namespace void_request

namespace ecommerce_fault {
// The long text is named Description here but Desc in both Shipment answers; asking for the wrong
// name raises instead of returning an empty string.
const TXmlProperty kFaultRows[] = {DocText("Source", kDocGet), DocText("Code", kDocGet),
                                   DocText("Description", kDocGet), DocText("Context", kDocGet)};
const TXmlNodeType kFault{"TXMLFaultType", kFaultRows};
// No value rows, only the item tag: a Fault element directly under Faults becomes an item of type
// kFault, read through Items(). An empty Faults gives a count of 0.
const TXmlNodeType kFaults{"TXMLFaultsType", {}, "Fault", &kFault};
const TXmlProperty kRequestorRows[] = {DocText("ID", kDocGet), DocText("Password", kDocGet)};
const TXmlNodeType kRequestor{"TXMLRequestorType", kRequestorRows};
// Shipment isn't declared, so a Shipment element met through this envelope gets a wrapper without
// a type. Wrappers keep their type for the life of the document, so typed access to Shipment needs
// the text parsed into a second document and bound to an envelope that declares it.
const TXmlProperty kECommerceRows[] = {
    DocAttr("version", kDocGet),   DocAttr("transmission_reference", kDocGet),
    DocAttr("timestamp", kDocGet), DocAttr("action", kDocGet),
    DocColl("Faults", kFaults),    DocNode("Requestor", kRequestor)};
const TXmlNodeType kECommerce{"TXMLECommerceType", kECommerceRows};
}  // namespace ecommerce_fault

namespace ship_response {
const TXmlProperty kFaultRows[] = {DocText("Source", kDocGet), DocText("Code", kDocGet),
                                   DocText("Desc", kDocGet), DocText("Context", kDocGet)};
const TXmlNodeType kFault{"TXMLFaultType", kFaultRows};
const TXmlNodeType kFaults{"TXMLFaultsType", {}, "Fault", &kFault};
// Code is text in the shipment answer and an integer in the void answer, so the first needs
// GetText and the second GetInteger.
const TXmlProperty kResultRows[] = {DocText("Code", kDocGet), DocText("Desc", kDocGet)};
const TXmlNodeType kResult{"TXMLResultType", kResultRows};
const TXmlProperty kShippingCredentialsRows[] = {DocText("ShippingKey", kDocGet),
                                                 DocInt("AccountNbr", kDocGet)};
const TXmlNodeType kShippingCredentials{"TXMLShippingCredentialsType", kShippingCredentialsRows};
const TXmlProperty kOriginRows[] = {DocText("Station", kDocGet)};
const TXmlNodeType kOrigin{"TXMLOriginType", kOriginRows};
const TXmlProperty kServiceRows[] = {DocText("Code", kDocGet), DocText("Desc", kDocGet),
                                     DocText("Day", kDocGet)};
const TXmlNodeType kService{"TXMLServiceType", kServiceRows};
const TXmlProperty kServiceLevelCommitmentRows[] = {DocText("Desc", kDocGet)};
const TXmlNodeType kServiceLevelCommitment{"TXMLServiceLevelCommitmentType",
                                           kServiceLevelCommitmentRows};
const TXmlProperty kTypeRows[] = {DocText("Code", kDocGet), DocText("Desc", kDocGet)};
const TXmlNodeType kType{"TXMLTypeType", kTypeRows};
const TXmlProperty kChargeRows[] = {DocNode("Type", kType), DocText("Value", kDocGet)};
const TXmlNodeType kCharge{"TXMLChargeType", kChargeRows};
const TXmlNodeType kCharges{"TXMLChargesType", {}, "Charge", &kCharge};
const TXmlProperty kRateEstimateRows[] = {DocCurr("TotalChargeEstimate", kDocGet),
                                          DocColl("Charges", kCharges)};
const TXmlNodeType kRateEstimate{"TXMLRateEstimateType", kRateEstimateRows};
// The dates are WideText rows and come back as strings. AirbillNbr is a ValueText row, so an
// answer with an empty number raises on GetText instead of passing an empty string on.
const TXmlProperty kShipmentDetailRows[] = {
    DocWide("DateGenerated", kDocGet),
    DocValue("AirbillNbr", kDocGet),
    DocWide("ShipDate", kDocGet),
    DocNode("Origin", kOrigin),
    DocText("RouteCode", kDocGet),
    DocNode("Service", kService),
    DocNode("ServiceLevelCommitment", kServiceLevelCommitment),
    DocNode("RateEstimate", kRateEstimate)};
const TXmlNodeType kShipmentDetail{"TXMLShipmentDetailType", kShipmentDetailRows};
// "Image" is the decoded label image, read by ReadCourierLabelImage.
const TXmlProperty kLabelRows[] = {DocText("ImageType", kDocGet)};
const TXmlNodeType kLabel{"TXMLLabelType", kLabelRows};
const TXmlProperty kShipmentRows[] = {DocAttr("action", kDocGet),
                                      DocAttr("version", kDocGet),
                                      DocAttr("test", kDocGet),
                                      DocColl("Faults", kFaults),
                                      DocNode("Result", kResult),
                                      DocNode("ShippingCredentials", kShippingCredentials),
                                      DocNode("ShipmentDetail", kShipmentDetail),
                                      DocNode("Label", kLabel),
                                      DocText("TransactionTrace", kDocGet)};
const TXmlNodeType kShipment{"TXMLShipmentType", kShipmentRows};

// Checks the node type first, so a Label of another document is refused before a stream is made.
// The text is then read past the row table, stripped of line feeds and decoded into the stream
// that is returned.
zb::Ref<zb::IQxDualStream> ReadLabelImage(TXmlNode& label) {
  label.As(kLabel);
  zb::Ref<zb::IQxDualStream> stream(zb::TQxDualStreamHolder::CreateInMemory());
  // With autoCreate on, a missing Image is added empty and so takes the early return; with it off,
  // ChildNode raises.
  std::string text = label.ChildNode("Image").AnsiText();
  if (text.empty()) return stream;
  // The XML parser turns CR LF into a line feed, so removing line feeds is enough for wrapped
  // data: "QUJD", a line feed and "REVG" become "QUJDREVG", which decodes to "ABCDEF".
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  DecodeBase64ToStream("$MIME$" + text, *stream);
  return stream;
}
}  // namespace ship_response

namespace void_response {
const TXmlProperty kFaultRows[] = {DocText("Source", kDocGet), DocInt("Code", kDocGet),
                                   DocText("Desc", kDocGet), DocText("Context", kDocGet)};
const TXmlNodeType kFault{"TXMLFaultType", kFaultRows};
const TXmlNodeType kFaults{"TXMLFaultsType", {}, "Fault", &kFault};
const TXmlProperty kResultRows[] = {DocInt("Code", kDocGet), DocText("Desc", kDocGet)};
const TXmlNodeType kResult{"TXMLResultType", kResultRows};
// AccountNbr is ValueText here but Integer in the other credentials tables: it is read with
// GetText, and an empty one raises.
const TXmlProperty kShippingCredentialsRows[] = {DocText("ShippingKey", kDocGet),
                                                 DocValue("AccountNbr", kDocGet)};
const TXmlNodeType kShippingCredentials{"TXMLShippingCredentialsType", kShippingCredentialsRows};
const TXmlProperty kShipmentDetailRows[] = {DocValue("AirbillNbr", kDocGet)};
const TXmlNodeType kShipmentDetail{"TXMLShipmentDetailType", kShipmentDetailRows};
// ShipmentDetail may repeat directly under Shipment. GetList("ShipmentDetail") returns the list
// made when the Shipment node was constructed; Get raises for this name, and Items() raises
// because the type has no item tag.
const TXmlProperty kShipmentRows[] = {DocAttr("action", kDocGet),
                                      DocAttr("version", kDocGet),
                                      DocAttr("test", kDocGet),
                                      DocColl("Faults", kFaults),
                                      DocNode("Result", kResult),
                                      DocNode("ShippingCredentials", kShippingCredentials),
                                      DocList("ShipmentDetail", kShipmentDetail),
                                      DocText("TransactionTrace", kDocGet)};
const TXmlNodeType kShipment{"TXMLShipmentType", kShipmentRows};
}  // namespace void_response

namespace courier_documents {
// Each registers "Shipment" first, then the envelope's own children.
const TXmlNodeType kInitializedECommerce{"TInitializedXMLECommerceType",
                                         ecommerce_request::kECommerceRows};
// A node type holds one row array, so the envelope rows are repeated here. The type given to
// Shipment decides which rows are found below the root.
const TXmlProperty kShipmentRows[] = {DocNode("Shipment", ship_request::kShipment),
                                      DocAttr("version", kDocSet), DocAttr("action", kDocSet),
                                      DocNode("Requestor", ecommerce_request::kRequestor)};
const TXmlNodeType kShipment{"TXMLECommerceShipment", kShipmentRows};
const TXmlProperty kVoidRows[] = {DocNode("Shipment", void_request::kShipment),
                                  DocAttr("version", kDocSet), DocAttr("action", kDocSet),
                                  DocNode("Requestor", ecommerce_request::kRequestor)};
const TXmlNodeType kVoid{"TXMLECommerceVoid", kVoidRows};
// The envelope keeps the request's settable rows, while the Shipment below has getters only, so
// SetText there raises EPropReadOnly. Faults on the envelope itself isn't declared here;
// ecommerce_fault::kECommerce has it.
const TXmlProperty kShipmentResponseRows[] = {
    DocNode("Shipment", ship_response::kShipment), DocAttr("version", kDocSet),
    DocAttr("action", kDocSet), DocNode("Requestor", ecommerce_request::kRequestor)};
const TXmlNodeType kShipmentResponse{"TXMLECommerceShipmentResponse", kShipmentResponseRows};
const TXmlProperty kVoidResponseRows[] = {DocNode("Shipment", void_response::kShipment),
                                          DocAttr("version", kDocSet), DocAttr("action", kDocSet),
                                          DocNode("Requestor", ecommerce_request::kRequestor)};
const TXmlNodeType kVoidResponse{"TXMLECommerceVoidResponse", kVoidResponseRows};
}  // namespace courier_documents

}  // namespace qx::xml
