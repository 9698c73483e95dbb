// The station file edited from the line window by keyboard: what Save writes is read back
// by the station file's own parser, mistakes are said in the form and save nothing, and
// the station is paused while the set-up changes and never saved under a working unit.
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "LineTestSupport.h"
#include "TestImage.h"
#include "common/Sha256.h"
#include "station/StationFile.h"
#include "support/RecordingDialogService.h"
#include "support/TempDir.h"

namespace imgdl::test {
namespace {

using station::PortState;

template <typename T = QLineEdit>
T* Child(QWidget* parent, const char* name) {
    auto* child = parent->findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Replaces what a field holds, as a person selects it all and types.
void Retype(QWidget* field, const QString& text) {
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

class StationFormTest : public testing::Test {
  protected:
    StationFormTest() {
        std::filesystem::create_directories(dir.file("bench/fw"));
        std::filesystem::create_directories(dir.file("bench/labels"));
        image = testimage::BuildIntegratedImage({});
        std::ofstream(dir.file("bench/fw/fw.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        writeStation(
            "recipe = identity\n"
            "ledger = ledger.sqlite\n"
            "retries = 5\n"
            "label-folder = labels\n"
            "port = p0=127.0.0.1:6000\n");
    }
    void writeStation(const std::string& text) { std::ofstream(path) << text; }
    std::string stationText() const {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    station::StationFile readBack() const {
        auto read = station::ReadStationFile(path);
        if (!read.ok()) {
            ADD_FAILURE() << read.error().text();
            return {};
        }
        return std::move(read).value();
    }
    void open() {
        const station::StationFile file = readBack();
        window = std::make_unique<line::LineWindow>(
            file.config,
            [this](station::PortListener& l, auto) {
                auto made = std::make_unique<FakeControl>(l);
                fake = made.get();
                return made;
            },
            service);
        window->setStationFile(path, file);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Opens the form from the window's button by keyboard, and runs `fill` on it; the
    // form's result.
    int edit(const std::function<void(QDialog&)>& fill) {
        int result = -1;
        // The form runs modal, as in use; a person's keys come once it is up.
        service.modalHandlers.push_back([&](QDialog& form) {
            QTimer::singleShot(0, &form, [&] {
                // The offscreen platform leaves the widgets' active window behind when a
                // modal opens from a key press: keys would go to the window under it.
                QApplication::setActiveWindow(&form);
                EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
                fill(form);
                if (form.isVisible()) form.reject();
            });
            result = form.exec();
            return result;
        });
        QApplication::setActiveWindow(window.get());  // back from the last form
        auto* setup = Button(window.get(), "setup");
        EXPECT_TRUE(TabTo(window.get(), setup));
        QTest::keyClick(setup, Qt::Key_Return);
        EXPECT_TRUE(service.modalHandlers.empty()) << "the form never opened";
        return result;
    }
    static void PressSave(QDialog& form) {
        auto* save = Button(&form, "save");
        ASSERT_TRUE(TabTo(&form, save));
        QTest::keyClick(save, Qt::Key_Return);
    }

    TempDir dir;
    const std::string path = dir.file("bench/line.station");
    std::vector<std::uint8_t> image;
    RecordingDialogService service;
    std::unique_ptr<line::LineWindow> window;
    FakeControl* fake = nullptr;
};

TEST_F(StationFormTest, SaveWritesWhatTheStationFileParserReadsBack) {
    open();
    QSignalSpy saved(window.get(), &line::LineWindow::setupSaved);
    service.fileAnswers = {dir.file("bench/fw/fw.bin")};
    const int result = edit([&](QDialog& form) {
        EXPECT_EQ(Child(&form, "portName-1")->text(), "p0");
        EXPECT_EQ(Child(&form, "portAddress-1")->text(), "127.0.0.1:6000");
        auto* add = Button(&form, "addPort");
        ASSERT_TRUE(TabTo(&form, add));
        QTest::keyClick(add, Qt::Key_Space);
        EXPECT_EQ(QApplication::focusWidget(), Child(&form, "portName-2"));
        QTest::keyClicks(QApplication::focusWidget(), "p1");
        QTest::keyClicks(Child(&form, "portAddress-2"), "127.0.0.1:6001");
        QTest::keyClicks(Child(&form, "portInterface-2"), "lo");
        auto* recipe = Child<QComboBox>(&form, "recipe");
        QTest::keyClick(recipe, Qt::Key_Up);  // identity -> integrated
        EXPECT_EQ(recipe->currentData().toString(), "integrated");
        auto* choose = Button(&form, "chooseImage");
        ASSERT_TRUE(TabTo(&form, choose));
        QTest::keyClick(choose, Qt::Key_Return);
        EXPECT_EQ(Child(&form, "image")->text(), "fw/fw.bin");
        EXPECT_EQ(Child<QLabel>(&form, "imageSha256")->text(),
                  QString::fromStdString("SHA-256 " + Sha256Hex(image)));
        Retype(Child<QDoubleSpinBox>(&form, "settle"), "12.5");
        Retype(Child<QDoubleSpinBox>(&form, "goneAfter"), "3");
        // The recorder's answers have no one time in this file: each keeps its default.
        EXPECT_EQ(Child<QDoubleSpinBox>(&form, "ack-timeout")->text(), "each its own default");
        PressSave(form);
        EXPECT_FALSE(form.isVisible()) << Child<QLabel>(&form, "problems")->text().toStdString();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(saved.count(), 1);
    ASSERT_EQ(service.fileRequests.size(), 1u);

    const auto file = readBack();
    ASSERT_EQ(file.config.ports.size(), 2u);
    EXPECT_EQ(file.config.ports[0].name, "p0");
    EXPECT_EQ(file.config.ports[1].name, "p1");
    EXPECT_EQ(file.config.ports[1].address.text(), "127.0.0.1:6001%lo");
    EXPECT_EQ(file.config.recipe, units::Recipe::Integrated);
    EXPECT_EQ(file.config.image, dir.file("bench/fw/fw.bin"));
    EXPECT_EQ(file.imageSha256, Sha256Hex(image));
    EXPECT_EQ(file.config.settle, std::chrono::milliseconds(12500));
    EXPECT_EQ(file.config.goneAfter, std::chrono::milliseconds(3000));
    // What was not changed is kept; the paths stay relative to the file.
    EXPECT_EQ(file.config.retries, 5);
    EXPECT_EQ(file.config.labels.folder, dir.file("bench/labels"));
    EXPECT_EQ(file.config.ledger, dir.file("bench/ledger.sqlite"));
    const std::string text = stationText();
    EXPECT_NE(text.find("image = fw/fw.bin\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ledger = ledger.sqlite\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("ack-timeout"), std::string::npos) << text;
    EXPECT_EQ(file.config.timeouts.writtenAck, SessionTimeouts{}.writtenAck);
    EXPECT_EQ(file.config.timeouts.handshakeReply, SessionTimeouts{}.handshakeReply);
}

TEST_F(StationFormTest, LabelsRetriesAndTimeoutsAreEditedToo) {
    std::filesystem::create_directories(dir.file("bench/out"));
    open();
    const int result = edit([&](QDialog& form) {
        EXPECT_EQ(Child(&form, "labelFolder")->text(), "labels");
        EXPECT_EQ(Child<QSpinBox>(&form, "retries")->value(), 5);
        Retype(Child(&form, "labelFolder"), "out");
        Retype(Child<QSpinBox>(&form, "retries"), "7");
        Retype(Child<QDoubleSpinBox>(&form, "connect-timeout"), "2.5");
        Retype(Child<QDoubleSpinBox>(&form, "ack-timeout"), "4");
        PressSave(form);
        EXPECT_FALSE(form.isVisible()) << Child<QLabel>(&form, "problems")->text().toStdString();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    const auto file = readBack();
    EXPECT_EQ(file.config.labels.folder, dir.file("bench/out"));
    EXPECT_EQ(file.config.retries, 7);
    EXPECT_EQ(file.config.timeouts.connect, std::chrono::milliseconds(2500));
    EXPECT_EQ(file.config.timeouts.firstAck, std::chrono::seconds(4));
    EXPECT_EQ(file.config.timeouts.writtenAck, std::chrono::seconds(4));
    EXPECT_NE(stationText().find("label-folder = out\n"), std::string::npos) << stationText();
}

TEST_F(StationFormTest, SaveAsWritesAnotherFileAndTheWindowRunsFromIt) {
    std::filesystem::create_directories(dir.file("other"));
    open();
    const std::string before = stationText();
    QSignalSpy saved(window.get(), &line::LineWindow::setupSaved);
    service.fileAnswers = {dir.file("other/new.station")};
    const int result = edit([&](QDialog& form) {
        Retype(Child<QSpinBox>(&form, "retries"), "2");
        auto* saveAs = Button(&form, "saveAs");
        ASSERT_TRUE(TabTo(&form, saveAs));
        QTest::keyClick(saveAs, Qt::Key_Space);
        EXPECT_FALSE(form.isVisible()) << Child<QLabel>(&form, "problems")->text().toStdString();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(saved.count(), 1);
    ASSERT_EQ(service.fileRequests.size(), 1u);
    EXPECT_TRUE(service.fileRequests[0].save);
    EXPECT_EQ(stationText(), before);  // the old file is left as it was
    EXPECT_EQ(window->stationPath(), dir.file("other/new.station"));
    auto read = station::ReadStationFile(dir.file("other/new.station"));
    ASSERT_TRUE(read.ok()) << read.error().text();
    // The same places, from the new file's folder.
    EXPECT_EQ(read.value().config.ledger, dir.file("bench/ledger.sqlite"));
    EXPECT_EQ(read.value().config.labels.folder, dir.file("bench/labels"));
    EXPECT_EQ(read.value().config.retries, 2);
}

// The times take what a station file takes, to the millisecond, and a path with '#' in
// it is saved so that it reads back whole.
TEST_F(StationFormTest, TheFieldsTakeWhatTheFileTakes) {
    std::filesystem::create_directories(dir.file("bench/Line #2"));
    std::filesystem::copy_file(dir.file("bench/fw/fw.bin"), dir.file("bench/Line #2/fw.bin"));
    open();
    const int result = edit([&](QDialog& form) {
        QTest::keyClick(Child<QComboBox>(&form, "recipe"), Qt::Key_Up);  // integrated
        Retype(Child(&form, "image"), "Line #2/fw.bin");
        Retype(Child<QDoubleSpinBox>(&form, "settle"), "12345.678");
        // A fourth decimal is not taken, nor a sign or an exponent.
        Retype(Child<QDoubleSpinBox>(&form, "goneAfter"), "-0.0015e3");
        EXPECT_EQ(Child<QDoubleSpinBox>(&form, "goneAfter")->cleanText(), "0.001");
        PressSave(form);
        EXPECT_FALSE(form.isVisible()) << Child<QLabel>(&form, "problems")->text().toStdString();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    const auto file = readBack();
    EXPECT_EQ(file.config.image, dir.file("bench/Line #2/fw.bin"));
    EXPECT_EQ(file.config.settle, std::chrono::milliseconds(12'345'678));
    EXPECT_EQ(file.config.goneAfter, std::chrono::milliseconds(1));
    EXPECT_NE(stationText().find("image = \"Line #2/fw.bin\"\n"), std::string::npos)
        << stationText();
}

TEST_F(StationFormTest, MistakesAreSaidInTheFormAndNothingIsSaved) {
    const struct {
        const char* field;  // retyped with `text`; nullptr: the first port removed
        const char* text;
        const char* problem;
    } cases[] = {
        {"portAddress-1", "127.0.0.256",
         "Port 1: the address of p0: '127.0.0.256' is not an address: four numbers 0-255"},
        {"portAddress-1", "cabinet", "Port 1: the address of p0: 'cabinet' is not an address"},
        {"portAddress-1", "127.0.0.1:99999",
         "Port 1: the address of p0: port 99999 is beyond 65535"},
        {"portName-1", "p 0", "Port 1: a port is NAME="},
        {"labelFolder", "nowhere", "the label folder "},
        {"labelPrint", "no-such-printer", "label printer: "},
        {"portInterface-1", "a/b", "Port 1: the address of p0: 'a/b' is not an interface name"},
        {"ledger", "postgresql://station:secret@dbhost/line1", "~/.pgpass"},
        {"image", "fw/missing.bin", ""},  // the recipe is identity: no image read
        {nullptr, nullptr, "no port"},
    };
    open();
    const std::string before = stationText();
    for (const auto& c : cases) {
        const int result = edit([&](QDialog& form) {
            if (c.field) {
                Retype(Child(&form, c.field), QLatin1String(c.text));
            } else {
                auto* remove = Button(&form, "removePort-1");
                ASSERT_TRUE(TabTo(&form, remove));
                QTest::keyClick(remove, Qt::Key_Space);
                EXPECT_EQ(form.findChild<QLineEdit*>("portName-1"), nullptr);
            }
            PressSave(form);
            if (std::string(c.problem).empty()) return;  // a good set-up: saved
            auto* problems = Child<QLabel>(&form, "problems");
            EXPECT_TRUE(form.isVisible()) << c.problem;
            EXPECT_TRUE(problems->isVisible()) << c.problem;
            EXPECT_TRUE(problems->text().contains(QLatin1String(c.problem)))
                << problems->text().toStdString();
        });
        if (std::string(c.problem).empty()) {
            EXPECT_EQ(result, QDialog::Accepted);
            writeStation(before);
            continue;
        }
        EXPECT_EQ(result, QDialog::Rejected) << c.problem;
        EXPECT_EQ(stationText(), before) << c.problem;
    }
}

TEST_F(StationFormTest, AnImageTheRecipeCannotSendIsRefused) {
    open();
    const std::string before = stationText();
    std::ofstream(dir.file("bench/fw/short.bin")) << "not an image";
    edit([&](QDialog& form) {
        QTest::keyClick(Child<QComboBox>(&form, "recipe"), Qt::Key_Up);  // integrated
        PressSave(form);
        EXPECT_TRUE(Child<QLabel>(&form, "problems")->text().contains("sends an image"));
        Retype(Child(&form, "image"), "fw/short.bin");
        PressSave(form);
        EXPECT_TRUE(Child<QLabel>(&form, "problems")
                        ->text()
                        .startsWith(QString::fromStdString(dir.file("bench/fw/short.bin") + ": ")))
            << Child<QLabel>(&form, "problems")->text().toStdString();
        EXPECT_TRUE(form.isVisible());
    });
    EXPECT_EQ(stationText(), before);
}

// The form pauses the station and is not saved while a unit works: the station restarts
// from the saved file, and a unit is never cut off for a set-up.
TEST_F(StationFormTest, NotSavedWhileAUnitWorksAndThePauseEndsWithTheForm) {
    open();
    fake->tell(station::FreshEvent("p0", PortState::Working));
    QTRY_COMPARE(Text(window->card("p0"), "state"), "WORKING");
    QSignalSpy saved(window.get(), &line::LineWindow::setupSaved);
    const std::string before = stationText();
    edit([&](QDialog& form) {
        EXPECT_TRUE(fake->paused());
        EXPECT_EQ(Button(window.get(), "pause")->text(), "&Resume");
        Retype(Child(&form, "portName-1"), "bench-1");
        PressSave(form);
        EXPECT_TRUE(Child<QLabel>(&form, "problems")
                        ->text()
                        .startsWith("A unit is being provisioned on p0: save once it is done"));
    });
    EXPECT_EQ(stationText(), before);
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"pause", "resume"}));
    EXPECT_EQ(Button(window.get(), "pause")->text(), "&Pause");

    // Once the unit is done it saves; a station paused before stays paused after Cancel.
    fake->tell(station::FreshEvent("p0", PortState::Done));
    QTRY_COMPARE(Text(window->card("p0"), "state"), "DONE");
    edit([&](QDialog& form) {
        Retype(Child(&form, "portName-1"), "bench-1");
        PressSave(form);
    });
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(readBack().config.ports.at(0).name, "bench-1");
}

TEST_F(StationFormTest, AWindowWithoutAStationFileOffersNoSetup) {
    auto config = PortsNamed({"p0"});
    line::LineWindow plain(
        config, [](station::PortListener& l, auto) { return std::make_unique<FakeControl>(l); },
        service);
    plain.show();
    EXPECT_FALSE(Button(&plain, "setup")->isVisible());
}

}  // namespace
}  // namespace imgdl::test
