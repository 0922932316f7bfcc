#include "platform/VLXMLNode.h"

#include "platform/VLException.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "platform/VLXMLImpliedContent.h"
#include "platform/VLXMLInternal.h"

using namespace VLXMLInternal;

const QString VLXMLNode::ErrorDomain = QStringLiteral("NSXMLParserErrorDomain");
const QString VLXMLNode::ColumnNumberKey = QStringLiteral("VLColumnNumber");

namespace {

VLXMLNode *handleOf(const xmlNode *node)
{
    return handleOfNode(node);
}

void linkNode(xmlNodePtr parent, xmlNodePtr node, xmlNodePtr before)
{
    // Our own linking: libxml2's xmlAddChild and siblings merge adjacent text
    // nodes and free one of them, which would pull a node from under its
    // handle.
    node->parent = parent;
    if (before) {
        node->next = before;
        node->prev = before->prev;
        if (before->prev)
            before->prev->next = node;
        else
            parent->children = node;
        before->prev = node;
    } else {
        node->next = nullptr;
        node->prev = parent->last;
        if (parent->last)
            parent->last->next = node;
        else
            parent->children = node;
        parent->last = node;
    }
}

// A detached node may still refer to namespace declarations of its former
// ancestors, which can be freed before it; it then declares them itself.
bool ancestorsDeclareNamespaces(const xmlNode *node)
{
    for (const xmlNode *p = node->parent; p && p->type == XML_ELEMENT_NODE; p = p->parent) {
        if (p->nsDef)
            return true;
    }
    return false;
}

} // namespace

VLXMLNode::VLXMLNode(Passkey, _xmlNode *node) : m_node(node) {}

VLXMLNode::~VLXMLNode()
{
    if (m_node && handleOfNode(m_node) == this) {
        setHandleOfNode(m_node, nullptr);
        // A detached subtree belongs to its top node's handle.  No handle
        // below it is alive: each would hold this one through its parent.
        if (!m_node->parent)
            xmlFreeNode(m_node);
    }
    // m_keeper goes after this body, so the document is still there while
    // the subtree is freed.
}

void VLXMLNode::keepBy(const std::shared_ptr<VLXMLNode> &parentHandle)
{
    m_keptByDocument = !parentHandle;
    if (parentHandle)
        m_keeper = parentHandle;
    else
        m_keeper = VLXMLDocument::ownerOf(m_node->doc);
}

std::shared_ptr<VLXMLNode> VLXMLNode::wrap(_xmlNode *node)
{
    if (!node || !isWrappable(node))
        return nullptr;
    if (VLXMLNode *existing = handleOf(node)) {
        if (auto alive = existing->weak_from_this().lock())
            return alive;
    }
    return wrapChild(node, node->parent && node->parent->type == XML_ELEMENT_NODE ? wrap(node->parent) : nullptr);
}

std::shared_ptr<VLXMLNode> VLXMLNode::wrapChild(_xmlNode *node, const std::shared_ptr<VLXMLNode> &parentHandle)
{
    if (!node || !isWrappable(node))
        return nullptr;
    if (VLXMLNode *existing = handleOf(node)) {
        if (auto alive = existing->weak_from_this().lock())
            return alive;
    }
    std::shared_ptr<VLXMLNode> handle;
    if (node->type == XML_ELEMENT_NODE)
        handle = std::make_shared<VLXMLElement>(Passkey{}, node);
    else
        handle = std::make_shared<VLXMLNode>(Passkey{}, node);
    handle->keepBy(parentHandle);
    setHandleOfNode(node, handle.get());
    return handle;
}

void VLXMLNode::checkCanAttach(_xmlNode *parent, const std::shared_ptr<VLXMLNode> &child)
{
    if (!child)
        VLException::raise(QStringLiteral("NSInvalidArgumentException"), QStringLiteral("Cannot add a null node"));
    xmlNodePtr node = child->m_node;
    if (node->parent)
        VLException::raise(QStringLiteral("NSInternalInconsistencyException"),
                           QStringLiteral("Cannot add a child that has a parent; detach or copy first"));
    for (xmlNodePtr p = parent; p; p = p->parent) {
        if (p == node)
            VLException::raise(QStringLiteral("NSInternalInconsistencyException"),
                               QStringLiteral("Cannot add a node inside itself"));
    }
}

void VLXMLNode::attach(_xmlNode *parent, const std::shared_ptr<VLXMLNode> &parentHandle,
                       const std::shared_ptr<VLXMLNode> &child, _xmlNode *before)
{
    xmlNodePtr node = child->m_node;
    const bool underElement = parent->type == XML_ELEMENT_NODE;
    if (node->doc != parent->doc) {
        // Moving between documents: names, namespaces and entity links are
        // made the new document's, and every live handle in the subtree
        // holds the new document from now on.
        std::shared_ptr<VLXMLDocument> destination = VLXMLDocument::ownerOf(parent->doc);
        const int adopted =
            xmlDOMWrapAdoptNode(nullptr, node->doc, node, parent->doc, underElement ? parent : nullptr, 0);
        if (adopted != 0)
            VLException::raise(QStringLiteral("NSInternalInconsistencyException"),
                               QStringLiteral("The XML node could not be moved to another document"));
        // A handle below the moved node is kept by its parent's handle,
        // and so by the document the moved node's handle holds.
        forEachInSubtree(node, [&destination](xmlNodePtr n) {
            if (VLXMLNode *h = handleOf(n); h && h->m_keptByDocument)
                h->m_keeper = destination;
        });
    }
    linkNode(parent, node, before);
    child->keepBy(underElement ? parentHandle : nullptr);
}

void VLXMLNode::unlinkAndRelease(_xmlNode *node)
{
    const bool reconcile = node->type == XML_ELEMENT_NODE && ancestorsDeclareNamespaces(node);
    xmlUnlinkNode(node);
    if (reconcile)
        xmlDOMWrapReconcileNamespaces(nullptr, node, 0);
    VLXMLNode *handle = handleOf(node);
    if (std::shared_ptr<VLXMLNode> alive = handle ? handle->weak_from_this().lock() : nullptr) {
        // Its holders own the subtree now.
        alive->keepBy(nullptr);
    } else {
        setHandleOfNode(node, nullptr);
        xmlFreeNode(node);
    }
}

std::shared_ptr<VLXMLNode> VLXMLNode::textWithStringValue(const QString &text)
{
    std::shared_ptr<VLXMLDocument> scratch = VLXMLDocument::scratchDocument();
    const QByteArray utf8 = text.toUtf8();
    xmlNodePtr node = xmlNewDocText(scratch->m_doc, xmlChars(utf8));
    if (!node)
        throw std::bad_alloc();
    return wrap(node);
}

std::shared_ptr<VLXMLNode> VLXMLNode::commentWithStringValue(const QString &text)
{
    std::shared_ptr<VLXMLDocument> scratch = VLXMLDocument::scratchDocument();
    const QByteArray utf8 = text.toUtf8();
    xmlNodePtr node = xmlNewDocComment(scratch->m_doc, xmlChars(utf8));
    if (!node)
        throw std::bad_alloc();
    return wrap(node);
}

VLXMLNode::Kind VLXMLNode::kind() const
{
    switch (m_node->type) {
    case XML_ELEMENT_NODE:
        return ElementKind;
    case XML_COMMENT_NODE:
        return CommentKind;
    case XML_PI_NODE:
        return ProcessingInstructionKind;
    case XML_ENTITY_REF_NODE:
        return EntityReferenceKind;
    default:
        return TextKind;
    }
}

std::shared_ptr<VLXMLElement> VLXMLNode::asElement() const
{
    if (m_node->type != XML_ELEMENT_NODE)
        return nullptr;
    return std::static_pointer_cast<VLXMLElement>(std::const_pointer_cast<VLXMLNode>(shared_from_this()));
}

QString VLXMLNode::name() const
{
    switch (m_node->type) {
    case XML_ELEMENT_NODE:
        return qualifiedName(m_node->name, m_node->ns);
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
        return toQString(m_node->name);
    default:
        return QString();
    }
}

void VLXMLNode::setName(const QString &name)
{
    if (m_node->type != XML_ELEMENT_NODE && m_node->type != XML_PI_NODE)
        return;
    // The name it has already (every element read from a file is named
    // again as it is): nothing to change.
    if (m_node->type == XML_ELEMENT_NODE && (!m_node->ns || !m_node->ns->prefix) && m_node->name
        && textEquals(m_node->name, name) && !std::strchr(chars(m_node->name), ':'))
        return;
    const QByteArray qualified = name.toUtf8();
    if (m_node->type == XML_PI_NODE) {
        xmlNodeSetName(m_node, xmlChars(qualified));
        return;
    }
    QByteArray local = qualified;
    xmlNsPtr ns = nullptr;
    const int colon = qualified.indexOf(':');
    if (colon > 0 && colon < qualified.size() - 1) {
        const QByteArray prefix = qualified.left(colon);
        ns = xmlSearchNs(m_node->doc, m_node, xmlChars(prefix));
        if (ns)
            local = qualified.mid(colon + 1);
    } else if (colon < 0 && m_node->ns && !m_node->ns->prefix) {
        ns = m_node->ns; // an unprefixed name stays in the default namespace
    }
    xmlNodeSetName(m_node, xmlChars(local));
    m_node->ns = ns;
}

QString VLXMLNode::stringValue() const
{
    if (m_node->type == XML_ELEMENT_NODE) {
        const xmlNode *c = m_node->children;
        if (!c)
            return QStringLiteral("");
        if (!c->next && isTextNode(c))
            return c->content && *c->content ? QString::fromUtf8(chars(c->content)) : QStringLiteral("");
    }
    QByteArray text;
    appendStringValue(text, m_node);
    return text.isEmpty() ? QStringLiteral("") : QString::fromUtf8(text);
}

void VLXMLNode::setStringValue(const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    switch (m_node->type) {
    case XML_ELEMENT_NODE: {
        auto self = shared_from_this();
        // What it left out goes too.
        VLXMLImpliedContent::setFormOfNode(m_node, nullptr);
        while (m_node->children)
            unlinkAndRelease(m_node->children);
        if (!utf8.isEmpty()) {
            xmlNodePtr text = xmlNewDocText(m_node->doc, xmlChars(utf8));
            if (!text)
                throw std::bad_alloc();
            linkNode(m_node, text, nullptr);
        }
        break;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        xmlNodeSetContent(m_node, xmlChars(utf8));
        break;
    default:
        break; // an entity reference has no text of its own
    }
}

std::shared_ptr<VLXMLElement> VLXMLNode::parent() const
{
    if (m_node->parent && m_node->parent->type == XML_ELEMENT_NODE)
        return wrapAs<VLXMLElement>(m_node->parent);
    return nullptr;
}

bool VLXMLNode::hasParent() const
{
    return m_node->parent != nullptr;
}

std::shared_ptr<VLXMLDocument> VLXMLNode::rootDocument() const
{
    xmlNodePtr top = m_node;
    while (top->parent)
        top = top->parent;
    if (top->type != XML_DOCUMENT_NODE)
        return nullptr;
    return VLXMLDocument::ownerOf(reinterpret_cast<xmlDocPtr>(top));
}

int VLXMLNode::index() const
{
    completeChildren(m_node->parent);
    if (!m_node->parent)
        return 0;
    int index = 0;
    for (const xmlNode *p = m_node->prev; p; p = p->prev)
        ++index;
    return index;
}

std::shared_ptr<VLXMLNode> VLXMLNode::previousSibling() const
{
    completeChildren(m_node->parent);
    for (xmlNodePtr p = m_node->prev; p; p = p->prev) {
        if (isWrappable(p))
            return wrap(p);
    }
    return nullptr;
}

std::shared_ptr<VLXMLNode> VLXMLNode::nextSibling() const
{
    completeChildren(m_node->parent);
    for (xmlNodePtr n = m_node->next; n; n = n->next) {
        if (isWrappable(n))
            return wrap(n);
    }
    return nullptr;
}

void VLXMLNode::detach()
{
    if (!m_node->parent)
        return;
    auto self = shared_from_this();
    unlinkAndRelease(m_node);
}

std::shared_ptr<VLXMLNode> VLXMLNode::copy() const
{
    // A copy of a node made on another thread's scratch document goes to
    // this thread's, which is the only one this thread may change.
    xmlDocPtr target = m_node->doc;
    std::shared_ptr<VLXMLDocument> scratch;
    if (static_cast<const VLXMLDocument *>(m_node->doc->_private)->m_scratch) {
        scratch = VLXMLDocument::scratchDocument();
        target = scratch->m_doc;
    }
    xmlNodePtr duplicate = xmlDocCopyNode(m_node, target, 1);
    if (!duplicate)
        throw std::bad_alloc();
    // libxml2 does not copy what elements leave out; the copy must.
    VLXMLImpliedContent::copyForms(m_node, duplicate);
    return wrap(duplicate);
}

bool VLXMLNode::isEqual(const VLXMLNode &other) const
{
    return nodesEqual(m_node, other.m_node);
}

bool VLXMLNode::isEqual(const std::shared_ptr<const VLXMLNode> &other) const
{
    return other && isEqual(*other);
}

QByteArray VLXMLNode::XMLData(VLXMLNodeOptions options) const
{
    QByteArray out;
    writeNode(out, m_node, options & VLXMLNodePrettyPrint);
    return out;
}

void VLXMLNode::appendXMLData(QByteArray &out, VLXMLNodeOptions options) const
{
    writeNode(out, m_node, options & VLXMLNodePrettyPrint);
}

QString VLXMLNode::XMLString(VLXMLNodeOptions options) const
{
    return QString::fromUtf8(XMLData(options));
}

std::vector<std::shared_ptr<VLXMLNode>> VLXMLNode::nodesForXPath(const QString &xpath, VLError *error) const
{
    return nodesFromXPath(m_node, xpath, error, &VLXMLNode::wrap);
}

QVariantList VLXMLNode::objectsForXPath(const QString &xpath, VLError *error) const
{
    return objectsFromXPath(m_node, xpath, error);
}
