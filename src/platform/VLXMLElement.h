#pragma once

#include "platform/VLXMLNode.h"

#include <QByteArrayView>
#include <QStringView>
#include <initializer_list>

// An XML element: a name, attributes in their order, and an ordered list of
// child nodes.  Lifetime and identity as for every VLXMLNode.
//
// Adding a node that already has a parent, or that holds the receiver, is a
// programming error and throws VLException ("NSInternalInconsistencyException");
// an index out of range throws "NSRangeException".
class VLXMLElement : public VLXMLNode
{
public:
    using VLXMLNode::VLXMLNode;

    // A new detached element.
    static std::shared_ptr<VLXMLElement> initWithName(const QString &name);
    static std::shared_ptr<VLXMLElement> initWithName(const QString &name, const QString &stringValue);
    // The root element of the markup, detached; null (and the error set) when
    // the markup does not parse.  Options as for VLXMLDocument::initWithData.
    static std::shared_ptr<VLXMLElement> initWithXMLString(const QString &xml, VLError *error = nullptr);
    static std::shared_ptr<VLXMLElement> initWithXMLString(const QString &xml, VLXMLNodeOptions options,
                                                           VLError *error);

    std::shared_ptr<VLXMLElement> copy() const;
    // The markup (XMLData) without the child elements named `childName` (no
    // namespace prefix), written where the element stands rather than from a
    // copy made without them.
    QByteArray XMLDataLeavingOutChildElements(QStringView childName,
                                              VLXMLNodeOptions options = VLXMLNodeOptionsNone) const;
    // The same markup appended to `out`.
    void appendXMLDataLeavingOutChildElements(QByteArray &out, QStringView childName,
                                              VLXMLNodeOptions options = VLXMLNodeOptionsNone) const;

    // Attributes, looked up by qualified name ("id", "xml:space").
    // The value, or a null QString when the attribute is absent.
    QString attributeForName(QStringView name) const;
    bool hasAttributeForName(QStringView name) const;
    // The value's UTF-8 text where it stands, when it is one text node (as a
    // parse leaves nearly every value), read without a copy; a null view when
    // the attribute is absent or its value is put together from several
    // nodes (attributeForName gives it then).  Valid while the value is.
    QByteArrayView attributeTextInPlace(QStringView name) const;
    // Replaces the value in place when the attribute exists, else appends it.
    void setAttribute(const QString &name, const QString &value);
    void addAttribute(const QString &name, const QString &value) { setAttribute(name, value); }
    // Sets the value and puts the attribute after all others, as removing it
    // and adding it again would, without making it anew.
    void setAttributeLast(const QString &name, const QString &value);
    void removeAttributeForName(QStringView name);
    int attributeCount() const;
    // Whether the attributes are exactly these, unprefixed, in this order
    // (names only; nothing is made to find out).
    bool hasAttributeNamesInOrder(std::initializer_list<const char *> names) const;
    // The same, giving each value's text where it stands (as
    // attributeTextInPlace would) in `values`, one per name, in one walk
    // (none given when `values` is null).
    bool attributeTextsInOrder(std::initializer_list<const char *> names, QByteArrayView *values) const;
    // Whether every attribute is unprefixed, one of `names` (at most 32)
    // named after the attribute before it in that list, and one text (as
    // attributeTextInPlace gives it); when so, for each attribute in order
    // the index of its name goes into `found` and its text into `values`
    // (room for as many as there are names), and `*count` is how many there
    // are.  Nothing is made to find out.
    bool attributeTextsAmong(std::initializer_list<const char *> names, int *found, QByteArrayView *values,
                             int *count) const;
    VLXMLAttributeList attributes() const;
    // Whether attributes() would equal the list (names and values, in
    // order), found without making the list.
    bool hasAttributes(const VLXMLAttributeList &attributes) const;
    // Replaces all attributes by the list, in its order.
    void setAttributes(const VLXMLAttributeList &attributes);

    // Children.
    int childCount() const;
    // The child at the index, or null when the index is out of range.
    std::shared_ptr<VLXMLNode> childAtIndex(int index) const;
    std::shared_ptr<VLXMLNode> firstChild() const;
    std::shared_ptr<VLXMLNode> lastChild() const;
    std::vector<std::shared_ptr<VLXMLNode>> children() const;
    // The direct child elements, in document order.
    std::vector<std::shared_ptr<VLXMLElement>> childElements() const;
    // Whether every child node is an element without prefix, and they are
    // the first `count` of these names in order, for some count from
    // `minimum` up to all of them (nothing is made to find out).
    bool hasChildElementNamesInOrder(std::initializer_list<const char *> names, int minimum) const;
    // Whether the child nodes are exactly these, in this order, with nothing
    // (text, comments) between them (nothing is made to find out).
    bool hasExactlyChildNodes(const std::vector<const VLXMLNode *> &nodes) const;
    // Whether the element declares namespaces of its own.
    bool declaresNamespaces() const;
    // The direct child elements with that qualified name, in document order.
    std::vector<std::shared_ptr<VLXMLElement>> elementsForName(QStringView name) const;
    // Whether the element has children and every child node is an element
    // with that qualified name; when so, `elements` is set to them, in
    // document order (as elementsForName would give, without a count of the
    // children beside it).
    bool childrenAreAllElementsForName(QStringView name, std::vector<std::shared_ptr<VLXMLElement>> &elements) const;
    // The first direct child element with that name; `hasMore` tells whether
    // another follows.  Makes no handle for the elements it passes.
    std::shared_ptr<VLXMLElement> firstElementForName(QStringView name, bool *hasMore = nullptr) const;
    // Whether some direct child element with the unprefixed name `childName`
    // has a direct child element with the unprefixed name `grandchildName`;
    // found in one walk without making handles or strings.
    bool hasGrandchildElementWithPlainNames(const char *childName, const char *grandchildName) const;

    // Whether a direct child element of each of the names exists, found in
    // one walk without making handles.  At most 64 names.
    bool hasElementsForAllNames(const QStringList &names) const;

    // Whether every text and attribute value in the subtree is well-formed
    // UTF-8 of characters XML allows, so that cleaning them would change
    // nothing; found without making handles or strings.  Comments,
    // processing instructions and entity references are not looked at.
    bool holdsOnlyXMLCharacters() const;
    // Whether the element has this unprefixed name (nothing is made).
    bool hasPlainName(const char *name) const;
    // Whether the attribute is there with exactly this value (nothing is made).
    bool hasAttributeValue(QStringView name, const char *value) const;
    // Whether the first child node is an element with the unprefixed name
    // `name`, the attribute `attribute` of exactly `value`, and only XML
    // characters in its subtree (what holdsOnlyXMLCharacters, hasPlainName
    // and hasAttributeValue would each answer of it); when so,
    // `*hasGrandchild` is what its hasGrandchildElementWithPlainNames(
    // `childName`, `grandchildName`) would answer.  No handle is made for
    // the child.
    bool firstChildIsCleanElement(const char *name, QStringView attribute, const char *value, const char *childName,
                                  const char *grandchildName, bool *hasGrandchild) const;

    void addChild(const std::shared_ptr<VLXMLNode> &child);
    void insertChild(const std::shared_ptr<VLXMLNode> &child, int index);
    // Inserts before `next`, one of this element's children (at the end for
    // none), without counting the children before it.
    void insertChildBefore(const std::shared_ptr<VLXMLNode> &child, const std::shared_ptr<VLXMLNode> &next);
    void insertChildren(const std::vector<std::shared_ptr<VLXMLNode>> &children, int index);
    void insertChildren(const std::vector<std::shared_ptr<VLXMLElement>> &children, int index);
    // The removed child is detached; it lives on while someone holds it.
    void removeChildAtIndex(int index);
    void replaceChildAtIndex(int index, const std::shared_ptr<VLXMLNode> &node);
    // Replaces all children; the list may hold current children.
    void setChildren(const std::vector<std::shared_ptr<VLXMLNode>> &children);
    void setChildren(const std::vector<std::shared_ptr<VLXMLElement>> &children);

private:
    _xmlNode *childNodeAt(int index) const;
};
