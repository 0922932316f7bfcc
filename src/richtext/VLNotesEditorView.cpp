#include "richtext/VLNotesEditorView.h"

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
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWorkspace.h"
#include "platform/VLXMLElement.h"
#include "richtext/VLTextStorage.h"
#include "richtext/VLURLGetter.h"
#include "styles/VLThemedColor.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontDatabase>
#include <QMenu>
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

const QString VLFinishEditingVisualNotification = QStringLiteral("VLFinishEditingVisualNotification");
const QString VLFinishEditingVisualWithoutSettingFirstResponder =
    QStringLiteral("VLFinishEditingVisualWithoutSettingFirstResponder");
const QString VLTextPreferencesDidUpdate = QStringLiteral("VLTextPreferencesDidUpdate");
const QString NSTextDidChangeNotification = QStringLiteral("NSTextDidChangeNotification");

namespace {

namespace A = VLTextAttribute;

const QString kNotesKey = QStringLiteral("notesRichTextElement");
const QString kTopicKey = QStringLiteral("topic");
const QString kDontShowHyperlinkWarning = QStringLiteral("DontShowHyperlinkWarning");
const QString kRulerVisible = QStringLiteral("RulerVisible");

std::mutex g_hooksMutex;
VLTextEditorWindowHooks g_windowHooks;
VLNotesEditorView::URLChooser g_urlChooser;

VLTextEditorWindowHooks windowHooks()
{
    std::lock_guard lock(g_hooksMutex);
    return g_windowHooks;
}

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

QUrl urlFromLink(const QVariant &value)
{
    if (!value.isValid() || VLTextStorage::isNullMarker(value))
        return {};
    if (value.typeId() == QMetaType::QUrl)
        return value.toUrl();
    const QString text = value.toString();
    if (text.isEmpty())
        return {};
    const QUrl url(text, QUrl::TolerantMode);
    return url.isValid() ? url : QUrl();
}

// The URL's text as the user reads it: percent escapes removed.
QString readableURL(const QUrl &url)
{
    return QUrl::fromPercentEncoding(url.toEncoded());
}

QString linkToolTip(const QUrl &url)
{
    return VLLocalizedString("%@ (Command+Click to open)").replace(QStringLiteral("%@"), readableURL(url));
}

void showAlert(VLAlertStyle style, const QString &message, const QString &informative,
               const QStringList &buttons = {})
{
    VLAlert alert;
    alert.alertStyle = style;
    alert.messageText = message;
    alert.informativeText = informative;
    alert.buttonTitles = buttons;
    VLAlertPresenter::sharedPresenter()->runModal(alert);
}

QString fileNotFoundMessage()
{
    return VLLocalizedString(
        "The file at:\n\n%@\n\nwas not found. \n\nIf this URL is based on a relative path, this problem may be caused "
        "by you having moved the Vellumar document to a different folder. \n\nIf it is a fullly qualified path, it "
        "may be that the Vellumar document was created on a different computer and the file structure is "
        "different.\n\nYou will need to update the path for this link to work.");
}

} // namespace

QString VLNotesEditorView::stringFromRange(const VLRange &range)
{
    return QStringLiteral("{%1, %2}").arg(range.location).arg(range.length);
}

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

VLNotesEditorView::VLNotesEditorView(QWidget *parent)
    : QTextEdit(parent)
{
    setUndoRedoEnabled(false);
    setAcceptRichText(true);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    installDocument(std::make_unique<QTextDocument>(), {0, 0});
    setReadOnly(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    finishInitialization();
}

VLNotesEditorView::~VLNotesEditorView()
{
    setOwnerVisual(nullptr);
    VLNotificationCenter::defaultCenter().removeObserver(this);
    VLKVONotificationCenter::defaultCenter()->removeObserver(this);
}

void VLNotesEditorView::finishInitialization()
{
    if (m_initializationFinished)
        return;
    VLNotificationCenter::defaultCenter().addObserver(
        this, VLTextPreferencesDidUpdate, nullptr,
        [this](const VLNotification &notification) { updateConfiguration(&notification); });
    updateConfiguration();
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

void VLNotesEditorView::setOwnerVisual(const std::shared_ptr<VLTextOwnerVisual> &visual)
{
    if (visual.get() == m_ownerVisual.lock().get() && (visual || !m_node))
        return;
    m_ownerVisual = visual;

    // Whatever was shown goes first.
    VLKVONotificationCenter::defaultCenter()->removeObserver(this);
    m_observedTopic.reset();
    if (m_storage) {
        disconnect(m_storage.get(), nullptr, this, nullptr);
        m_storage->stopObserving();
    }
    const std::shared_ptr<VLDTopicNode> node = visual ? visual->topicNode() : nullptr;
    if (!node) {
        m_node.reset();
        installDocument(std::make_unique<QTextDocument>(), {0, 0});
        m_storage.reset();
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
    connect(storage.get(), &VLTextStorage::didProcessEditing, this, &VLNotesEditorView::storageProcessedEditing);

    VLRange selection = selectedRange();
    if (selection.end() > storage->length())
        selection = {0, 0};
    std::unique_ptr<QTextDocument> document = storage->textDocument();
    m_storage = std::move(storage);
    installDocument(std::move(document), selection);
    setReadOnly(false);
    setTextInteractionFlags(Qt::TextEditorInteraction);

    node->addObserver(this, kTopicKey, &VLNotesEditorView::topicChangedForKeyPath, {},
                      VLKeyValueObservingOptionInitial | VLKeyValueObservingOptionPrior);
    viewport()->update();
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
    stopObservingTopic();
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
    m_storage->beginEditing();
    m_storage->replaceCharacters({0, m_storage->length()}, QString());
    m_storage->endEditing();
}

void VLNotesEditorView::regenerateFromTopicNotes()
{
    if (!m_storage)
        return;
    const VLRange before = selectedRange();
    const auto shown = topic();
    m_storage->regenerateFromXMLElement(shown ? shown->notesRichTextElement() : nullptr, QColor(Qt::white), 0.0);
    const int length = m_storage->length();
    const int location = std::min(before.location, length);
    refillDocument({location, std::min(before.length, length - location)});
}

// ---- The document and the storage --------------------------------------------------------------

void VLNotesEditorView::installDocument(std::unique_ptr<QTextDocument> owned, const VLRange &selection)
{
    QTextDocument *document = owned.release();
    m_refilling = true;
    document->setUndoRedoEnabled(false);
    // A child of the editor, so that the editor deletes it when replaced.
    document->setParent(this);
    setDocument(document);
    connect(document, &QTextDocument::contentsChange, this, &VLNotesEditorView::documentContentsChanged);
    setSelectedRange(selection);
    m_refilling = false;
    updateTypingAttributes();
}

void VLNotesEditorView::refillDocument(const VLRange &selection)
{
    if (!m_storage)
        return;
    const int scroll = verticalScrollBar()->value();
    installDocument(m_storage->textDocument(), selection);
    verticalScrollBar()->setValue(scroll);
    viewport()->update();
}

void VLNotesEditorView::documentContentsChanged(int position, int charsRemoved, int charsAdded)
{
    if (m_refilling || !m_storage)
        return;
    removeListsFromDocument();
    m_applyingDocumentChange = true;
    m_storage->applyTextDocumentChange(*document(), position, charsRemoved, charsAdded);
    m_applyingDocumentChange = false;
    m_storage->setChangedText(false);
    if (m_storage->length() == 0)
        updateTypingAttributes();
}

void VLNotesEditorView::removeListsFromDocument()
{
    // Notes never keep lists: pasted or typed lists become plain paragraphs.
    QTextDocument *doc = document();
    QList<QTextBlock> listed;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block.textList())
            listed.append(block);
    }
    if (listed.isEmpty())
        return;
    const bool refilling = m_refilling;
    m_refilling = true;
    for (const QTextBlock &block : listed) {
        if (QTextList *list = block.textList())
            list->remove(block);
        QTextCursor cursor(block);
        QTextBlockFormat format = cursor.blockFormat();
        format.setIndent(0);
        cursor.setBlockFormat(format);
    }
    m_refilling = refilling;
}

void VLNotesEditorView::storageProcessedEditing(int, int, int, int)
{
    if (!m_storage || m_storage->processingInternalUpdates())
        return;
    if (!m_applyingDocumentChange) {
        // An edit made on the storage itself: show it, the caret after the
        // replaced text when characters changed.
        VLRange selection = selectedRange();
        if (m_storage->changedText())
            selection = {std::min(m_storage->newCaratLocation(), m_storage->length()), 0};
        else if (selection.end() > m_storage->length())
            selection = {0, 0};
        refillDocument(selection);
    }
    m_storage->setChangedText(false);
    writeBack();
}

void VLNotesEditorView::writeBack()
{
    const auto shown = topic();
    if (!m_storage || !shown)
        return;
    shown->setNotesRichTextElement(m_storage->convertToXMLElement());
}

void VLNotesEditorView::updateTypingAttributes()
{
    if (!m_storage || m_storage->length() > 0)
        return;
    const auto &base = m_storage->baseAttributes();
    const VLAttributedString sample(QStringLiteral(" "), base ? *base : QVariantMap{{A::Font, VLTextStorage::userFont()}});
    const std::unique_ptr<QTextDocument> formatted = sample.toTextDocument();
    QTextCursor cursor(formatted.get());
    cursor.setPosition(1);
    QTextCharFormat format = cursor.charFormat();
    format.clearProperty(QTextFormat::ObjectType);
    setCurrentCharFormat(format);
}

// ---- Preferences -----------------------------------------------------------------------------

void VLNotesEditorView::updateConfiguration(const VLNotification *)
{
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    m_configuration.continuousSpellChecking = defaults.boolForKey(QStringLiteral("TextCheckSpellingWhileTyping"));
    m_configuration.grammarChecking = defaults.boolForKey(QStringLiteral("TextCheckGrammerWithSpelling"));
    m_configuration.automaticSpellingCorrection =
        defaults.boolForKey(QStringLiteral("TextAutomaticallyCorrectSpelling"));
    m_configuration.smartInsertDelete = defaults.boolForKey(QStringLiteral("TextSmartCopyPaste"));
    m_configuration.automaticQuoteSubstitution =
        defaults.boolForKey(QStringLiteral("TextAutomaticQuoteSubstitution"));
    m_configuration.automaticDashSubstitution = defaults.boolForKey(QStringLiteral("TextAutomaticDashSubstitution"));
    m_configuration.automaticLinkDetection = defaults.boolForKey(QStringLiteral("TextAutomaticLinkDetection"));
    m_configuration.automaticDataDetection = defaults.boolForKey(QStringLiteral("TextAutomaticDataDetection"));
    m_configuration.automaticTextReplacement = defaults.boolForKey(QStringLiteral("TextAutomaticTextReplacement"));
    m_rulerVisible = defaults.boolForKey(kRulerVisible);
}

void VLNotesEditorView::toggleRuler()
{
    m_rulerVisible = !m_rulerVisible;
    VLUserDefaults::standardUserDefaults().setBoolForKey(m_rulerVisible, kRulerVisible);
}

// ---- Caret -------------------------------------------------------------------------------------

VLRange VLNotesEditorView::selectedRange() const
{
    const QTextCursor cursor = textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void VLNotesEditorView::setSelectedRange(const VLRange &range)
{
    QTextCursor cursor(document());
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
    const int first = cursorForPosition(visible.topLeft()).position();
    const int last = cursorForPosition(visible.bottomRight()).position();
    return {first, std::max(0, last - first)};
}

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
    const QPointF contents = QPointF(point) + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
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
            const int at = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
            const int index = block.position() + std::clamp(at, line.textStart(),
                                                            std::max(line.textStart(), line.textStart() + line.textLength() - 1));
            return index < m_storage->length() ? index : -1;
        }
    }
    return hit < m_storage->length() ? hit : -1;
}

QUrl VLNotesEditorView::linkUnderMouseAndCharacterIndex(int *characterIndex) const
{
    if (!m_storage || m_storage->length() == 0)
        return {};
    const QPoint point = viewport()->mapFromGlobal(QCursor::pos());
    const int index = viewport()->rect().contains(point) ? characterIndexAtViewportPoint(point) : -1;
    VLLogDebug(QStringLiteral("Character index %1 in text storage %2").arg(index).arg(quintptr(m_storage.get()), 0, 16));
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
    const QUrl url = linkAtIndex(characterIndex, &range);
    if (url.isEmpty()) {
        showNoURLSelected(VLLocalizedString("Edit link"));
        return;
    }
    const QUrl chosen = chooseURL(QString::fromUtf8(url.toEncoded()), m_node);
    if (chosen.isEmpty() || !chosen.isValid()) {
        QApplication::beep();
        return;
    }
    m_storage->beginEditing();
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
    if (url.scheme() == QStringLiteral("vellumar")) {
        const QString identifier = url.path().section(QLatin1Char('/'), -1);
        const auto notFound = [&](const QString &log) {
            showAlert(VLAlertStyle::Critical, VLLocalizedString("Topic Not Found"),
                      VLLocalizedString("The destination topic could not be found."), {VLLocalizedString("OK")});
            VLLogError(log.arg(identifier));
        };
        VLPersistentDocument *persistent = m_node ? m_node->persistentDocument() : nullptr;
        VLDDocument *model = persistent ? persistent->vellumarDocument() : nullptr;
        VLDTopic *target = model && !identifier.isEmpty() ? model->findTopicById(identifier) : nullptr;
        if (!target) {
            notFound(QStringLiteral("Could not find topic with identifier %1"));
            return;
        }
        const VLDTopicNode::NodePtr node = target->topicNode();
        const auto targetMap = node ? node->derivedMap() : nullptr;
        if (!node || !targetMap) {
            notFound(QStringLiteral("Could not find topic node for topic with identifier %1"));
            return;
        }
        // Taken first: selecting the target rebinds this editor.
        const auto ownMap = shownMap();
        model->setSelectedMap(targetMap.get());
        targetMap->clearSelectedTopicNodes();
        targetMap->addTopicNodeToSelection(node.get());
        const VLTextEditorWindowHooks hooks = windowHooks();
        if (node->isHidden()) {
            if (const auto view = node->view())
                view->recursivelyExpandParents();
            if (hooks.layoutSynchronouslyForcingImmediateProcessing)
                hooks.layoutSynchronouslyForcingImmediateProcessing();
        }
        if (hooks.scrollTopicNodesToVisible)
            hooks.scrollTopicNodesToVisible({node.get()});
        node->highlightForSeconds(2.0);
        VLNotificationCenter::defaultCenter().postNotificationName(VLFinishEditingVisualNotification, ownMap.get());
        return;
    }
    if (!VLUserDefaults::standardUserDefaults().boolForKey(kDontShowHyperlinkWarning)) {
        m_urlToOpen = url;
        VLAlert alert;
        alert.alertStyle = VLAlertStyle::Warning;
        alert.messageText = VLLocalizedString("Would you like to open: %@ ?").replace(QStringLiteral("%@"), readableURL(url));
        alert.buttonTitles = {VLLocalizedString("OK"), VLLocalizedString("Cancel")};
        alert.showsSuppressionButton = true;
        alert.suppressionButtonTitle = VLLocalizedString("Don't ask again");
        const int answer = VLAlertPresenter::sharedPresenter()->runModal(alert);
        if (answer == VLAlertPresenter::FirstButtonReturn)
            openConfirmationOK(alert.suppressionButtonChecked);
        else
            openConfirmationCancel(alert.suppressionButtonChecked);
        return;
    }
    openURLWithoutConfirmation(url);
}

void VLNotesEditorView::openConfirmationOK(bool dontShowAgain)
{
    if (dontShowAgain)
        VLUserDefaults::standardUserDefaults().setBoolForKey(true, kDontShowHyperlinkWarning);
    const QUrl url = m_urlToOpen;
    m_urlToOpen.clear();
    openURLWithoutConfirmation(url);
}

void VLNotesEditorView::openConfirmationCancel(bool dontShowAgain)
{
    if (dontShowAgain)
        VLUserDefaults::standardUserDefaults().setBoolForKey(true, kDontShowHyperlinkWarning);
    m_urlToOpen.clear();
}

void VLNotesEditorView::openURLWithoutConfirmation(const QUrl &url)
{
    if (url.isEmpty())
        return;
    const std::shared_ptr<VLWorkspace> workspace = VLWorkspace::sharedWorkspace();
    // A link without a scheme names a file.
    if (url.isLocalFile() || url.scheme().isEmpty()) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QUrl::fromPercentEncoding(url.path().toUtf8());
        if (!workspace->openFile(path)) {
            showAlert(VLAlertStyle::Warning, VLLocalizedString("File Not Found"),
                      fileNotFoundMessage().replace(QStringLiteral("%@"), path), {VLLocalizedString("OK")});
        }
        return;
    }
    QString text = QString::fromUtf8(url.toEncoded());
    text.replace(QStringLiteral("%23"), QStringLiteral("#"), Qt::CaseInsensitive);
    if (text.startsWith(QStringLiteral("omnifocus:")))
        workspace->launchApplication(QStringLiteral("OmniFocus"));
    workspace->openURL(QUrl(text, QUrl::TolerantMode));
}

void VLNotesEditorView::resetCursorRects()
{
    updateCursorAtPoint(viewport()->mapFromGlobal(QCursor::pos()));
}

void VLNotesEditorView::updateCursorAtPoint(const QPoint &point)
{
    const int index = viewport()->rect().contains(point) ? characterIndexAtViewportPoint(point) : -1;
    const QVariant cursor = index >= 0 ? m_storage->attributesAtIndex(index).value(A::Cursor) : QVariant();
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
    menu->insertActions(first, items);
    if (first)
        menu->insertSeparator(first);
}

// ---- Events ------------------------------------------------------------------------------------

void VLNotesEditorView::mouseReleaseEvent(QMouseEvent *event)
{
    QTextEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const int index = characterIndexAtViewportPoint(event->position().toPoint());
    const QUrl link = linkAtIndex(index);
    if (!link.isEmpty())
        clickedOnLink(link, index, event->modifiers());
}

void VLNotesEditorView::mouseMoveEvent(QMouseEvent *event)
{
    QTextEdit::mouseMoveEvent(event);
    if (event->buttons() == Qt::NoButton)
        updateCursorAtPoint(event->position().toPoint());
}

void VLNotesEditorView::contextMenuEvent(QContextMenuEvent *event)
{
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    addHyperlinkItemsToMenu(menu.get(), event->pos());
    menu->addSeparator();
    QAction *ruler = menu->addAction(m_rulerVisible ? VLLocalizedString("Hide Ruler") : VLLocalizedString("Show Ruler"));
    connect(ruler, &QAction::triggered, this, &VLNotesEditorView::toggleRuler);
    menu->exec(event->globalPos());
}

void VLNotesEditorView::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    m_hasFocus = true;
    if (const auto map = shownMap())
        VLNotificationCenter::defaultCenter().postNotificationName(VLFinishEditingVisualWithoutSettingFirstResponder,
                                                                   map.get());
    viewport()->update();
}

void VLNotesEditorView::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    m_hasFocus = false;
    viewport()->update();
}

void VLNotesEditorView::paintEvent(QPaintEvent *event)
{
    QTextEdit::paintEvent(event);
    if (m_hasFocus || (m_storage && m_storage->length() > 0) || !document()->isEmpty())
        return;
    // The placeholder: the words on a rounded label, darker while a topic
    // is shown.
    QFont font;
    const QString language = VLLocalizedString("CurrentLanguage");
    const QString face = language == QStringLiteral("Japanese")  ? QStringLiteral("Osaka")
                         : language == QStringLiteral("Chinese") ? QStringLiteral("LiGothicMed")
                                                                 : QString();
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
