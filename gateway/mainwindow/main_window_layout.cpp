/*
 * Describes the main window as data. The window has an object name, caption, position and client
 * size. Each control has a kind, name, caption, rectangle and parent name, listed in creation
 * order. The layout is a function-local static, built on the first call and then shared by every
 * caller.
 */
#include "mainwindow/main_window_layout.h"

namespace gw {

const WindowLayout& main_window_layout() {
    using K = ControlKind;
    // Every parent field here is empty, so the Qt builder places each control directly on the
    // window. The multi-line boxes 编辑框5 and 编辑框6 hold the two reply texts, and 列表框1 holds the
    // plug-in list.
    static const WindowLayout layout{
        "窗口1", "Tarnwell", 50, 50, 954, 481,
        {
            {K::log_box, "编辑框1", "", 8, 32, 520, 400, ""},
            {K::label, "标签1", "消息记录", 24, 8, 56, 16, ""},
            {K::label, "标签6", "未认证的公众号只填写Token即可", 552, 16, 208, 32, ""},
            {K::label, "标签2", "Token", 544, 56, 48, 24, ""},
            {K::edit_box, "编辑框2", "", 592, 56, 88, 24, ""},
            {K::button, "按钮2", "菜单定义", 688, 56, 80, 24, ""},
            {K::label, "标签3", "appID", 544, 96, 32, 24, ""},
            {K::edit_box, "编辑框3", "", 592, 96, 176, 24, ""},
            {K::label, "标签4", "appsecret", 536, 136, 56, 24, ""},
            {K::edit_box, "编辑框4", "", 592, 136, 176, 24, ""},
            {K::label, "标签5", "收到关注回复内容", 584, 168, 112, 24, ""},
            {K::multi_line_box, "编辑框5", "", 536, 200, 240, 72, ""},
            {K::label, "标签7", "搜索失败回复内容", 592, 288, 112, 24, ""},
            {K::multi_line_box, "编辑框6", "", 536, 320, 232, 72, ""},
            {K::button, "按钮1", "保存配置", 608, 400, 72, 40, ""},
            {K::label, "标签8", "插件功能（测试）", 808, 24, 104, 32, ""},
            {K::list_box, "列表框1", "", 792, 64, 144, 280, ""},
            {K::button, "按钮3", "刷新", 824, 360, 88, 24, ""},
            {K::label, "标签9", "", 776, 408, 136, 32, ""},
            // Safe mode's key sits in the free strip under the log, where it
            // moves none of the controls above and has room for its 43
            // characters.
            {K::label, "标签10", "EncodingAESKey", 8, 448, 104, 24, ""},
            {K::edit_box, "编辑框7", "", 112, 448, 416, 24, ""},
        }};
    // Returned by reference: the static lives as long as the program. The names in main_controls
    // must match the names used here.
    return layout;
}

} // namespace gw
