#pragma once

#include <QAbstractButton>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QString>

class VLSubsetArrayController;

// The outlines the shape tab draws in its cells: the icon of each topic
// shape type in the shape-type matrix, and one corner of the Custom shape
// in each cell of the custom-corner matrix.  Pure drawing, so that tests
// can paint them into images.
namespace VLTopicShapeIcons {

// The rectangle an icon is drawn in: the cell frame inset by 9, made
// integral, then moved half a pixel left and down so lines fall on pixels.
QRectF iconRect(const QRectF &cellFrame);
// The outline of a shape type (1 to 12) in the icon rectangle of a cell;
// empty for Flexiline (3) and for codes outside the table.
QPainterPath shapeOutline(int shapeType, const QRectF &cellFrame);
// The open path of one corner (0 top-left, 1 top-right, 2 bottom-right,
// 3 bottom-left) of the given style in a cell; empty for other corners.
QPainterPath cornerOutline(int corner, const QString &styleName, const QRectF &cellFrame);

// Black when enabled, the disabled text colour when not.
QColor outlineColor(bool enabled);

} // namespace VLTopicShapeIcons

// A cell of the shape-type matrix: a checkable button whose tag is a shape
// type code, drawn as a button with the shape's outline on it.
class VLTopicShapeButtonCell : public QAbstractButton
{
    Q_OBJECT

public:
    VLTopicShapeButtonCell(int tag, QWidget *parent = nullptr);
    int tag() const { return m_tag; }
    QSize sizeHint() const override { return {48, 40}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_tag;
};

// A cell of the custom-corner matrix: a checkable button whose tag (0 to 3)
// is a corner; it draws that corner of the corner styles its controller
// reads through "filteredContentData.cornerStyles_lastValue_gen" while the
// edited topics are all Custom, and redraws when they change.
class VLTopicShapeSelectorButtonCell : public QAbstractButton
{
    Q_OBJECT

public:
    VLTopicShapeSelectorButtonCell(int tag, VLSubsetArrayController *controller, QWidget *parent = nullptr);
    ~VLTopicShapeSelectorButtonCell() override;
    int tag() const { return m_tag; }
    QSize sizeHint() const override { return {40, 40}; }

    // The tag of a corner style name; any other name is 0.
    static int topicCornerFromString(const QString &name);
    // The name of the style this cell's corner has now ("Square" when the
    // topics hold no four corners), or empty when they are not all Custom.
    QString shownCornerStyle() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_tag;
    QPointer<VLSubsetArrayController> m_controller;
};
