// Which program arguments open the line window, with which station file, and what a
// person is told when that station cannot run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <vector>

#include "line/LineApp.h"
#include "line/LineWindow.h"
#include "station/StationFile.h"
#include "support/RecordingDialogService.h"
#include "support/TempDir.h"

namespace imgdl::test {
namespace {

// Each case pairs an argument list with what LineArgument should return: nullopt leaves the line
// window shut, an empty string opens it with no file named, and anything else is the station file.
// "--line" followed by "-platform" yields "", so an option after it is not taken as the file, and
// "/etc/line/a b" comes back whole, space and all.
TEST(LineArgument, OpensTheLineWindowOnlyWhenAsked) {
    const struct {
        std::vector<const char*> args;
        std::optional<std::string> file;
    } cases[] = {
        {{"image-downloader"}, std::nullopt},
        {{"image-downloader", "-style", "fusion"}, std::nullopt},
        {{"image-downloader", "--line"}, ""},
        {{"image-downloader", "--line", "bench.station"}, "bench.station"},
        {{"image-downloader", "--line", "-platform", "xcb"}, ""},
        {{"image-downloader", "-platform", "xcb", "--line", "/etc/line/a b"}, "/etc/line/a b"},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        // LineArgument takes char* entries as main's argv does; the cast only matches that type.
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        // The argument count labels a failing case in the message.
        EXPECT_EQ(line::LineArgument(argv), c.file) << c.args.size();
    }
}

// Returns the first visible LineWindow among the top-level widgets, or null while RunLineWindow
// has not shown one yet, which is why the timers below poll it.
line::LineWindow* ShownLineWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<line::LineWindow*>(w); window && window->isVisible())
            return window;
    return nullptr;
}

// What the window's header says of a station that does not run, once the window is up;
// the window is then closed.
QString ProblemShown(const std::string& file, RecordingDialogService& service) {
    // Stays empty if the timer never finds the window, and the caller's startsWith check then
    // fails.
    QString shown;
    // The timer is how the test acts from inside RunLineWindow's event loop, polling every 20 ms
    // until the window is up.
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        line::LineWindow* window = ShownLineWindow();
        if (!window) return;
        shown = window->findChild<QLabel*>("stationProblem")->text();
        // The Set-up button must be on show so a person can mend the station from the window.
        EXPECT_TRUE(window->findChild<QPushButton*>("setup")->isVisible());
        // Closing the window is what lets RunLineWindow return, so the test cannot hang here once
        // the window is found.
        window->close();
    });
    driver.start();
    // The expected exit is 0 even for a station that cannot run: the window opened all the same.
    EXPECT_EQ(line::RunLineWindow(file, service), 0) << file;
    return shown;
}

// A file that cannot run opens the window all the same, saying why, with Set-up to mend it.
TEST(LineWindowStart, AStationThatCannotRunOpensTheWindowWithWhy) {
    TempDir dir;
    // Writes `text` into a file in the scratch folder and returns its path, so a case's file is
    // the path itself.
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir.file(name)) << text;
        return dir.file(name);
    };
    const struct {
        std::string file;
        const char* told;
    } cases[] = {
        {dir.file("missing.station"), "missing.station: cannot be read"},
        {write("empty.station", ""), "the station has no port"},
        {write("twice.station", "recipe = identity\nport = a=127.0.0.1:9\nport = a=127.0.0.1:10\n"),
         "two ports are named a"},
        {write("noledger.station",
               "recipe = identity\nledger = nowhere/ledger.sqlite\n"
               "port = a=127.0.0.1:9\n"),
         "no ledger at"},
    };
    for (const auto& c : cases) {
        // A fresh service per case, so one case's messages cannot count against the next.
        RecordingDialogService service;
        const QString shown = ProblemShown(c.file, service);
        EXPECT_TRUE(shown.startsWith("The station does not run: ")) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QLatin1String(c.told))) << shown.toStdString();
        // The problem belongs in the header, not in a dialog: no message may be recorded.
        EXPECT_TRUE(service.messages.empty()) << c.file;
    }
}

// The menu entry names no file: Set-up opens for a new station, and what it saves runs.
TEST(LineWindowStart, AFirstStationIsMadeFromTheMenuEntry) {
    // A ledger is made first so the station saved from the form can open it. The block closes it
    // before the window opens.
    TempDir dir;
    {
        auto opened = ledger::OpenLedger(dir.file("ledger.sqlite"));
        ASSERT_TRUE(opened.ok());
        ASSERT_FALSE(opened.value()->init("0012AB000000", "0012AB0000FF", 1).failed());
    }
    RecordingDialogService service;
    service.fileAnswers = {dir.file("first.station")};
    service.modalHandlers.push_back([](QDialog& form) {
        // The edits are queued so they run once exec's own loop has the form up; run before exec,
        // they would happen before the form is shown.
        QTimer::singleShot(0, &form, [&form] {
            form.findChild<QPushButton*>("addPort")->click();
            QTest::keyClicks(form.findChild<QLineEdit*>("portName-1"), "a");
            QTest::keyClicks(form.findChild<QLineEdit*>("portAddress-1"), "127.0.0.1:9");
            auto* ledger = form.findChild<QLineEdit*>("ledger");
            ledger->clear();
            QTest::keyClicks(ledger, "ledger.sqlite");
            form.findChild<QPushButton*>("save")->click();  // Save As: a new station
        });
        return form.exec();
    });
    bool ran = false;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        line::LineWindow* window = ShownLineWindow();
        // The card for port "a" appears only once the station from the saved file runs.
        if (!window || !window->card("a")) return;
        // A hidden problem label means the new station started without complaint.
        ran = window->findChild<QLabel*>("stationProblem")->isHidden();
        window->close();
    });
    driver.start();
    // An empty file is how the menu entry starts the window: no station named.
    EXPECT_EQ(line::RunLineWindow("", service), 0);
    EXPECT_TRUE(ran);
    ASSERT_EQ(service.fileRequests.size(), 1u);
    EXPECT_TRUE(service.fileRequests[0].save);
    const auto read = station::ReadStationFile(dir.file("first.station"));
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_EQ(read.value().config.ports.at(0).name, "a");
    EXPECT_EQ(read.value().config.ledger, dir.file("ledger.sqlite"));
}

// A set-up saved from the window: the station stops and runs again from the file, in a
// window of the new set-up's ports.
TEST(LineWindowStart, ASavedSetupRestartsTheStationFromTheFile) {
    TempDir dir;
    {
        auto opened = ledger::OpenLedger(dir.file("ledger.sqlite"));
        ASSERT_TRUE(opened.ok());
        ASSERT_FALSE(opened.value()->init("0012AB000000", "0012AB0000FF", 1).failed());
    }
    const std::string file = dir.file("bench.station");
    std::ofstream(file) << "recipe = identity\nledger = ledger.sqlite\nport = a=127.0.0.1:9\n";
    RecordingDialogService service;
    int step = 0;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        line::LineWindow* window = ShownLineWindow();
        if (!window) return;
        if (step == 0 && window->card("a")) {
            step = 1;
            // Queued just before Set-up is pressed, so it serves that form. It types and saves
            // without calling exec, and returns the result the Save click left on the dialog.
            service.modalHandlers.push_back([](QDialog& form) {
                auto* name = form.findChild<QLineEdit*>("portName-1");
                // Selecting all first makes the typing replace "a" rather than add to it.
                name->selectAll();
                QTest::keyClicks(name, "b");
                form.findChild<QPushButton*>("save")->click();
                return form.result();
            });
            window->findChild<QPushButton*>("setup")->click();
        } else if (step == 1 && window->card("b")) {
            step = 2;
            window->close();
        }
    });
    driver.start();
    EXPECT_EQ(line::RunLineWindow(file, service), 0);
    EXPECT_EQ(step, 2);
    EXPECT_TRUE(service.messages.empty()) << service.texts().front();
    const auto read = station::ReadStationFile(file);
    ASSERT_TRUE(read.ok()) << read.error().text();
    // The station file itself was rewritten with the new port name.
    EXPECT_EQ(read.value().config.ports.at(0).name, "b");
}

}  // namespace
}  // namespace imgdl::test
