// The action-item bubble and the hyperlink editor on a bound canvas: placing
// the bubble, closing it, and adding, editing, following and deleting a
// topic's links through the real canvas, its scene and its proxy widgets.

#include "InteractionTestSupport.h"
#include "model/HiddenLinkTarget.h"

#include "canvas/VLSActionItemVisualLayer.h"
#include "canvas/interaction/VLHyperlinkEditorController.h"
#include "canvas/interaction/VLSHyperlinkEditorOverlayView.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLHyperlink.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLLinkTextField.h"
#include "platform/VLLogger.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWorkspace.h"
#include "richtext/VLNotesEditorView.h"
#include "shapes/VLVGenericActionItem.h"
#include "shapes/VLVPartsArrays.h"
#include "support/RecordingWorkspace.h"

#include <QApplication>
#include <QDialog>
#include <QGraphicsProxyWidget>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace canvastest;

namespace {

using LinkPtr = std::shared_ptr<VLHyperlink>;


// A bubble with rows of a fixed size.
class FixedRowsBubble : public VLSActionItemView
{
public:
    // The row widget must exist before refreshContent() runs, since both contentSize() and the
    // stacking read it. Calling that virtual method here reaches this class's own version, because
    // the base part is already built by then.
    FixedRowsBubble(VLSCanvasView *canvas, const QPointF &anchor, QSize rows) : VLSActionItemView(canvas, anchor)
    {
        m_row = new QWidget;
        m_row->resize(rows);
        refreshContent();
    }
    // The bubble owns its row. The stacked views are released first, while the row is still alive,
    // and only then is the widget deleted.
    ~FixedRowsBubble() override
    {
        releaseStackedViews();
        delete m_row;
    }
    QSizeF contentSize() const override { return m_row->size(); }
    // The frame is sized from the content before the row is stacked into it. With rows of 200 x 60
    // the frame comes out as 230 x 66, the size the tests below count on.
    void refreshContent() override
    {
        updateContentFrameWithContentSize(contentSize());
        stackViews({m_row});
    }
    QWidget *row() const { return m_row; }

private:
    QWidget *m_row;
};

// Fixture that swaps the process-wide alert presenter and workspace for recording ones, so a test
// can queue answers and read back what was asked and opened. Its helpers act on the canvas
// viewport through mouse events, so a click passes through the scene and the proxy widgets before
// it reaches a button in the bubble.
struct HyperlinkEditor : InteractionFixture
{
    // These are held by shared pointer because the shared presenter, the shared workspace and the
    // logger are given the same objects that the tests inspect.
    std::shared_ptr<VLScriptedAlertPresenter> alerts = std::make_shared<VLScriptedAlertPresenter>();
    std::shared_ptr<vltest::RecordingWorkspace> desktop = std::make_shared<vltest::RecordingWorkspace>();
    std::shared_ptr<VLMemoryAppender> log = std::make_shared<VLMemoryAppender>();

    void SetUp() override
    {
        InteractionFixture::SetUp();
        VLAlertPresenter::setSharedPresenter(alerts);
        VLWorkspace::setSharedWorkspace(desktop);
        VLLogger::addAppender(log);
        // The "don't show again" answer lives in the shared user defaults and would outlast a
        // test. It is removed both here and in TearDown, so that the question about opening a link
        // is asked again in each test.
        VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("DontShowHyperlinkWarning"));
    }
    void TearDown() override
    {
        // Overlays are removed first and the event queue is run after, while the scripted
        // presenters and the log are still in place for whatever that work calls. The shared
        // objects are reset next, and the base fixture is torn down last.
        if (controller && controller->mapView())
            controller->mapView()->removeOverlayWindows();
        vltest::processEvents();
        VLLogger::removeAppender(log);
        VLWorkspace::setSharedWorkspace(nullptr);
        VLAlertPresenter::setSharedPresenter(nullptr);
        VLFilePanelPresenter::setSharedPresenter(nullptr);
        VLNotesEditorView::setWindowHooks({});
        VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("DontShowHyperlinkWarning"));
        InteractionFixture::TearDown();
    }

    void giveLinks(const VLDTopicNode::NodePtr &node, const QList<LinkPtr> &links)
    {
        // The return value is dropped: the call is made for its effect, so that the canvas is
        // there before the links change. settle() then lets the change reach the visuals, because
        // the icon that the tests click is looked up in the topic's layers.
        canvas();
        node->topic()->setLinks(links);
        settle();
    }
    VLSActionItemVisualLayer *actionItems(const VLDTopicNode::NodePtr &node)
    {
        // The cast gives null both when the topic has no action item layer and when the part is of
        // another type. iconCentre() relies on that.
        return dynamic_cast<VLSActionItemVisualLayer *>(
            visualOf(node)->outsidePartsLayers().value(VLVPartType::ActionItems));
    }
    // The hyperlinks icon's centre in zoomed coordinates.
    QPointF iconCentre(const VLDTopicNode::NodePtr &node)
    {
        // A null point stands for "no icon", for want of either the layer or the item. Otherwise
        // the centre is multiplied by the view scale: an icon centred at (100, 50) in the map
        // gives (200, 100) at zoom 2.
        VLSActionItemVisualLayer *layer = actionItems(node);
        const auto item = layer ? layer->itemWithIdentifier(VLMTopicShapeModelBase::HyperlinksIdentifier) : nullptr;
        return item ? layer->rectForItem(item.get()).center() * canvas()->viewScale() : QPointF();
    }
    QPoint viewportPointOfZoomed(const QPointF &zoomed)
    {
        // Anchors and frames of a bubble are in zoomed coordinates, while the scene is in map
        // coordinates, so the scale is divided out before the view maps the point. At zoom 2 the
        // zoomed point (200, 100) is the scene point (100, 50).
        return canvas()->mapFromScene(zoomed / canvas()->viewScale());
    }
    VLSHyperlinkEditorOverlayView *editor()
    {
        // The search ends at the first hyperlink editor found. One that has been closed but is
        // still in the overlay list counts as no editor, so a null result means that nothing is
        // open for the user.
        for (VLSCanvasOverlay *overlay : canvas()->overlays()) {
            if (auto *open = qobject_cast<VLSHyperlinkEditorOverlayView *>(overlay))
                return open->isClosed() ? nullptr : open;
        }
        return nullptr;
    }
    // Opens the editor as a user does: a click on the topic's icon.
    VLSHyperlinkEditorOverlayView *clickIcon(const VLDTopicNode::NodePtr &node)
    {
        // The press and release go to the viewport at the icon's current place, so scrolling and
        // zoom are taken into account. Events are run before the lookup because opening may finish
        // in queued work; the result is null if the click opened nothing.
        QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          viewportPointOfZoomed(iconCentre(node)));
        vltest::processEvents();
        return editor();
    }
    // Where a widget of the bubble shows in the canvas's viewport.
    QPoint viewportPointOf(QWidget *widget, QPoint inWidget = QPoint(-1, -1))
    {
        // The point (-1, -1) marks an argument left out and is replaced by the widget's centre.
        if (inWidget == QPoint(-1, -1))
            inWidget = widget->rect().center();
        QWidget *top = widget;
        // Only the outermost widget is embedded in the scene and has a proxy. The point is
        // therefore carried up to that widget first, then through the proxy to the scene, and from
        // there to the viewport.
        while (top->parentWidget())
            top = top->parentWidget();
        QGraphicsProxyWidget *proxy = top->graphicsProxyWidget();
        EXPECT_NE(proxy, nullptr);
        const QPointF scenePoint = proxy->mapToScene(QPointF(widget->mapTo(top, inWidget)));
        return canvas()->mapFromScene(scenePoint);
    }
    void click(QWidget *widget)
    {
        QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, viewportPointOf(widget));
        vltest::processEvents();
    }
    // Types into a field of the bubble: a click for the focus, then the keys
    // sent to the canvas, as the keyboard does.
    void typeInto(QLineEdit *field, const QString &text)
    {
        click(field);
        field->selectAll();
        QTest::keyClicks(canvas(), text);
        vltest::processEvents();
    }
    // Needs an open editor, and at() throws for an index past the last row. Rows follow the order
    // of the links and end with the add row, so with one link row(1) is the add row. Saving or
    // deleting can change the rows, so fetch a row again after such a step.
    VLHyperlinkEditorController *row(int k) { return editor()->editors().at(size_t(k)).get(); }
};

} // namespace

// --- The bubble ------------------------------------------------------------------------------------

TEST_F(HyperlinkEditor, BubblePicksTheFirstPlaceThatFitsTheCanvas)
{
    struct Case
    {
        const char *name;
        QPointF anchor; // zoomed, in a 1000 x 800 canvas at zoom 1
        int position;
    };
    const QRectF bounds(0, 0, 1000, 800);
    const QSizeF rows(200, 60); // a bubble of 230 x 66
    // Positions are tried in the order 0 to 3: tag at the left top, left bottom, right top, right
    // bottom. At (500, 780) a bubble 66 high cannot hang down within 800, which gives 1. At (10,
    // 400) the disc's centre lies 12 in from the bubble's side, so a left tag puts the edge at -2,
    // and a right tag needs far more room to the left. When nothing fits, the last position is the
    // fallback.
    const Case cases[] = {
        {"room everywhere", {500, 400}, 0},
        {"near the bottom", {500, 780}, 1},
        {"near the right", {900, 400}, 2},
        {"near the bottom right", {900, 780}, 3},
        {"on the left edge: none fits", {10, 400}, 3},
        {"fits nowhere", {100, 10}, 3},
    };
    const QRectF tiny(0, 0, 100, 50);
    for (const Case &c : cases) {
        QRectF frame;
        // The frame comes back through the pointer and keeps its full size even when the bubble is
        // larger than the canvas, as with the 100 x 50 bounds: it is neither shrunk nor clipped.
        const int position = VLSActionItemView::placeBubble(
            c.anchor, rows, 1.0, std::string(c.name) == "fits nowhere" ? tiny : bounds, &frame);
        EXPECT_EQ(position, c.position) << c.name;
        EXPECT_EQ(frame.size(), QSizeF(230, 66)) << c.name;
    }
}

TEST_F(HyperlinkEditor, AtZoomTwoTheBubbleKeepsItsScreenSizeAndItsDiscSitsOnTheIcon)
{
    VLSCanvasView *view = canvas();
    view->zoomViewToAbsoluteScale(2.0f, false);
    vltest::processEvents();
    ASSERT_DOUBLE_EQ(view->viewScale(), 2.0);
    const QRectF whole = view->canvasMapRect();
    // Anchors (zoomed) near each corner of the canvas, so that each tag
    // position is taken once.
    const QPointF inset(40, 40);
    // The corners stand in the order of the tag positions, so the index is also the expected
    // position. The map rectangle is doubled to reach zoomed coordinates, while the inset of 40 is
    // already a zoomed distance.
    const QPointF corners[4] = {
        whole.topLeft() * 2 + inset,
        whole.bottomLeft() * 2 + QPointF(inset.x(), -inset.y()),
        whole.topRight() * 2 + QPointF(-inset.x(), inset.y()),
        whole.bottomRight() * 2 - inset,
    };
    for (int expected = 0; expected < 4; ++expected) {
        auto *bubble = new FixedRowsBubble(view, corners[expected], QSize(200, 60));
        view->addOverlay(bubble);
        EXPECT_EQ(bubble->tagPosition(), expected);
        EXPECT_EQ(bubble->contentFrame().size(), QSizeF(230, 66));
        VLSActionItemContainerView *bubbleView = bubble->containerView();
        ASSERT_NE(bubbleView, nullptr);
        const QRectF inMap = bubbleView->mapRectToScene(bubbleView->boundingRect());
        // The item's bounding rectangle is the 230 x 66 bubble with a margin of 10 on each side,
        // thus 250 x 86. At zoom 2 it must cover half of that in the map to keep its size on
        // screen, and the conversion factor of 0.5 likewise turns 230 x 66 into 115 x 33.
        EXPECT_NEAR(inMap.width(), 250 / 2.0, 1e-9);
        EXPECT_NEAR(inMap.height(), 86 / 2.0, 1e-9);
        EXPECT_NEAR(bubble->contentFrame().width() * bubble->conversionFactor(), 115, 1e-9);
        EXPECT_NEAR(bubble->contentFrame().height() * bubble->conversionFactor(), 33, 1e-9);
        // This recovers the bubble's body from the bounding rectangle: the margin of 10 is taken
        // off and the body is lifted by 4. It has to match the geometry the container uses, or the
        // disc's centre is computed in the wrong place.
        const QRectF R = bubbleView->boundingRect().adjusted(10, 10, -10, -10).translated(0, -4);
        const QPointF disc =
            bubbleView->mapToScene(VLSActionItemContainerView::discRectForTagPosition(expected, R).center());
        // The anchor is zoomed and the disc is now in scene coordinates, so the anchor is divided
        // by the zoom of 2 before the two are compared.
        EXPECT_NEAR(disc.x(), bubble->anchorPoint().x() / 2, 1e-9) << expected;
        EXPECT_NEAR(disc.y(), bubble->anchorPoint().y() / 2, 1e-9) << expected;
        // The rows: 5 in from the bubble past the tag, 3 below its top.
        const QPointF rowsAt = bubbleView->rowsProxy()->pos();
        // The body starts at (10, 6) in the item. With the tag on the left, the rows start 20 for
        // the tag plus 5 further in, at 35; with the tag on the right only the 5 applies, giving
        // 15. The top is 6 + 3 = 9 in both cases.
        EXPECT_EQ(rowsAt, QPointF(expected < 2 ? 35 : 15, 9));
        view->removeOverlay(bubble);
        vltest::processEvents();
    }
}

TEST_F(HyperlinkEditor, BubbleOutlineIsMirroredForEachTagPosition)
{
    // The same body that the zoom test derives from the item's bounds: margin 10, lifted by 4, 230
    // x 66 in size.
    const QRectF R(10, 6, 230, 66);
    const QRectF body0 = VLSActionItemContainerView::outlineForTagPosition(0, R).boundingRect();
    // The outline runs half a point inside the rectangle, here from 10.5 to 239.5.
    EXPECT_NEAR(body0.left(), R.left() + 0.5, 1e-6);
    EXPECT_NEAR(body0.right(), R.right() - 0.5, 1e-6);
    for (int position = 1; position < 4; ++position) {
        const QRectF body = VLSActionItemContainerView::outlineForTagPosition(position, R).boundingRect();
        EXPECT_NEAR(body.width(), body0.width(), 1e-6) << position;
        EXPECT_NEAR(body.height(), body0.height(), 1e-6) << position;
        // The tag strip sits on the side and end the position names.
        const QPainterPath outline = VLSActionItemContainerView::outlineForTagPosition(position, R);
        // Positions 2 and 3 have the tag on the right, and odd positions have it at the bottom.
        // The point lies 3 in from that side and 20 from that end, level with the disc's centre
        // (11.5 + 8.5). For position 1 it is (13, 52), for position 3 (237, 52).
        const QPointF tagPoint(position >= 2 ? R.right() - 3 : R.left() + 3,
                               position % 2 ? R.bottom() - 20 : R.top() + 20);
        EXPECT_TRUE(outline.contains(tagPoint)) << position;
    }
    EXPECT_EQ(VLSActionItemContainerView::discRectForTagPosition(0, R), QRectF(R.x() + 3.5, R.y() + 11.5, 17, 17));
}

TEST_F(HyperlinkEditor, BubbleIsDrawnLikeItsReferenceInEveryTagPosition)
{
    VLSCanvasView *view = canvas();
    const QRectF whole = view->canvasMapRect();
    const QPointF inset(40, 40);
    // The corners are not multiplied by a scale as in the zoom test: this canvas is left at its
    // initial zoom, where map and zoomed coordinates are taken to be the same.
    const QPointF corners[4] = {
        whole.topLeft() + inset,
        whole.bottomLeft() + QPointF(inset.x(), -inset.y()),
        whole.topRight() + QPointF(-inset.x(), inset.y()),
        whole.bottomRight() - inset,
    };
    // The four bubbles side by side, each in its own 250 x 86 cell.
    QImage picture(2 * 250, 2 * 86, QImage::Format_ARGB32);
    picture.fill(QColor(230, 230, 230));
    QPainter painter(&picture);
    for (int position = 0; position < 4; ++position) {
        auto *bubble = new FixedRowsBubble(view, corners[position], QSize(200, 60));
        bubble->setAnchorImage(
            VLSActionItemView::whiteIcon(VLSActionItemVisualLayer::glyphNamed(QStringLiteral("Hyperlink28"))));
        view->addOverlay(bubble);
        ASSERT_EQ(bubble->tagPosition(), position);
        painter.save();
        // The remainder picks the column and the quotient the row, so position 3 is painted at
        // (250, 86). Save and restore keep each shift from adding to the next.
        painter.translate(250 * (position % 2), 86 * (position / 2));
        // The item is painted directly, outside the scene, with neither a style option nor a
        // widget. Its paint() must therefore not rely on those two arguments.
        bubble->containerView()->paint(&painter, nullptr, nullptr);
        painter.restore();
        view->removeOverlay(bubble);
    }
    // Painting has to be finished before the image is compared and its pixels are read.
    painter.end();
    vltest::processEvents();
    EXPECT_EQ(vltest::differenceFromReference(picture, QStringLiteral("canvas/action-item-bubbles.png"), 16, 200), "");
    // The tag's disc is pure blue beside the icon.
    EXPECT_EQ(picture.pixelColor(10 + 12 - 6, 6 + 20), QColor(0, 0, 255));
}

TEST_F(HyperlinkEditor, EscapeAClickOutsideOrADragCloseTheBubbleButAClickOnItsBackgroundDoesNot)
{
    giveLinks(a, {std::make_shared<VLHyperlink>(QStringLiteral("Site"), QStringLiteral("https://a.test"))});
    // The lambda returns a value, so it can use only EXPECT here; the ASSERT macros return without
    // a value and need a void function.
    const auto open = [&] {
        VLSHyperlinkEditorOverlayView *opened = clickIcon(a);
        EXPECT_NE(opened, nullptr);
        return opened;
    };
    // A click on the bubble's background: 2 points in from its top-left
    // corner past the tag.
    VLSHyperlinkEditorOverlayView *bubble = open();
    ASSERT_NE(bubble, nullptr);
    const QRectF frame = bubble->contentFrame();
    // The point is taken at the top corner away from the tag, 4 in from the side. The rows keep 5
    // clear of that side, so the click lands on the bubble itself and not on a row.
    const QPointF background =
        bubble->tagPosition() < 2 ? frame.topRight() + QPointF(-4, 4) : frame.topLeft() + QPointF(4, 4);
    QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, viewportPointOfZoomed(background));
    vltest::processEvents();
    // The same pointer shows that the bubble stayed open, rather than being closed and opened
    // anew.
    EXPECT_EQ(editor(), bubble);

    QTest::keyClick(canvas(), Qt::Key_Escape);
    vltest::processEvents();
    EXPECT_EQ(editor(), nullptr);
    // Closing has to hand the focus back to the canvas, or the next key press would go nowhere
    // useful.
    EXPECT_TRUE(canvas()->hasFocus());

    open();
    const QPointF far = canvas()->mapToScene(canvas()->viewport()->rect().bottomRight() - QPoint(5, 5));
    QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, canvas()->mapFromScene(far));
    vltest::processEvents();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_TRUE(canvas()->hasFocus());

    open();
    QMimeData data;
    data.setText(QStringLiteral("dragged"));
    // A drag entering the canvas closes the bubble even though the canvas refuses the plain text
    // it carries: the two outcomes are independent.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas()->viewport(), &enter);
    vltest::processEvents();
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_EQ(editor(), nullptr);
}

TEST_F(HyperlinkEditor, TheWheelOverTheBubbleScrollsTheCanvas)
{
    giveLinks(a, {std::make_shared<VLHyperlink>(QStringLiteral("Site"), QStringLiteral("https://a.test"))});
    // The larger zoom gives the vertical scroll bar a range to move in, which is checked below.
    // The bar is then set to its middle, so that a wheel step is not swallowed at either end.
    canvas()->zoomViewToAbsoluteScale(3.0f, false);
    vltest::processEvents();
    VLSHyperlinkEditorOverlayView *bubble = clickIcon(a);
    ASSERT_NE(bubble, nullptr);
    QScrollBar *bar = canvas()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), bar->minimum());
    bar->setValue((bar->minimum() + bar->maximum()) / 2);
    vltest::processEvents();
    const int before = bar->value();
    // Computed afresh on each call, so the same lambda gives the disc's place on screen before and
    // after the scroll. It uses the body geometry of the zoom test and the bubble's actual tag
    // position.
    const auto discOnScreen = [&] {
        VLSActionItemContainerView *view = bubble->containerView();
        const QRectF R = view->boundingRect().adjusted(10, 10, -10, -10).translated(0, -4);
        return canvas()->mapFromScene(
            view->mapToScene(VLSActionItemContainerView::discRectForTagPosition(bubble->tagPosition(), R).center()));
    };
    EXPECT_EQ(discOnScreen(), viewportPointOfZoomed(iconCentre(a)));
    const QPoint over = viewportPointOfZoomed(bubble->contentFrame().center());
    // The pixel delta is left null and the angle delta is -120, one notch of an ordinary wheel
    // towards the user. The event goes to the viewport at the centre of the bubble, so the bubble
    // is under the pointer and must let the step through.
    QWheelEvent wheel(over, canvas()->viewport()->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas()->viewport(), &wheel);
    vltest::processEvents();
    EXPECT_NE(bar->value(), before);
    EXPECT_EQ(editor(), bubble);
    // Scrolled, the bubble is still on its icon.
    EXPECT_EQ(discOnScreen(), viewportPointOfZoomed(iconCentre(a)));
}

// --- The hyperlink editor ------------------------------------------------------------------------

TEST_F(HyperlinkEditor, AClickOnTheIconOpensTheEditorAtTheIconWithARowPerLink)
{
    giveLinks(
        a, {std::make_shared<VLHyperlink>(QStringLiteral("Site"), QStringLiteral("https://a.test")),
            std::make_shared<VLHyperlink>(QString(), QStringLiteral("vellumar://topic/") + b->topic()->vlObjectId())});
    canvas()->zoomViewToAbsoluteScale(2.0f, false);
    settle();
    // The centre is kept from before the click, to be compared with the anchor the editor takes. A
    // null point would mean that the icon is not there.
    const QPointF icon = iconCentre(a);
    ASSERT_FALSE(icon.isNull());
    VLSHyperlinkEditorOverlayView *bubble = clickIcon(a);
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->anchorPoint(), icon);
    EXPECT_EQ(bubble->topic(), a->topic().get());
    // Two links and the closing add row make three.
    ASSERT_EQ(bubble->editors().size(), 3u);
    EXPECT_EQ(row(0)->currentView(), row(0)->displayingView());
    EXPECT_EQ(row(2)->currentView(), row(2)->addView());
    EXPECT_EQ(row(0)->hyperlinkDisplayField()->attributedStringValue().string(), QStringLiteral("Site"));
    // The tooltip of a named link gives the address, since the field itself shows only the name.
    EXPECT_EQ(row(0)->hyperlinkDisplayField()->toolTip(), QStringLiteral("https://a.test\nClick to follow link"));
    // A live topic link without a name shows the topic.
    EXPECT_EQ(row(1)->hyperlinkDisplayField()->attributedStringValue().string(), QStringLiteral("Topic: B"));
    EXPECT_EQ(row(1)->hyperlinkDisplayField()->toolTip(), QStringLiteral("Topic: B\nClick to follow link"));
    EXPECT_LE(row(0)->hyperlinkDisplayField()->width(), 280);

    // Zoomed out, the bubble stays on the icon at its size on screen.
    canvas()->zoomViewToAbsoluteScale(1.0f, false);
    // The anchor is a zoomed point, so it has to be recomputed when the scale changes: an icon at
    // (400, 300) at zoom 2 is at (200, 150) at zoom 1. The editor must survive the change and
    // move, not be replaced.
    settle();
    ASSERT_EQ(editor(), bubble);
    EXPECT_NEAR(bubble->anchorPoint().x(), iconCentre(a).x(), 0.5);
    EXPECT_NEAR(bubble->anchorPoint().y(), iconCentre(a).y(), 0.5);
    EXPECT_EQ(bubble->containerView()->scale(), 1.0);
}

TEST_F(HyperlinkEditor, AddingALinkAndSavingStoresItAndUndoRemovesIt)
{
    giveLinks(a, {std::make_shared<VLHyperlink>(QStringLiteral("Site"), QStringLiteral("https://a.test"))});
    ASSERT_NE(clickIcon(a), nullptr);
    // With one link, row 1 is the add row. The click puts a new row in edit mode before it, giving
    // three rows: the link, the new one and the add row.
    click(row(1)->addButton());
    ASSERT_EQ(editor()->editors().size(), 3u);
    VLHyperlinkEditorController *added = row(1);
    ASSERT_EQ(added->currentView(), added->editingView());
    EXPECT_EQ(added->urlEntryField()->text(), QStringLiteral("http://"));

    typeInto(added->urlEntryField(), QStringLiteral("https://example.test"));
    typeInto(added->displayNameField(), QStringLiteral("Example"));
    click(added->saveButton());
    vltest::processEvents();

    // links() can be null, so it is checked before it is dereferenced.
    ASSERT_TRUE(a->topic()->links());
    ASSERT_EQ(a->topic()->links()->size(), 2);
    EXPECT_EQ(a->topic()->links()->at(1)->url(), QStringLiteral("https://example.test"));
    EXPECT_EQ(a->topic()->links()->at(1)->displayName(), QStringLiteral("Example"));
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->selectedHyperlink(), nullptr);
    EXPECT_EQ(row(1)->currentView(), row(1)->displayingView());

    // One undo takes back the whole addition. The address, the name and the new entry must
    // therefore end up in a single undo step.
    undo.undo();
    ASSERT_TRUE(a->topic()->links());
    EXPECT_EQ(a->topic()->links()->size(), 1);
}

TEST_F(HyperlinkEditor, ClickingALinkAsksThenHandsTheAddressToTheDesktop)
{
    giveLinks(a,
              {std::make_shared<VLHyperlink>(QStringLiteral("Example"), QStringLiteral("https://example.test/a#b"))});
    ASSERT_NE(clickIcon(a), nullptr);
    VLLinkTextField *field = row(0)->hyperlinkDisplayField();

    // The answer is queued before the click because the question is asked and answered while the
    // click is handled. The second button declines, so nothing reaches the desktop.
    alerts->enqueueAnswer(VLAlertPresenter::SecondButtonReturn);
    click(field);
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_TRUE(alerts->shownAlerts().last().messageText.startsWith(QStringLiteral("Would you like to open: ")));
    EXPECT_TRUE(desktop->opened.isEmpty());

    // The true flag ticks the alert's "don't ask again" box along with the first button, which is
    // what sets the user default checked below.
    alerts->enqueueAnswer(VLAlertPresenter::FirstButtonReturn, true);
    click(field);
    ASSERT_EQ(desktop->opened.size(), 1);
    EXPECT_EQ(desktop->opened.first().toString(), QStringLiteral("https://example.test/a#b"));
    EXPECT_TRUE(VLUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("DontShowHyperlinkWarning")));

    // No more questions.
    click(field);
    // The third click has no queued answer and adds no alert: the count stays at two, while the
    // number of opened addresses grows from one to two.
    EXPECT_EQ(alerts->shownAlerts().size(), 2);
    EXPECT_EQ(desktop->opened.size(), 2);
}

TEST_F(HyperlinkEditor, ATopicLinkRevealsItsTopicInAnotherMapAndAMissingOneIsNotHandedToTheDesktop)
{
    modeltest::HiddenLinkTarget hidden(*root);
    const auto &second = hidden.second;
    const auto &target = hidden.target;
    ASSERT_TRUE(target->isHidden());

    giveLinks(a, {std::make_shared<VLHyperlink>(QString(), hidden.link()),
                  std::make_shared<VLHyperlink>(QString(), QStringLiteral("vellumar://topic/NO-SUCH-TOPIC"))});
    ASSERT_NE(clickIcon(a), nullptr);
    EXPECT_EQ(row(0)->hyperlinkDisplayField()->attributedStringValue().string(), QStringLiteral("Topic: Target"));
    click(row(0)->hyperlinkDisplayField());
    // Following the link makes the other map the selected one, then the target is selected,
    // unhidden, laid out once, scrolled to and highlighted. The editor closes as part of this, and
    // no question is asked, unlike for a web address.
    EXPECT_EQ(root->selectedMap(), second.get());
    EXPECT_EQ(second->selectedTopicNodes(), QList<VLDTopicNode *>{target.get()});
    EXPECT_FALSE(target->isHidden());
    EXPECT_EQ(hidden.laidOut, 1);
    EXPECT_EQ(hidden.scrolledTo, QList<VLDTopicNode *>{target.get()});
    EXPECT_TRUE(target->highlighted());
    EXPECT_EQ(editor(), nullptr);
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());

    // A link to a topic that is gone shows its bare address; following it
    // says so, and nothing goes to the desktop.
    root->setSelectedMap(map.get());
    ASSERT_NE(clickIcon(a), nullptr);
    EXPECT_EQ(row(1)->hyperlinkDisplayField()->attributedStringValue().string(),
              QStringLiteral("vellumar://topic/NO-SUCH-TOPIC"));
    click(row(1)->hyperlinkDisplayField());
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_EQ(alerts->shownAlerts().first().messageText, QStringLiteral("Topic Not Found"));
    EXPECT_EQ(alerts->shownAlerts().first().informativeText,
              QStringLiteral("The destination topic could not be found."));
    // The log names the bare identifier, with the scheme and path of the link taken off.
    EXPECT_TRUE(log->containsMessage(QStringLiteral("Could not find topic with identifier NO-SUCH-TOPIC")));
    EXPECT_TRUE(desktop->opened.isEmpty());
}

TEST_F(HyperlinkEditor, AddressesAreCleanedOfCharactersXMLForbids)
{
    struct Case
    {
        QString typed;
        QString stored;
        bool logged;
    };
    // Percent escapes are decoded before the cleaning, so "%01" is dropped just like the raw
    // character and "%20" is stored as a space. U+D7FF, U+FFFD and U+10FFFF are the upper ends of
    // the ranges XML 1.0 allows and must stay, as must the tab.
    const Case cases[] = {
        {QStringLiteral("http://a\u0001b"), QStringLiteral("http://ab"), true},
        {QStringLiteral("http://a%01b"), QStringLiteral("http://ab"), true},
        {QStringLiteral("http://a") + QChar(0xD7FF) + QChar(0xFFFD) + QString::fromUcs4(U"\U0010FFFF"),
         QStringLiteral("http://a") + QChar(0xD7FF) + QChar(0xFFFD) + QString::fromUcs4(U"\U0010FFFF"), false},
        {QStringLiteral("http://a\tb"), QStringLiteral("http://a\tb"), false},
        {QStringLiteral("http://a%20b"), QStringLiteral("http://a b"), false},
        // Cleaned to nothing: stored empty, never taken as typed.
        {QStringLiteral("\u0001\u0002"), QString(), true},
    };
    for (const Case &c : cases) {
        // The log is emptied for each case, so that a message from an earlier address cannot
        // satisfy the check. The message quotes the cleaned address and appears only if something
        // was removed.
        log->clear();
        EXPECT_EQ(VLHyperlinkEditorController::cleanedAddress(c.typed), c.stored) << c.typed.toStdString();
        EXPECT_EQ(log->containsMessage(QStringLiteral("Protected you from some invalid characters in URL %1 - you're "
                                                      "welcome!")
                                           .arg(c.stored)),
                  c.logged)
            << c.typed.toStdString();
    }
    // Display names are cleaned too.
    bool removed = false;
    EXPECT_EQ(VLSActionItemView::xmlCleanedText(QStringLiteral("a\u0008b"), &removed), QStringLiteral("ab"));
    EXPECT_TRUE(removed);
}

TEST_F(HyperlinkEditor, PathsLeadToFilesOnlyWithAFolderToStartFrom)
{
    struct Case
    {
        QString address;
        QString basePath;
        std::optional<QUrl> target;
    };
    // A relative path with no base folder has no target at all. With one, it is joined to the
    // folder and backslashes count as separators. An absolute path and a web address need no base,
    // and the space in the address is escaped as %20.
    const Case cases[] = {
        {QStringLiteral("notes/plan.txt"), QString(), std::nullopt},
        {QStringLiteral("notes/plan.txt"), QStringLiteral("/home/u/maps"),
         QUrl::fromLocalFile(QStringLiteral("/home/u/maps/notes/plan.txt"))},
        {QStringLiteral("notes\\plan.txt"), QStringLiteral("/home/u/maps"),
         QUrl::fromLocalFile(QStringLiteral("/home/u/maps/notes/plan.txt"))},
        {QStringLiteral("/etc/hosts"), QString(), QUrl::fromLocalFile(QStringLiteral("/etc/hosts"))},
        {QStringLiteral("https://x.test/a b"), QString(), QUrl(QStringLiteral("https://x.test/a%20b"))},
    };
    for (const Case &c : cases) {
        const auto target =
            VLHyperlinkEditorController::targetForHyperlink(VLHyperlink(QString(), c.address), c.basePath);
        EXPECT_EQ(target, c.target) << c.address.toStdString();
    }
    // In an untitled document a relative path shows as plain text.
    giveLinks(a, {std::make_shared<VLHyperlink>(QString(), QStringLiteral("notes/plan.txt"))});
    ASSERT_NE(clickIcon(a), nullptr);
    EXPECT_TRUE(editor()->basePath().isEmpty());
    const VLAttributedString shown = row(0)->hyperlinkDisplayField()->attributedStringValue();
    EXPECT_EQ(shown.string(), QStringLiteral("notes/plan.txt"));
    // The invalid attribute shows that the text carries no link, so there is nothing to follow,
    // and the tooltip that invites a click is left empty too.
    EXPECT_FALSE(shown.attributeAtIndex(VLTextAttribute::Link, 0, nullptr).isValid());
    EXPECT_TRUE(row(0)->hyperlinkDisplayField()->toolTip().isEmpty());

    // Saved, the topic's own document gives the folder.
    QTest::keyClick(canvas(), Qt::Key_Escape);
    vltest::processEvents();
    // The base folder is the one holding the document, so "/home/u/maps/plans.vl5" gives
    // "/home/u/maps". The editor was closed first and is opened again to pick this up.
    document.setFileURL(QStringLiteral("/home/u/maps/plans.vl5"));
    ASSERT_NE(clickIcon(a), nullptr);
    EXPECT_EQ(editor()->basePath(), QStringLiteral("/home/u/maps"));
    EXPECT_EQ(
        row(0)->hyperlinkDisplayField()->attributedStringValue().attributeAtIndex(VLTextAttribute::Link, 0).toUrl(),
        QUrl::fromLocalFile(QStringLiteral("/home/u/maps/notes/plan.txt")));
    // The fixture's document is put back to untitled before the teardown.
    document.setFileURL(QString());
}

TEST_F(HyperlinkEditor, AnIconThatIsNoLongerThePanelsOpensNothing)
{
    giveLinks(a, {std::make_shared<VLHyperlink>(QStringLiteral("Site"), QStringLiteral("https://a.test"))});
    // This item carries the right identifier but is not the object the topic's layer holds.
    // Matching the identifier alone is thus not enough to open the editor.
    VLVGenericActionItem stale;
    stale.setPluginIdentifier(VLMTopicShapeModelBase::HyperlinksIdentifier);
    visualOf(a)->editHyperlinks(&stale);
    vltest::processEvents();
    EXPECT_EQ(editor(), nullptr);
}

TEST_F(HyperlinkEditor, TypingIntoATopicLinksAddressChangesNothingButChoosingATopicDoes)
{
    giveLinks(
        a, {std::make_shared<VLHyperlink>(QString(), QStringLiteral("vellumar://topic/") + b->topic()->vlObjectId())});
    ASSERT_NE(clickIcon(a), nullptr);
    click(row(0)->editButton());
    VLHyperlinkEditorController *edited = row(0);
    ASSERT_EQ(edited->currentView(), edited->editingView());
    EXPECT_FALSE(edited->urlEntryField()->isEnabled());
    EXPECT_EQ(edited->urlEntryField()->text(), QStringLiteral("Topic: B"));
    // A disabled field takes no typing but still accepts setText(), so the change is forced in and
    // textDidChange() is called by hand. For a topic link that handler must leave the address
    // alone and put the topic's title back in the field.
    edited->urlEntryField()->setText(QStringLiteral("http://elsewhere"));
    edited->textDidChange();
    EXPECT_EQ(edited->hyperlink()->url(), QStringLiteral("vellumar://topic/") + b->topic()->vlObjectId());
    EXPECT_EQ(edited->urlEntryField()->text(), QStringLiteral("Topic: B"));

    // The chooser: maps at the top, a double click picks the topic.
    QTimer::singleShot(0, [&] {
        // This runs inside selectTopic(): the timer is queued beforehand and fires once the
        // chooser's event loop is running, as that call returns only when the choice is made. A
        // failing ASSERT leaves just this lambda, not the test.
        QTreeView *outline = edited->topicsOutlineView();
        ASSERT_NE(outline, nullptr);
        const QModelIndex rootItem = outline->model()->index(0, 0);
        EXPECT_EQ(rootItem.data().toString(), central->topic()->plainTextTitle());
        QModelIndex a1Item;
        // The topic is found by its title rather than by a fixed row, and its first child is then
        // the one to choose. The index stays invalid if no child is called "A", which the check
        // below catches.
        for (int k = 0; k < outline->model()->rowCount(rootItem); ++k) {
            const QModelIndex child = outline->model()->index(k, 0, rootItem);
            if (child.data().toString() == QStringLiteral("A"))
                a1Item = outline->model()->index(0, 0, child);
        }
        ASSERT_TRUE(a1Item.isValid());
        edited->outlineViewDoubleClicked(a1Item);
    });
    edited->selectTopic();
    // The choice changes the link held by the row at once. The topic's own links are checked only
    // after the save button has been clicked.
    EXPECT_EQ(edited->hyperlink()->url(), QStringLiteral("vellumar://topic/") + a1->topic()->vlObjectId());
    click(edited->saveButton());
    EXPECT_EQ(a->topic()->links()->first()->url(), QStringLiteral("vellumar://topic/") + a1->topic()->vlObjectId());
}

TEST_F(HyperlinkEditor, DeletingTheLastLinkClosesTheEditor)
{
    giveLinks(a, {std::make_shared<VLHyperlink>(QStringLiteral("One"), QStringLiteral("https://1.test")),
                  std::make_shared<VLHyperlink>(QStringLiteral("Two"), QStringLiteral("https://2.test"))});
    ASSERT_NE(clickIcon(a), nullptr);
    // The delete button is reached through edit mode. After the first deletion the remaining link
    // moves up to row 0, so the same two clicks, with the row fetched again, delete the second
    // one.
    click(row(0)->editButton());
    click(row(0)->deleteButton());
    vltest::processEvents();
    ASSERT_NE(editor(), nullptr);
    ASSERT_EQ(a->topic()->links()->size(), 1);
    EXPECT_EQ(a->topic()->links()->first()->displayName(), QStringLiteral("Two"));
    EXPECT_EQ(editor()->selectedHyperlink(), nullptr);

    click(row(0)->editButton());
    click(row(0)->deleteButton());
    vltest::processEvents();
    EXPECT_EQ(editor(), nullptr);
    // After the last deletion links() is an empty list and not null, so code that reads it has to
    // cope with both forms of "no links".
    EXPECT_TRUE(a->topic()->links()->isEmpty());
}

TEST_F(HyperlinkEditor, TheAddCommandOnATopicWithoutLinksAnchorsBelowItsRectangleAndCancelLeavesItWithout)
{
    canvas();
    VLVTopicNodeVisual *visual = visualOf(b);
    ASSERT_NE(visual, nullptr);
    VLSHyperlinkEditorOverlayView *bubble =
        visual->editHyperlink(std::make_shared<VLHyperlink>(QString(), QStringLiteral("http://")));
    ASSERT_NE(bubble, nullptr);
    // Without an icon the anchor is set 10 in from the right edge of the topic's rectangle and 10
    // below it, moved by the topic's location and then scaled. A rectangle of 100 x 40 at the
    // origin, located at (300, 200), gives (390, 250) at zoom 1.
    const QRectF main = visual->topicNodeViewModel()->topicShapeModel()->mainContentRect();
    const QPointF expected =
        (QPointF(main.right() - 10, main.bottom() + 10) + visual->latestLayoutData()->absoluteLocation)
        * canvas()->viewScale();
    EXPECT_NEAR(bubble->anchorPoint().x(), expected.x(), 0.5);
    EXPECT_NEAR(bubble->anchorPoint().y(), expected.y(), 0.5);
    // The link that was passed in has a row of its own, already in edit mode, and the add row
    // follows it.
    ASSERT_EQ(bubble->editors().size(), 2u);
    EXPECT_EQ(row(0)->currentView(), row(0)->editingView());
    click(row(0)->cancelButton());
    vltest::processEvents();
    EXPECT_EQ(editor(), nullptr);
    // Either null or an empty list will do here: what matters is that the cancelled link was not
    // stored.
    EXPECT_FALSE(b->topic()->links() && !b->topic()->links()->isEmpty());
}

TEST_F(HyperlinkEditor, ChoosingAFileStoresItsPathWithoutABookmark)
{
    auto files = std::make_shared<VLScriptedFilePanelPresenter>();
    // The panel's answer has to be queued before the button is clicked, as the panel is answered
    // while the click is handled.
    files->enqueueOpenAnswer({QStringLiteral("/tmp/some file.txt")});
    VLFilePanelPresenter::setSharedPresenter(files);
    giveLinks(a, {std::make_shared<VLHyperlink>(QStringLiteral("Doc"), QStringLiteral("/old.txt"),
                                                QStringLiteral("<plist>kept</plist>"))});
    ASSERT_NE(clickIcon(a), nullptr);
    click(row(0)->editButton());
    click(row(0)->chooseFileButton());
    // The chosen path is in the edited link before anything is saved; the topic's stored link is
    // checked after the save.
    EXPECT_EQ(row(0)->hyperlink()->url(), QStringLiteral("/tmp/some file.txt"));
    click(row(0)->saveButton());
    ASSERT_EQ(a->topic()->links()->size(), 1);
    EXPECT_EQ(a->topic()->links()->first()->url(), QStringLiteral("/tmp/some file.txt"));
    // The bookmark is kept as it stands.
    EXPECT_EQ(a->topic()->links()->first()->bookmark(), QStringLiteral("<plist>kept</plist>"));
}

TEST_F(HyperlinkEditor, FollowedLinksOpenByTheirKind)
{
    struct Case
    {
        QString address;
        QUrl opened;       // empty: nothing handed to the desktop
        QString launched;  // the application started first, if any
        QString alertText; // the alert shown, if any
    };
    const QString missing = QStringLiteral("/no/such/folder/plan.txt");
    const Case cases[] = {
        {QStringLiteral("https://x.test/page#part"), QUrl(QStringLiteral("https://x.test/page#part")), {}, {}},
        {QStringLiteral("omnifocus:///add?name=x"),
         QUrl(QStringLiteral("omnifocus:///add?name=x")),
         QStringLiteral("OmniFocus"),
         {}},
        {QStringLiteral("mailto:someone@x.test"), QUrl(QStringLiteral("mailto:someone@x.test")), {}, {}},
        {missing, QUrl(), {}, QStringLiteral("File Not Found")},
    };
    // With the question switched off from the start, any alert recorded below comes from a failure
    // to open the link.
    VLUserDefaults::standardUserDefaults().setBoolForKey(true, QStringLiteral("DontShowHyperlinkWarning"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        // The recorders are shared by all cases, so they are emptied before each one; otherwise
        // the exact comparisons below would also see the earlier addresses and alerts.
        desktop->opened.clear();
        desktop->launched.clear();
        alerts->clear();
        giveLinks(a, {std::make_shared<VLHyperlink>(QStringLiteral("Go"), c.address)});
        ASSERT_NE(clickIcon(a), nullptr);
        click(row(0)->hyperlinkDisplayField());
        // An empty expected address means that nothing may reach the desktop, as for the missing
        // file. In the other cases the list must hold that one address and no more.
        EXPECT_EQ(desktop->opened, c.opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{c.opened});
        EXPECT_EQ(desktop->launched, c.launched.isEmpty() ? QStringList() : QStringList{c.launched});
        if (c.alertText.isEmpty()) {
            EXPECT_TRUE(alerts->shownAlerts().isEmpty());
        } else {
            ASSERT_EQ(alerts->shownAlerts().size(), 1);
            EXPECT_EQ(alerts->shownAlerts().first().messageText, c.alertText);
            EXPECT_TRUE(
                alerts->shownAlerts().first().informativeText.startsWith(QStringLiteral("The file at:\n\n") + missing));
        }
        // Following these links does not rely on the editor closing by itself. Escape closes it,
        // so the next case starts with new links and a fresh click on the icon.
        QTest::keyClick(canvas(), Qt::Key_Escape);
        vltest::processEvents();
    }
}
