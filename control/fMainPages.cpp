// The settings window's controls: the seven tabs and the button bar, with
// their built-in texts. Every control that the window fills, reads or
// translates carries its name as its object name.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "control/ControlWidgets.h"
#include "control/HalvernPanel.h"
#include "control/SettingControls.h"
#include "control/UpdateCheck.h"
#include "control/fMain.h"

namespace {

// The Info tab's emblem is a square of this many pixels on each side, so the emblem keeps its size
// however wide the header grows.
constexpr int kProgramImageSize = 64;
// The polling setting is kept in milliseconds while its spin box shows minutes; for example 3 in
// the box stands for 3 × 60000 = 180000 milliseconds.
constexpr int64_t kMillisecondsPerMinute = 60000;

// A label that names `field`; its access key moves the focus there.
QLabel* FieldLabel(const char* name, const char* text, QWidget* field) {
  // The label gets its own object name, so the window can find it and translate its text like any
  // other named control.
  auto* label = Named(new QLabel(text), name);
  label->setBuddy(field);
  return label;
}

// Narrower tab padding than the style's, so that the seven tabs fit the
// window's width side by side.
class TCompactTabStyle : public QProxyStyle {
 public:
  // The proxy wraps a new instance of the application's current style, looked up by name, so that
  // apart from the tab padding the tabs look like the rest of the application.
  TCompactTabStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    // This metric is the horizontal space added to each tab beyond its text; at 14 pixels each,
    // the seven tabs together take 98 pixels beyond their texts.
    if (metric == PM_TabBarTabHSpace) return 14;
    // Every other metric comes unchanged from the wrapped style.
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

// A field with a button beside it.
QHBoxLayout* WithButton(QWidget* field, QPushButton* button) {
  auto* row = new QHBoxLayout;
  // The stretch factor of 1 gives the field all spare width in the row, while the button keeps the
  // width it asks for.
  row->addWidget(field, 1);
  row->addWidget(button);
  return row;
}

QFormLayout* FormOf(QWidget* container) {
  // The layout is installed on `container` as it is made, so the container owns every row that is
  // added to it later.
  auto* form = new QFormLayout(container);
  form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Every field widens with the group box, except a field with a fixed size policy such as the
  // port box.
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->setHorizontalSpacing(12);
  form->setVerticalSpacing(8);
  return form;
}

// A tab: its picture beside its info text, below them its controls.
QWidget* TabPage(const char* name, QLabel* picture, QLabel* info, QWidget* controls) {
  // The page is named like every other control, so the window can find it by its object name.
  auto* page = Named(new QWidget, name);
  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  // The picture sits at the top, so an info text that wraps over several lines does not push the
  // picture down to the middle.
  header->addWidget(picture, 0, Qt::AlignTop);
  header->addWidget(info, 1, Qt::AlignVCenter);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(12);
  layout->addLayout(header);
  layout->addWidget(controls);
  // The trailing stretch keeps the controls at the top when the tab is taller than its content.
  layout->addStretch(1);
  return page;
}

// The program's emblem on the Info tab.
THalvernPanel* ProgramImage(const QFont& base) {
  auto* image = Named(new THalvernPanel, "ProgramImage");
  image->setFixedSize(kProgramImageSize, kProgramImageSize);
  const THalvernGradient gradient = ProgramGradient();
  image->SetGradient(gradient);
  image->SetShowFrame(true);
  // The frame takes the gradient's end colour, so the frame and that end of the fill share one
  // colour.
  image->SetFrameColor(gradient.ColorEnd);
  QPalette palette = image->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  // Only this panel's palette changes; the other controls on the Info tab keep their text colours.
  image->setPalette(palette);
  image->setFont(Heading(base, 36));
  image->SetCaption("F");
  return image;
}

}  // namespace

TMainForm::TMainForm(const THalvernI18nManager& i18n,
                     std::unique_ptr<TFRLInfoServerOptions> options, TMainFormSettings settings)
    : TAbstractForm(i18n),
      FI18nManager(i18n),
      FOptions(std::move(options)),
      FSettings(std::move(settings)) {
  SetFormLook(*this, "MainForm", "Ferulan InfoServer", QSize(561, 480));

  FPageControl = Named(new QTabWidget, "PageControl");
  // The compact style goes on the tab bar only; the controls inside the tabs keep the
  // application's style.
  auto* tab_style = new TCompactTabStyle;
  tab_style->setParent(FPageControl);  // outlives the tab bar, made before it
  FPageControl->tabBar()->setStyle(tab_style);
  // The tabs are added in this order, so in PageControl() the Info tab has index 0 and the Hilfe
  // tab has index 6.
  FPageControl->addTab(CreateInfoTab(), "Info");
  FPageControl->addTab(CreateServerTab(), "Server-Verbindung");
  FPageControl->addTab(CreatePlanTab(), "Plandatei");
  FPageControl->addTab(CreateLogTab(), "Protokollierung");
  FPageControl->addTab(CreateExtendedTab(), "Erweitert");
  FPageControl->addTab(CreateLanguageTab(), "Sprache");
  FPageControl->addTab(CreateHelpTab(), "Hilfe");

  auto* tabs_area = new QVBoxLayout;
  // Below the tabs the margin is only 6; the button bar's own top margin of 6 brings the gap up to
  // the 12 used at the sides.
  tabs_area->setContentsMargins(12, 12, 12, 6);
  tabs_area->addWidget(FPageControl);
  auto* layout = new QVBoxLayout(this);
  // The outer layout has no margins, so the button bar can span the full width of the window; the
  // tabs area brings its own margins.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // With a stretch factor of 1, the tabs area takes all the height that the button bar leaves.
  layout->addLayout(tabs_area, 1);
  // The button bar must become part of this window before the next line looks up "OkButton" among
  // the window's children; if that lookup ran earlier, findChild would return null.
  layout->addWidget(CreateButtonBar());
  // Only a button inside its dialog can be made its default (Enter).
  findChild<QPushButton*>("OkButton")->setDefault(true);
}

QWidget* TMainForm::CreateInfoTab() {
  auto* program_name = Named(new QLabel("Ferulan InfoServer"), "ProgramNameLabel");
  program_name->setFont(Heading(font(), 21));
  // The "%s" stays in the label's text as the place for the product version from
  // TMainFormSettings.
  FVersionLabel = Named(new QLabel("Version %s"), "VersionLabel");
  QFont bold = font();
  bold.setBold(true);
  FVersionLabel->setFont(bold);
  FLegalCopyrightLabel = Named(new QLabel, "LegalCopyrightLabel");
  // Word wrap lets a long legal notice break within the width of the tab instead of widening the
  // window.
  FLegalCopyrightLabel->setWordWrap(true);
  auto* separator = Named(new QFrame, "InfoSeparator");
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);

  auto* names = new QVBoxLayout;
  // The two stretches, above and below the name and version, centre them vertically beside the
  // 64-pixel emblem.
  names->addStretch(1);
  names->addWidget(program_name);
  names->addWidget(FVersionLabel);
  names->addStretch(1);
  auto* header = new QHBoxLayout;
  header->setSpacing(16);
  header->addWidget(ProgramImage(font()));
  header->addLayout(names, 1);

  auto* page = Named(new QWidget, "InfoTabSheet");
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(12);
  layout->addLayout(header);
  layout->addWidget(separator);
  layout->addWidget(FLegalCopyrightLabel);
  layout->addStretch(1);
  return page;
}

QWidget* TMainForm::CreateServerTab() {
  auto* address = Named(new QLineEdit, "EditServerIPAdress");
  auto* port = Named(new TSettingSpinBox, "EditServerPort");
  // The range covers every port number, 0 to 65535.
  port->setRange(0, 65535);
  port->setMinimumWidth(90);
  // A fixed size policy stops the form from stretching the port box to the width of the other
  // fields.
  port->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* user_name = Named(new QLineEdit, "EditUsername");
  auto* password = Named(new QLineEdit, "EditPassword");
  // Password mode hides the characters on screen only; the field's text itself is what
  // StoreControls copies.
  password->setEchoMode(QLineEdit::Password);
  FEditSitesPath = Named(new QLineEdit, "EditSitesPath");
  auto* choose_folder = Button("bntChooseSitesPathFolder", "Ordner auswählen...");
  // The folder chooser's handler fills FEditSitesPath, which is why that field is kept as a
  // member.
  connect(choose_folder, &QPushButton::clicked, this, &TMainForm::bntChooseSitesPathFolderClick);

  auto* group = Named(new QGroupBox("Ferulan Server"), "ServerGroupBox");
  QFormLayout* form = FormOf(group);
  form->addRow(FieldLabel("LabelServerIPAdress", "IP-Adresse", address), address);
  form->addRow(FieldLabel("LabelServerPort", "Portnummer", port), port);
  form->addRow(FieldLabel("LabelUsername", "Benutzername", user_name), user_name);
  form->addRow(FieldLabel("LabelPassword", "Passwort", password), password);
  // The label's buddy is the field, not the whole row, so its access key moves the focus to the
  // field and not to the button.
  form->addRow(FieldLabel("LabelSitesPath", "Webseiten-Pfad", FEditSitesPath),
               WithButton(FEditSitesPath, choose_folder));
  return TabPage(
      "ServerTabSheet", Picture(font(), "⇄"),
      TextLabel("ServerInfoLabel", "Definieren Sie hier die Verbindungsdaten zum Ferulan Server."),
      group);
}

QWidget* TMainForm::CreatePlanTab() {
  auto* guid = Named(new QLineEdit, "EditPlandateiGUID");
  auto* name = Named(new QLineEdit, "EditPlandateiName");
  auto* group = Named(new QGroupBox("Vorgabe-Plandatei"), "PlanGroupBox");
  QFormLayout* form = FormOf(group);
  form->addRow(FieldLabel("LabelPlandateiGUID", "GUID der Plandatei", guid), guid);
  form->addRow(FieldLabel("LabelPlandateiName", "Name der Plandatei", name), name);
  return TabPage("PlanTabSheet", Picture(font(), "▦"),
                 TextLabel("PlanInfoLabel",
                           "Wählen Sie hier die Vorgabe-Plandatei aus, auf die sich der "
                           "Ferulan Server für die Ausgabe von Plandaten beziehen soll, falls "
                           "beim Aufruf explizit keine Angabe zum Plan (..file=<GUID>..) "
                           "gemacht wurde."),
                 group);
}

QWidget* TMainForm::CreateLogTab() {
  auto* log_on = Named(new QRadioButton("Ja"), "RadioButtonLogOn");
  auto* log_off = Named(new QRadioButton("Nein"), "RadioButtonLogOff");
  // The pair shows one Boolean: "Nein" is checked when "Ja" is not.
  auto* log_on_off = new QButtonGroup(this);
  log_on_off->addButton(log_on);
  log_on_off->addButton(log_off);
  FEditLogFile = Named(new QLineEdit, "EditLogFile");
  // This button's handler fills FEditLogFile, using the open-file dialog described by
  // kLogFileDialogTitle and kLogFileDialogFilter.
  auto* choose_file = Button("SelectDataFolderButton", "Ordner auswählen...");
  connect(choose_file, &QPushButton::clicked, this, &TMainForm::SelectDataFolderButtonClick);
  auto* on_off = new QHBoxLayout;
  on_off->addWidget(log_on);
  on_off->addWidget(log_off);
  on_off->addStretch(1);
  auto* fields = new QGridLayout;
  // The four check boxes fill a 2×2 grid: date and time with browser in the first row, IP address
  // with URL in the second. Their object names are the control names that the settings table
  // refers to.
  fields->addWidget(Named(new QCheckBox("Datum und Uhrzeit"), "chkDateTime"), 0, 0);
  fields->addWidget(Named(new QCheckBox("Browser"), "chkBrowser"), 0, 1);
  fields->addWidget(Named(new QCheckBox("IP-Adresse"), "chkIPAdress"), 1, 0);
  fields->addWidget(Named(new QCheckBox("URL"), "chkURL"), 1, 1);

  auto* group = Named(new QGroupBox("Protokollierungsoptionen"), "LogGroupBox");
  QFormLayout* form = FormOf(group);
  auto* log_label = Named(new QLabel("Protokollierung"), "LabelLogActive");
  form->addRow(log_label, on_off);
  form->addRow(FieldLabel("LabelLogFile", "Pfad zur Logdatei", FEditLogFile),
               WithButton(FEditLogFile, choose_file));
  // The empty widget fills the label column, so the check boxes line up under the fields above
  // them instead of starting at the left edge.
  form->addRow(new QWidget, fields);
  return TabPage("LogTabSheet", Picture(font(), "✎"),
                 TextLabel("LogInfoLabel",
                           "Definieren Sie hier, welche Optionen bezüglich der Protokollierung "
                           "von Ereignissen des Ferulan InfoServer gelten sollen."),
                 group);
}

QWidget* TMainForm::CreateExtendedTab() {
  // Milliseconds as whole minutes; a text that is no number counts as one.
  auto* minutes = Named(new TSettingSpinBox(kMillisecondsPerMinute, 1), "PollingSpinEdit");
  // A range of 1 to 60 minutes means a stored value from 60000 to 3600000 milliseconds.
  minutes->setRange(1, 60);
  // The box shows 1 until FillSettingControls puts the configured interval into it.
  minutes->setValue(1);
  minutes->setMinimumWidth(70);
  auto* interval = new QHBoxLayout;
  interval->setSpacing(8);
  interval->addWidget(minutes);
  interval->addWidget(Named(new QLabel("Minuten"), "LabelPollingUnit"));
  interval->addStretch(1);

  auto* group = Named(new QGroupBox("Erweiterte Optionen"), "ExtendedGroupBox");
  QFormLayout* form = FormOf(group);
  form->addRow(FieldLabel("LabelPolling", "Intervall zur Konfigurationsprüfung", minutes),
               interval);
  return TabPage("ExtendedTabSheet", Picture(font(), "⚙"),
                 TextLabel("ExtendedInfoLabel",
                           "Setzen Sie hier erweiterte Einstellungen für den Ferulan InfoServer."),
                 group);
}

QWidget* TMainForm::CreateLanguageTab() {
  QComboBox* languages = SettingChoiceList("LanguageComboBox");
  languages->setMinimumWidth(160);
  auto* choice = new QHBoxLayout;
  choice->addWidget(languages);
  // The stretch keeps the list at its minimum width of 160 instead of the full width of the form.
  choice->addStretch(1);

  // A frame without a title, so that the list lines up with the other tabs' fields.
  auto* controls = Named(new QGroupBox, "LanguageGroupBox");
  QFormLayout* form = FormOf(controls);
  form->addRow(FieldLabel("LabelLanguage", "Sprachauswahl", languages), choice);
  return TabPage(
      "LanguageTabSheet", Picture(font(), "Aa"),
      TextLabel("LanguageInfoLabel",
                "Wählen Sie die gewünschte Sprache aus, die beim nächsten Start der Ferulan "
                "InfoServer Steuerung für die Benutzeroberfläche verwendet werden soll."),
      controls);
}

QWidget* TMainForm::CreateHelpTab() {
  auto* open_manual = Button("OpenManualButton", "Zur Online-Dokumentation");
  connect(open_manual, &QPushButton::clicked, this, &TMainForm::OpenManualButtonClick);
  auto* check_update = Button("CheckForUpdateButton", "Auf Aktualisierungen überprüfen");
  connect(check_update, &QPushButton::clicked, this, &TMainForm::CheckForUpdateButtonClick);

  // Each help section puts the picture beside a column that holds the heading, the text and the
  // button. The lambda captures `this` only for font(), and it returns a layout for the page to
  // add.
  const auto section = [this](QLabel* picture, const char* heading_name, const char* heading,
                              QLabel* text, QPushButton* button) {
    auto* title = Named(new QLabel(heading), heading_name);
    title->setFont(Heading(font(), 17));
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    column->addWidget(title);
    column->addWidget(text);
    // Left alignment keeps the button at the width it asks for, instead of the full width of the
    // column.
    column->addWidget(button, 0, Qt::AlignLeft);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(picture, 0, Qt::AlignTop);
    row->addLayout(column, 1);
    return row;
  };
  auto* page = Named(new QWidget, "HelpTabSheet");
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(12, 12, 12, 12);
  // A spacing of 24 between the two sections, against 8 inside each one, sets the sections clearly
  // apart.
  layout->setSpacing(24);
  layout->addLayout(section(Picture(font(), "?"), "ManualHeadingLabel", "Online-Dokumentation",
                            TextLabel("ManualTextLabel",
                                      "In der Ferulan Online-Dokumentation finden Sie alles, was "
                                      "Sie zu Ferulan InfoServer wissen müssen."),
                            open_manual));
  layout->addLayout(section(Picture(font(), "↓"), "UpdateHeadingLabel",
                            "Aktualisierungen herunterladen",
                            TextLabel("UpdateTextLabel",
                                      "Laden Sie das neueste Update des Ferulan InfoServer "
                                      "herunter und installieren Sie es auf Ihrem Computer."),
                            check_update));
  layout->addStretch(1);
  return page;
}

THalvernPanel* TMainForm::CreateButtonBar() {
  auto* ok = Button("OkButton", "OK");
  connect(ok, &QPushButton::clicked, this, &TMainForm::OkButtonClick);
  auto* cancel = Button("CancelButton", "Abbrechen");
  connect(cancel, &QPushButton::clicked, this, &TMainForm::CancelButtonClick);
  // Both buttons are at least 88 pixels wide, so OK and Abbrechen line up in a bar of even width.
  for (QPushButton* button : {ok, cancel}) button->setMinimumWidth(88);

  auto* bar = Named(new THalvernPanel, "ButtonPanel");
  bar->SetBorderMargins(QMargins(12, 6, 12, 12));
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(0, 0, 0, 0);
  // The stretch in front of the buttons pushes OK and Abbrechen to the right edge of the bar.
  layout->addStretch(1);
  layout->addWidget(ok);
  layout->addWidget(cancel);
  return bar;
}
