/*
 * Gives a character its own copy of a formatted text, with the first paragraph's block format,
 * left-aligned, applied to every paragraph.
 */
#include "foundation/VLFlexiBranchTransformedCharacter.h"

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

void VLFlexiBranchTransformedCharacter::setAttributedString(const QTextDocument *string)
{
    if (!string) {
        m_attributedString.reset();
        return;
    }
    // The clone gets no parent object, so the shared pointer is its sole owner.
    std::shared_ptr<QTextDocument> copy(string->clone());
    QTextBlockFormat format = copy->begin().blockFormat();
    format.setAlignment(Qt::AlignLeft);
    QTextCursor cursor(copy.get());
    cursor.select(QTextCursor::Document);
    cursor.setBlockFormat(format);
    m_attributedString = std::move(copy);
}
