/*
 * Lists the installed font faces and answers questions about them: finding a face by name,
 * matching a QFont to a face, and changing a font's family, weight or style trait. The constructor
 * sorts the faces once, and later lookups rely on that order to settle ties. Most conversions run
 * the same way: faceForFont finds the current face, nearestFace picks the new one, fontForFace
 * turns it into a QFont, and the point size is copied over. One catalog is shared by the process
 * behind a mutex and is built on first use. Face pointers point into the catalog's own vector, so
 * they are valid only while that catalog lives.
 */
#include "styles/VLFontCatalog.h"
#include "platform/VLExceptionCapture.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

// A function-local static is created on first use, so the mutex is ready even when another
// static's initialization asks for the catalog. The catalog pointer below follows the same
// pattern.
std::mutex &sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Read or replace the returned pointer only while holding sharedMutex.
std::shared_ptr<const VLFontCatalog> &sharedCatalog()
{
    static std::shared_ptr<const VLFontCatalog> catalog;
    return catalog;
}

// Drops a trailing bracketed foundry with the spaces around it: "Sample Sans [abc]" becomes
// "Sample Sans". Brackets in the middle of a name stay, because the pattern is anchored to the
// end.
QString withoutFoundry(const QString &family)
{
    static const QRegularExpression foundry(QStringLiteral("\\s*\\[[^\\]]*\\]\\s*$"));
    QString text = family;
    text.remove(foundry);
    return text;
}

QString withoutSpaces(QString text)
{
    text.remove(u' ');
    return text;
}

// A record of the SFNT `name` table: the PostScript name is id 6, the full
// name id 4.  Windows and Unicode records are UTF-16BE, Macintosh ones Latin.
QString nameFromTable(const QByteArray &table, int nameId)
{
    const auto *data = reinterpret_cast<const uchar *>(table.constData());
    const qsizetype size = table.size();
    // The table header takes 6 bytes; anything shorter, including the empty array passed for an
    // invalid raw font, gives an empty name.
    if (size < 6)
        return {};
    const int count = qFromBigEndian<quint16>(data + 2);
    const int storage = qFromBigEndian<quint16>(data + 4);
    QString macName;
    for (int i = 0; i < count; ++i) {
        // Records are 12 bytes each and follow the header, so record 2 starts at 6 + 24 = 30. A
        // count larger than the table holds ends the loop at the check below.
        const qsizetype at = 6 + 12 * qsizetype(i);
        if (at + 12 > size)
            break;
        const uchar *record = data + at;
        const int platform = qFromBigEndian<quint16>(record);
        const int id = qFromBigEndian<quint16>(record + 6);
        const int length = qFromBigEndian<quint16>(record + 8);
        const int offset = qFromBigEndian<quint16>(record + 10);
        // The text offset counts from the storage area, not from the table start. Records whose
        // text would run past the end are skipped, which keeps the reads below inside the table.
        if (id != nameId || qsizetype(storage) + offset + length > size)
            continue;
        const uchar *text = data + storage + offset;
        // A non-empty UTF-16 name is returned at once, while a Macintosh name is only remembered,
        // so it wins only if no usable Unicode or Windows record turns up.
        if (platform == 0 || platform == 3) {
            QString name;
            // Reads two bytes per code unit; with an odd length the last byte is ignored.
            for (int k = 0; k + 1 < length; k += 2)
                name += QChar(qFromBigEndian<quint16>(text + k));
            if (!name.isEmpty())
                return name;
        } else if (platform == 1 && macName.isEmpty()) {
            macName = QString::fromLatin1(reinterpret_cast<const char *>(text), length);
        }
    }
    return macName;
}

// The empty string is in the list, so a face without a style name counts as regular.
bool isRegularStyle(const QString &style)
{
    static const QStringList regular = {QStringLiteral("Regular"), QStringLiteral("Normal"), QStringLiteral("Roman"),
                                        QStringLiteral("Book"), QString()};
    return regular.contains(style, Qt::CaseInsensitive);
}

// Qt resolves the family through fontconfig; a family other than the one it
// falls back to for unknown names is the family's own substitute.
QString fontconfigSubstitute(const QString &family)
{
    const QString resolved = QFontInfo(QFont(family)).family();
    // Asks for a family name that should not exist to learn what unknown names resolve to. The
    // answer is computed once and kept for the life of the process.
    static const QString fallback = QFontInfo(QFont(QStringLiteral("VLNoSuchFamily\u0001"))).family();
    if (resolved.isEmpty() || resolved == fallback)
        return {};
    return resolved;
}

// A face narrower or wider than the family's normal one.
bool isOtherWidth(const VLFontFace &face)
{
    static const QStringList words = {QStringLiteral("Condensed"),  QStringLiteral("Narrow"),
                                      QStringLiteral("Compressed"), QStringLiteral("Expanded"),
                                      QStringLiteral("Extended"),   QStringLiteral("Wide")};
    for (const QString &word : words) {
        if (face.styleName.contains(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Looks in the family as well as the style name, unlike isOtherWidth, so a family called "Sample
// Narrow" with the style "Regular" matches "Narrow".
bool containsWord(const VLFontFace &face, const QString &word)
{
    return face.styleName.contains(word, Qt::CaseInsensitive) || face.family.contains(word, Qt::CaseInsensitive);
}

// Builds the font from the family QFontInfo resolves, so a generic system name is replaced by the
// real one. The size is copied only when positive, because pointSizeF is -1 for a font sized in
// pixels.
QFont resolvedSystemFont(QFontDatabase::SystemFont which)
{
    const QFont system = QFontDatabase::systemFont(which);
    QFont font(QFontInfo(system).family());
    if (system.pointSizeF() > 0)
        font.setPointSizeF(system.pointSizeF());
    return font;
}

} // namespace

VLFontCatalog::VLFontCatalog(std::vector<VLFontFace> faces, QFont defaultFont, QFont fixedPitchFont,
                             FamilySubstitution substitution)
    : m_faces(std::move(faces)),
      m_defaultFont(std::move(defaultFont)),
      m_fixedPitchFont(std::move(fixedPitchFont)),
      m_substitution(std::move(substitution))
{
    // Within a family, upright comes before italic, normal width before other widths, then the
    // weight nearest 400. The stable sort keeps equal faces in their incoming order: 300 and 500
    // are both 100 away and stay as listed.
    std::stable_sort(m_faces.begin(), m_faces.end(), [](const VLFontFace &a, const VLFontFace &b) {
        const int byFamily = QString::compare(a.family, b.family, Qt::CaseInsensitive);
        if (byFamily != 0)
            return byFamily < 0;
        if (a.italic != b.italic)
            return !a.italic;
        if (isOtherWidth(a) != isOtherWidth(b))
            return !isOtherWidth(a);
        return std::abs(a.weight - 400) < std::abs(b.weight - 400);
    });
}

// The lock is held while the fonts are enumerated, so concurrent first callers wait and share one
// result. installedFonts must not call back into this function, since the mutex is not recursive.
std::shared_ptr<const VLFontCatalog> VLFontCatalog::shared()
{
    std::lock_guard lock(sharedMutex());
    if (!sharedCatalog())
        sharedCatalog() = installedFonts();
    return sharedCatalog();
}

// Returns at once and drops the result; the point is that a later shared() finds the catalog
// ready. A shared() call made during the load waits for it to finish.
void VLFontCatalog::loadSharedInBackground()
{
    QThreadPool::globalInstance()->start([] { VLExceptionCapture::runGuarded([] { VLFontCatalog::shared(); }); });
}

// Holders of the previous catalog keep it alive through their own pointer. Passing null makes the
// next shared() enumerate the installed fonts again.
void VLFontCatalog::setShared(std::shared_ptr<const VLFontCatalog> catalog)
{
    std::lock_guard lock(sharedMutex());
    sharedCatalog() = std::move(catalog);
}

std::shared_ptr<const VLFontCatalog> VLFontCatalog::installedFonts()
{
    // Faces whose file names the family Qt lists them under come first; the
    // others (Qt's generic families such as "Sans Serif", which stand for a
    // real family) only add what is not listed already.
    std::vector<VLFontFace> own;
    std::vector<VLFontFace> other;
    const QStringList families = QFontDatabase::families();
    for (const QString &qtFamily : families) {
        if (QFontDatabase::isPrivateFamily(qtFamily))
            continue;
        for (const QString &style : QFontDatabase::styles(qtFamily)) {
            VLFontFace face;
            face.qtFamily = qtFamily;
            face.family = withoutFoundry(qtFamily);
            face.styleName = style;
            face.weight = QFontDatabase::weight(qtFamily, style);
            face.italic = QFontDatabase::italic(qtFamily, style);
            face.fixedPitch = QFontDatabase::isFixedPitch(qtFamily, style);

            // The size is irrelevant here, as the raw font is opened only to read its name table
            // and family name.
            const QRawFont raw = QRawFont::fromFont(QFontDatabase::font(qtFamily, style, 12));
            const QByteArray names = raw.isValid() ? raw.fontTable("name") : QByteArray();
            const QString rawFamily = raw.isValid() ? withoutFoundry(raw.familyName()) : QString();
            face.postScriptName = nameFromTable(names, 6);
            face.fullName = nameFromTable(names, 4);
            // Without a usable name entry one is composed: "Sample Sans" with "Bold Italic" gives
            // "SampleSans-BoldItalic", and with "Regular" just "SampleSans". The full name below
            // keeps its spaces.
            if (face.postScriptName.isEmpty()) {
                face.postScriptName = isRegularStyle(style) ? withoutSpaces(face.family)
                                                            : withoutSpaces(face.family) + u'-' + withoutSpaces(style);
            }
            if (face.fullName.isEmpty())
                face.fullName = isRegularStyle(style) ? face.family : face.family + u' ' + style;
            if (rawFamily.isEmpty() || rawFamily.compare(face.family, Qt::CaseInsensitive) == 0) {
                own.push_back(std::move(face));
            } else {
                // The face is filed under its real family, while qtFamily keeps the listed name,
                // which fontForFace uses to request the font from Qt.
                face.family = rawFamily;
                other.push_back(std::move(face));
            }
        }
    }
    // The same face may come in several formats (Type 1 and OpenType) or
    // under several names; one entry per PostScript name.
    std::vector<VLFontFace> faces;
    QSet<QString> seen;
    // The order of the two lists decides which duplicate survives: a face from own is seen first
    // and blocks the same PostScript name in other.
    for (std::vector<VLFontFace> *list : {&own, &other}) {
        for (VLFontFace &face : *list) {
            if (seen.contains(face.postScriptName))
                continue;
            seen.insert(face.postScriptName);
            faces.push_back(std::move(face));
        }
    }
    return std::make_shared<VLFontCatalog>(std::move(faces), resolvedSystemFont(QFontDatabase::GeneralFont),
                                           resolvedSystemFont(QFontDatabase::FixedFont), fontconfigSubstitute);
}

QStringList VLFontCatalog::availableFontNames() const
{
    QStringList names;
    names.reserve(qsizetype(m_faces.size()));
    for (const VLFontFace &face : m_faces)
        names.append(face.postScriptName);
    return names;
}

// Tries PostScript names over the whole list, then full names, and last takes the name as a family
// and picks its upright face nearest weight 400. Separate loops make a PostScript match win over a
// full-name match earlier in the list. Gives null for an empty or unknown name.
const VLFontFace *VLFontCatalog::faceNamed(const QString &name) const
{
    if (name.isEmpty())
        return nullptr;
    for (const VLFontFace &face : m_faces) {
        if (face.postScriptName.compare(name, Qt::CaseInsensitive) == 0)
            return &face;
    }
    for (const VLFontFace &face : m_faces) {
        if (face.fullName.compare(name, Qt::CaseInsensitive) == 0)
            return &face;
    }
    return nearestFace(name, 400, false);
}

// The font comes back without a chosen point size, because fontForFace sets none.
std::optional<QFont> VLFontCatalog::fontWithName(const QString &name) const
{
    if (const VLFontFace *face = faceNamed(name))
        return fontForFace(*face);
    return std::nullopt;
}

// Finds the catalog face a QFont stands for, by real family without foundry or by the exact Qt
// family name. Gives null when nothing fits.
const VLFontFace *VLFontCatalog::faceForFont(const QFont &font) const
{
    const QString family = withoutFoundry(font.family());
    const VLFontFace *best = nullptr;
    for (const VLFontFace &face : m_faces) {
        if (face.family.compare(family, Qt::CaseInsensitive) != 0 && face.qtFamily != font.family())
            continue;
        // A style name is decisive: the face must carry it, and there is no fallback to slant and
        // weight if none does.
        if (!font.styleName().isEmpty()) {
            if (face.styleName.compare(font.styleName(), Qt::CaseInsensitive) == 0)
                return &face;
            continue;
        }
        if (face.italic != font.italic())
            continue;
        // The strict comparison keeps the earlier face on a tie. For weight 500 with faces at 400
        // and 600, the sort put 400 first, so 400 is returned.
        if (!best || std::abs(face.weight - font.weight()) < std::abs(best->weight - font.weight()))
            best = &face;
    }
    return best;
}

// Sets family, style, weight and slant but no size, so callers that convert a font copy the size
// themselves. The clamp keeps the weight within the 1 to 1000 that QFont accepts.
QFont VLFontCatalog::fontForFace(const VLFontFace &face) const
{
    QFont font(face.qtFamily);
    font.setStyleName(face.styleName);
    font.setWeight(QFont::Weight(std::clamp(face.weight, 1, 1000)));
    font.setItalic(face.italic);
    return font;
}

// Picks the best face of one family, among those the optional filter accepts. Slant is a
// preference and not a condition: asking for italic in a family without italics still gives an
// upright face. Null means the family is absent or the filter rejected all its faces.
const VLFontFace *VLFontCatalog::nearestFace(const QString &family, int weight, bool italic,
                                             const std::function<bool(const VLFontFace &)> &filter) const
{
    const VLFontFace *best = nullptr;
    auto better = [&](const VLFontFace &a, const VLFontFace &b) {
        // Slant first, then normal width, then weight distance, ties by the
        // side of the weight.
        if ((a.italic == italic) != (b.italic == italic))
            return a.italic == italic;
        if (isOtherWidth(a) != isOtherWidth(b))
            return !isOtherWidth(a);
        const int da = std::abs(a.weight - weight), db = std::abs(b.weight - weight);
        if (da != db)
            return da < db;
        // On equal distance, weights up to 500 lean lighter and heavier ones lean bolder: 400
        // between 300 and 500 gives 300, while 700 between 600 and 800 gives 800.
        return weight <= 500 ? a.weight < b.weight : a.weight > b.weight;
    };
    for (const VLFontFace &face : m_faces) {
        if (face.family.compare(family, Qt::CaseInsensitive) != 0)
            continue;
        if (filter && !filter(face))
            continue;
        if (!best || better(face, *best))
            best = &face;
    }
    return best;
}

// Prefers the weight recorded for the matching face, and uses the QFont's own weight only when the
// catalog has no such face.
int VLFontCatalog::weightOfFont(const QFont &font) const
{
    if (const VLFontFace *face = faceForFont(font))
        return face->weight;
    return font.weight();
}

std::optional<QFont> VLFontCatalog::convertFontToFamily(const QFont &font, const QString &family) const
{
    if (family.isEmpty())
        return std::nullopt;
    const int weight = weightOfFont(font);
    QString target = family;
    const VLFontFace *face = nearestFace(target, weight, font.italic());
    // The substitution is asked only when the requested family has no face here. Its answer must
    // itself be in the catalog, otherwise the conversion gives nullopt.
    if (!face && m_substitution) {
        target = withoutFoundry(m_substitution(family));
        if (!target.isEmpty())
            face = nearestFace(target, weight, font.italic());
    }
    if (!face)
        return std::nullopt;
    QFont converted = fontForFace(*face);
    if (font.pointSizeF() > 0)
        converted.setPointSizeF(font.pointSizeF());
    return converted;
}

// Looks for a real face with the trait first and imitates the trait through QFont settings only if
// there is none. When the font is not in the catalog, its own family, weight and slant steer the
// search.
QFont VLFontCatalog::convertFontToHaveTrait(const QFont &font, const QString &styleWord) const
{
    const VLFontFace *current = faceForFont(font);
    const QString family = current ? current->family : withoutFoundry(font.family());
    const int weight = current ? current->weight : font.weight();
    const bool italic = current ? current->italic : font.italic();

    // Small caps go by several spellings in style names; they are tried in this order and the
    // first hit ends the search.
    QStringList words = {styleWord};
    if (styleWord == QStringLiteral("SmallCaps"))
        words = {QStringLiteral("Small Caps"), QStringLiteral("SmallCaps"), QStringLiteral("SC")};

    const VLFontFace *found = nullptr;
    for (const QString &word : words) {
        found = nearestFace(family, weight, italic,
                            [&](const VLFontFace &face) { return face.styleName.contains(word, Qt::CaseInsensitive); });
        // Some families keep the variant as a family of its own, so "Sample Sans" with "Condensed"
        // is also looked up as "Sample Sans Condensed".
        if (!found)
            found = nearestFace(family + u' ' + word, weight, italic);
        if (found)
            break;
    }
    QFont converted = found ? fontForFace(*found) : font;
    // Here converted is still a copy of font, so its size and capitalization need no copying. A
    // word without an imitation, such as "Poster", returns the font unchanged.
    if (!found) {
        if (styleWord == QStringLiteral("Condensed") || styleWord == QStringLiteral("Narrow"))
            converted.setStretch(QFont::Condensed);
        else if (styleWord == QStringLiteral("Expanded"))
            converted.setStretch(QFont::Expanded);
        else if (styleWord == QStringLiteral("SmallCaps"))
            converted.setCapitalization(QFont::SmallCaps);
        return converted;
    }
    if (font.pointSizeF() > 0)
        converted.setPointSizeF(font.pointSizeF());
    // A face from the catalog starts with mixed case, so small caps or other capitalization set on
    // the old font has to be carried over.
    if (font.capitalization() != QFont::MixedCase)
        converted.setCapitalization(font.capitalization());
    return converted;
}

QFont VLFontCatalog::convertWeight(const QFont &font, int weight) const
{
    weight = std::clamp(weight, 1, 1000);
    const VLFontFace *current = faceForFont(font);
    const QString family = current ? current->family : withoutFoundry(font.family());
    const bool italic = current ? current->italic : font.italic();
    // Stay within the face's width: a regular face is not traded for a
    // condensed one of the nearer weight.
    const QString width = current
                                  && (containsWord(*current, QStringLiteral("Condensed"))
                                      || containsWord(*current, QStringLiteral("Narrow")))
                              ? QStringLiteral("Condensed")
                              : QString();
    // The filter is needed although nearestFace already prefers normal width, because slant is
    // compared before width: without it an italic condensed face would beat an upright normal one
    // when italic is wanted.
    const VLFontFace *face = nearestFace(family, weight, italic, [&](const VLFontFace &candidate) {
        const bool condensed = candidate.styleName.contains(QStringLiteral("Condensed"), Qt::CaseInsensitive);
        return width.isEmpty() ? !condensed : condensed;
    });
    // With no suitable face the font keeps its family and just asks for the weight. The style name
    // is cleared because Qt lets it override the weight when matching.
    if (!face) {
        QFont converted = font;
        converted.setStyleName(QString());
        converted.setWeight(QFont::Weight(weight));
        return converted;
    }
    QFont converted = fontForFace(*face);
    if (font.pointSizeF() > 0)
        converted.setPointSizeF(font.pointSizeF());
    if (font.capitalization() != QFont::MixedCase)
        converted.setCapitalization(font.capitalization());
    return converted;
}

// Gives one word for the font's style, or an empty string for an ordinary one. The checks run in a
// fixed order and the first hit wins, so a condensed fixed-pitch font answers "Condensed".
QString VLFontCatalog::styleWordForFont(const QFont &font) const
{
    const VLFontFace *face = faceForFont(font);
    VLFontFace described;
    if (face) {
        described = *face;
    } else {
        // A font unknown to the catalog is described from the QFont itself, so the checks below
        // work the same for both cases.
        described.family = withoutFoundry(font.family());
        described.styleName = font.styleName();
        described.fixedPitch = QFontInfo(font).fixedPitch();
    }
    // QFont uses 100 for normal width and 0 for no stretch requested, which is why 0 is kept out
    // of the condensed test.
    const int stretch = font.stretch();
    if (containsWord(described, QStringLiteral("Narrow")))
        return QStringLiteral("Narrow");
    if (containsWord(described, QStringLiteral("Expanded")) || (stretch > 100))
        return QStringLiteral("Expanded");
    if (containsWord(described, QStringLiteral("Condensed")) || (stretch > 0 && stretch < 100))
        return QStringLiteral("Condensed");
    if (font.capitalization() == QFont::SmallCaps || containsWord(described, QStringLiteral("Small Caps"))
        || containsWord(described, QStringLiteral("SmallCaps")))
        return QStringLiteral("SmallCaps");
    if (containsWord(described, QStringLiteral("Poster")))
        return QStringLiteral("Poster");
    if (containsWord(described, QStringLiteral("Compressed")))
        return QStringLiteral("Compressed");
    if (described.fixedPitch)
        return QStringLiteral("FixedPitch");
    return {};
}
