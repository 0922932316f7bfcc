// Keys typed into a document window the way the window system delivers
// them: to the window, in bursts, between whatever else the event loop runs.
#include "WindowTestSupport.h"
#include "app/VLApplication.h"
#include "app/VLDocumentArchitecture.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLCommandRouter.h"
#include "window/VLMainWindowController.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

void settleKeys()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The first burst at once; each later one from the event loop, after what
// the burst before it set going there.
void typeInBursts(QWindow *window, const QStringList &bursts)
{
    int delivered = 0;
    std::function<void()> next = [&] {
        vltest::typeOnWindow(window, bursts.at(delivered++));
        if (delivered < bursts.size())
            QTimer::singleShot(0, window, next);
    };
    next();
    for (int pass = 0; pass < 50 && delivered < bursts.size(); ++pass)
        QCoreApplication::processEvents();
    settleKeys();
}

class KeysInTheWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VLApplication &app = *VLApplication::sharedApplication();
        VLDocumentArchitecture &architecture = app.documentArchitecture();
        architecture.closeAllDocuments();
        settleKeys();
        document = architecture.newDocument();
        ASSERT_TRUE(document);
        controller = dynamic_cast<VLMainWindowController *>(document->mainWindowController());
        ASSERT_TRUE(controller && controller->window());
        app.commandRouter().setKeyWindowOverride(controller->window());
        controller->window()->activateWindow();
        settleKeys();
        canvas = controller->selectedMapViewController()->mapView();
        map = document->vellumarDocument()->selectedMap();
        canvas->setFocus();
        settleKeys();
    }

    void TearDown() override
    {
        VLApplication &app = *VLApplication::sharedApplication();
        app.commandRouter().setKeyWindowOverride(nullptr);
        app.documentArchitecture().closeAllDocuments();
        settleKeys();
    }

    QWindow *windowHandle() const { return controller->window()->windowHandle(); }
    QString rootTitle() const { return map->rootTopicNode()->topic()->plainTextTitle(); }

    std::shared_ptr<VLPersistentDocument> document;
    VLMainWindowController *controller = nullptr;
    VLSCanvasView *canvas = nullptr;
    VLDMap *map = nullptr;
};

} // namespace

// However the keys are spread over the passes of the event loop while the
// title editor opens, each lands once, in the order typed.
TEST_F(KeysInTheWindow, FastTypingOntoATopicKeepsTheKeysInOrder)
{
    const QList<QStringList> schedules = {
        {QStringLiteral("Bags")},
        {QStringLiteral("Ba"), QStringLiteral("gs")},
        {QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("g"), QStringLiteral("s")},
        {QStringLiteral("Ne"), QStringLiteral("wto"), QStringLiteral("pic")},
    };
    for (const QStringList &bursts : schedules) {
        SCOPED_TRACE(bursts.join(QLatin1Char('|')).toStdString());
        map->clearSelectedTopicNodes();
        map->addTopicNodeToSelection(map->rootTopicNode().get());
        canvas->setFocus();
        settleKeys();
        typeInBursts(windowHandle(), bursts);
        QTest::keyClick(windowHandle(), Qt::Key_Return);
        settleKeys();
        EXPECT_EQ(rootTitle(), bursts.join(QString()));
    }
}

// A change made without the menus and without moving the focus (as a drag
// on the canvas makes one) is undone and redone by the Edit menu's keys.
TEST_F(KeysInTheWindow, UndoAndRedoKeysReachTheWindowFromTheCanvas)
{
    const QString before = rootTitle();
    settleKeys();
    map->rootTopicNode()->topic()->setPlainTextTitle(QStringLiteral("Moved"));
    settleKeys();
    ASSERT_EQ(QApplication::focusWidget(), canvas);

    QTest::keyClick(windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    settleKeys();
    EXPECT_EQ(rootTitle(), before);
    QTest::keyClick(windowHandle(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    settleKeys();
    EXPECT_EQ(rootTitle(), QStringLiteral("Moved"));
    EXPECT_EQ(QApplication::focusWidget(), canvas);
}
