#pragma once
// Log texts that the program added to the ones its modules have always written: the settings
// check and the listener's start-up failure. Like every log text they are Chinese and reach the
// log in GBK; the sources hold them in UTF-8.
#include <string_view>

namespace texts {

// "<prefix><file> [<section>] <key>: <what>; 读到值 "<found>", 使用值 "<used>""
inline constexpr std::string_view kOptionWarning = "选项警告: ";
inline constexpr std::string_view kOptionError = "选项错误, 程序不启动: ";
inline constexpr std::string_view kValueFound = "; 读到值 \"";
inline constexpr std::string_view kValueUsed = "\", 使用值 \"";

inline constexpr std::string_view kFileUnreadable = "选项文件存在但无法读取";
inline constexpr std::string_view kByteOrderMark = "文件以UTF-8字节顺序标记开头, 已跳过";
inline constexpr std::string_view kUnknownSection = "未知的节";
inline constexpr std::string_view kUnknownKey = "未知的键";
inline constexpr std::string_view kNotANumber = "不是有效的数字";
inline constexpr std::string_view kPortOutOfRange = "端口不在1到65535之间";
inline constexpr std::string_view kDelayBeyondYear = "延时超过一年";
inline constexpr std::string_view kNotUsed = "(不使用)";
inline constexpr std::string_view kDefaultsUsed = "(全部使用默认值)";
inline constexpr std::string_view kNotStarted = "(不启动)";

// "<text><port>: <reason>" when the listener's port cannot be bound.
inline constexpr std::string_view kListenFailed = "监听服务器启动失败, 端口";

}  // namespace texts
