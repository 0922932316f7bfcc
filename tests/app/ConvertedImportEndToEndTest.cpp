// A map converted by the converter program opens in the application: a
// generated FreeMind map goes through `vellumar-convert` as the application
// runs it, and the package it writes opens in a window whose canvas shows
// every topic.  And a map the application saved is exported to every
// format; the MindManager and Project files come back as the same topics.

#include "WindowTestSupport.h"
#include "converter/ImportDescription.h"
#include "converter/ImportTreeGenerator.h"

#include "converter/VLConverterJob.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLError.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Runs the job as the application runs the converter; its exit status,
// or -1 when it did not finish.
int runConverter(const VLConverterJob &job, const QTemporaryDir &work, QByteArray *output = nullptr)
{
    // The job travels as an XML file in the test's own directory, and the program gets just the
    // encoded path of that file.
    const QString jobPath = work.filePath(QStringLiteral("job"));
    if (!importtest::writeFile(jobPath, job.XMLData()))
        return -1;
    QProcess converter;
    // The configuration and cache directories are moved into the temporary directory, so that the
    // converter neither reads the user's settings nor leaves anything among them.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), work.filePath(QStringLiteral("home")));
    converter.setProcessEnvironment(environment);
    // The converter is looked for beside the application's binary, whose path is built in as a
    // macro.
    converter.start(QFileInfo(QStringLiteral(VL_VELLUMAR_BINARY)).dir().filePath(QStringLiteral("vellumar-convert")),
                    {QStringLiteral("convert"), VLConverterJob::encodedPath(jobPath)});
    // Two minutes in milliseconds. A program that could not be started also gives false here, so
    // it yields -1 as well.
    if (!converter.waitForFinished(120000))
        return -1;
    // Filled for a failed run too, as the callers print it with their expectations. On the two
    // early returns above it is left untouched.
    if (output)
        *output = converter.readAllStandardOutput() + converter.readAllStandardError();
    // After a crash the exit code has no meaning, so -1 is returned and cannot be mistaken for
    // success.
    return converter.exitStatus() == QProcess::NormalExit ? converter.exitCode() : -1;
}

// The topic itself counts as one, so a leaf gives 1 and a root with two leaves gives 3.
int countTopics(const VLImportedTopic &topic)
{
    int count = 1;
    for (const VLImportedTopic &child : topic.children)
        count += countTopics(child);
    return count;
}

TEST(ConvertedImport, AFreeMindMapConvertedByTheProgramOpensWithEveryTopicOnTheCanvas)
{
    QTemporaryDir work;
    // Without folds, so that every topic is on the canvas.
    const VLImportedTopic tree = importtest::keepOnly(importtest::generateTree(5, 250), importtest::Carried::Notes);
    // The expected number is counted from the tree that was really written, so it keeps up with
    // the generator if that changes.
    const int topics = countTopics(tree);
    const QString input = work.filePath(QStringLiteral("generated.mm"));
    ASSERT_TRUE(importtest::writeTree(tree, QStringLiteral("mm"), input));

    VLConverterJob job;
    job.operation = VLConverterJob::Convert;
    job.inputFile = input;
    job.outputFile = work.filePath(QStringLiteral("generated.vl5import"));
    job.importer = QStringLiteral("FreeMind");
    job.exporter = VLConverterJob::NativeFormatName;
    QByteArray output;
    // An assertion, since without the package there is nothing to open. The converter's own output
    // is the message if it fails.
    ASSERT_EQ(runConverter(job, work, &output), 0) << output.constData();

    vltest::closeAllDocuments();
    VLDocumentArchitecture &architecture = VLApplication::sharedApplication()->documentArchitecture();
    const auto document = architecture.openDocumentAtPath(job.outputFile);
    ASSERT_TRUE(document);
    // The converted package opens as a new, untitled document.
    EXPECT_TRUE(document->fileURL().isEmpty());
    auto *window = dynamic_cast<VLMainWindowController *>(document->mainWindowController());
    ASSERT_TRUE(window && window->window());
    window->window()->resize(1200, 800);
    VLSCanvasView *canvas = window->selectedMapViewController()->mapView();
    // The canvas gets up to a minute to show the topics. If that runs out, the message tells how
    // many had arrived.
    EXPECT_TRUE(QTest::qWaitFor([&] { return vltest::settled(canvas, topics); }, 60000))
        << canvas->mapVisualController()->visualCount() << " of " << topics << " topics shown";
    const auto root = document->vellumarDocument()->maps().first()->rootTopicNode();
    // The model is counted apart from the canvas, so that topics lost in the conversion can be
    // told from topics that were not drawn.
    EXPECT_EQ(root->selfAndAllSubtopics().size(), topics);
    EXPECT_EQ(root->topic()->plainTextTitle(), tree.title);
    vltest::closeAllDocuments();
}

TEST(ConvertedImport, AMapTheApplicationSavedIsExportedToEveryFormatAndComesBackFromMindManagerAndProject)
{
    QTemporaryDir work;
    const auto document = vltest::newDocumentAsKeyWindow();
    ASSERT_TRUE(document);
    const auto map = document->vellumarDocument()->selectedMap();
    const auto root = map->rootTopicNode();
    root->topic()->setPlainTextTitle(QStringLiteral("Spring fair"));
    const auto stalls = root->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Stalls"));
    // The notes, the ampersand in a title and the nesting below Stalls give the way back something
    // to lose. With the root, Stalls, its two children and Music the map has five topics, the
    // number expected again after reopening.
    stalls->topic()->setPlainTextTopicNotes(QStringLiteral("Ten tables"));
    stalls->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Cakes & jam"));
    stalls->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Books"));
    const auto music = root->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Music"));
    // The line runs from Music to Stalls, and the start topic is checked at the end to see that
    // its direction survived.
    VLDTopicNode::createLinkLineFromTopicNode(music, stalls);
    const QString saved = work.filePath(QStringLiteral("fair.vl5"));
    VLError error;
    ASSERT_TRUE(document->saveToURL(saved, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error))
        << error.localizedDescription().toStdString();
    // Description and identifier are copied out as strings before the document closes, because the
    // comparison happens long after this map is gone.
    const QString topics = importtest::describe(*root);
    const QString mapId = map->vlObjectId();
    vltest::closeAllDocuments();

    VLConverterJob job;
    job.operation = VLConverterJob::Convert;
    job.inputFile = saved;
    job.importer = VLConverterJob::NativeFormatName;
    // The map to export is named by its identifier, not by its title or position.
    job.selectedMaps = {mapId};
    // One job is reused with another exporter and output file each round. These are expectations,
    // so one failing format does not keep the others from being tried.
    for (const char *format : {"Text", "Opml", "Word", "PowerPoint", "Project", "MindManager"}) {
        job.exporter = QLatin1String(format);
        job.outputFile = work.filePath(QStringLiteral("fair-") + job.exporter);
        QByteArray output;
        EXPECT_EQ(runConverter(job, work, &output), 0) << format << output.constData();
        EXPECT_GT(QFileInfo(job.outputFile).size(), 0) << format;
    }

    for (const char *format : {"MindManager", "Project"}) {
        VLConverterJob back;
        back.operation = VLConverterJob::Convert;
        // The files carry the format's name after a dash and no extension, so the importer is
        // named outright below instead of being left to the file's name.
        back.inputFile = work.filePath(QStringLiteral("fair-") + QLatin1String(format));
        back.outputFile = work.filePath(QStringLiteral("fair-%1.vl5import").arg(QLatin1String(format)));
        back.importer = QLatin1String(format);
        back.exporter = VLConverterJob::NativeFormatName;
        QByteArray output;
        ASSERT_EQ(runConverter(back, work, &output), 0) << format << output.constData();
        const vltest::OpenedMap opened = vltest::openMapInWindowAtPath(back.outputFile, 5);
        ASSERT_TRUE(opened.canvas) << format;
        EXPECT_TRUE(vltest::settled(opened.canvas, 5)) << format;
        const auto reopened = opened.document->vellumarDocument()->maps().first();
        // Both trees are turned into text by the same function, so a difference shows up as
        // readable lines. This is a comparison with the map before it was saved, across export and
        // import.
        EXPECT_EQ(importtest::describe(*reopened->rootTopicNode()).toStdString(), topics.toStdString()) << format;
        // Asserted, because the next line takes the first link line without looking.
        ASSERT_EQ(reopened->linkLines().size(), 1) << format;
        EXPECT_EQ(reopened->linkLines().first()->linkLineStartTopicNode()->topic()->plainTextTitle(),
                  QStringLiteral("Music"));
        // Closed within the loop, so that the second format is opened without the first one's
        // window around.
        vltest::closeAllDocuments();
    }
}

} // namespace
