/*
 * Draws the pop-up buttons for line dashes and line terminators and makes the small cap and join
 * pictures. Each pop-up item carries its letter or number as item data, and one static drawItem()
 * per kind paints it both in the open list, through a shared delegate, and on the closed button,
 * through a hidden item view. The item views can also serve as widgets of their own, which choose
 * their item on a click. The cap and join pictures are independent functions that return images.
 */
#include "inspectors/VLLinePopups.h"

#include "foundation/VLBezierPath.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <cmath>

namespace {

// The item data is the character code itself. From 'a' to 'y' there are 25 items, so index and tag
// differ: index 0 has the code of 'a'.
constexpr int kLinePopupDashFirst = 'a';
constexpr int kLinePopupDashLast = 'y';
// Counted from 0, which draws a plain line, so the list has 31 items and a terminator's number
// equals its index.
constexpr int kLinePopupLastTerminator = 30;
// The item views are as wide as the pop-up; the face's copy 10 points less.
constexpr int kLinePopupFaceInset = 10;

QFont linePopupItemFont()
{
    // A size in pixels keeps the text fitting the low rows whatever point size the application
    // font has.
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return font;
}

// Draws the text at x, centred vertically by the height of its bounds.
void linePopupCentredText(QPainter &painter, double x, QSizeF size, const QString &text)
{
    // The 1000 by 1000 rectangle only gives the measurement ample room. For a height of 22 and
    // text 14 high, the text starts at 11 - 7 = 4.
    const QFontMetricsF metrics(painter.font());
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, 1000, 1000), 0, text);
    const double top = size.height() / 2 - bounds.height() / 2;
    painter.drawText(QRectF(x, top, bounds.width() + 2, bounds.height()), Qt::AlignLeft | Qt::AlignTop, text);
}

void linePopupHighlight(QPainter &painter, QSizeF size, bool highlighted)
{
    if (highlighted)
        painter.fillRect(QRectF(QPointF(0, 0), size), QApplication::palette().color(QPalette::Highlight));
}

const QString kLinePopupCheckMark = QString(QChar(0x2713));

// Draws every item of a pop-up's list with its item view.
class VLLinePopupItemDelegate : public QStyledItemDelegate
{
public:
    using Draw = std::function<void(QPainter &, QSizeF, int tag, bool highlighted, bool checked)>;
    // The pop-up is also the delegate's parent and deletes it, so the stored pointer stays valid
    // for as long as the delegate lives.
    VLLinePopupItemDelegate(QComboBox *popUp, Draw draw)
        : QStyledItemDelegate(popUp), m_popUp(popUp), m_draw(std::move(draw))
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The list uses one painter for all its rows. Moving the origin lets the draw function
        // work from (0, 0), the clip keeps it inside its row, and without the restore both would
        // carry over into the next row.
        painter->save();
        painter->translate(option.rect.topLeft());
        painter->setClipRect(QRect(QPoint(0, 0), option.rect.size()));
        // A row counts as highlighted through the keyboard selection as well as under the mouse.
        // The check mark is separate: it follows the pop-up's current index, which stays put while
        // the list is merely browsed.
        const bool highlighted = option.state & (QStyle::State_Selected | QStyle::State_MouseOver);
        m_draw(*painter, option.rect.size(), index.data(Qt::UserRole).toInt(), highlighted,
               index.row() == m_popUp->currentIndex());
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // Rows copy the pop-up's size but are at least 18 high: a pop-up 22 high gives rows of 22,
        // one of 15 gives rows of 18.
        return QSize(m_popUp->width(), qMax(18, m_popUp->height()));
    }

private:
    QComboBox *m_popUp;
    Draw m_draw;
};

// Selects the item and closes the list, as a click on it in the list does.
void linePopupChooseItem(QComboBox *popUp, int index)
{
    if (!popUp || index < 0 || index >= popUp->count())
        return;
    // Setting the index from code does not emit activated(), which Qt reserves for a choice by the
    // user, so it is emitted by hand. It is also sent when the item was already current.
    popUp->setCurrentIndex(index);
    emit popUp->activated(index);
    popUp->hidePopup();
}

// Paints the style's empty combo box first and then the sample of the current item over it. The
// callback runs only with an item selected, so it can read the current data without a test.
void linePopupPaintFace(QComboBox *popUp, const std::function<void(QPainter &, QSizeF)> &drawSelected)
{
    QStylePainter painter(popUp);
    QStyleOptionComboBox option;
    option.initFrom(popUp);
    option.editable = false;
    option.frame = true;
    option.subControls = QStyle::SC_All;
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // A disabled pop-up shows only its ordinary face.
    if (!popUp->isEnabled() || popUp->currentIndex() < 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    drawSelected(painter, QSizeF(popUp->width() - kLinePopupFaceInset, popUp->height()));
}

} // namespace

// --- Item views --------------------------------------------------------------------------------------------

VLLinePopupMenuView::VLLinePopupMenuView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    // A null rectangle leaves the widget's default geometry alone.
    if (!frame.isNull())
        setGeometry(frame);
}

bool VLLinePopupMenuView::isChosen() const
{
    return m_myPopupButton && m_myPopupButton->currentIndex() == m_myMenuItem;
}

void VLLinePopupMenuView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, size());
}

void VLLinePopupMenuView::mouseReleaseEvent(QMouseEvent *)
{
    // A click has an effect only after the view has been given both its pop-up and its item index.
    if (m_myPopupButton && m_myMenuItem >= 0)
        linePopupChooseItem(m_myPopupButton, m_myMenuItem);
}

// Copies size, letter, highlight and item index, but not the pop-up. The copy therefore draws no
// check mark and ignores clicks until it is given one.
VLLineDashPopupMenuView *VLLineDashPopupMenuView::copy() const
{
    auto *made = new VLLineDashPopupMenuView(geometry());
    made->m_requiredIdentifier = m_requiredIdentifier;
    made->setHighlighted(highlighted());
    made->setMyMenuItem(myMenuItem());
    return made;
}

void VLLineDashPopupMenuView::drawItem(QPainter &painter, QSizeF size, char letter, bool highlighted, bool withPopup,
                                       bool checked)
{
    // With a pop-up the line starts at 20 instead of 10, leaving room for the check mark at 5. In
    // a list row 110 wide the line runs from 20 to 90 and the letter stands at 95.
    const double w = size.width(), h = size.height();
    linePopupHighlight(painter, size, highlighted);
    painter.setFont(linePopupItemFont());
    painter.setPen(Qt::black);
    linePopupCentredText(painter, w - 15, size, QString(QChar::fromLatin1(letter)));
    if (withPopup && checked)
        linePopupCentredText(painter, 5, size, kLinePopupCheckMark);
    // The half point centres a line of width 1 on a row of pixels, so it is drawn sharp: a height
    // of 22 gives 11.5, a height of 25 gives 13.5.
    const double y = std::round(h / 2) + 0.5;
    VLBezierPath line;
    line.moveToPoint(QPointF(withPopup ? 20 : 10, y));
    line.lineToPoint(QPointF(w - 20, y));
    line.setLineWidth(1);
    line.applyPatternForLetter(letter, 1);
    line.stroke(painter);
}

void VLLineDashPopupMenuView::draw(QPainter &painter, QSizeF size) const
{
    drawItem(painter, size, m_requiredIdentifier, highlighted(), myPopupButton() != nullptr, isChosen());
}

// --- Terminator items --------------------------------------------------------------------------------------

void VLLineTerminatorPopupMenuView::drawItem(QPainter &painter, QSizeF size, int terminator, bool atStart,
                                             bool highlighted, bool withPopup, bool checked)
{
    const double w = size.width(), h = size.height();
    const double x0 = withPopup ? 20.5 : 10.5;
    linePopupHighlight(painter, size, highlighted);
    if (withPopup) {
        // Where the sample line ends on the terminator's side.
        QColor guide(Qt::lightGray);
        guide.setAlphaF(0.5f);
        QPen pen(guide, 1);
        pen.setDashPattern({1, 2});
        pen.setDashOffset(0);
        painter.setPen(pen);
        const double x = atStart ? x0 : w - 25;
        painter.drawLine(QPointF(x, 0), QPointF(x, h));
    }
    painter.setFont(linePopupItemFont());
    painter.setPen(Qt::black);
    const QString number = QString::number(terminator);
    // The number is measured so that it ends 5 points from the right edge whether it has one digit
    // or two: 12 wide in a width of 100, it starts at 83.
    const double numberWidth = QFontMetricsF(painter.font()).boundingRect(QRectF(0, 0, 1000, 1000), 0, number).width();
    linePopupCentredText(painter, w - numberWidth - 5, size, number);
    if (withPopup && checked)
        linePopupCentredText(painter, 5, size, kLinePopupCheckMark);

    const double y = std::round(h / 2) + 0.5;
    VLBezierPath line;
    line.moveToPoint(QPointF(x0, y));
    line.lineToPoint(QPointF(w - 25, y));
    line.setLineWidth(1);
    painter.setBrush(Qt::black);
    if (terminator != 0) {
        float used = 0;
        bool requiresFill = false;
        // Computed from the full line, before any trimming, so that the terminator's tip sits at
        // the line's original end. It also reports how much of the line it covers and whether its
        // shape must be filled as well as stroked.
        const VLBezierPath decoration = line.bezierPathForTerminator(terminator, atStart, 1, 1, &used, &requiresFill);
        decoration.stroke(painter);
        if (requiresFill)
            decoration.fill(painter);
        // Shortens the line on the terminator's side only, so that it does not run through the
        // decoration. In a width of 100 without a pop-up the line goes from 10.5 to 75; if 6
        // points are used it begins at 16.5 at the start, or stops at 69 at the end.
        line = line.bezierPathByTrimmingStart(atStart ? used : 0, atStart ? 0 : used);
        line.setLineWidth(1);
    }
    line.stroke(painter);
}

void VLLineTerminatorPopupMenuView::draw(QPainter &painter, QSizeF size) const
{
    drawItem(painter, size, m_terminator, m_terminatorAtStart, highlighted(), myPopupButton() != nullptr, isChosen());
}

// --- The pop-up buttons ------------------------------------------------------------------------------------

VLLineDashPopupButton::VLLineDashPopupButton(QWidget *parent) : QComboBox(parent)
{
    // A hidden child that serves only as a painter for the button's face: paintEvent() calls its
    // draw() directly. It is given no pop-up here, so the face shows no check mark and its line
    // begins further left than in the list.
    m_drawingView = new VLLineDashPopupMenuView(QRect(0, 0, 110 - kLinePopupFaceInset, 22));
    m_drawingView->setParent(this);
    m_drawingView->hide();
    setItemDelegate(
        new VLLinePopupItemDelegate(this, [](QPainter &painter, QSizeF size, int tag, bool highlighted, bool checked) {
            VLLineDashPopupMenuView::drawItem(painter, size, char(tag), highlighted, true, checked);
        }));
}

// Clearing first lets this be called again without doubling the items. The texts are empty since
// the delegate draws everything from the tag. Qt makes the first item added to an empty combo box
// current, so an earlier selection is lost.
void VLLineDashPopupButton::buildItems()
{
    clear();
    for (int letter = kLinePopupDashFirst; letter <= kLinePopupDashLast; ++letter)
        addItem(QString(), letter);
}

void VLLineDashPopupButton::resizeEvent(QResizeEvent *event)
{
    QComboBox::resizeEvent(event);
    m_drawingView->resize(width() - kLinePopupFaceInset, height());
}

void VLLineDashPopupButton::paintEvent(QPaintEvent *)
{
    linePopupPaintFace(this, [this](QPainter &painter, QSizeF size) {
        // The letter is taken from the current item at every paint, so the hidden view needs no
        // notice when the selection changes.
        m_drawingView->setRequiredIdentifier(char(currentData().toInt()));
        m_drawingView->draw(painter, size);
    });
}

VLLineTerminatorPopupButton::VLLineTerminatorPopupButton(QWidget *parent) : QComboBox(parent)
{
    m_drawingView = new VLLineTerminatorPopupMenuView(QRect(0, 0, 110 - kLinePopupFaceInset, 22));
    m_drawingView->setParent(this);
    m_drawingView->hide();
    // Captures the button and not the flag's value, so rows painted after setTerminatorAtStart()
    // use the new side without the items being built again.
    setItemDelegate(new VLLinePopupItemDelegate(this, [this](QPainter &painter, QSizeF size, int tag, bool highlighted,
                                                             bool checked) {
        VLLineTerminatorPopupMenuView::drawItem(painter, size, tag, m_terminatorAtStart, highlighted, true, checked);
    }));
}

void VLLineTerminatorPopupButton::setTerminatorAtStart(bool atStart)
{
    m_terminatorAtStart = atStart;
    // Only the closed face needs a repaint here; the list reads the flag whenever it paints a row.
    update();
}

void VLLineTerminatorPopupButton::buildItems()
{
    clear();
    for (int terminator = 0; terminator <= kLinePopupLastTerminator; ++terminator)
        addItem(QString(), terminator);
}

void VLLineTerminatorPopupButton::resizeEvent(QResizeEvent *event)
{
    QComboBox::resizeEvent(event);
    m_drawingView->resize(width() - kLinePopupFaceInset, height());
}

void VLLineTerminatorPopupButton::paintEvent(QPaintEvent *)
{
    linePopupPaintFace(this, [this](QPainter &painter, QSizeF size) {
        m_drawingView->setTerminator(currentData().toInt());
        m_drawingView->setTerminatorAtStart(m_terminatorAtStart);
        m_drawingView->draw(painter, size);
    });
}

// --- Cap and join pictures ---------------------------------------------------------------------------------

namespace VLLinePictures {

namespace {

// The path stroked in black at `width`, then a 1-point white copy over it;
// the picture is drawn y-up like the design's.
QImage linePictureStroked(QSize size, const QPainterPath &path, double width, Qt::PenCapStyle cap,
                          Qt::PenJoinStyle join)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new image starts with undefined pixels, so it must be cleared before anything is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the origin to the bottom left corner and turns the y axis upwards: in an image 12
    // high, a point at y = 7 lands 5 below the top edge.
    painter.translate(0, size.height());
    painter.scale(1, -1);
    QPen pen(Qt::black, width, Qt::SolidLine, cap, join);
    painter.strokePath(path, pen);
    pen.setColor(Qt::white);
    pen.setWidthF(1);
    painter.strokePath(path, pen);
    return image;
}

} // namespace

QImage capPicture(int capStyle)
{
    QPainterPath path;
    // The stroke is 5 wide around y = 3.5 and so covers 1 to 6. A flat cap ends at x = 3 and 17,
    // while round and square caps add 2.5 on each side and reach from 0.5 to 19.5.
    path.moveTo(3, 3.5);
    path.lineTo(17, 3.5);
    static const Qt::PenCapStyle caps[] = {Qt::FlatCap, Qt::RoundCap, Qt::SquareCap};
    // Numbers outside the table are pulled to its nearest end: -1 becomes the flat cap, 7 the
    // square one.
    const int style = std::clamp(capStyle, 0, 2);
    return linePictureStroked(style == 0 ? QSize(20, 7) : QSize(25, 8), path, 5, caps[style], Qt::MiterJoin);
}

QImage joinPicture(int joinStyle)
{
    QPainterPath path;
    // An angle with its peak at (10, 7), where the join shows. Its feet stand on the bottom edge
    // of the picture, which cuts off the ends of the thick stroke.
    path.moveTo(5, 0);
    path.lineTo(10, 7);
    path.lineTo(15, 0);
    static const Qt::PenJoinStyle joins[] = {Qt::SvgMiterJoin, Qt::RoundJoin, Qt::BevelJoin};
    return linePictureStroked(QSize(20, 12), path, 6, Qt::FlatCap, joins[std::clamp(joinStyle, 0, 2)]);
}

} // namespace VLLinePictures
