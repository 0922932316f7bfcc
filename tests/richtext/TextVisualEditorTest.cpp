/*
 * Exercises the editor that changes a topic's title in place. Keys, menu choices, pastes and drags
 * go to the editor, which edits the title's text storage, and a small helper writes each change
 * back to the topic, where the tests read it. Each test starts with beginEditing, which selects
 * the whole title. Several effects arrive only through the event loop, so events are processed
 * before those are checked. The window hooks record what the editor asks of its surroundings.
 */
#include "NotesEditorFixture.h"

#include "document/VLPersistentDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLSpellCheckerService.h"
#include "richtext/VLTextEditingSupport.h"
#include "richtext/VLTextVisualEditorView.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QTest>

using namespace richtexttest;

namespace {

namespace A = VLTextAttribute;

// Stands in for the topic's text part: owns the title's storage and writes
// every edit back to the topic as "Edit Topic Title".
struct TitlePart
{
    VLTextStorage storage;
    VLDTopicNode::NodePtr node;

    explicit TitlePart(VLDTopicNode::NodePtr titled) : node(std::move(titled))
    {
        storage.setTopicNode(node);
        storage.setColorSet(VLTextStorage::derivedColorSetForNode(node.get()));
        storage.setFontSet(VLTextStorage::derivedFontSetForNode(node.get()));
        // The first reading happens before the connection below is made, so loading the title is
        // not written back as an edit.
        storage.regenerateFromXMLElement(node->topic()->richTextElement(), Qt::white, 0.0);
        // The storage is sender and context at once, so the connection ends with it. The lambda
        // keeps the address of this object, which therefore must not be moved; the fixture holds
        // it by pointer.
        QObject::connect(&storage, &VLTextStorage::didProcessEditing, &storage, [this](int, int, int, int) {
            // Changes the storage makes for itself, such as a fresh reading of the XML, are not
            // user edits and must not go back to the topic.
            if (storage.processingInternalUpdates())
                return;
            node->topic()->setRichTextElement(storage.convertToXMLElement());
            // Named after the topic has been changed, so the name goes to the step that this
            // change belongs to.
            if (VLUndoManager *undo = node->undoManager())
                undo->setActionName(QStringLiteral("Edit Topic Title"));
        });
    }
    ~TitlePart() { storage.stopObserving(); }
};

struct TextVisualEditor : NotesEditorFixture
{
    std::unique_ptr<TitlePart> part;
    std::unique_ptr<VLTextVisualEditorView> title;
    // Tests that need another hook set it here and then install the whole set again.
    VLTextEditorWindowHooks hooks;
    QList<VLDTopicNode *> finished;

    void SetUp() override
    {
        NotesEditorFixture::SetUp();
        hooks.finishEditingVisual = [this](VLDTopicNode *at) { finished.append(at); };
        VLNotesEditorView::setWindowHooks(hooks);
        // The user defaults are shared by the whole process, so the key is cleared before and
        // after a test; otherwise a suppressed warning would carry over into the next one.
        VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("SuppressImagePasteWarning"));
    }
    void TearDown() override
    {
        // The editor works on the part's storage through a plain pointer, so it has to go first.
        title.reset();
        part.reset();
        VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("SuppressImagePasteWarning"));
        NotesEditorFixture::TearDown();
    }

    // Begins editing the node's title as the canvas does.
    void beginEditing()
    {
        part = std::make_unique<TitlePart>(node);
        // Depends on the part made just above, whose storage it edits.
        title = std::make_unique<VLTextVisualEditorView>(&part->storage);
        title->setOwnerVisual(visual);
        title->resize(300, 80);
        title->show();
        title->setFocus();
        // Lets the show and focus events arrive first. The undo steps are cleared only after that,
        // so a test sees just the steps it causes itself.
        vltest::processEvents();
        undo.removeAllActions();
    }

    // Builds a key press for handleStartingKeyEvent, which takes the event directly instead of
    // through Qt's delivery.
    static QKeyEvent key(int code, const QString &text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        return QKeyEvent(QEvent::KeyPress, code, modifiers, text);
    }

    QString titleText() const { return topic()->plainTextTitle(); }
};

} // namespace

TEST_F(TextVisualEditor, KeysTypedBeforeTheFirstChangeAreReplayedInOrder)
{
    beginEditing();
    // The title is "A", and editing starts with all of it selected, so the first typed character
    // replaces it.
    EXPECT_EQ(title->selectedRange(), (VLRange{0, 1}));
    title->delayProcessingEditing();
    QTest::keyClick(title.get(), Qt::Key_B);
    QTest::keyClick(title.get(), Qt::Key_Left);
    QTest::keyClick(title.get(), Qt::Key_C);
    // All three keys are held, the arrow key included, because its place among the letters decides
    // where the next one lands.
    EXPECT_EQ(title->bufferedEventCount(), 3);
    EXPECT_EQ(titleText(), QStringLiteral("A"));

    // The first key replaces the whole title, then the held keys follow.
    title->handleStartingKeyEvent(key(Qt::Key_X, QStringLiteral("x")));
    EXPECT_EQ(titleText(), QStringLiteral("x"));
    EXPECT_FALSE(title->editingProcessingIsDelayed());
    // A key the window system delivers before the held ones are replayed
    // still comes after them.
    QTest::keyClick(title.get(), Qt::Key_D);
    EXPECT_EQ(titleText(), QStringLiteral("x"));
    vltest::processEvents();
    // After "x" the held keys give "xb", then the arrow steps back before "b" and "c" makes "xcb".
    // The later "d" follows the "c", which gives "xcdb".
    EXPECT_EQ(titleText(), QStringLiteral("xcdb"));
    EXPECT_EQ(title->bufferedEventCount(), 0);
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Edit Topic Title"));
    // The editor never wrote the topic's notes.
    EXPECT_FALSE(topic()->notesRichTextElement());
}

TEST_F(TextVisualEditor, ACursorCommandEndsTheDelayAndLeavesHeldKeysForTheNextChange)
{
    beginEditing();
    title->delayProcessingEditing();
    QTest::keyClick(title.get(), Qt::Key_B);
    title->moveCursor(QTextCursor::End);
    EXPECT_FALSE(title->editingProcessingIsDelayed());
    // Ending the delay this way does not replay the held "b"; it stays in the buffer.
    EXPECT_EQ(title->bufferedEventCount(), 1);
    QTest::keyClick(title.get(), Qt::Key_Z);
    vltest::processEvents();
    // The cursor command dropped the selection, so "z" is added behind "A" instead of replacing
    // it, and "b" is still waiting although events were processed.
    EXPECT_EQ(titleText(), QStringLiteral("Az"));
    title->delayProcessingEditing();
    title->handleStartingKeyEvent(key(Qt::Key_Y, QStringLiteral("y")));
    vltest::processEvents();
    // Only a starting key after a new delay releases it: "y" goes in first and the old "b"
    // follows.
    EXPECT_EQ(titleText(), QStringLiteral("Azyb"));
}

TEST_F(TextVisualEditor, AnEmptiedTextAsksForMeasuring)
{
    beginEditing();
    int asked = 0;
    tokens.append(VLNotificationCenter::defaultCenter().addObserverForName(
        VLTextSizeNeedsRecalculationNotification, node.get(), [&](const VLNotification &) { ++asked; }));
    title->moveCursor(QTextCursor::End);
    QTest::keyClicks(title.get(), QStringLiteral("bc"));
    // Ordinary typing asks for nothing; the request belongs to a text that becomes empty.
    EXPECT_EQ(asked, 0);
    title->selectAll();
    QTest::keyClick(title.get(), Qt::Key_Backspace);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(titleText().isEmpty());

    // Delayed: only when nothing is held back.
    QTest::keyClicks(title.get(), QStringLiteral("q"));
    title->selectAll();
    title->delayProcessingEditing();
    // No other key was held during this delay, so nothing will refill the text and the request
    // comes at once.
    title->handleStartingKeyEvent(key(Qt::Key_Backspace, QString()));
    EXPECT_EQ(asked, 2);
}

TEST_F(TextVisualEditor, ReturnEndsEditingAndShiftReturnStartsAParagraph)
{
    beginEditing();
    title->moveCursor(QTextCursor::End);
    QTest::keyClick(title.get(), Qt::Key_Return);
    // The hook is called from the event loop and not from within the key handler, so nothing has
    // been recorded yet.
    EXPECT_TRUE(finished.isEmpty());
    vltest::processEvents();
    EXPECT_EQ(finished, QList<VLDTopicNode *>{node.get()});
    EXPECT_EQ(titleText(), QStringLiteral("A"));

    // The hook in this fixture only records the node, so the editor is still open and can take
    // more keys.
    QTest::keyClick(title.get(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(title.get(), Qt::Key_B);
    vltest::processEvents();
    EXPECT_EQ(part->storage.string(), QStringLiteral("A\nb"));
    // Still the single call from the plain Return, so Return with Shift did not end editing.
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(topic()->richTextElement()->XMLString().contains(QStringLiteral("<p")))
        << topic()->richTextElement()->XMLString().toStdString();
}

TEST_F(TextVisualEditor, TheTopicsOwnOpacityAppliesToTheText)
{
    topic()->setPlainTextTitle(QStringLiteral("Half"));
    beginEditing();
    // A fresh cursor has no selection, and clearing the focus hides the caret, so neither can
    // darken the picture measured below.
    title->setTextCursor(QTextCursor(title->document()));
    title->clearFocus();
    vltest::processEvents();
    EXPECT_EQ(title->textOpacity(), 1.0);
    // Returns the smallest grey value together with the picture it came from, so the same drawing
    // can be compared with the stored one. The search starts from 255, which is white.
    const auto darkest = [&] {
        const QImage image = title->viewport()->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
        int low = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                low = std::min(low, int(image.constScanLine(y)[x]));
        return std::pair{low, image};
    };
    EXPECT_LT(darkest().first, 40);
    node->view()->setOpacity(0.5);
    EXPECT_EQ(title->textOpacity(), 0.5);
    title->viewport()->update();
    const auto [low, drawn] = darkest();
    // Black at half opacity over white lands near 127, so the limits of 100 and 160 shut out both
    // opaque and nearly invisible text.
    EXPECT_GT(low, 100);
    EXPECT_LT(low, 160);

    const QString file = vltest::dataPath(QStringLiteral("richtext/HalfOpaqueTitle.png"));
    // With this variable set, the drawing becomes the new reference and is then read back, so the
    // comparison below has nothing to differ from in that run.
    if (qEnvironmentVariableIsSet("VL_UPDATE_TEXT_PICTURES")) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        ASSERT_TRUE(drawn.save(file));
    }
    QImage reference(file);
    ASSERT_FALSE(reference.isNull()) << file.toStdString();
    reference = reference.convertToFormat(QImage::Format_Grayscale8);
    // Must hold before the loops, which use the drawing's size to index both pictures.
    ASSERT_EQ(reference.size(), drawn.size());
    int differing = 0;
    // Each comparison adds 0 or 1, so this counts the pixels whose grey values are more than 48
    // apart, leaving room for small differences in smoothing.
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            differing += std::abs(int(drawn.constScanLine(y)[x]) - int(reference.constScanLine(y)[x])) > 48;
    // Allows one pixel in 500: a picture of 300 by 80 could have 48 that differ.
    EXPECT_LE(differing, drawn.width() * drawn.height() / 500);
}

TEST_F(TextVisualEditor, MenuOffersTheTextVerticalPositionWithTheResolvedOneTicked)
{
    beginEditing();
    // The topic stores "Center" while the menu calls the same position "Middle".
    node->view()->setTextVerticalPosition(QStringLiteral("Center"));
    QString chosen;
    hooks.setTextVerticalPosition = [&](VLDTopicNode *at, const QString &position) {
        EXPECT_EQ(at, node.get());
        chosen = position;
    };
    // Installed again because SetUp passed the hooks on before this one was added.
    VLNotesEditorView::setWindowHooks(hooks);
    // The caller owns the returned menu.
    std::unique_ptr<QMenu> menu(title->menuForEvent({1, 1}));
    QMenu *positions = menu->actions().last()->menu();
    ASSERT_TRUE(positions);
    EXPECT_EQ(menu->actions().last()->text(), QStringLiteral("Text Vertical Position"));
    QStringList ticked;
    QStringList titles;
    for (QAction *action : positions->actions()) {
        titles.append(action->text());
        if (action->isChecked())
            ticked.append(action->text());
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Top"), QStringLiteral("Middle"), QStringLiteral("Bottom")}));
    EXPECT_EQ(ticked, QStringList{QStringLiteral("Middle")});
    for (QAction *action : menu->actions())
        EXPECT_NE(action->text(), QStringLiteral("Show Ruler"));
    // The choice goes out through the hook, which receives the node and the position's name.
    positions->actions().first()->trigger();
    EXPECT_EQ(chosen, QStringLiteral("Top"));
}

TEST_F(TextVisualEditor, AnImageAloneIsPastedOnlyAfterAskingUnlessSuppressed)
{
    beginEditing();
    title->moveCursor(QTextCursor::End);
    // The clipboard takes ownership of the mime data, so it is not deleted here, and each call
    // needs a new object.
    const auto pasteImage = [&](bool withText) {
        auto *data = new QMimeData;
        QImage image(10, 5, QImage::Format_ARGB32);
        image.fill(Qt::green);
        data->setImageData(image);
        if (withText)
            data->setText(QStringLiteral("t"));
        QApplication::clipboard()->setMimeData(data);
        title->paste();
        vltest::processEvents();
    };
    // The answer has to be queued before pasting, since the alert is raised during the paste.
    alerts->enqueueAnswerWithTitle(QStringLiteral("No"));
    pasteImage(false);
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_EQ(alerts->shownAlerts().first().messageText, QStringLiteral("Paste image in text"));
    EXPECT_EQ(part->storage.string(), QStringLiteral("A"));

    alerts->enqueueAnswerWithTitle(QStringLiteral("Yes"), true);
    pasteImage(false);
    EXPECT_EQ(part->storage.string(), QStringLiteral("A") + VLAttachmentCharacter);
    // This answer also turned the warning off for later pastes.
    EXPECT_TRUE(VLUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("SuppressImagePasteWarning")));
    pasteImage(false);
    pasteImage(true);
    // Neither of the last two pastes raises an alert. When text comes along with the image, the
    // text is pasted and the image left out, hence the single "t" at the end.
    EXPECT_EQ(alerts->shownAlerts().size(), 2);
    EXPECT_EQ(part->storage.string(),
              QStringLiteral("A") + VLAttachmentCharacter + VLAttachmentCharacter + QStringLiteral("t"));
}

TEST_F(TextVisualEditor, PastedParagraphsLoseTheirIndents)
{
    beginEditing();
    VLParagraphStyle indented;
    indented.headIndent = 20;
    indented.firstLineHeadIndent = 20;
    title->moveCursor(QTextCursor::End);
    title->pasteAttributedString(
        VLAttributedString(QStringLiteral("\nin"), {{A::ParagraphStyle, QVariant::fromValue(indented)}}), true);
    EXPECT_EQ(part->storage.string(), QStringLiteral("A\nin"));
    // Position 3 is the "n" of the second paragraph, the one that came with indents of 20.
    const auto style = part->storage.attributesAtIndex(3).value(A::ParagraphStyle).value<VLParagraphStyle>();
    EXPECT_EQ(style.headIndent, 0);
    EXPECT_EQ(style.firstLineHeadIndent, 0);
}

TEST_F(TextVisualEditor, NothingMisspelledInTheTitleGoesOnInTheTopicsNotes)
{
    if (!VLSpellCheckerService::sharedSpellChecker().isAvailable())
        GTEST_SKIP() << "no spelling dictionary installed";
    topic()->setPlainTextTitle(QStringLiteral("Fine title"));
    topic()->setPlainTextTopicNotes(QStringLiteral("Notes with a mistaek"));
    beginEditing();
    editor->setOwnerVisual(visual);
    // Gives the title editor its way to the notes editor, where the check carries on.
    hooks.notesView = [this] { return editor.get(); };
    VLNotesEditorView::setWindowHooks(hooks);
    QList<QObject *> finishedFor;
    tokens.append(VLNotificationCenter::defaultCenter().addObserverForName(
        VLPersistentDocument::FinishEditingVisualNotification, nullptr,
        [&](const VLNotification &n) { finishedFor.append(n.object()); }));
    // Starting at the very beginning means that the whole title is checked before the search moves
    // on.
    title->setSelectedRange({0, 0});
    title->checkSpelling();
    EXPECT_EQ(finishedFor, QList<QObject *>{map.get()});
    // "Notes with a " takes 13 characters, so the seven letters of "mistaek" start at 13.
    EXPECT_EQ(editor->selectedRange(), (VLRange{13, 7}));
}

TEST_F(TextVisualEditor, AForeignDragEndsEditingAndAZeroWidthBecomesOne)
{
    beginEditing();
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.png"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    // Sent directly to the viewport, so that the event can be asked afterwards whether it was
    // accepted.
    QApplication::sendEvent(title->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    vltest::processEvents();
    EXPECT_EQ(finished, QList<VLDTopicNode *>{node.get()});
    // A drag event only points to its mime data, so the test has to delete it, once the event has
    // been handled.
    delete data;

    title->setFrame(QRect(10, 10, 0, 20));
    EXPECT_EQ(title->width(), 1);
}
