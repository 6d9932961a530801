// Opening a 5,000-note stream: the note stream editor (read and parse off the UI thread, model,
// layout, first frame at the end of the list) against reading and parsing the file alone.
#include "ui/editors/NoteListView.h"
#include "ui/editors/NoteStreamEditor.h"
#include "core/notes/YamlService.h"
#include "core/storage/FileManager.h"
#include "core/util/AtomicFile.h"
#include "core/util/ServiceLocator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// Takes the upper of the two middle values when the count is even; the default 9 rounds give index
// 4. The list must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

NoteList generate(int count)
{
    const QStringList words = {"buy", "milk", "call", "the", "plumber", "about", "leak", "review", "pull",
                               "request", "meeting", "at", "noon", "remember", "to", "water", "plants"};
    const QStringList icons = {QString(), QString::fromUcs4(U"\u2705"), QString::fromUcs4(U"\U0001F4DD"),
                               QString::fromUcs4(U"\U0001F4CC")};
    NoteList notes;
    quint32 seed = 7;
    for (int i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps at 32 bits, so the sequence, and with it the file, is the same
        // on every run.
        seed = seed * 1103515245u + 12345u;
        // Gives 3 to 32 words, so that the cards differ in height.
        const int length = 3 + int((seed >> 16) % 30);
        QStringList text;
        for (int w = 0; w < length; ++w)
            text << words[int(((seed >> (w % 16)) + quint32(w)) % quint32(words.size()))];
        QString joined = text.join(u' ');
        // Notes 0, 17, 34 and so on get a line break, which puts multi-line text through the YAML
        // and the layout.
        if (i % 17 == 0)
            joined += QStringLiteral("\nsecond line");
        // The first of the four icons is empty, so every fourth note has none.
        notes << Note(joined, icons[i % icons.size()]);
    }
    return notes;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 9;

    QTemporaryDir folder;
    // The editor saves through the file manager, as in the app.
    FileManager files(folder.path());
    serviceLocator().registerInstance<FileManager>(&files);
    const QString path = folder.filePath(QStringLiteral("notes.yaml"));
    // Written once, before any timing; every round reads this same file.
    writeFileAtomically(path, YamlService::notesToYaml(generate(count)).toUtf8());

    std::vector<double> parseMs, openMs;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const NoteList notes = YamlService::notesFromYaml(QString::fromUtf8(readWholeFile(path)));
        parseMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        // A wrong count ends the run with 1, while a fault in the opened editor, checked below,
        // ends it with 2.
        if (notes.size() != count)
            return 1;

        timer.restart();
        {
            // The inner scope destroys the editor before the next round, after its opening time
            // has been taken.
            NoteStreamEditor editor(path);
            editor.resize(900, 700);
            editor.show();
            // The notes read off the UI thread, the first frame, and the jump to the end queued
            // after it, then that frame painted.
            while (!editor.isLoaded())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            editor.repaint();
            openMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            QScrollBar *bar = editor.noteList()->verticalScrollBar();
            // Confirms that the timed frame really showed the end of the full list.
            if (bar->value() != bar->maximum() || editor.notes().size() != count)
                return 2;

            // Done once, after the last opening has been recorded, so that scrolling and resizing
            // cannot affect the opening times.
            if (round == rounds - 1) {
                // Scrolling the whole list a page at a time, each page painted.
                std::vector<double> pageMs;
                // At least 1, since a step of 0 would keep the loop below from ending. With a
                // maximum of 1,000 and a step of 300 it paints at 0, 300, 600 and 900.
                const int step = qMax(1, editor.noteList()->viewport()->height());
                for (int value = 0; value <= bar->maximum(); value += step) {
                    QElapsedTimer page;
                    page.start();
                    bar->setValue(value);
                    editor.noteList()->viewport()->repaint();
                    pageMs.push_back(double(page.nsecsElapsed()) / 1e6);
                }
                std::printf("scroll: %zu pages, median %.2f ms, p99 %.2f ms per page\n", pageMs.size(),
                            median(pageMs), percentile(pageMs, 0.99));

                // Narrowing the window lays every card out again at the new width.
                std::vector<double> resizeMs;
                // Runs from 880 down to 600 in steps of 20, which makes 15 widths.
                for (int width = 880; width >= 600; width -= 20) {
                    QElapsedTimer resize;
                    resize.start();
                    editor.resize(width, 700);
                    // Layout and paint are both called directly, so their cost falls inside the
                    // timed span and is not left to the event loop.
                    editor.noteList()->layoutNow();
                    editor.noteList()->viewport()->repaint();
                    resizeMs.push_back(double(resize.nsecsElapsed()) / 1e6);
                }
                std::printf("resize: %zu widths, median %.2f ms, p99 %.2f ms per width\n", resizeMs.size(),
                            median(resizeMs), percentile(resizeMs, 0.99));
            }
        }
    }
    const double parse = median(parseMs);
    const double open = median(openMs);
    std::printf("notes: %d, file: %lld bytes\n", count, static_cast<long long>(QFileInfo(path).size()));
    std::printf("read+parse (YamlService): median %.1f ms\n", parse);
    std::printf("open in the editor:       median %.1f ms\n", open);
    // The target is only printed; a higher ratio does not change the exit code.
    std::printf("ratio open/parse: %.2fx (target <= 2x)\n", open / parse);
    return 0;
}
