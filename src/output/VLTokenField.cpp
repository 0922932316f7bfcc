/*
 * Edits a header or footer line as a text document in which each token is a single object
 * replacement character whose format carries the token's name. insertItems writes stored items
 * into the document and rawItems reads them back; setting, inserting, copying and pasting are
 * built on these two. TokenObject measures and draws the token characters. Because a token counts
 * as one character here and in VLPrintTokens, cursor positions can be passed between the two
 * unchanged.
 */
#include "output/VLTokenField.h"

#include "output/VLPrintTokens.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLPropertyList.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextObjectInterface>

namespace {

// Both ids lie in the ranges Qt leaves to applications. The same TokenFormat must be used to
// register the handler and to insert tokens, or the layout finds nobody to draw them.
constexpr int TokenFormat = QTextFormat::UserObject + 7;
constexpr int TokenNameProperty = QTextFormat::UserProperty + 7;

// Draws a token character as a rounded box around the token's name.
class TokenObject : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &format) override
    {
        // Measured with the same font and label that drawObject uses. The extra width leaves room
        // for the rounded ends, and the 2 pixels of height make up for the 1 pixel inset on each
        // side of the box.
        const QFontMetricsF metrics(format.toCharFormat().font());
        return QSizeF(metrics.horizontalAdvance(label(format)) + 12, metrics.height() + 2);
    }
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int, const QTextFormat &format) override
    {
        // The painter is the one drawing the rest of the text, so its state must be put back
        // afterwards.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect.adjusted(1, 1, -1, -1);
        painter->setPen(QColor(0x8a, 0xa8, 0xd8));
        painter->setBrush(QColor(0xdd, 0xe7, 0xf8));
        painter->drawRoundedRect(box, box.height() / 2, box.height() / 2);
        painter->setPen(Qt::black);
        painter->setFont(format.toCharFormat().font());
        painter->drawText(box, Qt::AlignCenter, label(format));
        painter->restore();
    }

private:
    static QString label(const QTextFormat &format)
    {
        // Translated only when measured and drawn; the format keeps the untranslated name, so the
        // stored value does not depend on the user's language.
        return VLLocalizedString(format.property(TokenNameProperty).toString());
    }
};

QString tokenAt(const QTextDocument *document, int position)
{
    QTextCursor cursor(const_cast<QTextDocument *>(document));
    // charFormat describes the character before the cursor, so the cursor must stand one past the
    // character asked about. The const_cast is needed because QTextCursor takes a mutable
    // document; nothing is changed through it.
    cursor.setPosition(position + 1);
    const QTextCharFormat format = cursor.charFormat();
    return format.objectType() == TokenFormat ? format.property(TokenNameProperty).toString() : QString();
}

} // namespace

const QString VLTokenField::DraggedTokenType = QStringLiteral("VLDraggedToken");

VLTokenField::VLTokenField(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::NoWrap);
    // Tab moves on to the next widget instead of entering a tab character.
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(2);
    // The handler is registered with this document's layout, so giving the field another document
    // would require registering it again. The field owns the handler as its child.
    document()->documentLayout()->registerHandler(TokenFormat, new TokenObject(this));
}

QSize VLTokenField::sizeHint() const
{
    const int height = fontMetrics().height() + 12;
    return QSize(160, height);
}

QSize VLTokenField::minimumSizeHint() const
{
    return QSize(60, sizeHint().height());
}

QStringList VLTokenField::rawItems(int from, int to) const
{
    const QString text = toPlainText();
    // A negative or too large end means the end of the text.
    if (to < 0 || to > text.size())
        to = int(text.size());
    QStringList items;
    QString run;
    // Text is gathered in `run` until a token or the end closes it: "Page ", a token and " of"
    // give three items with their spaces kept. Positions in the plain text must equal document
    // positions, since tokenAt looks up the format by i.
    for (int i = from; i < to; ++i) {
        if (text.at(i) == QChar::ObjectReplacementCharacter) {
            if (!run.isEmpty())
                items << run;
            run.clear();
            items << VLPrintTokens::tokenString(tokenAt(document(), i));
        } else {
            run += text.at(i);
        }
    }
    if (!run.isEmpty())
        items << run;
    return items;
}

QStringList VLTokenField::tokensAsStrings() const
{
    QStringList items;
    for (const QString &item : rawItems()) {
        // Text of spaces only, such as a space typed after the last token, vanishes here, while
        // tokens pass unchanged.
        if (VLPrintTokens::tokenName(item))
            items << item;
        else if (const QString text = item.trimmed(); !text.isEmpty())
            items << text;
    }
    return items;
}

void VLTokenField::insertItems(QTextCursor &cursor, const QStringList &items) const
{
    for (const QString &item : items) {
        if (const std::optional<QString> name = VLPrintTokens::tokenName(item)) {
            QTextCharFormat format;
            format.setObjectType(TokenFormat);
            format.setProperty(TokenNameProperty, *name);
            // The token is measured and drawn with the font in its format, so it gets the field's
            // own font.
            format.setFont(font());
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
        } else {
            // The plain format is given explicitly; otherwise text after a token would inherit the
            // token's format.
            cursor.insertText(item, QTextCharFormat());
        }
    }
}

void VLTokenField::setTokenStrings(const QStringList &items)
{
    // Clearing also empties the undo history, so a value set this way cannot be undone.
    clear();
    QTextCursor cursor(document());
    insertItems(cursor, items);
    setTextCursor(cursor);
}

void VLTokenField::insertRoundedTokenWithString(const QString &name)
{
    QTextCursor cursor = textCursor();
    // The selection goes first, because the location and the items must both describe the text
    // that remains.
    cursor.removeSelectedText();
    const int location = cursor.position();
    int index = 0;
    const QStringList after = VLPrintTokens::insertingToken(rawItems(), name, location, &index);
    setTokenStrings(after);
    // The insertion point goes after the new token.
    int position = 0;
    // The position is added up from the new items, not taken as location + 1, because splitting
    // trims the halves. With "Page of" and location 5, the items are "Page", the token and "of",
    // so the cursor goes to 4 + 1 = 5, not 6.
    for (int i = 0; i <= index; ++i)
        position += VLPrintTokens::tokenName(after.at(i)) ? 1 : int(after.at(i).size());
    QTextCursor end(document());
    // characterCount includes the closing paragraph separator, so the last valid position is one
    // less.
    end.setPosition(std::min(position, document()->characterCount() - 1));
    setTextCursor(end);
}

QString VLTokenField::description() const
{
    return VLPrintTokens::description(tokensAsStrings());
}

void VLTokenField::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    emit tokenFieldDidActivate(this);
}

void VLTokenField::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    emit tokenFieldDidEndEditing(this);
}

void VLTokenField::keyPressEvent(QKeyEvent *event)
{
    // One line: Return ends the editing as in any text field.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The focus stays in the field, so listeners can receive this signal again when the focus
        // leaves. The key is not passed to QTextEdit, which would start a second line.
        emit tokenFieldDidEndEditing(this);
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool VLTokenField::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasFormat(DraggedTokenType) || source->hasText();
}

void VLTokenField::insertFromMimeData(const QMimeData *source)
{
    // Token data is tried before the plain text beside it, in which tokens appear only as "<name>"
    // and would come back as literal text.
    if (source->hasFormat(DraggedTokenType)) {
        const std::optional<QVariantMap> read = VLPropertyList::fromData(source->data(DraggedTokenType));
        QStringList items;
        if (read) {
            for (const QVariant &item : read->value(QStringLiteral("items")).toList()) {
                // Entries of the list that are not strings are skipped.
                if (item.typeId() == QMetaType::QString)
                    items << item.toString();
            }
        }
        QTextCursor cursor = textCursor();
        cursor.removeSelectedText();
        insertItems(cursor, items);
        setTextCursor(cursor);
        return;
    }
    if (source->hasText()) {
        // Plain text stands for the whole line.
        QString text = source->text();
        // The field holds one line, so line breaks become spaces.
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        setTokenStrings({text});
    }
}

QMimeData *VLTokenField::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    // The items are taken untrimmed, so spaces around a copied token survive pasting.
    const QStringList items = rawItems(cursor.selectionStart(), cursor.selectionEnd());
    auto *data = new QMimeData;
    data->setData(DraggedTokenType, VLPropertyList::data(QVariantMap{{QStringLiteral("items"), items}}));
    data->setText(VLPrintTokens::description(items));
    return data;
}

#include "VLTokenField.moc"
