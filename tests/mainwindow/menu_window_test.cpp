// Windows 2 and 3 driven as a user drives them, against a loopback mock of
// the platform: the fetch, the rows, window 3's save, the submission, and
// the log lines in the window and in the --log file.
#include "window_test_support.h"

#include "common/settings.h"
#include "common/text_routines.h"
#include "menu/menu_window.h"
#include "menu/sub_menu_window.h"
#include "support/fixed_clock.h"
#include "support/menu_texts.h"
#include "support/mock_http_server.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace gw::test {
namespace {

// The menu of the platform's documentation: a click button, a button with
// a view and a click sub-button, and a view button.
const std::string kThreeButtonReply =
    R"({"menu":{"button":[{"type":"click","name":"今日歌曲","key":"V1001_TODAY_MUSIC","sub_button":[]},)"
    R"({"name":"菜单","sub_button":[{"type":"view","name":"搜索","url":"http://www.soso.com/","sub_button":[]},)"
    R"({"type":"click","name":"赞一下我们","key":"V1001_GOOD","sub_button":[]}]},)"
    R"({"type":"view","name":"官网","url":"http://v.qq.com/","sub_button":[]}]}})";

// kItem1 to kItem3 build, from the shared text templates, the exact bytes the window should submit
// for each button of kThreeButtonReply. kThreeButtonMenu joins them with commas between the menu
// head and tail.
const std::string kItem1 = plain_button_text("click", "今日歌曲", "key", "V1001_TODAY_MUSIC");
// A parent button is its head, then its sub-buttons joined by commas, then kMenuTail closing the
// sub-button list.
const std::string kItem2 = parent_head_text("菜单") + sub_button_text("view", "搜索", "url", "http://www.soso.com/") +
                           "," + sub_button_text("click", "赞一下我们", "key", "V1001_GOOD") + kMenuTail;
const std::string kItem3 = plain_button_text("view", "官网", "url", "http://v.qq.com/");
const std::string kThreeButtonMenu = kMenuHead + kItem1 + "," + kItem2 + "," + kItem3 + kMenuTail;

// A create reply that counts as success.
const std::string kOk = R"({"errcode":0,"errmsg":"ok"})";
// Every log line is stamped with this fixed time, because the fixture's clock is pinned to the
// same moment.
const std::string kTime = kChristmasMorningText;

QString q(const std::string& utf8) { return QString::fromUtf8(utf8); }

// How the log view shows a text: each "\r\n" is one line break.
QString shown(const std::string& utf8) { return q(utf8).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// Adds a loopback platform whose replies can be held. answer() blocks while held_ is set, so a
// test can act on the GUI while a request is outstanding and then release it. The held flag and
// both reply texts are shared with answer() under one mutex.
class MenuWindowTest : public WindowTest {
protected:
    // The base URL and the fixed clock are set in the constructor, before WindowTest::SetUp runs.
    MenuWindowTest() {
        api_base_ = platform_.base_url();
        clock_ = christmas_morning_clock();
    }
    void SetUp() override {
        WindowTest::SetUp();
        // Every menu request therefore carries TOKEN1 as its access_token.
        write_setting(core(), SettingKey::access_token, "TOKEN1");
    }
    // Releasing first wakes any answer still waiting, so the base teardown and stopping the server
    // do not sit out the 20-second wait.
    void TearDown() override {
        release();
        WindowTest::TearDown();
        platform_.stop();
    }

    void set_menu_reply(const std::string& utf8) {
        std::lock_guard lock(mutex_);
        menu_reply_ = utf8;
    }
    void set_create_reply(const std::string& utf8) {
        std::lock_guard lock(mutex_);
        create_reply_ = utf8;
    }
    // The platform holds its answers until released.
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    // notify_all runs after the lock is dropped. The wait's predicate rechecks held_, so a release
    // that comes before the wait begins is not lost.
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }

    // Clicks 菜单定义; the fetch is done when the click returns.
    QPointer<MenuWindow> open_menu() {
        // A null result means the active modal widget is not a MenuWindow.
        control<QPushButton>("按钮2")->click();
        return qobject_cast<MenuWindow*>(QApplication::activeModalWidget());
    }
    // n picks 按钮n of window 2, the 设置子菜单 button of row n.
    QPointer<SubMenuWindow> open_sub_menu(MenuWindow* menu, int n) {
        const std::string name = "按钮" + std::to_string(n);
        in<QPushButton>(menu, name.c_str())->click();
        return qobject_cast<SubMenuWindow*>(QApplication::activeModalWidget());
    }
    // Closing only schedules deletion, so posted DeferredDelete events are flushed for QPointers
    // to turn null.
    static void close_now(QWidget* window) {
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A control of `window` itself: a direct child or one in its own group
    // box, never one of a window above it.
    template <class T>
    static T* in(QWidget* window, const char* name) {
        const QString object_name = QString::fromUtf8(name);
        if (auto* direct = window->findChild<T*>(object_name, Qt::FindDirectChildrenOnly)) return direct;
        // A direct child wins over a same-named group member, and only the window's own 分组框1 is
        // searched.
        auto* group = window->findChild<QGroupBox*>(QStringLiteral("分组框1"), Qt::FindDirectChildrenOnly);
        return group ? group->findChild<T*>(object_name, Qt::FindDirectChildrenOnly) : nullptr;
    }
    // Gives a line edit's text or a combo box's current text. It returns "<missing>" when neither
    // exists, so a wrong name fails the comparison.
    static QString text_of(QWidget* window, const char* name) {
        if (auto* box = in<QLineEdit>(window, name)) return box->text();
        if (auto* combo = in<QComboBox>(window, name)) return combo->currentText();
        return QStringLiteral("<missing>");
    }
    // A combo box gets edit text rather than a chosen item, so types outside the list can be
    // entered. An unknown name changes nothing.
    static void type_into(QWidget* window, const char* name, const std::string& utf8) {
        if (auto* box = in<QLineEdit>(window, name)) box->setText(q(utf8));
        if (auto* combo = in<QComboBox>(window, name)) combo->setEditText(q(utf8));
    }

    // Matches on the target's prefix, so query strings are ignored; the matches keep the server's
    // order.
    std::vector<MockRequest> requests_to(const std::string& path) const {
        std::vector<MockRequest> found;
        for (const MockRequest& r : platform_.requests())
            if (r.target().starts_with(path)) found.push_back(r);
        return found;
    }
    // Clicks 按钮4 and returns the menu text the platform received.
    std::string submit(MenuWindow* menu) {
        // Counting before and after separates this click's request from earlier ones. Anything
        // other than one new request gives "<no request>", which never equals a menu text.
        const size_t before = requests_to("/cgi-bin/menu/create").size();
        in<QPushButton>(menu, "按钮4")->click();
        const auto posted = requests_to("/cgi-bin/menu/create");
        if (posted.size() != before + 1) return "<no request>";
        return posted.back().body;
    }

private:
    // Waits up to 20 seconds for a release, then goes on even if still held. It answers by path:
    // menu/get gets menu_reply_, menu/create gets create_reply_, and anything else a 404.
    MockReply answer(const MockRequest& request) {
        std::unique_lock lock(mutex_);
        released_.wait_for(lock, std::chrono::seconds(20), [this] { return !held_; });
        if (request.target().starts_with("/cgi-bin/menu/get")) return http_reply("200 OK", menu_reply_);
        if (request.target().starts_with("/cgi-bin/menu/create")) return http_reply("200 OK", create_reply_);
        return http_reply("404 Not Found", "");
    }

    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    // By default the fetch returns the three-button documentation menu and a submission succeeds.
    std::string menu_reply_ = kThreeButtonReply;
    std::string create_reply_ = kOk;

protected:
    // Declared after the state answer() uses, so that state is built before the server exists, and
    // the server is destroyed before it.
    MockHttpServer platform_{[this](const MockRequest& request) { return answer(request); }};
};

// Like the main window's table, plus the object name of the expected parent: the window itself or
// its group box.
struct ControlCase {
    const char* name;
    int x, y, width, height;
    const char* text;
    const char* parent;  // object name of the parent
};

// Window 2: a group of three rows, each with a title, a type, a key-or-url box and a 设置子菜单 button,
// and the full-width 提交 button below the group.
const ControlCase kMenuControls[] = {
    {"分组框1", 5, 8, 723, 112, "", "窗口2"},
    {"标签1", 8, 24, 67, 20, "菜单1标题：", "分组框1"},
    {"编辑框1", 80, 24, 104, 20, "", "分组框1"},
    {"标签2", 192, 24, 67, 20, "菜单1类型：", "分组框1"},
    {"组合框1", 264, 24, 104, 20, "", "分组框1"},
    {"标签3", 376, 24, 67, 20, "key或url", "分组框1"},
    {"编辑框4", 448, 24, 179, 20, "", "分组框1"},
    {"按钮1", 632, 24, 80, 20, "设置子菜单", "分组框1"},
    {"标签4", 8, 48, 67, 20, "菜单2标题：", "分组框1"},
    {"编辑框2", 80, 48, 104, 20, "", "分组框1"},
    {"标签6", 192, 48, 67, 20, "菜单2类型：", "分组框1"},
    {"组合框2", 264, 48, 104, 20, "", "分组框1"},
    {"标签8", 376, 48, 67, 20, "key或url", "分组框1"},
    {"编辑框5", 448, 48, 179, 20, "", "分组框1"},
    {"按钮2", 632, 48, 80, 20, "设置子菜单", "分组框1"},
    {"标签5", 8, 72, 67, 20, "菜单3标题：", "分组框1"},
    {"编辑框3", 80, 72, 104, 20, "", "分组框1"},
    {"标签7", 192, 72, 67, 20, "菜单3类型：", "分组框1"},
    {"组合框3", 264, 72, 104, 20, "", "分组框1"},
    {"标签9", 376, 72, 67, 20, "key或url", "分组框1"},
    {"编辑框6", 448, 72, 179, 20, "", "分组框1"},
    {"按钮3", 632, 72, 80, 20, "设置子菜单", "分组框1"},
    {"按钮4", 5, 128, 723, 24, "提交(该功能只有“服务号”或已认证的“订阅号”可使用)", "窗口2"},
};

// Window 3: five sub-button rows and the save button 按钮1. The table expects 编辑框9 directly in 窗口3,
// at its own place, unlike the other boxes.
const ControlCase kSubMenuControls[] = {
    {"分组框1", 8, 8, 640, 192, "", "窗口3"},
    {"标签1", 8, 24, 67, 20, "子菜单1标题：", "分组框1"},   {"编辑框1", 80, 24, 104, 20, "", "分组框1"},
    {"标签2", 192, 24, 67, 20, "子菜单1类型：", "分组框1"}, {"组合框1", 264, 24, 104, 20, "", "分组框1"},
    {"标签3", 376, 24, 67, 20, "key或url", "分组框1"},      {"编辑框6", 448, 24, 176, 20, "", "分组框1"},
    {"标签4", 8, 48, 67, 20, "子菜单2标题：", "分组框1"},   {"编辑框2", 80, 48, 104, 20, "", "分组框1"},
    {"标签6", 192, 48, 67, 20, "子菜单2类型：", "分组框1"}, {"组合框2", 264, 48, 104, 20, "", "分组框1"},
    {"标签8", 376, 48, 67, 20, "key或url", "分组框1"},      {"编辑框7", 448, 48, 176, 20, "", "分组框1"},
    {"标签5", 8, 72, 67, 20, "子菜单3标题：", "分组框1"},   {"编辑框3", 80, 72, 104, 20, "", "分组框1"},
    {"标签7", 192, 72, 67, 20, "子菜单3类型：", "分组框1"}, {"组合框3", 264, 72, 104, 20, "", "分组框1"},
    {"标签9", 376, 72, 67, 20, "key或url", "分组框1"},      {"编辑框8", 448, 72, 176, 20, "", "分组框1"},
    {"标签10", 8, 96, 67, 20, "子菜单4标题：", "分组框1"},  {"编辑框4", 80, 96, 104, 20, "", "分组框1"},
    {"标签12", 192, 96, 67, 20, "子菜单4类型：", "分组框1"}, {"组合框4", 264, 96, 104, 20, "", "分组框1"},
    {"标签14", 376, 96, 67, 20, "key或url", "分组框1"},     {"编辑框9", 456, 104, 176, 20, "", "窗口3"},
    {"标签11", 8, 120, 67, 20, "子菜单5标题：", "分组框1"}, {"编辑框5", 80, 120, 104, 20, "", "分组框1"},
    {"标签13", 192, 120, 67, 20, "子菜单5类型：", "分组框1"}, {"组合框5", 264, 120, 104, 20, "", "分组框1"},
    {"标签15", 376, 120, 67, 20, "key或url", "分组框1"},    {"编辑框10", 448, 120, 176, 20, "", "分组框1"},
    {"按钮1", 8, 152, 616, 32, "保存", "分组框1"},
};

// Finds each control by name among the window's descendants whose parent has the expected object
// name, then checks its geometry and its text. Each combo box must be editable and hold exactly
// click and view, in that order.
void expect_controls(QWidget* window, const ControlCase* begin, const ControlCase* end) {
    for (const ControlCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->name);
        QWidget* widget = nullptr;
        for (QWidget* candidate : window->findChildren<QWidget*>(QString::fromUtf8(c->name)))
            if (candidate->window() == window && candidate->parentWidget()->objectName() == QString::fromUtf8(c->parent))
                widget = candidate;
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), QRect(c->x, c->y, c->width, c->height));
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
        if (auto* button = qobject_cast<QPushButton*>(widget)) text = button->text();
        if (auto* box = qobject_cast<QLineEdit*>(widget)) text = box->text();
        if (auto* group = qobject_cast<QGroupBox*>(widget)) text = group->title();
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            text = combo->currentText();
            EXPECT_TRUE(combo->isEditable()) << "other types can be typed";
            ASSERT_EQ(combo->count(), 2);
            EXPECT_EQ(combo->itemText(0), QStringLiteral("click"));
            EXPECT_EQ(combo->itemText(1), QStringLiteral("view"));
        }
        EXPECT_EQ(text, QString::fromUtf8(c->text));
    }
}

// An empty fetch reply leaves every box empty, so the table's empty texts hold. Window 3 opened
// from row 3 is titled after that row, is window-modal and is parented to window 2.
TEST_F(MenuWindowTest, WindowsTwoAndThreeHaveTheirControlsModalityAndEscape) {
    set_menu_reply("{}");
    QPointer<MenuWindow> menu = open_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->windowTitle(), QStringLiteral("设置自定义菜单"));
    EXPECT_EQ(menu->size(), QSize(741, 191));
    EXPECT_EQ(menu->windowModality(), Qt::WindowModal);
    expect_controls(menu, std::begin(kMenuControls), std::end(kMenuControls));

    QPointer<SubMenuWindow> sub = open_sub_menu(menu, 3);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->windowTitle(), QStringLiteral("配置主菜单3的子菜单"));
    EXPECT_EQ(sub->size(), QSize(666, 231));
    EXPECT_EQ(sub->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sub->parentWidget(), menu.data());
    expect_controls(sub, std::begin(kSubMenuControls), std::end(kSubMenuControls));

    // Escape closes window 3, then window 2.
    for (QPointer<QWidget> window : {QPointer<QWidget>(sub.data()), QPointer<QWidget>(menu.data())}) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(window, &escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull());
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The same, with a --log file.
class MenuWindowLogTest : public MenuWindowTest {
protected:
    // The --log file is opened in the constructor, before SetUp runs.
    MenuWindowLogTest() {
        log_file_ = std::make_shared<LogFileWriter>();
        log_file_->open((home_ / "menu.log").string());
    }
};

// The documentation menu is fetched, shown, submitted back unchanged, and logged identically in
// the view and the file.
TEST_F(MenuWindowLogTest, ThreeButtonMenuIsShownAndSubmittedBackByteForByte) {
    ASSERT_TRUE(log_file_->is_open());
    QPointer<MenuWindow> menu = open_menu();
    ASSERT_NE(menu, nullptr);
    const auto queries = requests_to("/cgi-bin/menu/get");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].method(), "GET");
    EXPECT_EQ(queries[0].target(), "/cgi-bin/menu/get?access_token=TOKEN1");
    // Through the background web request, with its header lines.
    EXPECT_EQ(queries[0].header("Accept-Language"), "zh-cn");
    EXPECT_EQ(queries[0].header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");

    // Row 2 is a parent button, so its type and key-or-url stay empty; its two sub-buttons are
    // kept for window 3.
    const struct {
        const char* name;
        const char* text;
    } rows[] = {{"编辑框1", "今日歌曲"}, {"组合框1", "click"}, {"编辑框4", "V1001_TODAY_MUSIC"},
                {"编辑框2", "菜单"},     {"组合框2", ""},      {"编辑框5", ""},
                {"编辑框3", "官网"},     {"组合框3", "view"},  {"编辑框6", "http://v.qq.com/"}};
    for (const auto& row : rows) EXPECT_EQ(text_of(menu, row.name), QString::fromUtf8(row.text)) << row.name;

    // Submitted at once: the templates' text for that menu.
    EXPECT_EQ(submit(menu), kThreeButtonMenu);
    const auto created = requests_to("/cgi-bin/menu/create");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].method(), "POST");
    EXPECT_EQ(created[0].target(), "/cgi-bin/menu/create?access_token=TOKEN1");
    EXPECT_EQ(created[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // Content-Length counts the UTF-8 bytes of the body.
    EXPECT_EQ(created[0].header("Content-Length"), std::to_string(kThreeButtonMenu.size()));

    // Window 3 for main button 2 shows its sub-buttons; saving them changes nothing.
    QPointer<SubMenuWindow> sub = open_sub_menu(menu, 2);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->windowTitle(), QStringLiteral("配置主菜单2的子菜单"));
    const struct {
        const char* name;
        const char* text;
    } sub_rows[] = {{"编辑框1", "搜索"}, {"组合框1", "view"}, {"编辑框6", "http://www.soso.com/"},
                    {"编辑框2", "赞一下我们"}, {"组合框2", "click"}, {"编辑框7", "V1001_GOOD"},
                    {"编辑框3", ""}, {"组合框3", ""}, {"编辑框8", ""}};
    for (const auto& row : sub_rows) EXPECT_EQ(text_of(sub, row.name), QString::fromUtf8(row.text)) << row.name;
    in<QPushButton>(sub, "按钮1")->click();
    in<QPushButton>(sub, "按钮1")->click();  // saving twice keeps one copy
    close_now(sub);
    // The second submission is byte-identical, so the saved sub-buttons replaced the fetched ones
    // rather than being added to them.
    EXPECT_EQ(submit(menu), kThreeButtonMenu);

    // The fetch logs the clear message with nothing after it on a first open, then the success
    // line. Each submission logs the sent text followed by the fetched reply, then the outcome.
    const std::string fetch_lines = "[" + kTime + "]\r\n清除数组完毕！\r\n\r\n[" + kTime + "]\r\n菜单获取成功！\r\n\r\n";
    const std::string submit_lines = "[" + kTime + "]\r\n" + kThreeButtonMenu + kThreeButtonReply + "\r\n\r\n[" + kTime +
                                     "]\r\n菜单定义成功！\r\n\r\n";
    const std::string all = fetch_lines + submit_lines + submit_lines;
    // The view shows each \r\n as one line break, while the file keeps \r\n. flush() completes the
    // file before it is read.
    EXPECT_EQ(log_text(), shown(all));
    log_file_->flush();
    EXPECT_EQ(read_file(home_ / "menu.log"), all);
}

// Each case reopens window 2 on freshly fetched rows, types into it and checks the submitted text.
// Rows with empty titles are dropped, {值} in a title becomes the key-or-url text, and a type
// outside the list goes out as typed.
TEST_F(MenuWindowTest, EditsInWindowTwoAndThreeReachTheSubmittedText) {
    QPointer<MenuWindow> menu = open_menu();
    ASSERT_NE(menu, nullptr);

    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> typed;  // into window 2
        std::string expected;
    };
    const Case cases[] = {
        {"titles in rows 2 and 3 only", {{"编辑框1", ""}}, kMenuHead + kItem2 + "," + kItem3 + kMenuTail},
        {"titles in rows 1 and 3 only", {{"编辑框2", ""}}, kMenuHead + kItem1 + "," + kItem3 + kMenuTail},
        {"all titles empty", {{"编辑框1", ""}, {"编辑框2", ""}, {"编辑框3", ""}}, kMenuHead + kMenuTail},
        {"{值} inside a title",
         {{"编辑框1", "买{值}"}, {"编辑框4", "K9"}, {"编辑框2", ""}, {"编辑框3", ""}},
         kMenuHead + plain_button_text("click", "买K9", "key", "K9") + kMenuTail},
        {"a type of another kind, typed",
         {{"编辑框1", "扫码"}, {"组合框1", "scancode_push"}, {"编辑框4", "rselfmenu_0_1"}, {"编辑框2", ""}, {"编辑框3", ""}},
         kMenuHead + plain_button_text("scancode_push", "扫码", "key", "rselfmenu_0_1") + kMenuTail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to the fetched rows.
        close_now(menu);
        menu = open_menu();
        ASSERT_NE(menu, nullptr);
        for (const auto& [name, text] : c.typed) type_into(menu, name, text);
        EXPECT_EQ(submit(menu), c.expected);
    }

    // Window 3: titles in rows 2 and 4 only, with a link in capitals and a
    // click key that holds "http": the member follows the type.
    QPointer<SubMenuWindow> sub = open_sub_menu(menu, 1);
    ASSERT_NE(sub, nullptr);
    type_into(sub, "编辑框2", "链接");
    type_into(sub, "组合框2", "view");
    type_into(sub, "编辑框7", "HTTP://EXAMPLE.COM/");
    type_into(sub, "编辑框4", "按键");
    type_into(sub, "组合框4", "click");
    type_into(sub, "编辑框9", "key-with-http");
    in<QPushButton>(sub, "按钮1")->click();
    close_now(sub);
    type_into(menu, "编辑框1", "主");
    // Rows 2 and 3 are still empty from the last case, so only row 1 goes out. It becomes a parent
    // of the two saved sub-buttons, and its typed type and key are left out.
    EXPECT_EQ(submit(menu), kMenuHead + parent_head_text("主") +
                                sub_button_text("view", "链接", "url", "HTTP://EXAMPLE.COM/") + "," +
                                sub_button_text("click", "按键", "key", "key-with-http") + kMenuTail + kMenuTail);

    // Reopened, window 3 shows the saved rows, closed up, as they will be submitted.
    sub = open_sub_menu(menu, 1);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(text_of(sub, "编辑框1"), QStringLiteral("链接"));
    EXPECT_EQ(text_of(sub, "编辑框2"), QStringLiteral("按键"));
    // Row 4 is empty because the two saved rows were moved up to rows 1 and 2.
    EXPECT_EQ(text_of(sub, "编辑框4"), QString());
    close_now(sub);
}

// Typing into a type box, or passing through it, keeps the letters as they
// are: the box completes nothing, in either letter case.
TEST_F(MenuWindowTest, TypeBoxesKeepTheTypeAsTypedOrFetched) {
    // The fetched type is uppercase and not an item of the box, so focus changes must not swap it
    // for a listed item.
    set_menu_reply(R"({"menu":{"button":[{"type":"CLICK","name":"A","key":"KA"}]}})");
    QPointer<MenuWindow> menu = open_menu();
    ASSERT_NE(menu, nullptr);
    QComboBox* type = in<QComboBox>(menu, "组合框1");
    ASSERT_NE(type, nullptr);
    ASSERT_NE(type->lineEdit(), nullptr);
    // Focus and key events go straight to the combo's line edit, as tabbing and typing would.
    auto focus = [&](QEvent::Type kind) {
        QFocusEvent event(kind, Qt::TabFocusReason);
        QApplication::sendEvent(type->lineEdit(), &event);
    };
    auto type_keys = [&](const QString& text) {
        for (QChar c : text) {
            // A key event with code 0 that carries the character as text makes the line edit
            // insert that character.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(type->lineEdit(), &press);
        }
    };
    // Passing through the fetched type.
    focus(QEvent::FocusIn);
    focus(QEvent::FocusOut);
    EXPECT_EQ(type->currentText(), QStringLiteral("CLICK"));

    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {{"View", "View"}, {"v", "v"}, {"Click", "Click"}, {"view", "view"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        focus(QEvent::FocusIn);
        type->lineEdit()->clear();
        type_keys(QString::fromUtf8(c.typed));
        focus(QEvent::FocusOut);
        EXPECT_EQ(type->currentText(), QString::fromUtf8(c.kept));
    }
    // Typed without focus events, the text still goes into the submission exactly as typed.
    type->lineEdit()->clear();
    type_keys(QStringLiteral("View"));
    EXPECT_EQ(submit(menu), kMenuHead + plain_button_text("View", "A", "key", "KA") + kMenuTail);
}

// Window 3 opens on the sub-button lists: a save shows again, and what the
// fetch left out (a mini-program, a sub-button without a type) is neither
// shown nor saved back into a menu the platform would refuse.
TEST_F(MenuWindowTest, WindowThreeShowsWhatTheListsHoldAndKeepsItsSaves) {
    // One parent whose sub-buttons are a mini-program, one without a type, and a click. Only the
    // click is kept, shown in row 1, with the other rows empty.
    set_menu_reply(R"({"menu":{"button":[{"name":"主","sub_button":[)"
                   R"({"type":"miniprogram","name":"小程序","url":"http://m/","appid":"wx1","pagepath":"p/i"},)"
                   R"({"name":"无类型"},{"type":"click","name":"点击","key":"K1"}]}]}})");
    QPointer<MenuWindow> menu = open_menu();
    ASSERT_NE(menu, nullptr);
    QPointer<SubMenuWindow> sub = open_sub_menu(menu, 1);
    ASSERT_NE(sub, nullptr);
    const struct {
        const char* name;
        const char* text;
    } shown_rows[] = {{"编辑框1", "点击"}, {"组合框1", "click"}, {"编辑框6", "K1"},
                      {"编辑框2", ""},     {"组合框2", ""},      {"编辑框7", ""},
                      {"编辑框3", ""},     {"组合框3", ""},      {"编辑框8", ""}};
    for (const auto& row : shown_rows) EXPECT_EQ(text_of(sub, row.name), QString::fromUtf8(row.text)) << row.name;
    // Saving these rows unchanged must leave just the click sub-button in the submission.
    in<QPushButton>(sub, "按钮1")->click();
    close_now(sub);
    const std::string one_click =
        kMenuHead + parent_head_text("主") + sub_button_text("click", "点击", "key", "K1") + kMenuTail + kMenuTail;
    EXPECT_EQ(submit(menu), one_click);

    // A changed title, saved, is what window 3 shows next time, and saving
    // again unchanged keeps it.
    sub = open_sub_menu(menu, 1);
    ASSERT_NE(sub, nullptr);
    type_into(sub, "编辑框1", "改过");
    in<QPushButton>(sub, "按钮1")->click();
    close_now(sub);
    sub = open_sub_menu(menu, 1);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(text_of(sub, "编辑框1"), QStringLiteral("改过"));
    EXPECT_EQ(text_of(sub, "编辑框6"), QStringLiteral("K1"));
    in<QPushButton>(sub, "按钮1")->click();
    close_now(sub);
    EXPECT_EQ(submit(menu),
              kMenuHead + parent_head_text("主") + sub_button_text("click", "改过", "key", "K1") + kMenuTail + kMenuTail);
}

// While the fetch or a submission waits, 提交 and 设置子菜单 are disabled and
// a click on them does nothing: no empty menu, no window 3 over rows still
// to be filled, no second submission nested in the first.
TEST_F(MenuWindowTest, ButtonsWaitWhileARequestWaits) {
    // What the timer callback saw while a request was held.
    struct Seen {
        bool called = false;
        bool any_enabled = false;
        QWidget* modal = nullptr;
    };
    // Runs while a request is held. It records whether any of 按钮1 to 按钮4 is enabled, counting a
    // missing button as enabled so the test fails. It then clicks them all, calls submit_menu and
    // open_sub_menu directly, and records which window is modal; all of this must have no effect.
    auto look = [](Seen& seen) {
        auto* menu = qobject_cast<MenuWindow*>(QApplication::activeModalWidget());
        if (!menu) return;
        seen.called = true;
        for (const char* name : {"按钮1", "按钮2", "按钮3", "按钮4"}) {
            auto* button = in<QPushButton>(menu, name);
            seen.any_enabled = seen.any_enabled || !button || button->isEnabled();
            if (button) button->click();
        }
        menu->submit_menu();
        menu->open_sub_menu(2);
        seen.modal = QApplication::activeModalWidget();
    };

    Seen during_fetch;
    hold();
    // Fires during open_menu's wait for the held fetch, then releases the reply so the fetch can
    // finish.
    QTimer::singleShot(50, window_.get(), [&] {
        look(during_fetch);
        release();
    });
    QPointer<MenuWindow> menu = open_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(during_fetch.called);
    EXPECT_FALSE(during_fetch.any_enabled);
    EXPECT_EQ(during_fetch.modal, menu.data()) << "no window 3";
    EXPECT_TRUE(requests_to("/cgi-bin/menu/create").empty());
    for (const char* name : {"按钮1", "按钮2", "按钮3", "按钮4"}) EXPECT_TRUE(in<QPushButton>(menu, name)->isEnabled()) << name;
    // After the fetch, row 2's list holds its two sub-button names, so the clicks made during the
    // wait did not disturb the lists.
    EXPECT_EQ(menu_data()->sub_names[1].size(), 2u);

    Seen during_submission;
    hold();
    QTimer::singleShot(50, window_.get(), [&] {
        look(during_submission);
        release();
    });
    EXPECT_EQ(submit(menu), kThreeButtonMenu) << "one request, the fetched menu";
    EXPECT_TRUE(during_submission.called);
    EXPECT_FALSE(during_submission.any_enabled);
    EXPECT_EQ(during_submission.modal, menu.data());
    // Only the one submission reached the platform; the clicks made during the wait added none.
    EXPECT_EQ(requests_to("/cgi-bin/menu/create").size(), 1u);
    EXPECT_TRUE(in<QPushButton>(menu, "按钮4")->isEnabled());
}

// The outcome follows the reply's errcode wherever it stands in the object.
TEST_F(MenuWindowTest, ErrcodeIsFoundWhereverItStands) {
    QPointer<MenuWindow> menu = open_menu();
    ASSERT_NE(menu, nullptr);
    const struct {
        const char* reply;
        const char* line;
    } cases[] = {
        {R"({"errcode":0})", "菜单定义成功！"},
        {R"({"errmsg":"ok","errcode":0})", "菜单定义成功！"},
        {R"({ "errcode" : 0 , "errmsg" : "ok" })", "菜单定义成功！"},
        {R"({"errmsg":"invalid button name size","errcode":40018})", "菜单定义失败：40018"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Each reply changes only the outcome line, and matching the log's tail checks this
        // submission's line alone.
        set_create_reply(c.reply);
        submit(menu);
        EXPECT_TRUE(log_text().endsWith(shown("]\r\n" + std::string(c.line) + "\r\n\r\n"))) << log_text().toStdString();
    }
}

// Reopening window 2 empties the sub-button lists and logs the previous fetch reply right after
// the clear message. The rows take only the first three main buttons.
TEST_F(MenuWindowTest, ReopeningWindowTwoEmptiesTheListsAndLogsThePreviousReply) {
    QPointer<MenuWindow> menu = open_menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu_data()->sub_names[1].size(), 2u);
    close_now(menu);

    // Four main buttons: rows 1 to 3 only; the fourth's sub-buttons are not kept.
    const std::string four = R"({"menu":{"button":[{"type":"click","name":"A","key":"KA"},)"
                             R"({"type":"click","name":"B","key":"KB"},{"type":"view","name":"C","url":"http://c/"},)"
                             R"({"name":"D","sub_button":[{"type":"click","name":"D1","key":"KD1"}]}]}})";
    set_menu_reply(four);
    menu = open_menu();
    ASSERT_NE(menu, nullptr);
    // Every list is empty: A, B and C have no sub-buttons and D's are not kept.
    for (const auto& list : menu_data()->sub_names) EXPECT_TRUE(list.empty());
    EXPECT_EQ(text_of(menu, "编辑框3"), QStringLiteral("C"));
    EXPECT_TRUE(log_text().contains(shown("]\r\n清除数组完毕！" + kThreeButtonReply + "\r\n\r\n")));
    EXPECT_EQ(submit(menu), kMenuHead + plain_button_text("click", "A", "key", "KA") + "," +
                                plain_button_text("click", "B", "key", "KB") + "," +
                                plain_button_text("view", "C", "url", "http://c/") + kMenuTail);
}

// Quotes and backslashes typed into both windows must be escaped so that the body parses as JSON
// and each value reads back exactly.
TEST_F(MenuWindowTest, QuotesBackslashesAndChineseGoOutAsValidJsonInUtf8) {
    QPointer<MenuWindow> menu = open_menu();
    ASSERT_NE(menu, nullptr);
    QPointer<SubMenuWindow> sub = open_sub_menu(menu, 2);
    ASSERT_NE(sub, nullptr);
    type_into(sub, "编辑框1", "说\"你好\"\\");
    in<QPushButton>(sub, "按钮1")->click();
    close_now(sub);
    type_into(menu, "编辑框1", "引号\"与\\反斜杠");
    type_into(menu, "编辑框4", "C:\\key\"1\"");

    const std::string posted = submit(menu);
    // accept() is checked before parse, so an invalid body fails with its text instead of
    // throwing.
    ASSERT_TRUE(nlohmann::json::accept(posted)) << posted;
    const auto json = nlohmann::json::parse(posted);
    EXPECT_EQ(json["button"][0]["name"], "引号\"与\\反斜杠");
    EXPECT_EQ(json["button"][0]["key"], "C:\\key\"1\"");
    EXPECT_EQ(json["button"][1]["sub_button"][0]["name"], "说\"你好\"\\");
    // Chinese as UTF-8 bytes, never as \u escapes.
    EXPECT_NE(posted.find("引号\\\"与\\\\反斜杠"), std::string::npos);
    EXPECT_EQ(posted.find("\\u"), std::string::npos);
}

// A platform error on the fetch leaves the rows empty and follows 菜单获取失败！ with the reply. A create
// error logs its errcode, and a non-JSON reply is logged whole. With the server stopped, the
// reopen logs the previous reply after the clear line, a bare fetch failure, and a failed
// submission that got no reply.
TEST_F(MenuWindowTest, PlatformErrorsAndAnUnreachablePlatformAreLoggedAsFailures) {
    const std::string no_menu = R"({"errcode":46003,"errmsg":"menu no exist"})";
    set_menu_reply(no_menu);
    set_create_reply(R"({"errcode":40018,"errmsg":"invalid button name size"})");
    QPointer<MenuWindow> menu = open_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(text_of(menu, "编辑框1"), QString());
    type_into(menu, "编辑框1", "A");
    submit(menu);
    set_create_reply("<html>bad gateway</html>");
    submit(menu);
    close_now(menu);

    // With the mock stopped, later requests get no reply at all.
    platform_.stop();
    menu = open_menu();
    ASSERT_NE(menu, nullptr);
    type_into(menu, "编辑框1", "A");
    // Clicked directly rather than through submit(), since no request reaches the platform to be
    // counted.
    in<QPushButton>(menu, "按钮4")->click();

    const std::string t = "[" + kTime + "]\r\n";
    EXPECT_EQ(log_text(), shown(t + "清除数组完毕！\r\n\r\n" + t + "菜单获取失败！" + no_menu + "\r\n\r\n" +  //
                                t + "菜单定义失败：40018\r\n\r\n" +                                          //
                                t + "菜单定义失败：<html>bad gateway</html>\r\n\r\n" +                       //
                                t + "清除数组完毕！" + no_menu + "\r\n\r\n" + t + "菜单获取失败！\r\n\r\n" +  //
                                t + "菜单定义失败：没有收到平台的应答\r\n\r\n"));
}

// Closing window 2 while its request is held must delete it without harm. The fetch still logs its
// success line, but its reply and the sub-button lists are dropped. A submission interrupted the
// same way still completes, logs success and sends exactly one request.
TEST_F(MenuWindowTest, ClosingWindowTwoWhileItsRequestWaitsDropsTheResultSafely) {
    // The fetch: the window is closed while the platform holds its answer.
    hold();
    // Fires during the held fetch and closes whichever window is modal, which is window 2 at that
    // moment.
    QTimer::singleShot(50, window_.get(), [] {
        if (QWidget* open = QApplication::activeModalWidget()) open->close();
    });
    // The release comes later than the close, so the window is gone before the reply arrives.
    QTimer::singleShot(200, window_.get(), [this] { release(); });
    QPointer<MenuWindow> closed = open_menu();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(log_text().endsWith(shown("]\r\n菜单获取成功！\r\n\r\n"))) << "the line is still written";
    EXPECT_TRUE(menu_data()->menu_reply.empty()) << "the closed window's reply is dropped";
    for (const auto& list : menu_data()->sub_names) EXPECT_TRUE(list.empty());

    // Opened again, it fills as usual; then closed during the submission.
    QPointer<MenuWindow> menu = open_menu();
    ASSERT_NE(menu, nullptr);
    // The second open fills as usual, so the dropped reply left nothing behind.
    EXPECT_EQ(text_of(menu, "编辑框1"), QStringLiteral("今日歌曲"));
    hold();
    // Qt drops a single-shot timer whose context object is destroyed. Here it fires after 50 ms
    // and closes the window while the submission is held.
    QTimer::singleShot(50, menu.data(), [menu] { menu->close(); });
    QTimer::singleShot(200, window_.get(), [this] { release(); });
    in<QPushButton>(menu, "按钮4")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu.isNull());
    EXPECT_TRUE(log_text().endsWith(shown("]\r\n菜单定义成功！\r\n\r\n")));
    const auto posted = requests_to("/cgi-bin/menu/create");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].body, kThreeButtonMenu);
}

} // namespace
} // namespace gw::test
