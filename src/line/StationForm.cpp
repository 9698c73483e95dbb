/*
 * Edits a station file in a dialog: the file becomes a StationDraft, each form field gets a widget
 * filled from the draft's text, and Save reads the widgets back into a draft that FileOf checks
 * against file_ before SaveStationFile writes it. Problems from any step show in red above the
 * buttons and keep the dialog open. On success file_ becomes the saved file and the dialog is
 * accepted. busy_ is asked before every save, and a non-empty answer blocks the save.
 */
#include "line/StationForm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <filesystem>

#include "common/FolderPaths.h"
#include "common/Sha256.h"
#include "ledger/Ledger.h"
#include "line/PortRowsEditor.h"
#include "line/SecondsBox.h"
#include "station/StationSettings.h"
#include "ui/DialogService.h"

namespace imgdl::line {
namespace {

namespace fs = std::filesystem;

// Each entry pairs a recipe offered in the combo box with the words shown after its name.
struct RecipeChoice {
    units::Recipe recipe;
    const char* what;
};
constexpr RecipeChoice kRecipes[] = {
    {units::Recipe::App, "the application image"},
    {units::Recipe::Integrated, "the integrated image, the identity patched in"},
    {units::Recipe::Identity, "the MAC address and serial number"},
    {units::Recipe::AppThenIdentity, "the application image, then the identity"},
};

// Reads exactly size() bytes, so the view need not end in a zero.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Each name given must be a row of the settings table, since the found setting is dereferenced as
// it is.
const station::StationSetting& Setting(std::string_view name) {
    return *station::FindSetting(name);
}

// The label of a setting's field, its shortcut the field's; the setting's help is the
// field's tool tip.
QLabel* LabelOf(std::string_view name, QWidget* field, QWidget* parent) {
    auto* label = new QLabel(Text(Setting(name).formLabel), parent);
    label->setBuddy(field);
    field->setToolTip(Text(Setting(name).help));
    return label;
}

SecondsBox* SecondsField(const char* objectName, std::string_view name, const StationDraft& draft,
                         QWidget* parent) {
    // draft.fields.at throws std::out_of_range when DraftOf made no field for `name`, so only
    // settings shown on the form may be passed.
    auto* box = new SecondsBox(Setting(name), draft.fields.at(std::string(name)), parent);
    box->setObjectName(QLatin1String(objectName));
    return box;
}

}  // namespace

StationForm::StationForm(std::string path, station::StationFile file, DialogService& service,
                         std::function<std::string()> busy, QWidget* parent)
    : QDialog(parent),
      path_(std::move(path)),
      file_(std::move(file)),
      service_(service),
      busy_(std::move(busy)) {
    setObjectName(QStringLiteral("stationForm"));
    setWindowTitle(
        tr("Station set-up — %1")
            .arg(path_.empty() ? tr("new station") : Text(fs::path(path_).filename().string())));
    const StationDraft draft = DraftOf(file_, path_);

    ports_ = new PortRowsEditor(this);
    ports_->setPorts(draft.ports);
    recipe_ = new QComboBox(this);
    recipe_->setObjectName(QStringLiteral("recipe"));
    for (const RecipeChoice& choice : kRecipes) {
        const QString name = Text(units::RecipeName(choice.recipe));
        // The item's data is the recipe's name alone; draft() saves that, not the shown
        // description.
        recipe_->addItem(name + QStringLiteral(" — ") + tr(choice.what), name);
        // The first item added becomes current, so a recipe name matching no entry leaves the App
        // item selected.
        if (name == Text(draft.fields.at("recipe"))) recipe_->setCurrentIndex(recipe_->count() - 1);
    }
    image_ = new QLineEdit(Text(draft.fields.at("image")), this);
    image_->setObjectName(QStringLiteral("image"));
    image_->setPlaceholderText(tr("the image file, relative to the station file"));
    auto* choose = new QPushButton(tr("C&hoose…"), this);
    choose->setObjectName(QStringLiteral("chooseImage"));
    imageSha256_ = new QLabel(this);
    imageSha256_->setObjectName(QStringLiteral("imageSha256"));
    imageSha256_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    imageSha256_->setWordWrap(true);
    ledger_ = new QLineEdit(Text(draft.fields.at("ledger")), this);
    ledger_->setObjectName(QStringLiteral("ledger"));
    ledger_->setPlaceholderText(Text(ledger::DefaultLedgerPath()));
    auto* ledgerNote =
        new QLabel(tr("An SQLite file or a postgresql:// URI, never a password: passwords live in "
                      "~/.pgpass."),
                   this);
    ledgerNote->setWordWrap(true);
    settle_ = SecondsField("settle", "settle", draft, this);
    goneAfter_ = SecondsField("goneAfter", "gone-after", draft, this);
    labelFolder_ = new QLineEdit(Text(draft.fields.at("label-folder")), this);
    labelFolder_->setObjectName(QStringLiteral("labelFolder"));
    labelFolder_->setPlaceholderText(tr("none: no label file"));
    labelPrinter_ = new QLineEdit(Text(draft.fields.at("label-print")), this);
    labelPrinter_->setObjectName(QStringLiteral("labelPrint"));
    labelPrinter_->setPlaceholderText(tr("none: no label printed"));
    // The range comes from the setting's own limits, so the box cannot offer a count the reader
    // would refuse; std::get throws if the setting is not a count.
    const auto& count = std::get<station::CountKind>(Setting("retries").kind);
    retries_ = new QSpinBox(this);
    retries_->setObjectName(QStringLiteral("retries"));
    retries_->setRange(count.least, count.most);
    // std::stoi throws on text that is not a number; DraftOf's text for retries comes from the
    // file already read.
    retries_->setValue(std::stoi(draft.fields.at("retries")));
    // Each box keeps its setting's name, so draft() writes it back under the same key.
    for (const char* name : {"connect-timeout", "ack-timeout", "write-timeout", "ledger-timeout"})
        timeouts_.emplace_back(name, SecondsField(name, name, draft, this));
    problems_ = new QLabel(this);
    problems_->setObjectName(QStringLiteral("problems"));
    problems_->setStyleSheet(QStringLiteral("color: #c62828;"));
    problems_->setWordWrap(true);
    problems_->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    QPushButton* saveButton = buttons->button(QDialogButtonBox::Save);
    saveButton->setObjectName(QStringLiteral("save"));
    saveButton->setDefault(true);
    // Not auto-default, so Enter still saves to the current file even while Save as has the focus.
    auto* saveAsButton = buttons->addButton(tr("Sa&ve as…"), QDialogButtonBox::ActionRole);
    saveAsButton->setObjectName(QStringLiteral("saveAs"));
    saveAsButton->setAutoDefault(false);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));

    auto* imageRow = new QHBoxLayout;
    imageRow->addWidget(image_, 1);
    imageRow->addWidget(choose);
    auto* timings = new QHBoxLayout;
    timings->addWidget(settle_);
    timings->addWidget(LabelOf("gone-after", goneAfter_, this));
    timings->addWidget(goneAfter_);
    timings->addStretch();
    auto* form = new QFormLayout;
    // A row whose field is a layout gets no buddy of its own: each label is given its
    // field, for its Alt shortcut.
    form->addRow(LabelOf("recipe", recipe_, this), recipe_);
    form->addRow(LabelOf("image", image_, this), imageRow);
    // An empty label puts the hash under the image field as a note.
    form->addRow(QString(), imageSha256_);
    form->addRow(LabelOf("ledger", ledger_, this), ledger_);
    form->addRow(QString(), ledgerNote);
    form->addRow(LabelOf("settle", settle_, this), timings);
    // Labels and limits, each a row of its setting.
    auto* more = new QGroupBox(tr("Labels and limits"), this);
    auto* moreForm = new QFormLayout(more);
    moreForm->addRow(LabelOf("label-folder", labelFolder_, this), labelFolder_);
    moreForm->addRow(LabelOf("label-print", labelPrinter_, this), labelPrinter_);
    moreForm->addRow(LabelOf("retries", retries_, this), retries_);
    for (const auto& [name, box] : timeouts_) moreForm->addRow(LabelOf(name, box, this), box);
    // The fields scroll where the screen is short (1280x800 at 1.5 times the size); the
    // problems and Save stay in sight.
    auto* body = new QWidget(this);
    auto* fields = new QVBoxLayout(body);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->addWidget(LabelOf("port", ports_, this));
    fields->addWidget(ports_, 1);
    fields->addLayout(form);
    fields->addWidget(more);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("fieldsScroll"));
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes no focus, so Tab moves straight from field to field.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* column = new QVBoxLayout(this);
    column->addWidget(scroll, 1);
    column->addWidget(problems_);
    column->addWidget(buttons);

    connect(choose, &QPushButton::clicked, this, &StationForm::chooseImage);
    connect(image_, &QLineEdit::editingFinished, this, &StationForm::showImageSha256);
    // Save emits accepted, which goes to save() rather than accept(), so the dialog closes only
    // after saveTo succeeds.
    connect(buttons, &QDialogButtonBox::accepted, this, &StationForm::save);
    connect(saveAsButton, &QPushButton::clicked, this, &StationForm::saveAs);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Shows the hash of the image the file names before any edit.
    showImageSha256();
    // The ports' rows as they need, within the screen: a dialog's own size would be two
    // thirds of it at most.
    if (const QScreen* shown = screen())
        resize(sizeHint().boundedTo(shown->availableGeometry().size() * 0.95));
}

// Keys match DraftOf's setting names so FileOf finds each one; a seconds box left at "each its own
// default" gives empty text, which FileOf skips so the file's own value is kept.
StationDraft StationForm::draft() const {
    StationDraft d;
    d.ports = ports_->ports();
    d.fields["recipe"] = recipe_->currentData().toString().toStdString();
    d.fields["image"] = image_->text().toStdString();
    d.fields["ledger"] = ledger_->text().toStdString();
    d.fields["settle"] = settle_->typed();
    d.fields["gone-after"] = goneAfter_->typed();
    d.fields["label-folder"] = labelFolder_->text().toStdString();
    d.fields["label-print"] = labelPrinter_->text().toStdString();
    // Always digits, since the spin box holds an integer within the setting's range.
    d.fields["retries"] = std::to_string(retries_->value());
    for (const auto& [name, box] : timeouts_) d.fields[name] = box->typed();
    return d;
}

void StationForm::chooseImage() {
    FileDialogRequest ask;
    ask.title = "Choose the image";
    ask.defaultExtension = "bin";
    ask.filter = "Images (*.bin)|*.bin|All files|*|";
    // Starts the file dialog in the station file's folder.
    ask.initialName = FolderOfFile(path_).string();
    const auto chosen = service_.chooseFile(ask);
    if (!chosen) return;
    // As the file writes it: below its folder relative, so the bench's folder moves whole.
    const auto folder = FolderOfFile(path_);
    image_->setText(Text(PathForFolder(PathInFolder(*chosen, folder), folder)));
    // setText does not emit editingFinished, so the hash must be refreshed here.
    showImageSha256();
}

void StationForm::showImageSha256() {
    // Blank or spaces only reads as no image at all.
    const std::string typed = image_->text().trimmed().toStdString();
    if (typed.empty()) {
        imageSha256_->setText(tr("no image"));
        return;
    }
    // A relative path is taken from the station file's folder, as the saved file will hold it, so
    // the hash is of the file the station will read.
    const std::string image = PathInFolder(typed, FolderOfFile(path_));
    const auto sha256 = Sha256OfFile(image);
    imageSha256_->setText(sha256 ? tr("SHA-256 %1").arg(Text(*sha256))
                                 : tr("%1 cannot be read").arg(Text(image)));
}

void StationForm::showProblems(const std::vector<std::string>& problems) {
    QStringList lines;
    for (const auto& problem : problems) lines << Text(problem);
    problems_->setText(lines.join(QLatin1Char('\n')));
    // An empty list hides the label; a successful save calls this with none, to clear earlier
    // problems.
    problems_->setVisible(!problems.empty());
}

void StationForm::save() {
    if (path_.empty()) return saveAs();  // a new station has no file yet
    if (saveTo(path_)) accept();
}

void StationForm::saveAs() {
    FileDialogRequest ask;
    ask.save = true;
    ask.title = "Save the station file as";
    ask.defaultExtension = "station";
    ask.filter = "Station files (*.station)|*.station|All files|*|";
    ask.initialName = path_;
    ask.promptOverwrite = true;
    const auto chosen = service_.chooseFile(ask);
    if (!chosen) return;
    // path_ changes only after the write succeeds, so a failed Save as leaves Save aimed at the
    // old file.
    if (!saveTo(*chosen)) return;
    path_ = *chosen;
    accept();
}

bool StationForm::saveTo(const std::string& path) {
    // The busy text is shown as the only problem, and nothing is read or written.
    if (const std::string busy = busy_(); !busy.empty()) {
        showProblems({busy});
        return false;
    }
    // The fields read as they show, from this file's folder (a new station's: the one it
    // is saved in); written for `path`'s.
    auto made = FileOf(draft(), file_, path_.empty() ? path : path_);
    if (!made.ok()) {
        showProblems(made.error());
        return false;
    }
    if (const Status saved = SaveStationFile(made.value(), path); !saved.ok()) {
        showProblems({saved.error().message});
        return false;
    }
    // Later saves use the saved file as their base, keeping the settings the form does not show
    // and the pinned image hash.
    file_ = std::move(made).value();
    showProblems({});
    return true;
}

}  // namespace imgdl::line
