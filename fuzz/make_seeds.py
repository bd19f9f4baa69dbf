#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/ from the test vectors
and the shapes of real requests and replies. Run it again after changing
an input layout; the corpora are small on purpose.

The targets read their options from the end of the input, one byte each
(two for the framing's head limit), in the order they take them; the texts
stand at the front. `seed(front, options)` lays an input out that way."""
import base64
import hashlib
import os
import shutil
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
TOKEN = "Tok3nFuzz"  # the Token of the handler target


def local(text):
    return text.encode("gbk")


def seed(front, options=()):
    """`front`: the texts in the order the target takes them; `options`:
    the option bytes in the order the target takes them (from the end)."""
    return b"".join(front) + bytes(reversed(options))


def signature(timestamp, nonce):
    # Digits sort before letters and by bytes among themselves.
    return hashlib.sha1("".join(sorted([nonce, timestamp, TOKEN])).encode()).hexdigest()


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def query(timestamp="1514160000", nonce="1234567890", extra="", signed=True):
    sig = signature(timestamp, nonce) if signed else "0" * 40
    return f"signature={sig}{extra}&timestamp={timestamp}&nonce={nonce}"


def post(q, xml):
    body = xml.encode("utf-8")
    return (f"POST /?{q} HTTP/1.1\r\nHost: gw.example\r\nContent-Type: text/xml\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode() + body


def message(msg_type, extra):
    return (f"<xml><ToUserName><![CDATA[gh_account]]></ToUserName>"
            f"<FromUserName><![CDATA[oUser_7]]></FromUserName><CreateTime>1514160000</CreateTime>"
            f"<MsgType><![CDATA[{msg_type}]]></MsgType>{extra}</xml>")


VERIFY = f"GET /?{query(extra='&echostr=8837464')} HTTP/1.1\r\nHost: gw.example\r\nAccept: */*\r\n\r\n".encode()
TEXT = post(query(extra="") + "&openid=oUser_7",
            message("text", "<Content><![CDATA[你好 hello]]></Content><MsgId>6504</MsgId>"))
SUBSCRIBE = post(query(), message("event", "<Event><![CDATA[subscribe]]></Event>"))
UNSUBSCRIBE = post(query(), message("event", "<Event><![CDATA[unsubscribe]]></Event>"))
CLICK = post(query(), message("event", "<Event><![CDATA[CLICK]]></Event><EventKey><![CDATA[V1]]></EventKey>"))
IMAGE = post(query(), message("image", "<PicUrl><![CDATA[http://x/y.jpg]]></PicUrl>"))


def framing():
    def options(head_limit, body_limit, chunks):
        v = head_limit - 1
        return (v >> 8, v & 0xFF, body_limit, *chunks.to_bytes(4, "little"))
    write("http_framing", {
        "verification": seed([VERIFY], options(512, 255, 7)),
        "text_message": seed([TEXT], options(512, 255, 12345)),
        "two_requests": seed([VERIFY + VERIFY], options(512, 255, 99)),
        "body_too_large": seed([SUBSCRIBE], options(512, 16, 3)),
        "head_too_large": seed([TEXT], options(40, 255, 5)),
        "two_lengths": seed([b"POST / HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 6\r\n\r\n123456"],
                            options(512, 255, 1)),
        "bare_line_feeds": seed([b"GET /?a=1 HTTP/1.1\nHost: x\n\nGET / HTTP/1.1\r\n\r\n"], options(512, 255, 2)),
        "no_length_with_body": seed([b"POST / HTTP/1.1\r\nHost: x\r\n\r\n<xml>1</xml>"], options(512, 8, 3)),
        "chunked": seed([b"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"],
                        options(512, 255, 1)),
    })


def handler():
    unsigned = lambda r: seed([r], [0x02])
    signed = lambda r: seed([r], [0x03])
    write("callback_handler", {
        "verification": unsigned(VERIFY),
        "text": unsigned(TEXT),
        "subscribe": unsigned(SUBSCRIBE),
        "unsubscribe": unsigned(UNSUBSCRIBE),
        "click": unsigned(CLICK),
        "image": unsigned(IMAGE),
        "upper_case_signature": unsigned(VERIFY.replace(signature("1514160000", "1234567890").encode(),
                                                        signature("1514160000", "1234567890").upper().encode())),
        "fourteen_digit_nonce": unsigned(f"GET /?signature={signature('1514160000', '1234567890123')}"
                                         f"&timestamp=1514160000&nonce=12345678901234 HTTP/1.1\r\n\r\n".encode()),
        "signed_safe_mode_without_key": signed(b"encrypt_type=aes&timestamp=1&nonce=2 HTTP/1.1\r\n\r\n"),
        "signed_safe_mode_cut_at_nul": signed(b"encrypt_type=aes\x00X&timestamp=1&nonce=2 HTTP/1.1\r\n\r\n"),
        "signed_text": signed(post("timestamp=1&nonce=2&openid=o",
                                   message("text", "<Content><![CDATA[]]]]><![CDATA[>]]></Content>"))),
        "signed_subscribe": signed(post("timestamp=9&nonce=99",
                                        message("event", "<Event><![CDATA[subscribe]]></Event>"))),
        "signed_gbk_user": signed(post("timestamp=9&nonce=99", message("event", "<Event><![CDATA[unsubscribe]]></Event>")
                                       .replace("oUser_7", "用户]]>名"))),
    })


def text_routines():
    def tb(start, end, source, options=0, position=3):
        return seed([start, end, source], [options, position, len(start), len(end)])
    request = TEXT.decode("utf-8").encode("gbk")
    write("text_routines", {
        "signature": tb(b"signature=", b"&", request),
        "nonce": tb(b"nonce=", b" HTTP", request),
        "to_user": tb(b"<ToUserName><![CDATA[", b"]]></ToUserName>", request),
        "quote_marker": tb(local("value=#引号"), local("#引号"), b'<a value="x1y2">'),
        "ignoring_case": tb(b"CHARSET=", b">", b"<META Charset=UTF-8>", options=1),
        "start_position": tb(b"a", b"b", b"a1b a2b a3b", position=2 + 5),
        "double_byte": tb(local("中"), local("文"), local("啊中文中a文")),
        "sort_digits": tb(b"", b"", b"1514160000\n1234567890\nTok3nFuzz\n123\n1234\n23\n3"),
        "sort_letters_case": tb(b"", b"", b"b\nB\na\nA\nab\nAB\n9\n0", options=2),
        "sort_gbk": tb(b"", b"", local("中\n文\nA\n1\n测试")),
    })


def profile():
    keys = ["Token", "appID", "appsecret", "回复内容", "搜索失败回复内容", "access_token"]
    ini = local("[公众号配置]\r\nToken=abcToken\r\nappID=wx1234\r\nappsecret=s3cr3t\r\n"
                "回复内容=欢迎关注\r\n搜索失败回复内容=没有找到\r\naccess_token=TOKEN_1\r\n")

    def case(file, value, key=0, section=b"", key_text=b"", own_section=False):
        choice = (key << 1) | (1 if own_section else 0)
        return seed([section, key_text, value, file], [choice, len(section), len(key_text), len(value)])
    write("profile_file", {
        "full_file_new_token": case(ini, b"newToken"),
        "reply_key": case(ini, local("新的回复"), key=3),
        "empty_file": case(b"", b"v", key=5),
        "other_section_first": case(b"[other]\nToken=x\n\n" + ini.replace(b"\r\n", b"\n"), b"t", key=0),
        "no_final_line_end": case(local("[公众号配置]\r\nappID=wx"), b"y", key=1),
        "quoted_and_blank": case(local("[公众号配置]\r\n  token = \"q\" \r\n"), b"  'x'  ", key=0),
        "line_break_in_value": case(ini, b"one\r\ntwo=2", key=2),
        "nul_in_value": case(ini, b"a\x00b", key=0),
        "own_names": case(b"[s]\nk=1\n", b"2", key=6, section=b"s", key_text=b"k", own_section=True),
        "section_twice": case(local("[公众号配置]\r\nappID=1\r\n[公众号配置]\r\nToken=2\r\n"), b"3", key=0),
    })


def response_head():
    def head(lines, cookies=b"", merge=1):
        return seed([cookies, b"\r\n".join(lines) + b"\r\n\r\n"], [merge, len(cookies)])
    write("response_head", {
        "two_cookies": head([b"HTTP/1.1 200 OK", b"Set-Cookie: a=1; Path=/; HttpOnly", b"set-cookie: b=2",
                             b"X-Other: c=3"]),
        "merge": head([b"HTTP/1.1 200 OK", b"Set-Cookie: a=2; Path=/",
                       b"Set-Cookie: d=deleted; expires=Thu, 01-Jan-1970 00:00:01 GMT"], b"a=1; k=3"),
        "redirect": head([b"HTTP/1.1 302 Found", b"location: /end", b"Set-Cookie: s=1", b"Location: /final"]),
        "not_found": head([b"HTTP/1.1 404 Not Found", b"Content-Type: text/html", b"Content-Length: 9"]),
        "token_reply": head([b"HTTP/1.1 200 OK", b"Connection: keep-alive", b"Content-Type: application/json; encoding=utf-8",
                             b"Date: Mon, 25 Dec 2017 09:05:03 GMT", b"Content-Length: 194"]),
        "gbk_cookie": head([b"HTTP/1.1 200 OK", local("Set-Cookie: 名=值；x; Path=/")], local("名=旧　值; z=1")),
    })


def cookie_merge():
    def merge(old, new):
        return seed([old, new], [len(old)])
    write("cookie_merge", {
        "replace_and_delete": merge(b"a=1; k=3", b"a=2; d=deleted"),
        "empty_old": merge(b"", b"a=1; b=2"),
        "empty_new": merge(b"a=1; b=2", b""),
        "repeats": merge(b"a=1;a=2; ;;b", b"c=1; c=1;c=2"),
        "wide_spaces": merge(local("名　=　值; x = 1"), local("名=新")),
        "no_value": merge(b"flag; a=1", b"flag=deleted"),
    })


def cookie_store():
    def store(url, name, data):
        return seed([url, name, data], [len(url), len(name)])
    write("cookie_store", {
        "plain": store(b"https://api.weixin.qq.com/cgi-bin/menu/get?access_token=T", b"sid", b"abc123"),
        "attributes": store(b"http://mp.weixin.qq.com:8080/cgi-bin/", b" pass_ticket ",
                            b"x%2By; Path=/cgi-bin; Secure; HttpOnly; Max-Age=3600"),
        "expired": store(b"http://h/", b"d", b"deleted; expires=Thu, 01-Jan-1970 00:00:01 GMT"),
        "future": store(b"http://h/a/b", b"n", b"v; expires=Wed, 09 Jun 2100 10:18:14 GMT; path=/a"),
        "negative_age": store(b"h", b"n", b"v; max-age=-1"),
        "gbk": store(local("http://例子.cn/页"), local("名"), local("值; path=/页")),
    })


def charset_step():
    page = "<html><meta charset=\"{}\"><p>中文 text</p></html>"
    seeds = {
        "utf8": page.format("utf-8").encode("utf-8"),
        "gbk_untouched": page.format("gbk").encode("gbk"),
        "gb2312_untouched": page.format("gb2312").encode("gbk"),
        "gbk_capitals": page.format("GBK").encode("gbk"),
        "big5": page.format("big5").encode("big5"),
        "shift_jis": "<META http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">日本語".encode("shift_jis"),
        "utf16": page.format("utf-16le").encode("utf-16le"),
        "iso2022": page.format("ISO-2022-JP").replace("中文", "日本").encode("iso2022_jp"),
        "latin1": "<meta charset=iso-8859-1>caf\xe9".encode("latin-1"),
        "json": "{\"access_token\":\"ACCESS\",\"expires_in\":7200}".encode(),
        "unknown": b"<meta charset=x-no-such-set>" + local("中文"),
        "nul": b"<meta charset=utf-8>\xe4\xb8\xad\x00\xe6\x96\x87",
        "beyond_1024": b" " * 1020 + b"<meta charset=utf-8>",
    }
    write("charset_step", seeds)


def regexp():
    def re(pattern, subject, options=0x06):  # case ignored, multi-line, global
        return seed([pattern, subject], [options, len(pattern)])
    meta = rb"<meta.+?charset=[^\w]?([-\w]+)"
    write("regexp", {
        "digits": re(b"[0-9]", b"a1b22c333"),
        "meta": re(meta, b"<html><META http-equiv=x content=\"text/html; charset=UTF-8\">"),
        "meta_gbk_text": re(meta, local("<meta 中文 charset=gbk>")),
        "quote_marker": re(local("a#引号b"), b'x a"b y', 0x0E),
        "not_global": re(rb"(\w)(\d)?", b"a1 b c3", 0x02),
        "case_sensitive_lines": re(rb"^x$", b"x\r\nX\nx", 0x03 | 0x04),
        "empty_matches": re(rb"\b|$", local("中文 ab\r\n")),
        "backtracking": re(rb"^(a+)+$", b"a" * 30 + b"b"),
        "lookbehind_keep": re(rb"(?<=a)\Kb|(?=c)", b"abacab"),
        "unicode_escape": re(rb"\u4e2d|\x41", local("中A")),
        "one_byte_escape": re(rb"\C\x0f?", local("中文\u3000")),
    })


def json_document():
    menu = ('{"menu":{"button":[{"type":"click","name":"今日歌曲","key":"V1001_TODAY_MUSIC"},'
            '{"name":"菜单","sub_button":[{"type":"view","name":"搜索","url":"http://www.soso.com/"},'
            '{"type":"click","name":"赞一下我们","key":"V1001_GOOD"}]}]}}')

    def doc(json, path=b"", value=b"", changes=0):
        return seed([path, value, json], [changes, len(path), len(value)])
    write("json_document", {
        "menu_read": doc(local(menu), b"menu.button[1].sub_button[0].name"),
        "menu_set_name": doc(local(menu), b"menu.button[0].name", local("新名字"), 1),
        "menu_delete": doc(local(menu), b"menu.button[1].sub_button[1]", b"", 16),
        "menu_push_raw": doc(local(menu), b"menu.button", b'{"name":"x","type":"click","key":"k"}', 4 | 8),
        "token_reply": doc(b'{"access_token":"ACCESS_TOKEN","expires_in":7200}', b"expires_in", b"1e21", 2),
        "error_reply": doc(b'{"errcode":46003,"errmsg":"menu no exist hint: [x]"}', b'["errcode"]'),
        "numbers": doc(b'[0,-0,1.5e-7,1e21,18446744073709551615,-9223372036854775808,0.1]', b"[6]", b"", 32),
        "escapes": doc(b'{"s":"\\u0000\\ud83d\\ude00\\u2028\\"x\\"\\t"}', b"s"),
        "nested": doc(b"[" * 40 + b"]" * 40, b"[0][0][0]", b"[]", 2),
        "not_json": doc(b"{a:1, // comment\n}", b"a"),
        "quoted_name": doc(b'{"a.b":{"c":[1,2,3]}}', b"['a.b'].c[2]", b"7", 1),
    })


def safe_mode_decrypt():
    # The target's key: Base64 of its 43 characters + "=", the two unused
    # bits of the last character dropped.
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    bits = "".join(format(alphabet.index(c), "06b") for c in "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFz")
    key = int(bits[:256], 2).to_bytes(32, "big")

    def pad32(data):
        n = 32 - len(data) % 32
        return data + bytes([n]) * n

    def plaintext(xml, app_id):
        return b"0123456789abcdef" + len(xml).to_bytes(4, "big") + xml + app_id

    def encrypt(padded):
        out = subprocess.run(["openssl", "enc", "-aes-256-cbc", "-nopad", "-K", key.hex(), "-iv", key[:16].hex()],
                             input=padded, capture_output=True, check=True).stdout
        return base64.b64encode(out)

    xml = message("text", "<Content><![CDATA[你好 hello]]></Content><MsgId>6504</MsgId>").encode("utf-8")
    app = b"wx1234567890abcdef"
    # Mode byte 0: an Encrypt text; 1: a plaintext the target encrypts.
    write("safe_mode_decrypt", {
        "encrypt_text": seed([encrypt(pad32(plaintext(xml, app)))], [0]),
        "encrypt_text_whole_pad_block": seed([encrypt(pad32(plaintext(b"x" * 26, app)))], [0]),
        "plaintext": seed([pad32(plaintext(xml, app))], [1]),
        "plaintext_no_app_id": seed([pad32(plaintext(b"<xml/>", b""))], [1]),
        "plaintext_long_length": seed([pad32(b"0123456789abcdef" + b"\xff" * 4 + b"<xml/>")], [1]),
        "plaintext_bad_padding": seed([plaintext(b"<xml/>", app) + bytes(20)], [1]),
    })


def menu_reading():
    three = ('{"menu":{"button":[{"type":"click","name":"今日歌曲","key":"V1001_TODAY_MUSIC","sub_button":[]},'
             '{"name":"菜单","sub_button":[{"type":"view","name":"搜索","url":"http://www.soso.com/","sub_button":[]},'
             '{"type":"click","name":"赞一下我们","key":"V1001_GOOD","sub_button":[]}]},'
             '{"type":"view","name":"官网","url":"http://v.qq.com/","sub_button":[]}]}}')
    other_types = ('{"menu":{"button":[{"name":"扫码","sub_button":['
                   '{"type":"scancode_push","name":"扫码推事件","key":"rselfmenu_0_1","sub_button":[]},'
                   '{"type":"media_id","name":"图片","media_id":"MEDIA_ID1"},'
                   '{"type":"article_id","name":"文章","article_id":"ARTICLE_ID1"},'
                   '{"type":"miniprogram","name":"小程序","url":"http://mp.weixin.qq.com",'
                   '"appid":"wx286b93c14bbf93aa","pagepath":"pages/lunar/index"},'
                   '{"type":"view_limited","name":"图文","media_id":"MEDIA_ID2"}]}]}}')
    edges = ('{"menu":{"button":[{"type":"view","name":"A","url":"http://a/","key":"KA"},'
             '{"name":"B","sub_button":[{"type":"click","name":"","key":"skipped"},{"type":"click","key":"no name"},'
             '{"type":"click","name":"B3","key":"K3"},{"type":"view","name":"B4","url":"http://b4/"},'
             '{"type":"click","name":"B5","key":"K5"},{"type":"click","name":"B6","key":"sixth"}]},'
             '{"type":"click","name":"C","key":"KC"},{"name":"D","sub_button":[{"type":"click","name":"D1","key":"KD1"}]}]}}')
    odd_values = ('{"menu":{"button":[{"name":12.50,"type":true,"key":null},'
                  '{"name":"\\u4e2d\\u6587\\"q\\"","sub_button":[{"type":"click","name":{"a":[1,2]},"key":"\\u0000x"},'
                  '{"type":"View","name":"W","url":"HTTP://W/"}]}]},"menu ":1}')

    def reply(text):
        return seed([local(text)], [0])

    def piece(text):
        # One text as the target cuts it: backslashes doubled, a backslash
        # and another byte end it.
        return text.replace(b"\\", b"\\\\") + b"\\ "

    def boxes(main_rows):
        """`main_rows`: three (title, type, value, [(title, type, value, member), ...])."""
        members = ["", "key", "media_id", "article_id", "url"]
        front, options = [], [1]
        for title, type_, value, subs in main_rows:
            front += [piece(local(title)), piece(local(type_)), piece(local(value))]
            options.append(len(subs))
            for sub_title, sub_type, sub_value, member in subs:
                front += [piece(local(sub_title)), piece(local(sub_type)), piece(local(sub_value))]
                options.append(members.index(member))
        return seed(front, options)

    empty = ("", "", "", [])
    write("menu_reading", {
        "three_buttons": reply(three),
        "other_types": reply(other_types),
        "edges": reply(edges),
        "odd_values": reply(odd_values),
        "menu_no_exist": reply('{"errcode":46003,"errmsg":"menu no exist"}'),
        "invalid_token": reply('{"errcode":40001,"errmsg":"invalid credential, access_token is invalid or not latest"}'),
        "menu_not_object": reply('{"menu":"none","button":[{"name":"x"}]}'),
        "button_object": reply('{"menu":{"button":{"0":{"name":"零","type":"click","key":"k"}}}}'),
        "cut_short": reply(three[:150]),
        "not_json": reply("<xml>menu</xml>"),
        "empty": reply(""),
        "typed_click_row": boxes([("今日歌曲", "click", "V1001_TODAY_MUSIC", []), empty, empty]),
        "typed_parent": boxes([("菜单", "click", "unused", [("搜索", "view", "http://www.soso.com/", ""),
                                                          ("赞一下我们", "click", "V1001_GOOD", "key")]),
                               ("官网", "view", "http://v.qq.com/", []), empty]),
        "typed_rows_2_and_3": boxes([empty, ("B", "View", "no-link", []), ("C", "", "", [])]),
        "typed_other_types": boxes([("M", "", "", [("", "click", "gap", ""), ("图片", "media_id", "MID", "media_id"),
                                                   ("码", "scancode_push", "rs_0", ""),
                                                   ("小程序", "miniprogram", "http://mp/", "url"),
                                                   ("无类型", "", "v", "key")]),
                                    empty, ("N", "click", "k", [])]),
        "typed_five_subs": boxes([empty, empty, ("三", "", "", [("s%d" % n, "click", "k%d" % n, "key") for n in range(5)])]),
        "typed_placeholder": boxes([("{值}标题", "click", "值", []), ("{key/url}", "view", "http://x/", []), empty]),
        "typed_quotes": boxes([('say "hi"\\ \t', "click", 'k"\\', [("a\r\nb", "view", "http://q/\"", "")]),
                               empty, empty]),
        # Bytes that begin no character of code page 936, before a quote
        # and a control character.
        "typed_stray_bytes": seed([piece(b'\x81"'), piece(b"\xff\x0f"), piece(b"end\xc4"),
                                   piece(b"\xb0\n"), piece(b"\x80\\"), piece(b"\xfe\x01"), piece(b"v")],
                                  [1, 1, 0, 0]),
    })


def customer_service():
    """Plug-in replies turned into customer-service messages."""
    head = ("<xml><ToUserName><![CDATA[oU]]></ToUserName><FromUserName><![CDATA[gh]]></FromUserName>"
            "<CreateTime>1514160007</CreateTime>")
    item = ("<item><Title><![CDATA[{0}]]></Title><Description><![CDATA[d]]></Description>"
            "<PicUrl><![CDATA[https://p/{0}.jpg]]></PicUrl><Url><![CDATA[https://u/{0}]]></Url></item>")
    write("customer_service", {
        "text": (head + "<MsgType><![CDATA[text]]></MsgType><Content><![CDATA[你好]]></Content></xml>").encode(),
        "text_split_cdata": (head + "<MsgType><![CDATA[text]]></MsgType>"
                             "<Content><![CDATA[a]]]]><![CDATA[>b]]></Content></xml>").encode(),
        "text_entities": (head + "<MsgType>text</MsgType><Content>&lt;&#20320;&#x597D;&amp;</Content></xml>").encode(),
        "news": (head + "<MsgType><![CDATA[news]]></MsgType><ArticleCount>2</ArticleCount><Articles>" +
                 item.format("一") + item.format("2") + "</Articles></xml>").encode(),
        "image": (head + "<MsgType><![CDATA[image]]></MsgType><Image><MediaId><![CDATA[m]]></MediaId></Image>"
                  "</xml>").encode(),
        "unclosed": b"<xml><MsgType><![CDATA[text]]></MsgType><Content><![CDATA[x</Content>",
    })


if __name__ == "__main__":
    framing()
    handler()
    text_routines()
    profile()
    response_head()
    cookie_merge()
    cookie_store()
    charset_step()
    regexp()
    json_document()
    safe_mode_decrypt()
    menu_reading()
    customer_service()
