#pragma once

#include "styles/VLDStyleSubRecord.h"
#include "styles/VLOutlineNumberFormatItem.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// Posted with a topic node as object when the outline numbers of its
// descendants must be computed again.
extern const QString InvalidateChildrenOutlineNumbersNotification; // "InvalidateChildrenOutlineNumbers"

// The format that numbers one level: the item that applies and, when the
// item is reused past the end of its list, by how many levels (0 when the
// item was defined for exactly that level).
struct VLOutlineLevelFormat
{
    std::shared_ptr<VLOutlineNumberFormatItem> levelFormatStyle;
    int levelDifference = 0;
};

// What the numbering rules need of a topic node.  The topic node class
// specialises it; the rules are templates over the node type so that this
// layer does not depend on the tree:
//
//   template <> struct VLOutlineNumberingTraits<VLDTopicNode> {
//       static VLDTopicNode *parent(VLDTopicNode *node);
//       static bool isFloatingTopicOrCallout(VLDTopicNode *node);
//       static int outlineNumberDepth(VLDTopicNode *node);                  // cascaded depth
//       static VLOutlineFormatList outlineFormatArray(VLDTopicNode *node);  // cascaded list
//       static QList<VLDTopicNode *> orderedChildrenTopics(VLDTopicNode *node);
//       static void refreshOutlineNumbers(VLDTopicNode *node);
//   };
template <class Node>
struct VLOutlineNumberingTraits;

// The record of how a topic numbers its descendants (`children-outline-
// numbering-style` under the topic's style), plus the numbering rules
// themselves: which topics are numbered, which format applies at which
// depth, and how a number is written as digits, letters or Roman numerals.
//
// Every value is optional (a null QVariant, an absent list or dictionary);
// the cascade resolves absent values, finally from defaultValueForKey.
//
//   <children-outline-numbering-style depth="2" restart-numbering="True">
//     <format-array><outline-format style="RomanUpperCase" separator=")"/></format-array>
//     <text-style font-size="12"/>
//   </children-outline-numbering-style>
class VLDOutlineStyle : public VLDStyleSubRecord
{
    Q_OBJECT
    Q_PROPERTY(QVariant depth READ depth WRITE setDepth)
    Q_PROPERTY(QVariant formatArray READ formatArrayValue WRITE setFormatArrayValue)
    Q_PROPERTY(QVariant restartNumbering READ restartNumbering WRITE setRestartNumbering)
    Q_PROPERTY(QVariant textStyleDictionary READ textStyleDictionaryValue WRITE setTextStyleDictionaryValue)

public:
    explicit VLDOutlineStyle(Passkey passkey);
    ~VLDOutlineStyle() override;

    // An empty record whose element is `children-outline-numbering-style`.
    static std::shared_ptr<VLDOutlineStyle> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDOutlineStyle> initWithElement(const ElementPtr &element, VLPersistentDocument *document);

    // Reads depth, the format list, restart flag and text style, in that
    // order, through the setters.
    void populateFromElement() override;

    // --- Values ---------------------------------------------------------------

    // Integer: n > 0 numbers n levels, -1 every level, 0 none, -2 leaves it
    // to the ancestors.  Undoable; written as `depth` ("%ld").
    QVariant depth() const { return m_depth; }
    void setDepth(const QVariant &depth);
    // Entry i formats the numbers i + 1 levels below the topic.  Undoable;
    // written as `format-array` (also when empty).
    const std::optional<VLOutlineFormatList> &formatArray() const { return m_formatArray; }
    void setFormatArray(const std::optional<VLOutlineFormatList> &formatArray);
    // Boolean.  Undoable; written as `restart-numbering`.
    QVariant restartNumbering() const { return m_restartNumbering; }
    void setRestartNumbering(const QVariant &restartNumbering);
    // Text attributes of the number text ("VLAttribute:" keys).  Undoable;
    // written as the child `text-style`.
    const std::optional<QVariantMap> &textStyleDictionary() const { return m_textStyleDictionary; }
    void setTextStyleDictionary(const std::optional<QVariantMap> &textStyleDictionary);

    // The key-value forms: a null QVariant for absent, a QVariantList of
    // std::shared_ptr<VLOutlineNumberFormatItem>, a QVariantMap.
    QVariant formatArrayValue() const;
    void setFormatArrayValue(const QVariant &value);
    QVariant textStyleDictionaryValue() const;
    void setTextStyleDictionaryValue(const QVariant &value);

    // --- Reactions to numbering changes -----------------------------------------

    // While the owner is a topic's view record, a change of depth, restart
    // flag or format list (and each of them once when observing starts)
    // makes the topic's descendants renumber: InvalidateChildrenOutlineNumbers
    // is posted with the topic (the topic node then pushes fresh numbers down
    // its branch).  A depth that is positive or -1 first asks the owning
    // style to switch numbering on for the descendants within reach, through
    // this handler, which the style accessors install.
    using EnsureChildrenNumberingHandler = std::function<void(VLDataObject *topicNodeStyle)>;
    static void setEnsureChildrenNumberingEnabledHandler(EnsureChildrenNumberingHandler handler);

    // --- Comparison ---------------------------------------------------------------

    // Depth and restart flag by the default-aware rule, the format list and
    // the text style both absent or both present and equal.
    bool isEqualToOutlineStyle(const VLDataObject *other) const;
    bool isEqual(const VLDataObject *other) const override { return isEqualToOutlineStyle(other); }
    QVariant defaultValue(const QString &key) const override { return defaultValueForKey(key); }

    // --- Lifecycle ------------------------------------------------------------------

    // Reports changes of all four values to the owner
    // ("childrenOutlineNumberingStyle." + key), so that the owner's cache of
    // values the cascade did not find (a text style, say) is emptied, and
    // renumbers as above.
    void startObserving() override;

    // --- Class operations -------------------------------------------------------------

    // formatArray: an empty list; depth: -2; restartNumbering: false;
    // textStyleDictionary: none.  Any other key raises "Unknown key exception".
    static QVariant defaultValueForKey(const QString &key);

    // Number v in a format: "Numeric" decimal digits; "AlphaUpperCase" /
    // "AlphaLowerCase" the letter form; "RomanUpperCase" / "RomanLowerCase"
    // the Roman form.  Null when the form has no text for v; an unknown
    // format is logged ("Unknown number format: %@") and gives null.
    static QString convertNumber(int number, const QString &setting);
    // 1..677: "a".."z", "aa".."za" (lower case); null otherwise.
    static QString convertNumberToLetters(int number);
    // 1..4,999,999 in lower case ("mcmxciv"; past four thousand the
    // thousands take the symbols of the units, so 6000 reads "vi"); null
    // otherwise.
    static QString convertNumberToRomanNumerals(int number);
    // The text a topic's sequence number gets from its parent's level
    // format: plain digits without a format; only the converted number for a
    // reused format; prefix, number and suffix otherwise.  A number the
    // format cannot write (a letter format past 677, say) falls back to its
    // decimal digits, so a topic always gets a number text.
    static QString formattedNumber(int number, const std::optional<VLOutlineLevelFormat> &format);

    // Whether the descendants baseLevel + 1 levels below node are numbered.
    template <class Node>
    static bool getAutomaticRelatedLevelForTopicNode(Node *node, int baseLevel);
    // The format for the descendants level + 1 levels below node (0: its
    // children); none without a node or without a format anywhere.
    template <class Node>
    static std::optional<VLOutlineLevelFormat> findStyleForTopicNode(Node *node, int relatedLevel);
    // Recomputes the numbers of node's descendants: each child topic
    // refreshes its own number and then its children, in order.
    template <class Node>
    static void setOutlineNumberForChildren(Node *node);
    // Whether any outline record of the process holds a depth of its own;
    // while none does, no topic anywhere is numbered.
    static bool anyRecordHoldsADepth();

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;
    std::shared_ptr<VLDStyleSubRecord> makeEmptyRecord() const override;
    QString ownerKeyPathPrefix() const override { return QStringLiteral("childrenOutlineNumberingStyle"); }

private:
    void numberingKeyChanged(const QString &key);
    void depthChanged(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                      const QVariant &userInfo);
    void restartNumberingChanged(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                 const QVariant &userInfo);
    void formatArrayChanged(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                            const QVariant &userInfo);

    QVariant m_depth;
    std::optional<VLOutlineFormatList> m_formatArray;
    QVariant m_restartNumbering;
    std::optional<QVariantMap> m_textStyleDictionary;
};

template <class Node>
bool VLDOutlineStyle::getAutomaticRelatedLevelForTopicNode(Node *node, int baseLevel)
{
    using Traits = VLOutlineNumberingTraits<Node>;
    // Walked as a loop: a -2 depth hands the question to the parent, one
    // level further away.
    while (node) {
        const int depth = Traits::outlineNumberDepth(node);
        if (Traits::isFloatingTopicOrCallout(node))
            return depth == -1 || depth > baseLevel;
        if (depth == -1)
            return true;
        if (depth != -2)
            return depth > baseLevel;
        node = Traits::parent(node);
        ++baseLevel;
    }
    return false;
}

template <class Node>
std::optional<VLOutlineLevelFormat> VLDOutlineStyle::findStyleForTopicNode(Node *node, int relatedLevel)
{
    using Traits = VLOutlineNumberingTraits<Node>;
    if (!node)
        return std::nullopt;
    const VLOutlineFormatList formats = Traits::outlineFormatArray(node);
    const int count = int(formats.size());
    if (count > relatedLevel)
        return VLOutlineLevelFormat{formats.at(relatedLevel), 0};
    const std::optional<VLOutlineLevelFormat> fromParent =
        findStyleForTopicNode<Node>(Traits::parent(node), relatedLevel + 1);
    if (count == 0)
        return fromParent;
    const int difference = relatedLevel + 1 - count;
    if (fromParent && difference > fromParent->levelDifference)
        return fromParent;
    return VLOutlineLevelFormat{formats.at(count - 1), difference};
}

template <class Node>
void VLDOutlineStyle::setOutlineNumberForChildren(Node *node)
{
    using Traits = VLOutlineNumberingTraits<Node>;
    if (!node)
        return;
    for (Node *child : Traits::orderedChildrenTopics(node)) {
        Traits::refreshOutlineNumbers(child);
        setOutlineNumberForChildren<Node>(child);
    }
}
