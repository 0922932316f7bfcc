#include "document/VLPersistentDocument.h"

#include "document/VLResourceManager.h"
#include "model/VLChildrenLayoutState.h"
#include "model/VLHyperlink.h"
#include "model/VLLLControlPoint.h"
#include "model/VLMetadataHistory.h"
#include "model/VLProportionAndColorHolder.h"
#include "styles/VLCornerStyle.h"
#include "styles/VLOutlineNumberFormatItem.h"
#include "styles/VLThemedColor.h"
#include "styles/VLThemedFont.h"

#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDMetadata.h"
#include "model/VLDTopic.h"
#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLUndoManager.h"
#include "richtext/VLSpellChecker.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <QDir>
#include <QRandomGenerator>

namespace {

// 128 random bits from the system's generator as 32 hexadecimal digits.
QString makeDocumentToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString token;
    for (quint32 word : words)
        token += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return token;
}

} // namespace

// The value classes a saved document may name in its lists.  Each is entered
// once; entering them all before any document is read means a list is never
// dropped only because no object of its class had been made yet.
static void registerDocumentValueClasses()
{
    VLChildrenLayoutState::registerValueClass();
    VLHyperlink::registerValueClass();
    VLLLControlPoint::registerValueClass();
    VLMetadataHistory::registerValueClass();
    VLProportionAndColorHolder::registerValueClass();
    VLCornerStyle::registerValueClass();
    VLOutlineNumberFormatItem::registerValueClass();
    VLThemedColor::registerValueClass();
    VLThemedFont::registerValueClass();
}

VLPersistentDocument::VLPersistentDocument(int documentType)
    : m_documentType(documentType)
    , m_undoManager(std::make_unique<VLUndoManager>())
    , m_documentXML(VLXMLDocument::document())
    , m_styleSheetXML(VLXMLDocument::document())
    , m_metadataXML(VLXMLDocument::document())
    , m_documentToken(makeDocumentToken())
{
    registerDocumentValueClasses();
    m_undoManager->setLevelsOfUndo(100);
    m_undoManager->setCoalescesTasks(true);
    m_styleSheetXML->setRootElement(VLXMLElement::initWithName(QStringLiteral("style-sheet")));
}

VLPersistentDocument::~VLPersistentDocument()
{
    // Undo actions keep model objects alive; drop them and the model before
    // the rest of the document goes, so no object outlives what it reaches.
    m_undoManager->removeAllActions();
    m_vellumarDocument.reset();
    m_undoManager.reset();
    if (!m_unzippedFolder.isEmpty())
        QDir(m_unzippedFolder).removeRecursively();
}

void VLPersistentDocument::setVellumarDocument(const std::shared_ptr<VLDDocument> &vellumarDocument)
{
    m_vellumarDocument = vellumarDocument;
}

// --- Creating, loading and closing the model -----------------------------------------

std::shared_ptr<VLPersistentDocument> VLPersistentDocument::initWithType(const QString &typeName, VLError *error,
                                                                         int documentType)
{
    Q_UNUSED(typeName);
    Q_UNUSED(error);
    auto document = std::make_shared<VLPersistentDocument>(documentType);
    const auto root = VLDDocument::initWithDocument(document.get());
    document->m_documentXML->setRootElement(root->element());
    if (root->vlMetadata())
        document->m_metadataXML->setRootElement(root->vlMetadata()->element());
    root->spellCheckTag();
    root->tryToSelectDefaultThemeForMap(root->selectedMap());
    document->m_undoManager->removeAllActions();
    document->m_undoManager->resetChangeCount();
    return document;
}

bool VLPersistentDocument::readFromXMLDocuments(const std::shared_ptr<VLXMLDocument> &contentXML,
                                                const std::shared_ptr<VLXMLDocument> &styleSheetXML,
                                                const std::shared_ptr<VLXMLDocument> &metadataXML,
                                                const QVariantMap &macMetaData, VLError *error)
{
    if (!contentXML || !contentXML->rootElement()) {
        if (error)
            *error = VLError(QStringLiteral("VLFileLoading"), 1, QStringLiteral("The document holds no content."));
        return false;
    }
    m_documentXML = contentXML;
    if (styleSheetXML && styleSheetXML->rootElement())
        m_styleSheetXML = styleSheetXML;
    else
        m_styleSheetXML->setRootElement(VLXMLElement::initWithName(QStringLiteral("style-sheet")));
    if (metadataXML && metadataXML->rootElement()) {
        m_metadataXML = metadataXML;
    } else {
        m_metadataXML = VLXMLDocument::document();
        m_metadataXML->setRootElement(VLXMLElement::initWithName(QStringLiteral("meta")));
    }
    m_macMetaData = macMetaData;

    setIsLoadingDocument(true);
    m_undoManager->disableUndoRegistration();
    bool loaded = true;
    try {
        if (!m_vellumarDocument)
            VLDDocument::initWithDocument(this);
        m_vellumarDocument->loadFromElement(m_documentXML->rootElement(), this);
        if (m_vellumarDocument->vlMetadata())
            m_metadataXML->setRootElement(m_vellumarDocument->vlMetadata()->element());
    } catch (const VLException &exception) {
        loaded = false;
        if (error)
            *error = VLError(QStringLiteral("VLFileLoading"), 2, exception.reason());
    } catch (const std::exception &exception) {
        loaded = false;
        if (error)
            *error = VLError(QStringLiteral("VLFileLoading"), 2, QString::fromLocal8Bit(exception.what()));
    }
    setIsLoadingDocument(false);
    if (loaded && m_vellumarDocument)
        m_vellumarDocument->cleanupThemes();
    m_undoManager->enableUndoRegistration();
    m_undoManager->removeAllActions();
    return loaded;
}

void VLPersistentDocument::setIsLoadingDocument(bool loading)
{
    m_isLoadingDocument = loading;
    m_loadingDate = loading ? QDateTime::currentDateTime() : QDateTime();
}

void VLPersistentDocument::cleanupTopics()
{
    if (!m_vellumarDocument)
        return;
    const auto topics = m_vellumarDocument->topics();
    for (const auto &topic : topics)
        if (topic->countOfTopicNodes() == 0)
            m_vellumarDocument->removeTopic(topic);
}

void VLPersistentDocument::prepareForClosing()
{
    m_userIsClosingDocument = true;
    m_undoManager->removeAllActions();
    m_undoManager->disableUndoRegistration();
    if (m_vellumarDocument) {
        if (m_vellumarDocument->hasSpellCheckTag())
            VLSpellChecker::closeSpellDocumentWithTag(m_vellumarDocument->spellCheckTag());
        m_vellumarDocument->prepareForDeletion();
        m_vellumarDocument.reset();
    }
}

VLResourceManager *VLPersistentDocument::resourceManager()
{
    return VLResourceManager::resourceManagerForDocument(this);
}
