// Draws the document window's toolbar images into resources/Images/Toolbar.
// Build and run by hand when the artwork changes:
//   clang++ -std=c++20 -fPIC scripts/make_toolbar_images.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/mti
//   QT_QPA_PLATFORM=offscreen /tmp/mti resources/Images/Toolbar
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

const QColor ink(60, 66, 80);
const QColor blue(52, 120, 210);
const QColor green(70, 160, 90);
const QColor orange(230, 140, 40);
const QColor red(210, 70, 60);
const QColor paper(250, 250, 246);

using Drawing = std::function<void(QPainter &, double)>; // painter in a 32 x 32 space, line width

void topicBox(QPainter &p, const QRectF &r, const QColor &fill)
{
    p.setBrush(fill);
    p.setPen(QPen(ink, 1.5));
    p.drawRoundedRect(r, 4, 4);
}

const QList<QPair<QString, Drawing>> &drawings()
{
    static const QList<QPair<QString, Drawing>> list{
        {QStringLiteral("InsertGeneric"), [](QPainter &p, double) {
             topicBox(p, QRectF(3, 9, 18, 14), blue.lighter(150));
             p.setPen(QPen(green.darker(120), 3));
             p.drawLine(QPointF(24, 6), QPointF(24, 16));
             p.drawLine(QPointF(19, 11), QPointF(29, 11));
         }},
        {QStringLiteral("DragTopic"), [](QPainter &p, double) {
             topicBox(p, QRectF(3, 8, 26, 16), QColor(255, 236, 160));
             p.setPen(QPen(ink, 1.2));
             p.drawLine(QPointF(9, 14), QPointF(23, 14));
             p.drawLine(QPointF(9, 18), QPointF(19, 18));
         }},
        {QStringLiteral("ChooseTheme"), [](QPainter &p, double) {
             p.setPen(QPen(ink, 1.5));
             p.setBrush(paper);
             p.drawRect(QRectF(4, 5, 24, 22));
             topicBox(p, QRectF(11, 12, 10, 7), orange);
             p.setPen(QPen(ink, 1.2));
             p.drawLine(QPointF(11, 15.5), QPointF(6, 10));
             p.drawLine(QPointF(21, 15.5), QPointF(26, 22));
         }},
        {QStringLiteral("ChooseColorSet"), [](QPainter &p, double) {
             const QColor colours[] = {red, orange, green, blue};
             for (int i = 0; i < 4; ++i) {
                 p.setPen(QPen(ink, 1));
                 p.setBrush(colours[i]);
                 p.drawEllipse(QRectF(4 + (i % 2) * 12, 4 + (i / 2) * 12, 12, 12));
             }
         }},
        {QStringLiteral("ChooseFontSet"), [](QPainter &p, double) {
             QFont font(QStringLiteral("Serif"));
             font.setPixelSize(22);
             font.setBold(true);
             p.setFont(font);
             p.setPen(ink);
             p.drawText(QRectF(0, 2, 20, 28), Qt::AlignCenter, QStringLiteral("A"));
             font.setPixelSize(16);
             font.setItalic(true);
             p.setFont(font);
             p.setPen(blue);
             p.drawText(QRectF(14, 8, 18, 22), Qt::AlignCenter, QStringLiteral("a"));
         }},
        {QStringLiteral("Hyperlink"), [](QPainter &p, double) {
             p.setBrush(Qt::NoBrush);
             p.setPen(QPen(blue, 3));
             p.drawRoundedRect(QRectF(3, 11, 15, 10), 5, 5);
             p.drawRoundedRect(QRectF(14, 11, 15, 10), 5, 5);
         }},
        {QStringLiteral("Attachment"), [](QPainter &p, double) {
             QPainterPath clip;
             clip.moveTo(20, 8);
             clip.lineTo(20, 24);
             clip.arcTo(QRectF(11, 20, 9, 9), 0, -180);
             clip.lineTo(11, 6);
             clip.arcTo(QRectF(11, 2, 6, 6), 180, -180);
             clip.lineTo(17, 22);
             p.setBrush(Qt::NoBrush);
             p.setPen(QPen(ink, 2));
             p.drawPath(clip);
         }},
        {QStringLiteral("Info"), [](QPainter &p, double) {
             p.setBrush(blue);
             p.setPen(Qt::NoPen);
             p.drawEllipse(QRectF(3, 3, 26, 26));
             p.setBrush(Qt::white);
             p.drawEllipse(QRectF(14, 8, 4, 4));
             p.drawRect(QRectF(14, 14, 4, 11));
         }},
        {QStringLiteral("TEditNote"), [](QPainter &p, double) {
             p.setBrush(QColor(255, 246, 180));
             p.setPen(QPen(ink, 1.5));
             p.drawRect(QRectF(5, 4, 20, 24));
             p.setPen(QPen(ink.lighter(150), 1.2));
             for (int y = 10; y <= 22; y += 4)
                 p.drawLine(QPointF(8, y), QPointF(22, y));
             p.setPen(QPen(orange, 3));
             p.drawLine(QPointF(16, 26), QPointF(28, 12));
         }},
        {QStringLiteral("tPresentationSlides"), [](QPainter &p, double) {
             for (int i = 0; i < 3; ++i) {
                 p.setBrush(i == 0 ? blue.lighter(160) : paper);
                 p.setPen(QPen(ink, 1.3));
                 p.drawRect(QRectF(5, 3 + i * 9, 22, 7));
             }
         }},
        {QStringLiteral("script"), [](QPainter &p, double) {
             p.setBrush(paper);
             p.setPen(QPen(ink, 1.5));
             p.drawRect(QRectF(6, 3, 20, 26));
             p.setPen(QPen(ink, 1.2));
             p.drawLine(QPointF(12, 8), QPointF(20, 8));
             p.drawLine(QPointF(9, 13), QPointF(23, 13));
             p.drawLine(QPointF(12, 18), QPointF(20, 18));
             p.drawLine(QPointF(9, 23), QPointF(23, 23));
         }},
        {QStringLiteral("InsertLinkLine"), [](QPainter &p, double) {
             topicBox(p, QRectF(2, 20, 10, 8), blue.lighter(150));
             topicBox(p, QRectF(20, 4, 10, 8), blue.lighter(150));
             QPainterPath curve;
             curve.moveTo(7, 20);
             curve.cubicTo(7, 8, 14, 8, 20, 8);
             p.setBrush(Qt::NoBrush);
             p.setPen(QPen(red, 2, Qt::DashLine));
             p.drawPath(curve);
         }},
        {QStringLiteral("tBoundary"), [](QPainter &p, double) {
             p.setBrush(green.lighter(180));
             p.setPen(QPen(green.darker(130), 2, Qt::DashLine));
             p.drawRoundedRect(QRectF(3, 5, 26, 22), 8, 8);
             topicBox(p, QRectF(9, 12, 14, 8), paper);
         }},
        {QStringLiteral("TMediaLibrary"), [](QPainter &p, double) {
             p.setBrush(paper);
             p.setPen(QPen(ink, 1.5));
             p.drawRect(QRectF(3, 6, 26, 20));
             p.setBrush(green);
             p.setPen(Qt::NoPen);
             QPolygonF hill{QPointF(4, 25), QPointF(13, 14), QPointF(19, 20), QPointF(23, 16), QPointF(28, 25)};
             p.drawPolygon(hill);
             p.setBrush(orange);
             p.drawEllipse(QRectF(21, 8, 5, 5));
         }},
        {QStringLiteral("OutlineView"), [](QPainter &p, double) {
             p.setPen(QPen(ink, 2));
             p.drawLine(QPointF(5, 7), QPointF(27, 7));
             p.drawLine(QPointF(11, 13), QPointF(27, 13));
             p.drawLine(QPointF(11, 19), QPointF(27, 19));
             p.drawLine(QPointF(5, 25), QPointF(27, 25));
             p.setPen(QPen(blue, 3));
             p.drawPoint(QPointF(4, 7));
             p.drawPoint(QPointF(4, 25));
         }},
        {QStringLiteral("iCalSharing"), [](QPainter &p, double) {
             p.setBrush(paper);
             p.setPen(QPen(ink, 1.5));
             p.drawRect(QRectF(4, 5, 24, 23));
             p.setBrush(red);
             p.drawRect(QRectF(4, 5, 24, 6));
             p.setPen(QPen(blue, 2.5));
             p.setBrush(Qt::NoBrush);
             p.drawArc(QRectF(10, 14, 12, 11), 30 * 16, 280 * 16);
         }},
        {QStringLiteral("TaskReports"), [](QPainter &p, double) {
             p.setBrush(paper);
             p.setPen(QPen(ink, 1.5));
             p.drawRect(QRectF(5, 3, 22, 26));
             for (int i = 0; i < 3; ++i) {
                 const double y = 9 + i * 7;
                 p.setPen(QPen(green, 2));
                 p.drawLine(QPointF(8, y), QPointF(10, y + 2));
                 p.drawLine(QPointF(10, y + 2), QPointF(13, y - 2));
                 p.setPen(QPen(ink, 1.2));
                 p.drawLine(QPointF(15, y), QPointF(24, y));
             }
         }},
        {QStringLiteral("Print"), [](QPainter &p, double) {
             p.setBrush(paper);
             p.setPen(QPen(ink, 1.5));
             p.drawRect(QRectF(9, 3, 14, 10));
             p.setBrush(ink.lighter(200));
             p.drawRoundedRect(QRectF(3, 12, 26, 11), 2, 2);
             p.setBrush(paper);
             p.drawRect(QRectF(9, 19, 14, 10));
         }},
        {QStringLiteral("Colors"), [](QPainter &p, double) {
             const QColor colours[] = {red, orange, QColor(240, 210, 60), green, blue, QColor(140, 80, 180)};
             for (int i = 0; i < 6; ++i) {
                 p.setBrush(colours[i]);
                 p.setPen(Qt::NoPen);
                 p.drawPie(QRectF(3, 3, 26, 26), i * 60 * 16, 60 * 16);
             }
         }},
        {QStringLiteral("Fonts"), [](QPainter &p, double) {
             QFont font(QStringLiteral("Serif"));
             font.setPixelSize(24);
             p.setFont(font);
             p.setPen(ink);
             p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("Aa"));
         }},
        {QStringLiteral("Customize"), [](QPainter &p, double) {
             p.setPen(QPen(ink, 2));
             p.setBrush(ink.lighter(220));
             p.drawEllipse(QRectF(7, 7, 18, 18));
             p.setBrush(paper);
             p.drawEllipse(QRectF(12, 12, 8, 8));
             for (int i = 0; i < 8; ++i) {
                 p.save();
                 p.translate(16, 16);
                 p.rotate(i * 45);
                 p.drawLine(QPointF(0, 9), QPointF(0, 13));
                 p.restore();
             }
         }},
    };
    return list;
}

void write(const QString &folder, const QString &name, const Drawing &drawing, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(size / 32.0, size / 32.0);
    drawing(painter, 1.0);
    painter.end();
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    // Each drawing at the sizes the toolbar names it by.
    const QHash<QString, QList<QPair<QString, int>>> names{
        {QStringLiteral("InsertGeneric"), {{QStringLiteral("InsertGeneric"), 32}, {QStringLiteral("InsertGeneric24"), 24}}},
        {QStringLiteral("DragTopic"), {{QStringLiteral("DragTopic32"), 32}}},
        {QStringLiteral("ChooseTheme"), {{QStringLiteral("ChooseTheme"), 32}, {QStringLiteral("ChooseTheme24"), 24}}},
        {QStringLiteral("ChooseColorSet"), {{QStringLiteral("ChooseColorSet"), 32}, {QStringLiteral("ChooseColorSet24"), 24}}},
        {QStringLiteral("ChooseFontSet"), {{QStringLiteral("ChooseFontSet"), 32}, {QStringLiteral("ChooseFontSet24"), 24}}},
        {QStringLiteral("Hyperlink"), {{QStringLiteral("Hyperlink32"), 32}}},
        {QStringLiteral("Attachment"), {{QStringLiteral("Attachment32"), 32}}},
        {QStringLiteral("Info"), {{QStringLiteral("Info"), 32}}},
        {QStringLiteral("TEditNote"), {{QStringLiteral("TEditNote32"), 32}, {QStringLiteral("TEditNote24"), 24}}},
        {QStringLiteral("tPresentationSlides"), {{QStringLiteral("tPresentationSlides32"), 32}, {QStringLiteral("tPresentationSlides24"), 24}}},
        {QStringLiteral("script"), {{QStringLiteral("script32"), 32}, {QStringLiteral("script24"), 24}}},
        {QStringLiteral("InsertLinkLine"), {{QStringLiteral("InsertLinkLine"), 32}}},
        {QStringLiteral("tBoundary"), {{QStringLiteral("tBoundary32"), 32}, {QStringLiteral("tBoundary24"), 24}}},
        {QStringLiteral("TMediaLibrary"), {{QStringLiteral("TMediaLibrary32"), 32}, {QStringLiteral("TMediaLibrary24"), 24}}},
        {QStringLiteral("OutlineView"), {{QStringLiteral("OutlineView32"), 32}, {QStringLiteral("OutlineView24"), 24}}},
        {QStringLiteral("iCalSharing"), {{QStringLiteral("iCalSharing"), 32}}},
        {QStringLiteral("TaskReports"), {{QStringLiteral("TaskReports32"), 32}}},
        {QStringLiteral("Print"), {{QStringLiteral("Print"), 32}}},
        {QStringLiteral("Colors"), {{QStringLiteral("Colors"), 32}}},
        {QStringLiteral("Fonts"), {{QStringLiteral("Fonts"), 32}}},
        {QStringLiteral("Customize"), {{QStringLiteral("Customize"), 32}}},
    };
    for (const auto &[drawingName, drawing] : drawings()) {
        for (const auto &[fileName, size] : names.value(drawingName))
            write(folder, fileName, drawing, size);
    }
    return 0;
}
