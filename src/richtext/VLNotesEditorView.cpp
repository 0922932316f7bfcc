/*
 * Shows and edits rich text in a Qt text widget while a VLTextStorage holds the text that counts.
 * Typing runs from the QTextDocument through documentContentsChanged into the storage; a change
 * made on the storage runs back through storageProcessedEditing, which refills the widget, and an
 * editor that owns its storage then writes the result to the topic as XML. Two flags, m_refilling
 * and m_applyingDocumentChange, keep these two directions from feeding each other. A notes editor
 * gets its text through setOwnerVisual, a title editor borrows a storage at construction. Links,
 * paste, themed values and spelling work on the same storage, and actions beyond the widget go
 * through process-wide window hooks.
 */
#include "richtext/VLNotesEditorView.h"

#include "platform/VLSpellingPanel.h"

#include "platform/VLTextDecorations.h"

#include "document/VLPersistentDocument.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLKVONotificationCenter.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotification.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLPanelResponder.h"
#include "platform/VLSpellCheckerService.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLElement.h"
#include "richtext/VLHyperlinkFollower.h"
#include "richtext/VLSpellingUnderliner.h"
#include "richtext/VLTextStorage.h"
#include "richtext/VLURLGetter.h"
#include "styles/VLThemedColor.h"
#include "styles/VLThemedFont.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontDatabase>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>

#include <mutex>

VL_LOGGER(VLNotesEditorView)

const QString VLFinishEditingVisualWithoutSettingFirstResponder =
    QStringLiteral("VLFinishEditingVisualWithoutSettingFirstResponder");
const QString VLTextPreferencesDidUpdate = QStringLiteral("VLTextPreferencesDidUpdate");
const QString NSTextDidChangeNotification = QStringLiteral("NSTextDidChangeNotification");

namespace {

namespace A = VLTextAttribute;

// The two observed key paths sit on different objects: this one on the topic, the next one on the
// node, whose topic can be exchanged while it is shown.
const QString kNotesKey = QStringLiteral("notesRichTextElement");
const QString kShownTopicKey = QStringLiteral("topic");
const QString kRulerVisible = QStringLiteral("RulerVisible");

// Guards g_windowHooks and g_urlChooser. Both are copied out under the lock and called after it is
// released, so a hook may itself install other hooks without a deadlock.
std::mutex g_hooksMutex;
// The editor that holds the focus, or null. It is cleared on focus out and in the destructor, so
// the pointer does not outlive its editor.
VLNotesEditorView *g_colorPanelTarget = nullptr;
VLTextEditorWindowHooks g_windowHooks;
VLNotesEditorView::URLChooser g_urlChooser;


// An installed chooser takes precedence; without one the VLURLGetter dialog asks. Callers treat an
// empty or invalid answer as "nothing chosen".
QUrl chooseURL(const QString &text, const std::shared_ptr<VLDTopicNode> &node)
{
    VLNotesEditorView::URLChooser chooser;
    {
        std::lock_guard lock(g_hooksMutex);
        chooser = g_urlChooser;
    }
    if (chooser)
        return chooser(text, node);
    VLURLGetter getter;
    return getter.runWithURL(text, node.get());
}

// A link attribute may hold a QUrl or plain text. A missing value, the null marker, empty text and
// text that does not parse all give an empty QUrl, so callers need to test isEmpty() only.
QUrl urlFromLink(const QVariant &value)
{
    if (!value.isValid() || VLTextStorage::isNullMarker(value))
        return {};
    if (value.typeId() == QMetaType::QUrl)
        return value.toUrl();
    const QString text = value.toString();
    if (text.isEmpty())
        return {};
    // Tolerant parsing repairs common slips, for instance a bare space in a path becomes %20,
    // where strict parsing would refuse the link.
    const QUrl url(text, QUrl::TolerantMode);
    return url.isValid() ? url : QUrl();
}

QString linkToolTip(const QUrl &url)
{
    return VLTextEditingSupport::linkToolTip(url);
}

// For alerts that leave nothing to decide: it blocks until the alert is closed and drops the
// answer of runModal.
void showAlert(VLAlertStyle style, const QString &message, const QString &informative, const QStringList &buttons = {})
{
    VLAlert alert;
    alert.alertStyle = style;
    alert.messageText = message;
    alert.informativeText = informative;
    alert.buttonTitles = buttons;
    VLAlertPresenter::sharedPresenter()->runModal(alert);
}

} // namespace

// Writes the form that rangeFromString reads: location 3 and length 5 become "{3, 5}".
QString VLNotesEditorView::stringFromRange(const VLRange &range)
{
    return QStringLiteral("{%1, %2}").arg(range.location).arg(range.length);
}

// Takes the first two whole numbers found in the text and ignores everything around them. Missing
// numbers count as 0: "{12, 4}" gives {12, 4}, "{7}" gives {7, 0} and an empty text gives {0, 0}.
// Nothing is checked against a text length here; setSelectedRange does the clamping.
VLRange VLNotesEditorView::rangeFromString(const QString &text)
{
    static const QRegularExpression numbers(QStringLiteral("-?\\d+"));
    QList<int> values;
    for (auto it = numbers.globalMatch(text); it.hasNext() && values.size() < 2;)
        values.append(it.next().captured().toInt());
    while (values.size() < 2)
        values.append(0);
    return {values[0], values[1]};
}

namespace {

// The notes editor's answer to the colour grid and the font panel's slots:
// themed colours and fonts for its selection while it can be edited.  An
// editor that acts for a topic title on the canvas is answered for by its
// overlay instead.
class NotesThemedValues : public QObject, public VLPanelResponder
{
public:
    // The editor is also the QObject parent, so this object is deleted along with it and the plain
    // pointer needs no clearing.
    explicit NotesThemedValues(VLNotesEditorView *editor) : QObject(editor), m_editor(editor) {}
    bool respondsToPanelSelector(const QString &selector) const override
    {
        // A read-only editor answers for no selector. That covers the notes editor while no topic
        // is bound, because setOwnerVisual makes it read-only then.
        return !m_editor->isReadOnly()
               && (selector == QLatin1String("setThemedColor:") || selector == QLatin1String("setThemedFont:")
                   || selector == QLatin1String("setAutomaticThemedColor"));
    }
    bool takeThemedValue(const QString &selector, const QVariant &value) override
    {
        // A colour selector with a value that is no themed colour matches no branch and answers
        // false. The font branch differs: a value of another type converts to a null pointer,
        // which setThemedFont ignores, and the answer is still true.
        if (selector == QLatin1String("setThemedColor:") && value.canConvert<VLThemedColor>())
            m_editor->setThemedColor(value.value<VLThemedColor>());
        else if (selector == QLatin1String("setAutomaticThemedColor"))
            m_editor->setThemedColor(VLThemedColor::automaticColor());
        else if (selector == QLatin1String("setThemedFont:"))
            m_editor->setThemedFont(value.value<std::shared_ptr<VLThemedFont>>());
        else
            return false;
        return true;
    }

private:
    VLNotesEditorView *m_editor;
};

} // namespace

// The notes editor starts unbound: an empty document, no storage, read-only and without
// interaction. setOwnerVisual makes it editable once there is a topic node.
VLNotesEditorView::VLNotesEditorView(QWidget *parent) : QTextEdit(parent)
{
    // Undo is the business of the topic's undo manager. A second stack inside the text widget
    // would reverse text without the topic's knowledge.
    setUndoRedoEnabled(false);
    setAcceptRichText(true);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    installDocument(std::make_unique<QTextDocument>(), {0, 0});
    setReadOnly(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // Must come after installDocument, which creates m_spelling: finishInitialization calls
    // updateConfiguration, and that uses m_spelling without a check.
    finishInitialization();
}

// For an editor on somebody else's storage. m_ownedStorage stays empty, which is how writeBack
// knows to leave the storing to the owner. A null storage gives an empty read-only editor, as in
// the other constructor.
VLNotesEditorView::VLNotesEditorView(VLTextStorage *storage, QWidget *parent)
    : QTextEdit(parent), m_storage(storage), m_usesOwnersStorage(true)
{
    setUndoRedoEnabled(false);
    setAcceptRichText(true);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    if (m_storage) {
        connect(m_storage, &VLTextStorage::didProcessEditing, this, &VLNotesEditorView::storageProcessedEditing);
        installDocument(m_storage->textDocument(), {0, 0});
    } else {
        installDocument(std::make_unique<QTextDocument>(), {0, 0});
        setReadOnly(true);
        setTextInteractionFlags(Qt::NoTextInteraction);
    }
    finishInitialization();
}

VLNotesEditorView::~VLNotesEditorView()
{
    if (g_colorPanelTarget == this)
        g_colorPanelTarget = nullptr;
    // With a borrowed storage only the signal connections are cut. Clearing the storage, the
    // visual and the node also makes the setOwnerVisual(nullptr) below return at its first test;
    // otherwise it would call stopObserving on a storage the owner still uses.
    if (m_usesOwnersStorage) {
        // The storage belongs to the topic's text part.
        if (m_storage)
            disconnect(m_storage, nullptr, this, nullptr);
        m_storage = nullptr;
        m_ownerVisual.reset();
        m_node.reset();
    }
    // For a notes editor this ends the observation of the node and the topic and frees the owned
    // storage while the editor is still a complete object.
    setOwnerVisual(nullptr);
    VLNotificationCenter::defaultCenter().removeObserver(this);
    VLKVONotificationCenter::defaultCenter()->removeObserver(this);
}

// Runs its body once per editor. The preferences observer registered here stays until the
// destructor removes it.
void VLNotesEditorView::finishInitialization()
{
    if (m_initializationFinished)
        return;
    VLNotificationCenter::defaultCenter().addObserver(
        this, VLTextPreferencesDidUpdate, nullptr,
        [this](const VLNotification &notification) { updateConfiguration(&notification); });
    // The notification only reports later changes, so the first reading of the preferences is done
    // directly.
    updateConfiguration();
    auto *themedValues = new NotesThemedValues(this);
    VLPanelResponder::setResponderForWidget(this, themedValues, themedValues);
    m_initializationFinished = true;
}

void VLNotesEditorView::setURLChooser(URLChooser chooser)
{
    std::lock_guard lock(g_hooksMutex);
    g_urlChooser = std::move(chooser);
}

void VLNotesEditorView::setWindowHooks(VLTextEditorWindowHooks hooks)
{
    std::lock_guard lock(g_hooksMutex);
    g_windowHooks = std::move(hooks);
}

VLTextEditorWindowHooks VLNotesEditorView::windowHooks()
{
    std::lock_guard lock(g_hooksMutex);
    return g_windowHooks;
}

// ---- Binding ---------------------------------------------------------------------------------

std::shared_ptr<VLDTopicNode> VLNotesEditorView::topicNode() const
{
    return m_node;
}

std::shared_ptr<VLDTopic> VLNotesEditorView::topic() const
{
    return m_node ? m_node->topic() : nullptr;
}

std::shared_ptr<VLDMap> VLNotesEditorView::shownMap() const
{
    return m_node ? m_node->derivedMap() : nullptr;
}

// Binds the notes editor to the node of a visual, or unbinds it for null or for a visual without a
// node. Everything tied to the former topic is taken down before the new storage is built.
void VLNotesEditorView::setOwnerVisual(const std::shared_ptr<VLTextOwnerVisual> &visual)
{
    // m_ownerVisual is a weak pointer, so a visual that has been destroyed compares equal to null.
    // The test of m_node tells that case apart: a null visual with a node still bound must go on
    // and unbind, while null with no node has nothing to do.
    if (visual.get() == m_ownerVisual.lock().get() && (visual || !m_node))
        return;
    m_ownerVisual = visual;

    // Whatever was shown goes first.
    VLKVONotificationCenter::defaultCenter()->removeObserver(this);
    m_observedTopic.reset();
    if (m_storage) {
        disconnect(m_storage, nullptr, this, nullptr);
        m_storage->stopObserving();
    }
    const std::shared_ptr<VLDTopicNode> node = visual ? visual->topicNode() : nullptr;
    if (!node) {
        m_node.reset();
        installDocument(std::make_unique<QTextDocument>(), {0, 0});
        // In a notes editor m_storage points at the object m_ownedStorage holds, so it is cleared
        // before that object is freed on the next line.
        m_storage = nullptr;
        m_ownedStorage.reset();
        setReadOnly(true);
        setTextInteractionFlags(Qt::NoTextInteraction);
        viewport()->update();
        return;
    }

    m_node = node;
    auto storage = std::make_unique<VLTextStorage>();
    storage->setTopicNode(node);
    storage->setColorSet(VLTextStorage::derivedColorSetForNode(node.get()));
    storage->setFontSet(VLTextStorage::derivedFontSetForNode(node.get()));
    storage->setBaseAttributes(VLTextStorage::derivedNotesTextStyleDictionaryForNode(node.get()));
    const auto topic = node->topic();
    storage->regenerateFromXMLElement(topic ? topic->notesRichTextElement() : nullptr, QColor(Qt::white), 0.0);
    // Connected only after the text has been generated. Were it connected earlier, filling the
    // storage could be taken for an edit and written back to the topic just by showing it.
    connect(storage.get(), &VLTextStorage::didProcessEditing, this, &VLNotesEditorView::storageProcessedEditing);

    // The selection still comes from the former document and is kept if it fits the new text. A
    // selection {10, 5} ends at 15, so in a text of 12 characters it falls back to {0, 0}.
    VLRange selection = selectedRange();
    if (selection.end() > storage->length())
        selection = {0, 0};
    std::unique_ptr<QTextDocument> document = storage->textDocument();
    m_ownedStorage = std::move(storage);
    // The assignment above has freed the former owned storage. m_storage has to move on before
    // installDocument, whose updateTypingAttributes reads it.
    m_storage = m_ownedStorage.get();
    installDocument(std::move(document), selection);
    setReadOnly(false);
    setTextInteractionFlags(Qt::TextEditorInteraction);

    // The initial call starts the observation of the present topic at once. The prior call arrives
    // before the node's topic is exchanged and the normal one after it, which lets
    // topicChangedForKeyPath leave the old topic and join the new one.
    node->addObserver(this, kShownTopicKey, &VLNotesEditorView::topicChangedForKeyPath, {},
                      VLKeyValueObservingOptionInitial | VLKeyValueObservingOptionPrior);
    viewport()->update();
}

// Records whose text this is without touching document, storage or observers. topic(), shownMap()
// and the link and spelling methods then work for an editor whose storage was handed in at
// construction.
void VLNotesEditorView::storeOwnerVisual(const std::shared_ptr<VLTextOwnerVisual> &visual)
{
    m_ownerVisual = visual;
    m_node = visual ? visual->topicNode() : nullptr;
}

void VLNotesEditorView::topicChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                               const QVariant &)
{
    if (change.isPrior)
        stopObservingTopic();
    else
        startObservingTopic();
}

void VLNotesEditorView::startObservingTopic()
{
    // Makes a repeated call harmless: the former registration goes first, so the observer is not
    // registered twice.
    stopObservingTopic();
    // The observed topic is held on its own because topic() follows the node. When the node
    // already has another topic, stopObservingTopic must still remove the observer from the one it
    // was added to.
    m_observedTopic = topic();
    if (m_observedTopic)
        m_observedTopic->addObserver(this, kNotesKey, &VLNotesEditorView::observeValueForKeyPath, {},
                                     VLKeyValueObservingOptionPrior);
}

void VLNotesEditorView::stopObservingTopic()
{
    if (!m_observedTopic)
        return;
    m_observedTopic->removeObserver(this, kNotesKey, &VLNotesEditorView::observeValueForKeyPath);
    m_observedTopic.reset();
}

// Apart from a repaint ahead of the change, this reacts to one case only: the notes were removed
// while text is still shown. Notes that changed to another value are not reloaded here, which also
// keeps writeBack, whose own store arrives here, from starting a loop. regenerateFromTopicNotes is
// the way to reload them.
void VLNotesEditorView::observeValueForKeyPath(const QString &keyPath, VLObject *, const VLKeyValueChange &change,
                                               const QVariant &)
{
    if (keyPath != kNotesKey)
        return;
    if (change.isPrior) {
        viewport()->update();
        return;
    }
    const auto shown = topic();
    if (!shown || shown->notesRichTextElement() || !m_storage || m_storage->length() == 0)
        return;
    // Undo and redo put back what the topic held, so the emptied text is
    // only shown then; writing it back would turn "no notes" into notes.
    VLUndoManager *undo = shown->undoManager();
    if (undo && (undo->isUndoing() || undo->isRedoing())) {
        m_storage->regenerateFromXMLElement(nullptr, QColor(Qt::white), 0.0);
        refillDocument({0, 0});
        return;
    }
    // Outside undo and redo the text is emptied as an ordinary edit of the storage.
    // storageProcessedEditing then refills the view, stores the result and reports the change.
    m_storage->beginEditing();
    m_storage->replaceCharacters({0, m_storage->length()}, QString());
    m_storage->endEditing();
}

// Reads the topic's notes anew and shows them, where refillFromTextStorage only shows what the
// storage already holds.
void VLNotesEditorView::regenerateFromTopicNotes()
{
    if (!m_storage)
        return;
    const VLRange before = selectedRange();
    const auto shown = topic();
    m_storage->regenerateFromXMLElement(shown ? shown->notesRichTextElement() : nullptr, QColor(Qt::white), 0.0);
    const int length = m_storage->length();
    // Keeps as much of the selection as the new text allows. With {8, 6} before and 10 characters
    // now, the location stays 8 and the length shrinks to 2; with 5 characters it becomes {5, 0}.
    const int location = std::min(before.location, length);
    refillDocument({location, std::min(before.length, length - location)});
}

void VLNotesEditorView::refillFromTextStorage()
{
    if (!m_storage)
        return;
    const VLRange before = selectedRange();
    const int length = m_storage->length();
    const int location = std::min(before.location, length);
    refillDocument({location, std::min(before.length, length - location)});
}

// ---- The document and the storage --------------------------------------------------------------

void VLNotesEditorView::installDocument(std::unique_ptr<QTextDocument> owned, const VLRange &selection)
{
    // The document must not be null. Ownership passes from the unique pointer to Qt's parent
    // relation, which is set up two statements below.
    QTextDocument *document = owned.release();
    // While this is set, documentContentsChanged ignores what the document reports, so exchanging
    // the text is not mistaken for typing.
    m_refilling = true;
    document->setUndoRedoEnabled(false);
    // A child of the editor, so that the editor deletes it when replaced.
    document->setParent(this);
    setDocument(document);
    // The connection belongs to this one document and goes away with it, so it has to be made
    // again for each document installed.
    connect(document, &QTextDocument::contentsChange, this, &VLNotesEditorView::documentContentsChanged);
    setSelectedRange(selection);
    m_refilling = false;
    // The format for the next typed character does not survive the change of document. It has to
    // be set again, which matters when the text is empty and offers no neighbouring character to
    // copy from.
    updateTypingAttributes();
    // One underliner serves the editor for its whole life. It gets a function rather than a tag,
    // because the tag depends on the node, which may change later.
    if (!m_spelling)
        m_spelling = new VLSpellingUnderliner(this, [this] { return spellDocumentTag(); });
    m_spelling->documentReplaced();
}

void VLNotesEditorView::refillDocument(const VLRange &selection)
{
    if (!m_storage)
        return;
    // Exchanging the document and placing the caret can both move the view, so the scroll position
    // is put back afterwards. Callers that want the caret in view must ask for that themselves.
    const int scroll = verticalScrollBar()->value();
    installDocument(m_storage->textDocument(), selection);
    verticalScrollBar()->setValue(scroll);
    viewport()->update();
}

// Carries an edit made in the widget over to the storage. Refills are left out, as their text came
// from the storage in the first place.
void VLNotesEditorView::documentContentsChanged(int position, int charsRemoved, int charsAdded)
{
    if (m_refilling || !m_storage)
        return;
    // Has to run before the storage reads the document, so that it takes over plain paragraphs and
    // not list items.
    removeListsFromDocument();
    // Tells storageProcessedEditing that the widget already shows this edit. Without the flag it
    // would refill, replacing the document in the middle of that document's own change signal.
    m_applyingDocumentChange = true;
    m_storage->applyTextDocumentChange(*document(), position, charsRemoved, charsAdded);
    m_applyingDocumentChange = false;
    m_storage->setChangedText(false);
    if (m_storage->length() == 0)
        updateTypingAttributes();
    // Reported from here for edits in the widget; storageProcessedEditing leaves its own report
    // out while the flag is set, so one edit gives one report.
    didChangeText();
}

void VLNotesEditorView::removeListsFromDocument()
{
    // Notes never keep lists: pasted or typed lists become plain paragraphs.
    QTextDocument *doc = document();
    // The blocks are collected first and changed afterwards, since taking a block out of its list
    // edits the very document being walked.
    QList<QTextBlock> listed;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block.textList())
            listed.append(block);
    }
    if (listed.isEmpty())
        return;
    const bool refilling = m_refilling;
    // The format changes below make the document report changes again, and the flag keeps those
    // from re-entering documentContentsChanged. The former value is put back at the end, not
    // simply false, so that the method also works inside a refill.
    m_refilling = true;
    for (const QTextBlock &block : listed) {
        if (QTextList *list = block.textList())
            list->remove(block);
        QTextCursor cursor(block);
        QTextBlockFormat format = cursor.blockFormat();
        // QTextList::remove turns the list's indentation into the block's own, so without this the
        // former items would stay indented.
        format.setIndent(0);
        cursor.setBlockFormat(format);
    }
    m_refilling = refilling;
}

// Runs after the storage has processed an edit, whichever side it came from. Edits made on the
// storage are shown in the widget first; then both kinds are written back. Updates the storage
// marks as internal are neither shown nor stored here.
void VLNotesEditorView::storageProcessedEditing(int, int, int, int)
{
    if (!m_storage || m_storage->processingInternalUpdates())
        return;
    if (!m_applyingDocumentChange) {
        // An edit made on the storage itself: show it, the caret after the
        // replaced text when characters changed.
        VLRange selection = selectedRange();
        // If characters changed, the caret goes behind the new text, limited to the text's end. If
        // only attributes changed, the selection stays, unless it reaches past the end, in which
        // case it returns to the start.
        if (m_storage->changedText())
            selection = {std::min(m_storage->newCaratLocation(), m_storage->length()), 0};
        else if (selection.end() > m_storage->length())
            selection = {0, 0};
        refillDocument(selection);
    }
    m_storage->setChangedText(false);
    writeBack();
    if (!m_applyingDocumentChange)
        didChangeText();
}

void VLNotesEditorView::writeBack()
{
    const auto shown = topic();
    // The in-canvas editor's storage is written back by its owner.
    if (!m_storage || !shown || !m_ownedStorage)
        return;
    // Each edit stores the whole text as a new element. The topic's observers are told of it,
    // including this editor, whose observeValueForKeyPath returns early because the element is not
    // null.
    shown->setNotesRichTextElement(m_storage->convertToXMLElement());
}

// Needed for empty text only: otherwise the text system takes the format from the characters
// around the caret. Without base attributes the user font alone is set.
void VLNotesEditorView::updateTypingAttributes()
{
    if (!m_storage || m_storage->length() > 0)
        return;
    const auto &base = m_storage->baseAttributes();
    setTypingAttributes(base ? *base : QVariantMap{{A::Font, VLTextStorage::userFont()}});
}

// Turns attributes into a character format by sending a single space through the normal conversion
// and reading the format back. Typed text thus gets exactly the format that loaded text would
// have.
void VLNotesEditorView::setTypingAttributes(const QVariantMap &attributes)
{
    const VLAttributedString sample(QStringLiteral(" "), attributes);
    const std::unique_ptr<QTextDocument> formatted = sample.toTextDocument();
    QTextCursor cursor(formatted.get());
    // A cursor reports the format of the character before it, so it has to stand behind the sample
    // character, at 1 and not at 0.
    cursor.setPosition(1);
    QTextCharFormat format = cursor.charFormat();
    // An object type left in the format would make the next typed characters pass for an embedded
    // object.
    format.clearProperty(QTextFormat::ObjectType);
    setCurrentCharFormat(format);
}

QVariantMap VLNotesEditorView::typingAttributes() const
{
    const QTextCharFormat format = currentCharFormat();
    // The attribute map travels inside the format as a property of its own. A format without that
    // property yields an empty map.
    QVariantMap attributes = format.property(VLAttributedString::AttributesFormatProperty).toMap();
    // The format is what the text system types with: a font changed there
    // (bold from a shortcut) counts.
    if (attributes.contains(A::Font) || format.hasProperty(QTextFormat::FontFamilies))
        attributes.insert(A::Font, format.font());
    return attributes;
}

// ---- Preferences -----------------------------------------------------------------------------

void VLNotesEditorView::updateConfiguration(const VLNotification *)
{
    // The preferences are read in full on each call; the notification's content is not used.
    m_configuration = VLTextEditingSupport::readTextConfiguration();
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    m_rulerVisible = defaults.boolForKey(kRulerVisible);
    m_spelling->setEnabled(m_configuration.continuousSpellChecking);
}

// Changes this editor and the stored preference. Other open editors keep their own flag until
// their next updateConfiguration.
void VLNotesEditorView::toggleRuler()
{
    m_rulerVisible = !m_rulerVisible;
    VLUserDefaults::standardUserDefaults().setBoolForKey(m_rulerVisible, kRulerVisible);
}

// ---- Caret -------------------------------------------------------------------------------------

VLRange VLNotesEditorView::selectedRange() const
{
    // The start is the smaller end however the user dragged. The direction is lost:
    // setSelectedRange puts the anchor at the start and the caret at the end.
    const QTextCursor cursor = textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void VLNotesEditorView::setSelectedRange(const VLRange &range)
{
    QTextCursor cursor(document());
    // characterCount includes the closing paragraph mark, so "abc" counts 4 and the last caret
    // position is 3. Out-of-range input is clamped: {2, 10} on "abc" selects from 2 to 3, and an
    // empty document always gives 0.
    const int last = std::max(0, document()->characterCount() - 1);
    const int start = std::clamp(range.location, 0, last);
    cursor.setPosition(start);
    cursor.setPosition(std::clamp(range.end(), start, last), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

VLRange VLNotesEditorView::visibleRange() const
{
    if (!m_storage || m_storage->length() == 0)
        return {0, 0};
    const QRect visible = viewport()->rect();
    // The range comes from the caret positions nearest to two opposite corners of the viewport, so
    // it is an approximation at line ends. A negative difference counts as an empty range.
    const int first = cursorForPosition(visible.topLeft()).position();
    const int last = cursorForPosition(visible.bottomRight()).position();
    return {first, std::max(0, last - first)};
}

// Restores a remembered state. Putting the caret at the former visible start scrolls there first;
// the second scroll moves the view only if the selection lies outside it. A missing entry counts
// as {0, 0}.
void VLNotesEditorView::updateSelectedRangeAndScrollPosition(const QVariantMap &dictionary)
{
    const VLRange visible = rangeFromString(dictionary.value(QStringLiteral("visibleRange")).toString());
    const VLRange selected = rangeFromString(dictionary.value(QStringLiteral("selectedRange")).toString());
    setSelectedRange({visible.location, 0});
    ensureCursorVisible();
    setSelectedRange(selected);
    ensureCursorVisible();
}

// ---- Hyperlinks --------------------------------------------------------------------------------

QUrl VLNotesEditorView::linkAtIndex(int index, VLRange *range) const
{
    // Out-of-range indexes, including the -1 of characterIndexAtViewportPoint, give an empty URL
    // and leave `range` untouched. Otherwise `range` receives the whole run around the index,
    // which is what editing and removing a link work on.
    if (!m_storage || index < 0 || index >= m_storage->length())
        return {};
    VLRange found;
    const QUrl url = urlFromLink(m_storage->attributedString().attributeAtIndex(A::Link, index, &found));
    if (range)
        *range = found;
    return url;
}

int VLNotesEditorView::characterIndexAtViewportPoint(const QPoint &point) const
{
    if (!m_storage || m_storage->length() == 0)
        return -1;
    // Viewport coordinates become document coordinates: a point at y 20 in a view scrolled down by
    // 100 lies at y 120 in the text.
    const QPointF contents = QPointF(point) + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    // The exact hit test answers -1 where there is no text, so a click in the empty space beside a
    // line does not reach the line's last link.
    const int hit = layout->hitTest(contents, Qt::ExactHit);
    if (hit < 0)
        return -1;
    // The hit is the nearest caret position; the character under the point
    // is the one whose glyph holds it.
    const QTextBlock block = document()->findBlock(hit);
    if (block.isValid() && block.layout()) {
        const QPointF local = contents - layout->blockBoundingRect(block).topLeft();
        QTextLayout *text = block.layout();
        for (int i = 0; i < text->lineCount(); ++i) {
            const QTextLine line = text->lineAt(i);
            if (!line.rect().contains(local))
                continue;
            // Asks for the character under the point and not for the nearest gap between
            // characters. On the right half of character 4 the hit test above may say 5, while
            // this gives 4, so the last letter of a link still belongs to it.
            const int at = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
            // Line positions count from the start of the block, hence the added block position.
            // The clamp keeps to the line's own characters: a line starting at 10 with 5
            // characters allows 10 to 14, and an empty line allows only its start.
            const int index = block.position()
                              + std::clamp(at, line.textStart(),
                                           std::max(line.textStart(), line.textStart() + line.textLength() - 1));
            return index < m_storage->length() ? index : -1;
        }
    }
    return hit < m_storage->length() ? hit : -1;
}

// Works from the present pointer position, not from an event. `characterIndex` is written only
// when a link was found.
QUrl VLNotesEditorView::linkUnderMouseAndCharacterIndex(int *characterIndex) const
{
    if (!m_storage || m_storage->length() == 0)
        return {};
    const QPoint point = viewport()->mapFromGlobal(QCursor::pos());
    const int index = viewport()->rect().contains(point) ? characterIndexAtViewportPoint(point) : -1;
    VLLogDebug(QStringLiteral("Character index %1 in text storage %2").arg(index).arg(quintptr(m_storage), 0, 16));
    const QUrl url = linkAtIndex(index);
    if (url.isEmpty())
        return {};
    if (characterIndex)
        *characterIndex = index;
    return url;
}

void VLNotesEditorView::addHyperlinkToText()
{
    const VLRange selection = selectedRange();
    if (!m_storage || selection.length == 0) {
        showAlert(VLAlertStyle::Warning, VLLocalizedString("Create Link"),
                  VLLocalizedString("Please select some text before creating a link."));
        return;
    }
    const QUrl url = chooseURL(QString(), m_node);
    if (url.isEmpty() || !url.isValid())
        return;
    const VLThemedColor blue = *VLThemedColor::themedColorForColor(QColor(Qt::blue));
    // The look of a link is stored as ordinary attributes beside the address.
    // removeHyperlinkFromText takes off the same six, so an attribute added here has to be removed
    // there as well.
    m_storage->addAttributes({{A::Link, url},
                              {A::ToolTip, linkToolTip(url)},
                              {A::Cursor, int(Qt::PointingHandCursor)},
                              {A::ForegroundColor, QColor(Qt::blue)},
                              {A::themedKey(A::ForegroundColor), QVariant::fromValue(blue)},
                              {A::UnderlineStyle, 1}},
                             selection);
    QMetaObject::invokeMethod(this, &VLNotesEditorView::resetCursorRects, Qt::QueuedConnection);
}

void VLNotesEditorView::showNoURLSelected(const QString &title)
{
    showAlert(VLAlertStyle::Warning, title, VLLocalizedString("No URL selected"));
}

void VLNotesEditorView::editHyperlinkInText(int characterIndex)
{
    VLRange range;
    // A menu passes the index from the moment it was opened, so the link is looked up again. The
    // range covers the whole run, and a change therefore applies to all of the link, not just to
    // the clicked character.
    const QUrl url = linkAtIndex(characterIndex, &range);
    if (url.isEmpty()) {
        showNoURLSelected(VLLocalizedString("Edit link"));
        return;
    }
    // The encoded form keeps the escapes of the address, so the chooser starts from the same
    // address that is stored.
    const QUrl chosen = chooseURL(QString::fromUtf8(url.toEncoded()), m_node);
    if (chosen.isEmpty() || !chosen.isValid()) {
        QApplication::beep();
        return;
    }
    m_storage->beginEditing();
    // Only the address and its tool tip change; the colour, underline and cursor are already on
    // the run.
    m_storage->addAttribute(A::Link, chosen, range);
    m_storage->addAttribute(A::ToolTip, linkToolTip(chosen), range);
    m_storage->endEditing();
    resetCursorRects();
    VLNotificationCenter::defaultCenter().postNotificationName(NSTextDidChangeNotification, this);
}

void VLNotesEditorView::removeHyperlinkFromText(int characterIndex)
{
    VLRange range;
    if (linkAtIndex(characterIndex, &range).isEmpty())
        return;
    // Bracketing the removals makes them one edit of the storage, with one write-back and one
    // refill.
    m_storage->beginEditing();
    m_storage->removeAttribute(A::Link, range);
    m_storage->removeAttribute(A::ForegroundColor, range);
    // The link's blue is gone with its themed form too, or it would be
    // written back as the text's colour.
    m_storage->removeAttribute(A::themedKey(A::ForegroundColor), range);
    m_storage->removeAttribute(A::UnderlineStyle, range);
    m_storage->removeAttribute(A::ToolTip, range);
    m_storage->removeAttribute(A::Cursor, range);
    m_storage->endEditing();
    resetCursorRects();
    VLNotificationCenter::defaultCenter().postNotificationName(NSTextDidChangeNotification, this);
}

// A plain click only places the caret; opening needs the Control modifier, which Qt reports for
// the Command key on macOS. The address passed in is not used, since the link is looked up by its
// index.
void VLNotesEditorView::clickedOnLink(const QUrl &, int characterIndex, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier)
        openHyperlinkInTextAtLocation(characterIndex);
}

void VLNotesEditorView::openHyperlinkInTextAtLocation(int characterIndex)
{
    const QUrl url = linkAtIndex(characterIndex);
    if (url.isEmpty()) {
        showNoURLSelected(VLLocalizedString("Open link"));
        return;
    }
    // Topic links stay inside the document, so they are followed without the confirmation. Editing
    // in the map is ended only if the topic was found; after a failed search the current editing
    // goes on.
    if (VLHyperlinkFollower::isTopicLink(url)) {
        VLPersistentDocument *persistent = m_node ? m_node->persistentDocument() : nullptr;
        // Taken first: selecting the target rebinds this editor.
        const auto ownMap = shownMap();
        if (VLHyperlinkFollower::revealLinkedTopic(url, persistent ? persistent->vellumarDocument() : nullptr))
            VLNotificationCenter::defaultCenter().postNotificationName(
                VLPersistentDocument::FinishEditingVisualNotification, ownMap.get());
        return;
    }
    if (VLHyperlinkFollower::asksBeforeOpening()) {
        // The address waits in m_urlToOpen while the question is shown. Both answers clear it.
        m_urlToOpen = url;
        bool dontShowAgain = false;
        if (VLHyperlinkFollower::askToOpen(url, &dontShowAgain))
            openConfirmationOK(dontShowAgain);
        else
            openConfirmationCancel(dontShowAgain);
        return;
    }
    openURLWithoutConfirmation(url);
}

void VLNotesEditorView::openConfirmationOK(bool dontShowAgain)
{
    if (dontShowAgain)
        VLHyperlinkFollower::stopAskingBeforeOpening();
    // Copied before the member is cleared, so the member is already empty when the opening, which
    // may show an alert, begins.
    const QUrl url = m_urlToOpen;
    m_urlToOpen.clear();
    openURLWithoutConfirmation(url);
}

void VLNotesEditorView::openConfirmationCancel(bool dontShowAgain)
{
    // The check box counts on Cancel as well: this address stays closed, but later ones open
    // without a question.
    if (dontShowAgain)
        VLHyperlinkFollower::stopAskingBeforeOpening();
    m_urlToOpen.clear();
}

void VLNotesEditorView::openURLWithoutConfirmation(const QUrl &url)
{
    VLHyperlinkFollower::openURL(url);
}

void VLNotesEditorView::resetCursorRects()
{
    updateCursorAtPoint(viewport()->mapFromGlobal(QCursor::pos()));
}

void VLNotesEditorView::updateCursorAtPoint(const QPoint &point)
{
    const int index = viewport()->rect().contains(point) ? characterIndexAtViewportPoint(point) : -1;
    // An index of 0 or more comes only from an editor with a storage, so m_storage needs no test
    // of its own here.
    const QVariant cursor = index >= 0 ? m_storage->attributesAtIndex(index).value(A::Cursor) : QVariant();
    // A cursor set on the text, such as the hand on links, comes first; then the arrow for
    // read-only text and the I-beam for editable text.
    viewport()->setCursor(cursor.isValid() ? Qt::CursorShape(cursor.toInt())
                          : isReadOnly()   ? Qt::ArrowCursor
                                           : Qt::IBeamCursor);
}

void VLNotesEditorView::addHyperlinkItemsToMenu(QMenu *menu, const QPoint &viewportPoint)
{
    const int index = characterIndexAtViewportPoint(viewportPoint);
    const QUrl link = linkAtIndex(index);
    QAction *first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    QList<QAction *> items;
    if (!link.isEmpty()) {
        auto *open = new QAction(VLLocalizedString("Open Hyperlink"), menu);
        connect(open, &QAction::triggered, this, [this, index] { openHyperlinkInText(index); });
        auto *edit = new QAction(VLLocalizedString("Edit Hyperlink"), menu);
        connect(edit, &QAction::triggered, this, [this, index] { editHyperlinkInText(index); });
        auto *remove = new QAction(VLLocalizedString("Remove Hyperlink"), menu);
        connect(remove, &QAction::triggered, this, [this, index] { removeHyperlinkFromText(index); });
        items = {open, edit, remove};
    } else if (selectedRange().length > 0 && m_storage) {
        auto *add = new QAction(VLLocalizedString("Add Hyperlink"), menu);
        connect(add, &QAction::triggered, this, [this] { addHyperlinkToText(); });
        items = {add};
    }
    if (items.isEmpty())
        return;
    // The items go to the top of the menu. With an empty menu `first` is null, and insertActions
    // then appends them, so no separator is needed.
    menu->insertActions(first, items);
    if (first)
        menu->insertSeparator(first);
}

// ---- Events ------------------------------------------------------------------------------------

void VLNotesEditorView::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class goes first, because it settles the selection that the notification and the
    // link lookup below rely on.
    QTextEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    VLNotificationCenter::defaultCenter().postNotificationName(NSTextViewDidChangeSelectionNotification, this);
    const int index = characterIndexAtViewportPoint(event->position().toPoint());
    const QUrl link = linkAtIndex(index);
    if (!link.isEmpty())
        clickedOnLink(link, index, event->modifiers());
}

void VLNotesEditorView::mouseMoveEvent(QMouseEvent *event)
{
    QTextEdit::mouseMoveEvent(event);
    // While a button is held the pointer shape stays as it is, so dragging a selection across a
    // link does not make it flicker.
    if (event->buttons() == Qt::NoButton)
        updateCursorAtPoint(event->position().toPoint());
}

QMenu *VLNotesEditorView::menuForEvent(const QPoint &viewportPoint)
{
    // The text system's menu takes a position in the document.
    const QPoint inDocument = viewportPoint + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    QMenu *menu = createStandardContextMenu(inDocument);
    // Without text interaction the text system may offer no menu; an empty one still lets the
    // items below be added. The caller owns the result either way.
    if (!menu)
        menu = new QMenu;
    // The text system's own link items give way to ours.
    const QList<QAction *> actions = menu->actions();
    for (qsizetype i = actions.size() - 1; i >= 0; --i) {
        if (actions.at(i)->objectName() == QStringLiteral("link-copy"))
            menu->removeAction(actions.at(i));
    }
    // Taking out the link item can leave a separator with nothing above it.
    if (!menu->actions().isEmpty() && menu->actions().first()->isSeparator())
        menu->removeAction(menu->actions().first());
    // Both methods insert at the top, so the one called last ends up highest: spelling suggestions
    // stand above the hyperlink items.
    addHyperlinkItemsToMenu(menu, viewportPoint);
    addSpellingItemsToMenu(menu, viewportPoint);
    if (isNotesEditor()) {
        menu->addSeparator();
        QAction *ruler =
            menu->addAction(m_rulerVisible ? VLLocalizedString("Hide Ruler") : VLLocalizedString("Show Ruler"));
        connect(ruler, &QAction::triggered, this, &VLNotesEditorView::toggleRuler);
        menu->addSeparator();
    }
    return menu;
}

void VLNotesEditorView::contextMenuEvent(QContextMenuEvent *event)
{
    std::unique_ptr<QMenu> menu(menuForEvent(event->pos()));
    QPoint at = event->globalPos();
    if (QGraphicsProxyWidget *proxy = window()->graphicsProxyWidget()) {
        // The title editor sits in the canvas's scene, which took the menu
        // (made as the editor's child) and its submenus into the scene as
        // well, where they never get the pointer and the menu's loop never
        // ends.  They open as windows of their own instead.
        QList<QMenu *> menus = menu->findChildren<QMenu *>();
        menus.prepend(menu.get());
        for (QMenu *each : menus) {
            if (QGraphicsProxyWidget *embedded = each->graphicsProxyWidget()) {
                // A proxy deletes its widget when it is deleted. Letting go of the menu first
                // keeps it alive.
                embedded->setWidget(nullptr);
                delete embedded;
            }
            each->setWindowFlag(Qt::BypassGraphicsProxyWidget);
        }
        // Leaves the event's menu without a parent, so the unique pointer alone owns it. The flags
        // are passed along because setParent without them would reset the popup type and the flag
        // set above.
        menu->setParent(nullptr, menu->windowFlags());
        // The scene's event does not carry the screen position: a click opens
        // the menu at the pointer, a key under the caret.
        const QList<QGraphicsView *> views = proxy->scene() ? proxy->scene()->views() : QList<QGraphicsView *>();
        if (event->reason() == QContextMenuEvent::Mouse) {
            at = QCursor::pos();
        } else if (!views.isEmpty()) {
            QGraphicsView *view = views.first();
            // The caret is carried from the editor's viewport to the embedded window, then through
            // the proxy into the scene and from there through the first view to the screen. Each
            // step needs the result of the one before.
            const QPoint caret = viewport()->mapTo(window(), cursorRect().bottomLeft());
            at = view->viewport()->mapToGlobal(view->mapFromScene(proxy->mapToScene(QPointF(caret))));
        }
    }
    menu->exec(at);
}

void VLNotesEditorView::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    m_hasFocus = true;
    // Taking the focus in the notes announces that editing on the map should end, but leaves the
    // focus here. An editor for a title does not post this.
    if (isNotesEditor()) {
        if (const auto map = shownMap())
            VLNotificationCenter::defaultCenter().postNotificationName(
                VLFinishEditingVisualWithoutSettingFirstResponder, map.get());
    }
    g_colorPanelTarget = this;
    viewport()->update();
}

void VLNotesEditorView::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    m_hasFocus = false;
    // Another editor may have taken the role already; only one's own entry is cleared.
    if (g_colorPanelTarget == this)
        g_colorPanelTarget = nullptr;
    viewport()->update();
}

void VLNotesEditorView::paintOwnLines(double opacity)
{
    QPainter painter(viewport());
    painter.setOpacity(opacity);
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // Lines are laid out in document coordinates, so the drawing is shifted back by the scroll
    // offset to match the text just painted.
    VLTextDecorations::drawDocumentLines(&painter, *document(), -scroll);
}

void VLNotesEditorView::paintEvent(QPaintEvent *event)
{
    QTextEdit::paintEvent(event);
    paintOwnLines();
    // The placeholder needs a notes editor without focus and without text in both the storage and
    // the document. Any one of these failing ends the painting here.
    if (!isNotesEditor() || m_hasFocus || (m_storage && m_storage->length() > 0) || !document()->isEmpty())
        return;
    // The placeholder: the words on a rounded label, darker while a topic
    // is shown.
    QFont font;
    const QString language = VLLocalizedString("CurrentLanguage");
    const QString face = language == QStringLiteral("Japanese")  ? QStringLiteral("Osaka")
                         : language == QStringLiteral("Chinese") ? QStringLiteral("LiGothicMed")
                                                                 : QString();
    // The named face is used only if it is installed; otherwise the bold system font serves. The
    // size is set afterwards and applies to both.
    if (!face.isEmpty() && QFontDatabase::hasFamily(face)) {
        font = QFont(face);
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setBold(true);
    }
    font.setPointSizeF(14.0);
    QPainterPath text;
    text.addText(0, 0, font, VLLocalizedString("Topic Notes"));
    const QRectF area = viewport()->rect();
    // Moves the middle of the words to 12 points left of and above the centre of the view. In a
    // 300 by 200 area, text centred at (40, -5) is moved by (98, 93) and ends up centred at (138,
    // 88).
    QPointF offset = area.center() - text.boundingRect().center() - QPointF(12.0, 12.0);
    text.translate(offset);
    const QRectF label = text.boundingRect().adjusted(-10.0, -5.0, 10.0, 5.0);
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, m_storage ? 0.35f : 0.15f));
    painter.drawRoundedRect(label, label.height() / 2.0, label.height() / 2.0);
    painter.setBrush(Qt::white);
    painter.drawPath(text);
}

// ---- Themed colour and font --------------------------------------------------------------------

void VLNotesEditorView::setThemedColor(const VLThemedColor &color, const VLRange &range)
{
    if (!m_storage)
        return;
    // Empty text always takes this branch, as 0 >= 0.
    if (range.location >= m_storage->length()) {
        // An insertion point at the end: only what is typed next changes.
        QVariantMap attributes = typingAttributes();
        attributes.remove(A::Attachment);
        // Both forms are stored: the concrete colour for drawing, worked out from the colour set
        // and background in force now, and the themed one beside it, which keeps the link to the
        // theme.
        attributes.insert(A::ForegroundColor,
                          color.colorWithColorSet(m_storage->colorSet().get(), m_storage->currentBackgroundColor()));
        attributes.insert(A::themedKey(A::ForegroundColor), QVariant::fromValue(color));
        setTypingAttributes(attributes);
        return;
    }
    // The change refills the widget and may move the selection. It is put back as it was, which
    // fits because colouring does not alter the text's length.
    const VLRange selection = selectedRange();
    m_storage->setThemedColor(color, range);
    setSelectedRange(selection);
    VLNotificationCenter::defaultCenter().postNotificationName(NSTextViewDidChangeSelectionNotification, this);
}

void VLNotesEditorView::setThemedColor(const VLThemedColor &color)
{
    setThemedColor(color, selectedRange());
}

// Takes the same two ways as setThemedColor: typing attributes at the end of the text, the storage
// elsewhere. A null font is ignored, which NotesThemedValues relies on.
void VLNotesEditorView::setThemedFont(const std::shared_ptr<VLThemedFont> &font, const VLRange &range)
{
    if (!m_storage || !font)
        return;
    if (range.location >= m_storage->length()) {
        QVariantMap attributes = typingAttributes();
        QFont start;
        const QVariant typed = attributes.value(A::Font);
        if (typed.typeId() == QMetaType::QFont) {
            start = typed.value<QFont>();
        } else {
            VLLogWarn(QStringLiteral(
                "No font found in the typing attributes - using default user font as a starting point."));
            start = VLTextStorage::userFont();
        }
        QFont converted = start;
        // A concrete font needs no font set (a map without one has none).
        const auto fontSet = m_storage->fontSet();
        if (const std::optional<QFont> face = fontSet ? font->fontForFontSet(fontSet.get()) : font->baseFont()) {
            // Only the family comes from the new face; size, bold and italic remain those of the
            // typing font. The style name is cleared because it would otherwise outweigh the bold
            // and italic settings: a bold 14 point font stays bold and 14 point in the new family.
            converted.setFamilies(face->families().isEmpty() ? QStringList{face->family()} : face->families());
            converted.setStyleName(QString());
        }
        converted.setBold(start.bold());
        converted.setItalic(start.italic());
        attributes.insert(A::themedKey(A::Font), QVariant::fromValue(font));
        attributes.insert(A::Font, converted);
        attributes.remove(A::Attachment);
        setTypingAttributes(attributes);
        return;
    }
    const VLRange selection = selectedRange();
    m_storage->setThemedFont(font, range);
    setSelectedRange(selection);
}

void VLNotesEditorView::setThemedFont(const std::shared_ptr<VLThemedFont> &font)
{
    setThemedFont(font, selectedRange());
}

VLNotesEditorView *VLNotesEditorView::colorPanelTarget()
{
    return g_colorPanelTarget;
}

void VLNotesEditorView::colorChanged(const QColor &color)
{
    // While a colour well is active the panel's colour is meant for the well and must not recolour
    // the text. A mere caret is left alone as well, so the panel does not change the colour of
    // text typed next.
    const VLTextEditorWindowHooks hooks = windowHooks();
    if (hooks.isColorWellActive && hooks.isColorWellActive())
        return;
    if (selectedRange().length == 0)
        return;
    if (const std::optional<VLThemedColor> themed = VLThemedColor::themedColorForColor(color))
        setThemedColor(*themed);
}

// ---- Copy and paste ----------------------------------------------------------------------------

QMimeData *VLNotesEditorView::createMimeDataFromSelection() const
{
    // The text system's data lists only its own formats: copy them into plain
    // data that can carry the marker too.
    std::unique_ptr<QMimeData> formatted(QTextEdit::createMimeDataFromSelection());
    if (!formatted)
        return nullptr;
    auto *data = new QMimeData;
    for (const QString &format : formatted->formats())
        data->setData(format, formatted->data(format));
    // The marker carries no data: insertFromMimeData only asks whether the format is present, to
    // recognise text copied inside the application.
    data->setData(VellumarInternalCopy, QByteArray());
    return data;
}

bool VLNotesEditorView::canInsertFromMimeData(const QMimeData *source) const
{
    // Copied topics are accepted although they never become text; refusing them would keep
    // insertFromMimeData from handing them to the window.
    return source
           && (VLTextEditingSupport::canReadMimeData(*source) || source->hasFormat(VLMindMapPboardType)
               || source->hasFormat(VLTopicNodeTreePboardType));
}

void VLNotesEditorView::insertFromMimeData(const QMimeData *source)
{
    if (!source || !m_storage || isReadOnly())
        return;
    // Tested before any text format, so a clipboard that holds both topics and text is pasted as
    // topics.
    if (source->hasFormat(VLMindMapPboardType) || source->hasFormat(VLTopicNodeTreePboardType)) {
        // Topics go into the map even while the text has the focus.
        const VLTextEditorWindowHooks hooks = windowHooks();
        if (hooks.paste)
            hooks.paste();
        else
            VLLogWarn(QStringLiteral("No window to paste the copied topics into"));
        return;
    }
    VLAttributedString text = VLTextEditingSupport::attributedStringFromMimeData(*source, typingAttributes());
    if (text.isEmpty())
        return;
    pasteAttributedString(std::move(text), source->hasFormat(VellumarInternalCopy));
}

void VLNotesEditorView::cleanPastedText(VLAttributedString &text, bool fromInsideApplication) const
{
    // Comes first since notes are kept as XML and removing characters can shorten the text; the
    // full range for the links is taken from the shortened text.
    VLTextEditingSupport::removeCharactersXMLCannotHold(text);
    VLTextEditingSupport::styleLinks(text, text.fullRange(), fromInsideApplication);
}

void VLNotesEditorView::pasteAttributedString(VLAttributedString text, bool fromInsideApplication)
{
    if (!m_storage || isReadOnly())
        return;
    // Cleaning has to precede the length taken for m_pastedRange and the runs applied below.
    cleanPastedText(text, fromInsideApplication);
    const VLRange selection = selectedRange();
    m_pastedRange = {selection.location, text.length()};
    // One edit of the storage: one write-back, one refill of the view.
    m_storage->beginEditing();
    m_storage->replaceCharacters(selection, text.string());
    text.enumerateAttributes(text.fullRange(), [&](const QVariantMap &attributes, const VLRange &run, bool &) {
        // The runs count from the start of the pasted text and are shifted to where it now stands:
        // pasted at 20, a run {3, 5} is applied to {23, 5}.
        m_storage->setAttributes(attributes, {selection.location + run.location, run.length});
    });
    m_storage->endEditing();
    // The refill has put back the old scroll position, so the caret behind a long paste may be out
    // of view until now.
    ensureCursorVisible();
}

// ---- Spelling ------------------------------------------------------------------------------------

qint64 VLNotesEditorView::spellDocumentTag() const
{
    // The tag identifies the document to the spelling service when words are checked or ignored.
    // It is 0 if any link from node to document is missing.
    VLPersistentDocument *persistent = m_node ? m_node->persistentDocument() : nullptr;
    VLDDocument *model = persistent ? persistent->vellumarDocument() : nullptr;
    return model ? model->spellCheckTag() : 0;
}

// Looks for the next issue behind the selection and selects it. If there is none, the search moves
// on: from a title to the notes, from the notes to the topic's screenplay, then to the next topic
// that can hold text, where the canvas continues. Each stage ends this call.
void VLNotesEditorView::checkSpelling()
{
    VLSpellCheckerService &checker = VLSpellCheckerService::sharedSpellChecker();
    // Emptied first, so that after a check without a find changeSpelling has no old word to
    // replace.
    m_spellingReport = {};
    if (!checker.isAvailable()) {
        VLAlert alert;
        alert.alertStyle = VLAlertStyle::Informational;
        alert.messageText = VLLocalizedString("Spelling Unavailable");
        alert.informativeText = checker.unavailableReason();
        alert.buttonTitles = {VLLocalizedString("OK")};
        VLAlertPresenter::sharedPresenter()->runModal(alert);
        return;
    }
    const QString text = m_storage ? m_storage->string() : QString();
    // Starting at the end of the selection makes repeated checks advance, because each find is
    // left selected.
    const int from = selectedRange().end();
    const qint64 tag = spellDocumentTag();
    const VLRange word = checker.checkSpellingOfString(text, from, tag);
    std::optional<VLSpellCheckerService::GrammarDetail> grammar;
    QString sentence;
    if (m_configuration.grammarChecking) {
        if (const auto issue = checker.checkGrammarOfString(text, from, tag)) {
            for (const auto &detail : issue->details) {
                // The reported sentence may begin before the start of the search. Searching from
                // 30 with details at 12 and 41, the one at 12 is passed over and 41 is taken.
                if (detail.range.location >= from) {
                    grammar = detail;
                    sentence = text.mid(issue->sentence.location, issue->sentence.length);
                    break;
                }
            }
        }
    }
    const bool foundWord = word.location >= 0;
    if (foundWord || grammar) {
        if (isNotesEditor()) {
            const VLTextEditorWindowHooks hooks = windowHooks();
            if (hooks.showAndMakeNotesFirstResponder)
                hooks.showAndMakeNotesFirstResponder();
        }
        // The one that starts first; at the same start the grammar issue only
        // when it is the shorter.
        bool showGrammar = grammar.has_value();
        if (foundWord && grammar) {
            // With a word at {10, 8}, a grammar detail at {10, 3} is shown first, while one at
            // {10, 8} gives way to the word.
            showGrammar = grammar->range.location < word.location
                          || (grammar->range.location == word.location && grammar->range.length < word.length);
        }
        VLSpellingPanel *panel = VLSpellingPanel::sharedSpellingPanel();
        if (showGrammar) {
            setSelectedRange(grammar->range);
            m_spellingReport = {sentence, grammar->description, true, {}};
            panel->updateSpellingPanelWithGrammarString(sentence, grammar->description);
        } else {
            setSelectedRange(word);
            const QString misspelled = text.mid(word.location, word.length);
            m_spellingReport = {misspelled, QString(), false, checker.guessesForWord(misspelled)};
            panel->updateSpellingPanelWithMisspelledWord(misspelled);
        }
        ensureCursorVisible();
        return;
    }

    const VLTextEditorWindowHooks hooks = windowHooks();
    if (!isNotesEditor()) {
        // Nothing in the title: on to the same topic's notes.
        VLNotificationCenter::defaultCenter().postNotificationName(
            VLPersistentDocument::FinishEditingVisualNotification, shownMap().get());
        VLNotesEditorView *notes = hooks.notesView ? hooks.notesView() : nullptr;
        if (notes && notes != this) {
            notes->setSelectedRange({0, 0});
            notes->checkSpelling();
        }
        return;
    }
    // Held here because selecting another topic rebinds this editor and replaces m_node, while the
    // steps below still use the old node.
    const auto node = m_node;
    if (!node)
        return;
    if (const auto shown = node->topic()) {
        const QString screenplay = shown->plainTextScreenwriterScript();
        bool screenplayHasIssue =
            !screenplay.isEmpty() && checker.checkSpellingOfString(screenplay, 0, tag).location >= 0;
        if (!screenplay.isEmpty() && !screenplayHasIssue && m_configuration.grammarChecking)
            screenplayHasIssue = checker.checkGrammarOfString(screenplay, 0, tag).has_value();
        // An issue in the screenplay ends the search at this topic, and the next topic is not
        // visited.
        if (screenplayHasIssue) {
            if (hooks.screenwriterCheckSpelling)
                hooks.screenwriterCheckSpelling(node.get());
            return;
        }
    }
    // On to the next topic that can hold text.
    const auto map = node->derivedMap();
    if (map)
        map->clearSelectedTopicNodes();
    // Without a further topic the check ends quietly, with the selection already cleared.
    const VLDTopicNode::NodePtr next = node->findNextTextCapableTopicNode();
    if (!next)
        return;
    // A topic under collapsed parents has to be opened and laid out now, since scrolling to it
    // below needs its position.
    if (next->isHidden()) {
        if (const auto view = next->view())
            view->recursivelyExpandParents();
        if (hooks.layoutSynchronouslyForcingImmediateProcessing)
            hooks.layoutSynchronouslyForcingImmediateProcessing();
    }
    if (const auto nextMap = next->derivedMap())
        nextMap->addTopicNodeToSelection(next.get());
    if (hooks.scrollTopicNodesToVisible)
        hooks.scrollTopicNodesToVisible({next.get()});
    if (hooks.canvasCheckSpelling)
        hooks.canvasCheckSpelling();
}

void VLNotesEditorView::addSpellingItemsToMenu(QMenu *menu, const QPoint &viewportPoint)
{
    if (isReadOnly() || !m_spelling->isEnabled())
        return;
    const std::optional<VLRange> word = m_spelling->misspelledWordAt(characterIndexAtViewportPoint(viewportPoint));
    if (!word)
        return;
    // The word is kept as text as well as a range, so that a later choice from the menu can be
    // compared with what stands there by then.
    const QString misspelled = document()->toPlainText().mid(word->location, word->length);
    QAction *first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    QList<QAction *> items;
    const QStringList guesses = VLSpellCheckerService::sharedSpellChecker().guessesForWord(misspelled);
    for (const QString &guess : guesses) {
        auto *item = new QAction(guess, menu);
        item->setObjectName(QStringLiteral("spelling-guess"));
        const VLRange range = *word;
        connect(item, &QAction::triggered, this, [this, range, misspelled, guess] {
            // The text may have changed under an open menu.
            if (document()->toPlainText().mid(range.location, range.length) == misspelled)
                replaceTextInRange(range, guess);
        });
        items.append(item);
    }
    if (guesses.isEmpty()) {
        auto *none = new QAction(VLLocalizedString("No Guesses Found"), menu);
        none->setEnabled(false);
        items.append(none);
    }
    auto *separator = new QAction(menu);
    separator->setSeparator(true);
    items.append(separator);
    auto *ignore = new QAction(VLLocalizedString("Ignore Spelling"), menu);
    connect(ignore, &QAction::triggered, this, [this, misspelled] {
        VLSpellCheckerService::sharedSpellChecker().ignoreWord(misspelled, spellDocumentTag());
        // All text is checked again, as the ignored word may be underlined in several places.
        m_spelling->recheckAll();
    });
    items.append(ignore);
    menu->insertActions(first, items);
    if (first)
        menu->insertSeparator(first);
}

void VLNotesEditorView::replaceTextInRange(const VLRange &range, const QString &replacement)
{
    // Edits the document and not the storage, so the replacement takes the same way as typing. The
    // caret ends up behind the new word.
    QTextCursor cursor(document());
    cursor.setPosition(range.location);
    cursor.setPosition(range.end(), QTextCursor::KeepAnchor);
    cursor.insertText(replacement);
    setTextCursor(cursor);
}

void VLNotesEditorView::changeSpelling(const QString &replacement)
{
    // An empty replacement would delete the selected word, so it is ignored.
    if (!m_storage || isReadOnly() || replacement.isEmpty())
        return;
    QTextCursor cursor = textCursor();
    cursor.insertText(replacement);
    setTextCursor(cursor);
}

bool VLNotesEditorView::respondsToSelector(const QString &selector) const
{
    if (!m_storage || isReadOnly())
        return false;
    return selector == QLatin1String("checkSpelling:") || selector == QLatin1String("changeSpelling:")
           || selector == QLatin1String("ignoreSpelling:");
}

// Carries out the commands respondsToSelector accepts. For a spelling find the selection must
// still be the reported word; for a grammar find that comparison is left out, because the report
// holds the whole sentence while only the detail is selected.
void VLNotesEditorView::performSelector(const QString &selector, QAction *)
{
    VLSpellingPanel *panel = VLSpellingPanel::sharedSpellingPanel();
    if (selector == QLatin1String("checkSpelling:")) {
        checkSpelling();
    } else if (selector == QLatin1String("changeSpelling:")) {
        // Only over the word the last check selected.
        if (!m_spellingReport.text.isEmpty()
            && (m_spellingReport.isGrammar || textCursor().selectedText() == m_spellingReport.text))
            changeSpelling(panel->selectedWord());
    } else if (selector == QLatin1String("ignoreSpelling:")) {
        // The word reported as misspelled comes first; the entry selected in the panel is used
        // only if there is none.
        ignoreSpelling(panel->misspelledWord().isEmpty() ? panel->selectedWord() : panel->misspelledWord());
    }
}

void VLNotesEditorView::ignoreSpelling(const QString &word)
{
    if (word.isEmpty())
        return;
    VLSpellCheckerService::sharedSpellChecker().ignoreWord(word, spellDocumentTag());
    m_spelling->recheckAll();
    // Leaves a caret behind the word, which is where the next checkSpelling starts.
    setSelectedRange({selectedRange().end(), 0});
}

// ---- Keys ------------------------------------------------------------------------------------------

void VLNotesEditorView::cancelOperation()
{
    // Escape has an effect only during a presentation. keyPressEvent accepts the key in either
    // case, so it does not travel on to a parent widget.
    const VLTextEditorWindowHooks hooks = windowHooks();
    if (!hooks.isRunningPresentation || !hooks.isRunningPresentation())
        return;
    VLPersistentDocument *persistent = m_node ? m_node->persistentDocument() : nullptr;
    VLNotificationCenter::defaultCenter().postNotificationName(VLEndPresentation,
                                                               persistent ? persistent->vellumarDocument() : nullptr);
}

namespace {

// Sent when a modifier key goes down and when it comes up, with the modifiers of that event and
// the key itself.
void postFlagsChanged(QObject *editor, const QKeyEvent *event)
{
    VLNotificationCenter::defaultCenter().postNotificationName(
        VLNoteFlagsChanged, editor,
        {{QStringLiteral("modifierFlags"), int(event->modifiers())}, {QStringLiteral("key"), event->key()}});
}

} // namespace

void VLNotesEditorView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancelOperation();
        event->accept();
        return;
    }
    if (VLTextEditingSupport::isModifierKey(event->key())) {
        postFlagsChanged(this, event);
        event->accept();
        return;
    }
    // The text inspector follows the selection the user makes.
    const VLRange before = selectedRange();
    QTextEdit::keyPressEvent(event);
    // Compared with the range from before the key, so typing counts as well as moving the caret,
    // while a key that leaves the selection alone sends nothing.
    if (selectedRange() != before)
        VLNotificationCenter::defaultCenter().postNotificationName(NSTextViewDidChangeSelectionNotification, this);
}

void VLNotesEditorView::keyReleaseEvent(QKeyEvent *event)
{
    if (VLTextEditingSupport::isModifierKey(event->key())) {
        postFlagsChanged(this, event);
        event->accept();
        return;
    }
    QTextEdit::keyReleaseEvent(event);
}
