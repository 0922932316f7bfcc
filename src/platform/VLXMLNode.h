#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

class VLError;
class VLXMLDocument;
class VLXMLElement;
struct _xmlNode;

// Options of reading and writing XML, one flag set for both as on the
// original platform.
enum VLXMLNodeOption : unsigned {
    VLXMLNodeOptionsNone = 0,
    // Writing: put the children of element-only content on indented lines of
    // their own.  Never inside an element marked xml:space="preserve" (nor its
    // descendants) and never inside mixed content, where white space is text.
    VLXMLNodePrettyPrint = 1u << 0,
    // Reading: repair malformed markup where the parser can.
    VLXMLDocumentTidyXML = 1u << 1,
    // Reading: keep the white-space-only text between elements, which is
    // otherwise dropped (inside xml:space="preserve" it is always kept).
    VLXMLNodePreserveWhitespace = 1u << 2,
};
using VLXMLNodeOptions = unsigned;

struct VLXMLAttribute
{
    QString name; // qualified name, e.g. "xml:space"
    QString value;
    bool operator==(const VLXMLAttribute &other) const = default;
};
using VLXMLAttributeList = QList<VLXMLAttribute>;

// One node of an XML tree (element, text, comment, processing instruction or
// entity reference) over libxml2.
//
// Identity: a libxml2 node has at most one live handle; asking for the same
// node again gives the same object, so an element detached, kept by an undo
// action and attached again is the very object it was, children and all.
//
// Lifetime: a handle keeps alive its document's memory and the handles of its
// ancestors, so everything reachable from a handle stays valid.  A detached
// subtree is freed when the last handle into it goes; an attached one lives
// with its document.  A document therefore outlives its last node handle: an
// element taken from a document stays usable (and attached) after the caller
// drops the document.
//
// Threads: a tree (a document and the detached subtrees that came from it)
// belongs to one thread at a time; different trees may be used on different
// threads at once.
class VLXMLNode : public std::enable_shared_from_this<VLXMLNode>
{
    struct Passkey
    {
        explicit Passkey() = default;
    };

public:
    enum Kind {
        ElementKind,
        TextKind,
        CommentKind,
        ProcessingInstructionKind,
        EntityReferenceKind,
    };

    // Domain of the errors of parsing and of XPath evaluation; the code is
    // libxml2's error number.
    static const QString ErrorDomain;
    // User-info key of the column of a parse error (the line is under
    // VLError::LineNumberKey).
    static const QString ColumnNumberKey;

    VLXMLNode(Passkey, _xmlNode *node);
    virtual ~VLXMLNode();
    VLXMLNode(const VLXMLNode &) = delete;
    VLXMLNode &operator=(const VLXMLNode &) = delete;

    // New detached nodes.
    static std::shared_ptr<VLXMLNode> textWithStringValue(const QString &text);
    static std::shared_ptr<VLXMLNode> commentWithStringValue(const QString &text);

    Kind kind() const;
    bool isElement() const { return kind() == ElementKind; }
    // This node as an element, or null when it is of another kind.
    std::shared_ptr<VLXMLElement> asElement() const;

    // The qualified name of an element, the target of a processing
    // instruction, the entity name of a reference; empty for text and comments.
    QString name() const;
    void setName(const QString &name);

    // Text and comments: their text.  Elements: the text of all text nodes
    // below, in document order ("" without any).  Entity references give "";
    // they are never expanded.
    QString stringValue() const;
    // Elements: replaces all children by one text node (by none for "").
    void setStringValue(const QString &value);

    // The parent element; null for a detached node and for a document's root.
    std::shared_ptr<VLXMLElement> parent() const;
    // True while the node is in an element or is a document's root.
    bool hasParent() const;
    // The document whose tree holds the node; null for a detached subtree.
    std::shared_ptr<VLXMLDocument> rootDocument() const;
    // Position among the parent's child nodes; 0 without a parent.
    int index() const;
    std::shared_ptr<VLXMLNode> previousSibling() const;
    std::shared_ptr<VLXMLNode> nextSibling() const;
    // Takes the node out of its parent (or its document); a no-op when it has
    // none.  The node keeps its subtree and can be attached again.
    void detach();

    // A deep, detached copy.  Adjacent text nodes come out merged.
    std::shared_ptr<VLXMLNode> copy() const;
    // Deep equality: kind, name, attributes (in any order), and children in
    // order, where adjacent text nodes count as one text and empty ones as none.
    bool isEqual(const VLXMLNode &other) const;
    bool isEqual(const std::shared_ptr<const VLXMLNode> &other) const;

    // The node's markup, UTF-8, without declaration.
    QByteArray XMLData(VLXMLNodeOptions options = VLXMLNodeOptionsNone) const;
    // The same markup appended to `out`.
    void appendXMLData(QByteArray &out, VLXMLNodeOptions options = VLXMLNodeOptionsNone) const;
    QString XMLString(VLXMLNodeOptions options = VLXMLNodeOptionsNone) const;

    // Evaluates the XPath 1.0 expression with this node as context node ("/"
    // is the top of the node's tree, its document when attached).  Gives the
    // element, text, comment and processing-instruction nodes selected, in
    // document order; attribute nodes are left out (see objectsForXPath).  An
    // invalid expression gives an empty list and sets the error.
    std::vector<std::shared_ptr<VLXMLNode>> nodesForXPath(const QString &xpath, VLError *error = nullptr) const;
    // The same for any result: a node set gives each node's string value
    // (attributes included), a number a double, a boolean a bool, a string a
    // QString.
    QVariantList objectsForXPath(const QString &xpath, VLError *error = nullptr) const;

protected:
    // The handle of a node: the live one when there is one, else a new one.
    static std::shared_ptr<VLXMLNode> wrap(_xmlNode *node);
    template <typename T>
    static std::shared_ptr<T> wrapAs(_xmlNode *node)
    {
        return std::static_pointer_cast<T>(wrap(node));
    }
    // The same for a child of the element whose handle `parentHandle` is
    // (held already: it is not looked up again).
    static std::shared_ptr<VLXMLNode> wrapChild(_xmlNode *node, const std::shared_ptr<VLXMLNode> &parentHandle);

    // Attaches the detached node `child` under `parent` (an element or a
    // document node) before `before` (null: at the end), moving it into the
    // parent's document first when it comes from another one.  The caller has
    // checked that the move is allowed.
    static void attach(_xmlNode *parent, const std::shared_ptr<VLXMLNode> &parentHandle,
                       const std::shared_ptr<VLXMLNode> &child, _xmlNode *before);
    // Unlinks a node from its parent; its handle, when alive, becomes the
    // owner of the subtree, otherwise the subtree is freed.
    static void unlinkAndRelease(_xmlNode *node);
    // Throws when `child` cannot be added under `parent`: it has a parent, or
    // it holds `parent`.
    static void checkCanAttach(_xmlNode *parent, const std::shared_ptr<VLXMLNode> &child);

    _xmlNode *node() const { return m_node; }

private:
    friend class VLXMLElement;
    friend class VLXMLDocument;
    friend class VLXMLImpliedContent;

    // Sets what keeps the node alive: the parent element's handle when
    // there is one, else the document that owns m_node->doc.
    void keepBy(const std::shared_ptr<VLXMLNode> &parentHandle);

    _xmlNode *m_node;
    // While attached under an element, the parent element's handle, so that
    // no ancestor subtree is freed under a live handle; otherwise the owner
    // of m_node->doc.  Either way it keeps the document (and so the strings
    // and namespaces the node uses) alive, through the ancestors' handles up
    // to the topmost, which holds the document itself.  One field for both:
    // every handle of a large tree costs its size.
    std::shared_ptr<void> m_keeper;
    bool m_keptByDocument = false;
};
