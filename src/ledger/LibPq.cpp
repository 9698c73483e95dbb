/*
 * Loads the PostgreSQL client library at run time and binds each function the ledger calls into a
 * LibPq, which is handed back only when every name was found. The SharedLibrary is moved into the
 * LibPq before binding, so the bound pointers and the library they point into are kept and
 * destroyed together.
 */
#include "ledger/LibPq.h"

namespace imgdl::ledger {

LedgerResult<LibPq> LibPq::Load(const char* soname) {
    auto opened = SharedLibrary::Open("PostgreSQL client library", soname);
    if (!opened.ok()) return opened.error();
    LibPq pq(std::move(opened).value());
    SharedLibrary& l = pq.library_;
    // The && chain stops at the first name that cannot be bound; the pointers after it stay null.
    const bool found =
        l.bind("PQclear", pq.PQclear) && l.bind("PQconnectdbParams", pq.PQconnectdbParams) &&
        l.bind("PQconninfoFree", pq.PQconninfoFree) &&
        l.bind("PQconninfoParse", pq.PQconninfoParse) &&
        l.bind("PQsendQueryParams", pq.PQsendQueryParams) &&
        l.bind("PQconsumeInput", pq.PQconsumeInput) && l.bind("PQisBusy", pq.PQisBusy) &&
        l.bind("PQgetResult", pq.PQgetResult) && l.bind("PQsocket", pq.PQsocket) &&
        l.bind("PQerrorMessage", pq.PQerrorMessage) && l.bind("PQexecParams", pq.PQexecParams) &&
        l.bind("PQfinish", pq.PQfinish) && l.bind("PQfreemem", pq.PQfreemem) &&
        l.bind("PQgetisnull", pq.PQgetisnull) && l.bind("PQgetlength", pq.PQgetlength) &&
        l.bind("PQgetvalue", pq.PQgetvalue) && l.bind("PQnfields", pq.PQnfields) &&
        l.bind("PQntuples", pq.PQntuples) && l.bind("PQresultErrorField", pq.PQresultErrorField) &&
        l.bind("PQresultErrorMessage", pq.PQresultErrorMessage) &&
        l.bind("PQresultStatus", pq.PQresultStatus) &&
        l.bind("PQsetNoticeProcessor", pq.PQsetNoticeProcessor) && l.bind("PQstatus", pq.PQstatus);
    // On any missing name, the library object's own failure is returned and pq, with its library,
    // is dropped.
    if (!found) return l.missing();
    return pq;
}

}  // namespace imgdl::ledger
