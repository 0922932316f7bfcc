#pragma once

#include <QCoreApplication>

#include <benchmark/benchmark.h>

// The main of a benchmark whose model code wants a Qt application object (for
// its event loop and settings) and no windowing.
#define VL_BENCHMARK_MAIN_WITH_CORE_APPLICATION()                                                                      \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        QCoreApplication application(argc, argv);                                                                      \
        benchmark::Initialize(&argc, argv);                                                                            \
        benchmark::RunSpecifiedBenchmarks();                                                                           \
        benchmark::Shutdown();                                                                                         \
        return 0;                                                                                                      \
    }

// The same with a GUI application object, off screen unless a platform is
// named: model code that reads the installed fonts (a new document's default
// theme does) needs one.
#include <QGuiApplication>

#define VL_BENCHMARK_MAIN_WITH_GUI_APPLICATION()                                                                       \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                            \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                                   \
        QGuiApplication application(argc, argv);                                                                       \
        benchmark::Initialize(&argc, argv);                                                                            \
        benchmark::RunSpecifiedBenchmarks();                                                                           \
        benchmark::Shutdown();                                                                                         \
        return 0;                                                                                                      \
    }

// The same with a widget application object, for benchmarks of views and
// panels.
#include <QApplication>

#define VL_BENCHMARK_MAIN_WITH_WIDGETS_APPLICATION() VL_BENCHMARK_MAIN_WITH_WIDGETS_APPLICATION_AFTER((void)argv)

// The same, `first` (a statement that may use argv) run before anything else:
// the application's start-up settings, say.
#define VL_BENCHMARK_MAIN_WITH_WIDGETS_APPLICATION_AFTER(first)                                                        \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        first;                                                                                                         \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                            \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                                   \
        QApplication application(argc, argv);                                                                          \
        benchmark::Initialize(&argc, argv);                                                                            \
        benchmark::RunSpecifiedBenchmarks();                                                                           \
        benchmark::Shutdown();                                                                                         \
        return 0;                                                                                                      \
    }
