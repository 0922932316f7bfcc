/*
 * Reads, compares and edits the attributes and child nodes of one libxml2 element, working
 * directly on the tree's linked lists through the node behind the handle. Many tests compare text
 * where it stands in the tree and build strings only when a value is made of several parts. The
 * methods that walk or change this element's children run completeChildren, directly or through
 * childNodeAt, before they look at the list. Edits of the children run their checks first, so that
 * a refused node raises before any link changes; only then do attach and unlinkAndRelease alter
 * the tree. New elements start detached, in the thread's scratch document or in the document they
 * were parsed from.
 */
#include "platform/VLXMLElement.h"

#include <QStringList>

#include "platform/VLException.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLInternal.h"

#include <algorithm>
#include <cstring>

using namespace VLXMLInternal;

namespace {

// The upper bound in the message is inclusive: insertions pass childCount(), since inserting at
// the end is allowed, while lookups pass childCount() - 1. Because it never returns, callers go on
// to use a node pointer after it without another null test.
[[noreturn]] void raiseRange(int index, int count)
{
    VLException::raise(QStringLiteral("NSRangeException"),
                       QStringLiteral("Index %1 is out of range 0..%2").arg(index).arg(count));
}

// We keep no ID registry: attribute values are plain text to this program.
void forgetID(xmlAttrPtr attribute)
{
    if (attribute && attribute->atype == XML_ATTRIBUTE_ID) {
        xmlRemoveID(attribute->doc, attribute);
        // The enumeration has no name for "no type", which libxml2 stores as 0, hence the cast.
        attribute->atype = static_cast<xmlAttributeType>(0);
    }
}

// Compares the handles themselves, not what the nodes hold, so two different elements with equal
// content pass. Lists of none or one pass without any comparison.
void checkNoDuplicates(const std::vector<std::shared_ptr<VLXMLNode>> &nodes)
{
    // A few nodes are compared pair by pair, without a sorted copy.
    constexpr std::size_t FewNodes = 16;
    // At 16 nodes the pairwise loop makes at most 16 * 15 / 2 = 120 pointer comparisons and
    // allocates nothing.
    if (nodes.size() <= FewNodes) {
        for (std::size_t i = 1; i < nodes.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (nodes[i] == nodes[j])
                    VLException::raise(QStringLiteral("NSInternalInconsistencyException"),
                                       QStringLiteral("The same node cannot be added twice"));
            }
        }
        return;
    }
    std::vector<const VLXMLNode *> seen;
    seen.reserve(nodes.size());
    for (const auto &n : nodes)
        seen.push_back(n.get());
    // Sorting puts equal pointers side by side, so one pass over neighbours finds any repeat.
    std::sort(seen.begin(), seen.end());
    if (std::adjacent_find(seen.begin(), seen.end()) != seen.end())
        VLException::raise(QStringLiteral("NSInternalInconsistencyException"),
                           QStringLiteral("The same node cannot be added twice"));
}

// Vectors of different element types do not convert into each other although their shared pointers
// do; the new list shares ownership of the same handles.
template <typename T>
std::vector<std::shared_ptr<VLXMLNode>> asNodes(const std::vector<std::shared_ptr<T>> &items)
{
    return std::vector<std::shared_ptr<VLXMLNode>>(items.begin(), items.end());
}

// Whether the tree's text is exactly `wanted`.
inline bool sameText(const xmlChar *text, const char *wanted)
{
    // A null text matches nothing, not even an empty `wanted`.
    return text && std::strcmp(chars(text), wanted) == 0;
}

// An attribute value's text where it stands: see attributeTextInPlace.
QByteArrayView valueTextInPlace(const xmlAttr *attribute)
{
    const xmlNode *text = attribute->children;
    // An empty value has no child node. It gives an empty view that is not null, because a null
    // view means "not available in place"; attributeTextsAmong tells the two apart with isNull().
    if (!text)
        return QByteArrayView("", 0);
    // A value in several parts, or one holding an entity reference, has no single run of bytes to
    // point at.
    if (text->next || text->type != XML_TEXT_NODE)
        return {};
    // The view points into the tree and holds only as long as this value is neither replaced nor
    // freed.
    return QByteArrayView(text->content ? chars(text->content) : "");
}

} // namespace

std::shared_ptr<VLXMLElement> VLXMLElement::initWithName(const QString &name)
{
    std::shared_ptr<VLXMLDocument> scratch = VLXMLDocument::scratchDocument();
    const QByteArray utf8 = name.toUtf8();
    // Without a namespace the name is stored whole: "a:b" becomes the element's name as it stands,
    // and no prefix is looked up. setAttribute, in contrast, does split a prefix off.
    xmlNodePtr node = xmlNewDocNode(scratch->m_doc, nullptr, xmlChars(utf8), nullptr);
    if (!node)
        throw std::bad_alloc();
    return wrapAs<VLXMLElement>(node);
}

std::shared_ptr<VLXMLElement> VLXMLElement::initWithName(const QString &name, const QString &stringValue)
{
    auto element = initWithName(name);
    element->setStringValue(stringValue);
    return element;
}

std::shared_ptr<VLXMLElement> VLXMLElement::initWithXMLString(const QString &xml, VLError *error)
{
    return initWithXMLString(xml, VLXMLNodeOptionsNone, error);
}

// The element comes back detached but still lives in the document it was parsed into; its handle
// keeps that document, and with it the names and strings, alive after the local pointer is gone.
std::shared_ptr<VLXMLElement> VLXMLElement::initWithXMLString(const QString &xml, VLXMLNodeOptions options,
                                                              VLError *error)
{
    std::shared_ptr<VLXMLDocument> document = VLXMLDocument::initWithXMLString(xml, options, error);
    if (!document)
        return nullptr;
    // No null test is needed: the parse refuses a document without a root element, so a document
    // that was returned has one.
    std::shared_ptr<VLXMLElement> root = document->rootElement();
    root->detach();
    return root;
}

std::shared_ptr<VLXMLElement> VLXMLElement::copy() const
{
    return std::static_pointer_cast<VLXMLElement>(VLXMLNode::copy());
}

QByteArray VLXMLElement::XMLDataLeavingOutChildElements(QStringView childName, VLXMLNodeOptions options) const
{
    QByteArray out;
    appendXMLDataLeavingOutChildElements(out, childName, options);
    return out;
}

void VLXMLElement::appendXMLDataLeavingOutChildElements(QByteArray &out, QStringView childName,
                                                        VLXMLNodeOptions options) const
{
    // Kept in a local because the writer gets a bare pointer to these bytes, which must last until
    // the call below is over.
    const QByteArray name = childName.toUtf8();
    // Adds to what `out` already holds, so several elements can be gathered in one buffer. Of the
    // options, only VLXMLNodePrettyPrint plays a part here.
    writeElementLeavingOut(out, node(), xmlChars(name), options & VLXMLNodePrettyPrint);
}

namespace {

// Whether the UTF-8 text is well formed and holds only characters XML
// allows; anything else (a malformed sequence, an encoded surrogate) is
// left to the caller's full check.
bool isCleanUtf8(const xmlChar *text)
{
    // A node without content has no characters that could be wrong.
    if (!text)
        return true;
    const unsigned char *p = text;
    const unsigned char *const end = p + std::strlen(chars(text));
    while (p < end) {
        // Eight characters at a time while they are printable ASCII (no
        // byte below 0x20 or from 0x80 up; a borrow out of a byte below 0x20
        // can only mark bytes after one already marked).
        if (end - p >= 8) {
            // Copied rather than read through a cast pointer, since `p` need not be aligned for a
            // quint64.
            quint64 word;
            std::memcpy(&word, p, sizeof word);
            // The word itself shows bytes from 0x80 up by their high bit, the subtraction those
            // below 0x20: 'A' gives 0x41 - 0x20 = 0x21, high bit clear, while a tab gives 0x09 -
            // 0x20 = 0xE9, high bit set. A marked word is not yet refused: the code below takes
            // one character from it, allowing tabs and line ends, and the loop then tries eight
            // bytes again.
            if (((word | (word - 0x2020202020202020ULL)) & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0
            // allows.
            if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D)
                return false;
            ++p;
            continue;
        }
        char32_t code = 0;
        int length = 0;
        // The leading bits of the first byte give the length of the sequence and the first bits of
        // the code.
        if ((c & 0xE0) == 0xC0) {
            code = c & 0x1F;
            length = 2;
        } else if ((c & 0xF0) == 0xE0) {
            code = c & 0x0F;
            length = 3;
        } else if ((c & 0xF8) == 0xF0) {
            code = c & 0x07;
            length = 4;
        } else {
            // Either a continuation byte with no lead byte before it (0x80 to 0xBF) or a byte from
            // 0xF8 up, which starts no sequence.
            return false;
        }
        // A sequence cut off at the end of the text meets the terminating zero here, which is no
        // continuation byte, so the loop never reads past it.
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 and then to
            // 0x20AC, the euro sign.
            code = (code << 6) | (p[i] & 0x3F);
        }
        // Indexed by length; entries 0 and 1 only fill the places. A code below the entry was
        // written longer than necessary: C0 AF decodes to 0x2F, which is under 0x80 and so
        // refused.
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF
            || code > 0x10FFFF)
            return false;
        p += length;
    }
    return true;
}

// False means "not shown to be clean", not that a bad character was found: an attribute value with
// an entity reference in it is refused as well. Names are not looked at, and the child lists are
// taken as they stand, without completeChildren. It calls itself once for each level of nesting.
bool subtreeHoldsOnlyXMLCharacters(const xmlNode *element)
{
    for (const xmlAttr *attribute = element->properties; attribute; attribute = attribute->next) {
        for (const xmlNode *part = attribute->children; part; part = part->next) {
            if (part->type != XML_TEXT_NODE || !isCleanUtf8(part->content))
                return false;
        }
    }
    for (const xmlNode *child = element->children; child; child = child->next) {
        switch (child->type) {
        case XML_ELEMENT_NODE:
            if (!subtreeHoldsOnlyXMLCharacters(child))
                return false;
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (!isCleanUtf8(child->content))
                return false;
            break;
        // These pass without a look at their content, so a true result says nothing about the text
        // of comments and processing instructions.
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
        case XML_ENTITY_REF_NODE:
            break;
        // Node kinds not listed above are left to the caller's full check.
        default:
            return false;
        }
    }
    return true;
}

} // namespace

bool VLXMLElement::holdsOnlyXMLCharacters() const
{
    return subtreeHoldsOnlyXMLCharacters(node());
}

bool VLXMLElement::hasPlainName(const char *name) const
{
    const xmlNode *element = node();
    // An element in a default namespace still counts as plain, because only a prefix would change
    // how its name is written.
    return (!element->ns || !element->ns->prefix) && sameText(element->name, name);
}

namespace {

bool nodeHasAttributeValue(const xmlNode *element, QStringView name, const char *value)
{
    const xmlAttr *attribute = findAttribute(const_cast<xmlNode *>(element), name);
    if (!attribute)
        return false;
    const xmlNode *text = attribute->children;
    // An attribute without a child node has an empty value, so only an empty `value` matches it.
    if (!text)
        return *value == '\0';
    // The parts have to be joined into a string before they can be compared.
    if (text->next || text->type != XML_TEXT_NODE)
        return attributeValue(attribute) == QLatin1StringView(value);
    return std::strcmp(text->content ? chars(text->content) : "", value) == 0;
}

bool isPlainElement(const xmlNode *n, const char *name)
{
    return n->type == XML_ELEMENT_NODE && (!n->ns || !n->ns->prefix) && sameText(n->name, name);
}

bool nodeHasGrandchildElementWithPlainNames(const xmlNode *element, const char *childName, const char *grandchildName)
{
    for (const xmlNode *c = element->children; c; c = c->next) {
        if (!isPlainElement(c, childName))
            continue;
        // Done only for children whose name matches, so the others are not completed just to be
        // passed over.
        completeChildren(c);
        for (const xmlNode *g = c->children; g; g = g->next) {
            if (isPlainElement(g, grandchildName))
                return true;
        }
    }
    return false;
}

} // namespace

bool VLXMLElement::hasAttributeValue(QStringView name, const char *value) const
{
    return nodeHasAttributeValue(node(), name, value);
}

// `hasGrandchild` must not be null, and it is written only when the result is true; after false
// the caller's variable is as it was.
bool VLXMLElement::firstChildIsCleanElement(const char *name, QStringView attribute, const char *value,
                                            const char *childName, const char *grandchildName,
                                            bool *hasGrandchild) const
{
    completeChildren(node());
    // The first node of any kind: when white space or a comment comes first, the answer is false
    // even if the wanted element follows. The name and the attribute are tested before the walk
    // through the whole subtree, which costs the most.
    const xmlNode *child = node()->children;
    if (!child || !isPlainElement(child, name) || !nodeHasAttributeValue(child, attribute, value)
        || !subtreeHoldsOnlyXMLCharacters(child))
        return false;
    *hasGrandchild = nodeHasGrandchildElementWithPlainNames(child, childName, grandchildName);
    return true;
}

// ---------------------------------------------------------------------------
// Attributes

QString VLXMLElement::attributeForName(QStringView name) const
{
    const xmlAttr *attribute = findAttribute(node(), name);
    // A missing attribute gives a null string.
    return attribute ? attributeValue(attribute) : QString();
}

// A null view means either that there is no such attribute or that its value is not a single text
// node; hasAttributeForName tells which. An empty value gives an empty view that is not null. The
// bytes belong to the tree, so they must not be used once the attribute is changed or removed.
QByteArrayView VLXMLElement::attributeTextInPlace(QStringView name) const
{
    const xmlAttr *attribute = findAttribute(node(), name);
    return attribute ? valueTextInPlace(attribute) : QByteArrayView();
}

// The element must have exactly these attributes in this order: for the names a, b an element with
// a, b, c fails at the end, and one with b, a at the first step. `values`, when given, needs room
// for one view per name, and some of it may be filled even when the result is false.
bool VLXMLElement::attributeTextsInOrder(std::initializer_list<const char *> names, QByteArrayView *values) const
{
    const xmlAttr *attribute = node()->properties;
    for (const char *name : names) {
        // An attribute has a namespace only when it carries a prefix, so prefixed ones are refused
        // whatever their local name.
        if (!attribute || attribute->ns || !sameText(attribute->name, name))
            return false;
        // A value that cannot be read in place is stored as a null view and does not make the
        // match fail, unlike in attributeTextsAmong.
        if (values)
            *values++ = valueTextInPlace(attribute);
        attribute = attribute->next;
    }
    return attribute == nullptr;
}

// Each attribute must be one of the names, in their order, but names may be missing. With the
// names a, b, c, d, an element with b, d gives found = {1, 3} and *count = 2. Both arrays need
// room for as many entries as there are names; `count` is written only on success.
bool VLXMLElement::attributeTextsAmong(std::initializer_list<const char *> names, int *found, QByteArrayView *values,
                                       int *count) const
{
    const int total = int(names.size());
    if (total > 32)
        return false;
    int next = 0;
    int taken = 0;
    for (const xmlAttr *attribute = node()->properties; attribute; attribute = attribute->next) {
        if (attribute->ns)
            return false;
        // The search starts behind the last match, so an attribute out of order runs off the end:
        // after d was matched at 3, a following b is looked for from 4 on and the result is false.
        int at = next;
        while (at < total && !sameText(attribute->name, names.begin()[at]))
            ++at;
        if (at == total)
            return false;
        const QByteArrayView text = valueTextInPlace(attribute);
        // Null, not empty: an attribute with an empty value is accepted.
        if (text.isNull())
            return false;
        found[taken] = at;
        values[taken] = text;
        ++taken;
        next = at + 1;
    }
    *count = taken;
    return true;
}

bool VLXMLElement::hasAttributeForName(QStringView name) const
{
    return findAttribute(node(), name) != nullptr;
}

void VLXMLElement::setAttribute(const QString &name, const QString &value)
{
    xmlNodePtr element = node();
    const QByteArray utf8 = value.toUtf8();
    if (xmlAttrPtr attribute = findAttribute(element, name)) {
        // The value it has already: nothing to do (loading writes back much
        // of what it read).
        const xmlNode *current = attribute->children;
        // An empty value has no text node, so it misses this shortcut and is simply set again.
        if (current && !current->next && current->type == XML_TEXT_NODE && current->content
            && xmlStrEqual(current->content, xmlChars(utf8)))
            return;
        // In place, so the attribute keeps its position.
        forgetID(attribute);
        // The ID was forgotten first, while the old value was still in place, since libxml2 may
        // look up its entry by that text.
        if (attribute->children)
            xmlFreeNodeList(attribute->children);
        attribute->children = attribute->last = nullptr;
        // Takes the text literally: an "&" in the value stays a character and is not read as the
        // start of an entity.
        xmlNodePtr text = xmlNewDocText(element->doc, xmlChars(utf8));
        if (!text)
            throw std::bad_alloc();
        // A text node made on its own has no parent, so both directions of the link are set by
        // hand.
        text->parent = reinterpret_cast<xmlNodePtr>(attribute);
        attribute->children = attribute->last = text;
        return;
    }
    const QByteArray qualified = name.toUtf8();
    QByteArray local = qualified;
    xmlNsPtr ns = nullptr;
    const int colon = qualified.indexOf(':');
    // A colon at either end of the name marks no prefix. For "xlink:href" the prefix is looked up
    // on the element and its ancestors; when it is declared the attribute becomes href in that
    // namespace, otherwise the whole name is kept without one.
    if (colon > 0 && colon < qualified.size() - 1) {
        const QByteArray prefix = qualified.left(colon);
        ns = xmlSearchNs(element->doc, element, xmlChars(prefix));
        if (ns)
            local = qualified.mid(colon + 1);
    }
    // xmlNewNsProp stores the value as text (no entity parsing).
    xmlAttrPtr attribute = xmlNewNsProp(element, ns, xmlChars(local), xmlChars(utf8));
    if (!attribute)
        throw std::bad_alloc();
    // Making an attribute such as xml:id enters its value in the document's ID table; it is taken
    // out again at once.
    forgetID(attribute);
}

void VLXMLElement::setAttributeLast(const QString &name, const QString &value)
{
    xmlNodePtr element = node();
    xmlAttrPtr attribute = findAttribute(element, name);
    // An attribute that is already last only needs its value set, and one that does not exist yet
    // is added at the end by setAttribute.
    if (attribute && attribute->next) {
        // Unlinked and linked again at the end: the attribute node, its
        // namespace and its value text stay as they are.
        if (attribute->prev)
            attribute->prev->next = attribute->next;
        else
            element->properties = attribute->next;
        attribute->next->prev = attribute->prev;
        // Walked after the unlinking, so it ends at another attribute; there is at least one,
        // because the moved attribute had a successor.
        xmlAttrPtr last = element->properties;
        while (last->next)
            last = last->next;
        last->next = attribute;
        attribute->prev = last;
        attribute->next = nullptr;
    }
    setAttribute(name, value);
}

void VLXMLElement::removeAttributeForName(QStringView name)
{
    if (xmlAttrPtr attribute = findAttribute(node(), name))
        xmlRemoveProp(attribute);
}

bool VLXMLElement::hasAttributeNamesInOrder(std::initializer_list<const char *> names) const
{
    return attributeTextsInOrder(names, nullptr);
}

int VLXMLElement::attributeCount() const
{
    int count = 0;
    for (const xmlAttr *a = node()->properties; a; a = a->next)
        ++count;
    return count;
}

// Names, values, order and number must all agree; the walk stops at the first difference.
bool VLXMLElement::hasAttributes(const VLXMLAttributeList &attributes) const
{
    const xmlAttr *a = node()->properties;
    for (const VLXMLAttribute &expected : attributes) {
        if (!a || !qualifiedNameEquals(a->name, a->ns, expected.name))
            return false;
        const xmlNode *c = a->children;
        if (c && !c->next && c->type == XML_TEXT_NODE) {
            // The usual value: one text node, compared where it stands.
            const char *text = c->content ? chars(c->content) : "";
            // Compares UTF-16 with UTF-8 directly, without making a converted string.
            if (!QAnyStringView::equal(QStringView(expected.value), QUtf8StringView(text)))
                return false;
        } else if (attributeValue(a) != expected.value) {
            return false;
        }
        a = a->next;
    }
    return a == nullptr;
}

VLXMLAttributeList VLXMLElement::attributes() const
{
    VLXMLAttributeList list;
    for (const xmlAttr *a = node()->properties; a; a = a->next)
        list.append({qualifiedName(a->name, a->ns), attributeValue(a)});
    return list;
}

void VLXMLElement::setAttributes(const VLXMLAttributeList &attributes)
{
    xmlNodePtr element = node();
    // Everything goes first, so that the attributes end up in the order of the list. Namespace
    // declarations are kept apart in nsDef and stay, so prefixes declared here can still be found.
    // If a name comes twice, the later value replaces the earlier one in its place.
    while (element->properties)
        xmlRemoveProp(element->properties);
    for (const VLXMLAttribute &attribute : attributes)
        setAttribute(attribute.name, attribute.value);
}

// ---------------------------------------------------------------------------
// Children

_xmlNode *VLXMLElement::childNodeAt(int index) const
{
    // The index counts nodes of every kind, text and comments included. Null comes back for a
    // negative index and for any index from the child count up; insertChildren sorts out which of
    // these means "at the end".
    completeChildren(node());
    if (index < 0)
        return nullptr;
    xmlNodePtr c = node()->children;
    for (int i = 0; c && i < index; ++i)
        c = c->next;
    return c;
}

int VLXMLElement::childCount() const
{
    completeChildren(node());
    int count = 0;
    for (const xmlNode *c = node()->children; c; c = c->next)
        ++count;
    return count;
}

std::shared_ptr<VLXMLNode> VLXMLElement::childAtIndex(int index) const
{
    return wrap(childNodeAt(index));
}

std::shared_ptr<VLXMLNode> VLXMLElement::firstChild() const
{
    completeChildren(node());
    xmlNodePtr child = node()->children;
    // This handle is passed on as the parent's. The cast is needed because shared_from_this()
    // gives a pointer to const in a const method.
    return child ? wrapChild(child, std::const_pointer_cast<VLXMLNode>(shared_from_this())) : nullptr;
}

std::shared_ptr<VLXMLNode> VLXMLElement::lastChild() const
{
    completeChildren(node());
    xmlNodePtr child = node()->last;
    return child ? wrapChild(child, std::const_pointer_cast<VLXMLNode>(shared_from_this())) : nullptr;
}

std::vector<std::shared_ptr<VLXMLNode>> VLXMLElement::children() const
{
    completeChildren(node());
    std::vector<std::shared_ptr<VLXMLNode>> list;
    // The list is a snapshot of handles, so the children can be moved or removed while a caller
    // goes through it.
    for (xmlNodePtr c = node()->children; c; c = c->next)
        list.push_back(wrap(c));
    return list;
}

std::vector<std::shared_ptr<VLXMLElement>> VLXMLElement::childElements() const
{
    completeChildren(node());
    // Counted first, so that the list is made once at its size.
    std::size_t count = 0;
    for (xmlNodePtr c = node()->children; c; c = c->next)
        count += c->type == XML_ELEMENT_NODE ? 1 : 0;
    std::vector<std::shared_ptr<VLXMLElement>> list;
    if (count == 0)
        return list;
    list.reserve(count);
    for (xmlNodePtr c = node()->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE)
            list.push_back(wrapAs<VLXMLElement>(c));
    }
    return list;
}

// The children must be the first so many of the names, and at least `minimum` of them. For a, b, c
// and a minimum of 2, the children a, b pass, while a alone and a, c fail.
bool VLXMLElement::hasChildElementNamesInOrder(std::initializer_list<const char *> names, int minimum) const
{
    completeChildren(node());
    int count = 0;
    auto expected = names.begin();
    for (xmlNodePtr c = node()->children; c; c = c->next, ++expected, ++count) {
        // The end of the names is tested first, before `expected` is read. A text node or an
        // element in any namespace, even a default one without prefix, makes the test fail.
        if (expected == names.end() || c->type != XML_ELEMENT_NODE || c->ns || !sameText(c->name, *expected))
            return false;
    }
    return count >= minimum;
}

// Tests identity, not equal content: the very same nodes, in this order and no others. A null
// entry fails.
bool VLXMLElement::hasExactlyChildNodes(const std::vector<const VLXMLNode *> &nodes) const
{
    completeChildren(node());
    xmlNodePtr c = node()->children;
    for (const VLXMLNode *expected : nodes) {
        if (!c || !expected || expected->node() != c)
            return false;
        c = c->next;
    }
    return c == nullptr;
}

bool VLXMLElement::declaresNamespaces() const
{
    // Only declarations made on this element count, not those in force from its ancestors.
    return node()->nsDef != nullptr;
}

std::vector<std::shared_ptr<VLXMLElement>> VLXMLElement::elementsForName(QStringView name) const
{
    completeChildren(node());
    std::vector<std::shared_ptr<VLXMLElement>> list;
    if (!node()->children)
        return list;
    // Made once here and used for every child in both passes, the first of which counts so that
    // the list is allocated once.
    const NameMatcher matcher(name);
    std::size_t count = 0;
    for (xmlNodePtr c = node()->children; c; c = c->next)
        count += c->type == XML_ELEMENT_NODE && matcher.matches(c->name, c->ns) ? 1 : 0;
    if (count == 0)
        return list;
    list.reserve(count);
    for (xmlNodePtr c = node()->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && matcher.matches(c->name, c->ns))
            list.push_back(wrapAs<VLXMLElement>(c));
    }
    return list;
}

// An element without children gives false, and so does any text or comment among them. `elements`
// is replaced only after all children have passed, so on false it keeps what it held.
bool VLXMLElement::childrenAreAllElementsForName(QStringView name,
                                                 std::vector<std::shared_ptr<VLXMLElement>> &elements) const
{
    completeChildren(node());
    if (!node()->children)
        return false;
    const NameMatcher matcher(name);
    std::size_t count = 0;
    for (xmlNodePtr c = node()->children; c; c = c->next, ++count) {
        if (c->type != XML_ELEMENT_NODE || !matcher.matches(c->name, c->ns))
            return false;
    }
    elements.clear();
    elements.reserve(count);
    // One handle of this element serves as the parent for all the children wrapped below.
    const std::shared_ptr<VLXMLNode> self = std::const_pointer_cast<VLXMLNode>(shared_from_this());
    for (xmlNodePtr c = node()->children; c; c = c->next)
        elements.push_back(std::static_pointer_cast<VLXMLElement>(wrapChild(c, self)));
    return true;
}

std::shared_ptr<VLXMLElement> VLXMLElement::firstElementForName(QStringView name, bool *hasMore) const
{
    completeChildren(node());
    if (hasMore)
        *hasMore = false;
    xmlNodePtr first = nullptr;
    if (!node()->children)
        return nullptr;
    const NameMatcher matcher(name);
    for (xmlNodePtr c = node()->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || !matcher.matches(c->name, c->ns))
            continue;
        if (!first) {
            first = c;
            // Without `hasMore` the first match ends the search; with it the walk goes on until a
            // second match or the end of the list.
            if (!hasMore)
                break;
        } else {
            *hasMore = true;
            break;
        }
    }
    return first ? wrapAs<VLXMLElement>(first) : nullptr;
}

bool VLXMLElement::hasGrandchildElementWithPlainNames(const char *childName, const char *grandchildName) const
{
    completeChildren(node());
    return nodeHasGrandchildElementWithPlainNames(node(), childName, grandchildName);
}

bool VLXMLElement::hasElementsForAllNames(const QStringList &names) const
{
    completeChildren(node());
    const int count = int(names.size());
    if (count == 0)
        return true;
    if (count > 64)
        VLException::raise(QStringLiteral("NSInvalidArgumentException"),
                           QStringLiteral("Too many names to look for at once"));
    // One bit for each name: three names give (1 << 3) - 1 = 7. 64 names need their own case
    // because shifting a 64-bit value by 64 is undefined.
    const quint64 all = count == 64 ? ~quint64(0) : (quint64(1) << count) - 1;
    quint64 found = 0;
    // Elements mostly stand in the order of the names: each search starts
    // behind the name found last.
    int next = 0;
    for (xmlNodePtr c = node()->children; c && found != all; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        for (int step = 0; step < count; ++step) {
            // Wraps round so that each name is tried once: with three names and next = 2 the order
            // is 2, 0, 1.
            const int i = (next + step) % count;
            // Nothing converted up front: with the elements in the order of
            // the names, each is compared about once.
            if (qualifiedNameEquals(c->name, c->ns, names.at(i))) {
                found |= quint64(1) << i;
                next = (i + 1) % count;
                break;
            }
        }
    }
    return found == all;
}

void VLXMLElement::addChild(const std::shared_ptr<VLXMLNode> &child)
{
    completeChildren(node());
    // Comes before attach so that a refused child leaves the tree untouched. The null given to
    // attach puts the child at the end.
    checkCanAttach(node(), child);
    attach(node(), shared_from_this(), child, nullptr);
}

void VLXMLElement::insertChild(const std::shared_ptr<VLXMLNode> &child, int index)
{
    completeChildren(node());
    // What insertChildren does for a list of one, without making the list,
    // and the children walked once.
    xmlNodePtr before = node()->children;
    int reached = 0;
    for (; before && reached < index; before = before->next)
        ++reached;
    // An index equal to the child count leaves `before` null, which appends. With two children and
    // index 3 the walk stops at 2, short of the index, and raises; a negative index never enters
    // the loop and is caught by the first test.
    if (index < 0 || reached < index)
        raiseRange(index, childCount());
    checkCanAttach(node(), child);
    attach(node(), shared_from_this(), child, before);
}

void VLXMLElement::insertChildBefore(const std::shared_ptr<VLXMLNode> &child, const std::shared_ptr<VLXMLNode> &next)
{
    completeChildren(node());
    // A node from elsewhere cannot mark a place in this element's list. A null `next` means the
    // end.
    if (next && next->m_node->parent != node())
        raiseRange(next->index(), childCount());
    checkCanAttach(node(), child);
    attach(node(), shared_from_this(), child, next ? next->m_node : nullptr);
}

void VLXMLElement::insertChildren(const std::vector<std::shared_ptr<VLXMLNode>> &children, int index)
{
    xmlNodePtr before = childNodeAt(index);
    // A null node is right only when the index is exactly the child count, meaning "append";
    // otherwise the index is out of range.
    if (!before && (index < 0 || index != childCount()))
        raiseRange(index, childCount());
    // All children are checked before the first is attached, so one bad entry does not leave half
    // the list inserted.
    for (const auto &child : children)
        checkCanAttach(node(), child);
    checkNoDuplicates(children);
    auto self = shared_from_this();
    // Each child goes before the same node, which keeps their order: x, y inserted at 1 into a, b
    // gives a, x, y, b.
    for (const auto &child : children)
        attach(node(), self, child, before);
}

void VLXMLElement::insertChildren(const std::vector<std::shared_ptr<VLXMLElement>> &children, int index)
{
    insertChildren(asNodes(children), index);
}

void VLXMLElement::removeChildAtIndex(int index)
{
    xmlNodePtr child = childNodeAt(index);
    if (!child)
        raiseRange(index, childCount() - 1);
    // Keeps this element's handle alive until the method ends, whatever the release of the child
    // lets go.
    auto self = shared_from_this();
    unlinkAndRelease(child);
}

void VLXMLElement::replaceChildAtIndex(int index, const std::shared_ptr<VLXMLNode> &replacement)
{
    xmlNodePtr old = childNodeAt(index);
    if (!old)
        raiseRange(index, childCount() - 1);
    checkCanAttach(node(), replacement);
    auto self = shared_from_this();
    // The new node goes in while the old one still marks the place; removing the old one first
    // would lose the position.
    attach(node(), self, replacement, old);
    unlinkAndRelease(old);
}

void VLXMLElement::setChildren(const std::vector<std::shared_ptr<VLXMLNode>> &children)
{
    completeChildren(node());
    xmlNodePtr element = node();
    for (const auto &child : children) {
        // Current children may come back; they are taken out first.
        if (child && child->node()->parent == element)
            continue;
        // New children are checked before anything is removed, so a refusal leaves the present
        // children in place.
        checkCanAttach(element, child);
    }
    checkNoDuplicates(children);
    auto self = shared_from_this();
    // Unlinking the first child makes the next one first, so this runs until the list is empty.
    // Children that are to come back live on through their handles in `children` and are attached
    // again below in the order given.
    while (element->children)
        unlinkAndRelease(element->children);
    for (const auto &child : children)
        attach(element, self, child, nullptr);
}

void VLXMLElement::setChildren(const std::vector<std::shared_ptr<VLXMLElement>> &children)
{
    setChildren(asNodes(children));
}
