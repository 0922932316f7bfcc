#pragma once

#include "canvas/interaction/VLSCanvasOverlay.h"

#include <QGraphicsItem>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <vector>

class QGraphicsProxyWidget;
class QWidget;
class VLNotification;
class VLSActionItemContainerView;

// The speech bubble a topic's action icon opens (the hyperlink and the
// attachment editors derive from it): a panel of rows whose rounded tag sits
// on the clicked icon.  The overlay itself covers the whole canvas in map
// coordinates; the bubble and its rows are in window points (zoomed
// coordinates: map coordinates times the zoom), so they keep their size on
// screen at every zoom.  s, the map units of one window point, converts.
//
// While it is open it has the canvas's keys (the focused row field gets
// them; Escape closes) and the clicks inside the bubble; a click outside the
// bubble or a drag entering the canvas closes it and gives the keyboard back
// to the canvas.  The wheel still scrolls the canvas, and since the overlay
// is an item of the canvas's scene the bubble follows every scroll.
//
// A subclass provides `contentSize` and `refreshContent` (which computes the
// size, calls `updateContentFrameWithContentSize` and `stackViews` with its
// rows).  Main thread only; the canvas owns the overlay, the overlay its
// bubble view, whose proxy holds the rows.
class QBoxLayout;
class QLineEdit;
class QPushButton;
class QString;
class QUrl;
class VLLinkTextField;

class VLSActionItemView : public VLSCanvasOverlay
{
    Q_OBJECT

public:
    // Where the tag is: on the left side near the top or the bottom, on the
    // right side near the top or the bottom.
    enum TagPosition : int { TagLeftTop = 0, TagLeftBottom = 1, TagRightTop = 2, TagRightBottom = 3 };

    // `anchorPoint`: the centre of the clicked icon, zoomed coordinates.
    VLSActionItemView(VLSCanvasView *canvas, const QPointF &anchorPoint);
    ~VLSActionItemView() override;

    // Rounded to whole device pixels when set.
    void setAnchorPoint(const QPointF &point);
    QPointF anchorPoint() const { return m_anchorPoint; }
    // The bubble's outline, tag included, in zoomed coordinates.
    QRectF contentFrame() const { return m_contentFrame; }
    int tagPosition() const { return m_tagPosition; }
    void setTagPosition(int position) { m_tagPosition = position; }
    QImage anchorImage() const { return m_anchorImage; }
    void setAnchorImage(const QImage &image) { m_anchorImage = image; }
    // An icon in white, for the tag's blue disc.
    static QImage whiteIcon(const QImage &icon);
    // Map units per window point (1 / zoom).
    double conversionFactor() const;
    // The whole canvas, map coordinates.
    QRectF overlayBounds() const;

    // Places the bubble for rows of `size` (window points): the first of the
    // four tag positions whose bubble lies inside the whole canvas, else the
    // last; the canvas then scrolls it into view.
    void updateContentFrameWithContentSize(const QSizeF &size);
    // The decision itself: the tag position for an anchor (zoomed), a
    // content size, s and the canvas's bounds; `frame` receives the bubble.
    static int placeBubble(const QPointF &anchor, const QSizeF &contentSize, double s, const QRectF &bounds,
                           QRectF *frame);
    // A new bubble view holding the rows, top to bottom.
    void stackViews(const QList<QWidget *> &views);
    VLSActionItemContainerView *containerView() const { return m_container; }

    // Width of the widest row and sum of their heights, window points.
    virtual QSizeF contentSize() const = 0;
    virtual void refreshContent() = 0;

    void initializationComplete() override;
    void stopObserving() override;
    // Inside the bubble (map coordinates): the rows take the pointer.
    bool takesPointerAtPoint(const QPointF &mapPoint) const override;
    // A click at a map point: outside the bubble it closes the overlay.
    void mouseDown(const QPointF &mapPoint);
    // Escape.
    void cancelOperation() { closeOverlay(); }
    // Takes the overlay off the canvas (it goes once the event being handled
    // is over) and gives the keyboard back to the canvas.
    void closeOverlay();
    bool isClosed() const { return m_closed; }

    // The last two lines of an editor row's editing view: the name field, and
    // Delete at the left with Cancel and Save (the default) at the right.
    struct EditingRowControls
    {
        QLineEdit *displayNameField = nullptr;
        QPushButton *deleteButton = nullptr;
        QPushButton *cancelButton = nullptr;
        QPushButton *saveButton = nullptr;
    };
    static EditingRowControls addNameAndButtonRows(QWidget *editingView, QBoxLayout *layout);

    // The displaying view of an editor row: the name as a link field at the
    // left (links copyable), then the row's flat buttons.
    static VLLinkTextField *addLinkField(QWidget *displayingView);
    static QPushButton *addFlatButton(QWidget *displayingView, const QString &title);
    // Shows `text` in the field as a link to `target` (blue, underlined) and
    // makes the field as wide as the text, at most 280; the controls follow
    // it and the view ends with the last.
    static void showLinkInRow(QWidget *displayingView, VLLinkTextField *field, const QList<QWidget *> &controls,
                              const QString &text, const QUrl &target);
    // Places the field `width` wide and the controls after it.
    static void placeLinkRow(QWidget *displayingView, VLLinkTextField *field, const QList<QWidget *> &controls,
                             int width);
    // `text` without the characters an XML document cannot hold; `removed`
    // tells whether any went.  A name typed into a row is cleaned at every
    // keystroke, so that no paste can make the document unsavable.
    static QString xmlCleanedText(const QString &text, bool *removed = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The rows last stacked leave the bubble view (their owners keep them).
    void releaseStackedViews();

    // The refresh of an editor bubble: places the bubble for its rows, widens
    // every row to the widest and stacks them; the row being edited has the
    // keys, in the field `keyField` gives for it.
    template <class Row, class KeyField>
    void layOutEditorRows(const std::vector<std::unique_ptr<Row>> &rows, KeyField keyField)
    {
        if (isClosed())
            return;
        const QSizeF size = contentSize();
        updateContentFrameWithContentSize(size);
        QList<QWidget *> views;
        for (const auto &row : rows)
            views.append(row->currentView());
        releaseStackedViews();
        for (const auto &row : rows) {
            row->displayingView()->resize(int(size.width()), row->displayingView()->height());
            row->addView()->resize(int(size.width()), row->addView()->height());
        }
        stackViews(views);
        for (const auto &row : rows) {
            if (row->currentView() == row->editingView())
                giveKeysToField(keyField(*row));
        }
    }
    // A field of the rows takes the keys as a field does: what it holds is
    // selected, so typing replaces it. A field that has them keeps its caret.
    void giveKeysToField(QLineEdit *field);

private:
    void mapViewScaleChanged();

    QPointF m_anchorPoint;
    QRectF m_contentFrame;
    int m_tagPosition = TagRightBottom;
    QImage m_anchorImage;
    QPointF m_anchorMapPoint;                          // the anchor in map coordinates, unrounded
    VLSActionItemContainerView *m_container = nullptr; // a child item
    QGraphicsProxyWidget *m_rowsProxy = nullptr;       // in the bubble view, else a child item
    QWidget *m_rowsHost = nullptr;                     // the proxy's widget
    QList<QPointer<QWidget>> m_stackedViews;
    bool m_closed = false;
};

// The bubble: draws its outline, shadow, tag disc and icon, and holds the
// rows in one proxy widget.  Its own coordinates are window points (it is
// scaled by s); its rectangle is the bubble grown by 10 on every side and
// moved 4 down, for the shadow.
class VLSActionItemContainerView : public QGraphicsItem
{
public:
    VLSActionItemContainerView(const QRectF &frame, VLSActionItemView *actionItemView);
    ~VLSActionItemContainerView() override;

    VLSActionItemView *actionItemView() const { return m_actionItemView; }
    QGraphicsProxyWidget *rowsProxy() const { return m_proxy; }
    void setRowsProxy(QGraphicsProxyWidget *proxy) { m_proxy = proxy; }
    // The bubble's outline for a tag position within R (the content frame
    // in the view's own coordinates).
    static QPainterPath outlineForTagPosition(int position, const QRectF &R);
    // The tag disc's square for a tag position within R.
    static QRectF discRectForTagPosition(int position, const QRectF &R);

    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    QRectF m_bounds;
    VLSActionItemView *m_actionItemView;
    QGraphicsProxyWidget *m_proxy = nullptr; // a child item
};
