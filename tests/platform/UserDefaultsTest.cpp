/*
 * Exercises a preferences store that lays values set by the user over registered fallback values
 * and writes the user's values to a property list file. The tests go in through the setters and
 * come back through the typed readers; where the file matters, they call synchronize and open a
 * second store. The fixture gives each test its own temporary folder, so no values pass between
 * tests through the file. Log appenders are registered with the logger class rather than with a
 * store, so the two tests that listen to the log also take their appender off.
 */
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointF>
#include <QTemporaryDir>

namespace {

// GoogleTest builds a new fixture for each test, so each one starts without a preferences file.
struct DefaultsFixture : ::testing::Test
{
    // Removes the folder and its content when the fixture is destroyed, so stores must be opened
    // inside the test body.
    QTemporaryDir dir;
    // The prefs folder does not exist at first. Tests that synchronize without making it rely on
    // the store to create it.
    QString path() const { return dir.filePath(QStringLiteral("prefs/Vellumar.plist")); }
};

} // namespace

TEST_F(DefaultsFixture, RegisteredValuesAnswerUntilTheUserSetsOneAndNotifyOnChange)
{
    VLUserDefaults defaults(path());
    // One integer and one floating-point fallback. Neither counts as a user value, which is what
    // hasUserValueForKey tells apart below.
    defaults.registerDefaults({{QStringLiteral("AutosaveTime"), 120}, {QStringLiteral("OutlineTextSize"), 12.5}});

    QStringList heard;
    QObject observer;
    // Passing the store as the sender ties the registration to this instance, since the
    // notification centre is shared by the process.
    VLNotificationCenter::defaultCenter().addObserver(
        &observer, VLUserDefaults::DidChangeNotification, &defaults,
        [&](const VLNotification &n) { heard << n.userInfoValue(QStringLiteral("key")).toString(); });
    // Collected separately from the notifications so that the two channels can be compared entry
    // by entry at the end.
    QStringList signalled;
    QObject::connect(&defaults, &VLUserDefaults::defaultsChanged, &observer,
                     [&](const QString &key) { signalled << key; });

    EXPECT_EQ(defaults.integerForKey(QStringLiteral("AutosaveTime")), 120);
    EXPECT_FALSE(defaults.hasUserValueForKey(QStringLiteral("AutosaveTime")));
    defaults.setIntegerForKey(30, QStringLiteral("AutosaveTime"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("AutosaveTime")), 30);
    EXPECT_EQ(defaults.dictionaryRepresentation().value(QStringLiteral("AutosaveTime")).toInt(), 30);
    // Taking the user's 30 away uncovers the registered 120 again. The effective value changes, so
    // this counts as a change too.
    defaults.removeObjectForKey(QStringLiteral("AutosaveTime"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("AutosaveTime")), 120);
    defaults.setObjectForKey(QVariant(), QStringLiteral("OutlineTextSize")); // nothing to remove: no change
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(QStringLiteral("OutlineTextSize")), 12.5);

    // Two entries: one for setting 30 and one for removing it. Reads, the registration of defaults
    // and the empty set of OutlineTextSize add none.
    EXPECT_EQ(heard, (QStringList{QStringLiteral("AutosaveTime"), QStringLiteral("AutosaveTime")}));
    EXPECT_EQ(signalled, heard);

    // Registered values stay in memory only.
    ASSERT_TRUE(defaults.synchronize());
    VLUserDefaults reread(path());
    EXPECT_FALSE(reread.objectForKey(QStringLiteral("OutlineTextSize")).isValid());
}

TEST_F(DefaultsFixture, ValuesKeepTheirTypesInTheFile)
{
    // The 250 milliseconds are there on purpose: a format that keeps whole seconds would fail the
    // comparison after reading back.
    const QDateTime when = QDateTime::fromString(QStringLiteral("2024-03-05T10:20:30.250Z"), Qt::ISODateWithMs);
    const QVariantMap nested{{QStringLiteral("on"), true},
                             {QStringLiteral("list"), QVariantList{1, QStringLiteral("x")}}};
    {
        // The inner scope ends this store before the file is copied, so nothing is left open on
        // the original path.
        VLUserDefaults defaults(path());
        defaults.setBoolForKey(true, QStringLiteral("DisableBackgroundLayoutExecution"));
        defaults.setIntegerForKey(-42, QStringLiteral("int"));
        // 0.1 has no exact binary form, and the check below uses exact equality, so the written
        // text needs enough digits to give back the same double.
        defaults.setDoubleForKey(0.1, QStringLiteral("double"));
        defaults.setFloatForKey(1.5f, QStringLiteral("float"));
        // Angle brackets, the ampersand and quotes have a meaning in XML and must be escaped on
        // writing and restored on reading.
        defaults.setObjectForKey(QStringLiteral("Dark <&> \"theme\""), QStringLiteral("SelectedThemeSet"));
        // The length is given because the first byte is zero; without it the constructor would
        // stop there and make an empty array. The byte 0xff is not valid UTF-8, so the data cannot
        // pass through as plain text.
        defaults.setObjectForKey(QByteArray("\x00\x01\xff", 3), QStringLiteral("data"));
        defaults.setObjectForKey(when, QStringLiteral("date"));
        defaults.setObjectForKey(nested, QStringLiteral("dict"));
        defaults.setObjectForKey(QStringList{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("strings"));
        defaults.setObjectForKey(7, QStringLiteral("split/view\\key%2F")); // not a group path
        ASSERT_TRUE(defaults.synchronize());
    }
    // A copy under another name: QSettings would answer the original path
    // from its in-memory cache without reading the file.
    const QString copy = dir.filePath(QStringLiteral("copy.plist"));
    // QFile::copy does not overwrite an existing file, so the target name must be unused.
    ASSERT_TRUE(QFile::copy(path(), copy));
    VLUserDefaults defaults(copy);
    // The type is checked besides the value because boolForKey also accepts text such as "true",
    // which would hide a boolean stored as a string.
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("DisableBackgroundLayoutExecution")).typeId(), QMetaType::Bool);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("DisableBackgroundLayoutExecution")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("int")), -42);
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("double")).typeId(), QMetaType::Double);
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("double")), 0.1);
    EXPECT_EQ(defaults.floatForKey(QStringLiteral("float")), 1.5f);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("SelectedThemeSet")), QStringLiteral("Dark <&> \"theme\""));
    EXPECT_EQ(defaults.dataForKey(QStringLiteral("data")), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("date")).toDateTime(), when);
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("dict")).value(QStringLiteral("on")).typeId(), QMetaType::Bool);
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("dict")).value(QStringLiteral("list")).toList().size(), 2);
    EXPECT_EQ(defaults.stringArrayForKey(QStringLiteral("strings")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("split/view\\key%2F")), 7);
    // The key must come back whole, with its slash, backslash and percent sequence, when keys are
    // listed as well as when one is looked up.
    EXPECT_TRUE(defaults.dictionaryRepresentation().contains(QStringLiteral("split/view\\key%2F")));
}

TEST_F(DefaultsFixture, TypedReadersConvertLikeThePlatform)
{
    VLUserDefaults defaults(path());
    // One stored value with the answer expected from each of the four readers.
    struct Case
    {
        QVariant value;
        bool asBool;
        qint64 asInteger;
        double asDouble;
        QString asString;
    };
    // Text is read as a number from its start: "12abc" gives 12, and " -2.5e1x" gives -25 after
    // the space is skipped. The boolean reader follows rules of its own, since that -25 reads as
    // false while "YES" reads as true with the number 0. The number 3.9 is cut to 3, not rounded
    // to 4. A list has no scalar reading.
    const Case cases[] = {
        {QStringLiteral("YES"), true, 0, 0, QStringLiteral("YES")},
        {QStringLiteral("true"), true, 0, 0, QStringLiteral("true")},
        {QStringLiteral("no"), false, 0, 0, QStringLiteral("no")},
        {QStringLiteral("12abc"), true, 12, 12, QStringLiteral("12abc")},
        {QStringLiteral(" -2.5e1x"), false, -25, -25, QStringLiteral(" -2.5e1x")},
        {3.9, true, 3, 3.9, QStringLiteral("3.9")},
        {0, false, 0, 0, QStringLiteral("0")},
        {QVariantList{1}, false, 0, 0, QString()},
        {QVariant(), false, 0, 0, QString()},
    };
    const QString key = QStringLiteral("k");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        // The cases share one key, so each set replaces the value before it. The last case passes
        // an invalid QVariant, which removes the list left by the case before.
        defaults.setObjectForKey(c.value, key);
        EXPECT_EQ(defaults.boolForKey(key), c.asBool);
        EXPECT_EQ(defaults.integerForKey(key), c.asInteger);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(key), c.asDouble);
        EXPECT_EQ(defaults.stringForKey(key), c.asString);
    }
    // Text under the key gives empty containers and empty data: these readers do not wrap or
    // convert a string.
    defaults.setObjectForKey(QStringLiteral("text"), key);
    EXPECT_TRUE(defaults.arrayForKey(key).isEmpty());
    EXPECT_TRUE(defaults.dictionaryForKey(key).isEmpty());
    EXPECT_TRUE(defaults.dataForKey(key).isEmpty());
    defaults.setObjectForKey(QVariantList{QStringLiteral("a"), 1}, key);
    EXPECT_TRUE(defaults.stringArrayForKey(key).isEmpty()); // not all strings
}

// A refused value must leave the earlier one in place and put one message in the log.
TEST_F(DefaultsFixture, RefusesValuesAPropertyListCannotHold)
{
    auto memory = std::make_shared<VLMemoryAppender>();
    VLLogger::addAppender(memory);
    VLUserDefaults defaults(path());
    defaults.setObjectForKey(QStringLiteral("kept"), QStringLiteral("k"));
    defaults.setObjectForKey(QVariant::fromValue(QPointF(1, 2)), QStringLiteral("k"));
    // The map itself is a permitted type, but its member is not. The whole map is refused rather
    // than stored without that member.
    defaults.setObjectForKey(QVariantMap{{QStringLiteral("p"), QVariant::fromValue(QPointF(1, 2))}},
                             QStringLiteral("k"));
    // Taken off before the assertions, because a failing ASSERT returns from the test at once and
    // would leave the appender registered.
    VLLogger::removeAppender(memory);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("k")), QStringLiteral("kept"));
    ASSERT_EQ(memory->messages().size(), 2);
    EXPECT_TRUE(memory->messages().first().contains(QStringLiteral("QPointF")));
}

TEST_F(DefaultsFixture, AnUnreadableFileIsKeptAside)
{
    // QFile::open does not create missing folders, so the parent of the file has to exist first.
    QDir().mkpath(QFileInfo(path()).path());
    QFile broken(path());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The text breaks off inside the integer element, so it is not well-formed XML. The word
    // "oops" identifies these bytes again in the backup.
    broken.write("<plist><dict><key>AutosaveTime</key><integer>oops");
    broken.close();

    auto memory = std::make_shared<VLMemoryAppender>();
    VLLogger::addAppender(memory);
    {
        VLUserDefaults defaults(path());
        EXPECT_FALSE(defaults.objectForKey(QStringLiteral("AutosaveTime")).isValid());
        // Writing a new value to the same path is what would destroy the broken content if it had
        // not been moved or copied away.
        defaults.setBoolForKey(true, QStringLiteral("new"));
        defaults.synchronize();
    }
    VLLogger::removeAppender(memory);
    EXPECT_FALSE(memory->messages().isEmpty());
    // The part after the hyphen is matched by a wildcard, so the test does not depend on how the
    // backup's suffix is formed.
    const QStringList backups =
        QDir(QFileInfo(path()).path()).entryList({QStringLiteral("Vellumar.plist.unreadable-*")}, QDir::Files);
    // One backup is expected although the store both read and wrote; the later write must not set
    // a second file aside.
    ASSERT_EQ(backups.size(), 1);
    QFile kept(QFileInfo(path()).dir().filePath(backups.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("oops"));
}
