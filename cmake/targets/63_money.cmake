# Money and people: debts with reminders and statements, expenses, the cash
# drawer shift, staff with their activity log and one user's report
# (app/ui/money/), with the tabs, floating add button, choice chips and card
# list they share through the kit.

tavo_library(tavo_ui_money
  SOURCES
    app/ui/kit/tab_pane.cpp
    app/ui/kit/floating_button.cpp
    app/ui/kit/choice_chips.cpp
    app/ui/kit/card_list.cpp
    app/ui/money/form_dialog.cpp
  LIBS tavo_ui QCoro6::Core Qt6::Widgets)
