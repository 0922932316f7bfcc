// The font and colour panels in a document window: their menu keys work
// while a title is typed on the canvas, and what is picked in them formats
// what is being typed.
#include "app/VLApplication.h"
#include "app/VLDocumentArchitecture.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/interaction/VLSTextEditorOverlay.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLColorPanel.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLFontManager.h"
#include "platform/VLPanelResponder.h"
#include "richtext/VLTextVisualEditorView.h"
#include "window/VLMainWindowController.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace {

void settlePanels()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(PanelsInTheWindow, CtrlTWhileTypingATitleShowsTheFontPanelForTheTitle)
{
    VLApplication &app = *VLApplication::sharedApplication();
    VLDocumentArchitecture &architecture = app.documentArchitecture();
    architecture.closeAllDocuments();
    settlePanels();
    auto document = architecture.newDocument();
    ASSERT_TRUE(document);
    auto *window = dynamic_cast<VLMainWindowController *>(document->mainWindowController());
    ASSERT_TRUE(window && window->window());
    app.commandRouter().setKeyWindowOverride(window->window());
    window->window()->activateWindow();
    settlePanels();
    VLSCanvasView *canvas = window->selectedMapViewController()->mapView();
    VLDMap *map = document->vellumarDocument()->selectedMap();

    // Typing on the selected central topic opens its title editor.
    canvas->setFocus();
    QTest::keyClicks(canvas, "Trip");
    settlePanels();
    VLSTextEditorOverlay *overlay = canvas->textEditorOverlay();
    ASSERT_NE(overlay, nullptr);
    VLTextVisualEditorView *editor = overlay->editingView();
    ASSERT_EQ(VLPanelResponder::firstResponder(), editor);

    // Ctrl-T, as the window gets it: the font panel shows; editing goes on.
    VLFontManager *fonts = VLFontManager::sharedFontManager();
    fonts->closeFontPanel();
    QTest::keyClick(window->window()->windowHandle(), Qt::Key_T, Qt::ControlModifier);
    settlePanels();
    EXPECT_TRUE(fonts->isFontPanelVisible());
    // The panel may be the active window now; it works for the editor.
    EXPECT_EQ(VLPanelResponder::firstResponder(), editor);
    EXPECT_EQ(canvas->textEditorOverlay(), overlay);
    // Ctrl-Shift-C: the colour panel.
    VLColorPanel *colours = VLColorPanel::sharedColorPanel();
    colours->close();
    QTest::keyClick(window->window()->windowHandle(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    settlePanels();
    EXPECT_TRUE(colours->isVisible());

    // A font picked in the panel sizes the selected part of the title.
    editor->selectAll();
    const QFont shown = fonts->panelFont();
    QFont larger = shown;
    larger.setPointSizeF(shown.pointSizeF() + 12);
    fonts->chooseFont(larger);
    settlePanels();
    EXPECT_EQ(editor->textCursor().charFormat().font().pointSizeF(), shown.pointSizeF() + 12);

    QTest::keyClick(canvas, Qt::Key_Return);
    settlePanels();
    EXPECT_EQ(map->rootTopicNode()->topic()->plainTextTitle(), "Trip");
    fonts->closeFontPanel();
    colours->close();
    app.commandRouter().setKeyWindowOverride(nullptr);
    architecture.closeAllDocuments();
    settlePanels();
}
