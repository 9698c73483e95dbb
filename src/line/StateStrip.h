#pragma once
// The ports at a glance: how many are in each state ("3 FAILED", "12 WORKING", "2 HELD"),
// each a button that brings the first port in that state into view. With many ports a
// failure below the fold is still seen, and one key press away.
#include <QWidget>
#include <array>

#include "line/PortBoard.h"

class QPushButton;

namespace imgdl::line {

class StateStrip : public QWidget {
    Q_OBJECT
  public:
    explicit StateStrip(QWidget* parent = nullptr);
    void showPorts(const PortBoard& board);

  Q_SIGNALS:
    // The first port in the state whose button was pressed.
    void portAsked(std::size_t port);

  private:
    // One button per state and one for the held ports, each shown while it counts any.
    std::array<QPushButton*, 9> buttons_{};
    std::array<std::size_t, 9> first_{};
};

}  // namespace imgdl::line
