/*
 * Measures the header and footer bands of a printed page and paints them around its content.
 * reservedRoom tells how much height to keep free and drawBands later fills that height, so the
 * gaps and image heights used by the two must change together. Both read the same settings map and
 * size their fonts through fontInPoints. Texts are expanded only while drawing, through the
 * caller's Expander. A band printed once for the document is drawn again on each page of its row,
 * and the clip leaves each page its own share.
 */
#include "output/VLPrintBands.h"

#include "output/VLPrintSettings.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace VLPrintBands {

namespace {

QStringList items(const QVariantMap &settings, const QString &key)
{
    return settings.value(key).toStringList();
}

double textHeight(const QFont &font)
{
    return QFontMetricsF(fontInPoints(font)).height();
}

// Where one band's three texts and its image go across the page (or, once
// for the document, across the page's whole row).
struct Placement
{
    double left;
    double centre;
    double right;
};

// For a once-only band the coordinates span the whole row, seen from this page. Page 5 of a grid 3
// wide is in column 1; with left 50 and width 500 the row runs from -450 to 1050 and its centre is
// 300. Neighbouring pages get the same row shifted by one width, so a text crossing a page edge
// continues on the next sheet.
Placement placement(const Page &page, bool onceForDocument)
{
    if (!onceForDocument)
        return {page.left, page.left + page.width / 2, page.left + page.width};
    const int column = (page.page - 1) % page.pagesWide;
    const double rowLeft = page.left - column * page.width;
    return {rowLeft, rowLeft + page.pagesWide * page.width / 2, page.left + (page.pagesWide - column) * page.width};
}

struct BandTexts
{
    QString left, centre, right;
    QFont font;
    double height = 0; // the tallest non-empty text, 0 for none
};

BandTexts bandTexts(const QVariantMap &settings, const QString &band, const Expander &expand)
{
    BandTexts texts;
    texts.font = fontInPoints(VLPrintSettings::font(settings, band + QStringLiteral("Font")));
    texts.left = expand(items(settings, band + QStringLiteral("LeftValue")));
    texts.centre = expand(items(settings, band + QStringLiteral("CenterValue")));
    texts.right = expand(items(settings, band + QStringLiteral("RightValue")));
    // Decided on the expanded texts: if all three come out empty the height stays 0, and drawBands
    // then leaves out the gap of 5 as well.
    if (!texts.left.isEmpty() || !texts.centre.isEmpty() || !texts.right.isEmpty())
        texts.height = textHeight(texts.font);
    return texts;
}

// Draws the texts with their boxes' bottom edge at `bottom`.
void drawTexts(QPainter *painter, const BandTexts &texts, const Placement &at, double bottom)
{
    painter->setFont(texts.font);
    painter->setPen(Qt::black);
    const QFontMetricsF metrics(texts.font);
    const double top = bottom - texts.height;
    const auto draw = [&](const QString &text, double x) {
        if (!text.isEmpty())
            painter->drawText(QRectF(x, top, metrics.horizontalAdvance(text) + 1, texts.height),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    };
    draw(texts.left, at.left);
    draw(texts.centre, at.centre - metrics.horizontalAdvance(texts.centre) / 2);
    draw(texts.right, at.right - metrics.horizontalAdvance(texts.right));
}

void drawImage(QPainter *painter, const QImage &image, int position, const Placement &at, double top)
{
    // Also keeps the division by the image height below from meeting a zero.
    if (image.isNull())
        return;
    // The width follows the height to keep the proportions: 400 by 240 prints as 200 by 120.
    const double height = printedImageHeight(image.height());
    const double width = image.width() * height / image.height();
    double x = 0;
    switch (position) {
    case 0:
        x = at.left;
        break;
    case 1:
        x = at.centre - width / 2;
        break;
    case 2:
        x = at.right - width;
        break;
    // An unknown position draws nothing, though reservedRoom still keeps the image's room.
    default:
        return;
    }
    painter->drawImage(QRectF(x, top, width, height), image);
}

} // namespace

QFont fontInPoints(const QFont &font)
{
    QFont sized = font;
    // pointSizeF() is -1 for a font sized in pixels, so a font that has already been through here
    // keeps its size; bandTexts relies on this when textHeight converts its font a second time.
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
    sized.setPixelSize(std::max(1, int(std::lround(points))));
    return sized;
}

double printedImageHeight(double height)
{
    return std::min(height, 120.0);
}

// The printed height plus a gap of 5: 80 reserves 85, and 200 reserves 125. Keep it in step with
// printedImageHeight.
double reservedImageRoom(double height)
{
    return height > 120 ? 125 : height + 5;
}

Room reservedRoom(const QVariantMap &settings)
{
    Room room;
    const auto bandRoom = [&settings](const QString &band) {
        double extra = 0;
        // Looks at the unexpanded items, so an item that expands to nothing still reserves a text
        // line. The once-only options are not consulted either: pages without the band get the
        // same room.
        const QString joined =
            (items(settings, band + QStringLiteral("LeftValue")) + items(settings, band + QStringLiteral("CenterValue"))
             + items(settings, band + QStringLiteral("RightValue")))
                .join(QString());
        if (!joined.isEmpty())
            extra += textHeight(VLPrintSettings::font(settings, band + QStringLiteral("Font"))) + 5;
        const QImage image = VLPrintSettings::image(settings, band + QStringLiteral("Image"));
        if (!image.isNull())
            extra += reservedImageRoom(image.height());
        return extra;
    };
    room.top = bandRoom(QStringLiteral("header"));
    room.bottom = bandRoom(QStringLiteral("footer"));
    return room;
}

void drawBands(QPainter *painter, const QVariantMap &settings, const Page &page, const Expander &expand)
{
    painter->save();
    // Bands never print beside the content.
    painter->setClipRect(QRectF(page.left, 0, page.width, page.paperHeight), Qt::IntersectClip);

    const BandTexts header = bandTexts(settings, QStringLiteral("header"), expand);
    const bool headerOnce = settings.value(QStringLiteral("headerOnEachPageOption")).toInt() == 1;
    if (!headerOnce || page.carriesOnceHeader()) {
        const Placement at = placement(page, headerOnce);
        drawTexts(painter, header, at, page.top - page.inset - 5);
        // Height taken below the image. With top 100, inset 0, a text height of 12 and an image
        // height of 40, the text spans 83 to 95, used is 17 and the image starts at 38, which is
        // the 62 points reservedRoom asks for.
        const double used = page.inset + header.height + (header.height != 0 ? 5 : 0);
        const QImage image = VLPrintSettings::image(settings, QStringLiteral("headerImage"));
        if (!image.isNull())
            drawImage(painter, image, settings.value(QStringLiteral("headerImagePosition")).toInt(), at,
                      page.top - used - 5 - printedImageHeight(image.height()));
    }

    const BandTexts footer = bandTexts(settings, QStringLiteral("footer"), expand);
    const bool footerOnce = settings.value(QStringLiteral("footerOnEachPageOption")).toInt() == 1;
    if (!footerOnce || page.carriesOnceFooter()) {
        const Placement at = placement(page, footerOnce);
        // Mirrors the header downwards: with content ending at 700, no inset and a text height of
        // 12, the text spans 705 to 717 and the image starts at 722.
        const double used = page.inset + footer.height + (footer.height != 0 ? 5 : 0);
        const double contentBottom = page.top + page.height;
        drawTexts(painter, footer, at, contentBottom + used);
        const QImage image = VLPrintSettings::image(settings, QStringLiteral("footerImage"));
        if (!image.isNull())
            drawImage(painter, image, settings.value(QStringLiteral("footerImagePosition")).toInt(), at,
                      contentBottom + used + 5);
    }
    painter->restore();
}

} // namespace VLPrintBands
