/*
 * Builds one coloured button per port state, in the order of kStateOrder, then one for held ports,
 * and on each showPorts sets their counts and visibility from TallyStates(board). Buttons start
 * hidden and show only once showPorts counts a port for them. A click emits portAsked with the
 * port that the last showPorts call recorded in first_ for that button's slot. A state's slot is
 * its numeric value, so buttons_ and first_ are indexed the same way as the tally.
 */
#include "line/StateStrip.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <vector>

#include "line/PortCard.h"

namespace imgdl::line {
namespace {

using station::PortState;

// The held ports' slot, the last of the nine entries in buttons_ and first_; each state's slot is
// its own value.
constexpr std::size_t kHeld = 8;  // the button after the states'

// A tally with no state is the held ports' tally.
std::size_t SlotOf(const StateTally& t) {
    return t.state ? static_cast<std::size_t>(*t.state) : kHeld;
}

QString Name(std::size_t slot) {
    if (slot == kHeld) return QStringLiteral("held");
    return QString::fromStdString(
        std::string(station::PortStateName(static_cast<PortState>(slot))));
}

}  // namespace

StateStrip::StateStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stateStrip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    std::vector<std::size_t> slots;
    for (const PortState state : kStateOrder) slots.push_back(static_cast<std::size_t>(state));
    slots.push_back(kHeld);
    for (const std::size_t slot : slots) {
        auto* button = new QPushButton(this);
        button->setObjectName(QStringLiteral("strip-") + Name(slot));
        // Enter presses whichever button has the focus.
        button->setAutoDefault(true);
        const QColor colour = slot == kHeld ? QColor(QStringLiteral("#f9a825"))
                                            : StateColour(static_cast<PortState>(slot));
        const QString text = slot == kHeld ? QStringLiteral("#212121") : QStringLiteral("white");
        // The border matches the background until focus darkens it, so keyboard focus shows
        // without changing the button's size.
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; font-weight: bold; "
                           "padding: 3px 8px; border: 2px solid %1; border-radius: 3px; } "
                           "QPushButton:focus { border-color: #212121; }")
                .arg(colour.name(), text));
        button->hide();
        connect(button, &QPushButton::clicked, this,
                [this, slot] { Q_EMIT portAsked(first_[slot]); });
        buttons_[slot] = button;
        row->addWidget(button);
    }
    row->addStretch();
}

void StateStrip::showPorts(const PortBoard& board) {
    // Counts restart at zero on every call, so a state missing from this tally hides its button;
    // first_ is not cleared, but an old entry only belongs to a hidden button.
    std::array<std::size_t, 9> counts{};
    for (const StateTally& t : TallyStates(board)) {
        counts[SlotOf(t)] = t.count;
        first_[SlotOf(t)] = t.first;
    }
    for (std::size_t slot = 0; slot < buttons_.size(); ++slot) {
        const QString word = slot == kHeld ? tr("HELD") : StateWord(static_cast<PortState>(slot));
        buttons_[slot]->setText(QStringLiteral("%1 %2").arg(counts[slot]).arg(word));
        buttons_[slot]->setVisible(counts[slot] > 0);
    }
}

}  // namespace imgdl::line
