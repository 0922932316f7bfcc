#pragma once

#include <QPointF>
#include <QString>

#include <memory>

// One bump point of a cloud outline: the point on the line the bumps follow
// and its partner pushed off that line, through which the bump's curves run.
class VLMCloudElement
{
public:
    static std::shared_ptr<VLMCloudElement> cloudElement() { return std::make_shared<VLMCloudElement>(); }

    QPointF inner() const { return m_inner; }
    void setInner(QPointF inner) { m_inner = inner; }
    QPointF outer() const { return m_outer; }
    void setOuter(QPointF outer) { m_outer = outer; }

    // "Inner point %f %f Outer point %f %f"
    QString description() const;

private:
    QPointF m_inner;
    QPointF m_outer;
};
