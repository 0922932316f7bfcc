#pragma once

#include "styles/VLThemedColor.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QMimeData;
class QPushButton;
class VLDColorSet;

// The sixty colours of a colour set as a grid: ten base colours along the
// top, each with its five variations in a column below.  A picked cell is a
// reference into the colour set (index and variation), never a fixed colour,
// so what is styled from the grid follows the map's colour set.
//
// The same view is the pop-up of every themed colour well, the colour
// panel's accessory (both with an Automatic Color button) and, read-only,
// the preview of a colour set.  Where a picked colour goes, first taker:
//   1. the target's action, with the view as sender (a QVariant holding the
//      view as QObject*; the receiver reads clickedColor);
//   2. every active themed colour well, when any well is active;
//   3. the focused text editor or canvas ("setThemedColor:" along the panel
//      responder chain);
//   4. the colour panel, as a plain colour.
//
// The view's colours come from the current document's colour set, the set
// it holds deciding only whether the grid is drawn; a read-only view draws
// its own set.  Main thread only.
class VLThemedColorView : public QWidget
{
    Q_OBJECT

public:
    // The Automatic Color button exists only in a view made exactly as high
    // as the required size with the button.
    explicit VLThemedColorView(const QRect &frame, QWidget *parent = nullptr);
    ~VLThemedColorView() override;

    // 160 × 131 with the button, 160 × 120 without.
    static QSize requiredSizeWithAutomaticTextButton(bool withButton);
    // The 12 × 12 cell of colour index 0–9 and variation 0–5.
    static QRectF rectForColorAtIndex(int index, int variation);
    // The cell holding the point (half-open cells: left and top edges in,
    // right and bottom edges out), or -1, -1.
    static std::pair<int, int> cellAtPoint(const QPointF &point);
    // Of the two options, the one whose perceived brightness is further from
    // the colour's; a tie gives the second.
    static QColor bestContrastColorForColor(const QColor &color, const QColor &firstOption, const QColor &secondOption);
    // What a colour action received: a themed colour, or a view whose
    // clicked colour it is.
    static std::optional<VLThemedColor> themedColorOfSender(const QVariant &sender);
    // The drag data of a colour: the themed form and the resolved colour.
    static QMimeData *mimeDataForColor(const VLThemedColor &color);
    // The drag image: 12 × 12 of the resolved colour, outlined in black.
    static QPixmap dragImageForColor(const VLThemedColor &color);

    std::shared_ptr<VLDColorSet> themedColorSet() const { return m_themedColorSet; }
    void setThemedColorSet(const std::shared_ptr<VLDColorSet> &colorSet);
    QObject *target() const { return m_target; }
    void setTarget(QObject *target) { m_target = target; }
    QString action() const { return m_action; }
    void setAction(const QString &action) { m_action = action; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    QPushButton *automaticTextColorButton() const { return m_automaticTextColorButton; }

    int highlightedColor() const { return m_highlightedColor; }
    int highlightedVariation() const { return m_highlightedVariation; }
    // A reference to the highlighted cell.
    VLThemedColor clickedColor() const;
    // Sends the highlighted cell where it goes (see above).
    void chooseClickedColor();
    // The Automatic Color button's action: the first that takes it.
    void automaticallyColorText();
    // Whether anyone would take the Automatic colour now.
    bool canColorTextAutomatically() const;
    // The current colour, marked in the grid: the target's, else the first
    // active well's.
    std::optional<VLThemedColor> currentColor() const;

    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The colour of a cell as drawn.
    QColor cellColor(int index, int variation) const;
    void setHighlight(std::pair<int, int> cell);

    std::shared_ptr<VLDColorSet> m_themedColorSet;
    int m_highlightedColor = -1;
    int m_highlightedVariation = -1;
    QPointer<QObject> m_target;
    QString m_action;
    bool m_readOnly = false;
    QPushButton *m_automaticTextColorButton = nullptr;
    // A press on a cell being tracked until the button goes up or a drag.
    bool m_tracking = false;
    QPoint m_pressPoint;
};
