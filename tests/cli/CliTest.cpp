/*
 * Runs the imgdl program end to end through the CliTest fixture and checks each command's exit
 * code, standard output and standard error. For sends, it also checks what the simulated recorder
 * received. Before a command, a test sets the recorder's behaviour to make it refuse, close early
 * or reply with a wrong handshake; waitForSessions then waits for the expected number of recorded
 * sessions. The exit codes checked are 0 for success, 1 for a usage error, 2 for refused input and
 * 3 for a failure with the recorder. Tests whose input is refused end by checking noSession.
 */
#include <gmock/gmock.h>

#include <map>

#include "CliTestSupport.h"

#include "session/DownloadProtocol.h"

namespace imgdl::test {
namespace {

using testing::HasSubstr;

// Starts from a default RecorderBehaviour and lets the lambda change the fields it needs, so a
// case table can hold each variant inline as one value.
template <typename Change>
sim::RecorderBehaviour Behaviour(Change change) {
    sim::RecorderBehaviour behaviour;
    change(behaviour);
    return behaviour;
}

using SendTest = CliTest;

TEST_F(SendTest, ProbePrintsTheVersionOrTheFlowsMessage) {
    // Each case probes an application image carrying the given version tag. With `missing` set,
    // the probe gets the path with ".missing" appended. Each case expects an exact exit code and
    // exact texts.
    const struct {
        const char* tag;  // nullptr: no tag
        bool missing;
        int exit;
        const char* out;
        const char* err;
    } cases[] = {
        {"$version: 2.10.0 $", false, 0, "2.10.0\n", ""},
        {nullptr, false, 2, "", "There is not image file.\n"},
        {"$version: 1.2.3 $", true, 2, "", "Can't open the image file.\n"},
        // The probe's 0 for version 0.0.0 is the flows' "invalid data", not a missing file.
        {"$version: 0.0.0 $", false, 2, "", "There is a invalid data. Please, input again.\n"},
    };
    for (const auto& c : cases) {
        // A null tag asks app for an image with no version tag, which the probe reports as having
        // no image file.
        const auto path = app(c.tag);
        const Result r = imgdl("probe " + (c.missing ? path + ".missing" : path));
        // Streaming the expected error names the failing case in the test's output.
        EXPECT_EQ(r.exit, c.exit) << c.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // A default integrated image is probed with --integrated and must print version 1.2.3.
    testimage::IntegratedOptions integrated;
    write("integrated.bin", testimage::BuildIntegratedImage(integrated));
    EXPECT_EQ(imgdl("probe --integrated integrated.bin").out, "1.2.3\n");
}

TEST_F(SendTest, AnApplicationImageGoesOutAfterTheVersionCheck) {
    const auto path = app();
    // target() supplies the recorder's address for the send.
    const Result r = imgdl("send app " + path + " " + target());
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // Not a terminal: one line per stage, no bar.
    EXPECT_THAT(r.err, HasSubstr("Downloading...\nNow, Writing a image.\nDone.\n"));
    // No carriage return on standard error means no progress bar was redrawn in place.
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    // The version check is session 0 and the image is session 1, so session 1's payload must equal
    // the file's bytes.
    ASSERT_TRUE(recorder.waitForSessions(2, std::chrono::seconds(5)));
    EXPECT_EQ(recorder.sessions()[1].payload, testimage::ReadFile(path));
}

// Each behaviour fails a different stage. The message must end with the stage and its cause in
// parentheses, and the exit code must be 3.
TEST_F(SendTest, FailingRecordersExitWithTheSessionsMessage) {
    const struct {
        const char* name;
        sim::RecorderBehaviour behaviour;
        const char* message;
    } cases[] = {
        {"incompatible", Behaviour([](auto& b) { b.incompatible = true; }),
         "The firmware is Incompatible with the DVR. (first acknowledgement: the recorder "
         "refused version 0x01020300)\n"},
        {"closes early", Behaviour([](auto& b) { b.closeBefore = sim::Step::FirstAck; }),
         "Can't write a firmware. (first acknowledgement: connection closed by the recorder)\n"},
        {"not a recorder", Behaviour([](auto& b) { b.handshakeReply = 0xAB550001; }),
         "It is not a DVR machine. (handshake: reply 0xAB550001 is not 0xAB550009)\n"},
    };
    const auto path = app();
    for (const auto& c : cases) {
        // Replaces the previous case's behaviour before each run, so the cases do not add up.
        recorder.setBehaviour(c.behaviour);
        const Result r = imgdl("send app " + path + " " + target());
        EXPECT_EQ(r.exit, 3) << c.name;
        // EndsWith is used because the stage lines printed before the failure come first on
        // standard error.
        EXPECT_THAT(r.err, testing::EndsWith(c.message)) << c.name;
    }
    // Port 1 on loopback is expected to refuse the connection, which gives the connect stage's
    // message.
    const Result closed = imgdl("send app " + path + " --target 127.0.0.1:1");
    EXPECT_EQ(closed.exit, 3);
    EXPECT_THAT(closed.err, testing::EndsWith("Can't connect to the machine. (connect "
                                              "127.0.0.1:1: Connection refused)\n"));
}

TEST_F(SendTest, RefusedInputsMakeNoConnection) {
    // A PTZ file of 64661 zero bytes must be refused as invalid.
    const auto ptz = write("ptz.bin", std::vector<std::uint8_t>(64661, 0));
    const struct {
        std::string args;
        const char* message;
    } cases[] = {
        {"send ptz " + ptz, "This PTZ image file is invalid. \n"},
        {"send identity --mac 0012AB3456C", "Invalid MAC Address was inputed.\n"},
        {"send identity --mac 0012AB3456C --serial 5", "Invalid MAC Address was inputed.\n"},
        {"send app missing.bin", "Can't open the image file.\n"},
        {"send integrated missing.bin", "There is not image file.\n"},
    };
    // Each case must exit with 2 and exactly its message, even though a target is given.
    for (const auto& c : cases) {
        const Result r = imgdl(c.args + " " + target());
        EXPECT_EQ(r.exit, 2) << c.args;
        EXPECT_EQ(r.err, c.message) << c.args;
    }
    // Checked once after all five cases: none of them reached the recorder.
    EXPECT_TRUE(noSession());
}

// A usage error is one line on standard error that names the command and what is wrong,
// then the usage of that command, exactly as its --help shows it; nothing on standard
// output, exit 1, and no connection.
TEST_F(SendTest, UsageErrorsAndHelp) {
    // The ledger path is never created: the check near the end proves that no usage error opens or
    // creates the ledger.
    const std::string ledger = "--ledger " + file("l.sqlite");
    // This prefix already names a target, so a second address after it is unexpected.
    const std::string twoUnits = "provision identity " + ledger + " --target 127.0.0.1:1 ";
    const struct {
        std::string args;
        std::string usageOf;  // the command whose --help follows the error
        std::string says;     // part of the error line
    } cases[] = {
        {"", "", "missing command"},
        {"frobnicate", "", "unknown command 'frobnicate'"},
        {"sned app a.bin --target 127.0.0.1", "", "unknown command 'sned'"},
        {"--jason", "", "unknown command '--jason'"},
        {"send", "send", "send: missing kind"},
        {"send apps a.bin --target 127.0.0.1", "send", "send: unknown kind 'apps'"},
        {"send app app.bin", "send", "send app: --target"},
        {"send app --target 127.0.0.1", "send", "send app: missing FILE"},
        {"send identity --target 127.0.0.1", "send", "give --mac, --serial or both"},
        {"send app a.bin --target 1.2.3.4:x", "send",
         "--target must be HOST or HOST:PORT, got '1.2.3.4:x'"},
        {"send identity --serial -1 --target 127.0.0.1", "send",
         "--serial must be an unsigned decimal number"},
        {"send app a.bin --targte 127.0.0.1", "send", "unexpected '--targte'"},
        {"send app a.bin b.bin --target 127.0.0.1", "send", "unexpected 'b.bin'"},
        {"send app a.bin --target", "send", "--target"},
        {"send app a.bin --target 127.0.0.1 --json=false", "send", "json"},
        {"send ptz a.bin --target 127.0.0.1 --mac 0012AB000000", "send", "unexpected '--mac'"},
        {"probe", "probe", "probe: missing FILE"},
        {"probe a.bin b.bin", "probe", "probe: unexpected 'b.bin'"},
        {"ptz", "ptz", "ptz: missing command"},
        {"ptz lsit db.pdb", "ptz", "ptz: unknown command 'lsit'"},
        {"ptz list", "ptz", "ptz list: missing FILE"},
        {"ptz verify a.bin b.bin", "ptz", "unexpected 'b.bin'"},
        {"ptz build db.pdb 7", "ptz", "give DB.pdb, at least one NUMBER and -o OUT.bin"},
        {"ptz build db.pdb seven -o out.bin", "ptz", "'seven' is not a protocol number"},
        {"ledger stats " + ledger, "ledger", "ledger: unknown command 'stats'"},
        {"ledger init " + ledger + " --mac-first 0012AB000000", "ledger", "--mac-last"},
        {"ledger list " + ledger + " --csv --json", "ledger", "ledger list: --csv"},
        {"ledger status " + ledger + " --csv", "ledger", "unexpected '--csv'"},
        {"provision identty " + ledger + " --target 127.0.0.1:1", "provision",
         "provision: unknown kind 'identty'"},
        {"provision identity " + ledger, "provision", "provision identity: --target"},
        {"provision integrated " + ledger + " --target 127.0.0.1:1", "provision", "missing FILE"},
        {twoUnits + "127.0.0.1:2", "provision", "unexpected '127.0.0.1:2'"},
        {twoUnits + "--jobs 0", "provision", "--jobs must be a number from 1 to 64"},
        {twoUnits + "--jobs abc", "provision", "--jobs must be a number from 1 to 64"},
        {twoUnits + "--jobs", "provision", "--jobs"},
    };
    std::map<std::string, std::string> usage;
    for (const auto& c : cases) {
        // Each command's --help output is fetched once and cached. An empty usageOf runs "
        // --help", the top-level help.
        if (!usage.contains(c.usageOf)) usage[c.usageOf] = imgdl(c.usageOf + " --help").out;
        const Result r = imgdl(c.args);
        EXPECT_EQ(r.exit, 1) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        // The first line of standard error must start with "imgdl: " and name the problem. If
        // there is no newline, lineEnd + 1 wraps to 0, so the whole text is compared with the help
        // and the check fails.
        const auto lineEnd = r.err.find('\n');
        const std::string line = r.err.substr(0, lineEnd);
        EXPECT_THAT(line, testing::StartsWith("imgdl: ")) << c.args;
        EXPECT_THAT(line, HasSubstr(c.says)) << c.args;
        // Everything after the error line must equal the command's --help output byte for byte.
        EXPECT_EQ(r.err.substr(lineEnd + 1), usage[c.usageOf]) << c.args;
    }
    EXPECT_FALSE(std::filesystem::exists(file("l.sqlite")));
    EXPECT_TRUE(noSession());
}

// Every command and each of its commands answers -h and --help on standard output, also
// when the rest of the line would be a usage error.
TEST_F(SendTest, HelpOnEveryCommand) {
    // Some cases put -h or --help beside an option that would otherwise be a usage error, and help
    // must still win.
    const struct {
        std::string args;
        std::string shows;
    } cases[] = {
        {"--help", "usage: imgdl COMMAND"},
        {"-h", "usage: imgdl COMMAND"},
        {"help", "usage: imgdl COMMAND"},
        {"probe --help", "usage: imgdl probe"},
        {"send --help", "usage: imgdl send app"},
        {"send app --help", "usage: imgdl send app"},
        {"send ptz -h", "imgdl send ptz FILE"},
        {"send integrated --help", "imgdl send integrated FILE"},
        {"send identity --help", "imgdl send identity"},
        {"send app --help --target", "usage: imgdl send app"},
        {"send app a.bin --target 1.2.3.4:x --help", "usage: imgdl send app"},
        {"send app --bogus -h", "usage: imgdl send app"},
        {"ptz --help", "usage: imgdl ptz list"},
        {"ptz list --help", "imgdl ptz list"},
        {"ptz verify -h", "imgdl ptz verify"},
        {"ptz build --help", "imgdl ptz build"},
        {"ledger --help", "usage: imgdl ledger init"},
        {"ledger init --help", "imgdl ledger init"},
        {"ledger status --help", "imgdl ledger status"},
        {"ledger list -h", "imgdl ledger list"},
        {"provision --help", "usage: imgdl provision integrated"},
        {"provision integrated --help", "imgdl provision integrated"},
        {"provision identity --jobs 0 --help", "imgdl provision identity"},
    };
    for (const auto& c : cases) {
        const Result r = imgdl(c.args);
        EXPECT_EQ(r.exit, 0) << c.args;
        // Help always goes to standard output with exit 0 and nothing on standard error.
        EXPECT_THAT(r.out, testing::StartsWith("usage: imgdl")) << c.args;
        EXPECT_THAT(r.out, HasSubstr(c.shows)) << c.args;
        EXPECT_EQ(r.err, "") << c.args;
    }
    EXPECT_TRUE(noSession());
}

// MAC 0012ABFFFFFF plus one carries into the fourth byte, so the next MAC printed is 0012AC000000.
TEST_F(SendTest, IdentityWithAutoIncreaseLogsAndPrintsTheNextMac) {
    const Result r = imgdl(
        "send identity --mac 0012abffffff --serial 1000 --auto-increase --log log.csv " + target());
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "next MAC: 0012AC000000\n");
    const std::string log = read(file("log.csv"));
    EXPECT_THAT(log, testing::StartsWith(
                         "time_utc,target,command,length,image,mac,serial,version,result,message,"
                         "cause\n"));
    // The log row carries the recorder's real port, the MAC in upper case and serial 1000. The
    // image and version cells are empty and the result is OK.
    EXPECT_THAT(log, HasSubstr(",127.0.0.1:" + std::to_string(recorder.port()) +
                               ",CMD_MAC_AND_SERIAL,12,,0012ABFFFFFF,1000,,OK,,\n"));
    // Each send opens one recorder session, and its command must be CMD_MAC_AND_SERIAL.
    ASSERT_TRUE(recorder.waitForSessions(1, std::chrono::seconds(5)));
    EXPECT_EQ(recorder.sessions()[0].command, CMD_MAC_AND_SERIAL);
}

TEST_F(SendTest, IntegratedImageLogsEachSessionEvenAFailedOne) {
    testimage::IntegratedOptions options;
    write("integrated.bin", testimage::BuildIntegratedImage(options));
    sim::RecorderBehaviour failImage;
    // The recorder closes before the second acknowledgement, so the image session fails after the
    // version check has passed.
    failImage.closeBefore = sim::Step::SecondAck;
    recorder.setBehaviour(failImage);
    const Result r = imgdl(
        "send integrated integrated.bin --mac 0012AB3456CD --serial 7 --auto-increase "
        "--log log.csv --trace " +
        target());
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.out, "next MAC: 0012AB3456CE\n");  // advanced all the same, as the dialog does
    // --trace prints each command word sent and each reply word received on standard error.
    EXPECT_THAT(r.err, HasSubstr("trace: sent     command  55AB0001\n"));
    EXPECT_THAT(r.err, HasSubstr("trace: received reply    AB550001\n"));
    const std::string log = read(file("log.csv"));
    // The log keeps the successful version session's row as well as the failed image session's
    // row.
    EXPECT_THAT(log, HasSubstr(",CMD_FIRMWARE_VERSION,4,,,,1.2.3,OK,,\n"));
    EXPECT_THAT(log, HasSubstr(",CMD_INTEGRATED_IMAGE,"));
    // The failed row keeps the image name, MAC, serial and version, with ERR_WRITE, the message
    // and the cause stage.
    EXPECT_THAT(log, HasSubstr(",integrated.bin,0012AB3456CD,7,1.2.3,ERR_WRITE,Can't write a "
                               "firmware.,written acknowledgement: connection closed by the "
                               "recorder\n"));
}

// The serial number and the port are read as the main dialog reads its number fields.
TEST_F(SendTest, NumbersAreReadAsTheDialogReadsThem) {
    // Spaces and a tab around the serial, and a space after the port's colon, are accepted. The
    // single quotes keep each value one word.
    const Result r = imgdl("send identity --serial ' 5	' --target '127.0.0.1: " +
                           std::to_string(recorder.port()) + "'");
    EXPECT_EQ(r.exit, 0) << r.err;
    ASSERT_TRUE(recorder.waitForSessions(1, std::chrono::seconds(5)));
    // With only --serial given, the command sent is CMD_SERIAL_NUMBER.
    EXPECT_EQ(recorder.sessions()[0].command, CMD_SERIAL_NUMBER);
    // Serial 5 arrives as four bytes with the low byte first.
    EXPECT_EQ(recorder.sessions()[0].payload, (std::vector<std::uint8_t>{5, 0, 0, 0}));
    // A leading plus, trailing letters, 4294967296 (one past the largest 32-bit value) and an
    // empty value are all usage errors.
    for (const char* serial : {"'+5'", "5x", "4294967296", "''"}) {
        const Result refused =
            imgdl(std::string("send identity --serial ") + serial + " " + target());
        EXPECT_EQ(refused.exit, 1) << serial;
    }
}

// A value after an equals sign, and of an option given twice the last one, as scripts
// that add to a fixed command line expect.
TEST_F(SendTest, OptionValuesAfterAnEqualsSignAndTheLastOfTwo) {
    const Result r = imgdl("send identity --serial=1 --target 127.0.0.1:1 --serial 7 --target=" +
                           target().substr(9));
    EXPECT_EQ(r.exit, 0) << r.err;
    ASSERT_TRUE(recorder.waitForSessions(1, std::chrono::seconds(5)));
    // The payload holds 7, so the last --serial won.
    EXPECT_EQ(recorder.sessions()[0].payload, (std::vector<std::uint8_t>{7, 0, 0, 0}));
}

// The log is the log's own file: a link planted under its name is not written through.
TEST_F(SendTest, TheLogIsNeverWrittenThroughALink) {
    // The file that log.csv links to holds a known text, so any write through the link would show.
    std::ofstream(file("victim")) << "not a log\n";
    std::filesystem::create_symlink(file("victim"), file("log.csv"));
    const Result r = imgdl("send identity --serial 3 --log log.csv " + target());
    // A log that cannot be written does not fail the send: exit stays 0 and only a warning
    // appears.
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("cannot write the log file"));
    // The linked file is unchanged and log.csv is still a link.
    EXPECT_EQ(read(file("victim")), "not a log\n");
    EXPECT_TRUE(std::filesystem::is_symlink(file("log.csv")));
}

TEST_F(SendTest, NoLogUnlessAskedFor) {
    // Without --log, a successful send must leave no log.csv behind.
    imgdl("send identity --serial 3 " + target());
    EXPECT_FALSE(std::filesystem::exists(file("log.csv")));
}

}  // namespace
}  // namespace imgdl::test
