// A map converted by the converter program opens in the application: a
// generated FreeMind map goes through `vellumar-convert` as the application
// runs it, and the package it writes opens in a window whose canvas shows
// every topic.

#include "WindowTestSupport.h"
#include "converter/ImportTreeGenerator.h"

#include "converter/VLConverterJob.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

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
    const int topics = countTopics(tree);
    const QString input = work.filePath(QStringLiteral("generated.mm"));
    ASSERT_TRUE(importtest::writeTree(tree, QStringLiteral("mm"), input));

    VLConverterJob job;
    job.operation = VLConverterJob::Convert;
    job.inputFile = input;
    job.outputFile = work.filePath(QStringLiteral("generated.vl5import"));
    job.importer = QStringLiteral("FreeMind");
    job.exporter = VLConverterJob::NativeFormatName;
    const QString jobPath = work.filePath(QStringLiteral("job"));
    ASSERT_TRUE(importtest::writeFile(jobPath, job.XMLData()));
    QProcess converter;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), work.filePath(QStringLiteral("home")));
    converter.setProcessEnvironment(environment);
    converter.start(QFileInfo(QStringLiteral(VL_VELLUMAR_BINARY)).dir().filePath(QStringLiteral("vellumar-convert")),
                    {QStringLiteral("convert"), VLConverterJob::encodedPath(jobPath)});
    ASSERT_TRUE(converter.waitForFinished(120000));
    ASSERT_EQ(converter.exitCode(), 0) << converter.readAllStandardOutput().constData()
                                       << converter.readAllStandardError().constData();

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
    EXPECT_TRUE(QTest::qWaitFor([&] { return vltest::settled(canvas, topics); }, 60000))
        << canvas->mapVisualController()->visualCount() << " of " << topics << " topics shown";
    const auto root = document->vellumarDocument()->maps().first()->rootTopicNode();
    EXPECT_EQ(root->selfAndAllSubtopics().size(), topics);
    EXPECT_EQ(root->topic()->plainTextTitle(), tree.title);
    vltest::closeAllDocuments();
}

} // namespace
