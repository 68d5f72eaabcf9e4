/*
 * Obtains a password in one of three ways: from the first line of a file, typed twice at the
 * terminal, or made up at random. The typed way runs from AskPassword through ask, which keeps an
 * EchoOff alive for the reading of one line. EchoOff and the signal handler share the saved
 * terminal settings and a flag in globals, because a handler receives nothing but the signal
 * number. CanAskPassword tells a caller beforehand whether the typed way is open.
 */
#include "adminpassword.h"

#include "command.h"

#include <QByteArray>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Terminal echo is off while a password is typed; it comes back when the reading ends,
// and also when the person interrupts the program meanwhile.
termios g_saved{};
// Set to 1 after g_saved is filled and the echo is really off, so the handler never applies
// settings that were not read. volatile sig_atomic_t is the type a signal handler may access.
volatile std::sig_atomic_t g_echoOff = 0;

extern "C" void restoreEchoAndDie(int sig) {
    if (g_echoOff)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    // With the default action back in place, the raised signal ends the process as that signal,
    // and a shell sees an interruption instead of an ordinary exit.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

class EchoOff {
public:
    // When standard input is no terminal, tcgetattr fails and the object changes nothing; the line
    // is then read as it comes.
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &g_saved) != 0)
            return;
        termios quiet = g_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the Enter key while ECHO is off, so the next prompt starts on a new
        // line.
        quiet.c_lflag |= ECHONL;
        m_oldInt = std::signal(SIGINT, restoreEchoAndDie);
        m_oldTerm = std::signal(SIGTERM, restoreEchoAndDie);
        m_oldHup = std::signal(SIGHUP, restoreEchoAndDie);
        // TCSANOW: what was typed ahead stays readable.
        if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0)
            g_echoOff = 1;
    }
    ~EchoOff() {
        if (g_echoOff)
            tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
        // Cleared after the terminal is restored and before the earlier handlers return; a signal
        // between these steps at worst applies the same saved settings twice.
        g_echoOff = 0;
        std::signal(SIGINT, m_oldInt);
        std::signal(SIGTERM, m_oldTerm);
        std::signal(SIGHUP, m_oldHup);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    void (*m_oldInt)(int) = SIG_DFL;
    void (*m_oldTerm)(int) = SIG_DFL;
    void (*m_oldHup)(int) = SIG_DFL;
};

// One line of standard input without its line end; false at end of input.
bool readLine(QByteArray& line) {
    line.clear();
    for (;;) {
        const int c = std::fgetc(stdin);
        // A last line without a line end still counts: "abc" followed by end of input gives true,
        // end of input at once gives false.
        if (c == EOF)
            return !line.isEmpty();
        if (c == '\n')
            break;
        line.append(static_cast<char>(c));
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

QString ask(const char* prompt) {
    QByteArray line;
    bool got = false;
    {
        EchoOff quiet; // before the prompt: nothing typed after it shows
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        got = readLine(line);
    }
    const QString text = QString::fromUtf8(line);
    // The typed bytes are overwritten as soon as they are decoded, ahead of both the throw and the
    // return. sodium_memzero is used because a plain memset on a dying buffer may be optimised
    // away.
    sodium_memzero(line.data(), static_cast<size_t>(line.size()));
    if (!got)
        throw CommandError(QStringLiteral("没有输入密码"));
    return text;
}

} // namespace

QString PasswordFromFile(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw CommandError(QStringLiteral("无法读取密码文件 %1(%2)").arg(file, FileProblem(f)));
    // QFile::readLine keeps the line end, so "\n" goes first and then the "\r" before it: "pw\r\n"
    // becomes "pw". Blanks stay part of the password.
    QByteArray line = f.readLine();
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    const QString password = QString::fromUtf8(line);
    sodium_memzero(line.data(), static_cast<size_t>(line.size()));
    if (password.isEmpty())
        throw CommandError(QStringLiteral("密码文件 %1 的第一行是空的").arg(file));
    return password;
}

bool CanAskPassword() {
    return isatty(STDIN_FILENO) == 1;
}

QString AskPassword(const QString& userName) {
    const QByteArray prompt = QStringLiteral("用户 %1 的密码:").arg(userName).toUtf8();
    // An empty first answer uses up one of the three tries without asking for the repetition.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString first = ask(prompt.constData());
        if (first.isEmpty()) {
            std::fputs("密码不能为空。\n", stderr);
            continue;
        }
        const QString second = ask("再输入一次密码:");
        if (first == second)
            return first;
        std::fputs("两次输入的密码不一致。\n", stderr);
    }
    throw CommandError(QStringLiteral("没有设定密码:密码为空或两次输入不一致"));
}

QString GeneratePassword() {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0)
        throw CommandError(QStringLiteral("无法初始化随机数来源"));
    // No 0/O, 1/l/I: the password is read off a screen and typed.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    // Leaves out the terminating zero: 24 capitals, 25 small letters and 8 digits make 57.
    // randombytes_uniform(57) gives 0 to 56, each equally likely.
    const uint32_t size = sizeof(alphabet) - 1;
    QString password;
    for (int i = 0; i < 20; ++i)
        password.append(QLatin1Char(alphabet[randombytes_uniform(size)]));
    return password;
}
