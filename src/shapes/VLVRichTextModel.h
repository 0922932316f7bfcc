#pragma once

#include "platform/VLAttributedString.h"
#include "richtext/VLTextEditingSupport.h"
#include "shapes/VLVPartsPlaceholder.h"

#include <QFont>
#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <optional>

class VLKVOKeyForwarder;
class VLDTopicNode;
class VLMTopicShapeModelBase;
class VLNotification;
class VLTextStorage;
class VLUndoManager;
class VLXMLElement;

// The event raised when the text moved without changing its size.
extern const QString VLPositionChanged;
// Posted (object: the text part) when a part still observed goes away, so
// that an open editor lets go of it.
extern const QString VLRichTextDisappearingNotification; // "RichTextDisappearing"

// A topic's title (part type 1): its text storage, filled from the topic's
// `rich-text` element, measured with Qt's text layout, and every edit made in
// the storage written back to the topic as one undoable "Edit Topic Title".
//
// The storage is built the first time something asks for it (drawing the
// title, editing it): a large map holds a measurement for each title, and a
// storage only for those shown or edited.  Until then each measurement fills
// a storage of its own for the moment it takes.
//
// Size: without a preferred text width the title wraps at 400 points and then
// takes the width of its longest line; a preferred width fixes the text
// width (never below 10); a preferred height is a minimum.  The part adds a
// margin of 3 on every side.
//
// Threads: a text part lives on the main thread and measures only there.
class VLVRichTextModel : public VLVPartsPlaceholder
{
    Q_OBJECT

public:
    // The width a title without a preferred width wraps at.
    static constexpr double DefaultWrapWidth = 400.0;
    // The narrowest text.
    static constexpr double MinimumTextWidth = 10.0;
    // Space the text system keeps at each end of a line.
    static constexpr double LineFragmentPadding = 0.5;

    VLVRichTextModel();
    ~VLVRichTextModel() override;
    // Measures the node's title once; the part observes nothing until
    // startObserving.
    static std::shared_ptr<VLVRichTextModel> initWithShapeModel(VLMTopicShapeModelBase *shapeModel,
                                                                VLDTopicNode *topicNode);

    // The base text attributes of a node's title: its view record's resolved
    // text style.  (None until the styles carry a text style: titles then read
    // from the user font.)
    static std::optional<QVariantMap> topicTextStyleDictionary(VLDTopicNode *node);

    VLDTopicNode *topicNode() const { return m_topicNode; }
    void setTopicNode(VLDTopicNode *node) { m_topicNode = node; }
    VLMTopicShapeModelBase *shapeModel() const { return m_shapeModel; }
    void setShapeModel(VLMTopicShapeModelBase *shapeModel) { m_shapeModel = shapeModel; }
    // The same margin for every title.
    const VLVThickness &contentMargin() const { return s_contentMargin; }
    double textMinHeight() const { return m_textMinHeight; }
    // The title's storage, built on the first call (none for a part made
    // without a node).
    VLTextStorage *textStorage() const;
    bool hasTextStorage() const { return m_textStorage != nullptr; }
    // Whether textStorage gives one (a part made by initWithShapeModel).
    bool providesTextStorage() const { return m_hasTitle; }
    // The title's length and the point size of its smallest font (1000 for
    // none), read without building the storage.
    int textLength() const;
    double minTextSize() const;
    bool textChangedSinceLastRender() const { return m_textChangedSinceLastRender; }
    void setTextChangedSinceLastRender(bool changed) { m_textChangedSinceLastRender = changed; }
    double lastDrawnScaleFactor() const { return m_lastDrawnScaleFactor; }
    void setLastDrawnScaleFactor(double factor) { m_lastDrawnScaleFactor = factor; }
    // The width the text is laid out in for drawing (its container width).
    double layoutWidth() const { return m_layoutWidth; }

    // --- Editing ------------------------------------------------------------------

    // The in-place editor attaches its text view while it edits this title;
    // the part then counts as being edited.  What is typed meanwhile undoes
    // as one step.
    void setTextView(QObject *textView);
    QObject *textView() const { return m_textView; }
    bool isBeingEdited() const { return !m_textView.isNull(); }
    // Whether the editor holds an open input-method composition.
    void setHasMarkedText(bool marked) { m_hasMarkedText = marked; }
    bool hasMarkedText() const { return m_hasMarkedText; }

    // --- Size -----------------------------------------------------------------------

    void setSize(QSizeF size) override;
    // Sets the height without any event (the arrangement's row height).
    void forceSetHeight(double height);
    // Whether the text takes more than one line.
    bool isTextWrapping() const { return m_lineCount > 1; }
    // The lines of the last measurement (0 before any).
    int lineCount() const { return m_lineCount; }
    QRectF bounds() const { return QRectF(QPointF(), size()); }
    // Measures the text and sets the size.
    void recalculateSize();
    // The same for many titles at once: their texts are copied here and laid
    // out in parallel on the thread pool, the sizes set here.
    static void recalculateSizes(const QList<VLVRichTextModel *> &parts);
    // Forgets the last layout, so that the next measurement lays the text out
    // again (after the fonts themselves changed).
    void invalidateMeasurement();
    // The text's width laid out without any wrapping.
    double unwrappedTextWidth() const;
    void notifyPositionChanged();
    void doItNow();

    // --- Following the topic ----------------------------------------------------------

    void startObserving();
    void stopObserving() override;
    // Refreshes colour set, font set, base attributes and colours; forced,
    // regenerates the text too.
    void invalidate(bool force);
    void invalidate() { invalidate(false); }
    // After the topic's colours were worked out anew: as invalidate, unless
    // the text was made against the background and the colour and font sets
    // it would be made against now, when a fresh text would come out the
    // same.
    void refreshColors();

    // The storage's delegate call for every edit: writes the whole title back
    // into the topic (undoable, "Edit Topic Title").
    void textStorageWillProcessEditing();

    // Handlers.
    void viewChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                               const QVariant &userInfo);
    void topicChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                const QVariant &userInfo);
    void topicNodeWillBeRemovedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                          const QVariant &userInfo);
    void preferredSizeChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                        const QVariant &userInfo);
    void textChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                               const QVariant &userInfo);
    void sizeNeedsRecalculation(const VLNotification &notification);
    void textChangedDuringUndo(const VLNotification &notification);
    void textChangedProgrammatically(const VLNotification &notification);

private:
    static void removeViewKeys(VLKVOKeyForwarder &keys, VLObject *view);
    struct TitleMeasurementValue
    {
        double width = 0;
        double height = 0;
        int lineCount = 0;
    };
    struct MeasureKey
    {
        QString text;
        QFont baseFont;
        double width = 0;
        QList<std::pair<VLRange, QFont>> fonts;
        // Kerning widens the lines too.
        QList<std::pair<VLRange, double>> kerns;
        bool operator==(const MeasureKey &other) const = default;
    };
    struct MeasureRequest;
    struct MeasureResult;
    MeasureRequest measureRequest() const;
    static MeasureResult measure(const MeasureRequest &request);
    void applyMeasurement(const MeasureRequest &request, const MeasureResult &result);
    void startObservingView();
    void stopObservingView();
    void startObservingTopic();
    void stopObservingTopic();
    void prepareStorage(VLTextStorage &storage) const;
    // A storage filled with the title as it is now.
    std::unique_ptr<VLTextStorage> filledStorage() const;
    void regenerate();
    QColor backgroundColor() const;

    VLMTopicShapeModelBase *m_shapeModel = nullptr;
    static inline const VLVThickness s_contentMargin{3, 3, 3, 3};
    VLDTopicNode *m_topicNode = nullptr;
    double m_textMinHeight = 0;
    // Built on demand (see textStorage).
    mutable std::unique_ptr<VLTextStorage> m_textStorage;
    // Whether the part has a title to fill a storage from.
    bool m_hasTitle = false;
    // What the last measurement read, for a part without its storage.
    int m_measuredLength = 0;
    double m_measuredMinTextSize = 1000.0;
    bool m_alteringDimensionsInternally = false;
    bool m_textChangedSinceLastRender = true;
    double m_lastDrawnScaleFactor = 1.0;
    double m_layoutWidth = DefaultWrapWidth;
    int m_lineCount = 0;
    std::optional<std::pair<MeasureKey, TitleMeasurementValue>> m_lastMeasurement;
    bool m_observing = false;
    QPointer<QObject> m_textView;
    // The run of typing of the editor's sitting on the topic's undo manager.
    QPointer<VLUndoManager> m_typingUndoManager;
    quint64 m_typingRun = 0;
    bool m_hasMarkedText = false;
    // While the part writes its storage back to the topic's title.
    bool m_writingTitleBack = false;
    std::weak_ptr<VLObject> m_observedView;
    std::weak_ptr<VLObject> m_observedTopic;
    // The key registrations on the node, its view and its topic go through
    // it (while observing).
    std::shared_ptr<VLKVOKeyForwarder> m_keys;
    std::weak_ptr<VLObject> m_observedNode;
};
