#include "line/PortCard.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "common/ElapsedText.h"
#include "common/Mac48.h"
#include "labels/LabelData.h"
#include "ledger/MacRange.h"

namespace imgdl::line {
namespace {

using station::PortState;

// Background and text colour of the state band: readable from across a bench.
QString StateStyle(PortState state) {
    return QStringLiteral("QLabel { background: %1; color: white; padding: 2px; }")
        .arg(StateColour(state).name());
}

// What the bar says: which of the unit's sessions it is of ("image 42%"); once a payload
// is all sent, that the recorder is writing it (its answer may take minutes); before the
// first session, that the unit is being started, not stuck at 0%.
QString BarText(const PortView& view) {
    const QString stage = QString::fromStdString(view.stage);
    if (stage.isEmpty())
        return view.percent == 0 ? QCoreApplication::translate("PortCard", "starting")
                                 : QStringLiteral("%p%");
    const bool payload = view.stage == "image" || view.stage == "identity";
    if (view.percent >= 100 && payload)
        return QCoreApplication::translate("PortCard", "%1 sent: the recorder writes it")
            .arg(stage);
    return stage + QStringLiteral(" %p%");
}

QPushButton* CardButton(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    // Enter presses a focused card button as Space does, outside a dialog too.
    button->setAutoDefault(true);
    return button;
}

// Where a label went, short enough for a card: a file by its name (the folder is the
// station's), a printer by its own.
QString LabelNote(const std::string& where) {
    QStringList parts = QString::fromStdString(where).split(QStringLiteral(", "));
    for (QString& part : parts)
        if (!part.startsWith(QLatin1String("printer "))) part = QFileInfo(part).fileName();
    return parts.join(QStringLiteral(", "));
}

}  // namespace

// The state's word as big as the card's width lets it be: "ALREADY PROVISIONED" on a
// narrow card is drawn smaller instead of widening its column.
class StateBand final : public QLabel {
  public:
    explicit StateBand(QWidget* parent) : QLabel(parent) {
        setAlignment(Qt::AlignCenter);
        QFont big = font();
        big.setBold(true);
        big.setPointSizeF(big.pointSizeF() * 1.6);
        full_ = big;
        setFont(big);
        setFixedHeight(QFontMetrics(big).height() + 4);
    }
    QSize minimumSizeHint() const override { return {1, height()}; }
    QSize sizeHint() const override { return {1, height()}; }
    void showWord(const QString& word) {
        setText(word);
        fit();
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }

  private:
    void fit() {
        QFont font = full_;
        const int room = width() - 8;
        const int needed = QFontMetrics(full_).horizontalAdvance(text());
        if (needed > room && room > 0) font.setPointSizeF(full_.pointSizeF() * room / needed);
        setFont(font);
    }
    QFont full_;
};

QColor StateColour(PortState state) {
    const char* colour = "#9e9e9e";
    switch (state) {
        case PortState::Waiting:
            colour = "#757575";
            break;
        case PortState::Found:
            colour = "#0288d1";
            break;
        case PortState::Working:
            colour = "#1565c0";
            break;
        case PortState::Done:
            colour = "#2e7d32";
            break;
        case PortState::Failed:
            colour = "#c62828";
            break;
        case PortState::AlreadyProvisioned:
            colour = "#ef6c00";
            break;
        case PortState::Present:
            colour = "#6a1b9a";
            break;
        case PortState::Disabled:
            colour = "#424242";
            break;
    }
    return QColor(QLatin1String(colour));
}

QString StateWord(PortState state) {
    return QString::fromStdString(std::string(station::PortStateName(state)))
        .replace(QLatin1Char('-'), QLatin1Char(' '))
        .toUpper();
}

PortCard::PortCard(const QString& name, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("card-") + name);
    setFrameShape(QFrame::StyledPanel);
    // Holds the focus of a pressed button that no longer applies (Cancel once the unit
    // ended), so that it never passes to the next button, Disable perhaps: a second key
    // press then does nothing. Not a Tab stop of its own.
    setFocusPolicy(Qt::ClickFocus);
    // A focused button is seen from a step back: a frame of two pixels, dark blue on the
    // card's light grey (contrast above 3:1).
    setStyleSheet(
        QStringLiteral("QPushButton:focus { border: 2px solid #0d47a1; "
                       "border-radius: 3px; padding: 3px 6px; }"));
    auto* title = new QLabel(name, this);
    title->setObjectName(QStringLiteral("port"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    state_ = new StateBand(this);
    state_->setObjectName(QStringLiteral("state"));
    mac_ = new QLabel(this);
    mac_->setObjectName(QStringLiteral("mac"));
    mac_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    serial_ = new QLabel(this);
    serial_->setObjectName(QStringLiteral("serial"));
    serial_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setRange(0, 100);
    progress_->setFormat(QStringLiteral("%p%"));
    elapsed_ = new QLabel(this);
    elapsed_->setObjectName(QStringLiteral("elapsed"));
    elapsed_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cause_ = new QLabel(this);
    cause_->setObjectName(QStringLiteral("cause"));
    cause_->setWordWrap(true);
    cause_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Two lines, whatever the cause: a long one is cut (its tooltip has it whole) and
    // never makes its card taller or wider than the others.
    cause_->setMinimumWidth(1);
    cause_->setFixedHeight(cause_->fontMetrics().lineSpacing() * 2);
    cancel_ = CardButton(tr("Cancel"), "cancel", this);
    retry_ = CardButton(tr("Retry"), "retry", this);
    // In Retry's place while a unit that was there at start waits for a person.
    provision_ = CardButton(tr("Provision"), "provision", this);
    provision_->setToolTip(tr("Provision the unit that was plugged when the station started"));
    provision_->hide();
    disable_ = CardButton(tr("Disable"), "disable", this);
    reprint_ = CardButton(tr("Reprint"), "reprint", this);
    reprint_->setToolTip(tr("Make the unit's label again"));
    connect(cancel_, &QPushButton::clicked, this, &PortCard::cancelAsked);
    connect(retry_, &QPushButton::clicked, this, &PortCard::retryAsked);
    connect(provision_, &QPushButton::clicked, this, &PortCard::provisionAsked);
    connect(disable_, &QPushButton::clicked, this, [this] { Q_EMIT enableAsked(disabled_); });
    connect(reprint_, &QPushButton::clicked, this, &PortCard::reprintAsked);

    auto* heading = new QHBoxLayout;
    heading->addWidget(title, 1);
    heading->addWidget(serial_);
    auto* numbers = new QHBoxLayout;
    numbers->addWidget(mac_, 1);
    numbers->addWidget(elapsed_);
    // A working unit shows its progress; any other its cause or its label, in one place.
    progressOrNote_ = new QStackedLayout;
    auto* bar = new QWidget(this);
    auto* barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->addWidget(progress_);
    barColumn->addStretch();
    progressOrNote_->addWidget(bar);
    progressOrNote_->addWidget(cause_);
    auto* buttons = new QGridLayout;
    buttons->setSpacing(3);
    buttons->addWidget(cancel_, 0, 0);
    buttons->addWidget(retry_, 0, 1);
    buttons->addWidget(provision_, 0, 1);
    buttons->addWidget(disable_, 1, 0);
    buttons->addWidget(reprint_, 1, 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(3);
    column->addLayout(heading);
    column->addWidget(state_);
    column->addLayout(numbers);
    column->addLayout(progressOrNote_);
    column->addStretch();
    column->addLayout(buttons);
}

void PortCard::focusFirstAction() {
    // Never Disable: a key press on it takes the port out of service.
    for (QPushButton* button : {cancel_, retry_, provision_, reprint_})
        if (button->isVisible() && button->isEnabled()) {
            button->setFocus(Qt::ShortcutFocusReason);
            return;
        }
    setFocus(Qt::ShortcutFocusReason);
}

void PortCard::display(const PortView& view, Clock::time_point now, bool labelsWanted) {
    state_->showWord(StateWord(view.state));
    state_->setStyleSheet(StateStyle(view.state));
    // Numbers given back may be another unit's by now: never shown as this one's.
    const auto mac = view.numbersGivenBack ? std::nullopt : ParseMac48(view.mac);
    mac_->setText(view.numbersGivenBack ? tr("numbers given back")
                  : mac                 ? QString::fromStdString(FormatMac48Colons(*mac))
                                        : QStringLiteral("—"));
    serial_->setText(view.serial && !view.numbersGivenBack ? tr("SN %1").arg(*view.serial)
                                                           : QString());
    progress_->setValue(static_cast<int>(view.percent));
    progress_->setFormat(BarText(view));
    elapsed_->setText(view.found ? QString::fromStdString(imgdl::FormatElapsed(view.elapsed(now)))
                                 : QString());
    QString note = QString::fromStdString(view.hold.empty() || view.gone ? view.cause : view.hold);
    if (view.reprinting)
        note = tr("Making the label again…");
    else if (!view.labelError.empty())
        note = tr("No label: %1").arg(QString::fromStdString(view.labelError));
    else if (!view.label.empty())
        note = tr("Label: %1").arg(LabelNote(view.label));
    if (view.gone) {
        note = note.isEmpty() ? tr("Last unit: %1").arg(StateWord(*view.gone))
                              : tr("Last unit: %1 · %2").arg(StateWord(*view.gone), note);
        if (!view.hold.empty()) note += QStringLiteral(" · ") + QString::fromStdString(view.hold);
    }
    // The last unit's numbers, greyed: the port holds no unit now.
    const QString numbers = view.gone ? QStringLiteral("color: #9e9e9e;") : QString();
    mac_->setStyleSheet(numbers);
    serial_->setStyleSheet(numbers);
    elapsed_->setStyleSheet(numbers);
    cause_->setText(note);
    progressOrNote_->setCurrentIndex(view.canCancel() && view.hold.empty() ? 0 : 1);
    cause_->setToolTip(view.label.empty() ? note : QString::fromStdString(view.label));
    const bool failed = view.state == station::PortState::Failed ||
                        view.gone == station::PortState::Failed || !view.labelError.empty();
    cause_->setStyleSheet(failed ? QStringLiteral("color: #c62828;") : QString());
    disabled_ = view.state == station::PortState::Disabled;
    disable_->setText(disabled_ ? tr("Enable") : tr("Disable"));
    const bool present = view.canProvision();
    const struct {
        QPushButton* button;
        bool shown, enabled;
    } buttons[] = {
        {cancel_, true, view.canCancel()},
        {retry_, !present, view.canRetry()},
        {provision_, present, present},
        {disable_, true, view.canDisable()},
        {reprint_, true, labelsWanted && view.canReprint()},
    };
    // Before any button goes: Qt would hand its focus to the next one.
    for (const auto& b : buttons)
        if (b.button->hasFocus() && !(b.shown && b.enabled)) setFocus(Qt::OtherFocusReason);
    for (const auto& b : buttons) {
        b.button->setVisible(b.shown);
        b.button->setEnabled(b.enabled);
    }
}

}  // namespace imgdl::line
