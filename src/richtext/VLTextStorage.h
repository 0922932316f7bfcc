#pragma once

#include "platform/VLAttributedString.h"

#include <QColor>
#include <QObject>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

class VLDColorSet;
class VLDFontSet;
class VLDTopicNode;
class VLNotification;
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
// attributes, regenerate it from the element, read it, and call
// stopObserving before letting it go.
class VLTextStorage : public QObject
{
    Q_OBJECT

public:
    using ElementPtr = std::shared_ptr<VLXMLElement>;

    // "VLAttribute:"
    static const QString AttributePrefix;
    // The value kept for an attribute the element sets to "nil".
    static QVariant nullMarker();
    static bool isNullMarker(const QVariant &value);

    VLTextStorage();
    ~VLTextStorage() override;

    // --- Setup ---------------------------------------------------------------------
    std::shared_ptr<VLDTopicNode> topicNode() const { return m_topicNode; }
    void setTopicNode(const std::shared_ptr<VLDTopicNode> &node) { m_topicNode = node; }
    std::shared_ptr<VLDColorSet> colorSet() const { return m_colorSet; }
    void setColorSet(const std::shared_ptr<VLDColorSet> &colorSet) { m_colorSet = colorSet; }
    std::shared_ptr<VLDFontSet> fontSet() const { return m_fontSet; }
    void setFontSet(const std::shared_ptr<VLDFontSet> &fontSet) { m_fontSet = fontSet; }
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
    VLAttributedString attributedStringFromTextRuns(const std::vector<ElementPtr> &runs,
                                                    const QColor &backgroundColor, double pointSize);
    // The attributes of one run element; none (logged) for no element.
    std::optional<QVariantMap> attributesFromXMLElement(const ElementPtr &element, const QColor &backgroundColor,
                                                        double pointSize);

    // --- Text -------------------------------------------------------------------------
    const QString &string() const { return m_realStore.string(); }
    int length() const { return m_realStore.length(); }
    // A copy of the text.
    VLAttributedString attributedString() const { return m_realStore; }
    // Logged for an index past the end of a non-empty text.
    QVariantMap attributesAtIndex(int index, VLRange *effectiveRange = nullptr) const;

    // --- Theme ------------------------------------------------------------------------
    void reloadTheme(const VLNotification &notification);
    // Fills a missing colour set or font set from the topic node's map.
    void updateColorSetAndFontSet();
    void stopObserving();

    // --- State ------------------------------------------------------------------------
    bool processingInternalUpdates() const { return m_processingInternalUpdates; }
    bool regenerating() const { return m_regenerating; }
    void setRegenerating(bool regenerating) { m_regenerating = regenerating; }
    double minTextSize() const { return m_minTextSize; }
    void setMinTextSize(double size) { m_minTextSize = size; }

    // The colour set and font set in effect for a map's node: the map's own,
    // else its theme's (a font set without fonts counts as none).
    static std::shared_ptr<VLDColorSet> derivedColorSetForNode(VLDTopicNode *node);
    static std::shared_ptr<VLDFontSet> derivedFontSetForNode(VLDTopicNode *node);
    // The user's font at its default size (12 points).
    static QFont userFont();

private:
    QFont workingBaseFont() const;
    QVariant resolvedColor(const QString &text, const QColor &background, QVariantMap &result,
                           const QString &attribute);

    VLAttributedString m_realStore;
    std::shared_ptr<VLDTopicNode> m_topicNode;
    std::optional<QVariantMap> m_baseAttributes;
    std::shared_ptr<VLDColorSet> m_colorSet;
    std::shared_ptr<VLDFontSet> m_fontSet;
    QColor m_currentBackgroundColor = Qt::white;
    bool m_regenerating = false;
    bool m_processingInternalUpdates = false;
    bool m_observing = false;
    double m_minTextSize = 0.0;
};
