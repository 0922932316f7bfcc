/*
 * Shows read-only attributed text whose links can be clicked, pointed at and copied from a menu. A
 * new value drops the laid-out document, which URLStorage rebuilds from the value on demand;
 * painting, link rectangles and hit testing share that document, so they agree on positions. A
 * click opens a URL only when press and release fall on the same one, and the delegate is asked
 * before the workspace. The cursor rectangles are a cache, taken again after a new value, a resize
 * or a mouse move.
 */
#include "platform/VLLinkTextField.h"

#include "platform/VLLocalizedString.h"
#include "platform/VLWorkspace.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace {

// Room between the text and the field's edges.
constexpr int kLinkFieldTextInset = 2;

// A link held as text becomes a URL the way the desktop's older API made
// one: every character a URL cannot hold is escaped, "#" and "%" included.
QUrl urlFromLinkText(const QString &text)
{
    // "#" and "%" are absent from the exempt characters, so "a b#c" becomes "a%20b%23c", and an
    // existing "%20" becomes "%2520".
    const QByteArray escaped = QUrl::toPercentEncoding(text, QByteArrayLiteral("!$&'()*+,-./:;=?@_~"));
    return QUrl::fromEncoded(escaped);
}

} // namespace

VLLinkTextField::VLLinkTextField(QWidget *parent) : QWidget(parent)
{
    // Neither editable nor selectable: the field only shows its text.
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change over links.
    setMouseTracking(true);
}

VLLinkTextField::~VLLinkTextField() = default;

void VLLinkTextField::setAttributedStringValue(const VLAttributedString &value)
{
    m_value = value;
    // Dropped before resetCursorRects, which lays out the text again; the old document's positions
    // would not match the new value.
    if (m_URLStorage)
        m_URLStorage.reset();
    resetCursorRects();
    updateGeometry();
    update();
}

void VLLinkTextField::setStringValue(const QString &value)
{
    setAttributedStringValue(VLAttributedString(value));
}

QRect VLLinkTextField::textArea() const
{
    // Only the sides are inset: a field 100 wide without margins has a text area 96 wide, starting
    // at x = 2.
    return contentsRect().adjusted(kLinkFieldTextInset, 0, -kLinkFieldTextInset, 0);
}

QTextDocument *VLLinkTextField::URLStorage() const
{
    if (!m_URLStorage) {
        m_URLStorage = m_value.toTextDocument();
        // Drawing and hit testing map the document's origin to the corner of the text area; the
        // default margin would shift the text against it.
        m_URLStorage->setDocumentMargin(0);
        // Links look like links: underlined in the link colour.
        QTextCharFormat linkFormat;
        linkFormat.setForeground(palette().link());
        linkFormat.setFontUnderline(true);
        m_value.enumerateAttribute(VLTextAttribute::Link, m_value.fullRange(),
                                   [this, &linkFormat](const QVariant &link, const VLRange &range, bool &) {
                                       if (!link.isValid() || link.isNull())
                                           return;
                                       // Indexes into the value serve directly as document
                                       // positions; linkRects and urlAtMouse rely on the same
                                       // match.
                                       QTextCursor cursor(m_URLStorage.get());
                                       cursor.setPosition(range.location);
                                       cursor.setPosition(range.end(), QTextCursor::KeepAnchor);
                                       // Merging adds the colour and underline and keeps the run's
                                       // other formatting, such as its font.
                                       cursor.mergeCharFormat(linkFormat);
                                   });
    }
    // The text wraps inside the text area, as the field draws it.
    m_URLStorage->setTextWidth(std::max(1, textArea().width()));
    // The field keeps ownership: the pointer is good only until the next setAttributedStringValue.
    return m_URLStorage.get();
}

// Gives one rectangle for each laid-out line the range touches, in the field's coordinates and cut
// to the text area, so a wrapped link yields several.
QList<QRectF> VLLinkTextField::linkRects(const VLRange &range) const
{
    QList<QRectF> rects;
    QTextDocument *storage = URLStorage();
    storage->documentLayout(); // lays the text out
    const QRectF area = textArea();
    for (QTextBlock block = storage->begin(); block.isValid(); block = block.next()) {
        const int blockStart = block.position();
        // Ranges exclude their end: for 5 to 9, a block at 0 of length 5 is skipped, and so is one
        // that starts at 9.
        if (blockStart >= range.end() || blockStart + block.length() <= range.location)
            continue;
        const QTextLayout *layout = block.layout();
        const QPointF origin = layout->position() + area.topLeft();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // Both ends are relative to the block. For the range 12 to 20 in a block at 10, a line
            // holding 0 to 6 gives 2 to 6, and the next line goes on from 6 to 10.
            const int from = std::max(range.location - blockStart, line.textStart());
            const int to = std::min(range.end() - blockStart, line.textStart() + line.textLength());
            if (from >= to)
                continue;
            const double left = line.cursorToX(from);
            const double right = line.cursorToX(to);
            // In right-to-left text the start can lie to the right of the end, so the smaller x
            // and the absolute distance are taken.
            const QRectF glyphs(std::min(left, right), line.y(), std::abs(right - left), line.height());
            const QRectF cut = glyphs.translated(origin).intersected(area);
            if (!cut.isEmpty())
                rects.append(cut);
        }
    }
    return rects;
}

void VLLinkTextField::resetCursorRects()
{
    m_cursorRects.clear();
    if (m_value.isEmpty())
        return;
    // The part of the field its parents leave visible.
    const QRect visible = visibleRegion().boundingRect();
    m_value.enumerateAttribute(VLTextAttribute::Link, m_value.fullRange(),
                               [&](const QVariant &link, const VLRange &range, bool &) {
                                   if (!link.isValid() || link.isNull())
                                       return;
                                   for (const QRectF &rect : linkRects(range)) {
                                       const QRect shown = rect.toAlignedRect().intersected(visible);
                                       if (!shown.isEmpty())
                                           m_cursorRects.append(shown);
                                   }
                               });
}

QUrl VLLinkTextField::urlAtMouse(const QPointF &point) const
{
    if (m_value.isEmpty() || !textArea().contains(point.toPoint()))
        return {};
    QTextDocument *storage = URLStorage();
    const int index = storage->documentLayout()->hitTest(point - QPointF(textArea().topLeft()), Qt::FuzzyHit);
    // A hit behind the last character gives an index equal to the length, where there is no
    // attribute to read.
    if (index < 0 || index >= m_value.length())
        return {};
    VLRange run;
    const QVariant link = m_value.attributeAtIndex(VLTextAttribute::Link, index, &run);
    if (!link.isValid() || link.isNull())
        return {};
    // The fuzzy hit returns the nearest position, so a point in the blank space after a line may
    // still find a link; only a point inside one of the link's rectangles counts.
    bool hit = false;
    for (const QRectF &rect : linkRects(run))
        hit = hit || rect.contains(point);
    if (!hit)
        return {};
    if (link.userType() == QMetaType::QUrl)
        return link.toUrl();
    return urlFromLinkText(link.toString());
}

QMenu *VLLinkTextField::menuForEvent(const QPoint &point)
{
    if (!m_canCopyURLs)
        return nullptr;
    const QUrl url = urlAtMouse(point);
    if (url.isEmpty())
        return nullptr;
    // The menu has no parent, so whoever calls this must see to its deletion, as contextMenuEvent
    // does.
    auto *menu = new QMenu(VLLocalizedString("Copy URL"));
    QAction *item = menu->addAction(VLLocalizedString("Copy URL"));
    // The URL travels with the action, so copying does not depend on where the pointer is by then.
    item->setData(url);
    connect(item, &QAction::triggered, this, [this, item] { copyURL(item); });
    return menu;
}

void VLLinkTextField::copyURL(QAction *item)
{
    const QUrl url = item ? item->data().toUrl() : QUrl();
    if (url.isEmpty())
        return;
    auto *data = new QMimeData;
    // Offered as a URL and as its encoded text, so that targets taking only plain text can paste
    // it too. The clipboard takes ownership of the data.
    data->setUrls({url});
    data->setText(QString::fromUtf8(url.toEncoded()));
    QApplication::clipboard()->setMimeData(data);
}

void VLLinkTextField::openURL(const QUrl &url)
{
    // A delegate that returns true has dealt with the link, and the workspace is not asked.
    if (m_delegate && m_delegate->textField(this, url))
        return;
    VLWorkspace::sharedWorkspace()->openLinkAddress(url);
}

void VLLinkTextField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QTextDocument *storage = URLStorage();
    // After this shift the document's origin is the text area's corner, which is why the clip
    // below starts at 0, 0.
    painter.translate(textArea().topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.clip = QRectF(QPointF(), textArea().size());
    painter.setClipRect(context.clip);
    storage->documentLayout()->draw(&painter, context);
}

void VLLinkTextField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    resetCursorRects();
}

void VLLinkTextField::mouseMoveEvent(QMouseEvent *event)
{
    // Scrolling parents change what is visible, so the rectangles are
    // taken again under the pointer.
    resetCursorRects();
    bool overLink = false;
    for (const QRect &rect : m_cursorRects)
        overLink = overLink || rect.contains(event->position().toPoint());
    if (overLink)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void VLLinkTextField::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_clickedURL = urlAtMouse(event->position());
        // A press on a link is the field's, so that the release comes here
        // too (a field shown in a graphics scene gets no release otherwise).
        if (!m_clickedURL.isEmpty()) {
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void VLLinkTextField::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const QUrl url = urlAtMouse(event->position());
        // Pressed on one link and released over another: nothing opens.
        const QUrl clicked = std::exchange(m_clickedURL, QUrl());
        // The stored URL is already emptied here, so a later release without its own press opens
        // nothing.
        if (!url.isEmpty() && url == clicked)
            openURL(url);
    }
    QWidget::mouseReleaseEvent(event);
}

void VLLinkTextField::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = menuForEvent(event->pos());
    if (!menu) {
        // Away from links the field offers no menu, nor its parents'.
        event->accept();
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // setParent without flags would drop the popup window type and embed the menu in the field as
    // a plain child.
    menu->setParent(this, menu->windowFlags());
    menu->popup(event->globalPos());
}

// Measures a fresh document, because the shared one is already set to wrap at the field's present
// width.
QSize VLLinkTextField::sizeHint() const
{
    // The text on as few lines as it needs.
    const std::unique_ptr<QTextDocument> text = m_value.toTextDocument();
    text->setDocumentMargin(0);
    const QMargins margins = contentsMargins();
    // Rounded up, since a fraction too little would wrap the last word: an ideal width of 80.3
    // gives 81 + 4 = 85 without margins.
    return QSize(int(std::ceil(text->idealWidth())) + 2 * kLinkFieldTextInset + margins.left() + margins.right(),
                 int(std::ceil(text->size().height())) + margins.top() + margins.bottom());
}
