// Runs a fuzz target's entry point over a corpus (the files and
// folders named on the command line), for compilers without libFuzzer.
// A file whose name starts with "hostile-" must not open.

#include "FuzzTarget.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(path).isDir()) {
            QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files.append(it.next());
        } else {
            files.append(path);
        }
    }
    files.sort();
    int failures = 0;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "Cannot read %s\n", qPrintable(path));
            ++failures;
            continue;
        }
        const QByteArray data = file.readAll();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
        const bool hostile = QFileInfo(path).fileName().startsWith(QStringLiteral("hostile-"));
        if (hostile && vlFuzzLastInputOpened()) {
            std::fprintf(stderr, "%s opened although it is hostile\n", qPrintable(path));
            ++failures;
        }
        std::printf("%s %s\n", vlFuzzLastInputOpened() ? "opened " : "refused", qPrintable(QFileInfo(path).fileName()));
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "No corpus given\n");
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
