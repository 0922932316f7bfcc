#pragma once

#include "platform/VLError.h"
#include "platform/VLXMLNode.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class VLError;
class VLXMLElement;
struct _xmlDoc;

// An XML document over libxml2: a root element (plus any top-level comments,
// processing instructions and document type), a version and a character
// encoding for the declaration.
//
// Parsing never loads anything: no network, no external DTD, no external
// entity (a reference to one is left out with a warning).  References to
// internal entities are replaced by their text, up to a bound on the expanded
// size beyond which the parse fails, so no expansion bomb gets in either.
// Elements may nest up to MaximumElementDepth levels.  Malformed input
// gives a VLError of VLXMLNode::ErrorDomain carrying libxml2's message and the
// line (user info VLError::LineNumberKey), never an exception.
//
// Output is always UTF-8.  White space between elements is dropped when
// reading (unless VLXMLNodePreserveWhitespace), and pretty printing adds it
// back only where it cannot change any text.
//
// Lifetime: the document lives while it is held or while any handle of its
// nodes, attached or detached, is alive (see VLXMLNode).
class VLXMLDocument : public std::enable_shared_from_this<VLXMLDocument>
{
    struct Passkey
    {
        explicit Passkey() = default;
    };

public:
    VLXMLDocument(Passkey, _xmlDoc *doc, bool scratch);
    ~VLXMLDocument();
    VLXMLDocument(const VLXMLDocument &) = delete;
    VLXMLDocument &operator=(const VLXMLDocument &) = delete;

    // The deepest nesting of elements a parse accepts (the root element is
    // at depth 1).  Whatever is written must stay within it to be read again.
    static constexpr int MaximumElementDepth = 2048;

    // An empty document: version "1.0", no root element.
    static std::shared_ptr<VLXMLDocument> document();
    // A document with the element as its root; the element must be detached.
    static std::shared_ptr<VLXMLDocument> initWithRootElement(const std::shared_ptr<VLXMLElement> &root);
    // Parses the data (encoding from its declaration or byte-order mark,
    // UTF-8 by default).  With VLXMLDocumentTidyXML the parser repairs what it
    // can; input without a root element fails in either mode.
    static std::shared_ptr<VLXMLDocument> initWithData(const QByteArray &data, VLXMLNodeOptions options,
                                                       VLError *error);
    // Parses text; an encoding named in its declaration is ignored.
    static std::shared_ptr<VLXMLDocument> initWithXMLString(const QString &xml, VLXMLNodeOptions options,
                                                            VLError *error);
    // The same, keeping element and attribute names in the name dictionary
    // of `namesFrom` (which is given one when it has none): what is read
    // then moves into that document without a pass copying its names.
    static std::shared_ptr<VLXMLDocument> initWithData(const QByteArray &data, VLXMLNodeOptions options, VLError *error,
                                                       VLXMLDocument *namesFrom);
    static std::shared_ptr<VLXMLDocument> initWithXMLString(const QString &xml, VLXMLNodeOptions options,
                                                            VLError *error, VLXMLDocument *namesFrom);
    // Parses markup read a piece at a time: `read` fills the buffer with at
    // most `size` bytes and returns the count, 0 at the end, or -1 when the
    // input fails (the parse then fails).  Nothing of it is held in memory
    // beyond the parser's window, so a large document costs no copy.
    using Reader = std::function<qint64(char *buffer, qint64 size)>;
    static std::shared_ptr<VLXMLDocument> initWithReader(const Reader &read, VLXMLNodeOptions options, VLError *error);
    static std::shared_ptr<VLXMLDocument> initWithContentsOfFile(const QString &path, VLXMLNodeOptions options,
                                                                 VLError *error);

    std::shared_ptr<VLXMLElement> rootElement() const;
    // The first error a tidying parse repaired (with its line); a null
    // error when the markup was well formed.
    const VLError &repairedError() const { return m_repairedError; }
    // Replaces the root element (the old one is detached and lives on while
    // held); other top-level nodes stay.  Null removes the root.
    void setRootElement(const std::shared_ptr<VLXMLElement> &root);

    QString version() const;
    void setVersion(const QString &version);
    // The encoding named in the declaration.  Output is UTF-8 whatever is
    // set: a name other than a spelling of UTF-8 is written as "UTF-8".
    QString characterEncoding() const;
    void setCharacterEncoding(const QString &encoding);

    // The declaration and the top-level nodes, each followed by a line feed.
    QByteArray XMLData(VLXMLNodeOptions options = VLXMLNodeOptionsNone) const;
    QString XMLString(VLXMLNodeOptions options = VLXMLNodeOptionsNone) const;
    // Writes XMLData to the path atomically.
    bool writeToFile(const QString &path, VLXMLNodeOptions options, VLError *error) const;

    // XPath with the document node as context.
    std::vector<std::shared_ptr<VLXMLNode>> nodesForXPath(const QString &xpath, VLError *error = nullptr) const;
    QVariantList objectsForXPath(const QString &xpath, VLError *error = nullptr) const;

private:
    friend class VLXMLNode;
    friend class VLXMLElement;
    friend class VLXMLImpliedContent;
    friend struct VLXMLScratch;

    static std::shared_ptr<VLXMLDocument> adopt(_xmlDoc *doc, bool scratch);
    static std::shared_ptr<VLXMLDocument> ownerOf(_xmlDoc *doc);
    // Markup of `bytes` put into the document's tree: its next write
    // reserves that much more.
    static void addToSizeHint(_xmlDoc *doc, qsizetype bytes);
    static std::shared_ptr<VLXMLDocument> parse(const QByteArray &data, const char *encoding, VLXMLNodeOptions options,
                                                VLError *error, VLXMLDocument *namesFrom = nullptr);
    // The parse itself: from `data`, or from `read` when it is set.
    static std::shared_ptr<VLXMLDocument> parse(const QByteArray &data, const Reader *read, const char *encoding,
                                                VLXMLNodeOptions options, VLError *error, VLXMLDocument *namesFrom);
    // The document that new detached nodes of the calling thread live in
    // until they are attached somewhere.
    static std::shared_ptr<VLXMLDocument> scratchDocument();

    _xmlDoc *m_doc;
    bool m_scratch;
    // The size of the markup the document was read from or last written as,
    // with what elements made in bulk since add to it: the next write
    // reserves about that much at once.
    mutable qsizetype m_sizeHint = 0;
    VLError m_repairedError;
};
