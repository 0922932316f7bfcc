#pragma once

#include <QRectF>
#include <memory>

// Four margins applied to a rectangle.
class VLVThickness
{
public:
    VLVThickness() = default;
    // Note the order: left, top, right, bottom.
    VLVThickness(double left, double top, double right, double bottom);
    static std::shared_ptr<VLVThickness> initWithLeft(double left, double top, double right, double bottom);

    double left() const { return m_left; }
    double top() const { return m_top; }
    double right() const { return m_right; }
    double bottom() const { return m_bottom; }
    void setLeft(double value) { m_left = value; }
    void setTop(double value) { m_top = value; }
    void setRight(double value) { m_right = value; }
    void setBottom(double value) { m_bottom = value; }

    // (x + left, y + top, width − left − right, height − top − bottom)
    QRectF applyToRect(const QRectF &rect) const;

private:
    double m_left = 0;
    double m_top = 0;
    double m_right = 0;
    double m_bottom = 0;
};
