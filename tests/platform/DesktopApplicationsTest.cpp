// The desktop's applications as the attachment editor offers them: desktop
// entries and the user's choices in a temporary XDG folder, an entry's
// command made into an argument vector, and starting it through the
// workspace without a shell.

#include "platform/VLDesktopApplications.h"
#include "platform/VLWorkspace.h"
#include "support/FakeApplications.h"
#include "support/RecordingWorkspace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Reduces the applications to their names in the order given, so one comparison checks both
// membership and order.
QStringList namesOf(const QList<VLDesktopApplication> &applications)
{
    QStringList names;
    for (const VLDesktopApplication &application : applications)
        names.append(application.name);
    return names;
}

// Only the Exec line varies. Name, icon and path are fixed because %c, %i and %k expand to them in
// the expected vectors.
VLDesktopApplication applicationWithExec(const QString &exec)
{
    VLDesktopApplication application;
    application.name = QStringLiteral("Viewer");
    application.iconName = QStringLiteral("viewer-icon");
    application.path = QStringLiteral("/apps/viewer.desktop");
    application.exec = exec;
    return application;
}

} // namespace

TEST(DesktopApplications, ExecLinesBecomeArgumentVectorsWithTheFileFilledIn)
{
    // A file name a shell would act on stays one argument, untouched.
    const QString file = QStringLiteral("/tmp/my notes; $(rm -rf ~) `x`.txt");
    // Fully encoded, so that the space in the name becomes %20. This is the form %U is expected to
    // produce, while %f gives the plain path.
    const QString url = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    struct Case
    {
        const char *exec;
        QStringList expected;
    };
    // Quotes group words and are removed, and inside them a backslash keeps the next character
    // literal. %i becomes two arguments, --icon and the icon name. Codes such as %d and %m vanish
    // without leaving empty arguments, and %% is one percent sign. An unknown code, a lone % at
    // the end, or a line with no program before the file gives an empty vector.
    const Case cases[] = {
        {"viewer %f", {"viewer", file}},
        {"viewer %F", {"viewer", file}},
        {"viewer --new-window %U", {"viewer", "--new-window", url}},
        {R"("/opt/My Apps/viewer" --open %f)", {"/opt/My Apps/viewer", "--open", file}},
        {R"(viewer "say \"hi\" \$HOME \\ \`" %f)", {"viewer", R"(say "hi" $HOME \ `)", file}},
        {"viewer --title=%c %i --entry %k %f",
         {"viewer", "--title=Viewer", "--icon", "viewer-icon", "--entry", "/apps/viewer.desktop", file}},
        {"viewer %d %D %n %N %v %m %f", {"viewer", file}},
        {"viewer --zoom=100%% %f", {"viewer", "--zoom=100%", file}},
        {"viewer --file=%f", {"viewer", "--file=" + file}},
        // No file named: it goes at the end.
        {"viewer", {"viewer", file}},
        {"  viewer   --flag  ", {"viewer", "--flag", file}},
        // Malformed lines give nothing to run.
        {R"(viewer "unclosed %f)", {}},
        {"viewer %x", {}},
        {"viewer 100%", {}},
        {"", {}},
        {"%f", {}},
        {"--%u", {}},
        {R"("" %f)", {}},
    };
    for (const Case &c : cases) {
        // An empty vector is the failure result, so the malformed rows are compared in the same
        // way as the good ones.
        EXPECT_EQ(VLDesktopApplications::argumentsForOpening(applicationWithExec(QString::fromUtf8(c.exec)), file),
                  c.expected)
            << c.exec;
    }
}

TEST(DesktopApplications, EntriesThatDoNotParseOrDoNotRunAreSkipped)
{
    vltest::FakeApplications desktop;
    struct Case
    {
        const char *name;
        const char *text;
        bool usable;
    };
    // The rejected rows leave out or spoil something an entry needs: the leading group, a
    // well-formed line, the Application type, a name, or an Exec line that parses. Others are well
    // formed but hidden, meant for a terminal, or name a TryExec program that is not found. A
    // further group after [Desktop Entry] does no harm, and its own Exec is not a reason to
    // reject.
    const Case cases[] = {
        {"good.desktop", "# comment\n[Desktop Entry]\nType=Application\nName=Good\nExec=good\\s--flag %f\n", true},
        {"later-group.desktop", "[Desktop Entry]\nType=Application\nName=G\nExec=g\n[Desktop Action new]\nExec=x\n",
         true},
        {"other-group-first.desktop", "[Something]\nA=b\n[Desktop Entry]\nType=Application\nName=X\nExec=x\n", false},
        {"no-group.desktop", "Type=Application\nName=X\nExec=x\n", false},
        {"garbage-line.desktop", "[Desktop Entry]\nType=Application\nName=X\nthis is not a key\nExec=x\n", false},
        {"open-group.desktop", "[Desktop Entry\nType=Application\nName=X\nExec=x\n", false},
        {"link.desktop", "[Desktop Entry]\nType=Link\nName=X\nURL=http://example.com\n", false},
        {"hidden.desktop", "[Desktop Entry]\nType=Application\nName=X\nExec=x\nHidden=true\n", false},
        {"terminal.desktop", "[Desktop Entry]\nType=Application\nName=X\nExec=x\nTerminal=true\n", false},
        {"no-exec.desktop", "[Desktop Entry]\nType=Application\nName=X\n", false},
        {"no-name.desktop", "[Desktop Entry]\nType=Application\nExec=x\n", false},
        {"bad-exec.desktop", "[Desktop Entry]\nType=Application\nName=X\nExec=x \"open\n", false},
        {"bad-code.desktop", "[Desktop Entry]\nType=Application\nName=X\nExec=x %z\n", false},
        {"missing-tryexec.desktop",
         "[Desktop Entry]\nType=Application\nName=X\nExec=x\nTryExec=no-such-program-anywhere-here\n", false},
    };
    for (const Case &c : cases) {
        const QString path = desktop.writeEntry(QString::fromUtf8(c.name), c.text);
        // The result is an optional, so an entry that cannot be used is simply absent. The file
        // name in the message tells which row failed.
        EXPECT_EQ(VLDesktopApplications::applicationAtPath(path).has_value(), c.usable) << c.name;
    }
    // Same file name as in the table, now with an icon, a translated name and MIME types to read
    // back.
    const auto good = VLDesktopApplications::applicationAtPath(desktop.writeEntry(
        QStringLiteral("good.desktop"),
        "[Desktop Entry]\nType=Application\nName=Good\nName[de]=Gut\nIcon=good-icon\nExec=good\\s--flag %f\n"
        "MimeType=text/plain;image/png;\n"));
    ASSERT_TRUE(good);
    // The Name[de] line must not replace the plain Name.
    EXPECT_EQ(good->name, QStringLiteral("Good"));
    EXPECT_EQ(good->iconName, QStringLiteral("good-icon"));
    // The semicolon after the last type ends the list and adds no empty type.
    EXPECT_EQ(good->mimeTypes, (QStringList{"text/plain", "image/png"}));
    // The entry holds a backslash and an s, which the desktop entry format reads as a space. That
    // happens before the line is split, so "good\s--flag %f" gives three arguments.
    EXPECT_EQ(VLDesktopApplications::argumentsForOpening(*good, QStringLiteral("/a")),
              (QStringList{"good", "--flag", "/a"}));
}

TEST(DesktopApplications, ThePreferredApplicationComesFirstThenEveryOneThatOpensTheType)
{
    vltest::FakeApplications desktop;
    desktop.writeApplication(QStringLiteral("viewer.desktop"), QStringLiteral("Viewer"), QStringLiteral("viewer %f"),
                             QStringLiteral("text/plain;application/pdf;"));
    desktop.writeApplication(QStringLiteral("editor.desktop"), QStringLiteral("Editor"), QStringLiteral("editor %f"),
                             QStringLiteral("text/plain;"));
    desktop.writeApplication(QStringLiteral("alpha.desktop"), QStringLiteral("Alpha"), QStringLiteral("alpha %f"),
                             QStringLiteral("text/plain;"));
    // An entry in a subfolder has an id with a dash in place of the slash. That is why the removed
    // association below names vendor-tool.desktop.
    desktop.writeApplication(QStringLiteral("vendor/tool.desktop"), QStringLiteral("Tool"), QStringLiteral("tool %f"),
                             QStringLiteral("text/plain;"));
    // Claims only an unrelated type, so it can be listed for PDF solely through the added
    // association.
    desktop.writeApplication(QStringLiteral("reader.desktop"), QStringLiteral("Reader"), QStringLiteral("reader %u"),
                             QStringLiteral("application/x-unrelated;"));
    // Claims text/plain but has no Name, so it must not appear in any list below.
    desktop.writeEntry(QStringLiteral("broken.desktop"),
                       "[Desktop Entry]\nType=Application\nExec=x %f\nMimeType=text/plain;\n");
    // The first default is not installed and has to be passed over, which leaves editor.desktop as
    // the preferred one.
    desktop.writeMimeApps("[Default Applications]\n"
                          "text/plain=not-installed.desktop;editor.desktop;\n"
                          "[Added Associations]\n"
                          "application/pdf=reader.desktop;\n"
                          "[Removed Associations]\n"
                          "text/plain=vendor-tool.desktop;\n");
    const VLDesktopApplications applications;

    struct Case
    {
        const char *type;
        const char *preferred; // "" for none
        QStringList listed;
    };
    // After the preferred application, Alpha comes before Viewer although Viewer was written
    // first, so the order is not that of writing.
    const Case cases[] = {
        // The first installed default; the removed one never listed.
        {"text/plain", "Editor", {"Editor", "Alpha", "Viewer"}},
        // A type that inherits text/plain takes its applications.
        {"text/x-csrc", "Editor", {"Editor", "Alpha", "Viewer"}},
        // Nothing chosen: none preferred, the added one first.
        {"application/pdf", "", {"Reader", "Viewer"}},
        {"image/x-no-such-type", "", {}},
    };
    for (const Case &c : cases) {
        const QString type = QString::fromUtf8(c.type);
        const auto preferred = applications.preferredApplicationForType(type);
        // No preferred application is compared as an empty name, which the table writes as "".
        EXPECT_EQ(preferred ? preferred->name : QString(), QString::fromUtf8(c.preferred)) << c.type;
        EXPECT_EQ(namesOf(applications.applicationsForType(type)), c.listed) << c.type;
    }
    // By a file's name, and by a file whose name carries no extension.
    EXPECT_EQ(applications.preferredApplicationForFileName(QStringLiteral("notes.txt"))->name,
              QStringLiteral("Editor"));
    // A name without an extension gives no type to look up, so nothing is preferred.
    EXPECT_FALSE(applications.preferredApplicationForFileName(QStringLiteral("noextension")));
    QTemporaryDir folder;
    // The file's own name says nothing about its type. Both the name passed beside it, paper.pdf,
    // and its first bytes point to PDF.
    const QString cached = QDir(folder.path()).filePath(QStringLiteral("0123456789abcdef0123456789abcdef01234567"));
    QFile file(cached);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    // Closed before the lookup so that the bytes are on disk if the content is read.
    file.close();
    EXPECT_EQ(namesOf(applications.applicationsForFile(cached, QStringLiteral("paper.pdf"))),
              (QStringList{"Reader", "Viewer"}));

    // The current desktop's own choice comes first.
    QFile desktopList(QDir(desktop.configFolder()).filePath(QStringLiteral("testdesk-mimeapps.list")));
    ASSERT_TRUE(desktopList.open(QIODevice::WriteOnly));
    desktopList.write("[Default Applications]\ntext/plain=viewer.desktop;\n");
    desktopList.close();
    // The environment belongs to the whole process, so the old value is kept and put back after
    // the check.
    const QByteArray currentDesktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_CURRENT_DESKTOP", "TestDesk");
    // The applications object was made before this list and this variable were set, so its answer
    // shows that both are consulted when it is asked.
    EXPECT_EQ(applications.preferredApplicationForType(QStringLiteral("text/plain"))->name, QStringLiteral("Viewer"));
    qputenv("XDG_CURRENT_DESKTOP", currentDesktop);
    desktopList.remove();

    // An entry in a more important folder hides the one of the same id.
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("applications"));
    QFile hider(QDir(home.path()).filePath(QStringLiteral("applications/editor.desktop")));
    ASSERT_TRUE(hider.open(QIODevice::WriteOnly));
    hider.write("[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\nHidden=true\n");
    hider.close();
    // Folders are given from most to least important. The hidden entry in home therefore wins over
    // the usable editor.desktop in the data folder, instead of being skipped in favour of it.
    const VLDesktopApplications hidden({home.path(), desktop.dataFolder()}, {desktop.configFolder()});
    // The configuration still names editor.desktop as default, but it is hidden and the other
    // default is not installed. Alpha and Viewer are still listed, yet neither is promoted to
    // preferred.
    EXPECT_FALSE(hidden.preferredApplicationForType(QStringLiteral("text/plain")));
    EXPECT_EQ(namesOf(hidden.applicationsForType(QStringLiteral("text/plain"))), (QStringList{"Alpha", "Viewer"}));
}

TEST(DesktopApplications, TheWorkspaceStartsTheEntrysProgramWithTheFileAndNeverRunsAFile)
{
    vltest::FakeApplications desktop;
    const QString entry = desktop.writeApplication(QStringLiteral("viewer.desktop"), QStringLiteral("Viewer"),
                                                   QStringLiteral("viewer --open %f"), QStringLiteral("text/plain;"));
    QTemporaryDir folder;
    // The space and semicolon would split this name in a shell, so finding it whole in the
    // recorded vector shows that none was involved.
    const QString document = QDir(folder.path()).filePath(QStringLiteral("a; b.txt"));
    const QString script = QDir(folder.path()).filePath(QStringLiteral("run.sh"));
    for (const QString &path : {document, script}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The script gets a shebang line as well as its .sh name, so both its content and its name
        // mark it as a script.
        file.write(path == script ? "#!/bin/sh\necho hi\n" : "text");
    }
    vltest::RecordingWorkspace workspace;
    EXPECT_TRUE(workspace.openFileWithApplication(document, entry));
    // Asserted rather than expected, because first() below needs an element.
    ASSERT_EQ(workspace.started.size(), 1);
    EXPECT_EQ(workspace.started.first(), (QStringList{"viewer", "--open", document}));

    // A script is shown in its folder, not handed to anything.
    EXPECT_TRUE(workspace.openFileWithApplication(script, entry));
    // Still the one start from the document. The call above returned true because showing the
    // folder counts as success.
    EXPECT_EQ(workspace.started.size(), 1);
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened.first().toLocalFile(), folder.path());

    // No entry, or no file: nothing starts.
    EXPECT_FALSE(
        workspace.openFileWithApplication(document, QDir(folder.path()).filePath(QStringLiteral("none.desktop"))));
    // The entry is good here and only the document is missing, the reverse of the call before.
    EXPECT_FALSE(workspace.openFileWithApplication(QDir(folder.path()).filePath(QStringLiteral("gone.txt")), entry));
    // Checked after both refusals, so a start by either of them would show.
    EXPECT_EQ(workspace.started.size(), 1);
}
