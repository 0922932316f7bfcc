#pragma once

#include "platform/VLAttributedString.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Hunspell;

// The application's one spell checker: Hunspell with the dictionaries the
// system has installed ("<language>.aff" and "<language>.dic", by default
// under /usr/share/hunspell).  Without a dictionary the checker reports
// itself unavailable and finds nothing; it never fails otherwise.
//
// Words ignored by the user are kept per document tag, so that each
// document has its own list; closing the tag forgets them.
//
// Grammar checking has no engine here: checkGrammarOfString finds nothing.
// A subclass (tests, a later engine) may supply one.
//
// Main thread only.
class VLSpellCheckerService
{
public:
    struct GrammarDetail
    {
        VLRange range;
        QString description;
    };
    struct GrammarIssue
    {
        // The sentence's range in the text checked.
        VLRange sentence;
        QList<GrammarDetail> details;
    };

    VLSpellCheckerService();
    virtual ~VLSpellCheckerService();

    static VLSpellCheckerService &sharedSpellChecker();
    // Replaces the shared checker (tests); none restores the built-in one.
    static void setSharedSpellChecker(std::shared_ptr<VLSpellCheckerService> checker);

    // Where dictionaries are looked for, in order.
    QStringList dictionarySearchPaths() const { return m_searchPaths; }
    void setDictionarySearchPaths(const QStringList &paths);
    // The languages with a dictionary on the search paths ("en_US", …),
    // looked up once per set of search paths: every check asks for them.
    QStringList availableLanguages() const;
    // The language checked: the one set, else the system's when it has a
    // dictionary, else "en_US", else the first available.  Empty with no
    // dictionary at all.
    QString language();
    // Answers false (and changes nothing) for a language without dictionary.
    bool setLanguage(const QString &language);
    // Whether a dictionary is loaded (loading it on first use).
    bool isAvailable();
    // Why the checker is unavailable, for the user.
    QString unavailableReason();

    // The first misspelled word at or after `startingAt`, never wrapping to
    // the text's start; location -1 when there is none.  Words the user
    // ignored under the tag, and words without letters, are skipped.
    virtual VLRange checkSpellingOfString(const QString &text, int startingAt, qint64 tag = 0);
    // The first sentence at or after `startingAt` with a grammar issue.
    virtual std::optional<GrammarIssue> checkGrammarOfString(const QString &text, int startingAt, qint64 tag = 0);
    bool isWordCorrect(const QString &word, qint64 tag = 0);
    QStringList guessesForWord(const QString &word);
    void ignoreWord(const QString &word, qint64 tag);
    QStringList ignoredWordsInSpellDocumentWithTag(qint64 tag) const;
    void closeSpellDocumentWithTag(qint64 tag);

private:
    bool load();
    std::string encode(const QString &word, bool *ok) const;
    QString decode(const std::string &word) const;

    QStringList m_searchPaths;
    mutable std::optional<QStringList> m_availableLanguages;
    QString m_language;
    std::unique_ptr<Hunspell> m_engine;
    QString m_loadedLanguage;
    bool m_loadTried = false;
    bool m_utf8 = true;
    QHash<qint64, QSet<QString>> m_ignored;
    // The loaded dictionary's answers so far, word → correct.
    static constexpr qsizetype KnownWordsLimit = 200000;
    QHash<QString, bool> m_knownWords;
};
