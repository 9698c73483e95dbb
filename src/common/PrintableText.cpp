/*
 * Copies text byte by byte, passing 0x20 to 0x7E through and writing every other byte as a
 * backslash, an x and two uppercase hex digits, so a newline becomes \x0A.
 */
#include "common/PrintableText.h"

#include <cstdio>

namespace imgdl {

std::string Printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        out += escaped;
    }
    return out;
}

}  // namespace imgdl
