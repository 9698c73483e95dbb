/*
 * Builds the JSON objects printed by ledger status and ledger list: a status object that nests the
 * range and the next free numbers, and one object per unit row. Empty texts become null, and so do
 * numbers a unit lacks (MAC, serial or pid), so a reader tests for null rather than for an empty
 * string.
 */
#include "LedgerJson.h"

#include "common/Mac48.h"
#include "ledger/MacRange.h"

namespace imgdl::cli {
namespace {

using nlohmann::json;

json OrNull(const std::string& text) {
    return text.empty() ? json(nullptr) : json(text);
}

}  // namespace

json LedgerStatusJson(const ledger::LedgerStatus& s, const std::string& shownLocation) {
    // serialLast is serialFirst + size - 1, the same sum the plain status output prints.
    const json range = {{"macFirst", FormatMac48(s.macFirst)},
                        {"macLast", FormatMac48(s.macLast)},
                        {"serialFirst", s.serialFirst},
                        {"serialLast", s.serialFirst + (s.size - 1)}};
    // next is null once the range is used up, so no numbers are shown that will never be handed
    // out.
    const json next = s.exhausted
                          ? json(nullptr)
                          : json({{"mac", FormatMac48(s.nextMac)}, {"serial", s.nextSerial}});
    return {{"ledger", shownLocation},
            {"range", range},
            {"size", s.size},
            {"used", s.used},
            {"done", s.done},
            {"failed", s.failed},
            {"uncertain", s.uncertain},
            {"allocated", s.allocated},
            {"released", s.released},
            {"unnumbered", s.unnumbered},
            {"free", s.free},
            {"next", next},
            {"low", s.low}};
}

json UnitRecordJson(const ledger::UnitRecord& u) {
    return {{"id", u.id},
            {"mac", u.numbered ? json(FormatMac48(u.mac)) : json(nullptr)},
            {"serial", u.numbered ? json(u.serial) : json(nullptr)},
            {"result", std::string(ledger::UnitResultName(u.result))},
            {"target", u.target},
            {"kind", u.kind},
            {"imageSha256", OrNull(u.imageSha256)},
            {"imageVersion", OrNull(u.imageVersion)},
            {"started", u.started},
            {"ended", OrNull(u.ended)},
            {"station", OrNull(u.station)},
            {"message", OrNull(u.message)},
            {"cause", OrNull(u.cause)},
            {"port", OrNull(u.port)},
            {"found", OrNull(u.found)},
            {"labelPrints", u.labelPrints},
            {"pid", u.pid ? json(u.pid) : json(nullptr)},
            {"bootId", OrNull(u.bootId)}};
}

}  // namespace imgdl::cli
