#pragma once

#include "platform/VLAttributedString.h"

#include <QList>
#include <QTextEdit>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class QMenu;
class QTextDocument;
class VLDMap;
class VLDTopic;
class VLDTopicNode;
struct VLKeyValueChange;
class VLNotification;
class VLObject;
class VLTextStorage;

// The canvas visual of the topic whose text an editor shows.  The canvas's
// per-topic visual implements it; the editors need only its node.
class VLTextOwnerVisual
{
public:
    virtual ~VLTextOwnerVisual() = default;
    // visual → its view model → the node.
    virtual std::shared_ptr<VLDTopicNode> topicNode() const = 0;
};

// What the text editors ask of the window showing the selected map; the
// window layer installs it (tests install their own).  Either may be empty.
struct VLTextEditorWindowHooks
{
    // Lays the selected map out at once and applies the result.
    std::function<void()> layoutSynchronouslyForcingImmediateProcessing;
    // Scrolls the canvas of the selected map so that the nodes show.
    std::function<void(const QList<VLDTopicNode *> &)> scrollTopicNodesToVisible;
};

// Posted with a map when in-canvas editing is to end.
extern const QString VLFinishEditingVisualNotification;
// Posted with the shown topic's map when the notes editor takes the focus.
extern const QString VLFinishEditingVisualWithoutSettingFirstResponder;
// Posted (no object) when a text preference changed.
extern const QString VLTextPreferencesDidUpdate;
// Posted with the editor after link edits.
extern const QString NSTextDidChangeNotification;

// The notes pane's text view: shows the notes of one topic as rich text and
// writes the whole notes element back to the topic after every edit, one
// undo step "Edit Topic Notes" each.  The text lives in a VLTextStorage; the
// view edits a QTextDocument made from it, and every change of the document
// is mirrored into the storage.  Edits made on the storage itself (links)
// are shown by refilling the document.
//
// The document window sets the owner visual: none before the map's
// selection changes, then the visual of the single selected node that can
// have notes.
class VLNotesEditorView : public QTextEdit
{
    Q_OBJECT

public:
    explicit VLNotesEditorView(QWidget *parent = nullptr);
    ~VLNotesEditorView() override;

    // --- Binding ------------------------------------------------------------------
    std::shared_ptr<VLTextOwnerVisual> ownerVisual() const { return m_ownerVisual.lock(); }
    // Not retained.  None empties the editor and makes it read-only.
    void setOwnerVisual(const std::shared_ptr<VLTextOwnerVisual> &visual);
    // The storage of the shown topic's notes; null while nothing is shown.
    VLTextStorage *textStorage() const { return m_storage.get(); }
    // The shown topic's node and topic; null while nothing is shown.
    std::shared_ptr<VLDTopicNode> topicNode() const;
    std::shared_ptr<VLDTopic> topic() const;
    // Reads the notes from the topic again (after the window undid or redid
    // "Edit Topic Notes") and puts the caret back near where it was.  Writes
    // nothing back.
    void regenerateFromTopicNotes();

    void startObservingTopic();
    void stopObservingTopic();
    void topicChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                const QVariant &userInfo);
    void observeValueForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                const QVariant &userInfo);

    // --- Preferences ----------------------------------------------------------------
    // Reads the text preferences (and, in the notes editor, "RulerVisible").
    void updateConfiguration(const VLNotification *notification = nullptr);
    struct TextConfiguration
    {
        bool continuousSpellChecking = false;
        bool grammarChecking = false;
        bool automaticSpellingCorrection = false;
        bool smartInsertDelete = false;
        bool automaticQuoteSubstitution = false;
        bool automaticDashSubstitution = false;
        bool automaticLinkDetection = false;
        bool automaticDataDetection = false;
        bool automaticTextReplacement = false;
    };
    const TextConfiguration &textConfiguration() const { return m_configuration; }
    bool isRulerVisible() const { return m_rulerVisible; }
    // Shows or hides the ruler and remembers it in "RulerVisible".
    void toggleRuler();

    // --- Caret ------------------------------------------------------------------------
    // The character range now visible; (0, 0) when nothing is shown.
    VLRange visibleRange() const;
    // "selectedRange" and "visibleRange" in the range text form "{location, length}".
    void updateSelectedRangeAndScrollPosition(const QVariantMap &dictionary);
    VLRange selectedRange() const;
    static QString stringFromRange(const VLRange &range);
    static VLRange rangeFromString(const QString &text);
    void setSelectedRange(const VLRange &range);

    // --- Hyperlinks ---------------------------------------------------------------------
    // The link at a character (a string link as its URL); none outside the
    // text or where there is no link.  `range`: the link's longest range.
    QUrl linkAtIndex(int index, VLRange *range = nullptr) const;
    // The character under a point of the viewport; -1 for none.
    int characterIndexAtViewportPoint(const QPoint &point) const;
    // The link under the mouse pointer and its character.
    QUrl linkUnderMouseAndCharacterIndex(int *characterIndex) const;
    // Links the selected text to a URL chosen in the chooser.
    void addHyperlinkToText();
    void editHyperlinkInText(int characterIndex);
    void removeHyperlinkFromText(int characterIndex);
    void openHyperlinkInText(int characterIndex) { openHyperlinkInTextAtLocation(characterIndex); }
    void openHyperlinkInTextAtLocation(int characterIndex);
    // A click on a link: opens it only with Ctrl held.
    void clickedOnLink(const QUrl &link, int characterIndex, Qt::KeyboardModifiers modifiers);
    // The confirmation's two answers.
    void openConfirmationOK(bool dontShowAgain);
    void openConfirmationCancel(bool dontShowAgain);
    QUrl urlToOpen() const { return m_urlToOpen; }
    // Opens a URL as a confirmed link: a file through the workspace, with
    // the "File Not Found" alert when that fails; any other URL with "%23"
    // turned into "#".
    void openURLWithoutConfirmation(const QUrl &url);

    // The link menu items for a point of the viewport, added to `menu`.
    void addHyperlinkItemsToMenu(QMenu *menu, const QPoint &viewportPoint);

    // The chooser the link commands run: URL text (empty when adding) and
    // node in, the chosen URL out (invalid for none).  Tests replace it.
    using URLChooser = std::function<QUrl(const QString &urlText, const std::shared_ptr<VLDTopicNode> &node)>;
    static void setURLChooser(URLChooser chooser);
    static void setWindowHooks(VLTextEditorWindowHooks hooks);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void finishInitialization();
    void installDocument(std::unique_ptr<QTextDocument> document, const VLRange &selection);
    void refillDocument(const VLRange &selection);
    void documentContentsChanged(int position, int charsRemoved, int charsAdded);
    void storageProcessedEditing(int editedMask, int location, int length, int changeInLength);
    void writeBack();
    void removeListsFromDocument();
    void updateTypingAttributes();
    void resetCursorRects();
    // The pointing hand over links, the text cursor elsewhere.
    void updateCursorAtPoint(const QPoint &point);
    std::shared_ptr<VLDMap> shownMap() const;
    void showNoURLSelected(const QString &title);

    std::weak_ptr<VLTextOwnerVisual> m_ownerVisual;
    std::shared_ptr<VLDTopicNode> m_node;
    std::shared_ptr<VLDTopic> m_observedTopic;
    std::unique_ptr<VLTextStorage> m_storage;
    std::unique_ptr<QTextDocument> m_document;
    bool m_initializationFinished = false;
    bool m_applyingDocumentChange = false;
    bool m_refilling = false;
    bool m_rulerVisible = false;
    bool m_hasFocus = false;
    TextConfiguration m_configuration;
    QUrl m_urlToOpen;
};
