/*
 * Keeps the part's size equal to its text measured on one line. A new text is stored and measured
 * between the will-change and did-change calls, so an observer of the key already finds the new
 * size when the change is announced. An empty text gives an empty size.
 */
#include "shapes/VLVOutlineNumberPartModel.h"

#include "richtext/VLTextStorage.h"

#include <QFontMetricsF>

VLVOutlineNumberPartModel::VLVOutlineNumberPartModel() = default;
VLVOutlineNumberPartModel::~VLVOutlineNumberPartModel() = default;

void VLVOutlineNumberPartModel::setOutlineNumber(const QString &outlineNumber)
{
    if (outlineNumber == m_outlineNumber)
        return;
    const QString key = QStringLiteral("outlineNumber");
    willChangeValueForKey(key);
    m_outlineNumber = outlineNumber;
    refreshSize();
    didChangeValueForKey(key);
    raiseWindowsStyleEventWithName(VLPartRenderInvalidEvent);
}

void VLVOutlineNumberPartModel::refreshSize()
{
    // One line, never wrapped: the advance width and the line height.
    const QFontMetricsF metrics(VLTextStorage::userFont());
    const QSizeF used =
        m_outlineNumber.isEmpty() ? QSizeF() : QSizeF(metrics.horizontalAdvance(m_outlineNumber), metrics.height());
    setSize(used);
}
