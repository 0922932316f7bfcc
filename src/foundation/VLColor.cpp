/*
 * Converts between colours and hexadecimal text. Reading goes from text to four bytes to fractions
 * of 255, and writing takes the fractions back to bytes through component. The XML functions sit
 * on top and keep a colour as the text of an element. An invalid QColor gives null text, and ARGB
 * text of an unsupported length gives an invalid QColor.
 */
#include "foundation/VLColor.h"

#include "platform/VLXMLElement.h"

namespace VLColor {

namespace {

// A pair that is not two hexadecimal digits reads as 0, so that every text of
// the right length still gives a colour.
int hexPair(const QString &text, qsizetype at)
{
    // The caller guarantees that both positions exist; argbBytesFromHex does so by checking the
    // length first.
    const int high = hexDigit(text.at(at));
    const int low = hexDigit(text.at(at + 1));
    if (high < 0 || low < 0)
        return 0;
    return high * 16 + low;
}

QColor fromBytes(int alpha, int red, int green, int blue)
{
    // Each component is the byte over 255 in single precision.
    QColor color;
    color.setRgbF(float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f, float(alpha) / 255.0f);
    return color;
}

int component(float value)
{
    // Scaled so that 1.0 gives 255, never 256; truncated toward zero.
    const double scaled = double(value) * 255.99998474121094;
    if (scaled <= 0.0)
        return 0;
    if (scaled >= 255.0)
        return 255;
    // Byte 128 was stored as about 0.50196, which scales to about 128.5 and truncates to 128. The
    // surplus stays between 0 and 1 for every byte, so truncation restores it.
    return int(scaled);
}

} // namespace

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

std::optional<std::array<int, 4>> argbBytesFromHex(const QString &text)
{
    // "#80FF0000" gives 128, 255, 0, 0. Seven characters, as in "#FF0000", match neither length.
    if (text.size() == 9)
        return std::array<int, 4>{hexPair(text, 1), hexPair(text, 3), hexPair(text, 5), hexPair(text, 7)};
    if (text.size() == 6)
        return std::array<int, 4>{255, hexPair(text, 0), hexPair(text, 2), hexPair(text, 4)};
    return std::nullopt;
}

QColor colorWithHexARGB(const QString &text)
{
    const auto bytes = argbBytesFromHex(text);
    if (!bytes)
        return {};
    return fromBytes((*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]);
}

QColor colorWithHexRGB(const QString &text)
{
    // Like a C hexadecimal scan: an optional 0x, then the digits there are.
    QStringView digits = QStringView(text).trimmed();
    if (digits.startsWith(u"0x", Qt::CaseInsensitive))
        digits = digits.mid(2);
    quint64 value = 0;
    for (QChar c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            break;
        // Only the low 24 bits are used below, so a longer number keeps its last six digits and
        // "FF" alone is pure blue.
        value = (value << 4) | quint64(d);
    }
    return fromBytes(255, int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

QColor rgbaColor(const QColor &color)
{
    if (!color.isValid())
        return {};
    return color.toRgb();
}

QString hexString(const QColor &color)
{
    const QColor rgb = rgbaColor(color);
    if (!rgb.isValid())
        return {};
    const int parts[4] = {component(rgb.alphaF()), component(rgb.redF()), component(rgb.greenF()),
                          component(rgb.blueF())};
    static const char digits[] = "0123456789ABCDEF";
    // Exactly nine characters with no terminator, which is why the length is passed to QString.
    QChar text[9];
    text[0] = u'#';
    for (int i = 0; i < 4; ++i) {
        text[1 + 2 * i] = QLatin1Char(digits[parts[i] >> 4]);
        text[2 + 2 * i] = QLatin1Char(digits[parts[i] & 0xF]);
    }
    return QString(text, 9);
}

QColor objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element)
{
    if (!element)
        return {};
    return colorWithHexARGB(element->stringValue());
}

std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QColor &color, const QString &name)
{
    auto element = VLXMLElement::initWithName(name);
    const QString text = hexString(color);
    // For an invalid colour the element is still returned, with no text set.
    if (!text.isEmpty())
        element->setStringValue(text);
    return element;
}

std::shared_ptr<VLXMLElement> freshXMLElement(const QColor &color)
{
    return freshXMLElementNamed(color, QStringLiteral("NSColor"));
}

} // namespace VLColor
