// The spelling panel over a document window, worked as a user works it:
// Edit ▸ Spelling's items, the panel's guesses and buttons sent through the
// command router to the focused canvas, with the application's filters and
// the layout on its thread.  A small dictionary of the tests makes the
// results the same on every machine; a checker of the tests reports the
// grammar problems no engine here finds.
#include "WindowTestSupport.h"

#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "platform/VLSpellCheckerService.h"
#include "platform/VLSpellingPanel.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLElement.h"
#include "richtext/VLNotesEditorView.h"
#include "screenwriter/SWScreenWriterController.h"
#include "window/VLCanvasSpelling.h"
#include "window/VLFindResult.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// Hunspell with the tests' dictionary, and grammar problems on demand.
struct TestChecker : VLSpellCheckerService
{
    std::function<std::optional<GrammarIssue>(const QString &)> grammar;
    std::optional<GrammarIssue> checkGrammarOfString(const QString &text, int, qint64) override
    {
        return grammar ? grammar(text) : std::nullopt;
    }
};

VLSpellCheckerService::GrammarIssue issueAt(VLRange range, const QString &detail, VLRange sentence)
{
    return {sentence, {{range, detail}}};
}

struct SpellingInTheWindow : ::testing::Test
{
    VLApplication &app = *VLApplication::sharedApplication();
    std::shared_ptr<TestChecker> checker = std::make_shared<TestChecker>();
    std::shared_ptr<VLPersistentDocument> document;
    VLMainWindowController *window = nullptr;
    VLDMap *map = nullptr;
    VLSCanvasView *canvas = nullptr;
    VLSpellingPanel *panel = nullptr;

    void SetUp() override
    {
        checker->setDictionarySearchPaths({vltest::dataPath(QStringLiteral("spelling"))});
        ASSERT_TRUE(checker->setLanguage(QStringLiteral("en_US")));
        VLSpellCheckerService::setSharedSpellChecker(checker);
        VLUserDefaults::standardUserDefaults().removeObjectForKey(VLCanvasSpelling::CheckGrammarDefaultKey);
        panel = VLSpellingPanel::sharedSpellingPanel();
        panel->refreshFromChecker();
        openWindow();
    }

    void TearDown() override
    {
        panel->hide();
        app.commandRouter().setKeyWindowOverride(nullptr);
        vltest::closeAllDocuments();
        VLUserDefaults::standardUserDefaults().removeObjectForKey(VLCanvasSpelling::CheckGrammarDefaultKey);
        VLSpellCheckerService::setSharedSpellChecker(nullptr);
    }

    void openWindow()
    {
        document = vltest::newDocumentAsKeyWindow();
        ASSERT_TRUE(document);
        window = vltest::windowControllerOf(document.get());
        window->window()->resize(1200, 800);
        window->window()->show();
        window->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        map = document->vellumarDocument()->selectedMap();
        canvas = window->selectedMapViewController()->mapView();
        ASSERT_TRUE(map && canvas);
        map->rootTopicNode()->topic()->setPlainTextTitle(QStringLiteral("Central Topic"));
        canvas->setFocus();
    }

    NodePtr root() const { return map->rootTopicNode(); }

    NodePtr topic(const QString &title, const QString &notes = QString())
    {
        NodePtr node = root()->createChildOfType(VLDTopicNode::TopicType, title);
        if (!notes.isEmpty())
            node->topic()->setPlainTextTopicNotes(notes);
        return node;
    }

    void settle() { vltest::settleCanvas(canvas, root()); }

    VLCanvasSpelling *spelling() const { return dynamic_cast<VLCanvasSpelling *>(canvas->spellingResponder()); }

    void select(const QList<VLDTopicNode *> &nodes)
    {
        map->replaceTopicNodeSelectionWithTopicNodes(nodes);
        canvas->setFocus();
        settle();
    }

    // Edit ▸ Spelling ▸ the item, as the user picks it.
    void menu(const QString &title)
    {
        QAction *item = vltest::menuItem(window->window(), {"Edit", "Spelling", title});
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->isEnabled()) << title.toStdString();
        item->trigger();
        settle();
    }

    void click(QPushButton *button)
    {
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    // Ends title editing so the model holds what the editor showed.
    void endEditing()
    {
        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_Return);
        settle();
    }

    VLRange foundRange() const
    {
        const auto &info = spelling()->misspellingInfo();
        return info ? info->foundRange() : VLRange{-1, 0};
    }
};

// The user's whole round: check, pick a guess, change, undo, find next,
// ignore; the ignored word stays misspelled in another document.
TEST_F(SpellingInTheWindow, CheckChangeUndoFindNextAndIgnoreOnTheCanvas)
{
    const NodePtr helo = topic("Helo wrld");
    settle();
    select({root().get()});

    menu("Show Spelling and Grammar");
    EXPECT_TRUE(panel->isVisible());
    menu("Check Document Now");
    ASSERT_TRUE(spelling()->misspellingInfo());
    EXPECT_EQ(spelling()->misspellingInfo()->topicNode(), helo);
    EXPECT_EQ(spelling()->misspellingInfo()->inComponent(), int(VLFindResult::TitleComponent));
    EXPECT_EQ(foundRange(), (VLRange{0, 4}));
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{helo.get()});
    EXPECT_EQ(panel->misspelledWord(), "Helo");
    EXPECT_EQ(panel->wordField()->text(), "Helo");
    const int hello = int(panel->guesses().indexOf("Hello"));
    ASSERT_GE(hello, 0) << panel->guesses().join('|').toStdString();

    // The guess, clicked in the list, then Change.
    QListWidget *list = panel->guessList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(hello)).center());
    EXPECT_EQ(panel->selectedWord(), "Hello");
    click(panel->changeButton());
    endEditing();
    EXPECT_EQ(helo->topic()->plainTextTitle(), "Hello wrld");
    document->undoManager()->undo();
    settle();
    EXPECT_EQ(helo->topic()->plainTextTitle(), "Helo wrld");
    document->undoManager()->redo();
    settle();
    EXPECT_EQ(helo->topic()->plainTextTitle(), "Hello wrld");

    // Find Next starts again from the selected topic's title.
    canvas->setFocus();
    click(panel->findNextButton());
    EXPECT_EQ(foundRange(), (VLRange{6, 4}));
    EXPECT_EQ(panel->misspelledWord(), "wrld");

    click(panel->ignoreButton());
    EXPECT_TRUE(
        checker->ignoredWordsInSpellDocumentWithTag(document->vellumarDocument()->spellCheckTag()).contains("wrld"));
    endEditing();
    canvas->setFocus();
    click(panel->findNextButton());
    EXPECT_FALSE(spelling()->misspellingInfo());

    // Another document still finds it.
    const qint64 firstTag = document->vellumarDocument()->spellCheckTag();
    openWindow();
    const NodePtr other = topic("wrld");
    settle();
    select({root().get()});
    EXPECT_NE(document->vellumarDocument()->spellCheckTag(), firstTag);
    menu("Check Document Now");
    ASSERT_TRUE(spelling()->misspellingInfo());
    EXPECT_EQ(spelling()->misspellingInfo()->topicNode(), other);
    EXPECT_EQ(foundRange(), (VLRange{0, 4}));
}

// Which finding a text reports: the earlier one, and at the same start the
// misspelling unless the grammar range is shorter; grammar only with the
// user default on.
TEST_F(SpellingInTheWindow, GrammarWinsOnlyWhenOnAndEarlierOrShorter)
{
    struct Case
    {
        const char *name;
        bool grammarOn;
        VLRange grammar;
        VLRange expected;
        bool expectGrammar;
    };
    // "Helo there is" : the misspelling is {0, 4}.
    const Case cases[] = {
        {"grammar off", false, {0, 2}, {0, 4}, false},       {"same start, shorter", true, {0, 2}, {0, 2}, true},
        {"same start, longer", true, {0, 9}, {0, 4}, false}, {"same start, same length", true, {0, 4}, {0, 4}, false},
        {"grammar later", true, {5, 5}, {0, 4}, false},
    };
    const QString text = QStringLiteral("Helo there is");
    for (const Case &c : cases) {
        checker->grammar = [&](const QString &) { return issueAt(c.grammar, "Agreement", {0, 13}); };
        const auto finding = VLCanvasSpelling::firstProblemInText(text, 0, c.grammarOn);
        EXPECT_EQ(finding.range, c.expected) << c.name;
        EXPECT_EQ(finding.grammar, c.expectGrammar) << c.name;
    }
    // A grammar problem before a misspelling, through the canvas and panel.
    checker->grammar = [](const QString &text) -> std::optional<VLSpellCheckerService::GrammarIssue> {
        if (text == "this is Helo")
            return issueAt({0, 7}, "Capitalise the first word.", {0, 12});
        return std::nullopt;
    };
    const NodePtr node = topic("this is Helo");
    settle();
    select({node.get()});
    menu("Check Document Now");
    EXPECT_EQ(foundRange(), (VLRange{8, 4})) << "grammar is off";
    VLUserDefaults::standardUserDefaults().setBoolForKey(true, VLCanvasSpelling::CheckGrammarDefaultKey);
    endEditing();
    select({node.get()});
    menu("Check Document Now");
    EXPECT_EQ(foundRange(), (VLRange{0, 7}));
    EXPECT_TRUE(panel->showsGrammar());
    EXPECT_EQ(panel->wordField()->text(), "this is Helo");
    EXPECT_EQ(panel->grammarDetail(), "Capitalise the first word.");
}

// Title, notes and screenplay in that order; a misspelling in notes of a
// topic that is not the sole selection is corrected in the stored notes.
TEST_F(SpellingInTheWindow, NotesAreCorrectedInTheViewOrInTheStoredNotes)
{
    const NodePtr a = topic("Fine", "A speling mistake");
    const NodePtr b = topic("Good");
    settle();
    select({a.get()});
    menu("Check Document Now");
    ASSERT_TRUE(spelling()->misspellingInfo());
    EXPECT_EQ(spelling()->misspellingInfo()->inComponent(), int(VLFindResult::NotesComponent));
    EXPECT_EQ(foundRange(), (VLRange{2, 7}));
    EXPECT_EQ(window->notesView()->topicNode(), a);

    // Not the sole selection any more: the stored notes change.
    map->replaceTopicNodeSelectionWithTopicNodes({a.get(), b.get()});
    settle();
    spelling()->changeSpelling(QStringLiteral("spelling"));
    settle();
    EXPECT_EQ(a->topic()->plainTextTopicNotes(), "A spelling mistake");
    document->undoManager()->undo();
    settle();
    EXPECT_EQ(a->topic()->plainTextTopicNotes(), "A speling mistake");

    // The sole selection: the notes view takes the word.
    select({a.get()});
    menu("Check Document Now");
    ASSERT_EQ(window->notesView()->topicNode(), a);
    panel->wordField()->setText(QStringLiteral("spelling"));
    spelling()->changeSpelling();
    settle();
    EXPECT_EQ(window->notesView()->toPlainText(), "A spelling mistake");
    EXPECT_EQ(a->topic()->plainTextTopicNotes(), "A spelling mistake");
}

// Findings that no longer fit change nothing: a changed text, a topic that
// left the map; a search that finds nothing leaves the selection, the panel
// and no finding.
TEST_F(SpellingInTheWindow, StaleFindingsAndEmptySearchesChangeNothing)
{
    const NodePtr node = topic("Helo");
    const NodePtr fine = topic("Fine");
    settle();
    select({node.get()});
    menu("Check Document Now");
    ASSERT_TRUE(spelling()->misspellingInfo());
    endEditing();
    node->topic()->setPlainTextTitle(QStringLiteral("Hxlo"));
    settle();
    spelling()->changeSpelling(QStringLiteral("Hello"));
    EXPECT_EQ(node->topic()->plainTextTitle(), "Hxlo");

    node->topic()->setPlainTextTitle(QStringLiteral("Helo"));
    select({node.get()});
    menu("Check Document Now");
    endEditing();
    const auto stale = spelling()->misspellingInfo();
    ASSERT_TRUE(stale);
    root()->removeChild(node);
    settle();
    EXPECT_FALSE(stale->topicNodeExists());
    spelling()->changeSpelling(QStringLiteral("Hello"));
    // No step of its own: Undo brings the topic back as it was.
    document->undoManager()->undo();
    settle();
    ASSERT_EQ(node->parent(), root());
    EXPECT_EQ(node->topic()->plainTextTitle(), "Helo");

    // Nothing left to find.
    node->topic()->setPlainTextTitle(QStringLiteral("Hello"));
    select({fine.get()});
    panel->updateSpellingPanelWithMisspelledWord(QStringLiteral("before"));
    menu("Check Document Now");
    EXPECT_FALSE(spelling()->misspellingInfo());
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{fine.get()});
    EXPECT_EQ(panel->misspelledWord(), "before");
    spelling()->changeSpelling(QStringLiteral("after"));
    EXPECT_EQ(fine->topic()->plainTextTitle(), "Fine");
}

// The screenplay editor's findings: taken only by the canvas of their map,
// and corrected through the screenwriter controller.
TEST_F(SpellingInTheWindow, ScreenplayFindingsOfThisMapAloneAreTakenAndReplaced)
{
    const NodePtr node = topic("Fine");
    node->topic()->setScreenwriterElement(VLXMLElement::initWithXMLString(QStringLiteral(
        "<screenwriter><screenwriter-element><type>action</type><string>the nigth</string></screenwriter-element>"
        "</screenwriter>")));
    settle();
    select({node.get()});
    menu("Check Document Now");
    ASSERT_TRUE(spelling()->misspellingInfo());
    EXPECT_EQ(spelling()->misspellingInfo()->inComponent(), int(VLFindResult::ScreenplayComponent));
    EXPECT_EQ(foundRange(), (VLRange{4, 5}));
    spelling()->changeSpelling(QStringLiteral("night"));
    settle();
    // Each paragraph of a script ends with a paragraph separator.
    EXPECT_EQ(node->topic()->plainTextScreenwriterScript(), QStringLiteral("the night\u2029"));

    // A finding of another map's screenplay is not this canvas's.
    const auto mine = spelling()->misspellingInfo();
    const auto otherDocument = app.documentArchitecture().newDocument();
    ASSERT_TRUE(otherDocument);
    app.commandRouter().setKeyWindowOverride(window->window());
    settle();
    VLDMap *otherMap = otherDocument->vellumarDocument()->selectedMap();
    ASSERT_TRUE(otherMap && otherMap != map);
    const auto foreign = VLFindResult::findResultWithTopicNode(otherMap->rootTopicNode().get(), "x", {0, 1},
                                                               VLFindResult::ScreenplayComponent, 0);
    SWScreenWriterController *writer = SWScreenWriterController::sharedScreenWriterController();
    writer->registerMisspellingInfo(foreign);
    EXPECT_EQ(spelling()->misspellingInfo(), mine);
    const auto own =
        VLFindResult::findResultWithTopicNode(node.get(), "the night", {0, 3}, VLFindResult::ScreenplayComponent, 0);
    writer->registerMisspellingInfo(own);
    EXPECT_EQ(spelling()->misspellingInfo(), own);
    writer->hideScreenWriterWindow();
}

// While the panel itself is the active window, its buttons still reach
// the first responder of the document window behind it: the canvas, or the
// notes editor when it has the keyboard.
TEST_F(SpellingInTheWindow, ThePanelsButtonsReachTheCanvasOrTheNotesOfTheWindowBehind)
{
    const NodePtr node = topic("Fine", "A speling mistaek");
    settle();
    select({root().get()});
    app.commandRouter().setKeyWindowOverride(nullptr);
    menu("Show Spelling and Grammar");
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    click(panel->findNextButton());
    ASSERT_TRUE(spelling()->misspellingInfo());
    EXPECT_EQ(spelling()->misspellingInfo()->inComponent(), int(VLFindResult::NotesComponent));
    EXPECT_EQ(foundRange(), (VLRange{2, 7}));

    // The notes editor has the keyboard: it answers, from its selection.
    VLNotesEditorView *notes = window->notesView();
    ASSERT_EQ(notes->topicNode(), node);
    window->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    notes->setFocus();
    notes->setSelectedRange({0, 0});
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    click(panel->findNextButton());
    EXPECT_EQ(notes->selectedRange(), (VLRange{2, 7}));
    EXPECT_EQ(panel->misspelledWord(), "speling");
    // The panel taking the keyboard chooses no guess by itself.
    window->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    EXPECT_EQ(panel->selectedWord(), "speling");
    panel->wordField()->setText(QStringLiteral("spelling"));
    click(panel->changeButton());
    EXPECT_EQ(node->topic()->plainTextTopicNotes(), "A spelling mistaek");
    // On from the correction.
    click(panel->findNextButton());
    EXPECT_EQ(notes->selectedRange(), (VLRange{11, 7}));
    click(panel->ignoreButton());
    EXPECT_EQ(checker->ignoredWordsInSpellDocumentWithTag(document->vellumarDocument()->spellCheckTag()),
              QStringList{"mistaek"});
}

// The language chooser lists the dictionaries found and sets the checker's.
TEST_F(SpellingInTheWindow, TheLanguageChooserSetsTheCheckersLanguage)
{
    QTemporaryDir folder;
    for (const QString &language : {QStringLiteral("en_GB"), QStringLiteral("en_US")}) {
        for (const QString &ending : {QStringLiteral(".aff"), QStringLiteral(".dic")})
            ASSERT_TRUE(QFile::copy(vltest::dataPath("spelling/en_US" + ending), folder.filePath(language + ending)));
    }
    checker->setDictionarySearchPaths({folder.path()});
    ASSERT_TRUE(checker->setLanguage(QStringLiteral("en_US")));
    menu("Show Spelling and Grammar");
    QComboBox *chooser = panel->languageChooser();
    ASSERT_EQ(chooser->count(), 2);
    EXPECT_EQ(chooser->currentText(), "en_US");
    chooser->setCurrentIndex(chooser->findText("en_GB"));
    EXPECT_EQ(checker->language(), "en_GB");
    EXPECT_TRUE(checker->isAvailable());
}

// Without a dictionary the panel says why and offers no button.
TEST_F(SpellingInTheWindow, WithoutADictionaryThePanelSaysWhyAndItsButtonsAreOff)
{
    QTemporaryDir empty;
    checker->setDictionarySearchPaths({empty.path()});
    menu("Show Spelling and Grammar");
    EXPECT_TRUE(panel->unavailableLabel()->isVisible());
    EXPECT_TRUE(panel->unavailableLabel()->text().startsWith("No spelling dictionary is installed"));
    EXPECT_FALSE(panel->changeButton()->isEnabled());
    EXPECT_FALSE(panel->findNextButton()->isEnabled());
    EXPECT_FALSE(panel->ignoreButton()->isEnabled());
    const NodePtr node = topic("Helo");
    settle();
    select({node.get()});
    app.commandRouter().sendAction(QStringLiteral("checkSpelling:"));
    settle();
    EXPECT_FALSE(spelling()->misspellingInfo());
}

} // namespace
