// The update assistant's pages, buttons and handlers.
#include "control/fUpdateAssist.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <utility>

#include "control/ControlWidgets.h"
#include "control/HalvernFileLauncher.h"
#include "control/HalvernMsgBox.h"
#include "control/HalvernPanel.h"
#include "control/HalvernWaitCursor.h"
#include "foundation/HalvernBuiltInText.h"

namespace {

// The fixed heights of each page's header band and of the button bar.
constexpr int kHeaderHeight = 57;
constexpr int kButtonBarHeight = 51;
// The progress bar counts in thousandths, whatever the file's size.
constexpr int kProgressSteps = 1000;
// The shell's result code for a file that is not there.
constexpr int kShellFileNotFound = 2;

// Converts a built-in text to a QString, for texts that are set on controls after they have been
// built.
QString BuiltIn(const char* text) {
  return QString::fromStdString(HalvernBuiltInText(text));
}

// A header band: the title in white on the program's blue, the picture at
// the right.
THalvernPanel* HeaderBand(const char* title, QLabel* picture) {
  auto* band = Named(new THalvernPanel, "HeaderPanel");
  band->setFixedHeight(kHeaderHeight);
  THalvernGradient gradient = ProgramGradient();
  // Only this copy of the program's gradient gets the other style; ProgramGradient() itself stays
  // unchanged.
  gradient.Style = gsRadialC;
  band->SetGradient(gradient);
  auto* title_label = Named(new QLabel(title), "HeaderTitleLabel");
  title_label->setFont(Heading(band->font(), 17));
  auto* layout = new QHBoxLayout(band);
  layout->setContentsMargins(16, 4, 8, 4);
  layout->addWidget(title_label, 1);
  layout->addWidget(picture);
  // The window's background role is the button face, so its labels draw in
  // the button-text colour.
  QPalette palette = title_label->palette();
  palette.setColor(QPalette::ButtonText, Qt::white);
  title_label->setPalette(palette);
  return band;
}

int ProgressStep(int64_t total, int64_t transferred) {
  // Without a known, positive size there is nothing to measure, so the bar stays at 0.
  if (total <= 0) return 0;
  // Transferred bytes are clamped to the total and multiplied before the division, in 64 bits. For
  // example, 1000000 of 2500000 bytes gives 1000000 × 1000 / 2500000 = 400.
  return static_cast<int>(std::min<int64_t>(transferred, total) * kProgressSteps / total);
}

}  // namespace

TUpdateAssistForm::TUpdateAssistForm(const THalvernI18nManager& i18n, std::string product_version,
                                     std::string update_url)
    : TAbstractForm(i18n),
      FProductVersion(std::move(product_version)),
      FUpdateURL(std::move(update_url)) {
  SetFormLook(*this, "UpdateAssistForm", "Ferulan InfoServer Update-Assistent", QSize(493, 363));

  FPageControl = Named(new QStackedWidget, "PageControl");
  // The pages are added in this order: Welcome 0, Download 1, Ready 2, Error 3. ActivePage casts
  // the stack's index straight to TUpdateAssistPage, so this order must match the uap values.
  FPageControl->addWidget(CreateWelcomePage());
  FPageControl->addWidget(CreateDownloadPage());
  FPageControl->addWidget(CreateReadyPage());
  FPageControl->addWidget(CreateErrorPage());
  // Every change of page sets the buttons again through PageControlChange.
  connect(FPageControl, &QStackedWidget::currentChanged, this,
          &TUpdateAssistForm::PageControlChange);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FPageControl, 1);
  layout->addWidget(CreateButtonBar());
}

TUpdateAssistForm::~TUpdateAssistForm() {
  // The download thread reads this window's fields, so it must end first. Also, a std::thread that
  // is still joinable when it is destroyed calls std::terminate.
  StopDownload();
}

QWidget* TUpdateAssistForm::CreatePage(const char* name, const char* title, const QString& symbol,
                                       std::initializer_list<QWidget*> content) {
  auto* body = new QWidget;
  body->setContentsMargins(24, 20, 24, 12);
  auto* body_layout = new QVBoxLayout(body);
  body_layout->setSpacing(16);
  for (QWidget* widget : content) body_layout->addWidget(widget);
  // The stretch keeps each page's content at the top of the page.
  body_layout->addStretch(1);

  auto* page = Named(new QWidget, name);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(HeaderBand(title, Picture(font(), symbol)));
  layout->addWidget(body, 1);
  return page;
}

QWidget* TUpdateAssistForm::CreateWelcomePage() {
  return CreatePage(
      "Welcome", "Update verfügbar", "★",
      {TextLabel("WelcomeTextLabel",
                 "Eine neue Version des Ferulan InfoServer steht zum Download "
                 "bereit. Dieser Assistent hilft Ihnen dabei, das Update "
                 "herunterzuladen und auszuführen."),
       TextLabel("WelcomeContinueLabel", "Klicken Sie auf \"Weiter\", um fortzufahren.")});
}

QWidget* TUpdateAssistForm::CreateDownloadPage() {
  FProgressLabel = Named(new QLabel(kConnectingText), "ProgressLabel");
  FProgressBar = Named(new QProgressBar, "ProgressBar");
  // The bar's range, 0 to kProgressSteps, matches the values that ProgressStep returns.
  FProgressBar->setRange(0, kProgressSteps);
  FProgressBar->setValue(0);
  FProgressBar->setTextVisible(false);
  return CreatePage("Download", "Update wird geladen", "↓",
                    {TextLabel("DownloadTextLabel",
                               "Bitte warten Sie, während das Update für den Ferulan "
                               "InfoServer heruntergeladen wird."),
                     FProgressLabel, FProgressBar});
}

QWidget* TUpdateAssistForm::CreateReadyPage() {
  return CreatePage("Ready", "Update bereit", "✓",
                    {TextLabel("ReadyTextLabel",
                               "Das Update für den Ferulan InfoServer wurde erfolgreich "
                               "heruntergeladen und kann nun gestartet werden."),
                     TextLabel("ReadyStartLabel", "Klicken Sie auf \"Starten\".")});
}

QWidget* TUpdateAssistForm::CreateErrorPage() {
  // The label stays empty until ShowError puts a message into it.
  FErrorLabel = Named(new QLabel, "ErrorMessageLabel");
  FErrorLabel->setWordWrap(true);
  QFont bold = font();
  bold.setBold(true);
  FErrorLabel->setFont(bold);
  return CreatePage("Error", "Fehler", "!",
                    {TextLabel("ErrorTextLabel",
                               "Beim Herunterladen des Updates für den Ferulan InfoServer "
                               "trat der folgende Fehler auf:"),
                     FErrorLabel, TextLabel("ErrorCancelLabel", "Klicken Sie auf \"Abbrechen\".")});
}

QWidget* TUpdateAssistForm::CreateButtonBar() {
  FBackButton = Button("BackButton", "< &Zurück");
  FForewardButton = Button("ForewardButton", "&Weiter >");
  FStartButton = Button("StartButton", "&Starten");
  FCancelButton = Button("CancelButton", "Abbrechen");
  connect(FBackButton, &QPushButton::clicked, this, &TUpdateAssistForm::BackButtonClick);
  connect(FForewardButton, &QPushButton::clicked, this, &TUpdateAssistForm::ForewardButtonClick);
  connect(FStartButton, &QPushButton::clicked, this, &TUpdateAssistForm::StartButtonClick);
  connect(FCancelButton, &QPushButton::clicked, this, &TUpdateAssistForm::CancelButtonClick);

  auto* bar = Named(new THalvernPanel, "ButtonPanel");
  bar->setFixedHeight(kButtonBarHeight);
  auto* separator = Named(new QFrame, "ButtonSeparator");
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(12, 0, 12, 0);
  buttons->addStretch(1);
  for (QPushButton* button : {FBackButton, FForewardButton, FStartButton, FCancelButton}) {
    button->setMinimumWidth(84);
    // Without auto-default, a button that has the focus does not take over Enter; only the default
    // that PageControlChange sets reacts to it.
    button->setAutoDefault(false);
    buttons->addWidget(button);
    // The extra space after "Starten" sets "Abbrechen" apart from the three buttons that move
    // through the pages.
    if (button == FStartButton) buttons->addSpacing(8);
  }
  auto* layout = new QVBoxLayout(bar);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(separator);
  layout->addStretch(1);
  layout->addLayout(buttons);
  layout->addStretch(1);
  return bar;
}

void TUpdateAssistForm::FormCreate() {
  // The manager is made here and not in the constructor. Forward and Start therefore need
  // FormCreate to have run first.
  FManager = std::make_unique<THalvernUpdateManager>(kFerulanProductID);
  FManager->ProductVersion = FProductVersion;
  FManager->UpdateURL = FUpdateURL;
  // The callback hands each report to DownloadProgress, which passes it on to the window's thread.
  FManager->OnDownloadProgress = [this](int64_t total, int64_t transferred, bool& user_abort) {
    DownloadProgress(total, transferred, user_abort);
  };
  FManager->Launcher = [](const std::string& file_name) {
    THalvernFileLauncher launcher(file_name);
    // The window shows why a setup did not start.
    launcher.ThrowException = true;
    return launcher.Execute();
  };
  // A new run of the window starts with no pending abort.
  FUserAbort = false;
  FPageControl->setCurrentIndex(uapWelcome);
  // The stack already showed index 0 when the first page was added, so setting 0 again emits no
  // currentChanged; the buttons are therefore set up directly here.
  PageControlChange();
}

TUpdateAssistPage TUpdateAssistForm::ActivePage() const {
  return static_cast<TUpdateAssistPage>(FPageControl->currentIndex());
}

QString TUpdateAssistForm::ErrorMessage() const {
  // The message is empty until a download has failed.
  return FErrorLabel->text();
}

void TUpdateAssistForm::ShowPage(TUpdateAssistPage page) {
  FPageControl->setCurrentIndex(page);
}

void TUpdateAssistForm::ShowError(const QString& message) {
  FErrorLabel->setText(message);
  ShowPage(uapError);
}

void TUpdateAssistForm::PageControlChange() {
  const TUpdateAssistPage page = ActivePage();
  // No page enables Back, so the pages only move forward or to the error page.
  FBackButton->setEnabled(false);
  FForewardButton->setEnabled(page == uapWelcome);
  FStartButton->setEnabled(page == uapReady);
  FCancelButton->setEnabled(true);
  // Only Welcome and Ready get a default button; the Download and Error pages enable nothing but
  // "Abbrechen".
  if (page == uapWelcome) FForewardButton->setDefault(true);
  if (page == uapReady) FStartButton->setDefault(true);
}

void TUpdateAssistForm::ForewardButtonClick() {
  // A second click while the thread runs returns here, because assigning to a joinable FDownload
  // would call std::terminate.
  if (IsDownloading()) return;
  FProgressLabel->setText(BuiltIn(kConnectingText));
  FProgressBar->setValue(0);
  ShowPage(uapDownload);
  // -1 matches no step, so the first report with bytes in it is always posted.
  FPostedStep = -1;
  FDownload = std::thread([this] {
    bool complete = false;
    QString error;
    try {
      // Only exceptions derived from std::exception are turned into a message for the error page.
      complete = FManager->DownloadUpdate();
    } catch (const std::exception& exception) {
      error = QString::fromStdString(exception.what());
    }
    // The result reaches the window's thread as a queued call, where DownloadFinished joins this
    // thread and shows the outcome.
    QMetaObject::invokeMethod(
        this, [this, complete, error] { DownloadFinished(complete, error); }, Qt::QueuedConnection);
  });
}

void TUpdateAssistForm::DownloadProgress(int64_t total_file_size, int64_t total_bytes_transferred,
                                         bool& user_abort) {
  // The manager learns of a cancel only through this flag, on its next progress report.
  user_abort = FUserAbort;
  // One call per visible step, so that a large file does not flood the
  // window's queue.
  const int step = ProgressStep(total_file_size, total_bytes_transferred);
  // Reports of zero bytes and reports within the same thousandth are dropped. For example, with
  // 2500000 bytes the bar moves only every 2500 bytes, so at most 1001 calls are queued for one
  // download.
  if (total_bytes_transferred == 0 || step == FPostedStep) return;
  FPostedStep = step;
  QMetaObject::invokeMethod(
      this,
      [this, total_file_size, total_bytes_transferred] {
        ShowProgress(total_file_size, total_bytes_transferred);
      },
      Qt::QueuedConnection);
}

void TUpdateAssistForm::ShowProgress(int64_t total_file_size, int64_t total_bytes_transferred) {
  // On the first posted report, the label changes from the connecting text to the downloading
  // text.
  FProgressLabel->setText(BuiltIn(kDownloadingText));
  FProgressBar->setValue(ProgressStep(total_file_size, total_bytes_transferred));
}

void TUpdateAssistForm::DownloadFinished(bool complete, const QString& error) {
  // The thread posted this call as its last step, so the join only waits for the thread to return.
  if (FDownload.joinable()) FDownload.join();
  if (complete) {
    // The bar is set to full, because the last report may have been posted below 1000.
    FProgressBar->setValue(kProgressSteps);
    ShowPage(uapReady);
  } else {
    // A download that ended without a message (for example, one that was aborted) shows the
    // built-in message for an aborted download.
    ShowError(error.isEmpty() ? BuiltIn(kDownloadAbortedMessage) : error);
  }
  // A cancel that was confirmed during the download closes the window now, once the thread has
  // ended.
  if (FCloseWhenStopped) done(QDialog::Rejected);
}

void TUpdateAssistForm::StartButtonClick() {
  try {
    LaunchSetup();
  } catch (const std::exception& error) {
    // The window stays on "Ready": the user may try again or cancel, and
    // the settings window stays open.
    ShowApplicationError(error.what());
    return;
  }
  // The window is accepted only after the setup has started.
  done(QDialog::Accepted);
}

void TUpdateAssistForm::LaunchSetup() {
  // The launcher waits a moment for the desktop's answer.
  const THalvernWaitCursorScope wait_cursor;
  // Returning false here means that no setup was found to launch.
  if (!FManager->LaunchUpdate()) {
    // The launcher raises for a setup that did not start, so only a
    // missing one is left.
    throw EHalvernFileLaunchError(kShellFileNotFound, ShellErrorDescription(kShellFileNotFound));
  }
}

void TUpdateAssistForm::CancelButtonClick() {
  THalvernMsgBox box(this);
  box.Caption = HalvernBuiltInText(kAskUserAbortCaption);
  box.Buttons = mbbYesNo;
  box.DefaultButton = 2;
  box.Icon = mbiQuestion;
  box.Parent = mbpOwner;
  box.MsgText = {HalvernBuiltInText(kAskUserAbortText)};
  if (box.Execute() != mbrYes) return;
  // The flag is set before the check, so a running download stops at its next progress report.
  FUserAbort = true;
  // A running download first stops; DownloadFinished then closes the window.
  if (IsDownloading()) {
    FCloseWhenStopped = true;
    return;
  }
  done(QDialog::Rejected);
}

void TUpdateAssistForm::reject() {
  // Esc and the close button ask the same question as "Abbrechen", and follow the same path to a
  // stopped download.
  CancelButtonClick();
}

void TUpdateAssistForm::BackButtonClick() {
  // This goes back to the welcome page; PageControlChange never enables this button.
  ShowPage(uapWelcome);
}

void TUpdateAssistForm::StopDownload() {
  // The flag asks the manager to stop, so the join waits only until DownloadUpdate has returned.
  FUserAbort = true;
  if (FDownload.joinable()) FDownload.join();
}
