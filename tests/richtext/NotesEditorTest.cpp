/*
 * Drives a shown notes editor with keys, mouse, menus and direct calls, then compares three places
 * that must agree: the editor's text, the attributes in its text storage and the notes element of
 * the topic. Edits flow from the editor to the topic; undo and outside changes flow back, and must
 * not be taken for new edits. Character positions count from 0 and ranges are start and length.
 * Alerts and opened URLs pile up within one test, so the counts expected later include the earlier
 * ones unless a list is cleared.
 */
#include "NotesEditorFixture.h"
#include "model/HiddenLinkTarget.h"

#include "document/VLPersistentDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLXMLNode.h"
#include "styles/VLThemedColor.h"

#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

using namespace richtexttest;

namespace {

namespace A = VLTextAttribute;

// The middle of a character, in the editor's viewport.
QPoint pointOfCharacter(VLNotesEditorView &editor, int index)
{
    // The caret positions before and after the character enclose it, so halfway between them lies
    // inside it. Both must fall on the same visual line, and index + 1 must still be a position in
    // the text.
    QTextCursor cursor(editor.document());
    cursor.setPosition(index);
    const QRect before = editor.cursorRect(cursor);
    cursor.setPosition(index + 1);
    const QRect after = editor.cursorRect(cursor);
    return {(before.left() + after.left()) / 2, before.center().y()};
}

// Names the direct children in document order with duplicates kept, so two runs in one group count
// as two entries. The element is used unchecked and must not be null.
QStringList childNames(const std::shared_ptr<VLXMLElement> &element)
{
    QStringList names;
    for (const auto &child : element->childElements())
        names.append(child->name());
    return names;
}

using NotesEditor = NotesEditorFixture;

} // namespace

TEST_F(NotesEditor, ShowsNotesAndWritesEachEditBackAsOneUndoStep)
{
    showWithNotes(QStringLiteral("Hello"));
    // Kept to compare by identity: these are shared pointers, so a rewritten element fails the
    // checks below even when its content is the same.
    const auto loaded = topic()->notesRichTextElement();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Hello"));
    EXPECT_FALSE(editor->isReadOnly());
    // Showing the notes writes nothing.
    EXPECT_EQ(topic()->notesRichTextElement(), loaded);
    EXPECT_FALSE(undo.canUndo());

    // The empty range at 5 puts the caret behind the last letter, so the keys append. Six
    // keystrokes follow, and a single undo further down must bring back "Hello", which it can do
    // only if they share one step.
    editor->setSelectedRange({5, 0});
    QTest::keyClicks(editor.get(), QStringLiteral(" world"));
    EXPECT_EQ(topic()->plainTextTopicNotes(), QStringLiteral("Hello world"));
    EXPECT_EQ(storage().string(), QStringLiteral("Hello world"));
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Edit Topic Notes"));
    vltest::processEvents();

    // The window's undo, then regenerating from the topic: no write-back.
    undo.undo();
    EXPECT_EQ(topic()->plainTextTopicNotes(), QStringLiteral("Hello"));
    const auto undone = topic()->notesRichTextElement();
    editor->regenerateFromTopicNotes();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Hello"));
    EXPECT_EQ(topic()->notesRichTextElement(), undone);
    // The caret stood at 11 after typing, but the regenerated text has 5 characters. A selection
    // kept from before would reach past the end.
    EXPECT_LE(editor->selectedRange().end(), 5);

    // Detaching empties the view, and that must not count as deleting the notes: the last check
    // finds the same element still in the topic. From here the text storage is null, so the
    // fixture's storage() can't be called.
    editor->setOwnerVisual(nullptr);
    EXPECT_TRUE(editor->toPlainText().isEmpty());
    EXPECT_TRUE(editor->isReadOnly());
    EXPECT_EQ(editor->textStorage(), nullptr);
    EXPECT_EQ(topic()->notesRichTextElement(), undone);
}

TEST_F(NotesEditor, EmptiedNotesKeepOneEmptyRunAndListsAreDropped)
{
    showWithNotes(QString());
    EXPECT_EQ(topic()->notesRichTextElement(), nullptr);
    QTest::keyClicks(editor.get(), QStringLiteral("a"));
    QTest::keyClick(editor.get(), Qt::Key_Backspace);
    // Typing one letter and deleting it does not lead back to "no notes". The first key created
    // the element, and it stays with a single empty run whose xml:space is set like that of its
    // parent.
    const auto notes = topic()->notesRichTextElement();
    ASSERT_TRUE(notes != nullptr);
    EXPECT_EQ(notes->attributeForName(u"xml:space"), QStringLiteral("preserve"));
    ASSERT_EQ(childNames(notes), QStringList{QStringLiteral("text-run")});
    EXPECT_EQ(notes->childElements().front()->attributeForName(u"xml:space"), QStringLiteral("preserve"));
    EXPECT_TRUE(notes->stringValue().isEmpty());

    // A pasted list arrives as plain paragraphs.
    editor->textCursor().insertHtml(QStringLiteral("<ul><li>one</li><li>two</li></ul>"));
    // QTextDocument turns the HTML items into blocks belonging to a QTextList. Each block is
    // checked, since one could keep its list while its neighbour lost it.
    for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next())
        EXPECT_EQ(block.textList(), nullptr) << block.text().toStdString();
    EXPECT_TRUE(topic()->plainTextTopicNotes().contains(QStringLiteral("one")));
    EXPECT_TRUE(topic()->plainTextTopicNotes().contains(QStringLiteral("two")));
}

TEST_F(NotesEditor, NotesRemovedElsewhereEmptyTheEditor)
{
    showWithNotes(QStringLiteral("Hello"));
    // Changes the topic behind the editor's back, outside any undo. The editor answers by writing
    // an element with one empty run, whereas the undo at the end of this test must leave the topic
    // with no element at all.
    topic()->setNotesRichTextElement(nullptr);
    EXPECT_TRUE(editor->toPlainText().isEmpty());
    const auto notes = topic()->notesRichTextElement();
    ASSERT_TRUE(notes != nullptr);
    EXPECT_EQ(childNames(notes), QStringList{QStringLiteral("text-run")});
    vltest::processEvents();

    // Undoing a first edit brings back "no notes": shown, not written back.
    undo.removeAllActions();
    const auto other = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B"));
    editor->setOwnerVisual(nullptr);
    editor->setOwnerVisual(std::make_shared<NodeVisual>(other));
    vltest::processEvents();
    // Drops whatever creating and showing B recorded, so the undo below takes back the typed "x"
    // and nothing older.
    undo.removeAllActions();
    QTest::keyClicks(editor.get(), QStringLiteral("x"));
    vltest::processEvents();
    ASSERT_TRUE(other->topic()->notesRichTextElement() != nullptr);
    undo.undo();
    EXPECT_EQ(other->topic()->notesRichTextElement(), nullptr);
    EXPECT_TRUE(editor->toPlainText().isEmpty());
}

TEST_F(NotesEditor, LinksAreWrittenAsHyperlinkGroups)
{
    showWithNotes(QStringLiteral("Hello world"));
    // Bold over {0, 5} splits the eleven characters into two runs with different fonts. Linking
    // them all must still give one hyperlink element, holding two text-runs, instead of one link
    // for each font.
    QFont bold = storage().attributesAtIndex(0).value(A::Font).value<QFont>();
    bold.setBold(true);
    storage().addAttribute(A::Font, bold, {0, 5});
    link({0, 11}, QUrl(QStringLiteral("http://example.com/a%20b")));

    auto notes = topic()->notesRichTextElement();
    ASSERT_EQ(childNames(notes), QStringList{QStringLiteral("hyperlink")});
    auto hyperlink = notes->childElements().front();
    // The url attribute holds the decoded form, with %20 written as a space; the tooltip shows the
    // same form. The xml:space mark belongs to the runs and the notes element, not to the group.
    EXPECT_EQ(hyperlink->attributeForName(u"url"), QStringLiteral("http://example.com/a b"));
    EXPECT_TRUE(hyperlink->attributeForName(u"xml:space").isEmpty());
    EXPECT_EQ(childNames(hyperlink), (QStringList{QStringLiteral("text-run"), QStringLiteral("text-run")}));
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Edit Topic Notes"));

    // The link's attributes, also in the editor's document.
    const QVariantMap attributes = storage().attributesAtIndex(7);
    EXPECT_EQ(attributes.value(A::ToolTip).toString(),
              QStringLiteral("http://example.com/a b (Command+Click to open)"));
    EXPECT_EQ(attributes.value(A::Cursor).toInt(), int(Qt::PointingHandCursor));
    EXPECT_EQ(attributes.value(A::ForegroundColor).value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(attributes.value(A::UnderlineStyle).toInt(), 1);
    // The colour is held twice, plain under its own key and as a themed colour under the key that
    // themedKey derives from it. Both have to say blue.
    EXPECT_EQ(attributes.value(A::themedKey(A::ForegroundColor)).value<VLThemedColor>(),
              *VLThemedColor::themedColorForColor(QColor(Qt::blue)));
    // QTextCursor::charFormat describes the character before the cursor, so position 8 reads
    // character 7, the one examined in the storage above.
    QTextCursor cursor(editor->document());
    cursor.setPosition(8);
    EXPECT_TRUE(cursor.charFormat().isAnchor());

    // A second URL over the end: two neighbouring groups.
    link({6, 5}, QUrl(QStringLiteral("http://other.org/")));
    // The second link wins where the two overlap: characters 6 to 10 move to the new group and the
    // first one shrinks to "Hello " with its trailing space.
    notes = topic()->notesRichTextElement();
    ASSERT_EQ(childNames(notes), (QStringList{QStringLiteral("hyperlink"), QStringLiteral("hyperlink")}));
    EXPECT_EQ(notes->childElements().at(1)->attributeForName(u"url"), QStringLiteral("http://other.org/"));
}

TEST_F(NotesEditor, AddingNeedsASelectionAndAChosenURL)
{
    showWithNotes(QStringLiteral("Hello"));
    // A range of length 0 is a caret, not a selection. The alert must come before the chooser is
    // asked, which is why no chooser text has been recorded.
    editor->setSelectedRange({2, 0});
    editor->addHyperlinkToText();
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_EQ(alerts->shownAlerts().first().messageText, QStringLiteral("Create Link"));
    EXPECT_EQ(alerts->shownAlerts().first().informativeText,
              QStringLiteral("Please select some text before creating a link."));
    EXPECT_TRUE(chooserTexts.isEmpty());

    // A cancelled chooser changes nothing.
    link({0, 5}, QUrl());
    // The chooser was asked once, with an empty text because the selection held no link; editing
    // an existing link passes its URL instead.
    EXPECT_EQ(chooserTexts, QStringList{QString()});
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(editor->linkAtIndex(1).isValid());
}

TEST_F(NotesEditor, EditingAndRemovingWorkOnTheWholeLink)
{
    showWithNotes(QStringLiteral("one two three"));
    link({4, 3}, QUrl(QStringLiteral("http://a.org/")));
    // A link kept as a string behaves as its URL.
    storage().addAttribute(A::Link, QStringLiteral("http://a.org/"), {4, 3});

    // Set directly because link() would select a range and add a link. Editing needs no selection:
    // it takes one character, here the middle of "two", and has to find the link's extent from
    // there.
    chosen = QUrl(QStringLiteral("http://b.org/x"));
    editor->editHyperlinkInText(5);
    EXPECT_EQ(chooserTexts.last(), QStringLiteral("http://a.org/"));
    // Starting from 5, the change must spread both ways, to 4 and to 6. Tooltip, colour and
    // underline are checked along with the URL, since replacing the link must not lose its look.
    for (int i = 4; i < 7; ++i) {
        const QVariantMap attributes = storage().attributesAtIndex(i);
        EXPECT_EQ(attributes.value(A::Link).toUrl(), chosen);
        EXPECT_EQ(attributes.value(A::ToolTip).toString(), QStringLiteral("http://b.org/x (Command+Click to open)"));
        EXPECT_EQ(attributes.value(A::ForegroundColor).value<QColor>(), QColor(Qt::blue));
        EXPECT_EQ(attributes.value(A::UnderlineStyle).toInt(), 1);
    }
    EXPECT_TRUE(notesXML().contains(QStringLiteral("url=\"http://b.org/x\"")));

    // No answer from the chooser: the link stays.
    chosen = QUrl();
    editor->editHyperlinkInText(4);
    EXPECT_EQ(editor->linkAtIndex(4), QUrl(QStringLiteral("http://b.org/x")));

    // Character 0 belongs to "one", outside the link, so there is nothing to edit. The count of 1
    // also shows that the two edits before raised no alert.
    editor->editHyperlinkInText(0);
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_EQ(alerts->shownAlerts().last().messageText, QStringLiteral("Edit link"));
    EXPECT_EQ(alerts->shownAlerts().last().informativeText, QStringLiteral("No URL selected"));

    // Removes from the last character of the link, and again the whole of it must go. The keys
    // have to be absent, not reset to some default: a leftover colour would be saved as the text's
    // own font-color.
    editor->removeHyperlinkFromText(6);
    for (int i = 4; i < 7; ++i) {
        const QVariantMap attributes = storage().attributesAtIndex(i);
        for (const QString &key : {A::Link, A::ForegroundColor, A::UnderlineStyle, A::ToolTip, A::Cursor})
            EXPECT_FALSE(attributes.contains(key)) << key.toStdString() << " at " << i;
    }
    EXPECT_FALSE(notesXML().contains(QStringLiteral("hyperlink")));
    EXPECT_FALSE(notesXML().contains(QStringLiteral("font-color")));
    EXPECT_EQ(topic()->plainTextTopicNotes(), QStringLiteral("one two three"));
}

TEST_F(NotesEditor, OpeningAsksFirstUnlessTheWarningIsOff)
{
    showWithNotes(QStringLiteral("web page"));
    link({0, 3}, QUrl(QStringLiteral("http://x.org/a%23b")));

    // Character 5 is in "page", which has no link, so this gives an alert of its own kind instead
    // of the question.
    editor->openHyperlinkInTextAtLocation(5);
    EXPECT_EQ(alerts->shownAlerts().last().messageText, QStringLiteral("Open link"));

    // Cancel with the box ticked: nothing opens, and no more questions.
    alerts->enqueueAnswer(VLAlertPresenter::SecondButtonReturn, true);
    editor->openHyperlinkInTextAtLocation(1);
    EXPECT_EQ(alerts->shownAlerts().last().messageText, QStringLiteral("Would you like to open: http://x.org/a#b ?"));
    EXPECT_TRUE(workspace->opened.isEmpty());
    EXPECT_TRUE(VLUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("DontShowHyperlinkWarning")));

    // Remembers the count so that the next check concerns this call alone. The ticked box was
    // stored although the answer was Cancel; from then on the link opens with no question.
    const int asked = int(alerts->shownAlerts().size());
    editor->openHyperlinkInTextAtLocation(1);
    EXPECT_EQ(alerts->shownAlerts().size(), asked);
    ASSERT_EQ(workspace->opened.size(), 1);
    EXPECT_EQ(workspace->opened.first().toString(), QStringLiteral("http://x.org/a#b"));

    // OK opens.
    VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("DontShowHyperlinkWarning"));
    alerts->enqueueAnswer(VLAlertPresenter::FirstButtonReturn);
    editor->openHyperlinkInTextAtLocation(0);
    EXPECT_EQ(workspace->opened.size(), 2);
    EXPECT_FALSE(VLUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("DontShowHyperlinkWarning")));

    // The task application is started before its link is handed over.
    VLUserDefaults::standardUserDefaults().setBoolForKey(true, QStringLiteral("DontShowHyperlinkWarning"));
    editor->openURLWithoutConfirmation(QUrl(QStringLiteral("omnifocus:///add?name=x")));
    // The whole list is compared, so this also shows that the http links opened earlier launched
    // no application.
    EXPECT_EQ(workspace->launched, QStringList{QStringLiteral("OmniFocus")});
    EXPECT_EQ(workspace->opened.last().scheme(), QStringLiteral("omnifocus"));
}

TEST_F(NotesEditor, FileLinksNeverRunPrograms)
{
    QTemporaryDir folder;
    // Writes a file into the temporary folder and returns its full path. The file is closed before
    // its permissions change and before it is used, so its contents are on disk by the time the
    // editor opens it. The owner's execute bit is added to the existing permissions, not put in
    // their place.
    const auto write = [&](const QString &name, const QByteArray &contents, bool executable) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return file.fileName();
    };
    const QUrl folderURL = QUrl::fromLocalFile(folder.path());
    struct Case
    {
        QString path;
        QUrl expected;
    };
    const QString text = write(QStringLiteral("notes.txt"), "plain words", false);
    // A plain text file opens itself; for the others the containing folder opens instead. Separate
    // signs are enough on their own: "quiet" starts like a script but has no execute bit, while
    // "tool" has the bit but holds plain words. The bytes for lib.so are split into two literals
    // because E is a hex digit and would otherwise be read as part of the \x7f escape.
    const QList<Case> cases = {
        {text, QUrl::fromLocalFile(text)},
        {write(QStringLiteral("run.sh"), "#!/bin/sh\necho hi\n", true), folderURL},
        {write(QStringLiteral("quiet"), "#!/bin/sh\necho hi\n", false), folderURL},
        {write(QStringLiteral("tool"), "plain", true), folderURL},
        {write(QStringLiteral("start.desktop"), "[Desktop Entry]\nExec=sh\n", false), folderURL},
        {write(QStringLiteral("lib.so"),
               "\x7f"
               "ELF",
               false),
         folderURL},
    };
    VLUserDefaults::standardUserDefaults().setBoolForKey(true, QStringLiteral("DontShowHyperlinkWarning"));
    for (const Case &c : cases) {
        // Emptied for each case, so exactly one entry means the editor opened either the file or
        // its folder, not both.
        workspace->opened.clear();
        editor->openURLWithoutConfirmation(QUrl::fromLocalFile(c.path));
        ASSERT_EQ(workspace->opened.size(), 1) << c.path.toStdString();
        EXPECT_EQ(workspace->opened.first(), c.expected) << c.path.toStdString();
    }
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());

    // A missing file: the alert, nothing opened.
    workspace->opened.clear();
    // The space in the name matters: the alert has to show the path as it is on disk, not in the
    // URL form with %20.
    const QString missing = folder.filePath(QStringLiteral("gone file.txt"));
    editor->openURLWithoutConfirmation(QUrl::fromLocalFile(missing));
    EXPECT_TRUE(workspace->opened.isEmpty());
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    const VLAlert alert = alerts->shownAlerts().first();
    EXPECT_EQ(alert.messageText, QStringLiteral("File Not Found"));
    EXPECT_EQ(alert.buttonTitles, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(
        alert.informativeText,
        QStringLiteral("The file at:\n\n") + missing
            + QStringLiteral("\n\nwas not found. \n\nIf this URL is based on a relative path, this problem may be "
                             "caused by you having moved the Vellumar document to a different folder. \n\nIf it is "
                             "a fullly qualified path, it may be that the Vellumar document was created on a "
                             "different computer and the file structure is different.\n\nYou will need to update "
                             "the path for this link to work."));
}

TEST_F(NotesEditor, ControlClickOnATopicLinkRevealsTheTopic)
{
    // The target sits under a collapsed topic of a second map.
    modeltest::HiddenLinkTarget hidden(*root);
    // These are references into `hidden`. The layout count and the scroll list change during the
    // click, so copies taken here would keep showing the state from before it.
    const auto &second = hidden.second;
    const auto &target = hidden.target;
    const int &laidOut = hidden.laidOut;
    const QList<VLDTopicNode *> &scrolledTo = hidden.scrolledTo;
    // Without this the later check that the target is visible would prove nothing.
    ASSERT_TRUE(target->isHidden());
    // Collects the senders of the notification, which tells both how often it was posted and for
    // which map. After the click it must hold one entry, the map being left and not the one being
    // shown.
    QList<QObject *> finished;
    tokens.append(VLNotificationCenter::defaultCenter().addObserverForName(
        VLPersistentDocument::FinishEditingVisualNotification, nullptr,
        [&](const VLNotification &notification) { finished.append(notification.object()); }));

    showWithNotes(QStringLiteral("go there"));
    link({3, 5}, QUrl(hidden.link()));

    // A plain click places the caret only.
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, pointOfCharacter(*editor, 5));
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_TRUE(map->selectedTopicNodes().isEmpty() || map->selectedTopicNodes().first() != target.get());

    // On macOS Qt reports the Command key as ControlModifier, which fits the tooltip's wording.
    // One click must switch the map, select the target, open what hides it, lay out once and
    // scroll to it once.
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::ControlModifier, pointOfCharacter(*editor, 5));
    EXPECT_EQ(root->selectedMap(), second.get());
    EXPECT_EQ(second->selectedTopicNodes(), QList<VLDTopicNode *>{target.get()});
    EXPECT_FALSE(target->isHidden());
    EXPECT_EQ(laidOut, 1);
    EXPECT_EQ(scrolledTo, QList<VLDTopicNode *>{target.get()});
    EXPECT_TRUE(target->highlighted());
    EXPECT_EQ(finished, QList<QObject *>{map.get()});
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());

    // A link to a topic that is gone.
    link({0, 2}, QUrl(QStringLiteral("vellumar://topic/NO-SUCH-TOPIC")));
    // The question before opening has not been switched off here, yet the failure is the only
    // alert: a topic link is followed without asking. The identifier appears in the logged message
    // and not in the alert.
    editor->openHyperlinkInTextAtLocation(0);
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    const VLAlert alert = alerts->shownAlerts().first();
    EXPECT_EQ(alert.alertStyle, VLAlertStyle::Critical);
    EXPECT_EQ(alert.messageText, QStringLiteral("Topic Not Found"));
    EXPECT_EQ(alert.informativeText, QStringLiteral("The destination topic could not be found."));
    EXPECT_TRUE(memory->messages().contains(QStringLiteral("Could not find topic with identifier NO-SUCH-TOPIC")));
}

TEST_F(NotesEditor, LinkMenuItemsAndCursorFollowTheTextUnderThePointer)
{
    showWithNotes(QStringLiteral("plain linked"));
    link({6, 6}, QUrl(QStringLiteral("http://a.org/")));
    // Builds a fresh menu for each call. "Copy" plays the items already there, so the list shows
    // that the link items go in front of them, followed by a separator.
    const auto titles = [&](const QPoint &point) {
        QMenu menu;
        menu.addAction(QStringLiteral("Copy"));
        editor->addHyperlinkItemsToMenu(&menu, point);
        QStringList list;
        for (QAction *action : menu.actions())
            list.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return list;
    };
    EXPECT_EQ(titles(pointOfCharacter(*editor, 8)),
              (QStringList{QStringLiteral("Open Hyperlink"), QStringLiteral("Edit Hyperlink"),
                           QStringLiteral("Remove Hyperlink"), QStringLiteral("-"), QStringLiteral("Copy")}));
    // link() left its own range selected, so the selection is set anew. Over plain text the items
    // depend on it: nothing is added for a caret, not even the separator, and only Add Hyperlink
    // for {0, 5}.
    editor->setSelectedRange({0, 0});
    EXPECT_EQ(titles(pointOfCharacter(*editor, 1)), QStringList{QStringLiteral("Copy")});
    editor->setSelectedRange({0, 5});
    EXPECT_EQ(titles(pointOfCharacter(*editor, 1)),
              (QStringList{QStringLiteral("Add Hyperlink"), QStringLiteral("-"), QStringLiteral("Copy")}));

    // The menu's Remove acts on the link it was opened over.
    QMenu menu;
    // The selection is still {0, 5}, clear of the link at 6 to 11, so Remove can only work by the
    // position the menu was opened at. This menu starts empty, and index 2 is Remove, after Open
    // and Edit.
    editor->addHyperlinkItemsToMenu(&menu, pointOfCharacter(*editor, 10));
    menu.actions().at(2)->trigger();
    EXPECT_FALSE(notesXML().contains(QStringLiteral("hyperlink")));

    link({6, 6}, QUrl(QStringLiteral("http://a.org/")));
    // The pointer goes onto the link and then off it, since the hand must also give way to the
    // text cursor again.
    QTest::mouseMove(editor->viewport(), pointOfCharacter(*editor, 8));
    EXPECT_EQ(editor->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(editor->viewport(), pointOfCharacter(*editor, 2));
    EXPECT_EQ(editor->viewport()->cursor().shape(), Qt::IBeamCursor);
}

TEST_F(NotesEditor, PlaceholderShowsOnlyWhileEmptyAndDarkerWithATopic)
{
    // Pixels of the label's shade around the middle of the view.
    const auto shaded = [&](int low, int high) {
        const QImage image = editor->viewport()->grab().toImage();
        // Samples 121 by 25 pixels around a point a little up and left of the centre.
        // QImage::pixel needs coordinates inside the image; the fixture's 400 by 300 editor leaves
        // ample room for that.
        const QPoint middle = editor->viewport()->rect().center() - QPoint(12, 12);
        int count = 0;
        for (int y = middle.y() - 12; y <= middle.y() + 12; ++y) {
            for (int x = middle.x() - 60; x <= middle.x() + 60; ++x) {
                const int gray = qGray(image.pixel(x, y));
                count += gray >= low && gray <= high;
            }
        }
        return count;
    };
    editor->clearFocus();
    EXPECT_GT(shaded(200, 230), 50);
    // qGray runs from 0 for black to 255 for white, so the first range is the paler shade. With no
    // topic only the pale label may show; with one, the same spot must reach the darker range.
    EXPECT_EQ(shaded(150, 180), 0);
    showWithNotes(QString());
    EXPECT_GT(shaded(150, 180), 50);
    showWithNotes(QStringLiteral("words"));
    // The same visual is already attached, so it is taken off first to make the next call a real
    // change of owner. The word stands at the top of the view, above the sampled rows, and can't
    // be mistaken for the label.
    editor->setOwnerVisual(nullptr);
    editor->setOwnerVisual(visual);
    EXPECT_EQ(shaded(150, 230), 0);
}

TEST_F(NotesEditor, TextTypedIntoEmptyNotesTakesTheMapsNotesStyle)
{
    // The style goes on the map before the notes are shown. Its size is text, "20.00", and has to
    // arrive in the typed characters as a font of 20 points.
    map->setNotesTextStyleDictionary(
        {{VLTextStorage::AttributePrefix + QStringLiteral("font-size"), QStringLiteral("20.00")}});
    showWithNotes(QString());
    QTest::keyClicks(editor.get(), QStringLiteral("abc"));
    EXPECT_EQ(storage().attributesAtIndex(1).value(A::Font).value<QFont>().pointSizeF(), 20.0);
    // What the style gives is not repeated in the saved runs.
    EXPECT_EQ(topic()->plainTextTopicNotes(), QStringLiteral("abc"));
    // Saved into the runs, the size would tie this text to 20 points whatever the map's style
    // became later.
    EXPECT_FALSE(notesXML().contains(QStringLiteral("font-size"))) << notesXML().toStdString();
}

TEST_F(NotesEditor, TextPreferencesApplyWhenAnnouncedAndTheRulerIsRemembered)
{
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    const QString dashes = QStringLiteral("TextAutomaticDashSubstitution");
    const QString ruler = QStringLiteral("RulerVisible");
    defaults.setBoolForKey(true, dashes);
    // Storing the preference is not enough: the open editor keeps its configuration until the
    // notification is posted, and reads the new value then.
    EXPECT_FALSE(editor->textConfiguration().automaticDashSubstitution);
    VLNotificationCenter::defaultCenter().postNotificationName(VLTextPreferencesDidUpdate);
    EXPECT_TRUE(editor->textConfiguration().automaticDashSubstitution);

    // The starting state is read, not assumed, so the test holds whether the ruler begins shown or
    // hidden.
    const bool before = editor->isRulerVisible();
    editor->toggleRuler();
    EXPECT_EQ(defaults.boolForKey(ruler), !before);
    // The fixture clears only the link warning's key, so the keys used here are removed by the
    // test itself, or later editors would start from them.
    defaults.removeObjectForKey(dashes);
    defaults.removeObjectForKey(ruler);
}
