// Keystroke cost in the Markdown editor's text field against a plain QPlainTextEdit without
// highlighting, in a generated 1 MB, 20,000-line Markdown file, at its middle and at its end.
// A keystroke is measured from the key press to the end of the frame that shows it: the
// insertion, the restyle of its line, the layout and the paint of what Qt marks dirty. Both
// fields are shown side by side in one process and measured in alternating batches so that they
// share conditions. Each keystroke is timed twice: wall-clock time, and the UI thread's CPU time,
// which leaves out the waits for a core when other processes share the machine.
#include "ui/editors/markup/MEditableText.h"
#include "ui/editors/markup/MTextEditingController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTextBlock>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// The outline loop adds one line per pass, so the file has exactly this many lines. All generated
// text is ASCII, so a count of QString characters is also a count of UTF-8 bytes and can be held
// against kBytes.
constexpr int kLines = 20000;
constexpr qsizetype kBytes = 1024 * 1024;

// Works in two passes: the outline goes down first with empty paragraph lines, then the bytes
// still missing from kBytes are shared out among those lines. The fixed seed gives the same text
// on every run, so results can be compared between runs.
QString generateMarkdown()
{
    static const char *const words[] = {"alpha", "river",  "stone", "window", "garden", "signal", "paper", "cloud",
                                        "north", "copper", "light", "table",  "orbit",  "meadow", "quiet", "lamp"};
    static const char *const marks[][2] = {{"**", "**"}, {"_", "_"},   {"`", "`"},
                                           {"==", "=="}, {"~~", "~~"}, {"__", "__"}};
    QRandomGenerator random(20240601);
    // Returns at least the asked length, running over by part of the last word, and callers that
    // need an exact size cut it. The word count starts afresh in each call, so the sixth, twelfth
    // and later sixth words of a sentence carry a mark pair.
    auto sentence = [&](qsizetype length) {
        QString text;
        int word = 0;
        while (text.size() < length) {
            if (!text.isEmpty())
                text += u' ';
            QString w = QString::fromLatin1(words[random.bounded(16)]);
            if (++word % 6 == 0) {
                const auto &mark = marks[random.bounded(6)];
                w = QString::fromLatin1(mark[0]) + w + QString::fromLatin1(mark[1]);
            }
            text += w;
        }
        return text;
    };

    // A repeating outline: headings, blank lines, lists, a rule, and paragraph lines whose length
    // is set afterwards so that the whole file comes to 1 MB.
    QStringList lines;
    QList<int> paragraphLines;
    // 20,000 lines make 800 full cycles of 25, and the default case takes 12 lines of each, so
    // 9,600 paragraph lines share the remaining bytes.
    for (int i = 0; lines.size() < kLines; ++i) {
        switch (i % 25) {
        case 0:
            lines << QStringLiteral("# Chapter %1").arg(i / 25);
            break;
        case 1:
        case 8:
        case 15:
        case 21:
            lines << QString();
            break;
        case 7:
            lines << QStringLiteral("## Section %1").arg(i);
            break;
        case 14:
            lines << QStringLiteral("### Part %1").arg(i);
            break;
        case 16:
        case 17:
        case 18:
            lines << QStringLiteral("- ") + sentence(30);
            break;
        case 19:
        case 20:
            // Cases 19 and 20 give the numbers 1 and 2, so every cycle starts its own numbered
            // list.
            lines << QStringLiteral("%1. ").arg(i % 25 - 18) + sentence(30);
            break;
        case 24:
            lines << QStringLiteral("---");
            break;
        default:
            // The index is noted before the empty line is appended, so it points at that line.
            paragraphLines << lines.size();
            lines << QString();
        }
    }
    qsizetype fixed = lines.size() - 1; // the line feeds
    for (const QString &line : lines)
        fixed += line.size();
    // The remainder goes out one character at a time to the first lines. With 1,000 bytes left for
    // 300 lines, each gets 3 and the first 100 get a fourth. The cut in the loop below may fall
    // inside a mark pair and leave it open.
    const qsizetype each = (kBytes - fixed) / paragraphLines.size();
    qsizetype longer = (kBytes - fixed) % paragraphLines.size();
    for (int index : paragraphLines)
        lines[index] = sentence(each + 8).left(each + (longer-- > 0 ? 1 : 0));
    return lines.join(u'\n');
}

struct Stats {
    double median;
    double p99;
};

// Takes its own copy to sort, which leaves the caller's list in order. The list must not be empty.
// For 640 samples the median is the mean of indexes 319 and 320, and p99 is the nearest rank:
// ceil(633.6) - 1 = index 633, with six samples above it.
Stats stats(QList<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const qsizetype n = samples.size();
    const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    const qsizetype p99 = std::min<qsizetype>(n - 1, qsizetype(std::ceil(0.99 * double(n))) - 1);
    return {median, samples[p99]};
}

// Counts only the calling thread, so it has to be read on the UI thread, and only the difference
// between two readings means anything.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Sample {
    double wall;
    double cpu;
};

// One keystroke, from press to painted frame, in milliseconds.
Sample keystroke(QPlainTextEdit *edit, Qt::Key key, const QString &text)
{
    QElapsedTimer timer;
    timer.start();
    const double cpu = threadCpuMs();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    // sendEvent delivers the key before it returns, so the edit itself is already done when the
    // release is sent.
    QApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(edit, &release);
    QApplication::processEvents(); // the update request: paints the dirty region
    return {double(timer.nsecsElapsed()) / 1e6, threadCpuMs() - cpu};
}

// The middle is block 10,000, which the outline makes the heading "# Chapter 400"; the last line
// is a "---" rule. Keystrokes are therefore measured at the end of those two kinds of line.
void placeCursor(QPlainTextEdit *edit, bool atEnd)
{
    QTextCursor cursor(edit->document());
    if (atEnd) {
        cursor.movePosition(QTextCursor::End);
    } else {
        cursor = QTextCursor(edit->document()->findBlockByNumber(edit->document()->blockCount() / 2));
        cursor.movePosition(QTextCursor::EndOfBlock);
    }
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
    // Lets the scroll and its repaint finish here, so that they are not charged to the first
    // keystroke.
    QApplication::processEvents();
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString markdown = generateMarkdown();
    std::printf("markup: file of %lld bytes, %lld lines\n", qlonglong(markdown.toUtf8().size()),
                qlonglong(markdown.count(u'\n') + 1));

    QWidget window;
    window.resize(1600, 800);
    QFont font = window.font();
    font.setPixelSize(14);

    auto *plain = new QPlainTextEdit(&window);
    plain->setFont(font);
    plain->setFrameShape(QFrame::NoFrame);
    plain->setGeometry(0, 0, 800, 800);
    MTextEditingController controller;
    auto *markup = new MEditableText(&controller, &window);
    markup->setGeometry(800, 0, 800, 800);
    window.show();
    window.activateWindow();
    // Showing the window is dealt with before the clock starts, which keeps it out of the opening
    // times.
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    plain->setPlainText(markdown);
    // repaint paints at once instead of queueing an update, so the time taken to open includes the
    // first frame.
    plain->viewport()->repaint();
    const double plainOpen = msSince(timer);
    timer.restart();
    controller.setText(markdown);
    markup->viewport()->repaint();
    const double markupOpen = msSince(timer);
    QApplication::processEvents();
    // Timings are worth comparing only if both fields hold the same document. The plain field is
    // checked by its number of blocks, the markup field by its full text as well.
    if (controller.text() != markdown || plain->document()->blockCount() != controller.document()->blockCount()) {
        std::printf("markup: the fields do not hold the file\n");
        return 1;
    }

    const int rounds = 40;
    const int pairsPerBatch = 8; // a letter and a backspace each
    // Decides only the wording of the last line printed; the exit code stays 0 when a target is
    // missed.
    bool withinTarget = true;
    for (const bool atEnd : {false, true}) {
        // Index 0 is the plain field and index 1 the markup field, in the same order as edits
        // below.
        QList<double> wall[2];
        QList<double> cpu[2];
        QPlainTextEdit *edits[2] = {plain, markup};
        for (QPlainTextEdit *edit : edits) {
            placeCursor(edit, atEnd);
            for (int i = 0; i < 10; ++i) { // warm-up
                keystroke(edit, Qt::Key_X, QStringLiteral("x"));
                keystroke(edit, Qt::Key_Backspace, QString());
            }
        }
        for (int round = 0; round < rounds; ++round) {
            for (int which = 0; which < 2; ++which) {
                // The focus change is processed before the batch, outside the timed keystrokes.
                edits[which]->setFocus(); // typing happens in the focused field, caret and all
                QApplication::processEvents();
                for (int i = 0; i < pairsPerBatch; ++i) {
                    // A braced list is evaluated from left to right, so the letter is in before
                    // the backspace removes it. Both are kept as samples: 40 rounds of 8 pairs
                    // give 640 for each field and place.
                    for (const Sample sample : {keystroke(edits[which], Qt::Key_X, QStringLiteral("x")),
                                                keystroke(edits[which], Qt::Key_Backspace, QString())}) {
                        wall[which] << sample.wall;
                        cpu[which] << sample.cpu;
                    }
                }
            }
        }
        // Each letter is taken out by its backspace, so any difference here means that a key was
        // lost or did something else, and the samples do not measure what they claim.
        if (controller.text() != markdown) {
            std::printf("markup: the keystrokes did not cancel out\n");
            return 1;
        }
        const char *where = atEnd ? "end" : "middle";
        const Stats baseWall = stats(wall[0]), oursWall = stats(wall[1]);
        const Stats baseCpu = stats(cpu[0]), oursCpu = stats(cpu[1]);
        std::printf("markup: keystroke at the %s, %lld each, wall: plain QPlainTextEdit median %.3f ms p99 %.3f ms; "
                    "markup field median %.3f ms p99 %.3f ms\n",
                    where, qlonglong(wall[1].size()), baseWall.median, baseWall.p99, oursWall.median, oursWall.p99);
        std::printf("markup: keystroke at the %s, %lld each, UI thread CPU: plain median %.3f ms p99 %.3f ms; "
                    "markup field median %.3f ms p99 %.3f ms\n",
                    where, qlonglong(cpu[1].size()), baseCpu.median, baseCpu.p99, oursCpu.median, oursCpu.p99);
        const double ratio = oursWall.median / baseWall.median;
        const double cpuRatio = oursCpu.median / baseCpu.median;
        std::printf("markup: keystroke at the %s: ratio %.2fx wall, %.2fx CPU at the median (target <= 1.5x); "
                    "p99 %.2f ms wall, %.2f ms CPU (target < 16 ms)\n",
                    where, ratio, cpuRatio, oursWall.p99, oursCpu.p99);
        // Both places have to pass. The CPU ratio and the wall-clock p99 are printed but do not
        // count here.
        withinTarget = withinTarget && ratio <= 1.5 && oursCpu.p99 < 16;
    }

    timer.restart();
    controller.setPreviewMode(true);
    markup->viewport()->repaint();
    const double toPreview = msSince(timer);
    timer.restart();
    controller.setPreviewMode(false);
    markup->viewport()->repaint();
    const double toEdit = msSince(timer);
    std::printf("markup: open 1 MB: plain %.1f ms, markup field %.1f ms; switch to preview %.1f ms, back %.1f ms\n",
                plainOpen, markupOpen, toPreview, toEdit);
    std::printf("markup: restyle %s (median ratio on wall time, p99 on UI thread CPU time)\n",
                withinTarget ? "within target" : "OUT OF TARGET");
    return 0;
}
