/*
 * Reads desktop entries and mimeapps lists from disk and answers which applications open a type or
 * file, and with what command line. A question about a file or file name is first turned into a
 * MIME type, then widened to that type and its ancestors. associationsFor collects the ids chosen
 * or removed for those types, installedApplications scans the folders, and the queries match the
 * two by desktopId. The object holds just its two folder lists, so a query reads the files again.
 * applicationAtPath tries the command through argumentsForOpening before it accepts an entry.
 */
#include "platform/VLDesktopApplications.h"

#include "platform/VLLogger.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

VL_LOGGER(VLDesktopApplications)

namespace {

using Group = QHash<QString, QString>;

// The groups of a key file ("[Name]" then "key=value" lines).  False when a
// line is neither a comment, a group nor an assignment, or when a key comes
// before any group.
bool readKeyFile(const QString &path, QHash<QString, Group> *groups, QStringList *order = nullptr)
{
    // On failure the groups read so far stay in the map, so a caller must go by the result and not
    // by what the map holds.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QString current;
    bool inGroup = false;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                return false;
            current = line.mid(1, line.size() - 2);
            inGroup = true;
            // The hash loses the file's order, so the names are kept here for a caller that must
            // know which group came first. The lookup below creates the group even when no key
            // follows its header.
            if (order && !order->contains(current))
                order->append(current);
            (*groups)[current];
            continue;
        }
        // No equals sign gives -1 and an empty key gives 0; both reject the whole file. The first
        // sign splits the line, so "Exec=view --mode=fast" has the value "view --mode=fast".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || equals <= 0)
            return false;
        const QString key = line.left(equals).trimmed();
        // A repeated header continues the earlier group, and the first assignment of a key wins:
        // "Icon=a" then "Icon=b" leaves "a". A translated key such as "Name[de]" is stored under
        // that full text, apart from "Name".
        Group &group = (*groups)[current];
        if (!group.contains(key))
            group.insert(key, line.mid(equals + 1).trimmed());
    }
    return true;
}

// A string value with its escapes (\s \n \t \r \\) resolved.
QString unescapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        // Taking the next character here consumes the pair in one pass, so an escaped backslash
        // followed by "s" gives a backslash and an "s", not a blank.
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            out.append(QLatin1Char(' '));
            break;
        case 'n':
            out.append(QLatin1Char('\n'));
            break;
        case 't':
            out.append(QLatin1Char('\t'));
            break;
        case 'r':
            out.append(QLatin1Char('\r'));
            break;
        case '\\':
            out.append(QLatin1Char('\\'));
            break;
        default:
            // An unknown escape keeps its backslash, which matters for Exec: its own quoting rules
            // are applied later, in splitExec, and still need to see it.
            out.append(QLatin1Char('\\')).append(next);
            break;
        }
    }
    return out;
}

// Splits a semicolon-separated value and drops blank items, so the usual closing semicolon adds
// nothing: "text/plain;text/html;" gives two items.
QStringList listValue(const QString &value)
{
    QStringList items;
    for (const QString &item : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty())
            items.append(trimmed);
    }
    return items;
}

// The Exec line split into words by its quoting rules: words part at
// unquoted blanks; inside double quotes a backslash makes the next '"', '`',
// '$' or '\' literal.  False for an unclosed quote.
bool splitExec(const QString &exec, QStringList *words)
{
    QString word;
    // inWord is kept apart from the word's text so that an empty pair of quotes still counts as a
    // word: view "" x gives three words, the second one empty.
    bool inWord = false, quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size()
                       && QStringLiteral("\"`$\\").contains(exec.at(i + 1))) {
                word.append(exec.at(++i));
            } else {
                word.append(c);
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inWord)
                words->append(word);
            word.clear();
            inWord = false;
            continue;
        }
        // Quotes do not end a word, they only protect blanks within it: a"b c"d becomes the single
        // word "ab cd".
        inWord = true;
        if (c == QLatin1Char('"'))
            quoted = true;
        else
            word.append(c);
    }
    if (quoted)
        return false;
    if (inWord)
        words->append(word);
    return true;
}

// The type's main name followed by what it inherits; an alias is resolved to the main name first.
// A type the MIME database does not know is returned alone, so associations written for it can
// still match.
QStringList typeAndAncestors(const QString &mimeType)
{
    QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(mimeType);
    if (!type.isValid())
        return {mimeType};
    QStringList types{type.name()};
    for (const QString &ancestor : type.allAncestors()) {
        if (!types.contains(ancestor))
            types.append(ancestor);
    }
    return types;
}

// Entries may declare a type by an alias, while typeAndAncestors gives main names; both sides must
// be in the same form to compare. An unknown name stays as it is.
QString canonicalType(const QMimeDatabase &database, const QString &name)
{
    const QMimeType type = database.mimeTypeForName(name);
    return type.isValid() ? type.name() : name;
}

} // namespace

QIcon VLDesktopApplication::icon() const
{
    if (iconName.isEmpty())
        return QIcon();
    if (QFileInfo(iconName).isAbsolute())
        return QIcon(iconName);
    return QIcon::fromTheme(iconName);
}

// The standard locations come with the user's own folder first, which gives the order of
// importance the other constructor expects.
VLDesktopApplications::VLDesktopApplications()
    : VLDesktopApplications(QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation),
                            QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
{
}

VLDesktopApplications::VLDesktopApplications(QStringList dataFolders, QStringList configFolders)
    : m_dataFolders(std::move(dataFolders)), m_configFolders(std::move(configFolders))
{
}

std::optional<VLDesktopApplication> VLDesktopApplications::applicationAtPath(const QString &path)
{
    QHash<QString, Group> groups;
    QStringList order;
    // An empty file parses but has no groups, so order.value(0) is an empty string and the entry
    // is rejected here. The main group has to be the first one in the file.
    if (!readKeyFile(path, &groups, &order) || order.value(0) != QLatin1String("Desktop Entry")) {
        VLLogWarn(QStringLiteral("Skipping desktop entry %1: it does not parse").arg(path));
        return std::nullopt;
    }
    const Group &entry = groups.value(QStringLiteral("Desktop Entry"));
    if (entry.value(QStringLiteral("Type")) != QLatin1String("Application")
        || entry.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return std::nullopt;
    // A program that needs a terminal would get none from us.
    if (entry.value(QStringLiteral("Terminal")) == QLatin1String("true"))
        return std::nullopt;
    VLDesktopApplication application;
    application.path = QFileInfo(path).absoluteFilePath();
    // This is the bare file name; installedApplications replaces it with the id relative to the
    // applications folder, which differs for entries in subfolders.
    application.desktopId = QFileInfo(path).fileName();
    application.name = unescapeValue(entry.value(QStringLiteral("Name")));
    application.iconName = unescapeValue(entry.value(QStringLiteral("Icon")));
    // The value's escapes are resolved before the line is split into words, since the quoting
    // rules apply to the resolved text.
    application.exec = unescapeValue(entry.value(QStringLiteral("Exec")));
    application.mimeTypes = listValue(entry.value(QStringLiteral("MimeType")));
    if (application.name.isEmpty() || application.exec.isEmpty()) {
        VLLogWarn(QStringLiteral("Skipping desktop entry %1: it has no name or no command").arg(path));
        return std::nullopt;
    }
    // TryExec names a program that must be present for the entry to count: an absolute path must
    // be executable, a bare name must be found on the search path. Without the key the entry is
    // accepted.
    const QString tryExec = unescapeValue(entry.value(QStringLiteral("TryExec")));
    if (!tryExec.isEmpty()
        && (QFileInfo(tryExec).isAbsolute() ? !QFileInfo(tryExec).isExecutable()
                                            : QStandardPaths::findExecutable(tryExec).isEmpty()))
        return std::nullopt;
    if (argumentsForOpening(application, QStringLiteral("/")).isEmpty()) {
        VLLogWarn(QStringLiteral("Skipping desktop entry %1: its command does not parse").arg(path));
        return std::nullopt;
    }
    return application;
}

QStringList VLDesktopApplications::argumentsForOpening(const VLDesktopApplication &application, const QString &file)
{
    QStringList words;
    if (!splitExec(application.exec, &words) || words.isEmpty())
        return {};
    // The program is named by the entry, never by what is opened.
    if (QString(words.first()).remove(QStringLiteral("%%")).contains(QLatin1Char('%')))
        return {};
    const QString url = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    QStringList arguments;
    bool namesFile = false;
    for (const QString &word : std::as_const(words)) {
        // Codes that stand for whole words.
        if (word == QLatin1String("%f") || word == QLatin1String("%F")) {
            arguments.append(file);
            namesFile = true;
            continue;
        }
        if (word == QLatin1String("%u") || word == QLatin1String("%U")) {
            arguments.append(url);
            namesFile = true;
            continue;
        }
        if (word == QLatin1String("%i")) {
            // "%i" on its own becomes two arguments, or none without an icon. Inside a longer word
            // it is dropped by the switch below.
            if (!application.iconName.isEmpty())
                arguments << QStringLiteral("--icon") << application.iconName;
            continue;
        }
        QString filled;
        // Tells a word that vanished from one that was empty to begin with: "%d" alone adds no
        // argument, while a quoted empty word is passed on, and "--x=%d" becomes "--x=".
        bool onlyDroppedCodes = !word.isEmpty();
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (word.at(i) != QLatin1Char('%')) {
                filled.append(word.at(i));
                onlyDroppedCodes = false;
                continue;
            }
            if (i + 1 == word.size())
                return {}; // a lone percent sign
            const QChar code = word.at(++i);
            switch (code.unicode()) {
            case '%':
                filled.append(QLatin1Char('%'));
                onlyDroppedCodes = false;
                break;
            case 'f':
            case 'F':
                // The path goes in after the words were split and is not scanned again, so blanks,
                // quotes or percent signs in it cannot start a new argument or field code.
                filled.append(file);
                namesFile = true;
                onlyDroppedCodes = false;
                break;
            case 'u':
            case 'U':
                filled.append(url);
                namesFile = true;
                onlyDroppedCodes = false;
                break;
            case 'c':
                filled.append(application.name);
                onlyDroppedCodes = false;
                break;
            case 'k':
                filled.append(application.path);
                onlyDroppedCodes = false;
                break;
            case 'i':
            case 'd':
            case 'D':
            case 'n':
            case 'N':
            case 'v':
            case 'm':
                break; // dropped
            default:
                VLLogWarn(QStringLiteral("Unknown field code %%1 in %2").arg(code).arg(application.exec));
                return {};
            }
        }
        if (!onlyDroppedCodes)
            arguments.append(filled);
    }
    // The first argument is the program, so a command that begins with an empty quoted word is
    // refused.
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return {};
    // "view --new" names no file, so opening "/tmp/a.txt" gives view, --new, /tmp/a.txt.
    if (!namesFile)
        arguments.append(file);
    return arguments;
}

QList<VLDesktopApplication> VLDesktopApplications::installedApplications() const
{
    QList<VLDesktopApplication> applications;
    QSet<QString> seen;
    for (const QString &data : m_dataFolders) {
        const QDir folder(QDir(data).filePath(QStringLiteral("applications")));
        if (!folder.exists())
            continue;
        QStringList found;
        QDirIterator it(folder.absolutePath(), {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
        // The directory iterator promises no order, so sorting makes the result repeatable. It
        // also settles clashes within a folder: "a-b.desktop" and "a/b.desktop" share the id
        // "a-b.desktop", and the first wins because "-" sorts before "/".
        found.sort();
        for (const QString &path : std::as_const(found)) {
            QString id = folder.relativeFilePath(path);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            // An earlier folder's entry (even a hidden or broken one) hides
            // a later one of the same id.
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (auto application = applicationAtPath(path)) {
                application->desktopId = id;
                applications.append(*application);
            }
        }
    }
    return applications;
}

// Gathers the ids listed for the given types, most important first. The lists may repeat an id or
// name an application that is not installed; the callers deal with both.
VLDesktopApplications::Associations VLDesktopApplications::associationsFor(const QStringList &types) const
{
    // In each folder the current desktops' own lists come before the
    // common one.
    QStringList names;
    // With the variable set to "Foo:Bar" the names are foo-mimeapps.list, bar-mimeapps.list, then
    // mimeapps.list.
    for (const QString &desktop :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        names.append(desktop.toLower() + QStringLiteral("-mimeapps.list"));
    names.append(QStringLiteral("mimeapps.list"));
    QStringList files;
    for (const QString &config : m_configFolders) {
        for (const QString &name : std::as_const(names))
            files.append(QDir(config).filePath(name));
    }
    for (const QString &data : m_dataFolders) {
        for (const QString &name : std::as_const(names))
            files.append(QDir(data).filePath(QStringLiteral("applications/") + name));
        files.append(QDir(data).filePath(QStringLiteral("applications/defaults.list")));
    }
    QList<QHash<QString, Group>> lists;
    for (const QString &path : std::as_const(files)) {
        QHash<QString, Group> groups;
        // Most of these files usually do not exist, so a missing one is passed over without a
        // warning.
        if (!QFileInfo(path).isFile())
            continue;
        if (!readKeyFile(path, &groups)) {
            VLLogWarn(QStringLiteral("Skipping %1: it does not parse").arg(path));
            continue;
        }
        lists.append(groups);
    }
    Associations associations;
    // The type itself first in every list, then what it inherits.
    for (const QString &type : types) {
        for (const auto &groups : std::as_const(lists)) {
            associations.defaults += listValue(groups.value(QStringLiteral("Default Applications")).value(type));
            associations.added += listValue(groups.value(QStringLiteral("Added Associations")).value(type));
            associations.removed += listValue(groups.value(QStringLiteral("Removed Associations")).value(type));
        }
    }
    return associations;
}

std::optional<VLDesktopApplication> VLDesktopApplications::preferredApplicationForType(const QString &mimeType) const
{
    const Associations associations = associationsFor(typeAndAncestors(mimeType));
    // Without a chosen default there is no need to scan the applications folders.
    if (associations.defaults.isEmpty())
        return std::nullopt;
    const QList<VLDesktopApplication> applications = installedApplications();
    // The order of the defaults decides, not that of the applications: an id that is not installed
    // is passed over and the next one gets its turn.
    for (const QString &id : associations.defaults) {
        for (const VLDesktopApplication &application : applications) {
            if (application.desktopId == id)
                return application;
        }
    }
    return std::nullopt;
}

QList<VLDesktopApplication> VLDesktopApplications::applicationsForType(const QString &mimeType) const
{
    const QStringList types = typeAndAncestors(mimeType);
    const Associations associations = associationsFor(types);
    const QList<VLDesktopApplication> applications = installedApplications();
    QMimeDatabase database;
    QList<VLDesktopApplication> listed;
    QSet<QString> taken;
    // Candidates from the lists and from the entries' own types both pass through here, so an
    // application appears once, at its earliest place, and a removed id is left out wherever it
    // came from.
    const auto take = [&](const VLDesktopApplication &application) {
        if (taken.contains(application.desktopId) || associations.removed.contains(application.desktopId))
            return;
        taken.insert(application.desktopId);
        listed.append(application);
    };
    for (const QString &id : associations.defaults + associations.added) {
        for (const VLDesktopApplication &application : applications) {
            if (application.desktopId == id)
                take(application);
        }
    }
    QList<VLDesktopApplication> others;
    for (const VLDesktopApplication &application : applications) {
        for (const QString &type : application.mimeTypes) {
            if (types.contains(canonicalType(database, type))) {
                others.append(application);
                // One matching type is enough; going on would add the application again for the
                // next match.
                break;
            }
        }
    }
    // A stable sort leaves applications of the same name in folder order.
    std::stable_sort(others.begin(), others.end(), [](const VLDesktopApplication &a, const VLDesktopApplication &b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    for (const VLDesktopApplication &application : std::as_const(others))
        take(application);
    return listed;
}

std::optional<VLDesktopApplication> VLDesktopApplications::preferredApplicationForFileName(
    const QString &fileName) const
{
    // Matching by extension does not touch the disk, so the file need not exist. An unknown
    // extension gives the database's default type.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return preferredApplicationForType(type.name());
}

QList<VLDesktopApplication> VLDesktopApplications::applicationsForFile(const QString &path,
                                                                       const QString &fileName) const
{
    QMimeDatabase database;
    QMimeType type;
    if (fileName.isEmpty()) {
        type = database.mimeTypeForFile(path);
    } else {
        // A cached copy has no extension of its own: its name is told apart.
        QFile file(path);
        // If the file cannot be opened, the name's extension alone decides.
        type = file.open(QIODevice::ReadOnly) ? database.mimeTypeForFileNameAndData(fileName, &file)
                                              : database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    }
    return applicationsForType(type.name());
}
