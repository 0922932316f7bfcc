/*
 * Lays a map out over a grid of printed pages and paints those pages, for the preview as well as
 * for the printer. rectForPage works out the layout from the print settings and the map's bounds;
 * updateViewContents then records one picture for each page in map units, and drawMapPart plays
 * the recorded pictures back at the size wanted. Crop marks, border, header and footer are painted
 * afresh on each page instead of being recorded. m_layout and m_currentPage are shared by all of
 * these steps, so rectForPage has to run before a page's border or token texts are drawn.
 */
#include "output/VLMapPrintingView.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDMetadata.h"
#include "output/VLOffscreenMapCanvas.h"
#include "output/VLPrintBands.h"
#include "output/VLPrintOperation.h"
#include "output/VLPrintSettings.h"
#include "output/VLPrintTokens.h"
#include "platform/VLLogger.h"
#include "styles/VLDColorSet.h"
#include "styles/VLThemedColor.h"

#include <QFileInfo>
#include <QGraphicsScene>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <QTimer>

#include <cmath>

VL_LOGGER(VLMapPrintingView)

namespace {
// The smallest rectangle with whole-number edges around `r`: a span from 0.4 to 10.2 becomes 0 to
// 11.
QRectF integralRect(const QRectF &r)
{
    const double left = std::floor(r.left()), top = std::floor(r.top());
    return QRectF(left, top, std::ceil(r.right()) - left, std::ceil(r.bottom()) - top);
}

QVariant setting(const VLPrintOperation *operation, const char *key)
{
    return operation->printSettingForKey(QLatin1String(key));
}
} // namespace

// --- Layout ----------------------------------------------------------------------------------

QRectF VLMapPageLayout::rectForPage(int n) const
{
    // Pages count from 1, row by row. On a grid 3 wide, page 5 gives column 4 % 3 = 1 and row (4 -
    // 1) / 3 = 1, the middle of the second row.
    const int column = (n - 1) % pagesWide;
    const int row = (n - 1 - column) / pagesWide;
    return QRectF(boundsOrigin.x() + column * contentWidth / scale, boundsOrigin.y() + row * contentHeight / scale,
                  contentWidth / scale, contentHeight / scale);
}

VLMapPageLayout VLMapPageLayout::layOut(const QSizeF &paper, const QMarginsF &pageMargins, double extraTop,
                                        double extraBottom, double inset, int pagesWide, int pagesHigh,
                                        const QRectF &mapBounds)
{
    VLMapPageLayout layout;
    layout.paper = paper;
    // At least one page each way, since rectForPage divides by pagesWide.
    layout.pagesWide = std::max(1, pagesWide);
    layout.pagesHigh = std::max(1, pagesHigh);
    // The inset is added on all four sides, the room for header and footer only above and below.
    // Margins of 36 with an inset of 11 and 20 points of header give 47 at the left and 67 at the
    // top.
    layout.margins = pageMargins + QMarginsF(inset, inset + extraTop, inset, inset + extraBottom);
    // Single precision, as the page's content is measured.
    layout.contentWidth = float(paper.width() - layout.margins.left() - layout.margins.right());
    layout.contentHeight = float(paper.height() - layout.margins.top() - layout.margins.bottom());
    const double tw = layout.pagesWide * layout.contentWidth, th = layout.pagesHigh * layout.contentHeight;
    const double bw = mapBounds.width(), bh = mapBounds.height();
    double s = 1;
    QPointF origin;
    // More than 20 points each way are needed, or taking off the two 10-point ends would leave a
    // scale of zero or less. Example: a grid of 520 x 720 and a map of 1000 x 1000 give sx 0.5 and
    // sy 0.7, so s is 0.5; the origin lies 10 / 0.5 = 20 units left of the map and (1440 - 1000) /
    // 2 = 220 above it.
    if (bw > 0 && bh > 0 && tw > 20 && th > 20) {
        // The tighter direction keeps 10 points at both ends; the other is
        // centred (shifting it by the 10 points too would leave the
        // picture off centre, touching one edge when both directions fit
        // alike).
        const double sx = (tw - 20) / bw, sy = (th - 20) / bh;
        if (sx > sy) {
            s = sy;
            origin = QPointF(mapBounds.x() - (tw / s - bw) / 2, mapBounds.y() - 10 / s);
        } else {
            s = sx;
            origin = QPointF(mapBounds.x() - 10 / s, mapBounds.y() - (th / s - bh) / 2);
        }
    } else {
        // Nothing to fit (or no room): one unit a point, the map's place in
        // the middle of the grid.
        origin = QPointF(mapBounds.center().x() - tw / 2, mapBounds.center().y() - th / 2);
    }
    // Printed points for each map unit. It has no upper limit, so a small map is enlarged to fill
    // the grid.
    layout.scale = s;
    layout.boundsOrigin = origin;
    layout.boundsSize = QSizeF(tw / s, th / s);
    return layout;
}

// --- The printing view -----------------------------------------------------------------------

VLMapPrintingView::VLMapPrintingView(VLOffscreenMapCanvas *canvas, VLPrintOperation *operation, QObject *parent)
    : QObject(parent), m_canvas(canvas), m_operation(operation)
{
    // The canvas draws for this job from now on.
    if (VLSCanvasView *view = m_canvas->controller()->mapView())
        view->setCurrentPrintInfo(m_operation->printSettings());
    connect(m_operation, &VLPrintOperation::printSettingsChanged, this, &VLMapPrintingView::printSettingsChanged);
}

VLMapPrintingView::~VLMapPrintingView() = default;

VLDMap *VLMapPrintingView::map() const
{
    const VLSCanvasView *view = m_canvas->controller()->mapView();
    return view ? view->map() : nullptr;
}

int VLMapPrintingView::pageCount() const
{
    // Taken from the settings and not from m_layout, so the count does not depend on a layout
    // having been made.
    const QVariantMap &settings = m_operation->printSettings();
    return VLPrintSettings::pagesWide(settings) * VLPrintSettings::pagesHigh(settings);
}

QRectF VLMapPrintingView::rectForPage(int n)
{
    // More than a lookup: the page asked for becomes the current one, which decides the border
    // sides and the page number printed later.
    m_currentPage = n;
    const QVariantMap &settings = m_operation->printSettings();
    QPrinter *printer = m_operation->printer();
    const QPageLayout page = printer->pageLayout();
    // Room outside the content for what drawPageBorderWithSize puts there: 10 points for crop
    // marks and 1 for the border, 11 with both. The two methods must agree on these numbers.
    const double inset = (settings.value(QStringLiteral("printCropMarks")).toBool() ? 10 : 0)
                         + (settings.value(QStringLiteral("printBorder")).toBool() ? 1 : 0);
    const VLPrintBands::Room room = VLPrintBands::reservedRoom(settings);
    VLVMapVisualController *visuals = m_canvas->controller()->mapView()->mapVisualController();
    // Without a visual controller the bounds are empty, and layOut falls back to one unit a point.
    const QRectF bounds = visuals ? visuals->boundsOfVisibleTopicsWithReflections() : QRectF();
    const VLMapPageLayout layout = VLMapPageLayout::layOut(
        page.fullRectPoints().size(), page.margins(QPageLayout::Point), room.top, room.bottom, inset,
        VLPrintSettings::pagesWide(settings), VLPrintSettings::pagesHigh(settings), bounds);

    const QSizeF frame = integralRect(QRectF(QPointF(0, 0), layout.gridSize())).size();
    const bool changed = frame != m_frameSize;
    if (changed) {
        VLLogDebug(QStringLiteral("Frame size changes from %1 x %2 to %3 x %4")
                       .arg(m_frameSize.width())
                       .arg(m_frameSize.height())
                       .arg(frame.width())
                       .arg(frame.height()));
        // Too small to draw: the previous layout and frame size stay in force, and the rectangle
        // returned comes from that layout.
        if (frame.width() < 10 || frame.height() < 10) {
            VLLogError(QString::asprintf("Can't draw page of size %f %f", frame.width(), frame.height()));
            return m_layout.rectForPage(n);
        }
    }
    m_layout = layout;
    m_frameSize = frame;
    // Sent on every successful call, even when nothing changed, so a directly connected slot that
    // asks for a page rectangle would come back here again.
    emit printingViewDidResetScaleFactor();
    // Several changes within one turn of the event loop share a single redraw. With `this` as its
    // context, the timer is dropped if the view is destroyed first.
    if (changed && !m_renderQueued) {
        m_renderQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_renderQueued = false;
            updateViewContents();
        });
    }
    return layout.rectForPage(n);
}

void VLMapPrintingView::printSettingsChanged()
{
    if (VLSCanvasView *view = m_canvas->controller()->mapView())
        view->setCurrentPrintInfo(m_operation->printSettings());
    // A new layout of page 1, and the map drawn anew when that changed it.
    rectForPage(1);
    updateViewContents();
}

void VLMapPrintingView::updateViewContents()
{
    if (!m_operation->printer()) {
        VLLogDebug(QStringLiteral("My print info has disappeared."));
        return;
    }
    const bool background = setting(m_operation, "printMapBackground").toBool();
    const bool hidden = setting(m_operation, "hideTopicText").toBool();
    const QRectF bounds = integralRect(QRectF(m_layout.boundsOrigin, m_layout.boundsSize));
    // The recorded pictures are reused while the grid's size and these two options stay the same.
    // The border colour and the header and footer lines are not compared because they are not part
    // of the pictures.
    if (m_rendered && m_lastGeneratedSize == bounds.size() && m_lastGeneratedWithBackground == background
        && m_lastGeneratedWithTextHidden == hidden) {
        VLLogDebug(QStringLiteral("Not regenerating because we are the samesize."));
        return;
    }
    VLSCanvasView *view = m_canvas->controller()->mapView();
    VLVMapVisualController *visuals = view->mapVisualController();
    // Has to be set before the scene is recorded, as the pictures keep the background they were
    // made with.
    if (visuals)
        visuals->viewModel()->setRenderBackground(background);
    view->setCurrentPrintInfo(m_operation->printSettings());
    // The canvas covers the whole grid, so the map's background does too.
    view->setCanvasFrame(QRectF(QPointF(0, 0), bounds.size() * view->viewScale()), bounds.topLeft());
    m_parts.clear();
    QGraphicsScene *scene = view->holderLayer()->scene();
    for (int n = 1; n <= m_layout.pageCount() && scene && visuals; ++n) {
        Part part{m_layout.rectForPage(n), QPicture()};
        QPainter painter(&part.picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Source and target are the same rectangle, so a picture keeps the map's own coordinates
        // and can be placed later at any scale.
        scene->render(&painter, part.rect, part.rect, Qt::IgnoreAspectRatio);
        // The recording must be closed before the picture is moved into the list, as the painter
        // still refers to it until then.
        painter.end();
        m_parts.append(std::move(part));
    }
    m_lastGeneratedSize = bounds.size();
    m_lastGeneratedWithBackground = background;
    m_lastGeneratedWithTextHidden = hidden;
    m_rendered = true;
    ++m_renderCount;
    emit updatePrintPreview();
}

void VLMapPrintingView::drawMapPart(QPainter *painter, const QRectF &source, const QRectF &target) const
{
    // The scale below divides by the source's width and height.
    if (source.isEmpty() || target.isEmpty())
        return;
    painter->save();
    // Clipped while the painter still has the caller's coordinates, in which the target is given;
    // the caller's own clip stays in force. The steps after it map source to target: with a source
    // at 100 that is 200 wide and a target at 36 that is 100 wide, x = 140 lands at (140 - 100) *
    // 0.5 + 36 = 56.
    painter->setClipRect(target, Qt::IntersectClip);
    painter->translate(target.topLeft());
    painter->scale(target.width() / source.width(), target.height() / source.height());
    painter->translate(-source.topLeft());
    // The source need not match one page, so each picture that overlaps it is played.
    for (const Part &part : m_parts) {
        if (!part.rect.intersects(source))
            continue;
        painter->save();
        // Holds a picture to its own page, so a topic crossing a page edge is not painted twice
        // over the same spot.
        painter->setClipRect(part.rect, Qt::IntersectClip);
        painter->drawPicture(QPointF(0, 0), part.picture);
        painter->restore();
    }
    painter->restore();
}

void VLMapPrintingView::drawPage(QPainter *painter, int n)
{
    // Brings the layout and current page up to date first; updateViewContents then records anew at
    // once if needed, without waiting for the queued redraw.
    const QRectF part = rectForPage(n);
    updateViewContents();
    const QMarginsF &margins = m_layout.margins;
    drawMapPart(painter, part, QRectF(margins.left(), margins.top(), m_layout.contentWidth, m_layout.contentHeight));
    drawPageBorderWithSize(painter, m_layout.paper);
}

void VLMapPrintingView::drawPageBorderWithSize(QPainter *painter, const QSizeF &paper)
{
    const QVariantMap &settings = m_operation->printSettings();
    const double k = m_layout.margins.left(), t = m_layout.margins.top();
    const double m = m_layout.contentWidth, a = m_layout.contentHeight;
    const int n = m_currentPage, w = m_layout.pagesWide, h = m_layout.pagesHigh;
    double inset = 0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    if (settings.value(QStringLiteral("printCropMarks")).toBool()) {
        QPainterPath marks;
        // Two marks stand at each corner of the content. They start 2 points away from it and end
        // at 10, just within the room the inset reserved.
        const auto segment = [&marks](double x1, double y1, double x2, double y2) {
            marks.moveTo(x1, y1);
            marks.lineTo(x2, y2);
        };
        segment(k - 2, t + a, k - 10, t + a);
        segment(k, t + a + 2, k, t + a + 10);
        segment(k - 2, t, k - 10, t);
        segment(k, t - 2, k, t - 10);
        segment(k + m + 2, t, k + m + 10, t);
        segment(k + m, t - 2, k + m, t - 10);
        segment(k + m + 2, t + a, k + m + 10, t + a);
        segment(k + m, t + a + 2, k + m, t + a + 10);
        painter->strokePath(marks, QPen(Qt::darkGray, 1));
        inset = 10;
    }
    if (settings.value(QStringLiteral("printBorder")).toBool()) {
        QColor color;
        // The stored colour may depend on the theme, so it is resolved with the printed map's
        // colour set. One that cannot be read or resolved gives black.
        if (const auto themed = VLThemedColor::themedColorFromAttributeRepresentation(
                settings.value(QStringLiteral("borderColor")).toString())) {
            VLDMap *printed = map();
            const auto colorSet = printed ? printed->derivedColorSet() : nullptr;
            color = themed->colorWithColorSet(colorSet.get());
        }
        painter->setPen(QPen(color.isValid() ? color : QColor(Qt::black), 1));
        // The border runs around the whole grid, not around each page, so a page draws only the
        // sides on its outer edge. On a grid 3 wide and 2 high, page 4 draws the left side (3 % 3
        // = 0) and the bottom (4 > 3). The lines lie 1 point outside the content.
        if ((n - 1) % w == 0)
            painter->drawLine(QLineF(k - 1, t, k - 1, t + a));
        if (n <= w)
            painter->drawLine(QLineF(k, t - 1, k + m, t - 1));
        if ((n - 1) % w == w - 1)
            painter->drawLine(QLineF(k + m + 1, t, k + m + 1, t + a));
        if (n > (h - 1) * w)
            painter->drawLine(QLineF(k, t + a + 1, k + m, t + a + 1));
        inset += 1;
    }
    painter->restore();
    // The bands get the geometry of this page, including the inset added up above, so that they
    // can keep clear of the marks and the border.
    VLPrintBands::Page page;
    page.left = k;
    page.top = t;
    page.width = m;
    page.height = a;
    page.paperHeight = paper.height();
    page.inset = inset;
    page.page = n;
    page.pagesWide = w;
    page.pagesHigh = h;
    painter->setRenderHint(QPainter::TextAntialiasing);
    VLPrintBands::drawBands(painter, settings, page,
                            [this](const QStringList &items) { return stringPreparedForPrintingFromArray(items); });
}

QString VLMapPrintingView::stringPreparedForPrintingFromArray(const QStringList &items) const
{
    VLPrintTokens::Context context;
    VLDMap *printed = map();
    if (printed) {
        context.mapTitle = printed->effectiveMapName();
        // Line breaks and the Unicode line separator become spaces, which keeps a title of several
        // lines on one line in the header or footer.
        context.mapTitle.replace(QLatin1Char('\n'), QLatin1Char(' '));
        context.mapTitle.replace(QChar(0x2028), QLatin1Char(' '));
    }
    if (VLPersistentDocument *document = printed ? printed->persistentDocument() : nullptr) {
        context.fileName = document->displayName();
        // The folder alone, without the file name: a file /maps/plan gives /maps. A document
        // without a URL leaves the path unset.
        if (!document->fileURL().isEmpty())
            context.filePath = QFileInfo(document->fileURL()).absolutePath();
        if (VLDDocument *model = document->vellumarDocument(); model && model->vlMetadata())
            context.version = model->vlMetadata()->saveCount().toLongLong();
    }
    // The page last passed to rectForPage, so tokens are right only after that call for the page
    // being drawn.
    context.page = m_currentPage;
    context.pageCount = pageCount();
    return VLPrintTokens::stringPreparedForPrintingFromArray(items, context);
}

bool VLMapPrintingView::printToPrinter(QPrinter *printer)
{
    // Puts the origin at the corner of the paper. The layout already contains the page margins,
    // which would otherwise be counted twice. This and the resolution are set before the painter
    // begins, as a print job under way does not take such changes.
    printer->setFullPage(true);
    // A picture sets its text for the resolution it was recorded at and
    // scales it again when played on another: the printer takes the
    // picture's resolution.  Pages are vectors all the same.
    printer->setResolution(QPicture().logicalDpiY());
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    // One unit a printed point, whatever the printer's resolution.
    const double dotsPerPoint = printer->resolution() / 72.0;
    // At 96 dots an inch, one point becomes 96 / 72 = 1.33 dots.
    painter.scale(dotsPerPoint, dotsPerPoint);
    const int count = pageCount();
    int first = 1, last = count;
    // A start page of 0 means that no range was given, and an end page of 0 means up to the last.
    // Of 6 pages, a range of 4 to 9 prints 4 to 6, and one of 8 to 9 prints page 6 alone.
    if (printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0) {
        first = std::clamp(printer->fromPage(), 1, count);
        last = std::clamp(printer->toPage() > 0 ? printer->toPage() : count, first, count);
    }
    for (int n = first; n <= last; ++n) {
        // Only between pages: the printer opens the first one itself, and a call after the last
        // would add an empty sheet.
        if (n > first)
            printer->newPage();
        drawPage(&painter, n);
    }
    return painter.end();
}
