#pragma once
// The node layer of the courier documents, over libxml2's DOM.
//
// A node type is data (TXmlNodeType): its class name, its properties in declaration order
// (the getter order) with their value kinds, and for a collection its item tag and item
// type. The children a type registers are its node, collection and list properties (the
// list's item tag to the item type), in declaration order. Node objects (TXmlNode) are views
// on DOM elements, owned by their document and valid while it lives; an element is wrapped
// once, by the type its parent registered for its tag (none: the generic node).
//
// Reading or writing a property finds the child element by name and creates it (appended
// as its parent's last child) when absent, so the order of the elements in a written
// document is the order in which they were first reached. An element's text exists only
// when it has no children or one text (or CDATA) child. 8-bit texts are Windows-1252; the
// DOM holds UTF-8. Numbers are written with "." whatever the locale (see xml_values.h).

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace qx::xml {

enum class TXmlKind : uint8_t {
  Attribute,   // 8-bit text of an attribute
  Text,        // 8-bit text of a child element
  WideText,    // Unicode text of a child element
  ValueText,   // 8-bit text; an empty element is a conversion error
  Integer,     // signed 32 bits
  Double,      // IEEE double
  Currency,    // ten-thousandths
  Node,        // a child element of the row's type
  Collection,  // a child element of the row's (collection) type
  List,        // items of the row's type with the row's name as tag, hosted on this element
};

struct TXmlNodeType;

struct TXmlProperty {
  const char* name;
  TXmlKind kind;
  const TXmlNodeType* type = nullptr;  // Node, Collection, List
  bool settable = false;               // has a setter
};

struct TXmlNodeType {
  const char* className;
  std::span<const TXmlProperty> properties;  // in declaration order
  const char* itemTag = nullptr;             // collections: the item tag
  const TXmlNodeType* itemType = nullptr;    // collections: the item type
};

class TXmlDocument;
class TXmlNode;

// The items of a collection element, or a list hosted on its parent: the element's children
// whose name is the item tag and that are wrapped by the item type, in document order.
class TXmlItems {
 public:
  TXmlItems(TXmlNode& host, const char* itemTag, const TXmlNodeType* itemType)
      : host_(host), tag_(itemTag), type_(itemType) {}
  int Count() const;
  // "List index out of bounds (<i>)" for an index outside the items.
  TXmlNode& Item(int index) const;
  // A new item element appended as the host's last child.
  TXmlNode& Add();
  // A new item element at child position `index` of the host (at the end when beyond).
  TXmlNode& Insert(int index);
  void Delete(int index);
  // Removes the item's element; returns its former index, -1 when it was no item.
  int Remove(TXmlNode& item);
  void Clear();
  const char* ItemTag() const { return tag_; }

 private:
  void Check() const;
  const std::vector<TXmlNode*>& Items() const;

  TXmlNode& host_;
  const char* tag_;
  const TXmlNodeType* type_;
  mutable std::vector<TXmlNode*> cache_;
  mutable uint64_t cacheGeneration_ = ~uint64_t(0);
};

class TXmlNode {
 public:
  TXmlNode(TXmlDocument& document, _xmlNode* element, const TXmlNodeType* type);
  TXmlNode(const TXmlNode&) = delete;
  TXmlNode& operator=(const TXmlNode&) = delete;

  const TXmlNodeType* Type() const { return type_; }
  TXmlDocument& Document() const { return document_; }
  _xmlNode* Element() const { return element_; }
  std::string Name() const;

  // Generic operations.
  // The first child element of that name; created (last child) when absent and the
  // document's auto-create is on, else "Node \"<tag>\" not found".
  TXmlNode& ChildNode(std::string_view tag);
  // The first child element of that name, or nullptr; creates nothing.
  TXmlNode* FindChild(std::string_view tag);
  // The attribute's value (UTF-8); an absent attribute is added empty.
  std::string Attribute(std::string_view name);
  void SetAttribute(std::string_view name, std::string_view utf8);
  // The element's text (UTF-8); "Element does not contain a single text node" when it has
  // element children or several nodes. Reading or writing first adds an empty text node to
  // an element without children.
  std::string Text();
  void SetText(std::string_view utf8);
  // 8-bit forms of the text.
  std::string AnsiText();
  void SetAnsiText(std::string_view ansi);
  // A new child element at child position `index` (-1: last).
  TXmlNode& AddChild(std::string_view tag, int index = -1);
  // The element and its content as XML (UTF-8).
  std::string XmlText() const;

  // Typed properties of the node's type, found by name (the kind must match the table;
  // anything else raises EIntfCastError). Getters:
  std::string GetText(std::string_view name);  // Attribute, Text, ValueText (8-bit)
  std::u16string GetWide(std::string_view name);
  int32_t GetInteger(std::string_view name);
  double GetDouble(std::string_view name);
  int64_t GetCurrency(std::string_view name);
  // Node and Collection properties: the child, checked to be of the row's type.
  TXmlNode& Get(std::string_view name);
  // List properties: the hosted list, the same object on every call.
  TXmlItems& GetList(std::string_view name);
  // Setters (rows with a setter only).
  void SetText(std::string_view name, std::string_view ansi);
  void SetWide(std::string_view name, std::u16string_view text);
  void SetInteger(std::string_view name, int32_t value);
  void SetDouble(std::string_view name, double value);
  void SetCurrency(std::string_view name, int64_t value);

  // Collection nodes: their items ("ItemTag property is not initialized" without a tag).
  TXmlItems& Items();

  // The node checked to be of `type` (EIntfCastError "Interface not supported" otherwise).
  TXmlNode& As(const TXmlNodeType& type);

 private:
  friend class TXmlDocument;
  friend class TXmlItems;
  const TXmlProperty& Row(std::string_view name, TXmlKind kind) const;
  const TXmlProperty& ValueRow(std::string_view name) const;
  std::string ValueOf(std::string_view name, const char* target);
  const TXmlNodeType* RegisteredType(const char* tag) const;
  TXmlNode& Wrap(_xmlNode* child);

  TXmlDocument& document_;
  _xmlNode* element_;
  const TXmlNodeType* type_;
  std::vector<std::unique_ptr<TXmlItems>> lists_;  // collection items, or hosted lists
};

class TXmlDocument {
 public:
  // A new document, version "1.0", without a root element.
  TXmlDocument();
  // Parses text (UTF-8, or the encoding its declaration names) with no entity expansion,
  // no DTD loading and no network access; EConvertError "XML parse error: <reason> (line
  // <n>)" when it is not well-formed, and for any document type declaration.
  static std::unique_ptr<TXmlDocument> Parse(std::string_view text);
  ~TXmlDocument();
  TXmlDocument(const TXmlDocument&) = delete;
  TXmlDocument& operator=(const TXmlDocument&) = delete;

  // Binds the document element to `type` under `rootTag`: creates the element when the
  // document has none; an element of another name is wrapped by the generic node.
  TXmlNode& Bind(std::string_view rootTag, const TXmlNodeType& type);
  // The document element (wrapped by the generic node unless bound), or nullptr.
  TXmlNode* Root();
  // The document element's name ("" without one); wraps nothing.
  std::string RootName() const;
  // The document as text: the declaration <?xml version="1.0"?> and the tree, UTF-8.
  std::string XmlText() const;

  bool autoCreate = true;

 private:
  friend class TXmlNode;
  friend class TXmlItems;
  explicit TXmlDocument(_xmlDoc* doc);
  TXmlNode& NewNode(_xmlNode* element, const TXmlNodeType* type);

  _xmlDoc* doc_;
  std::deque<TXmlNode> nodes_;
  std::vector<_xmlNode*> removed_;  // unlinked elements, freed with the document
  uint64_t generation_ = 0;         // counts structural changes (item caches compare it)
};

// The document text with the content of every element of one of the names emptied (the
// text unchanged in shape otherwise); EConvertError when it does not parse.
std::string XmlTextWithEmptiedElements(std::string_view text, std::span<const char* const> names);

}  // namespace qx::xml
