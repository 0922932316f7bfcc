// The canvas as a user meets it in the document window: the zoom controls
// under the map and the wheel, the title editor while zooming, the move
// control.  Events go to the window's own widgets, with the application's
// event filters and the layout on its background thread.
#include "WindowTestSupport.h"
#include "app/VLApplication.h"
#include "app/VLDocumentArchitecture.h"
#include "canvas/VLAnimationRegistry.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSTopicConnectorLayer.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLSTextEditorOverlay.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLUndoManager.h"
#include "window/VLMainWindowController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGraphicsProxyWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

struct CanvasInTheWindow : ::testing::Test
{
    std::shared_ptr<VLPersistentDocument> document;
    VLMainWindowController *window = nullptr;
    VLCanvasViewController *canvasController = nullptr;
    VLSCanvasView *canvas = nullptr;
    VLDMap *map = nullptr;

    void SetUp() override
    {
        VLApplication &app = *VLApplication::sharedApplication();
        app.documentArchitecture().closeAllDocuments();
        settle();
        document = app.documentArchitecture().openDocumentAtPath(VL_SOURCE_TESTS_DATA "/documents/holiday.vl5");
        ASSERT_TRUE(document);
        window = dynamic_cast<VLMainWindowController *>(document->mainWindowController());
        ASSERT_TRUE(window && window->window());
        app.commandRouter().setKeyWindowOverride(window->window());
        window->window()->resize(1200, 800);
        window->window()->activateWindow();
        settle();
        canvasController = window->selectedMapViewController();
        ASSERT_TRUE(canvasController);
        canvas = canvasController->mapView();
        map = document->vellumarDocument()->selectedMap();
        ASSERT_TRUE(canvas && canvas->isVisible() && map);
        finishAnimations();
    }
    void TearDown() override
    {
        VLApplication &app = *VLApplication::sharedApplication();
        app.commandRouter().setKeyWindowOverride(nullptr);
        app.documentArchitecture().closeAllDocuments();
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // What animates (zooms, topics moving into place) plays to its end.
    void finishAnimations()
    {
        settle();
        if (canvas->animationRegistry()->isRunning())
            canvas->setAnimationProportion(1.0);
        settle();
    }
    void wheel(QPoint angle, QPoint pixels, Qt::KeyboardModifiers modifiers)
    {
        vltest::wheelOnCanvas(canvas, angle, pixels, modifiers);
    }
    // Opens the pop-up and clicks the item with that title.
    void choose(const QString &title)
    {
        QComboBox *popup = canvasController->zoomPopupButton();
        const int index = popup->findText(title);
        ASSERT_GE(index, 0) << title.toStdString();
        popup->showPopup();
        QAbstractItemView *list = popup->view();
        ASSERT_TRUE(list->isVisible());
        list->scrollTo(list->model()->index(index, 0));
        const QRect item = list->visualRect(list->model()->index(index, 0));
        ASSERT_TRUE(list->viewport()->rect().contains(item.center())) << title.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        settle();
    }
    // The pop-up's type-a-value item swaps in the field with the scale
    // selected; the typing replaces it.
    void typeInField(const QString &text)
    {
        choose(VLLocalizedString("Other..."));
        QDoubleSpinBox *field = canvasController->zoomTextField();
        ASSERT_TRUE(field->isVisible());
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        settle();
    }
    VLDTopicNode *topicTitled(const QString &title) const
    {
        for (const auto &node : map->rootTopicNode()->selfAndAllSubtopics()) {
            if (node->topic() && node->topic()->plainTextTitle() == title)
                return node.get();
        }
        return nullptr;
    }
    // The pop-up's title: the level it shows, or the scale between levels.
    QString popupTitle() const
    {
        QComboBox *popup = canvasController->zoomPopupButton();
        return popup->currentIndex() >= 0 ? popup->currentText() : popup->placeholderText();
    }
};

// Every zoom control sets the canvas's scale, within 25 % and 500 %, and
// the pop-up and the field show the scale after it.
TEST_F(CanvasInTheWindow, EveryZoomControlZoomsTheCanvas)
{
    QComboBox *popup = canvasController->zoomPopupButton();
    const int levels = popup->count();
    struct ZoomCase
    {
        const char *name;
        float start;
        std::function<void()> act;
        double expected;
    };
    const auto noWheel = QPoint();
    const ZoomCase cases[] = {
        {"pop-up 50%", 1.0f, [&] { choose("50%"); }, 0.5},
        {"pop-up 400%", 1.0f, [&] { choose("400%"); }, 4.0},
        {"pop-up 100% from between the levels", 1.37f, [&] { choose("100%"); }, 1.0},
        {"field 80 and Return", 1.0f, [&] { typeInField("80"); }, 0.8},
        {"field 150%", 1.0f, [&] { typeInField("150%"); }, 1.5},
        {"field over the limit", 1.0f, [&] { typeInField("1000"); }, 5.0},
        {"field under the limit", 1.0f, [&] { typeInField("10"); }, 0.25},
        {"field not a number", 1.0f, [&] { typeInField("abc"); }, 0.25},
        {"field up arrow", 1.0f,
         [&] {
             choose(VLLocalizedString("Other..."));
             QTest::keyClick(canvasController->zoomTextField(), Qt::Key_Up);
         },
         1.01},
        {"field down arrow", 1.0f,
         [&] {
             choose(VLLocalizedString("Other..."));
             QTest::keyClick(canvasController->zoomTextField(), Qt::Key_Down);
         },
         0.99},
        {"alt+wheel away: out", 1.0f,
         [&] {
             wheel({0, 120}, noWheel, Qt::AltModifier);
         },
         0.9},
        {"alt+wheel toward: in", 1.0f,
         [&] {
             wheel({0, -120}, noWheel, Qt::AltModifier);
         },
         1.1},
        {"ctrl+wheel away: in", 1.0f,
         [&] {
             wheel({0, 120}, noWheel, Qt::ControlModifier);
         },
         1.1},
        {"ctrl+wheel toward: out", 1.0f,
         [&] {
             wheel({0, -120}, noWheel, Qt::ControlModifier);
         },
         1 / 1.1},
        {"ctrl+touchpad away: in", 1.0f,
         [&] {
             wheel({0, 40}, {0, 40}, Qt::ControlModifier);
         },
         1.04},
        {"ctrl+wheel at the top", 5.0f,
         [&] {
             wheel({0, 120}, noWheel, Qt::ControlModifier);
         },
         5.0},
        {"ctrl+wheel at the bottom", 0.25f,
         [&] {
             wheel({0, -120}, noWheel, Qt::ControlModifier);
         },
         0.25},
        {"alt+wheel at the bottom", 0.25f,
         [&] {
             wheel({0, 120}, noWheel, Qt::AltModifier);
         },
         0.25},
    };
    for (const ZoomCase &c : cases) {
        SCOPED_TRACE(c.name);
        canvas->zoomViewToAbsoluteScale(c.start, false);
        finishAnimations();
        ASSERT_FLOAT_EQ(float(canvas->viewScale()), c.start);
        c.act();
        finishAnimations();
        EXPECT_NEAR(canvas->viewScale(), c.expected, 1e-4);
        const QString percent = QStringLiteral("%1%").arg(qRound(canvas->viewScale() * 100));
        EXPECT_EQ(popupTitle(), percent);
        EXPECT_EQ(canvasController->zoomTextField()->value(), qRound(canvas->viewScale() * 100));
        EXPECT_EQ(popup->count(), levels) << "the pop-up offers the same levels";
        QTest::keyClick(canvasController->zoomTextField(), Qt::Key_Escape);
        settle();
    }

    // Fitting the map shows all of it, centred.
    canvas->zoomViewToAbsoluteScale(5.0f, false);
    finishAnimations();
    choose(VLLocalizedString("Zoom to Fit Map"));
    finishAnimations();
    const QRectF whole = canvas->mapVisualController()->zoomToFitMapRect();
    EXPECT_LT(canvas->viewScale(), 5.0);
    EXPECT_TRUE(canvas->visibleRect().adjusted(-1, -1, 1, 1).contains(whole));
    EXPECT_EQ(popupTitle(), QStringLiteral("%1%").arg(qRound(canvas->viewScale() * 100)));
}

// The move control dragged through the window, zoomed out first with
// Ctrl+wheel: hovering the topic shows its controls, the press on the move
// control, the drags with the button held and the release go to the window
// through the platform's event path, the layout runs on its thread.  The
// topic stays where it was dropped; one undo puts it back.
TEST_F(CanvasInTheWindow, TheMoveControlMovesATopic)
{
    wheel({0, -240}, {}, Qt::ControlModifier);
    finishAnimations();
    const double scale = canvas->viewScale();
    ASSERT_LT(scale, 0.9);
    VLDTopicNode *packing = topicTitled("Packing");
    ASSERT_TRUE(packing);
    VLVTopicNodeVisual *visual = canvas->mapVisualController()->getTopicVisualForTopicNode(packing);
    ASSERT_TRUE(visual && visual->latestLayoutData());
    const QPointF placed = visual->latestLayoutData()->absoluteLocation;
    const QPointF stored = packing->view()->locationPoint();
    VLSTopicConnectorLayer *connector = visual->connectionLayer();
    ASSERT_TRUE(connector && connector->hasPath());
    // The connector is drawn where and as it stood before the move once the
    // move is undone: its own path in its own frame, nothing stretched.
    const auto drawnConnector = [&] {
        return connector->sceneTransform().map(connector->path().toFillPolygon()).boundingRect();
    };
    const QRectF connectorBefore = drawnConnector();
    const auto expectConnectorSettled = [&] {
        EXPECT_FALSE(connector->isStretched());
        EXPECT_EQ(connector->frame(), connector->nextFrame());
    };

    // Through the top-level window, as the platform delivers them, the
    // layout on its thread.
    vltest::dragMoveControl(window->window(), canvas, packing, QPoint(0, 80));
    ASSERT_FALSE(HasFatalFailure());
    const QPointF moved(0, 80 / scale);
    EXPECT_NEAR(packing->view()->locationPoint().y() - stored.y(), moved.y(), 1.0);
    const auto placedAt = [&] { return visual->latestLayoutData()->absoluteLocation; };
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(placedAt().y() - (placed.y() + moved.y())) < 1.0; }, 5000))
        << "laid out at " << placedAt().y() << ", dropped at " << placed.y() + moved.y();
    finishAnimations();
    EXPECT_NEAR(placedAt().y(), placed.y() + moved.y(), 1.0);
    expectConnectorSettled();

    ASSERT_TRUE(VLApplication::sharedApplication()->commandRouter().sendAction("undoChanges:"));
    EXPECT_EQ(packing->view()->locationPoint(), stored);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(placedAt().y() - placed.y()) < 1.0; }, 5000));
    finishAnimations();
    expectConnectorSettled();
    const QRectF connectorAfter = drawnConnector();
    EXPECT_LT(QLineF(connectorAfter.topLeft(), connectorBefore.topLeft()).length(), 0.5);
    EXPECT_LT(QLineF(connectorAfter.bottomRight(), connectorBefore.bottomRight()).length(), 0.5);
}

// What the window shows after each wheel step (its backing store, as the
// frames of the step left it) is the canvas drawn afresh at the new scale:
// every visual the step moved was drawn again where it now stands, also
// when a selection later redraws only a part of the view.
TEST_F(CanvasInTheWindow, EachZoomStepShowsTheMapAsDrawnAfresh)
{
    QWidget *viewport = canvas->viewport();
    const auto expectShownAsDrawn = [&](const char *step) {
        SCOPED_TRACE(step);
        settle();
        QMainWindow *mainWindow = window->window();
        const QImage shown = mainWindow->screen()->grabWindow(mainWindow->winId()).toImage();
        const double ratio = shown.devicePixelRatio();
        const QPoint origin = viewport->mapTo(mainWindow, QPoint(0, 0)) * ratio;
        const QImage shownViewport =
            shown.copy(QRect(origin, viewport->size() * ratio)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage fresh = viewport->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(shownViewport.size(), fresh.size());
        EXPECT_LT(vltest::differingPixels(shownViewport, fresh), fresh.width() * fresh.height() / 1000);
    };
    struct Step
    {
        const char *name;
        QPoint angle;
        Qt::KeyboardModifiers modifiers;
    };
    const Step steps[] = {{"alt+wheel out", {0, 120}, Qt::AltModifier},
                          {"alt+wheel out again", {0, 120}, Qt::AltModifier},
                          {"ctrl+wheel in", {0, 120}, Qt::ControlModifier},
                          {"ctrl+wheel in twice", {0, 240}, Qt::ControlModifier}};
    for (const Step &step : steps) {
        const double scale = canvas->viewScale();
        wheel(step.angle, {}, step.modifiers);
        finishAnimations();
        ASSERT_NE(canvas->viewScale(), scale) << step.name;
        expectShownAsDrawn(step.name);
    }
    // A change that redraws one topic after the steps.
    VLDTopicNode *packing = topicTitled("Packing");
    ASSERT_TRUE(packing);
    map->clearSelectedTopicNodes();
    map->addTopicNodeToSelection(packing);
    finishAnimations();
    expectShownAsDrawn("selected after zooming");
}

// Typing a title on the canvas, zooming with the wheel in between: the
// editor stays open over its topic and the title gets everything typed.
TEST_F(CanvasInTheWindow, TheTitleEditorStaysOpenWhileZooming)
{
    VLDTopicNode *packing = topicTitled("Packing");
    ASSERT_TRUE(packing);
    map->clearSelectedTopicNodes();
    map->addTopicNodeToSelection(packing);
    canvas->setFocus();
    QTest::keyClicks(canvas, "Bags");
    settle();
    VLSTextEditorOverlay *overlay = canvas->textEditorOverlay();
    ASSERT_NE(overlay, nullptr);
    VLVTopicNodeVisual *visual = canvas->mapVisualController()->getTopicVisualForTopicNode(packing);
    // Where the editor stands on the title, in map units.
    const auto offset = [&] {
        return overlay->editorItem()->scenePos() - VLSTextEditorOverlay::textRectOfVisual(visual).topLeft();
    };
    const QPointF atScaleOne = offset();
    for (const int notches : {3, -6}) {
        const double scale = canvas->viewScale();
        wheel({0, 120 * notches}, {}, Qt::ControlModifier);
        finishAnimations();
        EXPECT_NE(canvas->viewScale(), scale);
        ASSERT_EQ(canvas->textEditorOverlay(), overlay);
        EXPECT_NEAR(offset().x(), atScaleOne.x(), 0.5);
        EXPECT_NEAR(offset().y(), atScaleOne.y(), 0.5);
        const QRect editor = canvas->mapFromScene(overlay->editorItem()->sceneBoundingRect()).boundingRect();
        const QRect title = canvas->mapFromScene(VLSTextEditorOverlay::textRectOfVisual(visual)).boundingRect();
        EXPECT_TRUE(editor.contains(title.center()));
        EXPECT_NEAR(editor.left(), title.left(), 1.5);
    }
    QTest::keyClicks(canvas, " and boxes");
    QTest::keyClick(canvas, Qt::Key_Return);
    settle();
    EXPECT_EQ(canvas->textEditorOverlay(), nullptr);
    EXPECT_EQ(packing->topic()->plainTextTitle(), "Bags and boxes");
}

} // namespace

// The zoom keys of the View menu, pressed on the window, and the value
// typed into the placard: the field shows the scale with all of it
// selected, Return zooms and brings the pop-up back, Escape only brings it
// back, the arrows step the scale by 1 % and keep the field.
TEST_F(CanvasInTheWindow, ZoomKeysAndTheTypedValueZoomTheCanvas)
{
    QWindow *handle = window->window()->windowHandle();
    canvas->setFocus();
    canvas->zoomViewToAbsoluteScale(1.0f, false);
    finishAnimations();
    struct KeyCase
    {
        const char *name;
        float start;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double expected;
    };
    const KeyCase keys[] = {
        {"Ctrl++", 1.0f, Qt::Key_Plus, Qt::ControlModifier, 1.25},
        {"Ctrl+= as Ctrl++", 1.0f, Qt::Key_Equal, Qt::ControlModifier, 1.25},
        {"Ctrl+-", 1.0f, Qt::Key_Minus, Qt::ControlModifier, 0.8},
        {"Ctrl+0", 2.0f, Qt::Key_0, Qt::ControlModifier, 1.0},
        {"Ctrl++ stops at 5", 4.5f, Qt::Key_Plus, Qt::ControlModifier, 5.0},
        {"Ctrl+- stops at 0.25", 0.3f, Qt::Key_Minus, Qt::ControlModifier, 0.25},
    };
    for (const KeyCase &c : keys) {
        SCOPED_TRACE(c.name);
        canvas->zoomViewToAbsoluteScale(c.start, false);
        finishAnimations();
        QTest::keyClick(handle, c.key, c.modifiers);
        finishAnimations();
        EXPECT_NEAR(canvas->viewScale(), c.expected, 1e-4);
        EXPECT_EQ(popupTitle(), QStringLiteral("%1%").arg(qRound(c.expected * 100)));
    }

    // The fits from the View menu; with nothing selected fitting the
    // selection is refused and changes nothing.
    map->clearSelectedTopicNodes();
    canvas->zoomViewToAbsoluteScale(5.0f, false);
    finishAnimations();
    QAction *fitSelection = vltest::menuItem(window->window(), {"View", "Zoom to Fit Selection"});
    ASSERT_TRUE(fitSelection);
    EXPECT_FALSE(fitSelection->isEnabled());
    window->zoomToFitSelection();
    finishAnimations();
    EXPECT_FLOAT_EQ(float(canvas->viewScale()), 5.0f);
    QAction *fitMap = vltest::menuItem(window->window(), {"View", "Zoom to Fit Map"});
    ASSERT_TRUE(fitMap && fitMap->isEnabled());
    fitMap->trigger();
    finishAnimations();
    EXPECT_LT(canvas->viewScale(), 5.0);
    EXPECT_TRUE(
        canvas->visibleRect().adjusted(-1, -1, 1, 1).contains(canvas->mapVisualController()->zoomToFitMapRect()));

    QComboBox *popup = canvasController->zoomPopupButton();
    QDoubleSpinBox *field = canvasController->zoomTextField();
    canvas->zoomViewToAbsoluteScale(1.5f, false);
    finishAnimations();
    EXPECT_FALSE(field->isVisible());
    choose(VLLocalizedString("Other..."));
    ASSERT_TRUE(field->isVisible());
    EXPECT_FALSE(popup->isVisible());
    // The window's first responder (the offscreen platform leaves the
    // closed pop-up the active window).
    EXPECT_EQ(field->window()->focusWidget(), field);
    QLineEdit *editor = field->findChild<QLineEdit *>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), "150%");
    EXPECT_EQ(editor->selectedText(), "150%");
    // The arrows step and keep the field.
    QTest::keyClick(field, Qt::Key_Up);
    finishAnimations();
    EXPECT_NEAR(canvas->viewScale(), 1.51, 1e-4);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->window()->focusWidget(), field);
    // Escape: the pop-up again, the scale as it was.
    field->selectAll();
    QTest::keyClicks(field, "300");
    QTest::keyClick(field, Qt::Key_Escape);
    finishAnimations();
    EXPECT_NEAR(canvas->viewScale(), 1.51, 1e-4);
    EXPECT_FALSE(field->isVisible());
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popupTitle(), "151%");
    // 80 and Return: 0.8, and the pop-up back.
    choose(VLLocalizedString("Other..."));
    QTest::keyClicks(field, "80");
    QTest::keyClick(field, Qt::Key_Return);
    finishAnimations();
    EXPECT_NEAR(canvas->viewScale(), 0.8, 1e-4);
    EXPECT_FALSE(field->isVisible());
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popupTitle(), "80%");
}

// Edit ▸ Move ▸ Move Down from the menu bar moves the first main topic below the
// second; Ctrl+Z on the window puts it back.  Ctrl+A selects every visible
// topic.
TEST_F(CanvasInTheWindow, MoveDownFromTheMenuAndUndo)
{
    const auto root = map->rootTopicNode();
    const auto before = root->orderedChildrenTopics();
    ASSERT_GE(before.size(), 2);
    map->clearSelectedTopicNodes();
    map->addTopicNodeToSelection(before.first().get());
    canvas->setFocus();
    settle();
    QAction *item = vltest::menuItem(window->window(), {"Edit", "Move", "Move Down"});
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    settle();
    auto after = root->orderedChildrenTopics();
    EXPECT_EQ(after.at(0), before.at(1));
    EXPECT_EQ(after.at(1), before.at(0));
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{before.first().get()});
    EXPECT_EQ(document->undoManager()->undoActionName(), "Move Down");
    finishAnimations();

    QTest::keyClick(window->window()->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(root->orderedChildrenTopics(), before);
    finishAnimations();

    canvas->setFocus();
    QTest::keyClick(window->window()->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    settle();
    QList<VLDTopicNode *> visible;
    for (const auto &node : root->allVisibleTopicNodesIncludingSelf())
        visible << node.get();
    EXPECT_EQ(map->selectedTopicNodes(), visible);
}
