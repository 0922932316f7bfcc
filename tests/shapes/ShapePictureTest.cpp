// Each shape drawn at three sizes and compared with its reference picture in
// tests/data/shapes.  VL_UPDATE_SHAPE_PICTURES=1 writes the pictures anew
// (look at them before committing).
#include "ShapeCatalogueSupport.h"

#include "shapes/VLMTopicShapeArrowLeft.h"
#include "shapes/VLMTopicShapeArrowRight.h"
#include "shapes/VLMTopicShapeBoundary.h"
#include "shapes/VLMTopicShapeChamferedRectangle.h"
#include "shapes/VLMTopicShapeCloud.h"
#include "shapes/VLMTopicShapeCustom.h"
#include "shapes/VLMTopicShapeFlexiline.h"
#include "shapes/VLMTopicShapeLine.h"
#include "shapes/VLMTopicShapeOval.h"
#include "shapes/VLMTopicShapeParallelogramLeft.h"
#include "shapes/VLMTopicShapeParallelogramRight.h"
#include "shapes/VLMTopicShapeRectangle.h"
#include "shapes/VLMTopicShapeRoundedRectangle.h"
#include "styles/VLCornerStyle.h"
#include "styles/VLDShapeStyle.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <functional>

using namespace shapetest;

namespace {

// The largest size, 120 x 50, leaves (200 - 120) / 2 = 40 free at the sides of its 200 x 130 cell
// and (130 - 50) / 2 = 40 above and below, so an outline may leave its rectangle by that much
// before it reaches the next cell or the edge.
const QRectF kPictureSizes[] = {QRectF(0, 0, 40, 16), QRectF(0, 0, 80, 30), QRectF(0, 0, 120, 50)};
constexpr int kCellWidth = 200;
constexpr int kCellHeight = 130;

using Outline = std::function<QPainterPath(const QRectF &rect)>;

// The outlines side by side, each centred in its cell, filled light and
// stroked dark.
QImage drawOutlines(const Outline &outline)
{
    // The 3 here and in the loop is the number of entries in kPictureSizes. Another size needs
    // both changed and every reference picture written anew, since the picture gets wider.
    QImage image(kCellWidth * 3, kCellHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 3; ++i) {
        const QRectF rect = kPictureSizes[i];
        const QPainterPath path = outline(rect);
        painter.save();
        // The outlines are in the coordinates of rect, which starts at (0, 0), so moving the
        // origin places them. The second size, 80 x 30, has its origin at 200 + 60 = 260 across
        // and 50 down.
        painter.translate(kCellWidth * i + (kCellWidth - rect.width()) / 2, (kCellHeight - rect.height()) / 2);
        painter.setBrush(QColor(210, 210, 210));
        painter.setPen(QPen(Qt::black, 1.5));
        painter.drawPath(path);
        // The dotted frame is the rectangle asked for, so the picture shows where an outline
        // leaves it. With the grey brush still set, the frame would be filled over the shape.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(120, 120, 120), 1, Qt::DotLine));
        painter.drawRect(rect);
        painter.restore();
    }
    painter.end();
    // Only neutral colours are drawn, so eight bits of grey lose nothing that matters. The
    // reference is brought to the same format before it is compared.
    return image.convertToFormat(QImage::Format_Grayscale8);
}

struct ShapePicture : ShapeFixture
{
    // A failed ASSERT returns from this method only, so the calling test goes on with its next
    // shape and one run reports all the shapes that fail.
    void compare(const QString &name, const Outline &outline)
    {
        const QImage drawn = drawOutlines(outline);
        const QString file = vltest::dataPath(QStringLiteral("shapes/%1.png").arg(name));
        // When updating, the new picture is saved and nothing is compared, so such a run passes
        // whatever the shapes look like.
        if (qEnvironmentVariableIsSet("VL_UPDATE_SHAPE_PICTURES")) {
            QDir().mkpath(QFileInfo(file).absolutePath());
            ASSERT_TRUE(drawn.save(file)) << file.toStdString();
            return;
        }
        QImage reference(file);
        ASSERT_FALSE(reference.isNull()) << "no reference picture " << file.toStdString();
        reference = reference.convertToFormat(QImage::Format_Grayscale8);
        // The sizes must agree before pixels are compared one by one. They differ when the cell
        // size or the number of sizes has changed without new pictures.
        ASSERT_EQ(reference.size(), drawn.size()) << name.toStdString();
        // One pixel in 500 may differ: 600 x 130 = 78000 pixels allow 156.
        const int allowed = drawn.width() * drawn.height() / 500;
        EXPECT_LE(vltest::differingPixels(drawn, reference, 48), allowed) << name.toStdString();
    }

    // The shape class can't be deduced and must be named by the caller. The function runs once for
    // each size and goes through shapeAround each time, so style settings have to be made before
    // this call.
    template <class Shape>
    void compareShape(const QString &name)
    {
        compare(name, [this](const QRectF &rect) {
            return shapeAround<Shape>(rootViewModel.get(), rect)->topicBezierPath();
        });
    }
};

TEST_F(ShapePicture, TopicShapes)
{
    view()->shapeStyle()->setShapeCornerAmount(12.0);
    // Four different styles, so that a shape which mixes up the order of its corners gives a
    // different picture.
    view()->shapeStyle()->setCornerStyles(
        VLCornerStyleList{VLCornerStyle::cornerStyleWithName(QStringLiteral("Rounded"), 10.0),
                          VLCornerStyle::cornerStyleWithName(QStringLiteral("Chamfered"), 10.0),
                          VLCornerStyle::cornerStyleWithName(QStringLiteral("AngledRight"), 10.0),
                          VLCornerStyle::cornerStyleWithName(QStringLiteral("AngledLeft"), 10.0)});
    compareShape<VLMTopicShapeRectangle>(QStringLiteral("Rectangle"));
    compareShape<VLMTopicShapeLine>(QStringLiteral("Line"));
    compareShape<VLMTopicShapeFlexiline>(QStringLiteral("Flexiline"));
    compareShape<VLMTopicShapeOval>(QStringLiteral("Oval"));
    compareShape<VLMTopicShapeCloud>(QStringLiteral("Cloud"));
    compareShape<VLMTopicShapeParallelogramLeft>(QStringLiteral("ParallelogramLeft"));
    compareShape<VLMTopicShapeParallelogramRight>(QStringLiteral("ParallelogramRight"));
    compareShape<VLMTopicShapeRoundedRectangle>(QStringLiteral("RoundedRectangle"));
    compareShape<VLMTopicShapeChamferedRectangle>(QStringLiteral("ChamferedRectangle"));
    compareShape<VLMTopicShapeArrowLeft>(QStringLiteral("ArrowLeft"));
    compareShape<VLMTopicShapeArrowRight>(QStringLiteral("ArrowRight"));
    compareShape<VLMTopicShapeCustom>(QStringLiteral("Custom"));
}

TEST_F(ShapePicture, BoundaryShapes)
{
    const auto viewModel = childViewModel(VLDTopicNode::BoundaryType, QString());
    // The cast is unchecked and relies on the installed maker giving a boundary node this class.
    // The bare pointer is used only while viewModel is held.
    auto *boundary = static_cast<VLMTopicShapeBoundary *>(viewModel->topicShapeModel().get());
    const auto record = viewModel->sharedTopicNode()->view()->shapeStyle();
    record->setBoundaryMargin(5.0);
    record->setBoundaryCornerAmount(10.0);
    for (const QString &type : VLDShapeStyle::boundaryShapeTypes()) {
        // A name with code 0 is left out, so no reference picture is expected for it.
        if (VLMTopicShapeBoundary::boundaryShapeTypeCodeForName(type) == 0)
            continue;
        record->setBoundaryShapeType(type);
        compare(QStringLiteral("Boundary") + type, [boundary](const QRectF &rect) {
            // A branch of the topic and two children below right.
            const QList<std::shared_ptr<VLPolygon>> branch{
                VLPolygon::polygonWithRect(QRectF(0, 0, rect.width() / 2, rect.height() / 2)),
                VLPolygon::polygonWithRect(QRectF(rect.width() * 0.6, rect.height() * 0.3, rect.width() * 0.4, 6)),
                VLPolygon::polygonWithRect(QRectF(rect.width() * 0.6, rect.height() - 6, rect.width() * 0.4, 6))};
            // One boundary object serves all types and sizes, so it is calculated again before its
            // path is read. For 80 x 30 the topic is 40 x 15 at the origin and the children are 32
            // x 6 at (48, 9) and (48, 24); together they span the whole rectangle.
            boundary->calculateBoundaryFromPolygons(branch, QPointF());
            return boundary->topicBezierPath();
        });
    }
    // Done while the root view model, the parent of this one, still exists; TearDown takes that
    // one down later.
    viewModel->prepareForRemoval();
}

} // namespace
