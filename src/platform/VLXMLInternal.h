#pragma once

// Shared by the XML wrapper's sources only; includes libxml2.

#include "platform/VLError.h"
#include "platform/VLXMLImpliedContent.h"
#include "platform/VLXMLNode.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstring>
#include <functional>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <memory>
#include <vector>


namespace VLXMLInternal {

// What we keep of a node beside libxml2's own fields.  libxml2 leaves a
// node's `_private` to the program and never reads it: ours is null, the
// node's handle (a VLXMLNode), or, with its lowest bit set, a record that
// holds the handle and the implied form the element leaves children out
// by.  Only elements that have a form get a record; libxml2 tells us when
// it frees a node (see ensureInitialized), and the record goes with it.
struct NodeRecord
{
    VLXMLNode *handle = nullptr;
    const VLXMLImpliedForm *form = nullptr;
    // Which of the form's children the element leaves out, those written
    // with attributes of their own (below) included.
    quint64 leftOut = 0;
    // Children left out that are written with attributes the element keeps
    // for them, in place of the form's (see
    // VLXMLImpliedContent::setLeftOutChildAttribute); none for most.
    struct HeldAttributes
    {
        // The form's index of the child.
        int index = 0;
        // Its attributes in their order: name, NUL, value (UTF-8, as an
        // attribute's text holds it), NUL, and so on.  For a child `shaped`
        // as the form has it, only the values, one for each attribute of the
        // implied child and of those below it, in the order they are written.
        QByteArray pairs;
        bool shaped = false;
    };
    struct Held
    {
        quint64 mask = 0;
        std::vector<HeldAttributes> children;
    };
    std::unique_ptr<Held> held;
};

// The children of a record's element written with attributes it keeps.
inline quint64 heldMaskOf(const NodeRecord *record)
{
    return record && record->form && record->held ? record->held->mask : 0;
}
// What is kept for the form's child `index`; none when nothing is.
const NodeRecord::HeldAttributes *heldEntryOf(const NodeRecord::Held *held, int index);
// The attributes kept for the form's child `index` (not a shaped one); none
// when it has none.
inline const QByteArray *heldAttributesOf(const NodeRecord::Held *held, int index)
{
    const NodeRecord::HeldAttributes *entry = heldEntryOf(held, index);
    return entry && !entry->shaped ? &entry->pairs : nullptr;
}
// Calls visit(name, value) for each attribute of such a text, in order.
template <typename F>
void forEachHeldAttribute(const QByteArray &pairs, F &&visit)
{
    const char *p = pairs.constData();
    const char *end = p + pairs.size();
    while (p < end) {
        const char *name = p;
        p += std::strlen(p) + 1;
        const char *value = p;
        p += std::strlen(p) + 1;
        visit(name, value);
    }
}

inline NodeRecord *nodeRecordOf(const void *node)
{
    const auto bits = reinterpret_cast<quintptr>(static_cast<const xmlNode *>(node)->_private);
    return bits & 1 ? reinterpret_cast<NodeRecord *>(bits & ~quintptr(1)) : nullptr;
}

// The handle of a node or attribute (null when it has none).
inline VLXMLNode *handleOfNode(const void *node)
{
    void *stored = static_cast<const xmlNode *>(node)->_private;
    if (reinterpret_cast<quintptr>(stored) & 1)
        return nodeRecordOf(node)->handle;
    return static_cast<VLXMLNode *>(stored);
}

inline void setHandleOfNode(void *node, VLXMLNode *handle)
{
    if (NodeRecord *record = nodeRecordOf(node))
        record->handle = handle;
    else
        static_cast<xmlNode *>(node)->_private = handle;
}

// The element's record, made when it has none.
NodeRecord &makeNodeRecord(xmlNode *element);
// Drops the element's record (its handle stays).
void dropNodeRecord(xmlNode *element);

// An element that leaves children out (see VLXMLImpliedContent) has them put
// into the tree before its list of children is read or changed through the
// wrapper, so that every reader sees what is written; not inside a
// VLXMLImpliedContent::LeanAccess scope of the code that knows the forms.
void completeChildren(const xmlNode *element);
// The same for every element of the tree the node belongs to (its document,
// or the detached subtree it stands in).
void completeTree(const xmlNode *node);

// libxml2 set-up, once per process: parser globals, and an entity loader that
// refuses every load asked for while one of our parses runs.
void ensureInitialized();

// Marks the calling thread as parsing for the entity loader, and collects
// libxml2's errors of the calling thread (instead of printing them).
class ErrorCapture
{
public:
    ErrorCapture();
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture &) = delete;
    ErrorCapture &operator=(const ErrorCapture &) = delete;

    bool hasError() const { return m_errorCount > 0; }
    int errorCount() const { return m_errorCount; }
    int code() const { return m_code; }
    int line() const { return m_line; }
    int column() const { return m_column; }
    const QString &message() const { return m_message; }
    // Whether the parser stopped at an element nested deeper than it allows.
    bool depthExceeded() const { return m_depthExceeded; }
    // Whether the parser found entities that refer to themselves or expand
    // without bound (an "entity bomb").
    bool entityLoop() const { return m_entityLoop; }

    // An error of ErrorDomain from the first error seen (or the fallback text).
    VLError makeError(const QString &fallback, bool withLine) const;

private:
    static void handler(void *data, xmlErrorPtr error);

    void *m_previousContext;
    xmlStructuredErrorFunc m_previousHandler;
    bool m_previousParsing;
    int m_errorCount = 0;
    bool m_depthExceeded = false;
    bool m_entityLoop = false;
    int m_code = 0;
    int m_line = 0;
    int m_column = 0;
    QString m_message;
};

inline const char *chars(const xmlChar *s)
{
    return reinterpret_cast<const char *>(s);
}
inline const xmlChar *xmlChars(const QByteArray &s)
{
    return reinterpret_cast<const xmlChar *>(s.constData());
}
// UTF-8 text of the tree as a string.  Nearly all of it (identifiers,
// names, numbers) is ASCII, which is widened as it is, without the decoder.
QString textToQString(const char *text, std::size_t size);
inline QString toQString(const xmlChar *s)
{
    if (!s || !*s)
        return s ? QStringLiteral("") : QString();
    return textToQString(chars(s), std::strlen(chars(s)));
}

// Whether the NUL-terminated UTF-8 text is exactly `name` (no allocation;
// ASCII is compared character by character, anything else decoded).
bool textEquals(const xmlChar *text, QStringView name);

inline bool isTextNode(const xmlNode *n)
{
    return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE;
}
// Kinds that get handles.
inline bool isWrappable(const xmlNode *n)
{
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
        return true;
    default:
        return false;
    }
}

// Qualified names, compared against UTF-16 text without allocating.
bool qualifiedNameEquals(const xmlChar *localName, const xmlNs *ns, QStringView name);

// A qualified name converted to UTF-8 once, for comparing against many
// nodes (a walk over an element's children or attributes): each comparison
// is then a plain byte comparison.  Answers as qualifiedNameEquals does.
class NameMatcher
{
public:
    explicit NameMatcher(QStringView name);
    NameMatcher(const NameMatcher &) = delete;
    NameMatcher &operator=(const NameMatcher &) = delete;
    bool matches(const xmlChar *localName, const xmlNs *ns) const
    {
        if (!localName)
            return false;
        const char *utf8 = m_utf8;
        if (ns && ns->prefix) {
            if (m_colon < 0)
                return false;
            const char *prefix = chars(ns->prefix);
            return std::strncmp(prefix, utf8, size_t(m_colon)) == 0 && prefix[m_colon] == 0
                   && std::strcmp(chars(localName), utf8 + m_colon + 1) == 0;
        }
        // A quick look at the first byte before the call.
        return *localName == static_cast<unsigned char>(*utf8) && std::strcmp(chars(localName), utf8) == 0;
    }

private:
    // NUL-terminated: in m_inline when it fits, else in m_long.
    const char *m_utf8;
    char m_inline[64];
    QByteArray m_long;
    // Where the first ':' stands; -1 without one.
    qsizetype m_colon = -1;
};
QString qualifiedName(const xmlChar *localName, const xmlNs *ns);

xmlAttrPtr findAttribute(xmlNodePtr element, QStringView name);
xmlAttrPtr findAttribute(xmlNodePtr element, const NameMatcher &name);
QString attributeValue(const xmlAttr *attribute);

// Text of the text nodes below (or of the node itself), UTF-8.
void appendStringValue(QByteArray &out, const xmlNode *node);

// Deep equality as VLXMLNode::isEqual describes it.
bool nodesEqual(const xmlNode *a, const xmlNode *b);

// Visits the node and every node below it (child nodes of elements only,
// not attributes), in document order.
template <typename F>
void forEachInSubtree(xmlNodePtr root, F &&visit)
{
    xmlNodePtr n = root;
    while (n) {
        visit(n);
        if (n->type == XML_ELEMENT_NODE && n->children) {
            n = n->children;
            continue;
        }
        while (n != root && !n->next)
            n = n->parent;
        if (n == root)
            break;
        n = n->next;
    }
}

// Replaces every reference to an internal entity in the document (element
// content and attribute values) by the entity's replacement, which is
// copied, not shared; references to external or undeclared entities are left
// out with a warning, since nothing may be loaded.  False, with the document
// partly expanded, when the replacements together would exceed `budget`
// (counted in bytes of text plus one for each node made).
bool expandInternalEntities(xmlDoc *doc, qsizetype budget);

// Whether some element of the document lies more than `maximum` levels
// deep (the root element is at level 1).
bool exceedsElementDepth(const xmlDoc *doc, int maximum);

// Markup of a node (no declaration) or of a whole document.  With
// `leavingOutImplied`, the children that elements leave out are not written.
void writeNode(QByteArray &out, const xmlNode *node, bool pretty, bool leavingOutImplied = false);
void writeDocument(QByteArray &out, const xmlDoc *doc, bool pretty);
// Markup of an element without those of its child elements that are named
// `childName` (no namespace), as a copy of it without them would write.
void writeElementLeavingOut(QByteArray &out, const xmlNode *element, const xmlChar *childName, bool pretty);
// One child of a form written in full, without indentation.
QByteArray writtenImpliedChild(const VLXMLImpliedForm::Child &child);

// Evaluates an XPath expression with `context` as context node (a node of any
// tree, or a document node).  Null on failure, with the error set.  The
// callback sees the result while the tree is set up for evaluation; it must
// not make handles.
bool evaluateXPath(xmlNodePtr context, const QString &xpath, VLError *error,
                   const std::function<void(xmlXPathObjectPtr)> &useResult);

std::vector<std::shared_ptr<VLXMLNode>> nodesFromXPath(xmlNodePtr context, const QString &xpath, VLError *error,
                                                       std::shared_ptr<VLXMLNode> (*wrap)(xmlNodePtr));
QVariantList objectsFromXPath(xmlNodePtr context, const QString &xpath, VLError *error);

} // namespace VLXMLInternal
