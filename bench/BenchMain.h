#pragma once

#include <QCoreApplication>

#include <benchmark/benchmark.h>

// The main of a benchmark whose model code wants a Qt application object (for
// its event loop and settings) and no windowing.
#define VL_BENCHMARK_MAIN_WITH_CORE_APPLICATION()                                                                  \
    int main(int argc, char **argv)                                                                                \
    {                                                                                                              \
        QCoreApplication application(argc, argv);                                                                  \
        benchmark::Initialize(&argc, argv);                                                                        \
        benchmark::RunSpecifiedBenchmarks();                                                                       \
        benchmark::Shutdown();                                                                                     \
        return 0;                                                                                                  \
    }

#include <QGuiApplication>

// The same for a benchmark whose model code reaches fonts (a new document's
// default theme), which want a GUI application; no display is needed.
#define VL_BENCHMARK_MAIN_WITH_GUI_APPLICATION()                                                                   \
    int main(int argc, char **argv)                                                                                \
    {                                                                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                               \
        QGuiApplication application(argc, argv);                                                                   \
        benchmark::Initialize(&argc, argv);                                                                        \
        benchmark::RunSpecifiedBenchmarks();                                                                       \
        benchmark::Shutdown();                                                                                     \
        return 0;                                                                                                  \
    }
