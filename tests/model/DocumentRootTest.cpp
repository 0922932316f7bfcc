#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDPresentationSlide.h"
#include "model/VLDTaskResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLError.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "richtext/VLSpellChecker.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDFontSet.h"
#include "styles/VLDTheme.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QStringList childNames(const std::shared_ptr<VLXMLElement> &element)
{
    QStringList names;
    if (element)
        for (const auto &child : element->childElements())
            names.append(child->name());
    return names;
}

std::shared_ptr<VLXMLDocument> parse(const QString &text)
{
    VLError error;
    auto document = VLXMLDocument::initWithXMLString(text, VLXMLNodeOptionsNone, &error);
    EXPECT_TRUE(document) << qPrintable(error.description());
    return document;
}

QString xml(const std::shared_ptr<VLXMLDocument> &document)
{
    return document ? document->XMLString(VLXMLNodePrettyPrint) : QString();
}

// Counts one notification name while alive.
struct NotificationCounter
{
    explicit NotificationCounter(const QString &name)
    {
        token = VLNotificationCenter::defaultCenter().addObserverForName(
            name, nullptr, [this](const VLNotification &n) { received.append(n); });
    }
    ~NotificationCounter() { VLNotificationCenter::defaultCenter().removeObserver(token); }
    VLObserverToken token;
    QList<VLNotification> received;
};

const QString EmptyStyleSheet = QStringLiteral("<style-sheet/>");

} // namespace

struct DocumentRoot : ::testing::Test
{
    std::shared_ptr<VLMemoryAppender> memory = std::make_shared<VLMemoryAppender>();

    void SetUp() override
    {
        VLLogger::addAppender(memory);
        VLUserDefaults::standardUserDefaults().setObjectForKey(QVariant(), QStringLiteral("DefaultThemeId"));
    }
    void TearDown() override { VLLogger::removeAppender(memory); }

    static std::shared_ptr<VLPersistentDocument> newDocument()
    {
        return VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    }

    // A document opened from the given texts; null after a failed load.
    static std::shared_ptr<VLPersistentDocument> open(const QString &content, const QString &styleSheet,
                                                      VLError *error = nullptr, const QString &meta = QString())
    {
        auto document = std::make_shared<VLPersistentDocument>();
        const bool loaded = document->readFromXMLDocuments(parse(content), parse(styleSheet),
                                                           meta.isEmpty() ? nullptr : parse(meta), {}, error);
        return loaded ? document : nullptr;
    }

    static std::shared_ptr<VLPersistentDocument> reopen(const std::shared_ptr<VLPersistentDocument> &saved)
    {
        return open(xml(saved->documentXML()), xml(saved->styleSheetXML()), nullptr, xml(saved->metadataXML()));
    }

    // A document with three maps; the selected one is the first.
    static std::shared_ptr<VLPersistentDocument> threeMaps()
    {
        auto document = newDocument();
        VLDDocument *root = document->vellumarDocument();
        root->createMap();
        root->createMap();
        root->setSelectedMap(root->maps().at(0).get());
        vltest::processEvents();
        document->undoManager()->removeAllActions();
        return document;
    }
};

TEST_F(DocumentRoot, NewDocumentHasOneSelectedMapStartingHere)
{
    const auto document = newDocument();
    VLDDocument *root = document->vellumarDocument();
    ASSERT_TRUE(root);
    ASSERT_EQ(root->maps().size(), 1);
    VLDMap *map = root->maps().constFirst().get();
    EXPECT_EQ(root->selectedMap(), map);
    ASSERT_TRUE(map->rootTopicNode() && map->rootTopicNode()->topic());
    EXPECT_EQ(map->rootTopicNode()->topic()->plainTextTitle(), QStringLiteral("Start Here..."));
    EXPECT_TRUE(map->isEmptyMap());
    EXPECT_EQ(root->topics().size(), 1);

    const auto content = document->documentXML()->rootElement();
    EXPECT_EQ(content, root->element());
    EXPECT_EQ(childNames(content),
              (QStringList{QStringLiteral("ical"), QStringLiteral("presentation-intro-settings"),
                           QStringLiteral("maps"), QStringLiteral("document-view"), QStringLiteral("topics")}));
    const auto ical = content->firstElementForName(u"ical");
    for (const char16_t *name : {u"auto-sync", u"accept-changes", u"confirm-changes"})
        EXPECT_EQ(ical->attributeForName(QStringView(name)), QStringLiteral("True"));
    EXPECT_EQ(content->firstElementForName(u"document-view")->attributeForName(u"selected-map-ref"), map->vlObjectId());

    // The built-in default theme is pooled in the style sheet and used.
    ASSERT_EQ(root->themes().size(), 1);
    EXPECT_EQ(root->themes().constFirst()->vlObjectId(), VLDefaultThemeId);
    EXPECT_EQ(map->theme(), root->themes().constFirst());
    EXPECT_EQ(map->element()->attributeForName(u"theme-ref"), VLDefaultThemeId);
    EXPECT_EQ(childNames(document->styleSheetXML()->rootElement()), QStringList{QStringLiteral("themes")});
    EXPECT_EQ(document->metadataXML()->rootElement()->name(), QStringLiteral("meta"));

    // Nothing to undo, and the spell checker's tag is handed out and kept.
    EXPECT_FALSE(document->undoManager()->canUndo());
    EXPECT_TRUE(root->hasSpellCheckTag());
    EXPECT_EQ(document->macMetaData().value(QStringLiteral("spellCheckTag")).toLongLong(), root->spellCheckTag());
}

TEST_F(DocumentRoot, SavedAndReopenedDocumentSavesTheSame)
{
    const auto first = newDocument();
    first->vellumarDocument()->addDocumentTag(QStringLiteral("plans"));
    first->vellumarDocument()->createMap()->setName(QStringLiteral("Second"));
    const QString content = xml(first->documentXML());
    const QString styleSheet = xml(first->styleSheetXML());

    const auto second = reopen(first);
    ASSERT_TRUE(second);
    // Loading writes each view in the writer's form, with the layout state
    // and the shape layout a new node does not have yet; from the first
    // reopen on, the document saves the same.
    EXPECT_NE(xml(second->documentXML()), content);
    EXPECT_TRUE(xml(second->documentXML()).contains(QStringLiteral("<bottom-image layout-mode=\"Fit\"/>")));
    EXPECT_EQ(xml(second->styleSheetXML()).toStdString(), styleSheet.toStdString());
    const auto third = reopen(second);
    ASSERT_TRUE(third);
    EXPECT_EQ(xml(third->documentXML()).toStdString(), xml(second->documentXML()).toStdString());
    EXPECT_FALSE(second->undoManager()->canUndo()) << "loading leaves no undo step";

    VLDDocument *root = second->vellumarDocument();
    ASSERT_EQ(root->maps().size(), 2);
    EXPECT_EQ(root->selectedMap(), root->maps().at(1).get());
    EXPECT_EQ(root->maps().at(1)->name(), QStringLiteral("Second"));
    EXPECT_EQ(root->documentTags(), QStringList{QStringLiteral("plans")});
    // Loading made its own empty theme and dropped it again.
    ASSERT_EQ(root->themes().size(), 1);
    EXPECT_EQ(root->themes().constFirst()->vlObjectId(), VLDefaultThemeId);
}

TEST_F(DocumentRoot, NodesSavedWithoutViewRecordsSaveTheSameFromTheFirstReopen)
{
    const auto made = newDocument();
    VLDMap *map = made->vellumarDocument()->maps().first().get();
    map->rootTopicNode()->createChildOfType(0, QStringLiteral("child"));
    vltest::processEvents();
    QString content = xml(made->documentXML());
    const QRegularExpression views(
        QStringLiteral("\\s*(<topic-node-view[ >].*?</topic-node-view>|<topic-node-view/>)\\s*"),
        QRegularExpression::DotMatchesEverythingOption);
    content.remove(views);
    ASSERT_FALSE(content.contains(QStringLiteral("topic-node-view")));

    VLError error;
    const auto first = open(content, xml(made->styleSheetXML()), &error);
    ASSERT_TRUE(first) << qPrintable(error.description());
    const QString saved = xml(first->documentXML());
    EXPECT_EQ(saved.count(QStringLiteral("<topic-node-view")), 2);
    EXPECT_EQ(saved.count(QStringLiteral("<layout-state/>")), 2);
    EXPECT_EQ(saved.count(QStringLiteral("layout-mode=\"Fit\"")), 8);
    const auto second = reopen(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(xml(second->documentXML()).toStdString(), saved.toStdString());
}

TEST_F(DocumentRoot, LinkLinesBetweenMapsReopenWithBothEnds)
{
    // Lines in both directions: the first map's line ends in the second map,
    // which is read after it.
    const auto first = newDocument();
    VLDDocument *root = first->vellumarDocument();
    const auto one = root->maps().at(0);
    const auto two = root->createMap();
    const auto a = one->rootTopicNode()->createChildOfType(0, QStringLiteral("A"));
    const auto b = two->rootTopicNode()->createChildOfType(0, QStringLiteral("B"));
    ASSERT_TRUE(a && b);
    const auto forth = VLDTopicNode::createLinkLineFromTopicNode(a, b);
    const auto back = VLDTopicNode::createLinkLineFromTopicNode(b->parent(), a);
    vltest::processEvents();
    const QString content = xml(first->documentXML());
    const QString styleSheet = xml(first->styleSheetXML());

    VLError error;
    const auto second = open(content, styleSheet, &error, xml(first->metadataXML()));
    ASSERT_TRUE(second) << qPrintable(error.description());
    const auto maps = second->vellumarDocument()->maps();
    ASSERT_EQ(maps.size(), 2);
    const struct
    {
        int map;
        std::shared_ptr<VLDTopicNode> line;
    } expected[] = {{0, forth}, {1, back}};
    for (const auto &item : expected) {
        const auto lines = maps.at(item.map)->linkLines();
        ASSERT_EQ(lines.size(), 1) << "map " << item.map;
        const auto start = lines.first()->linkLineStartTopicNode();
        const auto end = lines.first()->linkLineEndTopicNode();
        ASSERT_TRUE(start && end);
        EXPECT_EQ(lines.first()->vlObjectId(), item.line->vlObjectId());
        EXPECT_EQ(start->vlObjectId(), item.line->linkLineStartTopicNode()->vlObjectId());
        EXPECT_EQ(end->vlObjectId(), item.line->linkLineEndTopicNode()->vlObjectId());
        EXPECT_EQ(start->derivedMap().get(), maps.at(item.map).get());
        EXPECT_EQ(end->derivedMap().get(), maps.at(1 - item.map).get());
    }
    // The first reopen writes every view record in its full form; from then
    // on a reopen saves the same XML.
    const QString reopenedContent = xml(second->documentXML());
    const QString reopenedStyleSheet = xml(second->styleSheetXML());
    const auto third = open(reopenedContent, reopenedStyleSheet, &error, xml(second->metadataXML()));
    ASSERT_TRUE(third) << qPrintable(error.description());
    EXPECT_EQ(xml(third->documentXML()).toStdString(), reopenedContent.toStdString());
    EXPECT_EQ(xml(third->styleSheetXML()).toStdString(), reopenedStyleSheet.toStdString());
    EXPECT_EQ(reopenedStyleSheet.toStdString(), styleSheet.toStdString());
}

TEST_F(DocumentRoot, LoadingSelectsTheFirstMapWhenTheSelectedOneIsMissing)
{
    const auto saved = newDocument();
    saved->vellumarDocument()->createMap();
    saved->documentXML()
        ->rootElement()
        ->firstElementForName(u"document-view")
        ->setAttribute(QStringLiteral("selected-map-ref"), QStringLiteral("no-such-map"));
    const auto document = reopen(saved);
    ASSERT_TRUE(document);
    VLDDocument *root = document->vellumarDocument();
    EXPECT_EQ(root->selectedMap(), root->maps().constFirst().get());

    // No maps at all: nothing selected, no failure.
    const auto empty = open(QStringLiteral("<document/>"), EmptyStyleSheet);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->vellumarDocument()->maps().isEmpty());
    EXPECT_EQ(empty->vellumarDocument()->selectedMap(), nullptr);
    // Without `ical` the defaults are written.
    EXPECT_EQ(empty->vellumarDocument()->iCalAcceptChanges(), QVariant(true));

    // An `ical` without accept-changes reads it as true and writes it back.
    const auto partial = open(QStringLiteral("<document><ical auto-sync=\"False\"/></document>"), EmptyStyleSheet);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->vellumarDocument()->iCalAutoSync(), QVariant(false));
    EXPECT_EQ(partial->vellumarDocument()->iCalAcceptChanges(), QVariant(true));
    const auto ical = partial->documentXML()->rootElement()->firstElementForName(u"ical");
    EXPECT_EQ(ical->attributeForName(u"accept-changes"), QStringLiteral("True"));
    EXPECT_FALSE(ical->hasAttributeForName(u"sync-events"));
}

TEST_F(DocumentRoot, LoadingKeepsTheFirstOfDuplicateStyleIdentifiers)
{
    const QString styleSheet = QStringLiteral(
        "<style-sheet>"
        "<themes><theme id=\"T\" name=\"first\"/><theme id=\"T\" name=\"second\"/></themes>"
        "<color-sets><color-set id=\"C\" name=\"first\"/><color-set id=\"C\" name=\"second\"/></color-sets>"
        "<font-sets><font-set id=\"F\" name=\"first\"/><font-set id=\"F\" name=\"second\"/></font-sets>"
        "</style-sheet>");
    const QString content = QStringLiteral(
        "<document><maps><map id=\"M\" theme-ref=\"T\" color-set-ref=\"C\" font-set-ref=\"F\"/></maps></document>");
    const auto document = open(content, styleSheet);
    ASSERT_TRUE(document);
    VLDDocument *root = document->vellumarDocument();
    ASSERT_EQ(root->colorSets().size(), 1);
    EXPECT_EQ(root->colorSets().constFirst()->name(), QStringLiteral("first"));
    ASSERT_EQ(root->fontSets().size(), 1);
    EXPECT_EQ(root->fontSets().constFirst()->name(), QStringLiteral("first"));
    VLDTheme *theme = root->findThemeById(QStringLiteral("T"));
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->name(), QStringLiteral("first"));
    VLDMap *map = root->maps().constFirst().get();
    EXPECT_EQ(map->theme().get(), theme);
    // The used theme and the built-in default stay; nothing else.
    EXPECT_EQ(root->themes().size(), 2);
    EXPECT_TRUE(root->findThemeById(VLDefaultThemeId));
    // A map without `topic-node` gets a new empty root.
    ASSERT_TRUE(map->rootTopicNode());
    EXPECT_TRUE(map->rootTopicNode()->topic());
}

TEST_F(DocumentRoot, BrokenContentEndsInAFileLoadingError)
{
    const struct
    {
        const char *content;
        const char *mentions;
    } cases[] = {
        {"<document><maps><map id=\"M\"><topic-node id=\"N\" type=\"Topic\" "
         "topic-ref=\"gone\"/></map></maps></document>",
         "gone"},
        {"<document><topics><topic id=\"T\"/></topics>"
         "<maps><map id=\"M\"><topic-node id=\"N\" type=\"Cloud\" topic-ref=\"T\"/></map></maps></document>",
         "Cloud"},
    };
    for (const auto &item : cases) {
        VLError error;
        const auto document = open(QString::fromUtf8(item.content), EmptyStyleSheet, &error);
        EXPECT_FALSE(document) << item.content;
        EXPECT_EQ(error.domain(), QStringLiteral("VLFileLoading"));
        EXPECT_EQ(error.code(), 2);
        EXPECT_TRUE(error.description().contains(QString::fromUtf8(item.mentions))) << qPrintable(error.description());
    }
}

TEST_F(DocumentRoot, RemovingTheSelectedMapSelectsANeighbour)
{
    {
        auto document = threeMaps();
        VLDDocument *root = document->vellumarDocument();
        const auto second = root->maps().at(1);
        root->removeMap(root->maps().at(0));
        EXPECT_EQ(root->selectedMap(), second.get());
    }
    {
        auto document = threeMaps();
        VLDDocument *root = document->vellumarDocument();
        root->setSelectedMap(root->maps().at(2).get());
        const auto second = root->maps().at(1);
        root->removeMap(root->maps().at(2));
        EXPECT_EQ(root->selectedMap(), second.get());
    }
    {
        auto document = newDocument();
        VLDDocument *root = document->vellumarDocument();
        root->removeMap(root->maps().at(0));
        EXPECT_EQ(root->selectedMap(), nullptr);
        EXPECT_TRUE(root->themes().isEmpty()) << "the last map takes the default theme with it";
    }
}

TEST_F(DocumentRoot, UndoingAMapRemovalRestoresItInPlace)
{
    auto document = threeMaps();
    VLDDocument *root = document->vellumarDocument();
    VLUndoManager &undo = *document->undoManager();
    const auto middle = root->maps().at(1);
    const auto middleElement = middle->element();
    const auto rootNode = middle->rootTopicNode();

    root->deleteMap(middle);
    vltest::processEvents();
    EXPECT_EQ(root->maps().size(), 2);
    EXPECT_FALSE(middleElement->hasParent());
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Delete Mind Map"));

    undo.undo();
    ASSERT_EQ(root->maps().size(), 3);
    EXPECT_EQ(root->maps().at(1), middle);
    EXPECT_EQ(middle->element(), middleElement);
    const auto mapsElement = root->element()->firstElementForName(u"maps");
    EXPECT_EQ(mapsElement->childElements().at(1), middleElement);
    EXPECT_EQ(middle->rootTopicNode(), rootNode);
    EXPECT_EQ(middle->theme().get(), root->findThemeById(VLDefaultThemeId));
    EXPECT_EQ(middleElement->attributeForName(u"theme-ref"), VLDefaultThemeId);
    EXPECT_EQ(root->findTopicNodeById(rootNode->vlObjectId()), rootNode.get());
}

TEST_F(DocumentRoot, MapChangedIsPostedForEveryMapThatMoved)
{
    auto document = newDocument();
    VLDDocument *root = document->vellumarDocument();
    root->createMap();
    {
        NotificationCounter changed(QStringLiteral("MapChanged"));
        root->insertObject(VLDMap::initWithDocument(document.get()), 0);
        EXPECT_EQ(changed.received.size(), 3);
    }
    {
        NotificationCounter changed(QStringLiteral("MapChanged"));
        root->addMap(VLDMap::initWithDocument(document.get()));
        EXPECT_EQ(changed.received.size(), 1);
    }

    // A move changes the array and the elements alike, and undoes.
    vltest::processEvents();
    const auto first = root->maps().at(0);
    root->moveMapAtIndex(0, 10);
    EXPECT_EQ(root->maps().constLast(), first);
    EXPECT_EQ(root->element()->firstElementForName(u"maps")->childElements().back(), first->element());
    vltest::processEvents();
    document->undoManager()->undo();
    EXPECT_EQ(root->maps().constFirst(), first);
    EXPECT_EQ(root->element()->firstElementForName(u"maps")->childElements().front(), first->element());
}

TEST_F(DocumentRoot, TagsAreTrimmedUniqueAndUndoable)
{
    auto document = newDocument();
    VLDDocument *root = document->vellumarDocument();
    VLUndoManager &undo = *document->undoManager();

    root->addDocumentTag(QStringLiteral("  travel \n"));
    root->addDocumentTag(QStringLiteral("travel"));
    root->addDocumentTag(QStringLiteral("   "));
    vltest::processEvents();
    EXPECT_EQ(root->documentTags(), QStringList{QStringLiteral("travel")});
    const auto tags = root->element()->firstElementForName(u"tags");
    ASSERT_TRUE(tags);
    ASSERT_EQ(tags->childElements().size(), 1u);
    EXPECT_EQ(tags->childElements().front()->stringValue(), QStringLiteral("travel"));

    undo.undo();
    EXPECT_TRUE(root->documentTags().isEmpty());
    EXPECT_TRUE(tags->childElements().empty());
    undo.redo();
    EXPECT_EQ(root->documentTags(), QStringList{QStringLiteral("travel")});

    root->setDocumentTags({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    vltest::processEvents();
    root->removeAllDocumentTags();
    vltest::processEvents();
    EXPECT_FALSE(root->element()->firstElementForName(u"tags"));
    undo.undo();
    EXPECT_EQ(root->documentTags(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QStringList texts;
    for (const auto &item : root->element()->firstElementForName(u"tags")->childElements())
        texts.append(item->stringValue());
    EXPECT_EQ(texts, root->documentTags());

    // Removing an absent tag does nothing; text XML cannot hold is dropped.
    root->removeDocumentTag(QStringLiteral("zzz"));
    root->addDocumentTag(QStringLiteral("bad\x01tag"));
    EXPECT_TRUE(root->documentTags().contains(QStringLiteral("badtag")));
}

TEST_F(DocumentRoot, StylePoolRemovalsUndoToTheirPlaces)
{
    auto document = newDocument();
    VLDDocument *root = document->vellumarDocument();
    VLUndoManager &undo = *document->undoManager();
    QList<std::shared_ptr<VLDColorSet>> sets;
    for (const char *name : {"one", "two", "three"}) {
        sets.append(VLDColorSet::initWithDocument(document.get()));
        sets.constLast()->setName(QString::fromLatin1(name));
        root->addColorSet(sets.constLast());
    }
    const auto extraTheme = VLDTheme::initWithDocument(document.get());
    root->insertObject(extraTheme, 0);
    vltest::processEvents();

    root->removeColorSet(sets.at(1));
    vltest::processEvents();
    undo.undo();
    EXPECT_EQ(root->colorSets().at(1), sets.at(1));
    const auto container = document->styleSheetXML()->rootElement()->firstElementForName(u"color-sets");
    EXPECT_EQ(container->childElements().at(1), sets.at(1)->element());

    root->removeTheme(extraTheme);
    vltest::processEvents();
    undo.undo();
    EXPECT_EQ(root->themes().constLast(), extraTheme) << "a theme comes back at the end";

    // Clean-up keeps what maps use and the default theme while maps exist.
    root->cleanupColorSets();
    root->cleanupThemes();
    EXPECT_TRUE(root->colorSets().isEmpty());
    ASSERT_EQ(root->themes().size(), 1);
    EXPECT_EQ(root->themes().constFirst()->vlObjectId(), VLDefaultThemeId);
}

TEST_F(DocumentRoot, SwitchingThemesDropsTheUnusedOneUnlessLoading)
{
    auto document = newDocument();
    VLDDocument *root = document->vellumarDocument();
    VLDMap *map = root->maps().constFirst().get();
    const auto a = VLDTheme::initWithDocument(document.get());
    const auto b = VLDTheme::initWithDocument(document.get());
    map->setTheme(a);
    EXPECT_TRUE(root->findThemeById(a->vlObjectId()));
    map->setTheme(b);
    EXPECT_FALSE(root->findThemeById(a->vlObjectId()));
    EXPECT_TRUE(root->findThemeById(VLDefaultThemeId)) << "the built-in default stays while maps exist";

    root->addTheme(a);
    document->setIsLoadingDocument(true);
    root->cleanupThemes();
    EXPECT_TRUE(root->findThemeById(a->vlObjectId()));
    document->setIsLoadingDocument(false);
    root->cleanupThemes();
    EXPECT_FALSE(root->findThemeById(a->vlObjectId()));
}

TEST_F(DocumentRoot, TopicRemovalIsAnnouncedAndUndoable)
{
    auto document = newDocument();
    VLDDocument *root = document->vellumarDocument();
    const auto topics = root->element()->firstElementForName(u"topics");
    const auto extra = VLDTopic::initWithDocument(document.get());
    root->insertObject(extra, 0);
    vltest::processEvents();

    bool stillPooled = false;
    const auto token = VLNotificationCenter::defaultCenter().addObserverForName(
        QStringLiteral("TopicWillBeDeleted"), extra.get(),
        [&](const VLNotification &) { stillPooled = root->findTopicById(extra->vlObjectId()) != nullptr; });
    root->removeTopic(extra);
    VLNotificationCenter::defaultCenter().removeObserver(token);
    vltest::processEvents();
    EXPECT_TRUE(stillPooled);
    EXPECT_FALSE(root->findTopicById(extra->vlObjectId()));

    document->undoManager()->undo();
    EXPECT_EQ(root->topics().constFirst(), extra);
    EXPECT_EQ(topics->childElements().front(), extra->element());

    // At save, topics no node shows leave the pool.
    document->cleanupTopics();
    EXPECT_FALSE(root->findTopicById(extra->vlObjectId()));
    EXPECT_EQ(root->topics().size(), 1);
}

TEST_F(DocumentRoot, SettingsAreKeptAndCarriedAlong)
{
    auto document = newDocument();
    VLDDocument *root = document->vellumarDocument();
    root->setDocumentTitle(QStringLiteral("Plan"));
    root->setDocumentDescription(QStringLiteral("All of it"));
    root->setVellumarConnectId(QStringLiteral("X-1"));
    root->setICalSyncEvents(false);
    root->setICalCalendarId(QStringLiteral("cal"));
    const QDateTime stamp = QDateTime::fromString(QStringLiteral("2026-03-01T10:20:30.456"), Qt::ISODateWithMs);
    root->setICalLastSyncTimestamp(stamp);
    root->setPrintInfoData(QByteArray("print"));
    root->setPrintInfoData(QByteArray());
    EXPECT_FALSE(document->macMetaData().contains(QStringLiteral("printInfoData")));
    root->setPrintInfoSettings(QByteArray("settings"));

    const auto ical = root->element()->firstElementForName(u"ical");
    EXPECT_EQ(ical->attributeForName(u"sync-events"), QStringLiteral("False"));
    const QString stampText = ical->attributeForName(u"last-sync-timestamp");
    EXPECT_TRUE(stampText.contains(QStringLiteral("T10:20:30.456"))) << qPrintable(stampText);
    EXPECT_EQ(stampText.at(stampText.size() - 3), QLatin1Char(':'));

    // The stored spell-check key travels with the file; the tag in use is
    // this run's own.
    document->macMetaData().insert(QStringLiteral("spellCheckTag"), 424242);
    auto reopened = std::make_shared<VLPersistentDocument>();
    ASSERT_TRUE(reopened->readFromXMLDocuments(
        parse(xml(document->documentXML())), parse(xml(document->styleSheetXML())), nullptr, document->macMetaData()));
    VLDDocument *loaded = reopened->vellumarDocument();
    EXPECT_EQ(loaded->documentTitle(), QStringLiteral("Plan"));
    EXPECT_EQ(loaded->documentDescription(), QStringLiteral("All of it"));
    EXPECT_EQ(loaded->vellumarConnectId(), QStringLiteral("X-1"));
    EXPECT_EQ(loaded->iCalSyncEvents(), QVariant(false));
    EXPECT_FALSE(loaded->iCalSyncTasks().isValid());
    EXPECT_EQ(loaded->iCalCalendarId(), QStringLiteral("cal"));
    EXPECT_EQ(loaded->iCalLastSyncTimestamp(), stamp);
    EXPECT_EQ(loaded->printInfoSettings(), QByteArray("settings"));
    EXPECT_FALSE(loaded->hasSpellCheckTag());
    const qint64 tag = loaded->spellCheckTag();
    EXPECT_NE(tag, 424242);
    EXPECT_EQ(loaded->spellCheckTag(), tag);
    EXPECT_EQ(reopened->macMetaData().value(QStringLiteral("spellCheckTag")).toLongLong(), 424242);
    reopened->prepareForClosing();
    EXPECT_FALSE(VLSpellChecker::isOpenSpellDocumentTag(tag));
}

TEST_F(DocumentRoot, TaskResourcesAndSlidesLiveInTheirPools)
{
    auto document = newDocument();
    VLDDocument *root = document->vellumarDocument();
    NotificationCounter added(QStringLiteral("VLTaskResourceAdded"));
    const auto resource = root->createTaskResource();
    EXPECT_EQ(added.received.size(), 1);
    EXPECT_EQ(resource->document(), root);
    EXPECT_EQ(root->findTaskResourceById(resource->vlObjectId()), resource.get());
    EXPECT_EQ(resource->element()->parent()->name(), QStringLiteral("project-resources"));
    vltest::processEvents();
    root->removeTaskResource(resource);
    EXPECT_EQ(resource->document(), nullptr);
    EXPECT_FALSE(resource->element()->hasParent());
    vltest::processEvents();
    document->undoManager()->undo();
    EXPECT_EQ(resource->document(), root);
    EXPECT_EQ(resource->element()->parent()->name(), QStringLiteral("project-resources"));

    const auto shown = VLDPresentationSlide::initWithDocument(document.get());
    const auto hidden = VLDPresentationSlide::initWithDocument(document.get());
    hidden->setIsHidden(true);
    root->addPresentationSlide(shown);
    root->addPresentationSlide(hidden);
    EXPECT_EQ(root->visiblePresentationSlides(), QList<std::shared_ptr<VLDPresentationSlide>>{shown});

    EXPECT_THROW(root->dictionaryRepresentation(), VLException);
}

TEST_F(DocumentRoot, AnUnknownDefaultThemeFallsBackToTheBuiltInOne)
{
    VLUserDefaults::standardUserDefaults().setObjectForKey(QStringLiteral("no-such-theme"),
                                                           QStringLiteral("DefaultThemeId"));
    const auto document = newDocument();
    VLUserDefaults::standardUserDefaults().setObjectForKey(QVariant(), QStringLiteral("DefaultThemeId"));
    EXPECT_TRUE(memory->containsMessage(QStringLiteral(
        "Could not find theme path for theme id no-such-theme to load from - reverting to default theme")));
    VLDMap *map = document->vellumarDocument()->selectedMap();
    ASSERT_TRUE(map && map->theme());
    EXPECT_EQ(map->theme()->vlObjectId(), VLDefaultThemeId);
}

TEST_F(DocumentRoot, TheThemeForNewMapsComesFromThePoolOrTheUsersThemes)
{
    QStandardPaths::setTestModeEnabled(true);
    const QDir userThemes(
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("Themes")));
    ASSERT_TRUE(QDir().mkpath(userThemes.path()));
    const QString themeId = QStringLiteral("user-theme-1");
    QTemporaryDir work;
    QFile themeXML(work.filePath(QStringLiteral("theme.xml")));
    ASSERT_TRUE(themeXML.open(QIODevice::WriteOnly));
    themeXML.write("<theme id=\"user-theme-1\" name=\"Mine\"/>");
    themeXML.close();
    const QString package = userThemes.filePath(themeId + QStringLiteral(".vltheme"));
    QFile::remove(package);
    QProcess zip;
    zip.setWorkingDirectory(work.path());
    zip.start(QStringLiteral("/usr/bin/zip"), {QStringLiteral("-q"), package, QStringLiteral("theme.xml")});
    ASSERT_TRUE(zip.waitForFinished() && zip.exitCode() == 0);

    VLUserDefaults::standardUserDefaults().setObjectForKey(themeId, QStringLiteral("DefaultThemeId"));
    const auto document = newDocument();
    VLDDocument *root = document->vellumarDocument();
    VLDMap *first = root->selectedMap();
    ASSERT_TRUE(first->theme());
    EXPECT_EQ(first->theme()->vlObjectId(), themeId);
    EXPECT_EQ(first->theme()->name(), QStringLiteral("Mine"));
    EXPECT_TRUE(root->findThemeById(themeId));

    // A second map takes the pooled theme itself.
    const auto second = root->createMap();
    EXPECT_EQ(second->theme().get(), first->theme().get());
    VLUserDefaults::standardUserDefaults().setObjectForKey(QVariant(), QStringLiteral("DefaultThemeId"));
    QFile::remove(package);
    QStandardPaths::setTestModeEnabled(false);
}

// The topic pool's elements stay where the file had them: a container that
// holds the topics alone is kept with them (the same element objects); one
// that holds more is rebuilt as before.  Either way the pool and its
// container list the topics in the file's order, and saves stay the same.
TEST_F(DocumentRoot, LoadedTopicsKeepTheirElementsInFileOrder)
{
    const auto made = newDocument();
    const auto top = made->vellumarDocument()->maps().first()->rootTopicNode();
    top->createChildOfType(0, QStringLiteral("child"));
    top->createChildOfType(1, QStringLiteral("child"));
    vltest::processEvents();
    const QString compact = made->documentXML()->XMLString();
    ASSERT_TRUE(compact.contains(QStringLiteral("<topics><topic ")));
    const QString styleSheet = xml(made->styleSheetXML());

    struct Case
    {
        const char *label;
        QString content;
        bool sameContainer;
    };
    const QList<Case> cases = {
        {"alone", compact, true},
        {"with a comment", QString(compact).replace(QStringLiteral("<topics>"), QStringLiteral("<topics><!--x-->")),
         false},
        {"with an attribute", QString(compact).replace(QStringLiteral("<topics>"), QStringLiteral("<topics a=\"1\">")),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const auto parsed = parse(c.content);
        ASSERT_TRUE(parsed);
        const auto fileTopics = parsed->rootElement()->firstElementForName(u"topics");
        const auto fileElements = fileTopics->elementsForName(u"topic");
        ASSERT_EQ(fileElements.size(), 3u);

        auto document = std::make_shared<VLPersistentDocument>();
        ASSERT_TRUE(document->readFromXMLDocuments(parsed, parse(styleSheet), nullptr, {}, nullptr));
        VLDDocument *root = document->vellumarDocument();
        const auto container = root->element()->firstElementForName(u"topics");
        ASSERT_TRUE(container);
        EXPECT_EQ(container == fileTopics, c.sameContainer);
        ASSERT_EQ(root->topics().size(), 3);
        const auto held = container->childElements();
        ASSERT_EQ(held.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(root->topics().at(i)->element(), fileElements.at(size_t(i)));
            EXPECT_EQ(held.at(size_t(i)), fileElements.at(size_t(i)));
            EXPECT_EQ(root->findTopicById(fileElements.at(size_t(i))->attributeForName(u"id")),
                      root->topics().at(i).get());
        }
        EXPECT_EQ(container->childCount(), 3) << "the container holds the topics alone after loading";

        // Removing a topic and undoing it puts its element back in place.
        const auto middle = root->topics().at(1);
        root->removeTopic(middle);
        vltest::processEvents();
        document->undoManager()->undo();
        EXPECT_EQ(container->childElements().at(1), middle->element());
        const QString saved = xml(document->documentXML());
        const auto again = reopen(document);
        ASSERT_TRUE(again);
        EXPECT_EQ(xml(again->documentXML()).toStdString(), saved.toStdString());
    }
}

// A close tells listeners outside the document of each node that goes, as
// an edit does, and leaves none of the document's registrations behind.
TEST(DocumentClosing, TellsOutsideListenersAndLeavesNoRegistration)
{
    const auto openAndClose = [] {
        const QByteArray content = QByteArrayLiteral(
            "<document><maps><map id=\"M\"><topic-node id=\"N\" type=\"Topic\" topic-ref=\"T\"><sub-topics>"
            "<topic-node id=\"C\" type=\"Topic\" topic-ref=\"U\"/></sub-topics></topic-node></map></maps>"
            "<topics><topic id=\"T\"><rich-text><text-run>a</text-run></rich-text></topic>"
            "<topic id=\"U\"><rich-text><text-run>b</text-run></rich-text></topic></topics></document>");
        auto document = std::make_shared<VLPersistentDocument>();
        ASSERT_TRUE(document->readFromXMLDocuments(
            VLXMLDocument::initWithData(content, VLXMLNodeOptionsNone, nullptr),
            VLXMLDocument::initWithData(QByteArrayLiteral("<style-sheet/>"), VLXMLNodeOptionsNone, nullptr), nullptr,
            {}));
        ASSERT_EQ(document->vellumarDocument()->allTopicNodes().size(), 2);
        document->prepareForClosing();
        document.reset();
        vltest::processEvents();
    };
    // What a first document sets up once for the whole run stays.
    openAndClose();
    auto &center = VLNotificationCenter::defaultCenter();
    const int before = center.registrationCount();
    QStringList released;
    int removals = 0;
    const auto gone = center.addObserverForName(
        QStringLiteral("TopicNodeBeingDeallocated"), nullptr, [&released](const VLNotification &notification) {
            const QVariantMap info = notification.userInfo();
            EXPECT_FALSE(info.value(QStringLiteral("pointerString")).toString().isEmpty());
            released.append(info.value(QStringLiteral("vlObjectId")).toString());
        });
    const auto removing = center.addObserverForName(VLTopicNodesWillBeRemovedNotification, nullptr,
                                                    [&removals](const VLNotification &) { ++removals; });
    openAndClose();
    EXPECT_TRUE(released.contains(QStringLiteral("N")) && released.contains(QStringLiteral("C")))
        << qPrintable(released.join(u' '));
    EXPECT_GE(removals, 2);
    center.removeObserver(gone);
    center.removeObserver(removing);
    EXPECT_EQ(center.registrationCount(), before);
}
