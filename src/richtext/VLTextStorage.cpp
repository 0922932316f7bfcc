/*
 * Holds attributed text that is read from run elements and written back as XML. A run keeps its
 * drawing attributes and, under keys with AttributePrefix, the texts they are written as. Reading
 * goes from regenerateFromXMLElement through attributedStringFromTextRuns to
 * attributesFromXMLElement. Edits go through setAttributes or changeEachRun to
 * updateAttributesDictionary, which renews the prefixed keys that convertToXMLElement copies out.
 * Both directions measure a run against the base attributes, the colour set and the font set.
 * Changes are gathered by edited and reported by processEditing when the outermost edit group
 * ends.
 */
#include "richtext/VLTextStorage.h"

#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "foundation/VLString.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLStackTrace.h"
#include "platform/VLXMLElement.h"
#include "platform/VLXMLNode.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDFontSet.h"
#include "styles/VLDTheme.h"
#include "styles/VLThemedColor.h"
#include "styles/VLThemedFont.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QTextDocument>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>

VL_LOGGER(VLTextStorage)

const QString VLTextStorage::AttributePrefix = QStringLiteral("VLAttribute:");

namespace {
// The largest side of an inline image, in points.
constexpr double kMaximumImageSide = 2048.0;
// The largest font size a file can ask for; its text is kept as written.
constexpr double kMaximumFontSize = 10000.0;
} // namespace

namespace {

namespace A = VLTextAttribute;

// The attributes that describe a face directly, for runs that name no theme slot. Reading builds a
// themed font from those present, and updateAttributesDictionary writes those the chosen font's
// element has, so both sides depend on this one list.
const QStringList kConcreteFontAttributes = {
    QStringLiteral("windows-font-name"),     QStringLiteral("windows-font-weight"),
    QStringLiteral("windows-font-style"),    QStringLiteral("mac-font-family"),
    QStringLiteral("mac-font-name"),         QStringLiteral("mac-font-face"),
    QStringLiteral("mac-font-display-name"), QStringLiteral("mac-font-weight"),
    QStringLiteral("mac-font-style")};

// Accepts "yes" and "true" in any case and the number 1, with blanks around them ignored.
// Everything else is false, including "2" and an empty text.
bool readsTrue(const QString &text)
{
    const QString word = text.trimmed();
    if (word.compare(QStringLiteral("yes"), Qt::CaseInsensitive) == 0
        || word.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    return word.toInt(&ok) == 1 && ok;
}

// The whole text is tried first, then the longest leading run of digits, points and a sign. "12pt"
// gives 12 and "-3 px" gives -3; a text without a leading number gives 0. An exponent counts only
// if the whole text is a number: "1e3" is 1000, but "1e3pt" is 1.
double readsDecimal(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (ok)
        return value;
    // Leading number only, as the C library reads it.
    QString number;
    for (const QChar c : text.trimmed()) {
        if (c.isDigit() || c == u'.' || ((c == u'-' || c == u'+') && number.isEmpty()))
            number.append(c);
        else
            break;
    }
    return number.toDouble();
}

// Two parallel lists: the word at an index has the code at the same index, so both must grow
// together. Words are compared exactly, case included.
struct WordTable
{
    QStringList words;
    QList<int> codes;
    int code(const QString &word, int fallback) const
    {
        const qsizetype index = words.indexOf(word);
        return index < 0 ? fallback : codes.at(index);
    }
};

// Must stay the reverse of stringForAlignment, or a paragraph would change its alignment when it
// is written and read again. An unknown word reads as 4, Natural.
int alignmentCode(const QString &word)
{
    static const WordTable table{{"Left", "Right", "Center", "Justified", "Natural"}, {0, 1, 2, 3, 4}};
    return table.code(word, 4);
}

// The reverse of stringForBaseWritingDirection; an unknown word falls back to -1, the code of
// "Natural".
int writingDirectionCode(const QString &word)
{
    static const WordTable table{{"Natural", "LeftToRight", "RightToLeft"}, {-1, 0, 1}};
    return table.code(word, -1);
}

// The codes are the positions of the words in stringForLineBreakMode, whose order has to match. An
// unknown word reads as 0, WordWrap.
int lineBreakCode(const QString &word)
{
    static const WordTable table{{"WordWrap", "CharWrap", "Clip", "TruncateHead", "TruncateTail", "TruncateMiddle"},
                                 {0, 1, 2, 3, 4, 5}};
    return table.code(word, 0);
}

// An unknown word gives -1, which is no ligature code; attributesFromXMLElement then leaves the
// attribute as the base has it.
int ligatureCode(const QString &word)
{
    static const WordTable table{{"None", "Standard", "All"}, {0, 1, 2}};
    return table.code(word, -1);
}

// The attributes of one run element.
struct RunValues
{
    VLXMLAttributeList attributes;
    // A linear search that answers the first attribute of the name, or null. The pointer refers
    // into the list and holds only until the list is changed.
    const VLXMLAttribute *find(QAnyStringView name) const
    {
        for (const VLXMLAttribute &attribute : attributes) {
            if (QAnyStringView(attribute.name) == name)
                return &attribute;
        }
        return nullptr;
    }
    // An absent attribute and an empty one both give an empty text; a caller that has to tell them
    // apart asks find.
    QString text(QAnyStringView name) const
    {
        const VLXMLAttribute *attribute = find(name);
        return attribute ? attribute->value : QString();
    }
};

// Style word, pattern word and by-word flag as one line code.
int lineCode(const RunValues &values, QLatin1String style, QLatin1String pattern, QLatin1String byWord)
{
    // Style, pattern and by-word flag use separate bits, so that adding them loses nothing: Single
    // (1) with Dash (512) by word (32768) gives 33281. Double is 9, which contains the bit of
    // Single, and DashDot is 768, the sum of Dot and Dash; the functions that turn codes back into
    // words must test these combinations first.
    static const WordTable styles{{"None", "Single", "Thick", "Double"}, {0, 1, 2, 9}};
    static const WordTable patterns{{"Solid", "Dot", "Dash", "DashDot", "DashDotDot"}, {0, 256, 512, 768, 1024}};
    static constexpr int ByWordMask = 0x8000;
    int code = 0;
    if (const VLXMLAttribute *found = values.find(style))
        code += styles.code(found->value, 0);
    if (const VLXMLAttribute *found = values.find(pattern))
        code += patterns.code(found->value, 0);
    if (const VLXMLAttribute *found = values.find(byWord); found && readsTrue(found->value))
        code |= ByWordMask;
    return code;
}

// Reads what tabStopStringFromArray writes: "36.00L 72.50D" is a left stop at 36 and a decimal
// stop at 72.5. The last character of an item names the kind and the rest is the position. If no
// item can be used, valid is false and the caller keeps the tab stops it had.
QList<VLTabStop> tabStopsFromString(const QString &text, bool *valid)
{
    QList<VLTabStop> stops;
    for (const QString &item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        VLTabStop stop;
        switch (item.back().unicode()) {
        case 'L':
            stop.kind = VLTabStop::Left;
            break;
        case 'R':
            stop.kind = VLTabStop::Right;
            break;
        case 'C':
            stop.kind = VLTabStop::Center;
            break;
        case 'D':
            stop.kind = VLTabStop::Decimal;
            break;
        default:
            // Goes on to the next item of the loop, so an item with an unknown letter adds no
            // stop.
            continue;
        }
        stop.location = readsDecimal(item.chopped(1));
        stops.append(stop);
    }
    *valid = !stops.isEmpty();
    return stops;
}

// Answers null for any value that holds no themed font, so callers need no type test of their own.
std::shared_ptr<VLThemedFont> themedFontValue(const QVariant &value)
{
    return value.canConvert<std::shared_ptr<VLThemedFont>>() ? value.value<std::shared_ptr<VLThemedFont>>() : nullptr;
}

// Equal dictionaries, themed fonts compared by value (each reading makes
// new ones).
bool sameAttributes(const QVariantMap &a, const QVariantMap &b)
{
    if (a.size() != b.size())
        return false;
    // Both maps are sorted by key, so equal dictionaries show the same key at each step, and one
    // parallel walk without lookups is enough.
    for (auto it = a.cbegin(), other = b.cbegin(); it != a.cend(); ++it, ++other) {
        if (it.key() != other.key())
            return false;
        if (it.value() == other.value())
            continue;
        const auto left = themedFontValue(it.value());
        const auto right = themedFontValue(other.value());
        if (!left || !right || !left->isEqualToThemedFont(*right))
            return false;
    }
    return true;
}

} // namespace

// A valid value that holds a null pointer. It stands for an attribute written as "nil", which
// switches off what the base gives, whereas a missing key means that the base applies.
// attributesFromXMLElement makes it from "nil" and addAttributesFromDictionary turns it back.
QVariant VLTextStorage::nullMarker()
{
    return QVariant::fromValue(nullptr);
}

bool VLTextStorage::isNullMarker(const QVariant &value)
{
    return value.typeId() == QMetaType::Nullptr;
}

// Every observing storage hears "ReloadThemeNotification" through one
// registration with the notification centre rather than one each: a map
// keeps a storage for every title, and each registration cost more memory
// than the storage's own text.  The storages, linked through themselves, are
// reached in the order they began observing, on the thread that posts, as
// registrations of their own were.  The lock is held while they reload, so
// that none goes away meanwhile.
class VLTextStorage::ThemeRelay
{
public:
    static ThemeRelay &shared()
    {
        // Never destroyed: storages may outlive static destruction order.
        static ThemeRelay *relay = new ThemeRelay;
        return *relay;
    }

    // The first storage added makes the one registration with the notification centre. Adding a
    // storage that is already linked would break the list, so it has to be removed before it is
    // added again.
    void add(VLTextStorage *storage)
    {
        std::lock_guard lock(m_mutex);
        if (!m_registered) {
            // Bound to no object: the relay lives as long as the process.
            VLNotificationCenter::defaultCenter().addObserverForName(
                VLReloadThemeNotification, nullptr,
                [this](const VLNotification &notification) { deliver(notification); });
            m_registered = true;
        }
        // Linked in behind the last one, which keeps the order of delivery equal to the order of
        // adding. With an empty list the storage becomes the first as well.
        storage->m_themePrevious = m_last;
        storage->m_themeNext = nullptr;
        (m_last ? m_last->m_themeNext : m_first) = storage;
        m_last = storage;
    }

    // Takes the storage out through its own links, without a search. On another thread than the
    // delivering one this waits until the delivery is over, so a storage being destroyed is not
    // gone while it may still be reached.
    void remove(VLTextStorage *storage)
    {
        std::lock_guard lock(m_mutex);
        // A storage that stops observing while another reloads is passed over.
        if (m_upcoming == storage)
            m_upcoming = storage->m_themeNext;
        (storage->m_themePrevious ? storage->m_themePrevious->m_themeNext : m_first) = storage->m_themeNext;
        (storage->m_themeNext ? storage->m_themeNext->m_themePrevious : m_last) = storage->m_themePrevious;
        storage->m_themePrevious = storage->m_themeNext = nullptr;
    }

private:
    // The storage reached next is kept in a member, not in a local variable, because the reload of
    // one storage can remove another. With A, B and C linked, if A's reload removes B, remove
    // moves m_upcoming on to C, and the loop continues there without touching B.
    void deliver(const VLNotification &notification)
    {
        std::lock_guard lock(m_mutex);
        // One that begins observing meanwhile is not reached by this post.
        VLTextStorage *const last = m_last;
        VLTextStorage *const outerUpcoming = m_upcoming;
        for (VLTextStorage *storage = m_first; storage;) {
            // Worked out before the reload, since the storage's links must not be relied on once
            // reloadTheme has run.
            const bool wasLast = storage == last;
            m_upcoming = wasLast ? nullptr : storage->m_themeNext;
            storage->reloadTheme(notification);
            storage = m_upcoming;
        }
        m_upcoming = outerUpcoming;
    }

    // Recursive because reloadTheme is called under the lock: a storage made or dropped meanwhile
    // on the same thread takes it again in add or remove, which would block forever with a plain
    // mutex.
    std::recursive_mutex m_mutex;
    bool m_registered = false;
    VLTextStorage *m_first = nullptr;
    VLTextStorage *m_last = nullptr;
    // The storage a delivery reaches next.
    VLTextStorage *m_upcoming = nullptr;
};

// The relay keeps a bare pointer to the storage, so each one added here has to be taken out before
// it goes away; the destructor does this through stopObserving.
VLTextStorage::VLTextStorage()
{
    ThemeRelay::shared().add(this);
    m_observing = true;
}

VLTextStorage::~VLTextStorage()
{
    stopObserving();
}

// May be called any number of times. The flag matters: a storage removed already has null links,
// and removing it again would set the relay's first and last entries to null, cutting off all the
// others.
void VLTextStorage::stopObserving()
{
    if (!m_observing)
        return;
    ThemeRelay::shared().remove(this);
    m_observing = false;
}

// The font of text for which neither the run nor the base names one, at 12 points whatever size
// the system font has.
QFont VLTextStorage::userFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(12.0);
    return font;
}

// Null when there is no node, when the node has no map, or when the map has no colour set. Callers
// store the null as it is, and a later use tries again.
std::shared_ptr<VLDColorSet> VLTextStorage::derivedColorSetForNode(VLDTopicNode *node)
{
    const auto map = node ? node->derivedMap() : nullptr;
    return map ? map->derivedColorSet() : nullptr;
}

std::shared_ptr<VLDFontSet> VLTextStorage::derivedFontSetForNode(VLDTopicNode *node)
{
    const auto map = node ? node->derivedMap() : nullptr;
    return map ? map->derivedFontSet() : nullptr;
}

// The map's own dictionary comes first, if it isn't empty, and then the theme's. An empty
// dictionary counts as none on both levels, so the answer is either absent or has entries.
std::optional<QVariantMap> VLTextStorage::derivedNotesTextStyleDictionaryForNode(VLDTopicNode *node)
{
    const auto map = node ? node->derivedMap() : nullptr;
    if (!map)
        return std::nullopt;
    if (!map->notesTextStyleDictionary().isEmpty())
        return map->notesTextStyleDictionary();
    // A theme that keeps a notes text style answers it as a property.
    const auto theme = map->theme();
    // Found by name through the meta-object, so a theme class without a declared property of this
    // name is passed over.
    if (theme && theme->metaObject()->indexOfProperty("notesTextStyleDictionary") >= 0) {
        const QVariantMap style = theme->property("notesTextStyleDictionary").toMap();
        if (!style.isEmpty())
            return style;
    }
    return std::nullopt;
}

// Replaces only the two sets; attributes already in the text keep the colours and fonts they were
// given. While the application is closing the sets are dropped and the node is no longer asked.
void VLTextStorage::reloadTheme(const VLNotification &)
{
    if (QCoreApplication::closingDown()) {
        m_colorSet.store(nullptr);
        m_fontSet.store(nullptr);
        return;
    }
    m_colorSet.store(derivedColorSetForNode(m_topicNode.load().get()));
    m_fontSet.store(derivedFontSetForNode(m_topicNode.load().get()));
}

// Fills in a set only where none is held and a node is known, so a set that was loaded before is
// kept. Edits use fillColorSetAndFontSetQuietly, which does the same without the log lines.
void VLTextStorage::updateColorSetAndFontSet()
{
    if (!m_colorSet.load() && m_topicNode.load()) {
        VLLogWarn(QStringLiteral("Updating color set"));
        m_colorSet.store(derivedColorSetForNode(m_topicNode.load().get()));
        VLLogWarn(QStringLiteral("Color set updated to %1").arg(quintptr(m_colorSet.load().get()), 0, 16));
    }
    if (!m_fontSet.load() && m_topicNode.load()) {
        VLLogWarn(QStringLiteral("Updating font set"));
        m_fontSet.store(derivedFontSetForNode(m_topicNode.load().get()));
        VLLogWarn(QStringLiteral("Font set updated to %1").arg(quintptr(m_fontSet.load().get()), 0, 16));
    }
}

// --- Shared reading ----------------------------------------------------------------------------

struct VLTextStorage::SharedReading::Data
{
    // A base read once: what it was read from and on, and what it reads as.
    // The sets are held, so that no other set takes their addresses.
    struct Base
    {
        // The style the base was asked for, before it was read; read below holds the outcome.
        std::optional<QVariantMap> style;
        QColor background;
        std::shared_ptr<VLDColorSet> colorSet;
        std::shared_ptr<VLDFontSet> fontSet;
        std::optional<QVariantMap> read;
    };
    // A batch holds a few styles; more are read as usual.
    static constexpr size_t Limit = 32;

    // Two absent styles are equal. Maps that share their data are recognised at once; only
    // separate copies are compared entry by entry.
    static bool sameStyle(const std::optional<QVariantMap> &a, const std::optional<QVariantMap> &b)
    {
        if (a.has_value() != b.has_value())
            return false;
        return !a || a->isSharedWith(*b) || *a == *b;
    }

    // The background belongs to the key because colours are resolved against it while the base is
    // read. The sets are compared by address, which is enough because each entry holds its own.
    const Base *findBase(const std::optional<QVariantMap> &style, const QColor &background,
                         const std::shared_ptr<VLDColorSet> &colorSet, const std::shared_ptr<VLDFontSet> &fontSet) const
    {
        for (const Base &base : bases) {
            if (base.colorSet == colorSet && base.fontSet == fontSet && base.background == background
                && sameStyle(base.style, style))
                return &base;
        }
        return nullptr;
    }

    // Defined further down, where RunBase is a complete type.
    std::shared_ptr<RunBase> findRunBase(const std::optional<QVariantMap> &source,
                                         const std::shared_ptr<VLDFontSet> &fontSet) const;

    std::vector<Base> bases;
    std::vector<std::shared_ptr<RunBase>> runBases;
};

namespace {

// One per thread, so a batch on one thread neither sees nor disturbs reading done on another.
thread_local VLTextStorage::SharedReading *t_sharedReading = nullptr;

} // namespace

// Only the outermost object on a thread owns data. One made inside it stays empty, and current
// still leads to the outer data, so nested batches share what has been read. Without such an
// object current answers null and each storage reads for itself.
VLTextStorage::SharedReading::SharedReading()
{
    if (!t_sharedReading) {
        m_data = std::make_unique<Data>();
        t_sharedReading = this;
    }
}

// An inner object finds another one registered and leaves it alone. The outermost has to end on
// the thread that made it, since it is registered only there.
VLTextStorage::SharedReading::~SharedReading()
{
    if (t_sharedReading == this)
        t_sharedReading = nullptr;
}

VLTextStorage::SharedReading::Data *VLTextStorage::SharedReading::current()
{
    return t_sharedReading ? t_sharedReading->m_data.get() : nullptr;
}

// Turns a style dictionary into base attributes by writing its prefixed entries on a temporary
// text-run and reading that with attributesFromXMLElement. The base thus goes through the same
// rules as a run, and the two can be compared value by value later. Entries without the prefix are
// ignored.
void VLTextStorage::setBaseAttributes(const std::optional<QVariantMap> &styleDictionary)
{
    if (!styleDictionary && !m_baseAttributes)
        return;
    // Handing back the attributes already held as the base is no change.
    if (styleDictionary && m_baseAttributes && *styleDictionary == *m_baseAttributes)
        return;
    SharedReading::Data *shared = SharedReading::current();
    // Within a batch a style read before on the same background and sets is taken over. The copies
    // share their data, which is what later lets findRunBase recognise them across storages.
    if (shared) {
        if (const SharedReading::Data::Base *read =
                shared->findBase(styleDictionary, m_currentBackgroundColor, m_colorSet.load(), m_fontSet.load())) {
            m_baseAttributes = read->read;
            return;
        }
    }
    // The old base has to go before the reading below, which would otherwise build the new base on
    // top of it.
    m_baseAttributes.reset();
    const ElementPtr run = VLXMLElement::initWithName(QStringLiteral("text-run"));
    if (styleDictionary) {
        for (auto it = styleDictionary->cbegin(); it != styleDictionary->cend(); ++it) {
            if (!it.key().startsWith(AttributePrefix) || isNullMarker(it.value()))
                continue;
            const QString name = it.key().mid(AttributePrefix.size());
            // A themed font has no attribute text. Its element form is spread over the run, and
            // its "name" becomes "font-theme-name", the attribute under which a run names its
            // slot; the other names are the same on both elements.
            if (name == A::themedKey(A::Font)) {
                const auto font = themedFontValue(it.value());
                const ElementPtr form = font ? font->freshXMLElementNamed(QStringLiteral("font")) : nullptr;
                if (!form)
                    continue;
                for (const VLXMLAttribute &attribute : form->attributes()) {
                    run->setAttribute(attribute.name == QStringLiteral("name") ? QStringLiteral("font-theme-name")
                                                                               : attribute.name,
                                      attribute.value);
                }
            } else {
                run->setAttribute(name, it.value().toString());
            }
        }
    }
    std::optional<QVariantMap> base = attributesFromXMLElement(run, m_currentBackgroundColor, 0.0);
    // Only the written text of the colour goes; the colour and its themed form stay in the base as
    // they were read.
    if (base)
        base->remove(AttributePrefix + QStringLiteral("font-color"));
    m_baseAttributes = base;
    // The sets are loaded again here, because reading may have filled them in. After 32 entries
    // nothing more is kept, and further styles are simply read each time.
    if (shared && shared->bases.size() < SharedReading::Data::Limit)
        shared->bases.push_back(
            {styleDictionary, m_currentBackgroundColor, m_colorSet.load(), m_fontSet.load(), m_baseAttributes});
}

// Starts from the base's font, or the user's font if it has none, and puts it into the face its
// themed font has in the current font set. If there is no such face the starting font is the
// answer.
QFont VLTextStorage::workingBaseFont() const
{
    if (!m_baseAttributes)
        return userFont();
    QFont font = m_baseAttributes->contains(A::Font) ? m_baseAttributes->value(A::Font).value<QFont>() : userFont();
    if (const auto themed = themedFontValue(m_baseAttributes->value(A::themedKey(A::Font)))) {
        if (const auto face = themed->fontWithAttributes(font, m_fontSet.load().get())) {
            font = *face;
            // A face brings its own weight and slant, so what the base says about bold and italic
            // is applied again on top of it. A trait the base does not mention stays as the face
            // has it.
            const QString bold = AttributePrefix + QStringLiteral("bold");
            const QString italic = AttributePrefix + QStringLiteral("italic");
            if (m_baseAttributes->contains(bold))
                font.setBold(readsTrue(m_baseAttributes->value(bold).toString()));
            if (m_baseAttributes->contains(italic))
                font.setItalic(readsTrue(m_baseAttributes->value(italic).toString()));
        }
    }
    return font;
}

// What the base attributes give every run, kept while one regeneration or
// one edit group lasts: a title's runs are read and edited against the same
// base and font set, and the base's font is looked up in the font catalogue
// each time it is made.  Made again should the base or the font set change
// meanwhile; both are held, so that neither's address is taken by another.
struct VLTextStorage::RunBase
{
    // Shares its data with m_baseAttributes. Whether a RunBase still fits is decided by that
    // sharing, not by comparing entries, so a base that is set anew leads to another RunBase even
    // if it says the same.
    std::optional<QVariantMap> source;
    std::shared_ptr<VLDFontSet> fontSet;
    // For runs read from a title: the working font, the paragraph style and
    // the base's entries other than the rich-text keys.
    bool readPartMade = false;
    // This font, the paragraph style and the plain entries are where each run starts before its
    // own attributes are applied; readPartMade says whether they have been worked out.
    QFont workingFont;
    VLParagraphStyle paragraph;
    QVariantMap plain;
    // For edits: the base's font in the face of its themed font.
    bool editPartMade = false;
    // Made on the first edit and not while reading, as the two parts are needed at different
    // times. updateAttributesDictionary compares runs against this font.
    std::optional<QFont> editFont;
    std::shared_ptr<VLThemedFont> editThemed;
    // The last run read: its attributes as written, what they read as and
    // on what.  A run written the same reads the same (titles of one style
    // mostly are).
    std::optional<VLXMLAttributeList> lastAttributes;
    // Valid only together with the background, point size and colour set below, since each of them
    // changes what the same written attributes read as. The font set needs no field of its own
    // here, as the whole RunBase belongs to one.
    QVariantMap lastRead;
    QColor lastBackground;
    double lastPointSize = 0.0;
    std::shared_ptr<VLDColorSet> lastColorSet;
    // Whether the run being read held a colour that could not be read (it
    // is logged for every run that holds it).
    bool unreadable = false;
};

// Answers a RunBase another storage of the batch made for the same base data and font set. Because
// the object itself is shared, its last run read is too, so a title written like the one before it
// in another storage is not read again.
std::shared_ptr<VLTextStorage::RunBase> VLTextStorage::SharedReading::Data::findRunBase(
    const std::optional<QVariantMap> &source, const std::shared_ptr<VLDFontSet> &fontSet) const
{
    for (const std::shared_ptr<RunBase> &runBase : runBases) {
        if (runBase->fontSet == fontSet && runBase->source.has_value() == source.has_value()
            && (!source || runBase->source->isSharedWith(*source)))
            return runBase;
    }
    return nullptr;
}

// Answers the stored RunBase if it still fits, then one of the current batch, then a new one.
// Callers work with a reference into it, so nothing may be read through that reference after
// dropRunBaseOutsideGroups, which can destroy the object.
VLTextStorage::RunBase &VLTextStorage::runBase()
{
    std::shared_ptr<VLDFontSet> fonts = m_fontSet.load();
    const bool same = m_runBase && m_runBase->fontSet == fonts
                      && m_runBase->source.has_value() == m_baseAttributes.has_value()
                      && (!m_baseAttributes || m_runBase->source->isSharedWith(*m_baseAttributes));
    if (!same) {
        SharedReading::Data *shared = SharedReading::current();
        m_runBase = shared ? shared->findRunBase(m_baseAttributes, fonts) : nullptr;
        if (!m_runBase) {
            m_runBase = std::make_shared<RunBase>();
            m_runBase->source = m_baseAttributes;
            m_runBase->fontSet = std::move(fonts);
            if (shared && shared->runBases.size() < SharedReading::Data::Limit)
                shared->runBases.push_back(m_runBase);
        }
    }
    return *m_runBase;
}

// Ends the stored RunBase unless an edit group or a regeneration is open. Every reader and editor
// calls this last; the outermost group or regeneration repeats it at its end. An object that a
// batch lists as well survives for the next storage.
void VLTextStorage::dropRunBaseOutsideGroups()
{
    if (m_editing == 0 && m_regenerateDepth == 0)
        m_runBase.reset();
}

// Puts the themed colour and the colour drawn for it into the result together, so that the two
// cannot disagree. A text that is no colour leaves the result untouched and answers an invalid
// value.
QVariant VLTextStorage::resolvedColor(const QString &text, const QColor &background, QVariantMap &result,
                                      const QString &attribute)
{
    const auto themed = VLThemedColor::themedColorFromAttributeRepresentation(text);
    if (!themed) {
        // Keeps attributesFromXMLElement from remembering this run; the next one written the same
        // is then read in full and logged again.
        if (m_runBase)
            m_runBase->unreadable = true;
        VLLogWarn(QStringLiteral("Unreadable colour \"%1\" for %2").arg(text, attribute));
        return {};
    }
    result.insert(A::themedKey(attribute), QVariant::fromValue(*themed));
    const QColor color = themed->colorWithColorSet(m_colorSet.load().get(), background);
    result.insert(attribute, color);
    return color;
}

// Reads one run in layers: the base's plain entries, then the written attributes, each kept under
// its prefixed key and also turned into a drawing attribute. A point size above 0 asks for
// simplified text: that size wins over all others, colours and line spacing are skipped, and the
// prefixed and themed keys are removed at the end. Only a null element gives no dictionary.
std::optional<QVariantMap> VLTextStorage::attributesFromXMLElement(const ElementPtr &element,
                                                                   const QColor &backgroundColor, double pointSize)
{
    if (!element) {
        VLLogError(QStringLiteral("Element is a %1").arg(QStringLiteral("nil")));
        VLLogError(VLStackTrace::currentStackTrace());
        return std::nullopt;
    }
    // Remembered for later edits: the themed colour setters resolve against it where a run has no
    // background of its own.
    m_currentBackgroundColor = backgroundColor;
    updateColorSetAndFontSet();
    QColor background = backgroundColor;
    const bool forced = pointSize > 0;

    RunBase &fromBase = runBase();
    std::shared_ptr<VLDColorSet> colorSet = m_colorSet.load();
    // A run written exactly like the last one, on the same background, size and colour set, gives
    // the same result, so all the work below is saved. The font set and base agree already, since
    // runBase chose the object by them.
    if (fromBase.lastAttributes && fromBase.lastBackground == backgroundColor && fromBase.lastPointSize == pointSize
        && fromBase.lastColorSet == colorSet && element->hasAttributes(*fromBase.lastAttributes)) {
        // Copied out before the RunBase is let go, as the next call may destroy it.
        QVariantMap same = fromBase.lastRead;
        dropRunBaseOutsideGroups();
        return same;
    }
    fromBase.unreadable = false;
    if (!fromBase.readPartMade) {
        fromBase.workingFont = workingBaseFont();
        if (m_baseAttributes && m_baseAttributes->value(A::ParagraphStyle).canConvert<VLParagraphStyle>())
            fromBase.paragraph = m_baseAttributes->value(A::ParagraphStyle).value<VLParagraphStyle>();
        if (m_baseAttributes) {
            // The base's prefixed entries are held back. Copied into each run, they would be
            // written to the file as if every run had asked for the base's style itself.
            for (auto it = m_baseAttributes->cbegin(); it != m_baseAttributes->cend(); ++it) {
                if (!it.key().startsWith(QStringLiteral("VLAttribute")))
                    fromBase.plain.insert(it.key(), it.value());
            }
        }
        fromBase.readPartMade = true;
    }
    QFont font = fromBase.workingFont;
    if (forced)
        font.setPointSizeF(pointSize);
    VLParagraphStyle paragraph = fromBase.paragraph;
    QVariantMap result = fromBase.plain;

    // A run carries a few attributes: looked up in their list, without
    // making a text of each name asked for.
    RunValues values;
    const VLXMLAttributeList written = element->attributes();
    for (const VLXMLAttribute &attribute : written) {
        // newRun puts this attribute on each run it writes, so it is not taken for formatting.
        if (attribute.name == QStringLiteral("xml:space") || attribute.name == QStringLiteral("space"))
            continue;
        values.attributes.append(attribute);
        // Kept for unknown names too, so an attribute this code does not understand is still there
        // when the run is written again. "nil" becomes the null marker.
        result.insert(AttributePrefix + attribute.name,
                      attribute.value == QStringLiteral("nil") ? nullMarker() : QVariant(attribute.value));
    }
    const auto has = [&values](const char *name) { return values.find(QLatin1String(name)) != nullptr; };
    const auto text = [&values](const char *name) { return values.text(QLatin1String(name)); };

    // Font face, size and traits.
    std::shared_ptr<VLThemedFont> themedFont;
    // A named theme slot wins; the concrete face attributes are looked at only without one.
    if (has("font-theme-name")) {
        themedFont = VLThemedFont::themedFontNamed(text("font-theme-name"));
    } else if (std::any_of(kConcreteFontAttributes.cbegin(), kConcreteFontAttributes.cend(),
                           [&values](const QString &name) { return values.find(name) != nullptr; })) {
        const ElementPtr form = VLXMLElement::initWithName(QStringLiteral("font"));
        for (const QString &name : kConcreteFontAttributes) {
            if (!values.find(name))
                continue;
            QString value = values.text(name);
            // Weights are cut to whole numbers: "700.0" is passed on as "700".
            if (name.endsWith(QStringLiteral("-weight")))
                value = QString::number(int(readsDecimal(value)));
            form->setAttribute(name, value);
        }
        themedFont = VLThemedFont::objectWithXMLElement(form);
    }
    if (themedFont) {
        result.insert(A::themedKey(A::Font), QVariant::fromValue(themedFont));
        // Where the themed font has no face in the font set, the working font stays.
        if (const auto face = themedFont->fontWithAttributes(font, m_fontSet.load().get()))
            font = *face;
    }
    // The size is set after the face has been chosen, so that the face cannot decide it. A written
    // size of 0 or less is ignored, and one of 20000 is drawn at 10000 while its prefixed key
    // still says "20000". The traits follow for the same reason.
    if (forced)
        font.setPointSizeF(pointSize);
    else if (has("font-size") && readsDecimal(text("font-size")) > 0)
        font.setPointSizeF(std::min(readsDecimal(text("font-size")), kMaximumFontSize));
    if (has("bold"))
        font.setBold(readsTrue(text("bold")));
    if (has("italic"))
        font.setItalic(readsTrue(text("italic")));

    // Paragraph.
    if (has("alignment"))
        paragraph.alignment = alignmentCode(text("alignment"));
    if (has("base-writing-direction"))
        paragraph.baseWritingDirection = writingDirectionCode(text("base-writing-direction"));
    if (has("default-tab-interval"))
        paragraph.defaultTabInterval = readsDecimal(text("default-tab-interval"));
    if (has("first-line-head-indent"))
        paragraph.firstLineHeadIndent = readsDecimal(text("first-line-head-indent"));
    if (has("header-level"))
        paragraph.headerLevel = long(readsDecimal(text("header-level")));
    if (has("head-indent"))
        paragraph.headIndent = readsDecimal(text("head-indent"));
    if (has("hyphenation-factor"))
        paragraph.hyphenationFactor = readsDecimal(text("hyphenation-factor"));
    if (has("line-break-mode"))
        paragraph.lineBreakMode = lineBreakCode(text("line-break-mode"));
    // Simplified text keeps the line heights and paragraph spacing of the base, whatever the run
    // asks for.
    if (!forced) {
        if (has("line-height-multiple"))
            paragraph.lineHeightMultiple = readsDecimal(text("line-height-multiple"));
        if (has("line-spacing"))
            paragraph.lineSpacing = readsDecimal(text("line-spacing"));
        if (has("maximum-line-height"))
            paragraph.maximumLineHeight = readsDecimal(text("maximum-line-height"));
        if (has("minimum-line-height"))
            paragraph.minimumLineHeight = readsDecimal(text("minimum-line-height"));
        if (has("paragraph-spacing"))
            paragraph.paragraphSpacing = readsDecimal(text("paragraph-spacing"));
        if (has("paragraph-spacing-before"))
            paragraph.paragraphSpacingBefore = readsDecimal(text("paragraph-spacing-before"));
    }
    if (has("tab-stops")) {
        // If no tab stop can be read the base's stops remain, so a damaged list does not clear
        // them.
        bool valid = false;
        const QList<VLTabStop> stops = tabStopsFromString(text("tab-stops"), &valid);
        if (valid)
            paragraph.tabStops = stops;
    }
    if (has("tail-indent"))
        paragraph.tailIndent = readsDecimal(text("tail-indent"));
    if (has("tightening-factor-for-truncation"))
        paragraph.tighteningFactorForTruncation = readsDecimal(text("tightening-factor-for-truncation"));

    // Colours.
    if (!forced) {
        // Comes before the other colours because they are resolved against the background they
        // will stand on: a readable one here replaces the storage's background for the rest of the
        // run. With "nil" the base's background goes, and the others are resolved against the
        // storage's.
        if (has("background-color")) {
            if (text("background-color") == QStringLiteral("nil")) {
                result.remove(A::BackgroundColor);
                result.remove(A::themedKey(A::BackgroundColor));
            } else {
                const QVariant color = resolvedColor(text("background-color"), background, result, A::BackgroundColor);
                if (color.isValid() && color.value<QColor>().isValid())
                    background = color.value<QColor>();
            }
        }
        if (has("font-color")) {
            if (text("font-color") == QStringLiteral("nil")) {
                // "nil" means plain black with no themed form, so a theme's colour is not applied
                // to the run.
                result.insert(A::ForegroundColor, QColor(Qt::black));
                result.remove(A::themedKey(A::ForegroundColor));
            } else {
                resolvedColor(text("font-color"), background, result, A::ForegroundColor);
            }
        } else if (result.value(A::themedKey(A::ForegroundColor)).canConvert<VLThemedColor>()) {
            // The base's themed colour was resolved on the base's background; this run may have
            // its own, so the colour is worked out again.
            const VLThemedColor themed = result.value(A::themedKey(A::ForegroundColor)).value<VLThemedColor>();
            result.insert(A::ForegroundColor, themed.colorWithColorSet(m_colorSet.load().get(), background));
        }
    }

    const int underline = lineCode(values, QLatin1String("underline-style"), QLatin1String("underline-pattern"),
                                   QLatin1String("underline-by-word"));
    if (has("superscript"))
        result.insert(A::Superscript, readsDecimal(text("superscript")));
    if (has("ligatures")) {
        const int code = ligatureCode(text("ligatures"));
        if (code >= 0)
            result.insert(A::Ligature, code);
    }
    // An offset of 0 is the normal position and adds nothing to the run.
    if (has("baseline-offset") && readsDecimal(text("baseline-offset")) != 0.0)
        result.insert(A::BaselineOffset, readsDecimal(text("baseline-offset")));
    if (has("kerning")) {
        // Here "nil" takes away the base's kerning, whereas "0" sets a kerning of 0. valueTexts
        // keeps the same difference when the run is written.
        if (text("kerning") == QStringLiteral("nil"))
            result.remove(A::Kern);
        else
            result.insert(A::Kern, readsDecimal(text("kerning")));
    }
    if (has("hyperlink")) {
        if (text("hyperlink") == QStringLiteral("nil"))
            result.remove(A::Link);
        else
            result.insert(A::Link, text("hyperlink"));
    }
    if (has("stroke-width"))
        result.insert(A::StrokeWidth, readsDecimal(text("stroke-width")));
    if (!forced) {
        // Both colours follow one rule: absent leaves the base's value, "nil" removes it with its
        // themed form, and anything else is resolved on the run's background.
        for (const auto &[name, attribute] :
             {std::pair{"stroke-color", A::StrokeColor}, std::pair{"underline-color", A::UnderlineColor}}) {
            if (!has(name))
                continue;
            if (text(name) == QStringLiteral("nil")) {
                result.remove(attribute);
                result.remove(A::themedKey(attribute));
            } else {
                resolvedColor(text(name), background, result, attribute);
            }
        }
    }
    const int strikethrough = lineCode(values, QLatin1String("strikethrough-style"),
                                       QLatin1String("strikethrough-pattern"), QLatin1String("strikethrough-by-word"));
    if (!forced) {
        if (has("strikethrough-color")) {
            if (text("strikethrough-color") == QStringLiteral("nil")) {
                result.remove(A::StrikethroughColor);
                result.remove(A::themedKey(A::StrikethroughColor));
            } else {
                resolvedColor(text("strikethrough-color"), background, result, A::StrikethroughColor);
            }
        }
        // A shadow needs its colour and all three measures. If one of them is missing nothing is
        // set and the base's shadow, if any, stays; measures without a colour are not looked at.
        if (has("shadow-color")) {
            if (text("shadow-color") == QStringLiteral("nil")) {
                result.remove(A::Shadow);
                result.remove(A::themedKey(A::Shadow));
            } else if (has("shadow-radius") && has("shadow-x-offset") && has("shadow-y-offset")) {
                if (const auto themed = VLThemedColor::themedColorFromAttributeRepresentation(text("shadow-color"))) {
                    VLTextShadow shadow;
                    shadow.color = themed->colorWithColorSet(m_colorSet.load().get(), background);
                    shadow.blurRadius = readsDecimal(text("shadow-radius"));
                    shadow.offset =
                        QPointF(readsDecimal(text("shadow-x-offset")), readsDecimal(text("shadow-y-offset")));
                    result.insert(A::Shadow, QVariant::fromValue(shadow));
                    result.insert(A::themedKey(A::Shadow), QVariant::fromValue(*themed));
                }
            }
        }
    }
    if (has("obliqueness"))
        result.insert(A::Obliqueness, readsDecimal(text("obliqueness")));
    if (has("expansion"))
        result.insert(A::Expansion, readsDecimal(text("expansion")));

    // Inserted last, when face, size and traits are settled, together with the finished paragraph
    // style. These replace the base's entries of the same name.
    result.insert(A::Font, font);
    result.insert(A::ParagraphStyle, QVariant::fromValue(paragraph));
    result.insert(A::UnderlineStyle, underline);
    result.insert(A::StrikethroughStyle, strikethrough);

    if (forced) {
        // Simplified text is only shown, so nothing is kept that would describe how to write it
        // back. erase answers the next entry, which is why the loop steps on only when it keeps
        // one.
        for (auto it = result.begin(); it != result.end();) {
            if (it.key().startsWith(AttributePrefix) || it.key().endsWith(A::ThemedSuffix))
                it = result.erase(it);
            else
                ++it;
        }
    }
    // A result with an unreadable colour is forgotten, so that its warning appears for the next
    // such run as well.
    if (fromBase.unreadable) {
        fromBase.lastAttributes.reset();
    } else {
        fromBase.lastAttributes = written;
        fromBase.lastRead = result;
        fromBase.lastBackground = backgroundColor;
        fromBase.lastPointSize = pointSize;
        fromBase.lastColorSet = std::move(colorSet);
    }
    // Nothing may go through fromBase after this call.
    dropRunBaseOutsideGroups();
    return result;
}

// Builds the text of several runs. Characters gather in pending and are appended with the run's
// attributes when an image interrupts them or the run ends. A run of "a", br, "b", an image and
// "c" becomes "a", the line separator and "b" in one piece, then the attachment character, then
// "c". This is the reverse of insertParagraphAndLineMarkersForString.
VLAttributedString VLTextStorage::attributedStringFromTextRuns(const std::vector<ElementPtr> &runs,
                                                               const QColor &backgroundColor, double pointSize)
{
    m_currentBackgroundColor = backgroundColor;
    VLAttributedString result;
    for (const ElementPtr &run : runs) {
        const QVariantMap attributes =
            attributesFromXMLElement(run, backgroundColor, pointSize).value_or(QVariantMap());
        QString pending;
        for (const std::shared_ptr<VLXMLNode> &node : run->children()) {
            if (node->kind() == VLXMLNode::TextKind) {
                pending += node->stringValue();
                continue;
            }
            if (!node->isElement())
                continue;
            const QString name = node->name();
            if (name == QStringLiteral("p")) {
                // A p is an empty marker for the end of a paragraph, not an element around its
                // text.
                pending += QLatin1Char('\n');
            } else if (name == QStringLiteral("br")) {
                pending += VLLineSeparatorCharacter;
            } else if (name == QStringLiteral("media-element")) {
                const ElementPtr media = node->asElement();
                const QString identifier = media->attributeForName(u"resource-ref");
                if (identifier.isEmpty()) {
                    VLLogError(QStringLiteral("No resource reference found for text attached resource"));
                    continue;
                }
                // Without a node there is no document and so no manager; the image is then logged
                // as not found and left out, while the text before and after it runs on in one
                // piece.
                const auto node = m_topicNode.load();
                VLResourceManager *manager =
                    node ? VLResourceManager::resourceManagerForDocument(node->persistentDocument()) : nullptr;
                const auto resource = manager ? manager->findResourceById(identifier) : nullptr;
                if (!resource) {
                    VLLogError(QStringLiteral("Could not find resource with identifier %1").arg(identifier));
                    continue;
                }
                const QImage image = resource->image();
                if (image.isNull()) {
                    VLLogError(QStringLiteral("Could not find image resource at location %1").arg(resource->url()));
                    continue;
                }
                // The text in front has to go in first, with the run's attributes, or the image
                // would land before it.
                result.append(pending, attributes);
                pending.clear();
                QSize size = image.size();
                const double width = readsDecimal(media->attributeForName(u"width"));
                const double height = readsDecimal(media->attributeForName(u"height"));
                // At a forced size the image gets the height of the text and keeps its
                // proportions: 200 by 100 at 12 points becomes 24 by 12. Otherwise the written
                // size counts if both sides are above 0, and if not the image's own. A written
                // size of 5000 by 100 is held to 2048 by 100.
                if (pointSize > 0)
                    size = QSize(qRound(image.width() * pointSize / qMax(1, image.height())), qRound(pointSize));
                else if (width > 0 && height > 0)
                    size =
                        QSize(qRound(std::min(width, kMaximumImageSide)), qRound(std::min(height, kMaximumImageSide)));
                // A size read from the file never makes an image of absurd
                // size: each side is kept between one point and the bound.
                size = QSize(std::clamp(size.width(), 1, int(kMaximumImageSide)),
                             std::clamp(size.height(), 1, int(kMaximumImageSide)));
                QImage shown =
                    size == image.size() ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                VLTextAttachment attachment;
                QBuffer buffer(&attachment.fileContents);
                buffer.open(QIODevice::WriteOnly);
                // The bytes kept are those of the image as loaded, not of the scaled one that is
                // shown. If it cannot be written as TIFF the buffer goes back to its start and PNG
                // is written.
                if (!image.save(&buffer, "TIFF")) {
                    buffer.seek(0);
                    image.save(&buffer, "PNG");
                }
                attachment.fileName = identifier + QStringLiteral(".tiff");
                attachment.image = shown;
                // The image gets none of the run's formatting. The resource reference travels with
                // it so that addAttributesFromDictionary can find the same resource when the text
                // is written.
                result.append(QString(VLAttachmentCharacter),
                              {{A::Attachment, QVariant::fromValue(attachment)},
                               {AttributePrefix + QStringLiteral("resource-ref"), identifier}});
            } else {
                VLLogError(QStringLiteral("Unrecognized tag: %1 withValue: %2").arg(name, node->stringValue()));
            }
        }
        result.append(pending, attributes);
    }
    return result;
}

// Rebuilds the text from the children of the element. Neighbouring runs are collected and read
// together, a hyperlink element puts its link over the runs inside it, and br or p standing
// between runs count as text. The result then replaces what is stored with as few changes as
// possible. None of this counts as an edit by the user: m_processingInternalUpdates keeps
// replaceCharacters from marking the text as changed.
void VLTextStorage::regenerateFromXMLElement(const ElementPtr &element, const QColor &backgroundColor, double pointSize)
{
    if (!element) {
        // 1000 is the value used when no smallest font size is known.
        m_minTextSize = 1000.0;
        // Internal too: emptying the text is no edit to write back.
        const bool processing = m_processingInternalUpdates;
        m_processingInternalUpdates = true;
        m_regenerating = true;
        if (length() > 0)
            replaceCharacters(m_realStore.fullRange(), QString());
        m_regenerating = false;
        m_processingInternalUpdates = processing;
        return;
    }
    // The runs are read against one base, made once for all of them.
    struct RegenerationScope
    {
        VLTextStorage *storage;
        // A depth rather than a flag, so that a regeneration within another does not end the outer
        // one's RunBase. The destructor covers every way out of the function.
        explicit RegenerationScope(VLTextStorage *s) : storage(s) { ++storage->m_regenerateDepth; }
        ~RegenerationScope()
        {
            --storage->m_regenerateDepth;
            storage->dropRunBaseOutsideGroups();
        }
        RegenerationScope(const RegenerationScope &) = delete;
        RegenerationScope &operator=(const RegenerationScope &) = delete;
    } scope(this);
    m_processingInternalUpdates = true;
    VLAttributedString result;
    std::vector<ElementPtr> runs;
    for (const ElementPtr &child : element->childElements()) {
        const QString name = child->name();
        if (name == QStringLiteral("text-run")) {
            runs.push_back(child);
        } else if (name == QStringLiteral("hyperlink")) {
            // Runs gathered before the link must be appended first. That keeps the order and makes
            // the length of the result the place where the link begins.
            result.append(attributedStringFromTextRuns(runs, backgroundColor, pointSize));
            runs.clear();
            const QString urlText = child->attributeForName(u"url");
            // Tolerant parsing adds the percent escapes the text lacks.
            const QUrl url = urlText.isEmpty() ? QUrl() : QUrl(urlText, QUrl::TolerantMode);
            for (const ElementPtr &grouped : child->childElements())
                runs.push_back(grouped);
            const int start = result.length();
            result.append(attributedStringFromTextRuns(runs, backgroundColor, pointSize));
            runs.clear();
            const VLRange linked{start, result.length() - start};
            // A link without a usable address keeps its text and gets no link attributes.
            if (!url.isValid() || url.isEmpty() || linked.length == 0)
                continue;
            // Laid over runs already read, so a link text that came from a run's own "hyperlink"
            // attribute gives way to this URL.
            result.addAttribute(A::Link, url, linked);
            result.addAttribute(A::ToolTip, toolTipForLink(url), linked);
            result.addAttribute(A::Cursor, int(Qt::PointingHandCursor), linked);
            // Within a link Automatic means blue. Other themed colours are resolved against the
            // given background and set again. The changes are collected first because the text
            // must not be altered during the enumeration.
            for (const QString &attribute : {A::ForegroundColor, A::UnderlineColor}) {
                QList<std::pair<VLRange, QColor>> changes;
                result.enumerateAttribute(
                    A::themedKey(attribute), linked, [&](const QVariant &value, const VLRange &range, bool &) {
                        if (!value.canConvert<VLThemedColor>())
                            return;
                        const VLThemedColor themed = value.value<VLThemedColor>();
                        changes.append({range, themed.isAutomatic() ? QColor(Qt::blue)
                                                                    : themed.colorWithColorSet(m_colorSet.load().get(),
                                                                                               backgroundColor)});
                    });
                for (const auto &[range, color] : changes)
                    result.addAttribute(attribute, color, range);
            }
        } else if (name == QStringLiteral("br") || name == QStringLiteral("p")) {
            // Wrapped in a run of its own so that attributedStringFromTextRuns can read it like
            // the others; having no attributes, it looks like the base.
            const ElementPtr marker = VLXMLElement::initWithName(QStringLiteral("text-run"));
            marker->addChild(VLXMLElement::initWithName(name));
            runs.push_back(marker);
        }
    }
    result.append(attributedStringFromTextRuns(runs, backgroundColor, pointSize));

    // Unchanged characters stay; only runs whose range or attributes differ
    // are set, so views on the text keep their layout and selection.
    m_regenerating = true;
    // With the same characters only the formatting can differ, and each wanted run is compared
    // with what is stored in its range. A run is left alone only if a single stored run covers
    // exactly that range with equal attributes.
    if (m_realStore.string() == result.string()) {
        int position = 0;
        while (position < result.length()) {
            VLRange wanted;
            const QVariantMap attributes = result.attributesAtIndex(position, &wanted);
            VLRange current;
            const QVariantMap existing = m_realStore.attributesAtIndex(position, &current, wanted);
            // m_regenerating is set, so setAttributes stores these as they are: attributes just
            // read from XML are in step already.
            if (current != wanted || !sameAttributes(existing, attributes))
                setAttributes(attributes, wanted);
            position = wanted.end();
        }
    } else {
        const int replaced = length();
        // With other characters the whole text is exchanged and reported as one change. Going from
        // 5 to 8 characters reports a replaced range of 5 and a change in length of 3.
        m_realStore = result;
        edited(EditedCharacters | EditedAttributes, {0, replaced}, result.length() - replaced);
    }
    m_regenerating = false;

    // Finds the smallest font size in the text, starting from the first run and never above 1000.
    // Qt answers -1 for a font sized in pixels; results under 0.1 are therefore taken as unknown
    // and become 1000. Simplified reading skips this, since all its text has the forced size.
    if (pointSize <= 0) {
        double smallest = 1000.0;
        bool first = true;
        result.enumerateAttribute(A::Font, result.fullRange(), [&](const QVariant &value, const VLRange &, bool &) {
            if (first) {
                smallest = value.canConvert<QFont>() ? qMin(1000.0, value.value<QFont>().pointSizeF()) : 1000.0;
                first = false;
            } else if (value.canConvert<QFont>()) {
                smallest = qMin(smallest, value.value<QFont>().pointSizeF());
            }
        });
        m_minTextSize = smallest < 0.1 ? 1000.0 : smallest;
    }
    m_processingInternalUpdates = false;
}

void VLTextStorage::regenerateFromXMLElement(const ElementPtr &element)
{
    regenerateFromXMLElement(element, m_currentBackgroundColor, 0.0);
}

// Reads the text for display at one size, on white. The size has to be above 0, as 0 or less
// selects the full reading.
void VLTextStorage::regenerateSimplifiedFromXMLElement(const ElementPtr &element, double pointSize)
{
    regenerateFromXMLElement(element, QColor(Qt::white), pointSize);
}

// Never fails: an empty text and an index outside the text both give an empty dictionary and an
// empty range, the latter with a log entry. The index equal to the length, where a caret may
// stand, counts as outside.
QVariantMap VLTextStorage::attributesAtIndex(int index, VLRange *effectiveRange) const
{
    if (m_realStore.isEmpty()) {
        if (effectiveRange)
            *effectiveRange = {0, 0};
        return {};
    }
    if (index < 0 || index >= m_realStore.length()) {
        VLLogError(QStringLiteral("attributesAtIndex:%1 in string of length:%2").arg(index).arg(m_realStore.length()));
        VLLogError(QStringLiteral("Realstore: %1").arg(m_realStore.string()));
        if (effectiveRange)
            *effectiveRange = {m_realStore.length(), 0};
        return {};
    }
    return m_realStore.attributesAtIndex(index, effectiveRange);
}

// ---- Writing ---------------------------------------------------------------------------------

namespace {

const QString kRunElementName = QStringLiteral("text-run");

// xml:space tells XML readers to keep blanks, so spaces at the start and end of a run survive.
std::shared_ptr<VLXMLElement> newRun()
{
    std::shared_ptr<VLXMLElement> run = VLXMLElement::initWithName(kRunElementName);
    run->setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    return run;
}

// The link of a run as a URL; none for a text that forms no URL.
QUrl linkURL(const QVariant &value)
{
    // Accepts a link as URL or as text; the empty URL stands for no link, so callers need only one
    // test.
    if (!value.isValid() || VLTextStorage::isNullMarker(value))
        return {};
    const QUrl url = value.typeId() == QMetaType::QUrl ? value.toUrl() : QUrl(value.toString(), QUrl::TolerantMode);
    return url.isValid() && !url.isEmpty() ? url : QUrl();
}

// Newline, carriage return, paragraph separator and next line all end a paragraph. Each is written
// as p and so comes back as a newline.
bool isParagraphEnd(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2029) || c == QChar(0x85);
}

void addText(const std::shared_ptr<VLXMLElement> &element, const QString &text)
{
    // Cleaning can leave nothing, and then no empty text node is added.
    const QString cleaned = VLString::cleanedString(text);
    if (!cleaned.isEmpty())
        element->addChild(VLXMLNode::textWithStringValue(cleaned));
}

} // namespace

// Splits the text at its line and paragraph ends and puts br and p in their places. "a", carriage
// return, newline, "b" gives "a", one p, "b"; a text that ends in a newline gives a p with nothing
// after it. The attachment character by itself writes nothing, since its run holds a media-element
// instead.
void VLTextStorage::insertParagraphAndLineMarkersForString(const QString &string, const ElementPtr &element)
{
    if (string.isEmpty() || string == QString(VLAttachmentCharacter))
        return;
    const qsizetype length = string.size();
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = string.at(i);
        if (c == VLLineSeparatorCharacter) {
            addText(element, string.mid(lineStart, i - lineStart));
            element->addChild(VLXMLElement::initWithName(QStringLiteral("br")));
            lineStart = i + 1;
        } else if (isParagraphEnd(c)) {
            addText(element, string.mid(lineStart, i - lineStart));
            element->addChild(VLXMLElement::initWithName(QStringLiteral("p")));
            // Carriage return plus newline is one paragraph end.
            if (c == QLatin1Char('\r') && i + 1 < length && string.at(i + 1) == QLatin1Char('\n'))
                ++i;
            lineStart = i + 1;
        }
    }
    // What follows the last marker, or the whole text if there was none.
    addText(element, string.mid(lineStart));
}

// Writes a run's attributes to its element. With an attachment the run gets one media-element and
// nothing else. Without one, each prefixed entry becomes an attribute, and the drawing attributes
// are left out because the prefixed texts already describe them.
void VLTextStorage::addAttributesFromDictionary(const QVariantMap &attributes, const ElementPtr &element)
{
    if (attributes.contains(A::Attachment)) {
        const VLTextAttachment attachment = attributes.value(A::Attachment).value<VLTextAttachment>();
        const auto node = m_topicNode.load();
        VLResourceManager *manager =
            node ? VLResourceManager::resourceManagerForDocument(node->persistentDocument()) : nullptr;
        const QString identifier = attributes.value(AttributePrefix + QStringLiteral("resource-ref")).toString();
        std::shared_ptr<VLDResource> resource =
            manager && !identifier.isEmpty() ? manager->findResourceById(identifier) : nullptr;
        // An image read from the file is found again by its reference. One that was pasted has
        // none and is handed to the manager, which finds or creates a resource, so writing the
        // text can add to the document's resources. Without an image or a resource the run stays
        // empty and a warning is logged.
        if (!resource) {
            if (attachment.image.isNull()) {
                VLLogWarn(QStringLiteral("No image found for the attachment %1").arg(attachment.fileName));
                return;
            }
            if (manager)
                resource = manager->findOrCreateImageResourceFromInfo({{QStringLiteral("image"), attachment.image}});
            if (!resource) {
                VLLogWarn(QStringLiteral("No image found for the attachment %1").arg(attachment.fileName));
                return;
            }
        }
        const ElementPtr media = VLXMLElement::initWithName(QStringLiteral("media-element"));
        media->setAttribute(QStringLiteral("resource-ref"), resource->vlObjectId());
        // Written as whole numbers: 99.6 becomes "100".
        media->setAttribute(QStringLiteral("width"), QString::asprintf("%.0f", attachment.size().width()));
        media->setAttribute(QStringLiteral("height"), QString::asprintf("%.0f", attachment.size().height()));
        element->addChild(media);
        return;
    }
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        // Links are left out because convertToXMLElement writes them as an element around the
        // runs.
        if (!it.key().startsWith(AttributePrefix) || it.key().contains(QStringLiteral("hyperlink")))
            continue;
        const QString name = it.key().mid(AttributePrefix.size());
        // A themed value under a prefixed key belongs to style dictionaries,
        // never to runs; it has no attribute text.
        if (name.endsWith(A::ThemedSuffix) || name.isEmpty())
            continue;
        // Names and values are both cleaned for XML, and the null marker is written as the "nil"
        // it was read from.
        element->setAttribute(VLString::cleanedString(name), isNullMarker(it.value())
                                                                 ? QStringLiteral("nil")
                                                                 : VLString::cleanedString(it.value().toString()));
    }
}

// Writes the stored text as a rich-text element that regenerateFromXMLElement can read back. It
// walks the runs in order, putting linked ones inside hyperlink elements.
VLTextStorage::ElementPtr VLTextStorage::convertToXMLElement()
{
    const VLAttributedString text = m_realStore;
    const ElementPtr root = VLXMLElement::initWithName(QStringLiteral("rich-text"));
    root->setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    if (text.isEmpty()) {
        // An empty text still has one empty run, so the element is never without a child.
        root->addChild(newRun());
        return root;
    }
    const QString &characters = text.string();
    // One run per inline image: an image run holds its `media-element` alone.
    const auto appendRuns = [&](const ElementPtr &parent, const QVariantMap &attributes, const VLRange &range) {
        if (attributes.contains(A::Attachment)) {
            // Attributes with an attachment may cover several characters. Each gets a run of its
            // own, and one that is no attachment character is written as plain text without
            // attributes.
            for (int i = range.location; i < range.end(); ++i) {
                const ElementPtr run = newRun();
                if (characters.at(i) == VLAttachmentCharacter)
                    addAttributesFromDictionary(attributes, run);
                else
                    insertParagraphAndLineMarkersForString(characters.mid(i, 1), run);
                parent->addChild(run);
            }
            return;
        }
        const ElementPtr run = newRun();
        addAttributesFromDictionary(attributes, run);
        insertParagraphAndLineMarkersForString(characters.mid(range.location, range.length), run);
        parent->addChild(run);
    };
    // One pass over the runs; neighbouring runs with the same link that forms
    // a URL share one `hyperlink`.
    QList<std::pair<QVariantMap, VLRange>> runs;
    text.enumerateAttributes(text.fullRange(), [&runs](const QVariantMap &attributes, const VLRange &range, bool &) {
        runs.append({attributes, range});
    });
    for (qsizetype i = 0; i < runs.size();) {
        const QVariant link = runs[i].first.value(A::Link);
        const QUrl url = linkURL(link);
        if (url.isEmpty()) {
            appendRuns(root, runs[i].first, runs[i].second);
            ++i;
            continue;
        }
        const ElementPtr hyperlink = VLXMLElement::initWithName(QStringLiteral("hyperlink"));
        // Written without percent escapes; reading parses tolerantly and adds them again.
        hyperlink->setAttribute(QStringLiteral("url"),
                                VLString::cleanedString(QUrl::fromPercentEncoding(url.toEncoded())));
        root->addChild(hyperlink);
        // The first run equals its own link, so at least one run is taken on each pass and the
        // outer loop moves on.
        for (; i < runs.size() && runs[i].first.value(A::Link) == link; ++i)
            appendRuns(hyperlink, runs[i].first, runs[i].second);
    }
    return root;
}

// ---- Text-storage primitives -----------------------------------------------------------------

void VLTextStorage::edited(int mask, const VLRange &range, int changeInLength)
{
    // The range counts in the text before the edit, the changed range in the text after it.
    // Replacing 3 characters at 5 by 5 others comes in as range {5, 3} with change 2 and is kept
    // as {5, 5}.
    const VLRange changed{range.location, std::max(0, range.length + changeInLength)};
    if (m_editedMask == 0) {
        m_editedRange = changed;
        m_changeInLength = changeInLength;
    } else {
        // The range edited before, moved by this edit where it lies behind it.
        int end = m_editedRange.end();
        // Several edits of a group become one range around them all. With {2, 4} edited so far,
        // replacing 1 character at 4 by 3 moves the old end from 6 to 8; the new range {4, 3} ends
        // at 7, so {2, 6} is kept. Text lying between two separate edits is reported as edited
        // too.
        if (end >= range.end())
            end += changeInLength;
        else
            end = std::max(end, range.location);
        const int start = std::min(m_editedRange.location, changed.location);
        end = std::max(end, changed.end());
        m_editedRange = {start, end - start};
        m_changeInLength += changeInLength;
    }
    m_editedMask |= mask;
    // Outside a group each edit is reported at once; within one, endEditing does it.
    if (m_editing == 0)
        processEditing();
}

// Reports the gathered changes in one signal. The range is held within the present text first, so
// receivers can use it without checking.
void VLTextStorage::processEditing()
{
    if (m_editedMask == 0)
        return;
    const int mask = m_editedMask;
    const int location = std::clamp(m_editedRange.location, 0, length());
    const int end = std::clamp(m_editedRange.end(), location, length());
    const int change = m_changeInLength;
    // Cleared before the signal goes out: a receiver may edit the text again, and that edit has to
    // start from nothing.
    m_editedMask = 0;
    m_editedRange = {};
    m_changeInLength = 0;
    emit didProcessEditing(mask, location, end - location, change);
}

// Replaces characters and leaves formatting to setAttributes. A start outside the text is refused
// with a log entry. A range that runs past the end is cut there, and a negative length counts as
// 0, which makes it an insertion.
void VLTextStorage::replaceCharacters(const VLRange &range, const QString &string)
{
    if (!m_processingInternalUpdates) {
        // Changes that do not come from reading XML mark the text as changed and put the caret
        // behind the new text: "abc" inserted at 5 gives 8.
        m_changedText = true;
        m_newCaratLocation = qint32(range.location + string.size());
    }
    if (range.location < 0 || range.location > length()) {
        VLLogError(QStringLiteral("Trying to replace characters beyond the end of the string"));
        return;
    }
    VLRange cut{range.location, std::max(0, range.length)};
    if (cut.end() > length()) {
        VLLogError(QStringLiteral("End of replacement range is beyond the end of the string"));
        cut.length = length() - cut.location;
    }
    m_realStore.replaceCharacters(cut, string);
    edited(EditedCharacters, cut, int(string.size()) - cut.length);
}

// Sets the attributes of a range and renews the prefixed keys with them. What those keys become
// depends on what each stretch held before, so the range is split at the old runs and brought in
// step piece by piece. During a regeneration the attributes are stored as given.
void VLTextStorage::setAttributes(const QVariantMap &attributes, const VLRange &range)
{
    if (m_regenerating) {
        m_realStore.setAttributes(attributes, range);
        edited(EditedAttributes, range, 0);
        return;
    }
    if (range.location >= length() || range.length <= 0) {
        // Nothing to set; the attributes for text typed at the end would be
        // computed against the base attributes.
        return;
    }
    const VLRange cut{range.location, std::min(range.length, length() - range.location)};
    QList<std::pair<VLRange, QVariantMap>> runs;
    // Asked once for the whole call, since neither the base nor the font set is changed in the
    // loop.
    const int base = sharedBase();
    m_realStore.enumerateAttributes(cut, [&](const QVariantMap &old, const VLRange &run, bool &) {
        // Each old run starts from a fresh copy, because bringing one in step alters the
        // dictionary it is given.
        QVariantMap updated = attributes;
        bringRunInStep(updated, old, base);
        runs.append({run, updated});
    });
    for (const auto &[run, updated] : runs)
        m_realStore.setAttributes(updated, run);
    edited(EditedAttributes, cut, 0);
}

void VLTextStorage::addAttribute(const QString &name, const QVariant &value, const VLRange &range)
{
    addAttributes({{name, value}}, range);
}

void VLTextStorage::addAttributes(const QVariantMap &attributes, const VLRange &range)
{
    // Run by run, so that each run keeps what it holds besides.
    changeEachRun(range, [&attributes](QVariantMap &run) { run.insert(attributes); });
}

// The prefixed keys are worked out again afterwards, so removing a drawing attribute also changes
// what is written for it.
void VLTextStorage::removeAttribute(const QString &name, const VLRange &range)
{
    changeEachRun(range, [&name](QVariantMap &run) { run.remove(name); });
}

// Lets the given function alter a copy of each run's attributes and stores the outcome as
// setAttributes would. The runs are listed beforehand; attribute changes move no characters, so
// the ranges stay right while the runs are changed. The edit group makes one report out of all of
// them and keeps one RunBase throughout.
void VLTextStorage::changeEachRun(const VLRange &range, const std::function<void(QVariantMap &)> &change)
{
    QList<std::pair<VLRange, QVariantMap>> runs;
    m_realStore.enumerateAttributes(range, [&runs](const QVariantMap &old, const VLRange &run, bool &) {
        runs.append({run, old});
    });
    beginEditing();
    const int base = sharedBase();
    for (auto &entry : runs) {
        const VLRange run = entry.first;
        QVariantMap &changed = entry.second;
        change(changed);
        // These cases are left to setAttributes: it stores directly during a regeneration and does
        // nothing for an empty range.
        if (m_regenerating || run.location >= length() || run.length <= 0) {
            setAttributes(changed, run);
            continue;
        }
        // What setAttributes does, with the changed run as the one copy of
        // what it held: its keys are brought in step in place.
        const VLRange cut{run.location, std::min(run.length, length() - run.location)};
        QList<std::pair<VLRange, QVariantMap>> updatedRuns;
        m_realStore.enumerateAttributes(cut, [&](const QVariantMap &old, const VLRange &part, bool &) {
            // If the stored run still covers the whole range its dictionary is moved rather than
            // copied. That is sound because no further part then needs it; with several parts each
            // gets its own copy.
            QVariantMap updated = part == cut ? std::exchange(changed, {}) : QVariantMap(changed);
            bringRunInStep(updated, old, base);
            updatedRuns.append({part, std::move(updated)});
        });
        for (const auto &[part, updated] : updatedRuns)
            m_realStore.setAttributes(updated, part);
        edited(EditedAttributes, cut, 0);
    }
    endEditing();
}

// ---- Runs brought in step once over many storages --------------------------------------------

struct VLTextStorage::SharedRunEdits::Memo
{
    // A base and font set runs were brought in step on.
    struct Base
    {
        // Held together with the font set, so that an address compared later still belongs to the
        // same set.
        std::optional<QVariantMap> attributes;
        std::shared_ptr<VLDFontSet> fontSet;
    };
    // One run: what it held and was given, and what bringing it in step did
    // to what it was given.
    struct Entry
    {
        // An index into bases, which is why the entries have to go whenever the bases are cleared.
        int base = -1;
        QVariantMap old;
        QVariantMap given;
        // The difference between what was given and what came out. Replaying it on a run with
        // equal input gives the same dictionary without working out the texts again.
        QList<QString> removed;
        QList<std::pair<QString, QVariant>> inserted;
    };
    static constexpr std::size_t kBases = 16;
    static constexpr std::size_t kEntries = 16;

    int depth = 0;
    std::vector<Base> bases;
    std::array<std::optional<Entry>, kEntries> entries;
    // The place written next. The entries form a ring, so the seventeenth replaces the first.
    std::size_t next = 0;
};

namespace {

// One per thread, which lets the memory do without a lock.
thread_local VLTextStorage::SharedRunEdits::Memo *t_sharedRunEdits = nullptr;

// The same value: the same type and equal, themed fonts compared by value.
bool sameRunValue(const QVariant &a, const QVariant &b)
{
    // The type is compared first because QVariant finds the whole number 1 and the decimal 1.0
    // equal, though they are not the same value to store.
    if (a.metaType() != b.metaType())
        return false;
    if (a == b)
        return true;
    const auto left = themedFontValue(a);
    const auto right = themedFontValue(b);
    return left && right && left->isEqualToThemedFont(*right);
}

// Like sameAttributes, but strict about types, since a remembered result is put into the run as it
// is.
bool sameRunAttributes(const QVariantMap &a, const QVariantMap &b)
{
    if (a.size() != b.size())
        return false;
    for (auto it = a.cbegin(), other = b.cbegin(); it != a.cend(); ++it, ++other) {
        if (it.key() != other.key() || !sameRunValue(it.value(), other.value()))
            return false;
    }
    return true;
}

// Two absent bases are equal; an absent one and an empty one are not.
bool sameBaseAttributes(const std::optional<QVariantMap> &a, const std::optional<QVariantMap> &b)
{
    return a.has_value() == b.has_value() && (!a || sameRunAttributes(*a, *b));
}

// A value the bookkeeping puts into a run that any run may hold as well: a
// rich-text key's text or the null marker.
bool holdsText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString || VLTextStorage::isNullMarker(value);
}

} // namespace

// Scopes may be nested; the inner ones use the memory of the outermost. Storages edited on this
// thread meanwhile share their results through bringRunInStep.
VLTextStorage::SharedRunEdits::SharedRunEdits()
{
    if (!t_sharedRunEdits)
        t_sharedRunEdits = new Memo;
    ++t_sharedRunEdits->depth;
}

// The memory goes with the outermost scope. Each scope has to end on the thread where it began,
// because both the depth and the pointer belong to that thread.
VLTextStorage::SharedRunEdits::~SharedRunEdits()
{
    if (--t_sharedRunEdits->depth == 0) {
        delete t_sharedRunEdits;
        t_sharedRunEdits = nullptr;
    }
}

// Answers the index of the storage's base and font set in the shared memory, adding them if they
// are new, or -1 when no SharedRunEdits is open.
int VLTextStorage::sharedBase()
{
    SharedRunEdits::Memo *memo = t_sharedRunEdits;
    if (!memo)
        return -1;
    // Has to come first: updateAttributesDictionary would fill in a missing font set later, and
    // the result would then be remembered under no set at all.
    fillColorSetAndFontSetQuietly();
    const std::shared_ptr<VLDFontSet> fonts = m_fontSet.load();
    for (std::size_t i = 0; i < memo->bases.size(); ++i) {
        const SharedRunEdits::Memo::Base &base = memo->bases[i];
        if (base.fontSet == fonts && sameBaseAttributes(base.attributes, m_baseAttributes))
            return int(i);
    }
    if (memo->bases.size() >= SharedRunEdits::Memo::kBases) {
        // When all 16 places are taken everything is forgotten at once, as the remembered entries
        // point to bases by index.
        memo->bases.clear();
        memo->entries = {};
        memo->next = 0;
    }
    memo->bases.push_back({m_baseAttributes, fonts});
    return int(memo->bases.size()) - 1;
}

// Does the work of updateAttributesDictionary, but first looks for a run with the same base, the
// same old attributes and the same given ones, and repeats what was done to that. Without a scope,
// or with an index that is not in the list, it simply calls through.
void VLTextStorage::bringRunInStep(QVariantMap &updated, const QVariantMap &old, int base)
{
    SharedRunEdits::Memo *memo = t_sharedRunEdits;
    if (!memo || base < 0 || base >= int(memo->bases.size())) {
        updateAttributesDictionary(updated, old);
        return;
    }
    for (const auto &entry : memo->entries) {
        if (entry && entry->base == base && sameRunAttributes(entry->old, old)
            && sameRunAttributes(entry->given, updated)) {
            for (const QString &key : entry->removed)
                updated.remove(key);
            for (const auto &[key, value] : entry->inserted)
                updated.insert(key, value);
            return;
        }
    }
    // The original has to be kept, as the next call alters the dictionary in place and the
    // difference is taken afterwards.
    const QVariantMap given = updated;
    updateAttributesDictionary(updated, old);
    // What it did, key by key (both maps are sorted).  A run that was given
    // anything but texts (a themed font made for it) is not shared.
    SharedRunEdits::Memo::Entry entry{base, old, given, {}, {}};
    auto g = given.cbegin();
    auto u = updated.cbegin();
    while (g != given.cend() || u != updated.cend()) {
        // Walks both sorted maps together. Given keys a and b and updated keys b and c, a is
        // recorded as removed, b is compared, and c is recorded as inserted.
        if (u == updated.cend() || (g != given.cend() && g.key() < u.key())) {
            entry.removed.append(g.key());
            ++g;
            continue;
        }
        const bool added = g == given.cend() || u.key() < g.key();
        // Themed fonts are compared by address here, not by value: a font made anew for this run
        // counts as changed even if it equals the old one.
        const bool kept = !added && g.value().metaType() == u.value().metaType()
                          && (themedFontValue(u.value()) ? themedFontValue(u.value()) == themedFontValue(g.value())
                                                         : g.value() == u.value());
        if (!kept) {
            // Leaves without storing the entry; the run itself is finished, only nothing is
            // remembered of it.
            if (!holdsText(u.value()))
                return;
            entry.inserted.append({u.key(), u.value()});
        }
        if (!added)
            ++g;
        ++u;
    }
    memo->entries[memo->next] = std::move(entry);
    memo->next = (memo->next + 1) % memo->entries.size();
}

// Groups may be nested, and each call needs its endEditing. Until the outermost ends, changes are
// gathered and the RunBase is kept.
void VLTextStorage::beginEditing()
{
    ++m_editing;
}

// A call without a matching beginEditing is logged and ignored, so the count cannot fall below 0.
void VLTextStorage::endEditing()
{
    if (m_editing <= 0) {
        VLLogDebug(QStringLiteral("can't end editing because we weren't editing to start with."));
        return;
    }
    if (--m_editing == 0) {
        // Done before the changes are reported, because receivers of the signal may edit this
        // storage again and should find no group data left over.
        dropRunBaseOutsideGroups();
        processEditing();
    }
}

// ---- Themed formatting -----------------------------------------------------------------------

void VLTextStorage::setThemedColor(const VLThemedColor &color, const VLRange &range)
{
    if (range.location < 0 || range.location >= length() || range.length <= 0)
        return;
    // The start has been checked above, so only the end needs holding within the text.
    const VLRange cut{range.location, std::min(range.length, length() - range.location)};
    const QString themedKey = A::themedKey(A::ForegroundColor);
    VLRange current;
    // If one run with the same themed colour already covers the whole range nothing is done and no
    // change is reported. Colours are compared by the text they are written as.
    const QVariant existing = m_realStore.attributeAtIndex(themedKey, cut.location, &current);
    if (existing.canConvert<VLThemedColor>() && current.location <= cut.location && current.end() >= cut.end()
        && existing.value<VLThemedColor>().attributeRepresentation() == color.attributeRepresentation())
        return;
    // The background under the first character decides for the whole range, and the storage's own
    // serves where the run has none.
    const QVariant ownBackground = m_realStore.attributeAtIndex(A::BackgroundColor, cut.location);
    const QColor background = ownBackground.canConvert<QColor>() && ownBackground.value<QColor>().isValid()
                                  ? ownBackground.value<QColor>()
                                  : m_currentBackgroundColor;
    beginEditing();
    addAttributes({{A::ForegroundColor, color.colorWithColorSet(m_colorSet.load().get(), background)},
                   {themedKey, QVariant::fromValue(color)}},
                  cut);
    // Automatic stands for blue within links, as in regenerateFromXMLElement, so the linked
    // stretches are coloured again after the general colour. Their themed value stays Automatic.
    if (color.isAutomatic()) {
        QList<VLRange> links;
        m_realStore.enumerateAttribute(A::Link, cut, [&links](const QVariant &value, const VLRange &run, bool &) {
            if (value.isValid())
                links.append(run);
        });
        for (const VLRange &link : links)
            addAttribute(A::ForegroundColor, QColor(Qt::blue), link);
    }
    endEditing();
}

// Gives the same text as linkToolTip in VLTextEditingSupport; the two should be changed together.
QString VLTextStorage::toolTipForLink(const QUrl &url)
{
    return VLLocalizedString("%@ (Command+Click to open)")
        .replace(QStringLiteral("%@"), QUrl::fromPercentEncoding(url.toEncoded()));
}

// For colours other than the text's own, such as that of an underline. The range is split by
// background and the colour is resolved for each piece, since a themed colour can look different
// on different grounds.
void VLTextStorage::setThemedColorAttribute(const QString &attribute, const VLThemedColor &color, const VLRange &range)
{
    if (range.location < 0 || range.location >= length() || range.length <= 0)
        return;
    const VLRange cut{range.location, std::min(range.length, length() - range.location)};
    QList<std::pair<VLRange, QColor>> runs;
    m_realStore.enumerateAttribute(A::BackgroundColor, cut, [&](const QVariant &value, const VLRange &run, bool &) {
        const QColor own = value.canConvert<QColor>() ? value.value<QColor>() : QColor();
        runs.append({run, own.isValid() ? own : m_currentBackgroundColor});
    });
    // The group turns the separate pieces into one reported change.
    beginEditing();
    for (const auto &[run, background] : runs) {
        addAttributes({{attribute, color.colorWithColorSet(m_colorSet.load().get(), background)},
                       {A::themedKey(attribute), QVariant::fromValue(color)}},
                      run);
    }
    endEditing();
}

// Changes the face and leaves size, bold and italic of each run as they were. If the font set has
// no face for the themed font, the old font stays and only the themed value is stored. A null font
// does nothing.
void VLTextStorage::setThemedFont(const std::shared_ptr<VLThemedFont> &font, const VLRange &range)
{
    if (!font || range.location < 0 || range.location >= length() || range.length <= 0)
        return;
    const std::optional<QFont> face = font->fontForFontSet(m_fontSet.load().get());
    QList<std::pair<VLRange, QFont>> runs;
    m_realStore.enumerateAttribute(A::Font, range, [&](const QVariant &value, const VLRange &run, bool &) {
        // A run without a font is converted from the font it is drawn with by way of the base.
        const QFont old = value.canConvert<QFont>() ? value.value<QFont>() : workingBaseFont();
        QFont converted = old;
        if (face) {
            converted = *face;
            // A font sized in pixels has no point size to carry over and gets 12.
            converted.setPointSizeF(old.pointSizeF() > 0 ? old.pointSizeF() : 12.0);
        }
        converted.setBold(old.bold());
        converted.setItalic(old.italic());
        runs.append({run, converted});
    });
    beginEditing();
    for (const auto &[run, converted] : runs)
        addAttributes({{A::Font, converted}, {A::themedKey(A::Font), QVariant::fromValue(font)}}, run);
    endEditing();
}

// ---- Layout and editing through the text system ----------------------------------------------

std::unique_ptr<QTextDocument> VLTextStorage::textDocument() const
{
    std::unique_ptr<QTextDocument> document = m_realStore.toTextDocument();
    // A document reports contentsChange only once it has a layout.
    document->documentLayout();
    return document;
}

// Brings the storage in step with a document that was edited on the screen. The three numbers are
// those of QTextDocument's contentsChange, and the storage must still hold the text from before
// that change.
void VLTextStorage::applyTextDocumentChange(const QTextDocument &document, int position, int charsRemoved,
                                            int charsAdded)
{
    const VLAttributedString now = VLAttributedString::fromTextDocument(document);
    // The document counts its final paragraph end in the change; the text
    // has none.
    const int start = std::clamp(position, 0, now.length());
    const int added = std::clamp(charsAdded, 0, now.length() - start);
    // Takes off the removed side what the clamp took off the added side. If "ab" becomes "abc" and
    // the document reports 3 removed and 4 added at 0, then 3 are added and 3 - (4 - 3) = 2
    // removed, which is the old text exactly.
    const int removed = std::clamp(charsRemoved - (charsAdded - added), 0, length() - std::min(start, length()));
    const VLAttributedString inserted = now.attributedSubstring({start, added});
    beginEditing();
    // A change of formatting alone arrives as removed and added text of the same content; skipping
    // it keeps the text from being marked as changed.
    if (inserted.string() != m_realStore.string().mid(start, removed))
        replaceCharacters({start, removed}, inserted.string());
    inserted.enumerateAttributes(inserted.fullRange(), [&](const QVariantMap &attributes, const VLRange &run, bool &) {
        const VLRange at{start + run.location, run.length};
        VLRange current;
        // Only runs that differ in range or attributes are set, which also spares the bookkeeping
        // for the untouched ones.
        if (m_realStore.attributesAtIndex(at.location, &current, at) != attributes || current != at)
            setAttributes(attributes, at);
    });
    endEditing();
}

// ---- Keeping the rich-text keys in step --------------------------------------------------------

namespace {

// The same bit as ByWordMask in lineCode; valueTexts tests it where lineCode sets it.
constexpr int kByWordMask = 0x8000;

// Every key that can describe a face: the theme slot and the concrete attributes.
// updateAttributesDictionary clears all of them before writing the ones that apply, so slot and
// concrete names cannot stand side by side from two different fonts.
const QStringList kFontKeys = {QStringLiteral("font-theme-name"),     QStringLiteral("windows-font-name"),
                               QStringLiteral("windows-font-weight"), QStringLiteral("windows-font-style"),
                               QStringLiteral("mac-font-family"),     QStringLiteral("mac-font-name"),
                               QStringLiteral("mac-font-face"),       QStringLiteral("mac-font-display-name"),
                               QStringLiteral("mac-font-weight"),     QStringLiteral("mac-font-style")};

QString decimal(double value)
{
    // Whole numbers, the common case, without the printf machinery; the
    // text is the same ("12.00").  The small ones (sizes, zero indents) are
    // made once and shared.
    constexpr int kShared = 128;
    static const std::array<QString, kShared> small = [] {
        std::array<QString, kShared> made;
        for (int i = 0; i < kShared; ++i)
            made[i] = QString::number(i) + QLatin1String(".00");
        return made;
    }();
    // 12 gives "12.00" and 13.456 gives "13.46". The bound keeps the conversion to a whole number
    // within range, and minus zero takes the slower way because it prints as "-0.00".
    if (std::abs(value) < 1e9 && value == std::trunc(value) && !(value == 0.0 && std::signbit(value))) {
        if (value >= 0 && value < kShared)
            return small[std::size_t(value)];
        return QString::number(qint64(value)) + QLatin1String(".00");
    }
    return QString::asprintf("%.2f", value);
}

// A whole number's text; the small ones are made once and shared.
QString wholeNumberText(int value)
{
    constexpr int kShared = 16;
    static const std::array<QString, kShared> small = [] {
        std::array<QString, kShared> made;
        for (int i = 0; i < kShared; ++i)
            made[i] = QString::number(i);
        return made;
    }();
    return value >= 0 && value < kShared ? small[std::size_t(value)] : QString::number(value);
}

// These words are written to the file and read again by readsTrue.
QString booleanText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// Only a value stored as a font counts; a text that could be converted into one does not.
std::optional<QFont> fontIn(const QVariantMap &attributes)
{
    const QVariant value = attributes.value(A::Font);
    if (value.typeId() == QMetaType::QFont)
        return value.value<QFont>();
    return std::nullopt;
}

// Bold and italic are attributes of their own, so a face is named and compared without them.
QFont withoutTraits(QFont font)
{
    font.setBold(false);
    font.setItalic(false);
    return font;
}

QString faceTextOfKey(const QFont &font);

// The element form of a themed font made from the font, as one text: what
// tells two faces apart.  Kept per font: making the form looks the face up
// in the font catalogue.
QString faceText(const QFont &font)
{
    // The runs of a title mostly share one font object: on the main thread
    // the last few asked are answered without making the font's key.  Kept
    // for the life of the process, so that no font outlives the font system.
    struct Recent
    {
        std::array<std::optional<std::pair<QFont, QString>>, 4> entries;
        std::size_t next = 0;
    };
    // The short list has no lock, so only the application's own thread may use it. Other threads,
    // and calls before an application exists, go to the cache that each thread has for itself.
    const QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        return faceTextOfKey(font);
    static Recent *const recent = new Recent; // never destroyed
    for (const auto &entry : recent->entries) {
        if (entry && entry->first == font)
            return entry->second;
    }
    const QString text = faceTextOfKey(font);
    // The four places are filled in turn, the oldest giving way.
    recent->entries[recent->next] = std::make_pair(font, text);
    recent->next = (recent->next + 1) % recent->entries.size();
    return text;
}

QString faceTextOfKey(const QFont &font)
{
    // Keyed by the font without its traits, so the bold and the plain form of a font share one
    // entry. When the cache holds more than 512 it is emptied as a whole and fills again as fonts
    // are asked for.
    thread_local QHash<QString, QString> cache;
    const QFont plain = withoutTraits(font);
    const QString key = plain.key();
    const auto found = cache.constFind(key);
    if (found != cache.cend())
        return *found;
    const auto form = VLThemedFont::initWithFont(plain)->freshXMLElementNamed(QStringLiteral("font"));
    QStringList parts;
    for (const VLXMLAttribute &attribute : form->attributes())
        parts.append(attribute.name + QLatin1Char('=') + attribute.value);
    if (cache.size() > 512)
        cache.clear();
    const QString text = parts.join(QLatin1Char('\n'));
    cache.insert(key, text);
    return text;
}

// The themed form wins, because it says what was chosen, while the plain colour is only how it
// looked at the time. A plain colour is turned into a themed one to get the same kind of text.
// With neither, the fallback is the answer, and without one the attribute counts as absent.
std::optional<QString> colorText(const QVariantMap &attributes, const QString &name,
                                 const std::optional<QString> &fallback = std::nullopt)
{
    const QVariant themed = attributes.value(A::themedKey(name));
    if (themed.canConvert<VLThemedColor>() && themed.typeId() == qMetaTypeId<VLThemedColor>())
        return themed.value<VLThemedColor>().attributeRepresentation();
    const QVariant color = attributes.value(name);
    if (color.typeId() == QMetaType::QColor && color.value<QColor>().isValid())
        return VLThemedColor::themedColorForColor(color.value<QColor>())->attributeRepresentation();
    return fallback;
}

// Nothing for a missing value, the null marker or a value that is no number, so that callers
// choose their own default.
std::optional<double> numberIn(const QVariantMap &attributes, const QString &name)
{
    const QVariant value = attributes.value(name);
    if (!value.isValid() || VLTextStorage::isNullMarker(value))
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

// The formatting attributes other than the face, in the order they are
// decided.
constexpr std::array kValueTextNames = {"font-size",
                                        "bold",
                                        "italic",
                                        "alignment",
                                        "base-writing-direction",
                                        "default-tab-interval",
                                        "first-line-head-indent",
                                        "header-level",
                                        "head-indent",
                                        "hyphenation-factor",
                                        "line-break-mode",
                                        "line-height-multiple",
                                        "line-spacing",
                                        "maximum-line-height",
                                        "minimum-line-height",
                                        "paragraph-spacing",
                                        "paragraph-spacing-before",
                                        "tab-stops",
                                        "tail-indent",
                                        "tightening-factor-for-truncation",
                                        "background-color",
                                        "font-color",
                                        "underline-style",
                                        "underline-pattern",
                                        "underline-by-word",
                                        "superscript",
                                        "ligatures",
                                        "baseline-offset",
                                        "kerning",
                                        "hyperlink",
                                        "stroke-width",
                                        "stroke-color",
                                        "underline-color",
                                        "strikethrough-style",
                                        "strikethrough-pattern",
                                        "strikethrough-by-word",
                                        "strikethrough-color",
                                        "shadow-color",
                                        "shadow-radius",
                                        "shadow-x-offset",
                                        "shadow-y-offset",
                                        "obliqueness",
                                        "expansion"};

using ValueTexts = std::array<std::optional<QString>, kValueTextNames.size()>;

// The dictionary keys of those attributes, made once.
const std::array<QString, kValueTextNames.size()> &valueTextKeys()
{
    static const auto keys = [] {
        std::array<QString, kValueTextNames.size()> made;
        for (std::size_t i = 0; i < made.size(); ++i)
            made[i] = VLTextStorage::AttributePrefix + QLatin1String(kValueTextNames[i]);
        return made;
    }();
    return keys;
}

// The value texts a dictionary gives those attributes, in their order.
ValueTexts valueTexts(const QVariantMap &attributes, double size, bool bold, bool italic)
{
    ValueTexts texts;
    std::size_t at = 0;
    const auto add = [&texts, &at](const char *name, std::optional<QString> value) {
        // A text belongs to its key by position alone. Debug builds stop here if one is added out
        // of turn; a new attribute therefore needs its name in kValueTextNames at the same place
        // as its call below.
        Q_ASSERT(at < texts.size() && qstrcmp(name, kValueTextNames[at]) == 0);
        Q_UNUSED(name);
        texts[at++] = std::move(value);
    };
    add("font-size", decimal(size));
    add("bold", booleanText(bold));
    add("italic", booleanText(italic));
    const QVariant paragraphValue = attributes.value(A::ParagraphStyle);
    // Without a paragraph style the values of a default one are used, so two runs that both lack
    // it compare as equal.
    const VLParagraphStyle paragraph =
        paragraphValue.canConvert<VLParagraphStyle>() ? paragraphValue.value<VLParagraphStyle>() : VLParagraphStyle();
    add("alignment", VLTextStorage::stringForAlignment(paragraph.alignment));
    add("base-writing-direction", VLTextStorage::stringForBaseWritingDirection(paragraph.baseWritingDirection));
    add("default-tab-interval", decimal(paragraph.defaultTabInterval));
    add("first-line-head-indent", decimal(paragraph.firstLineHeadIndent));
    add("header-level", wholeNumberText(paragraph.headerLevel));
    add("head-indent", decimal(paragraph.headIndent));
    add("hyphenation-factor", decimal(paragraph.hyphenationFactor));
    add("line-break-mode", VLTextStorage::stringForLineBreakMode(paragraph.lineBreakMode));
    add("line-height-multiple", decimal(paragraph.lineHeightMultiple));
    add("line-spacing", decimal(paragraph.lineSpacing));
    add("maximum-line-height", decimal(paragraph.maximumLineHeight));
    add("minimum-line-height", decimal(paragraph.minimumLineHeight));
    add("paragraph-spacing", decimal(paragraph.paragraphSpacing));
    add("paragraph-spacing-before", decimal(paragraph.paragraphSpacingBefore));
    add("tab-stops", VLTextStorage::tabStopStringFromArray(paragraph.tabStops));
    add("tail-indent", decimal(paragraph.tailIndent));
    add("tightening-factor-for-truncation", decimal(paragraph.tighteningFactorForTruncation));
    add("background-color", colorText(attributes, A::BackgroundColor));
    // Text without a colour counts as black, which is also what reading makes of "nil". The other
    // colours have no such default and stay absent.
    static const QString black = VLThemedColor::themedColorForColor(QColor(Qt::black))->attributeRepresentation();
    add("font-color", colorText(attributes, A::ForegroundColor, black));
    const int underline = attributes.value(A::UnderlineStyle).toInt();
    add("underline-style", VLTextStorage::stringForUnderlineStrikethroughStyle(underline));
    add("underline-pattern", VLTextStorage::stringForUnderlineStrikethroughPattern(underline));
    add("underline-by-word", booleanText(underline & kByWordMask));
    add("superscript", wholeNumberText(int(numberIn(attributes, A::Superscript).value_or(0.0))));
    // No ligature attribute means 1, Standard.
    add("ligatures", VLTextStorage::stringForLigatures(attributes.value(A::Ligature, 1).toInt()));
    add("baseline-offset", decimal(numberIn(attributes, A::BaselineOffset).value_or(0.0)));
    const std::optional<double> kern = numberIn(attributes, A::Kern);
    // Absent kerning is passed on as absent and not as "0.00", since the two are written
    // differently when the base has kerning.
    add("kerning", kern ? std::optional<QString>(decimal(*kern)) : std::nullopt);
    const QVariant link = attributes.value(A::Link);
    std::optional<QString> linkText;
    if (link.typeId() == QMetaType::QUrl)
        linkText = link.toUrl().toString();
    else if (link.isValid() && !VLTextStorage::isNullMarker(link))
        linkText = link.toString();
    add("hyperlink", linkText);
    add("stroke-width", decimal(numberIn(attributes, A::StrokeWidth).value_or(0.0)));
    add("stroke-color", colorText(attributes, A::StrokeColor));
    add("underline-color", colorText(attributes, A::UnderlineColor));
    const int strikethrough = attributes.value(A::StrikethroughStyle).toInt();
    add("strikethrough-style", VLTextStorage::stringForUnderlineStrikethroughStyle(strikethrough));
    add("strikethrough-pattern", VLTextStorage::stringForUnderlineStrikethroughPattern(strikethrough));
    add("strikethrough-by-word", booleanText(strikethrough & kByWordMask));
    add("strikethrough-color", colorText(attributes, A::StrikethroughColor));
    const QVariant shadowValue = attributes.value(A::Shadow);
    if (shadowValue.canConvert<VLTextShadow>() && shadowValue.typeId() == qMetaTypeId<VLTextShadow>()) {
        const VLTextShadow shadow = shadowValue.value<VLTextShadow>();
        const QVariant themed = attributes.value(A::themedKey(A::Shadow));
        add("shadow-color",
            themed.typeId() == qMetaTypeId<VLThemedColor>()
                ? themed.value<VLThemedColor>().attributeRepresentation()
                : VLThemedColor::themedColorForColor(shadow.color).value_or(VLThemedColor()).attributeRepresentation());
        add("shadow-radius", decimal(shadow.blurRadius));
        add("shadow-x-offset", decimal(shadow.offset.x()));
        add("shadow-y-offset", decimal(shadow.offset.y()));
    } else {
        // The four places have to be filled even without a shadow, or the texts after them would
        // land under the wrong keys.
        add("shadow-color", std::nullopt);
        add("shadow-radius", std::nullopt);
        add("shadow-x-offset", std::nullopt);
        add("shadow-y-offset", std::nullopt);
    }
    add("obliqueness", decimal(numberIn(attributes, A::Obliqueness).value_or(0.0)));
    add("expansion", decimal(numberIn(attributes, A::Expansion).value_or(0.0)));
    Q_ASSERT(at == texts.size());
    return texts;
}

} // namespace

// The reverse of alignmentCode, with Natural for 4 and for any code outside the table.
QString VLTextStorage::stringForAlignment(int alignment)
{
    switch (alignment) {
    case 0:
        return QStringLiteral("Left");
    case 1:
        return QStringLiteral("Right");
    case 2:
        return QStringLiteral("Center");
    case 3:
        return QStringLiteral("Justified");
    default:
        return QStringLiteral("Natural");
    }
}

QString VLTextStorage::stringForBaseWritingDirection(int direction)
{
    switch (direction) {
    case 0:
        return QStringLiteral("LeftToRight");
    case 1:
        return QStringLiteral("RightToLeft");
    default:
        return QStringLiteral("Natural");
    }
}

QString VLTextStorage::stringForLineBreakMode(int mode)
{
    static const QStringList words = {"WordWrap", "CharWrap", "Clip", "TruncateHead", "TruncateTail", "TruncateMiddle"};
    // A code outside the list gives WordWrap, the same word lineBreakCode falls back to.
    return mode >= 0 && mode < words.size() ? words.at(mode) : words.first();
}

QString VLTextStorage::stringForUnderlineStrikethroughStyle(int style)
{
    // Double is 9, the bits 8 and 1 together, and has to be tested before Single, whose bit it
    // contains. So 9 gives "Double", 1 "Single" and 2 "Thick".
    if ((style & 1) && (style & 8))
        return QStringLiteral("Double");
    if (style & 1)
        return QStringLiteral("Single");
    if (style & 2)
        return QStringLiteral("Thick");
    return QStringLiteral("None");
}

QString VLTextStorage::stringForUnderlineStrikethroughPattern(int style)
{
    // DashDot, 768, consists of the bits of Dot and Dash and would be taken for Dot if that were
    // tested first.
    if ((style & 256) && (style & 512))
        return QStringLiteral("DashDot");
    if (style & 256)
        return QStringLiteral("Dot");
    if (style & 512)
        return QStringLiteral("Dash");
    if (style & 1024)
        return QStringLiteral("DashDotDot");
    return QStringLiteral("Solid");
}

// Codes other than 0 and 2 read as "Standard".
QString VLTextStorage::stringForLigatures(int ligatures)
{
    switch (ligatures) {
    case 0:
        return QStringLiteral("None");
    case 2:
        return QStringLiteral("All");
    default:
        return QStringLiteral("Standard");
    }
}

// A left stop at 36 and a decimal stop at 72.5 give "36.00L 72.50D", the form tabStopsFromString
// reads. An empty list gives an empty text. The letter is picked by the number of the kind, so the
// order of the letters must follow that of the kinds.
QString VLTextStorage::tabStopStringFromArray(const QList<VLTabStop> &tabStops)
{
    QStringList items;
    for (const VLTabStop &stop : tabStops) {
        static constexpr char kinds[] = {'L', 'R', 'C', 'D'};
        items.append(decimal(stop.location) + QLatin1Char(kinds[std::clamp(int(stop.kind), 0, 3)]));
    }
    return items.join(QLatin1Char(' '));
}

namespace {

// One rich-text key brought in step: what the static overload below does,
// for a key already made.
void updateAttributeKey(QVariantMap &attributes, const QString &key, const std::optional<QString> &existingValue,
                        const std::optional<QString> &desiredValue, const std::optional<QString> &defaultValue)
{
    // A value equal to the base's needs no key, because the base supplies it. With a base size of
    // "12.00", a run at "14.00" holds the key, and a run set back to "12.00" loses it.
    if (desiredValue && defaultValue && *desiredValue == *defaultValue) {
        attributes.remove(key);
        return;
    }
    // Nothing changed for this attribute, so the key stays as the dictionary has it.
    if (desiredValue && existingValue && *desiredValue == *existingValue)
        return;
    if (!desiredValue && !defaultValue) {
        attributes.remove(key);
        return;
    }
    // Reached without a desired value only if the base has one. The null marker then records that
    // the run switches it off, and it is written as "nil".
    attributes.insert(key, desiredValue ? QVariant(*desiredValue) : VLTextStorage::nullMarker());
}

} // namespace

// The base's value texts with everything they were made from. The other fields serve as the key
// that tells whether the texts still apply.
struct VLTextStorage::BaseValueTexts
{
    QVariantMap base;
    double size = 0.0;
    bool bold = false;
    bool italic = false;
    ValueTexts texts;
};

void VLTextStorage::updateAttributesDictionary(QVariantMap &attributes, const QString &attributeName,
                                               const std::optional<QString> &existingValue,
                                               const std::optional<QString> &desiredValue,
                                               const std::optional<QString> &defaultValue)
{
    updateAttributeKey(attributes, AttributePrefix + attributeName, existingValue, desiredValue, defaultValue);
}

// Runs for every edited run, which is why it writes no log lines, unlike updateColorSetAndFontSet.
void VLTextStorage::fillColorSetAndFontSetQuietly()
{
    if (!m_colorSet.load() && m_topicNode.load())
        m_colorSet.store(derivedColorSetForNode(m_topicNode.load().get()));
    if (!m_fontSet.load() && m_topicNode.load())
        m_fontSet.store(derivedFontSetForNode(m_topicNode.load().get()));
}

// Brings the prefixed keys of a run in step with its drawing attributes by comparing three states:
// the base, what the run held and what it is to hold. The fonts of all three are first put into
// the faces of the current font set. Then the face is decided as a whole, and last each remaining
// attribute by its text. A prefixed key thus stays only where the run departs from the base.
void VLTextStorage::updateAttributesDictionary(QVariantMap &newAttributes, const QVariantMap &oldAttributes)
{
    fillColorSetAndFontSetQuietly();
    const QVariantMap base = m_baseAttributes.value_or(QVariantMap());
    const std::shared_ptr<VLDFontSet> fontSet = m_fontSet.load();
    const VLDFontSet *fonts = fontSet.get();
    static const QString boldKey = AttributePrefix + QStringLiteral("bold");
    static const QString italicKey = AttributePrefix + QStringLiteral("italic");
    static const QString themedFontKey = A::themedKey(A::Font);

    // The base: its font in the face of its themed font, traits as the base
    // style says.
    // Without a font of its own the base reads as the user's font, as runs do.
    RunBase &fromBase = runBase();
    // The base's font is the same for all runs of a group, so it is looked up once and kept in the
    // RunBase.
    if (!fromBase.editPartMade) {
        std::optional<QFont> made = fontIn(base);
        if (!made)
            made = userFont();
        fromBase.editThemed = themedFontValue(base.value(themedFontKey));
        if (made && fromBase.editThemed) {
            if (const auto face = fromBase.editThemed->fontWithAttributes(*made, fonts)) {
                made = *face;
                if (base.contains(boldKey))
                    made->setBold(readsTrue(base.value(boldKey).toString()));
                if (base.contains(italicKey))
                    made->setItalic(readsTrue(base.value(italicKey).toString()));
            }
        }
        fromBase.editFont = std::move(made);
        fromBase.editPartMade = true;
    }
    const std::optional<QFont> baseFont = fromBase.editFont;
    const std::shared_ptr<VLThemedFont> baseThemed = fromBase.editThemed;
    const double baseSize = baseFont ? baseFont->pointSizeF() : 12.0;
    // Traits the base writes count even if no themed face was found above, where they would not
    // have been applied to the font.
    bool baseBold = baseFont && baseFont->bold();
    bool baseItalic = baseFont && baseFont->italic();
    if (base.contains(boldKey))
        baseBold = readsTrue(base.value(boldKey).toString());
    if (base.contains(italicKey))
        baseItalic = readsTrue(base.value(italicKey).toString());

    // What the run held.
    std::optional<QFont> oldFont = fontIn(oldAttributes);
    const auto oldThemed = themedFontValue(oldAttributes.value(themedFontKey));
    // The old font is put into the face its themed font has now, with its own traits kept. Old and
    // new are then compared under the same font set.
    if (oldFont && oldThemed) {
        if (auto face = oldThemed->fontWithAttributes(*oldFont, fonts)) {
            face->setBold(oldFont->bold());
            face->setItalic(oldFont->italic());
            oldFont = *face;
        }
    }
    // A run that named no font was shown in the base's.
    if (!oldFont)
        oldFont = baseFont;
    const double oldSize = oldFont ? oldFont->pointSizeF() : 12.0;
    const bool oldBold = oldFont && oldFont->bold();
    const bool oldItalic = oldFont && oldFont->italic();

    // What it is to hold; a themed font whose face the user replaced goes.
    std::optional<QFont> newFont = fontIn(newAttributes);
    // Remembered before newThemed may be reset below: a themed font that was given and dropped is
    // treated differently from one that was not given.
    const bool hadNewThemed = newAttributes.contains(themedFontKey);
    auto newThemed = themedFontValue(newAttributes.value(themedFontKey));
    if (!newFont) {
        // Attributes without a font keep the old one, moved into the face of the new themed font
        // if there is one.
        newFont = oldFont;
        if (newFont && newThemed) {
            if (auto face = newThemed->fontWithAttributes(*newFont, fonts)) {
                face->setBold(newFont->bold());
                face->setItalic(newFont->italic());
                newFont = *face;
            }
        }
    } else if (newThemed) {
        // If the themed font would give another face than the font that is set, the font was
        // chosen by itself and the themed value no longer describes it. Only the faces are
        // compared, not size, bold or italic.
        if (auto converted = newThemed->fontWithAttributes(*newFont, fonts)) {
            if (faceText(*converted) != faceText(*newFont))
                newThemed.reset();
        }
    }
    const double newSize = newFont ? newFont->pointSizeF() : 12.0;
    const bool newBold = newFont && newFont->bold();
    const bool newItalic = newFont && newFont->italic();
    // Put in before the texts are compared, because updateAttributeKey leaves a key as it is when
    // old and new agree. Where the base is italic or bold as well, the loop at the end removes the
    // key again.
    if (newItalic)
        newAttributes.insert(italicKey, QStringLiteral("True"));
    if (newBold)
        newAttributes.insert(boldKey, QStringLiteral("True"));

    // The face: decided on texts that name the face and the slot.
    const QString baseSlot = baseThemed ? baseThemed->name() : QString();
    // The slot is part of the comparison because two slots of a theme can show the same face and
    // still have to be told apart. A run without a themed font counts as using the base's slot.
    const QString oldSlot = oldThemed ? oldThemed->name() : baseSlot;
    // If no themed font was given at all, the old slot stays; if one was given and dropped above,
    // the base's slot stands in.
    const QString newSlot = newThemed ? newThemed->name() : (!hadNewThemed && oldThemed ? oldThemed->name() : baseSlot);
    const auto faceWithSlot = [](const std::optional<QFont> &font, const QString &slot) {
        return (font ? faceText(*font) : QString()) + QLatin1Char('|') + slot;
    };
    const QString baseFace = faceWithSlot(baseFont, baseSlot);
    const QString oldFace = faceWithSlot(oldFont, oldSlot);
    const QString newFace = faceWithSlot(newFont, newSlot);
    static const QString faceKey = AttributePrefix + QStringLiteral("themedFont");
    // A dictionary with this one key, used only for the decision. The key disappears when the new
    // face equals the base's, so its presence afterwards says that the run needs a face of its
    // own.
    QVariantMap decision{{faceKey, oldFace}};
    updateAttributesDictionary(decision, QStringLiteral("themedFont"), oldFace, newFace, baseFace);
    // All traces of the former face go first. A run with the base's face ends up with none of
    // these keys and follows the base.
    newAttributes.remove(themedFontKey);
    static const QStringList prefixedFontKeys = [] {
        QStringList keys;
        for (const QString &name : kFontKeys)
            keys.append(AttributePrefix + name);
        return keys;
    }();
    for (const QString &key : prefixedFontKeys)
        newAttributes.remove(key);
    if (decision.contains(faceKey)) {
        std::shared_ptr<VLThemedFont> chosen;
        // An unchanged face keeps the themed font the run had. Otherwise the new one is used, or
        // one is made from the font without bold and italic, which are written as attributes of
        // their own.
        if (newFace == oldFace)
            chosen = oldThemed ? oldThemed : VLThemedFont::initWithFont(withoutTraits(oldFont.value_or(userFont())));
        else
            chosen = newThemed ? newThemed : VLThemedFont::initWithFont(withoutTraits(newFont.value_or(userFont())));
        const auto form = chosen->freshXMLElementNamed(QStringLiteral("font"));
        const QString slot = form->attributeForName(u"name");
        // A font that names a slot is written by that name alone, so the run follows the theme.
        // One without a slot is written by the concrete attributes it has.
        if (!slot.isEmpty()) {
            newAttributes.insert(AttributePrefix + QStringLiteral("font-theme-name"), slot);
        } else {
            for (const QString &name : kConcreteFontAttributes) {
                if (form->hasAttributeForName(name))
                    newAttributes.insert(AttributePrefix + name, form->attributeForName(name));
            }
        }
        newAttributes.insert(themedFontKey, QVariant::fromValue(chosen));
    }

    // Every other formatting attribute.
    // The base's texts are the same for every run of an edit: read them
    // again only when the base map or what was made of its font changed.
    BaseValueTexts *const baseTexts = m_baseValueTexts.get();
    // The copy held in BaseValueTexts shares its data with the base, so an unchanged base is
    // recognised without comparing its entries.
    if (!baseTexts || !baseTexts->base.isSharedWith(base) || baseTexts->size != baseSize || baseTexts->bold != baseBold
        || baseTexts->italic != baseItalic) {
        m_baseValueTexts.reset(
            new BaseValueTexts{base, baseSize, baseBold, baseItalic, valueTexts(base, baseSize, baseBold, baseItalic)});
    }
    // Read through the member, as the pointer taken above may have been replaced.
    const ValueTexts &defaults = m_baseValueTexts->texts;
    const ValueTexts oldTexts = valueTexts(oldAttributes, oldSize, oldBold, oldItalic);
    // Read after the face is settled and before any key is changed by the loop, so that all
    // attributes are judged on the same state.
    const ValueTexts newTexts = valueTexts(newAttributes, newSize, newBold, newItalic);
    const auto &keys = valueTextKeys();
    // The three lists and the keys have the same order, so one index names the same attribute in
    // each. If the base is at 12 points and the run goes from 12 to 14, the size is compared as
    // "12.00", "14.00" and "12.00", and the key is set to "14.00".
    for (std::size_t i = 0; i < newTexts.size(); ++i)
        updateAttributeKey(newAttributes, keys[i], oldTexts[i], newTexts[i], defaults[i]);
    // fromBase may be gone after this; the base font used above was copied out of it.
    dropRunBaseOutsideGroups();
}
