/*
 * Lays a translucent child widget over part of a text editor's viewport to mark a found range.
 * Showing a marker first deletes the one already there, then builds a rectangle from the cursor
 * rectangles at both ends of the range and starts a timer that removes the new widget. No pointer
 * to the marker is stored; it is found again by its object name.
 */
#include "window/VLFindIndicator.h"

#include <QPainter>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

namespace {

const char *const IndicatorName = "VLFindIndicator";

class FindIndicatorWidget : public QWidget
{
public:
    explicit FindIndicatorWidget(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QLatin1String(IndicatorName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0xE0, 0xB0, 0x00), 1));
        // Translucent, so the found text shows through.
        painter.setBrush(QColor(0xFF, 0xE4, 0x00, 0x70));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
};

} // namespace

QWidget *VLFindIndicator::indicatorOf(const QTextEdit *view)
{
    return view ? view->viewport()->findChild<QWidget *>(QLatin1String(IndicatorName), Qt::FindDirectChildrenOnly)
                : nullptr;
}

void VLFindIndicator::showFindIndicatorForRange(QTextEdit *view, const VLRange &range)
{
    if (!view || range.length <= 0)
        return;
    // Deleted at once, not later, so a lookup by name cannot meet the old marker beside the new
    // one.
    delete indicatorOf(view);
    QTextCursor cursor(view->document());
    // The count includes the closing paragraph separator, so a text of 5 characters counts 6 and
    // positions clamp to 5.
    cursor.setPosition(qBound(0, range.location, view->document()->characterCount() - 1));
    const QRect startRect = view->cursorRect(cursor);
    cursor.setPosition(qBound(0, range.end(), view->document()->characterCount() - 1));
    const QRect endRect = view->cursorRect(cursor);
    QRect area;
    if (endRect.top() == startRect.top())
        area = QRect(QPoint(startRect.left(), startRect.top()), QPoint(endRect.right(), endRect.bottom()));
    else // Over a line end: mark the first line's part.
        area =
            QRect(QPoint(startRect.left(), startRect.top()), QPoint(view->viewport()->width() - 2, startRect.bottom()));
    auto *marker = new FindIndicatorWidget(view->viewport());
    marker->setGeometry(area.adjusted(-2, -1, 2, 1));
    marker->show();
    marker->raise();
    QPointer<QWidget> guarded(marker);
    // With the marker as context, its timer dies with it, so an earlier timer cannot remove a
    // later marker.
    QTimer::singleShot(ShownMilliseconds, marker, [guarded] {
        if (guarded)
            guarded->deleteLater();
    });
}
