/*
 * Parses a recorder address that a person typed into a RecorderAddress, and writes one back as
 * text. ReadRecorderAddress first refuses any byte outside printable ASCII. It then strips an
 * optional %interface from the end, then an optional :port, and reads what remains as a dotted
 * quad. Each of these pieces is allowed only where the AddressSyntax permits it. Each refusal
 * carries a message naming what is wrong, and ParseRecorderAddress runs the same reading but keeps
 * only whether it worked.
 */
#include "common/RecorderAddress.h"

#include "common/PrintableText.h"
#include "common/UnsignedField.h"

namespace imgdl {
namespace {

// Decimal digits only, at most `maxDigits` of them, value at most `max`.
std::optional<std::uint32_t> DecimalNumber(std::string_view text, std::size_t maxDigits,
                                           std::uint32_t max) {
    // The digit limit is checked before summing, so with three digits the value stays below 1000
    // and never overflows; an empty part, as in "1..2.3", fails here.
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

std::optional<std::array<std::uint8_t, 4>> ParseDottedQuad(std::string_view text) {
    std::array<std::uint8_t, 4> ip{};
    for (std::size_t part = 0; part < ip.size(); ++part) {
        const std::size_t dot = text.find('.');
        const bool last = part + 1 == ip.size();
        // The first three parts must end at a dot and the last must not: "1.2.3" fails at its
        // third part, and "1.2.3.4.5" at its fourth.
        if (last != (dot == std::string_view::npos)) return std::nullopt;
        // A leading zero stays decimal: "010" is 10, while "256" and "0010" are refused.
        const auto value = DecimalNumber(text.substr(0, dot), 3, 255);
        if (!value) return std::nullopt;
        ip[part] = static_cast<std::uint8_t>(*value);
        text = last ? std::string_view() : text.substr(dot + 1);
    }
    return ip;
}

}  // namespace

std::string RecorderAddress::hostText() const {
    return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
           std::to_string(ip[3]);
}

std::string RecorderAddress::text() const {
    std::string t = hostText() + ":" + std::to_string(port);
    if (!interfaceName.empty()) t += "%" + interfaceName;
    return t;
}

std::optional<std::uint16_t> ParsePortNumber(std::string_view text) {
    // Read as the dialog reads its number fields: blanks around the digits are allowed.
    const auto value = ParseUnsignedField(text);
    // Zero and values past 65535 are refused alike; WhyNoPort tells the two apart for the message.
    if (!value || *value == 0 || *value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

bool IsInterfaceName(std::string_view name) {
    if (name.empty() || name.size() > 15) return false;
    for (const char c : name)
        if (c <= ' ' || c > '~' || c == '/' || c == ':' || c == '%') return false;
    return true;
}

namespace {

// "'TEXT'". The messages are built by appending: GCC 12 at -O3 warns (wrongly) of a
// literal put before a std::string.
std::string Quoted(std::string_view text) {
    std::string quoted(1, '\'');
    quoted.append(text);
    quoted += '\'';
    return quoted;
}

// Why `text` is no port number.
std::string WhyNoPort(std::string_view text) {
    const auto value = ParseUnsignedField(text);
    if (!value) return Quoted(Printable(text)) + " is not a port number: 1 to 65535";
    if (*value == 0) return "port 0 is no port: 1 to 65535";
    return std::string("port ").append(std::to_string(*value)).append(" is beyond 65535");
}

}  // namespace

Result<RecorderAddress> ReadRecorderAddress(std::string_view text, const AddressSyntax& syntax) {
    // Checking every byte before anything else lets the later messages quote parts of the text
    // without Printable.
    for (const char c : text)
        if (c < ' ' || c > '~')
            return Failure{Quoted(Printable(text)) + " holds a character no address has"};
    RecorderAddress address;
    address.port = syntax.defaultPort;
    if (const std::size_t percent = text.find('%'); percent != std::string_view::npos) {
        const std::string_view name = text.substr(percent + 1);
        if (!syntax.allowInterface)
            return Failure{std::string("an interface (%")
                               .append(name)
                               .append(") is given only for a station's port")};
        if (!IsInterfaceName(name))
            return Failure{Quoted(name) +
                           " is not an interface name: 1 to 15 characters, no '/', ':', '%' "
                           "or blank"};
        address.interfaceName = std::string(name);
        text = text.substr(0, percent);
    }
    // Without a colon, the port stays the syntax's default.
    if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        if (!syntax.allowPort) return Failure{"no port is given here, only the address"};
        const auto port = ParsePortNumber(text.substr(colon + 1));
        if (!port) return Failure{WhyNoPort(text.substr(colon + 1))};
        address.port = *port;
        text = text.substr(0, colon);
    }
    const auto ip = ParseDottedQuad(text);
    if (!ip)
        return Failure{Quoted(text) + " is not an address: four numbers 0-255 with dots between"};
    address.ip = *ip;
    return address;
}

std::optional<RecorderAddress> ParseRecorderAddress(std::string_view text,
                                                    const AddressSyntax& syntax) {
    // Only success matters here; the message is dropped.
    auto read = ReadRecorderAddress(text, syntax);
    if (!read.ok()) return std::nullopt;
    return std::move(read).value();
}

}  // namespace imgdl
