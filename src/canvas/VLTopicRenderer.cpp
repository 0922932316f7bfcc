#include "canvas/VLTopicRenderer.h"

#include <QPainter>
#include <QPen>

VLTopicRenderer *VLTopicRenderer::sharedRenderer()
{
    static VLTopicRenderer renderer; // thread-safe initialisation
    return &renderer;
}

void VLTopicRenderer::drawVisible(QPainter *, const Request &) const {}
void VLTopicRenderer::drawTextPart(QPainter *, const Request &, VLVRichTextModel *) const {}
std::optional<QList<float>> VLTopicRenderer::patternForLetter(char, double) { return std::nullopt; }
void VLTopicRenderer::applyPatternForLetter(char, double, QPen &) {}
void VLTopicRenderer::applyPatternForLetter(char, double, QPainter *) {}
void VLTopicRenderer::drawGlassyOverlay(QPainter *, const Request &, const QPainterPath &) {}
void VLTopicRenderer::drawFocusIndicator(QPainter *, const Request &, const QPainterPath &) {}
void VLTopicRenderer::drawResizeHandles(QPainter *, const Request &) {}
void VLTopicRenderer::drawCheckboxPart(QPainter *, const Request &, VLVPartsPlaceholder *) {}
void VLTopicRenderer::drawPriorityPart(QPainter *, const Request &, VLVPartsPlaceholder *) {}
void VLTopicRenderer::drawPercentageCompletePart(QPainter *, const Request &, VLVPartsPlaceholder *) {}
void VLTopicRenderer::drawAdornmentsPart(QPainter *, const Request &, VLVPartsPlaceholder *) {}
void VLTopicRenderer::drawImagePart(QPainter *, const Request &, VLVImageModel *) {}
void VLTopicRenderer::drawOutlineNumberPart(QPainter *, const Request &, VLVPartsPlaceholder *) {}
void VLTopicRenderer::drawSeparatorPart(QPainter *, const Request &, VLVPartsPlaceholder *) {}
void VLTopicRenderer::drawHorizontalImageHandlePath(QPainter *, const QPointF &, const QPointF &) {}
void VLTopicRenderer::drawVerticalImageHandlePath(QPainter *, const QPointF &, const QPointF &) {}
QString VLTopicRenderer::badgeFontFamily() { return QStringLiteral("Arial"); }
