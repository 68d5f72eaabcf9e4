// libpq, loaded the first time the program calls into it: a program that opens a database
// file never loads it (nor the Kerberos, LDAP, TLS and SASL libraries it brings), so it
// starts sooner. Every libpq function the program calls is defined here under its own name
// with libpq's own declaration (libpq-fe.h); the first call of any loads the library and
// each function is looked up once. A libpq function called anywhere in the program
// without a line here fails to link, so a new call is added below.

#include "platform/lazylibrary.h"

#include <libpq-events.h>
#include <libpq-fe.h>

namespace {

// The client library of every PostgreSQL release since 8.0 (its interface version 5).
LazyLibrary& Pq() {
    static LazyLibrary library("libpq.so.5", "PostgreSQL 客户端库", "libpq5");
    return library;
}

} // namespace

// One definition per function: its return type, name, parameters and the call's arguments.
#define ORLEVAN_LIBPQ(Ret, Name, Params, Args) ORLEVAN_LAZY_FUNCTION(Pq, Ret, Name, Params, Args)

extern "C" {
ORLEVAN_LIBPQ(PGconn*, PQconnectdb, (const char* conninfo), (conninfo))
ORLEVAN_LIBPQ(PGconn*, PQconnectdbParams,
              (const char* const* keywords, const char* const* values, int expand_dbname),
              (keywords, values, expand_dbname))
ORLEVAN_LIBPQ(void, PQfinish, (PGconn * conn), (conn))
ORLEVAN_LIBPQ(ConnStatusType, PQstatus, (const PGconn* conn), (conn))
ORLEVAN_LIBPQ(PGTransactionStatusType, PQtransactionStatus, (const PGconn* conn), (conn))
ORLEVAN_LIBPQ(char*, PQerrorMessage, (const PGconn* conn), (conn))
ORLEVAN_LIBPQ(char*, PQuser, (const PGconn* conn), (conn))
ORLEVAN_LIBPQ(int, PQsocket, (const PGconn* conn), (conn))
ORLEVAN_LIBPQ(int, PQconnectionNeedsPassword, (const PGconn* conn), (conn))
ORLEVAN_LIBPQ(int, PQconnectionUsedPassword, (const PGconn* conn), (conn))
ORLEVAN_LIBPQ(PQconninfoOption*, PQconninfo, (PGconn * conn), (conn))
ORLEVAN_LIBPQ(PQconninfoOption*, PQconninfoParse, (const char* conninfo, char** errmsg),
              (conninfo, errmsg))
ORLEVAN_LIBPQ(void, PQconninfoFree, (PQconninfoOption * connOptions), (connOptions))
ORLEVAN_LIBPQ(int, PQregisterEventProc,
              (PGconn * conn, PGEventProc proc, const char* name, void* passThrough),
              (conn, proc, name, passThrough))
ORLEVAN_LIBPQ(PQnoticeProcessor, PQsetNoticeProcessor,
              (PGconn * conn, PQnoticeProcessor proc, void* arg), (conn, proc, arg))
ORLEVAN_LIBPQ(PGresult*, PQexec, (PGconn * conn, const char* query), (conn, query))
ORLEVAN_LIBPQ(PGresult*, PQexecParams,
              (PGconn * conn, const char* command, int nParams, const Oid* paramTypes,
               const char* const* paramValues, const int* paramLengths, const int* paramFormats,
               int resultFormat),
              (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats,
               resultFormat))
ORLEVAN_LIBPQ(int, PQsendQueryParams,
              (PGconn * conn, const char* command, int nParams, const Oid* paramTypes,
               const char* const* paramValues, const int* paramLengths, const int* paramFormats,
               int resultFormat),
              (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats,
               resultFormat))
ORLEVAN_LIBPQ(int, PQsetSingleRowMode, (PGconn * conn), (conn))
ORLEVAN_LIBPQ(PGresult*, PQgetResult, (PGconn * conn), (conn))
ORLEVAN_LIBPQ(int, PQisBusy, (PGconn * conn), (conn))
ORLEVAN_LIBPQ(int, PQconsumeInput, (PGconn * conn), (conn))
ORLEVAN_LIBPQ(PGcancel*, PQgetCancel, (PGconn * conn), (conn))
ORLEVAN_LIBPQ(void, PQfreeCancel, (PGcancel * cancel), (cancel))
ORLEVAN_LIBPQ(int, PQcancel, (PGcancel * cancel, char* errbuf, int errbufsize),
              (cancel, errbuf, errbufsize))
ORLEVAN_LIBPQ(int, PQputCopyData, (PGconn * conn, const char* buffer, int nbytes),
              (conn, buffer, nbytes))
ORLEVAN_LIBPQ(int, PQputCopyEnd, (PGconn * conn, const char* errormsg), (conn, errormsg))
ORLEVAN_LIBPQ(int, PQgetCopyData, (PGconn * conn, char** buffer, int async), (conn, buffer, async))
ORLEVAN_LIBPQ(ExecStatusType, PQresultStatus, (const PGresult* res), (res))
ORLEVAN_LIBPQ(char*, PQresultErrorMessage, (const PGresult* res), (res))
ORLEVAN_LIBPQ(char*, PQresultErrorField, (const PGresult* res, int fieldcode), (res, fieldcode))
ORLEVAN_LIBPQ(int, PQntuples, (const PGresult* res), (res))
ORLEVAN_LIBPQ(int, PQnfields, (const PGresult* res), (res))
ORLEVAN_LIBPQ(char*, PQfname, (const PGresult* res, int field_num), (res, field_num))
ORLEVAN_LIBPQ(Oid, PQftype, (const PGresult* res, int field_num), (res, field_num))
ORLEVAN_LIBPQ(char*, PQgetvalue, (const PGresult* res, int tup_num, int field_num),
              (res, tup_num, field_num))
ORLEVAN_LIBPQ(int, PQgetlength, (const PGresult* res, int tup_num, int field_num),
              (res, tup_num, field_num))
ORLEVAN_LIBPQ(int, PQgetisnull, (const PGresult* res, int tup_num, int field_num),
              (res, tup_num, field_num))
ORLEVAN_LIBPQ(void, PQclear, (PGresult * res), (res))
ORLEVAN_LIBPQ(void, PQfreemem, (void* ptr), (ptr))
}
