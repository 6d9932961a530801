// A bare Qt window that quits right after its first frame: the floor for the app's start-up.
#include <QApplication>
#include <QTimer>
#include <QWidget>

class FirstFrameWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!_drawn) {
            _drawn = true;
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
    }

private:
    bool _drawn = false;
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    FirstFrameWindow window;
    window.resize(1200, 760);
    window.show();
    return app.exec();
}
