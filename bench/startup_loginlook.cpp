// A second, informative floor of bench_startup: the login window's look in Qt Widgets
// alone (the same size, the key picture, the two labels, boxes and buttons, all in the
// Song face through the shipped font mapping), without a database, a setting or any of
// the program's layers. The program against it shows what those cost; this against the
// hello world shows what the window's look itself costs. Stops itself (SIGSTOP) once
// painted and quits when continued, as the hello world does. Links Qt Widgets alone.

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <filesystem>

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

// Twips at 96 dots per inch, as the program lays the window out.
constexpr int px(int twips) {
    return (twips + 7) / 15;
}
QRect at(int left, int top, int width, int height) {
    return QRect(px(left), px(top), px(width), px(height));
}
} // namespace

int main(int argc, char** argv) {
    // The font mapping beside the build's bench folder (share/orlevan), as the program's.
    std::error_code ec;
    const auto conf = std::filesystem::canonical("/proc/self/exe", ec).parent_path().parent_path() /
                      "share" / "orlevan" / "fonts.conf";
    if (!ec && std::filesystem::exists(conf, ec))
        setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("宋体"), 9));
    Q_INIT_RESOURCE(resources);
    QImageReader reader(QStringLiteral(":/images/key.png"), "png");
    reader.setAutoDetectImageFormat(false);
    const QPixmap key = QPixmap::fromImage(reader.read());
    QApplication::setWindowIcon(QIcon(key));

    QWidget window(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowStaysOnTopHint);
    window.setWindowTitle(QStringLiteral("用户登陆"));
    window.setFixedSize(px(4125), px(1275));
    auto* picture = new QLabel(&window);
    picture->setGeometry(at(120, 120, 600, 705));
    picture->setPixmap(key);
    picture->setScaledContents(true);
    for (const auto& [text, top] :
         {std::pair{QStringLiteral("用户名:"), 180}, std::pair{QStringLiteral("密码:"), 540}}) {
        auto* l = new QLabel(text, &window);
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->adjustSize();
        l->move(px(960), px(top));
    }
    auto* user = new QLineEdit(QStringLiteral("admin"), &window);
    user->setGeometry(at(1680, 120, 2295, 300));
    auto* password = new QLineEdit(&window);
    password->setGeometry(at(1680, 480, 2295, 300));
    password->setEchoMode(QLineEdit::Password);
    (new QPushButton(QStringLiteral("登陆"), &window))->setGeometry(at(1680, 840, 855, 375));
    (new QPushButton(QStringLiteral("取消"), &window))->setGeometry(at(3000, 840, 975, 375));
    new StopAtFirstPaint(&window);
    window.show();
    password->setFocus();
    return app.exec();
}
