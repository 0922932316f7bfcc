// Topics and nodes saved in the form the setters write are read straight
// from their elements; everything else goes through the setters.  Either
// way a document must come out the same: the same saved bytes, the same
// model.
#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLXML.h"
#include "model/VLChildrenLayoutState.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLError.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDFillStyle.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <functional>
#include <vector>

namespace {

struct Texts
{
    QByteArray content;
    QByteArray styleSheet;
    QByteArray meta;
};

std::shared_ptr<VLXMLDocument> parsed(const QByteArray &data)
{
    return data.isEmpty() ? nullptr : VLXMLDocument::initWithData(data, VLXMLNodeOptionsNone, nullptr);
}

std::shared_ptr<VLPersistentDocument> load(const Texts &texts, bool direct)
{
    VLDataObject::setReadsWrittenFormsDirectly(direct);
    auto document = std::make_shared<VLPersistentDocument>();
    VLError error;
    const bool loaded =
        document->readFromXMLDocuments(parsed(texts.content), parsed(texts.styleSheet), parsed(texts.meta), {}, &error);
    VLDataObject::setReadsWrittenFormsDirectly(true);
    EXPECT_TRUE(loaded) << qPrintable(error.description());
    return loaded ? document : nullptr;
}

// What a loaded document is made of, written out so that two can be compared
// as texts: every node of every map with its topic, view and place.
QString describe(VLPersistentDocument &document)
{
    QString out;
    VLDDocument *root = document.vellumarDocument();
    for (const auto &map : root->maps()) {
        out += QStringLiteral("map %1\n").arg(map->vlObjectId());
        QList<std::pair<VLDTopicNode *, int>> pending{{map->rootTopicNode().get(), 0}};
        while (!pending.isEmpty()) {
            const auto [node, depth] = pending.takeLast();
            const auto topic = node->topic();
            const auto parent = node->parent();
            out += QStringLiteral("%1%2 %3 topic=%4 title=%5 notes=%6 dated=%7 parent=%8 view=%9 observing=%10 "
                                  "found=%11 map=%12\n")
                       .arg(QString(depth, u' '), node->vlObjectId(), node->type(),
                            topic ? topic->vlObjectId() : QString(), topic ? topic->plainTextTitle() : QString(),
                            topic ? topic->plainTextTopicNotes() : QString())
                       .arg(topic && topic->lastICalRelevantChangeDate().isValid())
                       .arg(parent ? parent->vlObjectId() : QStringLiteral("-"))
                       .arg(node->view() && node->view()->element()
                            && node->view()->element()->parent() == node->element())
                       .arg(node->isObserving())
                       .arg(root->findTopicNodeById(node->vlObjectId()) == node)
                       .arg(node->map() == map);
            if (topic)
                out += QStringLiteral("%1  shown by %2, pooled %3\n")
                           .arg(QString(depth, u' '))
                           .arg(topic->countOfTopicNodes())
                           .arg(root->findTopicById(topic->vlObjectId()) == topic.get());
            const auto &children = node->children();
            for (auto it = children.crbegin(); it != children.crend(); ++it)
                pending.append({it->get(), depth + 1});
        }
    }
    return out;
}

void expectSameBothWays(const Texts &texts)
{
    const auto direct = load(texts, true);
    const auto throughSetters = load(texts, false);
    ASSERT_TRUE(direct && throughSetters);
    EXPECT_EQ(direct->documentXML()->XMLData().toStdString(), throughSetters->documentXML()->XMLData().toStdString());
    EXPECT_EQ(describe(*direct).toStdString(), describe(*throughSetters).toStdString());
    EXPECT_FALSE(direct->undoManager()->canUndo());

    // And the document read directly edits and undoes as the other does.
    for (const auto &document : {direct, throughSetters}) {
        const auto central = document->vellumarDocument()->maps().constFirst()->rootTopicNode();
        const QByteArray before = document->documentXML()->XMLData();
        ASSERT_TRUE(central->createChildOfType(0, QStringLiteral("added")));
        vltest::processEvents();
        document->undoManager()->undo();
        EXPECT_EQ(document->documentXML()->XMLData().toStdString(), before.toStdString());
    }
}

Texts packageTexts(const QString &path)
{
    Texts texts;
    VLError error;
    texts.content = VLFileIO::dataForEntry(path, QStringLiteral("content.xml"), 1 << 30, &error);
    texts.styleSheet = VLFileIO::dataForEntry(path, QStringLiteral("style-sheet.xml"), 1 << 30, &error);
    texts.meta = VLFileIO::dataForEntry(path, QStringLiteral("meta.xml"), 1 << 30, &error);
    return texts;
}

} // namespace

TEST(DirectReading, PackagesReadTheSameBothWays)
{
    for (const char *name : {"documents/generated-300.vl5", "documents/holiday.vl5"}) {
        SCOPED_TRACE(name);
        const Texts texts = packageTexts(vltest::dataPath(QString::fromLatin1(name)));
        ASSERT_FALSE(texts.content.isEmpty());
        expectSameBothWays(texts);
        // Once more from what the first load saves.
        Texts saved = texts;
        saved.content = load(texts, true)->documentXML()->XMLData();
        expectSameBothWays(saved);
    }
}

// Elements that stray from the writer's form, each a little: the setters'
// way normalises them, and so must the direct way (by leaving them to it).
TEST(DirectReading, ElementsNotInTheWritersFormAreNormalisedAlike)
{
    const QString node =
        QStringLiteral("<topic-node %1><topic-node-view location=\"1.00000,2.00000\"/>%2</topic-node>");
    const QString plainChild = node.arg(QStringLiteral("id=\"N3\" type=\"Topic\" topic-ref=\"T3\""), QString());
    const struct
    {
        const char *label;
        QString topics;
        QString child;
    } cases[] = {
        {"writer's form", QString(), plainChild},
        {"attributes out of order", QString(),
         node.arg(QStringLiteral("topic-ref=\"T3\" id=\"N3\" type=\"Topic\""), QString())},
        {"no type", QString(), node.arg(QStringLiteral("id=\"N3\" topic-ref=\"T3\""), QString())},
        {"an unknown attribute", QString(),
         node.arg(QStringLiteral("id=\"N3\" type=\"Topic\" topic-ref=\"T3\" colour=\"red\""), QString())},
        {"no view record", QString(),
         QStringLiteral("<topic-node id=\"N3\" type=\"Topic\" topic-ref=\"T3\"><sub-topics>"
                        "<topic-node id=\"N4\" type=\"Topic\" topic-ref=\"T1\"/></sub-topics></topic-node>")},
        {"empty sub-topics", QString(),
         node.arg(QStringLiteral("id=\"N3\" type=\"Topic\" topic-ref=\"T3\""), QStringLiteral("<sub-topics/>"))},
        {"a comment among the children", QString(),
         node.arg(QStringLiteral("id=\"N3\" type=\"Topic\" topic-ref=\"T3\""), QStringLiteral("<!-- x -->"))},
        {"topic with a checkbox",
         QStringLiteral("<topic id=\"T4\" show-checkbox=\"true\"><rich-text><text-run>box</text-run></rich-text>"
                        "</topic>"),
         plainChild},
        {"topic with wrapped notes and a stray attribute",
         QStringLiteral("<topic id=\"T4\"><rich-text><text-run>n</text-run></rich-text><notes lang=\"en\">"
                        "<rich-text><text-run>note</text-run></rich-text></notes></topic>"),
         plainChild},
        {"topic title without the space mark",
         QStringLiteral("<topic id=\"T4\"><rich-text><text-run>plain</text-run></rich-text></topic>"), plainChild},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.label);
        const QString content =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><document><maps><map id=\"M1\">"
                           "<topic-node id=\"N1\" topic-ref=\"T1\"><topic-node-view z-index=\"1\"/><sub-topics>"
                           "%1</sub-topics></topic-node></map></maps><topics>"
                           "<topic id=\"T1\"><rich-text xml:space=\"preserve\"><text-run xml:space=\"preserve\">"
                           "Centre</text-run></rich-text></topic>"
                           "<topic id=\"T3\"><rich-text xml:space=\"preserve\"><text-run xml:space=\"preserve\">"
                           "Child</text-run></rich-text><notes><rich-text xml:space=\"preserve\">"
                           "<text-run xml:space=\"preserve\">Note</text-run></rich-text></notes></topic>"
                           "%2</topics></document>")
                .arg(test.child, test.topics);
        expectSameBothWays({content.toUtf8(), QByteArrayLiteral("<style-sheet/>"), QByteArray()});
    }
}

// Topics a file stores as expanded, read either way, are collapsed and the
// collapse undone: the document is again what the file held.
TEST(DirectReading, CollapsesOfTopicsReadAsExpandedAreUndoneToWhatTheFileHeld)
{
    const QString branch = QStringLiteral(
        "<topic-node id=\"%1\" type=\"Topic\" topic-ref=\"T3\"><topic-node-view is-expanded=\"True\" "
        "location=\"1.00000,2.00000\"/><sub-topics><topic-node id=\"%1c\" type=\"Topic\" topic-ref=\"T3\">"
        "<topic-node-view location=\"3.00000,4.00000\"/></topic-node></sub-topics></topic-node>");
    const QString content =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><document><maps><map id=\"M1\">"
                       "<topic-node id=\"N1\" topic-ref=\"T1\"><topic-node-view z-index=\"1\"/><sub-topics>"
                       "%1%2</sub-topics></topic-node></map></maps><topics>"
                       "<topic id=\"T1\"><rich-text xml:space=\"preserve\"><text-run xml:space=\"preserve\">"
                       "Centre</text-run></rich-text></topic>"
                       "<topic id=\"T3\"><rich-text xml:space=\"preserve\"><text-run xml:space=\"preserve\">"
                       "Child</text-run></rich-text></topic></topics></document>")
            .arg(branch.arg(QStringLiteral("N3")), branch.arg(QStringLiteral("N4")));
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "read straight" : "read through the setters");
        const auto document = load({content.toUtf8(), QByteArrayLiteral("<style-sheet/>"), QByteArray()}, direct);
        ASSERT_TRUE(document);
        const QByteArray before = document->documentXML()->XMLData();
        const auto beforeTree = document->documentXML()->rootElement()->copy();
        ASSERT_EQ(before.count("is-expanded=\"True\""), 2);
        const auto central = document->vellumarDocument()->maps().constFirst()->rootTopicNode();
        for (const auto &child : central->children()) {
            child->view()->setIsExpanded(false);
            vltest::processEvents();
        }
        ASSERT_EQ(document->documentXML()->XMLData().count("is-expanded=\"False\""), 2);
        while (document->undoManager()->canUndo())
            document->undoManager()->undo();
        // The same document; undo rewrites an attribute at the end.
        EXPECT_TRUE(document->documentXML()->rootElement()->isEqual(beforeTree))
            << document->documentXML()->XMLData().toStdString() << "\nwas\n"
            << before.toStdString();
    }
}

// A map's tree joins the map's index as it is read, node by node, whether
// each is read straight or through the setters, wherever it stands.
TEST(DirectReading, TreesReadPartlyStraightAreIndexedWhole)
{
    const QString direct = QStringLiteral("<topic-node id=\"%1\" type=\"Topic\" topic-ref=\"%2\">"
                                          "<topic-node-view location=\"1.00000,2.00000\"/>%3</topic-node>");
    const QString throughSetters = QStringLiteral("<topic-node topic-ref=\"%2\" id=\"%1\" type=\"Topic\">"
                                                  "<topic-node-view location=\"3.00000,4.00000\"/>%3</topic-node>");
    const auto below = [](const QString &children) {
        return QStringLiteral("<sub-topics>%1</sub-topics>").arg(children);
    };
    const struct
    {
        const char *label;
        QString tree;
        // The identifiers: as written (0), in the model's own form (1), UUIDs
        // in lower case (2), or 36 bytes of text beyond ASCII (3), which are
        // filed as texts however they are read.
        int identifiers = 0;
    } cases[] = {
        {"all straight",
         direct.arg(QStringLiteral("N1"), QStringLiteral("T1"),
                    below(direct.arg(QStringLiteral("N2"), QStringLiteral("T2"),
                                     below(direct.arg(QStringLiteral("N3"), QStringLiteral("T3"), QString())))))},
        {"a grandchild through the setters",
         direct.arg(QStringLiteral("N1"), QStringLiteral("T1"),
                    below(direct.arg(QStringLiteral("N2"), QStringLiteral("T2"),
                                     below(throughSetters.arg(
                                         QStringLiteral("N3"), QStringLiteral("T3"),
                                         below(direct.arg(QStringLiteral("N4"), QStringLiteral("T2"), QString())))))
                          + direct.arg(QStringLiteral("N5"), QStringLiteral("T3"), QString())))},
        {"the root through the setters",
         throughSetters.arg(QStringLiteral("N1"), QStringLiteral("T1"),
                            below(direct.arg(QStringLiteral("N2"), QStringLiteral("T2"), QString())))},
        {"siblings sharing topics, identifiers as the model writes them",
         direct.arg(QStringLiteral("N1"), QStringLiteral("T1"),
                    below(direct.arg(QStringLiteral("N2"), QStringLiteral("T2"), QString())
                          + direct.arg(QStringLiteral("N3"), QStringLiteral("T3"),
                                       below(direct.arg(QStringLiteral("N4"), QStringLiteral("T2"), QString())
                                             + direct.arg(QStringLiteral("N5"), QStringLiteral("T2"), QString())))
                          + throughSetters.arg(QStringLiteral("N6"), QStringLiteral("T3"), QString()))),
         1},
    };
    const auto withIdentifiers = [&cases](int form) {
        auto changed = cases[3];
        changed.identifiers = form;
        return changed;
    };
    const std::array more{withIdentifiers(2), withIdentifiers(3)};
    std::vector<std::remove_cvref_t<decltype(cases[0])>> all(std::begin(cases), std::end(cases));
    all.insert(all.end(), more.begin(), more.end());
    for (const auto &test : all) {
        SCOPED_TRACE(test.label);
        SCOPED_TRACE(test.identifiers);
        QString content =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><document><maps><map id=\"M1\">%1</map>"
                           "</maps><topics>"
                           "<topic id=\"T1\"><rich-text xml:space=\"preserve\"><text-run xml:space=\"preserve\">"
                           "Centre</text-run></rich-text></topic>"
                           "<topic id=\"T2\"><rich-text xml:space=\"preserve\"><text-run xml:space=\"preserve\">"
                           "Two</text-run></rich-text></topic>"
                           "<topic id=\"T3\"><rich-text xml:space=\"preserve\"><text-run xml:space=\"preserve\">"
                           "Three</text-run></rich-text></topic></topics></document>")
                .arg(test.tree);
        if (test.identifiers != 0)
            for (const QString &name : {QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("N3"),
                                        QStringLiteral("N4"), QStringLiteral("N5"), QStringLiteral("N6"),
                                        QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T3")}) {
                QString identifier = VLDataObject::generateUUID();
                if (test.identifiers == 2)
                    identifier = identifier.toLower();
                else if (test.identifiers == 3)
                    identifier = identifier.left(30) + QStringLiteral("\u00e9\u00e9\u00e9");
                content.replace(QStringLiteral("\"%1\"").arg(name), QStringLiteral("\"%1\"").arg(identifier));
            }
        const Texts texts{content.toUtf8(), QByteArrayLiteral("<style-sheet/>"), QByteArray()};
        expectSameBothWays(texts);
        const auto document = load(texts, true);
        ASSERT_TRUE(document);
        const auto map = document->vellumarDocument()->maps().constFirst();
        const QList<VLDTopicNode *> nodes = map->allTopicNodes();
        QHash<VLDTopic *, int> shown;
        for (VLDTopicNode *node : nodes) {
            EXPECT_EQ(map->findTopicNodeById(node->vlObjectId()), node) << qPrintable(node->vlObjectId());
            EXPECT_EQ(node->map(), map);
            // Each node joined its topic's list once.
            ASSERT_TRUE(node->topic());
            EXPECT_EQ(document->vellumarDocument()->findTopicById(node->topic()->vlObjectId()), node->topic().get());
            EXPECT_EQ(
                node->topic()->topicNodes().count(std::static_pointer_cast<VLDTopicNode>(node->shared_from_this())), 1);
            ++shown[node->topic().get()];
        }
        for (auto it = shown.cbegin(); it != shown.cend(); ++it)
            EXPECT_EQ(it.key()->countOfTopicNodes(), it.value());
        // A branch taken out leaves the index with all its nodes.
        const auto first = map->rootTopicNode()->children().constFirst();
        const QString firstId = first->vlObjectId();
        map->rootTopicNode()->removeChild(first);
        EXPECT_EQ(map->findTopicNodeById(firstId), nullptr);
        for (const auto &child : first->children())
            EXPECT_EQ(map->findTopicNodeById(child->vlObjectId()), nullptr);
    }
}

namespace {

// Every saved value of every view record, with its element as it stands.
QString describeViews(VLPersistentDocument &document)
{
    QString out;
    for (VLDTopicNode *node : document.vellumarDocument()->allTopicNodes()) {
        const auto view = node->view();
        if (!view)
            continue;
        const auto state = view->childrenLayoutState();
        QStringList values;
        for (const QVariant &value :
             {view->isExpandedValue(), QVariant(view->layoutGroup()), view->location(), view->manualLocation(),
              view->zIndex(), view->ignoreShapeInLayoutValue(), QVariant(view->selectedPluginIndicator()),
              view->imageTopLayoutMode(), view->imageBottomLayoutMode(), view->imageLeftLayoutMode(),
              view->imageRightLayoutMode(), view->imageTopHeight(), view->preferredTextWidth(), view->baselineOffset(),
              view->opacity(), QVariant(view->locationPoint()), QVariant(view->manualLocationPoint())})
            values << (value.isNull() ? QStringLiteral("-")
                                      : QStringLiteral("%1:%2").arg(value.typeName(), value.toString()));
        out += QStringLiteral("%1 %2 state=%3/%4/%5 expanded=%6 %7\n")
                   .arg(node->vlObjectId(), values.join(u' '))
                   .arg(state ? state->previousLayoutAngle() : -1.0)
                   .arg(state ? state->previousChildrenHeightLeftSide() : -1.0)
                   .arg(state ? QStringLiteral("%1,%2")
                                    .arg(state->previousChildrenDisplacement().x())
                                    .arg(state->previousChildrenDisplacement().y())
                              : QString())
                   .arg(view->isExpanded())
                   .arg(QString::fromUtf8(view->element()->XMLData()));
    }
    return out;
}

struct LoadedBothWays
{
    std::shared_ptr<VLPersistentDocument> direct;
    std::shared_ptr<VLPersistentDocument> throughSetters;
    QByteArray saved; // what the straight load saves
};

// Loads the texts straight from their elements and through the setters: the
// two agree, their view records read the same, and what the straight load
// saves reads back to the same bytes.
LoadedBothWays loadViewsBothWays(const Texts &texts)
{
    expectSameBothWays(texts);
    LoadedBothWays loaded{load(texts, true), load(texts, false), QByteArray()};
    EXPECT_TRUE(loaded.direct && loaded.throughSetters);
    if (!loaded.direct || !loaded.throughSetters)
        return loaded;
    EXPECT_EQ(describeViews(*loaded.direct).toStdString(), describeViews(*loaded.throughSetters).toStdString());
    loaded.saved = loaded.direct->documentXML()->XMLData();
    const auto again = load({loaded.saved, texts.styleSheet, texts.meta}, true);
    EXPECT_TRUE(again);
    if (again)
        EXPECT_EQ(again->documentXML()->XMLData().toStdString(), loaded.saved.toStdString());
    return loaded;
}

} // namespace

// A view record that holds only defaults below its element is read from its
// attributes; any other goes through the setters.  Both must give the same
// record and the same saved element.
TEST(DirectReading, ViewRecordsReadTheSameBothWays)
{
    const QString style =
        QStringLiteral("<topic-node-style><callout-style/><children-coloring-mode-style/><children-connection-style/>"
                       "<children-default-style/><children-layout-style/><effect-style/><fill-style/><line-style/>"
                       "<children-outline-numbering-style/><shape-style/></topic-node-style>");
    const auto state = [](const char *angle) {
        return QStringLiteral("<children-layout-state previous-layout-angle=\"%1\"><layout-groups>"
                              "<layout-group-state previous-children-height=\"0.00000\" "
                              "previous-children-displacement=\"0.00000,0.00000\"/>"
                              "<layout-group-state previous-children-height=\"0.00000\" "
                              "previous-children-displacement=\"0.00000,0.00000\" name=\"Left\"/>"
                              "</layout-groups></children-layout-state>")
            .arg(QLatin1String(angle));
    };
    const auto shape = [](const char *topMode) {
        return QStringLiteral("<topic-shape-layout><bottom-image layout-mode=\"Fit\"/><left-image layout-mode=\"Fit\"/>"
                              "<right-image layout-mode=\"Fit\"/><top-image layout-mode=\"%1\"/></topic-shape-layout>")
            .arg(QLatin1String(topMode));
    };
    const QString defaults = style + QStringLiteral("<layout-state/>") + state("0.00000") + shape("Fit");
    const struct
    {
        const char *label;
        QString attributes;
        QString children;
    } cases[] = {
        {"defaults", QStringLiteral("location=\"240.00000,-13.50000\" z-index=\"1\""), defaults},
        {"every attribute in the written order",
         QStringLiteral("ignore-shape-in-layout=\"True\" is-expanded=\"False\" layout-group=\"Left\" "
                        "location=\"1.00000,2.00000\" manual-location=\"3.00000,4.00000\" "
                        "selected-plugin-indicator=\"flag\" z-index=\"2\""),
         defaults},
        {"expanded", QStringLiteral("is-expanded=\"True\" location=\"1.00000,2.00000\""), defaults},
        {"no attribute", QString(), defaults},
        {"attributes out of order", QStringLiteral("z-index=\"1\" location=\"1.00000,2.00000\""), defaults},
        {"a point not in the written form", QStringLiteral("location=\"1,2\""), defaults},
        {"expanded in another spelling", QStringLiteral("is-expanded=\"true\""), defaults},
        {"the first layout group named", QStringLiteral("layout-group=\"Right\""), defaults},
        {"an empty plug-in indicator", QStringLiteral("selected-plugin-indicator=\"\""), defaults},
        {"an unknown attribute", QStringLiteral("colour=\"red\" location=\"1.00000,2.00000\""), defaults},
        {"a side filled", QStringLiteral("location=\"1.00000,2.00000\""),
         style + QStringLiteral("<layout-state/>") + state("0.00000") + shape("Fill")},
        {"a turned layout state", QStringLiteral("location=\"1.00000,2.00000\""),
         style + QStringLiteral("<layout-state/>") + state("90.00000") + shape("Fit")},
        {"a moved record", QStringLiteral("location=\"1.00000,2.00000\""),
         style + QStringLiteral("<layout-state has-been-moved=\"True\" x-offset=\"4\"/>") + state("0.00000")
             + shape("Fit")},
        {"no layout state", QStringLiteral("location=\"1.00000,2.00000\""), style + state("0.00000") + shape("Fit")},
        {"no children layout state", QStringLiteral("location=\"1.00000,2.00000\""),
         style + QStringLiteral("<layout-state/>") + shape("Fit")},
        {"a style with a value", QStringLiteral("location=\"1.00000,2.00000\""),
         QStringLiteral("<topic-node-style opacity=\"0.5\"/><layout-state/>") + state("0.00000") + shape("Fit")},
        {"children out of order", QStringLiteral("location=\"1.00000,2.00000\""),
         QStringLiteral("<layout-state/>") + style + state("0.00000") + shape("Fit")},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.label);
        const QString view =
            QStringLiteral("<topic-node-view %1>%2</topic-node-view>").arg(test.attributes, test.children);
        const QString content =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><document><maps><map id=\"M1\">"
                           "<topic-node id=\"N1\" topic-ref=\"T1\">%2<sub-topics>"
                           "<topic-node id=\"N3\" type=\"Topic\" topic-ref=\"T3\">%1</topic-node>"
                           "<topic-node id=\"N4\" type=\"Topic\" topic-ref=\"T3\">%2</topic-node>"
                           "</sub-topics></topic-node></map></maps><topics>"
                           "<topic id=\"T1\"><rich-text xml:space=\"preserve\"><text-run xml:space=\"preserve\">"
                           "Centre</text-run></rich-text></topic>"
                           "<topic id=\"T3\"><rich-text xml:space=\"preserve\"><text-run xml:space=\"preserve\">"
                           "Child</text-run></rich-text></topic></topics></document>")
                .arg(
                    view,
                    QStringLiteral("<topic-node-view location=\"5.00000,6.00000\">%1</topic-node-view>").arg(defaults));
        loadViewsBothWays({content.toUtf8(), QByteArrayLiteral("<style-sheet/>"), QByteArray()});
    }
}

// A node saved without a view record gets one, made directly as a record
// whose element leaves out every default child: it must read, save, edit and
// undo as the record the setters make for such a node.
TEST(DirectReading, RecordsMadeForNodesSavedWithoutOneReadTheSameBothWays)
{
    const QString content = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><document><maps><map id=\"M1\">"
        "<topic-node id=\"N1\" type=\"Topic\" topic-ref=\"T1\"><sub-topics>"
        "<topic-node id=\"N3\" type=\"Topic\" topic-ref=\"T3\"><sub-topics>"
        "<topic-node id=\"N5\" type=\"Topic\" topic-ref=\"T3\"/></sub-topics></topic-node>"
        "<topic-node id=\"N4\" type=\"Topic\" topic-ref=\"T3\"><topic-node-view z-index=\"1\"/></topic-node>"
        "</sub-topics></topic-node></map></maps><topics>"
        "<topic id=\"T1\"><rich-text xml:space=\"preserve\"><text-run xml:space=\"preserve\">"
        "Centre</text-run></rich-text></topic>"
        "<topic id=\"T3\"><rich-text xml:space=\"preserve\"><text-run xml:space=\"preserve\">"
        "Child</text-run></rich-text></topic></topics></document>");
    const auto [direct, throughSetters, saved] =
        loadViewsBothWays({content.toUtf8(), QByteArrayLiteral("<style-sheet/>"), QByteArray()});
    ASSERT_TRUE(direct && throughSetters);
    EXPECT_EQ(saved.count("<topic-node-view"), 4);
    EXPECT_EQ(saved.count("layout-mode=\"Fit\""), 16);

    // Written for the first time and taken back, on both kinds of record.
    for (const auto &document : {direct, throughSetters}) {
        VLDTopicNode *node = document->vellumarDocument()->findTopicNodeById(QStringLiteral("N5"));
        ASSERT_TRUE(node && node->view());
        const auto view = node->view();
        EXPECT_EQ(view->imageTopLayoutMode(), QVariant(qint64(0)));
        EXPECT_TRUE(view->imageTopHeight().isNull());
        EXPECT_TRUE(view->childrenLayoutState());
        EXPECT_TRUE(view->expandedInOutlineView());
        const QByteArray before = document->documentXML()->XMLData();
        view->setImageTopHeight(12.0);
        view->setXOffset(3.0);
        view->setImageLeftLayoutMode(qint64(1));
        vltest::processEvents();
        const QByteArray edited = document->documentXML()->XMLData();
        EXPECT_TRUE(edited.contains("<top-image layout-mode=\"Fit\" height=\"12\"/>"));
        EXPECT_TRUE(edited.contains("<left-image layout-mode=\"Fill\"/>"));
        EXPECT_TRUE(edited.contains("<layout-state x-offset=\"3\"/>"));
        document->undoManager()->undo();
        EXPECT_EQ(document->documentXML()->XMLData().toStdString(), before.toStdString());
        EXPECT_TRUE(view->imageTopHeight().isNull());
        EXPECT_EQ(view->imageLeftLayoutMode(), QVariant(qint64(0)));
    }
}

// Such a node makes its record when something first asks for it.  Whatever
// comes to the node first, it must go as it goes with a record made at once:
// the same saved bytes, undo back to them, and no undo step of its own.
TEST(DirectReading, RecordsMadeWhenFirstAskedForActAsRecordsMadeAtOnce)
{
    const QByteArray content =
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><document><maps><map id=\"M1\">"
                          "<topic-node id=\"N1\" type=\"Topic\" topic-ref=\"T1\"><sub-topics>"
                          "<topic-node id=\"N3\" type=\"Topic\" topic-ref=\"T3\"><sub-topics>"
                          "<topic-node id=\"N5\" type=\"Topic\" topic-ref=\"T3\"/></sub-topics></topic-node>"
                          "<topic-node id=\"N6\" type=\"Topic\" topic-ref=\"T3\"/>"
                          "</sub-topics></topic-node></map></maps><topics>"
                          "<topic id=\"T1\"><rich-text xml:space=\"preserve\"><text-run xml:space=\"preserve\">"
                          "Centre</text-run></rich-text></topic>"
                          "<topic id=\"T3\"><rich-text xml:space=\"preserve\"><text-run xml:space=\"preserve\">"
                          "Child</text-run></rich-text></topic></topics></document>");
    using NodePtr = std::shared_ptr<VLDTopicNode>;
    struct Case
    {
        const char *first;
        // Done to N3 (whose record nobody asked for yet); true when it left
        // something to undo.
        std::function<bool(VLDDocument &, const NodePtr &)> act;
    };
    const Case cases[] = {
        {"asked for",
         [](VLDDocument &, const NodePtr &node) {
             EXPECT_TRUE(node->view());
             return false;
         }},
        {"its branch deleted",
         [](VLDDocument &, const NodePtr &node) {
             node->parent()->deleteChild(node);
             return true;
         }},
        {"its branch copied and pasted",
         [](VLDDocument &, const NodePtr &node) {
             const auto map = node->derivedMap();
             const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({node.get()});
             QString reason;
             EXPECT_EQ(map->rootTopicNode()->pasteTopicNodesFromDictionary(copied, -1, false, &reason).size(), 1)
                 << qPrintable(reason);
             return true;
         }},
        {"given another record",
         [](VLDDocument &document, const NodePtr &node) {
             node->setView(VLDTopicMapView::initWithDocument(document.persistentDocument()));
             return true;
         }},
        {"its parent closed and reopened in the outline",
         [](VLDDocument &, const NodePtr &node) {
             node->parent()->view()->setIsExpanded(false);
             return true;
         }},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.first);
        const auto document = load({content, QByteArrayLiteral("<style-sheet/>"), QByteArray()}, true);
        ASSERT_TRUE(document);
        VLDDocument *root = document->vellumarDocument();
        const NodePtr node =
            std::static_pointer_cast<VLDTopicNode>(root->findTopicNodeById(QStringLiteral("N3"))->shared_from_this());
        const QByteArray before = document->documentXML()->XMLData();
        EXPECT_EQ(before.count("<topic-node-view>"), 4);
        const bool undoable = each.act(*root, node);
        vltest::processEvents();
        EXPECT_EQ(document->undoManager()->canUndo(), undoable);
        while (document->undoManager()->canUndo())
            document->undoManager()->undo();
        vltest::processEvents();
        EXPECT_EQ(document->documentXML()->XMLData().toStdString(), before.toStdString());
        for (const char *id : {"N1", "N3", "N5", "N6"}) {
            VLDTopicNode *back = root->findTopicNodeById(QString::fromLatin1(id));
            ASSERT_TRUE(back && back->view()) << id;
            EXPECT_EQ(back->view()->element()->parent(), back->element()) << id;
            EXPECT_EQ(back->view()->topicNode().get(), back) << id;
            EXPECT_TRUE(back->view()->imageTopHeight().isNull()) << id;
            EXPECT_EQ(back->view()->imageBottomLayoutMode(), QVariant(qint64(0))) << id;
        }
        EXPECT_FALSE(document->undoManager()->canUndo());
        EXPECT_EQ(document->documentXML()->XMLData().toStdString(), before.toStdString());
    }

    // A record whose element was written to before it was made reads what
    // the element holds.
    const auto document = load({content, QByteArrayLiteral("<style-sheet/>"), QByteArray()}, true);
    ASSERT_TRUE(document);
    VLDTopicNode *node = document->vellumarDocument()->findTopicNodeById(QStringLiteral("N6"));
    ASSERT_TRUE(node);
    const auto element = VLXML::elementForName(node->element(), QStringLiteral("topic-node-view"));
    ASSERT_TRUE(element);
    element->setAttribute(QStringLiteral("z-index"), QStringLiteral("3"));
    ASSERT_TRUE(node->view());
    EXPECT_EQ(node->view()->zIndex().toLongLong(), 3);
    EXPECT_EQ(node->view()->element(), element);
    EXPECT_FALSE(document->undoManager()->canUndo());
}

// What reaches a node through its record reaches it too while the record is
// not made yet: a dropped picture sizes the record's edge, and a style update
// goes on through the node to the records below it.
TEST(DirectReading, RecordsNotMadeYetTakeEdgeImagesAndPassStyleUpdatesOn)
{
    const QByteArray content =
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><document><maps><map id=\"M1\">"
                          "<topic-node id=\"N1\" type=\"Topic\" topic-ref=\"T1\"><sub-topics>"
                          "<topic-node id=\"N3\" type=\"Topic\" topic-ref=\"T3\"><sub-topics>"
                          "<topic-node id=\"N5\" type=\"Topic\" topic-ref=\"T5\"/></sub-topics></topic-node>"
                          "</sub-topics></topic-node></map></maps><topics>"
                          "<topic id=\"T1\"/><topic id=\"T3\"/><topic id=\"T5\"/></topics></document>");
    const auto document = load({content, QByteArrayLiteral("<style-sheet/>"), QByteArray()}, true);
    ASSERT_TRUE(document);
    VLDDocument *root = document->vellumarDocument();
    VLDTopicNode *top = root->findTopicNodeById(QStringLiteral("N1"));
    VLDTopicNode *middle = root->findTopicNodeById(QStringLiteral("N3"));
    VLDTopicNode *bottom = root->findTopicNodeById(QStringLiteral("N5"));
    ASSERT_TRUE(top && middle && bottom);

    const auto fill = bottom->view()->fillStyle();
    ASSERT_TRUE(fill);
    VLObject watcher;
    int heard = 0;
    const auto observation =
        fill->addObserver(&watcher, QStringLiteral("solidFillColor"),
                          VLKVOBlock([&heard](const QString &, VLObject *, const VLKeyValueChange &) { ++heard; }), 0);
    top->recursivelyTriggerUpdateForStyleSetting(QStringLiteral("fillStyle.solidFillColor"));
    EXPECT_EQ(heard, 1);

    QImage wide(200, 100, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    middle->setImageFromDictionary({{QStringLiteral("image"), wide}}, 2);
    ASSERT_TRUE(middle->topic()->imageLeft());
    EXPECT_EQ(middle->view()->imageLeftWidth().toDouble(), 64.0);
    EXPECT_EQ(middle->view()->imageLeftOpacity().toDouble(), 1.0);
}
