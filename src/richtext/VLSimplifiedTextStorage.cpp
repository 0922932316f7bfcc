/*
 * Keeps the simplified text an outline cell edits and passes edits on to the topic's own storage.
 * Characters go to both stores at the same offsets. Attributes are first stripped and set to the
 * outline size, then compared run by run with each store, and what differs is added there. The
 * topic's pass puts its own font size back in before comparing. Both depend on the two texts
 * having equal length, so the copy has to be filled with the topic's text before the initializing
 * flag is cleared.
 */
#include "richtext/VLSimplifiedTextStorage.h"

#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"
#include "richtext/VLTextStorage.h"

#include <QFont>
#include <QImage>

VL_LOGGER(VLSimplifiedTextStorage)

namespace {

namespace A = VLTextAttribute;

// Keys whose values equal the run's are dropped: only differences are added.
QVariantMap differingAttributes(QVariantMap attributes, const QVariantMap &run)
{
    for (auto it = attributes.begin(); it != attributes.end();) {
        const auto existing = run.constFind(it.key());
        if (existing != run.constEnd() && existing.value() == it.value())
            it = attributes.erase(it);
        else
            ++it;
    }
    return attributes;
}

QList<std::pair<VLRange, QVariantMap>> runsOf(const VLAttributedString &text, const VLRange &range)
{
    // Gathered into a list first, because setAttributes changes the same text while it goes
    // through these runs.
    QList<std::pair<VLRange, QVariantMap>> runs;
    text.enumerateAttributes(range, [&](const QVariantMap &attributes, const VLRange &run, bool &) {
        runs.append({run, attributes});
    });
    return runs;
}

} // namespace

VLSimplifiedTextStorage::VLSimplifiedTextStorage() = default;
VLSimplifiedTextStorage::~VLSimplifiedTextStorage() = default;

double VLSimplifiedTextStorage::outlineTextSize()
{
    return VLDTopicNode::outlineTextPointSize();
}

QVariantMap VLSimplifiedTextStorage::attributesAtIndex(int index, VLRange *effectiveRange) const
{
    return m_backingStore.attributesAtIndex(index, effectiveRange);
}

void VLSimplifiedTextStorage::replaceCharacters(const VLRange &range, const QString &string)
{
    QString text = string;
    if (text.isNull()) {
        VLLogError(QStringLiteral("Trying to replace characters with nil string!"));
        text = QLatin1String("");
    }
    // The topic takes the same range as the copy, so this relies on both texts still matching.
    // Once the topic's storage is destroyed the QPointer reads null and edits stay in the copy.
    if (!m_initializing && m_mainTextStorage)
        m_mainTextStorage->replaceCharacters(range, text);
    const int before = m_backingStore.length();
    m_backingStore.replaceCharacters(range, text);
    // The range covers the new text, not the replaced one: putting "ab" over 3 characters at 5
    // records {5, 2} and a length change of -1.
    m_lastEdit = {2, {range.location, int(text.size())}, m_backingStore.length() - before};
}

void VLSimplifiedTextStorage::appendAttributedString(const VLAttributedString &text)
{
    // Read before the insertion, since afterwards it would count the new text too. Runs are
    // relative to the appended text: with 10 characters present, its run {0, 4} becomes {10, 4}.
    const int at = length();
    replaceCharacters({at, 0}, text.string());
    text.enumerateAttributes(text.fullRange(), [&](const QVariantMap &attributes, const VLRange &run, bool &) {
        setAttributes(attributes, {at + run.location, run.length});
    });
}

void VLSimplifiedTextStorage::updateAttributesDictionary(QVariantMap &attributes)
{
    for (const QString &name : {A::ForegroundColor, A::BackgroundColor, A::StrokeColor, A::UnderlineColor,
                                A::StrikethroughColor, A::Shadow}) {
        attributes.remove(name);
        attributes.remove(A::themedKey(name));
    }
    // The iterator moves on through erase's return value; the erased one may not be advanced.
    for (auto it = attributes.begin(); it != attributes.end();) {
        if (it.key().startsWith(VLTextStorage::AttributePrefix))
            it = attributes.erase(it);
        else
            ++it;
    }
    const auto attachmentValue = attributes.constFind(A::Attachment);
    if (attachmentValue == attributes.constEnd())
        return;
    VLTextAttachment attachment = attachmentValue.value().value<VLTextAttachment>();
    if (attachment.image.isNull())
        return;
    // The shorter side becomes the text size and the other follows in proportion. At size 12 an
    // image of 200 × 100 becomes 24 × 12, one of 100 × 200 becomes 12 × 24 and a square one 12 ×
    // 12. Images smaller than that are enlarged by the same rule.
    const double side = outlineTextSize();
    const double width = attachment.image.width();
    const double height = attachment.image.height();
    QSizeF size(side, side);
    if (width > height)
        size = {side * width / height, side};
    else if (height > width)
        size = {side, side * height / width};
    attachment.image = attachment.image.scaled(qRound(size.width()), qRound(size.height()), Qt::IgnoreAspectRatio,
                                               Qt::SmoothTransformation);
    attributes.insert(A::Attachment, QVariant::fromValue(attachment));
}

void VLSimplifiedTextStorage::setAttributes(const QVariantMap &attributes, const VLRange &range)
{
    // Worked on as a copy; both stores below are compared with this one stripped set.
    QVariantMap stripped = attributes;
    updateAttributesDictionary(stripped);
    const double size = outlineTextSize();
    const auto fontValue = stripped.constFind(A::Font);
    if (fontValue != stripped.constEnd() && fontValue.value().typeId() == QMetaType::QFont) {
        QFont font = fontValue.value().value<QFont>();
        if (font.pointSizeF() != size) {
            font.setPointSizeF(size);
            stripped.insert(A::Font, font);
        }
    }
    // updateAttributesDictionary drops the themed keys of colours and shadows but not the font's,
    // so that one goes here.
    stripped.remove(A::themedKey(A::Font));

    // Attributes are added, never taken away, so that the topic keeps what
    // the outline does not show; an image is the exception: characters typed
    // beside one take its attributes first, and must not stay images.
    const bool attachment = stripped.contains(A::Attachment);
    for (const auto &[run, current] : runsOf(m_backingStore, range)) {
        const QVariantMap added = differingAttributes(stripped, current);
        if (!added.isEmpty())
            m_backingStore.addAttributes(added, run);
        if (!attachment && current.contains(A::Attachment))
            m_backingStore.removeAttribute(A::Attachment, run);
    }

    // Compared afresh with the topic's runs, because these can be divided differently from the
    // copy's and hold other values: what is already right in the copy may still be missing here.
    if (!m_initializing && m_mainTextStorage) {
        VLTextStorage &main = *m_mainTextStorage;
        main.beginEditing();
        for (const auto &[run, current] : runsOf(main.attributedString(), range)) {
            QVariantMap wanted = stripped;
            const QVariant ownFont = current.value(A::Font);
            const auto outlineFont = wanted.constFind(A::Font);
            if (outlineFont != wanted.constEnd() && ownFont.typeId() == QMetaType::QFont) {
                // The topic keeps its own sizes.
                QFont font = outlineFont.value().value<QFont>();
                // With an outline size of 13, bold laid over a 24 point topic run gives 24 point
                // bold. A topic run that has no font yet takes the outline font with its size.
                font.setPointSizeF(ownFont.value<QFont>().pointSizeF());
                wanted.insert(A::Font, font);
            }
            const QVariantMap added = differingAttributes(wanted, current);
            if (!added.isEmpty())
                main.addAttributes(added, run);
            if (!attachment && current.contains(A::Attachment))
                main.removeAttribute(A::Attachment, run);
        }
        main.endEditing();
    }
    // Records the whole range asked for, even where every run already matched and nothing was
    // added.
    m_lastEdit = {1, range, 0};
}
