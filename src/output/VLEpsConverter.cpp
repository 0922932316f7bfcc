/*
 * Converts in memory: poppler parses the PDF bytes, and its converter writes the PostScript
 * through a buffer into the byte array that is returned. Each failure is logged and answered with
 * an empty array, which callers must test for.
 */
#include "output/VLEpsConverter.h"

#include "platform/VLLogger.h"

#include <QBuffer>

#include <poppler-qt6.h>

#include <cmath>

VL_LOGGER(VLEpsConverter)

QByteArray VLEpsConverter::epsDataFromPdf(const QByteArray &pdf)
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
    if (!document || document->isLocked() || document->numPages() < 1) {
        VLLogError(QStringLiteral("Could not read the PDF to convert to EPS"));
        return QByteArray();
    }
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    const QSizeF points = page ? page->pageSizeF() : QSizeF();
    const std::unique_ptr<Poppler::PSConverter> converter = document->psConverter();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    converter->setOutputDevice(&buffer);
    // The converter counts pages from 1, whereas `page(0)` above counts from 0; both mean the
    // first page.
    converter->setPageList({1});
    // Paper sizes are whole points, so they are rounded up to keep the edge of the drawing: 595.28
    // × 841.89 becomes 596 × 842.
    converter->setPaperWidth(int(std::ceil(points.width())));
    converter->setPaperHeight(int(std::ceil(points.height())));
    converter->setTitle(QStringLiteral("Vellumar"));
    converter->setPSOptions(Poppler::PSConverter::PrintToEPS | Poppler::PSConverter::HideAnnotations);
    if (!converter->convert()) {
        VLLogError(QStringLiteral("Could not convert the PDF to EPS"));
        // Drops whatever the converter had already written into `data`.
        return QByteArray();
    }
    return data;
}
