#include "platform/VLXMLDocument.h"

#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLElement.h"
#include "platform/VLXMLImpliedContent.h"
#include "platform/VLXMLInternal.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <climits>
#include <cstring>
#include <libxml/dict.h>
#include <libxml/parser.h>

VL_LOGGER(VLXMLDocument)

using namespace VLXMLInternal;

namespace {

const QString CocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");
constexpr int FileReadNoSuchFileError = 260;
constexpr int FileReadUnknownError = 256;
constexpr int FileWriteUnknownError = 512;
// What the internal entities of one document may expand to, in all.
constexpr qsizetype MaximumEntityExpansion = 512 * 1024;
// Markup above this size is streamed to the parser rather than copied.
constexpr qsizetype StreamedParseThreshold = 256 * 1024;

// What is left of markup streamed to the parser.
struct StreamedParseInput
{
    const char *next;
    qsizetype remaining;
};

int readStreamedParseInput(void *context, char *buffer, int length)
{
    auto *input = static_cast<StreamedParseInput *>(context);
    const qsizetype count = qMin(qsizetype(qMax(length, 0)), input->remaining);
    memcpy(buffer, input->next, size_t(count));
    input->next += count;
    input->remaining -= count;
    return int(count);
}

// Called by the parser once it is done with the input, and when the context
// cannot be made.
int closeStreamedParseInput(void *context)
{
    delete static_cast<StreamedParseInput *>(context);
    return 0;
}

// Markup pulled from a caller's reader.
struct ReaderParseInput
{
    const VLXMLDocument::Reader *read;
    qint64 total = 0;
    bool failed = false;
};

int readReaderParseInput(void *context, char *buffer, int length)
{
    auto *input = static_cast<ReaderParseInput *>(context);
    if (input->failed)
        return -1;
    const qint64 count = (*input->read)(buffer, qint64(qMax(length, 0)));
    if (count < 0 || count > length) {
        input->failed = true;
        return -1;
    }
    input->total += count;
    return int(count);
}

// The input belongs to the caller's frame: nothing to free.
int closeReaderParseInput(void *)
{
    return 0;
}

} // namespace

VLXMLDocument::VLXMLDocument(Passkey, _xmlDoc *doc, bool scratch) : m_doc(doc), m_scratch(scratch)
{
    m_doc->_private = this;
}

VLXMLDocument::~VLXMLDocument()
{
    // No handle of our nodes is alive (each would hold us), so nothing
    // points into what goes here.
    xmlFreeDoc(m_doc);
}

std::shared_ptr<VLXMLDocument> VLXMLDocument::adopt(_xmlDoc *doc, bool scratch)
{
    return std::make_shared<VLXMLDocument>(Passkey{}, doc, scratch);
}

std::shared_ptr<VLXMLDocument> VLXMLDocument::ownerOf(_xmlDoc *doc)
{
    return static_cast<VLXMLDocument *>(doc->_private)->shared_from_this();
}

void VLXMLDocument::addToSizeHint(_xmlDoc *doc, qsizetype bytes)
{
    if (auto *owner = doc ? static_cast<VLXMLDocument *>(doc->_private) : nullptr)
        owner->m_sizeHint += bytes;
}

std::shared_ptr<VLXMLDocument> VLXMLDocument::scratchDocument()
{
    // New nodes need a document for their strings and the xml namespace;
    // they share one per thread rather than each making its own.
    thread_local std::shared_ptr<VLXMLDocument> scratch;
    if (!scratch) {
        ensureInitialized();
        xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
        if (!doc)
            throw std::bad_alloc();
        // Make the xml namespace now, so that nodes used later on another
        // thread only ever read this document.
        xmlNodePtr probe = xmlNewDocNode(doc, nullptr, BAD_CAST "probe", nullptr);
        xmlSearchNs(doc, probe, BAD_CAST "xml");
        xmlFreeNode(probe);
        scratch = adopt(doc, true);
    }
    return scratch;
}

std::shared_ptr<VLXMLDocument> VLXMLDocument::document()
{
    ensureInitialized();
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    if (!doc)
        throw std::bad_alloc();
    // No name dictionary: new documents mostly hold short-lived copies (a
    // copied branch's texts), for which making one costs more than it saves.
    return adopt(doc, false);
}

std::shared_ptr<VLXMLDocument> VLXMLDocument::initWithRootElement(const std::shared_ptr<VLXMLElement> &root)
{
    auto doc = document();
    doc->setRootElement(root);
    return doc;
}

std::shared_ptr<VLXMLDocument> VLXMLDocument::parse(const QByteArray &data, const char *encoding,
                                                    VLXMLNodeOptions options, VLError *error, VLXMLDocument *namesFrom)
{
    return parse(data, nullptr, encoding, options, error, namesFrom);
}

std::shared_ptr<VLXMLDocument> VLXMLDocument::parse(const QByteArray &data, const Reader *read, const char *encoding,
                                                    VLXMLNodeOptions options, VLError *error, VLXMLDocument *namesFrom)
{
    ensureInitialized();
    if (!read && data.size() > INT_MAX) {
        if (error)
            *error = VLError(VLXMLNode::ErrorDomain, XML_ERR_INTERNAL_ERROR,
                             VLLocalizedString("The XML data is too large to be read."));
        return nullptr;
    }
    // Never: XML_PARSE_NOENT (expands entities, external ones included;
    // internal ones are expanded below, within a bound),
    // XML_PARSE_DTDLOAD / DTDATTR / DTDVALID (load the external DTD),
    // XML_PARSE_XINCLUDE.  The default depth limit of 256 elements, which
    // deep maps pass, is raised to MaximumElementDepth (see
    // ensureInitialized), and the parse stops at an element deeper than
    // that; where the parser's bound cannot be set exactly the depth is
    // checked again once the tree is built.
    // A parsed document keeps its element and attribute names once, in a name
    // dictionary of its own (a large map repeats a few dozen names hundreds
    // of thousands of times), and short texts inside their nodes
    // (XML_PARSE_COMPACT).  A node moved to another document takes its names
    // into that document's dictionary, or copies of them when it has none
    // (xmlDOMWrapAdoptNode), and a handle keeps its document, and so the
    // dictionary, alive; a dictionary is used by its document's thread only,
    // like the tree.
    int parseOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_COMPACT;
#if LIBXML_VERSION >= 21200
    // From 2.12 on only the huge-document option raises the depth limit
    // (to 2048); xmlParserMaxDepth is no longer read.
    parseOptions |= XML_PARSE_HUGE;
#endif
    if (!(options & VLXMLNodePreserveWhitespace))
        parseOptions |= XML_PARSE_NOBLANKS; // xml:space="preserve" still keeps it
    const bool tidy = options & VLXMLDocumentTidyXML;
    if (tidy)
        parseOptions |= XML_PARSE_RECOVER;
    if (encoding)
        parseOptions |= XML_PARSE_IGNORE_ENC;

    ErrorCapture capture;
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context)
        throw std::bad_alloc();
    if (namesFrom) {
        // The parse uses the other document's dictionary (a document without
        // one gets one now: names it already holds stay its nodes' own).
        xmlDocPtr other = namesFrom->m_doc;
        if (!other->dict) {
            other->dict = xmlDictCreate();
            if (!other->dict) {
                xmlFreeParserCtxt(context);
                throw std::bad_alloc();
            }
        }
        if (context->dict)
            xmlDictFree(context->dict);
        context->dict = other->dict;
        xmlDictReference(context->dict);
    }
    xmlDocPtr doc = nullptr;
    ReaderParseInput pulled{read};
    // Elements read with a form leave out their default children as they
    // are read, rather than being built and freed again.
    const VLXMLImpliedContent::ParseFilter impliedFilter(context, parseOptions);
    if (read) {
        doc = xmlCtxtReadIO(context, readReaderParseInput, closeReaderParseInput, &pulled, nullptr, encoding,
                            parseOptions);
    } else if (data.size() > StreamedParseThreshold) {
        // Large markup is fed to the parser a piece at a time: reading from
        // memory makes the parser take a copy of the whole of it first, whose
        // fresh pages cost about as much as building the tree.
        auto *cursor = new StreamedParseInput{data.constData(), data.size()};
        doc = xmlCtxtReadIO(context, readStreamedParseInput, closeStreamedParseInput, cursor, nullptr, encoding,
                            parseOptions);
    } else {
        doc = xmlCtxtReadMemory(context, data.constData(), int(data.size()), nullptr, encoding, parseOptions);
    }
    xmlFreeParserCtxt(context);

    if (doc && (!xmlDocGetRootElement(doc) || pulled.failed)) {
        // Recovery can leave a document without any element: nothing read.
        // Nor is a document whose input failed part-way.
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    const bool tooDeep = capture.depthExceeded()
#if LIBXML_VERSION >= 21200
                         || (doc && exceedsElementDepth(doc, MaximumElementDepth))
#endif
        ;
    if (!doc && !tooDeep && !capture.entityLoop()) {
        if (error)
            *error = capture.makeError(VLLocalizedString("The XML data has no root element."), true);
        return nullptr;
    }
    if (tooDeep) {
        if (doc)
            xmlFreeDoc(doc);
        if (error)
            *error = VLError(VLXMLNode::ErrorDomain, XML_ERR_INTERNAL_ERROR,
                             VLLocalizedString("Excessive depth in document: elements nest deeper than %1 levels.")
                                 .arg(MaximumElementDepth));
        return nullptr;
    }
    // Recovery keeps what the parser read before it stopped at entities
    // that expand without bound: never a document to open.
    if (capture.entityLoop() || !expandInternalEntities(doc, MaximumEntityExpansion)) {
        if (doc)
            xmlFreeDoc(doc);
        if (error)
            *error = VLError(
                VLXMLNode::ErrorDomain, XML_ERR_ENTITY_LOOP,
                VLLocalizedString("The XML data's entities expand to more than %1 bytes.").arg(MaximumEntityExpansion));
        return nullptr;
    }
    if (capture.hasError()) {
        VLLogDebug(QStringLiteral("Repaired malformed XML (%1 problems, the first at line %2: %3)")
                       .arg(capture.errorCount())
                       .arg(capture.line())
                       .arg(capture.message()));
    }
    auto document = adopt(doc, false);
    if (read)
        document->m_sizeHint = qsizetype(pulled.total);
    if (capture.hasError())
        document->m_repairedError = capture.makeError(VLLocalizedString("The XML data is malformed."), true);
    return document;
}

std::shared_ptr<VLXMLDocument> VLXMLDocument::initWithReader(const Reader &read, VLXMLNodeOptions options,
                                                             VLError *error)
{
    return parse(QByteArray(), &read, nullptr, options, error, nullptr);
}

std::shared_ptr<VLXMLDocument> VLXMLDocument::initWithData(const QByteArray &data, VLXMLNodeOptions options,
                                                           VLError *error)
{
    auto document = parse(data, nullptr, options, error);
    if (document)
        document->m_sizeHint = data.size();
    return document;
}

std::shared_ptr<VLXMLDocument> VLXMLDocument::initWithXMLString(const QString &xml, VLXMLNodeOptions options,
                                                                VLError *error)
{
    return parse(xml.toUtf8(), "UTF-8", options, error);
}

std::shared_ptr<VLXMLDocument> VLXMLDocument::initWithData(const QByteArray &data, VLXMLNodeOptions options,
                                                           VLError *error, VLXMLDocument *namesFrom)
{
    auto document = parse(data, nullptr, options, error, namesFrom);
    if (document)
        document->m_sizeHint = data.size();
    return document;
}

std::shared_ptr<VLXMLDocument> VLXMLDocument::initWithXMLString(const QString &xml, VLXMLNodeOptions options,
                                                                VLError *error, VLXMLDocument *namesFrom)
{
    return parse(xml.toUtf8(), "UTF-8", options, error, namesFrom);
}

std::shared_ptr<VLXMLDocument> VLXMLDocument::initWithContentsOfFile(const QString &path, VLXMLNodeOptions options,
                                                                     VLError *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) {
            const bool missing = !QFileInfo::exists(path);
            *error = VLError(CocoaErrorDomain, missing ? FileReadNoSuchFileError : FileReadUnknownError,
                             VLLocalizedString("The file “%1” couldn’t be opened.").arg(QFileInfo(path).fileName()),
                             {{VLError::FilePathKey, path}});
        }
        return nullptr;
    }
    const QByteArray data = file.readAll();
    auto doc = parse(data, nullptr, options, error);
    if (doc)
        doc->m_sizeHint = data.size();
    if (!doc && error)
        error->setUserInfoValue(VLError::FilePathKey, path);
    return doc;
}

std::shared_ptr<VLXMLElement> VLXMLDocument::rootElement() const
{
    return VLXMLNode::wrapAs<VLXMLElement>(xmlDocGetRootElement(m_doc));
}

void VLXMLDocument::setRootElement(const std::shared_ptr<VLXMLElement> &root)
{
    auto self = shared_from_this();
    xmlNodePtr docNode = reinterpret_cast<xmlNodePtr>(m_doc);
    xmlNodePtr old = xmlDocGetRootElement(m_doc);
    if (!root) {
        if (old)
            VLXMLNode::unlinkAndRelease(old);
        return;
    }
    xmlNodePtr node = root->m_node;
    if (node == old)
        return;
    VLXMLNode::checkCanAttach(docNode, root);
    const bool fromElsewhere = node->doc != m_doc;
    VLXMLNode::attach(docNode, nullptr, root, old);
    if (fromElsewhere) {
        // Adopted without a parent, so namespaces it used from outside are
        // declared on the new root.
        xmlDOMWrapReconcileNamespaces(nullptr, node, 0);
    }
    if (old)
        VLXMLNode::unlinkAndRelease(old);
}

QString VLXMLDocument::version() const
{
    return toQString(m_doc->version);
}

void VLXMLDocument::setVersion(const QString &version)
{
    const QByteArray utf8 = version.toUtf8();
    if (m_doc->version)
        xmlFree(const_cast<xmlChar *>(m_doc->version));
    m_doc->version = utf8.isEmpty() ? nullptr : xmlStrdup(xmlChars(utf8));
}

QString VLXMLDocument::characterEncoding() const
{
    return toQString(m_doc->encoding);
}

void VLXMLDocument::setCharacterEncoding(const QString &encoding)
{
    const QByteArray utf8 = encoding.toUtf8();
    if (m_doc->encoding)
        xmlFree(const_cast<xmlChar *>(m_doc->encoding));
    m_doc->encoding = utf8.isEmpty() ? nullptr : xmlStrdup(xmlChars(utf8));
}

QByteArray VLXMLDocument::XMLData(VLXMLNodeOptions options) const
{
    QByteArray out;
    if (m_sizeHint > 0)
        out.reserve(m_sizeHint + m_sizeHint / 8 + 4096);
    writeDocument(out, m_doc, options & VLXMLNodePrettyPrint);
    m_sizeHint = out.size();
    return out;
}

QString VLXMLDocument::XMLString(VLXMLNodeOptions options) const
{
    return QString::fromUtf8(XMLData(options));
}

bool VLXMLDocument::writeToFile(const QString &path, VLXMLNodeOptions options, VLError *error) const
{
    QSaveFile file(path);
    const QByteArray data = XMLData(options);
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit())
        return true;
    if (error) {
        *error = VLError(CocoaErrorDomain, FileWriteUnknownError,
                         VLLocalizedString("The file “%1” couldn’t be saved: %2")
                             .arg(QFileInfo(path).fileName(), file.errorString()),
                         {{VLError::FilePathKey, path}});
    }
    return false;
}

std::vector<std::shared_ptr<VLXMLNode>> VLXMLDocument::nodesForXPath(const QString &xpath, VLError *error) const
{
    return nodesFromXPath(reinterpret_cast<xmlNodePtr>(m_doc), xpath, error, &VLXMLNode::wrap);
}

QVariantList VLXMLDocument::objectsForXPath(const QString &xpath, VLError *error) const
{
    return objectsFromXPath(reinterpret_cast<xmlNodePtr>(m_doc), xpath, error);
}
