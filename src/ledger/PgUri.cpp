/*
 * Reads a PostgreSQL URI with libpq's own PQconninfoParse and keeps only its user, hosts, ports,
 * database and the values libpq marks as secret. Messages are then built from those pieces by
 * ShownUri, never from the typed text. ReasonOf cuts libpq's error at the first quote or newline
 * so that no quoted value reaches a message, and Misread refuses the shapes an unescaped '@' or
 * '/' in a password leaves behind. CheckKeptLocation and ShownLocation apply the same order of
 * checks: a key=value string first, then anything that is not a PostgreSQL URI, and only then a
 * parse.
 */
#include "ledger/PgUri.h"

#include <memory>

#include "ledger/Ledger.h"
#include "ledger/LibPq.h"

namespace imgdl::ledger {

namespace {

constexpr std::string_view kHidden = "***";

LedgerError Unreadable(std::string why) {
    return Fail(LedgerErrc::Unusable, std::move(why));
}

// libpq's reason, without what it echoes: it quotes what it read, the password included,
// so the first quote ends what is shown.
std::string ReasonOf(const char* message) {
    std::string why = message ? message : "";
    // With neither a quote nor a newline, find_first_of gives npos and substr keeps the whole
    // message. A message such as `missing "=" after ...` becomes "missing " here, and then
    // "missing" once the trailing blanks and colons are trimmed.
    why = why.substr(0, why.find_first_of("\"\n"));
    while (!why.empty() && (why.back() == ' ' || why.back() == ':')) why.pop_back();
    return why.empty() ? "libpq cannot read it" : "libpq cannot read it: " + why;
}

// What libpq made of a password holding an unescaped '@' or '/': the rest of the password
// as a host, a port or a database. Nothing of it is shown, so nothing of it is quoted.
std::string Misread(const PgUri& p) {
    // Only the fields Take keeps are looked at, so the refusal covers an '@' that lands in the
    // host list or the database name.
    if (p.host.find('@') != std::string::npos || p.database.find('@') != std::string::npos)
        return "it has an '@' after the user part ('@' and '/' in a password are written %40 "
               "and %2F)";
    // Digits and commas pass, because ports form a comma list matched to the hosts. An empty port
    // also passes, since find_first_not_of on empty text gives npos.
    if (p.port.find_first_not_of("0123456789,") != std::string::npos)
        return "its port is not a number ('@' and '/' in a password are written %40 and %2F)";
    return {};
}

void Take(PgUri& p, const PQconninfoOption& o) {
    const std::string_view key = o.keyword;
    const std::string value = o.val;
    // An empty password is none: libpq then looks for one in ~/.pgpass.
    if (o.dispchar && o.dispchar[0] == '*') {
        if (value.empty()) return;
        p.secretKeys.emplace_back(key);
        p.secrets.push_back(value);
    } else if (key == "user") {
        p.user = value;
    } else if (key == "host") {
        p.host = value;
    } else if (key == "port") {
        p.port = value;
    } else if (key == "dbname") {
        p.database = value;
    }
}

bool Unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Every byte outside the unreserved set is written as '%' and two uppercase hex digits, a byte at
// a time: '@' (0x40) becomes "%40", and each byte of a UTF-8 letter is encoded separately.
std::string Encoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        if (Unreserved(c)) {
            out += c;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    return out;
}

std::vector<std::string_view> Split(std::string_view list) {
    std::vector<std::string_view> items;
    // Empty text gives no items at all. Otherwise n commas give n+1 items with empty ones kept:
    // "a,,b" gives {"a", "", "b"} and "a," gives {"a", ""}. On the last item, comma - start with
    // npos makes substr run to the end.
    if (list.empty()) return items;
    for (std::size_t start = 0;;) {
        const std::size_t comma = list.find(',', start);
        items.push_back(list.substr(start, comma - start));
        if (comma == std::string_view::npos) return items;
        start = comma + 1;
    }
}

// An IPv6 address goes in brackets; anything else (a name, a socket's folder) encoded.
std::string HostText(std::string_view host) {
    // A colon with no slash is read as an IPv6 address. A socket folder is a path, so one holding
    // ':' still goes through Encoded.
    if (host.find(':') != std::string_view::npos && host.find('/') == std::string_view::npos)
        return std::string("[").append(host).append("]");
    return Encoded(host);
}

// "h1:p1,h2:p2": libpq pairs the lists, or gives a single port to every host.
std::string Hosts(const PgUri& p) {
    const auto hosts = Split(p.host);
    const auto ports = Split(p.port);
    std::string out;
    // There is always at least one pass, so a URI with a port but no host still shows ":5433".
    // With hosts "a,b" and port "5432", the single port is repeated: "a:5432,b:5432". With ports
    // "1,2", they are paired by index: "a:1,b:2".
    for (std::size_t i = 0; i < std::max(hosts.size(), std::size_t{1}); ++i) {
        if (i > 0) out += ',';
        if (i < hosts.size()) out += HostText(hosts[i]);
        // Index 0 is reused for every host only when exactly one port is given. Otherwise the i-th
        // port goes with the i-th host, and a host with no port at its index gets none.
        const std::size_t port = ports.size() == 1 ? 0 : i;
        if (port < ports.size() && !ports[port].empty()) out.append(":").append(ports[port]);
    }
    return out;
}

// The option name a key=value string starts with; empty when it does not start so.
std::string_view LeadingKeyword(std::string_view text) {
    constexpr std::string_view kBlank = " \t\n\r\f\v";
    const std::size_t start = text.find_first_not_of(kBlank);
    if (start == std::string_view::npos) return {};
    // The word is lowercase letters and '_' only, then optional blanks, then '='. "  sslmode =
    // require" gives "sslmode". "/var/lib/ledger.db" and a bare "host" with nothing after it give
    // empty.
    const std::size_t end = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz_", start);
    if (end == start || end == std::string_view::npos) return {};
    const std::size_t equals = text.find_first_not_of(kBlank, end);
    if (equals == std::string_view::npos || text[equals] != '=') return {};
    return text.substr(start, end - start);
}

using Options = std::unique_ptr<PQconninfoOption, decltype(&::PQconninfoFree)>;

// libpq's reading of `text`; none, and why, when it cannot read it.
Options Parse(const LibPq& pq, const std::string& text, std::string& why) {
    char* error = nullptr;
    // PQconninfoFree is the deleter, so the option array is freed on every path out. The error
    // text is released separately with PQfreemem once the reason has been copied out of it.
    Options options(pq.PQconninfoParse(text.c_str(), &error), pq.PQconninfoFree);
    if (!options) why = ReasonOf(error);
    if (error) pq.PQfreemem(error);
    return options;
}

// Whether libpq has an option of that name: the options it lists for an empty string.
bool IsOptionName(const LibPq& pq, std::string_view word) {
    std::string why;
    // An empty string yields libpq's full list of option names, with no values set. If even that
    // cannot be parsed, the word counts as an option name, so the text is refused rather than
    // taken for a file name.
    const Options options = Parse(pq, "", why);
    if (!options) return true;
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o)
        if (word == o->keyword) return true;
    return false;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : ", ") + w;
    return out;
}

}  // namespace

LedgerResult<PgUri> ParsePgUri(const LibPq& pq, std::string_view uri) {
    std::string why;
    const Options options = Parse(pq, std::string(uri), why);
    if (!options) return Unreadable(why);
    PgUri parsed;
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o)
        if (o->val) Take(parsed, *o);
    if (std::string misread = Misread(parsed); !misread.empty()) return Unreadable(misread);
    return parsed;
}

LedgerResult<PgUri> ParsePgUri(std::string_view uri, const char* libpq) {
    const auto loaded = LibPq::Load(libpq);
    if (!loaded.ok()) return loaded.error();
    return ParsePgUri(loaded.value(), uri);
}

std::string ShownUri(const PgUri& uri) {
    std::string shown = "postgresql://";
    if (!uri.user.empty()) shown += Encoded(uri.user) + "@";
    shown += Hosts(uri);
    if (!uri.database.empty()) shown.append("/").append(Encoded(uri.database));
    return shown;
}

std::string UnreadUri(std::string_view uri) {
    const std::size_t scheme = uri.find("://");
    if (scheme == std::string_view::npos) return "postgresql://...";
    return std::string(uri.substr(0, scheme + 3)) + "...";
}

bool IsConnectionString(std::string_view location) {
    const std::string_view word = LeadingKeyword(location);
    if (word.empty()) return false;
    const auto loaded = LibPq::Load(kLibPqName);
    // When libpq cannot be loaded, any leading word followed by '=' counts as a connection string.
    return !loaded.ok() || IsOptionName(loaded.value(), word);
}

LedgerError ConnectionStringRefused() {
    return Fail(LedgerErrc::Unusable,
                "a key=value connection string is not a ledger location: give a postgresql:// "
                "URI, its password in ~/.pgpass");
}

LedgerError CheckKeptLocation(std::string_view location) {
    if (IsConnectionString(location)) return ConnectionStringRefused();
    if (!IsPostgresUri(location)) return {};
    // A password anywhere libpq reads one (in the user part or as a query option) ends up in
    // secretKeys. The refusal names only the option names and rebuilds the URI without the secret.
    const auto parsed = ParsePgUri(location);
    if (!parsed.ok())
        return Fail(LedgerErrc::Unusable,
                    UnreadUri(location) + " cannot be used: " + parsed.error().message);
    const PgUri& uri = parsed.value();
    if (uri.secretKeys.empty()) return {};
    return Fail(LedgerErrc::Unusable, ShownUri(uri) + " carries a password (" +
                                          Joined(uri.secretKeys) +
                                          "), which is never kept in a file: keep it in ~/.pgpass");
}

std::string ShownLocation(std::string_view location) {
    if (IsConnectionString(location)) return "a key=value connection string";
    if (!IsPostgresUri(location)) return std::string(location);
    const auto parsed = ParsePgUri(location);
    return parsed.ok() ? ShownUri(parsed.value()) : UnreadUri(location);
}

std::string Scrub(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        // An empty secret is skipped, since find("") would match at every position. The search
        // resumes just past the inserted "***", so the replacement itself is never searched again:
        // the secret "ab" turns "abab" into "******".
        if (secret.empty()) continue;
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + kHidden.size()))
            text.replace(at, secret.size(), kHidden);
    }
    return text;
}

}  // namespace imgdl::ledger
