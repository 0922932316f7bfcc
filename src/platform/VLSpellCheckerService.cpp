/*
 * Finds misspelled words and suggests replacements with a Hunspell engine that is created on first
 * need. Checks and guesses go through load(), which asks language() for the wanted dictionary and
 * keeps the engine until that answer or the search paths change. Text is cut into words, and a
 * word passes the ignored list of its tag, then a cache of earlier answers, and only then the
 * engine. The mutex guards the shared pointer alone; the checker's own state has no lock.
 */
#include "platform/VLSpellCheckerService.h"

#include "platform/VLLogger.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <hunspell.hxx>

#include <mutex>

VL_LOGGER(VLSpellCheckerService)

namespace {

std::mutex g_sharedCheckerMutex;
std::shared_ptr<VLSpellCheckerService> g_sharedChecker;

bool hasLetter(QStringView word)
{
    for (const QChar c : word) {
        if (c.isLetter())
            return true;
    }
    return false;
}

} // namespace

VLSpellCheckerService::VLSpellCheckerService()
    : m_searchPaths{QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell/dicts"),
                    QStringLiteral("/usr/share/myspell")}
{
}

// Defined here because the header only declares Hunspell, and destroying the unique_ptr's engine
// needs the complete class.
VLSpellCheckerService::~VLSpellCheckerService() = default;

VLSpellCheckerService &VLSpellCheckerService::sharedSpellChecker()
{
    std::lock_guard lock(g_sharedCheckerMutex);
    if (!g_sharedChecker)
        g_sharedChecker = std::make_shared<VLSpellCheckerService>();
    return *g_sharedChecker;
}

// A reference obtained earlier from sharedSpellChecker() stays valid only while something else
// still owns the old checker. With null, the next sharedSpellChecker() call creates a default one.
void VLSpellCheckerService::setSharedSpellChecker(std::shared_ptr<VLSpellCheckerService> checker)
{
    std::lock_guard lock(g_sharedCheckerMutex);
    g_sharedChecker = std::move(checker);
}

// Everything derived from the old paths is dropped here except the cached answers, which load()
// clears before they can be read again. The chosen language is kept.
void VLSpellCheckerService::setDictionarySearchPaths(const QStringList &paths)
{
    m_searchPaths = paths;
    m_availableLanguages.reset();
    m_engine.reset();
    m_loadedLanguage.clear();
    m_loadTried = false;
}

QStringList VLSpellCheckerService::availableLanguages() const
{
    if (m_availableLanguages)
        return *m_availableLanguages;
    QStringList languages;
    for (const QString &path : m_searchPaths) {
        const QDir folder(path);
        for (const QFileInfo &aff : folder.entryInfoList({QStringLiteral("*.aff")}, QDir::Files | QDir::Readable)) {
            const QString language = aff.completeBaseName();
            // A language needs both files, and one found in several folders is listed once; load()
            // then takes it from the first folder that holds the pair.
            if (!languages.contains(language) && folder.exists(language + QStringLiteral(".dic")))
                languages.append(language);
        }
    }
    m_availableLanguages = languages;
    return languages;
}

// The choice is worked out anew on each call, so a set language whose dictionary is gone after a
// path change is passed over, not erased, and counts again once the dictionary is back.
QString VLSpellCheckerService::language()
{
    const QStringList available = availableLanguages();
    if (!m_language.isEmpty() && available.contains(m_language))
        return m_language;
    const QString system = QLocale::system().name();
    if (available.contains(system))
        return system;
    if (available.contains(QStringLiteral("en_US")))
        return QStringLiteral("en_US");
    return available.isEmpty() ? QString() : available.first();
}

bool VLSpellCheckerService::setLanguage(const QString &language)
{
    if (!availableLanguages().contains(language))
        return false;
    m_language = language;
    // Dropping the engine and the tried flag makes the next load() start over; choosing the
    // language already loaded keeps the engine and its cached answers.
    if (m_loadedLanguage != language) {
        m_engine.reset();
        m_loadTried = false;
    }
    return true;
}

bool VLSpellCheckerService::load()
{
    const QString wanted = language();
    if (m_engine && m_loadedLanguage == wanted)
        return true;
    // A failed attempt is remembered for its language, so that checking a long text does not
    // search the folders and log the warning again for each word.
    if (m_loadTried && m_loadedLanguage == wanted)
        return false;
    m_loadTried = true;
    m_loadedLanguage = wanted;
    m_engine.reset();
    // Cached answers belong to the dictionary they came from and must go with it.
    m_knownWords.clear();
    if (wanted.isEmpty()) {
        VLLogWarn(QStringLiteral("No spelling dictionary found in %1: spell checking is unavailable")
                      .arg(m_searchPaths.join(QStringLiteral(", "))));
        return false;
    }
    for (const QString &path : m_searchPaths) {
        const QDir folder(path);
        const QString aff = folder.filePath(wanted + QStringLiteral(".aff"));
        const QString dic = folder.filePath(wanted + QStringLiteral(".dic"));
        if (!QFileInfo::exists(aff) || !QFileInfo::exists(dic))
            continue;
        m_engine = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
        const QString encoding = QString::fromStdString(m_engine->get_dict_encoding()).toUpper();
        // An empty encoding name is taken as UTF-8; any other name but UTF-8 sends words through
        // the Latin-1 branches of encode() and decode().
        m_utf8 = encoding.isEmpty() || encoding == QStringLiteral("UTF-8");
        if (!m_utf8 && encoding != QStringLiteral("ISO8859-1")) {
            VLLogWarn(
                QStringLiteral("Spelling dictionary %1 uses the encoding %2; words outside Latin-1 are not checked")
                    .arg(dic, encoding));
        }
        VLLogInfo(QStringLiteral("Spell checking with %1").arg(dic));
        return true;
    }
    VLLogWarn(QStringLiteral("No spelling dictionary for %1: spell checking is unavailable").arg(wanted));
    return false;
}

bool VLSpellCheckerService::isAvailable()
{
    return load();
}

QString VLSpellCheckerService::unavailableReason()
{
    if (isAvailable())
        return {};
    return QStringLiteral("No spelling dictionary is installed (looked in %1).")
        .arg(m_searchPaths.join(QStringLiteral(", ")));
}

// For a dictionary that is not UTF-8, one character above 0xFF, such as U+0153, makes the whole
// word unencodable: ok becomes false and the empty result must not be used.
std::string VLSpellCheckerService::encode(const QString &word, bool *ok) const
{
    *ok = true;
    if (m_utf8)
        return word.toStdString();
    for (const QChar c : word) {
        if (c.unicode() > 0xFF) {
            *ok = false;
            return {};
        }
    }
    const QByteArray latin = word.toLatin1();
    return std::string(latin.constData(), size_t(latin.size()));
}

QString VLSpellCheckerService::decode(const std::string &word) const
{
    return m_utf8 ? QString::fromStdString(word) : QString::fromLatin1(word.data(), qsizetype(word.size()));
}

bool VLSpellCheckerService::isWordCorrect(const QString &rawWord, qint64 tag)
{
    // Without a dictionary a word counts as correct, so nothing gets reported.
    if (!load())
        return true;
    // Typographic apostrophes are spelled with the plain one in dictionaries.
    QString word = rawWord;
    if (word.contains(QChar(0x2019)))
        word.replace(QChar(0x2019), QLatin1Char('\''));
    if (!hasLetter(word))
        return true;
    // The ignored list is asked before the cache because it differs by tag, while the cache holds
    // the dictionary's verdict, which all tags share.
    if (const auto ignored = m_ignored.constFind(tag); ignored != m_ignored.constEnd() && ignored->contains(word))
        return true;
    // The dictionary's answer for a word never changes while it is loaded:
    // words that come back (most of a document's) skip the engine.
    if (const auto known = m_knownWords.constFind(word); known != m_knownWords.constEnd())
        return *known;
    bool ok = true;
    const std::string encoded = encode(word, &ok);
    // A word that cannot be encoded passes as correct, and that answer is cached too.
    const bool correct = !ok || m_engine->spell(encoded);
    // The cache is emptied whole at the limit, which bounds its memory; the cost is only that
    // words are asked of the engine again.
    if (m_knownWords.size() >= KnownWordsLimit)
        m_knownWords.clear();
    m_knownWords.insert(word, correct);
    return correct;
}

VLRange VLSpellCheckerService::checkSpellingOfString(const QString &text, int startingAt, qint64 tag)
{
    const VLRange none{-1, 0};
    if (startingAt < 0 || startingAt >= text.size() || !load())
        return none;
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(startingAt);
    // Start at the beginning of the word the position falls in.
    if (!words.isAtBoundary())
        words.toPreviousBoundary();
    // In "teh cat" with startingAt 1 the search steps back to 0, so the range returned, {0, 3},
    // can begin before startingAt.
    int start = words.position();
    while (start >= 0 && start < text.size()) {
        const int end = words.toNextBoundary();
        if (end < 0)
            break;
        // This reason is set at a boundary that closes a word, so stretches of spaces and
        // punctuation are stepped over.
        if (words.boundaryReasons() & QTextBoundaryFinder::EndOfItem) {
            const QString word = text.mid(start, end - start);
            if (start >= startingAt || end > startingAt) {
                if (!isWordCorrect(word, tag))
                    return {start, end - start};
            }
        }
        start = end;
    }
    return none;
}

std::optional<VLSpellCheckerService::GrammarIssue> VLSpellCheckerService::checkGrammarOfString(const QString &, int,
                                                                                               qint64)
{
    return std::nullopt;
}

QStringList VLSpellCheckerService::guessesForWord(const QString &word)
{
    QStringList guesses;
    if (!load())
        return guesses;
    bool ok = true;
    const std::string encoded = encode(word, &ok);
    if (!ok)
        return guesses;
    for (const std::string &guess : m_engine->suggest(encoded))
        guesses.append(decode(guess));
    return guesses;
}

void VLSpellCheckerService::ignoreWord(const QString &word, qint64 tag)
{
    // Words are stored with the plain apostrophe because isWordCorrect() converts to it before its
    // lookup; otherwise an ignored word typed with U+2019 would still be reported.
    QString plain = word;
    plain.replace(QChar(0x2019), QLatin1Char('\''));
    if (!plain.isEmpty())
        m_ignored[tag].insert(plain);
}

QStringList VLSpellCheckerService::ignoredWordsInSpellDocumentWithTag(qint64 tag) const
{
    QStringList words = m_ignored.value(tag).values();
    // The set has no fixed order, so sorting gives callers a stable list.
    words.sort();
    return words;
}

void VLSpellCheckerService::closeSpellDocumentWithTag(qint64 tag)
{
    m_ignored.remove(tag);
}
