#pragma once

// A network between the program and the test server that a test can spoil: a TCP port on
// 127.0.0.1 (chosen by the system, so that builds running at the same time never clash)
// whose connections are passed on to the server's Unix socket. The test can stall it (the
// connections stay open and nothing more is passed on in either direction, as a network
// that goes silent), let it flow again, or cut it (every connection is closed, as a
// network that breaks). It runs on a thread of its own, so that it goes on while the
// program waits for the server.

#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

class TcpProxy {
public:
    // Passes connections on to the server whose socket lives in socketFolder.
    explicit TcpProxy(const QString& socketFolder)
        : m_serverSocket(socketFolder.toStdString() + "/.s.PGSQL.5432") {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listen, 16) != 0)
            qFatal("TcpProxy: cannot listen on 127.0.0.1");
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            qFatal("TcpProxy: no pipe");
        m_thread = std::thread([this] { run(); });
    }
    ~TcpProxy() {
        m_giveUp = true;
        for (std::thread& t : m_timers)
            t.join();
        m_stop = true;
        wake();
        m_thread.join();
        for (const auto& [a, b] : m_pairs) {
            ::close(a);
            ::close(b);
        }
        ::close(m_listen);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    quint16 port() const { return m_port; }

    // A location of database through the proxy.
    QString location(const QString& database, const QString& extra = QString()) const {
        return QStringLiteral("postgresql://127.0.0.1:%1/%2?user=postgres%3")
            .arg(m_port)
            .arg(database, extra.isEmpty() ? QString() : QLatin1Char('&') + extra);
    }

    void stall() { setMode(Mode::Stall); }
    void flow() { setMode(Mode::Flow); }
    // Closes every connection now; later ones are passed on again.
    void cut() {
        m_cutRequested = true;
        wake();
        while (m_cutRequested)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The same, after ms milliseconds, while the caller waits for the server.
    void cutAfter(int ms) {
        m_timers.emplace_back([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            cut();
        });
    }
    // Stalls once ready() says so (asked every few milliseconds, on a thread of its own,
    // until it does or the proxy goes).
    void stallWhen(std::function<bool()> ready) {
        m_timers.emplace_back([this, ready = std::move(ready)] {
            while (!m_giveUp && !ready())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            stall();
        });
    }
    // Connections accepted so far.
    int accepted() const { return m_accepted; }

private:
    enum class Mode { Flow, Stall };

    void setMode(Mode m) {
        m_mode = m;
        wake();
    }
    void wake() {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &c, 1);
    }

    int connectServer() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, m_serverSocket.c_str(), sizeof a.sun_path - 1);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }

    // Passes what one side has on to the other; false when either side ended.
    static bool pass(int from, int to) {
        char buffer[65536];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, std::size_t(n - done));
            if (w <= 0)
                return false;
            done += w;
        }
        return true;
    }

    void run() {
        while (!m_stop) {
            if (m_cutRequested) {
                for (const auto& [a, b] : m_pairs) {
                    ::shutdown(a, SHUT_RDWR);
                    ::close(a);
                    ::close(b);
                }
                m_pairs.clear();
                m_cutRequested = false;
            }
            const bool flowing = m_mode == Mode::Flow;
            // The pairs polled this round; one accepted below waits for the next round.
            const std::size_t polled = flowing ? m_pairs.size() : 0;
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (flowing)
                for (const auto& [a, b] : m_pairs) {
                    fds.push_back({a, POLLIN, 0});
                    fds.push_back({b, POLLIN, 0});
                }
            if (::poll(fds.data(), nfds_t(fds.size()), 1000) <= 0)
                continue;
            if (fds[1].revents) {
                char drain[64];
                while (::read(m_wake[0], drain, sizeof drain) > 0) {
                }
            }
            if (fds[0].revents & POLLIN) {
                const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    ++m_accepted;
                    const int server = connectServer();
                    if (server < 0)
                        ::close(client);
                    else
                        m_pairs.emplace_back(client, server);
                }
            }
            if (!flowing)
                continue;
            std::vector<std::pair<int, int>> kept;
            for (std::size_t i = 0; i < m_pairs.size(); ++i) {
                const auto [a, b] = m_pairs[i];
                const short ra = i < polled ? fds[2 + 2 * i].revents : short(0);
                const short rb = i < polled ? fds[3 + 2 * i].revents : short(0);
                bool alive = true;
                if (ra)
                    alive = pass(a, b);
                if (alive && rb)
                    alive = pass(b, a);
                if (alive) {
                    kept.emplace_back(a, b);
                } else {
                    ::close(a);
                    ::close(b);
                }
            }
            m_pairs = std::move(kept);
        }
    }

    std::string m_serverSocket;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    std::atomic<Mode> m_mode{Mode::Flow};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_giveUp{false}; // stallWhen asks no more
    std::atomic<bool> m_cutRequested{false};
    std::atomic<int> m_accepted{0};
    std::vector<std::pair<int, int>> m_pairs; // client, server: the thread's own
    std::thread m_thread;
    std::vector<std::thread> m_timers;
};
