/*
 * Checks the strip that resizes a panel by feeding it mouse events and comparing the signals it
 * sends. One test runs small scripts of steps against a lone divider and collects start, update
 * and end reports in order. A second puts the divider in a row where each reported delta widens
 * the neighbouring panel, so the strip moves under the pointer during the drag. The last renders
 * the strip to an image and looks for its line by colour.
 */
#include "ui/theme/CustomColors.h"
#include "ui/widgets/PanelDivider.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

class TestPanelDivider : public QObject {
    Q_OBJECT

private slots:
    // A press alone reports nothing: the drag starts with the first sideways move, so a plain
    // click expects an empty list. Each update is the distance since the previous report, so 100
    // to 110 gives 10 and then 107 gives -3.
    void reportsDrags_data()
    {
        // Steps: "press X", "move X [Y]", "release", "rpress X" (right button), "hide".
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("reports");

        QTest::newRow("drag right then back") << QStringList{"press 100", "move 110", "move 107", "release"}
                                              << QStringList{"start", "update 10", "update -3", "end"};
        QTest::newRow("vertical movement is not reported")
            << QStringList{"press 100", "move 100 40", "move 103 60", "move 103 80", "release"}
            << QStringList{"start", "update 3", "end"};
        QTest::newRow("click without moving") << QStringList{"press 100", "release"} << QStringList{};
        QTest::newRow("right button") << QStringList{"rpress 100", "move 150", "release"} << QStringList{};
        QTest::newRow("hidden mid-drag") << QStringList{"press 100", "move 90", "hide"}
                                         << QStringList{"start", "update -10", "end"};
        // The second drag counts from its own press at 50, not from 4 where the first one ended,
        // hence -1.
        QTest::newRow("two drags") << QStringList{"press 0", "move 4", "release", "press 50", "move 49", "release"}
                                   << QStringList{"start", "update 4", "end", "start", "update -1", "end"};
    }
    void reportsDrags()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, reports);

        PanelDivider divider;
        divider.resize(PanelDivider::kWidth, 300);
        divider.show();
        QStringList seen;
        connect(&divider, &PanelDivider::dragStarted, [&] { seen << QStringLiteral("start"); });
        connect(&divider, &PanelDivider::dragUpdated, [&](double dx) { seen << QStringLiteral("update %1").arg(dx); });
        connect(&divider, &PanelDivider::dragEnded, [&] { seen << QStringLiteral("end"); });

        Qt::MouseButton held = Qt::NoButton;
        // A step without a coordinate keeps the last one, so "release" happens where the pointer
        // was left.
        QPointF global(0, 200);
        for (const QString &step : steps) {
            const QStringList parts = step.split(u' ');
            if (parts.size() > 1)
                global.setX(parts.at(1).toDouble());
            if (parts.size() > 2)
                global.setY(parts.at(2).toDouble());
            // The local position is the same in all steps, so the distance can come only from the
            // global one.
            const QPointF local(4, 150);
            if (parts.at(0) == u"press" || parts.at(0) == u"rpress") {
                held = parts.at(0) == u"press" ? Qt::LeftButton : Qt::RightButton;
                QMouseEvent event(QEvent::MouseButtonPress, local, global, held, held, Qt::NoModifier);
                QApplication::sendEvent(&divider, &event);
            } else if (parts.at(0) == u"move") {
                // A move has no button of its own; the held one goes into the set of pressed
                // buttons. A release is the reverse: it names the button, and the set is empty.
                QMouseEvent event(QEvent::MouseMove, local, global, Qt::NoButton, held, Qt::NoModifier);
                QApplication::sendEvent(&divider, &event);
            } else if (parts.at(0) == u"release") {
                QMouseEvent event(QEvent::MouseButtonRelease, local, global, held, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(&divider, &event);
                held = Qt::NoButton;
            } else if (parts.at(0) == u"hide") {
                // No release follows, so the divider has to end the drag itself when it is hidden.
                divider.hide();
            }
        }
        QCOMPARE(seen, reports);
        QVERIFY(!divider.isDragging());
    }

    // The strip moves with the panel it resizes; the deltas must still be the pointer's own.
    void deltasFollowThePointerWhileTheStripMoves()
    {
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *panel = new QWidget;
        panel->setFixedWidth(300);
        auto *divider = new PanelDivider;
        row->addWidget(panel);
        row->addWidget(divider);
        row->addWidget(new QWidget, 1);
        window.resize(900, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        double total = 0;
        connect(divider, &PanelDivider::dragUpdated, [&](double dx) {
            total += dx;
            panel->setFixedWidth(300 + qRound(total));
            // Lays the row out at once rather than on a later event, so the strip has already
            // moved when the next pointer move arrives.
            row->activate();
        });
        QCOMPARE(divider->width(), PanelDivider::kWidth);
        const QPoint start = divider->geometry().center();
        QWindow *handle = window.windowHandle();
        // Events go to the window, in window coordinates, which stay put while the strip moves.
        // Sent to the divider they would be relative to the moving strip.
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QTest::mouseMove(handle, start + QPoint(30, 0));
        QCOMPARE(divider->geometry().center().x(), start.x() + 30);
        QTest::mouseMove(handle, start + QPoint(50, 0));
        QTest::mouseMove(handle, start + QPoint(20, 5));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(20, 5));
        // The pointer goes to +30, +50 and +20, which gives deltas of 30, 20 and -30: a sum of 20,
        // and a panel of 300 + 20.
        QCOMPARE(total, 20.0);
        QCOMPARE(panel->width(), 320);
    }

    void look()
    {
        PanelDivider divider;
        QPalette palette = divider.palette();
        palette.setColor(QPalette::Window, QColor(0x19, 0x19, 0x19));
        divider.setPalette(palette);
        divider.resize(PanelDivider::kWidth, 200);
        QCOMPARE(divider.cursor().shape(), Qt::SplitHCursor);

        const QImage image = divider.grab().toImage();
        const QColor background(0x19, 0x19, 0x19);
        const QColor icon = customColors().iconColor;
        // Half the icon colour over the background.
        const QColor line((icon.red() + background.red()) / 2, (icon.green() + background.green()) / 2,
                          (icon.blue() + background.blue()) / 2);
        // Blending rounds, so each channel may be off by up to 2.
        auto near = [](const QColor &a, const QColor &b) {
            return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
        };
        int lineColumns = 0;
        // Row 100 is the middle of the 200 px height and crosses the line; one matching column
        // means the line is one pixel wide.
        for (int x = 0; x < image.width(); ++x)
            lineColumns += near(image.pixelColor(x, 100), line) ? 1 : 0;
        QCOMPARE(lineColumns, 1);
        int lineRows = 0;
        for (int y = 0; y < image.height(); ++y)
            lineRows += near(image.pixelColor(3, y), line) ? 1 : 0;
        QCOMPARE(lineRows, PanelDivider::kLineHeight);
        // Just above the line's upper end, then level with its middle at columns 0 and 7 on either
        // side: all plain background.
        QVERIFY(near(image.pixelColor(3, 100 - PanelDivider::kLineHeight / 2 - 2), background));
        QVERIFY(near(image.pixelColor(0, 100), background));
        QVERIFY(near(image.pixelColor(7, 100), background));
    }
};

QTEST_MAIN(TestPanelDivider)
#include "tst_PanelDivider.moc"
