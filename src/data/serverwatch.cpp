#include "data/serverwatch.h"

#include "data/serverdb.h"
#include "platform/useraction.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <fcntl.h>
#include <libpq-events.h>
#include <libpq-fe.h>
#include <linux/tcp.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// How often the sockets are looked at: well inside any limit.
constexpr Ms SamplePeriod{100};

// TCP_ESTABLISHED: <netinet/tcp.h>, which names it, cannot be included beside
// <linux/tcp.h>, whose tcp_info has the byte counts.
constexpr unsigned char Established = 1;

struct Watched {
    PGconn* conn = nullptr;
    int own = -1; // a descriptor of our own on the connection's socket
    bool tcp = false;
    int limitMs = 0;
    std::optional<Clock::time_point> busySince; // a command in progress, first seen then
    bool cut = false;
};

bool isTcp(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           (address.ss_family == AF_INET || address.ss_family == AF_INET6);
}

int onConnectionEvent(PGEventId event, void* info, void*);

class Watch {
public:
    // Never destroyed: its thread runs until the program ends.
    static Watch& instance() {
        static Watch* watch = new Watch;
        return *watch;
    }

    void add(PGconn* conn, int limitMs) {
        const int fd = PQsocket(conn);
        if (fd < 0)
            return;
        const std::lock_guard lock(m_mutex);
        for (Watched& w : m_watched)
            if (w.conn == conn) {
                w.limitMs = limitMs;
                return;
            }
        Watched w;
        w.conn = conn;
        w.own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        // libpq says when the connection goes (before its memory does).
        if (w.own < 0 || !PQregisterEventProc(conn, onConnectionEvent, "orlevan watch", nullptr)) {
            if (w.own >= 0)
                ::close(w.own);
            return;
        }
        w.tcp = isTcp(fd);
        w.limitMs = limitMs;
        m_watched.push_back(w);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_wake.notify_one();
    }

    void remove(const PGconn* conn) {
        const std::lock_guard lock(m_mutex);
        std::erase_if(m_watched, [&](const Watched& w) {
            if (w.conn != conn)
                return false;
            if (w.own >= 0)
                ::close(w.own);
            return true;
        });
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_watched.empty())
                m_wake.wait(lock);
            else
                m_wake.wait_for(lock, SamplePeriod);
            const Clock::time_point now = Clock::now();
            for (Watched& w : m_watched)
                look(w, now);
        }
    }

    // A command is in progress from when it was sent until its last result was read. It
    // waits for the server when nothing has come in meanwhile, or since what came last.
    // (The state is read while the program's thread may change it: a word read at a
    // moment; the connection itself stays until remove(), which waits for this.)
    static void look(Watched& w, Clock::time_point now) {
        if (w.own < 0)
            return;
        // Lost (libpq has let go of the socket): ours must not keep it open.
        if (w.cut || PQstatus(w.conn) == CONNECTION_BAD) {
            if (PQstatus(w.conn) == CONNECTION_BAD) {
                ::close(w.own);
                w.own = -1;
            }
            return;
        }
        if (PQtransactionStatus(w.conn) != PQTRANS_ACTIVE) {
            w.busySince.reset();
            return;
        }
        if (!w.busySince)
            w.busySince = now;
        Clock::time_point since = *w.busySince;
        if (w.tcp) {
            tcp_info info{};
            socklen_t length = sizeof info;
            if (::getsockopt(w.own, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
                info.tcpi_state == Established)
                since = std::max(since, now - Ms(info.tcpi_last_data_recv));
        }
        if (now - since > Ms(w.limitMs)) {
            // libpq, waiting in poll(), reads the end of the connection at once.
            ::shutdown(w.own, SHUT_RDWR);
            w.cut = true;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Watched> m_watched;
    std::thread m_thread;
};

int onConnectionEvent(PGEventId event, void* info, void*) {
    if (event == PGEVT_CONNDESTROY)
        Watch::instance().remove(static_cast<PGEventConnDestroy*>(info)->conn);
    return 1;
}

std::function<void(bool)>& observer() {
    static std::function<void(bool)> o;
    return o;
}

int g_waits = 0; // ServerWait scopes alive on the main thread that told the observer

bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

int ServerReplyLimitMs(int statementTimeoutMs) {
    const int statement = statementTimeoutMs > 0 ? statementTimeoutMs : ServerStatementTimeoutMs;
    // The margin: the server's time to notice its limit and the answer's way back.
    return statement + std::min(statement, ServerUserTimeoutMs);
}

void WatchServerConnection(pg_conn* conn, int replyLimitMs) {
    if (conn)
        Watch::instance().add(conn, replyLimitMs);
}

ServerWait::ServerWait(const QSqlDatabase& db) {
    if (!observer() || CurrentUserAction() == 0 || db.driverName() != QLatin1String("QPSQL") ||
        !onMainThread())
        return;
    m_shown = true;
    if (g_waits++ == 0)
        observer()(true);
}

ServerWait::~ServerWait() {
    if (m_shown && --g_waits == 0 && observer())
        observer()(false);
}

void SetServerWaitObserver(std::function<void(bool waiting)> o) {
    observer() = std::move(o);
}
