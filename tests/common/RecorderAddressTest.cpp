// An address as a person types it, refused with what to mend.
#include "common/RecorderAddress.h"

#include <gtest/gtest.h>

namespace imgdl {
namespace {

TEST(RecorderAddress, ARefusalSaysWhatIsWrong) {
    // The cases show what each syntax allows: the default one adds port 5000 to a bare address and
    // checks a given port but refuses an interface, station also takes an interface after '%', and
    // hostOnly refuses a port.
    const AddressSyntax station{kDefaultRecorderPort, true, true};
    const AddressSyntax hostOnly{kDefaultRecorderPort, false, false};
    const struct {
        const char* text;
        AddressSyntax syntax;
        // An accepted address is compared by its text(), which writes the port and any interface
        // back.
        const char* read;  // the address, or the refusal
    } cases[] = {
        {"192.168.0.1", {}, "192.168.0.1:5000"},
        {"10.0.0.7:5001%enx1", station, "10.0.0.7:5001%enx1"},
        {"192.168.0.1:99999", {}, "port 99999 is beyond 65535"},
        {"192.168.0.1:0", {}, "port 0 is no port: 1 to 65535"},
        {"192.168.0.1:http", {}, "'http' is not a port number: 1 to 65535"},
        {"cabinet", {}, "'cabinet' is not an address: four numbers 0-255 with dots between"},
        {"127.1", {}, "'127.1' is not an address: four numbers 0-255 with dots between"},
        {"192.168.0.1:5000", hostOnly, "no port is given here, only the address"},
        {"192.168.0.1%eth0", {}, "an interface (%eth0) is given only for a station's port"},
        {"192.168.0.1%a/b", station,
         "'a/b' is not an interface name: 1 to 15 characters, no '/', ':', '%' or blank"},
        {"192.168.0.1\n", {}, "'192.168.0.1\\x0A' holds a character no address has"},
    };
    for (const auto& c : cases) {
        const auto read = ReadRecorderAddress(c.text, c.syntax);
        // A refusal's message quotes what was typed, with a control byte shown as \xHH.
        EXPECT_EQ(read.ok() ? read.value().text() : read.error().message, c.read) << c.text;
        // ParseRecorderAddress must accept exactly the texts ReadRecorderAddress accepts, case by
        // case.
        EXPECT_EQ(ParseRecorderAddress(c.text, c.syntax).has_value(), read.ok()) << c.text;
    }
}

}  // namespace
}  // namespace imgdl
