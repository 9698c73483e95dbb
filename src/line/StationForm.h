#pragma once
// The station file edited in the line window, the whole of it: its ports, recipe, image
// (its SHA-256 shown as soon as it is chosen), ledger, timings, labels, retries and
// timeouts. Save writes the file as imgdl station reads it, Save As another one; what is
// wrong is said in the form, which stays open.
#include <QDialog>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "line/StationDraft.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace imgdl {
class DialogService;
}

namespace imgdl::line {

class PortRowsEditor;
class SecondsBox;

class StationForm : public QDialog {
    Q_OBJECT
  public:
    // Edits `file`, read from `path`. `busy` says why it cannot be saved now (empty when
    // it can), asked at each Save.
    StationForm(std::string path, station::StationFile file, DialogService& service,
                std::function<std::string()> busy, QWidget* parent = nullptr);
    // What Save wrote, and where (another file after Save As), once accepted.
    const station::StationFile& saved() const { return file_; }
    const std::string& savedPath() const { return path_; }

  private:
    StationDraft draft() const;
    void chooseImage();
    void showImageSha256();
    void save();
    void saveAs();
    // Writes the form's set-up to `path`; true once written.
    bool saveTo(const std::string& path);
    void showProblems(const std::vector<std::string>& problems);

    std::string path_;
    station::StationFile file_;
    DialogService& service_;
    std::function<std::string()> busy_;
    PortRowsEditor* ports_;
    QComboBox* recipe_;
    QLineEdit* image_;
    QLabel* imageSha256_;
    QLineEdit* ledger_;
    SecondsBox* settle_;
    SecondsBox* goneAfter_;
    QLineEdit* labelFolder_;
    QLineEdit* labelPrinter_;
    QSpinBox* retries_;
    // The seconds of the settings below the ports, by setting name.
    std::vector<std::pair<std::string, SecondsBox*>> timeouts_;
    QLabel* problems_;
};

}  // namespace imgdl::line
