#pragma once

#include <QPointF>
#include <QString>

class VLError;

// Points as the document model saves them: "%.5f,%.5f".
class VLStringPointConverter
{
public:
    // The error domain of unreadable point texts; codes below.
    static const QString ErrorDomain; // "Vellumar"
    enum ErrorCode {
        NoXValueError = 12,  // "Could not scan x value from %@"
        NoYValueError = 13,  // "No y value found in %@"
        BadYValueError = 14, // "Could not scan y value from %@"
    };

    // Five decimals each, a comma, no blank: (1, -2.5) gives "1.00000,-2.50000".
    static QString stringFromPoint(const QPointF &point);
    // Whether `text` is stringFromPoint(point), compared without making it.
    static bool isStringFromPoint(QStringView text, const QPointF &point);
    // One number in the same form: 2.5 gives "2.50000".
    static QString stringFromNumber(double value);

    // Reads "x,y" (also "{x, y}" and any single separator); both numbers pass
    // through single precision.  A null or empty text gives (0, 0) and no
    // error.  An unreadable text is logged at error level and gives (0, 0)
    // and, when `error` is given, an error of ErrorDomain.  Callers take the
    // point as valid only when no error came back and the text was not empty.
    static QPointF pointFromString(const QString &text, VLError *error = nullptr);
    // The same for a text that need not be a string of its own.
    static QPointF pointFromStringView(QStringView text, VLError *error = nullptr);
    // The point of the text, or `fallback` when the text is null, empty or
    // unreadable (an unreadable one is logged as above).
    static QPointF pointFromStringOr(const QString &text, const QPointF &fallback);
};
