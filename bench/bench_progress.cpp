// A whole N = 9999 calculation through the real main window, offscreen, with the progress display
// on against the same calculation with it off, in the same run. Prints the ratio for the whole
// command and for the walk alone ("計算中" to "保存中"), each beside its goal.
#include "tests/support/TestSupport.h"
#include "ui/Form1.h"
#include "forms/DialogSeam.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <benchmark/benchmark.h>

namespace {

struct Timing {
    double whole = 0;
    double walk = 0;
};

Timing calculate(Form1& form, const QString& path, int progress)
{
    Form1Controls& controls = form.controls();
    controls.Check1->setValue(progress);
    controls.Text1->setText(QStringLiteral("9999"));
    forms::DialogSeam::queueSave(path);

    QElapsedTimer clock;
    qint64 walkStart = 0, walkEnd = 0;
    auto connection = QObject::connect(controls.Label3, &forms::StatusLabel::captionChanged, [&](const QString& c) {
        if (c == QStringLiteral("計算中"))
            walkStart = clock.nsecsElapsed();
        else if (c == QStringLiteral("保存中"))
            walkEnd = clock.nsecsElapsed();
    });
    clock.start();
    form.Command1_Click();
    const qint64 whole = clock.nsecsElapsed();
    QObject::disconnect(connection);
    QFile::remove(path);
    return {whole / 1e9, (walkEnd - walkStart) / 1e9};
}

void BM_ProgressOnVersusOff(benchmark::State& state)
{
    const testsupport::CurrentDir dir;
    Form1 form;
    form.show();
    const QString path = dir.filePath(QStringLiteral("bench.csv"));
    Timing off, on;
    for (auto _ : state) {
        const Timing a = calculate(form, path, 0);
        const Timing b = calculate(form, path, 1);
        off.whole += a.whole;
        off.walk += a.walk;
        on.whole += b.whole;
        on.walk += b.walk;
        state.SetIterationTime(b.whole);
    }
    state.counters["off_s"] = off.whole / state.iterations();
    state.counters["on_s"] = on.whole / state.iterations();
    state.counters["ratio_whole"] = on.whole / off.whole;
    state.counters["ratio_walk"] = on.walk / off.walk;
    state.counters["goal"] = 1.5;
}

}  // namespace

BENCHMARK(BM_ProgressOnVersusOff)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    forms::DialogSeam::activate();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
