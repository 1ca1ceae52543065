// The lock screen: the person at the counter picks their name among the
// active staff and types their 4-digit PIN; a right PIN logs them in. Five
// wrong PINs in a row block the PIN entry for every user for 60 seconds. The
// count and the block live in this screen only: they are gone after a login
// and at every start.
#pragma once

#include "ui/kit/page.h"

#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace tavo {

class PinPad;
class WrapLayout;

/// The active staff, loaded again after every Tick.bump.
extern const FutureProvider<std::vector<User>> lockUsersProvider;

class LockScreen : public Page {
    Q_OBJECT
public:
    static constexpr int kMaxFailures = 5;
    static constexpr std::int64_t kLockOutMs = 60'000;

    explicit LockScreen(ProviderContainer& container, QWidget* parent = nullptr);

    /// The chosen user's id, or none.
    std::optional<QString> selectedUserId() const;
    /// The pad of the chosen user; none while nobody is chosen.
    PinPad* pad() const { return _pad; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void retranslate() override;
    void refresh() override;

private:
    void showUsers(const std::vector<User>& users);
    void select(const User& user, bool clearError);
    void checkPin(const QString& userId, const QString& pin);
    void setError(std::optional<const char*> key);

    QLabel* _title;
    QWidget* _chips;
    WrapLayout* _chipRow;
    QWidget* _padSlot;
    PinPad* _pad = nullptr;
    std::vector<User> _users;
    std::optional<User> _selected;
    std::optional<const char*> _errorKey;
    int _failures = 0;
    std::optional<std::int64_t> _lockedUntil;  ///< epoch ms of the context's clock
};

}  // namespace tavo
