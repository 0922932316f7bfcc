#include "model/VLDMap.h"

#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "foundation/VLCancellation.h"
#include "foundation/VLDictionary.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLString.h"
#include "foundation/VLXML.h"
#include "model/VLDDocument.h"
#include "model/VLDMetadata.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLDTopicNodeDictionaryForm.h"
#include "model/VLPasteRollback.h"
#include "model/VLThumbnailInvalidation.h"
#include "platform/VLException.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDFontSet.h"
#include "styles/VLDOutlineStyle.h"
#include "styles/VLDTheme.h"

#include <QScopeGuard>

#include <algorithm>
#include <functional>

VL_LOGGER(VLDMap)

const QString MindMapTitleChangedNotification = QStringLiteral("MindMapTitleChanged");
const QString SWReloadRequiredNotification = QStringLiteral("SWReloadRequired");


const QString VLDMap::CopiedTopLevelTopicsKey = QStringLiteral("topLevelTopics");
const QString VLDMap::CopiedLinkLinesKey = QStringLiteral("linkLines");

namespace {

const QString MapElementName = QStringLiteral("map");
const QString TopicNodeName = QStringLiteral("topic-node");
const QString LinkLinesName = QStringLiteral("link-lines");
const QString NotesTextStyleName = QStringLiteral("notes-text-style");
const QString BackgroundStyleName = QStringLiteral("background-style");
const QString ThemeRefName = QStringLiteral("theme-ref");
const QString ColorSetRefName = QStringLiteral("color-set-ref");
const QString FontSetRefName = QStringLiteral("font-set-ref");

// Pre-order walk of a branch.
void forEachNode(VLDTopicNode *node, const std::function<void(VLDTopicNode *)> &visit)
{
    if (!node)
        return;
    visit(node);
    for (const auto &child : node->children())
        forEachNode(child.get(), visit);
}

} // namespace

VLDMap::VLDMap(Passkey passkey) : VLDataObject(passkey) {}

VLDMap::~VLDMap()
{
    m_idIndex.forEachValue([](VLDTopicNode *node) { node->m_indexingMap = nullptr; });
}

std::shared_ptr<VLDMap> VLDMap::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDMap>(document);
}

std::shared_ptr<VLDMap> VLDMap::initWithElement(const ElementPtr &element, VLPersistentDocument *document)
{
    return makeWithElement<VLDMap>(element, document);
}

void VLDMap::setUpWithDocument(VLPersistentDocument *document)
{
    VLDataObject::setUpWithDocument(document);
    element()->setName(MapElementName);
    m_linkLines.rawMembers().clear();
    m_vlObjectId = generateUUID();
    writeAttribute(QStringLiteral("id"), m_vlObjectId);
    setDocument(document ? document->vellumarDocument() : nullptr);
    setTheme(nullptr);
    installNewEmptyRoot();
}

void VLDMap::installNewEmptyRoot()
{
    const TopicNodePtr root = VLDTopicNode::initWithDocument(persistentDocument());
    // The type is written at once, as loading writes it, so that a new map
    // saves the same before and after a reload.
    root->setTopicNodeType(VLDTopicNode::TopicType);
    setRootTopicNode(root);
    if (root->view())
        root->view()->setZIndex(1);
}

// --- Loading -----------------------------------------------------------------------

void VLDMap::populateFromElement()
{
    const QString identifier = attributeValue(QStringLiteral("id"));
    if (!identifier.isEmpty())
        m_vlObjectId = identifier;
    if (identifier != m_vlObjectId)
        writeAttribute(QStringLiteral("id"), m_vlObjectId);

    setName(attributeValue(QStringLiteral("name")));
    const ElementPtr notesStyle = childElement(NotesTextStyleName);
    setNotesTextStyleDictionary(
        notesStyle ? VLDictionary::textDictionaryFromBaseElement(notesStyle).value_or(QVariantMap()) : QVariantMap());
    const ElementPtr background = childElement(BackgroundStyleName);
    setBackgroundStyle(background ? VLDFillStyle::initWithElement(background, persistentDocument()) : nullptr);
    setDocument(persistentDocument() ? persistentDocument()->vellumarDocument() : nullptr);

    if (const ElementPtr rootElement = childElement(TopicNodeName)) {
        // Nodes join the index one by one as they are read: room for about
        // as many as the document has topics is made once, and given back
        // when this map turns out to hold far fewer.
        const VLDDocument *pool = document();
        const qsizetype expected = pool ? pool->topics().size() : 0;
        if (expected > 64)
            m_idIndex.reserve(m_idIndex.size() + expected);
        std::vector<std::weak_ptr<VLDTopicNode>> postLoading;
        const TopicNodePtr root =
            VLDTopicNode::initTreeWithElement(rootElement, persistentDocument(), sharedAs<VLDMap>(), &postLoading);
        {
            // Reset however setting the root ends, so that a later root is
            // given its map again.
            m_rootJoinedWhileRead = root != nullptr;
            const auto reset = qScopeGuard([this] { m_rootJoinedWhileRead = false; });
            setRootTopicNode(root);
        }
        if (expected > 64 && m_idIndex.size() < expected / 4)
            m_idIndex.squeeze();
        if (root)
            VLDTopicNode::performPostLoadingActionsOf(postLoading);
    } else {
        const TopicNodePtr root = VLDTopicNode::initWithDocument(persistentDocument());
        setRootTopicNode(root);
        root->createTopic();
        if (root->view())
            root->view()->setZIndex(1);
    }
}

void VLDMap::performPostLoadingProcessing()
{
    std::vector<ElementPtr> lineElements;
    if (const ElementPtr container = childElement(LinkLinesName))
        lineElements = container->elementsForName(TopicNodeName);
    removeAllLinkLines();
    for (const ElementPtr &lineElement : lineElements) {
        lineElement->detach();
        const TopicNodePtr line = VLDTopicNode::initWithElement(lineElement, persistentDocument());
        if (line && line->linkLineStartTopicNode() && line->linkLineEndTopicNode())
            addLinkLine(line);
    }

    VLDDocument *root = document();
    const auto pooledColorSet = [root](const QString &identifier) -> ColorSetPtr {
        if (!root || identifier.isEmpty())
            return nullptr;
        for (const auto &member : root->colorSets())
            if (member->vlObjectId() == identifier)
                return member;
        return nullptr;
    };
    const auto pooledFontSet = [root](const QString &identifier) -> FontSetPtr {
        if (!root || identifier.isEmpty())
            return nullptr;
        for (const auto &member : root->fontSets())
            if (member->vlObjectId() == identifier)
                return member;
        return nullptr;
    };
    setColorSet(pooledColorSet(attributeValue(ColorSetRefName)));
    setFontSet(pooledFontSet(attributeValue(FontSetRefName)));
    const QString themeReference = attributeValue(ThemeRefName);
    setTheme(root && !themeReference.isEmpty() ? root->sharedTheme(themeReference) : nullptr);

    if (m_rootTopicNode && !VLDOutlineStyle::anyRecordHoldsADepth()) {
        // No record numbers any depth: what the notices below would make of
        // the tree (the empty number for every Topic they reach), made in
        // one quiet pass.
        if (m_rootTopicNode->isObserving())
            m_rootTopicNode->clearChildrenOutlineNumbersAfterReading();
        for (const auto &child : m_rootTopicNode->children())
            if (child->isFloatingTopic() && child->isObserving())
                child->clearChildrenOutlineNumbersAfterReading();
    } else if (m_rootTopicNode) {
        auto &center = VLNotificationCenter::defaultCenter();
        center.postNotificationName(InvalidateChildrenOutlineNumbersNotification, m_rootTopicNode.get());
        for (const auto &child : m_rootTopicNode->children())
            if (child->isFloatingTopic())
                center.postNotificationName(InvalidateChildrenOutlineNumbersNotification, child.get());
    }
}

void VLDMap::startObserving()
{
    if (isObserving())
        return;
    VLDataObject::startObserving();
    addNotificationCenterObserverForSelector(&Self::topicNodesWillBeRemoved, VLTopicNodesWillBeRemovedNotification,
                                             this);
}

void VLDMap::topicNodesWillBeRemoved(const VLNotification &notification)
{
    QList<VLDTopicNode *> affected;
    const QVariant value = notification.userInfo().value(QStringLiteral("affectedTopics"));
    for (const QVariant &item : value.toList())
        if (auto *node = qobject_cast<VLDTopicNode *>(objectFromVariant(item)))
            affected.append(node);
    removeTopicNodesFromSelection(affected);
}

// --- Teardown --------------------------------------------------------------------------

void VLDMap::prepareForDeletion()
{
    if (isBeingRemoved())
        return;
    VLPersistentDocument *persistent = persistentDocument();
    if (persistent && !persistent->userIsClosingDocument()
        && (persistent->documentType() == VLPersistentDocument::InteractiveDocumentType
            || persistent->documentType() == VLPersistentDocument::ThemeEditorDocumentType)) {
        clearSelectedTopicNodes();
        VLDDocument::immediatelyUpdateInspectors();
    }
    // A closing document cleared the selection first: what the map hears of
    // its nodes going would only trim an empty selection, once per node.
    if (persistent && persistent->userIsClosingDocument() && selectedTopicNodes().isEmpty())
        VLNotificationCenter::defaultCenter().removeObserver(this, VLTopicNodesWillBeRemovedNotification, this);
    removeAllLinkLines();

    // The references go without notices and without asking the document;
    // undo sets them back through their setters.
    if (m_colorSet) {
        registerUndo<Self>(QString(), [old = m_colorSet](Self &self) { self.setColorSet(old); });
        m_colorSet.reset();
        writeAttribute(ColorSetRefName, QString());
    }
    if (m_fontSet) {
        registerUndo<Self>(QString(), [old = m_fontSet](Self &self) { self.setFontSet(old); });
        m_fontSet.reset();
        writeAttribute(FontSetRefName, QString());
    }
    if (m_theme) {
        registerUndo<Self>(QString(), [old = m_theme](Self &self) { self.setTheme(old); });
        m_theme.reset();
        writeAttribute(ThemeRefName, QString());
    }

    setRootTopicNode(nullptr);
    setBackgroundStyle(nullptr);
    const QPointer<VLDDocument> remembered = m_document;
    setDocument(nullptr);
    m_pdfRepresentation.clear();

    VLDataObject::prepareForDeletion();

    if (remembered) {
        remembered->cleanupColorSets();
        remembered->cleanupFontSets();
        remembered->cleanupThemes();
    }
}

// --- Saved parts --------------------------------------------------------------------------

void VLDMap::setName(const QString &name)
{
    const QString value = name.isNull() ? name : VLString::cleanedString(name);
    setValue(&Self::setName, QStringLiteral("name"), m_name, value, [this](const QString &stored) {
        if (attributeValue(QStringLiteral("name")) != stored || stored.isNull())
            writeAttribute(QStringLiteral("name"), stored);
    });
    VLNotificationCenter::defaultCenter().postNotificationName(MindMapTitleChangedNotification, this);
}

void VLDMap::setNotesTextStyleDictionary(const QVariantMap &dictionary)
{
    setValue(&Self::setNotesTextStyleDictionary, QStringLiteral("notesTextStyleDictionary"), m_notesTextStyleDictionary,
             dictionary, [this](const QVariantMap &stored) {
                 ElementPtr child;
                 if (!stored.isEmpty()) {
                     child = VLXMLElement::initWithName(NotesTextStyleName);
                     VLDictionary::writeTextStyleDictionaryToElement(stored, child);
                 }
                 const ElementPtr current = childElement(NotesTextStyleName);
                 if (current && child && current->isEqual(*child))
                     return;
                 writeChildElement(NotesTextStyleName, child);
             });
}

void VLDMap::setBackgroundStyle(const FillStylePtr &style)
{
    if (style == m_backgroundStyle)
        return;
    const QString key = QStringLiteral("backgroundStyle");
    willChangeValueForKey(key);
    registerUndo<Self>(key, [old = m_backgroundStyle](Self &self) { self.setBackgroundStyle(old); });
    if (m_backgroundStyle) {
        m_backgroundStyle->stopObserving();
        m_backgroundStyle->prepareForDeletion();
    }
    m_backgroundStyle = style;
    const ElementPtr current = childElement(BackgroundStyleName);
    const bool sameElement = style && current && current == style->element();
    if (current && !sameElement)
        current->detach();
    if (style) {
        style->setPersistentDocument(persistentDocument());
        style->startObserving();
        style->setMap(this);
        if (style->element()) {
            style->element()->setName(BackgroundStyleName);
            if (!sameElement) {
                if (style->element()->hasParent())
                    style->element()->detach();
                element()->addChild(style->element());
            }
        }
    }
    didChangeValueForKey(key);
}

bool VLDMap::isInteractiveDocument() const
{
    const VLPersistentDocument *document = persistentDocument();
    return document && document->documentType() == VLPersistentDocument::InteractiveDocumentType;
}

void VLDMap::invalidateThumbnailsForTree()
{
    // Without a handler nobody keeps thumbnails: no node needs a visit.
    if (!isInteractiveDocument() || !VLThumbnailInvalidation::hasHandler())
        return;
    forEachNode(m_rootTopicNode.get(), [](VLDTopicNode *node) { VLThumbnailInvalidation::invalidateTopicNode(node); });
}

void VLDMap::setTheme(const ThemePtr &theme)
{
    if (theme && theme == m_theme)
        return;
    const QString key = QStringLiteral("theme");
    willChangeValueForKey(key);
    registerUndo<Self>(QString(), [old = m_theme](Self &self) { self.setTheme(old); });

    ThemePtr chosen = theme;
    VLUndoManager *manager = undoManager();
    const bool replaying = manager && (manager->isUndoing() || manager->isRedoing());
    VLDDocument *root = document();
    if (!replaying && !m_populating && root) {
        if (!chosen)
            chosen = root->sharedTheme(VLDefaultThemeId);
        else if (!root->findThemeById(chosen->vlObjectId()))
            root->addTheme(chosen);
    }
    m_theme = chosen;
    const QString reference = chosen ? chosen->vlObjectId() : QString();
    if (attributeValue(ThemeRefName) != reference || reference.isNull())
        writeAttribute(ThemeRefName, reference);
    if (chosen)
        chosen->setPersistentDocument(persistentDocument());
    if (root)
        root->cleanupThemes();
    clearInheritedPropertiesCacheOfTree();
    didChangeValueForKey(key);
    invalidateThumbnailsForTree();
}

void VLDMap::clearInheritedPropertiesCacheOfTree()
{
    // From here on every record's cached values read as stale; the walk
    // only gives back what they hold, and a map being read holds nothing
    // worth a walk (a value cached while reading goes on its next read).
    VLDTopicNodeStyle::invalidateResolvedStyleValues();
    if (const VLPersistentDocument *document = persistentDocument(); document && document->isLoadingDocument())
        return;
    for (VLDTopicNode *node : allTopicNodes())
        if (const auto view = node->view())
            view->clearInheritedPropertiesCache();
}

QVariant VLDMap::getInheritedStylePropertyForKeyPath(const QString &keyPath) const
{
    return VLDFillStyle::backgroundValueForKeyPath(m_backgroundStyle.get(), keyPath, metaObject()->className());
}

void VLDMap::setColorSet(const ColorSetPtr &colorSet)
{
    if (colorSet == m_colorSet)
        return;
    ColorSetPtr chosen = colorSet;
    VLUndoManager *manager = undoManager();
    const bool replaying = manager && (manager->isUndoing() || manager->isRedoing());
    VLDDocument *root = document();
    if (!replaying && root && colorSet) {
        if (const ColorSetPtr equal = root->findColorSetIgnoringId(colorSet.get()))
            chosen = equal;
        else
            root->addColorSet(colorSet);
    }
    const QString key = QStringLiteral("colorSet");
    willChangeValueForKey(key);
    registerUndo<Self>(QString(), [old = m_colorSet](Self &self) { self.setColorSet(old); });
    m_colorSet = chosen;
    const QString reference = chosen ? chosen->vlObjectId() : QString();
    if (attributeValue(ColorSetRefName) != reference || reference.isNull())
        writeAttribute(ColorSetRefName, reference);
    if (root)
        root->cleanupColorSets();
    VLDTopicNodeStyle::invalidateResolvedStyleValues();
    didChangeValueForKey(key);
    invalidateThumbnailsForTree();
}

void VLDMap::setFontSet(const FontSetPtr &fontSet)
{
    if (fontSet == m_fontSet)
        return;
    FontSetPtr chosen = fontSet;
    VLUndoManager *manager = undoManager();
    const bool replaying = manager && (manager->isUndoing() || manager->isRedoing());
    VLDDocument *root = document();
    if (!replaying && root && fontSet) {
        if (const FontSetPtr equal = root->findFontSetIgnoringId(fontSet.get()))
            chosen = equal;
        else
            root->addFontSet(fontSet);
    }
    const QString key = QStringLiteral("fontSet");
    willChangeValueForKey(key);
    registerUndo<Self>(QString(), [old = m_fontSet](Self &self) { self.setFontSet(old); });
    m_fontSet = chosen;
    const QString reference = chosen ? chosen->vlObjectId() : QString();
    if (attributeValue(FontSetRefName) != reference || reference.isNull())
        writeAttribute(FontSetRefName, reference);
    if (root)
        root->cleanupFontSets();
    VLDTopicNodeStyle::invalidateResolvedStyleValues();
    didChangeValueForKey(key);
    invalidateThumbnailsForTree();
}

void VLDMap::setRootTopicNode(const TopicNodePtr &rootTopicNode)
{
    if (rootTopicNode == m_rootTopicNode)
        return;
    const TopicNodePtr old = m_rootTopicNode;
    if (old)
        old->removeTopicNodeVisuals();

    const QString key = QStringLiteral("rootTopicNode");
    willChangeValueForKey(key);
    registerUndo<Self>(key, [old](Self &self) { self.setRootTopicNode(old); });
    if (old)
        old->prepareForDeletion();
    if (old)
        placeBranchInIndex(old.get(), nullptr);
    m_rootTopicNode = rootTopicNode;
    if (rootTopicNode)
        placeBranchInIndex(rootTopicNode.get(), this);
    if (rootTopicNode) {
        rootTopicNode->setPersistentDocument(persistentDocument());
        if (!m_rootJoinedWhileRead) {
            const auto self = sharedAs<VLDMap>();
            forEachNode(rootTopicNode.get(), [&self](VLDTopicNode *node) { node->setMap(self); });
        }
        rootTopicNode->startObserving();
    }
    const ElementPtr current = childElement(TopicNodeName);
    const bool sameElement = rootTopicNode && current && current == rootTopicNode->element();
    if (current && !sameElement)
        current->detach();
    if (rootTopicNode && rootTopicNode->element() && !sameElement) {
        if (rootTopicNode->element()->hasParent())
            rootTopicNode->element()->detach();
        element()->addChild(rootTopicNode->element());
    }
    didChangeValueForKey(key);
    if (rootTopicNode)
        rootTopicNode->createTopicNodeVisuals();
    VLNotificationCenter::defaultCenter().postNotificationName(MindMapTitleChangedNotification, this);
    invalidateThumbnailsForTree();
}

void VLDMap::nestRootTopicNodeUnder(const TopicNodePtr &top)
{
    const TopicNodePtr former = m_rootTopicNode;
    if (!top || !former || top == former || top->parent() || top->countOfChildren() > 0)
        return;
    former->removeTopicNodeVisuals();
    const QString key = QStringLiteral("rootTopicNode");
    willChangeValueForKey(key);
    registerUndo<Self>(QString(), [top, former](Self &self) { self.liftRootTopicNodeOutOf(top, former); });
    // The former central topic is not deleted: it moves, element and all.
    if (former->element() && former->element()->hasParent())
        former->element()->detach();
    m_rootTopicNode = top;
    top->setPersistentDocument(persistentDocument());
    top->setMap(sharedAs<VLDMap>());
    placeBranchInIndex(top.get(), this);
    top->startObserving();
    if (top->element()) {
        if (top->element()->hasParent())
            top->element()->detach();
        element()->addChild(top->element());
    }
    top->insertObject(former, 0, false);
    didChangeValueForKey(key);
    top->createTopicNodeVisuals();
    VLNotificationCenter::defaultCenter().postNotificationName(MindMapTitleChangedNotification, this);
    invalidateThumbnailsForTree();
}

void VLDMap::liftRootTopicNodeOutOf(const TopicNodePtr &top, const TopicNodePtr &former)
{
    if (m_rootTopicNode != top || !former || former->parent() != top)
        return;
    top->removeTopicNodeVisuals();
    const QString key = QStringLiteral("rootTopicNode");
    willChangeValueForKey(key);
    registerUndo<Self>(QString(), [top](Self &self) { self.nestRootTopicNodeUnder(top); });
    top->m_children.removeAll(former);
    former->setParent(nullptr);
    if (former->element() && former->element()->hasParent())
        former->element()->detach();
    if (top->element() && top->element()->hasParent())
        top->element()->detach();
    placeBranchInIndex(top.get(), nullptr);
    m_rootTopicNode = former;
    if (former->element())
        element()->addChild(former->element());
    didChangeValueForKey(key);
    former->createTopicNodeVisuals();
    VLNotificationCenter::defaultCenter().postNotificationName(MindMapTitleChangedNotification, this);
    invalidateThumbnailsForTree();
}

VLDDocument *VLDMap::document() const
{
    return m_document.data();
}

void VLDMap::setDocument(VLDDocument *document)
{
    if (m_document.data() == document)
        return;
    const QString key = QStringLiteral("document");
    willChangeValueForKey(key);
    m_document = document;
    didChangeValueForKey(key);
}

// --- Link lines ------------------------------------------------------------------------------

void VLDMap::insertObject(const TopicNodePtr &linkLine, int index)
{
    if (linkLine && !linkLine->isLinkLine())
        VLException::raise(
            QStringLiteral("IncorrectTopicType"),
            QStringLiteral("Trying to add a topic node of type %1 as a link line.").arg(linkLine->topicNodeType()));
    const auto self = sharedAs<VLDMap>();
    insertMember(m_linkLines, linkLine, index, &Self::removeLinkLine,
                 [&self](VLDTopicNode &node) { node.setMap(self); });
    placeBranchInIndex(linkLine.get(), this);
}

void VLDMap::addLinkLine(const TopicNodePtr &linkLine)
{
    insertObject(linkLine, m_linkLines.count());
}

void VLDMap::removeLinkLine(const TopicNodePtr &linkLine)
{
    if (linkLine && !linkLine->isLinkLine())
        VLException::raise(QStringLiteral("IncorrectTopicType"),
                           QStringLiteral("Trying to remove a topic node of type %1 as if it was a link line.")
                               .arg(linkLine->topicNodeType()));
    const int index = linkLine ? m_linkLines.indexOf(linkLine.get()) : -1;
    if (index < 0)
        return;
    const TopicNodePtr kept = linkLine;
    const QList<int> indexes{index};
    willChange(VLKeyValueChangeKind::Removal, indexes, m_linkLines.key());
    registerUndo<Self>(QString(), [kept, index](Self &self) { self.insertObject(kept, index); });
    kept->setMap(nullptr);
    m_linkLines.rawMembers().removeAt(index);
    placeBranchInIndex(kept.get(), nullptr);
    didChange(VLKeyValueChangeKind::Removal, indexes, m_linkLines.key());
    kept->prepareForDeletion();
    // `link-lines` stands only while there are lines, so that taking back the
    // first line gives back the element as it was.
    if (m_linkLines.isEmpty())
        detachContainerIfEmpty(childElement(m_linkLines.containerElementName()));
}

void VLDMap::removeAllLinkLines()
{
    const QList<TopicNodePtr> removed = m_linkLines.members();
    QList<int> indexes;
    for (int i = 0; i < removed.size(); ++i)
        indexes.append(i);
    willChange(VLKeyValueChangeKind::Removal, indexes, m_linkLines.key());
    for (auto it = removed.crbegin(); it != removed.crend(); ++it) {
        const TopicNodePtr line = *it;
        registerUndo<Self>(QString(), [line](Self &self) { self.addLinkLine(line); });
        line->stopObserving();
        line->prepareForDeletion();
        line->setMap(nullptr);
        placeBranchInIndex(line.get(), nullptr);
    }
    m_linkLines.rawMembers().clear();
    if (const ElementPtr container = childElement(LinkLinesName)) {
        for (const ElementPtr &lineElement : container->elementsForName(TopicNodeName))
            lineElement->detach();
        // Undone first: the lines go back into the same element, in place.
        detachContainerIfEmpty(container);
    }
    didChange(VLKeyValueChangeKind::Removal, indexes, m_linkLines.key());
}

// --- Queries -------------------------------------------------------------------------------------

void VLDMap::placeBranchInIndex(VLDTopicNode *top, VLDMap *map)
{
    // A branch is filed as a whole, so a top already in the right index
    // has its branch there too.
    if (!top || top->m_indexingMap == map)
        return;
    // The branch is listed first, so that the index grows once for all of it
    // (a whole map's tree joins its index when a document is read).
    std::vector<VLDTopicNode *> moving;
    std::vector<VLDTopicNode *> pending{top};
    while (!pending.empty()) {
        VLDTopicNode *node = pending.back();
        pending.pop_back();
        if (node->m_indexingMap != map)
            moving.push_back(node);
        for (const TopicNodePtr &child : node->children())
            pending.push_back(child.get());
    }
    if (map && moving.size() > 64)
        map->m_idIndex.reserve(map->m_idIndex.size() + qsizetype(moving.size()));
    // A branch leaving an index that holds nothing else (a map's whole tree
    // taken away, as when its document closes) empties it at once rather
    // than entry by entry.
    VLDMap *from = top->m_indexingMap;
    if (from && !map && qsizetype(moving.size()) == from->m_idIndex.size()) {
        qsizetype withOldId = 0;
        bool allFromThere = true;
        for (VLDTopicNode *node : moving) {
            allFromThere = allFromThere && node->m_indexingMap == from;
            withOldId += node->rare().oldObjectId.isEmpty() ? 0 : 1;
        }
        if (allFromThere && withOldId == from->m_oldIdIndex.size()) {
            from->m_idIndex.clear();
            from->m_oldIdIndex.clear();
            for (VLDTopicNode *node : moving)
                node->m_indexingMap = nullptr;
            return;
        }
    }
    for (VLDTopicNode *node : moving) {
        if (node->m_indexingMap)
            node->m_indexingMap->unindexNode(node);
        if (map)
            map->indexNode(node);
    }
}

void VLDMap::indexNode(VLDTopicNode *node)
{
    VLIdentifierIndex<VLDTopicNode>::Key key;
    const bool parsed = node->m_vlObjectId.key(&key);
    indexNode(node, parsed, key);
}

void VLDMap::indexNode(VLDTopicNode *node, bool parsed, const VLIdentifierIndex<VLDTopicNode>::Key &key)
{
    node->m_indexingMap = this;
    if (parsed)
        m_idIndex.insert(QString(), true, key, node);
    else
        m_idIndex.insert(node->m_vlObjectId, node);
    if (!node->rare().oldObjectId.isEmpty())
        m_oldIdIndex.insert(node->rare().oldObjectId, node);
}

void VLDMap::unindexNode(VLDTopicNode *node)
{
    m_idIndex.remove(node->m_vlObjectId, node);
    if (!node->rare().oldObjectId.isEmpty())
        m_oldIdIndex.remove(node->rare().oldObjectId, node);
    node->m_indexingMap = nullptr;
}

void VLDMap::topicNodeIdentifiersChanged(VLDTopicNode *node, const QString &formerId, const QString &formerOldId)
{
    if (!node || node->m_indexingMap != this)
        return;
    if (formerId != node->m_vlObjectId) {
        m_idIndex.remove(formerId, node);
        m_idIndex.insert(node->m_vlObjectId, node);
    }
    if (formerOldId != node->rare().oldObjectId) {
        if (!formerOldId.isEmpty())
            m_oldIdIndex.remove(formerOldId, node);
        if (!node->rare().oldObjectId.isEmpty())
            m_oldIdIndex.insert(node->rare().oldObjectId, node);
    }
}

void VLDMap::forgetTopicNode(VLDTopicNode *node)
{
    if (node && node->m_indexingMap == this)
        unindexNode(node);
}

VLDTopicNode *VLDMap::firstInMapOrder(const QList<VLDTopicNode *> &nodes) const
{
    // Several nodes under one identifier happen only in damaged files; the
    // order is then worked out from the nodes' places, not from a walk.
    const auto path = [](VLDTopicNode *node) {
        QList<int> places;
        VLDTopicNode *at = node;
        for (TopicNodePtr up = at->parent(); up; up = up->parent()) {
            places.prepend(int(up->children().indexOf(std::static_pointer_cast<VLDTopicNode>(at->shared_from_this()))));
            at = up.get();
        }
        return places;
    };
    VLDTopicNode *best = nullptr;
    QList<int> bestPath;
    for (VLDTopicNode *node : nodes) {
        if (node->isLinkLine() && m_linkLines.contains(node))
            continue;
        const QList<int> places = path(node);
        if (!best || std::lexicographical_compare(places.cbegin(), places.cend(), bestPath.cbegin(), bestPath.cend())) {
            best = node;
            bestPath = places;
        }
    }
    if (best)
        return best;
    int bestIndex = -1;
    for (VLDTopicNode *node : nodes) {
        const int index = m_linkLines.indexOf(node);
        if (bestIndex < 0 || (index >= 0 && index < bestIndex)) {
            best = node;
            bestIndex = index;
        }
    }
    return best;
}

VLDTopicNode *VLDMap::firstIndexed(const VLIdentifierIndex<VLDTopicNode> &index, const QString &identifier) const
{
    if (identifier.isEmpty())
        return nullptr;
    bool several = false;
    if (VLDTopicNode *only = index.single(identifier, &several))
        return only;
    return several ? firstInMapOrder(index.values(identifier)) : nullptr;
}

VLDTopicNode *VLDMap::findTopicNodeById(const QString &identifier) const
{
    return firstIndexed(m_idIndex, identifier);
}

VLDTopicNode *VLDMap::findTopicNodeByOldId(const QString &identifier) const
{
    return firstIndexed(m_oldIdIndex, identifier);
}

QList<VLDTopicNode *> VLDMap::allTopicNodes() const
{
    QList<VLDTopicNode *> nodes;
    forEachNode(m_rootTopicNode.get(), [&nodes](VLDTopicNode *node) { nodes.append(node); });
    return nodes;
}

QSet<VLDTopicNode *> VLDMap::findAllLinkLinesConnectedToTree(VLDTopicNode *node) const
{
    QSet<VLDTopicNode *> lines;
    if (!node)
        return lines;
    const auto inBranch = [node](const TopicNodePtr &end) {
        return end && (end.get() == node || end->isDescendantOf(node));
    };
    for (const TopicNodePtr &line : m_linkLines.members())
        if (inBranch(line->linkLineStartTopicNode()) || inBranch(line->linkLineEndTopicNode()))
            lines.insert(line.get());
    return lines;
}

QString VLDMap::effectiveMapName() const
{
    QString text = m_name;
    if (text.isEmpty() && m_rootTopicNode && m_rootTopicNode->topic())
        text = VLXML::extractStringFromRichTextElement(m_rootTopicNode->topic()->richTextElement());
    if (text.isNull())
        text = QStringLiteral("");
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

bool VLDMap::isEmptyMap() const
{
    if (!m_rootTopicNode || !m_rootTopicNode->children().isEmpty())
        return false;
    const auto topic = m_rootTopicNode->topic();
    const QString title = topic ? topic->plainTextTitle() : QString();
    return title == VLLocalizedString("Start Here...");
}

// --- Selection ----------------------------------------------------------------------------------

bool VLDMap::selectionIsFrozen() const
{
    const VLPersistentDocument *document = persistentDocument();
    return document && document->documentType() == VLPersistentDocument::ImageGenerationDocumentType;
}

void VLDMap::setSelection(const QList<VLDTopicNode *> &selection)
{
    const QString listKey = QStringLiteral("selectedTopicNodes");
    const QString firstKey = QStringLiteral("selectedTopicNode");
    willChangeValueForKey(listKey);
    willChangeValueForKey(firstKey);
    m_selection.clear();
    for (VLDTopicNode *node : selection)
        m_selection.append(node);
    didChangeValueForKey(listKey);
    didChangeValueForKey(firstKey);
}

QList<VLDTopicNode *> VLDMap::selectedTopicNodes() const
{
    QList<VLDTopicNode *> nodes;
    for (const auto &node : m_selection)
        if (node)
            nodes.append(node.data());
    return nodes;
}

bool VLDMap::isTopicNodeSelected(const VLDTopicNode *node) const
{
    for (const auto &selected : m_selection)
        if (node && selected.data() == node)
            return true;
    return false;
}

VLDTopicNode *VLDMap::selectedTopicNode() const
{
    const QList<VLDTopicNode *> nodes = selectedTopicNodes();
    return nodes.isEmpty() ? nullptr : nodes.constFirst();
}

void VLDMap::addTopicNodeToSelection(VLDTopicNode *node)
{
    if (!node || selectionIsFrozen())
        return;
    QList<VLDTopicNode *> nodes = selectedTopicNodes();
    nodes.removeAll(node);
    nodes.append(node);
    setSelection(nodes);
}

void VLDMap::addTopicNodesToSelection(const QList<VLDTopicNode *> &added)
{
    if (added.isEmpty() || selectionIsFrozen())
        return;
    QList<VLDTopicNode *> nodes = selectedTopicNodes();
    for (VLDTopicNode *node : added)
        nodes.removeAll(node);
    for (VLDTopicNode *node : added)
        if (node)
            nodes.append(node);
    setSelection(nodes);
}

void VLDMap::removeTopicNodeFromSelection(VLDTopicNode *node)
{
    if (!node || selectionIsFrozen())
        return;
    QList<VLDTopicNode *> nodes = selectedTopicNodes();
    if (!nodes.removeAll(node))
        return;
    setSelection(nodes);
}

void VLDMap::removeTopicNodesFromSelection(const QList<VLDTopicNode *> &removed)
{
    if (removed.isEmpty() || selectionIsFrozen())
        return;
    QList<VLDTopicNode *> nodes = selectedTopicNodes();
    qsizetype count = 0;
    for (VLDTopicNode *node : removed)
        count += nodes.removeAll(node);
    if (count == 0)
        return;
    setSelection(nodes);
}

void VLDMap::clearSelectedTopicNodes()
{
    if (selectionIsFrozen() || selectedTopicNodes().isEmpty())
        return;
    setSelection({});
}

void VLDMap::replaceTopicNodeSelectionWithTopicNodes(const QList<VLDTopicNode *> &nodes)
{
    if (selectionIsFrozen())
        return;
    setSelection(nodes);
}

void VLDMap::selectAllVisibleTopicNodes()
{
    if (selectionIsFrozen())
        return;
    QList<VLDTopicNode *> nodes;
    if (m_rootTopicNode) {
        for (const TopicNodePtr &node : m_rootTopicNode->allVisibleTopicNodesIncludingSelf())
            nodes.append(node.get());
    }
    setSelection(nodes);
}

void VLDMap::refreshSelectionForVisibleTopics()
{
    if (selectionIsFrozen())
        return;
    QList<VLDTopicNode *> nodes = selectedTopicNodes();
    bool changed = false;
    for (qsizetype i = nodes.size() - 1; i >= 0; --i) {
        if (nodes.at(i)->isHidden()) {
            nodes.removeAt(i);
            changed = true;
        }
    }
    if (changed)
        setSelection(nodes);
}

// --- Dictionary forms ----------------------------------------------------------------------------

QVariantMap VLDMap::dictionaryRepresentation()
{
    QVariantMap dictionary = VLDataObject::dictionaryRepresentation();
    const auto put = [&dictionary](const QString &key, VLDataObject *object) {
        if (!object)
            return;
        const QVariantMap form = object->dictionaryRepresentation();
        if (!form.isEmpty())
            dictionary.insert(key, form);
    };
    put(QStringLiteral("backgroundStyle"), m_backgroundStyle.get());
    put(QStringLiteral("colorSet"), m_colorSet.get());
    put(QStringLiteral("fontSet"), m_fontSet.get());
    // The central topic's branch as a copied child's: each node with its
    // element's text but not its sub-topics'.  The map's own element holds
    // the whole tree, and a paste takes the nodes' elements from there: the
    // branch's whole text again would be written, and kept, for nothing.
    if (m_rootTopicNode) {
        const QVariantMap form = m_rootTopicNode->branchDictionaryRepresentation(false, this);
        if (!form.isEmpty())
            dictionary.insert(QStringLiteral("rootTopicNode"), form);
    }
    put(QStringLiteral("theme"), m_theme.get());
    qint64 fileVersion = VLDMetadata::CurrentFileVersion;
    if (VLDDocument *root = document())
        if (root->vlMetadata())
            fileVersion = root->vlMetadata()->fileVersion();
    dictionary.insert(QStringLiteral("fileVersion"), QString::number(fileVersion));
    return dictionary;
}

bool VLDMap::populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument, VLPersistentDocument *document,
                                    ElementPtr withElement)
{
    setPersistentDocument(document);
    const ElementPtr source = withElement ? withElement : extractElementFromDictionary(dictionary);
    if (!source) {
        if (!vlIsAmbientWorkCancelled())
            VLLogWarn(QStringLiteral("No element to populate %1 from").arg(description()));
        return false;
    }
    if (vlIsAmbientWorkCancelled())
        return false;

    // 2. Name and notes style.
    setName(source->attributeForName(u"name"));
    const ElementPtr notesStyle = VLXML::elementForName(source, NotesTextStyleName);
    setNotesTextStyleDictionary(
        notesStyle ? VLDictionary::textDictionaryFromBaseElement(notesStyle).value_or(QVariantMap()) : QVariantMap());

    // 3. Background.
    if (dictionary.contains(QStringLiteral("backgroundStyle"))) {
        const FillStylePtr background = VLDFillStyle::initWithDocument(document);
        setBackgroundStyle(background);
        ElementPtr backgroundElement = VLXML::elementForName(source, BackgroundStyleName);
        if (backgroundElement)
            backgroundElement->detach();
        background->populateFromDictionary(dictionary.value(QStringLiteral("backgroundStyle")).toMap(), inSameDocument,
                                           document, backgroundElement);
        if (background->element())
            background->element()->setName(BackgroundStyleName);
    }

    // 4. The model root.
    if (!m_document && document)
        setDocument(document->vellumarDocument());
    VLDDocument *root = this->document();

    // 5. Colour set.
    if (inSameDocument) {
        const QString reference = source->attributeForName(u"color-set-ref");
        if (!reference.isEmpty() && root) {
            ColorSetPtr pooled;
            for (const auto &member : root->colorSets())
                if (member->vlObjectId() == reference)
                    pooled = member;
            if (!pooled && dictionary.contains(QStringLiteral("colorSet"))) {
                pooled = VLDColorSet::initWithDocument(document);
                pooled->populateFromDictionary(dictionary.value(QStringLiteral("colorSet")).toMap(), true, document);
                root->addColorSet(pooled);
            }
            if (pooled)
                setColorSet(pooled);
        }
    } else if (dictionary.contains(QStringLiteral("colorSet")) && root) {
        const ColorSetPtr copy = VLDColorSet::initWithDocument(document);
        copy->populateFromDictionary(dictionary.value(QStringLiteral("colorSet")).toMap(), false, document);
        ColorSetPtr equal;
        for (const auto &member : root->colorSets())
            if (!equal && member->isEqualToColorSet(copy.get(), true))
                equal = member;
        if (!equal) {
            root->addColorSet(copy);
            equal = copy;
        }
        setColorSet(equal);
    }

    // 6. Font set (of several equal ones the last is taken).
    if (inSameDocument) {
        const QString reference = source->attributeForName(u"font-set-ref");
        if (!reference.isEmpty() && root) {
            FontSetPtr pooled;
            for (const auto &member : root->fontSets())
                if (member->vlObjectId() == reference)
                    pooled = member;
            if (!pooled && dictionary.contains(QStringLiteral("fontSet"))) {
                pooled = VLDFontSet::initWithDocument(document);
                pooled->populateFromDictionary(dictionary.value(QStringLiteral("fontSet")).toMap(), true, document);
                root->addFontSet(pooled);
            }
            if (pooled)
                setFontSet(pooled);
        }
    } else if (dictionary.contains(QStringLiteral("fontSet")) && root) {
        const FontSetPtr copy = VLDFontSet::initWithDocument(document);
        copy->populateFromDictionary(dictionary.value(QStringLiteral("fontSet")).toMap(), false, document);
        FontSetPtr equal;
        for (const auto &member : root->fontSets())
            if (member->isEqualToFontSet(copy.get(), true))
                equal = member;
        if (!equal) {
            root->addFontSet(copy);
            equal = copy;
        }
        setFontSet(equal);
    }

    // 7. Theme.
    m_populating = true;
    setTheme(nullptr);
    m_populating = false;
    if (inSameDocument) {
        const QString reference = source->attributeForName(u"theme-ref");
        if (!reference.isEmpty() && root) {
            ThemePtr pooled = root->sharedTheme(reference);
            if (!pooled && dictionary.contains(QStringLiteral("theme"))) {
                pooled = VLDTheme::initWithDocument(document);
                pooled->populateFromDictionary(dictionary.value(QStringLiteral("theme")).toMap(), true, document);
                root->addTheme(pooled);
            }
            if (pooled)
                setTheme(pooled);
        }
    } else if (dictionary.contains(QStringLiteral("theme")) && root) {
        const ThemePtr copy = VLDTheme::initWithDocument(document);
        copy->populateFromDictionary(dictionary.value(QStringLiteral("theme")).toMap(), false, document);
        ThemePtr equal;
        for (const auto &member : root->themes())
            if (!equal && member->isEqualToTheme(copy.get(), true))
                equal = member;
        if (equal) {
            copy->prepareForDeletion();
        } else {
            root->addTheme(copy);
            equal = copy;
        }
        setTheme(equal);
    }
    if (!m_theme && root)
        setTheme(root->sharedTheme(VLDefaultThemeId));

    // 8. The tree.  A tree or link line that cannot be pasted takes back
    // what the paste added to the pools and leaves the map empty; the caller
    // removes it.
    const VLPasteRollback rollback(root, VLResourceManager::resourceManagerForDocument(document));
    try {
        if (const ElementPtr rootElement = VLXML::elementForName(source, TopicNodeName)) {
            rootElement->detach();
            if (m_rootTopicNode) {
                m_rootTopicNode->populateFromDictionary(dictionary.value(QStringLiteral("rootTopicNode")).toMap(),
                                                        inSameDocument, document, rootElement);
                const auto self = sharedAs<VLDMap>();
                forEachNode(m_rootTopicNode.get(), [&self](VLDTopicNode *node) { node->setMap(self); });
                // A cancelled copy is only taken apart: the tree it has is
                // whole, but no more of it is worth finishing.
                if (vlIsAmbientWorkCancelled())
                    return false;
                m_rootTopicNode->performPostLoadingActions();
            }
        }
    } catch (const VLException &exception) {
        VLLogError(QStringLiteral("Could not paste the map: %1: %2").arg(exception.name(), exception.reason()));
        removeAllLinkLines();
        installNewEmptyRoot();
        rollback.restore();
        return false;
    }

    // 9. Link lines, re-pointed to this map's copies of their ends.  Each is
    // a new node filled from its copied element; its ends are found in the
    // whole document and then moved onto this map's copies.  A line whose
    // end is found nowhere, or cannot be moved onto this map, is dropped
    // with a log line rather than left pointing into another map.
    std::vector<ElementPtr> lineElements;
    if (const ElementPtr container = VLXML::elementForName(source, LinkLinesName))
        lineElements = container->elementsForName(TopicNodeName);
    removeAllLinkLines();
    for (const ElementPtr &lineElement : lineElements) {
        lineElement->detach();
        const TopicNodePtr line = VLDTopicNode::initWithDocument(document);
        line->setTopicNodeType(VLDTopicNode::LinkLineType);
        try {
            line->populateFromDictionary(QVariantMap(), inSameDocument, document, lineElement);
        } catch (const VLException &exception) {
            VLLogWarn(QStringLiteral("Dropping a pasted link line: %1").arg(exception.reason()));
            continue;
        }
        if (!line->isLinkLine() || !line->linkLineStartTopicNode() || !line->linkLineEndTopicNode()) {
            VLLogWarn(QStringLiteral("Dropping a pasted link line without both ends"));
            continue;
        }
        bool fixed = true;
        const auto fix = [this, &fixed](const TopicNodePtr &end) -> TopicNodePtr {
            if (end->derivedMap().get() == this)
                return end;
            VLDTopicNode *copy = findTopicNodeByOldId(end->vlObjectId());
            // An end found by its old identifier is itself a copy (of an
            // earlier paste): this map's copy shares that old identifier.
            if (!copy && !end->oldObjectId().isEmpty())
                copy = findTopicNodeByOldId(end->oldObjectId());
            if (!copy) {
                VLLogError(QStringLiteral("Could not fix link line!"));
                fixed = false;
                return end;
            }
            return std::static_pointer_cast<VLDTopicNode>(copy->shared_from_this());
        };
        const TopicNodePtr start = fix(line->linkLineStartTopicNode());
        const TopicNodePtr end = fix(line->linkLineEndTopicNode());
        if (!fixed)
            continue;
        line->setLinkLineStartTopicNode(start);
        line->setLinkLineEndTopicNode(end);
        addLinkLine(line);
    }
    return true;
}

QVariantMap VLDMap::dictionaryRepresentationOfTopicsInArray(const QList<VLDTopicNode *> &nodes)
{
    QList<VLDTopicNode *> candidates;
    for (VLDTopicNode *node : nodes)
        if (node && !node->isLinkLine())
            candidates.append(node);
    if (candidates.isEmpty())
        return QVariantMap();

    // In tree order, whatever the order of the given list.
    QList<VLDTopicNode *> topLevel = VLDTopicNode::getTopLevelTopicNodesFromArray(nodes);
    if (topLevel.isEmpty())
        topLevel = candidates;

    QVariantList topics;
    for (VLDTopicNode *node : topLevel) {
        QVariantMap form = node->branchDictionaryRepresentation(true, node->derivedMap().get(), true);
        bool hasSubSelection = false;
        for (VLDTopicNode *other : nodes)
            hasSubSelection = hasSubSelection || (other && other->isDescendantOf(node));
        if (hasSubSelection)
            form.insert(QStringLiteral("hasSubSelection"), QStringLiteral("YES"));
        topics.append(form);
    }
    // The lines with an end among the copied nodes: a paste makes no other
    // line again, so the rest of the map's lines are not written out.
    QSet<const VLDTopicNode *> copiedNodes;
    for (VLDTopicNode *node : std::as_const(topLevel)) {
        for (const TopicNodePtr &member : node->selfAndAllSubtopics())
            copiedNodes.insert(member.get());
    }
    QVariantList lines;
    for (const TopicNodePtr &line : m_linkLines.members()) {
        if (copiedNodes.contains(line->linkLineStartTopicNode().get())
            || copiedNodes.contains(line->linkLineEndTopicNode().get()))
            lines.append(line->dictionaryRepresentation());
    }

    QVariantMap result;
    const VLPersistentDocument *persistent = persistentDocument();
    if (persistent && persistent->vellumarDocument())
        result.insert(DocAddressKey, persistent->documentToken());
    result.insert(CopiedTopLevelTopicsKey, topics);
    result.insert(CopiedLinkLinesKey, lines);
    return result;
}

// --- Other ---------------------------------------------------------------------------------------

void VLDMap::resetStyles()
{
    if (m_backgroundStyle)
        m_backgroundStyle->clearAllValues();
    if (!rootTopicNode())
        return;
    for (const TopicNodePtr &node : rootTopicNode()->selfAndAllSubtopics()) {
        if (node->view())
            node->view()->resetVisualStyles();
    }
}

void VLDMap::propertyChanged(const QString &keyPath)
{
    VLLogDebug(QStringLiteral("Property changed with key path %1").arg(keyPath));
}

QVariantList VLDMap::linkLinesVariant() const
{
    QVariantList list;
    for (const TopicNodePtr &line : m_linkLines.members())
        list.append(variantFromObject(line.get()));
    return list;
}

QVariantList VLDMap::selectedTopicNodesVariant() const
{
    QVariantList list;
    for (VLDTopicNode *node : selectedTopicNodes())
        list.append(variantFromObject(node));
    return list;
}

QString VLDMap::description() const
{
    return VLDataObject::description();
}
