/*
 * Keeps a QPainter drawing through a QPdfWriter into a byte array in memory. initWithFrame sets up
 * the chain, but the painter becomes active with the first page; until then graphicsPort is null
 * and saving or restoring state does nothing. The setters store their values here, and applyState
 * copies them to the painter, at once if a page has begun and again when a page begins. Destroying
 * the context ends the painter, which completes the document in the shared bytes.
 */
#include "foundation/PDFGraphicsContext.h"

#include "platform/VLLogger.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>

VL_LOGGER(PDFGraphicsContext)

struct PDFGraphicsContext::Impl
{
    std::shared_ptr<QByteArray> data = std::make_shared<QByteArray>();
    // Holds a raw pointer to the byte array, so `data` must be declared first. Writer and painter
    // come after the buffer and are thus destroyed before what they write to.
    QBuffer buffer{data.get()};
    std::unique_ptr<QPdfWriter> writer;
    std::unique_ptr<QPainter> painter;
    // Turns true when the painter has begun on the writer and stays so; the methods that touch the
    // painter test it.
    bool started = false;

    QRectF defaultFrame;
    quint64 imageInterpolation = 0;
    QPointF patternPhase;
    bool shouldAntialias = false;
};

namespace {

// The finite tests cover the origin as well: a NaN x would pass the size tests and reach the
// painter's translation.
bool isUsableFrame(const QRectF &frame)
{
    return std::isfinite(frame.x()) && std::isfinite(frame.y()) && std::isfinite(frame.width())
           && std::isfinite(frame.height()) && frame.width() > 0 && frame.height() > 0;
}

QPageLayout pageLayoutFor(const QRectF &frame)
{
    // ExactMatch keeps the frame's own size instead of snapping to a similar standard one.
    // Portrait leaves width and height unswapped even for a wide frame, and the empty margins put
    // the painter's origin at the page corner.
    const QPageSize size(frame.size(), QPageSize::Point, QString(), QPageSize::ExactMatch);
    return QPageLayout(size, QPageLayout::Portrait, QMarginsF(), QPageLayout::Point);
}

// Document information beyond a title and a creator only has a place in the
// XMP packet.
QByteArray xmpPacket(const QVariantMap &info)
{
    // Escaping keeps characters such as & and < from breaking the XML. A missing key gives an
    // empty text, and its element is then left out.
    auto text = [&](const char *key) { return info.value(QLatin1String(key)).toString().toHtmlEscaped(); };
    QString xmp =
        QStringLiteral("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
                       "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
                       "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
                       "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'"
                       " xmlns:pdf='http://ns.adobe.com/pdf/1.3/' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>\n");
    if (!text("Title").isEmpty())
        xmp += QStringLiteral("<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>%1</rdf:li></rdf:Alt></dc:title>\n")
                   .arg(text("Title"));
    if (!text("Author").isEmpty())
        xmp += QStringLiteral("<dc:creator><rdf:Seq><rdf:li>%1</rdf:li></rdf:Seq></dc:creator>\n").arg(text("Author"));
    if (!text("Subject").isEmpty())
        xmp += QStringLiteral("<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>%1</rdf:li></rdf:Alt>"
                              "</dc:description>\n")
                   .arg(text("Subject"));
    if (!text("Keywords").isEmpty())
        xmp += QStringLiteral("<pdf:Keywords>%1</pdf:Keywords>\n").arg(text("Keywords"));
    if (!text("Creator").isEmpty())
        xmp += QStringLiteral("<xmp:CreatorTool>%1</xmp:CreatorTool>\n").arg(text("Creator"));
    xmp += QStringLiteral("</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>");
    return xmp.toUtf8();
}

} // namespace

PDFGraphicsContext::PDFGraphicsContext() : d(std::make_unique<Impl>()) {}

std::shared_ptr<PDFGraphicsContext> PDFGraphicsContext::initWithFrame(const QRectF &frame, const QVariantMap &info)
{
    if (!isUsableFrame(frame)) {
        VLLogError(QString::asprintf("Could not create a PDF context of size %f %f", frame.width(), frame.height()));
        return nullptr;
    }
    // The constructor is private, so make_shared could not call it.
    std::shared_ptr<PDFGraphicsContext> context(new PDFGraphicsContext);
    Impl &d = *context->d;
    if (!d.buffer.open(QIODevice::WriteOnly)) {
        VLLogError(QStringLiteral("Could not create the PDF data consumer"));
        return nullptr;
    }
    d.writer = std::make_unique<QPdfWriter>(&d.buffer);
    d.writer->setResolution(72); // one unit a point
    d.defaultFrame = frame;
    if (!d.writer->setPageLayout(pageLayoutFor(frame))) {
        VLLogError(QString::asprintf("Could not create a PDF context of size %f %f", frame.width(), frame.height()));
        return nullptr;
    }
    d.writer->setTitle(info.value(QStringLiteral("Title")).toString());
    d.writer->setCreator(info.value(QStringLiteral("Creator")).toString());
    // Presence of a key is enough here, even with an empty value. The packet repeats title and
    // creator, which the writer has also received through its setters.
    if (info.contains(QStringLiteral("Author")) || info.contains(QStringLiteral("Subject"))
        || info.contains(QStringLiteral("Keywords")))
        d.writer->setDocumentXmpMetadata(xmpPacket(info));
    d.painter = std::make_unique<QPainter>();
    return context;
}

PDFGraphicsContext::~PDFGraphicsContext()
{
    // Ending the painter writes the rest of the document into the data.
    if (d->painter && d->painter->isActive())
        d->painter->end();
    // The painter must go before the writer it paints on, and the writer before the buffer it
    // writes to.
    d->painter.reset();
    d->writer.reset();
    d->buffer.close();
}

QRectF PDFGraphicsContext::defaultFrame() const
{
    return d->defaultFrame;
}

void PDFGraphicsContext::beginPage()
{
    beginPageWithFrame(d->defaultFrame);
}

void PDFGraphicsContext::beginPageWithFrame(const QRectF &frame)
{
    if (!isUsableFrame(frame)) {
        VLLogError(QString::asprintf("Could not begin a PDF page of size %f %f", frame.width(), frame.height()));
        return;
    }
    // The layout takes effect with the next page, so it has to be set before begin or newPage. An
    // unusable frame has returned earlier, leaving the current page as it was.
    d->writer->setPageLayout(pageLayoutFor(frame));
    if (!d->started) {
        // If this fails, `started` stays false and the next call tries again.
        if (!d->painter->begin(d->writer.get())) {
            VLLogError(QStringLiteral("Could not get the current context"));
            return;
        }
        d->started = true;
    } else {
        d->writer->newPage();
    }
    // Without the reset, the offset of the previous page would add to this one. For a frame at
    // (100, 50), the point (100, 50) then lands at the page's corner.
    d->painter->resetTransform();
    d->painter->translate(-frame.topLeft());
    applyState();
}

void PDFGraphicsContext::endPage()
{
    // Pages are written when the next one starts or the document ends.
}

void PDFGraphicsContext::flushGraphics()
{
    // The PDF engine writes whole pages; there is nothing to push earlier.
}

std::shared_ptr<QByteArray> PDFGraphicsContext::PDFRepresentation()
{
    flushGraphics();
    return d->data;
}

QPainter *PDFGraphicsContext::graphicsPort()
{
    return d->started ? d->painter.get() : nullptr;
}

// The painter's stack holds the painter's state only; the values stored by the setters are not
// saved or restored with it. Calls before the first page are ignored.
void PDFGraphicsContext::saveGraphicsState()
{
    if (d->started)
        d->painter->save();
}

void PDFGraphicsContext::restoreGraphicsState()
{
    if (d->started)
        d->painter->restore();
}

quint64 PDFGraphicsContext::imageInterpolation() const
{
    return d->imageInterpolation;
}

void PDFGraphicsContext::setImageInterpolation(quint64 interpolation)
{
    d->imageInterpolation = interpolation;
    applyState();
}

QPointF PDFGraphicsContext::patternPhase() const
{
    return d->patternPhase;
}

void PDFGraphicsContext::setPatternPhase(const QPointF &phase)
{
    d->patternPhase = phase;
    applyState();
}

bool PDFGraphicsContext::shouldAntialias() const
{
    return d->shouldAntialias;
}

void PDFGraphicsContext::setShouldAntialias(bool flag)
{
    d->shouldAntialias = flag;
    applyState();
}

// Before the first page the painter is inactive, so the values just wait in Impl until
// beginPageWithFrame calls this.
void PDFGraphicsContext::applyState()
{
    if (!d->started)
        return;
    // Low and high both ask for smoothing; "none" and the default do not.
    const bool smooth = d->imageInterpolation == 2 || d->imageInterpolation == 3;
    d->painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    d->painter->setRenderHint(QPainter::Antialiasing, d->shouldAntialias);
    d->painter->setBrushOrigin(d->patternPhase);
}
