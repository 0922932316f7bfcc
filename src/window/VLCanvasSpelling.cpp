/*
 * Finds spelling and grammar problems in a map's texts and applies the user's answer to them.
 * checkSpelling() takes the texts topic by topic, passes them to firstProblemInText(), and stores
 * a hit in m_misspellingInfo, which the screenplay editor's notification can also fill.
 * changeSpelling() works from that stored finding, so it checks first that the text is still the
 * same, then corrects it in an open editor where one shows the text, else in the model.
 * ignoreSpelling() needs no finding, only a word and the document's tag.
 */
#include "window/VLCanvasSpelling.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLSpellCheckerService.h"
#include "platform/VLSpellingPanel.h"
#include "platform/VLUserDefaults.h"
#include "richtext/VLNotesEditorView.h"
#include "screenwriter/SWScreenWriterController.h"
#include "window/VLMainWindowController.h"

#include <QHash>

VL_LOGGER(VLCanvasSpelling)

const QString VLCanvasSpelling::CheckGrammarDefaultKey = QStringLiteral("TextCheckGrammerWithSpelling");

VLCanvasSpelling::VLCanvasSpelling(VLSCanvasView *canvas, VLMainWindowController *window)
    : m_canvas(canvas), m_window(window)
{
    VLNotificationCenter::defaultCenter().addObserver(this, &VLCanvasSpelling::registerMisspellingInfo,
                                                      SWScreenWriterController::RegisterMisspellingInfoNotification);
}

VLCanvasSpelling::~VLCanvasSpelling()
{
    // Ends the registration made in the constructor, so that no notification reaches a destroyed
    // object.
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

// Identifies the document to the spell checker. Checking and ignoring must use the same tag, or an
// ignored word would be reported again. The tag is 0 when canvas, map or document is gone.
qint64 VLCanvasSpelling::spellDocumentTag() const
{
    VLDMap *map = m_canvas ? m_canvas->map() : nullptr;
    VLDDocument *document = map ? map->document() : nullptr;
    return document ? document->spellCheckTag() : 0;
}

// Runs both checks from the start of the text and keeps whichever problem comes first. A default
// Finding, with location -1, tells the caller to go on.
VLCanvasSpelling::Finding VLCanvasSpelling::firstProblemInText(const QString &text, qint64 tag, bool withGrammar)
{
    Finding finding;
    if (text.isEmpty())
        return finding;
    VLSpellCheckerService &checker = VLSpellCheckerService::sharedSpellChecker();
    const VLRange word = checker.checkSpellingOfString(text, 0, tag);
    std::optional<VLSpellCheckerService::GrammarIssue> issue;
    if (withGrammar)
        issue = checker.checkGrammarOfString(text, 0, tag);
    // A grammar issue counts only if it has a detail with a valid range, since the comparison
    // below and the panel text both come from its first detail.
    const bool hasGrammar = issue && !issue->details.isEmpty() && issue->details.first().range.location >= 0;
    const bool hasWord = word.location >= 0;
    bool grammar = hasGrammar;
    if (hasWord && hasGrammar) {
        // With a misspelled word at 10 of length 5, a grammar range at 4 wins, and so does one at
        // 10 of length 3. One at 10 of length 5 loses, so a full tie is reported as spelling.
        const VLRange problem = issue->details.first().range;
        grammar =
            problem.location < word.location || (problem.location == word.location && problem.length < word.length);
    }
    if (grammar) {
        finding.range = issue->details.first().range;
        finding.grammar = true;
        finding.sentence = text.mid(issue->sentence.location, issue->sentence.length);
        finding.detail = issue->details.first().description;
    } else if (hasWord) {
        finding.range = word;
    }
    return finding;
}

void VLCanvasSpelling::checkSpelling()
{
    VLDMap *map = m_canvas ? m_canvas->map() : nullptr;
    const VLDTopicNode::NodePtr root = map ? map->rootTopicNode() : nullptr;
    // Cleared before any early return, so that a search that finds nothing leaves no older finding
    // for Change to act on.
    m_misspellingInfo.reset();
    if (!root)
        return;
    VLSpellCheckerService &checker = VLSpellCheckerService::sharedSpellChecker();
    if (!checker.isAvailable()) {
        // The panel says why nothing is checked.
        VLSpellingPanel::sharedSpellingPanel()->orderFront();
        return;
    }
    const QList<VLDTopicNode *> selection = map->selectedTopicNodes();
    // With several topics selected the search begins at the last one of the list; with none, at
    // the root.
    VLDTopicNode *start = selection.isEmpty() ? root.get() : selection.last();
    const qint64 tag = spellDocumentTag();
    const bool withGrammar = VLUserDefaults::standardUserDefaults().boolForKey(CheckGrammarDefaultKey);

    // The map's pre-order, listed once: each step to the next text-capable
    // topic (going round, as findNextTextCapableTopicNode does) is then free.
    const QList<VLDTopicNode::NodePtr> nodes = root->selfAndAllSubtopics();
    QHash<const VLDTopicNode *, int> indexOf;
    indexOf.reserve(nodes.size());
    for (int i = 0; i < nodes.size(); ++i)
        indexOf.insert(nodes.at(i).get(), i);
    const int count = int(nodes.size());
    // A selected topic that is not among the root's subtopics gives -1; the search then begins at
    // the root, position 0.
    int at = indexOf.value(start, -1);
    VLDTopicNode::NodePtr node = at >= 0 ? nodes.at(at) : root;
    if (at < 0)
        at = 0;
    const VLDTopicNode *first = node.get();
    while (node) {
        // A topic's title, notes and screenplay are checked in this order before the search moves
        // on, and the first hit ends the search.
        for (const int component : {int(VLFindResult::TitleComponent), int(VLFindResult::NotesComponent),
                                    int(VLFindResult::ScreenplayComponent)}) {
            const QString text = VLFindResult::plainTextOfComponent(node.get(), component);
            const Finding finding = firstProblemInText(text, tag, withGrammar);
            if (finding.range.location < 0)
                continue;
            VLSpellingPanel *panel = VLSpellingPanel::sharedSpellingPanel();
            if (finding.grammar)
                panel->updateSpellingPanelWithGrammarString(finding.sentence, finding.detail);
            else
                panel->updateSpellingPanelWithMisspelledWord(text.mid(finding.range.location, finding.range.length));
            // Stored before the window is asked to show it, and kept even if the window is gone.
            // It holds the whole text beside the range, which lets changeSpelling() detect later
            // edits.
            m_misspellingInfo = VLFindResult::findResultWithTopicNode(node.get(), text, finding.range, component, 0);
            if (m_window)
                m_window->showFindResult(m_misspellingInfo);
            // Bringing the document window forward must not hide the panel.
            if (panel->isVisible())
                panel->raise();
            return;
        }
        VLDTopicNode::NodePtr next;
        for (int step = 1; step <= count; ++step) {
            // The modulo wraps the search round the end of the map: with 5 topics and at = 3, the
            // candidates are 4, 0, 1, 2 and last 3 itself.
            const int candidate = (at + step) % count;
            if (nodes.at(candidate)->isTextCapable()) {
                next = nodes.at(candidate);
                at = candidate;
                break;
            }
        }
        if (!next || next.get() == first)
            break;
        node = next;
    }
}

void VLCanvasSpelling::changeSpelling()
{
    changeSpelling(VLSpellingPanel::sharedSpellingPanel()->selectedWord());
}

void VLCanvasSpelling::changeSpelling(const QString &word)
{
    // This copy keeps the finding alive even if m_misspellingInfo is replaced while the correction
    // runs.
    const VLFindResult::Ptr info = m_misspellingInfo;
    if (!info || !info->topicNodeExists())
        return;
    const auto node = info->topicNode();
    const int component = info->inComponent();
    const VLRange found = info->foundRange();
    // Read afresh, because the finding's range refers to the text as it was when found. A range
    // ending at 15 no longer fits a text cut to 12 characters, and the bounds are tested before
    // the text is compared.
    const QString current = VLFindResult::plainTextOfComponent(node.get(), component);
    // A stale finding (the text moved or changed under it) changes nothing.
    if (found.location < 0 || found.end() > current.size() || found.end() > info->haystackString().size()
        || !info->stillMatches()) {
        VLLogInfo(QStringLiteral("The spelling finding is stale; nothing changed"));
        return;
    }
    const auto map = info->map();
    VLNotesEditorView *notes = m_window ? m_window->notesView() : nullptr;
    switch (component) {
    case VLFindResult::NotesComponent:
        // The notes view is used only if this topic alone is selected and shown, editing is
        // allowed, and the view's text equals the stored one. Otherwise the range could mark other
        // characters there, and the stored notes are changed instead.
        if (map && map->selectedTopicNodes() == QList<VLDTopicNode *>{node.get()} && notes && notes->topicNode() == node
            && !notes->isReadOnly() && notes->toPlainText() == current) {
            notes->setSelectedRange(found);
            notes->changeSpelling(word);
            return;
        }
        break;
    case VLFindResult::ScreenplayComponent:
        // Screenplay text is left entirely to its own editor's controller; it never reaches the
        // model replacement below.
        SWScreenWriterController::sharedScreenWriterController()->replaceFindResult(*info, word);
        return;
    case VLFindResult::TitleComponent: {
        // Any missing link, from canvas to open editor, leaves editor null, and the stored title
        // is changed instead. The same happens when the editor holds text that differs from the
        // stored title.
        VLCanvasViewController *controller = m_canvas ? m_canvas->mapViewController() : nullptr;
        VLVTopicNodeVisual *visual = controller ? controller->visualForTopicNode(node.get()) : nullptr;
        auto *editor = visual ? qobject_cast<VLNotesEditorView *>(visual->editingView()) : nullptr;
        if (editor && editor->toPlainText() == current) {
            editor->setSelectedRange(found);
            editor->changeSpelling(word);
            return;
        }
        break;
    }
    default:
        return;
    }
    // Stored text: the title without an open editor, or notes the notes
    // view does not show alone.
    info->replaceInModelWithString(word);
}

void VLCanvasSpelling::ignoreSpelling()
{
    VLSpellingPanel *panel = VLSpellingPanel::sharedSpellingPanel();
    // The word reported as misspelled comes first; the panel's selected word serves only when
    // there is none.
    ignoreSpelling(panel->misspelledWord().isEmpty() ? panel->selectedWord() : panel->misspelledWord());
}

void VLCanvasSpelling::ignoreSpelling(const QString &word)
{
    if (word.isEmpty() || !m_canvas || !m_canvas->map())
        return;
    VLSpellCheckerService::sharedSpellChecker().ignoreWord(word, spellDocumentTag());
}

void VLCanvasSpelling::registerMisspellingInfo(const VLNotification &notification)
{
    const auto info =
        notification.userInfoValue(SWScreenWriterController::MisspellingInfoKey).value<VLFindResult::Ptr>();
    VLDMap *map = m_canvas ? m_canvas->map() : nullptr;
    // The notification is not limited to one canvas, so findings for other maps are dropped here.
    // A missing or differently typed value arrives as null and leaves the current finding alone.
    if (!info || !map || info->map().get() != map)
        return;
    m_misspellingInfo = info;
}
