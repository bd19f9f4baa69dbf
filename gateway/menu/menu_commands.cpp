/*
 * Runs the menu subcommands of the command line. Each one checks its argument count, calls one
 * menu endpoint of the platform through ask, and writes the result to out or a fault to err.
 * create and add-conditional first read a file, or standard input for "-", and run it through
 * menu_fault, so nothing is sent when the check fails. The exit code is 0 on success, 1 when
 * reading, checking or the platform fails, and 2 for wrong words.
 */
#include "menu/menu_commands.h"

#include "menu/menu_check.h"
#include "platform/error_meanings.h"
#include "platform/platform_call.h"
#include "common/core.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

namespace gw {
namespace {

using Json = nlohmann::ordered_json;

struct Reply {
    Json json;          // the reply's object, when it is one
    std::string fault;  // empty: the platform did it
};

// The compact UTF-8 form, as the platform is sent it.
std::string compact(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }
// Two-space indentation; invalid UTF-8 is replaced, as in compact, rather than thrown.
std::string pretty(const Json& json) { return json.dump(2, ' ', false, Json::error_handler_t::replace); }

// Asks the platform; a reply with a non-zero errcode, or none that is a
// JSON object, is a fault.
// Goes the way of every call to the platform: the backup host, the proxy,
// and a refused token renewed once.
Reply ask(const Core& core, const std::string& path, const std::string& token, const char* method,
          const std::string& body = {}) {
    Reply reply;
    const std::string bytes =
        call_platform(
            core, path, [&](const std::string& url) { return platform_web_request(core, url, method, body); },
            "?access_token=", &token)
            .body;
    // An empty body, whatever its cause, is reported as no reply.
    if (bytes.empty()) {
        reply.fault = "no reply from the platform";
        return reply;
    }
    // With exceptions off, bad text gives a discarded value instead of a throw.
    reply.json = Json::parse(bytes, nullptr, false);
    if (reply.json.is_discarded() || !reply.json.is_object()) {
        reply.json = Json();
        reply.fault = "the platform's reply is no JSON object: " + bytes;
        return reply;
    }
    const auto code = reply.json.find("errcode");
    // Success means no errcode, or a numeric 0. The text "0" does not count as success.
    if (code == reply.json.end() || (code->is_number() && *code == 0)) return reply;
    // errcode 45 with errmsg "x" gives "errcode 45 (x)", followed by a meaning when
    // platform_error_meaning_utf8 has one.
    reply.fault = "errcode " + (code->is_string() ? code->get<std::string>() : code->dump());
    const auto message = reply.json.find("errmsg");
    if (message != reply.json.end() && message->is_string()) reply.fault += " (" + message->get<std::string>() + ")";
    if (code->is_number_integer())
        if (const std::string_view meaning = platform_error_meaning_utf8(code->get<long long>()); !meaning.empty())
            reply.fault += ": " + std::string(meaning);
    return reply;
}

// "-" reads all of `in`. A file is opened in binary, so its bytes reach the parser unchanged. A
// file that cannot be opened, or a read that goes bad, gives nothing.
std::optional<std::string> read_all(const std::string& file, std::istream& in) {
    if (file == "-") return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::ifstream stream(std::filesystem::path(file), std::ios::binary);
    if (!stream) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) return std::nullopt;
    return text;
}

// The menu of FILE, checked; nothing, with the fault told, when it may not go.
std::optional<Json> checked_menu(const std::string& file, bool conditional, std::istream& in, std::ostream& err,
                                 const std::string& command) {
    const std::optional<std::string> text = read_all(file, in);
    if (!text) {
        err << "gateway menu " << command << ": cannot read " << file << "\n";
        return std::nullopt;
    }
    // Parsed without exceptions; a text that is not JSON comes back discarded.
    Json menu = Json::parse(*text, nullptr, false);
    if (menu.is_discarded()) {
        err << "gateway menu " << command << ": " << file << " is no JSON text (in UTF-8)\n";
        return std::nullopt;
    }
    if (const std::string fault = menu_fault(menu, conditional); !fault.empty()) {
        err << "gateway menu " << command << ": " << file << ": " << fault << "; nothing was sent\n";
        return std::nullopt;
    }
    return menu;
}

// Exit code 1: the platform, or the reply's shape, failed.
int failed(std::ostream& err, const std::string& command, const Reply& reply) {
    err << "gateway menu " << command << ": " << reply.fault << "\n";
    return 1;
}

// Exit code 2: wrong words. The usage follows the reason.
int wrong_words(std::ostream& err, const std::string& why) {
    err << "gateway menu: " << why << "\n" << menu_command_usage();
    return 2;
}

} // namespace

std::string menu_command_usage() {
    return "  gateway [--home DIR | --redis URL] [--api-base URL] [--proxy URL] menu get\n"
           "  gateway ... menu create FILE             FILE (or - for standard input): the menu in JSON\n"
           "  gateway ... menu delete\n"
           "  gateway ... menu add-conditional FILE    a personalised menu, with its matchrule\n"
           "  gateway ... menu delete-conditional MENUID\n"
           "  gateway ... menu try-match USER          the menu that USER (an openid or a WeChat id) sees\n";
}

// words[0] is the subcommand and the rest are its arguments; token goes to every call to the
// platform.
int run_menu_command(const Core& core, const std::vector<std::string>& words, const std::string& token, std::istream& in,
                     std::ostream& out, std::ostream& err) {
    if (words.empty()) return wrong_words(err, "which command?");
    const std::string& command = words[0];
    // count is the number of words after the command. "create FILE" is two words, so
    // argument_count(1, ...) passes. On a mismatch it prints the usage, and the caller returns 2.
    const auto argument_count = [&](size_t count, const char* what) {
        if (words.size() == count + 1) return true;
        wrong_words(err, command + " takes " + what);
        return false;
    };

    if (command == "get") {
        if (!argument_count(0, "nothing more")) return 2;
        Reply reply = ask(core, "/cgi-bin/menu/get", token, "GET");
        // A reply that passed ask but holds no menu member still counts as a fault.
        if (reply.fault.empty() && !reply.json.contains("menu")) reply.fault = "no menu in the platform's reply";
        if (!reply.fault.empty()) return failed(err, command, reply);
        out << pretty(reply.json) << "\n";
        return 0;
    }
    if (command == "delete") {
        if (!argument_count(0, "nothing more")) return 2;
        const Reply reply = ask(core, "/cgi-bin/menu/delete", token, "GET");
        if (!reply.fault.empty()) return failed(err, command, reply);
        out << "menu deleted\n";
        return 0;
    }
    if (command == "create" || command == "add-conditional") {
        if (!argument_count(1, "one FILE (or -)")) return 2;
        const bool conditional = command == "add-conditional";
        const std::optional<Json> menu = checked_menu(words[1], conditional, in, err, command);
        if (!menu) return 1;
        Reply reply = ask(core, conditional ? "/cgi-bin/menu/addconditional" : "/cgi-bin/menu/create", token, "POST",
                          compact(*menu));
        if (!conditional) {
            // Only an errcode of 0 says the menu was made.
            if (reply.fault.empty() && !reply.json.contains("errcode")) reply.fault = "no errcode in the platform's reply";
            if (!reply.fault.empty()) return failed(err, command, reply);
            out << "menu created\n";
            return 0;
        }
        // A personalised menu is made when a menuid, text or number, comes back.
        const auto id = reply.json.find("menuid");
        if (reply.fault.empty() && (id == reply.json.end() || !(id->is_string() || id->is_number())))
            reply.fault = "no menuid in the platform's reply";
        if (!reply.fault.empty()) return failed(err, command, reply);
        // A numeric id is printed as its digits, alone on its line, in the form delete-conditional
        // takes.
        out << (id->is_string() ? id->get<std::string>() : id->dump()) << "\n";
        return 0;
    }
    if (command == "delete-conditional") {
        if (!argument_count(1, "one MENUID")) return 2;
        // The menuid is sent as text, exactly as typed.
        const Reply reply =
            ask(core, "/cgi-bin/menu/delconditional", token, "POST", compact(Json{{"menuid", words[1]}}));
        if (!reply.fault.empty()) return failed(err, command, reply);
        out << "conditional menu " << words[1] << " deleted\n";
        return 0;
    }
    if (command == "try-match") {
        if (!argument_count(1, "one USER")) return 2;
        Reply reply = ask(core, "/cgi-bin/menu/trymatch", token, "POST", compact(Json{{"user_id", words[1]}}));
        // The reply may hold its buttons either at the top level or under menu.
        if (reply.fault.empty() && !reply.json.contains("button") && !reply.json.contains("menu"))
            reply.fault = "no menu in the platform's reply";
        if (!reply.fault.empty()) return failed(err, command, reply);
        out << pretty(reply.json) << "\n";
        return 0;
    }
    // Any other command is wrong words, with exit code 2.
    return wrong_words(err, "unknown command " + command);
}

} // namespace gw
