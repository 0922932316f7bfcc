#pragma once

#include "platform/VLCommandRouter.h"

#include "platform/VLAttributedString.h"
#include "richtext/VLTextEditingSupport.h"

#include <QList>
#include <QTextEdit>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class QMenu;
class QMimeData;
class QTextDocument;
class VLDMap;
class VLDTopic;
class VLDTopicNode;
struct VLKeyValueChange;
class VLNotification;
class VLObject;
class VLTextStorage;
class VLNotesEditorView;
class VLSpellingUnderliner;
class VLThemedColor;
class VLThemedFont;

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
    // Pastes the map or topic tree on the clipboard into the selected map.
    std::function<void()> paste;
    // The window's notes editor, and showing it with the focus.
    std::function<VLNotesEditorView *()> notesView;
    std::function<void()> showAndMakeNotesFirstResponder;
    // Whether the window's presentation is running.
    std::function<bool()> isRunningPresentation;
    // The canvas goes on with the spell-check pass at its selected topic.
    std::function<void()> canvasCheckSpelling;
    // The screenwriter shows the node's screenplay and goes on with the
    // spell-check pass there.
    std::function<void(VLDTopicNode *)> screenwriterCheckSpelling;
    // The canvas of the node's map ends in-place editing (called on the
    // next pass of the event loop).
    std::function<void(VLDTopicNode *)> finishEditingVisual;
    // The canvas sets the text vertical position ("Top", "Center",
    // "Bottom") of the topic being edited.
    std::function<void(VLDTopicNode *, const QString &)> setTextVerticalPosition;
    // Whether a colour well of the inspectors is taking the colour panel's
    // colours (the panel then does not colour the text).
    std::function<bool()> isColorWellActive;
};

// What the spelling panel shows after a check found something.
struct VLSpellingPanelReport
{
    // The misspelled word, or the sentence with a grammar issue.
    QString text;
    // The first detail of a grammar issue; empty for a word.
    QString grammarDetail;
    bool isGrammar = false;
    QStringList guesses;
};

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
class VLNotesEditorView : public QTextEdit, public VLCommandTarget
{
    Q_OBJECT

public:
    explicit VLNotesEditorView(QWidget *parent = nullptr);
    ~VLNotesEditorView() override;

    // --- Binding ------------------------------------------------------------------
    std::shared_ptr<VLTextOwnerVisual> ownerVisual() const { return m_ownerVisual.lock(); }
    // Not retained.  None empties the editor and makes it read-only.
    virtual void setOwnerVisual(const std::shared_ptr<VLTextOwnerVisual> &visual);
    // The storage of the shown topic's notes; null while nothing is shown.
    VLTextStorage *textStorage() const { return m_storage; }
    // The shown topic's node and topic; null while nothing is shown.
    std::shared_ptr<VLDTopicNode> topicNode() const;
    std::shared_ptr<VLDTopic> topic() const;
    // Reads the notes from the topic again (after the window undid or redid
    // "Edit Topic Notes") and puts the caret back near where it was.  Writes
    // nothing back.
    void regenerateFromTopicNotes();
    // Shows the storage's text again after it was regenerated behind the
    // editor's back (the window's Undo of a title edit); writes nothing back.
    void refillFromTextStorage();

    void startObservingTopic();
    void stopObservingTopic();
    void topicChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                const QVariant &userInfo);
    void observeValueForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                const QVariant &userInfo);

    // --- Preferences ----------------------------------------------------------------
    // Reads the text preferences (and, in the notes editor, "RulerVisible").
    void updateConfiguration(const VLNotification *notification = nullptr);
    using TextConfiguration = VLTextEditingSupport::TextConfiguration;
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
    static VLTextEditorWindowHooks windowHooks();

    // --- Themed colour and font ------------------------------------------------------------
    // At the end of the text only the typing attributes change; elsewhere
    // the storage formats the range.
    void setThemedColor(const VLThemedColor &color, const VLRange &range);
    void setThemedColor(const VLThemedColor &color);
    void setThemedFont(const std::shared_ptr<VLThemedFont> &font, const VLRange &range);
    void setThemedFont(const std::shared_ptr<VLThemedFont> &font);
    // What typed text gets: the attributes of the caret's format.
    QVariantMap typingAttributes() const;
    // The colour panel's action: colours a non-empty selection unless a
    // colour well is active.
    void colorChanged(const QColor &color);
    // The editor the colour panel colours: the focused text editor, if any.
    static VLNotesEditorView *colorPanelTarget();

    // --- Copy and paste ------------------------------------------------------------------
    // The context menu for a point of the viewport; the caller owns it.
    virtual QMenu *menuForEvent(const QPoint &viewportPoint);
    // Where the last paste put its text (after clean-up).
    VLRange pastedRange() const { return m_pastedRange; }
    // Inserts text in place of the selection as one edit, cleaned the way
    // pasted text is.
    void pasteAttributedString(VLAttributedString text, bool fromInsideApplication);
    // The clean-up of pasted text: characters XML cannot hold, tables
    // (never kept), links styled; the in-canvas editor removes indents too.
    virtual void cleanPastedText(VLAttributedString &text, bool fromInsideApplication) const;

    // --- Spelling ---------------------------------------------------------------------
    // Goes on with the spell-check pass from the end of the selection: in
    // this text, then (in-canvas editor) the topic's notes, (notes editor)
    // its screenplay, then the next topic.
    void checkSpelling();
    // The spelling panel's answers.
    void changeSpelling(const QString &replacement);
    void ignoreSpelling(const QString &word);
    // What the last check found (empty text for nothing).
    const VLSpellingPanelReport &spellingPanelReport() const { return m_spellingReport; }
    // As first responder the editor answers the spelling panel's buttons
    // ("checkSpelling:", "changeSpelling:", "ignoreSpelling:") while it
    // shows an editable text.
    bool respondsToSelector(const QString &selector) const override;
    void performSelector(const QString &selector, QAction *sender) override;
    // Check-while-typing ("TextCheckSpellingWhileTyping"): the misspelled
    // words marked in the text.
    VLSpellingUnderliner *spellingUnderliner() const { return m_spelling; }
    // The spelling items for a point of the viewport over a marked word,
    // added at the top of `menu`: the guesses (each replaces the word),
    // then "Ignore Spelling".
    void addSpellingItemsToMenu(QMenu *menu, const QPoint &viewportPoint);
    // Replaces a range of the text as a typed edit, the caret after it.
    void replaceTextInRange(const VLRange &range, const QString &replacement);
    // The spell checker's tag of the shown topic's document (0 for none).
    qint64 spellDocumentTag() const;

    // --- Keys -----------------------------------------------------------------------------
    // Escape: ends a running presentation, else nothing.
    void cancelOperation();

protected:
    // For the in-canvas editor: edits a storage owned (and written back) by
    // the topic's text part.
    VLNotesEditorView(VLTextStorage *storage, QWidget *parent);
    // Whether this is the notes pane's editor itself (ruler, placeholder,
    // focus notice, writing the notes back).
    virtual bool isNotesEditor() const { return true; }
    // After every processed change of the text.
    virtual void didChangeText() {}
    std::shared_ptr<VLDMap> shownMap() const;
    // Keeps the visual and its node without reading anything.
    void storeOwnerVisual(const std::shared_ptr<VLTextOwnerVisual> &visual);

    void paintEvent(QPaintEvent *event) override;
    // The thick and double lines and coloured strikethroughs of the shown
    // text, over what the text system drew.
    void paintOwnLines(double opacity = 1.0);
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void finishInitialization();
    void installDocument(std::unique_ptr<QTextDocument> document, const VLRange &selection);
    void refillDocument(const VLRange &selection);
    void documentContentsChanged(int position, int charsRemoved, int charsAdded);
    void storageProcessedEditing(int editedMask, int location, int length, int changeInLength);
    void writeBack();
    void removeListsFromDocument();
    void updateTypingAttributes();
    void setTypingAttributes(const QVariantMap &attributes);
    void resetCursorRects();
    // The pointing hand over links, the text cursor elsewhere.
    void updateCursorAtPoint(const QPoint &point);
    void showNoURLSelected(const QString &title);

    std::weak_ptr<VLTextOwnerVisual> m_ownerVisual;
    std::shared_ptr<VLDTopicNode> m_node;
    std::shared_ptr<VLDTopic> m_observedTopic;
    VLTextStorage *m_storage = nullptr;
    // The in-canvas editor edits its topic's text part's storage.
    bool m_usesOwnersStorage = false;
    std::unique_ptr<VLTextStorage> m_ownedStorage;
    std::unique_ptr<QTextDocument> m_document;
    bool m_initializationFinished = false;
    bool m_applyingDocumentChange = false;
    bool m_refilling = false;
    bool m_rulerVisible = false;
    bool m_hasFocus = false;
    TextConfiguration m_configuration;
    QUrl m_urlToOpen;
    VLRange m_pastedRange;
    VLSpellingPanelReport m_spellingReport;
    VLSpellingUnderliner *m_spelling = nullptr;
};
