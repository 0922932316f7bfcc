/*
 * Pins down the text forms in which numbers, booleans, check states, colours and dates are written
 * and read back, mostly through tables of inputs and expected results. Many checks go both ways,
 * so a change to a writer usually needs the matching change in its reader. Two scope guards switch
 * the time zone and the locale to show that the written form does not follow the user's locale.
 * Both settings belong to the whole process, so these tests must not share it with other threads
 * that depend on them.
 */
#include "FoundationTestSupport.h"
#include "foundation/VLColor.h"
#include "foundation/VLDate.h"
#include "foundation/VLNumber.h"
#include "platform/VLException.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <limits>

using foundationtest::s;

namespace {

// Switches the process's local time zone for one test.
struct ScopedTimeZone
{
    // Takes a POSIX zone string, whose sign runs against the usual one: "XYZ-10" lies ten hours
    // east of UTC. Whether TZ was set is kept apart from its value, because an unset TZ and an
    // empty one mean different things.
    explicit ScopedTimeZone(const char *tz) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", tz);
        // Makes the C library read TZ again; changing the variable alone may leave the old zone in
        // use.
        tzset();
    }
    ~ScopedTimeZone()
    {
        // Guards may be nested: they end in reverse order, so an inner one puts back the zone of
        // the outer one.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }
    bool m_had;
    QByteArray m_old;
};

// A user locale with a decimal comma, for the test's lifetime.
struct ScopedGermanLocale
{
    ScopedGermanLocale() : m_old(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // setlocale returns null and changes nothing where this locale is not installed; the Qt
        // default above is switched in either case.
        m_cLocaleSet = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~ScopedGermanLocale()
    {
        QLocale::setDefault(m_old);
        std::setlocale(LC_ALL, "C.UTF-8");
    }
    QLocale m_old;
    bool m_cLocaleSet = false;
};

} // namespace

TEST(NumberConventions, FloatingPointWritesPercentG)
{
    // Six significant digits, trailing zeros dropped, with an exponent once the decimal exponent
    // is below -4 or reaches 6. So 999999 (exponent 5) stays plain while 1234567 (exponent 6)
    // becomes 1.23457e+06, and 0.0001 stays plain while 0.00001 does not.
    const struct
    {
        double value;
        const char *text;
    } cases[] = {
        {1234.5678, "1234.57"}, {2.0, "2"},       {1234567.0, "1.23457e+06"}, {0.1, "0.1"}, {0.0001, "0.0001"},
        {0.00001, "1e-05"},     {-3.25, "-3.25"}, {999999.0, "999999"},       {0.0, "0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLNumber::cgFloatStringValue(c.value), s(c.text)) << c.value;
    // No value gives a null string, not "0", so the two stay distinguishable.
    EXPECT_TRUE(VLNumber::cgFloatStringValue(QVariant()).isNull());
    EXPECT_EQ(VLNumber::cgFloatStringValue(QVariant(0.5f)), s("0.5"));
}

TEST(NumberConventions, FloatingPointReadsBackAtSixDigits)
{
    EXPECT_EQ(VLNumber::cgFloatNumberFromString(s("1.23457e+06")).toDouble(), 1234570.0);
    for (double v : {0.1, 1234.5678, -7.125e-9, 3.0e300, 1.0 / 3.0}) {
        const QString text = VLNumber::cgFloatStringValue(v);
        // Texts are compared, not values: 1/3 is written as 0.333333 and does not read back as
        // 1/3, but writing it again must give the same text.
        const QString again = VLNumber::cgFloatStringValue(VLNumber::cgFloatNumberFromString(text).toDouble());
        EXPECT_EQ(again, text);
    }
    // Lenient like the platform: leading space, sign, trailing garbage; 0 for
    // text that starts no number; no value for no text.
    EXPECT_EQ(VLNumber::cgFloatNumberFromString(s("  +2.5px")).toDouble(), 2.5);
    EXPECT_EQ(VLNumber::cgFloatNumberFromString(s("-.5")).toDouble(), -0.5);
    EXPECT_EQ(VLNumber::cgFloatNumberFromString(s("abc")).toDouble(), 0.0);
    EXPECT_EQ(VLNumber::cgFloatNumberFromString(s("--1")).toDouble(), 0.0);
    EXPECT_TRUE(qIsInf(VLNumber::cgFloatNumberFromString(s("1e999")).toDouble()));
    EXPECT_FALSE(VLNumber::cgFloatNumberFromString(s("")).isValid());
    EXPECT_FALSE(VLNumber::cgFloatNumberFromString(QString()).isValid());
}

TEST(NumberConventions, WrittenAndReadInCLocaleWhateverTheUserLocale)
{
    const QDateTime instant(QDate(2012, 5, 1), QTime(3, 45, 12, 345), Qt::UTC);
    QString writtenHere;
    {
        ScopedTimeZone east("XYZ-10");
        writtenHere = VLDate::vlStringValue(instant);
    }
    // Lives to the end of the test, so its destructor also undoes the setDefault calls made in the
    // loop below.
    ScopedGermanLocale german;
    EXPECT_EQ(VLNumber::cgFloatStringValue(1234.5678), s("1234.57"));
    EXPECT_EQ(VLNumber::cgFloatNumberFromString(s("0.5")).toDouble(), 0.5);
    EXPECT_EQ(VLNumber::integerStringValue(qint64(1234567)), s("1234567"));

    // A user with Arabic-Indic digits and a Buddhist calendar default, in a
    // zone west of UTC, reads the file and writes dates and numbers that read
    // back the same.
    for (const QLocale &locale :
         {QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Thai, QLocale::Thailand)}) {
        QLocale::setDefault(locale);
        ScopedTimeZone west("ABC+7");
        EXPECT_EQ(VLDate::vlDateFromString(writtenHere), instant) << writtenHere.toStdString();
        const QString there = VLDate::vlStringValue(instant);
        // 03:45 UTC less seven hours falls on the evening before, so the date changes along with
        // the time.
        EXPECT_EQ(there, s("2012-04-30T20:45:12.345-07:00"));
        EXPECT_EQ(VLDate::vlDateFromString(there), instant);
        EXPECT_EQ(VLNumber::cgFloatStringValue(-0.000125), s("-0.000125"));
        EXPECT_EQ(VLNumber::cgFloatNumberFromString(s("1.5e+07")).toDouble(), 1.5e7);
        EXPECT_EQ(VLNumber::integerStringValue(QVariant(-1234567)), s("-1234567"));
    }
}

TEST(NumberConventions, Booleans)
{
    EXPECT_EQ(VLNumber::booleanStringValue(true), s("True"));
    EXPECT_EQ(VLNumber::booleanStringValue(false), s("False"));
    EXPECT_EQ(VLNumber::booleanStringValue(QVariant(2)), s("True"));
    EXPECT_EQ(VLNumber::booleanStringValue(QVariant(0.0)), s("False"));

    // A T, a Y or a digit 1 to 9, in either case for the letters, decides for true once leading
    // spaces, a sign and zeros are passed: "  -007" comes down to 7. "000" leaves nothing and is
    // false, and so is a lone space, which still counts as text.
    const struct
    {
        const char *text;
        bool value;
    } cases[] = {
        {"True", true},  {"true", true},   {"Yes", true}, {"y", true},   {"1", true},    {"9", true},  {"  -007", true},
        {"+0001", true}, {"False", false}, {"0", false},  {"no", false}, {"000", false}, {"N", false}, {" ", false},
    };
    for (const auto &c : cases) {
        const QVariant v = VLNumber::booleanNumberFromString(s(c.text));
        // Checked first, because an invalid QVariant also converts to false and would let the
        // false rows pass.
        ASSERT_TRUE(v.isValid()) << c.text;
        EXPECT_EQ(v.toBool(), c.value) << c.text;
    }
    EXPECT_FALSE(VLNumber::booleanNumberFromString(s("")).isValid());
}

TEST(NumberConventions, IntegersAndCharacters)
{
    EXPECT_EQ(VLNumber::integerStringValue(qint64(-42)), s("-42"));
    EXPECT_EQ(VLNumber::integerStringValue(std::numeric_limits<qint64>::min()), s("-9223372036854775808"));
    // Reading stops at the first character that does not fit, text without leading digits gives 0,
    // and values out of range stop at the nearest qint64 limit instead of wrapping.
    const struct
    {
        const char *text;
        qint64 value;
    } cases[] = {
        {"42", 42},
        {"  -17abc", -17},
        {"+8", 8},
        {"x1", 0},
        {"-", 0},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"99999999999999999999", std::numeric_limits<qint64>::max()},
        {"-99999999999999999999", std::numeric_limits<qint64>::min()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLNumber::integerNumberFromString(s(c.text)).toLongLong(), c.value) << c.text;
    EXPECT_FALSE(VLNumber::integerNumberFromString(s("")).isValid());

    // A fraction is cut off toward zero, as the C conversion does.
    EXPECT_EQ(VLNumber::integerStringValue(QVariant(2.7)), s("2"));
    EXPECT_EQ(VLNumber::integerStringValue(QVariant(-2.7f)), s("-2"));
    // Far beyond the qint64 range, where a plain C++ cast would be undefined; the result stops at
    // the maximum.
    EXPECT_EQ(VLNumber::integerStringValue(QVariant(1e30)), s("9223372036854775807"));

    EXPECT_EQ(VLNumber::charStringValue(65), s("A"));
    EXPECT_EQ(VLNumber::charStringValue(QVariant(65.9)), s("A"));
    // Control characters XML cannot hold are written as no character.
    EXPECT_EQ(VLNumber::charStringValue(0), s(""));
    EXPECT_EQ(VLNumber::charStringValue(7), s(""));
    // Tab is one of the few control characters XML 1.0 allows, so it is kept.
    EXPECT_EQ(VLNumber::charStringValue(9), s("\t"));
    EXPECT_EQ(VLNumber::charNumberFromString(s("Abc")).toInt(), 65);
    // Truncated to a signed 8-bit value: U+00E9 is 0xE9, -23.
    EXPECT_EQ(VLNumber::charNumberFromString(s("\u00e9")).toInt(), -23);
    // The way back goes through the unsigned byte: -23 + 256 = 233, which is U+00E9.
    EXPECT_EQ(VLNumber::charStringValue(-23), s("\u00e9"));
    EXPECT_FALSE(VLNumber::charNumberFromString(s("")).isValid());
}

TEST(NumberConventions, CheckStatesAndTheirErrors)
{
    const struct
    {
        int state;
        const char *text;
    } cases[] = {{1, "Checked"}, {0, "Unchecked"}, {-1, "Indeterminate"}};
    for (const auto &c : cases) {
        EXPECT_EQ(VLNumber::checkedStateStringValue(c.state), s(c.text));
        EXPECT_EQ(VLNumber::checkedStateNumberFromString(s(c.text)).toInt(), c.state);
    }
    EXPECT_FALSE(VLNumber::checkedStateNumberFromString(s("")).isValid());
    EXPECT_TRUE(VLNumber::checkedStateStringValue(QVariant()).isNull());

    // Words must match in case. FAIL makes the test fail if nothing is thrown, and name and reason
    // are compared in full, so rewording a message breaks this test.
    try {
        VLNumber::checkedStateNumberFromString(s("checked"));
        FAIL() << "lower-case word accepted";
    } catch (const VLException &e) {
        EXPECT_EQ(e.name(), s("InvalidCheckedState"));
        EXPECT_EQ(e.reason(), s("Illegal checked state value 'checked'. Valid values are Checked, "
                                "Unchecked, and Indeterminate."));
    }
    try {
        VLNumber::checkedStateStringValue(2);
        FAIL() << "state 2 written";
    } catch (const VLException &e) {
        EXPECT_EQ(e.name(), s("InvalidCheckedState"));
        EXPECT_EQ(e.reason(), s("Invalid checked state '2'."));
    }
    // A fraction is refused, not cut to 0, which would have passed as Unchecked.
    EXPECT_THROW(VLNumber::checkedStateStringValue(QVariant(0.5)), VLException);
}

TEST(NumberConventions, SafeEquality)
{
    EXPECT_TRUE(VLNumber::safeIsEqualToNumber(QVariant(1), QVariant(1.0)));
    EXPECT_TRUE(VLNumber::safeIsEqualToNumber(QVariant(true), QVariant(qint64(1))));
    EXPECT_FALSE(VLNumber::safeIsEqualToNumber(QVariant(1), QVariant(2)));
    EXPECT_FALSE(VLNumber::safeIsEqualToNumber(QVariant(1), QVariant()));
    EXPECT_FALSE(VLNumber::safeIsEqualToNumber(QVariant(), QVariant()));
    EXPECT_FALSE(VLNumber::safeIsEqualToNumber(QVariant(1), QVariant(s("1"))));
    // Converted to unsigned 64-bit, -1 becomes the very maximum on the right, so the comparison
    // has to respect the sign before it compares bits.
    EXPECT_FALSE(VLNumber::safeIsEqualToNumber(QVariant(-1), QVariant(std::numeric_limits<quint64>::max())));
}

TEST(ColorConventions, HexReadAndWrite)
{
    const QColor lower = VLColor::colorWithHexARGB(s("#ff3fb8c1"));
    const QColor upper = VLColor::colorWithHexARGB(s("#FF3FB8C1"));
    ASSERT_TRUE(lower.isValid());
    EXPECT_EQ(lower, upper);
    EXPECT_EQ(VLColor::hexString(lower), s("#FF3FB8C1"));
    EXPECT_EQ(lower.red(), 0x3F);

    // Eight digits without a leading character are refused. Nine characters are read as alpha,
    // red, green, blue after the first one, and six as an opaque colour.
    EXPECT_FALSE(VLColor::colorWithHexARGB(s("FF3FB8C1")).isValid());
    EXPECT_FALSE(VLColor::colorWithHexARGB(QString()).isValid());
    const QColor opaque = VLColor::colorWithHexARGB(s("3FB8C1"));
    EXPECT_EQ(VLColor::hexString(opaque), s("#FF3FB8C1"));
    // The first character of the long form is not looked at.
    EXPECT_EQ(VLColor::hexString(VLColor::colorWithHexARGB(s("x80000000"))), s("#80000000"));
    // Not hexadecimal: still a colour, that pair reads as 0.
    EXPECT_EQ(VLColor::hexString(VLColor::colorWithHexARGB(s("#FFzz0000"))), s("#FF000000"));
    EXPECT_TRUE(VLColor::hexString(QColor()).isNull());

    // Every byte survives a round trip; 1.0 gives FF, never 256.
    for (int v = 0; v < 256; ++v) {
        // Varies the alpha byte: 10 is padded to "0A" and gives "#0A102030". Upper case is needed
        // because hexString writes it.
        const QString text = u'#' + QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper() + s("102030");
        EXPECT_EQ(VLColor::hexString(VLColor::colorWithHexARGB(text)), text);
    }
}

TEST(ColorConventions, HexRGB)
{
    EXPECT_EQ(VLColor::hexString(VLColor::colorWithHexRGB(s("FFC0C0"))), s("#FFFFC0C0"));
    EXPECT_EQ(VLColor::hexString(VLColor::colorWithHexRGB(s("FFE0E0"))), s("#FFFFE0E0"));
    // Unlike the ARGB reader, this one answers missing text with opaque black instead of an
    // invalid colour.
    EXPECT_EQ(VLColor::hexString(VLColor::colorWithHexRGB(QString())), s("#FF000000"));
    EXPECT_EQ(VLColor::hexString(VLColor::colorWithHexRGB(s("nothex"))), s("#FF000000"));
}

TEST(DateConventions, WrittenInLocalTimeWithColonOffset)
{
    ScopedTimeZone east("XYZ-10"); // ten hours east of UTC
    const QDateTime utc(QDate(2012, 5, 1), QTime(3, 45, 12, 345), Qt::UTC);
    EXPECT_EQ(VLDate::vlStringValue(utc), s("2012-05-01T13:45:12.345+10:00"));
    EXPECT_EQ(VLDate::vlDateFromString(VLDate::vlStringValue(utc)), utc);
    EXPECT_TRUE(VLDate::vlStringValue(QDateTime()).isNull());
    {
        // Nested in the eastern zone, which returns when the block ends. 03:45 less 3:30 gives
        // 00:15 on the same day.
        ScopedTimeZone west("ABC+3:30");
        EXPECT_EQ(VLDate::vlStringValue(utc), s("2012-05-01T00:15:12.345-03:30"));
    }
}

TEST(DateConventions, ReadsOffsetsAndFractions)
{
    ScopedTimeZone zone("UTC0");
    const QDateTime whole(QDate(2012, 5, 1), QTime(3, 45, 12), Qt::UTC);
    // The offset is subtracted to reach UTC: 13:45:12 at +10:00 is 03:45:12, and at -02:30 it is
    // 16:15:12. Up to ten fraction digits are read and cut, not rounded, to milliseconds:
    // .0123456789 becomes 12 ms.
    const struct
    {
        const char *text;
        QDateTime expected;
    } cases[] = {
        {"2012-05-01T13:45:12+1000", whole},
        {"2012-05-01T13:45:12+10:00", whole},
        {"2012-05-01T13:45:12.5+10:00", whole.addMSecs(500)},
        {"2012-05-01T13:45:12.1234567+10:00", whole.addMSecs(123)},
        {"2012-05-01T13:45:12.0123456789-0000", QDateTime(QDate(2012, 5, 1), QTime(13, 45, 12, 12), Qt::UTC)},
        {"2012-05-01T13:45:12.345-02:30", QDateTime(QDate(2012, 5, 1), QTime(16, 15, 12, 345), Qt::UTC)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLDate::vlDateFromString(s(c.text)), c.expected) << c.text;

    // In order: empty, no time, no offset, a point without digits, eleven fraction digits, month
    // 13, 30 February, a trailing character, and a space instead of the T. Each must give an
    // invalid date, not a corrected one.
    for (const char *bad : {"", "2012-05-01", "2012-05-01T13:45:12", "2012-05-01T13:45:12.+10:00",
                            "2012-05-01T13:45:12.01234567890+10:00", "2012-13-01T13:45:12+1000",
                            "2012-02-30T13:45:12+1000", "2012-05-01T13:45:12+1000x", "2012-05-01 13:45:12+1000"})
        EXPECT_FALSE(VLDate::vlDateFromString(s(bad)).isValid()) << bad;
    EXPECT_FALSE(VLDate::vlDateFromString(QString()).isValid());
}

TEST(DateConventions, ISO8601AndPatterns)
{
    const QDateTime expected(QDate(2013, 2, 3), QTime(4, 5, 6), Qt::UTC);
    EXPECT_EQ(VLDate::dateWithISO8601String(s("2013-02-03T04:05:06Z")), expected);
    EXPECT_EQ(VLDate::dateWithISO8601String(s("2013-02-03T06:05:06+0200")), expected);
    // Fractions are refused here, although vlDateFromString reads them.
    EXPECT_FALSE(VLDate::dateWithISO8601String(s("2013-02-03T04:05:06.5Z")).isValid());
    EXPECT_FALSE(VLDate::dateWithISO8601String(QString()).isValid());

    EXPECT_EQ(VLDate::dateFromString(s("Sun, 03 Feb 2013 04:05:06 +0000"), s("EEE, dd MMM yyyy HH:mm:ss Z")), expected);
    EXPECT_EQ(VLDate::dateFromString(s("20130203 040506Z"), s("yyyyMMdd HHmmssX")), expected);
    // Inside a quoted part, two quotes stand for one literal quote, so '''x''' matches 'x' with
    // its quotes. The pattern has no seconds, which then count as 0.
    EXPECT_EQ(VLDate::dateFromString(s("2/3/2013 4:05 AM 'x' GMT"), s("M/d/yyyy h:mm a '''x''' ZZZZ")),
              QDateTime(QDate(2013, 2, 3), QTime(4, 5), Qt::UTC));
    EXPECT_FALSE(VLDate::dateFromString(s("2013"), s("yyyy G")).isValid());
    EXPECT_FALSE(VLDate::dateFromString(s("2013"), s("'yyyy")).isValid());
}

TEST(DateConventions, RelativeDates)
{
    const QDateTime now(QDate(2013, 3, 31), QTime(12, 0), Qt::LocalTime);
    // Rows sit at the steps between wordings, and counts are cut down: 2699 s is 44 minutes, while
    // 2700 s (45 minutes) already reads as an hour. From 90 minutes hours are counted, 36 hours is
    // yesterday, 30 days is a month, and 360 days already counts as a year.
    const struct
    {
        qint64 secondsAgo;
        const char *text;
    } cases[] = {
        {-5, "In the future!"},       {0, "0 seconds ago"},          {1, "One second ago"},
        {59, "59 seconds ago"},       {60, "a minute ago"},          {119, "a minute ago"},
        {120, "2 minutes ago"},       {2699, "44 minutes ago"},      {2700, "an hour ago"},
        {5400, "1 hours ago"},        {86399, "23 hours ago"},       {36 * 3600, "yesterday"},
        {172800, "2 days ago"},       {29 * 86400, "29 days ago"},   {30 * 86400, "one month ago"},
        {70 * 86400, "2 months ago"}, {360 * 86400, "one year ago"}, {800 * 86400, "2 years ago"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLDate::relativeDateString(now.addSecs(-c.secondsAgo), now), s(c.text)) << c.secondsAgo;
    // Without a second argument the current time is the reference, so the result holds while less
    // than a second passes between the two clock readings.
    EXPECT_EQ(VLDate::relativeDateString(QDateTime::currentDateTime()), s("0 seconds ago"));
}
