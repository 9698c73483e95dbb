// The line window on screen, driven as a person drives it: events from a station's port
// threads move the cards, Tab reaches each card's buttons, Space and Enter press them,
// and eight ports fit a 1280x800 screen at both scales.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <filesystem>

#include "LineTestSupport.h"
#include "support/RecordingDialogService.h"
#include "support/SqliteLock.h"
#include "support/TempDir.h"

namespace imgdl::test {
namespace {

using station::PortState;
using namespace std::chrono_literals;

// Each open builds a fresh window whose station is a FakeControl. The factory keeps a pointer to
// it in `fake`, so tests can send it events and read the calls it recorded. Opening again replaces
// the window, and so the fake and its calls, which lets a loop start each case clean.
class LineWindowTest : public testing::Test {
  protected:
    // With `labels` false no label folder is set, so the window has nowhere to reprint.
    void open(const std::vector<std::string>& ports, bool labels = true) {
        auto config = PortsNamed(ports);
        config.ledger = dir.file("ledger.sqlite");
        if (labels) config.labels.folder = dir.file("labels");
        window = std::make_unique<line::LineWindow>(
            config,
            [this](station::PortListener& l, auto) {
                auto made = std::make_unique<FakeControl>(l);
                fake = made.get();
                return made;
            },
            service);
        // The window must be active for focus and Tab to work. The ASSERT ends only open, not the
        // test, so a failure here shows up in the checks that follow.
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Builds an event on the port's fresh state and hands it over on a thread of its own. The card
    // is not yet updated when this returns, which is what settle waits for.
    void tell(const std::string& port, PortState state, std::string mac = {},
              std::optional<std::uint32_t> serial = {}, std::uint32_t percent = 0,
              std::string cause = {}) {
        auto e = station::FreshEvent(port, state);
        e.mac = std::move(mac);
        e.serial = serial;
        e.percent = percent;
        e.cause = std::move(cause);
        fake->tell(e);
    }
    // Once the window has taken the event from the port's thread.
    void settle(const std::string& port, const QString& word) {
        // QTRY_COMPARE polls until the word shows or its timeout fails the test.
        QTRY_COMPARE(Text(window->card(port), "state"), word);
    }

    TempDir dir;
    RecordingDialogService service;
    std::unique_ptr<line::LineWindow> window;
    FakeControl* fake = nullptr;
};

// For each state: the card's texts and which of its four buttons apply. The cases run in turn on
// p1, each event replacing the last, while p0 must stay WAITING.
TEST_F(LineWindowTest, CardsFollowTheEventsOfTheirOwnPort) {
    open({"p0", "p1"});
    const struct {
        PortState state;
        const char* mac;
        std::optional<std::uint32_t> serial;
        std::uint32_t percent;
        const char* cause;
        QString word, macText, serialText, causeText;
        bool cancel, retry, disable, reprint;
    } cases[] = {
        {PortState::Waiting, "", {}, 0, "", "WAITING", "—", "", "", false, false, true, false},
        {PortState::Working, "0012AB00000A", 11, 40, "", "WORKING", "00:12:AB:00:00:0A", "SN 11",
         "", true, false, true, false},
        {PortState::Done, "0012AB00000A", 11, 100, "", "DONE", "00:12:AB:00:00:0A", "SN 11", "",
         false, false, true, true},
        {PortState::Failed, "0012AB00000B", 12, 0, "Can't connect to the machine.", "FAILED",
         "00:12:AB:00:00:0B", "SN 12", "Can't connect to the machine.", false, true, true, false},
        {PortState::AlreadyProvisioned, "0012AB000003", 4, 0, "", "ALREADY PROVISIONED",
         "00:12:AB:00:00:03", "SN 4", "", false, false, true, false},
        {PortState::Disabled, "", {}, 0, "", "DISABLED", "—", "", "", false, false, true, false},
    };
    for (const auto& c : cases) {
        tell("p1", c.state, c.mac, c.serial, c.percent, c.cause);
        settle("p1", c.word);
        auto* card = window->card("p1");
        EXPECT_EQ(Text(card, "mac"), c.macText) << c.word.toStdString();
        EXPECT_EQ(Text(card, "serial"), c.serialText) << c.word.toStdString();
        EXPECT_EQ(Text(card, "cause"), c.causeText) << c.word.toStdString();
        EXPECT_EQ(card->findChild<QProgressBar*>("progress")->value(), static_cast<int>(c.percent));
        EXPECT_EQ(Button(card, "cancel")->isEnabled(), c.cancel) << c.word.toStdString();
        EXPECT_EQ(Button(card, "retry")->isEnabled(), c.retry) << c.word.toStdString();
        EXPECT_EQ(Button(card, "disable")->isEnabled(), c.disable) << c.word.toStdString();
        EXPECT_EQ(Button(card, "reprint")->isEnabled(), c.reprint) << c.word.toStdString();
        EXPECT_EQ(Text(window->card("p0"), "state"), "WAITING") << "the other port moved";
    }
    // The last case left p1 DISABLED, so its disable button offers the opposite action.
    EXPECT_EQ(Button(window->card("p1"), "disable")->text(), "Enable");
}

// Runs with numbers given back, then kept, on the same card. On the second pass the card already
// says FAILED, so settle returns at once and only the QTRY below waits for the new event.
TEST_F(LineWindowTest, AFailedCardNeverShowsNumbersItGaveBack) {
    open({"p0", "p1"});
    for (const bool givenBack : {true, false}) {
        auto e = station::FreshEvent("p1", PortState::Failed);
        e.mac = "0012AB000103";
        e.serial = 24004;
        e.cause = "Can't connect to the machine.";
        e.numbersGivenBack = givenBack;
        fake->tell(e);
        settle("p1", "FAILED");
        auto* card = window->card("p1");
        // Another port may be writing these very numbers: only a unit that keeps them shows them.
        QTRY_COMPARE(Text(card, "mac"),
                     givenBack ? QString("numbers given back") : QString("00:12:AB:00:01:03"));
        EXPECT_EQ(Text(card, "serial"), givenBack ? QString() : QString("SN 24004"));
    }
}

// Done and then Waiting is an unplugged unit: the card keeps its numbers for a reprint. Found is
// the next unit arriving, and clears them.
TEST_F(LineWindowTest, AnUnpluggedUnitKeepsItsNumbersOnTheCardForAReprint) {
    open({"p0"});
    tell("p0", PortState::Done, "0012AB000001", 2, 100);
    settle("p0", "DONE");
    tell("p0", PortState::Waiting);
    settle("p0", "WAITING");
    auto* card = window->card("p0");
    EXPECT_EQ(Text(card, "mac"), "00:12:AB:00:00:01");
    EXPECT_EQ(Text(card, "serial"), "SN 2");
    EXPECT_EQ(Text(card, "cause"), "Last unit: DONE");
    EXPECT_TRUE(Button(card, "reprint")->isEnabled());
    EXPECT_FALSE(Button(card, "cancel")->isEnabled());
    tell("p0", PortState::Found);
    settle("p0", "FOUND");
    EXPECT_EQ(Text(card, "mac"), "—");
    EXPECT_FALSE(Button(card, "reprint")->isEnabled());
}

// All cases stay WORKING, so settle would not wait; the QTRY on the bar's text does instead.
TEST_F(LineWindowTest, TheBarSaysWhichSessionItIsOf) {
    open({"p0"});
    const struct {
        const char* stage;
        std::uint32_t percent;
        QString shown;
    } cases[] = {
        {"version check", 100, "version check 100%"},
        {"image", 42, "image 42%"},
        // All sent: the wait that follows is the recorder's, not a bar stuck at 100%.
        {"image", 100, "image sent: the recorder writes it"},
        {"identity", 100, "identity sent: the recorder writes it"},
        {"restart", 0, "restart 0%"},  // any step the engine names
        {"", 40, "40%"},
        {"", 0, "starting"},  // before its first session (a lock, the ledger's numbers)
    };
    for (const auto& c : cases) {
        auto e = station::FreshEvent("p0", PortState::Working);
        e.percent = c.percent;
        e.stage = c.stage;
        fake->tell(e);
        auto* bar = window->card("p0")->findChild<QProgressBar*>("progress");
        QTRY_COMPARE(bar->text(), c.shown);
        EXPECT_TRUE(bar->isVisible()) << c.stage;
    }
}

// Each case opens its own window, so the fake's calls hold only this case's press. A FOUND port
// can be cancelled too.
TEST_F(LineWindowTest, EveryActionOfACardIsReachedByTabAndPressedByKey) {
    const struct {
        PortState state;
        const char* button;
        Qt::Key key;
        const char* call;
    } cases[] = {
        {PortState::Working, "cancel", Qt::Key_Space, "cancel p1"},
        {PortState::Found, "cancel", Qt::Key_Return, "cancel p1"},
        {PortState::Failed, "retry", Qt::Key_Space, "retry p1"},
        {PortState::Failed, "retry", Qt::Key_Enter, "retry p1"},
        {PortState::Waiting, "disable", Qt::Key_Space, "disable p1"},
        {PortState::Working, "disable", Qt::Key_Enter, "disable p1"},
        {PortState::Disabled, "disable", Qt::Key_Return, "enable p1"},
    };
    for (const auto& c : cases) {
        open({"p0", "p1", "p2"});
        service.answers = {MessageAnswer::Yes};  // Disable of a working port asks first
        tell("p1", c.state);
        // StateWord gives the word the card shows for the state, which is what settle waits for.
        settle("p1", line::StateWord(c.state));
        auto* button = Button(window->card("p1"), c.button);
        ASSERT_TRUE(TabTo(window.get(), button)) << c.button;
        QTest::keyClick(button, c.key);
        EXPECT_EQ(fake->calls, std::vector<std::string>{c.call}) << c.button;
    }
}

// TabTo goes round the whole focus chain and never lands on a disabled button.
TEST_F(LineWindowTest, ButtonsThatDoNotApplyAreSkippedByTab) {
    open({"p0"});
    tell("p0", PortState::Working);
    settle("p0", "WORKING");
    auto* card = window->card("p0");
    for (const char* name : {"retry", "reprint"}) {
        EXPECT_FALSE(TabTo(window.get(), Button(card, name))) << name;
        EXPECT_FALSE(Button(card, name)->hasFocus()) << name;
    }
}

// A button pressed by key that stops applying keeps the focus on its card: the same key
// again presses nothing, least of all the next card's Disable.
TEST_F(LineWindowTest, ASecondKeyPressAfterAnActionDoesNothing) {
    // After each press the button stops applying: the state moves on, or a reprint stays disabled
    // until its label is made. A reprint is no station call, so it expects none.
    const struct {
        PortState before;
        const char* button;
        PortState after;
        const char* call;
    } cases[] = {
        {PortState::Working, "cancel", PortState::Failed, "cancel p0"},
        {PortState::Failed, "retry", PortState::Found, "retry p0"},
        {PortState::Done, "reprint", PortState::Done, nullptr},  // made on the reader's thread
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        open({"p0", "p1"});
        tell("p0", c.before, "0012AB000001", 2);
        settle("p0", line::StateWord(c.before));
        auto* button = Button(window->card("p0"), c.button);
        ASSERT_TRUE(TabTo(window.get(), button));
        // Pressed through whatever has the focus, as a person's key would be.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        if (c.after != c.before) {
            tell("p0", c.after, "0012AB000001", 2);
            settle("p0", line::StateWord(c.after));
        }
        // The button stopped applying (a reprint's until its label is made): its card has
        // the focus.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window->card("p0")));
        // Space and Return now reach only the card, so the calls stay as the first press left
        // them.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        const std::vector<std::string> calls =
            c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{};
        EXPECT_EQ(fake->calls, calls);
    }
}

// Cutting a unit off after its payload, or disabling a working port, asks Yes/No with No as the
// default, so Enter keeps the unit. Each case runs with No, then Yes.
TEST_F(LineWindowTest, CuttingAUnitOffAsksFirstAndEnterKeepsIt) {
    const struct {
        const char* name;
        const char* stage;
        const char* button;
        bool asks;
        const char* call;
    } cases[] = {
        {"cancel before the payload", "version check", "cancel", false, "cancel p0"},
        {"cancel during the image", "image", "cancel", true, "cancel p0"},
        {"cancel during the identity", "identity", "cancel", true, "cancel p0"},
        {"disable while working", "version check", "disable", true, "disable p0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const MessageAnswer answer : {MessageAnswer::No, MessageAnswer::Yes}) {
            open({"p0"});
            // The service outlives each open, so its messages are cleared by hand.
            service.messages.clear();
            service.answers = {answer};
            auto e = station::FreshEvent("p0", PortState::Working);
            e.stage = c.stage;
            fake->tell(e);
            settle("p0", "WORKING");
            auto* button = Button(window->card("p0"), c.button);
            ASSERT_TRUE(TabTo(window.get(), button));
            QTest::keyClick(button, Qt::Key_Space);
            ASSERT_EQ(service.messages.size(), c.asks ? 1u : 0u);
            // The call is made when nothing was asked, or when the answer was Yes.
            const bool goes = !c.asks || answer == MessageAnswer::Yes;
            EXPECT_EQ(fake->calls,
                      goes ? std::vector<std::string>{c.call} : std::vector<std::string>{});
            // A case that does not ask has nothing to vary by answer, so one pass is enough.
            if (!c.asks) break;
            EXPECT_EQ(service.messages[0].buttons, MessageButtons::YesNo);
            EXPECT_EQ(service.messages[0].defaultAnswer, MessageAnswer::No);
        }
    }
}

// Number keys count from one: 9 is p8, a failed card, whose Retry takes the focus. 2 is p1, a
// waiting port, whose only action is Disable, so the card itself takes the focus and nothing is
// called.
TEST_F(LineWindowTest, ANumberKeyBringsItsCardIntoViewAndFocus) {
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back("p" + std::to_string(i));
    open(names);
    tell("p8", PortState::Failed, "0012AB000009", 9);
    settle("p8", "FAILED");
    QTest::keyClick(window.get(), Qt::Key_9);
    EXPECT_EQ(QApplication::focusWidget(),
              static_cast<QWidget*>(Button(window->card("p8"), "retry")));
    QTest::keyClick(window.get(), Qt::Key_2);  // a waiting port: no action but Disable
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(window->card("p1")));
    EXPECT_TRUE(fake->calls.empty());
}

// 64 ports, with failures told for p57 and then p40. The strip counts each state: 2 FAILED, 1
// WORKING, 64 - 3 = 61 WAITING. The DONE button is hidden at zero. Its FAILED button brings p40
// into view, the first failed card by place rather than by the order the events came.
TEST_F(LineWindowTest, TheStripFindsAFailureBelowTheFold) {
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i) names.push_back("p" + std::to_string(i));
    open(names);
    tell("p57", PortState::Failed, "0012AB000039", 58);
    tell("p40", PortState::Failed, "0012AB000028", 41);
    tell("p3", PortState::Working, "0012AB000003", 4);
    settle("p40", "FAILED");
    auto* failed = Button(window.get(), "strip-failed");
    // QTRY waits for p57's event too; settle covered only p40.
    QTRY_COMPARE(failed->text(), "2 FAILED");
    EXPECT_EQ(Button(window.get(), "strip-working")->text(), "1 WORKING");
    EXPECT_EQ(Button(window.get(), "strip-waiting")->text(), "61 WAITING");
    EXPECT_FALSE(Button(window.get(), "strip-done")->isVisible());
    auto* card = window->card("p40");
    EXPECT_TRUE(card->visibleRegion().isEmpty()) << "below the fold to begin with";
    ASSERT_TRUE(TabTo(window.get(), failed));
    QTest::keyClick(failed, Qt::Key_Space);
    EXPECT_FALSE(card->visibleRegion().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(Button(card, "retry")));
    EXPECT_TRUE(fake->calls.empty());
}

TEST_F(LineWindowTest, TheHeaderSaysWhatTheStationIs) {
    open({"p0"});
    // A station that sends no image, run without a file: its name, recipe and ledger.
    EXPECT_EQ(window->findChild<QLabel*>("stationSummary")->text(),
              QString::fromStdString(ledger::StationName() + " · identity · ledger " +
                                     dir.file("ledger.sqlite")));
}

// The banner is hidden until the station is paused, and goes again on resume.
TEST_F(LineWindowTest, APausedStationSaysSoAcrossTheWindow) {
    open({"p0"});
    auto* banner = window->findChild<QLabel*>("pausedBanner");
    ASSERT_NE(banner, nullptr);
    EXPECT_FALSE(banner->isVisible());
    // As a person presses it: to whatever has the focus.
    Button(window.get(), "pause")->setFocus();
    // A mnemonic presses its button as a click does, a moment later.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY(banner->isVisible());
    EXPECT_EQ(fake->calls, std::vector<std::string>{"pause"});
    // After the pause the button reads "&Resume", so Alt+R is its mnemonic now.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY(!banner->isVisible());
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"pause", "resume"}));
}

TEST_F(LineWindowTest, PauseAndResumeTheStationFromTheKeyboard) {
    open({"p0"});
    auto* pause = Button(window.get(), "pause");
    ASSERT_TRUE(TabTo(window.get(), pause));
    QTest::keyClick(pause, Qt::Key_Space);
    // The & marks the mnemonic letter the label offers, P or R.
    EXPECT_EQ(pause->text(), "&Resume");
    QTest::keyClick(pause, Qt::Key_Space);
    EXPECT_EQ(pause->text(), "&Pause");
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"pause", "resume"}));
}

// A first window with no unit at work closes without asking and only stops the station. A second
// one holds DONE p0, WORKING p1 and FOUND p2; two units count as being provisioned, because the
// done one does not.
TEST_F(LineWindowTest, ClosingAsksBeforeWorkingUnitsAreCancelled) {
    open({"p0", "p1", "p2"});
    EXPECT_TRUE(window->close()) << "nothing works: nothing to ask";
    EXPECT_TRUE(service.messages.empty());
    EXPECT_EQ(fake->calls, std::vector<std::string>{"stop"});

    open({"p0", "p1", "p2"});
    tell("p0", PortState::Done, "0012AB000001", 2, 100);
    tell("p1", PortState::Working, "0012AB000002", 3, 40);
    tell("p2", PortState::Found);
    settle("p2", "FOUND");
    service.answers = {MessageAnswer::No};
    // No keeps the window open with no call made, not even stop.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(fake->calls.empty());
    ASSERT_EQ(service.messages.size(), 1u);
    EXPECT_EQ(service.messages[0].text,
              "2 units are being provisioned. Cancel and close? (Their "
              "ledger rows end by the ledger's rule.)");
    EXPECT_EQ(service.messages[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(service.messages[0].defaultAnswer, MessageAnswer::No);
    service.answers = {MessageAnswer::Yes};
    EXPECT_TRUE(window->close());
    // Yes stops the station, then cancels each unfinished port in card order.
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"stop", "cancel p1", "cancel p2"}));
}

// start returns the station's complaint as text; an empty string means it started, and a later
// start succeeds once the cause is gone.
TEST_F(LineWindowTest, AStationThatCannotStartSaysWhy) {
    open({"p0"});
    fake->startError = "the ledger is read-only";
    EXPECT_EQ(window->start(), "the ledger is read-only");
    fake->startError.clear();
    EXPECT_EQ(window->start(), "");
}

TEST_F(LineWindowTest, WithoutALabelFolderOrPrinterNothingIsReprinted) {
    // No label folder: a done card still has no reprint.
    open({"p0"}, false);
    tell("p0", PortState::Done, "0012AB000001", 2, 100);
    settle("p0", "DONE");
    EXPECT_FALSE(Button(window->card("p0"), "reprint")->isEnabled());
}

// The window reads the ledger and makes labels again off its own thread: behind a lock
// those wait, the header says so, and keys and the clock go on.
TEST_F(LineWindowTest, ALedgerBehindALockNeverHoldsTheWindow) {
    {
        // One done unit is put in the ledger and the ledger is closed before the lock is taken, so
        // the header has a row to count once it can read.
        auto opened = ledger::OpenLedger(dir.file("ledger.sqlite"));
        ASSERT_TRUE(opened.ok());
        auto ledger = std::move(opened).value();
        ASSERT_FALSE(ledger->init("0012AB000000", "0012AB0000FF", 1).failed());
        const auto unit = ledger->allocate({"127.0.0.1", "identity", "", "", "bench", "p0", ""});
        ASSERT_TRUE(unit.ok());
        ASSERT_FALSE(ledger->finish(unit.value().id, ledger::Outcome::Done, "done").failed());
    }
    std::filesystem::create_directory(dir.file("labels"));
    // Holds the database locked, so every read the window makes waits behind it.
    auto lock = std::make_unique<SqliteLock>(dir.file("ledger.sqlite"));
    ASSERT_TRUE(lock->locked());

    const auto opening = std::chrono::steady_clock::now();
    open({"p0"});
    ASSERT_EQ(window->start(), "");
    // Opening and starting must not wait on the ledger: both finish within 2 s.
    EXPECT_LT(std::chrono::steady_clock::now() - opening, 2s);
    // The MAC told here names the label file checked at the end.
    tell("p0", PortState::Done, "0012AB000000", 1, 100);
    settle("p0", "DONE");
    auto* reprint = Button(window->card("p0"), "reprint");
    ASSERT_TRUE(TabTo(window.get(), reprint));
    QTest::keyClick(reprint, Qt::Key_Space);
    EXPECT_EQ(Text(window->card("p0"), "cause"), "Making the label again…");

    // The longest the window's thread is away while the lock holds its reads.
    auto* pause = Button(window.get(), "pause");
    auto* warning = window->findChild<QLabel*>("ledgerWarning");
    // The longest a 20 ms wait took over 3.5 s. Under 250 ms means the window's thread kept
    // handling events while its reads were blocked.
    std::chrono::steady_clock::duration longest{};
    const auto until = std::chrono::steady_clock::now() + 3500ms;
    while (std::chrono::steady_clock::now() < until) {
        const auto before = std::chrono::steady_clock::now();
        QTest::qWait(20);
        longest = std::max(longest, std::chrono::steady_clock::now() - before);
    }
    EXPECT_LT(longest, 250ms);
    QTRY_VERIFY(warning->text().startsWith("Ledger: no answer for "));
    EXPECT_TRUE(warning->isVisible());
    ASSERT_TRUE(TabTo(window.get(), pause));
    QTest::keyClick(pause, Qt::Key_Space);
    EXPECT_EQ(pause->text(), "&Resume");
    EXPECT_EQ(Text(window->card("p0"), "cause"), "Making the label again…");
    // No read has finished yet, so the used count is still blank.
    EXPECT_EQ(window->findChild<QLabel*>("ledgerUsed")->text(), "");

    // Releasing the lock lets the queued reads and the reprint finish: the count, the cleared
    // warning and the label file all follow.
    lock.reset();
    QTRY_COMPARE(window->findChild<QLabel*>("ledgerUsed")->text(), "1 used");
    EXPECT_FALSE(warning->isVisible());
    QTRY_COMPARE(Text(window->card("p0"), "cause"), "Label: label-0012AB000000.pdf");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("labels/label-0012AB000000.pdf")));
}

// Scale 1.5 on a 1280x800 screen leaves 853x533 of the window's own pixels; a title bar
// takes some of the height.
TEST_F(LineWindowTest, EightPortsFitTheScreenAtBothScalesAndMoreScroll) {
    // Width and height are the window's own pixels: 1280x770 at scale 1, and 853x505 at scale 1.5,
    // each leaving height for a title bar. Only 24 ports should need a vertical scroll bar.
    const struct {
        int ports, width, height;
        bool scrolls;
    } cases[] = {
        {8, 1280, 770, false},
        {8, 853, 505, false},
        {4, 853, 505, false},
        {24, 1280, 770, true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        for (int i = 0; i < c.ports; ++i) names.push_back("port-" + std::to_string(i + 1));
        open(names);
        // Naming a station file adds the Set-up button, which also takes header width.
        window->setStationFile(dir.file("bench.station"), {});  // its Set-up button too
        // The widest a card gets: the longest word and a long cause.
        for (const auto& name : names) {
            // Every card shows the longest state word and then a long cause. 4294967295 is the
            // largest 32-bit serial, and so its widest text.
            tell(name, PortState::AlreadyProvisioned, "0012AB000001", 4294967295u);
            tell(name, PortState::Failed, "0012AB000001", 4294967295u, 0,
                 "The machine closed the connection. (ack: connection reset by peer; 0 of "
                 "4294967295 bytes sent)");
        }
        // The front card ends on ALREADY PROVISIONED, the longest word, for the checks that
        // follow.
        tell(names.front(), PortState::AlreadyProvisioned, "0012AB000001", 4294967295u);
        settle(names.front(), "ALREADY PROVISIONED");
        const QSize least = window->minimumSizeHint();
        // The least size the window asks for must not be wider than the screen.
        EXPECT_LE(least.width(), c.width) << c.ports << " ports";
        window->resize(c.width, c.height);
        // QTRY because the window system may apply the resize later.
        QTRY_COMPARE(window->size(), QSize(c.width, c.height));
        QApplication::processEvents();
        auto* scroll = window->findChild<QScrollArea*>("cardScroll");
        EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, c.scrolls)
            << c.ports << " ports in " << c.width << "x" << c.height;
        // The cards must never need a sideways scroll.
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
        // Whatever fits shows each card's buttons whole, their words unclipped.
        auto* card = window->card(names.front());
        for (const char* name : {"cancel", "retry", "disable", "reprint"}) {
            auto* button = Button(card, name);
            // Each button gets at least its size hint, so no word on it is clipped.
            EXPECT_GE(button->width(), button->sizeHint().width()) << name << " " << c.width;
            EXPECT_GE(button->height(), button->sizeHint().height()) << name << " " << c.width;
        }
    }
}

}  // namespace
}  // namespace imgdl::test
