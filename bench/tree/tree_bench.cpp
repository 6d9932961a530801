// Measures the file tree on large folders, in process, with the real FileTreeView shown under
// the offscreen platform:
//   generate DIR      creates DIR/flat (10,000 entries in one folder) and DIR/tree (100,000
//                     files in 600 folders), unless DIR/.complete exists
//   first-rows DIR    time from setRootFolder(DIR/flat) to its rows painted
//   search DIR TEXT   time from setSearchText(TEXT) over DIR/tree to the whole result painted
//                     (names, then the search inside files), and to the name matches painted
//   typing DIR TEXT   types TEXT one character every 120 ms over DIR/tree, then clears it, and
//                     reports the longest single event the UI thread handled (its own CPU time
//                     and wall time), and the longest time it did not get round to its event loop
//   idle TEXT         the same with no folder: the harness's own noise on this machine
//   generate-content DIR   creates DIR/content: 100,000 notes of about 4 KB (400 MB) in 500
//                     folders, the word "lighthouse" in every 1,000th, unless it exists
//   content DIR TEXT  time of the search inside files over DIR/content, the engine alone
//                     (case-insensitive); content-exact the same, case-sensitive
//   typing-content DIR TEXT   as typing, over DIR/content: name and content search together
// Every mode prints one line "<name> <milliseconds...>" for the run script.
#include "ui/panels/FileTreeModel.h"
#include "core/storage/ContentSearch.h"
#include "ui/panels/FileTreeView.h"
#include "core/storage/AppConfig.h"
#include "core/storage/AppConfigService.h"
#include "core/storage/FileManager.h"
#include "core/util/AtomicFile.h"
#include "ui/theme/CustomColors.h"
#include "core/theme/ThemeModel.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
qint64 threadCpuNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Times every event the UI thread handles from its event loop (nested deliveries count in the
// outer one): the longest is the longest the thread could not answer the user.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool recording = false;
    qint64 longestCpu = 0;
    qint64 longestWall = 0;
    QByteArray longestWhat;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++_depth;
        const qint64 cpu = threadCpuNanoseconds();
        _wall.restart();
        const int type = event->type();
        const QByteArray what = receiver->metaObject()->className();
        const bool result = QApplication::notify(receiver, event);
        const qint64 spentCpu = threadCpuNanoseconds() - cpu;
        const qint64 spentWall = _wall.nsecsElapsed();
        --_depth;
        if (recording) {
            if (spentCpu > longestCpu) {
                longestCpu = spentCpu;
                longestWhat = what + " event " + QByteArray::number(type);
            }
            longestWall = std::max(longestWall, spentWall);
        }
        return result;
    }

private:
    int _depth = 0;
    QElapsedTimer _wall;
};

const char *const kWords[] = {"report", "notes", "photo", "draft", "summary", "invoice", "meeting", "todo",
                              "Budget", "Plan", "letter", "scan"};
const char *const kExtensions[] = {".md", ".txt", ".png", ".yaml", ".jpg", ".test"};

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

int generate(const QString &dir)
{
    if (QFile::exists(dir + "/.complete"))
        return 0;
    QDir(dir).removeRecursively();
    const QString flat = dir + "/flat";
    QDir().mkpath(flat);
    // 10,000 entries: 500 folders and 9,500 files.
    for (int i = 0; i < 500; ++i)
        QDir().mkpath(QStringLiteral("%1/%2-%3").arg(flat, kWords[i % 12]).arg(i));
    for (int i = 0; i < 9500; ++i)
        if (!touch(QStringLiteral("%1/%2-%3%4").arg(flat, kWords[i % 12]).arg(i).arg(kExtensions[i % 6])))
            return 1;
    // 100,000 files: 40 top folders of 15 folders of about 167 files each.
    const QString tree = dir + "/tree";
    int made = 0;
    for (int top = 0; top < 40; ++top) {
        for (int sub = 0; sub < 15; ++sub) {
            const QString folder = QStringLiteral("%1/area-%2/%3-%4").arg(tree).arg(top).arg(kWords[(top + sub) % 12]).arg(sub);
            QDir().mkpath(folder);
            for (int i = 0; made < 100000 && i < 167; ++i, ++made) {
                const int n = made * 7919 % 100003;
                if (!touch(QStringLiteral("%1/%2-%3%4").arg(folder, kWords[n % 12]).arg(n).arg(kExtensions[n % 6])))
                    return 1;
            }
        }
    }
    touch(dir + "/.complete");
    std::printf("generated %d files\n", made);
    return 0;
}

// 100,000 notes of about 4 KB in 500 folders, with text drawn from a small vocabulary; the
// planted word is in every 1,000th.
int generateContent(const QString &dir)
{
    const QString content = dir + "/content";
    if (QFile::exists(content + "/.complete"))
        return 0;
    QDir(content).removeRecursively();
    static const char *const kVocabulary[] = {
        "the",    "and",     "garden", "river",  "morning", "letter", "budget", "quiet",   "window", "paper",
        "coffee", "meeting", "north",  "stone",  "summer",  "travel", "market", "evening", "bridge", "orange",
        "of",     "a",       "to",     "in",     "with",    "plan",   "notes",  "review",  "cloud",  "field"};
    const char *const extensions[] = {".md", ".txt", ".yaml", ".test"};
    quint32 state = 2463534242u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    QByteArray text;
    for (int file = 0; file < 100000; ++file) {
        const QString folder = QStringLiteral("%1/part-%2/%3").arg(content).arg(file / 20000).arg(file / 200 % 100);
        if (file % 200 == 0)
            QDir().mkpath(folder);
        text.clear();
        int column = 0;
        while (text.size() < 4000) {
            const char *word = kVocabulary[next() % 30];
            text += word;
            column += int(std::strlen(word)) + 1;
            if (column > 70) {
                text += '\n';
                column = 0;
            } else {
                text += ' ';
            }
        }
        if (file % 1000 == 500)
            text.insert(2000, " Lighthouse ");
        QFile out(QStringLiteral("%1/note-%2%3").arg(folder).arg(file).arg(extensions[file % 4]));
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            return 1;
    }
    touch(content + "/.complete");
    return 0;
}

int contentSearch(const QString &dir, const QString &text, Qt::CaseSensitivity sensitivity, int runs)
{
    ContentSearch::Options options;
    options.sensitivity = sensitivity;
    std::printf("content");
    for (int run = 0; run < runs; ++run) {
        std::atomic<int> hits = 0;
        QElapsedTimer timer;
        timer.start();
        ContentSearch::searchFiles(dir + "/content", text, options, [&hits](ContentHit) { ++hits; });
        const qint64 spent = timer.nsecsElapsed();
        if (hits == 0)
            return 1;
        std::printf(" %.2f", spent / 1e6);
    }
    std::printf("\n");
    return 0;
}

// Records when the view's viewport last painted.
class PaintProbe : public QObject {
public:
    qint64 lastPaint = -1;
    const QElapsedTimer *clock = nullptr;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            lastPaint = clock->nsecsElapsed();
        return false;
    }
};

// Finds the longest stretch in which the UI thread's event loop did not run: a 1 ms timer that
// notes how late each tick comes.
class BlockProbe : public QObject {
public:
    explicit BlockProbe(const QElapsedTimer &clock) : _clock(clock)
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        connect(&_timer, &QTimer::timeout, this, [this] {
            const qint64 now = _clock.nsecsElapsed();
            if (_last >= 0)
                gaps.push_back(now - _last);
            _last = now;
        });
        _timer.start();
    }
    double longestMs() const { return gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end()) / 1e6; }
    double percentileMs(double p) const
    {
        if (gaps.empty())
            return 0;
        std::vector<qint64> sorted = gaps;
        std::sort(sorted.begin(), sorted.end());
        return sorted[size_t(p * double(sorted.size() - 1))] / 1e6;
    }
    std::vector<qint64> gaps;

private:
    const QElapsedTimer &_clock;
    QTimer _timer;
    qint64 _last = -1;
};

// The settings the tree reads, over a Documents folder of their own.
struct TreeSettings {
    QTemporaryDir documents;
    FileManager files{documents.path()};
    std::unique_ptr<AppConfigService> config;

    TreeSettings()
    {
        QCoro::waitFor(files.initialize());
        config = std::make_unique<AppConfigService>(files);
        // Written beforehand and quietly: the first listing would write and announce the
        // defaults on standard output, which carries the figures.
        QDir().mkpath(QFileInfo(config->configFile()).path());
        writeFileAtomically(config->configFile(), AppConfig().toJsonString());
    }
};

struct Harness {
    QElapsedTimer clock;
    TreeSettings settings;
    FileTreeView view{*settings.config};
    PaintProbe paints;
    qint64 lastChange = -1;

    Harness()
    {
        clock.start();
        paints.clock = &clock;
        view.viewport()->installEventFilter(&paints);
        const auto changed = [this] { lastChange = clock.nsecsElapsed(); };
        FileTreeModel *model = view.treeModel();
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model, changed);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, model, changed);
        QObject::connect(model, &QAbstractItemModel::modelReset, model, changed);
        QObject::connect(model, &QAbstractItemModel::dataChanged, model, changed);
        view.resize(300, 900);
        view.show();
    }

    // Runs the event loop until the model has nothing pending and the rows it changed last have
    // been painted; returns when (in nanoseconds) that paint came, or -1 when nothing changed.
    qint64 settle(qint64 since)
    {
        while (view.treeModel()->isBusy()) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (clock.nsecsElapsed() - since > 120'000'000'000LL)
                return -1;
        }
        const qint64 idleAt = clock.nsecsElapsed();
        for (;;) {
            if (lastChange >= since && paints.lastPaint >= lastChange)
                return paints.lastPaint;
            if (clock.nsecsElapsed() - idleAt > (lastChange >= since ? 5'000'000'000LL : 300'000'000LL))
                return -1;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
};

int firstRows(const QString &dir, int runs)
{
    std::printf("first-rows");
    for (int run = 0; run < runs; ++run) {
        Harness harness;
        QApplication::processEvents();
        const qint64 start = harness.clock.nsecsElapsed();
        harness.view.setRootFolder(dir + "/flat");
        const qint64 shown = harness.settle(start);
        if (shown < 0 || harness.view.treeModel()->rowCount() != 10000)
            return 1;
        std::printf(" %.2f", (shown - start) / 1e6);
    }
    std::printf("\n");
    return 0;
}

int search(const QString &dir, const QString &text, int runs)
{
    QByteArray whole = "search";
    QByteArray names = "names";
    for (int run = 0; run < runs; ++run) {
        Harness harness;
        harness.view.setRootFolder(dir + "/tree");
        harness.settle(0);
        // The first paint after the name matches replaced the rows.
        qint64 replacedAt = -1;
        qint64 namesShown = -1;
        QObject::connect(harness.view.treeModel(), &FileTreeModel::treeReplaced, [&] {
            replacedAt = harness.clock.nsecsElapsed();
        });
        const qint64 start = harness.clock.nsecsElapsed();
        harness.view.setSearchText(text);
        while (replacedAt < 0 || harness.paints.lastPaint < replacedAt)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        namesShown = harness.paints.lastPaint;
        const qint64 shown = harness.settle(start);
        if (shown < 0 || harness.view.treeModel()->rowCount() == 0)
            return 1;
        whole += QByteArray(" ") + QByteArray::number((shown - start) / 1e6, 'f', 2);
        names += QByteArray(" ") + QByteArray::number((namesShown - start) / 1e6, 'f', 2);
    }
    std::printf("%s\n%s\n", whole.constData(), names.constData());
    return 0;
}

int typing(TimedApplication &app, const QString &dir, const QString &text, const QString &folder = "/tree")
{
    Harness harness;
    harness.view.setRootFolder(dir.isEmpty() ? QString() : dir + folder);
    harness.settle(0);
    BlockProbe probe(harness.clock);
    app.recording = true;
    int typed = 0;
    QTimer keys;
    keys.setInterval(120);
    QObject::connect(&keys, &QTimer::timeout, [&] {
        if (typed < text.size())
            harness.view.setSearchText(text.left(++typed));
    });
    keys.start();
    while (typed < text.size())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    keys.stop();
    harness.settle(harness.clock.nsecsElapsed());
    // Some idle time after the last result, then clear the search as a user would.
    const qint64 until = harness.clock.nsecsElapsed() + 300'000'000;
    while (harness.clock.nsecsElapsed() < until)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    harness.view.setSearchText({});
    harness.settle(harness.clock.nsecsElapsed());
    app.recording = false;
    std::printf("typing %.2f %.2f %.2f %.2f %s\n", app.longestCpu / 1e6, app.longestWall / 1e6, probe.longestMs(),
                probe.percentileMs(0.99), app.longestWhat.constData());
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    TimedApplication app(argc, argv);
    setAppliedCustomColors(CustomColors::fromTheme(ThemeModel::dark()));
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    const QString dir = args.value(2);
    const int runs = qEnvironmentVariableIntValue("RUNS") > 0 ? qEnvironmentVariableIntValue("RUNS") : 5;
    if (mode == "generate")
        return generate(dir);
    if (mode == "first-rows")
        return firstRows(dir, runs);
    if (mode == "search")
        return search(dir, args.value(3), runs);
    if (mode == "typing")
        return typing(app, dir, args.value(3));
    if (mode == "idle")
        return typing(app, {}, args.value(2));
    if (mode == "generate-content")
        return generateContent(dir);
    if (mode == "content")
        return contentSearch(dir, args.value(3), Qt::CaseInsensitive, runs);
    if (mode == "content-exact")
        return contentSearch(dir, args.value(3), Qt::CaseSensitive, runs);
    if (mode == "typing-content")
        return typing(app, dir, args.value(3), "/content");
    std::fprintf(stderr, "usage: bench_tree generate|first-rows|search|typing|idle|generate-content|content|"
                         "content-exact|typing-content DIR [TEXT]\n");
    return 2;
}
