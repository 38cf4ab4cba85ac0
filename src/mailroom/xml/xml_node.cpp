/*
 * Wraps a libxml2 tree in nodes checked against type tables. TXmlDocument owns the tree and the
 * wrappers; an element gets one wrapper, remembered in its _private field, and keeps the type it
 * had when first wrapped. Typed accessors look a name up in the node's rows, raise when the kind
 * or the setter flag doesn't fit, and then work on the attribute or child as UTF-8. Lists cache
 * their items and rescan once the document's generation changes, so code that adds or removes
 * elements must increase it. Bind the root before anything else wraps it, or it stays without a
 * type.
 */
#include "mailroom/xml/xml_node.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <cstring>
#include <mutex>

#include "classlib/base/exception.h"
#include "mailroom/xml/xml_values.h"

namespace qx::xml {

namespace {

const xmlChar* XmlChars(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* XmlCharsBack(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

void InitXmlLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// "name or local name equal to the tag": the local name, or prefix:name.
bool XmlElementNamed(const xmlNode* n, std::string_view tag) {
  if (n->type != XML_ELEMENT_NODE) return false;
  const char* name = XmlCharsBack(n->name);
  if (tag == name) return true;
  if (n->ns && n->ns->prefix) {
    std::string_view prefix = XmlCharsBack(n->ns->prefix);
    size_t len = std::strlen(name);
    // The lengths are compared first, which keeps the index behind the prefix in range: for prefix
    // "s" and name "Shipment" the tag "s:Shipment" has 1 + 1 + 8 = 10 characters, then the parts
    // are compared.
    return tag.size() == prefix.size() + 1 + len && tag.substr(0, prefix.size()) == prefix &&
           tag[prefix.size()] == ':' && tag.substr(prefix.size() + 1) == name;
  }
  return false;
}

[[noreturn]] void RaiseXmlNotSupported() { throw zb::EIntfCastError("Interface not supported"); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Items

void TXmlItems::Check() const {
  if (tag_ == nullptr || *tag_ == 0) throw zb::Exception("ItemTag property is not initialized");
}

const std::vector<TXmlNode*>& TXmlItems::Items() const {
  Check();
  // Wrapping alone doesn't change the generation, so the cached vector stays as it is until an
  // element is added or deleted anywhere in the document.
  if (cacheGeneration_ != host_.document_.generation_) {
    cache_.clear();
    for (xmlNode* c = host_.element_->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE || std::strcmp(XmlCharsBack(c->name), tag_) != 0) continue;
      TXmlNode& item = host_.Wrap(c);
      // An element already wrapped under another type is left out, so the items match the list's
      // type by address.
      if (item.type_ == type_) cache_.push_back(&item);
    }
    cacheGeneration_ = host_.document_.generation_;
  }
  return cache_;
}

int TXmlItems::Count() const { return int(Items().size()); }

TXmlNode& TXmlItems::Item(int index) const {
  const auto& items = Items();
  if (index < 0 || size_t(index) >= items.size())
    throw zb::Exception("List index out of bounds (" + std::to_string(index) + ")");
  return *items[size_t(index)];
}

TXmlNode& TXmlItems::Add() {
  Check();
  return host_.AddChild(tag_, -1);
}

TXmlNode& TXmlItems::Insert(int index) {
  Check();
  // The index counts the host's child nodes of every kind, whitespace text included, not the
  // items. With children A, Item, Item, Insert(1) lands before the first Item and becomes item 0.
  return host_.AddChild(tag_, index < 0 ? -1 : index);
}

void TXmlItems::Delete(int index) {
  TXmlNode& item = Item(index);
  xmlUnlinkNode(item.element_);
  // Unlinked but not freed, because wrappers of the element and its children may still be held;
  // the document's destructor frees it.
  host_.document_.removed_.push_back(item.element_);
  ++host_.document_.generation_;
}

int TXmlItems::Remove(TXmlNode& item) {
  const auto& items = Items();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == &item) {
      Delete(int(i));
      return int(i);
    }
  return -1;
}

void TXmlItems::Clear() {
  while (Count() > 0) Delete(Count() - 1);
}

// ---------------------------------------------------------------------------------------
// Nodes

TXmlNode::TXmlNode(TXmlDocument& document, xmlNode* element, const TXmlNodeType* type)
    : document_(document), element_(element), type_(type) {
  // Wrap, Bind and Root find the wrapper here; a second one for the same element would break the
  // comparison of nodes by address in Remove.
  element_->_private = this;
  if (!type_) return;
  // The construction hook: a collection's items, and the lists hosted here.
  if (type_->itemTag)
    lists_.push_back(std::make_unique<TXmlItems>(*this, type_->itemTag, type_->itemType));
  // Added after the collection's own list, since Items() returns the first entry.
  for (const TXmlProperty& p : type_->properties)
    if (p.kind == TXmlKind::List)
      lists_.push_back(std::make_unique<TXmlItems>(*this, p.name, p.type));
}

std::string TXmlNode::Name() const { return XmlCharsBack(element_->name); }

const TXmlNodeType* TXmlNode::RegisteredType(const char* tag) const {
  if (!type_) return nullptr;
  for (const TXmlProperty& p : type_->properties)
    if ((p.kind == TXmlKind::Node || p.kind == TXmlKind::Collection || p.kind == TXmlKind::List) &&
        std::strcmp(p.name, tag) == 0)
      return p.type;
  if (type_->itemTag && std::strcmp(type_->itemTag, tag) == 0) return type_->itemType;
  return nullptr;
}

TXmlNode& TXmlNode::Wrap(xmlNode* child) {
  if (child->_private) return *static_cast<TXmlNode*>(child->_private);
  // The type is looked up by local name without prefix; no match gives a node without a type, on
  // which named accessors raise.
  return document_.NewNode(child, RegisteredType(XmlCharsBack(child->name)));
}

TXmlNode* TXmlNode::FindChild(std::string_view tag) {
  for (xmlNode* c = element_->children; c; c = c->next)
    if (XmlElementNamed(c, tag)) return &Wrap(c);
  return nullptr;
}

TXmlNode& TXmlNode::ChildNode(std::string_view tag) {
  if (TXmlNode* found = FindChild(tag)) return *found;
  if (!document_.autoCreate) throw zb::Exception("Node \"" + std::string(tag) + "\" not found");
  // With autoCreate on, reading a missing child changes the document: the element is added at the
  // end and the generation goes up.
  return AddChild(tag, -1);
}

TXmlNode& TXmlNode::AddChild(std::string_view tag, int index) {
  std::string name(tag);
  xmlNode* added = xmlNewDocNode(document_.doc_, element_->ns, XmlChars(name.c_str()), nullptr);
  if (!added) throw zb::EOutOfMemory("Out of memory");
  xmlNode* before = nullptr;
  if (index >= 0) {
    before = element_->children;
    for (int i = 0; before && i < index; ++i) before = before->next;
  }
  if (before)
    xmlAddPrevSibling(before, added);
  else
    xmlAddChild(element_, added);
  ++document_.generation_;
  return Wrap(added);
}

std::string TXmlNode::Attribute(std::string_view name) {
  std::string n(name);
  xmlAttr* attr = xmlHasProp(element_, XmlChars(n.c_str()));
  if (!attr) {
    if (!document_.autoCreate) throw zb::Exception("Node \"" + n + "\" not found");
    // Reading leaves an empty attribute behind, which later shows up in XmlText.
    xmlSetProp(element_, XmlChars(n.c_str()), XmlChars(""));
    return {};
  }
  xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attr));
  std::string out = value ? XmlCharsBack(value) : "";
  xmlFree(value);
  return out;
}

void TXmlNode::SetAttribute(std::string_view name, std::string_view utf8) {
  std::string n(name), v(utf8);
  xmlSetProp(element_, XmlChars(n.c_str()), XmlChars(v.c_str()));
}

std::string TXmlNode::Text() {
  xmlNode* c = element_->children;
  if (!c) {
    xmlAddChild(element_, xmlNewDocText(document_.doc_, XmlChars("")));
    return {};
  }
  // Text in several nodes, say text around a comment or a child element, is refused rather than
  // joined.
  if (c->next || (c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE))
    throw zb::Exception("Element does not contain a single text node");
  return c->content ? XmlCharsBack(c->content) : "";
}

void TXmlNode::SetText(std::string_view utf8) {
  std::string v(utf8);
  xmlNode* c = element_->children;
  if (!c) {
    xmlAddChild(element_, xmlNewDocText(document_.doc_, XmlChars(v.c_str())));
    return;
  }
  if (c->next || (c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE))
    throw zb::Exception("Element does not contain a single text node");
  // Called on the text node, where the string is stored as it is. On an element libxml2 would
  // parse it for entity references, and text such as "A & B" would not survive.
  xmlNodeSetContent(c, XmlChars(v.c_str()));
}

std::string TXmlNode::AnsiText() { return XmlUtf8ToAnsi(Text()); }

void TXmlNode::SetAnsiText(std::string_view ansi) { SetText(AnsiToXmlUtf8(ansi)); }

std::string TXmlNode::XmlText() const {
  xmlBuffer* buffer = xmlBufferCreate();
  xmlNodeDump(buffer, document_.doc_, element_, 0, 0);
  std::string out(XmlCharsBack(xmlBufferContent(buffer)), size_t(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return out;
}

// Both name and kind must fit: GetInteger on a Text row raises just as an unknown name does.
const TXmlProperty& TXmlNode::Row(std::string_view name, TXmlKind kind) const {
  if (type_)
    for (const TXmlProperty& p : type_->properties)
      if (p.kind == kind && name == p.name) return p;
  RaiseXmlNotSupported();
}

const TXmlProperty& TXmlNode::ValueRow(std::string_view name) const {
  if (type_)
    for (const TXmlProperty& p : type_->properties)
      if (name == p.name && (p.kind == TXmlKind::Attribute || p.kind == TXmlKind::Text ||
                             p.kind == TXmlKind::ValueText))
        return p;
  RaiseXmlNotSupported();
}

std::string TXmlNode::ValueOf(std::string_view name, const char* target) {
  std::string text = ChildNode(name).Text();
  // Empty text counts as a missing value here. GetText comes this way for ValueText rows; for Text
  // rows it returns the empty string.
  if (text.empty())
    throw zb::EConvertError(std::string("Could not convert variant of type (Null) into type (") +
                            target + ")");
  return text;
}

std::string TXmlNode::GetText(std::string_view name) {
  const TXmlProperty& row = ValueRow(name);
  switch (row.kind) {
    case TXmlKind::Attribute:
      return XmlUtf8ToAnsi(Attribute(name));
    case TXmlKind::Text:
      return ChildNode(name).AnsiText();
    default:
      return XmlUtf8ToAnsi(ValueOf(name, "String"));
  }
}

std::u16string TXmlNode::GetWide(std::string_view name) {
  // Called for its check alone, and before ChildNode, so a name the type doesn't declare raises
  // without adding an element.
  Row(name, TXmlKind::WideText);
  return XmlUtf8ToWide(ChildNode(name).Text());
}

int32_t TXmlNode::GetInteger(std::string_view name) {
  Row(name, TXmlKind::Integer);
  return XmlParseInteger(ChildNode(name).Text());
}

double TXmlNode::GetDouble(std::string_view name) {
  Row(name, TXmlKind::Double);
  return XmlParseFloat(ChildNode(name).Text());
}

int64_t TXmlNode::GetCurrency(std::string_view name) {
  Row(name, TXmlKind::Currency);
  return XmlParseCurrency(ChildNode(name).Text());
}

TXmlNode& TXmlNode::Get(std::string_view name) {
  const TXmlProperty* row = nullptr;
  if (type_)
    for (const TXmlProperty& p : type_->properties)
      if (name == p.name && (p.kind == TXmlKind::Node || p.kind == TXmlKind::Collection)) row = &p;
  if (!row) RaiseXmlNotSupported();
  return ChildNode(name).As(*row->type);
}

TXmlItems& TXmlNode::GetList(std::string_view name) {
  Row(name, TXmlKind::List);
  for (auto& list : lists_)
    if (name == list->ItemTag()) return *list;
  RaiseXmlNotSupported();
}

namespace {
const TXmlProperty& SettableXmlRow(const TXmlProperty& row) {
  // Setters run this check before ChildNode or SetAttribute, so a refused write leaves the
  // document as it was.
  if (!row.settable) throw zb::EPropReadOnly("Property is read-only");
  return row;
}
}  // namespace

void TXmlNode::SetText(std::string_view name, std::string_view ansi) {
  const TXmlProperty& row = SettableXmlRow(ValueRow(name));
  if (row.kind == TXmlKind::Attribute)
    SetAttribute(name, AnsiToXmlUtf8(ansi));
  else
    ChildNode(name).SetAnsiText(ansi);
}

void TXmlNode::SetWide(std::string_view name, std::u16string_view text) {
  SettableXmlRow(Row(name, TXmlKind::WideText));
  ChildNode(name).SetText(WideToXmlUtf8(text));
}

void TXmlNode::SetInteger(std::string_view name, int32_t value) {
  SettableXmlRow(Row(name, TXmlKind::Integer));
  ChildNode(name).SetText(XmlIntegerText(value));
}

void TXmlNode::SetDouble(std::string_view name, double value) {
  SettableXmlRow(Row(name, TXmlKind::Double));
  ChildNode(name).SetText(XmlFloatText(value));
}

void TXmlNode::SetCurrency(std::string_view name, int64_t value) {
  SettableXmlRow(Row(name, TXmlKind::Currency));
  ChildNode(name).SetText(XmlCurrencyText(value));
}

TXmlItems& TXmlNode::Items() {
  // Lists from List rows don't count: a type without an item tag raises even when lists_ has
  // entries.
  if (!type_ || !type_->itemTag || lists_.empty())
    throw zb::Exception("ItemTag property is not initialized");
  return *lists_.front();
}

TXmlNode& TXmlNode::As(const TXmlNodeType& type) {
  if (type_ != &type) RaiseXmlNotSupported();
  return *this;
}

// ---------------------------------------------------------------------------------------
// Documents

TXmlDocument::TXmlDocument() {
  InitXmlLibraryOnce();
  doc_ = xmlNewDoc(XmlChars("1.0"));
  if (!doc_) throw zb::EOutOfMemory("Out of memory");
}

TXmlDocument::TXmlDocument(xmlDoc* doc) : doc_(doc) {}

TXmlDocument::~TXmlDocument() {
  // Removed elements are no longer in the tree, so xmlFreeDoc would miss them. They go first
  // because xmlFreeNode looks at their document's string dictionary. An element removed from
  // inside a removed one was unlinked before, so nothing is freed twice.
  for (xmlNode* n : removed_) xmlFreeNode(n);
  xmlFreeDoc(doc_);
}

std::unique_ptr<TXmlDocument> TXmlDocument::Parse(std::string_view text) {
  InitXmlLibraryOnce();
  // xmlCtxtReadMemory takes the length as an int, so a larger size wouldn't fit the cast below.
  if (text.size() > size_t(INT32_MAX))
    throw zb::EConvertError("XML parse error: the text is too large");
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  if (!ctxt) throw zb::EOutOfMemory("Out of memory");
  // No entity substitution, no DTD loading or validation, no network; errors are not
  // printed but read from the context.
  xmlDoc* doc = xmlCtxtReadMemory(ctxt, text.data(), int(text.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc || !xmlDocGetRootElement(doc)) {
    // The message belongs to the context, so text and line are copied out before the context is
    // freed.
    std::string reason = ctxt->lastError.message ? ctxt->lastError.message : "no document element";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    int line = ctxt->lastError.line;
    if (doc) xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    throw zb::EConvertError("XML parse error: " + reason + " (line " + std::to_string(line) + ")");
  }
  xmlFreeParserCtxt(ctxt);
  // No document type declaration: its entities would be expanded when attribute values
  // are read, and nothing the courier sends needs one.
  if (doc->intSubset || doc->extSubset) {
    xmlFreeDoc(doc);
    throw zb::EConvertError("XML parse error: a document type declaration is not accepted");
  }
  return std::unique_ptr<TXmlDocument>(new TXmlDocument(doc));
}

TXmlNode& TXmlDocument::NewNode(xmlNode* element, const TXmlNodeType* type) {
  // Elements and callers keep the address of the wrapper, so nodes_ must be a container that
  // doesn't move its entries when it grows.
  return nodes_.emplace_back(*this, element, type);
}

TXmlNode& TXmlDocument::Bind(std::string_view rootTag, const TXmlNodeType& type) {
  xmlNode* root = xmlDocGetRootElement(doc_);
  if (!root) {
    std::string tag(rootTag);
    root = xmlNewDocNode(doc_, nullptr, XmlChars(tag.c_str()), nullptr);
    xmlDocSetRootElement(doc_, root);
    ++generation_;
  }
  // A root wrapped before keeps its type and the type argument is ignored, so one document can't
  // be read under two envelopes in turn.
  if (root->_private) return *static_cast<TXmlNode*>(root->_private);
  // Another root name isn't an error here: the node comes back without a type, and the caller
  // meets "Interface not supported" at the first named access.
  return NewNode(root, XmlElementNamed(root, rootTag) ? &type : nullptr);
}

TXmlNode* TXmlDocument::Root() {
  xmlNode* root = xmlDocGetRootElement(doc_);
  if (!root) return nullptr;
  if (root->_private) return static_cast<TXmlNode*>(root->_private);
  return &NewNode(root, nullptr);
}

std::string TXmlDocument::RootName() const {
  xmlNode* root = xmlDocGetRootElement(doc_);
  return root ? XmlCharsBack(root->name) : "";
}

std::string TXmlDocument::XmlText() const {
  // UTF-8 characters as they are (without an encoding, libxml2 writes character
  // references), under the plain version declaration.
  xmlBuffer* buffer = xmlBufferCreate();
  xmlSaveCtxt* save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL);
  xmlSaveDoc(save, doc_);
  // Closing flushes what the saver still holds into the buffer; reading the buffer earlier could
  // give a cut text.
  xmlSaveClose(save);
  std::string out = "<?xml version=\"1.0\"?>\n";
  out.append(XmlCharsBack(xmlBufferContent(buffer)), size_t(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return out;
}

namespace {
void EmptyXmlElementsNamed(xmlNode* n, std::span<const char* const> names) {
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    bool hit = false;
    for (const char* name : names) hit = hit || std::strcmp(XmlCharsBack(n->name), name) == 0;
    // A hit keeps the element and its attributes and loses its content, so its children need no
    // visit; other elements are searched further down.
    if (hit)
      xmlNodeSetContent(n, XmlChars(""));
    else
      EmptyXmlElementsNamed(n->children, names);
  }
}
}  // namespace

std::string XmlTextWithEmptiedElements(std::string_view text, std::span<const char* const> names) {
  std::unique_ptr<TXmlDocument> doc = TXmlDocument::Parse(text);
  // Parse has made sure there is a root, so Root() isn't null. Nothing below the root is wrapped
  // in this fresh document, so freeing child nodes leaves no wrapper pointing at them.
  EmptyXmlElementsNamed(doc->Root()->Element(), names);
  return doc->XmlText();
}

}  // namespace qx::xml
