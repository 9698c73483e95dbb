/*
 * Runs the line window. It builds the header, hour chart, state strip and a grid of port cards
 * from the configuration, owns the station control made by the given factory, and keeps a
 * LedgerReader for the ledger's figures. Port and ledger events arrive on the ports' threads and
 * are queued to the window's thread, where the PortBoard applies them and the affected card and
 * strip are redrawn. A unit that ends asks for a fresh read, whose rows feed the ShiftTally behind
 * the figures and the chart. restart finishes the running control, carries its ports' memory and
 * the board's views into a new board and control, and starts it paused.
 */
#include "line/LineWindow.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "common/Mac48.h"
#include "ledger/MacRange.h"
#include "ledger/PgUri.h"
#include "line/HourChart.h"
#include "line/LedgerReader.h"
#include "line/LineHeader.h"
#include "line/PortCard.h"
#include "line/StateStrip.h"
#include "line/StationForm.h"
#include "ui/DialogService.h"

namespace imgdl::line {
namespace {

// Cards and board follow the configuration's port order, so a port's index is the same on the
// board and among the cards.
std::vector<std::string> PortNames(const station::StationConfig& config) {
    std::vector<std::string> names;
    for (const auto& port : config.ports) names.push_back(port.name);
    return names;
}

// The cards' wrapped causes have a fixed height, so the grid's height does not hang on
// its width. Saying so keeps the scroll area from giving every card its preferred height
// (and scrolling) where their least height fits.
class CardGrid final : public QGridLayout {
  public:
    using QGridLayout::QGridLayout;
    bool hasHeightForWidth() const override { return false; }
};

}  // namespace

// The figures are read again this often while no unit ends, so a ledger that failed
// comes back on its own and other stations' units count.
constexpr int kLedgerEvery = 30;  // seconds
// A read unanswered this long is said in the header, while the window goes on.
constexpr auto kLedgerSlow = std::chrono::seconds(3);

// At most four cards per row, and at least one column even with no ports. For 6 ports there are 4
// columns, so cards 4 and 5 sit in row 1, columns 0 and 1.
int CardColumns(std::size_t ports) {
    return static_cast<int>(std::clamp<std::size_t>(ports, 1, 4));
}

// The order of steps matters. The header exists before showStationSummary runs. The reader exists
// before the control is made and before the first refresh. The control is made with no memory, and
// it is not started here: start does that and starts the clock.
LineWindow::LineWindow(station::StationConfig config, const MakeControl& make,
                       DialogService& service, WallClock::time_point shiftStart, QWidget* parent)
    : QWidget(parent),
      config_(std::move(config)),
      service_(service),
      board_(PortNames(config_)),
      tally_(shiftStart, ledger::StationName()) {
    setObjectName(QStringLiteral("lineWindow"));
    setWindowTitle(tr("Image Downloader — production line"));
    header_ = new LineHeader(this);
    chart_ = new HourChart(this);
    // Eight text lines high, whatever the window's height.
    chart_->setFixedHeight(fontMetrics().height() * 8);
    // Shown, never a Tab stop: Tab goes from Set-up straight to the first card.
    chart_->setFocusPolicy(Qt::NoFocus);
    pausedBanner_ = new QLabel(tr("PAUSED — no new unit starts. Resume with Alt+R."), this);
    pausedBanner_->setObjectName(QStringLiteral("pausedBanner"));
    pausedBanner_->setAlignment(Qt::AlignCenter);
    QFont big = pausedBanner_->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    pausedBanner_->setFont(big);
    pausedBanner_->setStyleSheet(
        QStringLiteral("background: #f9a825; color: #212121; padding: 4px;"));
    pausedBanner_->hide();
    strip_ = new StateStrip(this);
    connect(strip_, &StateStrip::portAsked, this, &LineWindow::goToCard);
    auto* top = new QHBoxLayout;
    top->addWidget(header_, 3);
    top->addWidget(chart_, 2);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("cardScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    buildCards();

    auto* column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addWidget(strip_);
    column->addWidget(pausedBanner_);
    column->addWidget(scroll_, 1);

    connect(header_, &LineHeader::pauseAsked, this, [this](bool pause) {
        pause ? control_->pause() : control_->resume();
        showPaused();
    });
    // Keys 1 to 9 jump to the first nine cards; goToCard ignores a key past the last card.
    for (int i = 0; i < 9; ++i)
        connect(new QShortcut(QKeySequence(Qt::Key_1 + i), this), &QShortcut::activated, this,
                [this, i] { goToCard(static_cast<std::size_t>(i)); });
    connect(header_, &LineHeader::setupAsked, this, &LineWindow::openSetup);
    showStationSummary();
    clock_ = new QTimer(this);
    clock_->setInterval(1000);
    connect(clock_, &QTimer::timeout, this, &LineWindow::tick);
    readLedger();
    control_ = make(*this, {});
    ledger_->refresh();
    refreshFigures();
}

// One reader serves one ledger location, with the shift's rows counted from the tally's start. A
// new location needs a new reader.
void LineWindow::readLedger() {
    ledger_ = new LedgerReader(
        config_.ledger, tally_.since(), [this](LedgerRead read) { showLedgerRead(read); },
        [this](ReprintDone done) {
            // The port may hold another unit by now: its card is not this label's.
            if (done.port >= board_.size() || board_.port(done.port).mac != FormatMac48(done.mac))
                return;
            // A made label stores its destination and no error; a failed one stores no destination
            // and the failure's message.
            board_.setLabel(done.port, done.made.ok() ? done.made.value() : std::string(),
                            done.made.ok() ? std::string() : done.made.error().message);
            showCard(done.port);
        },
        this);
}

// Replaces the whole grid. Setting the scroll area's new widget deletes the old grid and its
// cards, so cards_ is rebuilt in board order. Buttons capture the index for board lookups and the
// port name for control calls.
void LineWindow::buildCards() {
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("cards"));
    auto* cardsLayout = new CardGrid(grid);
    cardsLayout->setContentsMargins(0, 0, 0, 0);
    const int columns = CardColumns(board_.size());
    cards_.clear();
    for (std::size_t i = 0; i < board_.size(); ++i) {
        auto* card = new PortCard(QString::fromStdString(board_.port(i).name), grid);
        cards_.push_back(card);
        // Cards fill rows left to right: index i goes to row i / columns, column i % columns.
        cardsLayout->addWidget(card, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
        const std::string name = board_.port(i).name;
        connect(card, &PortCard::cancelAsked, this, [this, i] { cancelPort(i); });
        connect(card, &PortCard::retryAsked, this, [this, name] { control_->retry(name); });
        connect(card, &PortCard::provisionAsked, this, [this, name] { control_->provision(name); });
        connect(card, &PortCard::enableAsked, this,
                [this, i](bool enabled) { disablePort(i, enabled); });
        connect(card, &PortCard::reprintAsked, this, [this, i] { reprint(i); });
    }
    for (int c = 0; c < columns; ++c) cardsLayout->setColumnStretch(c, 1);
    // An empty stretching row after the last card keeps the cards at the top rather than spread
    // over the height.
    cardsLayout->setRowStretch(cardsLayout->rowCount(), 1);
    scroll_->setWidget(grid);  // the cards before go with their grid
    for (std::size_t i = 0; i < board_.size(); ++i) showCard(i);
    strip_->showPorts(board_);
}

// The old control is finished and released before the new one is made. Its ports' memory goes to
// the new control, and the old board's views pass through keep into the new board.
QString LineWindow::restart(station::StationConfig config, const MakeControl& make) {
    std::vector<station::PortMemory> memory = control_->finish();
    control_.reset();
    const bool sameLedger = config.ledger == config_.ledger;
    config_ = std::move(config);
    showStationSummary();
    PortBoard board(PortNames(config_));
    board.keep(board_);
    board_ = std::move(board);
    buildCards();
    // Only a changed ledger location gets a new reader. deleteLater lets the old one go after the
    // current event, and its destructor tells its thread to stop.
    if (!sameLedger) {
        ledger_->deleteLater();
        readLedger();
        ledger_->refresh();
    }
    control_ = make(*this, std::move(memory));
    control_->pause();  // no unit starts before the one who saved says so
    showPaused();
    // Returns the start error as text, empty on success. Unlike start, this does not start the
    // clock.
    const std::string error = control_->start();
    return QString::fromStdString(error);
}

LineWindow::~LineWindow() {
    // The ports' threads end here, while everything they post to is still whole.
    control_.reset();
}

// Counts the ports whose unit can still be cancelled; with none, the window closes without asking.
// Any answer but Yes keeps the window open and every unit working.
void LineWindow::closeEvent(QCloseEvent* event) {
    std::vector<std::string> working;
    for (std::size_t i = 0; i < board_.size(); ++i)
        if (board_.port(i).canCancel()) working.push_back(board_.port(i).name);
    if (!working.empty()) {
        const std::string question =
            std::to_string(working.size()) + (working.size() == 1 ? " unit is" : " units are") +
            " being provisioned. Cancel and close? (Their ledger rows end by the ledger's rule.)";
        // Enter keeps the units working.
        if (service_.ask(question, MessageButtons::YesNo, MessageAnswer::No) !=
            MessageAnswer::Yes) {
            event->ignore();
            return;
        }
    }
    // The station is stopped before each working port is cancelled by name.
    control_->stop();
    for (const auto& port : working) control_->cancel(port);
    event->accept();
}

// The clock starts only once the station has started; on error it stays off and the message is
// returned.
QString LineWindow::start() {
    const std::string error = control_->start();
    if (!error.empty()) return QString::fromStdString(error);
    clock_->start();
    return {};
}

PortCard* LineWindow::card(const std::string& port) const {
    const auto i = board_.indexOf(port);
    // Null for a name the board does not know.
    return i ? cards_[*i] : nullptr;
}

void LineWindow::setStationFile(std::string path, station::StationFile file) {
    path_ = std::move(path);
    file_ = std::move(file);
    header_->offerSetup(true);  // a new station's file is made by Save As
    showStationSummary();
}

void LineWindow::showStationProblem(const std::string& problem) {
    QString why = QString::fromStdString(problem);
    if (!why.endsWith(QLatin1Char('.'))) why += QLatin1Char('.');  // a sentence of its own
    // An empty problem clears the banner instead of showing the sentence.
    header_->showStationProblem(
        problem.empty()
            ? QString()
            : tr("The station does not run: %1 Set-up (Alt+S) mends the file.").arg(why));
}

void LineWindow::setImageVersion(std::string version) {
    imageVersion_ = std::move(version);
    showStationSummary();
}

// Shows the image's file name and version only for a recipe that sends an image, with "(version
// unknown)" when no version was given. The station file's name is added only when there is a path.
void LineWindow::showStationSummary() {
    QStringList parts{QString::fromStdString(ledger::StationName()),
                      QString::fromStdString(std::string(units::RecipeName(config_.recipe)))};
    if (units::RecipeSendsImage(config_.recipe))
        parts << QStringLiteral("%1 %2").arg(
            QFileInfo(QString::fromStdString(config_.image)).fileName(),
            imageVersion_.empty() ? tr("(version unknown)")
                                  : QString::fromStdString(imageVersion_));
    parts << tr("ledger %1").arg(QString::fromStdString(ledger::ShownLocation(config_.ledger)));
    if (!path_.empty()) parts << QFileInfo(QString::fromStdString(path_)).fileName();
    header_->showStation(parts.join(QStringLiteral(" · ")));
}

// Empty when no port can cancel; otherwise lists the busy ports as "A, B" in the message the
// set-up form gets through its callback.
std::string LineWindow::busyPorts() const {
    std::string ports;
    for (std::size_t i = 0; i < board_.size(); ++i)
        if (board_.port(i).canCancel()) ports += (ports.empty() ? "" : ", ") + board_.port(i).name;
    if (ports.empty()) return {};
    return "A unit is being provisioned on " + ports +
           ": save once it is done (no new unit starts while this form is open).";
}

void LineWindow::openSetup() {
    // No unit starts while the set-up changes; the station restarts from the saved file,
    // so it is saved only while no unit works. Its pause ends with the form, either way.
    const bool wasPaused = control_->paused();
    control_->pause();
    showPaused();
    StationForm form(
        path_, file_, service_, [this] { return busyPorts(); }, this);
    if (service_.runModal(form) == QDialog::Accepted) {
        path_ = form.savedPath();
        file_ = form.saved();
        Q_EMIT setupSaved();  // the station restarts from it, here, before going on
    }
    // control_ may by now be the station restarted from the saved file. Whichever it is, it is
    // resumed when the window was running before the form opened.
    if (!wasPaused) control_->resume();
    showPaused();
}

// The header button and banner follow the control's own paused state, so they match it after any
// pause or resume.
void LineWindow::showPaused() {
    const bool paused = control_->paused();
    header_->showPaused(paused);
    pausedBanner_->setVisible(paused);
}

// Only a unit whose payload has started needs the question; before that, the cancel goes through
// at once.
void LineWindow::cancelPort(std::size_t i) {
    const PortView& port = board_.port(i);
    if (port.payloadStarted()) {
        const std::string question =
            "Cancel the unit on " + port.name +
            "? Its payload is going out: the unit may keep part of it, and its ledger row "
            "stays uncertain until a person settles it.";
        // Enter keeps the unit working.
        if (service_.ask(question, MessageButtons::YesNo, MessageAnswer::No) != MessageAnswer::Yes)
            return;
    }
    control_->cancel(board_.port(i).name);
}

void LineWindow::disablePort(std::size_t i, bool enabled) {
    const PortView& port = board_.port(i);
    // Enabling a port, or disabling an idle one, needs no question.
    if (!enabled && port.canCancel()) {
        const std::string question =
            "Disable " + port.name +
            "? Its unit is being provisioned: it finishes first, then the port takes no unit "
            "until it is enabled again.";
        if (service_.ask(question, MessageButtons::YesNo, MessageAnswer::No) != MessageAnswer::Yes)
            return;
    }
    control_->setEnabled(board_.port(i).name, enabled);
}

void LineWindow::goToCard(std::size_t i) {
    // Ignored past the last card.
    if (i >= cards_.size()) return;
    scroll_->ensureWidgetVisible(cards_[i]);
    cards_[i]->focusFirstAction();
}

void LineWindow::portChanged(const station::PortEvent& event) {
    // Queued to the window's thread; dropped if the window is gone by then.
    QMetaObject::invokeMethod(
        this, [this, event] { apply(event); }, Qt::QueuedConnection);
}

// Handled on the window's thread, like port events. A non-empty cause is kept, so later reads and
// the slow-read notice do not replace it. An empty cause clears it, and the next read's result
// shows instead.
void LineWindow::ledgerChanged(const std::string& cause) {
    QMetaObject::invokeMethod(
        this,
        [this, cause] {
            stationLedgerCause_ = cause;
            if (!cause.empty())
                header_->showLedgerError(tr("unreachable, no unit starts until it answers: %1")
                                             .arg(QString::fromStdString(cause)));
            ledger_->refresh();  // the figures of the ledger as it is now
        },
        Qt::QueuedConnection);
}

void LineWindow::apply(const station::PortEvent& event) {
    const auto change = board_.apply(event, Clock::now());
    // The board gives nothing for an event that changes no port view.
    if (!change) return;
    showCard(change->index);
    strip_->showPorts(board_);
    // Only a unit's end restarts the 30-second count and asks for a fresh read, so the figures
    // count that unit soon.
    if (!change->unitEnded) return;
    sinceLedgerRead_ = 0;
    ledger_->refresh();
}

void LineWindow::showCard(std::size_t i) {
    cards_[i]->display(board_.port(i), Clock::now(), config_.labels.wanted());
}

// The station's own ledger cause wins over the reader's error. The reader's error shows only when
// the read got no status, and rows, when read, replace the tally's.
void LineWindow::showLedgerRead(const LedgerRead& read) {
    if (read.status) header_->showLedger(*read.status);
    if (!stationLedgerCause_.empty())
        header_->showLedgerError(tr("unreachable, no unit starts until it answers: %1")
                                     .arg(QString::fromStdString(stationLedgerCause_)));
    else if (!read.status)
        header_->showLedgerError(QString::fromStdString(read.error));
    if (read.rows) {
        tally_.setRows(*read.rows);
        refreshFigures();
    }
}

void LineWindow::refreshFigures() {
    const LineFigures figures = tally_.figures(WallClock::now());
    header_->showFigures(figures);
    chart_->showHours(figures.hours);
}

// Busy cards are redrawn so their times move. On the 30th tick since the last read request by the
// clock or a unit's end, a read is asked for. The slow notice gives the seconds the oldest request
// has waited, from 3 s on, unless the station's ledger cause is shown.
void LineWindow::tick() {
    for (std::size_t i = 0; i < board_.size(); ++i)
        if (board_.port(i).canCancel()) showCard(i);
    refreshFigures();  // the rate falls while nothing ends, and a new hour opens
    if (++sinceLedgerRead_ >= kLedgerEvery) {
        sinceLedgerRead_ = 0;
        ledger_->refresh();
    }
    if (const auto asked = ledger_->waitingSince();
        stationLedgerCause_.empty() && asked && Clock::now() - *asked >= kLedgerSlow) {
        const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - *asked);
        header_->showLedgerError(tr("no answer for %1 s").arg(waited.count()));
    }
}

// Does nothing for a MAC that does not parse or a port that cannot reprint. Otherwise the card
// shows it reprinting until the reader answers through the callback set in readLedger.
void LineWindow::reprint(std::size_t i) {
    const auto mac = ParseMac48(board_.port(i).mac);
    if (!mac || !board_.port(i).canReprint()) return;
    board_.setReprinting(i);
    showCard(i);
    ledger_->reprint(i, *mac, config_.labels);
}

}  // namespace imgdl::line
