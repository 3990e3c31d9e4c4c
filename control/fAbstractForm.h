// TAbstractForm: the base of the configuration program's windows. A window
// is made with TAbstractForm::Create<TForm>(...): its constructor builds the
// controls with their built-in German texts, its creation handler FormCreate
// fills them, and then the translation manager translates the window's
// texts. A text that FormCreate has already changed (a formatted label) is
// therefore looked up as it is then.
//
// The windows open centred on the screen, in the Tahoma font (or the
// desktop's substitute) on the button-face colour.
#pragma once

#include <QDialog>
#include <memory>
#include <utility>

class THalvernI18nManager;

class TAbstractForm : public QDialog {
  Q_OBJECT

 public:
  // The window filled and translated. TForm's constructor takes the
  // translation manager first and befriends TAbstractForm.
  template <class TForm, class... TArguments>
  static std::unique_ptr<TForm> Create(const THalvernI18nManager& i18n, TArguments&&... arguments) {
    std::unique_ptr<TForm> form(new TForm(i18n, std::forward<TArguments>(arguments)...));
    static_cast<TAbstractForm*>(form.get())->Created();
    return form;
  }

  // The window as its constructor leaves it: the built-in texts, not filled
  // and not translated. For collecting the texts a language file translates.
  template <class TForm, class... TArguments>
  static std::unique_ptr<TForm> CreateUnfilled(const THalvernI18nManager& i18n,
                                               TArguments&&... arguments) {
    return std::unique_ptr<TForm>(new TForm(i18n, std::forward<TArguments>(arguments)...));
  }

 protected:
  explicit TAbstractForm(const THalvernI18nManager& i18n, QWidget* parent = nullptr);

  // The creation handler: runs once the controls exist, before translation.
  virtual void FormCreate() {}

  void showEvent(QShowEvent* event) override;

 private:
  void Created();
  void CentreOnScreen();

  const THalvernI18nManager& FI18n;
  bool FCentred = false;
};
