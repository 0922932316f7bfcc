// vl_soak: seeded random edits on a generated map, checked by save and
// reopen and by undoing and redoing each round whole (see MapSoak.h).
//
//   vl_soak [--seed N] [--steps N] [--topics N] [--round N] [--window]
//           [--keep-going] [--failures DIR] [--leave-out KIND,...] [--verbose]
//   vl_soak --replay DIR      replays the failed round left in DIR
//
// The application object runs in a home of its own (settings, logs, caches
// and scratch folders in a temporary folder), on the offscreen platform
// unless QT_QPA_PLATFORM says otherwise.

#include "MapSoak.h"

#include "app/VLApplication.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: vl_soak [--seed N] [--steps N] [--topics N] [--round N] [--window] [--keep-going]\n"
                         "               [--failures DIR] [--leave-out KIND,...] [--verbose]\n"
                         "       vl_soak --replay DIR\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    VLMapSoakOptions options;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        const bool hasValue = i + 1 < argc;
        auto value = [&]() { return QString::fromLocal8Bit(argv[++i]); };
        if (!std::strcmp(argument, "--seed") && hasValue)
            options.seed = value().toULongLong();
        else if (!std::strcmp(argument, "--steps") && hasValue)
            options.steps = value().toLongLong();
        else if (!std::strcmp(argument, "--topics") && hasValue)
            options.topics = value().toInt();
        else if (!std::strcmp(argument, "--round") && hasValue)
            options.roundSteps = value().toInt();
        else if (!std::strcmp(argument, "--failures") && hasValue)
            options.failureFolder = QDir(value()).absolutePath();
        else if (!std::strcmp(argument, "--replay") && hasValue)
            options.replayFolder = QDir(value()).absolutePath();
        else if (!std::strcmp(argument, "--leave-out") && hasValue)
            options.leftOut = value().split(QLatin1Char(','));
        else if (!std::strcmp(argument, "--window"))
            options.window = true;
        else if (!std::strcmp(argument, "--keep-going"))
            options.keepGoing = true;
        else if (!std::strcmp(argument, "--verbose"))
            options.verbose = true;
        else
            return usage();
    }
    if (options.steps < 1 || options.topics < 1)
        return usage();

    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    for (const char *variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const QString folder = home.filePath(QString::fromLatin1(variable));
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(variable, QFile::encodeName(folder));
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    VLApplication app(argc, argv);
    VLApplication::installProviders(false);

    VLMapSoak soak(options);
    VLMapSoakResult result;
    const bool ok = soak.run(&result);
    std::printf("%s: %lld steps in %lld rounds on a map of %d topics (seed %llu%s): %.1f s editing (%.0f steps/s), "
                "%.1f s in all (%.0f steps/s)\n",
                ok ? "passed" : "FAILED", static_cast<long long>(result.steps), static_cast<long long>(result.rounds),
                options.topics, static_cast<unsigned long long>(options.seed), options.window ? ", window shown" : "",
                result.editSeconds, result.editSeconds > 0 ? double(result.steps) / result.editSeconds : 0.0,
                result.totalSeconds, result.totalSeconds > 0 ? double(result.steps) / result.totalSeconds : 0.0);
    if (result.failedRounds > 0)
        std::printf("%d round(s) failed\n", result.failedRounds);
    if (!result.frequentWarnings.isEmpty()) {
        std::printf("Warnings and errors logged, most frequent first:\n");
        for (const QString &line : result.frequentWarnings)
            std::printf("%s\n", qPrintable(line));
    }
    return ok ? 0 : 1;
}
