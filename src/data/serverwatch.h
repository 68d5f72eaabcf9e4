#pragma once

#include <functional>

class QSqlDatabase;
struct pg_conn; // libpq's PGconn

// A network that goes silent without closing (a stalled router or proxy, a frozen server
// host whose system still acknowledges) leaves a statement waiting for an answer that never
// comes: the server never saw it, so its statement timeout cannot end it, and on such a
// network the operating system's limits never fire either. A thread of the program's own
// watches every connection to a server: once a command has been in progress with nothing
// coming back for longer than the connection's reply limit, it shuts the socket down, so
// that the statement ends at once as a lost connection (and the next operation connects
// again).
//
// The limit follows the session's statement timeout (data/serverdb.h): the server answers
// every statement within it, with its rows or with its error, so a request unanswered for
// that long and the margin on top of it has no answer coming. A location, service file or
// role that sets a shorter or longer statement timeout moves the limit with it.
int ServerReplyLimitMs(int statementTimeoutMs);

// Watches conn with that limit from now on (again: the new limit). The watch ends when
// libpq lets go of the connection.
void WatchServerConnection(pg_conn* conn, int replyLimitMs);

// While one lives on the program's main thread inside a user action
// (platform/useraction.h), the program waits for the server on db's connection: the
// observer is told when the outermost such wait begins (true) and ends (false). The
// program installs the busy cursor as its observer (forms/corenotices.h). A connection to
// a file shows nothing.
class ServerWait {
public:
    explicit ServerWait(const QSqlDatabase& db);
    ~ServerWait();
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;

private:
    bool m_shown = false;
};
void SetServerWaitObserver(std::function<void(bool waiting)> observer);
