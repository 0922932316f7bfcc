#include "platform/VLXMLInternal.h"
#include "platform/VLXMLImpliedContent.h"

#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLDocument.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

VL_LOGGER(VLXMLDocument)

namespace VLXMLInternal {

namespace {

// Set while one of our parses (or XPath evaluations) runs on the thread.
thread_local bool t_ourParse = false;
xmlExternalEntityLoader s_defaultLoader = nullptr;

// Nothing we read may pull in another resource: no DTD, no external entity,
// no file, no URL.  The options we parse with never ask for one; this is the
// backstop.  Other users of libxml2 in the process keep the default loader.
xmlParserInputPtr refusingEntityLoader(const char *url, const char *id, xmlParserCtxtPtr context)
{
    if (t_ourParse) {
        VLLogWarn(QStringLiteral("Refused to load the external XML resource %1")
                      .arg(QString::fromUtf8(url ? url : (id ? id : ""))));
        return nullptr;
    }
    return s_defaultLoader ? s_defaultLoader(url, id, context) : nullptr;
}

} // namespace

namespace {

// libxml2 calls this for every node it frees, on the thread that frees it.
void forgetFreedNode(xmlNodePtr node)
{
    if (node && node->type == XML_ELEMENT_NODE) {
        if (NodeRecord *record = nodeRecordOf(node)) {
            node->_private = nullptr;
            delete record;
        }
    }
}

// The hook is libxml2's per thread: the default for threads it meets later,
// and the value of the thread asking.
void installFreeHook()
{
    thread_local bool installed = false;
    if (installed)
        return;
    installed = true;
    static std::once_flag once;
    std::call_once(once, [] { xmlThrDefDeregisterNodeDefault(forgetFreedNode); });
    xmlDeregisterNodeDefault(forgetFreedNode);
}

// Before any thread is started: every thread libxml2 sets up afterwards
// starts with the hook.
[[maybe_unused]] const bool s_freeHookInstalled = [] {
    installFreeHook();
    return true;
}();

} // namespace

NodeRecord &makeNodeRecord(xmlNode *element)
{
    if (NodeRecord *record = nodeRecordOf(element))
        return *record;
    installFreeHook();
    auto *record = new NodeRecord;
    record->handle = static_cast<VLXMLNode *>(element->_private);
    element->_private = reinterpret_cast<void *>(reinterpret_cast<quintptr>(record) | 1);
    return *record;
}

void dropNodeRecord(xmlNode *element)
{
    if (NodeRecord *record = nodeRecordOf(element)) {
        element->_private = record->handle;
        delete record;
    }
}

void completeChildren(const xmlNode *element)
{
    if (!element || element->type != XML_ELEMENT_NODE)
        return;
    const NodeRecord *record = nodeRecordOf(element);
    if (!record || !record->form || !record->leftOut || VLXMLImpliedContent::inLeanAccess())
        return;
    VLXMLImpliedContent::countCompleted();
    VLXMLImpliedContent::materialize(const_cast<xmlNode *>(element));
}

void completeTree(const xmlNode *node)
{
    if (!node)
        return;
    const xmlNode *top = node;
    while (top->parent)
        top = top->parent;
    for (const xmlNode *c = top->type == XML_ELEMENT_NODE ? top : top->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && VLXMLImpliedContent::leavesOutBelow(c)) {
            VLXMLImpliedContent::countCompleted();
            VLXMLImpliedContent::materialize(const_cast<xmlNode *>(c));
        }
        if (c == top)
            break;
    }
}

void ensureInitialized()
{
    installFreeHook();
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
#if LIBXML_VERSION < 21200
        // Deep maps nest elements deeper than the default 256 levels.  The
        // huge-document option would lift this limit too, but before 2.12 it
        // also switches off the guard against entity amplification (an
        // entity bomb in an attribute value then runs for ever), so the limit
        // itself is raised.
        // libxml2 refuses an element when more than this many are open
        // around it, so the deepest it accepts is one level below.
        xmlParserMaxDepth = VLXMLDocument::MaximumElementDepth - 1;
#endif
        s_defaultLoader = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(refusingEntityLoader);
    });
}

// ---------------------------------------------------------------------------
// Errors

ErrorCapture::ErrorCapture()
{
    ensureInitialized();
    m_previousContext = xmlStructuredErrorContext;
    m_previousHandler = xmlStructuredError;
    m_previousParsing = t_ourParse;
    t_ourParse = true;
    xmlSetStructuredErrorFunc(this, &ErrorCapture::handler);
}

ErrorCapture::~ErrorCapture()
{
    xmlSetStructuredErrorFunc(m_previousContext, m_previousHandler);
    t_ourParse = m_previousParsing;
}

void ErrorCapture::handler(void *data, xmlErrorPtr error)
{
    auto *self = static_cast<ErrorCapture *>(data);
    if (!self || !error || error->level < XML_ERR_ERROR)
        return;
    // The parser's own depth bound: the only internal error it raises with
    // this text.  It stops the parse, and recovery keeps what came before.
    if (error->code == XML_ERR_INTERNAL_ERROR && error->message
        && std::strncmp(error->message, "Excessive depth", 15) == 0)
        self->m_depthExceeded = true;
    if (error->code == XML_ERR_ENTITY_LOOP)
        self->m_entityLoop = true;
    if (self->m_errorCount++ > 0)
        return;
    self->m_code = error->code;
    self->m_line = error->line;
    self->m_column = error->int2;
    self->m_message = QString::fromUtf8(error->message ? error->message : "").trimmed();
}

VLError ErrorCapture::makeError(const QString &fallback, bool withLine) const
{
    const QString message = m_message.isEmpty() ? fallback : m_message;
    QVariantMap info;
    QString description = message;
    if (withLine && m_line > 0) {
        info.insert(VLError::LineNumberKey, m_line);
        info.insert(VLXMLNode::ColumnNumberKey, m_column);
        description = VLLocalizedString("Line %1: %2").arg(m_line).arg(message);
    }
    return VLError(VLXMLNode::ErrorDomain, m_code, description, info);
}

// ---------------------------------------------------------------------------
// Names and attributes

namespace {

// One UTF-8 sequence; len 0 for a malformed one.
char32_t decodeUtf8(const unsigned char *s, int &len)
{
    const unsigned char c = s[0];
    int n;
    char32_t cp;
    if (c < 0xC0) {
        len = 0;
        return 0;
    } else if (c < 0xE0) {
        n = 2;
        cp = c & 0x1F;
    } else if (c < 0xF0) {
        n = 3;
        cp = c & 0x0F;
    } else {
        n = 4;
        cp = c & 0x07;
    }
    for (int i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            len = 0;
            return 0;
        }
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    len = n;
    return cp;
}

// Matches the UTF-8 text against `name` from `pos` on, advancing `pos`.
bool matchUtf8(const xmlChar *text, QStringView name, qsizetype &pos)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        if (*p < 0x80) {
            if (pos >= name.size() || name[pos].unicode() != *p)
                return false;
            ++p;
            ++pos;
            continue;
        }
        int len = 0;
        const char32_t cp = decodeUtf8(p, len);
        if (len == 0)
            return false;
        if (cp > 0xFFFF) {
            if (pos + 1 >= name.size() || name[pos] != QChar(QChar::highSurrogate(cp))
                || name[pos + 1] != QChar(QChar::lowSurrogate(cp)))
                return false;
            pos += 2;
        } else {
            if (pos >= name.size() || name[pos].unicode() != cp)
                return false;
            ++pos;
        }
        p += len;
    }
    return true;
}

} // namespace

QString textToQString(const char *text, std::size_t size)
{
    QString out(qsizetype(size), Qt::Uninitialized);
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    const unsigned char *from = reinterpret_cast<const unsigned char *>(text);
    unsigned char seen = 0;
    for (std::size_t i = 0; i < size; ++i) {
        seen |= from[i];
        to[i] = from[i];
    }
    if (seen < 0x80)
        return out;
    return QString::fromUtf8(text, qsizetype(size));
}

bool textEquals(const xmlChar *text, QStringView name)
{
    const char16_t *wanted = name.utf16();
    const qsizetype size = name.size();
    qsizetype i = 0;
    for (; i < size; ++i) {
        const unsigned char c = text[i];
        if (c == 0 || c >= 0x80 || wanted[i] >= 0x80)
            break;
        if (c != wanted[i])
            return false;
    }
    if (i == size)
        return text[i] == 0;
    if (text[i] == 0)
        return false;
    return QAnyStringView::equal(QUtf8StringView(chars(text)), name);
}

bool qualifiedNameEquals(const xmlChar *localName, const xmlNs *ns, QStringView name)
{
    if (!localName)
        return false;
    qsizetype pos = 0;
    if (ns && ns->prefix) {
        if (!matchUtf8(ns->prefix, name, pos) || pos >= name.size() || name[pos] != u':')
            return false;
        ++pos;
    }
    return matchUtf8(localName, name, pos) && pos == name.size();
}

QString qualifiedName(const xmlChar *localName, const xmlNs *ns)
{
    if (ns && ns->prefix)
        return QString::fromUtf8(chars(ns->prefix)) + u':' + QString::fromUtf8(chars(localName));
    return toQString(localName);
}

NameMatcher::NameMatcher(QStringView name) : m_utf8(m_inline)
{
    // Names are nearly always short and ASCII: copied as they are.
    const qsizetype size = name.size();
    if (size < qsizetype(sizeof(m_inline))) {
        bool ascii = true;
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = name[i].unicode();
            if (c >= 0x80 || c == 0) {
                ascii = false;
                break;
            }
            if (c == u':' && m_colon < 0)
                m_colon = i;
            m_inline[i] = char(c);
        }
        if (ascii) {
            m_inline[size] = 0;
            return;
        }
    }
    m_long = name.toUtf8();
    m_colon = m_long.indexOf(':');
    // A name with a NUL in it matches no node (a node's name ends at its
    // first NUL, and so cut it must not match).  The byte 0xFF never occurs
    // in UTF-8, so that text matches nothing.
    if (m_long.contains('\0')) {
        m_long = QByteArray(1, char(0xFF));
        m_colon = -1;
    }
    m_utf8 = m_long.constData();
}

xmlAttrPtr findAttribute(xmlNodePtr element, const NameMatcher &name)
{
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
        if (name.matches(a->name, a->ns))
            return a;
    }
    return nullptr;
}

xmlAttrPtr findAttribute(xmlNodePtr element, QStringView name)
{
    if (!element->properties)
        return nullptr;
    // Nearly every name looked up is short, plain ASCII without a prefix:
    // compared in place with each unprefixed attribute's name, without
    // making a matcher (an element read is asked for several attributes).
    // A prefixed one ("xml:space") is compared in place too, prefix and
    // local name apart, as a matcher would.
    const qsizetype size = name.size();
    const char16_t *wanted = name.utf16();
    bool plain = size > 0 && size < 32;
    qsizetype colon = -1;
    for (qsizetype i = 0; plain && i < size; ++i) {
        plain = wanted[i] < 0x80 && wanted[i] != 0;
        if (wanted[i] == u':' && colon < 0)
            colon = i;
    }
    if (!plain)
        return findAttribute(element, NameMatcher(name));
    const auto matchesFrom = [wanted](const xmlChar *text, qsizetype from, qsizetype to) {
        qsizetype i = from;
        while (i < to && text[i - from] == wanted[i])
            ++i;
        return i == to && text[i - from] == 0;
    };
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
        const xmlChar *local = a->name;
        if (!local)
            continue;
        if (a->ns && a->ns->prefix) {
            if (colon >= 0 && matchesFrom(a->ns->prefix, 0, colon) && matchesFrom(local, colon + 1, size))
                return a;
        } else if (matchesFrom(local, 0, size)) {
            return a;
        }
    }
    return nullptr;
}

QString attributeValue(const xmlAttr *attribute)
{
    const xmlNode *c = attribute->children;
    if (!c)
        return QStringLiteral("");
    if (!c->next && c->type == XML_TEXT_NODE)
        return toQString(c->content ? c->content : reinterpret_cast<const xmlChar *>(""));
    QByteArray value;
    // Entity references inside values stay unexpanded and add nothing.
    for (; c; c = c->next) {
        if (isTextNode(c) && c->content)
            value.append(chars(c->content));
    }
    return value.isEmpty() ? QStringLiteral("") : QString::fromUtf8(value);
}

void appendStringValue(QByteArray &out, const xmlNode *node)
{
    switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        if (node->content)
            out.append(chars(node->content));
        return;
    case XML_ELEMENT_NODE:
        forEachInSubtree(const_cast<xmlNodePtr>(node), [&out](xmlNodePtr n) {
            if (isTextNode(n) && n->content)
                out.append(chars(n->content));
        });
        return;
    case XML_DOCUMENT_NODE:
        for (const xmlNode *c = node->children; c; c = c->next) {
            if (c->type == XML_ELEMENT_NODE)
                appendStringValue(out, c);
        }
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------------------
// Equality

namespace {

inline const xmlChar *orEmpty(const xmlChar *s)
{
    return s ? s : reinterpret_cast<const xmlChar *>("");
}

bool isEmptyText(const xmlNode *n)
{
    return isTextNode(n) && (!n->content || !*n->content);
}

const xmlNode *skipEmptyText(const xmlNode *n)
{
    while (n && isEmptyText(n))
        n = n->next;
    return n;
}

const xmlNode *gatherText(const xmlNode *n, QByteArray &out)
{
    for (; n && isTextNode(n); n = n->next) {
        if (n->content)
            out.append(chars(n->content));
    }
    return n;
}

bool sameName(const xmlChar *nameA, const xmlNs *nsA, const xmlChar *nameB, const xmlNs *nsB)
{
    return xmlStrEqual(nameA, nameB) && xmlStrEqual(nsA ? nsA->prefix : nullptr, nsB ? nsB->prefix : nullptr);
}

bool attributeValuesEqual(const xmlAttr *a, const xmlAttr *b)
{
    const xmlNode *ca = a->children;
    const xmlNode *cb = b->children;
    if (ca && cb && !ca->next && !cb->next && isTextNode(ca) && isTextNode(cb))
        return xmlStrEqual(orEmpty(ca->content), orEmpty(cb->content));
    return attributeValue(a) == attributeValue(b);
}

bool attributesEqual(const xmlNode *a, const xmlNode *b)
{
    int countA = 0;
    int countB = 0;
    for (const xmlAttr *x = a->properties; x; x = x->next)
        ++countA;
    for (const xmlAttr *y = b->properties; y; y = y->next)
        ++countB;
    if (countA != countB)
        return false;
    for (const xmlAttr *x = a->properties; x; x = x->next) {
        const xmlAttr *match = nullptr;
        for (const xmlAttr *y = b->properties; y && !match; y = y->next) {
            if (sameName(x->name, x->ns, y->name, y->ns))
                match = y;
        }
        if (!match || !attributeValuesEqual(x, match))
            return false;
    }
    return true;
}

bool childrenEqual(const xmlNode *a, const xmlNode *b)
{
    const xmlNode *ca = skipEmptyText(a->children);
    const xmlNode *cb = skipEmptyText(b->children);
    while (ca && cb) {
        const bool textA = isTextNode(ca);
        if (textA != isTextNode(cb))
            return false;
        if (textA) {
            const bool runA = ca->next && isTextNode(ca->next);
            const bool runB = cb->next && isTextNode(cb->next);
            if (!runA && !runB) {
                if (!xmlStrEqual(orEmpty(ca->content), orEmpty(cb->content)))
                    return false;
                ca = ca->next;
                cb = cb->next;
            } else {
                QByteArray textOfA;
                QByteArray textOfB;
                ca = gatherText(ca, textOfA);
                cb = gatherText(cb, textOfB);
                if (textOfA != textOfB)
                    return false;
            }
        } else {
            if (!nodesEqual(ca, cb))
                return false;
            ca = ca->next;
            cb = cb->next;
        }
        ca = skipEmptyText(ca);
        cb = skipEmptyText(cb);
    }
    return !ca && !cb;
}

} // namespace

// Elements that leave implied children out are compared with those children
// in place, on copies.
static bool impliedNodesEqual(const xmlNode *a, const xmlNode *b)
{
    if (!sameName(a->name, a->ns, b->name, b->ns) || !attributesEqual(a, b))
        return false;
    const auto full = [](const xmlNode *n) {
        xmlNodePtr copy = xmlDocCopyNode(const_cast<xmlNodePtr>(n), n->doc, 1);
        if (!copy)
            throw std::bad_alloc();
        VLXMLImpliedContent::copyForms(n, copy);
        VLXMLImpliedContent::materialize(copy);
        return copy;
    };
    xmlNodePtr fullA = full(a);
    xmlNodePtr fullB = full(b);
    const bool equal = childrenEqual(fullA, fullB);
    xmlFreeNode(fullA);
    xmlFreeNode(fullB);
    return equal;
}

bool nodesEqual(const xmlNode *a, const xmlNode *b)
{
    if (a == b)
        return true;
    if (isTextNode(a) && isTextNode(b))
        return xmlStrEqual(orEmpty(a->content), orEmpty(b->content));
    if (a->type != b->type)
        return false;
    switch (a->type) {
    case XML_ELEMENT_NODE:
        if (VLXMLImpliedContent::formOfNode(a) || VLXMLImpliedContent::formOfNode(b))
            return impliedNodesEqual(a, b);
        return sameName(a->name, a->ns, b->name, b->ns) && attributesEqual(a, b) && childrenEqual(a, b);
    case XML_COMMENT_NODE:
        return xmlStrEqual(orEmpty(a->content), orEmpty(b->content));
    case XML_PI_NODE:
        return xmlStrEqual(a->name, b->name) && xmlStrEqual(orEmpty(a->content), orEmpty(b->content));
    case XML_ENTITY_REF_NODE:
        return xmlStrEqual(a->name, b->name);
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Entities

namespace {

class EntityExpander
{
public:
    EntityExpander(xmlDocPtr doc, qsizetype budget) : m_doc(doc), m_budget(budget) {}

    bool exceeded() const { return m_exceeded; }

    // Expands every reference in the element's attributes and below it, in
    // place.
    void expandElement(xmlNodePtr element, int nesting)
    {
        for (xmlAttrPtr a = element->properties; a && !m_exceeded; a = a->next)
            expandAttribute(a, nesting);
        xmlNodePtr n = element->children;
        while (n && !m_exceeded) {
            xmlNodePtr next = n->next;
            if (n->type == XML_ENTITY_REF_NODE) {
                xmlNodePtr head = element->children;
                spliceInPlaceOf(n, replacement(n, false, nesting), head);
                element->children = head;
            } else if (n->type == XML_ELEMENT_NODE) {
                expandElement(n, nesting);
            }
            n = next;
        }
    }

private:
    // The replacement of the reference `ref` (in element content, or in an
    // attribute value) as a detached list of new nodes, references inside
    // it expanded; null for an empty replacement or when the budget ran out.
    xmlNodePtr replacement(const xmlNode *ref, bool inAttribute, int nesting)
    {
        xmlEntityPtr entity = xmlGetDocEntity(m_doc, ref->name);
        if (!entity || entity->etype != XML_INTERNAL_GENERAL_ENTITY) {
            VLLogWarn(QStringLiteral("Left out the reference to the %1 entity %2")
                          .arg(entity ? QStringLiteral("external") : QStringLiteral("undeclared"),
                               QString::fromUtf8(chars(ref->name))));
            return nullptr;
        }
        if (nesting > 40) { // libxml2 refuses loops; this bounds the recursion
            m_exceeded = true;
            return nullptr;
        }
        // Markup as the parser read it; an entity used only in attribute
        // values gives its text.
        xmlNodePtr list = nullptr;
        if (!inAttribute && entity->children)
            list = xmlDocCopyNodeList(m_doc, entity->children);
        else if (entity->content)
            list = xmlStringGetNodeList(m_doc, entity->content);
        // Every copy is paid for, whatever it holds.
        for (xmlNodePtr top = list; top && !m_exceeded; top = top->next)
            forEachInSubtree(top, [this](xmlNodePtr n) { charge(n); });
        xmlNodePtr n = list;
        while (n && !m_exceeded) {
            xmlNodePtr next = n->next;
            if (n->type == XML_ENTITY_REF_NODE)
                spliceInPlaceOf(n, replacement(n, inAttribute, nesting + 1), list);
            else if (n->type == XML_ELEMENT_NODE)
                expandElement(n, nesting + 1);
            n = next;
        }
        if (m_exceeded) {
            xmlFreeNodeList(list);
            return nullptr;
        }
        return list;
    }

    void expandAttribute(xmlAttrPtr attribute, int nesting)
    {
        bool hasReference = false;
        for (const xmlNode *c = attribute->children; c && !hasReference; c = c->next)
            hasReference = c->type == XML_ENTITY_REF_NODE;
        if (!hasReference)
            return;
        // An attribute value is text: the replacement's text, in one node.
        QByteArray value;
        for (const xmlNode *c = attribute->children; c && !m_exceeded; c = c->next) {
            if (c->type == XML_ENTITY_REF_NODE) {
                xmlNodePtr copies = replacement(c, true, nesting);
                for (const xmlNode *t = copies; t; t = t->next)
                    appendStringValue(value, t);
                xmlFreeNodeList(copies);
            } else if (isTextNode(c) && c->content) {
                value.append(chars(c->content));
            }
        }
        if (m_exceeded)
            return;
        xmlNodePtr text = xmlNewDocText(m_doc, xmlChars(value));
        if (!text)
            throw std::bad_alloc();
        xmlFreeNodeList(attribute->children);
        text->parent = reinterpret_cast<xmlNodePtr>(attribute);
        attribute->children = attribute->last = text;
    }

    void charge(const xmlNode *n)
    {
        m_budget -= 1;
        if ((isTextNode(n) || n->type == XML_COMMENT_NODE) && n->content)
            m_budget -= xmlStrlen(n->content);
        if (m_budget < 0)
            m_exceeded = true;
    }

    // Puts the list `copies` where `ref` stands (in a sibling list whose
    // first node is `head`) and frees `ref`.
    static void spliceInPlaceOf(xmlNodePtr ref, xmlNodePtr copies, xmlNodePtr &head)
    {
        xmlNodePtr parent = ref->parent;
        xmlNodePtr before = ref->prev;
        xmlNodePtr after = ref->next;
        xmlNodePtr last = nullptr;
        for (xmlNodePtr c = copies; c; c = c->next) {
            c->parent = parent;
            last = c;
        }
        if (copies) {
            copies->prev = before;
            last->next = after;
        }
        xmlNodePtr firstNew = copies ? copies : after;
        xmlNodePtr lastNew = copies ? last : before;
        if (before)
            before->next = firstNew;
        else
            head = firstNew;
        if (after)
            after->prev = lastNew;
        else if (parent)
            parent->last = lastNew;
        ref->parent = ref->prev = ref->next = nullptr;
        // A reference's children are its declaration, which it does not own.
        ref->children = ref->last = nullptr;
        xmlFreeNode(ref);
    }

    xmlDocPtr m_doc;
    qsizetype m_budget;
    bool m_exceeded = false;
};

} // namespace

bool expandInternalEntities(xmlDoc *doc, qsizetype budget)
{
    if (!doc->intSubset && !doc->extSubset)
        return true; // no declarations, so no reference can be there
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (!root)
        return true;
    EntityExpander expander(doc, budget);
    expander.expandElement(root, 0);
    return !expander.exceeded();
}

// ---------------------------------------------------------------------------
// Depth

bool exceedsElementDepth(const xmlDoc *doc, int maximum)
{
    // A walk without recursion: the document may be deeper than the stack.
    const xmlNode *root = xmlDocGetRootElement(const_cast<xmlDoc *>(doc));
    const xmlNode *n = root;
    int depth = 1;
    while (n) {
        if (depth > maximum)
            return true;
        const xmlNode *child = n->children;
        while (child && child->type != XML_ELEMENT_NODE)
            child = child->next;
        if (child) {
            n = child;
            ++depth;
            continue;
        }
        for (;;) {
            if (n == root)
                return false;
            const xmlNode *next = n->next;
            while (next && next->type != XML_ELEMENT_NODE)
                next = next->next;
            if (next) {
                n = next;
                break;
            }
            n = n->parent;
            --depth;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

bool isXMLSpaceAttribute(const xmlAttr *a)
{
    // Nearly every attribute is told apart by its first letter.
    if (!a->name || (a->name[0] != 's' && a->name[0] != 'x'))
        return false;
    if (a->ns && a->ns->prefix)
        return xmlStrEqual(a->ns->prefix, BAD_CAST "xml") && xmlStrEqual(a->name, BAD_CAST "space");
    return xmlStrEqual(a->name, BAD_CAST "xml:space");
}

// Whether white space inside the element is significant: its own xml:space
// decides, else the one it inherits.
bool preservesSpace(const xmlNode *element, bool inherited)
{
    for (const xmlAttr *a = element->properties; a; a = a->next) {
        if (!isXMLSpaceAttribute(a))
            continue;
        const xmlNode *v = a->children;
        if (v && v->content) {
            if (xmlStrEqual(v->content, BAD_CAST "preserve"))
                return true;
            if (xmlStrEqual(v->content, BAD_CAST "default"))
                return false;
        }
        return inherited;
    }
    return inherited;
}

bool inheritedPreserve(const xmlNode *node)
{
    std::vector<const xmlNode *> ancestors;
    for (const xmlNode *p = node->parent; p && p->type == XML_ELEMENT_NODE; p = p->parent)
        ancestors.push_back(p);
    bool preserve = false;
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        preserve = preservesSpace(*it, preserve);
    return preserve;
}

// Appends to a byte array through its raw storage: the writer adds a few
// bytes at a time, and QByteArray::append checks sharing and capacity on
// each call.  The array gets its final size when the sink goes.
class Sink
{
public:
    Sink(QByteArray &target) : m_target(target), m_length(target.size())
    {
        m_target.resize(std::max(m_target.capacity(), m_length + 256));
        m_data = m_target.data();
        m_capacity = m_target.size();
    }
    ~Sink() { m_target.resize(m_length); }
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;

    void append(const char *text, qsizetype size)
    {
        if (m_length + size > m_capacity)
            grow(size);
        std::memcpy(m_data + m_length, text, size_t(size));
        m_length += size;
    }
    // A literal, whose length is known here.
    template <std::size_t N>
    void append(const char (&literal)[N])
    {
        append(literal, qsizetype(N - 1));
    }
    // A NUL-terminated text, copied in one pass (names are short): room is
    // made a stretch at a time, not checked for each byte.
    void appendString(const char *text)
    {
        constexpr qsizetype Stretch = 64;
        for (;;) {
            if (m_capacity - m_length < Stretch)
                grow(Stretch);
            char *to = m_data + m_length;
            char *const end = to + Stretch;
            for (; to != end; ++to, ++text) {
                if (!*text) {
                    m_length = to - m_data;
                    return;
                }
                *to = *text;
            }
            m_length = end - m_data;
        }
    }
    void append(char c)
    {
        if (m_length + 1 > m_capacity)
            grow(1);
        m_data[m_length++] = c;
    }
    void chop(qsizetype n) { m_length -= std::min(n, m_length); }

private:
    void grow(qsizetype size)
    {
        m_target.resize(std::max(m_capacity * 2, m_length + size + 256));
        m_data = m_target.data();
        m_capacity = m_target.size();
    }

    QByteArray &m_target;
    qsizetype m_length;
    qsizetype m_capacity = 0;
    char *m_data = nullptr;
};

// The bytes the escaping writer looks at twice: markup characters, control
// characters and the lead bytes of characters XML cannot hold.  Everything
// else is copied in runs.
struct EscapeTable
{
    bool special[256] = {};
    constexpr EscapeTable()
    {
        for (int c = 0; c < 0x20; ++c)
            special[c] = true;
        special[int('<')] = special[int('>')] = special[int('&')] = special[int('"')] = true;
        special[0xED] = special[0xEF] = true;
    }
};
constexpr EscapeTable kEscapeTable;

// The markup of the form's child `index` as it is implied, without
// indentation; null when the form or the index is out of reach.
const QByteArray *impliedMarkup(const VLXMLImpliedForm &form, std::size_t index);

struct Writer
{
    Sink out;
    bool pretty;
    int dropped = 0;
    // Children that elements leave out stay out of the markup (for a reader
    // that puts them back).
    bool leavingOutImplied = false;
    // Child elements of `skipParent` named `skippedName` are left out.
    const xmlNode *skipParent = nullptr;
    const xmlChar *skippedName = nullptr;

    bool skipped(const xmlNode *parent, const xmlNode *child) const
    {
        return parent == skipParent && child->type == XML_ELEMENT_NODE && !child->ns
               && xmlStrEqual(child->name, skippedName);
    }

    void indent(int depth)
    {
        static const char spaces[] = "                                "; // 32
        out.append('\n');
        for (int n = depth * 4; n > 0; n -= 32)
            out.append(spaces, std::min(n, 32));
    }

    // Characters XML 1.0 cannot hold are left out, so that what we write can
    // always be read back.  Returns the length of such a character at p, else 0.
    static int forbiddenLength(const unsigned char *p)
    {
        const unsigned char c = *p;
        if (c < 0x20)
            return (c == '\t' || c == '\n' || c == '\r') ? 0 : 1;
        if (c == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF))
            return 3; // U+FFFE, U+FFFF
        if (c == 0xED && p[1] >= 0xA0 && p[1] <= 0xBF && p[2])
            return 3; // a lone surrogate
        return 0;
    }

    void escaped(const xmlChar *text, bool attribute)
    {
        if (!text)
            return;
        const auto *p = reinterpret_cast<const unsigned char *>(text);
        const auto *run = p;
        while (*p) {
            if (!kEscapeTable.special[*p]) {
                ++p;
                continue;
            }
            std::string_view replacement = ""; // a character left out has none
            bool replaced = true;
            int skip = 1;
            switch (*p) {
            case '<':
                replacement = "&lt;";
                break;
            case '>':
                replacement = "&gt;";
                break;
            case '&':
                replacement = "&amp;";
                break;
            case '"':
                replaced = attribute;
                replacement = "&quot;";
                break;
            case '\r':
                replacement = "&#13;";
                break;
            case '\n':
                replaced = attribute;
                replacement = "&#10;";
                break;
            case '\t':
                replaced = attribute;
                replacement = "&#9;";
                break;
            default:
                skip = forbiddenLength(p);
                replaced = skip > 0;
                if (replaced)
                    ++dropped;
                break;
            }
            if (replaced) {
                out.append(reinterpret_cast<const char *>(run), p - run);
                out.append(replacement.data(), qsizetype(replacement.size()));
                p += skip;
                run = p;
            } else {
                ++p;
            }
        }
        out.append(reinterpret_cast<const char *>(run), p - run);
    }

    // Comment and instruction text is not escaped; what would end it early
    // ("--", a final "-", "?>") is broken up with a space.
    void unescaped(const xmlChar *text, bool comment)
    {
        if (!text)
            return;
        for (const auto *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
            if (const int bad = forbiddenLength(p)) {
                ++dropped;
                p += bad - 1;
                continue;
            }
            out.append(char(*p));
            if (comment && *p == '-' && (p[1] == '-' || p[1] == 0))
                out.append(' ');
            if (!comment && *p == '?' && p[1] == '>')
                out.append(' ');
        }
    }

    void name(const xmlChar *localName, const xmlNs *ns)
    {
        if (ns && ns->prefix) {
            out.appendString(chars(ns->prefix));
            out.append(':');
        }
        out.appendString(chars(localName));
    }

    void element(const xmlNode *n, int depth, bool inherited)
    {
        out.append('<');
        name(n->name, n->ns);
        for (const xmlNs *ns = n->nsDef; ns; ns = ns->next) {
            if (ns->prefix && xmlStrEqual(ns->prefix, BAD_CAST "xml"))
                continue;
            out.append(" xmlns");
            if (ns->prefix) {
                out.append(':');
                out.appendString(chars(ns->prefix));
            }
            out.append("=\"");
            escaped(ns->href, true);
            out.append('"');
        }
        for (const xmlAttr *a = n->properties; a; a = a->next) {
            out.append(' ');
            name(a->name, a->ns);
            out.append("=\"");
            for (const xmlNode *c = a->children; c; c = c->next) {
                if (c->type == XML_ENTITY_REF_NODE) {
                    out.append('&');
                    out.appendString(chars(c->name));
                    out.append(';');
                } else {
                    escaped(c->content, true);
                }
            }
            out.append('"');
        }
        const VLXMLImpliedForm *form = VLXMLImpliedContent::formOfNode(n);
        if (!n->children
            && (!form
                || ((leavingOutImplied || !VLXMLImpliedContent::leftOutOfNode(n))
                    && !VLXMLImpliedContent::heldOfNode(n)))) {
            out.append("/>");
            return;
        }
        out.append('>');
        const bool preserve = preservesSpace(n, inherited);
        bool indentChildren = pretty && !preserve;
        for (const xmlNode *c = n->children; c && indentChildren; c = c->next) {
            if (isTextNode(c) || c->type == XML_ENTITY_REF_NODE)
                indentChildren = false; // mixed content: white space would be text
        }
        bool wroteChild = false;
        if (form) {
            wroteChild = withImpliedChildren(n, *form, depth, preserve, indentChildren);
        } else {
            for (const xmlNode *c = n->children; c; c = c->next) {
                if (skipParent && skipped(n, c))
                    continue;
                if (indentChildren)
                    indent(depth + 1);
                node(c, depth + 1, preserve);
                wroteChild = true;
            }
        }
        if (!wroteChild) {
            // Every child was left out: written as an empty element, as a
            // copy without them would be.
            out.chop(1);
            out.append("/>");
            return;
        }
        if (indentChildren)
            indent(depth);
        out.append("</");
        name(n->name, n->ns);
        out.append('>');
    }

    // An implied child as its form has it, its own implied children included;
    // with `values`, those of its attributes (and of those below it) in their
    // place, in the order they are written, `values` moved past them.
    void impliedElement(const VLXMLImpliedForm::Child &child, int depth, const char **values = nullptr)
    {
        out.append('<');
        out.append(child.name.constData(), child.name.size());
        for (const VLXMLImpliedForm::Attribute &attribute : child.attributes) {
            out.append(' ');
            out.append(attribute.name.constData(), attribute.name.size());
            out.append("=\"");
            if (values) {
                escaped(reinterpret_cast<const xmlChar *>(*values), true);
                *values += std::strlen(*values) + 1;
            } else {
                escaped(xmlChars(attribute.value), true);
            }
            out.append('"');
        }
        if (!child.content || child.content->children().empty()) {
            out.append("/>");
            return;
        }
        out.append('>');
        for (const VLXMLImpliedForm::Child &grandchild : child.content->children()) {
            if (pretty)
                indent(depth + 1);
            impliedElement(grandchild, depth + 1, values);
        }
        if (pretty)
            indent(depth);
        out.append("</");
        out.append(child.name.constData(), child.name.size());
        out.append('>');
    }

    // A child left out with what its parent keeps for it.
    void heldElement(const VLXMLImpliedForm::Child &child, const NodeRecord::HeldAttributes &held, int depth)
    {
        if (!held.shaped) {
            elementWithHeldAttributes(child.name, held.pairs);
            return;
        }
        const char *values = held.pairs.constData();
        impliedElement(child, depth, &values);
    }

    void elementWithHeldAttributes(const QByteArray &name, const QByteArray &pairs)
    {
        out.append('<');
        out.append(name.constData(), name.size());
        forEachHeldAttribute(pairs, [this](const char *attribute, const char *value) {
            out.append(' ');
            out.appendString(attribute);
            out.append("=\"");
            escaped(reinterpret_cast<const xmlChar *>(value), true);
            out.append('"');
        });
        out.append("/>");
    }

    // The children of an element that leaves implied ones out: those it
    // holds, each missing one of the form written before the first held
    // child that comes after it in the form.
    bool withImpliedChildren(const xmlNode *n, const VLXMLImpliedForm &form, int depth, bool preserve,
                             bool indentChildren)
    {
        const auto &implied = form.children();
        const int count = int(implied.size());
        quint64 present = 0;
        int next = 0;
        for (const xmlNode *c = n->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE || c->ns)
                continue;
            const char *childName = chars(c->name);
            int k = form.indexOf(childName, next);
            if (k < 0)
                k = form.indexOf(childName);
            if (k >= 0) {
                present |= quint64(1) << k;
                next = k + 1;
            }
        }
        // Written only when left out: a child that is merely missing stays so.
        // One left out with attributes of its own is written with them, also
        // when implied children are not written.
        const NodeRecord *record = nodeRecordOf(n);
        const quint64 held = heldMaskOf(record) & ~present;
        present |= leavingOutImplied ? ~quint64(0) : ~quint64(VLXMLImpliedContent::leftOutOfNode(n));
        present &= ~held;
        bool wrote = false;
        const auto writeMissingBefore = [&](int end) {
            for (; next < end; ++next) {
                if (present & (quint64(1) << next))
                    continue;
                if (skipParent == n && xmlStrEqual(xmlChars(implied[size_t(next)].name), skippedName))
                    continue;
                if (indentChildren)
                    indent(depth + 1);
                if (held & (quint64(1) << next))
                    heldElement(implied[size_t(next)], *heldEntryOf(record->held.get(), next), depth + 1);
                else if (const QByteArray *markup = pretty ? nullptr : impliedMarkup(form, size_t(next)))
                    out.append(markup->constData(), markup->size());
                else
                    impliedElement(implied[size_t(next)], depth + 1);
                wrote = true;
            }
        };
        next = 0;
        for (const xmlNode *c = n->children; c; c = c->next) {
            if (skipParent && skipped(n, c))
                continue;
            if (c->type == XML_ELEMENT_NODE && !c->ns) {
                const int k = form.indexOf(chars(c->name), next);
                if (k >= 0) {
                    writeMissingBefore(k);
                    next = k + 1;
                }
            }
            if (indentChildren)
                indent(depth + 1);
            node(c, depth + 1, preserve);
            wrote = true;
        }
        writeMissingBefore(count);
        return wrote;
    }

    void node(const xmlNode *n, int depth, bool inherited)
    {
        switch (n->type) {
        case XML_ELEMENT_NODE:
            element(n, depth, inherited);
            break;
        case XML_TEXT_NODE:
            escaped(n->content, false);
            break;
        case XML_CDATA_SECTION_NODE: {
            QByteArray content(chars(orEmpty(n->content)));
            content.replace("]]>", "]]]]><![CDATA[>");
            out.append("<![CDATA[");
            unescaped(xmlChars(content), false);
            out.append("]]>");
            break;
        }
        case XML_COMMENT_NODE:
            out.append("<!--");
            unescaped(n->content, true);
            out.append("-->");
            break;
        case XML_PI_NODE:
            out.append("<?");
            out.appendString(chars(n->name));
            if (n->content && *n->content) {
                out.append(' ');
                unescaped(n->content, false);
            }
            out.append("?>");
            break;
        case XML_ENTITY_REF_NODE:
            out.append('&');
            out.appendString(chars(n->name));
            out.append(';');
            break;
        case XML_DTD_NODE: {
            xmlBufferPtr buffer = xmlBufferCreate();
            if (buffer) {
                xmlNodeDump(buffer, n->doc, const_cast<xmlNodePtr>(n), 0, 0);
                out.append(chars(xmlBufferContent(buffer)), xmlBufferLength(buffer));
                xmlBufferFree(buffer);
            }
            break;
        }
        default:
            break;
        }
    }

    void reportDropped() const
    {
        if (dropped > 0)
            VLLogWarn(QStringLiteral("Left out %1 characters that XML cannot hold").arg(dropped));
    }
};

// Each child of a form is written once, with the form: a map leaves the
// same few children out of every node.
const QByteArray *impliedMarkup(const VLXMLImpliedForm &form, std::size_t index)
{
    return index < form.childMarkup().size() ? &form.childMarkup()[index] : nullptr;
}

bool isUTF8Name(const xmlChar *encoding)
{
    return encoding
           && (xmlStrcasecmp(encoding, BAD_CAST "UTF-8") == 0 || xmlStrcasecmp(encoding, BAD_CAST "UTF8") == 0);
}

} // namespace

QByteArray writtenImpliedChild(const VLXMLImpliedForm::Child &child)
{
    QByteArray written;
    {
        Writer writer{written, false};
        writer.impliedElement(child, 0);
    }
    return written;
}


void writeNode(QByteArray &out, const xmlNode *node, bool pretty, bool leavingOutImplied)
{
    Writer writer{out, pretty};
    writer.leavingOutImplied = leavingOutImplied;
    writer.node(node, 0, node->type == XML_ELEMENT_NODE ? inheritedPreserve(node) : false);
    writer.reportDropped();
}

void writeElementLeavingOut(QByteArray &out, const xmlNode *element, const xmlChar *childName, bool pretty)
{
    Writer writer{out, pretty};
    writer.skipParent = element;
    writer.skippedName = childName;
    writer.node(element, 0, inheritedPreserve(element));
    writer.reportDropped();
}

void writeDocument(QByteArray &out, const xmlDoc *doc, bool pretty)
{
    Writer writer{out, pretty};
    writer.out.append("<?xml version=\"");
    writer.escaped(doc->version ? doc->version : BAD_CAST "1.0", true);
    writer.out.append("\" encoding=\"");
    // What we write is UTF-8 whatever the document was read from.
    writer.out.appendString(isUTF8Name(doc->encoding) ? chars(doc->encoding) : "UTF-8");
    writer.out.append('"');
    if (doc->standalone == 1)
        writer.out.append(" standalone=\"yes\"");
    else if (doc->standalone == 0)
        writer.out.append(" standalone=\"no\"");
    writer.out.append("?>\n");
    for (const xmlNode *c = doc->children; c; c = c->next) {
        writer.node(c, 0, false);
        writer.out.append('\n');
    }
    writer.reportDropped();
}

// ---------------------------------------------------------------------------
// XPath

bool evaluateXPath(xmlNodePtr context, const QString &xpath, VLError *error,
                   const std::function<void(xmlXPathObjectPtr)> &useResult)
{
    ensureInitialized();
    // A path may lead anywhere in the tree: it sees every element whole.
    completeTree(context);
    xmlNodePtr top = context;
    while (top->parent)
        top = top->parent;
    xmlDocPtr doc = nullptr;
    xmlDocPtr lent = nullptr;
    if (top->type == XML_DOCUMENT_NODE) {
        doc = reinterpret_cast<xmlDocPtr>(top);
    } else {
        // A detached tree: "/" is its top, so it gets a document node for the
        // time of the evaluation.  Its nodes keep their own document.
        lent = xmlNewDoc(BAD_CAST "1.0");
        if (!lent)
            throw std::bad_alloc();
        lent->children = lent->last = top;
        top->parent = reinterpret_cast<xmlNodePtr>(lent);
        doc = lent;
    }

    const QByteArray expression = xpath.toUtf8();
    bool ok = false;
    {
        ErrorCapture capture;
        if (xmlXPathContextPtr xpathContext = xmlXPathNewContext(doc)) {
            xpathContext->node = context;
            xmlXPathObjectPtr result = xmlXPathEvalExpression(xmlChars(expression), xpathContext);
            if (result) {
                ok = true;
                useResult(result);
                xmlXPathFreeObject(result);
            } else if (error) {
                const QString message =
                    capture.message().isEmpty() ? VLLocalizedString("Invalid XPath expression") : capture.message();
                *error =
                    VLError(VLXMLNode::ErrorDomain, capture.code(), VLLocalizedString("%1: %2").arg(message, xpath));
            }
            xmlXPathFreeContext(xpathContext);
        }
    }

    if (lent) {
        top->parent = nullptr;
        lent->children = lent->last = nullptr;
        xmlFreeDoc(lent);
    }
    return ok;
}

std::vector<std::shared_ptr<VLXMLNode>> nodesFromXPath(xmlNodePtr context, const QString &xpath, VLError *error,
                                                       std::shared_ptr<VLXMLNode> (*wrap)(xmlNodePtr))
{
    std::vector<xmlNodePtr> found;
    evaluateXPath(context, xpath, error, [&found](xmlXPathObjectPtr result) {
        if (result->type != XPATH_NODESET || !result->nodesetval)
            return;
        found.reserve(result->nodesetval->nodeNr);
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            xmlNodePtr n = result->nodesetval->nodeTab[i];
            if (n && isWrappable(n))
                found.push_back(n);
        }
    });
    // Handles only now, with the tree back as it was.
    std::vector<std::shared_ptr<VLXMLNode>> nodes;
    nodes.reserve(found.size());
    for (xmlNodePtr n : found)
        nodes.push_back(wrap(n));
    return nodes;
}

QVariantList objectsFromXPath(xmlNodePtr context, const QString &xpath, VLError *error)
{
    QVariantList objects;
    evaluateXPath(context, xpath, error, [&objects](xmlXPathObjectPtr result) {
        switch (result->type) {
        case XPATH_NODESET:
            if (!result->nodesetval)
                break;
            for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
                const xmlNode *n = result->nodesetval->nodeTab[i];
                if (n->type == XML_ATTRIBUTE_NODE) {
                    objects.append(attributeValue(reinterpret_cast<const xmlAttr *>(n)));
                } else if (n->type == XML_NAMESPACE_DECL) {
                    objects.append(toQString(reinterpret_cast<const xmlNs *>(n)->href));
                } else {
                    QByteArray text;
                    appendStringValue(text, n);
                    objects.append(QString::fromUtf8(text));
                }
            }
            break;
        case XPATH_BOOLEAN:
            objects.append(bool(result->boolval));
            break;
        case XPATH_NUMBER:
            objects.append(result->floatval);
            break;
        case XPATH_STRING:
            objects.append(toQString(result->stringval));
            break;
        default:
            break;
        }
    });
    return objects;
}

} // namespace VLXMLInternal
