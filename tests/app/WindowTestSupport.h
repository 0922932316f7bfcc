#pragma once

// Driving a document window as the platform does, and reading what its
// canvas shows: shared by the application's end-to-end tests.
#include "app/VLApplication.h"
#include "app/VLDocumentArchitecture.h"
#include "canvas/VLAnimationRegistry.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSTopicControl.h"
#include "canvas/VLVMapViewModelLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "document/VLPersistentDocument.h"
#include "layout/VLMMapViewModel.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLCommandRouter.h"
#include "support/TestSupport.h"
#include "window/VLMainWindowController.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace vltest {

// A few passes of the event loop: what the last events set going runs.
inline void settleWindow()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

struct OpenedMap
{
    std::shared_ptr<VLPersistentDocument> document;
    VLMainWindowController *window = nullptr;
    VLSCanvasView *canvas = nullptr;
};

inline VLMainWindowController *windowControllerOf(VLPersistentDocument *document)
{
    return document ? dynamic_cast<VLMainWindowController *>(document->mainWindowController()) : nullptr;
}

// Closes what is open and makes a new document whose window is the key
// window; none when either is missing.
inline std::shared_ptr<VLPersistentDocument> newDocumentAsKeyWindow()
{
    VLApplication &app = *VLApplication::sharedApplication();
    app.documentArchitecture().closeAllDocuments();
    settleWindow();
    auto document = app.documentArchitecture().newDocument();
    VLMainWindowController *window = windowControllerOf(document.get());
    if (!window || !window->window())
        return nullptr;
    app.commandRouter().setKeyWindowOverride(window->window());
    settleWindow();
    return document;
}

// Every topic of the map has its layers, no layout is pending and no
// animation runs.
inline bool layoutAtRest(VLSCanvasView *canvas)
{
    VLVMapVisualController *visuals = canvas->mapVisualController();
    const auto *source = visuals ? dynamic_cast<VLVMapViewModelLayoutSource *>(visuals->viewModel()) : nullptr;
    return !source || !source->mapViewModel() || source->mapViewModel()->isLayoutAtRest();
}

inline bool settled(VLSCanvasView *canvas, int topics)
{
    VLVMapVisualController *visuals = canvas->mapVisualController();
    return visuals && visuals->visualCount() == topics && layoutAtRest(canvas)
           && !canvas->animationRegistry()->isRunning();
}

// The canvas's map is laid out and every topic has its visual.
inline void settleCanvas(VLSCanvasView *canvas, const std::shared_ptr<VLDTopicNode> &root)
{
    settleWindow();
    const int count = int(root->selfAndAllSubtopics().size());
    (void)QTest::qWaitFor([&] { return settled(canvas, count); }, 10000);
    settleWindow();
}

inline void closeAllDocuments()
{
    VLApplication::sharedApplication()->documentArchitecture().closeAllDocuments();
    QCoreApplication::processEvents();
}

// Opens the document at `path` in its window, alone, and waits until its
// map of `topics` topics is laid out and has faded in.
inline OpenedMap openMapInWindowAtPath(const QString &path, int topics)
{
    closeAllDocuments();
    VLDocumentArchitecture &architecture = VLApplication::sharedApplication()->documentArchitecture();
    OpenedMap opened;
    opened.document = architecture.openDocumentAtPath(path);
    if (!opened.document)
        return opened;
    opened.window = dynamic_cast<VLMainWindowController *>(opened.document->mainWindowController());
    if (!opened.window || !opened.window->window())
        return opened;
    opened.window->window()->resize(1200, 800);
    opened.canvas = opened.window->selectedMapViewController()->mapView();
    // The layout thread's results, then the fade-ins, in real time.
    (void)QTest::qWaitFor([&] { return settled(opened.canvas, topics); }, 60000);
    return opened;
}

// The same for a document of tests/data/documents.
inline OpenedMap openMapInWindow(const QString &name, int topics)
{
    return openMapInWindowAtPath(QStringLiteral(VL_SOURCE_TESTS_DATA "/documents/") + name, topics);
}

// The canvas's view rectangle of a scene rectangle.
inline QRect onView(VLSCanvasView *canvas, const QRectF &scene)
{
    return canvas->mapFromScene(scene).boundingRect().intersected(canvas->viewport()->rect());
}

// The share of the pixels in `area` that `match` accepts.
template <typename Match>
double shareOf(const QImage &image, const QRect &within, Match match)
{
    const QRect area = within.intersected(image.rect());
    int hits = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++all;
            hits += match(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return all ? double(hits) / all : 0;
}

// The picture matches the reference at `path` under tests/data but for
// anti-aliasing: at most one pixel in 200 differs by more than 16 in a
// channel.  VL_WRITE_REFERENCE_IMAGES set writes the reference first.
// Whether more than width × height / `share` pixels differ by more than
// `tolerance` (pictures of different sizes always differ).
inline bool picturesDiffer(const QImage &a, const QImage &b, int tolerance = 16, int share = 200)
{
    return a.size() != b.size() || differingPixels(a, b, tolerance) > a.width() * a.height() / share;
}

inline void expectLikeReference(const QImage &picture, const QString &path)
{
    EXPECT_EQ(vltest::differenceFromReference(picture, path, 16, 200), "");
}

// The light yellow of the badge and task panels, over the white map.
inline bool isPanelYellow(const QColor &c)
{
    return c.red() > 235 && c.green() > 225 && c.blue() < 215 && c.red() - c.blue() > 35;
}

// A wheel turn over the middle of the canvas.
inline void wheelOnCanvas(VLSCanvasView *canvas, QPoint angle, QPoint pixels, Qt::KeyboardModifiers modifiers)
{
    QWidget *viewport = canvas->viewport();
    const QPointF at = QRectF(viewport->rect()).center();
    QWheelEvent event(at, viewport->mapToGlobal(at), pixels, angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
}

// Each key as the platform hands it to the window, without a pass of the
// event loop in between (which QTest's window keys would run).
inline void typeOnWindow(QWindow *window, const QString &text)
{
    for (const QChar character : text) {
        const int code = QKeySequence(QString(character).toUpper())[0].key();
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, code, character.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(character));
            QCoreApplication::sendEvent(window, &event);
        }
    }
}

// Drags the topic's move control `by` view pixels, in four steps.  The
// events go to the top-level window as the platform delivers them: the
// window finds the widget under the pointer and keeps sending to it while
// the button is held.  Hovering the topic first shows its controls.
inline void dragMoveControl(QWidget *topLevel, VLSCanvasView *canvas, VLDTopicNode *node, QPoint by)
{
    VLVTopicNodeVisual *visual = canvas->mapVisualController()->getTopicVisualForTopicNode(node);
    ASSERT_TRUE(visual && visual->latestLayoutData());
    QWidget *viewport = canvas->viewport();
    QWindow *top = topLevel->windowHandle();
    ASSERT_TRUE(top);
    const auto inWindow = [&](QPoint point) { return viewport->mapTo(topLevel, point); };
    const QPoint centre = canvas->mapFromScene(visual->latestLayoutData()->boundsInCanvasCoordinates.center());
    QTest::mouseMove(top, inWindow(centre + QPoint(20, 0)));
    QTest::mouseMove(top, inWindow(centre));
    settleWindow();
    ASSERT_EQ(canvas->currentFocussedTopicNode(), node);
    QPoint grab;
    for (const auto &control : visual->topicControls()) {
        if (control->controlId() == VLSTopicControl::Move)
            grab = canvas->mapFromScene(control->frameWhenSelected(node->view()->isSelected()).center()
                                        / canvas->viewScale());
    }
    ASSERT_FALSE(grab.isNull());
    // On its way to the control the pointer keeps the topic's controls.
    QTest::mouseMove(top, inWindow(grab));
    settleWindow();
    ASSERT_EQ(canvas->currentFocussedTopicNode(), node);
    QTest::mousePress(top, Qt::LeftButton, {}, inWindow(grab));
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(top, inWindow(grab + by * step / 4));
    QTest::mouseRelease(top, Qt::LeftButton, {}, inWindow(grab + by));
    settleWindow();
}

// A click on the middle of the topic, sent to the top-level window as the
// platform delivers it, the pointer moved there first.
inline void clickTopic(QMainWindow *mainWindow, VLSCanvasView *canvas, VLDTopicNode *node,
                       Qt::KeyboardModifiers modifiers)
{
    VLVTopicNodeVisual *visual = canvas->mapVisualController()->getTopicVisualForTopicNode(node);
    ASSERT_TRUE(visual && visual->latestLayoutData());
    const QPoint at = canvas->viewport()->mapTo(
        mainWindow, canvas->mapFromScene(visual->latestLayoutData()->boundsInCanvasCoordinates.center()));
    QTest::mouseMove(mainWindow->windowHandle(), at);
    QTest::mouseClick(mainWindow->windowHandle(), Qt::LeftButton, modifiers, at);
}

// The visible topics of the canvas's map, with a margin, as its scene draws them.
inline QImage mapPicture(VLSCanvasView *canvas)
{
    const QRectF map = canvas->mapVisualController()->boundsOfVisibleTopics().adjusted(-20, -20, 20, 20);
    QImage picture(map.size().toSize(), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    canvas->scene()->render(&painter, QRectF(picture.rect()), map);
    painter.end();
    return picture;
}

// The map's picture once it no longer changes: `finished` holds and a
// second picture a moment later is the same.  A change shows in steps (the
// layout's result, then the visuals' new frames), and a picture between two
// of them is not the one the user is left with.
template <typename Finished>
QImage settledMapPicture(VLSCanvasView *canvas, Finished finished)
{
    QImage last;
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        settleWindow();
        if (!QTest::qWaitFor(finished, 5000))
            break;
        QImage picture = mapPicture(canvas);
        if (picture == last)
            return picture;
        last = std::move(picture);
        QTest::qWait(50);
    }
    ADD_FAILURE() << "the map's picture did not settle";
    return last;
}

// The menu bar's item under the titles given, as a user reaches it: each
// menu on the way is about to show, so that its items are validated.
inline QAction *menuItem(QMainWindow *window, const QStringList &titles)
{
    QList<QAction *> actions = window->menuBar()->actions();
    QAction *found = nullptr;
    for (const QString &title : titles) {
        found = nullptr;
        for (QAction *action : actions)
            if (action->text().remove(QLatin1Char('&')) == title)
                found = action;
        if (!found)
            return nullptr;
        if (QMenu *menu = found->menu())
            emit menu->aboutToShow();
        actions = found->menu() ? found->menu()->actions() : QList<QAction *>();
    }
    return found;
}

} // namespace vltest
