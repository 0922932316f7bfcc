#pragma once

#include "foundation/VLMAxisLayoutSettings.h"
#include "foundation/VLPolygon.h"
#include "layout/VLMLayoutData.h"

#include <QRectF>
#include <QString>

#include <cmath>

// Records made by hand: a rectangular topic of the given size, laid out at
// `angle` under its parent (the parent's effective settings for it), with its
// anchor, centre and connection points where a rectangle shape puts them.
// `angle` is the record's own layout angle, `governingAngle` the angle of
// the parent's settings that place it.
inline VLMLayoutData::Ptr makeTopicRecord(const QString &id, double width, double height, double angle = 0,
                                          int nodeType = VLMLayoutData::TopicType, bool secondGroup = false,
                                          double governingAngle = -1)
{
    auto record = VLMLayoutData::create(id, nodeType);
    const VLMAxisLayoutSettings own(angle);
    const VLMAxisLayoutSettings left(std::fmod(angle + 180, 360));
    const VLMAxisLayoutSettings governing(governingAngle >= 0 ? governingAngle : angle);
    record->setIsInSecondLayoutGroup(secondGroup);
    record->setAxisLayoutSettings(own, left, governing);
    const QRectF rect(0, 0, width, height);
    const QPointF anchorUnit = governing.anchorPoint();
    const QPointF anchor(anchorUnit.x() * width, anchorUnit.y() * height);
    record->setShapeGeometry(rect, rect, anchor, rect.center());
    record->setConnectionPoints({QPointF(width / 2, 0), QPointF(width, height / 2), QPointF(width / 2, height),
                                 QPointF(0, height / 2), rect.center(), rect.center()});
    record->setHitTestPolygons({VLPolygon::polygonWithRect(rect)});
    record->setPrimaryContent({VLPolygon::polygonWithRect(rect)});
    return record;
}

// A map of `count` topics, `fanout` children each in breadth-first order,
// with sizes that vary from topic to topic.  Radial: the root lays out on a
// curve and its later children form the second group on the left.
// With `extras`, every seventh topic also gets a callout, every eleventh a
// boundary, and the root two floating topics.
inline VLMLayoutData::Ptr makeGeneratedMap(int count, bool radial, int fanout = 5, bool extras = false)
{
    struct Item
    {
        VLMLayoutData::Ptr record;
        double angle;
    };
    const auto sizeOf = [](int i) {
        const unsigned h = static_cast<unsigned>(i) * 2654435761u;
        return QSizeF(60 + (h % 100), 20 + ((h >> 8) % 31));
    };
    QSizeF size = sizeOf(0);
    auto root = makeTopicRecord(QStringLiteral("t0"), size.width() + 40, size.height() + 20, 0);
    root->setLayoutMode(radial ? 1 : 0);
    root->setViewChildrenOffset(60);
    QList<Item> queue{{root, 0}};
    int made = 1;
    for (qsizetype head = 0; head < queue.size() && made < count; ++head) {
        const Item parent = queue[head];
        const int kids = std::min(fanout + (head == 0 && radial ? 3 : 0), count - made);
        for (int k = 0; k < kids; ++k) {
            const bool second = head == 0 && radial && k >= (kids + 1) / 2;
            const double angle = second ? 180 : parent.angle;
            size = sizeOf(made);
            auto child = makeTopicRecord(QStringLiteral("t%1").arg(made), size.width(), size.height(), angle,
                                         VLMLayoutData::TopicType, second, angle);
            parent.record->appendChildLayoutData(child);
            queue.append({child, angle});
            ++made;
        }
    }
    if (extras) {
        for (qsizetype i = 0; i < queue.size(); ++i) {
            const Item &item = queue[i];
            if (i % 7 == 3)
                item.record->appendChildLayoutData(makeTopicRecord(QStringLiteral("c%1").arg(i), 50, 18, item.angle,
                                                                   VLMLayoutData::CalloutType, false, 0));
            if (i % 11 == 5)
                item.record->appendChildLayoutData(
                    makeTopicRecord(QStringLiteral("b%1").arg(i), 0, 0, item.angle, VLMLayoutData::BoundaryType));
        }
        for (int f = 0; f < 2; ++f) {
            auto floating = makeTopicRecord(QStringLiteral("f%1").arg(f), 70, 24, 0, VLMLayoutData::FloatingTopicType);
            floating->setManualLocation(f == 0 ? QPointF(150, -40) : QPointF(-120, 90));
            root->appendChildLayoutData(floating);
        }
    }
    return root;
}
