#pragma once
// The production-line window: a card per port of a station, with the ledger and the
// shift's figures and chart above them. The ports' events come on the ports' threads
// and are handed to the window's thread before any widget is touched.
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "ledger/Ledger.h"
#include "line/PortBoard.h"
#include "line/ShiftTally.h"
#include "line/StationControl.h"
#include "station/Station.h"
#include "station/StationFile.h"

class QLabel;
class QScrollArea;
class QTimer;

namespace imgdl {
class DialogService;
}

namespace imgdl::line {

class HourChart;
class LedgerReader;
struct LedgerRead;
class LineHeader;
class PortCard;
class StateStrip;

// Makes the station the window drives, telling `listener` of its ports' events; `memory`
// is what the ports of the station it replaces knew of their units.
using MakeControl = std::function<std::unique_ptr<StationControl>(
    station::PortListener& listener, std::vector<station::PortMemory> memory)>;

class LineWindow : public QWidget, private station::PortListener {
    Q_OBJECT
  public:
    // `config` names the ports, the ledger (the window reads it on a connection of its
    // own) and where labels go; `service` asks the person before working units are cut off.
    // The shift's figures count from `shiftStart`, kept across a restart of the station.
    LineWindow(station::StationConfig config, const MakeControl& make, DialogService& service,
               WallClock::time_point shiftStart = WallClock::now(), QWidget* parent = nullptr);
    ~LineWindow() override;

    // Starts the station; the reason when it could not start.
    QString start();
    // Replaces the station by one of `config`, in this window: the ports' cards, their last
    // units and the shift's figures stay, and each port that still reaches the same
    // recorder keeps what it knew of its unit. The new station starts paused.
    QString restart(station::StationConfig config, const MakeControl& make);
    PortCard* card(const std::string& port) const;
    // The station runs from `file`, read from `path`: the window offers to edit it.
    void setStationFile(std::string path, station::StationFile file);
    // Opens Set-up on the station file (a new one when there is none), as its button does.
    void editSetup() { openSetup(); }
    // The station file it runs from: another one after the form's Save As.
    const std::string& stationPath() const { return path_; }
    // Why the station does not run (the window then runs none, its Set-up ready to mend
    // the file); empty once it runs.
    void showStationProblem(const std::string& problem);
    // The version of the image the station sends, for the header; empty: none is sent.
    void setImageVersion(std::string version);

  Q_SIGNALS:
    // The station file was saved from the window: the station is to restart from it
    // (restart(), before the signal returns).
    void setupSaved();

  protected:
    // Working units would hold the window's end until their sessions end: they are
    // cancelled, once the person agrees.
    void closeEvent(QCloseEvent* event) override;

  private:
    void portChanged(const station::PortEvent& event) override;  // any thread
    void ledgerChanged(const std::string& cause) override;       // any thread
    void apply(const station::PortEvent& event);                 // the window's thread
    void showLedgerRead(const LedgerRead& read);
    void refreshFigures();
    void tick();
    void reprint(std::size_t port);
    void showCard(std::size_t port);
    // The cards of board_'s ports, in place of any before them.
    void buildCards();
    void readLedger();
    void openSetup();
    // The pause as the header's button and the banner across the window show it.
    void showPaused();
    // A person's Cancel or Disable of a card: asked first where it cuts a unit off.
    void cancelPort(std::size_t port);
    void disablePort(std::size_t port, bool enabled);
    // The card brought into view and the focus to it (the keys 1 to 9).
    void goToCard(std::size_t port);
    // Station, recipe, image and its version, ledger and station file, in the header.
    void showStationSummary();
    // Why the set-up cannot change now: the ports working a unit; empty when none is.
    std::string busyPorts() const;

    station::StationConfig config_;
    std::string path_;  // the station file, when the station runs from one
    station::StationFile file_;
    DialogService& service_;
    PortBoard board_;
    ShiftTally tally_;
    LedgerReader* ledger_;     // the window's reads, off its thread
    int sinceLedgerRead_ = 0;  // seconds
    // Why the station's own ledger connection cannot reach the ledger; empty while it can.
    // Said in the header above whatever the window's reads found, as the cards say it.
    std::string stationLedgerCause_;
    LineHeader* header_;
    QLabel* pausedBanner_;
    StateStrip* strip_;
    std::string imageVersion_;
    HourChart* chart_;
    std::vector<PortCard*> cards_;
    QScrollArea* scroll_;
    QTimer* clock_;
    std::unique_ptr<StationControl> control_;  // last: its threads stop first
};

// Columns of the card grid for `ports` cards: four at most, so that eight fit a
// 1280x800 screen at 1.5 times the size.
int CardColumns(std::size_t ports);

}  // namespace imgdl::line
