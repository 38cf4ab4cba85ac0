#pragma once
// The courier's XML documents as node-type tables (xml_node.h), one namespace per document;
// each type keeps its class name. Request documents have setters, the fault and response
// documents getters only. The document element of every document is "eCommerce".

#include "classlib/stream/dual_stream.h"
#include "mailroom/xml/xml_node.h"

namespace qx::xml {

// The request envelope.
namespace ecommerce_request {
extern const TXmlNodeType kECommerce;  // TXMLECommerceType: version, action, Requestor
extern const TXmlNodeType kRequestor;  // TXMLRequestorType: ID, Password
}  // namespace ecommerce_request

// The shipment request's "Shipment" subtree.
namespace ship_request {
extern const TXmlNodeType kShipment, kShippingCredentials, kShipmentDetail, kService, kShipmentType,
    kDimensions, kAdditionalProtection, kSpecialServices, kSpecialService, kBilling, kParty,
    kCODPayment, kSender, kReceiver, kAddress, kShipmentProcessingInstructions, kLabel, kOverrides,
    kOverride, kNotification, kNotify, kTransactionTrace;
}  // namespace ship_request

// The void request's "Shipment" subtree.
namespace void_request {
extern const TXmlNodeType kShipment, kShippingCredentials, kShipmentDetail;
}  // namespace void_request

// The envelope of every answer, read first whatever was asked.
namespace ecommerce_fault {
extern const TXmlNodeType kECommerce, kFaults, kFault, kRequestor;
}  // namespace ecommerce_fault

// The shipment answer's "Shipment" subtree ("Image" is read by ReadLabelImage).
namespace ship_response {
extern const TXmlNodeType kShipment, kFaults, kFault, kResult, kShippingCredentials,
    kShipmentDetail, kOrigin, kService, kServiceLevelCommitment, kRateEstimate, kCharges, kCharge,
    kType, kLabel;
// The label's "Image" decoded into a new memory stream (positioned after the last byte):
// line feeds are dropped, the rest decoded as Base64; no or an empty "Image" gives an
// empty stream. Decodes anew on every call.
zb::Ref<zb::IQxDualStream> ReadLabelImage(TXmlNode& label);
}  // namespace ship_response

// The void answer's "Shipment" subtree; "ShipmentDetail" is a list hosted on "Shipment".
namespace void_response {
extern const TXmlNodeType kShipment, kFaults, kFault, kResult, kShippingCredentials,
    kShipmentDetail;
}  // namespace void_response

// The document classes of the courier service: the request envelope with "Shipment"
// registered to one document's type.
namespace courier_documents {
extern const TXmlNodeType kInitializedECommerce;  // TInitializedXMLECommerceType
extern const TXmlNodeType kShipment;              // TXMLECommerceShipment
extern const TXmlNodeType kVoid;                  // TXMLECommerceVoid
extern const TXmlNodeType kShipmentResponse;      // TXMLECommerceShipmentResponse
extern const TXmlNodeType kVoidResponse;          // TXMLECommerceVoidResponse
}  // namespace courier_documents

}  // namespace qx::xml
