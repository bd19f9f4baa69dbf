/*
 * Drives the main window through the WindowTest fixture and checks what a user sees and what lands
 * on disk and on the wire. It covers each control's name, geometry and text from a fixed table,
 * settings loaded into and saved from the form, the plug-in list read from the home directory's
 * plugin folder, and token refreshes against a loopback mock platform. It also checks that the
 * verification service honours a new Token at once. Most tests first call on_main_window_created,
 * then act through named controls. Log checks match only the tail of log_text(), so earlier lines
 * never disturb them.
 */
#include "window_test_support.h"

#include "common/settings.h"
#include "common/text_routines.h"
#include "mainwindow/log_view.h"
#include "menu/menu_window.h"
#include "support/mock_http_server.h"
#include "common/log_sink.h"
#include "system/blocking_runner.h"
#include "system/file_replace.h"
#include "system/plugin_list.h"
#include "system/profile_file.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

namespace gw::test {
namespace {

namespace fs = std::filesystem;

// One expected control: its object name, its geometry relative to the window, and the text
// shown_text must report. An empty text means an empty box, an empty list or a label with no text.
struct ControlCase {
    const char* name;
    int x, y, width, height;
    const char* text;
};

// Every visible control: its name, place and size in the client area, and its text.
const ControlCase kControls[] = {
    {"编辑框1", 8, 32, 520, 400, ""},
    {"标签1", 24, 8, 56, 16, "消息记录"},
    {"标签6", 552, 16, 208, 32, "未认证的公众号只填写Token即可"},
    {"标签2", 544, 56, 48, 24, "Token"},
    {"编辑框2", 592, 56, 88, 24, ""},
    {"按钮2", 688, 56, 80, 24, "菜单定义"},
    {"标签3", 544, 96, 32, 24, "appID"},
    {"编辑框3", 592, 96, 176, 24, ""},
    {"标签4", 536, 136, 56, 24, "appsecret"},
    {"编辑框4", 592, 136, 176, 24, ""},
    {"标签5", 584, 168, 112, 24, "收到关注回复内容"},
    {"编辑框5", 536, 200, 240, 72, ""},
    {"标签7", 592, 288, 112, 24, "搜索失败回复内容"},
    {"编辑框6", 536, 320, 232, 72, ""},
    {"按钮1", 608, 400, 72, 40, "保存配置"},
    {"标签8", 808, 24, 104, 32, "插件功能（测试）"},
    {"列表框1", 792, 64, 144, 280, ""},
    {"按钮3", 824, 360, 88, 24, "刷新"},
    {"标签9", 776, 408, 136, 32, ""},
    // Safe mode's key, in the strip under the log.
    {"标签10", 8, 448, 104, 24, "EncodingAESKey"},
    {"编辑框7", 112, 448, 416, 24, ""},
};

// Reads a widget's visible text by trying each control kind in turn. A list box's items are joined
// with newlines, so an empty list gives an empty string. Any other kind yields a marker that
// matches no table entry, so the comparison fails visibly.
QString shown_text(QWidget* widget) {
    if (auto* l = qobject_cast<QLabel*>(widget)) return l->text();
    if (auto* b = qobject_cast<QPushButton*>(widget)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(widget)) return e->text();
    if (auto* p = qobject_cast<QPlainTextEdit*>(widget)) return p->toPlainText();
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
        return items.join(QLatin1Char('\n'));
    }
    return QStringLiteral("<unknown kind>");
}

// Checks the title and the fixed 954x481 size, then every table entry: each control must be a
// direct child of the main window, not nested in a container, with exact geometry and text. The
// checks after the loop pin kinds the table cannot: the log is a read-only plain-text edit, 编辑框2
// is single-line while 编辑框5 is multi-line, and 时钟1 and 服务器1 exist as named children.
TEST_F(WindowTest, ControlsStandAtTheirPlacesWithTheirTexts) {
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Tarnwell"));
    EXPECT_EQ(window_->size(), QSize(954, 481));
    for (const ControlCase& c : kControls) {
        SCOPED_TRACE(c.name);
        auto* widget = control<QWidget>(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget(), window_.get());
        EXPECT_EQ(widget->geometry(), QRect(c.x, c.y, c.width, c.height));
        EXPECT_EQ(shown_text(widget), QString::fromUtf8(c.text));
    }
    auto* log = control<QPlainTextEdit>("编辑框1");
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_NE(control<QLineEdit>("编辑框2"), nullptr);
    EXPECT_NE(control<QPlainTextEdit>("编辑框5"), nullptr);
    EXPECT_NE(window_->findChild<QObject*>(QStringLiteral("时钟1")), nullptr);
    EXPECT_NE(window_->findChild<QObject*>(QStringLiteral("服务器1")), nullptr);
}

// Each of the two safe-mode controls must lie wholly inside the 954x481 client area and overlap no
// other control in the table.
TEST_F(WindowTest, SafeModeKeyFieldLeavesEveryOtherControlFree) {
    const QRect client(0, 0, 954, 481);
    for (const char* added : {"标签10", "编辑框7"}) {
        auto* widget = control<QWidget>(added);
        ASSERT_NE(widget, nullptr) << added;
        EXPECT_TRUE(client.contains(widget->geometry())) << added;
        for (const ControlCase& c : kControls) {
            // The two are skipped in the inner loop because a non-empty rectangle always
            // intersects itself, and they sit side by side in the same strip.
            if (std::string_view(c.name) == "标签10" || std::string_view(c.name) == "编辑框7") continue;
            EXPECT_FALSE(widget->geometry().intersects(QRect(c.x, c.y, c.width, c.height))) << added << " over " << c.name;
        }
    }
}

// A window whose host reaches a loopback platform answering with `token`.
class WindowWithPlatform : public WindowTest {
protected:
    // The mock's URL is assigned before the base SetUp, so it is already in place while the window
    // is being set up.
    void SetUp() override {
        api_base_ = platform_.base_url();
        WindowTest::SetUp();
    }
    // Every request to the mock then gets a 200 reply whose JSON carries `token` and a 7200-second
    // expiry. The lambda captures the token by value, so the handler does not depend on the
    // argument's lifetime.
    void answer_token(const std::string& token) {
        platform_.set_handler([token](const MockRequest&) {
            return http_reply("200 OK", R"({"access_token":")" + token + R"(","expires_in":7200})");
        });
    }
    MockHttpServer platform_;
};

// On a first start with no plugin folder, creation makes the folder and leaves the list and all
// six form boxes empty. It still sends exactly one token request, a client_credential grant, whose
// success line ends the log.
TEST_F(WindowWithPlatform, FirstStartCreatesThePluginDirectoryAndStillRefreshesTheToken) {
    answer_token("tok-123");
    auto& platform = platform_;

    window_->on_main_window_created();

    EXPECT_TRUE(fs::is_directory(home_ / "plugin"));
    EXPECT_EQ(control<QListWidget>("列表框1")->count(), 0);
    for (const char* name : {"编辑框2", "编辑框3", "编辑框4", "编辑框5", "编辑框6", "编辑框7"})
        EXPECT_EQ(shown_text(control<QWidget>(name)), QString()) << name;
    ASSERT_EQ(platform.requests().size(), 1u);
    EXPECT_TRUE(platform.requests()[0].target().starts_with("/cgi-bin/token?grant_type=client_credential&appid="));
    EXPECT_TRUE(log_text().endsWith(QStringLiteral("]\naccess_token成功：tok-123\n\n"))) << log_text().toStdString();
}

// Makes 时钟1 fire once after 10 ms instead of waiting for its normal interval. The tick's refresh
// must log its own "刷新成功" wording, unlike the startup refresh, and store the token in the
// access_token setting.
TEST_F(WindowWithPlatform, TimerTickRefreshesWithItsOwnWording) {
    answer_token("tok-tick");
    auto& platform = platform_;
    auto* timer = window_->findChild<QTimer*>(QStringLiteral("时钟1"));
    ASSERT_NE(timer, nullptr);
    // One tick, soon.
    timer->setSingleShot(true);
    timer->start(10);
    // The 10-second deadline keeps a timer that never fires from hanging the test; the assertions
    // below then report the failure.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!log_text().contains(QStringLiteral("tok-tick")) && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(platform.requests().size(), 1u);
    EXPECT_TRUE(log_text().endsWith(QStringLiteral("]\naccess_token刷新成功：tok-tick\n\n"))) << log_text().toStdString();
    EXPECT_EQ(read_setting(core(), SettingKey::access_token), "tok-tick");
}

// Values written to the settings before creation must show up in the matching boxes. The two reply
// texts are stored through local() and must read back as the same Chinese text, which checks the
// conversion from local encoding on load.
TEST_F(WindowTest, LoadsTheSavedSettingsIntoTheForm) {
    write_setting(core(), SettingKey::token, "tok");
    write_setting(core(), SettingKey::app_id, "wx01");
    write_setting(core(), SettingKey::app_secret, "s3cret");
    write_setting(core(), SettingKey::follow_reply, local("欢迎关注！"));
    write_setting(core(), SettingKey::search_failed_reply, local("没有找到"));
    write_setting(core(), SettingKey::encoding_aes_key, "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG");

    window_->on_main_window_created();

    EXPECT_EQ(control<QLineEdit>("编辑框2")->text(), QStringLiteral("tok"));
    EXPECT_EQ(control<QLineEdit>("编辑框3")->text(), QStringLiteral("wx01"));
    EXPECT_EQ(control<QLineEdit>("编辑框4")->text(), QStringLiteral("s3cret"));
    EXPECT_EQ(control<QPlainTextEdit>("编辑框5")->toPlainText(), QStringLiteral("欢迎关注！"));
    EXPECT_EQ(control<QPlainTextEdit>("编辑框6")->toPlainText(), QStringLiteral("没有找到"));
    EXPECT_EQ(control<QLineEdit>("编辑框7")->text(), QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG"));
}

// Collects the list texts into a set, so comparisons ignore order. Duplicates would collapse,
// which is why the refresh checks below also compare count().
std::set<QString> entries(QListWidget* list) {
    std::set<QString> names;
    for (int i = 0; i < list->count(); ++i) names.insert(list->item(i)->text());
    return names;
}

// Only .dll files are listed: a directory named x.dll and notes.txt are left out. The list is read
// at creation and afterwards only when 按钮3 is clicked, so a new file stays unlisted until a
// refresh.
TEST_F(WindowTest, PluginListShowsDllFilesOnlyAndChangesOnlyOnRefresh) {
    const fs::path plugins = home_ / "plugin";
    // A directory with a .dll name checks that the filter looks at the kind of entry, not only the
    // suffix.
    fs::create_directories(plugins / "x.dll");
    write_file(plugins / "测试.dll", "");
    write_file(plugins / "second.dll", "");
    write_file(plugins / "notes.txt", "");
    auto* list = control<QListWidget>("列表框1");
    auto* refresh = control<QPushButton>("按钮3");

    window_->on_main_window_created();
    EXPECT_EQ(entries(list), (std::set<QString>{QStringLiteral("测试.dll"), QStringLiteral("second.dll")}));

    // A worker reads the entries in list order, as local text.
    std::vector<std::string> read;
    std::thread worker([&] { read = core().plugins(); });
    join_while_serving(worker);
    ASSERT_EQ(read.size(), 2u);
    // Each name the worker got must equal the list item at the same index after UTF-8 to local
    // conversion; 测试.dll makes the conversion matter.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(read[i], utf8_to_local(list->item(i)->text().toStdString()));

    write_file(plugins / "third.dll", "");
    EXPECT_EQ(list->count(), 2);
    refresh->click();
    EXPECT_EQ(entries(list).count(QStringLiteral("third.dll")), 1u);
    EXPECT_EQ(list->count(), 3);

    // With every .dll gone, a refresh must empty the list rather than keep stale entries.
    for (const char* name : {"测试.dll", "second.dll", "third.dll"}) fs::remove(plugins / name);
    refresh->click();
    EXPECT_EQ(list->count(), 0);

    // Refreshing does not create a missing plug-in directory.
    fs::remove_all(plugins);
    refresh->click();
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(fs::exists(plugins));
}

// Saving writes the six keys into 配置.ini in form order. The already running service then verifies
// requests against the newly saved Token without restarting.
TEST_F(WindowTest, SaveWritesTheKeysInOrderAndTheNewTokenVerifiesAtOnce) {
    // Port 0 asks for any free port; service_port() reports the one that was taken.
    ASSERT_TRUE(start_service(0, nullptr));
    window_->on_main_window_created();
    const quint16 port = service_port();

    control<QLineEdit>("编辑框2")->setText(QStringLiteral("first-token"));
    control<QLineEdit>("编辑框3")->setText(QStringLiteral("wx42"));
    control<QLineEdit>("编辑框4")->setText(QStringLiteral("secret42"));
    control<QPlainTextEdit>("编辑框5")->setPlainText(QStringLiteral("谢谢关注"));
    control<QPlainTextEdit>("编辑框6")->setPlainText(QStringLiteral("未找到"));
    control<QLineEdit>("编辑框7")->setText(QStringLiteral("0123456789012345678901234567890123456789abc"));
    control<QPushButton>("按钮1")->click();

    const std::string file = read_file(home_ / "配置.ini");
    const std::string lines[] = {"Token=first-token", "appID=wx42", "appsecret=secret42", local("回复内容=谢谢关注"),
                                 local("搜索失败回复内容=未找到"),
                                 "EncodingAESKey=0123456789012345678901234567890123456789abc"};
    // Each line must be present and start no earlier than the line before it, which pins the order
    // in which the keys are written.
    size_t previous = 0;
    for (const std::string& line : lines) {
        size_t at = file.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_GE(at, previous) << line;
        previous = at;
    }
    // A verification request signed with the saved Token is answered with its echo value as the
    // whole body.
    EXPECT_EQ(split_response(send_request(port, verification_request("first-token", "echo1"))).body, "echo1");

    // A changed Token counts from the next request on, without a restart.
    control<QLineEdit>("编辑框2")->setText(QStringLiteral("second-token"));
    control<QPushButton>("按钮1")->click();
    EXPECT_EQ(read_setting(core(), SettingKey::token), "second-token");
    EXPECT_EQ(split_response(send_request(port, verification_request("second-token", "echo2"))).body, "echo2");
}

// 保存配置 on a file system that refuses some writes: one line names the
// keys that could not be stored, in the system's words, and the file keeps
// their old values.
class WindowSavingOnARefusingDisk : public WindowTest {
protected:
    // Installs profile_replacer_ as the file writer. With no refuse_ predicate, or one that
    // returns false for the new contents, it calls the real replace_file. Otherwise it fails,
    // handing back refusal_ as the reason, and the file is left as it was.
    WindowSavingOnARefusingDisk() {
        profile_replacer_ = [this](std::string_view file, const std::string& data, std::string* reason) {
            if (!refuse_ || !refuse_(data)) return replace_file(file, data, reason);
            if (reason) *reason = refusal_;
            return false;
        };
    }
    std::function<bool(const std::string& data)> refuse_;  // empty: every write goes through
    // The reason text handed back on a refused write, set in each case from an errno message.
    std::string refusal_;
};

// For each case, all keys are reset to "old" with refusal off and all six boxes are set to "new".
// Saving under the case's predicate must then add exactly one failure line naming the refused keys
// and the system's message. Afterwards the file keeps "old" for exactly those keys and holds "new"
// for the rest.
TEST_F(WindowSavingOnARefusingDisk, NamesTheKeysNotStoredWithTheSystemsReason) {
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> refuse;
        int error;
        const char* keys;                     // as the line names them
        std::vector<std::string> old_values;  // the keys that keep their old value (UTF-8 names)
    };
    // A full disk refuses every write, so all six keys are named. The second case refuses only
    // contents holding appsecret=new, so that key alone fails while the keys written after it are
    // still stored.
    const Case cases[] = {
        {"full disk", [](const std::string&) { return true; }, ENOSPC,
         "Token、appID、appsecret、回复内容、搜索失败回复内容、EncodingAESKey",
         {"Token", "appID", "appsecret", "回复内容", "搜索失败回复内容", "EncodingAESKey"}},
        {"one key refused", [](const std::string& data) { return data.find("appsecret=new") != std::string::npos; },
         EACCES, "appsecret", {"appsecret"}},
    };
    // Pairs each profile key, in UTF-8, with the box that edits it. The keys go through local()
    // before touching the file.
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"Token", "编辑框2"}, {"appID", "编辑框3"}, {"appsecret", "编辑框4"},
        {"回复内容", "编辑框5"}, {"搜索失败回复内容", "编辑框6"}, {"EncodingAESKey", "编辑框7"}};
    window_->on_main_window_created();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refusal is switched off while the old values are seeded, or the seeding writes would be
        // refused too.
        refuse_ = nullptr;
        for (const auto& [key, box] : keys)
            ASSERT_TRUE(write_profile_string(settings_file_path(core()), settings_section(), local(key.c_str()), "old"));
        for (const auto& [key, box] : keys) {
            const QString value = QStringLiteral("new");
            if (auto* line = control<QLineEdit>(box.c_str())) line->setText(value);
            else control<QPlainTextEdit>(box.c_str())->setPlainText(value);
        }
        // Only the text this save appends is checked, so the first case's failure line does not
        // count toward the second.
        const QString before = log_text();
        refuse_ = c.refuse;
        // The generic-category message for the errno is both what the refused write reports and
        // what the log line must quote.
        refusal_ = std::generic_category().message(c.error);
        control<QPushButton>("按钮1")->click();

        const QString added = log_text().mid(before.size());
        const QString line = QStringLiteral("]\n配置.ini保存失败：") + QString::fromUtf8(c.keys) +
                             QStringLiteral("未能写入（") + QString::fromStdString(refusal_) +
                             QStringLiteral("），文件中仍是之前的值\n\n");
        EXPECT_TRUE(added.startsWith(QStringLiteral("["))) << added.toStdString();
        // There is one failure line per save, however many keys failed.
        EXPECT_EQ(added.count(QStringLiteral("保存失败")), 1) << added.toStdString();
        EXPECT_TRUE(added.endsWith(line)) << added.toStdString();
        for (const auto& [key, box] : keys) {
            // A key must read "old" only if the case lists it in old_values; every other key must
            // read back "new".
            const bool kept = std::find(c.old_values.begin(), c.old_values.end(), key) != c.old_values.end();
            EXPECT_EQ(read_profile_string(settings_file_path(core()), settings_section(), local(key.c_str())),
                      kept ? "old" : "new")
                << key;
        }
    }
}

// With the port already held by another listener, start_service fails with kind in_use and a
// non-empty detail. 时钟1 stays stopped, so no token refresh is scheduled.
TEST_F(WindowTest, APortInUseStartsNothing) {
    QTcpServer taken;
    // Listening on port 0 takes a free port, which this server then holds for the rest of the
    // test.
    ASSERT_TRUE(taken.listen(QHostAddress::Any, 0));
    ListenError error;
    EXPECT_FALSE(start_service(taken.serverPort(), &error));
    EXPECT_EQ(error.kind, ListenFailure::in_use);
    EXPECT_FALSE(error.detail.empty());
    auto* timer = window_->findChild<QTimer*>(QStringLiteral("时钟1"));
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
}

// Cleared boxes overwrite the stored values with empty strings instead of leaving the old values
// in place.
TEST_F(WindowTest, SavingEmptyBoxesWritesEmptyValues) {
    write_setting(core(), SettingKey::token, "old");
    write_setting(core(), SettingKey::app_id, "old-id");
    write_setting(core(), SettingKey::encoding_aes_key, "old-key");
    window_->on_main_window_created();
    control<QLineEdit>("编辑框2")->clear();
    control<QLineEdit>("编辑框3")->clear();
    control<QLineEdit>("编辑框7")->clear();
    control<QPushButton>("按钮1")->click();
    EXPECT_EQ(read_setting(core(), SettingKey::token), "");
    EXPECT_EQ(read_setting(core(), SettingKey::app_id), "");
    EXPECT_EQ(read_setting(core(), SettingKey::encoding_aes_key), "");
}

// The empty-Token notice is logged once after a start with no Token. A save that sets a Token adds
// none, and a save that leaves it empty adds it again; counting it across the whole log tells
// these steps apart.
TEST_F(WindowTest, AnEmptyTokenIsReportedAtStartAndWhenSaved) {
    const QString notice = QStringLiteral("]\nToken为空：设置Token之前无法验证请求，收到的请求都不回答\n\n");
    window_->on_main_window_created();
    EXPECT_EQ(log_text().count(notice), 1) << "[" << log_text().toStdString() << "]";

    control<QLineEdit>("编辑框2")->setText(QStringLiteral("set-token"));
    control<QPushButton>("按钮1")->click();
    EXPECT_EQ(log_text().count(notice), 1) << "a Token is set: nothing to report" << log_text().toStdString();

    control<QLineEdit>("编辑框2")->clear();
    control<QPushButton>("按钮1")->click();
    EXPECT_EQ(log_text().count(notice), 2);
    EXPECT_TRUE(log_text().endsWith(notice));
}

// With a Token stored before creation, the start logs no empty-Token notice at all.
TEST_F(WindowTest, AStartWithATokenReportsNothing) {
    write_setting(core(), SettingKey::token, "tok");
    window_->on_main_window_created();
    EXPECT_FALSE(log_text().contains(QStringLiteral("Token为空"))) << log_text().toStdString();
}

// 按钮2 opens a MenuWindow as a window-modal child of the main window. Closing it deletes it and
// releases modality, and each click builds a new one.
TEST_F(WindowTest, MenuWindowIsWindowModalAndClosingItReturnsToTheMainWindow) {
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    control<QPushButton>("按钮2")->click();

    QPointer<QWidget> first = QApplication::activeModalWidget();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(qobject_cast<MenuWindow*>(first.data()), nullptr);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("设置自定义菜单"));
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    EXPECT_EQ(first->parentWidget(), window_.get());

    first->close();
    // Deletion after close is deferred, so the posted DeferredDelete events are flushed before the
    // QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(first.isNull());

    // Every opening makes the window anew.
    control<QPushButton>("按钮2")->click();
    QPointer<QWidget> second = QApplication::activeModalWidget();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(qobject_cast<MenuWindow*>(second.data()), nullptr);
    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Destroying the window must undo what it registered with core(). Afterwards plugins() is empty,
// and a worker thread can still append to the log and read an empty plug-in list.
TEST_F(WindowTest, HooksGoWithTheWindow) {
    window_->on_main_window_created();
    write_file(home_ / "plugin" / "a.dll", "");
    // refresh_plugin_list is called directly, with the same effect the test expects from clicking
    // 按钮3.
    window_->refresh_plugin_list();
    ASSERT_EQ(core().plugins().size(), 1u);

    window_.reset();

    EXPECT_TRUE(core().plugins().empty());
    // The vector is seeded with a non-empty value so that an untouched vector fails the empty
    // check.
    std::vector<std::string> from_worker{"not read"};
    std::thread worker([&] {
        core().append_log("after the window\r\n");
        from_worker = core().plugins();
    });
    worker.join();
    EXPECT_TRUE(from_worker.empty());
}

} // namespace
} // namespace gw::test
