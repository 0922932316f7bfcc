#pragma once

#include "layout/VLMNodeProtocol.h"

#include <QString>

class VLMLayoutData;

// Fans the children of a radial parent out along an arc around it: each child
// gets an extra offset along the growth axis, largest in the middle of its
// group.  The curve is computed on first use and again only when its inputs
// (the settings text) change.
class VLMAxisLayoutCurveAlgorithm : public VLMCurveAlgorithmProtocol
{
public:
    explicit VLMAxisLayoutCurveAlgorithm(VLMLayoutData *parent) : m_parent(parent) {}

    QString settingsString() const;
    void recalculateCurve();
    double getXOffsetForNode(VLMNodeProtocol *node) override;

    double startAngle() const { return m_startAngle; }
    double xDiff() const { return m_xDiff; }

private:
    VLMLayoutData *m_parent = nullptr;
    QString m_previousSettings;
    double m_startAngle = 0;
    double m_xDiff = 0;
};
