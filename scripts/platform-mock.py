#!/usr/bin/env python3
# A loopback stand-in for the platform, for the screenshots: a token, and a
# menu with a click button, a button with two sub-buttons and a view button.
# Writes the port it listens on to the file named by its argument.
import http.server, json, sys

MENU = {"menu": {"button": [
    {"type": "click", "name": "今日歌曲", "key": "V1001_TODAY_MUSIC", "sub_button": []},
    {"name": "菜单", "sub_button": [
        {"type": "view", "name": "搜索", "url": "http://www.soso.com/", "sub_button": []},
        {"type": "click", "name": "赞一下我们", "key": "V1001_GOOD", "sub_button": []}]},
    {"type": "view", "name": "官网", "url": "http://v.qq.com/", "sub_button": []}]}}
class Platform(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/cgi-bin/token"):
            body = {"access_token": "SCREENSHOT_TOKEN", "expires_in": 7200}
        elif self.path.startswith("/cgi-bin/menu/get"):
            body = MENU
        else:
            self.send_error(404)
            return
        data = json.dumps(body, ensure_ascii=False).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Platform)
with open(sys.argv[1], "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
