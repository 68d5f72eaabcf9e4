// The floor of bench_startup: a Qt Widgets hello world, one label in a window, which stops
// itself (SIGSTOP) once painted, as the program does for the benchmark, and quits when
// continued. Links Qt Widgets and nothing else.

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <csignal>

namespace {
class StopAtFirstPaint : public QObject {
public:
    explicit StopAtFirstPaint(QWidget* window) : QObject(window) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, this, [] {
                std::raise(SIGSTOP);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_painted = false;
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Hello, world"));
    new StopAtFirstPaint(&label);
    label.show();
    return app.exec();
}
