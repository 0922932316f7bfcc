// Copy, Cut, Copy Mind Map and the Paste commands of the document window,
// through the window controller and the application's clipboard.
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/interaction/VLSImageDropOverlayView.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLArchiver.h"
#include "platform/VLRoundtripFramework.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUndoManager.h"
#include "richtext/VLTextEditingSupport.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "window/VLMainWindowController.h"
#include "window/VLTabView.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// Runs the copy, cut and paste commands on a real document and checks the topic tree, the
// selection, the undo name, the alerts and the log. A test grows the map with child() and
// linkLine(), chooses topics with select(), calls a controller command and compares the result,
// often as the text that shape() writes. Topics leave the selection as clipboard formats and come
// back through a paste into the selected topic; some tests take the archive off the clipboard,
// change it and feed it in again. The clipboard belongs to the whole process, so SetUp() empties
// it. settle() runs pending events between steps.
struct PasteboardTest : vltest::LogCapture
{
    // Installed as the shared presenter, so a test can queue answers beforehand and read
    // afterwards which alerts were shown.
    std::shared_ptr<VLScriptedAlertPresenter> alerts = std::make_shared<VLScriptedAlertPresenter>();
    std::shared_ptr<VLPersistentDocument> document;
    std::shared_ptr<VLMainWindowController> controller;

    // GoogleTest runs this once, before the first SetUp() of the suite, so the shape model maker
    // is in place when the first document is built.
    static void SetUpTestSuite() { VLMTopicShapeModelBase::installShapeModelMaker(); }

    void SetUp() override
    {
        LogCapture::SetUp();
        // The presenter goes in before the document and the controller exist, so an alert raised
        // while they are built is recorded as well.
        VLAlertPresenter::setSharedPresenter(alerts);
        document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        ASSERT_TRUE(document);
        // The controller gets a plain pointer, which shares no ownership; the fixture's shared
        // pointer keeps the document alive until TearDown() has released the controller.
        controller = std::make_shared<VLMainWindowController>(document.get());
        controller->showWindow();
        // A known title for the central topic: the outline and shape checks expect Root as their
        // first word.
        root()->topic()->setPlainTextTitle(QStringLiteral("Root"));
        settle();
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        // The controller goes before the document. Both prepare calls run while the document still
        // exists, then the controller is released, pending events are run, and the document is
        // dropped after that. In the reverse order the controller or a queued event could meet a
        // document that has been destroyed.
        controller->prepareForDocumentClosing();
        controller->prepareForRemoval();
        controller.reset();
        vltest::processEvents();
        document.reset();
        VLAlertPresenter::setSharedPresenter(nullptr);
        LogCapture::TearDown();
    }

    VLDDocument &model() { return *document->vellumarDocument(); }
    VLDMap &map() { return *model().selectedMap(); }
    NodePtr root() { return map().rootTopicNode(); }
    VLUndoManager &undo() { return *document->undoManager(); }
    void settle() { vltest::processEvents(); }

    // Makes an ordinary topic unless another type is given. Boundaries, shapes and floating topics
    // made this way also count in the parent's children(), which the size checks below have to
    // allow for.
    NodePtr child(const NodePtr &parent, const QString &title, int type = VLDTopicNode::TopicType)
    {
        return parent->createChildOfType(type, title);
    }
    // The type and both ends are set before the line is added. It joins the map rather than a
    // parent topic, so tests look for it in linkLines().
    NodePtr linkLine(const NodePtr &from, const NodePtr &to)
    {
        auto line = VLDTopicNode::initWithDocument(document.get());
        line->setTopicNodeType(VLDTopicNode::LinkLineType);
        line->setLinkLineStartTopicNode(from);
        line->setLinkLineEndTopicNode(to);
        map().addLinkLine(line);
        return line;
    }
    // Replaces the selection instead of extending it: it is cleared first, so an empty list leaves
    // nothing selected.
    void select(const QList<NodePtr> &nodes)
    {
        map().clearSelectedTopicNodes();
        for (const NodePtr &node : nodes)
            map().addTopicNodeToSelection(node.get());
    }
    // A node without a topic gives an empty string, so nodes of different types can be listed
    // without a null check at each call.
    static QString title(const NodePtr &node) { return node->topic() ? node->topic()->plainTextTitle() : QString(); }
    static QStringList titles(const NodePtr &parent)
    {
        QStringList result;
        for (const auto &node : parent->children())
            result << title(node);
        return result;
    }
    // The branch as "A{B,C}" text.
    static QString shape(const NodePtr &node)
    {
        QStringList children;
        for (const auto &each : node->children())
            children << shape(each);
        // A leaf is just its title. The braces depend on the number of children and not on their
        // titles, so a topic whose one child is untitled reads A{} and not A.
        return title(node)
               + (children.isEmpty() ? QString() : QLatin1Char('{') + children.join(',') + QLatin1Char('}'));
    }
    // Keeps the order of the selection, so comparing with a list checks the order as well as the
    // members.
    QStringList selectedTitles()
    {
        QStringList result;
        for (VLDTopicNode *node : map().selectedTopicNodes())
            result << (node->topic() ? node->topic()->plainTextTitle() : QString());
        return result;
    }
    const QMimeData *clipboardData() { return QGuiApplication::clipboard()->mimeData(); }
    void putOnClipboard(const QString &format, const QByteArray &bytes)
    {
        // The clipboard takes ownership of the QMimeData, so it is not deleted here. Setting it
        // also replaces everything held before, which leaves just this one format.
        auto *data = new QMimeData;
        data->setData(format, bytes);
        QGuiApplication::clipboard()->setMimeData(data);
    }
    void putTextOnClipboard(const QString &text, const QString &html = QString())
    {
        auto *data = new QMimeData;
        data->setText(text);
        // HTML is added only when given, so a plain-text case does not offer an empty rich-text
        // version.
        if (!html.isEmpty())
            data->setHtml(html);
        QGuiApplication::clipboard()->setMimeData(data);
    }
};

} // namespace

// --- Copy ---------------------------------------------------------------------------------------------

// The outline left for other programs comes from the live topics; the tree
// data keeps everything for the paste to prune.
TEST_F(PasteboardTest, CopyLeavesTheTreeTheMarkerAndTheOutline)
{
    const NodePtr a = child(root(), QStringLiteral("A"));
    const NodePtr b = child(root(), QStringLiteral("B"));
    // Its title is empty but it has a titled child, so the outline prints a placeholder line for
    // it, with Under one tab deeper.
    const NodePtr untitled = child(root(), QString());
    const NodePtr under = child(untitled, QStringLiteral("Under"));
    child(untitled, QString()); // an untitled leaf gives no line
    // The line break tests both forms of the copy: the outline turns it into a space, giving "Two
    // lines", while the tree keeps it and the pasted topic still has two lines.
    const NodePtr parent = child(root(), QStringLiteral("Two\nlines"));
    QList<NodePtr> four;
    for (const char *name : {"C1", "C2", "C3", "C4"})
        four << child(parent, QString::fromLatin1(name));
    const NodePtr boundary = child(a, QString(), VLDTopicNode::BoundaryType);
    settle();

    // A selected topic with no selected child is written with its branch, as Under shows beneath
    // the untitled topic. When some of its children are selected too, just those are written: with
    // C1 and C3 chosen, C2 and C4 are missing from the outline.
    const struct
    {
        const char *name;
        QList<NodePtr> selection;
        QString outline;
    } cases[] = {
        {"three top-level topics", {a, b, untitled}, "A\nB\nNo Text On This Topic\n\tUnder"},
        {"two of four children", {parent, four[0], four[2]}, "Two lines\n\tC1\n\tC3"},
        {"a boundary is left out", {a}, "A"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        select(c.selection);
        controller->copy();
        const QMimeData *data = clipboardData();
        ASSERT_TRUE(data);
        EXPECT_TRUE(data->hasFormat(VellumarInternalCopy));
        EXPECT_EQ(data->text(), c.outline);
        EXPECT_TRUE(data->hasHtml());
        const std::optional<QVariant> tree = VLArchiver::unarchiveObjectWithData(data->data(VLTopicNodeTreePboardType));
        ASSERT_TRUE(tree);
        // Children selected along with their parent travel inside it and not beside it. The parent
        // with C1 and C3 gives one top-level entry, while the three siblings of the first case
        // give three.
        EXPECT_EQ(tree->toMap().value(QStringLiteral("topLevelTopics")).toList().size(),
                  c.selection.first() == parent ? 1 : c.selection.size());
    }
    // The tree data holds all four children; the paste takes the two selected.
    select({parent, four[0], four[2]});
    controller->copy();
    const QVariantMap tree =
        VLArchiver::unarchiveObjectWithData(clipboardData()->data(VLTopicNodeTreePboardType))->toMap();
    EXPECT_EQ(tree.value("topLevelTopics").toList().first().toMap().value("children").toList().size(), 4);
    select({b});
    controller->paste();
    ASSERT_EQ(b->children().size(), 1);
    EXPECT_EQ(shape(b->children().first()), "Two\nlines{C1,C3}");

    // The clipboard keeps the topics as they were copied: an edit made after
    // the copy reaches neither this program's paste (which takes the copied
    // dictionary itself) nor the archive another program reads.
    select({under});
    controller->copy();
    under->topic()->setPlainTextTitle(QStringLiteral("Edited"));
    // Read after the edit on purpose: an archive made on request from the live topic would say
    // Edited instead of Under.
    const QByteArray archive = clipboardData()->data(VLTopicNodeTreePboardType);
    select({a});
    controller->paste();
    // A new QMimeData holding just the archived bytes leaves behind whatever else the copy put on
    // the clipboard, so the second paste has to decode the archive as it would another program's
    // data.
    auto *foreign = new QMimeData;
    foreign->setData(VLTopicNodeTreePboardType, archive);
    QGuiApplication::clipboard()->setMimeData(foreign);
    // The first paste moved the selection to its own copy, so the target has to be selected again.
    select({a});
    controller->paste();
    ASSERT_EQ(a->children().size(), 3); // the boundary and the two pastes
    EXPECT_EQ(shape(a->children().at(1)), "Under");
    EXPECT_EQ(shape(a->children().at(2)), "Under");
}

TEST_F(PasteboardTest, CopyWithNothingToCopyLeavesTheClipboard)
{
    const NodePtr a = child(root(), QStringLiteral("A"));
    const NodePtr b = child(root(), QStringLiteral("B"));
    const NodePtr line = linkLine(a, b);
    putTextOnClipboard(QStringLiteral("kept"));
    // Neither an empty selection nor a lone link line gives anything to copy. The earlier text
    // must survive both, and no empty tree may appear beside it.
    for (const QList<NodePtr> &selection : {QList<NodePtr>{}, QList<NodePtr>{line}}) {
        select(selection);
        controller->copy();
        EXPECT_EQ(clipboardData()->text(), "kept");
        EXPECT_FALSE(clipboardData()->hasFormat(VLTopicNodeTreePboardType));
    }
}

// --- Cut and paste ------------------------------------------------------------------------------------

TEST_F(PasteboardTest, CutIsOneUndoStepAndItsPasteSelectsTheWholeBranch)
{
    const NodePtr a = child(root(), QStringLiteral("A"));
    const NodePtr a1 = child(a, QStringLiteral("A1"));
    child(a1, QStringLiteral("A11"));
    const NodePtr b = child(root(), QStringLiteral("B"));
    settle();
    // A11 is not selected itself; it goes along because it lies under A1.
    select({a1});
    controller->cut();
    EXPECT_EQ(undo().undoActionName(), "Cut");
    EXPECT_TRUE(a->children().isEmpty());
    EXPECT_TRUE(map().selectedTopicNodes().isEmpty());
    EXPECT_TRUE(clipboardData()->hasFormat(VLTopicNodeTreePboardType));
    // A cut leaves the tree without the marker and the outline text that copy() adds, so these two
    // checks are the reverse of those in the copy test.
    EXPECT_FALSE(clipboardData()->hasFormat(VellumarInternalCopy));
    EXPECT_FALSE(clipboardData()->hasText());
    settle();

    select({b});
    controller->paste();
    EXPECT_EQ(undo().undoActionName(), "Paste");
    EXPECT_EQ(shape(b), "B{A1{A11}}");
    // A11 was not selected when it was cut, yet its copy is selected now: after a cut the whole
    // pasted branch becomes the selection.
    EXPECT_EQ(selectedTitles(), (QStringList{"A1", "A11"}));
    settle();
    // The cut and the paste have to be separate undo steps. The first undo empties B again, and
    // the second brings A1 back under A with its child.
    undo().undo();
    EXPECT_EQ(shape(b), "B");
    undo().undo();
    EXPECT_EQ(shape(a), "A{A1{A11}}");
}

// The target and the place of the paste: a shape gives way to its parent,
// Ctrl+Alt puts the copies first, a floating topic goes to the central topic.
TEST_F(PasteboardTest, PasteFindsItsTargetAndPlace)
{
    const NodePtr x = child(root(), QStringLiteral("X"));
    const NodePtr y = child(root(), QStringLiteral("Y"));
    const NodePtr z = child(root(), QStringLiteral("Z"));
    const NodePtr target = child(root(), QStringLiteral("T"));
    child(target, QStringLiteral("Old1"));
    child(target, QStringLiteral("Old2"));
    const NodePtr shapeNode = child(target, QStringLiteral("Shape"), VLDTopicNode::ShapeType);
    const NodePtr floating = child(root(), QStringLiteral("Float"), VLDTopicNode::FloatingTopicType);
    settle();

    select({x, y, z});
    controller->copy();
    const QVariantMap tree =
        VLArchiver::unarchiveObjectWithData(clipboardData()->data(VLTopicNodeTreePboardType))->toMap();
    select({target});
    // Passing true asks for the first place directly, so no held keys have to be simulated. The
    // copies keep their own order in front of the old children: X, Y, Z, then Old1.
    controller->pasteTopicsFromDictionary(tree, true);
    EXPECT_EQ(titles(target), (QStringList{"X", "Y", "Z", "Old1", "Old2", "Shape"}));
    // Pasted copies of selected topics are selected, nothing else.
    EXPECT_EQ(selectedTitles(), (QStringList{"X", "Y", "Z"}));

    select({x});
    controller->copy();
    select({shapeNode});
    controller->paste();
    EXPECT_EQ(titles(target).last(), "X");

    // The floating topic is already among the root's children, so the count is taken here and the
    // paste must add exactly one. Y stays empty although it is the selected topic.
    const int rootChildren = int(root()->children().size());
    select({floating});
    controller->copy();
    select({y});
    controller->paste();
    EXPECT_TRUE(y->children().isEmpty());
    ASSERT_EQ(root()->children().size(), rootChildren + 1);
    EXPECT_TRUE(root()->children().last()->isFloatingTopic());
    EXPECT_EQ(title(root()->children().last()), "Float");
}

TEST_F(PasteboardTest, PastedLinkLinesJoinTheCopiesAndBrokenOnesAreReported)
{
    const NodePtr a = child(root(), QStringLiteral("A"));
    const NodePtr b = child(root(), QStringLiteral("B"));
    const NodePtr c = child(root(), QStringLiteral("C"));
    linkLine(a, b);
    settle();
    const int lines = int(map().linkLines().size());

    select({a, b});
    controller->copy();
    QVariantMap tree = VLArchiver::unarchiveObjectWithData(clipboardData()->data(VLTopicNodeTreePboardType))->toMap();
    // A line of the copy that lost its end identifier is left out, with a reason.
    QVariantList copiedLines = tree.value("linkLines").toList();
    // Both ends of the line were selected, so the line is copied along with them, once.
    ASSERT_EQ(copiedLines.size(), 1);
    QVariantMap broken = copiedLines.first().toMap();
    // The entry is a copy, so removing the key leaves the intact line in the list untouched. The
    // list then holds one good line and one broken one.
    broken.remove(VLDTopicNode::LinkLineEndTopicNodeKey);
    copiedLines << broken;
    // toList() returned a copy as well, so the changed list has to be put back or the paste would
    // never see the broken line.
    tree.insert("linkLines", copiedLines);

    select({c});
    controller->pasteTopicsFromDictionary(tree, false);
    // Two lines went in and one comes out: the broken one is dropped without stopping the paste of
    // the other.
    ASSERT_EQ(map().linkLines().size(), lines + 1);
    const NodePtr copy = map().linkLines().last();
    // The new line must join the copies, which hang under C; the originals A and B hang under the
    // root, so a line still tied to them would fail here.
    EXPECT_EQ(copy->linkLineStartTopicNode()->parent(), c);
    EXPECT_EQ(copy->linkLineEndTopicNode()->parent(), c);
    // The message names the line by the old object identifier stored in the copied dictionary,
    // which is still there because just the end key was removed.
    EXPECT_TRUE(logged(QStringLiteral("Link line end topic id is missing for link line %1")
                           .arg(broken.value(VLDTopicNode::OldObjectIdKey).toString())));
    EXPECT_TRUE(logged(QStringLiteral("Continuing, ignoring broken link line.")));
}

// Whatever another program put under our formats, a paste that cannot read
// it changes nothing.
TEST_F(PasteboardTest, DamagedOrForeignClipboardDataPastesNothing)
{
    const NodePtr target = child(root(), QStringLiteral("T"));
    settle();
    select({target});
    controller->copy();
    // A real archive to cut up, so that the truncated cases begin like valid data and fail partway
    // through.
    const QByteArray good = clipboardData()->data(VLTopicNodeTreePboardType);
    settle();
    // The undo name and the number of maps are noted before any damaged paste. A refused paste
    // must leave both alone, so it may not even add an empty undo step.
    const QString undoBefore = undo().undoActionName();
    const int maps = int(model().maps().size());

    // The cases go wrong at different depths: bytes that do not unarchive, an archive whose root
    // is no dictionary, a dictionary whose topic list has the wrong type, and a list whose entries
    // do. The last two cases take the path for whole maps instead of topics.
    const struct
    {
        const char *name;
        QString format;
        QByteArray bytes;
    } cases[] = {
        {"cut short", VLTopicNodeTreePboardType, good.left(good.size() / 2)},
        {"another program's bytes", VLTopicNodeTreePboardType, QByteArray("bplist00\x01\x02", 10)},
        {"an array, not a dictionary", VLTopicNodeTreePboardType,
         VLArchiver::archivedDataWithRootObject(QVariantList{1, 2})},
        {"topics that are no list", VLTopicNodeTreePboardType,
         VLArchiver::archivedDataWithRootObject(QVariantMap{{"topLevelTopics", QStringLiteral("x")}})},
        {"entries that are no dictionaries", VLTopicNodeTreePboardType,
         VLArchiver::archivedDataWithRootObject(QVariantMap{{"topLevelTopics", QVariantList{42}}})},
        {"a map that is cut short", VLMindMapPboardType, good.left(9)},
        {"a map without a central topic", VLMindMapPboardType,
         VLArchiver::archivedDataWithRootObject(QVariantMap{{"element", QByteArray("<map/>")}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        putOnClipboard(c.format, c.bytes);
        select({target});
        controller->paste();
        settle();
        EXPECT_TRUE(target->children().isEmpty());
        EXPECT_EQ(model().maps().size(), maps);
        EXPECT_EQ(undo().undoActionName(), undoBefore);
    }
}

// --- Copy Mind Map ----------------------------------------------------------------------------------

TEST_F(PasteboardTest, CopyMindMapMakesTheLiveLinkDataOnlyWhenAsked)
{
    child(root(), QStringLiteral("A"));
    settle();
    controller->copyMindMap();
    const QMimeData *data = clipboardData();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasFormat(VLMindMapPboardType));
    EXPECT_TRUE(data->hasFormat(VLRoundtripPasteboardType));
    // The outline is offered under the type that names its character set as well as through
    // text(), and both must give the same lines.
    EXPECT_EQ(QString::fromUtf8(data->data(QStringLiteral("text/plain;charset=utf-8"))), "Root\n\tA");
    EXPECT_EQ(data->text(), "Root\n\tA");

    // Asked later, the data shows the map as it is then.
    child(root(), QStringLiteral("Later"));
    QString server;
    // The live-link data is a property list around an archive. Unwrapping it gives the archive's
    // bytes and, through the second argument, the name of the server.
    const std::optional<QByteArray> application =
        VLRoundtripPasteboard::applicationDataFromPropertyList(data->data(VLRoundtripPasteboardType), &server);
    ASSERT_TRUE(application);
    EXPECT_EQ(server, "Vellumar5RoundtripServer");
    const QVariantMap dictionary = VLArchiver::unarchiveObjectWithData(*application)->toMap();
    EXPECT_TRUE(dictionary.contains("images"));
    EXPECT_TRUE(dictionary.contains("attachments"));
    // Two children, A and Later, although the map had just A when it was copied.
    EXPECT_EQ(dictionary.value("rootTopicNode").toMap().value("children").toList().size(), 2);
    // The text was written when the copy was made, so it is not among the types supplied on
    // request. Asking for it gives empty data and a log entry.
    EXPECT_TRUE(controller->pasteboardProvideDataForType(QStringLiteral("text/plain")).isEmpty());
    EXPECT_TRUE(
        logged(QStringLiteral("Asking for data for a type which should already have been written: text/plain")));
}

// The live-link data carries the bytes of the map's pictures; a picture
// whose file has left the cache is reported and left out.
TEST_F(PasteboardTest, LiveLinkDataCarriesThePicturesItCanRead)
{
    const NodePtr a = child(root(), QStringLiteral("A"));
    QImage image(12, 8, QImage::Format_ARGB32);
    image.fill(Qt::green);
    // The 0 stands for the top edge, which the next check confirms through imageTop().
    a->setImageFromDictionary({{VLResourceManager::ImageKey, image}}, 0);
    ASSERT_TRUE(a->topic()->imageTop());
    const QString hash = a->topic()->imageTop()->contentHash();
    const QString path = VLResourceManager::cachePathForHash(hash);
    ASSERT_TRUE(QFile::exists(path));
    // Asks for the live-link data anew at each call, so the same lambda shows the picture list
    // with the cached file present and after it has been removed.
    const auto images = [&] {
        const std::optional<QByteArray> application = VLRoundtripPasteboard::applicationDataFromPropertyList(
            controller->pasteboardProvideDataForType(VLRoundtripPasteboardType));
        return application ? VLArchiver::unarchiveObjectWithData(*application)->toMap().value("images").toList()
                           : QVariantList();
    };
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Kept for two purposes: to compare with the bytes the live-link data carries, and to write
    // the file back at the end.
    const QByteArray bytes = file.readAll();
    file.close();
    ASSERT_EQ(images().size(), 1);
    EXPECT_EQ(images().first().toMap().value("data").toByteArray(), bytes);

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(images().isEmpty());
    // An empty list alone could also mean that the data was not unpacked; the log entry shows that
    // the missing file was the cause.
    EXPECT_TRUE(logged(QStringLiteral("Resource file not found at path %1").arg(path)));
    // Put back for whoever shares the cache.
    QFile restored(path);
    ASSERT_TRUE(restored.open(QIODevice::WriteOnly));
    // The QFile destructor flushes and closes the file, so no close() is needed.
    restored.write(bytes);
}

TEST_F(PasteboardTest, PastingACopiedMapMakesANewSelectedMapWithItsTab)
{
    map().setName(QStringLiteral("First"));
    child(root(), QStringLiteral("A"));
    settle();
    controller->copyMindMap();
    controller->paste();
    ASSERT_EQ(model().maps().size(), 2);
    // map() looks up the selected map at each call, so from here on it means the pasted map and no
    // longer the one named First.
    EXPECT_EQ(model().selectedMap(), model().maps().last().get());
    EXPECT_EQ(shape(map().rootTopicNode()), "Root{A}");
    // The label is compared with the map's effective name and not with a fixed string, so the test
    // does not tie down how a pasted map is named.
    EXPECT_EQ(controller->tabViewItemForMap(&map())->label(), map().effectiveMapName());
    EXPECT_EQ(undo().undoActionName(), "Paste");
}

// --- Pictures ---------------------------------------------------------------------------------------

TEST_F(PasteboardTest, APictureFileTakesTheTopicsEdgeButAPdfFileDoesNot)
{
    const NodePtr target = child(root(), QStringLiteral("T"));
    // A picture goes only to a topic the canvas shows.
    VLVMapVisualController *visuals = controller->selectedMapViewController()->mapView()->mapVisualController();
    // The topic's visual exists only after a layout, so this polls: each try lays the map out and
    // looks for the visual, for up to 5000 milliseconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            visuals->layoutSynchronously();
            return visuals->getTopicVisualForTopicNode(target.get()) != nullptr;
        },
        5000));
    QTemporaryDir folder;
    const QString png = folder.filePath(QStringLiteral("picture.png"));
    const QString pdf = folder.filePath(QStringLiteral("picture.pdf"));
    {
        // The inner block ends the life of both QFile objects, so the bytes are on disk before a
        // paste reads them.
        QFile file(png);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(vltest::pngData(30, 20, Qt::blue));
        QFile other(pdf);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        // The same PNG bytes go into both files, so the two pastes differ just in the file name's
        // extension.
        other.write(vltest::pngData(30, 20, Qt::blue));
    }
    VLSCanvasView *view = controller->selectedMapViewController()->mapView();
    // The PDF comes first because the chooser must still be absent after it; once the PNG has
    // opened the chooser, that check would mean nothing.
    for (const QString &path : {pdf, png}) {
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(path)});
        QGuiApplication::clipboard()->setMimeData(data);
        select({target});
        controller->paste();
        settle();
        // The PDF file is no picture: no chooser.
        if (path == pdf)
            EXPECT_FALSE(view->imageDropOverlay());
    }
    // The canvas asks where the picture goes; the top is chosen.
    VLSImageDropOverlayView *chooser = view->imageDropOverlay();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->visual(), visuals->getTopicVisualForTopicNode(target.get()));
    EXPECT_FALSE(chooser->imageDictionary().value(VLResourceManager::ImageKey).isNull());
    // Taken before close(), so the drop below does not depend on the chooser still existing.
    const QVariantMap picture = chooser->imageDictionary();
    chooser->close();
    // Completes the drop directly, in place of a click on the chooser; 0 is the top edge again, as
    // the imageTop() check shows.
    view->completeImageDropOnVisual(visuals->getTopicVisualForTopicNode(target.get()), 0, picture);
    settle();
    ASSERT_TRUE(target->topic()->imageTop());
    EXPECT_EQ(map().selectedTopicNodes(), QList<VLDTopicNode *>{target.get()});
}

// --- Text ----------------------------------------------------------------------------------------------

namespace {

// Writes the line structure as text. A nested entry holds no text of its own: it is a group that
// follows the line it belongs to, so A with B and C beneath it reads A,[B,C].
QString describe(const std::vector<VLMainWindowController::PastedLine> &lines)
{
    QStringList parts;
    for (const auto &line : lines)
        parts << (line.nested ? QLatin1Char('[') + describe(line.children) + QLatin1Char(']') : line.text.string());
    return parts.join(QLatin1Char(','));
}

// Builds rich text with one paragraph for each line. The lists run in parallel, so there must be
// an indent for each line, and the newline is appended in the same run as its text so that it
// carries the same paragraph style.
VLAttributedString indented(const QStringList &lines, const QList<double> &indents)
{
    VLAttributedString text;
    for (int i = 0; i < lines.size(); ++i) {
        VLParagraphStyle style;
        style.headIndent = indents.at(i);
        text.append(lines.at(i) + QLatin1Char('\n'), {{VLTextAttribute::ParagraphStyle, QVariant::fromValue(style)}});
    }
    return text;
}

} // namespace

TEST_F(PasteboardTest, PastedLinesNestByTheirIndentation)
{
    // A deeper indent opens a group and a return to a shallower level closes it. X starts with
    // four spaces but has no line before it, so it is not nested. Blank lines, including the one
    // of three spaces, are dropped, and U+2028 ends a line, so the third text counts 4. In the
    // last, C has two spaces after B's four; that is still deeper than A, so C stays in B's group.
    const struct
    {
        const char *text;
        const char *structure;
        int count;
    } plain[] = {
        {"A\n  B\n  C\nD", "A,[B,C],D", 4},
        {"    X\nY", "X,Y", 2},
        {"A\n\n\n\tB\r\n   \nC\u2028D", "A,[B],C,D", 4},
        {"A\n    B\n  C\nD", "A,[B,C],D", 4},
    };
    for (const auto &c : plain) {
        SCOPED_TRACE(c.text);
        int count = 0;
        EXPECT_EQ(describe(VLMainWindowController::structuredLinesFromString(QString::fromUtf8(c.text), &count)),
                  c.structure);
        EXPECT_EQ(count, c.count);
    }
    int count = 0;
    EXPECT_EQ(describe(VLMainWindowController::structuredLinesFromAttributedString(
                  VLAttributedString(QStringLiteral("A\n  B\nC\n  D")), &count)),
              "A,[B],C,[D]");
    // Without leading spaces, rich text nests by its paragraphs' indents.
    EXPECT_EQ(describe(VLMainWindowController::structuredLinesFromAttributedString(
                  indented({"P", "Q", "R", "S"}, {0, 36, 72, 0}), &count)),
              "P,[Q,[R]],S");
    // Q at 36 is deeper than P, R at 72 deeper than Q, and S returns to 0. Four lines are counted,
    // however many groups hold them.
    EXPECT_EQ(count, 4);

    // Every line deeper than the one before: all are counted (and the paste
    // refused) without nesting without end.
    QStringList stairs;
    // Line number i has i leading spaces, so each line asks for one more level than the line
    // before it.
    for (int i = 0; i < 3000; ++i)
        stairs << QString(i, QLatin1Char(' ')) + QStringLiteral("x");
    VLMainWindowController::structuredLinesFromString(stairs.join('\n'), &count);
    EXPECT_EQ(count, 3000);
}

TEST_F(PasteboardTest, PastedSubtopicsAndCalloutsFollowTheLines)
{
    const NodePtr target = child(root(), QStringLiteral("T"));
    settle();
    putTextOnClipboard(QStringLiteral("A\n  B\n  C\nD"));
    select({target});
    controller->pastePlainTextAsSubtopics();
    EXPECT_EQ(shape(target), "T{A{B,C},D}");

    const NodePtr callouts = child(root(), QStringLiteral("K"));
    select({callouts});
    controller->pastePlainTextAsCallouts();
    // The two unindented lines, A and D, become callouts. B and C lie under A as ordinary topics,
    // because the callout type is not passed down to nested lines.
    ASSERT_EQ(callouts->children().size(), 2);
    EXPECT_TRUE(callouts->children().first()->isCallout());
    EXPECT_TRUE(callouts->children().first()->children().first()->isDefaultTopicType());

    putTextOnClipboard(QStringLiteral("New\u0001 title\nsecond"));
    select({callouts});
    // Contents go into the topic itself, as one title: the newline is kept, the control character
    // U+0001 is removed, and no subtopic is made for the second line.
    controller->pastePlainTextAsContents();
    EXPECT_EQ(title(callouts), "New title\nsecond");

    // Rich text keeps its formatting and nests by its paragraphs' indents.
    putTextOnClipboard(QStringLiteral("x"), QStringLiteral("<b>Bold</b> text"));
    select({callouts});
    // The plain text beside the HTML is just x, so the expected title shows that the HTML was the
    // version used.
    controller->pasteRichTextAsContents();
    EXPECT_EQ(title(callouts), "Bold text");
    EXPECT_TRUE(callouts->topic()->richTextElement()->XMLString().contains(QStringLiteral("bold")));
    const NodePtr rich = child(root(), QStringLiteral("R"));
    putTextOnClipboard(QStringLiteral("x"), QStringLiteral("<p>P</p><p style=\"margin-left:36px\">Q</p><p>S</p>"));
    select({rich});
    // Q has a left margin of 36 pixels and P has none, so Q goes under P; S has no margin and
    // returns to the top level.
    controller->pasteRichTextAsSubtopics();
    EXPECT_EQ(shape(rich), "R{P{Q},S}");
}

// A childless radial central topic shares pasted children between its sides.
TEST_F(PasteboardTest, ManyPastedChildrenOfARadialTopicAreSplitBetweenItsSides)
{
    for (const int lines : {8, 13}) {
        SCOPED_TRACE(lines);
        // Clears the children left by the round before, since the split is tested on a central
        // topic that starts with none.
        for (const NodePtr &node : root()->children())
            root()->deleteChild(node);
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text << QStringLiteral("Line %1").arg(i);
        putTextOnClipboard(text.join('\n'));
        select({root()});
        controller->pastePlainTextAsSubtopics();
        QList<int> second;
        for (int i = 0; i < root()->children().size(); ++i) {
            if (root()->children().at(i)->view()->isInSecondLayoutGroup())
                second << i;
        }
        // In both rounds the first seven children stay in the first group and the rest go to the
        // second: for 8 lines that is index 7 alone, for 13 lines the six from 7 to 12.
        const QList<int> expected = lines == 8 ? QList<int>{7} : QList<int>{7, 8, 9, 10, 11, 12};
        EXPECT_EQ(second, expected);
    }
}

TEST_F(PasteboardTest, LargeTextPastesAreRefusedOrConfirmed)
{
    const NodePtr target = child(root(), QStringLiteral("T"));
    settle();
    // The lines have no indentation, so each one becomes a direct child and the number of children
    // can be compared with the number of lines.
    const auto lines = [](int count) {
        QStringList text;
        for (int i = 0; i < count; ++i)
            text << QStringLiteral("L%1").arg(i);
        return text.join('\n');
    };
    // One more than the 500 topics a single paste may create, so this is refused with a message
    // and not put as a question.
    putTextOnClipboard(lines(501));
    select({target});
    controller->pastePlainTextAsSubtopics();
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_EQ(alerts->shownAlerts().first().messageText, "Too Many Lines of Text");
    EXPECT_EQ(alerts->shownAlerts().first().informativeText,
              "Pasting this text would create 501 topics. Vellumar is currently only able to create 500 topics in a "
              "single paste operation.\n\nPlease select fewer lines of text and try again.");
    EXPECT_TRUE(target->children().isEmpty());

    // 201 lines: autosaved first, then asked; "No" creates nothing, "Yes" all.
    putTextOnClipboard(lines(201));
    // No comes first, so the topic is still empty when Yes has to give exactly 201 children.
    for (const char *answer : {"No", "Yes"}) {
        alerts->clear();
        // The answer is queued before the paste, so it is waiting when the question appears.
        alerts->enqueueAnswerWithTitle(QString::fromLatin1(answer));
        select({target});
        controller->pastePlainTextAsSubtopics();
        // The question follows the autosave, so the paste command can return before anything was
        // asked. Waiting for the save and then running events lets the alert and the creation of
        // the topics finish before the checks.
        document->waitForSaves();
        settle();
        ASSERT_EQ(alerts->shownAlerts().size(), 1);
        EXPECT_EQ(alerts->shownAlerts().first().messageText, "Confirm Multiple Topic Creation");
        EXPECT_EQ(alerts->shownAlerts().first().informativeText,
                  "Pasting this text will create 201 topics, which may take a long time.\n\nDo you want to create "
                  "201 topics?");
        EXPECT_EQ(target->children().size(), QByteArrayView(answer) == "Yes" ? 201 : 0);
    }

    // A target that goes while the autosave runs gets nothing.
    const NodePtr gone = child(root(), QStringLiteral("Gone"));
    alerts->clear();
    // With Yes queued, a refusal cannot stem from the answer; it has to come from the missing
    // topic.
    alerts->enqueueAnswerWithTitle(QStringLiteral("Yes"));
    select({gone});
    // The clipboard still holds the 201 lines, so this paste also waits for an autosave, which
    // leaves time to delete its target.
    controller->pastePlainTextAsSubtopics();
    root()->deleteChild(gone);
    document->waitForSaves();
    settle();
    // The test's own shared pointer keeps the deleted node alive, so its children can still be
    // read.
    EXPECT_TRUE(gone->children().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("The topic the text was to be pasted into has gone; nothing is created")));
}
