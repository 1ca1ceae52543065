// Short animated lessons for the three everyday tasks (selling, adding an
// item, reading the report), each in a card that opens and closes by itself,
// and a button that opens a WhatsApp chat with the support line.
#pragma once

#include "ui/kit/bar_page.h"

#include <QList>

class QPushButton;

namespace tavo {

class ExpandableCard;

/// The support line's WhatsApp number (the build's config::kSupportNumber;
/// tests override it). Empty: the chat button is off and says why.
extern const Provider<QString> supportNumberProvider;

class HelpScreen : public BarPage {
    Q_OBJECT
public:
    explicit HelpScreen(ProviderContainer& container, QWidget* parent = nullptr);

protected:
    void retranslate() override;
    void showEvent(QShowEvent* event) override;

private:
    QList<ExpandableCard*> _cards;
    QPushButton* _chat;
};

}  // namespace tavo
