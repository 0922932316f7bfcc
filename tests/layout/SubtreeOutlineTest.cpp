#include "LayoutRecordTestSupport.h"

#include "foundation/VLPolygon.h"
#include "layout/VLMAxisLayoutStrategy.h"
#include "layout/VLMSubtreeOutline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using PolygonList = VLMSubtreeOutline::PolygonList;

// Whether `p` lies in one of the polygons (all convex, any winding), within
// a ten-thousandth (turned frames round their axes to nine places).
bool outlineCovers(const PolygonList &outline, QPointF p)
{
    for (const auto &polygon : outline) {
        const auto &points = polygon->elementArray();
        const size_t n = points.size();
        bool negative = false;
        bool positive = false;
        for (size_t i = 0; i < n; ++i) {
            const QPointF a = points[i];
            const QPointF b = points[(i + 1) % n];
            const double cross = (b.x() - a.x()) * (p.y() - a.y()) - (b.y() - a.y()) * (p.x() - a.x());
            const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
            if (cross > 1e-4 * std::max(length, 1.0))
                positive = true;
            else if (cross < -1e-4 * std::max(length, 1.0))
                negative = true;
        }
        if (!(positive && negative))
            return true;
    }
    return false;
}

// Random rectangles and slanted lines (connectors) around a fan of topics.
PolygonList scatteredOutline(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> x(0, 900);
    std::uniform_real_distribution<double> y(-600, 600);
    std::uniform_real_distribution<double> size(4, 120);
    PolygonList polygons;
    for (int i = 0; i < count; ++i) {
        const QPointF at(x(random), y(random));
        if (i % 3 == 0)
            polygons.append(VLPolygon::polygonWithPoints({at, at + QPointF(size(random), y(random) * 0.2)}));
        else
            polygons.append(VLPolygon::polygonWithRect(QRectF(at, QSizeF(size(random), size(random) * 0.4))));
    }
    return polygons;
}

} // namespace

TEST(SubtreeOutline, ProfileCoversEveryPointWithABoundedNumberOfPolygons)
{
    for (const double angle : {0.0, 180.0, 90.0, 270.0, 30.0}) {
        const PolygonList polygons = scatteredOutline(400, 7 + static_cast<unsigned>(angle));
        const PolygonList profile = VLMSubtreeOutline::compacted(polygons, angle, 24);
        ASSERT_FALSE(profile.isEmpty());
        EXPECT_LE(profile.size(), VLMSubtreeOutline::maximumSlabs) << angle;
        for (const auto &polygon : polygons) {
            for (const QPointF &p : polygon->elementArray())
                ASSERT_TRUE(outlineCovers(profile, p)) << angle << ": " << p.x() << "," << p.y();
            // The middle of every edge too: slanted edges cross slabs.
            const auto &points = polygon->elementArray();
            for (size_t i = 0; i + 1 < points.size(); ++i)
                ASSERT_TRUE(outlineCovers(profile, (points[i] + points[i + 1]) / 2)) << angle;
        }
    }
}

TEST(SubtreeOutline, ExtentAlongTheGrowthAxisIsKeptAndSmallOutlinesStayAsTheyAre)
{
    const PolygonList polygons = scatteredOutline(100, 3);
    QRectF bounds;
    for (const auto &polygon : polygons)
        bounds = bounds.united(polygon->bounds());
    QRectF profileBounds;
    for (const auto &polygon : VLMSubtreeOutline::compacted(polygons, 0, 24))
        profileBounds = profileBounds.united(polygon->bounds());
    EXPECT_NEAR(profileBounds.left(), bounds.left(), 1e-9);
    EXPECT_NEAR(profileBounds.right(), bounds.right(), 1e-9);
    EXPECT_NEAR(profileBounds.top(), bounds.top(), 1e-9);
    EXPECT_NEAR(profileBounds.bottom(), bounds.bottom(), 1e-9);

    const PolygonList few = polygons.mid(0, 24);
    EXPECT_EQ(VLMSubtreeOutline::compacted(few, 0, 24), few);
}

TEST(SubtreeOutline, PolygonsIgnoredForTheBaselineKeepTheirMark)
{
    PolygonList polygons = scatteredOutline(60, 11);
    PolygonList marked = scatteredOutline(60, 12);
    for (const auto &polygon : marked)
        polygon->setIgnoredForBaselineOffset(true);
    polygons.append(marked);
    int ignored = 0;
    int kept = 0;
    for (const auto &polygon : VLMSubtreeOutline::compacted(polygons, 0, 24))
        (polygon->ignoredForBaselineOffset() ? ignored : kept)++;
    EXPECT_GT(ignored, 0);
    EXPECT_GT(kept, 0);
}

// A laid-out subtree hands its parent a bounded outline: the root of a big
// map stacks its children against a few hundred polygons, not the map.
TEST(SubtreeOutline, LaidOutSubtreesKeepBoundedOutlines)
{
    auto root = makeGeneratedMap(3000, true);
    ASSERT_TRUE(VLMAxisLayoutStrategy::layoutInvalidRecords(root.get(), nullptr));
    for (const auto &child : root->childrenLayoutData()) {
        EXPECT_LE(child->contentPolygons().size(), child->primaryContent().size() + 2 * VLMSubtreeOutline::maximumSlabs)
            << qPrintable(child->topicNodeObjectID());
    }
    // Own outline first and untouched.
    const auto &first = root->childrenLayoutData().first();
    EXPECT_EQ(first->contentPolygons().first(), first->primaryContent().first());
}

// Connector outlines take part in the stacking: siblings keep off the lines
// that join a parent to its other children.
TEST(SubtreeOutline, ConnectorOutlinesAreInTheParentsContent)
{
    auto root = makeGeneratedMap(40, false);
    for (VLMLayoutData *record : root->allChildrenIncludingSelf()) {
        record->setConnectorPolygonMaker([](QPointF start, QPointF end, int, PolygonList &polygons) {
            polygons.append(VLPolygon::polygonWithPoints({start, end}));
        });
    }
    ASSERT_TRUE(VLMAxisLayoutStrategy::layoutInvalidRecords(root.get(), nullptr));
    // The root's own outline, then per child its outline and its connector.
    qsizetype expected = root->primaryContent().size();
    for (const auto &child : root->childrenLayoutData())
        expected += child->contentPolygons().size() + 1;
    EXPECT_EQ(root->contentPolygons().size(), expected);
    // The connector runs from the root's connection point to the child's.
    const auto &child = root->childrenLayoutData().first();
    const auto connector = root->contentPolygons()[root->primaryContent().size() + child->contentPolygons().size()];
    ASSERT_EQ(connector->numberOfPoints(), 2);
    const QPointF start = connector->elementArray()[0] + root->anchorPointVector();
    EXPECT_NEAR(start.x(), child->parentConnectPoint().x(), 1e-9);
    EXPECT_NEAR(start.y(), child->parentConnectPoint().y(), 1e-9);
}

// A part stands for the copies a parent's content would hold (moved once, or
// moved again by a grandparent): its profile and the polygons made of it are
// those of the copies, point for point and bound for bound.
TEST(SubtreeOutline, PartsAnswerWhatTheirMovedCopiesWould)
{
    const PolygonList polygons = scatteredOutline(90, 21);
    VLMSubtreeOutline::PartList parts;
    PolygonList copies;
    for (qsizetype i = 0; i < polygons.size(); ++i) {
        const auto &polygon = polygons[i];
        VLMSubtreeOutline::Part part;
        part.polygon = polygon;
        if (i % 5 == 0) {
            // Unmoved, and marked now and then: the polygon itself.
            polygon->setIgnoredForBaselineOffset(i % 10 == 0);
            part.ignoredForBaselineOffset = polygon->ignoredForBaselineOffset();
            copies.append(polygon);
        } else {
            const QPointF first(0.1 * i - 3.7, 1e3 / (i + 3));
            const QPointF second(-17.3 + i, 0.3);
            part.addShift(first);
            auto copy = polygon->polygonTranslatedBy(first, false);
            if (i % 2 == 0) {
                part.addShift(second);
                copy = copy->polygonTranslatedBy(second, false);
            }
            const auto made = part.made();
            ASSERT_EQ(made->elementArray(), copy->elementArray()) << i;
            ASSERT_EQ(made->bounds(), copy->bounds()) << i;
            copies.append(copy);
        }
        parts.push_back(part);
    }
    for (const double angle : {0.0, 90.0, 30.0}) {
        const PolygonList expected = VLMSubtreeOutline::compacted(copies, angle, 24);
        const PolygonList actual = VLMSubtreeOutline::compactedParts(parts, angle, 24);
        ASSERT_EQ(actual.size(), expected.size()) << angle;
        for (qsizetype i = 0; i < actual.size(); ++i) {
            EXPECT_EQ(actual[i]->elementArray(), expected[i]->elementArray()) << angle << ' ' << i;
            EXPECT_EQ(actual[i]->ignoredForBaselineOffset(), expected[i]->ignoredForBaselineOffset());
        }
    }
}
