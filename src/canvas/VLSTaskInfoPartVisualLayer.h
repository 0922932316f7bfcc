#pragma once

#include "canvas/VLSGenericPartVisualLayer.h"

#include <optional>

class VLDTopic;

// The task information panel: rows of duration, start, end and resources
// (those the topic has), a bold label column and the values, on the panel
// look; a tool tip per row.
class VLSTaskInfoPartVisualLayer : public VLSGenericPartVisualLayer
{
public:
    VLSTaskInfoPartVisualLayer();
    ~VLSTaskInfoPartVisualLayer() override;

    void removeTooltips() override;
    void establishTooltips() override;
    QString stringForToolTip(qint64 tag, const QPointF &point) const override;
    void drawSelf(QPainter *painter) override;
    void display() override;

    qint64 toolTipTagForDuration() const { return m_toolTipTagForDuration; }
    qint64 toolTipTagForStart() const { return m_toolTipTagForStart; }
    qint64 toolTipTagForEnd() const { return m_toolTipTagForEnd; }
    qint64 toolTipTagForResources() const { return m_toolTipTagForResources; }

    // "Duration: 1 day", "Duration: 1.50 weeks" and so on; none for a unit
    // other than none, "Days", "Minutes", "Hours", "Weeks", "Months", "Years".
    static std::optional<QString> durationToolTip(double duration, const QString &unit);
    // "Resources: " and the names (initials where a name is empty), sorted
    // without regard to case, joined with commas.
    static QString resourcesToolTip(const VLDTopic *topic);

private:
    VLDTopic *topic() const;

    qint64 m_toolTipTagForDuration = NoToolTip;
    qint64 m_toolTipTagForStart = NoToolTip;
    qint64 m_toolTipTagForEnd = NoToolTip;
    qint64 m_toolTipTagForResources = NoToolTip;
};

// The panel look shared by the task and action-item panels: a rounded
// rectangle (corner radius 3·scale) in light yellow at 0.8 alpha, stroked black.
void VLSDrawPartPanel(QPainter *painter, const QRectF &rect, double scale);
