#pragma once

#include "platform/VLColorPanel.h"
#include "styles/VLThemedColor.h"

#include "inspectors/VLThemedColorView.h"

#include <QPainterPath>
#include <QPointer>

#include <optional>


// The colour well of the inspectors: its value is a themed colour (fixed,
// Automatic or a reference into the map's colour set).  A click on the
// triangle in its lower right corner opens a pop-up grid of the selected
// map's colour set below the well; a click elsewhere activates the well and
// the colour panel, whose grid then sends to the well's target and action.
//
// The value goes out by the target and action (with the themed colour as
// argument, a QVariant holding a VLThemedColor), by a "value" binding
// (VLBinding) and by themedColorChanged; values the host pushes in for
// display (forInitialization) send no action.  Colours are dragged out and
// dropped in as the themed form or a plain colour.
//
// The pop-up is an ordinary popup window, which works over a modal dialog
// as well, so nothing has to stop and resume a modal loop for it.  Main
// thread only.
class VLThemedColorwell : public VLColorWell
{
    Q_OBJECT
    Q_PROPERTY(QVariant themedColor READ themedColorVariant)

public:
    explicit VLThemedColorwell(QWidget *parent = nullptr);
    ~VLThemedColorwell() override;

    std::optional<VLThemedColor> themedColor() const { return m_themedColor; }
    // No value shows black and keeps the stored value; an equal value does
    // nothing; a new one is stored, written to a "value" binding, sent as
    // the action unless forInitialization, and announced once.
    void setThemedColor(const std::optional<VLThemedColor> &color, bool forInitialization = false);
    // A plain colour (the colour panel's): kept as the stored reference,
    // with the new alpha, when the reference resolves to the same colour;
    // otherwise a fixed colour.  A well without a border ignores it.
    void setPanelColor(const QColor &color, bool forInitialization = false);
    // The value against the current colour set: pure red for a reference
    // without one, black for no value.
    QColor resolvedColor() const;

    bool isBordered() const { return m_bordered; }
    void setBordered(bool bordered);

    // Whether the well answers the message; "setAutomaticThemedColor"
    // depends on what the well is bound to or sends.
    Q_INVOKABLE bool respondsToSelector(const QString &selector) const;
    Q_INVOKABLE void setAutomaticThemedColor();
    // The colour panel's grid chose a colour for the active wells.
    void themeColorClickedInColorPanel(VLThemedColorView *view);
    // The pop-up's grid chose a colour: stored, and the pop-up closes.
    Q_INVOKABLE void colorClickedFromPopup(const QVariant &sender);

    // The hot triangle in the lower right corner (legs of 14.5 points in a
    // bordered well under 25 points high, else 23).
    QPainterPath pathForTriangle() const;
    void openPopup();
    void closePopup();
    // The open pop-up's grid, or null.
    VLThemedColorView *popupView() const { return m_popupView; }
    QWidget *popup() const { return m_popup; }
    // Where a pop-up of that size goes below the well, held inside the
    // screen's available area.
    static QRect popupGeometry(const QRect &wellOnScreen, const QSize &size, const QRect &available);

    // A drop: a themed colour, else a plain colour, is stored; anything
    // else (or a well without a border) refuses it.
    bool performDragOperation(const QMimeData *data);

    // Closes an open pop-up and drops the value (owners discarding wells).
    void prepareForRemoval();

    void activate(bool exclusive) override;
    void deactivate() override;
    bool takesPanelColorsItself() const override { return true; }

    QSize sizeHint() const override { return {44, 23}; }

    static QString updateTextColorAction() { return QStringLiteral("updateTextColor:"); }

signals:
    void themedColorChanged();

protected:
    void takeColorFromPanel(const QColor &color) override;
    QVariant actionValue() const override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QVariant themedColorVariant() const;
    void drawSmallSize(QPainter &painter);
    void drawLargeSize(QPainter &painter);
    void drawAutomaticA(QPainter &painter, const QRectF &rect);
    void startDrag();
    // Whether the pointer (global) is over the well's area or the pop-up.
    bool pointerKeepsPopupOpen(const QPoint &global) const;

    std::optional<VLThemedColor> m_themedColor;
    bool m_bordered = true;
    bool m_tracking = false;
    QPoint m_pressPoint;
    QPointer<QWidget> m_popup;
    QPointer<VLThemedColorView> m_popupView;
    // The well grown by 2 points and as wide as the pop-up (global).
    QRect m_trackingRect;
};
