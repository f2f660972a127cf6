// Data set of QvrDiscoveryResCN: the discovery control's texts in simplified Chinese.
#include "servers/locale/languages/language_data.h"

namespace norvik::locale {

namespace {

// LoadResString walks this table from the top and stops at the first equal id, so the order is
// free, but a repeated id would hide its later text. An id without a row, such as 332, answers
// kMissingResourceText. The Japanese and traditional Chinese tables hold the same ids, so a new
// text needs a row in each. Texts are handed out exactly as stored: keep the space that ends 306,
// 328 and 331 and the line break that ends 325 and 327.
const StringEntry kStrings[] = {
    {100, "确定"},
    {101, "取消(&C)"},
    {102, "帮助(&H)"},
    {103, "关闭"},
    {104, "关闭窗口(&C)"},
    {105, "确定(&O)"},
    {300, "选择地址"},
    {301, "我的电脑"},
    {302, "识别仪器"},
    {303, "已识别的仪器"},
    {304, "高级"},
    {305, "设置"},
    {306, "已识别的仪器 - 主机: "},
    {307, "未使用（标记 = 307)"},
    {308, "仪器类型以粗体显示的仪器是受支持的仪器。"},
    {309, "连接"},
    {310, "断开连接"},
    {311, "高级..."},
    {312, "远程主机"},
    {313, "输入远程主机的名称"},
    {314, "添加"},
    {315, "按主机选择仪器地址"},
    {316, "未使用（标记 = 316)"},
    {317,
     "注意: 远程主机通过 ssh 连接。  您必须能从这台计算机以 ssh 登录该主机，"
     "且不会被要求回答任何问题 (主机密钥已知、您的密钥已被接受)，"
     "同时远程主机的路径中必须有 norvik-iod。"},
    {318, "未使用（标记 = 318)"},
    {319, "仪器类型"},
    {320, "未使用（标记 = 320)"},
    {321, "名称"},
    {322, "制造商"},
    {323, "地址"},
    {324, "错误"},
    {325, "查询 COM 端口失败\r\n"},
    {326, "错误描述"},
    {327, "查询 GPIB 端口失败\r\n"},
    {328, "无法连接到以下地址的仪器: "},
    {329, "请检查您的设置和连接，然后重试。"},
    {330, "主机名必须设置为非空值。"},
    {331, "无法连接到 "},
    {351, "已连接"},
    {352, "未连接"},
    {353, "正在搜索总线"},
    {354, "我的电脑"},
    {355, "正在搜索..."},
    {450, "波特率:"},
    {451, "奇偶校验:"},
    {452, "大小:"},
    {453, "握手:"},
    {1000, "QvrDiscoveryResCN"},
};

}  // namespace

const LanguageModuleData &languageModuleData() {
  // Built on the first call; strings is a span over kStrings, not a copy, so the table must have
  // static storage. Windows joins the two language ids as (2 << 10) | 4 = 0x0804, Chinese of
  // mainland China; the traditional set shares the 4, so only the sublanguage tells them apart.
  static const LanguageModuleData data{
      .moduleName = QStringLiteral("QvrDiscoveryResCN"),
      .className = QStringLiteral("QvrDiscoveryChineseSimpleResources"),
      .clsid = QUuid(QStringLiteral("{FEB93AF2-714B-11D4-98C5-080009C12B46}")),
      .progId = QStringLiteral("QvrDiscoveryResCN.ChineseSimpleResources"),
      .typeLibId = QUuid(QStringLiteral("{9BE5A339-7149-11D4-98C5-080009C12B46}")),
      .record = {.version = QStringLiteral("1.0.0.0"),
                 .fontFaceName = QStringLiteral("宋体"),
                 .languageName = QStringLiteral("Chinese Simplified"),
                 .helpFile = QStringLiteral(".\\Help\\QvrDiscoveryCN.hlp"),
                 .fontSize = 9,
                 .characterSet = 134,
                 .countryCode = 86,
                 .primaryLanguageId = 4,
                 .sublanguageId = 2},
      .strings = kStrings,
  };
  return data;
}

}  // namespace norvik::locale
