// Reading and writing the value-to-text forms of saved files, the XML forms of
// lists, and plain text taken out of a large rich-text element.
#include "foundation/VLArray.h"
#include "foundation/VLColor.h"
#include "foundation/VLDate.h"
#include "foundation/VLNumber.h"
#include "foundation/VLString.h"
#include "foundation/VLXML.h"
#include "platform/VLXMLElement.h"

#include <QColor>
#include <QDateTime>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

constexpr int kValues = 100000;

template <typename Make>
QStringList texts(Make make)
{
    QStringList list;
    list.reserve(kValues);
    for (int i = 0; i < kValues; ++i)
        list.append(make(i));
    return list;
}

void BM_FloatWrite(benchmark::State &state)
{
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i)
            benchmark::DoNotOptimize(VLNumber::cgFloatStringValue(i * 1.2345678));
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_FloatWrite)->Unit(benchmark::kMillisecond);

void BM_FloatRead(benchmark::State &state)
{
    const QStringList in = texts([](int i) { return VLNumber::cgFloatStringValue(i * 1.2345678); });
    for (auto _ : state) {
        for (const QString &text : in)
            benchmark::DoNotOptimize(VLNumber::cgFloatNumberFromString(text));
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_FloatRead)->Unit(benchmark::kMillisecond);

void BM_IntegerBooleanCharCheckStateRoundTrip(benchmark::State &state)
{
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i) {
            benchmark::DoNotOptimize(VLNumber::integerNumberFromString(VLNumber::integerStringValue(qint64(i) * 7919)));
            benchmark::DoNotOptimize(VLNumber::booleanNumberFromString(VLNumber::booleanStringValue(bool(i & 1))));
            benchmark::DoNotOptimize(VLNumber::charNumberFromString(VLNumber::charStringValue(32 + i % 90)));
            benchmark::DoNotOptimize(
                VLNumber::checkedStateNumberFromString(VLNumber::checkedStateStringValue(i % 3 - 1)));
        }
    }
    state.SetItemsProcessed(state.iterations() * kValues * 4);
}
BENCHMARK(BM_IntegerBooleanCharCheckStateRoundTrip)->Unit(benchmark::kMillisecond);

void BM_ColorRoundTrip(benchmark::State &state)
{
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i) {
            const QColor color = QColor::fromRgb(QRgb(0xFF000000u | quint32(i) * 2654435761u));
            benchmark::DoNotOptimize(VLColor::colorWithHexARGB(VLColor::hexString(color)));
        }
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_ColorRoundTrip)->Unit(benchmark::kMillisecond);

QList<QDateTime> dates()
{
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    QList<QDateTime> list;
    list.reserve(kValues);
    for (int i = 0; i < kValues; ++i)
        list.append(QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 97003, Qt::UTC));
    return list;
}

void BM_DateWrite(benchmark::State &state)
{
    const QList<QDateTime> in = dates();
    for (auto _ : state) {
        for (const QDateTime &date : in)
            benchmark::DoNotOptimize(VLDate::vlStringValue(date));
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_DateWrite)->Unit(benchmark::kMillisecond);

void BM_DateRead(benchmark::State &state)
{
    QStringList in;
    for (const QDateTime &date : dates())
        in.append(VLDate::vlStringValue(date));
    for (auto _ : state) {
        for (const QString &text : in)
            benchmark::DoNotOptimize(VLDate::vlDateFromString(text));
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_DateRead)->Unit(benchmark::kMillisecond);

void BM_CleanedString(benchmark::State &state)
{
    QString text;
    for (int i = 0; i < kValues; ++i)
        text.append(i % 1000 == 0 ? QChar(0x0B) : QChar(u'a' + i % 26));
    for (auto _ : state)
        benchmark::DoNotOptimize(VLString::cleanedString(text));
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_CleanedString)->Unit(benchmark::kMillisecond);

void BM_TypedArrayWriteAndRead(benchmark::State &state)
{
    QVariantList refs;
    refs.reserve(kValues);
    for (int i = 0; i < kValues; ++i)
        refs.append(QStringLiteral("ID-%1").arg(i));
    for (auto _ : state) {
        const auto element =
            VLArray::freshXMLElementNamed(refs, QStringLiteral("topic-nodes"), QStringLiteral("topic-node-ref"));
        benchmark::DoNotOptimize(
            VLArray::objectWithXMLElement(element, QStringLiteral("NSString"), QStringLiteral("topic-node-ref")));
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_TypedArrayWriteAndRead)->Unit(benchmark::kMillisecond);

void BM_RichTextPlainText(benchmark::State &state)
{
    // A long note: runs of text with breaks, paragraphs and hyperlinks.
    QString xml = QStringLiteral("<rich-text xml:space=\"preserve\">");
    for (int i = 0; i < kValues / 10; ++i) {
        xml += QStringLiteral("<text-run>Paragraph %1 with some words<br/>and a second line<p/></text-run>").arg(i);
        if (i % 10 == 0)
            xml += QStringLiteral("<hyperlink url=\"http://example.com\"><text-run>link</text-run></hyperlink>");
    }
    xml += QStringLiteral("</rich-text>");
    const auto element = VLXMLElement::initWithXMLString(xml);
    for (auto _ : state)
        benchmark::DoNotOptimize(VLXML::extractStringFromRichTextElement(element));
    state.SetItemsProcessed(state.iterations() * (kValues / 10));
}
BENCHMARK(BM_RichTextPlainText)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
