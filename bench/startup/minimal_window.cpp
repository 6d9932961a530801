// A bare Qt window that quits right after its first frame: the floor for the app's start-up.
// With "--text" it also draws a line of text, so the floor includes setting up fonts, which
// any window that shows words pays for.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

class FirstFrameWindow : public QWidget {
public:
    explicit FirstFrameWindow(bool withText) : _withText(withText) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (_withText) {
            QPainter painter(this);
            painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Minimal window"));
        }
        if (!_drawn) {
            _drawn = true;
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
    }

private:
    bool _withText;
    bool _drawn = false;
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    FirstFrameWindow window(QCoreApplication::arguments().contains(QStringLiteral("--text")));
    window.resize(1200, 760);
    window.show();
    return app.exec();
}
