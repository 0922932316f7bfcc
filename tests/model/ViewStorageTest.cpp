#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "model/VLChildrenLayoutState.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLError.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "platform/VLXMLImpliedContent.h"
#include "styles/VLDFillStyle.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <functional>

#include <gtest/gtest.h>

namespace {

QStringList viewElements(const QByteArray &content)
{
    QStringList views;
    const QRegularExpression view(QStringLiteral("<topic-node-view[ >].*?</topic-node-view>"));
    for (auto it = view.globalMatch(QString::fromUtf8(content)); it.hasNext();)
        views.append(it.next().captured());
    return views;
}

// A document whose views are saved in the writer's form keeps only what
// differs from the defaults in its tree, and every way of writing it gives
// the views back as the file held them, also after an edit and its undo.
TEST(ViewStorage, ALoadedDocumentWritesItsViewsAsTheFileHeldThem)
{
    const QString package = vltest::dataPath(QStringLiteral("documents/generated-300.vl5"));
    const QByteArray file = VLFileIO::dataForEntry(package, QStringLiteral("content.xml"), 64 << 20);
    const QStringList fileViews = viewElements(file);
    ASSERT_GT(fileViews.size(), 100);

    auto document = std::make_shared<VLPersistentDocument>();
    VLError error;
    ASSERT_TRUE(document->readFromURL(package, QStringLiteral("vl5"), &error)) << qPrintable(error.description());
    vltest::processEvents();
    const auto map = document->vellumarDocument()->selectedMap();
    const auto central = map->rootTopicNode();
    {
        const VLXMLImpliedContent::LeanAccess lean;
        EXPECT_EQ(central->view()->element()->firstElementForName(u"topic-shape-layout"), nullptr)
            << "sides that hold only their defaults are left out of the tree";
    }

    const QByteArray saved = document->documentXML()->XMLData();
    EXPECT_EQ(viewElements(saved), fileViews);
    // A node's own markup (as copies and dictionaries take it) and a copy
    // of its element write the same views.
    const auto branch = central->children().first();
    const QString branchXML = branch->element()->XMLString();
    EXPECT_EQ(branch->element()->copy()->XMLString(), branchXML);
    EXPECT_TRUE(QString::fromUtf8(saved).contains(branchXML));

    // Delete a branch, write to a view's sub-record and a side, undo all.
    VLUndoManager *undo = document->undoManager();
    undo->removeAllActions();
    central->deleteChild(branch);
    vltest::processEvents();
    const auto other = central->children().first();
    other->view()->fillStyle()->setDrawsFill(true);
    other->view()->setImageBottomOpacity(0.25);
    vltest::processEvents();
    EXPECT_NE(document->documentXML()->XMLData(), saved);
    while (undo->canUndo())
        undo->undo();
    vltest::processEvents();
    EXPECT_EQ(document->documentXML()->XMLData(), saved);
    document->prepareForClosing();
}

} // namespace

// Every way of reading a view record's element sees the document the file
// holds: a look-up by name, the list of children, a path and the written
// text find the same elements, whether the record's defaults are left out
// of the tree or not, after the load, after an edit and after its undo.
namespace {

enum class ReadBy { LookUp, Iteration, Path, Text };
enum class Moment { Loaded, Edited, Undone };

std::shared_ptr<VLPersistentDocument> documentWithDefaultViews()
{
    static const QByteArray content = QByteArrayLiteral(
        "<document><maps><map id=\"M\"><topic-node id=\"N\" type=\"Topic\" topic-ref=\"T\">"
        "<topic-node-view location=\"5.00000,6.00000\" z-index=\"2\"><topic-node-style><callout-style/>"
        "<children-coloring-mode-style/><children-connection-style/><children-default-style/>"
        "<children-layout-style/><effect-style/><fill-style/><line-style/><children-outline-numbering-style/>"
        "<shape-style/></topic-node-style><layout-state/><children-layout-state previous-layout-angle=\"0.00000\">"
        "<layout-groups><layout-group-state previous-children-height=\"0.00000\" "
        "previous-children-displacement=\"0.00000,0.00000\"/><layout-group-state previous-children-height=\"0.00000\" "
        "previous-children-displacement=\"0.00000,0.00000\" name=\"Left\"/></layout-groups></children-layout-state>"
        "<topic-shape-layout><bottom-image layout-mode=\"Fit\"/><left-image layout-mode=\"Fit\"/>"
        "<right-image layout-mode=\"Fit\"/><top-image layout-mode=\"Stretch\"/></topic-shape-layout>"
        "</topic-node-view></topic-node></map></maps><topics><topic id=\"T\"><rich-text><text-run>a</text-run>"
        "</rich-text></topic></topics></document>");
    auto document = std::make_shared<VLPersistentDocument>();
    VLError error;
    const auto xml = VLXMLDocument::initWithData(content, VLXMLNodeOptionsNone, &error);
    const auto styleSheet =
        VLXMLDocument::initWithData(QByteArrayLiteral("<style-sheet/>"), VLXMLNodeOptionsNone, &error);
    if (!xml || !styleSheet || !document->readFromXMLDocuments(xml, styleSheet, nullptr, {}, &error))
        return nullptr;
    return document;
}

std::shared_ptr<VLDTopicMapView> centralView(const std::shared_ptr<VLPersistentDocument> &document)
{
    return document->vellumarDocument()->selectedMap()->rootTopicNode()->view();
}

void bringTo(const std::shared_ptr<VLPersistentDocument> &document, Moment moment)
{
    if (moment == Moment::Loaded)
        return;
    VLUndoManager *undo = document->undoManager();
    undo->removeAllActions();
    const auto view = centralView(document);
    view->fillStyle()->setDrawsFill(true);
    view->setImageBottomOpacity(0.25);
    view->setBaselineOffset(3.0);
    vltest::processEvents();
    if (moment == Moment::Undone) {
        while (undo->canUndo())
            undo->undo();
        vltest::processEvents();
    }
}

// How many elements at `path` (names, from the view element down) the
// view's element holds, read one way.
int countAt(const std::shared_ptr<VLXMLElement> &view, const QStringList &path, ReadBy by)
{
    switch (by) {
    case ReadBy::LookUp: {
        std::vector<std::shared_ptr<VLXMLElement>> level{view};
        for (const QString &name : path) {
            std::vector<std::shared_ptr<VLXMLElement>> next;
            for (const auto &element : level) {
                const auto found = element->elementsForName(name);
                next.insert(next.end(), found.begin(), found.end());
            }
            level = next;
        }
        return int(level.size());
    }
    case ReadBy::Iteration: {
        std::vector<std::shared_ptr<VLXMLNode>> level{view};
        for (const QString &name : path) {
            std::vector<std::shared_ptr<VLXMLNode>> next;
            for (const auto &node : level) {
                const int count = node->asElement()->childCount();
                for (int i = 0; i < count; ++i) {
                    const auto child = node->asElement()->childAtIndex(i);
                    if (child->isElement() && child->name() == name)
                        next.push_back(child);
                }
            }
            level = next;
        }
        return int(level.size());
    }
    case ReadBy::Path:
        return int(view->nodesForXPath(path.join(u'/')).size());
    case ReadBy::Text: {
        // Read apart from our tree, so that nothing of it is taken on trust.
        QXmlStreamReader reader(view->XMLData());
        QStringList open;
        int count = 0;
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement()) {
                open.append(reader.name().toString());
                if (open.mid(1) == path)
                    ++count;
            } else if (reader.isEndElement()) {
                open.removeLast();
            }
        }
        return count;
    }
    }
    return -1;
}

} // namespace

TEST(ViewStorage, EveryReaderOfAViewSeesWhatIsWritten)
{
    const QStringList paths[] = {
        {QStringLiteral("topic-node-style")},
        {QStringLiteral("topic-node-style"), QStringLiteral("fill-style")},
        {QStringLiteral("topic-node-style"), QStringLiteral("shape-style")},
        {QStringLiteral("layout-state")},
        {QStringLiteral("children-layout-state")},
        {QStringLiteral("children-layout-state"), QStringLiteral("layout-groups"),
         QStringLiteral("layout-group-state")},
        {QStringLiteral("topic-shape-layout")},
        {QStringLiteral("topic-shape-layout"), QStringLiteral("bottom-image")},
        {QStringLiteral("topic-shape-layout"), QStringLiteral("left-image")},
        {QStringLiteral("topic-shape-layout"), QStringLiteral("top-image")},
    };
    const std::pair<Moment, const char *> moments[] = {
        {Moment::Loaded, "after the load"}, {Moment::Edited, "after an edit"}, {Moment::Undone, "after the undo"}};
    const std::pair<ReadBy, const char *> readers[] = {
        {ReadBy::LookUp, "look-up"}, {ReadBy::Iteration, "iteration"}, {ReadBy::Path, "XPath"}};
    for (const auto &[moment, when] : moments) {
        for (const QStringList &path : paths) {
            SCOPED_TRACE(std::string(when) + ", " + path.join(u'/').toStdString());
            // The written text of a fresh document is what every reader,
            // each on a fresh document of its own, must find.
            const auto reference = documentWithDefaultViews();
            ASSERT_TRUE(reference);
            bringTo(reference, moment);
            const int written = countAt(centralView(reference)->element(), path, ReadBy::Text);
            EXPECT_GT(written, 0);
            for (const auto &[by, reader] : readers) {
                const auto document = documentWithDefaultViews();
                ASSERT_TRUE(document);
                bringTo(document, moment);
                const auto view = centralView(document)->element();
                const QByteArray before = document->documentXML()->XMLData();
                EXPECT_EQ(countAt(view, path, by), written) << reader;
                // Reading changes nothing that is written.
                EXPECT_EQ(document->documentXML()->XMLData(), before) << reader;
                EXPECT_EQ(before, reference->documentXML()->XMLData()) << reader;
                document->prepareForClosing();
            }
            reference->prepareForClosing();
        }
    }
}

// Loading, laying out and saving a map reads its view records around what
// they leave out: nothing is put back into the tree on the way.
TEST(ViewStorage, TheModelsOwnReadsKeepTheTreeLean)
{
    const quint64 before = VLXMLImpliedContent::completedCount();
    const auto document = documentWithDefaultViews();
    ASSERT_TRUE(document);
    const auto view = centralView(document);
    EXPECT_EQ(view->location().toPointF(), QPointF(5, 6));
    bringTo(document, Moment::Undone);
    document->documentXML()->XMLData();
    EXPECT_EQ(VLXMLImpliedContent::completedCount(), before);
    {
        const VLXMLImpliedContent::LeanAccess lean;
        EXPECT_EQ(view->element()->firstElementForName(u"layout-state"), nullptr);
    }
    // A reader that does not know the forms gets the whole element.
    EXPECT_NE(view->element()->firstElementForName(u"layout-state"), nullptr);
    EXPECT_GT(VLXMLImpliedContent::completedCount(), before);
    document->prepareForClosing();
}

// View records' default children are recognised while the markup is parsed
// and never built; whatever the markup, the tree reads and writes as a parse
// that builds everything.
TEST(ViewStorage, AParseLeavesOutDefaultChildrenAndWritesTheSameMarkup)
{
    const QString style =
        QStringLiteral("<topic-node-style><callout-style/><children-coloring-mode-style/><children-connection-style/>"
                       "<children-default-style/><children-layout-style/><effect-style/><fill-style/><line-style/>"
                       "<children-outline-numbering-style/><shape-style/></topic-node-style>");
    const QString state = QStringLiteral(
        "<children-layout-state previous-layout-angle=\"0.00000\"><layout-groups><layout-group-state "
        "previous-children-height=\"0.00000\" previous-children-displacement=\"0.00000,0.00000\"/>"
        "<layout-group-state previous-children-height=\"0.00000\" previous-children-displacement=\"0.00000,0.00000\" "
        "name=\"Left\"/></layout-groups></children-layout-state>");
    const QString sides =
        QStringLiteral("<topic-shape-layout><bottom-image layout-mode=\"Fit\"/><left-image layout-mode=\"Fit\"/>"
                       "<right-image layout-mode=\"Fit\"/><top-image layout-mode=\"Fit\"/></topic-shape-layout>");
    const QString all = style + QStringLiteral("<layout-state/>") + state + sides;
    const auto view = [](const QString &content) {
        return QStringLiteral("<d><topic-node-view location=\"1.00000,2.00000\">%1</topic-node-view><x/></d>")
            .arg(content);
    };
    QString pretty = all;
    pretty.replace(QStringLiteral("><"), QStringLiteral(">\n  <"));
    QString bigger = sides;
    bigger.replace(QStringLiteral("<top-image layout-mode=\"Fit\"/>"),
                   QStringLiteral("<top-image layout-mode=\"Fit\" height=\"3\"/>"));
    QString partial = state;
    partial.remove(QStringLiteral(" name=\"Left\""));
    QString extraChild = style;
    extraChild.replace(QStringLiteral("<shape-style/>"), QStringLiteral("<shape-style><x/></shape-style>"));
    QString reordered = sides;
    reordered.replace(QStringLiteral("layout-mode=\"Fit\"/><left"), QStringLiteral("layout-mode=\"Fill\"/><left"));
    struct Case
    {
        const char *what;
        QString markup;
        int children; // -1: not checked
    };
    const Case cases[] = {
        {"all defaults", view(all), 0},
        {"pretty printed", view(pretty), 0},
        {"some children missing", view(style + sides), 0},
        {"an attribute more", view(style + QStringLiteral("<layout-state/>") + state + bigger), 1},
        {"an attribute less", view(style + partial), 1},
        {"an element more below", view(extraChild + sides), 1},
        {"another value", view(reordered), 1},
        {"out of order", view(sides + style), -1},
        {"an unknown child", view(style + QStringLiteral("<other/>") + sides), -1},
        {"text in a child", view(QStringLiteral("<layout-state> </layout-state>") + sides), 1},
        {"text in the view", view(style + QStringLiteral("some text")), -1},
        {"blank before the view's end", view(style + QStringLiteral("  ")), 0},
        {"a comment in a child", view(QStringLiteral("<layout-state><!-- note --></layout-state>")), 1},
        {"a comment in the view", view(style + QStringLiteral("<!-- note -->")), -1},
        {"a character reference",
         view(QStringLiteral("<children-layout-state previous-layout-angle=\"&#48;.00000\"/>")), -1},
        {"kept blanks",
         QStringLiteral("<d xml:space=\"preserve\"><topic-node-view><layout-state> </layout-state>"
                        "</topic-node-view></d>"),
         -1},
        {"a view in a view", view(QStringLiteral("<topic-node-view>") + all + QStringLiteral("</topic-node-view>")),
         -1},
        {"empty", view(QString()), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray markup = c.markup.toUtf8();
        VLError error;
        const auto read = VLXMLDocument::initWithData(markup, VLXMLNodeOptionsNone, &error);
        ASSERT_TRUE(read) << qPrintable(error.description());
        VLXMLImpliedContent::readWithForm("topic-node-view", nullptr);
        const auto built = VLXMLDocument::initWithData(markup, VLXMLNodeOptionsNone, &error);
        VLXMLImpliedContent::readWithForm("topic-node-view", &VLDTopicMapView::impliedForm());
        ASSERT_TRUE(built);
        EXPECT_EQ(read->XMLData(), built->XMLData());
        const auto element = read->rootElement()->firstElementForName(u"topic-node-view");
        ASSERT_TRUE(element);
        if (c.children >= 0) {
            const VLXMLImpliedContent::LeanAccess lean;
            EXPECT_EQ(element->childCount(), c.children);
            EXPECT_EQ(VLXMLImpliedContent::formOf(element), &VLDTopicMapView::impliedForm());
        }
        EXPECT_EQ(VLXMLImpliedContent::formOf(built->rootElement()->firstElementForName(u"topic-node-view")), nullptr);
        // A copy and the element's own markup see the same.
        EXPECT_EQ(element->copy()->XMLString(),
                  built->rootElement()->firstElementForName(u"topic-node-view")->XMLString());
    }
}

// A map whose views hold only defaults reads through the record's own
// reading with nothing left in its tree, and a child that differs stays.
TEST(ViewStorage, ViewsReadWithTheirDefaultsLeftOutLoadAsBefore)
{
    const auto document = std::make_shared<VLPersistentDocument>();
    const QByteArray content = QByteArrayLiteral(
        "<document><maps><map id=\"M\"><topic-node id=\"N\" type=\"Topic\" topic-ref=\"T\">"
        "<topic-node-view location=\"5.00000,6.00000\" z-index=\"2\"><layout-state/>"
        "<topic-shape-layout><bottom-image layout-mode=\"Fit\"/><left-image layout-mode=\"Fit\"/>"
        "<right-image layout-mode=\"Fit\"/><top-image layout-mode=\"Stretch\"/></topic-shape-layout>"
        "</topic-node-view></topic-node></map></maps><topics><topic id=\"T\"><rich-text><text-run>a</text-run>"
        "</rich-text></topic></topics></document>");
    const auto xml = VLXMLDocument::initWithData(content, VLXMLNodeOptionsNone, nullptr);
    ASSERT_TRUE(xml);
    const auto styleSheet = [] {
        return VLXMLDocument::initWithData(QByteArrayLiteral("<style-sheet/>"), VLXMLNodeOptionsNone, nullptr);
    };
    VLError error;
    ASSERT_TRUE(document->readFromXMLDocuments(xml, styleSheet(), nullptr, {}, &error))
        << qPrintable(error.description());
    const auto node = document->vellumarDocument()->selectedMap()->rootTopicNode();
    const auto view = node->view();
    EXPECT_EQ(view->location().toPointF(), QPointF(5, 6));
    EXPECT_NE(view->imageTopLayoutMode(), view->imageBottomLayoutMode());
    const QByteArray saved = document->documentXML()->XMLData();
    auto again = std::make_shared<VLPersistentDocument>();
    ASSERT_TRUE(again->readFromXMLDocuments(VLXMLDocument::initWithData(saved, VLXMLNodeOptionsNone, nullptr),
                                            styleSheet(), nullptr, {}));
    EXPECT_EQ(again->documentXML()->XMLData(), saved);
    EXPECT_TRUE(saved.contains("<top-image layout-mode=\"Stretch\"/>"));
    document->prepareForClosing();
    again->prepareForClosing();
}

// The layout state a pass writes on every topic is kept by the view's element
// while it leaves `layout-state` out.  Saved, copied (as an element and for
// the pasteboard), compared and read by a path, the topic gives exactly what
// it gives with a `layout-state` element in the tree, whatever was set.
TEST(ViewStorage, LayoutStateKeptByTheViewWritesAsItsElementWould)
{
    using NodePtr = std::shared_ptr<VLDTopicNode>;
    struct Case
    {
        const char *name;
        // The element the setters leave in the tree for good (none when
        // what is left is the implied one: nothing set, or undone).
        const char *made;
        std::function<void(VLDTopicMapView &, const NodePtr &pusher)> apply;
    };
    const Case cases[] = {
        {"none set", nullptr, [](VLDTopicMapView &, const NodePtr &) {}},
        {"moved", "layout-state", [](VLDTopicMapView &view, const NodePtr &) { view.setHasBeenMoved(true); }},
        {"offsets", "layout-state",
         [](VLDTopicMapView &view, const NodePtr &) {
             view.setOffset(QPointF(12.5, -3.25));
             view.setBaselineOffset(4.0);
         }},
        {"pushed by", "layout-state",
         [](VLDTopicMapView &view, const NodePtr &pusher) { view.setPushedByNode(pusher); }},
        {"all, set again in another order, one cleared", "layout-state",
         [](VLDTopicMapView &view, const NodePtr &pusher) {
             view.setBaselineOffset(1.5);
             view.setHasBeenMoved(false);
             view.setPushedByNode(pusher);
             view.setOffset(QPointF(-7, 8));
             view.setBaselineOffset(2.5);
             view.setHasBeenMoved(QVariant());
         }},
        {"all cleared", "layout-state",
         [](VLDTopicMapView &view, const NodePtr &pusher) {
             view.setXOffset(3.0);
             view.setPushedByNode(pusher);
             view.setXOffset(QVariant());
             view.setPushedByNode(nullptr);
         }},
        {"set and undone", nullptr,
         [](VLDTopicMapView &view, const NodePtr &pusher) {
             VLUndoManager *undo = view.persistentDocument()->undoManager();
             undo->removeAllActions();
             view.setHasBeenMoved(true);
             view.setPushedByNode(pusher);
             view.setOffset(QPointF(1, 2));
             vltest::processEvents();
             while (undo->canUndo())
                 undo->undo();
         }},
        {"children laid out", "children-layout-state",
         [](VLDTopicMapView &view, const NodePtr &) {
             const auto element = VLXMLElement::initWithXMLString(QStringLiteral(
                 "<children-layout-state previous-layout-angle=\"0.00000\"><layout-groups><layout-group-state "
                 "previous-children-height=\"120.50000\" previous-children-displacement=\"1.00000,-2.50000\"/>"
                 "<layout-group-state previous-children-height=\"3.00000\" previous-children-displacement="
                 "\"0.00000,0.00000\" name=\"Left&amp;\"/></layout-groups></children-layout-state>"));
             view.setChildrenLayoutState(VLChildrenLayoutState::objectWithXMLElement(element));
         }},
        {"children laid out twice, then undone", nullptr,
         [](VLDTopicMapView &view, const NodePtr &) {
             VLUndoManager *undo = view.persistentDocument()->undoManager();
             undo->removeAllActions();
             auto state = view.childrenLayoutState()->copy();
             state->setPreviousLayoutAngle(90);
             view.setChildrenLayoutState(state);
             state->setPreviousLayoutAngle(180);
             view.setChildrenLayoutState(state);
             vltest::processEvents();
             while (undo->canUndo())
                 undo->undo();
         }},
    };
    const QString package = vltest::dataPath(QStringLiteral("documents/generated-300.vl5"));
    struct Opened
    {
        std::shared_ptr<VLPersistentDocument> document;
        NodePtr node;
        NodePtr pusher;
    };
    const auto open = [&package]() {
        Opened opened;
        opened.document = std::make_shared<VLPersistentDocument>();
        VLError error;
        EXPECT_TRUE(opened.document->readFromURL(package, QStringLiteral("vl5"), &error));
        vltest::processEvents();
        const auto central = opened.document->vellumarDocument()->selectedMap()->rootTopicNode();
        opened.node = central->children().at(0);
        opened.pusher = central->children().at(1);
        return opened;
    };
    const QString state = QStringLiteral("layout-state");
    const QString children = QStringLiteral("children-layout-state");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // In `inTree` an element the setters make is in the tree from the
        // start (as any reader puts it there); `kept` leaves it out.
        const Opened inTree = open();
        const Opened kept = open();
        ASSERT_TRUE(inTree.node && kept.node && kept.pusher);
        ASSERT_TRUE(VLXMLImpliedContent::keepsAttributesOfLeftOut(kept.node->view()->element(), state));
        ASSERT_TRUE(VLXMLImpliedContent::isLeftOut(kept.node->view()->element(), children));
        if (c.made)
            ASSERT_TRUE(VLXMLImpliedContent::childForName(inTree.node->view()->element(), c.made, true));
        c.apply(*inTree.node->view(), inTree.pusher);
        c.apply(*kept.node->view(), kept.pusher);
        vltest::processEvents();
        {
            const VLXMLImpliedContent::LeanAccess lean;
            EXPECT_EQ(kept.node->view()->element()->firstElementForName(state), nullptr) << "kept out of the tree";
            EXPECT_EQ(kept.node->view()->element()->firstElementForName(children), nullptr);
        }
        EXPECT_EQ(kept.document->documentXML()->XMLData(), inTree.document->documentXML()->XMLData());
        EXPECT_EQ(kept.document->documentXML()->XMLData(VLXMLNodePrettyPrint),
                  inTree.document->documentXML()->XMLData(VLXMLNodePrettyPrint));
        EXPECT_EQ(kept.node->element()->XMLData(), inTree.node->element()->XMLData());
        EXPECT_EQ(kept.node->element()->copy()->XMLData(), inTree.node->element()->XMLData());
        const auto map = [](const Opened &o) { return o.document->vellumarDocument()->selectedMap(); };
        // The pasteboard's text of the branch.
        const auto copied = [&map](const Opened &o) {
            return o.node->branchDictionaryRepresentation(true, map(o), true).value(VLDataObject::ElementKey);
        };
        EXPECT_EQ(copied(kept).toByteArray(), copied(inTree).toByteArray());
        EXPECT_EQ(copied(kept).toByteArray().contains("<layout-state"), c.made && c.made == state);
        EXPECT_EQ(copied(kept).toByteArray().contains("<children-layout-state"), c.made && c.made == children);
        // The state a record reads back from its own element.
        if (const auto keptState = VLXMLImpliedContent::impliedChild(kept.node->view()->element(), children)) {
            const auto treeState = inTree.node->view()->element()->firstElementForName(children);
            ASSERT_TRUE(treeState);
            EXPECT_EQ(keptState->XMLData(), treeState->XMLData());
        }
        EXPECT_TRUE(kept.node->view()->element()->isEqual(inTree.node->view()->element()));
        EXPECT_TRUE(inTree.node->view()->element()->isEqual(kept.node->view()->element()));
        EXPECT_EQ(kept.node->view()->pushedByNode() != nullptr, inTree.node->view()->pushedByNode() != nullptr);
        // A reader through the wrapper puts the child into the tree with
        // its attributes; the text stays the same.
        const QString path = QStringLiteral("layout-state/@*");
        EXPECT_EQ(kept.node->view()->element()->objectsForXPath(path),
                  inTree.node->view()->element()->objectsForXPath(path));
        EXPECT_EQ(kept.document->documentXML()->XMLData(), inTree.document->documentXML()->XMLData());
        kept.document->prepareForClosing();
        inTree.document->prepareForClosing();
    }
}

// A layout state read from a file is kept as the layout engine keeps it, and
// the document writes back what it read.
TEST(ViewStorage, ASavedLayoutStateIsKeptOutOfTheTreeAndWrittenAsRead)
{
    const QString package = vltest::dataPath(QStringLiteral("documents/generated-300.vl5"));
    auto first = std::make_shared<VLPersistentDocument>();
    VLError error;
    ASSERT_TRUE(first->readFromURL(package, QStringLiteral("vl5"), &error));
    vltest::processEvents();
    const auto central = first->vellumarDocument()->selectedMap()->rootTopicNode();
    const auto view = central->children().at(0)->view();
    // In the order loading writes them, so that the file is in the
    // writer's form.
    view->setHasBeenMoved(true);
    view->setOffset(QPointF(4, -5));
    view->setPushedByNode(central->children().at(1));
    auto state = view->childrenLayoutState()->copy();
    state->setPreviousLayoutAngle(45);
    view->setChildrenLayoutState(state);
    vltest::processEvents();
    const QByteArray saved = first->documentXML()->XMLData();
    ASSERT_TRUE(saved.contains("has-been-moved=\"True\""));
    ASSERT_TRUE(saved.contains("previous-layout-angle=\"45.00000\""));

    auto second = std::make_shared<VLPersistentDocument>();
    const auto xml = VLXMLDocument::initWithData(saved, VLXMLNodeOptionsNone, &error);
    const auto styleSheet =
        VLXMLDocument::initWithData(QByteArrayLiteral("<style-sheet/>"), VLXMLNodeOptionsNone, &error);
    ASSERT_TRUE(xml && styleSheet && second->readFromXMLDocuments(xml, styleSheet, nullptr, {}, &error));
    vltest::processEvents();
    const auto readCentral = second->vellumarDocument()->selectedMap()->rootTopicNode();
    const auto readView = readCentral->children().at(0)->view();
    {
        const VLXMLImpliedContent::LeanAccess lean;
        EXPECT_EQ(readView->element()->firstElementForName(u"layout-state"), nullptr);
        EXPECT_EQ(readView->element()->firstElementForName(u"children-layout-state"), nullptr);
    }
    EXPECT_EQ(readView->offset(), QPointF(4, -5));
    EXPECT_EQ(readView->pushedByNode(), readCentral->children().at(1));
    EXPECT_EQ(readView->childrenLayoutState()->previousLayoutAngle(), 45);
    EXPECT_EQ(second->documentXML()->XMLData(), saved);
    // Read through the wrapper, the children are there as saved.
    EXPECT_EQ(readView->element()->firstElementForName(u"layout-state")->attributeForName(u"has-been-moved"),
              QStringLiteral("True"));
    EXPECT_EQ(second->documentXML()->XMLData(), saved);
    first->prepareForClosing();
    second->prepareForClosing();
}
