/*
 * Builds and fills the top of the line window. A left column holds the station summary, a red
 * problem banner and the ledger's range, usage, next number and warning. A right column holds the
 * shift's large figures and the Pause and Set-up buttons. The show methods only set label texts,
 * tooltips and visibility. The header keeps no data but the paused flag: the Pause button reads it
 * to ask for the opposite state through pauseAsked. That flag changes only in showPaused, so the
 * window must call showPaused after acting on the signal, or the button keeps asking for the same
 * change.
 */
#include "line/LineHeader.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/Mac48.h"
#include "ledger/MacRange.h"

namespace imgdl::line {
namespace {

// Figures can be selected with the mouse, so a number can be copied off the screen.
QLabel* Figure(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Bold and 1.6 times the inherited size, so a 10 pt font becomes 16 pt.
QLabel* BigFigure(const char* name, QWidget* parent) {
    QLabel* label = Figure(name, parent);
    QFont big = label->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.6);
    label->setFont(big);
    return label;
}

QString Mac(std::uint64_t mac) {
    return QString::fromStdString(FormatMac48Colons(mac));
}

}  // namespace

LineHeader::LineHeader(QWidget* parent) : QWidget(parent) {
    station_ = Figure("stationSummary", this);
    QFont bold = station_->font();
    bold.setBold(true);
    station_->setFont(bold);
    // A long path or URI is cut, never widens the window; the tooltip has it whole.
    station_->setMinimumWidth(1);
    // Hidden until showStationProblem gets a non-empty text.
    problem_ = Figure("stationProblem", this);
    problem_->setStyleSheet(QStringLiteral("color: white; background: #c62828; padding: 4px;"));
    problem_->setWordWrap(true);
    problem_->hide();
    range_ = Figure("ledgerRange", this);
    used_ = Figure("ledgerUsed", this);
    free_ = Figure("ledgerFree", this);
    next_ = Figure("ledgerNext", this);
    warning_ = Figure("ledgerWarning", this);
    warning_->setStyleSheet(QStringLiteral("color: white; background: #c62828; padding: 2px;"));
    warning_->setWordWrap(true);
    warning_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Two lines at most (the tooltip has it whole), so the header keeps its height.
    warning_->setMinimumWidth(1);
    // Two line spacings plus 4 pixels, room for the 2-pixel padding above and below. Longer text
    // is cut; only showLedgerError puts the whole text in the tooltip.
    warning_->setMaximumHeight(warning_->fontMetrics().lineSpacing() * 2 + 4);
    warning_->hide();
    done_ = BigFigure("shiftDone", this);
    perHour_ = BigFigure("shiftPerHour", this);
    failures_ = BigFigure("shiftFailures", this);
    pause_ = new QPushButton(tr("&Pause"), this);
    pause_->setObjectName(QStringLiteral("pause"));
    pause_->setAutoDefault(true);
    // Emits the opposite of the last state given to showPaused rather than toggling by itself,
    // since paused_ changes only there.
    connect(pause_, &QPushButton::clicked, this, [this] { Q_EMIT pauseAsked(!paused_); });
    setup_ = new QPushButton(tr("&Set-up…"), this);
    setup_->setObjectName(QStringLiteral("setup"));
    setup_->setToolTip(tr("Edit the station file: ports, recipe, image, ledger, timings"));
    setup_->setAutoDefault(true);
    // Hidden until offerSetup(true).
    setup_->hide();
    connect(setup_, &QPushButton::clicked, this, &LineHeader::setupAsked);

    auto* ledgerForm = new QFormLayout;
    ledgerForm->addRow(station_);
    ledgerForm->addRow(problem_);
    ledgerForm->addRow(tr("Range:"), range_);
    auto* usedFree = new QHBoxLayout;
    usedFree->addWidget(used_);
    usedFree->addWidget(free_);
    usedFree->addStretch();
    ledgerForm->addRow(tr("Used / free:"), usedFree);
    ledgerForm->addRow(tr("Next:"), next_);
    auto* ledgerColumn = new QVBoxLayout;
    ledgerColumn->addLayout(ledgerForm);
    ledgerColumn->addWidget(warning_);
    ledgerColumn->addStretch();

    auto* shiftForm = new QFormLayout;
    shiftForm->addRow(tr("Done:"), done_);
    shiftForm->addRow(tr("Per hour:"), perHour_);
    shiftForm->addRow(tr("Failures:"), failures_);
    auto* shiftColumn = new QVBoxLayout;
    shiftColumn->addLayout(shiftForm);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(pause_);
    buttons->addWidget(setup_);
    shiftColumn->addLayout(buttons);
    shiftColumn->addStretch();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The ledger column takes the spare width (stretch 1), while the shift column keeps its
    // natural size.
    row->addLayout(ledgerColumn, 1);
    row->addLayout(shiftColumn);
}

// A successful read decides the warning's visibility anew. An error shown by an earlier
// showLedgerError is hidden when the ledger is neither low nor exhausted.
void LineHeader::showLedger(const ledger::LedgerStatus& s) {
    range_->setText(
        tr("%1 – %2, serial %3 on").arg(Mac(s.macFirst), Mac(s.macLast)).arg(s.serialFirst));
    used_->setText(tr("%1 used").arg(s.used));
    free_->setText(tr("%1 free").arg(s.free));
    // With no numbers left, no next MAC or serial is shown.
    next_->setText(s.exhausted ? tr("none")
                               : tr("%1, serial %2").arg(Mac(s.nextMac)).arg(s.nextSerial));
    warning_->setVisible(s.low || s.exhausted);
    // Clears the tooltip that showLedgerError may have left, since these texts are short.
    warning_->setToolTip(QString());
    warning_->setText(s.exhausted
                          ? tr("The ledger has no numbers left.")
                          : tr("Less than a tenth of the ledger is left (%1 free).").arg(s.free));
}

// Overwrites any low-ledger text and shows the warning even if it was hidden. It stays until the
// next showLedger decides its visibility again.
void LineHeader::showLedgerError(const QString& message) {
    warning_->setText(tr("Ledger: %1").arg(message));
    warning_->setToolTip(warning_->text());
    warning_->show();
}

void LineHeader::showFigures(const LineFigures& f) {
    done_->setText(QString::number(f.done));
    // One decimal place, so 12.345 units per hour shows as 12.3.
    perHour_->setText(QString::number(f.unitsPerHour, 'f', 1));
    failures_->setText(QString::number(f.failures));
}

void LineHeader::showStationProblem(const QString& problem) {
    problem_->setText(problem);
    // An empty problem hides the red banner.
    problem_->setVisible(!problem.isEmpty());
}

void LineHeader::showStation(const QString& summary) {
    station_->setText(summary);
    // The tooltip carries the whole summary, since the label may be cut to any width.
    station_->setToolTip(summary);
}

void LineHeader::offerSetup(bool offered) {
    setup_->setVisible(offered);
}

void LineHeader::showPaused(bool paused) {
    paused_ = paused;
    // Changes only the text and the flag the button reads; pausing the station is the window's
    // work.
    pause_->setText(paused ? tr("&Resume") : tr("&Pause"));
}

}  // namespace imgdl::line
