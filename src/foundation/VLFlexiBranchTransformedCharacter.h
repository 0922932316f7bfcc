#pragma once

#include <QPointF>
#include <QTransform>
#include <memory>

class QTextDocument;

// One character placed along a branch: the transform that places it, its
// formatted text, where it is drawn and at what angle.
class VLFlexiBranchTransformedCharacter
{
public:
    const QTransform &transform() const { return m_transform; }
    void setTransform(const QTransform &transform) { m_transform = transform; }

    // A copy of the text as set, laid out left-aligned.
    std::shared_ptr<const QTextDocument> attributedString() const { return m_attributedString; }
    // Stores a copy whose paragraphs all take the first paragraph's style with
    // left alignment; the caller's document is not changed.  Null clears.
    void setAttributedString(const QTextDocument *string);

    QPointF drawPoint() const { return m_drawPoint; }
    void setDrawPoint(QPointF point) { m_drawPoint = point; }
    float angle() const { return m_angle; }
    void setAngle(float angle) { m_angle = angle; }

private:
    QTransform m_transform;
    std::shared_ptr<const QTextDocument> m_attributedString;
    QPointF m_drawPoint;
    float m_angle = 0;
};
