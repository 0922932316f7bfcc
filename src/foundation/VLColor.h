#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <memory>
#include <optional>

class VLXMLElement;

// Colours as the program writes them into its files: "#AARRGGBB".  An invalid
// QColor is "no colour".
namespace VLColor {

// 9 characters "#AARRGGBB" (the first character is not checked) or 6
// characters "RRGGBB" (opaque), hexadecimal digits in either case; invalid for
// any other length.  A pair that is not hexadecimal reads as 0.
QColor colorWithHexARGB(const QString &text);

// The value of one hexadecimal digit (either case); -1 for any other
// character.
int hexDigit(QChar c);

// The bytes alpha, red, green, blue of a text read as colorWithHexARGB reads
// it; none for a text of another length.
std::optional<std::array<int, 4>> argbBytesFromHex(const QString &text);

// The whole text as one hexadecimal number 0xRRGGBB, opaque; black for a null
// text or one without hexadecimal digits.
QColor colorWithHexRGB(const QString &text);

// "#" and four upper-case pairs: alpha, red, green, blue; null for an invalid
// colour.  Every colour read by colorWithHexARGB is written back unchanged.
QString hexString(const QColor &color);

// The colour in the RGB model (invalid stays invalid).
QColor rgbaColor(const QColor &color);

// Colours as values that save themselves: the element's text read with
// colorWithHexARGB, and a new element whose text is hexString.
QColor objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element);
std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QColor &color, const QString &name);
// The same named "NSColor".
std::shared_ptr<VLXMLElement> freshXMLElement(const QColor &color);

} // namespace VLColor
