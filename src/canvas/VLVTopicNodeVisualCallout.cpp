// The outline of a callout joined to its parent topic: a wedge spliced into
// ordinary outlines, a separate triangle for line and flexiline shapes, a row
// of shrinking thought bubbles for clouds.
#include "canvas/VLVTopicNodeVisual.h"

#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "foundation/CGPathIntersection.h"
#include "foundation/VLFlattenedPath.h"
#include "foundation/VLGeometryFunctions.h"
#include "foundation/VLPathElement.h"
#include "layout/VLMLayoutDataProtocol.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"
#include "shapes/VLMTopicShapeModelBase.h"

#include <QPainterPath>
#include <QTransform>

#include <cmath>

VL_LOGGER(VLVTopicNodeVisualCallout)

namespace {

enum : int { CalloutShapeLine = 2, CalloutShapeFlexiline = 3, CalloutShapeCloud = 5 };

// Falls back to the shape's rectangle when the shape is of another class or its path is empty, so
// that callers have an outline to intersect. The shape must not be null.
QPainterPath calloutTopicOutline(VLMTopicShapeGeometry *shape)
{
    QPainterPath outline;
    if (auto *base = dynamic_cast<VLMTopicShapeModelBase *>(shape))
        outline = base->topicBezierPath();
    if (outline.isEmpty())
        outline.addRect(shape->shapeRect());
    return outline;
}

QPainterPath calloutRectPath(const QRectF &rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

bool calloutIsLineShape(int type)
{
    return type == CalloutShapeLine || type == CalloutShapeFlexiline;
}

float calloutLength(QPointF v)
{
    return std::hypot(float(v.x()), float(v.y()));
}

// Copies one element of a flattened outline; false for a curve (the outline
// was not flattened).
bool calloutCopyFlatElement(QPainterPath &path, const VLPathElement &element)
{
    switch (element.elementType()) {
    case VLCGPath::MoveToPoint:
        path.moveTo(element.point0());
        return true;
    case VLCGPath::AddLineToPoint:
        path.lineTo(element.point0());
        return true;
    case VLCGPath::CloseSubpath:
        path.closeSubpath();
        return true;
    default:
        return false;
    }
}

} // namespace

// Works in the callout's own coordinates. The line between the two centres leaves the parent at X;
// a ray to either side of that line runs from X back to the callout and hits it at A and B; A, the
// tip T and B are then joined to the outline as the shape type requires. Without a callout node or
// a shape on both ends, the stored path and rectangle stay as they were.
void VLVTopicNodeVisual::updateCalloutPath()
{
    if (!m_topicNode || !m_viewModel || m_topicNode->topicNodeType() != VLDTopicNode::CalloutType)
        return;
    VLMTopicNodeViewModel *parent = m_viewModel->parentTopicNodeViewModel();
    VLMTopicShapeGeometry *parentShape = parent ? parent->topicShapeModel().get() : nullptr;
    if (!parentShape) {
        VLLogInfo(QStringLiteral("Not updating the callout because there is no parent topic shape model."));
        return;
    }
    VLMTopicShapeGeometry *ownShape = m_viewModel->topicShapeModel().get();
    if (!ownShape)
        return;
    const QPainterPath ownOutline = calloutTopicOutline(ownShape);
    // The fallback for the geometric failures below. It replaces path and rectangle together, so
    // that no pointer from an earlier position is left behind.
    const auto plainOutline = [&]() {
        rare().calloutBezierPath = ownOutline;
        rare().calloutShapeRect = ownOutline.boundingRect();
    };
    const auto ownView = m_topicNode->view();
    const auto parentView = parent->topicNode() ? parent->topicNode()->view() : nullptr;
    const int ownType = ownView ? ownView->shapeType() : 0;
    const int parentType = parentView ? parentView->shapeType() : 0;

    const QRectF mainRect = ownShape->mainContentRect();
    const QPointF c = mainRect.center();
    // A line shape is met at its content rectangle, not at its outline; the finished path still
    // starts from ownOutline.
    const QPainterPath P = calloutIsLineShape(ownType) ? calloutRectPath(mainRect) : ownOutline;
    const VLPathElementArray E = VLPathElement::arrayByExtractingElementsFromBezierPath(P);

    // Where the callout sits relative to its parent: the layout's own answer,
    // else the difference of the two committed locations.
    QPointF relative;
    if (const auto &data = m_viewModel->latestLayoutData()) {
        relative = data->locationRelativeToParent();
    } else if (m_controller && m_controller->viewModel()) {
        const auto own = m_controller->viewModel()->latestLayout(m_viewModel);
        const auto theirs = m_controller->viewModel()->latestLayout(parent);
        if (own && theirs)
            relative = own->absoluteLocation - theirs->absoluteLocation;
    }
    // Shifting the parent by minus the offset brings it into the callout's coordinates: for a
    // callout 200 to the right and 50 further along y, the parent moves by (-200, -50).
    const QRectF R = parentShape->mainContentRect().translated(-relative);
    const QPointF pc = R.center();
    const QPainterPath parentOutline =
        calloutIsLineShape(parentType) ? calloutRectPath(R) : calloutTopicOutline(parentShape).translated(-relative);
    const VLPathElementArray F = VLPathElement::arrayByExtractingElementsFromBezierPath(parentOutline);

    // Where the centre line leaves the parent.
    QPointF X;
    if (!CGPathIntersection::intersectionOfElementsArray(F, pc, c, &X)) {
        VLLogInfo(QStringLiteral("No intersection point found"));
        plainOutline();
        return;
    }
    const float d = calloutLength(X - c);
    const double theta = calculateAngleFromVertical(X - pc);
    // The splice below copies single segments by index, hence the flattened copy G. The rays are
    // still intersected with the unflattened E.
    const VLPathElementArray G =
        VLPathElement::arrayByExtractingElementsFromBezierPath(VLFlattenedBezierPath(P, 2, 15));
    // The half angle that spreads the pointer 8 to either side at distance d. For d = 80 it is
    // just under 0.1 radian, so findSide tries about 0.1 and then 0.05 before giving up.
    const float a = d > 0 ? std::atan(8.0f / d) : float(M_PI_2);
    const bool stroked = ownView && ownView->drawsStroke();
    const double strokeWidth = ownView ? ownView->strokeWidth() : 1.0;
    const double w = stroked ? strokeWidth : 1.0;

    // A pointer side: the first angle, narrowing by 0.05, whose ray from X
    // meets the callout on a segment of the flattened outline.
    const auto findSide = [&](int sign, QPointF *hit, int *index) {
        for (float alpha = a; alpha > 0; alpha -= 0.05f) {
            const float angle = float(theta) + sign * alpha;
            // Angle 0 points along positive y. The ray is twice as long as the distance from X to
            // the callout's centre, so it reaches well past that centre.
            const QPointF end = X + 2.0 * d * QPointF(std::sin(angle), std::cos(angle));
            if (!CGPathIntersection::intersectionOfElementsArray(E, X, end, hit))
                continue;
            *index = CGPathIntersection::elementFromArray(G, *hit, w, 0.1);
            // A hit found on E may match no segment of G; the index is then -1 and a narrower
            // angle is tried.
            if (*index != -1)
                return true;
        }
        VLLogInfo(QStringLiteral("Couldn't find connection with callout path"));
        return false;
    };
    QPointF A, B;
    int i1 = -1, i2 = -1;
    if (!findSide(-1, &A, &i1) || !findSide(1, &B, &i2)) {
        plainOutline();
        return;
    }
    // Where the centre line enters the callout; none when the parent's
    // centre lies inside the callout: the plain outline then.
    QPointF Y;
    if (!CGPathIntersection::intersectionOfElementsArray(E, pc, c, &Y)) {
        plainOutline();
        return;
    }
    const QPointF V = X - Y;
    const float L = calloutLength(V);

    // The tip, pulled back so that a stroked tip ends on the parent's outline.
    QPointF T = X;
    if (stroked && L > 0) {
        const double h = strokeWidth / 2;
        // As a is atan(8 / d), h / tan(a) equals h * d / 8: a stroke 2 wide gives 3 at d = 24, and
        // the cap of 5 at d = 80. V points from the callout to the parent, so subtracting it moves
        // the tip towards the callout.
        const double k = (ownView->lineJoin() != 0) ? h : std::min(h / std::tan(double(a)), 5.0);
        T = X - (k / L) * V;
    }

    QPainterPath result;
    if (calloutIsLineShape(ownType)) {
        QPainterPath pointer;
        pointer.moveTo(A);
        pointer.lineTo(T);
        pointer.lineTo(B);
        // With the hits on different segments, the end of A's segment joins the base; for segments
        // 1 and 2 that is the corner between them.
        if (i1 != i2)
            pointer.lineTo(G[i1]->point0());
        pointer.closeSubpath();
        result = ownOutline;
        result.addPath(pointer);
    } else if (ownType == CalloutShapeCloud) {
        QPointF Z;
        if (L <= 0 || !CGPathIntersection::intersectionOfElementsArray(E, c, c + (c - pc), &Z)) {
            plainOutline();
            return;
        }
        // The callout's extent along the centre line, from near edge Y to far edge Z. A bubble of
        // scale s therefore takes up D * s of the line.
        const double D = calloutLength(Z - Y);
        const QPointF centre = ownShape->shapeRect().center();
        QList<double> sizes;
        double s = 0.5, t = 1;
        // Each bubble is 0.75 times the one before, and the row ends once half of L is used or the
        // next scale falls below 0.05. With D = 100 and L = 200 the scales are 0.5, 0.375 and
        // 0.28125, which use 115.625.
        while (sizes.size() < 64) {
            while (D * s > L / 2 && s > 0)
                s -= 0.05;
            if (s <= 0)
                break;
            sizes.append(s);
            const double next = 0.75 * s;
            if (next < 0.05)
                break;
            t -= D * s / L;
            if (!(t > 0.5))
                break;
            s = next;
        }
        if (sizes.isEmpty()) {
            plainOutline();
            return;
        }
        double total = 0;
        for (double size : std::as_const(sizes))
            total += D * size;
        // The free length is shared equally before, between and after the bubbles: in the example
        // (200 - 115.625) / 4, about 21.1.
        const double gap = (L - total) / (sizes.size() + 1);
        result = ownOutline;
        double p = 0;
        for (double size : std::as_const(sizes)) {
            p += gap + D * size / 2;
            // The last call applies first: the outline's centre moves to the origin, is scaled
            // there, and then goes to its place p along the line from Y to X.
            QTransform bubble;
            bubble.translate((Y + V * (p / L)).x(), (Y + V * (p / L)).y());
            bubble.scale(size, size);
            bubble.translate(-centre.x(), -centre.y());
            result.addPath(bubble.map(P));
            p += D * size / 2;
        }
    } else {
        bool flat = true;
        // Segments i1 to i2 give way to A, T, B and the end of segment i2. For i1 = 2 and i2 = 3,
        // elements 0 and 1 are copied, the wedge follows, and copying resumes at 4.
        if (i1 <= i2) {
            for (int k = 0; k < G.size() && flat; ++k) {
                if (k < i1 || k > i2) {
                    flat = calloutCopyFlatElement(result, *G[k]);
                } else if (k == i1) {
                    result.lineTo(A);
                    result.lineTo(T);
                    result.lineTo(B);
                    result.lineTo(G[i2]->point0());
                    k = i2;
                }
            }
        } else {
            // Here the wedge spans the start of the outline, so the path begins at the tip
            // instead. For i1 = 4 and i2 = 1 it runs T, B, the ends of segments 1 to 3, A, and
            // closes.
            result.moveTo(T);
            result.lineTo(B);
            for (int k = i2; k < i1 && flat; ++k)
                flat = calloutCopyFlatElement(result, *G[k]);
            result.lineTo(A);
            result.closeSubpath();
        }
        if (!flat) {
            // Cannot happen with the flattened outline; drawn plain rather
            // than failing in the middle of a frame calculation.
            VLLogWarn(QStringLiteral("Non-flattened path: The path must be flattened before calling this method!"));
            plainOutline();
            return;
        }
    }
    rare().calloutBezierPath = result;
    const QRectF bounds = result.boundingRect();
    rare().calloutShapeRect = bounds.united(mainRect);
}
