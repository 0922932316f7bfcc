// Keys typed on the canvas: the Return family, Delete, Escape, arrows, typing
// and input methods starting the title editor, hand scrolling.
#include "InteractionTestSupport.h"

#include "canvas/interaction/VLSPresentationKeys.h"
#include "canvas/interaction/VLSTextEditorOverlay.h"
#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "platform/VLColorPanel.h"
#include "platform/VLFontManager.h"
#include "platform/VLNotificationCenter.h"
#include "richtext/VLTextEditingSupport.h"
#include "richtext/VLTextStorage.h"
#include "richtext/VLTextVisualEditorView.h"
#include "styles/VLThemedColor.h"
#include "styles/VLThemedFont.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using canvastest::InteractionFixture;

// A presentation that records the keys it is offered and takes those it
// is told to.
struct KeyedPresentation : VLPresentationControlling, VLSPresentationKeys
{
    // True from the start, so a presentation counts as running as soon as its window exists.
    // Nothing in this class sets it back, not even the end notification, so one object can serve
    // several stages of a test.
    bool running = true;
    int mode = 0;
    QList<int> offered;
    QList<int> taken;

    bool isRunningPresentation() const override { return running; }
    int presentationMode() const override { return mode; }
    bool presentInFullScreen() const override { return false; }
    void prepareForDocumentClosing() override {}
    bool processKeyEvent(QKeyEvent *event, QObject *) override
    {
        // The key is noted before the answer is given, so the list holds refused keys as well as
        // taken ones, in the order they came. The return value tells the canvas whether the key is
        // used up.
        offered << event->key();
        return taken.contains(event->key());
    }
};

struct KeyedWindow : VLDocumentWindowControlling
{
    // Shared with the test that made it. The accessor below hands out a bare pointer, which stays
    // good at least as long as this window holds its share.
    std::shared_ptr<KeyedPresentation> presentation;
    VLPresentationControlling *presentationController() const override { return presentation.get(); }
    void showWindow() override {}
    void prepareForDocumentClosing() override {}
    void prepareForRemoval() override {}
};

// A colour well's target: what the well's action brought.
class WellTarget : public QObject
{
    Q_OBJECT

public:
    // Both actions append to this one list, so its size tells whether a well's action ran at all,
    // whichever well it was.
    QList<QVariant> received;
    Q_INVOKABLE void updateFillColor(const QVariant &color) { received << color; }
    Q_INVOKABLE void updateTextColor(const QVariant &color) { received << color; }
};

struct KeyboardFixture : InteractionFixture
{
    // Copied while the fixture is constructed, before a test body can replace the shared services.
    // TearDown puts this copy back; otherwise the window factory set by runPresentation would
    // still serve the tests that follow.
    VLDocumentServices savedServices = VLDocumentServices::shared();

    void TearDown() override
    {
        // Active wells are reached through static calls and so outlive a fixture's own members.
        // They are cleared here so that the next test starts with no well claiming the panel's
        // colours. The services are restored last, after the canvas has been torn down under the
        // ones the test ran with.
        VLColorWell::deactivateAllColorWells();
        InteractionFixture::TearDown();
        VLDocumentServices::setShared(savedServices);
    }
    // Reads the model, so it works even after the map is unbound. The helpers below go through
    // visualOf instead, which makes and binds the canvas if there is none yet.
    QString titleOf(const VLDTopicNode::NodePtr &node) { return node->topic()->plainTextTitle(); }
    VLTextStorage *storageOf(const VLDTopicNode::NodePtr &node) { return visualOf(node)->textStorage(); }
    QColor colorOf(const VLDTopicNode::NodePtr &node)
    {
        // Looks at the first character alone, which stands for the title as long as the colour is
        // applied to the whole text. A missing attribute gives an invalid QColor, not an error.
        return storageOf(node)->attributesAtIndex(0).value(VLTextAttribute::ForegroundColor).value<QColor>();
    }
    QFont fontOf(const VLDTopicNode::NodePtr &node, int index = 0)
    {
        return storageOf(node)->attributesAtIndex(index).value(VLTextAttribute::Font).value<QFont>();
    }
    // Puts the document under a fake presentation. The caller keeps the same object the canvas
    // asks, so changing its mode or its taken keys afterwards acts on the next key without
    // starting again.
    std::shared_ptr<KeyedPresentation> runPresentation(int mode)
    {
        auto presentation = std::make_shared<KeyedPresentation>();
        presentation->mode = mode;
        VLDocumentServices services = savedServices;
        // The lambda captures the shared pointer by value, so the presentation lives as long as
        // the factory or a window made by it. The factory has to be installed before
        // makeWindowControllers is called, since that is the call meant to use it.
        services.makeMainWindowController = [presentation](VLPersistentDocument *) {
            auto window = std::make_shared<KeyedWindow>();
            window->presentation = presentation;
            return window;
        };
        VLDocumentServices::setShared(services);
        document.makeWindowControllers();
        return presentation;
    }
};

struct ReturnCase
{
    const char *name;
    bool onCentral;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char *command; // none: nothing is sent
};

TEST_F(KeyboardFixture, TheReturnFamilySendsTheTabledCommands)
{
    // The modifiers matter as much as the key: Key_Enter acts like Return when it comes plain but
    // sends nothing with KeypadModifier. The central topic gets createChildNode: where another
    // topic gets a sibling command, with Shift or without.
    const ReturnCase cases[] = {
        {"Return on a topic", false, Qt::Key_Return, Qt::NoModifier, "createSiblingNode:"},
        {"Return on the central topic", true, Qt::Key_Return, Qt::NoModifier, "createChildNode:"},
        {"Enter on a topic", false, Qt::Key_Enter, Qt::NoModifier, "createSiblingNode:"},
        {"Shift-Return on a topic", false, Qt::Key_Return, Qt::ShiftModifier, "createSiblingBefore:"},
        {"Shift-Return on the central topic", true, Qt::Key_Return, Qt::ShiftModifier, "createChildNode:"},
        {"Ctrl-Return", false, Qt::Key_Return, Qt::ControlModifier, "createChildNode:"},
        {"Ctrl-Shift-Return", false, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, "group:"},
        {"Ctrl-Alt-Return", false, Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier, "createCallout:"},
        {"Alt-Return", false, Qt::Key_Return, Qt::AltModifier, nullptr},
        {"Enter on the keypad", false, Qt::Key_Enter, Qt::KeypadModifier, nullptr},
    };
    VLSCanvasView *view = canvas();
    for (const ReturnCase &each : cases) {
        SCOPED_TRACE(each.name);
        // The command target records selectors and runs nothing, so the map is unchanged from case
        // to case and only the selection and the record need resetting.
        selectAlone(each.onCentral ? central : a);
        commands.sent.clear();
        QTest::keyClick(view, each.key, each.modifiers);
        // The whole list is compared, so a key that sent its command twice, or a second command
        // along with it, fails too.
        EXPECT_EQ(commands.sent, each.command ? QStringList{QString::fromLatin1(each.command)} : QStringList());
        EXPECT_EQ(view->textEditorOverlay(), nullptr);
    }
}

TEST_F(KeyboardFixture, ReturnWithAnImageSelectedOnlyDeselectsIt)
{
    VLSCanvasView *view = canvas();
    selectAlone(a);
    visualOf(a)->setSelectedContent(VLVTopicNodeVisual::LeftImageContent);
    QTest::keyClick(view, Qt::Key_Return);
    // The same key on the same topic sends createSiblingNode: when no content is selected; here
    // clearing the content selection uses the key up.
    EXPECT_TRUE(commands.sent.isEmpty());
    EXPECT_EQ(visualOf(a)->selectedContent(), VLVTopicNodeVisual::NoContent);
}

TEST_F(KeyboardFixture, DeleteSendsDeleteAndEscapeDeselectsContent)
{
    VLSCanvasView *view = canvas();
    selectAlone(b);
    QTest::keyClick(view, Qt::Key_Delete);
    // The topic is still there and still selected, because the first delete: was recorded and not
    // carried out.
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(commands.sent, (QStringList{"delete:", "delete:"}));

    // Backspace needs a selected topic; nothing selected sends nothing.
    map->clearSelectedTopicNodes();
    commands.sent.clear();
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_TRUE(commands.sent.isEmpty());

    selectAlone(b);
    visualOf(b)->setSelectedContent(VLVTopicNodeVisual::TextContent);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(visualOf(b)->selectedContent(), VLVTopicNodeVisual::NoContent);
    // Escape steps back one level: the selected text part is let go while the topic that holds it
    // stays selected.
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{b.get()});
}

TEST_F(KeyboardFixture, TypingOnASelectedTopicStartsEditingWithTheKeyKept)
{
    VLSCanvasView *view = canvas();
    selectAlone(b);
    // The first key opens the editor; the keys typed before the editor has
    // taken it go in behind it, in order.
    QTest::keyClicks(view, "Xylophone");
    ASSERT_NE(view->textEditorOverlay(), nullptr);
    vltest::processEvents();
    vltest::processEvents();
    // The title was "B" before. The typed text replaces it instead of being added to it, and the X
    // that opened the editor is part of the result, neither lost nor doubled.
    EXPECT_EQ(titleOf(b), "Xylophone");
    EXPECT_EQ(undo.undoActionName(), "Edit Topic Title");
    EXPECT_EQ(visualOf(b)->editingView(), view->textEditorOverlay()->editingView());

    // Return ends editing on the next pass; the canvas has the keys again.
    QTest::keyClick(view, Qt::Key_Return);
    vltest::processEvents();
    EXPECT_EQ(view->textEditorOverlay(), nullptr);
    EXPECT_EQ(visualOf(b)->editingView(), nullptr);
    EXPECT_EQ(titleOf(b), "Xylophone");
    commands.sent.clear();
    QTest::keyClick(view, Qt::Key_Return);
    // The same key means two things in turn: the first Return ended the editing, and this one,
    // with no editor open, is a command again.
    EXPECT_EQ(commands.sent, QStringList{"createSiblingNode:"});
}

TEST_F(KeyboardFixture, KeysThatDoNotStartEditing)
{
    VLSCanvasView *view = canvas();
    // Ctrl with a letter is a shortcut, not typing.
    selectAlone(b);
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->textEditorOverlay(), nullptr);
    // Nothing selected, or a boundary selected: nothing to type into.
    map->clearSelectedTopicNodes();
    QTest::keyClick(view, Qt::Key_A);
    EXPECT_EQ(view->textEditorOverlay(), nullptr);
    auto boundary = a->createChildOfType(VLDTopicNode::BoundaryType, QString());
    // The boundary was added after the canvas had been laid out, so a new layout is run before it
    // is selected and typed on.
    settle();
    selectAlone(boundary);
    QTest::keyClick(view, Qt::Key_A);
    EXPECT_EQ(view->textEditorOverlay(), nullptr);
    // A modifier alone is no key.
    selectAlone(b);
    QTest::keyClick(view, Qt::Key_Shift);
    EXPECT_EQ(view->textEditorOverlay(), nullptr);
    // Checked at the end for all the keys above: an editor that opened and closed again unnoticed
    // would still have left its mark on the title.
    EXPECT_EQ(titleOf(b), "B");
}

TEST_F(KeyboardFixture, InputMethodCommitOnTheCanvasReplacesTheTitle)
{
    VLSCanvasView *view = canvas();
    selectAlone(a);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    // sendEvent delivers at once, and no event pass follows before the title is read, so the
    // commit has to be written to the topic while the event is being handled.
    QCoreApplication::sendEvent(view, &commit);
    ASSERT_NE(view->textEditorOverlay(), nullptr);
    EXPECT_EQ(titleOf(a), QStringLiteral("日本"));
    // A space commit alone starts nothing.
    view->textEditorOverlay()->endEditing();
    QInputMethodEvent space;
    space.setCommitString(QStringLiteral(" "));
    QCoreApplication::sendEvent(view, &space);
    EXPECT_EQ(view->textEditorOverlay(), nullptr);
}

TEST_F(KeyboardFixture, ACompositionIsNeverLostWhenEditingEnds)
{
    VLSCanvasView *view = canvas();
    selectAlone(a);
    // A composition begun on the canvas goes on in the editor…
    QInputMethodEvent preedit(QStringLiteral("かん"), {});
    QCoreApplication::sendEvent(view, &preedit);
    VLSTextEditorOverlay *overlay = view->textEditorOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->pendingPreeditString(), QStringLiteral("かん"));
    // …the title is not written while it is open…
    EXPECT_EQ(titleOf(a), "A");
    // …and ending editing (the map unbound: the document closing) commits it.
    controller->setRepresentedObject(nullptr);
    vltest::processEvents();
    EXPECT_EQ(titleOf(a), QStringLiteral("かん"));
    EXPECT_EQ(undo.undoActionName(), "Edit Topic Title");
}

TEST_F(KeyboardFixture, ArrowsMoveTheSelection)
{
    VLSCanvasView *view = canvas();
    map->clearSelectedTopicNodes();
    QTest::keyClick(view, Qt::Key_Down);
    // With nothing selected there is no place to move from, so this first arrow selects the
    // central topic. The next one starts there and reaches the topic on its right.
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{central.get()});
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{a.get()});
}

TEST_F(KeyboardFixture, SpaceHeldDragsTheMapWithTheMouse)
{
    VLSCanvasView *view = canvas();
    // The scene is made large so that both scroll bars have room to move either way from 500.
    view->setSceneRect(QRectF(0, 0, 4000, 4000));
    QScrollBar *horizontal = view->horizontalScrollBar();
    QScrollBar *vertical = view->verticalScrollBar();
    horizontal->setValue(500);
    vertical->setValue(500);

    // Pressed and released without a click: nothing moves.
    QTest::keyPress(view, Qt::Key_Space);
    EXPECT_TRUE(view->keyboard()->isHandScrolling());
    QTest::keyRelease(view, Qt::Key_Space);
    EXPECT_FALSE(view->keyboard()->isHandScrolling());
    EXPECT_EQ(horizontal->value(), 500);
    // Override cursors are kept on a stack, so null here means that whatever hand scrolling pushed
    // has been popped again.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Held, dragged twice: the map follows the pointer both times.
    QTest::keyPress(view, Qt::Key_Space);
    QWidget *viewport = view->viewport();
    for (int round = 0; round < 2; ++round) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(300, 300));
        // Built by hand to carry the state of a drag: no button changed by this event, the left
        // one held down.
        QMouseEvent move(QEvent::MouseMove, QPointF(250, 280), viewport->mapToGlobal(QPointF(250, 280)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(250, 280));
    }
    // Each round drags from (300, 300) to (250, 280), 50 to the left and 20 up, and the bars grow
    // by as much. Two rounds give 500 + 2 × 50 = 600 across and 500 + 2 × 20 = 540 down.
    EXPECT_EQ(horizontal->value(), 600);
    EXPECT_EQ(vertical->value(), 540);
    // Released during a drag: scrolling ends at the mouse-up.
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(300, 300));
    QTest::keyRelease(view, Qt::Key_Space);
    EXPECT_TRUE(view->keyboard()->isHandScrolling());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(300, 300));
    EXPECT_FALSE(view->keyboard()->isHandScrolling());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(KeyboardFixture, ARunningPresentationIsOfferedKeysFirst)
{
    VLSCanvasView *view = canvas();
    selectAlone(b);
    auto slideShow = runPresentation(0);
    int ended = 0;
    QObject observer;
    // The callback writes to a local by reference, so the observer is removed below, before that
    // local goes out of scope.
    VLNotificationCenter::defaultCenter().addObserver(&observer, VLEndPresentation, nullptr,
                                                      [&ended](const VLNotification &) { ++ended; });
    // A key the presentation takes is its alone; the slide show locks the
    // rest, but for Escape, which ends it.
    slideShow->taken = {Qt::Key_Right};
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{b.get()});
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Delete);
    QTest::keyClick(view, Qt::Key_X);
    EXPECT_TRUE(commands.sent.isEmpty());
    EXPECT_EQ(view->textEditorOverlay(), nullptr);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(slideShow->offered,
              (QList<int>{Qt::Key_Right, Qt::Key_Return, Qt::Key_Delete, Qt::Key_X, Qt::Key_Escape}));
    // Ctrl-Alt-Return is the canvas's before the presentation hears of it.
    QTest::keyClick(view, Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(slideShow->offered.size(), 5);
    VLNotificationCenter::defaultCenter().removeObserver(&observer);

    // In the presentation's editing mode keys it leaves work as usual.
    slideShow->mode = 2;
    slideShow->offered.clear();
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(slideShow->offered, QList<int>{Qt::Key_Return});
    // The record has not been cleared since the test began, so this single entry also shows that
    // Ctrl-Alt-Return sent no command during the slide show.
    EXPECT_EQ(commands.sent, QStringList{"createSiblingNode:"});
}

TEST_F(KeyboardFixture, TheColourPanelColoursTheSelectedTopicsOrTheActiveWell)
{
    VLSCanvasView *view = canvas();
    map->clearSelectedTopicNodes();
    map->addTopicNodeToSelection(a.get());
    map->addTopicNodeToSelection(b.get());
    view->setFocus();
    VLColorPanel *panel = VLColorPanel::sharedColorPanel();
    // Taken before any colour is chosen, as the control: a topic outside the selection must keep
    // it.
    const QColor unselected = colorOf(a1);

    // No well active: the whole text of every selected topic.
    panel->chooseColor(QColor(200, 0, 0));
    EXPECT_EQ(colorOf(a), QColor(200, 0, 0));
    EXPECT_EQ(colorOf(b), QColor(200, 0, 0));
    EXPECT_EQ(colorOf(a1), unselected);

    // Another inspector's well active: the colour is that well's.
    WellTarget target;
    // Declared after the target, so it is destroyed before it, as is the second well below, and
    // neither is left pointing at a dead target.
    VLColorWell fill;
    fill.setTarget(&target);
    fill.setAction(QStringLiteral("updateFillColor:"));
    fill.activate(true);
    panel->close();
    panel->chooseColor(QColor(0, 0, 200));
    ASSERT_EQ(target.received.size(), 1);
    // The well hands its target a VLThemedColor, not the plain QColor chosen in the panel, so the
    // expected value is converted the same way and compared by value.
    EXPECT_EQ(target.received.first().value<VLThemedColor>(), *VLThemedColor::themedColorForColor(QColor(0, 0, 200)));
    EXPECT_EQ(colorOf(b), QColor(200, 0, 0));
    EXPECT_TRUE(view->keyboard()->respondsToPanelSelector(QStringLiteral("setAutomaticThemedColor")));

    // The text inspector's well: the colour is the text's again.
    VLColorWell text;
    text.setTarget(&target);
    text.setAction(QStringLiteral("updateTextColor:"));
    text.activate(true);
    panel->close();
    // Activating the text well has put out the fill well; the two are not active together.
    EXPECT_EQ(VLColorWell::activeColorWells(), QList<VLColorWell *>{&text});
    EXPECT_FALSE(view->keyboard()->respondsToPanelSelector(QStringLiteral("setAutomaticThemedColor")));
    panel->chooseColor(QColor(0, 150, 0));
    EXPECT_EQ(colorOf(b), QColor(0, 150, 0));
    // Both wells share one target, so the unchanged count shows that the text well's own action
    // was not called: the colour went straight to the selected topics.
    EXPECT_EQ(target.received.size(), 1);

    // Editing a title deactivates every well.
    selectAlone(b);
    ASSERT_TRUE(view->beginEditingVisual(visualOf(b)));
    EXPECT_TRUE(VLColorWell::activeColorWells().isEmpty());
}

TEST_F(KeyboardFixture, TheFontPanelConvertsOnlyWhatTheUserChanged)
{
    VLSCanvasView *view = canvas();
    selectAlone(b);
    view->setFocus();
    EXPECT_TRUE(view->keyboard()->respondsToPanelSelector(QStringLiteral("changeFont:")));
    const QFont before = fontOf(b);
    const QFont unselected = fontOf(a);
    VLFontManager *fonts = VLFontManager::sharedFontManager();
    // The panel starts from the topic's own font, so each font chosen below differs from the
    // panel's current one in a single respect.
    fonts->setPanelFont(before, false);

    // Only the size changes: the family stays.
    QFont bigger = before;
    bigger.setPointSizeF(before.pointSizeF() + 10);
    fonts->chooseFont(bigger);
    EXPECT_EQ(fontOf(b).pointSizeF(), before.pointSizeF() + 10);
    EXPECT_EQ(fontOf(b).family(), before.family());
    EXPECT_EQ(fontOf(a), unselected);

    // Bold only: the size just chosen stays.
    QFont bold = bigger;
    bold.setBold(true);
    fonts->chooseFont(bold);
    EXPECT_TRUE(fontOf(b).bold());
    EXPECT_EQ(fontOf(b).pointSizeF(), before.pointSizeF() + 10);
    EXPECT_EQ(fontOf(a), unselected);

    // A themed font: the face changes, size and traits stay, and the panel
    // shows the result.
    fonts->setPanelFont(QFont(), true);
    const QString mono = QFontInfo(QFont(QStringLiteral("Monospace"))).family();
    // If the monospace family were the one already in use, the family check below would pass
    // without any change having been made.
    ASSERT_NE(mono, before.family());
    // The 9 points given here differ from the topic's size, so the check that the size is still 10
    // above the original shows that only the face was taken from this font.
    view->keyboard()->setThemedFont(VLThemedFont::initWithFont(QFont(mono, 9)));
    EXPECT_EQ(fontOf(b).family(), mono);
    EXPECT_EQ(fontOf(b).pointSizeF(), before.pointSizeF() + 10);
    EXPECT_EQ(fonts->panelFont(), fontOf(b));
    EXPECT_FALSE(fonts->panelFontIsMultiple());

    // Nothing selected: the canvas does not answer the font panel.
    map->clearSelectedTopicNodes();
    EXPECT_FALSE(view->keyboard()->respondsToPanelSelector(QStringLiteral("changeFont:")));
}

} // namespace

#include "KeyboardTest.moc"
