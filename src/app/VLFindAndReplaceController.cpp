/*
 * Turns a find string into a list of matches, shows them as a tree and carries out replacements.
 * find() collects matches through findResultsInDocument(), findResultsInMap() and findNeedle()
 * into m_matchingResults, and reloadResults() hands that list, grouped, to the tree model.
 * Selecting rows changes the topic selection in the documents, while replace() copies the wanted
 * matches and alertDidEnd() applies them once the user confirms. Search options live in the user
 * defaults: the controls write them there and the search reads them back. The widgets exist only
 * after findPanel() has run, so the button actions call it first.
 */
#include "app/VLFindAndReplaceController.h"

#include "app/VLApplication.h"
#include "app/VLFindResultsModel.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "document/VLDocumentController.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLFindPasteboard.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"
#include "richtext/VLNotesEditorView.h"
#include "screenwriter/SWScreenWriterController.h"
#include "window/VLFindMatcher.h"
#include "window/VLMainWindowController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// These keys link the controls to the search: buildPanel() writes them, loadOptions() reads them,
// and find() and findResultsInMap() read the scope and the components. Renaming one makes the
// user's stored choice fall back to its default.
const QString kFindInWhat = QStringLiteral("findInWhat");
const QString kFindInTopicText = QStringLiteral("findInTopicText");
const QString kFindInNotes = QStringLiteral("findInNotes");
const QString kFindInScreenwriterScript = QStringLiteral("findInScreenwriterScript");
const QString kFindIgnoreCase = QStringLiteral("findIgnoreCase");
const QString kFindPortionOfString = QStringLiteral("findPortionOfString");

// Set by sharedFindAndReplaceController() and reset by the destructor, so it does not dangle once
// the controller is deleted.
VLFindAndReplaceController *sharedController = nullptr;

// An invalid value means that nothing is stored. Testing for that, rather than for false or 0,
// keeps a stored "off" apart from an option never set: a missing findInNotes gives true, a stored
// false stays false.
QVariant defaultOr(const QString &key, const QVariant &absent)
{
    const QVariant value = VLUserDefaults::standardUserDefaults().objectForKey(key);
    return value.isValid() ? value : absent;
}

// Fills "%d" and "%@" in order, in one pass: what is filled in is never read
// as a format itself.
QString fillFormat(const QString &format, const QStringList &values)
{
    // With "%d of %d" and the values 3 and 5 the result is "3 of 5". A marker with no value left
    // becomes empty, and any other percent sign is copied as it stands.
    QString out;
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        if (format.at(i) == QLatin1Char('%') && i + 1 < format.size()
            && (format.at(i + 1) == QLatin1Char('d') || format.at(i + 1) == QLatin1Char('@'))) {
            out += values.value(next++);
            ++i;
        } else {
            out += format.at(i);
        }
    }
    return out;
}

// Markers are filled by position, so a translation has to keep its values in the same order as the
// English text.
QString localizedFormat(const char *english, const QStringList &values)
{
    return fillFormat(VLLocalizedString(english), values);
}

// Null without a document, and also when its main window controller is missing or of another
// class, so callers test the result.
VLMainWindowController *documentWindowController(VLPersistentDocument *document)
{
    return document ? dynamic_cast<VLMainWindowController *>(document->mainWindowController()) : nullptr;
}

} // namespace

VLFindAndReplaceController *VLFindAndReplaceController::sharedFindAndReplaceController()
{
    if (!sharedController)
        sharedController = new VLFindAndReplaceController();
    return sharedController;
}

// Creates nothing, so asking does not cause the controller or its widgets to be built.
bool VLFindAndReplaceController::findPanelExists()
{
    return sharedController && sharedController->m_panel;
}

VLFindAndReplaceController::VLFindAndReplaceController()
{
    // Qt deletes children with their parent, so the controller goes with the application object at
    // the latest.
    setParent(qApp);
    // Results may point into a document whose window is closing.
    VLNotificationCenter::defaultCenter().addObserver(this, VLPersistentDocument::WillCloseNotification, nullptr,
                                                      [this](const VLNotification &) { windowClosing(); });
    // Use Selection for Find hands its string to the panel, and so does the
    // application whenever it becomes active.
    VLMainWindowController::setFindStringTakeUpHandler([this] { updateFindString(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            updateFindString();
    });
}

VLFindAndReplaceController::~VLFindAndReplaceController()
{
    // The observer and the handler hold lambdas that capture this, so both have to be removed
    // here. The applicationStateChanged connection ends by itself, because this is its context
    // object.
    VLNotificationCenter::defaultCenter().removeObserver(this);
    VLMainWindowController::setFindStringTakeUpHandler({});
    // The panel has no parent widget that would delete it. The pointer is null when the panel was
    // never built, which delete accepts.
    delete m_panel.data();
    if (sharedController == this)
        sharedController = nullptr;
}

QWidget *VLFindAndReplaceController::findPanel()
{
    if (!m_panel)
        buildPanel();
    return m_panel;
}

// Options and find string are refreshed before the panel appears, since both can change while it
// is hidden. The focus goes to the find field last, so that typing replaces the selected string.
void VLFindAndReplaceController::showWindow()
{
    QWidget *panel = findPanel();
    loadOptions();
    updateFindString();
    panel->show();
    panel->raise();
    panel->activateWindow();
    m_findTextField->setFocus(Qt::OtherFocusReason);
}

// Looks the button up by its object name, which buildPanel() sets to the action, such as
// "findNext:". Null before the panel is built or for an unknown action.
QPushButton *VLFindAndReplaceController::buttonForAction(const QString &action) const
{
    return m_panel ? m_panel->findChild<QPushButton *>(action) : nullptr;
}

// The widgets are children of the panel and die with it; the results model belongs to the
// controller instead.
void VLFindAndReplaceController::buildPanel()
{
    auto *panel = new QWidget(nullptr, Qt::Tool);
    panel->setObjectName(QStringLiteral("Find"));
    panel->setWindowTitle(VLLocalizedString("Find and Replace"));
    // Closing only hides the window, so the widget pointers stay valid for the next showing.
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    m_panel = panel;

    m_findTextField = new QLineEdit(panel);
    m_findTextField->setObjectName(QStringLiteral("findTextField"));
    m_replaceTextField = new QLineEdit(panel);
    m_replaceTextField->setObjectName(QStringLiteral("replaceTextField"));
    m_findInWhat = new QComboBox(panel);
    // The position of an entry is the number that is stored and that find() switches on: 0 for the
    // selected map, 1 for the current document, 2 for all open ones. Reordering the entries would
    // change the meaning of stored settings.
    m_findInWhat->addItems({VLLocalizedString("Selected Map"), VLLocalizedString("Current Document"),
                            VLLocalizedString("All Open Documents")});
    m_findInTopicText = new QCheckBox(VLLocalizedString("Topic Text"), panel);
    m_findInNotes = new QCheckBox(VLLocalizedString("Notes"), panel);
    m_findInScreenwriterScript = new QCheckBox(VLLocalizedString("Screenplay"), panel);
    m_findIgnoreCase = new QCheckBox(VLLocalizedString("Ignore Case"), panel);
    m_findPortionOfString = new QComboBox(panel);
    // Stored by position as well. Another entry here needs a higher upper bound in loadOptions().
    m_findPortionOfString->addItems(
        {VLLocalizedString("Contains"), VLLocalizedString("Starts Word"), VLLocalizedString("Whole Word")});

    // The option controls write their user defaults as they change.
    VLUserDefaults *defaults = &VLUserDefaults::standardUserDefaults();
    // QComboBox emits activated only for a choice by the user, not for setCurrentIndex(), so
    // loadOptions() can set the combo boxes without writing the defaults.
    connect(m_findInWhat, &QComboBox::activated, this,
            [defaults](int index) { defaults->setIntegerForKey(index, kFindInWhat); });
    connect(m_findPortionOfString, &QComboBox::activated, this,
            [defaults](int index) { defaults->setIntegerForKey(index, kFindPortionOfString); });
    for (const auto &[box, key] :
         {std::pair{m_findInTopicText, kFindInTopicText}, std::pair{m_findInNotes, kFindInNotes},
          std::pair{m_findInScreenwriterScript, kFindInScreenwriterScript},
          std::pair{m_findIgnoreCase, kFindIgnoreCase}}) {
        // A named copy, because C++17 does not let a lambda capture a structured binding.
        const QString name = key;
        connect(box, &QCheckBox::toggled, this, [defaults, name](bool on) { defaults->setBoolForKey(on, name); });
    }

    auto *form = new QFormLayout();
    form->addRow(VLLocalizedString("Find:"), m_findTextField);
    form->addRow(VLLocalizedString("Replace with:"), m_replaceTextField);
    form->addRow(VLLocalizedString("Search in:"), m_findInWhat);
    auto *components = new QHBoxLayout();
    components->addWidget(m_findInTopicText);
    components->addWidget(m_findInNotes);
    components->addWidget(m_findInScreenwriterScript);
    components->addStretch();
    form->addRow(VLLocalizedString("Look at:"), components);
    auto *matching = new QHBoxLayout();
    matching->addWidget(m_findPortionOfString);
    matching->addWidget(m_findIgnoreCase);
    matching->addStretch();
    form->addRow(VLLocalizedString("Match:"), matching);

    auto *buttons = new QHBoxLayout();
    auto makeButton = [&](const QString &title, const QString &action, void (VLFindAndReplaceController::*slot)()) {
        auto *button = new QPushButton(title, panel);
        // buttonForAction() depends on this name.
        button->setObjectName(action);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, slot);
        buttons->addWidget(button);
        return button;
    };
    makeButton(VLLocalizedString("Replace"), QStringLiteral("replace:"), &VLFindAndReplaceController::replace);
    buttons->addStretch();
    makeButton(VLLocalizedString("Previous"), QStringLiteral("findPrevious:"),
               &VLFindAndReplaceController::findPrevious);
    makeButton(VLLocalizedString("Next"), QStringLiteral("findNext:"), &VLFindAndReplaceController::findNext);
    QPushButton *findButton =
        makeButton(VLLocalizedString("Find"), QStringLiteral("find:"), &VLFindAndReplaceController::find);
    findButton->setDefault(true);
    // A default button answers Return only inside a QDialog. This panel is a plain QWidget, so the
    // field needs its own connection.
    connect(m_findTextField, &QLineEdit::returnPressed, this, &VLFindAndReplaceController::find);

    m_model = new VLFindResultsModel(this);
    m_resultsOutlineView = new QTreeView(panel);
    m_resultsOutlineView->setObjectName(QStringLiteral("resultsOutlineView"));
    m_resultsOutlineView->setModel(m_model);
    m_resultsOutlineView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A view does not take ownership of its delegates; having the view as parent gets this one
    // deleted with it.
    m_resultsOutlineView->setItemDelegateForColumn(VLFindResultsModel::TextColumn,
                                                   new VLFindResultTextDelegate(m_resultsOutlineView));
    m_resultsOutlineView->setUniformRowHeights(true);
    m_resultsOutlineView->header()->setStretchLastSection(true);
    m_resultsOutlineView->setColumnWidth(VLFindResultsModel::LocationColumn, 160);
    m_resultsOutlineView->setColumnWidth(VLFindResultsModel::TopicTypeIconColumn, 24);
    // setModel() creates the selection model, so this connection has to come after it.
    connect(m_resultsOutlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { outlineViewSelectionDidChange(); });

    m_statusField = new QLabel(panel);
    m_statusField->setObjectName(QStringLiteral("statusField"));

    auto *layout = new QVBoxLayout(panel);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(m_resultsOutlineView, 1);
    layout->addWidget(m_statusField);
    panel->resize(520, 420);
    panel->installEventFilter(this);
    loadOptions();
}

void VLFindAndReplaceController::loadOptions()
{
    if (!m_panel)
        return;
    // Checking a box emits toggled, whose handler would write the value back and so turn a mere
    // default into a stored choice.
    const QSignalBlocker a(m_findInTopicText), b(m_findInNotes), c(m_findInScreenwriterScript), d(m_findIgnoreCase);
    // Clamped to the three entries, because an index outside the list would leave the combo box
    // with nothing chosen.
    m_findInWhat->setCurrentIndex(qBound(0, defaultOr(kFindInWhat, 0).toInt(), 2));
    m_findInTopicText->setChecked(defaultOr(kFindInTopicText, true).toBool());
    m_findInNotes->setChecked(defaultOr(kFindInNotes, true).toBool());
    m_findInScreenwriterScript->setChecked(defaultOr(kFindInScreenwriterScript, false).toBool());
    m_findIgnoreCase->setChecked(defaultOr(kFindIgnoreCase, true).toBool());
    m_findPortionOfString->setCurrentIndex(qBound(0, defaultOr(kFindPortionOfString, 0).toInt(), 2));
}

// Keeps the find field and the shared find string in step: activating the panel takes the shared
// string in, leaving it gives the typed text out. The base class returns false, so the panel still
// handles the events itself.
bool VLFindAndReplaceController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_panel) {
        if (event->type() == QEvent::WindowActivate)
            updateFindString();
        else if (event->type() == QEvent::WindowDeactivate && m_findTextField)
            VLFindPasteboard::setFindString(m_findTextField->text());
        else if (event->type() == QEvent::Close)
            windowShouldClose();
    }
    return QObject::eventFilter(watched, event);
}

// Can be called by the activation handlers before the panel exists. The field is then null and
// nothing happens; showWindow() calls this again later.
void VLFindAndReplaceController::updateFindString()
{
    const QString string = VLFindPasteboard::findString();
    if (string.isEmpty() || !m_findTextField)
        return;
    m_findTextField->setText(string);
    m_findTextField->selectAll();
}

void VLFindAndReplaceController::setStatus(const QString &status)
{
    if (m_statusField)
        m_statusField->setText(status);
}

VLPersistentDocument *VLFindAndReplaceController::currentDocument()
{
    VLApplication *app = VLApplication::sharedApplication();
    return app ? app->currentDocument() : nullptr;
}

// Compares addresses and does not look inside the model, so it also tells whether the document is
// still open. The caller does not own the returned pointer.
VLPersistentDocument *VLFindAndReplaceController::openDocumentOfModel(const VLDDocument *model)
{
    const VLDocumentController *controller = VLDocumentController::sharedDocumentController();
    if (!controller || !model)
        return nullptr;
    for (const auto &document : controller->documents()) {
        if (document && document->vellumarDocument() == model)
            return document.get();
    }
    return nullptr;
}

// --- Searching ---------------------------------------------------------------------------------------

void VLFindAndReplaceController::findNeedle(const QString &needle, const QString &haystack, VLDTopicNode *node,
                                            int component)
{
    // Checked before the options are recorded, so a text that is not searched leaves the last
    // settings as they were.
    if (needle.isEmpty() || haystack.isEmpty())
        return;
    // Read afresh for each text, then recorded so that lastSearchIgnoreCase() and
    // lastSearchFindOption() report what the search really used.
    const VLFindOptions options = VLFindOptions::fromUserDefaults();
    m_lastSearchIgnoreCase = options.ignoreCase;
    m_lastSearchFindOption = options.wordSetting;
    m_matchingResults += VLFindResult::findNeedle(needle, haystack, node, component, options);
}

void VLFindAndReplaceController::findResultsInMap(VLDMap *map)
{
    const bool inTitles = defaultOr(kFindInTopicText, true).toBool();
    const bool inNotes = defaultOr(kFindInNotes, true).toBool();
    const bool inScripts = defaultOr(kFindInScreenwriterScript, false).toBool();
    // Recorded before the checks below, so the term follows the field even when there is no map or
    // no component to look at.
    m_lastSearchTerm = m_findTextField ? m_findTextField->text() : QString();
    if (m_lastSearchTerm.isEmpty() || !(inTitles || inNotes || inScripts) || !map || !map->rootTopicNode())
        return;
    // Matches are appended topic by topic, and within a topic as title, notes, script. Others rely
    // on this order: groupedResults() needs the matches of one map side by side, and alertDidEnd()
    // walks the list backwards through each text.
    for (const auto &node : map->rootTopicNode()->selfAndAllSubtopics()) {
        if (!node->topic())
            continue;
        if (inTitles)
            findNeedle(m_lastSearchTerm, VLFindResult::plainTextOfComponent(node.get(), VLFindResult::TitleComponent),
                       node.get(), VLFindResult::TitleComponent);
        if (inNotes)
            findNeedle(m_lastSearchTerm, VLFindResult::plainTextOfComponent(node.get(), VLFindResult::NotesComponent),
                       node.get(), VLFindResult::NotesComponent);
        if (inScripts)
            findNeedle(m_lastSearchTerm,
                       VLFindResult::plainTextOfComponent(node.get(), VLFindResult::ScreenplayComponent), node.get(),
                       VLFindResult::ScreenplayComponent);
    }
}

void VLFindAndReplaceController::findResultsInDocument(VLDDocument *document)
{
    if (!document)
        return;
    for (const auto &map : document->maps())
        findResultsInMap(map.get());
}

void VLFindAndReplaceController::find()
{
    findPanel();
    // findNeedle() only appends, so without this a second Find would list the old matches again.
    m_matchingResults.clear();
    VLFindPasteboard::setFindString(m_findTextField->text());
    // With no current document the model is null. The search functions accept that, and the status
    // ends up as "0 matches".
    VLPersistentDocument *current = currentDocument();
    VLDDocument *model = current ? current->vellumarDocument() : nullptr;
    // Uses the stored number, not the combo box; the cases are the entry positions set in
    // buildPanel().
    switch (defaultOr(kFindInWhat, 0).toInt()) {
    case 0:
        findResultsInMap(model ? model->selectedMap() : nullptr);
        break;
    case 1:
        findResultsInDocument(model);
        break;
    case 2:
        if (const VLDocumentController *controller = VLDocumentController::sharedDocumentController()) {
            for (const auto &document : controller->documents()) {
                // Documents the user is closing are left out, since windowClosing() would empty
                // the whole list once they go.
                if (document && !document->userIsClosingDocument())
                    findResultsInDocument(document->vellumarDocument());
            }
        }
        break;
    default:
        break;
    }
    // findResultsInMap() records the term only if it is reached. This covers an empty field when
    // no map was visited, where the previous term would otherwise remain.
    if (m_findTextField->text().isEmpty())
        m_lastSearchTerm.clear();
    reloadResults();
    setStatus(localizedFormat("%d matches", {QString::number(m_matchingResults.size())}));
}

void VLFindAndReplaceController::reloadResults()
{
    if (!m_model)
        return;
    // Blocks the selection model only; the model's own reset signals still reach the view. While
    // blocked, outlineViewSelectionDidChange() cannot run, so refilling the list neither clears
    // topic selections nor overwrites the status.
    const QSignalBlocker quiet(m_resultsOutlineView->selectionModel());
    m_model->setGroups(VLFindResultsModel::groupedResults(m_matchingResults));
    // A model reset collapses the tree, so it is opened again each time.
    m_resultsOutlineView->expandAll();
}

// --- Choosing results --------------------------------------------------------------------------------

void VLFindAndReplaceController::outlineViewSelectionDidChange()
{
    if (!m_model || m_showingSelection)
        return;
    // The chosen results, each once, in row order.
    QList<VLFindResult::Ptr> chosen;
    QItemSelectionModel *selection = m_resultsOutlineView->selectionModel();
    // Walks the tree depth first. A selected document or map row stands for all matches below it,
    // and the contains() test drops repeats: a map row with three matches, selected together with
    // one of them, gives 3 and not 4.
    std::function<void(const QModelIndex &)> visit = [&](const QModelIndex &parent) {
        for (int row = 0; row < m_model->rowCount(parent); ++row) {
            const QModelIndex index = m_model->index(row, 0, parent);
            if (selection->isRowSelected(row, parent)) {
                for (const auto &result : m_model->resultsOfIndex(index)) {
                    if (!chosen.contains(result))
                        chosen.append(result);
                }
            }
            visit(index);
        }
    };
    visit({});
    const int total = int(m_matchingResults.size());
    // Nothing chosen counts as everything, so twelve matches without a selection read "Selected 12
    // out of 12 matches".
    setStatus(localizedFormat("Selected %d out of %d matches",
                              {QString::number(chosen.isEmpty() ? total : chosen.size()), QString::number(total)}));

    // Sent while the old topic selections still stand, before the loop below clears them.
    VLNotificationCenter::defaultCenter().postNotificationName(VLPersistentDocument::FinishEditingVisualNotification,
                                                               nullptr);
    // Clears every map of every open document, including those without a chosen match, so that the
    // selection left afterwards comes from the chosen rows alone.
    if (const VLDocumentController *controller = VLDocumentController::sharedDocumentController()) {
        for (const auto &document : controller->documents()) {
            if (VLDDocument *model = document ? document->vellumarDocument() : nullptr) {
                for (const auto &map : model->maps())
                    map->replaceTopicNodeSelectionWithTopicNodes({});
            }
        }
    }
    // A single match is opened where it is edited. If its topic is gone, the selections stay
    // cleared and nothing is shown.
    if (chosen.size() == 1) {
        if (chosen.first()->topicNodeExists())
            showSingleResult(chosen.first());
        return;
    }
    // Several matches may lie in different maps and documents. Each topic joins the selection of
    // its own map, and no window is brought forward. topicNodeExists() has to be asked first,
    // before node is used.
    for (const auto &result : chosen) {
        const auto node = result->topicNode();
        const auto map = result->map();
        if (result->topicNodeExists() && !node->isHidden())
            map->addTopicNodeToSelection(node.get());
    }
}

void VLFindAndReplaceController::showSingleResult(const VLFindResult::Ptr &result)
{
    VLPersistentDocument *document = openDocumentOfModel(result->document());
    VLMainWindowController *window = documentWindowController(document);
    const auto map = result->map();
    const auto node = result->topicNode();
    if (!window || !map || !node)
        return;
    window->showWindow();
    // Has to come before the next step, which asks the window for the canvas of its selected map.
    result->document()->setSelectedMap(map.get());
    VLCanvasViewController *controller = window->selectedMapViewController();
    VLSCanvasView *canvas = controller ? controller->mapView() : nullptr;
    if (!canvas)
        return;
    window->revealTopicNode(node.get());
    canvas->selectExclusively(node.get());
    // A title or notes range is marked only while the text still matches; otherwise the topic is
    // selected without a marked range. Screenplay matches are passed on without that test.
    if (result->inComponent() == VLFindResult::ScreenplayComponent || result->stillMatches())
        window->showFoundRangeInEditor(*result);
}

// --- Replacing ---------------------------------------------------------------------------------------

void VLFindAndReplaceController::replace()
{
    findPanel();
    QList<VLFindResult::Ptr> list;
    // Collected in the order of m_matchingResults, not in the order of clicking, because
    // alertDidEnd() needs the search order.
    for (const auto &result : m_matchingResults) {
        const QModelIndex index = m_model->indexOfResult(result.get(), 0);
        if (index.isValid() && m_resultsOutlineView->selectionModel()->isSelected(index))
            list.append(result);
    }
    if (list.isEmpty())
        list = m_matchingResults;
    const QString replacement = m_replaceTextField->text();
    VLAlert alert;
    alert.messageText = VLLocalizedString("Replace");
    alert.buttonTitles = {VLLocalizedString("Replace"), VLLocalizedString("Cancel")};
    alert.informativeText = localizedFormat(
        "Do you really want to replace %d occurrences (out of %d) of \"%@\" with \"%@\"?",
        {QString::number(list.size()), QString::number(m_matchingResults.size()), m_lastSearchTerm, replacement});
    // The answer may come later, so the lambda holds copies of the list and the replacement: a new
    // search or an edited field does not change what was confirmed. The QPointer turns null if the
    // controller is deleted in the meantime.
    QPointer<VLFindAndReplaceController> self(this);
    VLAlertPresenter::sharedPresenter()->beginSheetModal(alert, m_panel.data(),
                                                         [self, list, replacement](int returnCode, const VLAlert &) {
                                                             if (self)
                                                                 self->alertDidEnd(returnCode, list, replacement);
                                                         });
}

// Applies the confirmed replacements from last to first. In "cat cat" the matches start at 0 and
// 4; replacing the one at 4 with "horse" leaves the one at 0 in place, whereas starting at 0 would
// move the second to 6.
void VLFindAndReplaceController::alertDidEnd(int returnCode, const QList<VLFindResult::Ptr> &list,
                                             const QString &replacement)
{
    if (returnCode != VLAlertPresenter::FirstButtonReturn)
        return;
    int replaced = 0;
    // Later matches first, so the ranges of earlier ones in a text stay valid.
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        const VLFindResult &result = **it;
        // A match whose topic is gone or whose text has changed is left alone and not counted,
        // which the final status shows.
        if (!result.topicNodeExists() || !result.stillMatches())
            continue;
        const auto node = result.topicNode();
        const auto map = result.map();
        VLPersistentDocument *document = openDocumentOfModel(result.document());
        VLMainWindowController *window = documentWindowController(document);
        if (window)
            window->showWindow();
        const VLRange range = result.foundRange();
        // Selects the found range and types over it; an empty replacement deletes the match.
        auto replaceInEditor = [&](QTextEdit *editor) {
            QTextCursor cursor(editor->document());
            cursor.setPosition(range.location);
            cursor.setPosition(range.end(), QTextCursor::KeepAnchor);
            cursor.insertText(replacement);
        };
        bool done = false;
        if (result.inComponent() == VLFindResult::NotesComponent) {
            VLNotesEditorView *notes = window ? window->notesView() : nullptr;
            const QList<VLDTopicNode *> selected = map->selectedTopicNodes();
            // The notes editor is used only when it shows this very topic, selected on its own.
            // Other notes are changed in the model below.
            if (notes && selected.size() == 1 && selected.first() == node.get() && notes->topicNode() == node) {
                replaceInEditor(notes);
                done = true;
            }
        } else if (result.inComponent() == VLFindResult::TitleComponent) {
            VLCanvasViewController *controller = window ? window->selectedMapViewController() : nullptr;
            VLVTopicNodeVisual *visual = controller ? controller->visualForTopicNode(node.get()) : nullptr;
            // Non-null only while this title is being edited on the canvas; the change then goes
            // into that editor instead of the model.
            if (auto *editor = visual ? qobject_cast<QTextEdit *>(visual->editingView()) : nullptr) {
                replaceInEditor(editor);
                done = true;
            }
        } else {
            // Script text is changed through the screenplay editor, which
            // writes the topic's script back.
            if (SWScreenWriterController::sharedScreenWriterController()->replaceFindResult(result, replacement))
                ++replaced;
            // Skips the shared count below, so a refused screenplay replacement is not counted as
            // done.
            continue;
        }
        if (!done)
            result.replaceInModelWithString(replacement);
        ++replaced;
    }
    // With five matches asked for and two skipped, the status reads "3 of 5 requested replacements
    // completed."
    if (replaced == list.size())
        setStatus(localizedFormat("%d replacements completed.", {QString::number(replaced)}));
    else
        setStatus(localizedFormat("%d of %d requested replacements completed.",
                                  {QString::number(replaced), QString::number(list.size())}));
}

// --- Closing -----------------------------------------------------------------------------------------

void VLFindAndReplaceController::windowClosing()
{
    // Unlike windowShouldClose(), this keeps the typed fields and the last search term; only the
    // matches and the status go.
    m_matchingResults.clear();
    reloadResults();
    setStatus(QString());
}

bool VLFindAndReplaceController::windowShouldClose()
{
    if (m_findTextField)
        m_findTextField->clear();
    if (m_replaceTextField)
        m_replaceTextField->clear();
    m_matchingResults.clear();
    reloadResults();
    setStatus(QString());
    m_lastSearchTerm.clear();
    return true;
}

// --- The buttons that hand over to the document window -----------------------------------------------

void VLFindAndReplaceController::findNext()
{
    // Makes sure the find field exists before it is read.
    findPanel();
    VLFindPasteboard::setFindString(m_findTextField->text());
    // Without a current document window only the shared find string is updated; the panel's own
    // list of matches plays no part.
    if (VLMainWindowController *window = documentWindowController(currentDocument()))
        window->findNext();
}

void VLFindAndReplaceController::findPrevious()
{
    findPanel();
    VLFindPasteboard::setFindString(m_findTextField->text());
    if (VLMainWindowController *window = documentWindowController(currentDocument()))
        window->findPrevious();
}
