/*
 * Drives the notes editor with keys, clipboard data, colours and spelling commands, and checks the
 * storage, the notes XML of the topic and the editor's own state. Each test calls showWithNotes to
 * bring a text into the editor. What the editor asks of its window goes through hooks: a test
 * fills in callbacks, calls install, and then counts or records the calls. SetUp makes a checker
 * of the tests' own the shared one and TearDown takes it away again. Tests that need real spelling
 * results skip themselves if no dictionary is installed.
 */
#include "NotesEditorFixture.h"

#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLSpellCheckerService.h"
#include "richtext/VLSpellingUnderliner.h"
#include "richtext/VLTextEditingSupport.h"
#include "styles/VLThemedColor.h"
#include "styles/VLThemedFont.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

using namespace richtexttest;

namespace {

namespace A = VLTextAttribute;

// A checker whose grammar engine reports one fixed issue.
struct GrammarChecker : VLSpellCheckerService
{
    // Stays empty until a test sets it, and empty means that grammar has nothing to report. Once
    // set, the same issue is returned for any string, offset or tag, so its ranges have to fit the
    // text shown at the time.
    std::optional<GrammarIssue> issue;
    // Only grammar is replaced; spelling, guesses and ignored words still come from the base
    // class.
    std::optional<GrammarIssue> checkGrammarOfString(const QString &, int, qint64) override { return issue; }
};

struct SharedEditing : NotesEditorFixture
{
    std::shared_ptr<GrammarChecker> checker = std::make_shared<GrammarChecker>();
    // Callbacks for one test. They are filled in first and handed over by install.
    VLTextEditorWindowHooks hooks;

    void SetUp() override
    {
        NotesEditorFixture::SetUp();
        // The shared checker is global, which is why TearDown resets it before the next test
        // starts.
        VLSpellCheckerService::setSharedSpellChecker(checker);
    }
    void TearDown() override
    {
        VLSpellCheckerService::setSharedSpellChecker(nullptr);
        // The spelling test turns this preference on and leaves the removal to this line; user
        // defaults would otherwise carry it into later tests.
        VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("TextCheckGrammerWithSpelling"));
        NotesEditorFixture::TearDown();
    }
    // The setter is static, so the hooks belong to the editor class and not to one editor object.
    void install() { VLNotesEditorView::setWindowHooks(hooks); }

    // The clipboard takes ownership of the data, so callers pass a fresh object and neither delete
    // it nor use it for a second paste.
    void paste(QMimeData *data)
    {
        QApplication::clipboard()->setMimeData(data);
        editor->paste();
        // Runs the events still waiting after the paste, so that the test reads the settled state.
        vltest::processEvents();
    }
};

} // namespace

TEST_F(SharedEditing, ThemedColourAtTheEndChangesOnlyWhatIsTypedNext)
{
    showWithNotes(QStringLiteral("abc"));
    const QString before = notesXML();
    // A caret behind the last letter: there is no selected text to colour, so the colour can only
    // wait for the next key.
    editor->setSelectedRange({3, 0});
    const VLThemedColor accent = VLThemedColor::accentColor(0, 0);
    editor->setThemedColor(accent);
    EXPECT_EQ(notesXML(), before);
    EXPECT_EQ(editor->typingAttributes().value(A::themedKey(A::ForegroundColor)).value<VLThemedColor>(), accent);
    // The typed letter takes the waiting attributes. Index 3 then has the themed colour while
    // index 0 stays without it.
    QTest::keyClicks(editor.get(), QStringLiteral("d"));
    EXPECT_EQ(storage().string(), QStringLiteral("abcd"));
    EXPECT_EQ(storage().attributesAtIndex(3).value(A::themedKey(A::ForegroundColor)).value<VLThemedColor>(), accent);
    EXPECT_FALSE(storage().attributesAtIndex(0).contains(A::themedKey(A::ForegroundColor)));
    EXPECT_TRUE(notesXML().contains(accent.attributeRepresentation())) << notesXML().toStdString();

    // With a selection the text changes and the selection change is told.
    int told = 0;
    // Listens to this editor alone. The count covers both calls that follow, so selecting and
    // colouring together must give one notice.
    tokens.append(VLNotificationCenter::defaultCenter().addObserverForName(
        NSTextViewDidChangeSelectionNotification, editor.get(), [&](const VLNotification &) { ++told; }));
    editor->setSelectedRange({0, 2});
    editor->setThemedColor(accent);
    EXPECT_EQ(storage().attributesAtIndex(1).value(A::themedKey(A::ForegroundColor)).value<VLThemedColor>(), accent);
    EXPECT_EQ(told, 1);
    // Colouring must leave the same two letters selected.
    EXPECT_EQ(editor->selectedRange(), (VLRange{0, 2}));
}

TEST_F(SharedEditing, ThemedFontAtTheEndKeepsBoldAndItalic)
{
    showWithNotes(QStringLiteral("ab"));
    editor->setSelectedRange({0, 2});
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setFontItalic(true);
    // Makes both letters bold and italic, so that a caret placed behind them takes over these
    // traits.
    editor->mergeCurrentCharFormat(bold);
    editor->setSelectedRange({2, 0});
    // This font is neither bold nor italic. If the two traits show up in the typing attributes
    // afterwards, they were carried over from the text.
    const auto themed = VLThemedFont::initWithFont(QFont(QStringLiteral("DejaVu Serif")));
    ASSERT_TRUE(themed);
    const QString before = notesXML();
    editor->setThemedFont(themed);
    EXPECT_EQ(notesXML(), before);
    const QFont typing = editor->typingAttributes().value(A::Font).value<QFont>();
    EXPECT_TRUE(typing.bold());
    EXPECT_TRUE(typing.italic());
    // Compared with the family of the themed font's own base font, not with the name passed in
    // above.
    EXPECT_EQ(typing.family(), themed->baseFont()->family());
    // The resolved font alone is not enough; the themed reference has to wait beside it for the
    // next key.
    EXPECT_TRUE(editor->typingAttributes().contains(A::themedKey(A::Font)));
}

TEST_F(SharedEditing, ColourPanelColoursOnlyASelectionWhileNoWellIsActive)
{
    showWithNotes(QStringLiteral("abc"));
    // Focus makes this editor the target of the colour panel; the events are run so that the
    // change has arrived before the target is read.
    editor->setFocus();
    vltest::processEvents();
    EXPECT_EQ(VLNotesEditorView::colorPanelTarget(), editor.get());
    const QString before = notesXML();
    editor->setSelectedRange({1, 0});
    // With a caret and no selection, a colour from the panel changes nothing.
    editor->colorChanged(Qt::red);
    EXPECT_EQ(notesXML(), before);
    // Captured by reference, so the test can switch the answer after the hooks are installed.
    bool wellActive = true;
    hooks.isColorWellActive = [&] { return wellActive; };
    install();
    editor->setSelectedRange({0, 2});
    // Two letters are selected now, but an active colour well takes precedence and the text stays
    // as it was.
    editor->colorChanged(Qt::red);
    EXPECT_EQ(notesXML(), before);
    // Changing the variable is enough without another install, because the editor asks the hook
    // again for each colour.
    wellActive = false;
    editor->colorChanged(Qt::red);
    EXPECT_EQ(storage().attributesAtIndex(0).value(A::ForegroundColor).value<QColor>(), QColor(Qt::red));
}

TEST_F(SharedEditing, CopyMarksTheTextAsOursAndPasteStylesLinksByOrigin)
{
    showWithNotes(QStringLiteral("copy me"));
    editor->setSelectedRange({0, 4});
    editor->copy();
    // A copy from the editor carries an extra format, and the paste later looks for it to tell its
    // own text from foreign text.
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(VellumarInternalCopy))
        << QApplication::clipboard()->mimeData()->formats().join(QLatin1Char(' ')).toStdString();

    // The link brings its own red. Whether the red survives the paste tells the two origins apart.
    const QString html = QStringLiteral("<a href=\"http://a.org/\" style=\"color:#ff0000\">link</a>");
    auto *foreign = new QMimeData;
    foreign->setHtml(html);
    editor->setSelectedRange({7, 0});
    paste(foreign);
    EXPECT_EQ(storage().string(), QStringLiteral("copy melink"));
    // "copy me" has seven characters, so the four letters of the link start at 7. Index 8, read
    // next, lies inside the link.
    EXPECT_EQ(editor->pastedRange(), (VLRange{7, 4}));
    QVariantMap link = storage().attributesAtIndex(8);
    // Foreign text loses its own link colour: the red became the usual link blue, with the hand
    // cursor and the tool tip added.
    EXPECT_EQ(link.value(A::ForegroundColor).value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(link.value(A::Cursor).toInt(), int(Qt::PointingHandCursor));
    EXPECT_EQ(link.value(A::ToolTip).toString(), QStringLiteral("http://a.org/ (Command+Click to open)"));
    // The written notes name the colour as automatic instead of fixing the blue that is drawn.
    EXPECT_TRUE(notesXML().contains(QStringLiteral("Automatic"))) << notesXML().toStdString();
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Edit Topic Notes"));

    auto *internal = new QMimeData;
    internal->setHtml(html);
    // The format's presence is what counts, so it is set with empty data.
    internal->setData(VellumarInternalCopy, {});
    editor->setSelectedRange({0, 0});
    paste(internal);
    link = storage().attributesAtIndex(1);
    // Text marked as the editor's own keeps its red, though it gets the hand cursor like the
    // foreign link.
    EXPECT_EQ(link.value(A::ForegroundColor).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(link.value(A::Cursor).toInt(), int(Qt::PointingHandCursor));
    EXPECT_FALSE(link.value(A::themedKey(A::ForegroundColor)).value<VLThemedColor>().isAutomatic());
}

TEST_F(SharedEditing, PastedTextLosesWhatXMLCannotHoldButKeepsIndentsInNotes)
{
    showWithNotes(QStringLiteral("x"));
    auto *data = new QMimeData;
    // U+0007 is a control character and U+FFFF a noncharacter; XML can hold neither. Both
    // disappear, so two letters arrive and the caret ends at 3, not 5.
    data->setText(QStringLiteral("a") + QChar(0x07) + QChar(0xFFFF) + QStringLiteral("b"));
    editor->setSelectedRange({1, 0});
    paste(data);
    EXPECT_EQ(storage().string(), QStringLiteral("xab"));
    EXPECT_EQ(editor->selectedRange(), (VLRange{3, 0}));
    // The topic must have received the cleaned text as well, not just the storage.
    EXPECT_EQ(topic()->plainTextTopicNotes(), QStringLiteral("xab"));

    VLParagraphStyle indented;
    indented.headIndent = 20;
    indented.firstLineHeadIndent = 20;
    editor->pasteAttributedString(
        VLAttributedString(QStringLiteral("\nin"), {{A::ParagraphStyle, QVariant::fromValue(indented)}}), true);
    // The caret stood at 3, where the line feed went in. Index 4 is the first letter of the new
    // paragraph, the one the indent applies to.
    EXPECT_EQ(storage().attributesAtIndex(4).value(A::ParagraphStyle).value<VLParagraphStyle>().headIndent, 20);
}

TEST_F(SharedEditing, CopiedTopicsGoToTheMapNeverIntoTheText)
{
    showWithNotes(QStringLiteral("notes"));
    int pasted = 0;
    hooks.paste = [&] { ++pasted; };
    install();
    // The clipboard offers a topic tree and plain text together. The tree decides: the paste hook
    // runs once and the text is left unused.
    auto *data = new QMimeData;
    data->setData(VLTopicNodeTreePboardType, "tree");
    data->setText(QStringLiteral("topic text"));
    paste(data);
    EXPECT_EQ(pasted, 1);
    EXPECT_EQ(storage().string(), QStringLiteral("notes"));
}

TEST_F(SharedEditing, EscapeEndsARunningPresentationOnly)
{
    showWithNotes(QStringLiteral("n"));
    // Keeps the sender of each notification, so that the test can check who is named and not only
    // how often.
    QList<QObject *> ended;
    tokens.append(VLNotificationCenter::defaultCenter().addObserverForName(
        VLEndPresentation, nullptr, [&](const VLNotification &n) { ended.append(n.object()); }));
    // No hook for the presentation is set yet; this must count as none running. The second key
    // press asks a hook that answers no, and one check covers both presses.
    QTest::keyClick(editor.get(), Qt::Key_Escape);
    bool running = false;
    hooks.isRunningPresentation = [&] { return running; };
    install();
    QTest::keyClick(editor.get(), Qt::Key_Escape);
    EXPECT_TRUE(ended.isEmpty());
    running = true;
    QTest::keyClick(editor.get(), Qt::Key_Escape);
    ASSERT_EQ(ended.size(), 1);
    // The notification names the root as its object, not the editor in which the key was pressed.
    EXPECT_EQ(ended.first(), root.get());
    EXPECT_EQ(storage().string(), QStringLiteral("n"));

    int flags = 0;
    tokens.append(VLNotificationCenter::defaultCenter().addObserverForName(VLNoteFlagsChanged, editor.get(),
                                                                           [&](const VLNotification &) { ++flags; }));
    QTest::keyPress(editor.get(), Qt::Key_Shift);
    QTest::keyRelease(editor.get(), Qt::Key_Shift);
    // Pressing and releasing a modifier key give one notice each.
    EXPECT_EQ(flags, 2);
}

TEST_F(SharedEditing, MenuHasNoTextSystemLinkItemsAndTheRulerItem)
{
    showWithNotes(QStringLiteral("plain"));
    // The caller owns the returned menu, so it is held in a unique_ptr.
    std::unique_ptr<QMenu> menu(editor->menuForEvent({1, 1}));
    QStringList names;
    QStringList titles;
    for (QAction *action : menu->actions()) {
        names.append(action->objectName());
        titles.append(action->text());
    }
    // This is the object name of Qt's own item for copying a link's address, which a standard text
    // menu brings along.
    EXPECT_FALSE(names.contains(QStringLiteral("link-copy")));
    // Taking items away at the top must not leave their separator as the first entry.
    EXPECT_FALSE(menu->actions().first()->isSeparator());
    // Either title will do, as it depends on whether the ruler is showing.
    EXPECT_TRUE(titles.contains(QStringLiteral("Show Ruler")) || titles.contains(QStringLiteral("Hide Ruler")));
}

TEST_F(SharedEditing, SpellCheckFindsWordsFromTheSelectionAndGrammarWinsOnlyWhenShorter)
{
    if (!VLSpellCheckerService::sharedSpellChecker().isAvailable())
        GTEST_SKIP() << "no spelling dictionary installed";
    // The text is 20 characters long, with "speling" at 2 to 8 and "erorr" at 10 to 14; the ranges
    // below follow from this.
    showWithNotes(QStringLiteral("A speling erorr here"));
    int shown = 0;
    hooks.showAndMakeNotesFirstResponder = [&] { ++shown; };
    install();
    editor->setSelectedRange({0, 0});
    editor->checkSpelling();
    EXPECT_EQ(editor->selectedRange(), (VLRange{2, 7}));
    EXPECT_EQ(editor->spellingPanelReport().text, QStringLiteral("speling"));
    EXPECT_TRUE(editor->spellingPanelReport().guesses.contains(QStringLiteral("spelling")));
    // The hook ran once for the first find, which brings the notes to the front.
    EXPECT_EQ(shown, 1);
    // The search goes on behind the current selection, so a second call reaches the next
    // misspelling without the caret being moved.
    editor->checkSpelling();
    EXPECT_EQ(editor->selectedRange(), (VLRange{10, 5}));
    editor->ignoreSpelling(QStringLiteral("speling"));
    // Ignoring a word leaves a caret behind "erorr" instead of a selected word.
    EXPECT_EQ(editor->selectedRange(), (VLRange{15, 0}));
    editor->setSelectedRange({0, 0});
    // From the start again, "speling" is now passed over and "erorr" is the first find.
    editor->checkSpelling();
    EXPECT_EQ(editor->selectedRange(), (VLRange{10, 5}));
    // Replaces the selected word. The new one also has five letters, so the caret comes to stand
    // at 10 + 5.
    editor->changeSpelling(QStringLiteral("error"));
    EXPECT_EQ(storage().string(), QStringLiteral("A speling error here"));
    EXPECT_EQ(editor->selectedRange(), (VLRange{15, 0}));

    // A grammar issue at the word's start: shown only when shorter.
    VLUserDefaults::standardUserDefaults().setBoolForKey(true, QStringLiteral("TextCheckGrammerWithSpelling"));
    // Tells the editor that the preference has changed.
    VLNotificationCenter::defaultCenter().postNotificationName(VLTextPreferencesDidUpdate);
    // Puts the second misspelling back directly in the storage, bracketed as one edit.
    storage().beginEditing();
    storage().replaceCharacters({10, 5}, QStringLiteral("erorr"));
    storage().endEditing();
    EXPECT_EQ(checker->ignoredWordsInSpellDocumentWithTag(editor->spellDocumentTag()),
              QStringList{QStringLiteral("speling")});
    // Closing the document's tag forgets its ignored words.
    checker->closeSpellDocumentWithTag(editor->spellDocumentTag());
    // The grammar range is the place the issue points at; shown is what ends up selected; the flag
    // tells which of the two kinds the panel reports.
    struct Case
    {
        VLRange grammar;
        VLRange shown;
        bool isGrammar;
    };
    // "speling" stands at 2 with length 7. A grammar range with the same start and length loses to
    // it, one of length 3 at the same start wins. The range at 0 comes earlier in the text and is
    // shown, while the one at 10 comes later, so the misspelling is shown first.
    for (const Case &c : {Case{{2, 7}, {2, 7}, false}, Case{{2, 3}, {2, 3}, true}, Case{{0, 1}, {0, 1}, true},
                          Case{{10, 2}, {2, 7}, false}}) {
        // The outer range covers the whole sentence of 20 characters; the inner one is what gets
        // compared with the misspelled word.
        checker->issue = VLSpellCheckerService::GrammarIssue{{0, 20}, {{c.grammar, QStringLiteral("detail")}}};
        editor->setSelectedRange({0, 0});
        editor->checkSpelling();
        EXPECT_EQ(editor->selectedRange(), c.shown) << c.grammar.location << "," << c.grammar.length;
        EXPECT_EQ(editor->spellingPanelReport().isGrammar, c.isGrammar);
    }
}

TEST_F(SharedEditing, NothingMisspelledInTheNotesGoesOnToTheNextTopic)
{
    if (!VLSpellCheckerService::sharedSpellChecker().isAvailable())
        GTEST_SKIP() << "no spelling dictionary installed";
    const auto next = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B"));
    showWithNotes(QStringLiteral("All good here"));
    QList<VLDTopicNode *> scrolled;
    int canvasChecks = 0;
    VLDTopicNode *screenplayAt = nullptr;
    // The three callbacks record which way the check went on: to the canvas, to the screenplay, or
    // neither.
    hooks.scrollTopicNodesToVisible = [&](const QList<VLDTopicNode *> &nodes) { scrolled = nodes; };
    hooks.canvasCheckSpelling = [&] { ++canvasChecks; };
    hooks.screenwriterCheckSpelling = [&](VLDTopicNode *at) { screenplayAt = at; };
    install();
    editor->setSelectedRange({0, 0});
    editor->checkSpelling();
    // The notes are clean and the topic has no screenplay yet, so the check goes straight to the
    // canvas with the next topic scrolled into view and a single topic selected.
    EXPECT_EQ(canvasChecks, 1);
    EXPECT_EQ(scrolled, QList<VLDTopicNode *>{next.get()});
    EXPECT_EQ(map->selectedTopicNodes().size(), 1);

    // A screenplay with a misspelling comes before the next topic.
    topic()->setScreenwriterElement(VLXMLElement::initWithXMLString(
        QStringLiteral("<screenwriter><screenwriter-element><type>scene</type><string>INT. HOUSSE - DAY</string>"
                       "</screenwriter-element></screenwriter>")));
    // Guards the setup: without this text in the script, the check below would find nothing there
    // and prove nothing.
    ASSERT_TRUE(topic()->plainTextScreenwriterScript().contains(QStringLiteral("HOUSSE")));
    editor->checkSpelling();
    EXPECT_EQ(screenplayAt, node.get());
    // Still one canvas check, so the second run stopped at the screenplay.
    EXPECT_EQ(canvasChecks, 1);
}

// Check-while-typing marks misspelled words as keys are typed, without
// touching the text or its undo history; the context menu over a marked
// word offers the guesses and "Ignore Spelling".
TEST_F(SharedEditing, MisspelledWordsAreUnderlinedWhileTypingAndCorrectedFromTheMenu)
{
    if (!VLSpellCheckerService::sharedSpellChecker().isAvailable())
        GTEST_SKIP() << "no spelling dictionary installed";
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    const QString whileTyping = QStringLiteral("TextCheckSpellingWhileTyping");
    defaults.setBoolForKey(true, whileTyping);
    VLNotificationCenter::defaultCenter().postNotificationName(VLTextPreferencesDidUpdate);
    VLSpellingUnderliner *underliner = editor->spellingUnderliner();

    // A text that opens with a misspelling is marked at once, and only
    // drawn: nothing is written back.
    showWithNotes(QStringLiteral("Teh"));
    EXPECT_EQ(underliner->misspelledRanges(), QList<VLRange>{(VLRange{0, 3})});
    // The marks are laid over the text and are not part of the document's formats, so there is
    // nothing to undo.
    EXPECT_FALSE(undo.canUndo());

    editor->setFocus();
    editor->setSelectedRange({3, 0});
    QTest::keyClicks(editor.get(), QStringLiteral(" speling is wrold"));
    EXPECT_EQ(storage().string(), QStringLiteral("Teh speling is wrold"));
    // "Teh" starts at 0, "speling" at 4 and "wrold" at 15. The last word is marked although no
    // space follows it.
    const QList<VLRange> marked{{0, 3}, {4, 7}, {15, 5}};
    EXPECT_EQ(underliner->misspelledRanges(), marked);
    const QList<QTextEdit::ExtraSelection> drawn = editor->extraSelections();
    ASSERT_EQ(drawn.size(), 3);
    // The drawn selections come in the order of the ranges, so the second is the second word.
    EXPECT_EQ(drawn.at(1).cursor.selectedText(), QStringLiteral("speling"));
    EXPECT_EQ(drawn.at(1).format.underlineStyle(), QTextCharFormat::SpellCheckUnderline);
    const QString typed = notesXML();

    // A new paragraph above moves the marks with their words.
    editor->setSelectedRange({0, 0});
    QTest::keyClick(editor.get(), Qt::Key_Return);
    // One character went in at the very start, so each start grows by one and the lengths stay.
    EXPECT_EQ(underliner->misspelledRanges(), (QList<VLRange>{{1, 3}, {5, 7}, {16, 5}}));
    QTest::keyClick(editor.get(), Qt::Key_Backspace);
    EXPECT_EQ(underliner->misspelledRanges(), marked);

    // The menu over "speling": its guesses first, one of them replaces the
    // word as an edit that is written back.
    QTextCursor at(editor->document());
    // Position 6 lies within "speling", which runs from 4 to 10. The menu wants a point in the
    // widget, so the middle of the cursor's rectangle there is used.
    at.setPosition(6);
    std::unique_ptr<QMenu> menu(editor->menuForEvent(editor->cursorRect(at).center()));
    QAction *spelling = nullptr;
    QStringList titles;
    for (QAction *action : menu->actions()) {
        titles.append(action->text());
        if (action->text() == QStringLiteral("spelling"))
            spelling = action;
    }
    // Stops the test here if the guess is missing, because the action is triggered a few lines on.
    ASSERT_TRUE(spelling) << titles.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(menu->actions().first()->objectName(), QStringLiteral("spelling-guess"));
    EXPECT_TRUE(titles.contains(QStringLiteral("Ignore Spelling")));
    spelling->trigger();
    EXPECT_EQ(storage().string(), QStringLiteral("Teh spelling is wrold"));
    EXPECT_NE(notesXML(), typed);
    EXPECT_TRUE(notesXML().contains(QStringLiteral("Teh spelling is wrold")));
    // The corrected word is one letter longer, so "wrold" moves from 15 to 16, while "Teh" before
    // it stays.
    EXPECT_EQ(underliner->misspelledRanges(), (QList<VLRange>{{0, 3}, {16, 5}}));

    // Ignoring a word unmarks it; over a correct word there is no spelling item.
    at.setPosition(17);
    // Position 17 lies within "wrold", at 16 to 20. The old menu is destroyed by this call, so the
    // action found above must not be used from here on.
    menu.reset(editor->menuForEvent(editor->cursorRect(at).center()));
    for (QAction *action : menu->actions()) {
        if (action->text() == QStringLiteral("Ignore Spelling"))
            action->trigger();
    }
    EXPECT_EQ(underliner->misspelledRanges(), QList<VLRange>{(VLRange{0, 3})});
    // Position 7 lies within the corrected "spelling", which has no mark any more.
    at.setPosition(7);
    menu.reset(editor->menuForEvent(editor->cursorRect(at).center()));
    for (QAction *action : menu->actions())
        EXPECT_NE(action->text(), QStringLiteral("Ignore Spelling"));

    // The preference off takes every mark away.
    defaults.setBoolForKey(false, whileTyping);
    VLNotificationCenter::defaultCenter().postNotificationName(VLTextPreferencesDidUpdate);
    EXPECT_TRUE(editor->extraSelections().isEmpty());
    // TearDown clears the grammar preference but not this one, so the test removes it itself.
    defaults.removeObjectForKey(whileTyping);
}

TEST_F(SharedEditing, WithoutADictionarySpellingIsReportedUnavailable)
{
    QTemporaryDir empty;
    // The only search path is an empty directory, so the result does not depend on the
    // dictionaries of the machine.
    checker->setDictionarySearchPaths({empty.path()});
    EXPECT_FALSE(checker->isAvailable());
    EXPECT_TRUE(checker->language().isEmpty());
    // A location of -1 means that no misspelling was found.
    EXPECT_EQ(checker->checkSpellingOfString(QStringLiteral("speling"), 0).location, -1);
    // Without a dictionary a word counts as correct, which keeps the editor from marking whole
    // texts as wrong.
    EXPECT_TRUE(checker->isWordCorrect(QStringLiteral("speling")));
    EXPECT_TRUE(checker->guessesForWord(QStringLiteral("speling")).isEmpty());

    // Check-while-typing quietly marks nothing; the missing dictionary is
    // logged once.
    VLUserDefaults::standardUserDefaults().setBoolForKey(true, QStringLiteral("TextCheckSpellingWhileTyping"));
    VLNotificationCenter::defaultCenter().postNotificationName(VLTextPreferencesDidUpdate);
    showWithNotes(QStringLiteral("speling"));
    QTest::keyClicks(editor.get(), QStringLiteral(" wrold"));
    VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("TextCheckSpellingWhileTyping"));
    EXPECT_TRUE(editor->extraSelections().isEmpty());
    // The direct calls above, the loaded text and six typed keys all ran without a dictionary, yet
    // the log has the message once.
    EXPECT_EQ(memory->messages().filter(QStringLiteral("No spelling dictionary")).size(), 1)
        << memory->messages().join(QLatin1Char('\n')).toStdString();
    // The answer is queued beforehand, since the alert appears during the call that follows.
    // Asking for a check outright shows an alert, while checking during typing stays silent.
    alerts->enqueueAnswer(VLAlertPresenter::FirstButtonReturn);
    editor->checkSpelling();
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_EQ(alerts->shownAlerts().first().messageText, QStringLiteral("Spelling Unavailable"));
    EXPECT_EQ(editor->selectedRange().length, 0);
}
