#pragma once
// Window 2, the main-menu editor "设置自定义菜单": three main-button rows,
// a "设置子菜单" button beside each that opens window 3, and the submit
// button. The main window opens a new one, window-modal, at every click
// of 菜单定义, and then lets it fetch the account's menu.
//
// The fetch and the submission wait for the platform while window events
// keep being handled, so the window may be closed meanwhile: it then stays
// alive, hidden, until the request is done, and drops the fetch's reply.
// While a request waits, "提交" and the "设置子菜单" buttons are disabled:
// they would act on rows and lists that the fetch has yet to fill, or nest
// a second submission in the first.
#include "menu/menu_text.h"

#include <QDialog>

#include <array>
#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace gw {

struct Core;

class MenuWindow : public QDialog {
    Q_OBJECT
public:
    // Fetches and submits the menu of `core`'s account.
    explicit MenuWindow(std::shared_ptr<const Core> core, QWidget* parent = nullptr);

    // Fetches the menu and fills the rows and the sub-button lists.
    void fetch_menu();
    // Opens window 3 for main button n (1..3), window-modal.
    void open_sub_menu(int n);
    // Posts the menu of the rows and the lists and logs the outcome.
    void submit_menu();
    // A fetch or a submission is waiting for the platform; the three
    // calls above then do nothing.
    bool request_waiting() const { return busy_ > 0; }

    std::array<MainRow, 3> rows() const;

private:
    // Runs `work` while counting it as a request in flight.
    template <class Work>
    void while_busy(Work&& work);
    void on_finished();
    void enable_buttons(bool enabled);

    struct RowControls {
        QLineEdit* title = nullptr;
        QComboBox* type = nullptr;
        QLineEdit* value = nullptr;
    };
    std::shared_ptr<const Core> core_;
    std::array<RowControls, 3> rows_;
    std::array<QPushButton*, 3> sub_menu_buttons_{};
    QPushButton* submit_button_ = nullptr;
    int busy_ = 0;
    bool closed_ = false;
};

} // namespace gw
