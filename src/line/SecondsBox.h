#pragma once
// A spin box of seconds that takes what a station file takes (DecimalSeconds.h): digits
// with at most three decimals, whatever the locale, from 0 where the setting allows it,
// else from a millisecond, to a day; shown in the shortest form ("12.5 s").
#include <QDoubleSpinBox>
#include <string>

#include "station/StationSettings.h"

namespace imgdl::line {

class SecondsBox : public QDoubleSpinBox {
    Q_OBJECT
  public:
    // `setting` is a row of seconds; `text` its value as the file writes it.
    SecondsBox(const station::StationSetting& setting, const std::string& text,
               QWidget* parent = nullptr);
    // What the box holds, as typed: read by the setting's own reader; empty while a
    // setting with no one value is left so.
    std::string typed() const;

  protected:
    QValidator::State validate(QString& input, int& position) const override;
    double valueFromText(const QString& text) const override;
    QString textFromValue(double value) const override;

  private:
    QString bare(const QString& input) const;
    bool unset() const;

    bool zeroAllowed_;
};

}  // namespace imgdl::line
