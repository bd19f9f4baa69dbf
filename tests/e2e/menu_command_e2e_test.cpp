// `gateway menu ...` run as a user runs it, against a loopback mock of the
// platform: what is asked, what is printed and the exit status; menu files
// refused before any request.
#include "e2e/e2e_fixture.h"

#include "support/child_process.h"
#include "support/mock_http_server.h"
#include "support/redis_server.h"
#include "support/test_proxy.h"

#include <map>
#include <mutex>

namespace gw::test {
namespace {

// The platform, answering each path with the reply set for it.
class MenuCommandE2E : public testing::Test {
protected:
    // Every test starts with a stored access token, so each command can call the platform without
    // fetching a token first.
    MenuCommandE2E() { write_config(home_.path(), {{"Token", kToken}, {"access_token", "TOKEN1"}}); }

    void answer(const std::string& path, const std::string& body) {
        std::lock_guard lock(mutex_);
        replies_[path] = body;
    }

    struct Run {
        int code = -1;
        std::string out;
        std::string err;
    };
    // The argument order is fixed: home, the mock as API base, then any global options, then
    // "menu" and its words, so options always come before the subcommand.
    Run run(const std::vector<std::string>& words, const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv = {GATEWAY_BINARY, "--home", home_.path().string(), "--api-base",
                                         platform_.base_url()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("menu");
        argv.insert(argv.end(), words.begin(), words.end());
        return finish(argv);
    }
    // Through a shell, so that standard input is the file.
    Run run_with_input(const std::vector<std::string>& words, const std::filesystem::path& input) {
        // Every path and word is single-quoted for the shell, and exec replaces the shell with the
        // gateway, so the exit status and output seen are the gateway's own.
        std::string line = std::string("exec '") + GATEWAY_BINARY + "' --home '" + home_.path().string() +
                           "' --api-base " + platform_.base_url() + " menu";
        for (const std::string& word : words) line += " '" + word + "'";
        line += " < '" + input.string() + "'";
        return finish({"/bin/sh", "-c", line});
    }

    // Writes the text unchanged as UTF-8 into the home; a later call with the same name overwrites
    // the earlier file.
    std::filesystem::path menu_file(const std::string& name, const std::string& utf8) {
        const auto path = home_.path() / name;
        write_file(path, utf8);
        return path;
    }

    TempDir home_;
    // The query string is cut off before the lookup, so "/cgi-bin/menu/get?access_token=TOKEN1"
    // finds the reply set for "/cgi-bin/menu/get"; a path with no reply set gets 404 with an empty
    // body.
    MockHttpServer platform_{[this](const MockRequest& request) {
        std::lock_guard lock(mutex_);
        const std::string target = request.target();
        const std::string path = target.substr(0, target.find('?'));
        const auto found = replies_.find(path);
        if (found == replies_.end()) return http_reply("404 Not Found", "");
        return http_reply("200 OK", found->second, {"Content-Type: application/json; charset=utf-8"});
    }};

    // Waits for the child to end, then turns the wait status into an exit code and keeps both
    // outputs for the checks.
    static Run finish(const std::vector<std::string>& argv) {
        ChildProcess child(argv);
        Run result;
        result.code = exit_code(child.wait());
        result.out = child.out();
        result.err = child.err();
        return result;
    }

private:
    // Guards replies_, which answer() changes from the test while the handler reads it for each
    // request.
    std::mutex mutex_;
    std::map<std::string, std::string> replies_;
};

const std::string kOk = R"({"errcode":0,"errmsg":"ok"})";

// Click, view and a sub-menu, laid out as a person writes it.
const std::string kMenuFile = R"({
  "button": [
    { "type": "click", "name": "今日歌曲", "key": "V1001_TODAY_MUSIC" },
    { "name": "菜单",
      "sub_button": [
        { "type": "view", "name": "搜索", "url": "http://www.soso.com/" },
        { "type": "miniprogram", "name": "小程序", "url": "http://mp.weixin.qq.com",
          "appid": "wx286b93c14bbf93aa", "pagepath": "pages/lunar/index" },
        { "type": "click", "name": "赞一下我们", "key": "V1001_GOOD" } ] },
    { "type": "view", "name": "官网", "url": "http://v.qq.com/" }
  ]
}
)";
// The same, compact, members in the file's order, Chinese as UTF-8.
const std::string kMenuCompact =
    R"({"button":[{"type":"click","name":"今日歌曲","key":"V1001_TODAY_MUSIC"},{"name":"菜单","sub_button":[)"
    R"({"type":"view","name":"搜索","url":"http://www.soso.com/"},{"type":"miniprogram","name":"小程序",)"
    R"("url":"http://mp.weixin.qq.com","appid":"wx286b93c14bbf93aa","pagepath":"pages/lunar/index"},)"
    R"({"type":"click","name":"赞一下我们","key":"V1001_GOOD"}]},{"type":"view","name":"官网","url":"http://v.qq.com/"}]})";

TEST(MenuCommandHelpE2E, HelpListsTheMenuCommands) {
    ChildProcess gateway({GATEWAY_BINARY, "--help"});
    EXPECT_EQ(exit_code(gateway.wait()), 0);
    for (const char* text : {"menu get", "menu create FILE", "menu delete", "menu add-conditional FILE",
                             "menu delete-conditional MENUID", "menu try-match USER"})
        EXPECT_NE(gateway.out().find(text), std::string::npos) << text;
}

TEST_F(MenuCommandE2E, GetPrintsTheMenuAsPrettyUtf8) {
    answer("/cgi-bin/menu/get",
           R"({"menu":{"button":[{"type":"click","name":"\u4eca\u65e5","key":"K","sub_button":[]}],"menuid":7}})");
    const Run result = run({"get"});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out,
              "{\n  \"menu\": {\n    \"button\": [\n      {\n        \"type\": \"click\",\n        \"name\": \"今日\",\n"
              "        \"key\": \"K\",\n        \"sub_button\": []\n      }\n    ],\n    \"menuid\": 7\n  }\n}\n");
    EXPECT_EQ(result.err, "");
    const auto requests = platform_.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The token from the configuration is appended as the access_token query parameter, and get
    // sends exactly one request.
    EXPECT_EQ(requests[0].request_line, "GET /cgi-bin/menu/get?access_token=TOKEN1 HTTP/1.1");
}

TEST_F(MenuCommandE2E, PlatformRefusalsExitOneWithTheirCodeAndText) {
    struct Case {
        std::vector<std::string> words;
        std::string path;
    };
    // Each command has its own platform path; the same refusal is set for every path, so each run
    // meets errcode 46003.
    const Case cases[] = {
        {{"get"}, "/cgi-bin/menu/get"},
        {{"delete"}, "/cgi-bin/menu/delete"},
        {{"create", menu_file("menu.json", kMenuFile).string()}, "/cgi-bin/menu/create"},
        {{"delete-conditional", "1"}, "/cgi-bin/menu/delconditional"},
        {{"try-match", "weixin"}, "/cgi-bin/menu/trymatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0]);
        answer(c.path, R"({"errcode":46003,"errmsg":"menu no exist"})");
        const Run result = run(c.words);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.out, "");
        // On a refusal standard output stays empty and standard error holds the command name, the
        // code, the platform's text and then the gateway's own explanation of that code.
        EXPECT_EQ(result.err, "gateway menu " + c.words[0] + ": errcode 46003 (menu no exist): 不存在的菜单数据\n");
    }
    // Nothing listening: no reply at all.
    platform_.stop();
    // With the mock stopped the connection fails; this is reported as no reply, still with exit
    // status 1.
    const Run result = run({"get"});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.err, "gateway menu get: no reply from the platform\n");
}

// The same file is read once by path and once through standard input given as "-", and both must
// produce the same request.
TEST_F(MenuCommandE2E, CreatePostsTheFileCompactFromAFileOrStandardInput) {
    answer("/cgi-bin/menu/create", kOk);
    const auto file = menu_file("menu.json", kMenuFile);
    for (bool from_input : {false, true}) {
        SCOPED_TRACE(from_input ? "standard input" : "file");
        // Requests accumulate over the loop, so each pass checks only that its own run added
        // exactly one.
        const size_t before = platform_.requests().size();
        const Run result = from_input ? run_with_input({"create", "-"}, file) : run({"create", file.string()});
        EXPECT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(result.out, "menu created\n");
        const auto requests = platform_.requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().request_line, "POST /cgi-bin/menu/create?access_token=TOKEN1 HTTP/1.1");
        // The body is the file made compact: whitespace dropped, members kept in the file's order,
        // Chinese left as UTF-8 rather than escaped.
        EXPECT_EQ(requests.back().body, kMenuCompact);
    }
    // Only errcode 0 is a success.
    answer("/cgi-bin/menu/create", R"({"errmsg":"ok"})");
    // A reply without errcode counts as a failure even though its errmsg says ok.
    EXPECT_EQ(run({"create", file.string()}).code, 1);
}

TEST_F(MenuCommandE2E, InvalidMenusAreRefusedBeforeAnyRequest) {
    answer("/cgi-bin/menu/create", kOk);
    // Both replies would make a sent menu succeed, so any bad menu that got through would show up
    // as a recorded request and exit status 0.
    answer("/cgi-bin/menu/addconditional", R"({"menuid":"1"})");
    const std::string click = R"({"type":"click","name":"A","key":"K"})";
    struct Case {
        const char* what;
        std::string menu;
        std::string fault;  // what the message says
        bool conditional = false;
    };
    // The byte limits are 16 for a main button name and 60 for a sub-button name; 61 copies of 'n'
    // are one byte over the second limit.
    const Case cases[] = {
        {"no JSON", "{\"button\":[", "is no JSON text"},
        {"no button", "{}", "button: missing"},
        {"no buttons", R"({"button":[]})", "button: 0 buttons, the menu takes 1 to 3"},
        {"four buttons", "{\"button\":[" + click + "," + click + "," + click + "," + click + "]}",
         "button: 4 buttons, the menu takes 1 to 3"},
        {"six sub-buttons",
         "{\"button\":[{\"name\":\"M\",\"sub_button\":[" + click + "," + click + "," + click + "," + click + "," +
             click + "," + click + "]}]}",
         "button[0].sub_button: 6 sub-buttons, a button takes 1 to 5"},
        {"a type beside sub-buttons", "{\"button\":[{\"type\":\"click\",\"name\":\"M\",\"key\":\"K\",\"sub_button\":[" +
                                          click + "]}]}",
         "button[0].type: a button with sub-buttons has no type"},
        // 今日歌曲好听 is 18 bytes of UTF-8, six characters.
        {"main name too long", R"({"button":[{"type":"click","name":"今日歌曲好听","key":"K"}]})",
         "button[0].name: 18 bytes of UTF-8, more than the 16 allowed"},
        {"sub-button name too long",
         "{\"button\":[{\"name\":\"M\",\"sub_button\":[{\"type\":\"click\",\"name\":\"" + std::string(61, 'n') +
             "\",\"key\":\"K\"}]}]}",
         "button[0].sub_button[0].name: 61 bytes of UTF-8, more than the 60 allowed"},
        {"no name", R"({"button":[{"type":"click","key":"K"}]})", "button[0].name: missing"},
        {"no type", R"({"button":[{"name":"A","key":"K"}]})", "button[0].type: missing"},
        {"unknown type", R"({"button":[{"type":"klick","name":"A","key":"K"}]})",
         "button[0].type: unknown type \"klick\""},
        {"click without key", R"({"button":[{"type":"click","name":"A"}]})",
         "button[0].key: missing (type click needs it)"},
        {"event type without key", R"({"button":[{"type":"scancode_push","name":"A"}]})",
         "button[0].key: missing (type scancode_push needs it)"},
        {"view without url", R"({"button":[{"type":"view","name":"A","key":"K"}]})",
         "button[0].url: missing (type view needs it)"},
        {"media_id without its id", R"({"button":[{"type":"media_id","name":"A"}]})",
         "button[0].media_id: missing (type media_id needs it)"},
        {"article_id without its id", R"({"button":[{"type":"article_id","name":"A"}]})",
         "button[0].article_id: missing (type article_id needs it)"},
        {"mini-program without pagepath",
         R"({"button":[{"name":"M","sub_button":[{"type":"miniprogram","name":"P","url":"http://u","appid":"wx1"}]}]})",
         "button[0].sub_button[0].pagepath: missing (type miniprogram needs it)"},
        {"sub-button with a type of \"\"", R"({"button":[{"name":"M","sub_button":[{"type":"","name":"S"}]}]})",
         "button[0].sub_button[0].type: empty"},
        {"conditional without matchrule", "{\"button\":[" + click + "]}",
         "matchrule: missing (a personalised menu needs one)", true},
        {"conditional with an empty matchrule", "{\"button\":[" + click + "],\"matchrule\":{\"sex\":\"\"}}",
         "matchrule: no rule set", true},
        {"conditional with an unknown rule", "{\"button\":[" + click + "],\"matchrule\":{\"group\":\"1\"}}",
         "matchrule.group: unknown rule", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case writes to bad.json, overwriting the previous case, and the message must name
        // that file.
        const auto file = menu_file("bad.json", c.menu);
        const Run result = run({c.conditional ? "add-conditional" : "create", file.string()});
        EXPECT_EQ(result.code, 1);
        EXPECT_NE(result.err.find(c.fault), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(file.string()), std::string::npos) << "names the file: " << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_TRUE(platform_.requests().empty()) << "nothing was sent";

    // A file that cannot be read is also exit status 1, distinct from the usage errors below.
    const Run missing = run({"create", (home_.path() / "none.json").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
    // Usage errors end with status 2: no subcommand, create without a file, get with an extra
    // word, try-match without a user, and an unknown subcommand.
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{}, {"create"}, {"get", "x"}, {"try-match"}, {"rename"}}) {
        const Run wrong = run(words);
        EXPECT_EQ(wrong.code, 2) << (words.empty() ? "" : words[0]);
    }
    EXPECT_TRUE(platform_.requests().empty());
}

TEST_F(MenuCommandE2E, DeleteAndThePersonalisedMenus) {
    answer("/cgi-bin/menu/delete", kOk);
    answer("/cgi-bin/menu/addconditional", R"({"menuid":"208379533"})");
    answer("/cgi-bin/menu/delconditional", kOk);
    answer("/cgi-bin/menu/trymatch", R"({"button":[{"type":"view","name":"官网","url":"http://v.qq.com/","sub_button":[]}]})");
    const auto conditional =
        menu_file("conditional.json", R"({"button":[{"type":"click","name":"男士","key":"K"}],
            "matchrule":{"tag_id":"2","sex":"1","client_platform_type":"2","language":"zh_CN"}})");
    struct Case {
        std::vector<std::string> words;
        std::string request_line;
        std::string body;
        std::string out;
    };
    // delete is a GET with no body; add-conditional posts the compact file and prints the menuid
    // from the reply; delete-conditional posts that id as a string; try-match posts user_id and
    // pretty-prints the reply.
    const Case cases[] = {
        {{"delete"}, "GET /cgi-bin/menu/delete?access_token=TOKEN1 HTTP/1.1", "", "menu deleted\n"},
        {{"add-conditional", conditional.string()}, "POST /cgi-bin/menu/addconditional?access_token=TOKEN1 HTTP/1.1",
         R"({"button":[{"type":"click","name":"男士","key":"K"}],)"
         R"("matchrule":{"tag_id":"2","sex":"1","client_platform_type":"2","language":"zh_CN"}})",
         "208379533\n"},
        {{"delete-conditional", "208379533"}, "POST /cgi-bin/menu/delconditional?access_token=TOKEN1 HTTP/1.1",
         R"({"menuid":"208379533"})", "conditional menu 208379533 deleted\n"},
        {{"try-match", "weixin"}, "POST /cgi-bin/menu/trymatch?access_token=TOKEN1 HTTP/1.1", R"({"user_id":"weixin"})",
         "{\n  \"button\": [\n    {\n      \"type\": \"view\",\n      \"name\": \"官网\",\n      \"url\": \"http://v.qq.com/\",\n"
         "      \"sub_button\": []\n    }\n  ]\n}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0]);
        const size_t before = platform_.requests().size();
        const Run result = run(c.words);
        EXPECT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
        const auto requests = platform_.requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().request_line, c.request_line);
        EXPECT_EQ(requests.back().body, c.body);
    }
}

// The commands take the way of every platform call: a refused token is
// renewed and the request repeated once, through the proxy, and the backup
// host answers when the base does not.
TEST_F(MenuCommandE2E, ARefusedTokenIsRenewedOnceAndTheProxyAndBackupAreUsed) {
    // The configuration is rewritten with an app id, a secret and a stale token, and delete is set
    // to always refuse it with 40001.
    write_config(home_.path(), {{"Token", kToken}, {"appID", "wxAPP"}, {"appsecret", "s"}, {"access_token", "OLD"}});
    answer("/cgi-bin/token", R"({"access_token":"NEW","expires_in":7200})");
    answer("/cgi-bin/menu/delete", R"({"errcode":40001,"errmsg":"invalid credential"})");
    const Run refused = run({"delete"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("errcode 40001"), std::string::npos) << refused.err;
    const auto requests = platform_.requests();
    // Three requests: the refused call, one token fetch, and a single repeat with the new token;
    // the repeat is refused too and not tried again, so the exit status is 1.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].request_line, "GET /cgi-bin/menu/delete?access_token=OLD HTTP/1.1");
    EXPECT_TRUE(requests[1].request_line.starts_with("GET /cgi-bin/token?")) << requests[1].request_line;
    EXPECT_EQ(requests[2].request_line, "GET /cgi-bin/menu/delete?access_token=NEW HTTP/1.1");
    // The renewed token is written to the configuration file, so the later runs in this test send
    // NEW without fetching again.
    EXPECT_NE(read_file(home_.path() / "配置.ini").find("NEW"), std::string::npos) << "the renewed token is kept";

    TestProxy proxy;
    answer("/cgi-bin/menu/delete", kOk);
    const Run proxied = run({"delete"}, {"--proxy", "http://" + proxy.address()});
    EXPECT_EQ(proxied.code, 0) << proxied.err;
    ASSERT_EQ(proxy.requests().size(), 1u);
    // The request reaches the mock through the proxy; only the path and query are checked, not the
    // whole request line the proxy saw.
    EXPECT_NE(proxy.requests()[0].request_line.find("/cgi-bin/menu/delete?access_token=NEW"), std::string::npos);

    // Nothing listens on the base port, so the delete can only succeed through the backup, which
    // is the mock.
    const Run backup = finish({GATEWAY_BINARY, "--home", home_.path().string(), "--api-base",
                               "http://127.0.0.1:" + std::to_string(closed_loopback_port()), "--api-backup",
                               platform_.base_url(),
                               "menu", "delete"});
    EXPECT_EQ(backup.code, 0) << backup.err;
    EXPECT_EQ(backup.out, "menu deleted\n");
}

// With --redis the token is the one the account's gateways share there.
TEST_F(MenuCommandE2E, WithRedisTheSharedTokenIsUsed) {
    // Skipped unless both the Redis server and redis-cli are found, since the key is set through
    // redis-cli.
    if (RedisServer::binary().empty()) GTEST_SKIP() << "redis-server is not installed";
    const std::string cli = std::filesystem::path(RedisServer::binary()).parent_path() / "redis-cli";
    if (!std::filesystem::exists(cli)) GTEST_SKIP() << "redis-cli is not installed";
    RedisServer redis;
    ASSERT_TRUE(redis.running());
    write_config(home_.path(), {{"Token", kToken}, {"appID", "wxAPP"}, {"access_token", "STALE"}});
    answer("/cgi-bin/menu/delete", kOk);

    // With --redis the stale token in the configuration is not used: with no key stored yet, the
    // command fails before sending any request.
    const Run none = run({"delete"}, {"--redis", redis.url()});
    EXPECT_EQ(none.code, 1);
    EXPECT_NE(none.err.find("no shared access token"), std::string::npos) << none.err;
    EXPECT_TRUE(platform_.requests().empty());

    // The key is the configured app id followed by ":access_token"; the value is a number, a space
    // and then the token, and the request below shows the command uses the part after the space.
    const Run set = finish({cli, "-p", std::to_string(redis.port()), "SET", "wxAPP:access_token", "1700000000000 SHARED"});
    ASSERT_EQ(set.code, 0) << set.err;
    const Run result = run({"delete"}, {"--redis", redis.url()});
    EXPECT_EQ(result.code, 0) << result.err;
    const auto requests = platform_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request_line, "GET /cgi-bin/menu/delete?access_token=SHARED HTTP/1.1");
}

} // namespace
} // namespace gw::test
