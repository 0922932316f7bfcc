// The canvas's context menu on a real canvas view (offscreen): which menu a
// right click opens where, during a slide show and a walkthrough, and the
// topic menu's sections as the model and the clipboard stand.
#include "ImageCanvasTestSupport.h"

#include "canvas/VLSTopicControl.h"
#include "canvas/interaction/VLSCanvasMouseDispatch.h"
#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "platform/VLUndoManager.h"
#include "shapes/VLSLinkLineLayer.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDLayoutStyle.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace {

using NodePtr = VLDTopicNode::NodePtr;

struct MenuPresentation : VLPresentationControlling
{
    bool running = false;
    int mode = 2;
    bool isRunningPresentation() const override { return running; }
    int presentationMode() const override { return mode; }
    bool presentInFullScreen() const override { return false; }
    void prepareForDocumentClosing() override {}
};

// The window's side: a presentation, and the commands the menu sends.
struct MenuWindow : VLDocumentWindowControlling, VLCommandTarget
{
    std::shared_ptr<MenuPresentation> presentation;
    QStringList sent;
    QList<VLObject *> represented;
    QStringList refused; // validated off
    VLPresentationControlling *presentationController() const override { return presentation.get(); }
    void showWindow() override {}
    void prepareForDocumentClosing() override {}
    void prepareForRemoval() override {}
    bool respondsToSelector(const QString &) const override { return true; }
    bool validateUserInterfaceItem(const QString &selector, QAction *) override { return !refused.contains(selector); }
    void performSelector(const QString &selector, QAction *sender) override
    {
        sent << selector;
        represented << (sender ? VLObject::objectFromVariant(sender->data()) : nullptr);
    }
};

struct CanvasContextMenu : canvastest::ImageCanvasFixture
{
    std::shared_ptr<MenuPresentation> presentation = std::make_shared<MenuPresentation>();
    std::shared_ptr<MenuWindow> window;
    VLDocumentServices savedServices;
    NodePtr boundary;

    void SetUp() override
    {
        ImageCanvasFixture::SetUp();
        savedServices = VLDocumentServices::shared();
        VLDocumentServices services = savedServices;
        window = std::make_shared<MenuWindow>();
        window->presentation = presentation;
        services.makeMainWindowController = [w = window](VLPersistentDocument *) { return w; };
        VLDocumentServices::setShared(services);
        document.makeWindowControllers();
        boundary = b->createChildOfType(VLDTopicNode::BoundaryType, QString());
    }
    void TearDown() override
    {
        closeMenu();
        ImageCanvasFixture::TearDown();
        VLDocumentServices::setShared(savedServices);
        QGuiApplication::clipboard()->clear();
    }
    void closeMenu()
    {
        if (controller && canvas()->contextMenu())
            canvas()->contextMenu()->close();
        vltest::processEvents();
    }

    QPoint at(QPointF mapPoint) { return canvas()->mapFromScene(mapPoint); }
    QRectF boundsOf(const NodePtr &node) { return visualOf(node)->latestLayoutData()->boundsInCanvasCoordinates; }
    // A right click as the platform gives it: the pointer there, then the
    // button pressed and released.
    QMenu *rightClick(QPoint point)
    {
        closeMenu();
        QCursor::setPos(canvas()->viewport()->mapToGlobal(point));
        QTest::mouseClick(canvas()->viewport(), Qt::RightButton, Qt::NoModifier, point);
        return canvas()->contextMenu();
    }
    QMenu *rightClickOn(const NodePtr &node) { return rightClick(at(boundsOf(node).center())); }
    static QStringList titles(QMenu *menu)
    {
        QStringList result;
        if (!menu)
            return result;
        for (QAction *item : menu->actions()) {
            if (item->isSeparator())
                result << "-";
            else if (qobject_cast<QWidgetAction *>(item))
                result << "[opacity]";
            else
                result << item->text() + (item->isChecked() ? "*" : "") + (item->isEnabled() ? "" : " (off)");
        }
        return result;
    }
    static QMenu *submenu(QMenu *menu, const QString &title)
    {
        for (QAction *item : menu ? menu->actions() : QList<QAction *>()) {
            if (item->text() == title)
                return item->menu();
        }
        return nullptr;
    }
    static QAction *item(QMenu *menu, const QString &title)
    {
        for (QAction *each : menu ? menu->actions() : QList<QAction *>()) {
            if (each->text() == title)
                return each;
        }
        return nullptr;
    }
    void present(int mode)
    {
        presentation->running = mode >= 0;
        presentation->mode = mode;
    }
};

// Where a right click lands decides the menu; a slide show leaves a topic
// only "Select", a walkthrough nothing; no menu changes the selection.
// (Boundaries need the real layout to have a place: the window's test.)
TEST_F(CanvasContextMenu, WhatARightClickShows)
{
    struct Case
    {
        const char *what;
        int presentationMode;             // -1: none
        NodePtr CanvasContextMenu::*node; // none: the empty canvas
        QStringList titles;
    };
    const QStringList topicMenu{"Text Vertical Position",     "Select",           "Paste", "Topic Shape",
                                "Create Mind Map from Topic", "Reset Formatting", "Layout"};
    const Case cases[] = {
        {"the empty canvas", -1, nullptr, {}},
        {"a topic", -1, &CanvasContextMenu::a, topicMenu},
        {"a topic during a slide show", 0, &CanvasContextMenu::a, {"Select"}},
        {"a topic during a walkthrough", 1, &CanvasContextMenu::a, {}},
    };
    canvas();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        present(c.presentationMode);
        map->replaceTopicNodeSelectionWithTopicNodes({b.get()});
        QMenu *menu = c.node ? rightClickOn(this->*c.node) : rightClick(at(QPointF(30, 30)));
        EXPECT_EQ(titles(menu), c.titles);
        EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{b.get()});
    }

    // Control alone with the left button opens the same menu.
    present(-1);
    closeMenu();
    const QPoint onA = at(boundsOf(a).center());
    QCursor::setPos(canvas()->viewport()->mapToGlobal(onA));
    QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, Qt::MetaModifier, onA);
    EXPECT_EQ(titles(canvas()->contextMenu()), topicMenu);
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{b.get()});
}

// Over the focused topic's collapse control the levels menu opens.
TEST_F(CanvasContextMenu, OverTheCollapseControlTheLevelsMenuOpens)
{
    canvas();
    const QPoint centre = at(boundsOf(a).center());
    QMouseEvent move(QEvent::MouseMove, centre, canvas()->viewport()->mapToGlobal(centre), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(canvas()->viewport(), &move);
    ASSERT_EQ(canvas()->currentFocussedTopicNode(), a.get());
    QRectF frame;
    for (const auto &control : visualOf(a)->topicControls()) {
        if (control->controlId() == VLSTopicControl::Collapse)
            frame = control->frameWhenSelected(a->view()->isSelected());
    }
    ASSERT_FALSE(frame.isNull());
    QMenu *menu = rightClick(at(frame.center() / canvas()->viewScale()));
    EXPECT_EQ(titles(menu),
              QStringList({"Collapse", "Show One Level", "Show Two Levels", "Show All Levels", "Focus On Topic"}));
}

// The text-position submenu checks the current position; each item goes to
// the window with the clicked topic, not the selection.
TEST_F(CanvasContextMenu, TextPositionItemsActOnTheClickedTopic)
{
    a->view()->setTopicTextVerticalPosition(QStringLiteral("Bottom"));
    canvas();
    map->replaceTopicNodeSelectionWithTopicNodes({b.get()});
    QMenu *position = submenu(rightClickOn(a), "Text Vertical Position");
    ASSERT_TRUE(position);
    EXPECT_EQ(titles(position), QStringList({"Top", "Middle", "Bottom*"}));
    item(position, "Top")->trigger();
    EXPECT_EQ(window->sent, QStringList{"setTextVerticalPositionTop:"});
    EXPECT_EQ(window->represented, QList<VLObject *>{a.get()});
}

// "Default" is checked exactly when the topic has no shape of its own.
TEST_F(CanvasContextMenu, TopicShapeChecksTheOwnShape)
{
    struct Case
    {
        int ownShape; // 0: none
        const char *checked;
    };
    const Case cases[] = {{0, "Default*"}, {4, "Oval*"}, {12, "Custom*"}};
    canvas();
    for (const Case &c : cases) {
        a->view()->setShapeType(c.ownShape);
        const QStringList shapes = titles(submenu(rightClickOn(a), "Topic Shape"));
        ASSERT_EQ(shapes.size(), 13);
        EXPECT_EQ(shapes.filter("*"), QStringList{c.checked}) << c.ownShape;
    }
}

// The Paste submenu lists the text variants for what the clipboard holds
// when the menu is built.
TEST_F(CanvasContextMenu, PasteItemsFollowTheClipboard)
{
    struct Case
    {
        const char *what;
        std::function<QMimeData *()> contents;
        QStringList titles;
    };
    const QStringList plain{"-", "Text as Topic Title", "Text as Subtopics", "Text as Callouts"};
    const QStringList rich{"-", "Formatted Text as Topic Title", "Formatted Text as Subtopics",
                           "Formatted Text as Callouts"};
    const Case cases[] = {
        {"nothing", [] { return new QMimeData; }, {"Paste"}},
        {"plain text",
         [] {
             auto *d = new QMimeData;
             d->setText("x");
             return d;
         },
         QStringList{"Paste"} + plain},
        {"rich text",
         [] {
             auto *d = new QMimeData;
             d->setText("x");
             d->setHtml("<b>x</b>");
             return d;
         },
         QStringList{"Paste"} + plain + rich},
    };
    canvas();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QGuiApplication::clipboard()->setMimeData(c.contents());
        EXPECT_EQ(titles(submenu(rightClickOn(a), "Paste")), c.titles);
    }
}

// "Layout" shows for children, a manual position or an own layout style;
// "Revert To Default Layout Style" clears the four values, undoably.
TEST_F(CanvasContextMenu, LayoutItemsAndRevertingTheLayoutStyle)
{
    canvas();
    EXPECT_FALSE(submenu(rightClickOn(b), "Layout")) << "B has no children of its own yet";
    EXPECT_EQ(titles(submenu(rightClickOn(a), "Layout")), QStringList{"Arrange Subtopics"});
    const auto style = a->view()->childrenLayoutStyle();
    ASSERT_TRUE(style);
    style->setLayoutAngle(30.0);
    style->setRepelDistance(12.0);
    a->view()->setHasBeenMoved(true);
    undo.removeAllActions();
    QMenu *layout = submenu(rightClickOn(a), "Layout");
    EXPECT_EQ(titles(layout),
              QStringList({"Arrange Subtopics", "Reset Topic Location", "-", "Revert To Default Layout Style"}));
    item(layout, "Revert To Default Layout Style")->trigger();
    EXPECT_FALSE(style->layoutAngle().isValid());
    EXPECT_FALSE(style->repelDistance().isValid());
    EXPECT_FALSE(VLSCanvasView::hasOwnLayoutStyle(a.get()));
    undo.undo();
    EXPECT_EQ(style->layoutAngle().toDouble(), 30.0);
    EXPECT_EQ(style->repelDistance().toDouble(), 12.0);
}

// Items the window refuses show disabled; a shape's menu ends with its
// layout-inclusion and ordering items.
TEST_F(CanvasContextMenu, ShapeSectionAndTheWindowsEnabling)
{
    const NodePtr shape = central->createChildOfType(VLDTopicNode::ShapeType, QStringLiteral("S"));
    shape->view()->setIgnoreShapeInLayout(true);
    window->refused << "createMindMapFromTopic:";
    canvas();
    ASSERT_TRUE(visualOf(shape));
    const QStringList menu = titles(rightClickOn(shape));
    ASSERT_GE(menu.size(), 4);
    EXPECT_EQ(menu.mid(menu.size() - 4),
              QStringList({"-", "Include this Shape in Layout", "Bring to Front", "Send to Back"}));
    EXPECT_FALSE(menu.contains("Create Mind Map from Topic"));
    EXPECT_TRUE(titles(rightClickOn(a)).contains("Create Mind Map from Topic (off)"));
}

// A right click on a side image: the image section with the current layout
// mode checked and the slider at the side's opacity; the slider and the
// mode items change the side at once; every item is enabled.
TEST_F(CanvasContextMenu, ImageSectionOfATopImage)
{
    a->setImageFromDictionary({{VLResourceManager::ImageDataKey, pngOf(60, 40, Qt::blue)}}, 0);
    window->refused << "createMindMapFromTopic:"
                    << "paste:";
    canvas();
    settle();
    VLVTopicNodeVisual *visual = visualOf(a);
    // A point of the top image, in topic coordinates, as the canvas finds it.
    const QRectF bounds = boundsOf(a);
    QPointF onImage;
    for (double y = bounds.top() + 1; y < bounds.bottom() && onImage.isNull(); y += 1) {
        const QPointF p(bounds.center().x(), y);
        const QPointF topicPoint = canvas()->mouseDispatch()->topicPointForLayerPoint(
            p * canvas()->mapVisualController()->scaleFactor(), a.get());
        if (visual->contentTypeAtPoint(topicPoint) == VLVTopicNodeVisual::TopImageContent)
            onImage = p;
    }
    ASSERT_FALSE(onImage.isNull());
    QMenu *menu = rightClick(at(onImage));
    const QStringList shown = titles(menu);
    ASSERT_GE(shown.size(), 8);
    EXPECT_EQ(shown.mid(0, 7), QStringList({"Scale To Fit*", "Scale To Fill", "Stretch To Fill", "[opacity]", "-",
                                            "Reset Image to Defaults", "Make Image Natural Size"}));
    EXPECT_TRUE(shown.filter("(off)").isEmpty()) << shown.join(", ").toStdString();
    auto *slider = menu->findChild<QSlider *>(QStringLiteral("opacitySlider"));
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->value(), 100);
    slider->setValue(50);
    EXPECT_DOUBLE_EQ(a->view()->imageTopOpacity().toDouble(), 0.5);
    item(menu, "Stretch To Fill")->trigger();
    EXPECT_EQ(a->view()->imageTopLayoutMode().toInt(), 2);

    // An image linked live adds its edit and removal rows, each carrying the
    // image to the window.
    a->topic()->imageTop()->setRoundtripData(
        QVariantMap{{"editMenuTitle", "Edit in Painter"}, {"applicationName", "Painter"}});
    menu = rightClick(at(onImage));
    const QStringList linked = titles(menu);
    ASSERT_GE(linked.size(), 10);
    EXPECT_EQ(linked.mid(7, 3), QStringList({"Edit in Painter", "Remove roundtrip to Painter", "-"}));
    item(menu, "Remove roundtrip to Painter")->trigger();
    EXPECT_EQ(window->sent.last(), "removeRoundtripData:");
    EXPECT_EQ(window->represented.last(), a->topic()->imageTop().get());
}

// A texture image offers its removal and, linked live, its own submenu
// of the live-link rows.
TEST_F(CanvasContextMenu, TextureImageItems)
{
    const auto texture = picture(20, 20);
    ASSERT_TRUE(texture);
    a->view()->fillStyle()->setTextureImage(texture);
    canvas();
    QStringList shown = titles(rightClickOn(a));
    EXPECT_EQ(shown.first(), "Text Vertical Position");
    EXPECT_TRUE(shown.contains("Remove Texture Image"));
    texture->setRoundtripData(QVariantMap{{"editMenuTitle", "Edit in Painter"}, {"applicationName", "Painter"}});
    QMenu *menu = rightClickOn(a);
    EXPECT_EQ(titles(menu).first(), "Texture Image");
    EXPECT_EQ(titles(submenu(menu, "Texture Image")), QStringList({"Edit in Painter", "Remove roundtrip to Painter"}));
    item(menu, "Remove Texture Image")->trigger();
    EXPECT_FALSE(a->view()->textureImage());
}

// A link line shows its own menu, except during a presentation.
TEST_F(CanvasContextMenu, ALinkLineShowsItsOwnMenu)
{
    const auto line = VLDTopicNode::createLinkLineFromTopicNode(a1, b);
    ASSERT_TRUE(line);
    line->setIsAutomaticLinkLine(true);
    canvas()->mapVisualController()->linkLinesChanged({line.get()});
    settle();
    VLSLinkLineLayer *layer = canvas()->mapVisualController()->getLinkLineVisualForTopicNode(line.get());
    ASSERT_TRUE(layer);
    const QPointF middle = layer->linkLinePath().painterPath().pointAtPercent(0.3);
    for (const int mode : {-1, 0}) {
        SCOPED_TRACE(mode);
        present(mode);
        rightClick(at(middle));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        EXPECT_EQ(menu != nullptr, mode < 0);
        EXPECT_FALSE(canvas()->contextMenu()) << "not the topic menu";
        if (menu)
            menu->close();
        vltest::processEvents();
    }
}

} // namespace
