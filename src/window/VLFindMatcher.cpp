#include "window/VLFindMatcher.h"

#include "platform/VLUserDefaults.h"

#include <QTextBoundaryFinder>

#include <optional>
#include <vector>

namespace {

// Below this code every character is its own canonical form, so text made
// only of them needs no decomposition (the common case, kept fast).
constexpr char16_t FirstDecomposable = 0x00C0;

bool hasDecomposable(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= FirstDecomposable)
            return true;
    }
    return false;
}

// The haystack decomposed (NFD), with the haystack index of every position
// where a character and its combining marks begin or end; -1 elsewhere.  A
// match must begin and end at such positions, so that "e" never matches
// inside "é" in either form.
struct Decomposed
{
    QString text;
    std::vector<int> original;
};

Decomposed decompose(const QString &haystack)
{
    Decomposed out;
    out.text.reserve(haystack.size() + haystack.size() / 4);
    out.original.reserve(size_t(haystack.size()) + 1);
    const int size = int(haystack.size());
    int index = 0;
    while (index < size) {
        const int start = index;
        auto codePointAt = [&](int i, int *length) {
            const QChar c = haystack.at(i);
            if (c.isHighSurrogate() && i + 1 < size && haystack.at(i + 1).isLowSurrogate()) {
                *length = 2;
                return QChar::surrogateToUcs4(c, haystack.at(i + 1));
            }
            *length = 1;
            return char32_t(c.unicode());
        };
        int length = 0;
        codePointAt(index, &length);
        index += length;
        // The marks that belong to this character.
        while (index < size) {
            const char32_t next = codePointAt(index, &length);
            if (QChar::combiningClass(next) == 0)
                break;
            index += length;
        }
        out.original.push_back(start);
        if (index - start == 1 && haystack.at(start).unicode() < FirstDecomposable) {
            out.text.append(haystack.at(start));
            continue;
        }
        const QString part =
            QStringView(haystack).mid(start, index - start).toString().normalized(QString::NormalizationForm_D);
        out.text.append(part);
        for (qsizetype i = 1; i < part.size(); ++i)
            out.original.push_back(-1);
    }
    out.original.push_back(size);
    return out;
}

bool isLetterBefore(const QString &haystack, int location)
{
    if (location <= 0)
        return false;
    const QChar before = haystack.at(location - 1);
    if (before.isLowSurrogate() && location >= 2 && haystack.at(location - 2).isHighSurrogate())
        return QChar::isLetter(QChar::surrogateToUcs4(haystack.at(location - 2), before));
    return before.isLetter();
}

// The word a double click on the first character selects is exactly the range.
bool isWholeWord(QTextBoundaryFinder &words, const VLRange &range)
{
    words.setPosition(range.location);
    const qsizetype start = words.isAtBoundary() ? range.location : words.toPreviousBoundary();
    words.setPosition(range.location);
    const qsizetype end = words.toNextBoundary();
    return start == range.location && end == range.end();
}

} // namespace

VLFindOptions VLFindOptions::fromUserDefaults()
{
    const VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    VLFindOptions options;
    const QVariant ignoreCase = defaults.objectForKey(QStringLiteral("findIgnoreCase"));
    options.ignoreCase = ignoreCase.isValid() ? ignoreCase.toBool() : true;
    const QVariant portion = defaults.objectForKey(QStringLiteral("findPortionOfString"));
    options.wordSetting = portion.isValid() ? portion.toInt() : 0;
    return options;
}

QList<VLRange> VLFindMatcher::matchRanges(const QString &needle, const QString &haystack, const VLFindOptions &options)
{
    QList<VLRange> ranges;
    if (needle.isEmpty() || haystack.isEmpty() || options.wordSetting < 0 || options.wordSetting > 2)
        return ranges;
    const Qt::CaseSensitivity sensitivity = options.ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    std::optional<QTextBoundaryFinder> words;
    auto accept = [&](const VLRange &range) {
        if (options.wordSetting == 1)
            return !isLetterBefore(haystack, range.location);
        if (options.wordSetting == 2) {
            if (!words)
                words.emplace(QTextBoundaryFinder::Word, haystack);
            return isWholeWord(*words, range);
        }
        return true;
    };

    if (!hasDecomposable(haystack)) {
        // Plain text: a needle with any decomposable character cannot occur.
        for (qsizetype at = haystack.indexOf(needle, 0, sensitivity); at >= 0;
             at = haystack.indexOf(needle, at + needle.size(), sensitivity)) {
            const VLRange range{int(at), int(needle.size())};
            if (accept(range))
                ranges.append(range);
        }
        return ranges;
    }

    const Decomposed text = decompose(haystack);
    const QString target = hasDecomposable(needle) ? needle.normalized(QString::NormalizationForm_D) : needle;
    qsizetype at = text.text.indexOf(target, 0, sensitivity);
    while (at >= 0) {
        const int begin = text.original[size_t(at)];
        const int end = text.original[size_t(at + target.size())];
        if (begin < 0 || end < 0) {
            // Inside a character and its marks: no occurrence here.
            at = text.text.indexOf(target, at + 1, sensitivity);
            continue;
        }
        const VLRange range{begin, end - begin};
        if (accept(range))
            ranges.append(range);
        at = text.text.indexOf(target, at + target.size(), sensitivity);
    }
    return ranges;
}
