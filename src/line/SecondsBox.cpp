#include "line/SecondsBox.h"

#include <cmath>

#include "common/DecimalSeconds.h"

namespace imgdl::line {
namespace {

double Seconds(std::chrono::milliseconds time) {
    return static_cast<double>(time.count()) / 1000;
}

}  // namespace

SecondsBox::SecondsBox(const station::StationSetting& setting, const std::string& text,
                       QWidget* parent)
    : QDoubleSpinBox(parent),
      zeroAllowed_(std::get<station::SecondsKind>(setting.kind).zeroAllowed) {
    setLocale(QLocale::c());
    setDecimals(3);
    setRange(zeroAllowed_ ? 0 : 0.001, Seconds(kMostSeconds));
    setSuffix(QStringLiteral(" s"));
    if (text.empty() && !zeroAllowed_) {
        // No one value yet (the recorder's answers, each its own default): said at the
        // bottom of the range, where a time of its own is a step up.
        setSpecialValueText(tr("each its own default"));
        setMinimum(0);
        setValue(0);
        return;
    }
    setValue(valueFromText(QString::fromStdString(text)));
}

bool SecondsBox::unset() const {
    return !specialValueText().isEmpty() && value() == minimum();
}

std::string SecondsBox::typed() const {
    return unset() ? std::string() : cleanText().toStdString();
}

QString SecondsBox::bare(const QString& input) const {
    QString text = input;
    if (text.endsWith(suffix())) text.chop(suffix().size());
    return text.trimmed();
}

QValidator::State SecondsBox::validate(QString& input, int&) const {
    if (!specialValueText().isEmpty() && input == specialValueText()) return QValidator::Acceptable;
    const std::string text = bare(input).toStdString();
    const auto seconds = ParseDecimalSeconds(text, zeroAllowed_);
    if (seconds.ok()) return QValidator::Acceptable;
    // On the way to a value: nothing yet, a point with no decimal after it, a zero
    // before its decimals.
    switch (seconds.error()) {
        case SecondsFault::Zero:
            return QValidator::Intermediate;
        case SecondsFault::NotDecimal:
            return text.empty() || (text.ends_with('.') &&
                                    ParseDecimalSeconds(text.substr(0, text.size() - 1), true).ok())
                       ? QValidator::Intermediate
                       : QValidator::Invalid;
        default:
            return QValidator::Invalid;
    }
}

double SecondsBox::valueFromText(const QString& text) const {
    const auto seconds = ParseDecimalSeconds(bare(text).toStdString(), true);
    if (seconds.ok()) return Seconds(seconds.value());
    return minimum();
}

QString SecondsBox::textFromValue(double value) const {
    return QString::fromStdString(
        DecimalSecondsText(std::chrono::milliseconds(std::llround(value * 1000))));
}

}  // namespace imgdl::line
