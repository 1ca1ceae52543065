// The line a question, choice or sheet shows while keys or codes wait
// behind it (the key stream's holds and their note).
#pragma once

#include <QLabel>

namespace tavo {

/// The line a question shows while keys or codes wait behind it (the holds'
/// note); hidden otherwise. It follows the waiting keys by itself.
class WaitingNote : public QLabel {
    Q_OBJECT
public:
    explicit WaitingNote(QWidget* parent = nullptr);

private:
    void follow();
};

}  // namespace tavo
