// How long the rich text view's document takes to build for big items: RTF
// through the program's reader, and plain text in one font.
#include "viewer/rich_text.h"
#include "viewer/rtf_reader.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

constexpr size_t mib16 = size_t(16) << 20;

std::string repeat_rtf(const std::string& head, const std::string& piece)
{
    std::string rtf = head;
    // The loop stops less than one piece past 16 MiB, so this room, with one byte for the closing
    // brace, spares the appends a reallocation.
    rtf.reserve(mib16 + piece.size() + 1);
    while (rtf.size() < mib16)
        rtf += piece;
    rtf += '}';
    return rtf;
}

void read_rtf_bench(benchmark::State& state, const std::string& rtf)
{
    for (auto _ : state) {
        // A fresh document each round, held by pointer so that it can be destroyed inside the
        // pause and not at the end of the scope.
        auto doc = std::make_unique<QTextDocument>();
        vell::read_rtf(rtf, *doc);
        benchmark::DoNotOptimize(doc->characterCount());
        state.PauseTiming(); // the document's destruction is not the reader's
        doc.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rtf.size()));
}

// Four style changes in every short paragraph: the most fragments per byte.
void BM_ReadRtf16MiB_Formatted(benchmark::State& state)
{
    // Static, so the text is built once, before the timed loop, and is still there if the library
    // calls this function again.
    static const std::string rtf = repeat_rtf("{\\rtf1\\ansi{\\colortbl;\\red255\\green0\\blue0;}",
                                              "{\\b bold} plain caf\\'e9 \\u8364? {\\cf1 c}\\par\n");
    read_rtf_bench(state, rtf);
}

// One style, 70-character paragraphs: text as a word processor writes it.
void BM_ReadRtf16MiB_Paragraphs(benchmark::State& state)
{
    static const std::string rtf =
        repeat_rtf("{\\rtf1\\ansi ", "Lorem ipsum dolor sit amet, consectetur adipiscing elit caf\\'e9.\\par\n");
    read_rtf_bench(state, rtf);
}

// Mostly picture data, which is skipped.
void BM_ReadRtf16MiB_Picture(benchmark::State& state)
{
    // The brace that repeat_rtf adds ends the picture group; the one appended here ends the outer
    // group.
    static const std::string rtf =
        repeat_rtf("{\\rtf1\\ansi Caption\\par{\\pict\\pngblip ", "89504e470d0a1a0a0000000d49484452") + "}";
    read_rtf_bench(state, rtf);
}

void fill_bench(benchmark::State& state, const std::u16string& text)
{
    QFont font("DejaVu Sans");
    font.setPointSize(12);
    for (auto _ : state) {
        auto doc = std::make_unique<QTextDocument>();
        vell::fill_plain_text(text, *doc, font);
        benchmark::DoNotOptimize(doc->characterCount());
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    // Two bytes a unit: a round of 16,777,216 units counts as 33,554,432 bytes, twice the size of
    // an RTF round.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}

void BM_PlainText16Mi_Lines(benchmark::State& state)
{
    static const std::u16string text = [] {
        std::u16string t;
        while (t.size() < mib16)
            t += u"Lorem ipsum dolor sit amet, consectetur adipiscing elit caf\u00E9.\r\n";
        return t;
    }();
    fill_bench(state, text);
}

// One run of equal letters without a line break, the opposite extreme to the short lines above.
void BM_PlainText16Mi_OneLine(benchmark::State& state)
{
    static const std::u16string text(mib16, u'x');
    fill_bench(state, text);
}

} // namespace

// Three fixed rounds replace the library's own search for a count that fills its minimum time.
BENCHMARK(BM_ReadRtf16MiB_Formatted)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadRtf16MiB_Paragraphs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadRtf16MiB_Picture)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainText16Mi_Lines)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainText16Mi_OneLine)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    // Must come before the QGuiApplication, which picks its platform plugin when constructed;
    // offscreen needs no display, and a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fonts need this object alive; it also takes Qt's own options out of argv before the
    // benchmark library parses the rest.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
