// The line window's station restarted by a saved set-up, with units still plugged: the
// window stays, and a unit the station dealt with before the Save is not written again,
// whatever the recipe. A unit there before the window opened waits for a person's
// Provision.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <thread>

#include "Background.h"
#include "LineTestSupport.h"
#include "TestImage.h"
#include "common/UniqueFd.h"
#include "line/LineApp.h"
#include "line/LineWindow.h"
#include "line/PortCard.h"
#include "support/RecordingDialogService.h"
#include "support/TempDir.h"

namespace imgdl::test {
namespace {

using namespace std::chrono_literals;

struct RecipeCase {
    const char* name;
    const char* lines;                  // the station file's recipe, image and timings
    std::vector<std::string> sessions;  // what a unit of it receives, once
};

std::size_t Sessions(const std::string& output, const std::vector<std::string>& commands) {
    std::size_t n = 0;
    for (const auto& line : SplitLines(ReadText(output)))
        for (const auto& command : commands) n += line.starts_with(command + " ");
    return n;
}

// Whether a unit answers on `port` within a few seconds: a program just started may not
// listen yet, and a unit the station's first look misses is no unit present at start.
bool Answers(int port) {
    for (int i = 0; i < 500; ++i) {
        const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

line::LineWindow* ShownLineWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<line::LineWindow*>(w); window && window->isVisible())
            return window;
    return nullptr;
}

class LineRestart : public testing::TestWithParam<RecipeCase> {};

TEST_P(LineRestart, ASavedSetupWritesNoPluggedUnitAgain) {
    TempDir dir;
    {
        auto opened = ledger::OpenLedger(dir.file("ledger.sqlite"));
        ASSERT_TRUE(opened.ok());
        ASSERT_FALSE(opened.value()->init("0012AB000000", "0012AB0000FF", 1).failed());
    }
    testimage::WriteFile(dir.file("app.bin"), testimage::BuildApplicationImage({}));
    testimage::WriteFile(dir.file("integrated.bin"), testimage::BuildIntegratedImage({}));
    const std::vector<int> ports = FreePorts(2);
    const std::string file = dir.file("bench.station");
    std::ofstream(file) << GetParam().lines << "ledger = ledger.sqlite\ngone-after = 0.5\n"
                        << "port = p0=127.0.0.1:" << ports[0] << "\n"
                        << "port = p1=127.0.0.1:" << ports[1] << "\n";
    const auto plug = [&](int port, const std::string& name) {
        return std::make_unique<Background>(
            std::vector<std::string>{RECORDER_SIM_PROGRAM, "--listen",
                                     "127.0.0.1:" + std::to_string(port)},
            dir.file(name + ".out"), dir.file(name + ".err"));
    };
    auto first = plug(ports[0], "first");  // there before the window opens
    ASSERT_TRUE(Answers(ports[0]));
    std::unique_ptr<Background> second;
    RecordingDialogService service;
    QStringList seen;  // the steps the person got through
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        line::LineWindow* window = ShownLineWindow();
        if (!window || !window->card("p0") || !window->card("p1")) return;
        const QString p0 = Text(window->card("p0"), "state"),
                      p1 = Text(window->card("p1"), "state");
        const QString step = seen.isEmpty() ? QString() : seen.back();
        if (step.isEmpty() && p0 == "PRESENT") {
            seen << "present";
            Button(window->card("p0"), "provision")->click();
        } else if (step == "present" && p0 == "DONE") {
            seen << "done";
            service.modalHandlers.push_back([](QDialog& form) {
                form.findChild<QPushButton*>("save")->click();  // nothing changed
                return form.result();
            });
            window->findChild<QPushButton*>("setup")->click();
            seen << "saved";
        } else if (step == "saved" && p0 == "DONE") {
            // After the restart: a unit plugged now is a new one, and by the time it is
            // done the first port would long have written its unit again.
            seen << "restarted";
            second = plug(ports[1], "second");
        } else if (step == "restarted" && p1 == "DONE") {
            // The port remembers its unit as done, not as one found at a start.
            seen << "second done, first " + p0.toLower();
            window->close();
        } else if (p0 == "FAILED" || p1 == "FAILED") {
            seen << "failed: " + Text(window->card(p0 == "FAILED" ? "p0" : "p1"), "cause");
            window->close();
        }
    });
    driver.start();
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&] {
        seen << "timed out";
        if (auto* window = ShownLineWindow()) window->close();
    });
    bound.start(60000);
    EXPECT_EQ(line::RunLineWindow(file, service), 0);
    EXPECT_EQ(seen.join(", ").toStdString(),
              "present, done, saved, restarted, second done, first done");
    EXPECT_THAT(service.texts(), testing::IsEmpty());
    const auto& sessions = GetParam().sessions;
    EXPECT_EQ(Sessions(dir.file("first.out"), sessions), sessions.size());
    EXPECT_EQ(Sessions(dir.file("second.out"), sessions), sessions.size());
}

INSTANTIATE_TEST_SUITE_P(
    Recipes, LineRestart,
    testing::Values(RecipeCase{"app",
                               "recipe = app\nimage = app.bin\n",
                               {"CMD_FIRMWARE_VERSION", "CMD_APPLICATION_IMAGE"}},
                    RecipeCase{"integrated",
                               "recipe = integrated\nimage = integrated.bin\n",
                               {"CMD_FIRMWARE_VERSION", "CMD_INTEGRATED_IMAGE"}},
                    RecipeCase{"identity", "recipe = identity\n", {"CMD_MAC_AND_SERIAL"}},
                    RecipeCase{
                        "app_identity",
                        "recipe = app+identity\nimage = app.bin\nsettle = 0.3\n",
                        {"CMD_FIRMWARE_VERSION", "CMD_APPLICATION_IMAGE", "CMD_MAC_AND_SERIAL"}}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace imgdl::test
