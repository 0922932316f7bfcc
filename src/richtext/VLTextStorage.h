#pragma once

#include "platform/VLAttributedString.h"

#include <QColor>
#include <QObject>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTextDocument;
class QUrl;
class VLDColorSet;
class VLDFontSet;
class VLDTopicNode;
class VLNotification;
class VLThemedColor;
class VLThemedFont;
class VLXMLElement;

// The attributed text of one topic's title or notes, read from its
// `rich-text` element.  Next to the attributes the text system draws with it
// keeps, for every run, the run's rich-text attribute values under keys of
// its own ("VLAttribute:" plus the attribute name; the null marker where the
// element says "nil"), and beside every colour or font resolved from a
// themed value that themed value under the attribute name plus "(Themed)".
// Themed colours and fonts resolve against the colour set and font set of
// the topic's map.
//
// Owners: create it, set the topic node, colour set, font set and base
// attributes, regenerate it from the element, read it (or lay it out through
// textDocument), write convertToXMLElement back to the topic after each edit
// unless processingInternalUpdates is true, and call stopObserving before
// letting it go.
//
// Edits made through replaceCharacters and setAttributes are reported with
// didProcessEditing once the outermost beginEditing/endEditing group closes
// (at once outside a group).
class VLTextStorage : public QObject
{
    Q_OBJECT

public:
    using ElementPtr = std::shared_ptr<VLXMLElement>;

    // What an edit changed.
    enum EditMask { EditedAttributes = 1, EditedCharacters = 2 };

    // "VLAttribute:"
    static const QString AttributePrefix;
    // The value kept for an attribute the element sets to "nil".
    static QVariant nullMarker();
    static bool isNullMarker(const QVariant &value);

    VLTextStorage();
    ~VLTextStorage() override;

    // While one lives, the storages this thread fills share what equal base
    // attributes read as (for the same background, colour set and font set)
    // and what one base gives every run: the titles of a batch of topics of
    // a few styles (a pasted branch, a map being bound) are read against
    // bases made once each, not once per title.  Nothing a reading depends on
    // (the colour and font sets' contents, the font catalogue) may change
    // while it lives: keep it around one synchronous batch.  An inner one
    // leaves the outer one in charge.
    class SharedReading
    {
    public:
        SharedReading();
        ~SharedReading();
        SharedReading(const SharedReading &) = delete;
        SharedReading &operator=(const SharedReading &) = delete;

    private:
        friend class VLTextStorage;
        struct Data;
        static Data *current();
        std::unique_ptr<Data> m_data;
    };

    // --- Setup ---------------------------------------------------------------------
    // The node and the two sets are read and replaced atomically: the theme
    // reload runs on the thread that posts it.
    std::shared_ptr<VLDTopicNode> topicNode() const { return m_topicNode.load(); }
    void setTopicNode(const std::shared_ptr<VLDTopicNode> &node) { m_topicNode.store(node); }
    std::shared_ptr<VLDColorSet> colorSet() const { return m_colorSet.load(); }
    void setColorSet(const std::shared_ptr<VLDColorSet> &colorSet) { m_colorSet.store(colorSet); }
    std::shared_ptr<VLDFontSet> fontSet() const { return m_fontSet.load(); }
    void setFontSet(const std::shared_ptr<VLDFontSet> &fontSet) { m_fontSet.store(fontSet); }
    QColor currentBackgroundColor() const { return m_currentBackgroundColor; }
    void setCurrentBackgroundColor(const QColor &color) { m_currentBackgroundColor = color; }
    // From a text style dictionary ("VLAttribute:" keys with text values,
    // "VLAttribute:NSFont(Themed)" holding a themed font): the attributes of
    // a run carrying those values, less the text colour key.  Nothing
    // happens for an equal dictionary, nor for none while there is none.
    void setBaseAttributes(const std::optional<QVariantMap> &styleDictionary);
    const std::optional<QVariantMap> &baseAttributes() const { return m_baseAttributes; }

    // --- Reading ----------------------------------------------------------------------
    // The text becomes the element's text (the empty text for none).  A
    // positive point size forces every font to it and gives the simplified
    // reading: no colours of its own, no line spacing, no storage keys.
    void regenerateFromXMLElement(const ElementPtr &element, const QColor &backgroundColor, double pointSize);
    void regenerateFromXMLElement(const ElementPtr &element);
    // On white, at the size.
    void regenerateSimplifiedFromXMLElement(const ElementPtr &element, double pointSize);
    VLAttributedString attributedStringFromTextRuns(const std::vector<ElementPtr> &runs, const QColor &backgroundColor,
                                                    double pointSize);
    // The attributes of one run element; none (logged) for no element.
    std::optional<QVariantMap> attributesFromXMLElement(const ElementPtr &element, const QColor &backgroundColor,
                                                        double pointSize);

    // --- Writing ----------------------------------------------------------------------
    // A new `rich-text` element holding the text, run by run; linked runs are
    // grouped under `hyperlink` elements.  Characters XML cannot hold are
    // left out.
    ElementPtr convertToXMLElement();
    // One run's attributes into its `text-run`: the `media-element` of an
    // inline image, else every "VLAttribute:" key except the link.
    void addAttributesFromDictionary(const QVariantMap &attributes, const ElementPtr &element);
    // One run's characters as text nodes with `p` after each paragraph and
    // `br` after each line separator; a lone attachment character adds
    // nothing.
    static void insertParagraphAndLineMarkersForString(const QString &string, const ElementPtr &element);

    // --- Keeping the rich-text keys in step -------------------------------------------
    // Recomputes the "VLAttribute:" keys (and the themed font) of attributes
    // about to replace `oldAttributes`, so that they hold exactly what
    // differs from the base attributes.
    void updateAttributesDictionary(QVariantMap &newAttributes, const QVariantMap &oldAttributes);
    // The rule for one key: a value equal to the default is removed, an
    // unchanged one keeps the text it has, a changed one is stored (the null
    // marker for none).
    static void updateAttributesDictionary(QVariantMap &attributes, const QString &attributeName,
                                           const std::optional<QString> &existingValue,
                                           const std::optional<QString> &desiredValue,
                                           const std::optional<QString> &defaultValue);

    // The words of the element for the text system's codes.
    static QString stringForAlignment(int alignment);
    static QString stringForBaseWritingDirection(int direction);
    static QString stringForLineBreakMode(int mode);
    static QString stringForUnderlineStrikethroughStyle(int style);
    static QString stringForUnderlineStrikethroughPattern(int style);
    static QString stringForLigatures(int ligatures);
    // "28.00L 56.00R …"
    static QString tabStopStringFromArray(const QList<VLTabStop> &tabStops);

    // --- Text -------------------------------------------------------------------------
    const QString &string() const { return m_realStore.string(); }
    int length() const { return m_realStore.length(); }
    // A copy of the text.
    VLAttributedString attributedString() const { return m_realStore; }
    // Logged for an index past the end of a non-empty text.
    QVariantMap attributesAtIndex(int index, VLRange *effectiveRange = nullptr) const;
    // A range starting past the end is refused, one ending past it is cut
    // (both logged).  Outside internal updates marks changedText.
    void replaceCharacters(const VLRange &range, const QString &string);
    // Sets the attributes run by run, each run's rich-text keys recomputed
    // against what it held (as they are while regenerating).
    void setAttributes(const QVariantMap &attributes, const VLRange &range);
    // Built on setAttributes, so they keep the same bookkeeping.
    void addAttribute(const QString &name, const QVariant &value, const VLRange &range);
    void addAttributes(const QVariantMap &attributes, const VLRange &range);
    void removeAttribute(const QString &name, const VLRange &range);
    void beginEditing();
    // While one lives on the thread, a run of any storage whose attributes
    // are set or changed (setAttributes, addAttribute(s), removeAttribute)
    // that held what a run set before it held, on an equal base and the same
    // font set, and is given what that run was given, has its rich-text keys
    // brought in step the way that run's were instead of working them out
    // again: an edit over the titles of many topics of one style works each
    // kind of run out once.  Everything else the run holds stays its own.
    // Scopes nest; the remembered runs go with the outermost.
    class SharedRunEdits
    {
    public:
        SharedRunEdits();
        ~SharedRunEdits();
        SharedRunEdits(const SharedRunEdits &) = delete;
        SharedRunEdits &operator=(const SharedRunEdits &) = delete;

        struct Memo;
    };
    // An unmatched call is logged and ignored.
    void endEditing();
    int editing() const { return m_editing; }
    bool fixesAttributesLazily() const { return false; }

    // --- Themed formatting ------------------------------------------------------------
    // Text colour resolved against the colour set and the background under
    // the range; links keep the platform's blue for "Automatic".
    void setThemedColor(const VLThemedColor &color, const VLRange &range);
    // Any other colour attribute (underline, strikethrough, background): the
    // themed value beside the colour it resolves to, against the colour set
    // and the background under each run.
    void setThemedColorAttribute(const QString &attribute, const VLThemedColor &color, const VLRange &range);
    // The font set's face for every font run of the range, sizes and traits
    // kept.
    void setThemedFont(const std::shared_ptr<VLThemedFont> &font, const VLRange &range);

    // --- Layout and editing through the text system -----------------------------------
    // A document holding the text for layout and editing; every run's
    // attributes travel with it, so that reading it back loses nothing.
    std::unique_ptr<QTextDocument> textDocument() const;
    // Mirrors an edit made in a document from textDocument (the arguments of
    // its contentsChange signal) into the storage: replaced characters and
    // changed formatting go through replaceCharacters and setAttributes.
    void applyTextDocumentChange(const QTextDocument &document, int position, int charsRemoved, int charsAdded);

    // --- Theme ------------------------------------------------------------------------
    void reloadTheme(const VLNotification &notification);
    // Fills a missing colour set or font set from the topic node's map.
    void updateColorSetAndFontSet();
    void stopObserving();

    // --- State ------------------------------------------------------------------------
    bool processingInternalUpdates() const { return m_processingInternalUpdates; }
    bool changedText() const { return m_changedText; }
    void setChangedText(bool changed) { m_changedText = changed; }
    int newCaratLocation() const { return m_newCaratLocation; }
    bool regenerating() const { return m_regenerating; }
    void setRegenerating(bool regenerating) { m_regenerating = regenerating; }
    double minTextSize() const { return m_minTextSize; }
    void setMinTextSize(double size) { m_minTextSize = size; }

    // The colour set and font set in effect for a map's node: the map's own,
    // else its theme's (a font set without fonts counts as none).
    static std::shared_ptr<VLDColorSet> derivedColorSetForNode(VLDTopicNode *node);
    static std::shared_ptr<VLDFontSet> derivedFontSetForNode(VLDTopicNode *node);
    // The notes text style in effect: the map's own, else its theme's
    // (none when neither holds one).
    static std::optional<QVariantMap> derivedNotesTextStyleDictionaryForNode(VLDTopicNode *node);
    // The tool tip of a link: its address with the percent escapes undone.
    static QString toolTipForLink(const QUrl &url);
    // The user's font at its default size (12 points).
    static QFont userFont();

signals:
    // The edits of one group: an EditMask, the changed range in the text as
    // it is now, and the change in length.
    void didProcessEditing(int editedMask, int location, int length, int changeInLength);

private:
    class ThemeRelay;
    struct BaseValueTexts;
    struct RunBase;

    void edited(int mask, const VLRange &range, int changeInLength);
    void processEditing();
    void fillColorSetAndFontSetQuietly();
    QFont workingBaseFont() const;
    // What the base gives every run, made once while a regeneration or an
    // edit group lasts (see RunBase).
    RunBase &runBase();
    void dropRunBaseOutsideGroups();
    // Each run of the range changed by `change` from what it holds, then
    // set as setAttributes sets it.
    void changeEachRun(const VLRange &range, const std::function<void(QVariantMap &)> &change);
    // updateAttributesDictionary, through the shared run edits when a scope
    // is open (`base` from sharedBase, -1 for none).
    void bringRunInStep(QVariantMap &updated, const QVariantMap &old, int base);
    int sharedBase();
    QVariant resolvedColor(const QString &text, const QColor &background, QVariantMap &result,
                           const QString &attribute);

    VLAttributedString m_realStore;
    std::atomic<std::shared_ptr<VLDTopicNode>> m_topicNode;
    std::optional<QVariantMap> m_baseAttributes;
    std::atomic<std::shared_ptr<VLDColorSet>> m_colorSet;
    std::atomic<std::shared_ptr<VLDFontSet>> m_fontSet;
    QColor m_currentBackgroundColor = Qt::white;
    bool m_regenerating = false;
    bool m_processingInternalUpdates = false;
    bool m_observing = false;
    // Links of the observing storages (see ThemeRelay).
    VLTextStorage *m_themePrevious = nullptr;
    VLTextStorage *m_themeNext = nullptr;
    bool m_changedText = false;
    qint32 m_newCaratLocation = 0;
    int m_editing = 0;
    int m_editedMask = 0;
    VLRange m_editedRange;
    int m_changeInLength = 0;
    double m_minTextSize = 0.0;
    // The base's value texts, kept while the base and its font stay the
    // same: every run of an edit is compared with them.
    std::unique_ptr<BaseValueTexts> m_baseValueTexts;
    // Shared with the storages of a SharedReading.
    std::shared_ptr<RunBase> m_runBase;
    int m_regenerateDepth = 0;
};
