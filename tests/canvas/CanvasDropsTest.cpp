// Drops on the canvas: Qt's drag enter, move and drop events with real
// QMimeData sent to the real canvas's viewport, what each drag is answered
// and what the drop does to the map.  Offscreen, on the test grid (every
// topic 100 × 30): central (100, 100), A (250, 140), A1 (400, 180),
// B (250, 220).
#include "ImageCanvasTestSupport.h"

#include "canvas/interaction/VLGraftOverlayView.h"
#include "canvas/interaction/VLSCanvasMouseDispatch.h"
#include "canvas/interaction/VLSImageDropOverlayView.h"
#include "document/VLDocumentServices.h"
#include "document/VLDragPayloads.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDAdornment.h"
#include "model/VLDAttachment.h"
#include "model/VLDDocument.h"
#include "model/VLDTaskResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLHyperlink.h"
#include "platform/VLArchiver.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLSLinkLineLayer.h"
#include "styles/VLThemedColor.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using NodePtr = VLDTopicNode::NodePtr;

// A presentation that reports itself as running whatever its mode, so a test that changes the mode
// sees the effect of the mode alone.
struct DropPresentation : VLPresentationControlling
{
    // Public so that a test can change it while the window is in place. The tests here expect 0
    // and 1 to refuse drags and 2 to let them through.
    int mode = 0;
    bool isRunningPresentation() const override { return true; }
    int presentationMode() const override { return mode; }
    bool presentInFullScreen() const override { return false; }
    void prepareForDocumentClosing() override {}
};

// Exists to hand a presentation to whoever asks the document's window controller for one. The show
// and close hooks do nothing, so no real window appears.
struct DropWindow : VLDocumentWindowControlling
{
    // Shared with the test, which goes on changing its mode. The raw pointer returned by
    // presentationController() stays valid for as long as this window holds its share.
    std::shared_ptr<DropPresentation> presentation;
    VLPresentationControlling *presentationController() const override { return presentation.get(); }
    void showWindow() override {}
    void prepareForDocumentClosing() override {}
    void prepareForRemoval() override {}
};

// Records the notices a drop posts.
class NoticeLog : public QObject
{
public:
    // Kept in the order heard, so a test can check both how many notices were posted and what the
    // first one carried.
    QList<VLNotification> seen;
    void heard(const VLNotification &notification) { seen << notification; }
};

// The fixture builds Qt's drag events by hand and delivers them with sendEvent, so the canvas has
// answered by the time a helper returns. It also replaces the process-wide alert presenter, and
// for some tests the document services and the drag executor, all of which have to be put back for
// the tests that follow.
struct Drops : canvastest::ImageCanvasFixture
{
    // Answers questions from a queue filled by the test and keeps the alerts it was shown. The
    // list grows through a whole test, so later counts include earlier drops.
    std::shared_ptr<VLScriptedAlertPresenter> alerts = std::make_shared<VLScriptedAlertPresenter>();
    std::shared_ptr<VLAlertPresenter> savedAlerts;
    // Copied when the fixture is constructed, before SetUp runs. It is both what TearDown restores
    // and the base that runPresentation() starts from.
    VLDocumentServices savedServices = VLDocumentServices::shared();
    // The directory and the files written into it are removed when the fixture is destroyed, after
    // TearDown.
    QTemporaryDir files;

    void SetUp() override
    {
        // The base class goes first, so the presenter saved on the next line is the one in force
        // after its set-up.
        ImageCanvasFixture::SetUp();
        savedAlerts = VLAlertPresenter::sharedPresenter();
        VLAlertPresenter::setSharedPresenter(alerts);
    }
    void TearDown() override
    {
        // The executor installed by the adornment test refers to that test's local variables.
        // Clearing it here also covers a test that an ASSERT ended early, so no later drag calls
        // into variables that are gone.
        VLSCanvasView::setDragExecutor(nullptr);
        VLAlertPresenter::setSharedPresenter(savedAlerts);
        ImageCanvasFixture::TearDown();
        VLDocumentServices::setShared(savedServices);
    }
    // The result is in whole viewport pixels, so mapping it back to the scene can differ from the
    // given point by a fraction.
    QPoint at(QPointF mapPoint) { return canvas()->mapFromScene(mapPoint); }
    // Read from the visual at the moment of the call. After a change that moves or resizes topics,
    // layout has to settle before this gives the new place.
    QRectF boxOf(const NodePtr &node) { return canvas()->mapVisualController()->boundsForTopicNode(node.get()); }
    QPointF centreOf(const NodePtr &node) { return boxOf(node).center(); }
    // Right of and below all the topics of the test grid, so a drag here has no topic under it.
    static constexpr QPointF emptyCanvas{600, 500};

    // The drag entering and moving to a map point: the action answered
    // (IgnoreAction when refused).
    Qt::DropAction dragTo(const QMimeData &data, QPointF mapPoint, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                          Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction, bool enter = true)
    {
        // Without the enter event the move continues a drag that an earlier dragTo() began, which
        // keeps the state the canvas has built up for it.
        if (enter) {
            QDragEnterEvent entering(at(mapPoint), actions, &data, Qt::LeftButton, modifiers);
            // The answer to the enter event is not looked at. What counts for the caller is the
            // answer to the move that follows.
            QApplication::sendEvent(canvas()->viewport(), &entering);
        }
        QDragMoveEvent move(at(mapPoint), actions, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(canvas()->viewport(), &move);
        // A refused event can still carry a proposed action, so acceptance is checked before the
        // action is believed.
        return move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
    }
    // The same, then the drop there: whether it was taken.
    bool dropAt(const QMimeData &data, QPointF mapPoint, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction, bool enter = true)
    {
        // The drop is sent even when this move was refused. A false result therefore means that
        // the drop itself was turned down, not merely that the drag was.
        dragTo(data, mapPoint, modifiers, actions, enter);
        QDropEvent drop(at(mapPoint), actions, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(canvas()->viewport(), &drop);
        // Lets posted events run before the caller looks at the map, so that work the drop put off
        // is done too. The event's own answer is already fixed by then.
        vltest::processEvents();
        return drop.isAccepted();
    }
    // Callers may dereference the result directly inside a dropAt() call: the temporary pointer
    // lives until the whole expression ends, which is after the drop has been handled.
    std::unique_ptr<QMimeData> withFormat(const QString &type, const QByteArray &bytes)
    {
        auto data = std::make_unique<QMimeData>();
        data->setData(type, bytes);
        return data;
    }
    std::unique_ptr<QMimeData> withUrls(const QList<QUrl> &urls)
    {
        auto data = std::make_unique<QMimeData>();
        data->setUrls(urls);
        return data;
    }
    // Gives the path under the temporary directory. QFile's destructor closes and flushes the file
    // before the caller goes on, so it can be dropped at once.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Puts a presentation behind the document's window controller. The window factory has to be in
    // the shared services before makeWindowControllers() is called. The returned object is the one
    // the window holds, so setting its mode later takes effect without a new window.
    std::shared_ptr<DropPresentation> runPresentation(int mode)
    {
        auto presentation = std::make_shared<DropPresentation>();
        presentation->mode = mode;
        // A copy with just the window factory changed, so the other services stay as they were and
        // savedServices is still there for TearDown.
        VLDocumentServices services = savedServices;
        // The presentation is captured by value, so the factory keeps it alive even if the test
        // lets go of its own pointer.
        services.makeMainWindowController = [presentation](VLPersistentDocument *) {
            auto window = std::make_shared<DropWindow>();
            window->presentation = presentation;
            return window;
        };
        VLDocumentServices::setShared(services);
        document.makeWindowControllers();
        return presentation;
    }
    QList<std::shared_ptr<VLHyperlink>> linksOf(const NodePtr &node)
    {
        // A topic may have no list of links at all. That reads as an empty list here, so tests can
        // check the size without asking first.
        return node->topic()->links().value_or(QList<std::shared_ptr<VLHyperlink>>());
    }
    QStringList resourceNames(const NodePtr &node)
    {
        QStringList names;
        // Each entry joins name and initials, for example "Kim/K", in order of assignment, so one
        // comparison covers the people, their initials and their order.
        for (const auto &resource : node->topic()->taskResourceAssignments())
            names << resource->name() + QLatin1Char('/') + resource->initials();
        return names;
    }
    static QByteArray vCard(const QString &body, const QString &version = QStringLiteral("3.0"))
    {
        // The body goes directly before END, so each of its lines has to bring its own CRLF. Both
        // values are filled in by a single arg() call, so a percent sign in the body is not taken
        // for a place marker.
        return QStringLiteral("BEGIN:VCARD\r\nVERSION:%1\r\n%2END:VCARD\r\n").arg(version, body).toUtf8();
    }
    // The picture is 20 × 20, a size by which later checks recognise that an image came from this
    // payload.
    VLDragPayloads::MediaItem mediaItem(const QString &id, QColor colour)
    {
        VLDragPayloads::MediaItem item;
        item.imageId = id;
        item.originalFilename = id + QStringLiteral(".png");
        item.imageData = pngOf(20, 20, colour);
        return item;
    }
    // The adornment part's place is relative to its topic, so the topic's absolute location is
    // added to get a map point. The topic needs at least one adornment and a settled layout, since
    // the part's location is dereferenced unchecked.
    QPointF adornmentOrigin(const NodePtr &node)
    {
        return *visualOf(node)->adornmentPartLocation() + visualOf(node)->latestLayoutData()->absoluteLocation;
    }
    // Adds a 16 × 16 icon after those already there. The canvas needs to settle before the icon's
    // place can be used for a drag.
    std::shared_ptr<VLDAdornment> addAdornment(const NodePtr &node, QColor colour)
    {
        auto adornment = VLDAdornment::initWithDocument(&document);
        adornment->setResource(picture(16, 16, colour));
        node->topic()->addAdornment(adornment);
        return adornment;
    }
};

// --- Types and answers ---------------------------------------------------------------------------

// The type a drag is taken as: the first of the canvas's list that it
// carries; a uri list is files when it starts with a local file.
TEST_F(Drops, TheDragTypeIsTheFirstOfTheListCarried)
{
    // The data is described by a function that fills it, because QMimeData is a QObject and cannot
    // be copied into a table.
    struct Case
    {
        const char *name;
        std::function<void(QMimeData &)> fill;
        QString expected;
    };
    const Case cases[] = {
        {"trees before everything",
         [](QMimeData &d) {
             // Two known types at once: the result shows which one the list prefers, not which one
             // was set first or last.
             d.setData(VLGraftOverlayView::TopicTreeType, "x");
             d.setData(VLSCanvasView::ResourcesDragType, "x");
         },
         VLGraftOverlayView::TopicTreeType},
        {"vcard", [](QMimeData &d) { d.setData(QStringLiteral("text/x-vcard"), "x"); }, QStringLiteral("text/x-vcard")},
        {"public vcard", [](QMimeData &d) { d.setData(QStringLiteral("public.vcard"), "x"); },
         QStringLiteral("public.vcard")},
        {"colour before image",
         [](QMimeData &d) {
             // A colour and an image together are taken as the colour, although either would be
             // accepted alone.
             d.setColorData(QColor(Qt::red));
             d.setImageData(QImage(4, 4, QImage::Format_ARGB32));
         },
         VLSCanvasView::ColorDragType},
        {"image", [](QMimeData &d) { d.setImageData(QImage(4, 4, QImage::Format_ARGB32)); },
         QStringLiteral("application/x-qt-image")},
        {"png bytes", [](QMimeData &d) { d.setData(QStringLiteral("image/png"), "x"); }, QStringLiteral("image/png")},
        {"local file", [](QMimeData &d) { d.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))}); },
         VLSCanvasView::FileNamesDragType},
        {"web address", [](QMimeData &d) { d.setUrls({QUrl(QStringLiteral("https://example.com/"))}); },
         VLSCanvasView::URLDragType},
        {"empty list", [](QMimeData &d) { d.setData(QStringLiteral("text/uri-list"), ""); },
         VLSCanvasView::FileNamesDragType},
        {"image before files",
         [](QMimeData &d) {
             // The file name alone would make this a file drag. The picture bytes beside it win
             // because their type stands earlier in the list.
             d.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))});
             d.setData(QStringLiteral("image/png"), "x");
         },
         QStringLiteral("image/png")},
        {"plain text", [](QMimeData &d) { d.setText(QStringLiteral("hello")); }, QStringLiteral("text/plain")},
        {"nothing we know", [](QMimeData &d) { d.setData(QStringLiteral("application/x-other"), "x"); }, QString()},
    };
    for (const Case &c : cases) {
        QMimeData data;
        // The object is new for each case, so no format is left over from the case before.
        c.fill(data);
        EXPECT_EQ(VLSCanvasView::dropTypeForMimeData(&data), c.expected) << c.name;
    }
    const QStringList types = VLSCanvasView::supportedDragTypes();
    // Being first means that a drag carrying a topic tree is taken as a tree whatever else it
    // carries.
    EXPECT_EQ(types.first(), QStringLiteral("VLTopicNodeTreePboardType"));
    // The table has no case with an adornment and a colour together, so their order is checked on
    // the list itself.
    EXPECT_LT(types.indexOf(QStringLiteral("VLMediaAdornment")), types.indexOf(VLSCanvasView::ColorDragType));
    EXPECT_LT(types.indexOf(QStringLiteral("image/png")), types.indexOf(VLSCanvasView::FileNamesDragType));
}

// The answers over a topic and over empty canvas, Shift, Ctrl (Command)
// and text-only drags included.
TEST_F(Drops, TheAnswerFollowsTheTypeThePlaceAndTheKeys)
{
    const QString image = writeFile(QStringLiteral("photo.png"), pngOf(8, 8, Qt::green));
    const QString pdf = writeFile(QStringLiteral("paper.pdf"), "%PDF-1.4");
    const QString text = writeFile(QStringLiteral("notes.txt"), "notes");
    // The same bytes are sent below as a media image and as a background, so any difference in the
    // answer comes from the type alone.
    const QByteArray media = VLDragPayloads::mediaItemData(mediaItem(QStringLiteral("m1"), Qt::red));
    // The expected action is that of the move event, with IgnoreAction for a refusal. The place is
    // a flag because the topic's centre is worked out later, from the canvas.
    struct Case
    {
        const char *name;
        std::unique_ptr<QMimeData> data;
        bool onTopic;
        Qt::KeyboardModifiers modifiers;
        Qt::DropAction expected;
    };
    std::vector<Case> cases;
    // Each case owns its data through a unique_ptr and can be moved but not copied. An initializer
    // list would have to copy, so the cases are pushed one by one.
    auto add = [&](const char *name, std::unique_ptr<QMimeData> data, bool onTopic, Qt::KeyboardModifiers modifiers,
                   Qt::DropAction expected) {
        cases.push_back({name, std::move(data), onTopic, modifiers, expected});
    };
    // Over empty canvas a media image needs Shift, as the next case shows, while a texture is
    // taken without a key.
    add("media image, empty canvas", withFormat(QStringLiteral("VLMediaImage"), media), false, Qt::NoModifier,
        Qt::IgnoreAction);
    add("media image, empty canvas, Shift", withFormat(QStringLiteral("VLMediaImage"), media), false, Qt::ShiftModifier,
        Qt::CopyAction);
    add("texture, empty canvas", withFormat(QStringLiteral("VLMediaBackground"), media), false, Qt::NoModifier,
        Qt::CopyAction);
    add("media image, topic", withFormat(QStringLiteral("VLMediaImage"), media), true, Qt::NoModifier, Qt::CopyAction);
    add("image file, topic", withUrls({QUrl::fromLocalFile(image)}), true, Qt::NoModifier, Qt::CopyAction);
    // Ctrl does not change the answer here. It changes what the drop then does with the file,
    // which ImageFilesOpenTheChooserUnlessCtrlIsHeld checks.
    add("image file, topic, Ctrl", withUrls({QUrl::fromLocalFile(image)}), true, Qt::ControlModifier, Qt::CopyAction);
    add("pdf, topic", withUrls({QUrl::fromLocalFile(pdf)}), true, Qt::NoModifier, Qt::CopyAction);
    add("image file, empty canvas", withUrls({QUrl::fromLocalFile(image)}), false, Qt::NoModifier, Qt::IgnoreAction);
    add("image file, empty canvas, Shift", withUrls({QUrl::fromLocalFile(image)}), false, Qt::ShiftModifier,
        Qt::CopyAction);
    // Shift makes a map texture of an image, and a text file has none to give, so the key does not
    // help it.
    add("text file, empty canvas, Shift", withUrls({QUrl::fromLocalFile(text)}), false, Qt::ShiftModifier,
        Qt::IgnoreAction);
    // An empty list is still classed as files, as the type test shows, but there is no file in it
    // to act on.
    add("empty file list, topic", withFormat(QStringLiteral("text/uri-list"), ""), true, Qt::NoModifier,
        Qt::IgnoreAction);
    add("web page, topic", withUrls({QUrl(QStringLiteral("https://example.com/page"))}), true, Qt::NoModifier,
        Qt::CopyAction);
    add("vcard, topic", withFormat(QStringLiteral("text/vcard"), vCard(QStringLiteral("FN:Ann Lee\r\n"))), true,
        Qt::NoModifier, Qt::CopyAction);
    // This type is refused even over a topic, where a vCard is taken.
    add("address-book people", withFormat(QStringLiteral("ABPeopleUIDsPboardType"), "x"), true, Qt::NoModifier,
        Qt::IgnoreAction);
    // The data for this and the next cases takes more than one call to build, so it is made first
    // and then moved into its case.
    auto colour = std::make_unique<QMimeData>();
    colour->setColorData(QColor(Qt::red));
    add("colour, topic", std::move(colour), true, Qt::NoModifier, Qt::CopyAction);
    auto plain = std::make_unique<QMimeData>();
    // Text has a drag type of its own, yet it is refused over a topic; being recognised is not the
    // same as being accepted.
    plain->setText(QStringLiteral("words"));
    add("plain text, topic", std::move(plain), true, Qt::NoModifier, Qt::IgnoreAction);
    auto rich = std::make_unique<QMimeData>();
    rich->setData(QStringLiteral("text/rtf"), "{\\rtf1 x}");
    add("rich text, empty canvas, Shift", std::move(rich), false, Qt::ShiftModifier, Qt::IgnoreAction);
    auto picture = std::make_unique<QMimeData>();
    picture->setImageData(QImage(4, 4, QImage::Format_ARGB32));
    add("image, topic", std::move(picture), true, Qt::NoModifier, Qt::CopyAction);
    // This type means an adornment that this canvas is itself dragging. No such drag is under way
    // here, so there is nothing to move.
    add("adornment from elsewhere", withFormat(QStringLiteral("VLMediaAdornment"), QByteArray()), true, Qt::NoModifier,
        Qt::IgnoreAction);

    canvas();
    for (const Case &c : cases) {
        const Qt::DropAction answer = dragTo(*c.data, c.onTopic ? centreOf(a) : emptyCanvas, c.modifiers);
        EXPECT_EQ(answer, c.expected) << c.name;
        // The topic under the pointer is the drop target even when the drag is refused, as with
        // plain text, so the target alone does not tell that a drop would be taken.
        EXPECT_EQ(canvas()->dropTarget(), c.onTopic ? a.get() : nullptr) << c.name;
        // Leaving has to clear the target, and it also ends this drag so that the next case starts
        // afresh.
        QDragLeaveEvent leaving;
        QApplication::sendEvent(canvas()->viewport(), &leaving);
        EXPECT_EQ(canvas()->dropTarget(), nullptr) << c.name;
    }
}

// During a slide show or walkthrough every drag is refused; in the
// presentation's editing mode drops work.
TEST_F(Drops, ARunningPresentationRefusesEveryDrag)
{
    canvas();
    // A colour over a topic is normally accepted, so a refusal here can come from the presentation
    // alone.
    QMimeData colour;
    colour.setColorData(QColor(Qt::red));
    auto presentation = runPresentation(0);
    for (const int mode : {0, 1}) {
        presentation->mode = mode;
        EXPECT_EQ(dragTo(colour, centreOf(a)), Qt::IgnoreAction) << mode;
        // dropAt() sends the drop despite the refused move, so this checks that the drop handler
        // refuses on its own account as well.
        EXPECT_FALSE(dropAt(colour, centreOf(a))) << mode;
        EXPECT_NE(a->view()->solidFillColor(), VLThemedColor::themedColorForColor(QColor(Qt::red))) << mode;
        EXPECT_EQ(canvas()->dropTarget(), nullptr);
    }
    // The same window and presentation stay in place. That the next drop works shows that the mode
    // is asked for during the drag and not remembered from the start.
    presentation->mode = 2;
    EXPECT_TRUE(dropAt(colour, centreOf(a)));
    EXPECT_EQ(a->view()->solidFillColor(), VLThemedColor::themedColorForColor(QColor(Qt::red)));
}

// --- Colours -------------------------------------------------------------------------------------

// A colour fills the topic; with Alt alone it colours the line; a topic
// drawn as a line always takes it as its line.
TEST_F(Drops, AColourFillsOrWithAltColoursTheLine)
{
    canvas();
    QMimeData colour;
    colour.setColorData(QColor(200, 10, 10));
    // The view holds themed colours, so the plain colour is converted the same way before it is
    // compared.
    const auto expected = VLThemedColor::themedColorForColor(QColor(200, 10, 10));

    ASSERT_TRUE(dropAt(colour, centreOf(a)));
    EXPECT_TRUE(a->view()->drawsFill());
    EXPECT_EQ(a->view()->fillMode(), 0);
    EXPECT_EQ(a->view()->solidFillColor(), expected);
    // The target is forgotten after a drop too, not only when a drag leaves.
    EXPECT_EQ(canvas()->dropTarget(), nullptr);
    // One drop, one step to undo.
    undo.undo();
    // A single undo has to take back the whole drop. If the fill and its colour were separate
    // steps, the redo below could bring back just a part.
    EXPECT_NE(a->view()->solidFillColor(), expected);
    undo.redo();
    EXPECT_EQ(a->view()->solidFillColor(), expected);

    // B has not been coloured yet, so the checks tell line from fill: the line must take the
    // colour and the fill must not.
    ASSERT_TRUE(dropAt(colour, centreOf(b), Qt::AltModifier));
    EXPECT_TRUE(b->view()->drawsStroke());
    EXPECT_EQ(b->view()->strokeColor(), expected);
    EXPECT_NE(b->view()->solidFillColor(), expected);

    // Alt with another key is not Alt alone: the fill again.
    ASSERT_TRUE(dropAt(colour, centreOf(central), Qt::AltModifier | Qt::ShiftModifier));
    // With Alt and Shift together the colour goes to the fill, and the line must not have taken
    // it.
    EXPECT_EQ(central->view()->solidFillColor(), expected);
    EXPECT_NE(central->view()->strokeColor(), expected);

    // A themed colour from the colour sets is taken as it is.
    QMimeData themed;
    const VLThemedColor accent = VLThemedColor::accentColor(2, 1);
    accent.writeToMimeData(&themed);
    // Checked before the drop, because the data has to be recognised as a themed colour rather
    // than a plain one for the accent to arrive unchanged.
    ASSERT_EQ(VLSCanvasView::dropTypeForMimeData(&themed), QStringLiteral("VLThemedColor"));
    ASSERT_TRUE(dropAt(themed, centreOf(b)));
    // Equality with the accent itself, not with a colour worked out from it, is what shows that
    // the theme reference was kept.
    EXPECT_EQ(b->view()->solidFillColor(), accent);

    // A topic drawn as a line has no fill: the line takes the colour.
    ASSERT_FALSE(a1->view()->canDrawFill());
    ASSERT_TRUE(dropAt(colour, centreOf(a1)));
    EXPECT_EQ(a1->view()->strokeColor(), expected);
}

// --- Files and addresses -------------------------------------------------------------------------

// A folder becomes a hyperlink to its path without a question; another
// file asks "Attach or Link to file": Cancel changes nothing, "Hyperlink to
// File" links it by name, "Attach File" attaches a copy.
TEST_F(Drops, FoldersLinkAndFilesAskWhetherToAttachOrLink)
{
    canvas();
    // The fixture's temporary directory serves as the folder, so the path is known to exist.
    const auto folder = withUrls({QUrl::fromLocalFile(files.path())});
    ASSERT_TRUE(dropAt(*folder, centreOf(a)));
    ASSERT_EQ(linksOf(a).size(), 1);
    EXPECT_EQ(linksOf(a).first()->url(), files.path());
    // A folder's link gets no display name, unlike the file link further down, which is named
    // after its file.
    EXPECT_TRUE(linksOf(a).first()->displayName().isEmpty());
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());

    const QString path = writeFile(QStringLiteral("plan.txt"), "the plan");
    const auto file = withUrls({QUrl::fromLocalFile(path)});
    // The answer is queued before the drop, because the question is asked and answered while
    // dropAt() is running.
    alerts->enqueueAnswerWithTitle(QStringLiteral("Cancel"));
    // Cancel still counts as a drop that was taken. The result tells that the canvas dealt with
    // the data, not that the map changed.
    EXPECT_TRUE(dropAt(*file, centreOf(b)));
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    const VLAlert asked = alerts->shownAlerts().first();
    EXPECT_EQ(asked.messageText, QStringLiteral("Attach or Link to file"));
    EXPECT_EQ(asked.buttonTitles, (QStringList{QStringLiteral("Attach File"), QStringLiteral("Cancel"),
                                               QStringLiteral("Hyperlink to File")}));
    // Both outcomes are checked, since Cancel must create neither a link nor an attachment.
    EXPECT_TRUE(linksOf(b).isEmpty());
    EXPECT_TRUE(b->topic()->attachments().isEmpty());

    alerts->enqueueAnswerWithTitle(QStringLiteral("Hyperlink to File"));
    EXPECT_TRUE(dropAt(*file, centreOf(b)));
    ASSERT_EQ(linksOf(b).size(), 1);
    EXPECT_EQ(linksOf(b).first()->url(), path);
    EXPECT_EQ(linksOf(b).first()->displayName(), QStringLiteral("plan.txt"));

    alerts->enqueueAnswerWithTitle(QStringLiteral("Attach File"));
    EXPECT_TRUE(dropAt(*file, centreOf(b)));
    // The link from the drop before stays on the topic; attaching adds to a separate list.
    ASSERT_EQ(b->topic()->attachments().size(), 1);
    EXPECT_NE(b->topic()->attachments().first()->resource(), nullptr);

    // A file that cannot be copied: told, and no attachment without a file.
    const QString gone = files.filePath(QStringLiteral("gone.txt"));
    alerts->enqueueAnswerWithTitle(QStringLiteral("Attach File"));
    EXPECT_TRUE(dropAt(*withUrls({QUrl::fromLocalFile(gone)}), centreOf(a1)));
    EXPECT_TRUE(a1->topic()->attachments().isEmpty());
    // Three questions about plan.txt, one about gone.txt and then the failure message make five
    // alerts.
    ASSERT_EQ(alerts->shownAlerts().size(), 5);
    EXPECT_EQ(alerts->shownAlerts().last().messageText, QStringLiteral("The file could not be attached"));
}

// An image file (or a PDF with Ctrl alone) opens the chooser on the topic;
// Ctrl alone makes an image file a file to attach or link.
TEST_F(Drops, ImageFilesOpenTheChooserUnlessCtrlIsHeld)
{
    canvas();
    const QString image = writeFile(QStringLiteral("photo.png"), pngOf(8, 8, Qt::green));
    const auto data = withUrls({QUrl::fromLocalFile(image)});
    ASSERT_TRUE(dropAt(*data, centreOf(a)));
    VLSImageDropOverlayView *chooser = canvas()->imageDropOverlay();
    ASSERT_NE(chooser, nullptr);
    // The chooser has to be bound to the topic under the pointer, since that is where the chosen
    // image will go.
    EXPECT_EQ(chooser->visual(), visualOf(a));
    EXPECT_EQ(chooser->imageDictionary().value(QStringLiteral("fullyQualifiedURL")).toString(),
              QUrl::fromLocalFile(image).toString());
    // The first chooser is closed and its events are run, so that the null check after the Ctrl
    // drop speaks for that drop and not for this one.
    chooser->close();
    vltest::processEvents();

    alerts->enqueueAnswerWithTitle(QStringLiteral("Hyperlink to File"));
    ASSERT_TRUE(dropAt(*data, centreOf(b), Qt::ControlModifier));
    // The same file that opened the chooser before now goes through the question, answered above
    // with a hyperlink, so no chooser may appear.
    EXPECT_EQ(canvas()->imageDropOverlay(), nullptr);
    EXPECT_EQ(linksOf(b).size(), 1);
}

// A web address becomes a hyperlink with its escapes decoded, named by the
// browser's "text/x-moz-url"; "message:" addresses get their "//".
TEST_F(Drops, AddressesBecomeHyperlinks)
{
    canvas();
    auto page = withUrls({QUrl(QStringLiteral("https://example.com/a%20b?q=%C3%A9"))});
    // The address comes first, then a line break and the title. The title ends in a control
    // character that XML does not allow, to show that it is removed.
    const QString mozUrl = QStringLiteral("https://example.com/a%20b\nThe Page\u0001");
    // The format holds UTF-16 text, so the string's units are copied as they lie in memory, two
    // bytes for each, without a terminator.
    page->setData(QStringLiteral("text/x-moz-url"),
                  QByteArray(reinterpret_cast<const char *>(mozUrl.utf16()), mozUrl.size() * 2));
    ASSERT_TRUE(dropAt(*page, centreOf(a)));
    ASSERT_EQ(linksOf(a).size(), 1);
    // The escape %20 becomes a space, and the two escapes %C3%A9 together are the UTF-8 form of
    // one letter, é.
    EXPECT_EQ(linksOf(a).first()->url(), QStringLiteral("https://example.com/a b?q=\u00e9"));
    EXPECT_EQ(linksOf(a).first()->displayName(), QStringLiteral("The Page")) << "cleaned of what XML cannot hold";

    const auto mail = withUrls({QUrl(QStringLiteral("message:%3C1234@example.com%3E"))});
    ASSERT_TRUE(dropAt(*mail, centreOf(b)));
    ASSERT_EQ(linksOf(b).size(), 1);
    // The escapes %3C and %3E turn into angle brackets, and the slashes are put in after the
    // scheme, which the dropped address did not have.
    EXPECT_EQ(linksOf(b).first()->url(), QStringLiteral("message://<1234@example.com>"));
}

// --- Task resources ------------------------------------------------------------------------------

// Resources from the inspector are assigned once (one notice); vCards make
// a new resource each time; a nameless person is skipped; a malformed
// payload is refused with no change.
TEST_F(Drops, ResourcesAndPeopleAreAssigned)
{
    canvas();
    NoticeLog notices;
    VLNotificationCenter::defaultCenter().addObserver(&notices, &NoticeLog::heard,
                                                      QStringLiteral("VLTaskResourceAssigned"));
    const auto kim = root->createTaskResource();
    kim->setName(QStringLiteral("Kim"));
    kim->setInitials(QStringLiteral("K"));
    // The second id belongs to no resource. It has to be passed over without spoiling the drop or
    // adding a name to the topic.
    const auto list = withFormat(QStringLiteral("VLResourcesPBoard"),
                                 VLDragPayloads::resourceIdsData({kim->vlObjectId(), QStringLiteral("nobody")}));
    ASSERT_TRUE(dropAt(*list, centreOf(a)));
    // The repeated drop is still reported as taken, but it must neither assign Kim twice nor post
    // a second notice.
    ASSERT_TRUE(dropAt(*list, centreOf(a)));
    EXPECT_EQ(resourceNames(a), QStringList{QStringLiteral("Kim/K")});
    ASSERT_EQ(notices.seen.size(), 1);
    // The notice is posted for the topic, not for the resource or the canvas.
    EXPECT_EQ(notices.seen.first().object(), a->topic().get());

    const auto card =
        withFormat(QStringLiteral("text/vcard"), vCard(QStringLiteral("N:lee;ann;;;\r\nFN:Ann Lee\r\nUID:u-1\r\n")));
    ASSERT_TRUE(dropAt(*card, centreOf(b)));
    ASSERT_TRUE(dropAt(*card, centreOf(a1)));
    EXPECT_EQ(resourceNames(b), QStringList{QStringLiteral("ann lee/AL")});
    EXPECT_EQ(resourceNames(a1), QStringList{QStringLiteral("ann lee/AL")});
    // The same card on two topics gives two separate resources, even though the name and the UID
    // agree.
    EXPECT_NE(b->topic()->taskResourceAssignments().first(), a1->topic()->taskResourceAssignments().first());
    // The card's UID is not carried over into the resource's own identifier field.
    EXPECT_TRUE(b->topic()->taskResourceAssignments().first()->abUniqueId().isEmpty());

    // vCard files come first in a file drop: no question is asked.
    const QString cardFile =
        writeFile(QStringLiteral("bo.VCF"), vCard(QStringLiteral("FN:Bo Diaz\r\n"), QStringLiteral("4.0")));
    const QString other = writeFile(QStringLiteral("other.txt"), "x");
    // The text file beside the card would normally raise the attach question. The card settles the
    // whole drop, so the file is not asked about.
    ASSERT_TRUE(dropAt(*withUrls({QUrl::fromLocalFile(cardFile), QUrl::fromLocalFile(other)}), centreOf(a)));
    EXPECT_EQ(resourceNames(a), (QStringList{QStringLiteral("Kim/K"), QStringLiteral("Bo Diaz/BD")}));
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());

    // Taken just before the two bad payloads, so that the comparison below covers both of them.
    const int before = int(root->taskResources().size());
    // A well-formed card without a name counts as taken although it adds nobody; the trace it
    // leaves is the logged message checked below.
    EXPECT_TRUE(
        dropAt(*withFormat(QStringLiteral("public.vcard"), vCard(QStringLiteral("UID:u-2\r\n"))), centreOf(central)));
    // Unlike the nameless card, a list of ids with the wrong structure is refused outright.
    EXPECT_FALSE(
        dropAt(*withFormat(QStringLiteral("VLResourcesPBoard"), "<plist><dict></dict></plist>"), centreOf(central)));
    EXPECT_EQ(root->taskResources().size(), before);
    EXPECT_TRUE(memory->messages().contains(QStringLiteral("Person with UUID u-2 has no name!")));
    EXPECT_TRUE(central->topic()->taskResourceAssignments().isEmpty());
    // The log is a local object while the notification centre is shared, so it is taken off the
    // centre before it goes out of scope.
    VLNotificationCenter::defaultCenter().removeObserver(&notices);
}

// --- Media and images ----------------------------------------------------------------------------

// A media image on a topic opens the chooser with its image and tells the
// library; a texture on empty canvas becomes the map's texture.
TEST_F(Drops, MediaImagesGoToTheChooserOrTheMapTexture)
{
    canvas();
    NoticeLog notices;
    VLNotificationCenter::defaultCenter().addObserver(&notices, &NoticeLog::heard,
                                                      QStringLiteral("VLDroppedMediaImage"));
    const QByteArray media = VLDragPayloads::mediaItemData(mediaItem(QStringLiteral("clip-7"), Qt::red));
    ASSERT_TRUE(dropAt(*withFormat(QStringLiteral("VLMediaImage"), media), centreOf(a)));
    VLSImageDropOverlayView *chooser = canvas()->imageDropOverlay();
    ASSERT_NE(chooser, nullptr);
    // The size 20 × 20 identifies the picture as the one packed by mediaItem().
    EXPECT_EQ(chooser->imageDictionary().value(QStringLiteral("image")).value<QImage>().size(), QSize(20, 20));
    ASSERT_EQ(notices.seen.size(), 1);
    // The notice carries the id of the media item, so a listener can tell which item was used
    // without seeing the picture.
    EXPECT_EQ(notices.seen.first().userInfo().value(QStringLiteral("imageId")).toString(), QStringLiteral("clip-7"));
    // Closing it now lets the check at the end of the test show that the bad payloads opened no
    // chooser of their own.
    chooser->close();
    vltest::processEvents();

    ASSERT_TRUE(dropAt(*withFormat(QStringLiteral("VLMediaBackground"), media), emptyCanvas));
    EXPECT_EQ(map->textureNSImage().size(), QSize(20, 20));

    // A plain image becomes the texture only with Shift.
    QMimeData image;
    // A size different from the 20 × 20 texture already set, so that a replaced texture can be
    // told from an unchanged one.
    QImage nine(9, 9, QImage::Format_ARGB32);
    nine.fill(Qt::darkGreen);
    image.setImageData(nine);
    // The refusal is checked on the move alone; the drop with Shift then begins a new drag with
    // its own enter event.
    EXPECT_EQ(dragTo(image, emptyCanvas), Qt::IgnoreAction);
    ASSERT_TRUE(dropAt(image, emptyCanvas, Qt::ShiftModifier));
    EXPECT_EQ(map->textureNSImage().size(), QSize(9, 9));

    // Foreign or damaged payloads are refused and change nothing.
    QByteArray other = media;
    // Changes a number in an otherwise intact payload. Its picture is still complete, so the
    // refusal has to come from that number.
    other.replace("<integer>1</integer>", "<integer>9</integer>");
    EXPECT_FALSE(dropAt(*withFormat(QStringLiteral("VLMediaImage"), other), centreOf(b)));
    EXPECT_FALSE(dropAt(*withFormat(QStringLiteral("VLMediaImage"), "garbage"), centreOf(b)));
    // The earlier chooser is gone by now, so null here means that neither bad payload opened one.
    EXPECT_EQ(canvas()->imageDropOverlay(), nullptr);
    VLNotificationCenter::defaultCenter().removeObserver(&notices);
}

// A topic image dragged from another window is placed from its serialized
// dictionary, not from the picture beside it.
TEST_F(Drops, ASerializedTopicImageFromElsewhereKeepsItsOwnImage)
{
    // The size 30 × 10 is the mark by which the picture is recognised after its journey to topic
    // B.
    a->topic()->setImageLeft(picture(30, 10, Qt::blue));
    canvas();
    // The quadrant has to match the side on which the image was set above; this is the image that
    // gets serialized.
    const QByteArray serialized = visualOf(a)->serializedTopicImageInQuadrant(VLSImageDropOverlayView::LeftQuadrant);
    ASSERT_FALSE(serialized.isEmpty());
    QMimeData data;
    // Both formats go into one object, so the canvas has to choose between them. The sizes, 30 ×
    // 10 against 5 × 5, reveal its choice.
    data.setData(VLSerializedTopicImagePboardType, serialized);
    data.setImageData(QImage(5, 5, QImage::Format_ARGB32)); // the picture beside it
    ASSERT_EQ(dragTo(data, centreOf(b)), Qt::CopyAction);
    ASSERT_TRUE(dropAt(data, centreOf(b)));
    VLSImageDropOverlayView *chooser = canvas()->imageDropOverlay();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->visual(), visualOf(b));
    // Finishes the choice directly instead of clicking in the chooser. The image came from the
    // left and goes to the top, so its new place follows the chosen quadrant and not the one it
    // was taken from.
    canvas()->completeImageDropOnVisual(visualOf(b), VLSImageDropOverlayView::TopQuadrant, chooser->imageDictionary(),
                                        false);
    ASSERT_NE(b->topic()->imageTop(), nullptr);
    EXPECT_EQ(b->topic()->imageTop()->image().size(), QSize(30, 10));
}

// --- Adornments ----------------------------------------------------------------------------------

// Adornments from the library go in at the gap under the pointer, in
// order; on a topic without adornments at the end; the cursor blinks
// meanwhile and hides after the drop.
TEST_F(Drops, LibraryAdornmentsGoInAtTheGap)
{
    const auto first = addAdornment(a, Qt::red);
    const auto second = addAdornment(a, Qt::green);
    canvas();
    // The gaps are worked out from the laid-out icons, so layout has to be finished before a point
    // is aimed at one.
    settle();
    // Two pictures of different colours, so the checks can follow the order in which they are
    // inserted.
    const QByteArray payload = VLDragPayloads::mediaItemsData(
        {mediaItem(QStringLiteral("x"), Qt::blue), mediaItem(QStringLiteral("y"), Qt::yellow)});
    const auto data = withFormat(QStringLiteral("VLMediaAdornmentArray"), payload);
    // Icons start 25 apart in this part, so 25 across is where the second one begins. That is the
    // gap with index 1, between red and green.
    const QPointF gap1 = adornmentOrigin(a) + QPointF(25, 5);
    ASSERT_EQ(dragTo(*data, gap1), Qt::CopyAction);
    EXPECT_EQ(canvas()->adornmentInsertionIndex(), 1);
    EXPECT_TRUE(canvas()->externalDraggingAdornments());
    EXPECT_TRUE(canvas()->cursorBlinkTimer()->isActive());
    EXPECT_EQ(canvas()->cursorBlinkTimer()->interval(), 500);
    // The blink is stepped by hand instead of waiting for the timer. Each call switches the cursor
    // over: on here, off at the next call.
    canvas()->blinkCursor();
    EXPECT_TRUE(canvas()->cursorShowing());
    EXPECT_TRUE(visualOf(a)->adornmentCursorShowing());
    const double s = canvas()->viewScale();
    const QPointF part = *visualOf(a)->adornmentPartLocation();
    // The cursor stands at 24, one unit before the second icon starts at 25. Its place and height
    // follow the view's scale, while its width stays one pixel.
    EXPECT_EQ(visualOf(a)->adornmentCursorRect(), QRectF(part.x() * s + 24 * s, part.y() * s, 1, 24 * s));
    canvas()->blinkCursor();
    EXPECT_FALSE(visualOf(a)->adornmentCursorShowing());
    // Turns the cursor on again, so that its being hidden after the drop is the drop's doing and
    // not the state the blinking left behind.
    canvas()->blinkCursor();

    // No new enter event: the drop continues the drag above, with its insertion index and blinking
    // cursor still in force.
    ASSERT_TRUE(dropAt(*data, gap1, Qt::NoModifier, Qt::CopyAction | Qt::MoveAction, false));
    const auto &list = a->topic()->adornments();
    // Two were there and two came in at index 1, so red stays first and green moves from 1 to 3.
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0], first);
    EXPECT_EQ(list[3], second);
    // The new icons are told apart by a pixel, since their pictures were made from the payload and
    // there is no earlier object to compare with.
    EXPECT_EQ(list[1]->resource()->image().pixelColor(2, 2), QColor(Qt::blue));
    EXPECT_EQ(list[2]->resource()->image().pixelColor(2, 2), QColor(Qt::yellow));
    // An index of -1 means that no gap is marked.
    EXPECT_EQ(canvas()->adornmentInsertionIndex(), -1);
    EXPECT_FALSE(visualOf(a)->adornmentCursorShowing());
    EXPECT_FALSE(canvas()->cursorBlinkTimer()->isActive()) << "only while a drag is over the canvas";

    ASSERT_TRUE(dropAt(*data, centreOf(b)));
    EXPECT_EQ(b->topic()->adornments().size(), 2);
    // A payload without items is refused, and the count below shows that the two icons already
    // there are left alone.
    EXPECT_FALSE(dropAt(*withFormat(QStringLiteral("VLMediaAdornmentArray"), "<plist/>"), centreOf(b)));
    EXPECT_EQ(b->topic()->adornments().size(), 2);
}

// An adornment dragged by this canvas: within its topic to a later gap it
// lands in that gap; onto its own gap it is refused; to another topic it
// moves (Alt: copies); onto empty canvas it goes with a puff.  Once the
// drag has ended the same type deletes nothing.
TEST_F(Drops, DraggedAdornmentsMoveCopyAndGo)
{
    const auto red = addAdornment(a, Qt::red);
    const auto green = addAdornment(a, Qt::green);
    const auto blue = addAdornment(a, Qt::blue);
    canvas();
    settle();
    // Set anew before each drag. The executor calls it by reference, so it runs whatever the test
    // put here last.
    std::function<void(const QMimeData &)> whileDragging;
    // Takes the place of Qt's blocking drag loop: the test moves and drops from inside the running
    // drag, while the mime data exists and the canvas still knows what it is dragging. It reports
    // MoveAction whatever the drop did, and the Alt copy below shows that the source is not
    // removed on that report.
    VLSCanvasView::setDragExecutor([&](QDrag *drag, Qt::DropActions, Qt::DropAction) {
        whileDragging(*drag->mimeData());
        return Qt::MoveAction;
    });
    const Qt::DropActions offered = VLSCanvasView::draggingSourceOperationMaskForLocal(true);
    // Carries out a whole drag with the mouse: press on the icon, move until the drag starts,
    // release and settle. By the time it returns, whileDragging has had its turn and the layout
    // fits the new lists.
    auto dragAdornment = [&](const std::shared_ptr<VLDAdornment> &adornment, const NodePtr &node) {
        // Looked up at each call, because earlier drags change the order. Blue starts at index 2
        // but is at 1 once green has left.
        const int index = int(node->topic()->adornments().indexOf(adornment));
        // Icons are 16 wide and start 25 apart, so adding 8 hits the middle: index 0 gives 8,
        // index 2 gives 58.
        const QPointF icon = adornmentOrigin(node) + QPointF(25 * index + 8, 8);
        const QPoint point = at(icon);
        QTest::mousePress(canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        // A move of 20 pixels both ways, far enough to be a drag and not a click. The event names
        // no button of its own but reports the left one as held.
        QMouseEvent move(QEvent::MouseMove, point + QPoint(20, 20),
                         canvas()->viewport()->mapToGlobal(point + QPoint(20, 20)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(canvas()->viewport(), &move);
        QTest::mouseRelease(canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, point + QPoint(20, 20));
        vltest::processEvents();
        settle();
    };

    // Red to the gap before blue: it ends up there.
    whileDragging = [&](const QMimeData &data) {
        EXPECT_TRUE(canvas()->isDraggingAdornment());
        // Red is at index 0, so the gap at offset 0 is the one it already stands in, and dropping
        // there would change nothing.
        EXPECT_EQ(dragTo(data, adornmentOrigin(a) + QPointF(0, 5), Qt::NoModifier, offered), Qt::IgnoreAction)
            << "its own gap";
        // Offset 50 is gap 2, counted while red is still in the list. Taking red out of index 0
        // shifts that gap to 1, which gives green, red, blue.
        EXPECT_TRUE(dropAt(data, adornmentOrigin(a) + QPointF(50, 5), Qt::NoModifier, offered, false));
    };
    dragAdornment(red, a);
    EXPECT_EQ(a->topic()->adornments(), (QList<std::shared_ptr<VLDAdornment>>{green, red, blue}));
    EXPECT_EQ(canvas()->internalDraggingAdornment(), nullptr) << "forgotten once the drag ended";

    // Green to topic B, copied with Alt, then moved.
    whileDragging = [&](const QMimeData &data) {
        EXPECT_EQ(dragTo(data, centreOf(b), Qt::AltModifier, offered), Qt::CopyAction);
        // The drop repeats Alt, since its own modifiers and not those of the move before decide
        // between copy and move.
        EXPECT_TRUE(dropAt(data, centreOf(b), Qt::AltModifier, offered, false));
    };
    dragAdornment(green, a);
    EXPECT_EQ(a->topic()->adornments().size(), 3);
    EXPECT_EQ(b->topic()->adornments().size(), 1);
    // A new drag, so it starts with an enter event. Without Alt the icon has to leave topic A.
    whileDragging = [&](const QMimeData &data) { EXPECT_TRUE(dropAt(data, centreOf(b), Qt::NoModifier, offered)); };
    const auto greenImage = green->resource();
    dragAdornment(green, a);
    EXPECT_EQ(a->topic()->adornments(), (QList<std::shared_ptr<VLDAdornment>>{red, blue}));
    ASSERT_EQ(b->topic()->adornments().size(), 2);
    // The pointers are compared, so this asks for the same picture object and not just a picture
    // that looks alike.
    EXPECT_EQ(b->topic()->adornments()[0]->resource(), greenImage);

    // Blue onto empty canvas: deleted, with the puff.
    whileDragging = [&](const QMimeData &data) {
        // Over empty canvas the answer is LinkAction, which sets removal apart from a move or a
        // copy and goes with the vanishing cursor.
        EXPECT_EQ(dragTo(data, emptyCanvas, Qt::NoModifier, offered), Qt::LinkAction);
        EXPECT_EQ(canvas()->dropCursor(), VLSCanvasView::DropCursor::DisappearingItem);
        EXPECT_TRUE(dropAt(data, emptyCanvas, Qt::NoModifier, offered, false));
    };
    // Counted before the drag, so the puff shows up as exactly one more, however many overlays the
    // canvas already has.
    const int overlaysBefore = int(canvas()->overlays().size());
    dragAdornment(blue, a);
    EXPECT_EQ(a->topic()->adornments(), (QList<std::shared_ptr<VLDAdornment>>{red}));
    EXPECT_EQ(canvas()->overlays().size(), overlaysBefore + 1) << "the puff";
    // The puff removes itself after a short animation, so real time has to pass with the event
    // loop running.
    QTest::qWait(400);
    EXPECT_EQ(canvas()->overlays().size(), overlaysBefore) << "the puff fades away";

    // Red onto a link line, which takes no adornments: deleted.
    const auto line = VLDTopicNode::createLinkLineFromTopicNode(a1, b);
    ASSERT_TRUE(line);
    line->setIsAutomaticLinkLine(true);
    // The line was made directly in the model, so the visual controller is told about it, and its
    // layer is asked for after the canvas has settled.
    canvas()->mapVisualController()->linkLinesChanged({line.get()});
    settle();
    VLSLinkLineLayer *lineLayer = canvas()->mapVisualController()->getLinkLineVisualForTopicNode(line.get());
    ASSERT_TRUE(lineLayer);
    // A point of the line that the canvas's hit test gives the line for.
    QPointF onLine;
    // Other things may cover parts of the line, so points from 10 to 90 percent along it are tried
    // until the hit test gives this line first. The two ends, where the topics are, are left out.
    bool found = false;
    for (int step = 1; step < 10 && !found; ++step) {
        const QPointF candidate = lineLayer->linkLinePath().painterPath().pointAtPercent(step / 10.0);
        // Goes to a whole pixel and back, so the hit test is asked about the same spot that
        // dragTo() will later send, without a rounding difference.
        const QPointF pixel = canvas()->mapToScene(at(candidate));
        const auto under = canvas()->mouseDispatch()->linkLineNodesUnderPoint(pixel);
        if (!under.isEmpty() && under.first() == line.get()) {
            onLine = pixel;
            found = true;
        }
    }
    // Without such a point the drag below would fall on something else and prove nothing about
    // lines.
    ASSERT_TRUE(found);
    whileDragging = [&](const QMimeData &data) {
        EXPECT_EQ(dragTo(data, onLine, Qt::NoModifier, offered), Qt::LinkAction);
        // The line really is the drop target, so the removal comes from its not taking adornments
        // and not from the pointer having missed it.
        EXPECT_EQ(canvas()->dropTarget(), line.get());
        EXPECT_EQ(canvas()->dropCursor(), VLSCanvasView::DropCursor::DisappearingItem);
        EXPECT_TRUE(dropAt(data, onLine, Qt::NoModifier, offered, false));
    };
    dragAdornment(red, a);
    EXPECT_TRUE(a->topic()->adornments().isEmpty());
    // Gives topic A something to lose, so the checks that follow can notice a wrong deletion.
    const auto gray = addAdornment(a, Qt::gray);
    settle();

    // The type alone, after the drag: nothing to delete or move.
    const auto stale = withFormat(QStringLiteral("VLMediaAdornment"), QByteArray());
    EXPECT_EQ(dragTo(*stale, emptyCanvas, Qt::NoModifier, offered), Qt::IgnoreAction);
    EXPECT_FALSE(dropAt(*stale, emptyCanvas, Qt::NoModifier, offered));
    EXPECT_FALSE(dropAt(*stale, centreOf(b), Qt::NoModifier, offered));
    EXPECT_EQ(a->topic()->adornments(), QList<std::shared_ptr<VLDAdornment>>{gray});
    // The two icons are the copied and the moved green one, so the last drop on B added nothing.
    EXPECT_EQ(b->topic()->adornments().size(), 2);
}

// --- Grafts --------------------------------------------------------------------------------------

// Topic trees dragged in from elsewhere (the outline, another window) are
// handed to a graft overlay in the canvas's scene, which takes the rest of
// the drag and grafts them.
TEST_F(Drops, TopicTreesFromElsewhereAreGrafted)
{
    canvas();
    settle();
    QMimeData data;
    // The tree is one of this map's own topics, but no drag of this canvas is under way, so it is
    // treated like a tree from elsewhere.
    data.setData(VLGraftOverlayView::TopicTreeType,
                 VLArchiver::archivedDataWithRootObject(map->dictionaryRepresentationOfTopicsInArray({b.get()})));
    ASSERT_EQ(canvas()->graftOverlay(), nullptr);
    // The point is 40 right of the centre of a topic 100 wide, so it is still 10 inside the right
    // edge. The move's answer is not looked at; what matters is the overlay it creates.
    dragTo(data, centreOf(a1) + QPointF(40, 0));
    ASSERT_NE(canvas()->graftOverlay(), nullptr);
    EXPECT_EQ(canvas()->graftOverlay()->targetNode(), a1.get());
    // Sent without a new enter event, so the drop belongs to the drag for which the overlay was
    // created.
    ASSERT_TRUE(dropAt(data, centreOf(a1) + QPointF(40, 0), Qt::NoModifier, Qt::CopyAction | Qt::MoveAction, false));
    settle();
    EXPECT_EQ(a1->children().size(), 1);
    // The overlay may go away after the drop has returned, so pending events are run before
    // checking that it is gone.
    vltest::processEvents();
    EXPECT_EQ(canvas()->graftOverlay(), nullptr);

    // A drag that leaves takes its overlay with it.
    dragTo(data, centreOf(a));
    ASSERT_NE(canvas()->graftOverlay(), nullptr);
    // Nothing has been dropped this time, so leaving is what has to remove the overlay. Otherwise
    // it would stay in the scene after its drag.
    QDragLeaveEvent leaving;
    QApplication::sendEvent(canvas()->viewport(), &leaving);
    vltest::processEvents();
    EXPECT_EQ(canvas()->graftOverlay(), nullptr);
}

} // namespace
