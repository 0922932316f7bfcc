/*
 * Draws a topic's duration, start, end and resources as a stack of rows on a rounded panel and
 * gives each shown row its own tool tip. Row sizes come from the shape model, and a row without
 * width is left out of both the drawing and the tips. drawSelf and establishTooltips walk the rows
 * in the same order from the same inset panel, so a layout change in one must be made in the
 * other. The tags stored by establishTooltips are what stringForToolTip later compares to choose
 * the text.
 */
#include "canvas/VLSTaskInfoPartVisualLayer.h"

#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDTaskResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLVPartsPlaceholder.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

VL_LOGGER(VLSTaskInfoPartVisualLayer)

void VLSDrawPartPanel(QPainter *painter, const QRectF &rect, double scale)
{
    QPainterPath panel;
    panel.addRoundedRect(rect, 3 * scale, 3 * scale);
    painter->fillPath(panel, QColor::fromRgbF(1.0, 245.0 / 255, 176.0 / 255, 0.8));
    // The outline stays 1 wide whatever the scale. The pen is left set on the painter, so a caller
    // that needs its own back must save and restore, as drawSelf does.
    painter->setPen(QPen(Qt::black, 1));
    painter->drawPath(panel);
}

VLSTaskInfoPartVisualLayer::VLSTaskInfoPartVisualLayer() = default;

VLSTaskInfoPartVisualLayer::~VLSTaskInfoPartVisualLayer() = default;

VLDTopic *VLSTaskInfoPartVisualLayer::topic() const
{
    VLDTopicNode *node = topicNodeViewModel() ? topicNodeViewModel()->topicNode() : nullptr;
    return node ? node->topic().get() : nullptr;
}

// An empty unit counts as days, and the match is case-sensitive, so "days" gives nullopt. Only
// exactly 1 takes the singular text: untranslated, 0.5 with no unit gives "Duration: 0.50 days"
// and 1.001 gives "Duration: 1.00 days".
std::optional<QString> VLSTaskInfoPartVisualLayer::durationToolTip(double duration, const QString &unit)
{
    struct Unit
    {
        const char *name;
        const char *one;
        const char *many;
    };
    static const Unit units[] = {
        {"Days", "Duration: 1 day", "Duration: %0.2f days"},
        {"Minutes", "Duration: 1 minute", "Duration: %0.2f minutes"},
        {"Hours", "Duration: 1 hour", "Duration: %0.2f hours"},
        {"Weeks", "Duration: 1 week", "Duration: %0.2f weeks"},
        {"Months", "Duration: 1 month", "Duration: %0.2f months"},
        {"Years", "Duration: 1 year", "Duration: %0.2f years"},
    };
    const QString name = unit.isEmpty() ? QStringLiteral("Days") : unit;
    for (const Unit &each : units) {
        if (name != QLatin1String(each.name))
            continue;
        if (duration == 1)
            return VLLocalizedString(each.one);
        // The translated text is itself the printf format, so each translation must keep one
        // conversion that takes a double.
        return QString::asprintf(VLLocalizedString(each.many).toUtf8().constData(), duration);
    }
    return std::nullopt;
}

QString VLSTaskInfoPartVisualLayer::resourcesToolTip(const VLDTopic *topic)
{
    QStringList names;
    if (topic) {
        for (const auto &resource : topic->taskResourceAssignments()) {
            if (!resource)
                continue;
            names.append(resource->name().isEmpty() ? resource->initials() : resource->name());
        }
    }
    // Sorting comes after the choice of name or initials, so a nameless resource is placed by its
    // initials.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return VLLocalizedString("Resources: ") + names.join(QStringLiteral(", "));
}

void VLSTaskInfoPartVisualLayer::removeTooltips()
{
    for (qint64 *tag :
         {&m_toolTipTagForDuration, &m_toolTipTagForStart, &m_toolTipTagForEnd, &m_toolTipTagForResources}) {
        if (*tag != NoToolTip)
            removeToolTip(*tag);
        *tag = NoToolTip;
    }
}

void VLSTaskInfoPartVisualLayer::establishTooltips()
{
    // Done before the early return, so no tag from an earlier layout stays when the panel cannot
    // be placed.
    removeTooltips();
    VLMTopicShapeModelBase *shape = shapeModel();
    VLVPartsPlaceholder *part = partModel();
    if (!shape || !part || !topicNodeVisual())
        return;
    const QRectF panel = QRectF(part->location(), part->size()).adjusted(1, 1, -1, -1).translated(absoluteLocation());
    double y = panel.top();
    const struct
    {
        QSizeF size;
        qint64 *tag;
    } rows[] = {
        {shape->taskDurationSize(), &m_toolTipTagForDuration},
        {shape->taskStartSize(), &m_toolTipTagForStart},
        {shape->taskEndSize(), &m_toolTipTagForEnd},
        {shape->taskResourcesSize(), &m_toolTipTagForResources},
    };
    for (const auto &row : rows) {
        // A skipped row keeps NoToolTip and takes no height: with the top at 10, a duration row 14
        // high and no start row, the end row's rectangle begins at 24.
        if (!(row.size.width() > 0))
            continue;
        *row.tag = addToolTipRect(QRectF(panel.x(), y, panel.width(), row.size.height()));
        y += row.size.height();
    }
}

QString VLSTaskInfoPartVisualLayer::stringForToolTip(qint64 tag, const QPointF &) const
{
    const VLDTopic *t = topic();
    // Rows not shown hold NoToolTip too, so without this test that tag would match one of them.
    if (!t || tag == NoToolTip)
        return QString();
    const QLocale locale;
    if (tag == m_toolTipTagForDuration) {
        bool ok = false;
        const double duration = t->taskDuration().toDouble(&ok);
        if (!ok)
            return QString();
        return durationToolTip(duration, t->taskDurationUnit()).value_or(QString());
    }
    if (tag == m_toolTipTagForStart)
        return VLLocalizedString("Start: %@")
            .replace(QStringLiteral("%@"), locale.toString(t->taskStart(), QLocale::LongFormat));
    if (tag == m_toolTipTagForEnd)
        return VLLocalizedString("End: %@").replace(QStringLiteral("%@"),
                                                    locale.toString(t->taskEnd(), QLocale::LongFormat));
    if (tag == m_toolTipTagForResources)
        return resourcesToolTip(t);
    return QString();
}

void VLSTaskInfoPartVisualLayer::display()
{
    if (!topicNodeVisual())
        return;
    const QRectF next = nextFrame();
    if (next.height() <= 0 || next.width() <= 0) {
        VLLogWarn(QStringLiteral("Task info panel was zero size"));
        return;
    }
    setNeedsDisplay();
}

void VLSTaskInfoPartVisualLayer::drawSelf(QPainter *painter)
{
    VLMTopicShapeModelBase *shape = shapeModel();
    VLVPartsPlaceholder *part = partModel();
    const VLDTopic *t = topic();
    if (!topicNodeVisual() || !shape || !part || !t)
        return;
    const double s = layerScale();
    painter->save();
    if (topicOpacity() < 1)
        painter->setOpacity(painter->opacity() * topicOpacity());
    const QRectF local(QPointF(0, 0), part->size());
    // Inset first, then scaled: a 100 by 40 part at scale 2 gives a rectangle at (2, 2) of 196 by
    // 76.
    const QRectF P(local.adjusted(1, 1, -1, -1).topLeft() * s, local.adjusted(1, 1, -1, -1).size() * s);
    VLSDrawPartPanel(painter, P, s);

    QFont valueFont = QApplication::font();
    valueFont.setPointSizeF(10 * s);
    QFont labelFont = valueFont;
    labelFont.setBold(true);
    const QFontMetricsF labelMetrics(labelFont);
    // Flooring the prefix and rounding the left edge puts the value column on a whole coordinate:
    // at scale 1.5 a prefix of 12.4 becomes 18, the edge at 1.5 becomes 2, and values start at 20.
    const double prefix = std::floor(shape->taskPrefixWidth() * s);
    QPointF pen(std::round(P.x()), std::round(P.y()));
    const struct
    {
        QSizeF size;
        const char *label;
        QString value;
    } rows[] = {
        {shape->taskDurationSize(), "D:", t->taskDurationStringForPanel()},
        {shape->taskStartSize(), "S:", t->taskStartStringForPanel()},
        {shape->taskEndSize(), "E:", t->taskEndStringForPanel()},
        {shape->taskResourcesSize(), "R:", t->taskResourcesStringForPanel()},
    };
    painter->setPen(Qt::black);
    for (const auto &row : rows) {
        if (!(row.size.width() * s > 0))
            continue;
        const QString label = VLLocalizedString(row.label);
        const double c = pen.x() + prefix;
        const double ascent = labelMetrics.ascent();
        painter->setFont(labelFont);
        // Labels end where the values begin, and both use the bold font's ascent so that they
        // share a baseline.
        painter->drawText(QPointF(c - labelMetrics.horizontalAdvance(label), pen.y() + ascent), label);
        painter->setFont(valueFont);
        painter->drawText(QPointF(c, pen.y() + ascent), row.value);
        // Each row top is rounded, so a row 13 high at scale 1.5 moves the pen from 2 to 22, not
        // 21.5.
        pen.setY(std::round(pen.y() + row.size.height() * s));
    }
    painter->restore();
}
