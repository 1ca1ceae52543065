// First-run setup, shown while the store holds no business: four steps that
// ask for the shop's name and phone (and the language), the owner's name, the
// owner's 4-digit PIN (typed twice) and the kinds of goods the shop sells.
// Finishing creates the business, the owner and the main shop in one go and
// logs the owner in, so the root view goes straight to the home page.
#pragma once

#include "domain/units.h"
#include "ui/kit/page.h"

#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace tavo {

class DropDown;
class InfoBanner;
class PinPad;
class TextField;

class SetupScreen : public Page {
    Q_OBJECT
public:
    enum Step { welcome = 0, owner = 1, pin = 2, sell = 3 };

    explicit SetupScreen(ProviderContainer& container, QWidget* parent = nullptr);

    Step step() const { return _step; }
    /// The business types picked, in the order picked.
    const std::vector<BusinessType>& chosenTypes() const { return _chosen; }
    bool isBusy() const { return _busy; }

protected:
    /// A focus asked for while the screen was being built is lost when it is
    /// placed in the window: the step's first entry takes it again when shown.
    void showEvent(QShowEvent* event) override;
    void retranslate() override;

private:
    QWidget* buildWelcome();
    QWidget* buildOwner();
    QWidget* buildPin();
    QWidget* buildSell();
    void setStep(Step step);
    /// Gives the keyboard to the step's first entry.
    void focusStep();
    void nextFromWelcome();
    void nextFromOwner();
    void renewPad();
    /// The PIN step's title and message for the first PIN held or not.
    void showPinState();
    void enterPin(const QString& pin);
    void toggle(BusinessType type);
    void showChoice();
    void finish();

    Step _step = welcome;
    QStackedWidget* _steps;

    QLabel* _welcomeTitle;
    QLabel* _welcomeSub;
    QLabel* _languageLabel;
    DropDown* _language;
    TextField* _businessName;
    TextField* _businessPhone;
    QPushButton* _welcomeNext;
    QPushButton* _restoreShop;
    QPushButton* _joinShop;

    QLabel* _ownerTitle;
    TextField* _ownerName;
    QPushButton* _ownerBack;
    QPushButton* _ownerNext;

    QLabel* _pinTitle;
    QLabel* _pinSub;
    QWidget* _padSlot;
    PinPad* _pad = nullptr;
    int _padGeneration = 0;
    QPushButton* _pinBack;
    std::optional<QString> _firstPin;
    std::optional<const char*> _pinErrorKey;

    QLabel* _sellTitle;
    QLabel* _sellSub;
    std::vector<std::pair<BusinessType, QAbstractButton*>> _tiles;
    InfoBanner* _units;
    QPushButton* _finish;
    std::vector<BusinessType> _chosen;
    bool _busy = false;
};

}  // namespace tavo
