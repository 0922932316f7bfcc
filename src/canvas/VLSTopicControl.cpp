/*
 * Positions a topic's control handles and provides the pictures drawn for them. A control asks for
 * its picture by name through loadImageNamed, which looks in one cache shared by the controls,
 * then calls the installed loader, or defaultImageNamed if none is set. The default prefers glyphs
 * painted here and falls back to resource files. A null QImage means "not found" at each of these
 * steps.
 */
#include "canvas/VLSTopicControl.h"

#include "platform/VLLogger.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

VL_LOGGER(VLSTopicControl)

QRectF VLSTopicControl::frameWhenSelected(bool selected) const
{
    // Control frames are stored as for a selected topic, so only the unselected case moves them: a
    // Left control at x = 10 is drawn at x = 13, a Right one at x = 7.
    if (selected)
        return m_frame;
    switch (m_position) {
    case Left:
        return m_frame.translated(3, 0);
    case Right:
        return m_frame.translated(-3, 0);
    case Above:
        return m_frame.translated(0, 3);
    case Below:
        return m_frame.translated(0, -3);
    // setPosition accepts any int, so a value outside the enum leaves the frame where it is.
    default:
        return m_frame;
    }
}

// --- Pictures ------------------------------------------------------------------------------------------


namespace {
// The glyphs are drawn once, large enough for the biggest control at the
// highest device scale, and scaled down when drawn.
constexpr int kTopicControlGlyphSize = 64;

QImage topicControlGlyph(const QString &name)
{
    QImage image(kTopicControlGlyphSize, kTopicControlGlyphSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing code below works on a 16 by 16 grid; the factor 64 / 16 = 4 maps it to the
    // image's pixels.
    p.scale(kTopicControlGlyphSize / 16.0, kTopicControlGlyphSize / 16.0);
    const QColor ink(70, 70, 70);
    const QColor paper(255, 255, 255, 235);
    // Changes the painter's pen and brush, so it must run before a glyph sets its own. With half
    // its 0.8 pen the circle spans 0.5 to 15.5 and is not cut off at the image edge.
    const auto disc = [&] {
        p.setPen(QPen(QColor(120, 120, 120), 0.8));
        p.setBrush(paper);
        p.drawEllipse(QRectF(0.9, 0.9, 14.2, 14.2));
    };
    if (name == QLatin1String("MoveThumb")) {
        disc();
        // Four arrows out from the centre.
        QPainterPath arrows;
        arrows.moveTo(8, 3);
        arrows.lineTo(8, 13);
        arrows.moveTo(3, 8);
        arrows.lineTo(13, 8);
        p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(arrows);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPolygon(QPolygonF({QPointF(8, 2.2), QPointF(6.3, 4.4), QPointF(9.7, 4.4)}));
        p.drawPolygon(QPolygonF({QPointF(8, 13.8), QPointF(6.3, 11.6), QPointF(9.7, 11.6)}));
        p.drawPolygon(QPolygonF({QPointF(2.2, 8), QPointF(4.4, 6.3), QPointF(4.4, 9.7)}));
        p.drawPolygon(QPolygonF({QPointF(13.8, 8), QPointF(11.6, 6.3), QPointF(11.6, 9.7)}));
    } else if (name == QLatin1String("GraftThumb")) {
        disc();
        // A branch with two twigs.
        p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        QPainterPath branch;
        branch.moveTo(4, 12);
        branch.cubicTo(6, 9, 8, 8, 12, 8);
        branch.moveTo(7, 9.3);
        branch.cubicTo(8, 6.5, 9.5, 5, 12, 4.5);
        p.drawPath(branch);
        p.setBrush(ink);
        p.drawEllipse(QPointF(12, 8), 1.3, 1.3);
        p.drawEllipse(QPointF(12, 4.5), 1.3, 1.3);
    } else if (name == QLatin1String("Padlock")) {
        disc();
        p.setPen(QPen(ink, 1.2));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, so this is the upper half turn. It ends
        // at y = 6.5, where the two straight lines take over and run into the body that starts at
        // 7.3.
        p.drawArc(QRectF(5.5, 3.5, 5, 6), 0, 180 * 16);
        p.drawLine(QPointF(5.5, 6.5), QPointF(5.5, 7.5));
        p.drawLine(QPointF(10.5, 6.5), QPointF(10.5, 7.5));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(4.3, 7.3, 7.4, 5.4), 1, 1);
    } else if (name == QLatin1String("Collapse") || name == QLatin1String("Expand")) {
        disc();
        p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
        // Both glyphs share the horizontal bar; the vertical one turns the minus into a plus.
        if (name == QLatin1String("Expand"))
            p.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
    } else {
        // The null image tells defaultImageNamed that the name has no glyph and resources should
        // be tried.
        return QImage();
    }
    // Painting ends before the image is returned, because copying a QImage with an active painter
    // makes a deep copy.
    p.end();
    return image;
}

struct TopicControlImageCache
{
    QHash<QString, QVariantMap> entries; // name -> {"image": QImage}
    VLSTopicControl::ImageLoader loader;
};

TopicControlImageCache &topicControlImageCache()
{
    static TopicControlImageCache cache;
    return cache;
}
} // namespace

QImage VLSTopicControl::defaultImageNamed(const QString &name, const QString &type)
{
    // A built-in glyph wins over a resource of the same name, and the type plays no part in it.
    QImage image = topicControlGlyph(name);
    if (!image.isNull())
        return image;
    for (const QString &path :
         {QStringLiteral(":/controls/%1.%2").arg(name, type), QStringLiteral(":/controls/%1.png").arg(name)}) {
        // A file that exists but cannot be decoded does not end the search: load fails and the
        // .png path is still tried.
        if (QFile::exists(path) && image.load(path))
            return image;
    }
    return QImage();
}

void VLSTopicControl::setImageLoader(ImageLoader loader)
{
    TopicControlImageCache &cache = topicControlImageCache();
    cache.loader = std::move(loader);
    // Hits are found by name, so old entries would hide the new loader's pictures. Controls that
    // already hold an image keep it until they load again.
    cache.entries.clear();
}

void VLSTopicControl::loadImageNamed(const QString &name, const QString &type)
{
    m_imageName = name;
    m_imageType = type;
    TopicControlImageCache &cache = topicControlImageCache();
    const auto found = cache.entries.constFind(name);
    if (found != cache.entries.constEnd()) {
        m_image = found->value(QStringLiteral("image")).value<QImage>();
        return;
    }
    // An empty loader selects the default, so passing one to setImageLoader restores it.
    const QImage image = cache.loader ? cache.loader(name, type) : defaultImageNamed(name, type);
    if (image.isNull()) {
        // A control that had a picture before must not go on showing it under the new name.
        m_image = QImage();
        VLLogWarn(QStringLiteral("No Image Found: Could not load image %1 of type %2 from path %3")
                      .arg(name, type, QStringLiteral(":/controls/%1.%2").arg(name, type)));
        return;
    }
    cache.entries.insert(name, QVariantMap{{QStringLiteral("image"), image}});
    m_image = image;
}
